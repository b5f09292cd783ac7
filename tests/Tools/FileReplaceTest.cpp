// A whole file changed in one step (Tools/filereplace.h): the new content through a staged file
// renamed over the end of the path's links, with the file's owner, group and mode; written whole in
// place where a rename would change what the file is; a failure leaves the file as it was, and a
// file size limit neither kills the application nor cuts the file.
#include "Tools/filereplace.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/MountedFile.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    enum class ReplacedShape
    {
        PlainFile,        // a file of the user's, 0640
        LinkChain,        // two symbolic links before the file
        HardLinked,       // a second name for the file
        Missing,          // nothing there yet
        UnwritableFolder, // the file is writable, its folder is not
        OtherOwnersFile,  // another account's file, group-writable, that root saves
        LinkLoop,         // links that never reach a file
        Fifo,             // a FIFO at the name
    };

    struct ReplaceCase
    {
        const char* m_name;
        ReplacedShape m_shape;
        FileReplaceWay m_way; // None: refused, the file as it was
        int m_error;
    };

    const ReplaceCase REPLACE_CASES[] = {
        {"a plain file is renamed over, keeping its mode", ReplacedShape::PlainFile, FileReplaceWay::Renamed, 0},
        {"a chain of links reaches its file, and the links stay", ReplacedShape::LinkChain, FileReplaceWay::Renamed, 0},
        {"a hard-linked file is written in place, so both names see it", ReplacedShape::HardLinked,
         FileReplaceWay::InPlace, 0},
        {"a missing file is made with the mode asked", ReplacedShape::Missing, FileReplaceWay::Created, 0},
        {"a file in a folder the account cannot write is written in place", ReplacedShape::UnwritableFolder,
         FileReplaceWay::InPlace, 0},
        {"another account's file keeps its owner, group and mode", ReplacedShape::OtherOwnersFile,
         FileReplaceWay::Renamed, 0},
        {"a loop of links is refused", ReplacedShape::LinkLoop, FileReplaceWay::None, ELOOP},
        {"a FIFO is refused at once", ReplacedShape::Fifo, FileReplaceWay::None, EINVAL},
    };

    // Why a shape cannot be made by this account; empty when it can.
    std::string ReplaceShapeUnavailable(ReplacedShape in_shape)
    {
        if ((ReplacedShape::UnwritableFolder == in_shape) && (0 == geteuid()))
        {
            return "root writes every folder";
        }
        if (ReplacedShape::OtherOwnersFile == in_shape)
        {
            return DrovoTest::OtherAccount().m_unavailable;
        }
        return std::string();
    }

    struct ReplacedFile
    {
        std::string m_path;   // what ReplaceFileWhole is given
        std::string m_file;   // the file it must change
        std::string m_second; // another name of it, or a link, that must stay as it is
    };

    ReplacedFile MakeReplacedShape(const DrovoTest::TempFolder& in_folder, ReplacedShape in_shape,
                                   const std::string& in_old)
    {
        ReplacedFile made{in_folder.Path("odbc.ini"), in_folder.Path("odbc.ini"), std::string()};
        switch (in_shape)
        {
            case ReplacedShape::PlainFile:
            case ReplacedShape::UnwritableFolder:
                in_folder.Write("odbc.ini", in_old);
                chmod(made.m_file.c_str(), 0640);
                if (ReplacedShape::UnwritableFolder == in_shape)
                {
                    chmod(in_folder.Path().c_str(), 0555);
                }
                break;
            case ReplacedShape::LinkChain:
                made.m_file = in_folder.Write("dotfiles/odbc.ini", in_old);
                chmod(made.m_file.c_str(), 0640);
                symlink("dotfiles/odbc.ini", in_folder.Path("middle").c_str());
                symlink("middle", made.m_path.c_str());
                made.m_second = in_folder.Path("middle");
                break;
            case ReplacedShape::HardLinked:
                in_folder.Write("odbc.ini", in_old);
                made.m_second = in_folder.Path("other-name");
                link(made.m_file.c_str(), made.m_second.c_str());
                break;
            case ReplacedShape::Missing:
                break;
            case ReplacedShape::OtherOwnersFile:
                in_folder.Write("odbc.ini", in_old);
                chown(made.m_file.c_str(), DrovoTest::OtherAccount().m_uid, DrovoTest::OtherAccount().m_gid);
                chmod(made.m_file.c_str(), 0664);
                break;
            case ReplacedShape::LinkLoop:
                symlink("odbc.ini", made.m_path.c_str());
                break;
            case ReplacedShape::Fifo:
                mkfifo(made.m_path.c_str(), 0600);
                break;
        }
        return made;
    }

    void RunReplaceCase(const ReplaceCase& in_case)
    {
        SCOPED_TRACE(in_case.m_name);
        const DrovoTest::TempFolder folder;
        const std::string oldContent = "[old]\nDriver=old\n";
        const std::string newContent = "[new]\nDriver=new\nDescription=caf\xC3\xA9\n";
        const ReplacedFile made = MakeReplacedShape(folder, in_case.m_shape, oldContent);
        struct stat before = {};
        const bool existed = (0 == lstat(made.m_file.c_str(), &before)) && S_ISREG(before.st_mode);

        const FileReplaceResult result = ReplaceFileWhole(made.m_path, newContent, 0604);
        chmod(folder.Path().c_str(), 0755);

        EXPECT_EQ(in_case.m_way, result.m_way) << result.m_reason;
        EXPECT_EQ(in_case.m_error, result.m_error) << result.m_reason;
        EXPECT_TRUE(FindStagedFiles(made.m_file).empty()) << "nothing is left beside the file";
        if (FileReplaceWay::None == in_case.m_way)
        {
            EXPECT_FALSE(result.m_reason.empty());
            return;
        }
        EXPECT_EQ(made.m_file, result.m_file);
        EXPECT_EQ(newContent, DrovoTest::ReadFile(made.m_path));
        struct stat after = {};
        ASSERT_EQ(0, lstat(made.m_file.c_str(), &after));
        ASSERT_TRUE(S_ISREG(after.st_mode));
        if (!existed)
        {
            EXPECT_EQ(0604u, after.st_mode & 07777);
            EXPECT_EQ(geteuid(), after.st_uid);
            return;
        }
        EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(FileReplaceWay::InPlace == in_case.m_way, before.st_ino == after.st_ino)
            << "a rename makes a new file; a write in place keeps it";
        if (!made.m_second.empty())
        {
            struct stat second = {};
            ASSERT_EQ(0, lstat(made.m_second.c_str(), &second));
            if (ReplacedShape::HardLinked == in_case.m_shape)
            {
                EXPECT_EQ(after.st_ino, second.st_ino);
                EXPECT_EQ(newContent, DrovoTest::ReadFile(made.m_second));
            }
            else
            {
                EXPECT_TRUE(S_ISLNK(second.st_mode)) << "a link stays a link";
                struct stat first = {};
                ASSERT_EQ(0, lstat(made.m_path.c_str(), &first));
                EXPECT_TRUE(S_ISLNK(first.st_mode));
            }
        }
    }

    // In a child with the default disposition of SIGXFSZ and a file size limit between the old and
    // the new size: 0 when ReplaceFileWhole failed with EFBIG and left the file whole, and a
    // SIGXFSZ pending before the call (when in_pendingBefore) is still pending after it. The
    // child is killed by the signal, or exits with the number of the check that failed.
    int ReplaceUnderSizeLimit(const std::string& in_path, bool in_pendingBefore)
    {
        const std::string old(3000, 'o');
        const std::string bigger(9000, 'n');
        DrovoTest::WriteFile(in_path, old);
        return DrovoTest::RunInChild(
            [&]
            {
                DrovoTest::LimitFileSize(4096, in_pendingBefore);
                const FileReplaceResult result = ReplaceFileWhole(in_path, bigger);
                if (result.Succeeded() || (EFBIG != result.m_error))
                {
                    _exit(2);
                }
                if (DrovoTest::ReadFile(in_path) != old)
                {
                    _exit(3);
                }
                sigset_t pending;
                sigemptyset(&pending);
                sigpending(&pending);
                if (in_pendingBefore != (1 == sigismember(&pending, SIGXFSZ)))
                {
                    _exit(4);
                }
                _exit(0);
            });
    }
}

