// A path walked from descriptors (Tools/filewalk.h): the folder and the file reached, every link met
// with its owner; and a change of the walked file (Tools/filereplace.h) that lands in the walked file
// whatever is swapped in at its name or at a folder on its way between the walk and the change.
#include "Tools/filewalk.h"
#include "Tools/filereplace.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

using namespace Drovo::Support;

namespace
{
    void WalkWrite(const std::string& in_path, const std::string& in_content)
    {
        std::ofstream(in_path, std::ios::binary | std::ios::trunc) << in_content;
    }

    struct WalkCase
    {
        const char* m_name;
        const char* m_path;  // under the test's folder
        int m_error;
        const char* m_file;  // the file reached, under the test's folder
        bool m_exists;
        int m_links;
    };

    // The layout: real/odbc.ini (a file), real/sub/ (a folder), top -> real, leaf -> real/odbc.ini,
    // chain -> leaf, dangling -> real/new.ini, loop -> loop, notdir -> real/odbc.ini.
    const WalkCase WALK_CASES[] = {
        {"a plain file", "real/odbc.ini", 0, "real/odbc.ini", true, 0},
        {"a missing file in a folder there", "real/new.ini", 0, "real/new.ini", false, 0},
        {"a link at the end", "leaf", 0, "real/odbc.ini", true, 1},
        {"a chain of links at the end", "chain", 0, "real/odbc.ini", true, 2},
        {"a link at a folder on the way", "top/odbc.ini", 0, "real/odbc.ini", true, 1},
        {"a dangling link names the file it would make", "dangling", 0, "real/new.ini", false, 1},
        {"\"..\" from inside a linked folder is the real folder's parent", "top/sub/../odbc.ini", 0,
         "real/odbc.ini", true, 1},
        {"a loop of links", "loop", ELOOP, "", false, 0},
        {"a missing folder", "nothere/odbc.ini", ENOENT, "", false, 0},
        {"a file taken for a folder", "notdir/odbc.ini", ENOTDIR, "", false, 0},
        {"a path that names a folder", "real/sub/", EISDIR, "", false, 0},
    };
}

TEST(FileWalkTest, WalksEachShapeOfPathToItsFolderAndFile)
{
    const DrovoTest::TempDir folder;
    const std::string base = folder.Path();
    std::filesystem::create_directories(base + "/real/sub");
    WalkWrite(base + "/real/odbc.ini", "[A]\n");
    std::filesystem::create_directory_symlink("real", base + "/top");
    std::filesystem::create_symlink(base + "/real/odbc.ini", base + "/leaf");
    std::filesystem::create_symlink("leaf", base + "/chain");
    std::filesystem::create_symlink("real/new.ini", base + "/dangling");
    std::filesystem::create_symlink("loop", base + "/loop");
    std::filesystem::create_symlink("real/odbc.ini", base + "/notdir");
    for (const WalkCase& row : WALK_CASES)
    {
        SCOPED_TRACE(row.m_name);
        WalkedFile walked;
        ASSERT_EQ(row.m_error, WalkFilePath(base + "/" + row.m_path, walked));
        if (0 != row.m_error)
        {
            EXPECT_EQ(-1, walked.Folder());
            continue;
        }
        EXPECT_EQ(base + "/" + row.m_file, walked.Path());
        EXPECT_EQ(row.m_exists, walked.Exists());
        EXPECT_EQ(static_cast<std::size_t>(row.m_links), walked.Links().size());
        for (const FileWalkLink& link : walked.Links())
        {
            EXPECT_EQ(geteuid(), link.m_owner);
        }
        // The folder's descriptor is the folder reached.
        struct stat byDescriptor = {};
        struct stat byName = {};
        ASSERT_EQ(0, fstat(walked.Folder(), &byDescriptor));
        ASSERT_EQ(0, stat((base + "/real").c_str(), &byName));
        EXPECT_TRUE(SameWalkedFile(byDescriptor, byName));
        int fd = -1;
        EXPECT_EQ(row.m_exists ? 0 : ENOENT, OpenWalkedFile(walked, O_RDONLY, fd));
        if (fd >= 0)
        {
            std::string content;
            EXPECT_EQ(0, ReadToEnd(fd, content));
            EXPECT_EQ("[A]\n", content);
            close(fd);
        }
    }
}

TEST(FileWalkTest, AWalkedFileIsOpenedOnlyWhileItsNameStillHoldsIt)
{
    const DrovoTest::TempDir folder;
    const std::string file = folder.Path() + "/odbc.ini";
    WalkWrite(file, "[A]\n");
    WalkWrite(folder.Path() + "/other.ini", "[Other]\n");
    WalkedFile walked;
    ASSERT_EQ(0, WalkFilePath(file, walked));
    ASSERT_EQ(0, rename((folder.Path() + "/other.ini").c_str(), file.c_str()));
    int fd = -1;
    EXPECT_EQ(ESTALE, OpenWalkedFile(walked, O_RDWR, fd));
    EXPECT_EQ(-1, fd);
    ASSERT_EQ(0, unlink(file.c_str()));
    ASSERT_EQ(0, symlink((folder.Path() + "/elsewhere").c_str(), file.c_str()));
    EXPECT_EQ(ESTALE, OpenWalkedFile(walked, O_RDWR, fd));
    EXPECT_EQ(-1, fd);
}

