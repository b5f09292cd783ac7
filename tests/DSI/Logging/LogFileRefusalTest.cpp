// What another account, or the user, can put at a log file's name in a shared log folder: a FIFO
// (with or without a reader), a symbolic link, a folder, a folder the user cannot write, or a
// rotated name the rotation cannot take. Whatever it is, the log call returns at once, nothing is
// written into the planted thing, standard error gets exactly one line naming the file and the
// reason, and no log line goes to standard error instead; a rotation that cannot proceed stops the
// log rather than letting the current file grow past its size. Before, a FIFO held the first log
// call for ever, the other kinds sent every log line to standard error, and a rotation onto a name
// it could not take continued the current file without bound.
#include "DSI/DSITestSupport.h"
#include "DSI/Logging/DSIFileLogger.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Drovo::DSI
{
    namespace
    {
        using Support::drovo_wstring;
        using TestSupport::ReadWholeFile;
        using TestSupport::TempFolder;

        using DrovoTest::PlantedKind;

        struct RefusedLogCase
        {
            const char* m_name;
            PlantedKind m_plant;
            bool m_atRotatedName; // planted where the oldest rotated file is to be removed, not at the log's name
            const char* m_reason; // after "is not written: ", as DrovoTest::FilledReason takes it
        };

        const RefusedLogCase REFUSED_LOG_CASES[] = {
            {"the user's FIFO without a reader", PlantedKind::Fifo, false, "it is a FIFO, not a regular file"},
            {"the user's FIFO with a reader", PlantedKind::FifoWithReader, false, "it is a FIFO, not a regular file"},
            {"a symbolic link", PlantedKind::SymbolicLink, false, "it is a symbolic link"},
            {"a folder", PlantedKind::Folder, false, "it is a folder, not a regular file"},
            {"a log folder the user cannot write", PlantedKind::UnwritableFolder, false, "Permission denied"},
            {"a folder at the rotated name", PlantedKind::Folder, true,
             "it cannot be rotated, for \"%r\" is not the user's own log: it is a folder, not a regular file"},
            {"another account's FIFO", PlantedKind::OtherAccountsFifo, false, "it is a FIFO, not a regular file"},
            {"another account's file at the rotated name", PlantedKind::OtherAccountsFile, true,
             "it cannot be rotated, for \"%r\" is not the user's own log: it belongs to another account (uid %o), "
             "not to this user (uid %u)"},
        };

        // The size and count the cases log with: small enough that the lines below fill the file
        // many times over.
        constexpr std::uint64_t REFUSED_LOG_SIZE = 512;
        constexpr std::uint32_t REFUSED_LOG_COUNT = 2;
        constexpr int REFUSED_LOG_LINES = 40;

        // One case, in a fresh folder: standard error hears of each path once per process.
        void RunRefusedLogCase(const RefusedLogCase& in_case)
        {
            SCOPED_TRACE(in_case.m_name);
            const TempFolder folder;
            const std::string path = folder.Path("connection_0.log");
            const std::string rotated = folder.Path("connection_0.1.log");
            DrovoTest::PlantedFile planted(in_case.m_plant, in_case.m_atRotatedName ? rotated : path);
            const bool otherAccountsRotated =
                in_case.m_atRotatedName && (PlantedKind::OtherAccountsFile == in_case.m_plant);
            const std::string plantedRotated = otherAccountsRotated ? ReadWholeFile(rotated) : "";
            testing::internal::CaptureStderr();
            {
                DSIFileLogger logger(drovo_wstring::CreateFromUTF8(path), Support::LOG_TRACE, "", REFUSED_LOG_SIZE,
                                     REFUSED_LOG_COUNT);
                for (int line = 0; line < REFUSED_LOG_LINES; ++line)
                {
                    logger.LogInfo("Drovo::DSI", "C", "F", "SELECT 'secret %02d' FROM a_table_of_the_user", line);
                }
            }
            const std::string errors = testing::internal::GetCapturedStderr();

            EXPECT_EQ(DrovoTest::RefusedFileLine("log file", path, "is not written", in_case.m_reason, rotated),
                      errors);
            EXPECT_EQ(std::string::npos, errors.find("secret")) << "a log line went to standard error";

            if (PlantedKind::FifoWithReader == in_case.m_plant)
            {
                char buffer[16];
                EXPECT_EQ(0, read(planted.Reader(), buffer, sizeof(buffer))) << "a line went into the FIFO";
            }
            if (PlantedKind::SymbolicLink == in_case.m_plant)
            {
                EXPECT_EQ("planted\n", ReadWholeFile(planted.LinkTarget()));
            }
            if (in_case.m_atRotatedName)
            {
                // Stopped at the first rotation: the current file holds what it held when it was
                // full, one line past its size at most, and the rotated name is as it was.
                struct stat info;
                ASSERT_EQ(0, stat(path.c_str(), &info));
                EXPECT_GE(info.st_size, static_cast<off_t>(REFUSED_LOG_SIZE));
                EXPECT_LT(info.st_size, static_cast<off_t>(REFUSED_LOG_SIZE + 200));
                EXPECT_NE(std::string::npos, ReadWholeFile(path).find("secret 00"));
                if (otherAccountsRotated)
                {
                    EXPECT_EQ(plantedRotated, ReadWholeFile(rotated));
                }
                else
                {
                    ASSERT_EQ(0, stat(rotated.c_str(), &info));
                    EXPECT_TRUE(S_ISDIR(info.st_mode));
                }
            }
            if ((PlantedKind::Fifo == in_case.m_plant) || (PlantedKind::FifoWithReader == in_case.m_plant) ||
                (PlantedKind::OtherAccountsFifo == in_case.m_plant))
            {
                struct stat fifo;
                ASSERT_EQ(0, lstat(path.c_str(), &fifo));
                EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
            }
        }

        TEST(LogFileRefusalTest, WhateverIsPlantedTheLogCallReturnsAndStandardErrorGetsOneLineAndNoLogLine)
        {
            DrovoTest::RowsNotTried notTried;
            for (const RefusedLogCase& c : REFUSED_LOG_CASES)
            {
                if (notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_plant)))
                {
                    RunRefusedLogCase(c);
                }
            }
        }
    }
}
