// The one opening of files whose names others can influence (Tools/safefile.h): whatever lies at
// the path, the opening returns at once, follows no link, uses only a regular file of an accepted
// owner and leaves anything else as it was. Before, each caller opened first and looked after: a
// FIFO in place of a log or key file blocked the open for ever.
#include "Tools/safefile.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Drovo::Support;

namespace
{
    enum class SafePlanted
    {
        Nothing,
        OwnFile,
        SymbolicLinkToOwnFile,
        DanglingSymbolicLink,
        Fifo,
        Folder,
        Socket,
        MissingFolder,
        OtherAccountsFile,
    };

    struct SafeFileCase
    {
        const char* m_name;
        SafePlanted m_planted;
        int m_flags;
        SafeFileRefusal m_refusal;
        int m_error;                // 0 when the file opens
        bool m_created;
        const char* m_text;         // SafeFileFailureText, when refused
    };

    constexpr int SAFE_APPEND = O_WRONLY | O_APPEND | O_CREAT;

    const SafeFileCase SAFE_FILE_CASES[] = {
        {"a new file is made", SafePlanted::Nothing, SAFE_APPEND, SafeFileRefusal::None, 0, true, nullptr},
        {"a file that is not there is not made without O_CREAT", SafePlanted::Nothing, O_RDONLY,
         SafeFileRefusal::None, ENOENT, false, nullptr},
        {"the user's file is opened for writing", SafePlanted::OwnFile, SAFE_APPEND, SafeFileRefusal::None, 0, false,
         nullptr},
        {"the user's file is opened for reading", SafePlanted::OwnFile, O_RDONLY, SafeFileRefusal::None, 0, false,
         nullptr},
        {"an exclusive creation finds the file there", SafePlanted::OwnFile, SAFE_APPEND | O_EXCL,
         SafeFileRefusal::None, EEXIST, false, nullptr},
        {"a link is not followed for writing", SafePlanted::SymbolicLinkToOwnFile, SAFE_APPEND,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a link is not followed for reading", SafePlanted::SymbolicLinkToOwnFile, O_RDONLY,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a dangling link makes no file at its target", SafePlanted::DanglingSymbolicLink, SAFE_APPEND,
         SafeFileRefusal::SymbolicLink, ELOOP, false, "it is a symbolic link"},
        {"a FIFO opened for writing does not wait for a reader", SafePlanted::Fifo, SAFE_APPEND,
         SafeFileRefusal::NotRegular, EINVAL, false, "it is a FIFO, not a regular file"},
        {"a FIFO opened for reading does not wait for a writer", SafePlanted::Fifo, O_RDONLY,
         SafeFileRefusal::NotRegular, EINVAL, false, "it is a FIFO, not a regular file"},
        {"a folder is refused for writing", SafePlanted::Folder, SAFE_APPEND, SafeFileRefusal::NotRegular, EINVAL,
         false, "it is a folder, not a regular file"},
        {"a folder is refused for reading", SafePlanted::Folder, O_RDONLY, SafeFileRefusal::NotRegular, EINVAL, false,
         "it is a folder, not a regular file"},
        {"a socket is refused", SafePlanted::Socket, O_RDONLY, SafeFileRefusal::NotRegular, EINVAL, false,
         "it is a socket, not a regular file"},
        {"a missing folder is not made", SafePlanted::MissingFolder, SAFE_APPEND, SafeFileRefusal::None, ENOENT,
         false, nullptr},
        {"another account's file is not written", SafePlanted::OtherAccountsFile, SAFE_APPEND,
         SafeFileRefusal::OtherOwner, EPERM, false, nullptr},
        {"another account's file is not read", SafePlanted::OtherAccountsFile, O_RDONLY, SafeFileRefusal::OtherOwner,
         EPERM, false, nullptr},
    };

    uid_t SafeFileOtherAccount()
    {
        const passwd* nobody = getpwnam("nobody");
        return (nullptr == nobody) ? 65534 : nobody->pw_uid;
    }

    // Returns the path to open; out_target is the file whose content must stay "old\n" when the
    // opening is refused.
    std::string PlantSafeFileCase(const DrovoTest::TempFolder& in_folder, SafePlanted in_planted,
                                  std::string& out_target)
    {
        const std::string path = in_folder.Path("planted");
        out_target.clear();
        switch (in_planted)
        {
            case SafePlanted::Nothing:
                break;
            case SafePlanted::OwnFile:
                DrovoTest::WriteFile(path, "old\n");
                break;
            case SafePlanted::SymbolicLinkToOwnFile:
                out_target = in_folder.Path("victim");
                DrovoTest::WriteFile(out_target, "old\n");
                EXPECT_EQ(0, symlink(out_target.c_str(), path.c_str()));
                break;
            case SafePlanted::DanglingSymbolicLink:
                EXPECT_EQ(0, symlink(in_folder.Path("made-through-the-link").c_str(), path.c_str()));
                break;
            case SafePlanted::Fifo:
                EXPECT_EQ(0, mkfifo(path.c_str(), 0666));
                break;
            case SafePlanted::Folder:
                EXPECT_EQ(0, mkdir(path.c_str(), 0700));
                break;
            case SafePlanted::Socket:
            {
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
                EXPECT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
                close(fd);
                break;
            }
            case SafePlanted::MissingFolder:
                return in_folder.Path("missing/planted");
            case SafePlanted::OtherAccountsFile:
                out_target = path;
                DrovoTest::WriteFile(path, "old\n");
                EXPECT_EQ(0, chmod(path.c_str(), 0666));
                EXPECT_EQ(0, chown(path.c_str(), SafeFileOtherAccount(), SafeFileOtherAccount()));
                break;
        }
        return path;
    }

    void RunSafeFileCase(const SafeFileCase& in_case)
    {
        SCOPED_TRACE(in_case.m_name);
        const DrovoTest::TempFolder folder;
        std::string target;
        const std::string path = PlantSafeFileCase(folder, in_case.m_planted, target);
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
        if (SafePlanted::DanglingSymbolicLink == in_case.m_planted)
        {
            EXPECT_NE(0, access(folder.Path("made-through-the-link").c_str(), F_OK));
        }
        if (SafeFileRefusal::OtherOwner == in_case.m_refusal)
        {
            EXPECT_EQ("it belongs to another account (uid " + std::to_string(SafeFileOtherAccount()) +
                          "), not to this user (uid " + std::to_string(geteuid()) + ")",
                      SafeFileFailureText(opening));
        }
    }
}

TEST(SafeFileOpenTest, WhateverLiesAtThePathTheOpeningReturnsAtOnceAndUsesOnlyARegularFileOfTheUser)
{
    for (const SafeFileCase& c : SAFE_FILE_CASES)
    {
        if ((SafePlanted::OtherAccountsFile == c.m_planted) && (0 != geteuid()))
        {
            continue;
        }
        RunSafeFileCase(c);
    }
    if (0 != geteuid())
    {
        GTEST_SKIP() << "the cases of another account's file need root, which alone can give a file to another "
                        "account; the other cases ran";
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
    if (0 != geteuid())
    {
        GTEST_SKIP() << "a file of another account needs root, which alone can give a file to another account; "
                        "the user's own file was accepted";
    }
    ASSERT_EQ(0, chown(path.c_str(), SafeFileOtherAccount(), SafeFileOtherAccount()));
    const SafeFileOpening other = OpenSafeFile(path.c_str(), O_RDONLY, 0600, SafeFileOwner::UserOrRoot);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(SafeFileRefusal::OtherOwner, other.m_refusal);
}