namespace
{
    enum class SwapAt
    {
        Leaf,         // the file's name becomes a link to the victim
        LeafDangling, // the file's name becomes a link to where the victim would be made
        MissingLeaf,  // nothing was at the name; a dangling link is put there
        Folder,       // the file's folder is moved aside and a link to the victim's folder put in its place
    };

    struct SwapCase
    {
        const char* m_name;
        SwapAt m_at;
    };

    const SwapCase SWAP_CASES[] = {
        {"a link to another file swapped in at the name", SwapAt::Leaf},
        {"a dangling link swapped in at the name", SwapAt::LeafDangling},
        {"a dangling link put where a new file is to be made", SwapAt::MissingLeaf},
        {"a link to another folder swapped in for the file's folder", SwapAt::Folder},
    };

    constexpr int SWAP_ROUNDS = 10;
}

// The change holds its walk while the test swaps a name at the very step between the walk and the
// change: the victim (another file of this account, standing for a file of root's or of another
// member of a shared group) never changes, and nothing appears where a swapped link points.
TEST(FileWalkTest, ALinkSwappedInAfterTheWalkIsNeverFollowed)
{
    DrovoTest::ForkStepKey key;
    for (const SwapCase& row : SWAP_CASES)
    {
        SCOPED_TRACE(row.m_name);
        for (int round = 0; round < SWAP_ROUNDS; ++round)
        {
            const DrovoTest::TempDir folder;
            const std::string home = folder.Path() + "/home";
            const std::string victims = folder.Path() + "/victims";
            std::filesystem::create_directories(home);
            std::filesystem::create_directories(victims);
            const std::string file = home + "/odbc.ini";
            const std::string victim = victims + "/odbc.ini";
            const std::string absent = victims + "/made.ini";
            WalkWrite(victim, "victim\n");
            chmod(victim.c_str(), 0600);
            if (SwapAt::MissingLeaf != row.m_at)
            {
                WalkWrite(file, "[Old]\n");
            }
            bool swapped = false;
            DrovoTest::ForkStepChannel channel(key,
                                               [&](const std::string& in_step)
                                               {
                                                   if (swapped || ("FileReplace_Walked" != in_step))
                                                   {
                                                       return;
                                                   }
                                                   swapped = true;
                                                   switch (row.m_at)
                                                   {
                                                   case SwapAt::Leaf:
                                                       unlink(file.c_str());
                                                       symlink(victim.c_str(), file.c_str());
                                                       break;
                                                   case SwapAt::LeafDangling:
                                                   case SwapAt::MissingLeaf:
                                                       unlink(file.c_str());
                                                       symlink(absent.c_str(), file.c_str());
                                                       break;
                                                   case SwapAt::Folder:
                                                       rename(home.c_str(), (home + ".aside").c_str());
                                                       symlink(victims.c_str(), home.c_str());
                                                       break;
                                                   }
                                               });
            WalkedFile walked;
            ASSERT_EQ(0, WalkFilePath(file, walked));
            channel.Attach();
            const FileReplaceResult result = ReplaceWalkedFile(walked, "[New]\n", 0600);
            channel.Detach();
            ASSERT_TRUE(swapped);
            EXPECT_EQ(std::optional<std::string>("victim\n"), DrovoTest::FileContentIfAny(victim)) << result.m_reason;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(absent)));
            std::size_t inVictims = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(victims))
            {
                ++inVictims;
            }
            EXPECT_EQ(1u, inVictims);
            if (result.Succeeded())
            {
                // What changed is the walked folder's file, at its name there.
                const std::string landed = (SwapAt::Folder == row.m_at) ? (home + ".aside/odbc.ini") : file;
                struct stat info = {};
                ASSERT_EQ(0, lstat(landed.c_str(), &info));
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(std::optional<std::string>("[New]\n"), DrovoTest::FileContentIfAny(landed));
            }
        }
    }
}

// A turn taken on a walked file makes, holds and removes its lock in the walked folder, whatever is
// swapped in for that folder's name meanwhile.
TEST(FileWalkTest, ATurnOnAWalkedFileKeepsItsLockInTheWalkedFolder)
{
    const DrovoTest::TempDir folder;
    const std::string config = folder.Path() + "/config";
    const std::string victims = folder.Path() + "/victims";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(victims);
    WalkWrite(config + "/odbc.ini", "[A]\n");
    WalkedFile walked;
    ASSERT_EQ(0, WalkFilePath(config + "/odbc.ini", walked));
    ASSERT_EQ(0, rename(config.c_str(), (config + ".aside").c_str()));
    ASSERT_EQ(0, symlink(victims.c_str(), config.c_str()));
    {
        const FileTurn turn(walked);
        ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
        EXPECT_TRUE(std::filesystem::is_empty(victims));
        EXPECT_TRUE(std::filesystem::exists(config + ".aside/odbc.ini.lock"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(victims));
    EXPECT_FALSE(std::filesystem::exists(config + ".aside/odbc.ini.lock"));
}
