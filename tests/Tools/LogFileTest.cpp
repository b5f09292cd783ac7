// The opening of log and trace files (Tools/logfile.h), over the one opening of Tools/safefile.h.
// A file another account made in a shared folder, a symbolic link or a folder is refused and left
// as it was; a file of the user is made
// 0600, so that an older 0644 log stops showing what is written now. Before, a log or trace file
// that already existed was appended to as it stood: another account that had made it 0666 read
// the application's SQL, settings and paths, and the user's own 0644 log stayed 0644.
#include "Tools/logfile.h"
#include "TestSupport/PlantedFile.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace Drovo::Support;

namespace
{
    using DrovoTest::PlantedKind;

    struct LogFileCase
    {
        const char* m_name;
        PlantedKind m_planted; // a planted file holds "old\n" in mode 0644, but another account's: 0666
        LogFileStart m_start;
        int m_error;                // 0 when the file opens
        const char* m_contentAfter; // of the file at the path (or the link's target) after "new\n" is written
        mode_t m_modeAfter;
    };

    const LogFileCase LOG_FILE_CASES[] = {
        {"a new file is made 0600", PlantedKind::Nothing, LogFileStart::Append, 0, "new\n", 0600},
        {"the user's 0644 log is continued and made 0600", PlantedKind::OwnFile, LogFileStart::Append, 0,
         "old\nnew\n", 0600},
        {"the user's 0644 log is started anew and made 0600", PlantedKind::OwnFile, LogFileStart::Anew, 0,
         "new\n", 0600},
        {"a symbolic link is not followed", PlantedKind::SymbolicLink, LogFileStart::Append, ELOOP, "old\n",
         0644},
        {"a symbolic link is not followed, nor its target emptied", PlantedKind::SymbolicLink,
         LogFileStart::Anew, ELOOP, "old\n", 0644},
        {"a folder is no log", PlantedKind::Folder, LogFileStart::Append, EINVAL, nullptr, 0},
        {"a missing folder is not made here", PlantedKind::MissingFolder, LogFileStart::Append, ENOENT, nullptr, 0},
        {"another account's 0666 file is not written", PlantedKind::OtherAccountsFile, LogFileStart::Append,
         EPERM, "old\n", 0666},
        {"another account's 0666 file is not emptied", PlantedKind::OtherAccountsFile, LogFileStart::Anew, EPERM,
         "old\n", 0666},
    };

    void RunLogFileCase(const LogFileCase& in_case)
    {
        SCOPED_TRACE(in_case.m_name);
        const DrovoTest::TempFolder folder;
        const bool otherAccounts = (PlantedKind::OtherAccountsFile == in_case.m_planted);
        const DrovoTest::PlantedFile planted(in_case.m_planted, folder.Path("connection_0.log"), "old\n",
                                             otherAccounts ? 0666 : 0644);
        const std::string path = planted.Path();
        // The file whose content and mode the case checks.
        const std::string target =
            (PlantedKind::SymbolicLink == in_case.m_planted) ? planted.LinkTarget() : folder.Path("connection_0.log");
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
        EXPECT_EQ(otherAccounts, otherOwner);
        if (nullptr != in_case.m_contentAfter)
        {
            EXPECT_EQ(in_case.m_contentAfter, DrovoTest::ReadFile(target));
            struct stat info;
            ASSERT_EQ(0, stat(target.c_str(), &info));
            EXPECT_EQ(in_case.m_modeAfter, info.st_mode & 07777);
        }
        if (otherOwner)
        {
            EXPECT_EQ(DrovoTest::OtherAccount().m_uid, opening.m_info.st_uid);
            EXPECT_EQ(DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON), SafeFileFailureText(opening));
        }
    }
}

TEST(LogFileOpenTest, FilesOfTheUserAreMadeOwnerOnlyAndLinksAreNotFollowed)
{
    for (const LogFileCase& c : LOG_FILE_CASES)
    {
        if (PlantedKind::OtherAccountsFile != c.m_planted)
        {
            RunLogFileCase(c);
        }
    }
}

TEST(LogFileOpenTest, AFileOfAnotherAccountIsRefusedAndLeftAsItWas)
{
    const std::string unavailable = DrovoTest::PlantedKindUnavailable(PlantedKind::OtherAccountsFile);
    if (!unavailable.empty())
    {
        GTEST_SKIP() << unavailable << "; an ordinary account cannot meet a file of another account in its own "
                                       "temporary folder";
    }
    for (const LogFileCase& c : LOG_FILE_CASES)
    {
        if (PlantedKind::OtherAccountsFile == c.m_planted)
        {
            RunLogFileCase(c);
        }
    }
}

// Before: a log or trace file with a second name was written all the same. In a shared sticky
// folder on a system that does not protect hard links, another account links one of the user's
// own readable files there under the log's name, and the SQL text lands in that file.
TEST(LogFileOpenTest, AFileWithASecondNameIsRefusedAndLeftAsItWas)
{
    for (const LogFileStart start : {LogFileStart::Append, LogFileStart::Anew})
    {
        SCOPED_TRACE((LogFileStart::Append == start) ? "continued" : "started anew");
        const DrovoTest::TempFolder folder;
        const std::string original = folder.Path("notes.txt");
        const std::string path = folder.Path("connection_0.log");
        DrovoTest::WriteFile(original, "old\n");
        ASSERT_EQ(0, chmod(original.c_str(), 0644));
        ASSERT_EQ(0, link(original.c_str(), path.c_str()));

        const SafeFileOpening opening = OpenLogFile(path.c_str(), start);
        EXPECT_FALSE(opening.IsOpen());
        EXPECT_EQ(SafeFileRefusal::SeveralLinks, opening.m_refusal);
        EXPECT_EQ(EMLINK, opening.m_error);
        EXPECT_EQ("it has 2 names (hard links), and another account may read what is written under another one",
                  SafeFileFailureText(opening));
        EXPECT_EQ("old\n", DrovoTest::ReadFile(original));
        struct stat info{};
        ASSERT_EQ(0, stat(original.c_str(), &info));
        EXPECT_EQ(0644u, info.st_mode & 07777);

        // With its one name again, it is the user's log.
        ASSERT_EQ(0, unlink(original.c_str()));
        const SafeFileOpening own = OpenLogFile(path.c_str(), start);
        ASSERT_TRUE(own.IsOpen()) << SafeFileFailureText(own);
        EXPECT_EQ(0, close(own.m_fd));
    }
}
