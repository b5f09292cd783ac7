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

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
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

        enum class RefusedLogPlant
        {
            OwnFifo,              // no reader: an open for writing would wait for one
            OwnFifoWithReader,    // a reader waits for what is written
            SymbolicLink,         // to a file of the user's
            Folder,
            UnwritableFolder,     // the log folder itself
            RotatedNameFolder,    // where the oldest rotated file is to be removed
            OtherAccountsFifo,    // in a sticky folder open to everyone
            OtherAccountsRotated, // another account's file at the rotated name, in a sticky folder
        };

        enum class RefusedLogAccount
        {
            Any,
            OrdinaryOnly, // root writes any folder
            RootOnly,     // only root can give a file to another account
        };

        struct RefusedLogCase
        {
            const char* m_name;
            RefusedLogPlant m_plant;
            RefusedLogAccount m_account;
            const char* m_reason; // after "is not written: "; "%r" stands for the rotated name
        };

        const RefusedLogCase REFUSED_LOG_CASES[] = {
            {"the user's FIFO without a reader", RefusedLogPlant::OwnFifo, RefusedLogAccount::Any,
             "it is a FIFO, not a regular file"},
            {"the user's FIFO with a reader", RefusedLogPlant::OwnFifoWithReader, RefusedLogAccount::Any,
             "it is a FIFO, not a regular file"},
            {"a symbolic link", RefusedLogPlant::SymbolicLink, RefusedLogAccount::Any, "it is a symbolic link"},
            {"a folder", RefusedLogPlant::Folder, RefusedLogAccount::Any, "it is a folder, not a regular file"},
            {"a log folder the user cannot write", RefusedLogPlant::UnwritableFolder, RefusedLogAccount::OrdinaryOnly,
             "Permission denied"},
            {"a folder at the rotated name", RefusedLogPlant::RotatedNameFolder, RefusedLogAccount::Any,
             "it cannot be rotated, for \"%r\" is not the user's own log: it is a folder, not a regular file"},
            {"another account's FIFO", RefusedLogPlant::OtherAccountsFifo, RefusedLogAccount::RootOnly,
             "it is a FIFO, not a regular file"},
            {"another account's file at the rotated name", RefusedLogPlant::OtherAccountsRotated,
             RefusedLogAccount::RootOnly, "it cannot be rotated, for \"%r\" is not the user's own log: it belongs to "
                                          "another account (uid %o), not to this user (uid %u)"},
        };

        // The size and count the cases log with: small enough that the lines below fill the file
        // many times over.
        constexpr std::uint64_t REFUSED_LOG_SIZE = 512;
        constexpr std::uint32_t REFUSED_LOG_COUNT = 2;
        constexpr int REFUSED_LOG_LINES = 40;

        uid_t RefusedLogOtherAccount()
        {
            const passwd* nobody = getpwnam("nobody");
            return (nullptr == nobody) ? 65534 : nobody->pw_uid;
        }

        std::string RefusedLogReplace(std::string in_text, const std::string& in_mark, const std::string& in_by)
        {
            const std::size_t at = in_text.find(in_mark);
            return (std::string::npos == at) ? in_text : in_text.replace(at, in_mark.size(), in_by);
        }

        // One case's folder, fresh: standard error hears of each path once per process.
        class RefusedLogScene
        {
        public:
            RefusedLogScene() = default;
            RefusedLogScene(const RefusedLogScene&) = delete;
            RefusedLogScene& operator=(const RefusedLogScene&) = delete;

            ~RefusedLogScene()
            {
                // The folder must be writable again for its removal.
                chmod(m_folder.Path().c_str(), 0700);
                if (-1 != m_reader)
                {
                    close(m_reader);
                }
            }

            // Plants what the case puts at the log's name; the path of the log file.
            std::string Plant(RefusedLogPlant in_plant)
            {
                const std::string folder = m_folder.Path();
                const std::string path = m_folder.Path("connection_0.log");
                switch (in_plant)
                {
                    case RefusedLogPlant::OwnFifo:
                        EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
                        break;
                    case RefusedLogPlant::OwnFifoWithReader:
                        EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
                        m_reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                        EXPECT_NE(-1, m_reader);
                        break;
                    case RefusedLogPlant::SymbolicLink:
                        m_folder.Write("victim", "victim\n");
                        EXPECT_EQ(0, symlink(m_folder.Path("victim").c_str(), path.c_str()));
                        break;
                    case RefusedLogPlant::Folder:
                        EXPECT_EQ(0, mkdir(path.c_str(), 0700));
                        break;
                    case RefusedLogPlant::UnwritableFolder:
                        EXPECT_EQ(0, chmod(folder.c_str(), 0500));
                        break;
                    case RefusedLogPlant::RotatedNameFolder:
                        EXPECT_EQ(0, mkdir(m_folder.Path("connection_0.1.log").c_str(), 0700));
                        break;
                    case RefusedLogPlant::OtherAccountsFifo:
                        EXPECT_EQ(0, chmod(folder.c_str(), 01777));
                        EXPECT_EQ(0, mkfifo(path.c_str(), 0666));
                        EXPECT_EQ(0, chown(path.c_str(), RefusedLogOtherAccount(), RefusedLogOtherAccount()));
                        break;
                    case RefusedLogPlant::OtherAccountsRotated:
                    {
                        EXPECT_EQ(0, chmod(folder.c_str(), 01777));
                        const std::string rotated = m_folder.Write("connection_0.1.log", "planted\n");
                        EXPECT_EQ(0, chown(rotated.c_str(), RefusedLogOtherAccount(), RefusedLogOtherAccount()));
                        break;
                    }
                }
                return path;
            }

            void Run(const RefusedLogCase& in_case)
            {
                SCOPED_TRACE(in_case.m_name);
                const std::string path = Plant(in_case.m_plant);
                const std::string rotated = m_folder.Path("connection_0.1.log");
                const std::string plantedRotated =
                    (RefusedLogPlant::OtherAccountsRotated == in_case.m_plant) ? ReadWholeFile(rotated) : "";
                testing::internal::CaptureStderr();
                {
                    DSIFileLogger logger(drovo_wstring::CreateFromUTF8(path), Support::LOG_TRACE, "",
                                         REFUSED_LOG_SIZE, REFUSED_LOG_COUNT);
                    for (int line = 0; line < REFUSED_LOG_LINES; ++line)
                    {
                        logger.LogInfo("Drovo::DSI", "C", "F", "SELECT 'secret %02d' FROM a_table_of_the_user", line);
                    }
                }
                const std::string errors = testing::internal::GetCapturedStderr();

                std::string reason = RefusedLogReplace(in_case.m_reason, "%r", rotated);
                reason = RefusedLogReplace(reason, "%o", std::to_string(RefusedLogOtherAccount()));
                reason = RefusedLogReplace(reason, "%u", std::to_string(geteuid()));
                EXPECT_EQ("[ODBC] The log file \"" + path + "\" is not written: " + reason + ".\n", errors);
                EXPECT_EQ(std::string::npos, errors.find("secret")) << "a log line went to standard error";

                switch (in_case.m_plant)
                {
                    case RefusedLogPlant::OwnFifo:
                    case RefusedLogPlant::OtherAccountsFifo:
                    case RefusedLogPlant::Folder:
                    case RefusedLogPlant::UnwritableFolder:
                        break;
                    case RefusedLogPlant::OwnFifoWithReader:
                    {
                        char buffer[16];
                        EXPECT_EQ(0, read(m_reader, buffer, sizeof(buffer))) << "a line went into the FIFO";
                        break;
                    }
                    case RefusedLogPlant::SymbolicLink:
                        EXPECT_EQ("victim\n", ReadWholeFile(m_folder.Path("victim")));
                        break;
                    case RefusedLogPlant::RotatedNameFolder:
                    case RefusedLogPlant::OtherAccountsRotated:
                    {
                        // Stopped at the first rotation: the current file holds what it held when
                        // it was full, one line past its size at most, and the rotated name is
                        // as it was.
                        struct stat info;
                        ASSERT_EQ(0, stat(path.c_str(), &info));
                        EXPECT_GE(info.st_size, static_cast<off_t>(REFUSED_LOG_SIZE));
                        EXPECT_LT(info.st_size, static_cast<off_t>(REFUSED_LOG_SIZE + 200));
                        EXPECT_NE(std::string::npos, ReadWholeFile(path).find("secret 00"));
                        if (RefusedLogPlant::OtherAccountsRotated == in_case.m_plant)
                        {
                            EXPECT_EQ(plantedRotated, ReadWholeFile(rotated));
                        }
                        else
                        {
                            ASSERT_EQ(0, stat(rotated.c_str(), &info));
                            EXPECT_TRUE(S_ISDIR(info.st_mode));
                        }
                        break;
                    }
                }
                struct stat planted;
                if ((RefusedLogPlant::OwnFifo == in_case.m_plant) ||
                    (RefusedLogPlant::OwnFifoWithReader == in_case.m_plant) ||
                    (RefusedLogPlant::OtherAccountsFifo == in_case.m_plant))
                {
                    ASSERT_EQ(0, lstat(path.c_str(), &planted));
                    EXPECT_TRUE(S_ISFIFO(planted.st_mode));
                }
            }

        private:
            TempFolder m_folder;
            int m_reader = -1;
        };

        bool RefusedLogCaseRunsHere(const RefusedLogCase& in_case)
        {
            switch (in_case.m_account)
            {
                case RefusedLogAccount::Any:
                    return true;
                case RefusedLogAccount::OrdinaryOnly:
                    return 0 != geteuid();
                case RefusedLogAccount::RootOnly:
                    return 0 == geteuid();
            }
            return false;
        }

        TEST(LogFileRefusalTest, WhateverIsPlantedTheLogCallReturnsAndStandardErrorGetsOneLineAndNoLogLine)
        {
            std::string skipped;
            for (const RefusedLogCase& c : REFUSED_LOG_CASES)
            {
                if (!RefusedLogCaseRunsHere(c))
                {
                    skipped += std::string("\n- ") + c.m_name;
                    continue;
                }
                RefusedLogScene scene;
                scene.Run(c);
            }
            if (!skipped.empty())
            {
                GTEST_SKIP() << "the other cases ran; these need "
                             << ((0 == geteuid()) ? "an ordinary account (root writes any folder)"
                                                  : "root (only root can give a file to another account)")
                             << ":" << skipped;
            }
        }
    }
}
