// A whole file changed in one step (Tools/filereplace.h): the new content through a staged file
// renamed over the end of the path's links, with the file's owner, group and mode; written whole in
// place where a rename would change what the file is; a failure leaves the file as it was, and a
// file size limit neither kills the application nor cuts the file.
#include "Tools/filereplace.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
                signal(SIGXFSZ, SIG_DFL);
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, SIGXFSZ);
                if (in_pendingBefore)
                {
                    sigprocmask(SIG_BLOCK, &only, nullptr);
                    raise(SIGXFSZ);
                }
                const struct rlimit limit = {4096, 4096};
                setrlimit(RLIMIT_FSIZE, &limit);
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

TEST(FileReplaceTest, StagedFilesOfAFileAreFoundByTheirName)
{
    const DrovoTest::TempFolder folder;
    const std::string file = folder.Path("odbc.ini");
    folder.Write("odbc.ini", "[a]\n");
    for (const char* other : {"odbc.ini.lock", "odbc.ini.bak", "odbc.ini.ABC", "odbc.ini.AB-123", "other.ini.Ab12Cd",
                              "odbc.ini.Ab12Cd.x"})
    {
        folder.Write(other, "x");
    }
    const std::string staged = folder.Write("odbc.ini.Ab12Cd", "[a]\n[b]\n");
    mkdir(folder.Path("odbc.ini.Folder").c_str(), 0700);

    EXPECT_EQ(std::vector<std::string>{staged}, FindStagedFiles(file));
    EXPECT_EQ(std::vector<std::string>{staged}, FindStagedFiles(folder.Path("odbc.ini")))
        << "the name pattern is the one ReplaceFileWhole stages under";
}
