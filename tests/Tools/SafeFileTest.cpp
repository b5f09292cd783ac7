// The one opening of files whose names others can influence (Tools/safefile.h): whatever lies at
// the path, the opening returns at once, follows no link, uses only a regular file of an accepted
// owner and leaves anything else as it was. Before, each caller opened first and looked after: a
// FIFO in place of a log or key file blocked the open for ever.
#include "Tools/safefile.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

using namespace Drovo::Support;

namespace
{
    using DrovoTest::PlantedKind;

    struct SafeFileCase
    {
        const char* m_name;
        PlantedKind m_planted;
        int m_flags;
        SafeFileRefusal m_refusal;
        int m_error;                // 0 when the file opens
        bool m_created;
        const char* m_text;         // SafeFileFailureText, when refused
    };

    constexpr int SAFE_APPEND = O_WRONLY | O_APPEND | O_CREAT;

    const SafeFileCase SAFE_FILE_CASES[] = {
        {"a new file is made", PlantedKind::Nothing, SAFE_APPEND, SafeFileRefusal::None, 0, true, nullptr},
        {"a file that is not there is not made without O_CREAT", PlantedKind::Nothing, O_RDONLY,
         SafeFileRefusal::None, ENOENT, false, nullptr},
        {"the user's file is opened for writing", PlantedKind::OwnFile, SAFE_APPEND, SafeFileRefusal::None, 0, false,
         nullptr},
        {"the user's file is opened for reading", PlantedKind::OwnFile, O_RDONLY, SafeFileRefusal::None, 0, false,
         nullptr},
        {"an exclusive creation finds the file there", PlantedKind::OwnFile, SAFE_APPEND | O_EXCL,
         SafeFileRefusal::None, EEXIST, false, nullptr},
        {"a link is not followed for writing", PlantedKind::SymbolicLink, SAFE_APPEND,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a link is not followed for reading", PlantedKind::SymbolicLink, O_RDONLY,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a dangling link makes no file at its target", PlantedKind::DanglingSymbolicLink, SAFE_APPEND,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a FIFO opened for writing does not wait for a reader", PlantedKind::Fifo, SAFE_APPEND,
         SafeFileRefusal::NotRegular, EINVAL, false, "it is a FIFO, not a regular file"},
        {"a FIFO opened for reading does not wait for a writer", PlantedKind::Fifo, O_RDONLY,
         SafeFileRefusal::NotRegular, EINVAL, false, "it is a FIFO, not a regular file"},
        {"a folder is refused for writing", PlantedKind::Folder, SAFE_APPEND, SafeFileRefusal::NotRegular, EINVAL,
         false, "it is a folder, not a regular file"},
        {"a folder is refused for reading", PlantedKind::Folder, O_RDONLY, SafeFileRefusal::NotRegular, EINVAL, false,
         "it is a folder, not a regular file"},
        {"a socket is refused", PlantedKind::Socket, O_RDONLY, SafeFileRefusal::NotRegular, EINVAL, false,
         "it is a socket, not a regular file"},
        {"a missing folder is not made", PlantedKind::MissingFolder, SAFE_APPEND, SafeFileRefusal::None, ENOENT,
         false, nullptr},
        {"another account's file is not written", PlantedKind::OtherAccountsFile, SAFE_APPEND,
         SafeFileRefusal::OtherOwner, EPERM, false, nullptr},
        {"another account's file is not read", PlantedKind::OtherAccountsFile, O_RDONLY, SafeFileRefusal::OtherOwner,
         EPERM, false, nullptr},
    };

    void RunSafeFileCase(const SafeFileCase& in_case)
    {
        SCOPED_TRACE(in_case.m_name);
        const DrovoTest::TempFolder folder;
        const DrovoTest::PlantedFile planted(in_case.m_planted, folder.Path("planted"), "old\n", 0666);
        const std::string path = planted.Path();
        // The file whose content must stay "old\n" when the opening is refused.
        std::string target;
        if (PlantedKind::SymbolicLink == in_case.m_planted)
        {
            target = planted.LinkTarget();
        }
        else if (PlantedKind::OtherAccountsFile == in_case.m_planted)
        {
            target = path;
        }
        // Looking without opening (for names that are renamed or removed, not opened) says the same.
        const SafeFileOpening examined = ExamineSafeFile(path.c_str(), SafeFileOwner::User);
        EXPECT_FALSE(examined.IsOpen());
        EXPECT_EQ(in_case.m_refusal, examined.m_refusal);
        if (nullptr != in_case.m_text)
        {
            EXPECT_EQ(in_case.m_text, SafeFileFailureText(examined));
        }
        if ((SafeFileRefusal::None == in_case.m_refusal) && (0 == in_case.m_error) && !in_case.m_created)
        {
            EXPECT_EQ(0, examined.m_error) << SafeFileFailureText(examined);
        }
        const SafeFileOpening opening = OpenSafeFile(path.c_str(), in_case.m_flags, 0600, SafeFileOwner::User);
        EXPECT_EQ(in_case.m_refusal, opening.m_refusal);
        EXPECT_EQ(in_case.m_created, opening.m_created);
        if (0 == in_case.m_error)
        {
            ASSERT_TRUE(opening.IsOpen()) << SafeFileFailureText(opening);
            // Blocking again: what is read or written next is not cut short by O_NONBLOCK.
            EXPECT_EQ(0, fcntl(opening.m_fd, F_GETFL) & O_NONBLOCK);
            EXPECT_NE(0, fcntl(opening.m_fd, F_GETFD) & FD_CLOEXEC);
            EXPECT_TRUE(S_ISREG(opening.m_info.st_mode));
            EXPECT_EQ(0, close(opening.m_fd));
            return;
        }
        EXPECT_FALSE(opening.IsOpen());
        EXPECT_EQ(in_case.m_error, opening.m_error) << SafeFileFailureText(opening);
        if (nullptr != in_case.m_text)
        {
            EXPECT_EQ(in_case.m_text, SafeFileFailureText(opening));
        }
        if (!target.empty())
        {
            EXPECT_EQ("old\n", DrovoTest::ReadFile(target));
        }
        if (PlantedKind::DanglingSymbolicLink == in_case.m_planted)
        {
            EXPECT_NE(0, access(planted.LinkTarget().c_str(), F_OK));
        }
        if (SafeFileRefusal::OtherOwner == in_case.m_refusal)
        {
            EXPECT_EQ(DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON), SafeFileFailureText(opening));
        }
    }
}

