// The reading of files that configure the driver or hold its keys (OpenSafeFileToRead), and of
// files the user names for a credential (ReadBoundedFile). Before, a configuration file, registry
// hive or key file behind a symbolic link was refused, though dotfile managers link the user's own
// file and container platforms mount configuration and secrets as chains of links; a configuration
// file every account may write (0666) was read; and a credential file that was a FIFO without a
// writer held the connect for ever, one linked to /dev/zero was read until memory ran out.
#include "TestSupport/FakeAccounts.h"
#include "TestSupport/LinkLayouts.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "Tools/ToolsTestSupport.h"
#include "Tools/safefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // What a case puts at the name the reader opens, in a folder of the test's.
    enum class ReadPlant
    {
        OwnFile,           // the user's regular file, mode m_mode
        LinkToOwnFile,     // a dotfile manager's link to the user's file elsewhere
        RelativeLinkChain, // name -> ../store/name, itself a link to the real file
        ContainerChain,    // name -> ..data/name, ..data -> ..2026_12_16 (a folder): a mounted volume
        DanglingLink,
        LinkLoop,   // name -> loop.b -> name
        LinkToFifo, // nothing ever writes it
        LinkToFolder,
        LinkToDevice, // /dev/null, never opened
        Fifo,
    };

    struct ReadSafeCase
    {
        const char* m_name;
        ReadPlant m_plant;
        mode_t m_mode; // of the file reached, when one is made
        SafeFileRefusal m_refusal;
        int m_error;        // 0 when it opens
        const char* m_text; // SafeFileFailureText, when refused
    };

    const ReadSafeCase READ_SAFE_CASES[] = {
        {"the user's own file", ReadPlant::OwnFile, 0600, SafeFileRefusal::None, 0, nullptr},
        {"the user's file readable by all", ReadPlant::OwnFile, 0644, SafeFileRefusal::None, 0, nullptr},
        {"a link to the user's file", ReadPlant::LinkToOwnFile, 0644, SafeFileRefusal::None, 0, nullptr},
        {"a chain of relative links", ReadPlant::RelativeLinkChain, 0600, SafeFileRefusal::None, 0, nullptr},
        {"a mounted volume's chain through ..data", ReadPlant::ContainerChain, 0644, SafeFileRefusal::None, 0, nullptr},
        {"a link to nothing", ReadPlant::DanglingLink, 0, SafeFileRefusal::BrokenLink, ENOENT,
         "it is a symbolic link to nothing"},
        {"a loop of links", ReadPlant::LinkLoop, 0, SafeFileRefusal::BrokenLink, ELOOP,
         "its symbolic links go round in a loop"},
        {"a link to a FIFO no one writes", ReadPlant::LinkToFifo, 0, SafeFileRefusal::NotRegular, EINVAL,
         "it is a FIFO, not a regular file"},
        {"a FIFO", ReadPlant::Fifo, 0, SafeFileRefusal::NotRegular, EINVAL, "it is a FIFO, not a regular file"},
        {"a link to a folder", ReadPlant::LinkToFolder, 0, SafeFileRefusal::NotRegular, EINVAL,
         "it is a folder, not a regular file"},
        {"a link to a device", ReadPlant::LinkToDevice, 0, SafeFileRefusal::NotRegular, EINVAL,
         "it is a device, not a regular file"},
        {"the user's file every account may write", ReadPlant::OwnFile, 0666, SafeFileRefusal::OthersWrite, EPERM,
         "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
        {"the user's file others may write, not read", ReadPlant::OwnFile, 0602, SafeFileRefusal::OthersWrite, EPERM,
         "every account may write it (mode 0602); let only its owner write it (chmod go-w)"},
        {"a link to a file every account may write", ReadPlant::LinkToOwnFile, 0666, SafeFileRefusal::OthersWrite,
         EPERM, "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
        {"a mounted chain to a file every account may write", ReadPlant::ContainerChain, 0646,
         SafeFileRefusal::OthersWrite, EPERM,
         "every account may write it (mode 0646); let only its owner write it (chmod go-w)"},
    };

    // Plants the case in in_folder and gives the name to open.
    std::string PlantForReading(const DrovoTest::TempFolder& in_folder, const ReadSafeCase& in_case)
    {
        const std::string name = in_folder.Path("odbc.ini");
        const auto real = [&](const std::string& in_path)
        {
            DrovoTest::WriteFile(in_path, "[ODBC]\nkept=1\n");
            EXPECT_EQ(0, chmod(in_path.c_str(), in_case.m_mode));
        };
        switch (in_case.m_plant)
        {
            case ReadPlant::OwnFile:
                real(name);
                break;
            case ReadPlant::LinkToOwnFile:
                EXPECT_EQ(0, mkdir(in_folder.Path("dotfiles").c_str(), 0700));
                real(in_folder.Path("dotfiles/odbc.ini"));
                EXPECT_EQ(0, symlink(in_folder.Path("dotfiles/odbc.ini").c_str(), name.c_str()));
                break;
            case ReadPlant::RelativeLinkChain:
                EXPECT_EQ(0, mkdir(in_folder.Path("store").c_str(), 0700));
                real(in_folder.Path("store/real.ini"));
                EXPECT_EQ(0, symlink("real.ini", in_folder.Path("store/odbc.ini").c_str()));
                EXPECT_EQ(0, symlink("store/odbc.ini", name.c_str()));
                break;
            case ReadPlant::ContainerChain:
                EXPECT_EQ(0, mkdir(in_folder.Path("..2026_12_16").c_str(), 0755));
                real(in_folder.Path("..2026_12_16/odbc.ini"));
                EXPECT_EQ(0, symlink("..2026_12_16", in_folder.Path("..data").c_str()));
                EXPECT_EQ(0, symlink("..data/odbc.ini", name.c_str()));
                break;
            case ReadPlant::DanglingLink:
                EXPECT_EQ(0, symlink(in_folder.Path("gone.ini").c_str(), name.c_str()));
                break;
            case ReadPlant::LinkLoop:
                EXPECT_EQ(0, symlink("loop.b", name.c_str()));
                EXPECT_EQ(0, symlink("odbc.ini", in_folder.Path("loop.b").c_str()));
                break;
            case ReadPlant::LinkToFifo:
                EXPECT_EQ(0, mkfifo(in_folder.Path("fifo").c_str(), 0600));
                EXPECT_EQ(0, symlink("fifo", name.c_str()));
                break;
            case ReadPlant::LinkToFolder:
                EXPECT_EQ(0, mkdir(in_folder.Path("folder").c_str(), 0700));
                EXPECT_EQ(0, symlink("folder", name.c_str()));
                break;
            case ReadPlant::LinkToDevice:
                EXPECT_EQ(0, symlink("/dev/null", name.c_str()));
                break;
            case ReadPlant::Fifo:
                EXPECT_EQ(0, mkfifo(name.c_str(), 0600));
                break;
        }
        return name;
    }
}

TEST(SafeFileReadTest, LinksAreFollowedAndTheFileReachedIsJudgedAtOnce)
{
    for (const ReadSafeCase& c : READ_SAFE_CASES)
    {
        SCOPED_TRACE(c.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = PlantForReading(folder, c);
        for (const SafeFileOwner owner : {SafeFileOwner::User, SafeFileOwner::UserOrRoot})
        {
            const SafeFileOpening opening = OpenSafeFileToRead(path.c_str(), owner);
            EXPECT_EQ(c.m_refusal, opening.m_refusal);
            if (0 == c.m_error)
            {
                ASSERT_TRUE(opening.IsOpen()) << SafeFileFailureText(opening);
                EXPECT_EQ(0, fcntl(opening.m_fd, F_GETFL) & O_NONBLOCK);
                EXPECT_NE(0, fcntl(opening.m_fd, F_GETFD) & FD_CLOEXEC);
                char text[64] = {};
                EXPECT_EQ(14, read(opening.m_fd, text, sizeof(text)));
                EXPECT_EQ("[ODBC]\nkept=1\n", std::string(text));
                EXPECT_EQ(0, close(opening.m_fd));
                continue;
            }
            EXPECT_FALSE(opening.IsOpen());
            EXPECT_EQ(c.m_error, opening.m_error);
            EXPECT_EQ(c.m_text, SafeFileFailureText(opening));
        }
    }
}

// The files of root (the machine's configuration, a volume a container platform mounts, owned by
// root) are read by every account; another account's are not.
TEST(SafeFileReadTest, RootsFileIsReadThroughItsLinksAndAnotherAccountsIsNot)
{
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    if (!other.m_unavailable.empty())
    {
        GTEST_SKIP() << "files of root and of another account cannot be made here (" << other.m_unavailable << ")";
    }
    const DrovoTest::TempFolder folder;
    const ReadSafeCase chain{
        "root's mounted chain", ReadPlant::ContainerChain, 0644, SafeFileRefusal::None, 0, nullptr};
    const std::string path = PlantForReading(folder, chain);
    const std::string reached = folder.Path("..2026_12_16/odbc.ini");
    for (const char* link : {"..2026_12_16", "..data", "odbc.ini"})
    {
        ASSERT_EQ(0, lchown(folder.Path(link).c_str(), 0, 0));
    }
    ASSERT_EQ(0, chown(reached.c_str(), 0, 0));
    SafeFileOpening opening = OpenSafeFileToRead(path.c_str(), SafeFileOwner::UserOrRoot);
    ASSERT_TRUE(opening.IsOpen()) << SafeFileFailureText(opening);
    close(opening.m_fd);

    ASSERT_EQ(0, chown(reached.c_str(), other.m_uid, other.m_gid));
    opening = OpenSafeFileToRead(path.c_str(), SafeFileOwner::UserOrRoot);
    EXPECT_FALSE(opening.IsOpen());
    EXPECT_EQ(SafeFileRefusal::OtherOwner, opening.m_refusal);
}

namespace
{
    // An account database of the case's own: alice (1000) with her private group, bob (1001),
    // carol (1002) whose primary group is the shared "users" (100).
    SafeFileAccounts FakeAccounts(std::map<gid_t, DrovoTest::FakeGroup> in_groups)
    {
        return DrovoTest::FakeAccounts(
            {{0, {"root", 0}}, {1000, {"alice", 1000}}, {1001, {"bob", 1001}}, {1002, {"carol", 100}}},
            std::move(in_groups));
    }

    struct GroupWriteCase
    {
        const char* m_name;
        uid_t m_owner;
        gid_t m_group;
        mode_t m_mode;
        const char* m_verdict; // empty when no other account may write
    };
}

// The legitimate layouts kept: a file only its owner writes; a group-writable file of the owner's
// private group (a umask of 002 on Debian); a group-writable file of root's, in root's group or an
// administrators' group root gave it. Refused: anything others may write, and a group-writable file
// of a group that holds, or may hold, another account.
TEST(SafeFileReadTest, AGroupWritableFileIsReadOnlyWhenNoOtherAccountMayWriteIt)
{
    const SafeFileAccounts accounts = FakeAccounts({{0, {"root", {}}},
                                                    {50, {"staff", {"alice", "bob"}}},
                                                    {100, {"users", {}}},
                                                    {1000, {"alice", {}}},
                                                    {1001, {"bob", {}}},
                                                    {1500, {"solo", {"alice"}}}});
    const SafeFileAccounts sharedPrivate = FakeAccounts({{1000, {"alice", {"bob"}}}});
    const GroupWriteCase cases[] = {
        {"the owner's file for reading by all", 1000, 1000, 0644, ""},
        {"the owner's private group", 1000, 1000, 0664, ""},
        {"root's group", 0, 0, 0664, ""},
        {"an administrators' group root gave its file", 0, 50, 0664, ""},
        {"root's file for all to write", 0, 0, 0666,
         "every account may write it (mode 0666); let only its owner "
         "write it (chmod go-w)"},
        {"a group with another member", 1000, 50, 0664,
         "the accounts of group \"staff\" (gid 50) may write it (mode 0664); let only its owner write it (chmod g-w)"},
        {"a group of the owner alone that another account may have as its own", 1000, 1500, 0660,
         "the accounts of group \"solo\" (gid 1500) may write it (mode 0660); let only its owner write it "
         "(chmod g-w)"},
        {"a primary group shared by every account", 1002, 100, 0664,
         "the accounts of group \"users\" (gid 100) may write it (mode 0664); let only its owner write it "
         "(chmod g-w)"},
        {"a group the system does not know", 1000, 4242, 0664,
         "the accounts of group gid 4242 may write it (mode 0664); let only its owner write it (chmod g-w)"},
        {"an owner the system does not know", 4243, 1000, 0664,
         "the accounts of group \"alice\" (gid 1000) may write it (mode 0664); let only its owner write it "
         "(chmod g-w)"},
    };
    for (const GroupWriteCase& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        struct stat info
        {
        };
        info.st_mode = S_IFREG | c.m_mode;
        info.st_uid = c.m_owner;
        info.st_gid = c.m_group;
        EXPECT_EQ(c.m_verdict, AnotherAccountMayWrite(info, accounts));
    }
    struct stat listed
    {
    };
    listed.st_mode = S_IFREG | 0664;
    listed.st_uid = 1000;
    listed.st_gid = 1000;
    EXPECT_EQ("the accounts of group \"alice\" (gid 1000) may write it (mode 0664); let only its owner write it "
              "(chmod g-w)",
              AnotherAccountMayWrite(listed, sharedPrivate))
        << "a private group that lists another member";
}

// The same judgement on a real file of the account running the test, in its primary group.
TEST(SafeFileReadTest, AGroupWritableFileOfTheUsersOwnGroupIsReadWhenTheGroupIsPrivate)
{
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Path("odbc.ini");
    DrovoTest::WriteFile(path, "[ODBC]\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0664));
    struct stat info
    {
    };
    ASSERT_EQ(0, stat(path.c_str(), &info));
    const std::string verdict = AnotherAccountMayWrite(info);
    const SafeFileOpening opening = OpenSafeFileToRead(path.c_str(), SafeFileOwner::UserOrRoot);
    if (0 != geteuid() && !verdict.empty())
    {
        // An account without a private group (nobody's is "nogroup"): refused, with the group named.
        EXPECT_FALSE(opening.IsOpen());
        EXPECT_EQ(SafeFileRefusal::OthersWrite, opening.m_refusal);
        EXPECT_NE(std::string::npos, SafeFileFailureText(opening).find("(mode 0664)"));
        GTEST_SKIP() << "this account's primary group is not its private group (" << verdict
                     << "); the refusal was checked";
    }
    EXPECT_EQ("", verdict);
    ASSERT_TRUE(opening.IsOpen()) << SafeFileFailureText(opening);
    close(opening.m_fd);
}

namespace
{
    constexpr std::chrono::milliseconds BOUNDED_READ_WAIT{300};
    // How long a refused or bounded read may take at most, however loaded the machine: far below
    // the for-ever of an unbounded one.
    constexpr std::chrono::seconds BOUNDED_READ_CEILING{20};

    struct BoundedReadRun
    {
        BoundedFileRead m_read;
        std::chrono::steady_clock::duration m_took;
    };

    BoundedReadRun RunBoundedRead(const std::string& in_path, std::size_t in_maxBytes,
                                  std::chrono::milliseconds in_timeout)
    {
        const auto start = std::chrono::steady_clock::now();
        BoundedFileRead read = ReadBoundedFile(in_path.c_str(), in_maxBytes, in_timeout);
        return {std::move(read), std::chrono::steady_clock::now() - start};
    }
}

TEST(SafeFileReadTest, ACredentialFileIsReadWholeFromAFileOrAPipe)
{
    const DrovoTest::TempFolder folder;
    const std::string file = folder.Path("key.json");
    DrovoTest::WriteFile(file, "{\"type\":\"service_account\"}\n");
    const std::string linked = folder.Path("linked.json");
    ASSERT_EQ(0, symlink(file.c_str(), linked.c_str()));
    for (const std::string& path : {file, linked})
    {
        const BoundedReadRun run = RunBoundedRead(path, 1024, BOUNDED_READ_WAIT);
        EXPECT_TRUE(run.m_read.Complete()) << SafeFileFailureText(run.m_read.m_opening);
        EXPECT_EQ("{\"type\":\"service_account\"}\n", run.m_read.m_content);
        EXPECT_EQ(-1, run.m_read.m_opening.m_fd);
    }

    // A secrets helper that starts writing only once the reader is there, in two pieces.
    const std::string fifo = folder.Path("pipe.json");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::thread writer(
        [&fifo]
        {
            // Opening for writing waits for the reader, the read under test.
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_NE(-1, fd);
            EXPECT_EQ(6, write(fd, "{\"a\":1", 6));
            EXPECT_EQ(1, write(fd, "}", 1));
            close(fd);
        });
    const BoundedReadRun piped = RunBoundedRead(fifo, 1024, std::chrono::milliseconds(0));
    writer.join();
    EXPECT_TRUE(piped.m_read.Complete()) << SafeFileFailureText(piped.m_read.m_opening);
    EXPECT_EQ("{\"a\":1}", piped.m_read.m_content);
}

// Before: a key (KeyFilePath) or a bundle of trusted authorities (TrustedCerts) every account may
// write was read without a word: another account could swap the key or add an authority. A
// credential is judged as a configuration file is, by who may write it; what others may only read
// (a key of the account's group, a bundle for all to read) is read, behind links too.
TEST(SafeFileReadTest, ACredentialFileAnotherAccountMayWriteIsRefusedUnread)
{
    const DrovoTest::TempFolder folder;
    const std::string everyone = "every account may write it (mode 0666); let only its owner write it (chmod go-w)";
    const struct
    {
        const char* m_name;
        mode_t m_mode;
        bool m_linked;
        bool m_fifo;
        const char* m_refusal; // null: read
    } cases[] = {
        {"a key only its owner reads", 0600, false, false, nullptr},
        {"a key its group may read", 0640, false, false, nullptr},
        {"a bundle for all to read", 0644, false, false, nullptr},
        {"a bundle for all to read, behind a link", 0644, true, false, nullptr},
        {"a key every account may write", 0666, false, false, everyone.c_str()},
        {"a key every account may write, behind a link", 0666, true, false, everyone.c_str()},
        {"a key others may write", 0602, false, false,
         "every account may write it (mode 0602); let only its owner write it (chmod go-w)"},
        {"a FIFO every account may write into", 0666, false, true, everyone.c_str()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const std::string file = folder.Path(std::string(c.m_name) + ".json");
        if (c.m_fifo)
        {
            ASSERT_EQ(0, mkfifo(file.c_str(), 0600));
        }
        else
        {
            DrovoTest::WriteFile(file, "{\"k\":1}");
        }
        ASSERT_EQ(0, chmod(file.c_str(), c.m_mode));
        std::string path = file;
        if (c.m_linked)
        {
            path = file + ".link.json";
            ASSERT_EQ(0, symlink(file.c_str(), path.c_str()));
        }
        // Bounded: a FIFO that were read would wait for a writer that never comes.
        const BoundedReadRun run = RunBoundedRead(path, 1024, BOUNDED_READ_WAIT);
        if (nullptr == c.m_refusal)
        {
            EXPECT_TRUE(run.m_read.Complete()) << SafeFileFailureText(run.m_read.m_opening);
            EXPECT_EQ("{\"k\":1}", run.m_read.m_content);
            continue;
        }
        EXPECT_FALSE(run.m_read.Complete());
        EXPECT_EQ("", run.m_read.m_content);
        EXPECT_EQ(SafeFileRefusal::OthersWrite, run.m_read.m_opening.m_refusal);
        EXPECT_EQ(EPERM, run.m_read.m_opening.m_error);
        EXPECT_EQ(c.m_refusal, BoundedReadFailureText(run.m_read, 1024, BOUNDED_READ_WAIT));
        EXPECT_LT(run.m_took, BOUNDED_READ_CEILING);
    }
}

// Before: a key (KeyFilePath) or a bundle (TrustedCerts) of another ordinary account was read
// whatever its mode, though that account may rewrite it at will (swap the key, add an authority).
// A credential is judged as a configuration file is: the user's own or root's, and no one else's.
TEST(SafeFileReadTest, ACredentialFileIsTheUsersOrRootsAndAnotherAccountsIsRefusedUnread)
{
    const DrovoTest::TempFolder folder;
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    const std::string otherReason = DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON);
    enum class Owner
    {
        User,
        Root,
        Other
    };
    const struct
    {
        const char* m_name;
        Owner m_owner; // of the file or FIFO reached
        mode_t m_mode;
        bool m_fifo;   // a secrets helper's FIFO, written once the reader is there
        bool m_linked; // reached through a link of the user's
        bool m_refused;
    } cases[] = {
        {"the user's own key", Owner::User, 0600, false, false, false},
        {"the user's own bundle for all to read", Owner::User, 0644, false, false, false},
        {"the user's secrets helper's FIFO", Owner::User, 0600, true, false, false},
        {"root's bundle for all to read", Owner::Root, 0644, false, false, false},
        {"the user's link to root's bundle", Owner::Root, 0644, false, true, false},
        {"another account's bundle for all to read", Owner::Other, 0644, false, false, true},
        {"another account's key only it reads", Owner::Other, 0600, false, false, true},
        {"the user's link to another account's bundle", Owner::Other, 0644, false, true, true},
        {"another account's FIFO", Owner::Other, 0600, true, false, true},
    };
    DrovoTest::RowsNotTried notTried;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const bool foreign = (Owner::User != c.m_owner);
        const std::string unavailable =
            !foreign                      ? std::string()
            : (Owner::Other == c.m_owner) ? other.m_unavailable
            : (0 != geteuid())            ? std::string("only root can give a file to root")
                                          : std::string();
        if (!notTried.Runs(c.m_name, unavailable))
        {
            continue;
        }
        const std::string file = folder.Path(std::string(c.m_name) + ".json");
        if (c.m_fifo)
        {
            ASSERT_EQ(0, mkfifo(file.c_str(), c.m_mode));
        }
        else
        {
            DrovoTest::WriteFile(file, "{\"k\":1}");
            ASSERT_EQ(0, chmod(file.c_str(), c.m_mode));
        }
        if (foreign)
        {
            const uid_t owner = (Owner::Root == c.m_owner) ? 0 : other.m_uid;
            const gid_t group = (Owner::Root == c.m_owner) ? 0 : other.m_gid;
            ASSERT_EQ(0, chown(file.c_str(), owner, group));
        }
        std::string path = file;
        if (c.m_linked)
        {
            path = file + ".link.json";
            ASSERT_EQ(0, symlink(file.c_str(), path.c_str()));
        }
        // The helper's FIFO: a writer that comes once the read opened it. Another account's is
        // refused before anything is read, so it has no writer (a write after the refusal closed
        // the pipe would raise SIGPIPE); were it read, the bounded wait would end it.
        std::thread writer;
        if (c.m_fifo && !c.m_refused)
        {
            writer = std::thread(
                [&file]
                {
                    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
                    ASSERT_NE(-1, fd);
                    EXPECT_EQ(7, write(fd, "{\"k\":1}", 7));
                    close(fd);
                });
        }
        const BoundedReadRun run =
            RunBoundedRead(path, 1024, c.m_refused ? BOUNDED_READ_WAIT : std::chrono::milliseconds(0));
        if (writer.joinable())
        {
            writer.join();
        }
        if (!c.m_refused)
        {
            EXPECT_TRUE(run.m_read.Complete()) << SafeFileFailureText(run.m_read.m_opening);
            EXPECT_EQ("{\"k\":1}", run.m_read.m_content);
            continue;
        }
        EXPECT_FALSE(run.m_read.Complete());
        EXPECT_EQ("", run.m_read.m_content);
        EXPECT_EQ(SafeFileRefusal::OtherOwner, run.m_read.m_opening.m_refusal);
        EXPECT_EQ(EPERM, run.m_read.m_opening.m_error);
        EXPECT_EQ(otherReason, BoundedReadFailureText(run.m_read, 1024, BOUNDED_READ_WAIT));
    }
}

TEST(SafeFileReadTest, ACredentialFileThatNeverEndsMeetsABoundAndSaysWhich)
{
    const DrovoTest::TempFolder folder;

    // A FIFO that no process writes: the time-out.
    const std::string silent = folder.Path("silent.json");
    ASSERT_EQ(0, mkfifo(silent.c_str(), 0600));
    const BoundedReadRun waited = RunBoundedRead(silent, 1024, BOUNDED_READ_WAIT);
    EXPECT_EQ(BoundedReadLimit::Time, waited.m_read.m_limit);
    EXPECT_GE(waited.m_took, BOUNDED_READ_WAIT);
    EXPECT_LT(waited.m_took, BOUNDED_READ_CEILING);
    EXPECT_EQ("", waited.m_read.m_content);
    EXPECT_EQ("it did not end within 0.300 seconds (the connection's Timeout): a pipe that no one writes, or that "
              "is never closed",
              BoundedReadFailureText(waited.m_read, 1024, BOUNDED_READ_WAIT));

    // A regular file longer than the bound is not read at all.
    const std::string large = folder.Path("large.json");
    DrovoTest::WriteFile(large, "");
    ASSERT_EQ(0, truncate(large.c_str(), 2 * 1024 * 1024));
    const BoundedReadRun tooLarge = RunBoundedRead(large, 1024 * 1024, BOUNDED_READ_WAIT);
    EXPECT_EQ(BoundedReadLimit::Size, tooLarge.m_read.m_limit);
    EXPECT_EQ("it is longer than 1048576 bytes, more than any such file holds",
              BoundedReadFailureText(tooLarge.m_read, 1024 * 1024, BOUNDED_READ_WAIT));

    // A pipe that never ends (a process copying /dev/zero into it): the size, with no more than
    // the bound and a buffer kept.
    const std::string endless = folder.Path("endless.json");
    ASSERT_EQ(0, mkfifo(endless.c_str(), 0600));
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction before
    {
    };
    ASSERT_EQ(0, sigaction(SIGPIPE, &ignore, &before));
    std::thread writer(
        [&endless]
        {
            const int fd = open(endless.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_NE(-1, fd);
            const std::string zeros(65536, '\0');
            // Ends when the reader has gone (EPIPE).
            while (write(fd, zeros.data(), zeros.size()) > 0)
            {
            }
            close(fd);
        });
    const BoundedReadRun flooded = RunBoundedRead(endless, 1024 * 1024, std::chrono::milliseconds(0));
    writer.join();
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(BoundedReadLimit::Size, flooded.m_read.m_limit);
    EXPECT_EQ("", flooded.m_read.m_content);
    EXPECT_LT(flooded.m_took, BOUNDED_READ_CEILING);
}

TEST(SafeFileReadTest, ACredentialFileThatIsNoFileOrPipeIsRefusedUnopened)
{
    const DrovoTest::TempFolder folder;
    const std::string zero = folder.Path("zero.json");
    ASSERT_EQ(0, symlink("/dev/zero", zero.c_str()));
    const std::string dangling = folder.Path("dangling.json");
    ASSERT_EQ(0, symlink("gone.json", dangling.c_str()));
    ASSERT_EQ(0, mkdir(folder.Path("folder.json").c_str(), 0700));
    const struct
    {
        std::string m_path;
        SafeFileRefusal m_refusal;
        int m_error;
        const char* m_text;
    } cases[] = {
        {zero, SafeFileRefusal::NotRegular, EINVAL, "it is a device, not a regular file"},
        {folder.Path("folder.json"), SafeFileRefusal::NotRegular, EINVAL, "it is a folder, not a regular file"},
        {dangling, SafeFileRefusal::BrokenLink, ENOENT, "it is a symbolic link to nothing"},
        {folder.Path("missing.json"), SafeFileRefusal::None, ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_path);
        const BoundedReadRun run = RunBoundedRead(c.m_path, 1024, std::chrono::milliseconds(0));
        EXPECT_FALSE(run.m_read.Complete());
        EXPECT_EQ(BoundedReadLimit::None, run.m_read.m_limit);
        EXPECT_EQ(c.m_refusal, run.m_read.m_opening.m_refusal);
        EXPECT_EQ(c.m_error, run.m_read.m_opening.m_error);
        EXPECT_EQ(c.m_text, BoundedReadFailureText(run.m_read, 1024, std::chrono::milliseconds(0)));
        EXPECT_LT(run.m_took, BOUNDED_READ_CEILING);
    }
}

// Before, the links on the way to a credential were followed whoever owned them: another account's
// link (at the name, or a volume's ..data) led the read to any file the user or root owns. Each
// link is now the user's or root's, the file reached the user's or root's, as a Kubernetes volume
// of root's, the user's link to root's bundle and the user's own links are; another account's link
// is refused unread, naming it.
TEST(SafeFileReadTest, ACredentialIsReadThroughLinksOfTheUserOrRootAndRefusedThroughAnotherAccounts)
{
    DrovoTest::RowsNotTried notTried;
    for (const DrovoTest::LinkLayoutRow& row : DrovoTest::LINK_LAYOUT_ROWS)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const DrovoTest::LinkLayoutPlant plant =
            DrovoTest::PlantLinkLayout(folder.Path(), row, "ca.pem", "-----BEGIN CERTIFICATE-----\n", true);
        if (!notTried.Runs(row.m_name, plant.m_unavailable))
        {
            continue;
        }
        const BoundedReadRun run = RunBoundedRead(plant.m_path, 16 * 1024 * 1024, BOUNDED_READ_WAIT);
        if (plant.m_otherLink.empty())
        {
            EXPECT_TRUE(run.m_read.Complete()) << SafeFileFailureText(run.m_read.m_opening);
            EXPECT_EQ(plant.m_machineBundle ? DrovoTest::FileContentIfAny(DrovoTest::MACHINE_BUNDLE).value_or("?")
                                            : std::string("-----BEGIN CERTIFICATE-----\n"),
                      run.m_read.m_content);
            continue;
        }
        EXPECT_FALSE(run.m_read.Complete());
        EXPECT_EQ("", run.m_read.m_content);
        EXPECT_EQ(SafeFileRefusal::OtherAccountsLink, run.m_read.m_opening.m_refusal);
        EXPECT_EQ(EPERM, run.m_read.m_opening.m_error);
        EXPECT_EQ(DrovoTest::OtherAccountsLinkReason(plant.m_otherLink),
                  BoundedReadFailureText(run.m_read, 1024, BOUNDED_READ_WAIT));
    }
}

// What a process holds open, named through /proc (/dev/fd/N: a shell's process substitution, a
// pipe a helper writes; /dev/stdin): the links of /proc name no path ("pipe:[4026]"), and are
// followed to the very object the process holds.
TEST(SafeFileReadTest, APipeOrFileTheProcessHoldsIsReadThroughItsDescriptorsName)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    ASSERT_EQ(7, write(ends[1], "{\"k\":1}", 7));
    close(ends[1]);
    const DrovoTest::TempFolder folder;
    const std::string file = folder.Path("held.json");
    DrovoTest::WriteFile(file, "{\"k\":2}");
    const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(-1, held);
    // Removed while held: only the descriptor reaches it.
    ASSERT_EQ(0, unlink(file.c_str()));
    const std::pair<std::string, const char*> cases[] = {
        {"/dev/fd/" + std::to_string(ends[0]), "{\"k\":1}"},
        {"/proc/self/fd/" + std::to_string(held), "{\"k\":2}"},
    };
    for (const auto& [path, content] : cases)
    {
        SCOPED_TRACE(path);
        const BoundedReadRun run = RunBoundedRead(path, 1024, BOUNDED_READ_WAIT);
        EXPECT_TRUE(run.m_read.Complete()) << SafeFileFailureText(run.m_read.m_opening);
        EXPECT_EQ(content, run.m_read.m_content);
    }
    close(ends[0]);
    close(held);
}
