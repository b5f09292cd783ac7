// What another account, or the user, can put at a log file's name in a shared log folder: a FIFO
// (with or without a reader), a symbolic link, a folder, a folder the user cannot write, or a
// rotated name the rotation cannot take. Whatever it is, the log call returns at once, nothing is
// written into the planted thing, standard error gets exactly one line naming the file and the
// reason, and no log line goes to standard error instead; a rotation that cannot proceed stops the
// log rather than letting the current file grow past its size. Before, a FIFO held the first log
// call for ever, the other kinds sent every log line to standard error, and a rotation onto a name
// it could not take continued the current file without bound. A folder that refuses every log in
// it is said once per process, however many connections log there.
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

        // Many connections, each with a log of its own name in one log folder that refuses every
        // name (one the account cannot write, one whose making fails): standard error hears of it
        // once in the process, naming the first connection's log. Before, it heard of it once per
        // connection (10,000 lines for 10,000 connects).
        struct RefusingFolderCase
        {
            const char* m_name;
            PlantedKind m_plant;   // in the folder that stands for the log folder
            const char* m_logPath; // the log folder's path below that folder
            const char* m_reason;  // "%f": the log folder's path with its "/"
        };

        const RefusingFolderCase REFUSING_FOLDER_CASES[] = {
            {"a log folder the user cannot write", PlantedKind::UnwritableFolder, "", "Permission denied"},
            {"a log folder whose upper folders are missing", PlantedKind::Nothing, "no/such/",
             "its folder \"%f\" cannot be made: No such file or directory"},
            {"a file where the log folder should be", PlantedKind::OwnFile, "in-the-way/logs/",
             "its folder \"%f\" cannot be made: Not a directory"},
        };

        constexpr int REFUSING_FOLDER_CONNECTIONS = 10000;

        TEST(LogFileRefusalTest, AFolderThatRefusesEveryConnectionsLogIsSaidOncePerProcess)
        {
            DrovoTest::RowsNotTried notTried;
            for (const RefusingFolderCase& c : REFUSING_FOLDER_CASES)
            {
                if (!notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_plant)))
                {
                    continue;
                }
                SCOPED_TRACE(c.m_name);
                const TempFolder folder;
                // The planted file of a case stands where its log folder's first part should be.
                DrovoTest::PlantedFile planted(c.m_plant, folder.Path("in-the-way"));
                const std::string logFolder = folder.Path(c.m_logPath);
                std::string reason = c.m_reason;
                const std::size_t place = reason.find("%f");
                if (std::string::npos != place)
                {
                    reason.replace(place, 2, logFolder);
                }
                testing::internal::CaptureStderr();
                for (int connection = 0; connection < REFUSING_FOLDER_CONNECTIONS; ++connection)
                {
                    DSIFileLogger logger(drovo_wstring::CreateFromUTF8(logFolder + "connection_" +
                                                                       std::to_string(connection) + ".log"),
                                         Support::LOG_TRACE, "", REFUSED_LOG_SIZE, REFUSED_LOG_COUNT);
                    logger.LogInfo("Drovo::DSI", "C", "F", "SELECT 'secret' FROM connection_%d", connection);
                    logger.LogInfo("Drovo::DSI", "C", "F", "%s", "a second line");
                }
                const std::string errors = testing::internal::GetCapturedStderr();
                EXPECT_EQ("[ODBC] The log file \"" + logFolder + "connection_0.log\" is not written: " + reason + ".\n",
                          errors);
            }
        }

        // A name refused for what is planted at it is said on its own, though its folder takes the
        // other connections' logs: the once-per-folder line is for a folder that refuses them all.
        TEST(LogFileRefusalTest, EachPlantedNameInAWritableFolderIsSaidOnItsOwn)
        {
            const TempFolder folder;
            DrovoTest::PlantedFile third(PlantedKind::SymbolicLink, folder.Path("connection_3.log"));
            DrovoTest::PlantedFile seventh(PlantedKind::Folder, folder.Path("connection_7.log"));
            testing::internal::CaptureStderr();
            for (int connection = 0; connection < 10; ++connection)
            {
                DSIFileLogger logger(
                    drovo_wstring::CreateFromUTF8(folder.Path("connection_" + std::to_string(connection) + ".log")),
                    Support::LOG_TRACE, "", REFUSED_LOG_SIZE, REFUSED_LOG_COUNT);
                logger.LogInfo("Drovo::DSI", "C", "F", "line of connection %d", connection);
            }
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(DrovoTest::RefusedFileLine("log file", folder.Path("connection_3.log"), "is not written",
                                                 "it is a symbolic link") +
                          DrovoTest::RefusedFileLine("log file", folder.Path("connection_7.log"), "is not written",
                                                     "it is a folder, not a regular file"),
                      errors);
            EXPECT_NE(std::string::npos, ReadWholeFile(folder.Path("connection_9.log")).find("line of connection 9"));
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