TEST(FileReplaceTest, ChangesEachShapeOfFileWholeOrRefusesIt)
{
    DrovoTest::RowsNotTried notTried;
    for (const ReplaceCase& replaceCase : REPLACE_CASES)
    {
        if (notTried.Runs(replaceCase.m_name, ReplaceShapeUnavailable(replaceCase.m_shape)))
        {
            RunReplaceCase(replaceCase);
        }
    }
}

TEST(FileReplaceTest, FileSizeLimitFailsTheChangeWithoutKillingTheApplication)
{
    const DrovoTest::TempFolder folder;
    const struct
    {
        const char* m_name;
        bool m_hardLinked;
        bool m_pendingBefore;
    } rows[] = {
        {"renamed over", false, false},
        {"written in place", true, false},
        {"the application's own pending SIGXFSZ stays pending", false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const std::string path = folder.Path(std::string("limited-") + (row.m_hardLinked ? "linked" : "plain") +
                                             (row.m_pendingBefore ? "-pending" : ""));
        DrovoTest::WriteFile(path, "");
        if (row.m_hardLinked)
        {
            link(path.c_str(), (path + "-second").c_str());
        }
        EXPECT_EQ(0, ReplaceUnderSizeLimit(path, row.m_pendingBefore))
            << "-1: killed by a signal; 2: not EFBIG; 3: the file changed; 4: the pending signal";
        EXPECT_TRUE(FindStagedFiles(path).empty());
    }
}

namespace
{
    // Files a user may keep beside odbc.ini under names of the staged files' shapes, each with its
    // content: none of them is ever removed.
    const std::pair<const char*, const char*> USERS_LOOKALIKES[] = {
        {"odbc.ini.drovo-Ab12Cd", "[mine]\n"},           // the shape staged files had
        {"odbc.ini.drovo-1f2e-65a1b2c3.1f", "[mine]\n"}, // an identity made up
        {"odbc.ini.drovo-1f2e-0", "[mine]\n"},           // an identity without a birth time
        {"odbc.ini.backup", "[mine]\n"},
    };

}

// Before: the content was staged under "<name>.drovo-XXXXXX" from its first byte, a name a user
// could give a file of their own, so a change killed at any step left a file that no later change
// could tell from the user's (the caller removed any file of that name). Now the staged file has no
// name until it is whole, and then one that records its identity: a kill at any step leaves nothing
// that RemoveStrandedStages does not prove its own, and the user's files of the same shapes stay.
TEST(FileReplaceTest, AChangeKilledAtAnyStepLeavesNothingTheNextCannotProveItsOwn)
{
    const struct
    {
        const char* m_name;
        std::vector<long> m_calls;
        bool m_staged; // a staged file is left under its name
    } rows[] = {
        {"killed while the content is written", {SYS_write, SYS_pwrite64}, false},
        {"killed as the content is flushed", {SYS_fsync}, false},
        {"killed as the staged file is named", {SYS_linkat}, false},
        {"killed between the name and the rename", DrovoTest::RenameSystemCalls(), true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string file = folder.Write("odbc.ini", "[old]\nDriver=old\n");
        for (const auto& [name, content] : USERS_LOOKALIKES)
        {
            folder.Write(name, content);
        }
        const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(
            row.m_calls, [&] { static_cast<void>(ReplaceFileWhole(file, "[new]\nDriver=new\n")); });
        if (!run.m_unavailable.empty())
        {
            GTEST_SKIP() << run.m_unavailable;
        }
        EXPECT_TRUE(run.m_stopped) << "the change did not reach the step";
        EXPECT_EQ("[old]\nDriver=old\n", DrovoTest::ReadFile(file));
        std::vector<std::string> left = FindStagedFiles(file);
        const std::size_t lookalikes = left.size();
        EXPECT_EQ(3u + (row.m_staged ? 1u : 0u), lookalikes) << "the user's three and what the kill left";

        EXPECT_EQ(row.m_staged ? 1 : 0, RemoveStrandedStages(file));
        for (const auto& [name, content] : USERS_LOOKALIKES)
        {
            EXPECT_EQ(content, DrovoTest::ReadFile(folder.Path(name))) << name;
        }
        EXPECT_EQ(3u, FindStagedFiles(file).size());
        if (!row.m_staged)
        {
            continue;
        }
        // A file the user puts at the very name of a removed staged file is another file: it stays.
        std::string stagedName;
        for (const std::string& name : left)
        {
            if (!DrovoTest::ReadFile(name).starts_with("[mine]"))
            {
                stagedName = name;
            }
        }
        ASSERT_FALSE(stagedName.empty());
        EXPECT_NE(0, access(stagedName.c_str(), F_OK));
        DrovoTest::WriteFile(stagedName, "[mine, restored]\n");
        EXPECT_EQ(0, RemoveStrandedStages(file));
        EXPECT_EQ("[mine, restored]\n", DrovoTest::ReadFile(stagedName));
    }
}

// Before: a rename onto a file mounted on its own failed (EBUSY), and so did every save of a
// container's single mounted odbc.ini; one onto a file of another mount than its folder (EXDEV)
// too. Where no rename can land, the file is written in place, owner, mode and inode kept, nothing
// left beside it. The kernel's own refusal is met in a mount namespace where it lets this account
// make one; the same answers are given to the rename itself where it does not.
TEST(FileReplaceTest, AFileNoRenameCanLandOnIsWrittenInPlace)
{
    const struct
    {
        const char* m_name;
        int m_renameAnswer; // 0: a real mount
    } rows[] = {
        {"a file mounted on its own", 0},
        {"a rename answering EBUSY", EBUSY},
        {"a rename answering EXDEV", EXDEV},
    };
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string oldContent = "[old]\nDriver=old\n";
        const std::string newContent = "[new]\nDriver=new\nDescription=caf\xC3\xA9 " + std::string(600, 'n') + "\n";
        const std::string host = folder.Write("host/odbc.ini", oldContent);
        ASSERT_EQ(0, chmod(host.c_str(), 0640));
        const std::string mounted = folder.Write("srv/app/.odbc.ini", "");
        const std::string& file = (0 == row.m_renameAnswer) ? mounted : host;
        struct stat before = {};
        ASSERT_EQ(0, stat(host.c_str(), &before));
        const auto change = [&]
        {
            const FileReplaceResult result = ReplaceFileWhole(file, newContent);
            _exit((FileReplaceWay::InPlace == result.m_way) ? 0 : 10 + static_cast<int>(result.m_way));
        };
        const DrovoTest::MountedFileRun run = DrovoTest::RunWhereNoRenameLands(row.m_renameAnswer, host, mounted, change);
        const std::string& unavailable = run.m_unavailable;
        const int exitCode = run.m_exitCode;
        if (!notTried.Runs(row.m_name, unavailable))
        {
            continue;
        }
        EXPECT_EQ(0, exitCode) << "10 + the way it was changed, when not in place";
        EXPECT_EQ(newContent, DrovoTest::ReadFile(host));
        struct stat after = {};
        ASSERT_EQ(0, stat(host.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(0640u, after.st_mode & 07777);
        EXPECT_TRUE(FindStagedFiles(host).empty());
        EXPECT_TRUE(FindStagedFiles(mounted).empty());
        EXPECT_EQ("", DrovoTest::ReadFile(mounted)) << "outside the mount the placeholder stays as it was";
    }
}

namespace
{
    // A POSIX access ACL as the kernel keeps it (system.posix_acl_access): the owner rw, the account
    // in_uid rw, the group r, the mask rw, others nothing.
    std::string AccessAclLettingIn(uid_t in_uid)
    {
        const auto entry = [](std::uint16_t in_tag, std::uint16_t in_perm, std::uint32_t in_id)
        {
            std::string bytes(8, '\0');
            std::memcpy(bytes.data(), &in_tag, 2);
            std::memcpy(bytes.data() + 2, &in_perm, 2);
            std::memcpy(bytes.data() + 4, &in_id, 4);
            return bytes;
        };
        const std::uint32_t version = 2;
        const std::uint32_t none = 0xFFFFFFFFu;
        std::string acl(4, '\0');
        std::memcpy(acl.data(), &version, 4);
        acl += entry(0x01, 6, none);                               // the owner
        acl += entry(0x02, 6, static_cast<std::uint32_t>(in_uid)); // the account let in
        acl += entry(0x04, 4, none);                               // the group
        acl += entry(0x10, 6, none);                               // the mask
        acl += entry(0x20, 0, none);                               // others
        return acl;
    }

    // The value of an extended attribute of a path, or nullopt.
    std::optional<std::string> ReplacedAttribute(const std::string& in_path, const char* in_name)
    {
        std::string value(4096, '\0');
        const ssize_t size = getxattr(in_path.c_str(), in_name, value.data(), value.size());
        if (size < 0)
        {
            return std::nullopt;
        }
        value.resize(static_cast<std::size_t>(size));
        return value;
    }
}

// Before: the rename put a new inode in the file's place without the file's extended attributes: a
// /etc/odbc.ini that an ACL let another account write lost that account's access after root saved
// it, a security label and a user's own attributes went.
TEST(FileReplaceTest, AReplacedFileKeepsItsExtendedAttributesAndGetsNoOthers)
{
    const struct
    {
        const char* m_name;
        const char* m_attribute; // on the file
        bool m_folderDefaultAcl; // the folder gives new files an ACL of its own
    } rows[] = {
        {"a user attribute", "user.drovo.origin", false},
        {"an access ACL letting another account write", "system.posix_acl_access", false},
        {"a folder's default ACL, which the file does not have", nullptr, true},
    };
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string file = folder.Write("etc/odbc.ini", "[old]\nDriver=old\n");
        chmod(file.c_str(), 0640);
        const std::string value = (nullptr == row.m_attribute) ? std::string()
                                  : (std::string("system.posix_acl_access") == row.m_attribute)
                                      ? AccessAclLettingIn(geteuid() + 4711)
                                      : std::string("kept \xC3\xA9");
        std::string refused;
        if ((nullptr != row.m_attribute) &&
            (0 != setxattr(file.c_str(), row.m_attribute, value.data(), value.size(), 0)))
        {
            refused = std::string("the file system refuses ") + row.m_attribute + " (" + std::strerror(errno) + ")";
        }
        if (row.m_folderDefaultAcl)
        {
            const std::string acl = AccessAclLettingIn(geteuid() + 4711);
            if (0 != setxattr(folder.Path("etc").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0))
            {
                refused = std::string("the file system refuses a default ACL (") + std::strerror(errno) + ")";
            }
        }
        if (!notTried.Runs(row.m_name, refused))
        {
            continue;
        }
        struct stat before = {};
        ASSERT_EQ(0, stat(file.c_str(), &before));

        const FileReplaceResult result = ReplaceFileWhole(file, "[new]\nDriver=new\n");

        EXPECT_EQ(FileReplaceWay::Renamed, result.m_way) << result.m_reason;
        EXPECT_EQ("[new]\nDriver=new\n", DrovoTest::ReadFile(file));
        struct stat after = {};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
        if (nullptr != row.m_attribute)
        {
            EXPECT_EQ(value, ReplacedAttribute(file, row.m_attribute).value_or("<none>"));
        }
        else
        {
            EXPECT_FALSE(ReplacedAttribute(file, "system.posix_acl_access").has_value())
                << "the new file keeps the file's lack of an ACL";
        }
        EXPECT_TRUE(FindStagedFiles(file).empty());
    }
}

// An extended attribute the new file cannot be given (a label a policy refuses, a capability only a
// privilege sets): here every fsetxattr fails with EPERM. The file is written in place, keeping
// its inode and with it every attribute.
TEST(FileReplaceTest, AFileWhoseAttributesCannotBeGivenToANewOneIsWrittenInPlace)
{
    const DrovoTest::TempFolder folder;
    const std::string file = folder.Write("odbc.ini", "[old]\nDriver=old\n");
    const std::string value = "kept";
    if (0 != setxattr(file.c_str(), "user.drovo.origin", value.data(), value.size(), 0))
    {
        GTEST_SKIP() << "the file system refuses user attributes (" << std::strerror(errno) << ")";
    }
    struct stat before = {};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(
        {SYS_fsetxattr},
        [&]
        {
            const FileReplaceResult result = ReplaceFileWhole(file, "[new]\nDriver=new\n");
            _exit((FileReplaceWay::InPlace == result.m_way) ? 0 : 10 + static_cast<int>(result.m_way));
        },
        EPERM);
    if (!run.m_unavailable.empty())
    {
        GTEST_SKIP() << run.m_unavailable;
    }
    EXPECT_EQ(0, run.m_exitCode) << "10 + the way it was changed, when not in place";
    EXPECT_EQ("[new]\nDriver=new\n", DrovoTest::ReadFile(file));
    struct stat after = {};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(value, ReplacedAttribute(file, "user.drovo.origin").value_or("<none>"));
    EXPECT_TRUE(FindStagedFiles(file).empty());
}

// Before: a shorter content written in place was cut to its length only after the write, so a
// process killed in between left the new content followed by the old content's tail, whose lines a
// reader takes as keys of the new content's last entry.
TEST(FileReplaceTest, AShorterWriteInPlaceKilledBeforeItsCutLeavesOnlyBlankLinesAfterTheNewContent)
{
    const DrovoTest::TempFolder folder;
    const std::string oldContent = "[Sales]\nDriver=old\nCatalog=a-long-old-catalog\n\n[Older]\nDriver=older\n";
    const std::string newContent = "[Sales]\nDriver=new\n";
    const std::string file = folder.Write("odbc.ini", oldContent);
    link(file.c_str(), folder.Path("second-name").c_str()); // written in place

    const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(
        {SYS_ftruncate}, [&] { static_cast<void>(ReplaceFileWhole(file, newContent)); });
    if (!run.m_unavailable.empty())
    {
        GTEST_SKIP() << run.m_unavailable;
    }
    EXPECT_TRUE(run.m_stopped) << "the change did not reach its cut";
    const std::string left = DrovoTest::ReadFile(file);
    ASSERT_TRUE(left.starts_with(newContent)) << left;
    EXPECT_EQ(std::string(oldContent.size() - newContent.size(), '\n'), left.substr(newContent.size()))
        << "only blank lines after the new content";

    // Not killed, the same change is cut to the new content.
    EXPECT_EQ(FileReplaceWay::InPlace, ReplaceFileWhole(file, newContent).m_way);
    EXPECT_EQ(newContent, DrovoTest::ReadFile(folder.Path("second-name")));
}

namespace
{
    // Runs in a child the change of in_file to in_content, ended by SIGKILL at the in_count-th time
    // it records the step in_step (the step's own thread ends it while the change waits there):
    // whether it was so ended.
    bool ReplaceKilledAtStep(const std::string& in_file, const std::string& in_content, const char* in_step,
                             int in_count)
    {
        const DrovoTest::PreparedChildRun run = DrovoTest::RunPreparedChild(
            [] { return std::string(); },
            [&]
            {
                DrovoTest::RunKilledAtStep(in_step, in_count,
                                           [&] { static_cast<void>(ReplaceFileWhole(in_file, in_content)); });
            });
        return WIFSIGNALED(run.m_status) && (SIGKILL == WTERMSIG(run.m_status));
    }

    // Text of in_size bytes, lines of a data-source file whose every byte depends on in_seed.
    std::string InPlaceText(std::size_t in_size, char in_seed)
    {
        std::string text;
        for (int line = 0; text.size() < in_size; ++line)
        {
            text += "Key" + std::to_string(line) + "=" + std::string(60, static_cast<char>(in_seed + line % 7)) + "\n";
        }
        text.resize(in_size);
        return text;
    }
}

// Before: a write in place was one write() from the file's start, and a kill in it left the new
// content's first part with the old content's rest for good. Now a copy of both goes beside the file
// first; the next change, in the file's turn, finishes the write from it where the file holds such a
// mix, and leaves alone a file another program wrote since and a copy it cannot prove its own.
TEST(FileReplaceTest, AWriteInPlaceKilledMidwayIsFinishedFromItsCopy)
{
#if defined(__SANITIZE_THREAD__)
    // The child's step channel reads on a thread of its own.
    GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
    const std::size_t chunk = FILE_REPLACE_IN_PLACE_CHUNK;
    const struct
    {
        const char* m_name;
        std::size_t m_oldSize;
        std::size_t m_newSize;
        const char* m_step;
        int m_count;
        const char* m_writtenSince; // what another program writes into the file after the kill
        bool m_otherAccountsCopy;   // the copy is given to another account after the kill
        bool m_becomesNew;          // else the file stays as it was after the kill
    } rows[] = {
        {"killed once the copy is placed", 3 * chunk, 4 * chunk + 17, FILE_REPLACE_STEP_COPY_PLACED, 1, nullptr,
         false, false},
        {"killed after the first chunk of a longer content", 3 * chunk, 4 * chunk + 17, FILE_REPLACE_STEP_CHUNK, 1,
         nullptr, false, true},
        {"killed after two chunks of a shorter content", 4 * chunk + 17, 3 * chunk, FILE_REPLACE_STEP_CHUNK, 2, nullptr,
         false, true},
        {"killed before the cut", 4 * chunk + 17, 3 * chunk, FILE_REPLACE_STEP_WRITTEN, 1, nullptr, false, true},
        {"killed after the flush", 3 * chunk, 3 * chunk + 1, FILE_REPLACE_STEP_FLUSHED, 1, nullptr, false, true},
        {"another program wrote the file since", 3 * chunk, 4 * chunk, FILE_REPLACE_STEP_CHUNK, 1,
         "[theirs]\nDriver=theirs\n", false, false},
        {"the copy is another account's", 3 * chunk, 4 * chunk, FILE_REPLACE_STEP_CHUNK, 1, nullptr, true, false},
    };
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        if (!notTried.Runs(row.m_name, row.m_otherAccountsCopy ? ((0 == geteuid()) ? std::string()
                                                                                    : "only root gives a file away")
                                                                : std::string()))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string oldContent = InPlaceText(row.m_oldSize, 'a');
        const std::string newContent = InPlaceText(row.m_newSize, 'A');
        const std::string file = folder.Write("odbc.ini", oldContent);
        link(file.c_str(), folder.Path("second-name").c_str()); // written in place
        ASSERT_TRUE(ReplaceKilledAtStep(file, newContent, row.m_step, row.m_count)) << "the step was not reached";
        const std::vector<std::string> left = FindStagedFiles(file);
        EXPECT_EQ(1u, left.size()) << "the copy is beside the file";
        for (const std::string& name : left)
        {
            EXPECT_NE(std::string::npos, name.find(FILE_REPLACE_IN_PLACE_INFIX)) << name;
        }
        if (nullptr != row.m_writtenSince)
        {
            DrovoTest::WriteFile(file, row.m_writtenSince);
        }
        if (row.m_otherAccountsCopy)
        {
            ASSERT_FALSE(left.empty());
            ASSERT_EQ(0, chown(left.front().c_str(), geteuid() + 4711, getegid()));
        }
        const std::string before = DrovoTest::ReadFile(file);

        const int removed = RemoveStrandedStages(file);

        const std::string after = DrovoTest::ReadFile(file);
        if (row.m_becomesNew)
        {
            EXPECT_TRUE(newContent == after) << "the write is finished: " << after.size() << " bytes";
        }
        else if (nullptr != row.m_writtenSince)
        {
            EXPECT_EQ(row.m_writtenSince, after) << "another program's text stays";
        }
        else if (row.m_otherAccountsCopy)
        {
            EXPECT_TRUE(before == after) << "another account's copy chooses nothing";
        }
        else
        {
            EXPECT_TRUE(oldContent == after);
        }
        EXPECT_EQ(after, DrovoTest::ReadFile(folder.Path("second-name")));
        EXPECT_EQ(row.m_otherAccountsCopy ? 0 : 1, removed);
        EXPECT_EQ(row.m_otherAccountsCopy ? 1u : 0u, FindStagedFiles(file).size());
    }
}

// A file of the user's at a copy's name (an identity made up, or a copy of a copy) proves nothing:
// it is neither read nor removed, and the file beside it stays as it is.
TEST(FileReplaceTest, AFileAtACopysNameThatIsNotOneStays)
{
    const DrovoTest::TempFolder folder;
    const std::string file = folder.Write("odbc.ini", "[mixed]\nDriver=mixed\n");
    const std::string copyText = "drovo in-place copy 1\n0 0 0 18\n[new]\nDriver=new\n\n";
    const std::string madeUp = folder.Write("odbc.ini.drovo-inplace-1f2e-65a1b2c3.1f", copyText);
    struct stat info = {};
    ASSERT_EQ(0, stat(file.c_str(), &info));
    const std::string copied = folder.Path("odbc.ini.drovo-inplace-copied");
    DrovoTest::WriteFile(copied, copyText);

    EXPECT_EQ(0, RemoveStrandedStages(file));

    EXPECT_EQ("[mixed]\nDriver=mixed\n", DrovoTest::ReadFile(file));
    EXPECT_EQ(copyText, DrovoTest::ReadFile(madeUp));
    EXPECT_EQ(copyText, DrovoTest::ReadFile(copied));
}

namespace
{
    enum class PlantedCopy
    {
        SparseOfAnotherAccount, // 2 GiB of nothing, of an account that may not write the file
        SparseOfAMember,        // the same of a member of the file's group, which may write it
        SparseOfThisAccount,    // the same of this account
        OneByteOff,             // a whole copy whose old text differs from the file's by one byte
    };
}

// A file at a copy's name, with the identity its name records, planted beside the file: before, it
// was read whole before anything judged whose it was (2 GiB of nothing: seconds and gigabytes per
// change), and a copy whose old text differs from the file's by one byte counted as a mix, so the
// change wrote the copy's "new" text, which nobody saved. Now the owner and the size are judged from
// the descriptor first: a copy of an account that may not write the file is never read, one larger
// than two texts as long as the file has only its header read; and only a true mix of that very
// write is finished. The planted file stays as it was.
TEST(FileReplaceTest, APlantedCopyIsJudgedBeforeItIsReadAndFinishesNoTextOfItsOwn)
{
    constexpr off_t SPARSE = off_t{2} << 30;
    const struct
    {
        const char* m_name;
        PlantedCopy m_plant;
    } rows[] = {
        {"2 GiB of another account that may not write the file", PlantedCopy::SparseOfAnotherAccount},
        {"2 GiB of a member of the file's group", PlantedCopy::SparseOfAMember},
        {"2 GiB of this account", PlantedCopy::SparseOfThisAccount},
        {"a copy whose old text is the file's but for one byte", PlantedCopy::OneByteOff},
    };
    const std::string text = "[mine]\nDriver=mine\nKey=AAAAAAAA\n";
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        const bool another =
            (PlantedCopy::SparseOfAnotherAccount == row.m_plant) || (PlantedCopy::SparseOfAMember == row.m_plant);
        if (!notTried.Runs(row.m_name, another ? DrovoTest::OtherAccount().m_unavailable : std::string()))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string file = folder.Write("odbc.ini", text);
        struct stat info = {};
        ASSERT_EQ(0, stat(file.c_str(), &info));
        const std::string made = folder.Path("made");
        if (PlantedCopy::OneByteOff == row.m_plant)
        {
            // Every byte of the file is the old text's or the new one's at its place, but the file
            // is no new text's first part followed by the old text's rest.
            std::string old = text;
            const std::size_t off = text.find('A');
            old[off] = 'Z';
            std::string crafted(text.size(), '#');
            crafted[off] = text[off];
            char header[96];
            std::snprintf(header, sizeof(header), "%llx %llx %zu %zu\n", static_cast<unsigned long long>(info.st_dev),
                          static_cast<unsigned long long>(info.st_ino), old.size(), crafted.size());
            DrovoTest::WriteFile(made, "drovo in-place copy 1\n" + std::string(header) + old + crafted);
        }
        else
        {
            DrovoTest::WriteFile(made, "");
            ASSERT_EQ(0, truncate(made.c_str(), SPARSE));
        }
        if (another)
        {
            // Theirs, in a folder they may write; the member's group may write the file.
            ASSERT_EQ(0, chown(made.c_str(), DrovoTest::OtherAccount().m_uid, DrovoTest::OtherAccount().m_gid));
            ASSERT_EQ(0, chmod(folder.Path().c_str(), 0777));
            if (PlantedCopy::SparseOfAMember == row.m_plant)
            {
                ASSERT_EQ(0, chown(file.c_str(), geteuid(), DrovoTest::OtherAccount().m_gid));
                ASSERT_EQ(0, chmod(file.c_str(), 0664));
            }
        }
        const std::string identity = DrovoTest::MadeFileIdentity(made);
        const std::string planted = identity.empty() ? identity : file + FILE_REPLACE_IN_PLACE_INFIX + identity;
        if (!notTried.Runs(row.m_name, planted.empty() ? "the file system keeps no birth times" : ""))
        {
            continue;
        }
        ASSERT_EQ(0, rename(made.c_str(), planted.c_str()));
        struct stat before = {};
        ASSERT_EQ(0, stat(planted.c_str(), &before));
        if (!notTried.Runs(row.m_name, (DrovoTest::BytesReadSoFar() < 0) ? "the kernel tells no bytes read (/proc/self/io)" : ""))
        {
            continue;
        }

        // In a child, whose reads are its own to count.
        int channel[2] = {-1, -1};
        ASSERT_EQ(0, pipe(channel));
        std::fflush(nullptr);
        const pid_t child = fork();
        if (0 == child)
        {
            close(channel[0]);
            const long long start = DrovoTest::BytesReadSoFar();
            const int removed = RemoveStrandedStages(file);
            const long long read[2] = {DrovoTest::BytesReadSoFar() - start, removed};
            static_cast<void>(write(channel[1], read, sizeof(read)));
            _exit(0);
        }
        close(channel[1]);
        long long read[2] = {-1, -1};
        const ssize_t got = ::read(channel[0], read, sizeof(read));
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(static_cast<ssize_t>(sizeof(read)), got) << "the child ended early";

        EXPECT_LT(read[0], 1 << 20) << "bytes read";
        EXPECT_EQ(text, DrovoTest::ReadFile(file)) << "the file is as it was";
        if (PlantedCopy::OneByteOff == row.m_plant)
        {
            // It finished nothing: the file holds another text than its write's, and it goes.
            EXPECT_EQ(1, read[1]);
            EXPECT_NE(0, access(planted.c_str(), F_OK));
            continue;
        }
        EXPECT_EQ(0, read[1]);
        struct stat after = {};
        ASSERT_EQ(0, stat(planted.c_str(), &after)) << "the planted file stays";
        EXPECT_EQ(before.st_size, after.st_size);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    }
}
