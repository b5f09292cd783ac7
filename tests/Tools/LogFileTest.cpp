// The opening of log and trace files (Tools/logfile.h), over the one opening of Tools/safefile.h.
// A file another account made in a shared folder, a symbolic link or a folder is refused and left
// as it was; a file of the user is made
// 0600, so that an older 0644 log stops showing what is written now. Before, a log or trace file
// that already existed was appended to as it stood: another account that had made it 0666 read
// the application's SQL, settings and paths, and the user's own 0644 log stayed 0644.
#include "Tools/logfile.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <cerrno>
#include <string>

using namespace Drovo::Support;

namespace
{
    // What lies at the path before the opening.
    enum class LogFilePlanted
    {
        Nothing,
        OwnFile0644,
        SymbolicLinkToOwnFile,
        Folder,
        MissingFolder,
        OtherAccountsFile0666
    };

    struct LogFileCase
    {
        const char* m_name;
        LogFilePlanted m_planted;
        LogFileStart m_start;
        int m_error;                // 0 when the file opens
        const char* m_contentAfter; // of the file at the path (or the link's target) after "new\n" is written
        mode_t m_modeAfter;
    };

    const LogFileCase LOG_FILE_CASES[] = {
        {"a new file is made 0600", LogFilePlanted::Nothing, LogFileStart::Append, 0, "new\n", 0600},
        {"the user's 0644 log is continued and made 0600", LogFilePlanted::OwnFile0644, LogFileStart::Append, 0,
         "old\nnew\n", 0600},
        {"the user's 0644 log is started anew and made 0600", LogFilePlanted::OwnFile0644, LogFileStart::Anew, 0,
         "new\n", 0600},
        {"a symbolic link is not followed", LogFilePlanted::SymbolicLinkToOwnFile, LogFileStart::Append, ELOOP, "old\n",
         0644},
        {"a symbolic link is not followed, nor its target emptied", LogFilePlanted::SymbolicLinkToOwnFile,
         LogFileStart::Anew, ELOOP, "old\n", 0644},
        {"a folder is no log", LogFilePlanted::Folder, LogFileStart::Append, EINVAL, nullptr, 0},
        {"a missing folder is not made here", LogFilePlanted::MissingFolder, LogFileStart::Append, ENOENT, nullptr, 0},
        {"another account's 0666 file is not written", LogFilePlanted::OtherAccountsFile0666, LogFileStart::Append,
         EPERM, "old\n", 0666},
        {"another account's 0666 file is not emptied", LogFilePlanted::OtherAccountsFile0666, LogFileStart::Anew, EPERM,
         "old\n", 0666},
    };

    // The account that owns the planted file of another account: one that exists on every Debian.
    uid_t LogFileOtherAccount()
    {
        const passwd* nobody = getpwnam("nobody");
        return (nullptr == nobody) ? 65534 : nobody->pw_uid;
    }

    // Makes what the case plants; returns the path to open and, in out_target, the file whose
    // content and mode the case checks.
    std::string PlantLogFileCase(const DrovoTest::TempFolder& in_folder, LogFilePlanted in_planted,
                                 std::string& out_target)
    {
        const std::string path = in_folder.Path("connection_0.log");
        out_target = path;
        switch (in_planted)
        {
            case LogFilePlanted::Nothing:
                break;
            case LogFilePlanted::OwnFile0644:
                DrovoTest::WriteFile(path, "old\n");
                EXPECT_EQ(0, chmod(path.c_str(), 0644));
                break;
            case LogFilePlanted::SymbolicLinkToOwnFile:
                out_target = in_folder.Path("victim");
                DrovoTest::WriteFile(out_target, "old\n");
                EXPECT_EQ(0, chmod(out_target.c_str(), 0644));
                EXPECT_EQ(0, symlink(out_target.c_str(), path.c_str()));
                break;
            case LogFilePlanted::Folder:
                EXPECT_EQ(0, mkdir(path.c_str(), 0700));
                break;
            case LogFilePlanted::MissingFolder:
                return in_folder.Path("missing/connection_0.log");
            case LogFilePlanted::OtherAccountsFile0666:
                DrovoTest::WriteFile(path, "old\n");
                EXPECT_EQ(0, chmod(path.c_str(), 0666));
                EXPECT_EQ(0, chown(path.c_str(), LogFileOtherAccount(), LogFileOtherAccount()));
                break;
        }
        return path;
    }

    void RunLogFileCase(const LogFileCase& in_case)
    {
        SCOPED_TRACE(in_case.m_name);
        const DrovoTest::TempFolder folder;
        std::string target;
        const std::string path = PlantLogFileCase(folder, in_case.m_planted, target);
        const SafeFileOpening opening = OpenLogFile(path.c_str(), in_case.m_start);
        if (0 == in_case.m_error)
        {
            ASSERT_NE(-1, opening.m_fd) << SafeFileFailureText(opening);
            EXPECT_EQ(4, write(opening.m_fd, "new\n", 4));
            EXPECT_EQ(0, close(opening.m_fd));
        }
        else
        {
            EXPECT_EQ(-1, opening.m_fd);
            EXPECT_EQ(in_case.m_error, opening.m_error) << SafeFileFailureText(opening);
        }
        const bool otherOwner = (SafeFileRefusal::OtherOwner == opening.m_refusal);
        EXPECT_EQ(LogFilePlanted::OtherAccountsFile0666 == in_case.m_planted, otherOwner);
        if (nullptr != in_case.m_contentAfter)
        {
            EXPECT_EQ(in_case.m_contentAfter, DrovoTest::ReadFile(target));
            struct stat info;
            ASSERT_EQ(0, stat(target.c_str(), &info));
            EXPECT_EQ(in_case.m_modeAfter, info.st_mode & 07777);
        }
        if (otherOwner)
        {
            EXPECT_EQ(LogFileOtherAccount(), opening.m_info.st_uid);
            EXPECT_EQ("it belongs to another account (uid " + std::to_string(LogFileOtherAccount()) +
                          "), not to this user (uid " + std::to_string(geteuid()) + ")",
                      SafeFileFailureText(opening));
        }
    }
}

TEST(LogFileOpenTest, FilesOfTheUserAreMadeOwnerOnlyAndLinksAreNotFollowed)
{
    for (const LogFileCase& c : LOG_FILE_CASES)
    {
        if (LogFilePlanted::OtherAccountsFile0666 != c.m_planted)
        {
            RunLogFileCase(c);
        }
    }
}

TEST(LogFileOpenTest, AFileOfAnotherAccountIsRefusedAndLeftAsItWas)
{
    if (0 != geteuid())
    {
        GTEST_SKIP() << "only root can give a file to another account (chown); an ordinary account cannot "
                        "meet a file of another account in its own temporary folder";
    }
    for (const LogFileCase& c : LOG_FILE_CASES)
    {
        if (LogFilePlanted::OtherAccountsFile0666 == c.m_planted)
        {
            RunLogFileCase(c);
        }
    }
}