TEST(SafeFileOpenTest, WhateverLiesAtThePathTheOpeningReturnsAtOnceAndUsesOnlyARegularFileOfTheUser)
{
    DrovoTest::RowsNotTried notTried;
    for (const SafeFileCase& c : SAFE_FILE_CASES)
    {
        if (notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_planted)))
        {
            RunSafeFileCase(c);
        }
    }
}

TEST(SafeFileOpenTest, TheUserOrRootRuleAcceptsTheUsersFileAndRefusesAnotherAccounts)
{
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Path("machine");
    DrovoTest::WriteFile(path, "old\n");
    SafeFileOpening own = OpenSafeFile(path.c_str(), O_RDONLY, 0600, SafeFileOwner::UserOrRoot);
    ASSERT_TRUE(own.IsOpen()) << SafeFileFailureText(own);
    close(own.m_fd);
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    if (!other.m_unavailable.empty())
    {
        GTEST_SKIP() << "a file of another account cannot be made here (" << other.m_unavailable
                     << "); the user's own file was accepted";
    }
    ASSERT_EQ(0, chown(path.c_str(), other.m_uid, other.m_gid));
    const SafeFileOpening refused = OpenSafeFile(path.c_str(), O_RDONLY, 0600, SafeFileOwner::UserOrRoot);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(SafeFileRefusal::OtherOwner, refused.m_refusal);
}

namespace
{
    // The seams of the file size limit's reading: a count of the readings, the limit they give and
    // a clock the test moves.
    std::atomic<int> s_limitReadings{0};
    std::atomic<rlim_t> s_seamLimit{RLIM_INFINITY};
    std::atomic<std::int64_t> s_seamNow{1000000000};

    int CountedLimitReading(struct rlimit* out_limit)
    {
        ++s_limitReadings;
        out_limit->rlim_cur = s_seamLimit.load();
        out_limit->rlim_max = RLIM_INFINITY;
        return 0;
    }

    std::int64_t MovedClock()
    {
        return s_seamNow.load();
    }

    bool FileSizeSignalBlocked()
    {
        sigset_t mask;
        sigemptyset(&mask);
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return 1 == sigismember(&mask, SIGXFSZ);
    }

    // Holds in_count times; whether each held SIGXFSZ back as in_expected says.
    bool HoldsAs(int in_count, bool in_expected)
    {
        bool all = true;
        for (int i = 0; i < in_count; ++i)
        {
            const FileSizeSignalHold hold;
            all = all && (in_expected == FileSizeSignalBlocked());
        }
        return all;
    }
}

// Before: every hold asked the system for the file size limit, one system call per log line. The
// limit is read once per window of the coarse clock whatever the number of holds in it, again once
// the window has passed or the clock went back, and afresh in a child of fork (whose first write
// may follow a limit it set itself); a limit found is held for as a limit, and an answer of either
// kind is kept for the window.
TEST(FileSizeSignalHoldTest, TheLimitIsReadOncePerWindowAndAfreshInAChildOfFork)
{
    const std::int64_t window =
        std::chrono::duration_cast<std::chrono::nanoseconds>(FILE_SIZE_LIMIT_READING_WINDOW).count();
    SetFileSizeLimitSeams(&CountedLimitReading, &MovedClock);
    s_limitReadings = 0;
    s_seamLimit = RLIM_INFINITY;
    EXPECT_TRUE(HoldsAs(20, false));
    EXPECT_EQ(1, s_limitReadings.load());
    s_seamNow += window - 1;
    EXPECT_TRUE(HoldsAs(20, false));
    EXPECT_EQ(1, s_limitReadings.load());
    s_seamNow += 1;
    EXPECT_TRUE(HoldsAs(20, false));
    EXPECT_EQ(2, s_limitReadings.load());
    s_seamNow -= 1;
    EXPECT_TRUE(HoldsAs(1, false));
    EXPECT_EQ(3, s_limitReadings.load());

    s_seamLimit = 4096;
    s_seamNow += window;
    EXPECT_TRUE(HoldsAs(20, true));
    EXPECT_EQ(4, s_limitReadings.load());
    EXPECT_FALSE(FileSizeSignalBlocked());

    s_seamLimit = RLIM_INFINITY;
    s_seamNow += window;
    EXPECT_TRUE(HoldsAs(1, false));
    EXPECT_EQ(5, s_limitReadings.load());
    // The child's limit is its own: it is read at its first hold, and kept for its window.
    const int child = DrovoTest::RunInChild(
        []
        {
            s_seamLimit = 4096;
            const bool held = HoldsAs(5, true);
            _exit((held && (6 == s_limitReadings.load())) ? 0 : 10 + s_limitReadings.load());
        });
    EXPECT_EQ(0, child);
    EXPECT_TRUE(HoldsAs(5, false));
    EXPECT_EQ(5, s_limitReadings.load());
    SetFileSizeLimitSeams(nullptr, nullptr);
}
