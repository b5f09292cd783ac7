// A change of odbc.ini lands whole in one step, or the file stays byte for byte as it was: through a
// symbolic link, on a hard-linked file, in a folder this account cannot write, under a file size
// limit with the default SIGXFSZ, after a later file of the save fails, killed before its cut; what
// a change killed before its rename left beside the file is removed once proved its own, and the
// user's own files beside it are never touched.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "TestSupport/ChildSays.h"
#include "TestSupport/MountedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TempDir.h"
#include "Tools/filereplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
    namespace DS = Drovo::DriverSupport;

    constexpr const char* FILE_CHANGE_BEFORE = "; written by hand\r\n"
                                               "[ODBC Data Sources]\r\n"
                                               "Older = Corvalyn ODBC Driver\r\n"
                                               "\r\n"
                                               "[Older]\r\n"
                                               "Driver = Corvalyn ODBC Driver\r\n"
                                               "Catalog = older-project\r\n"
                                               "Flag\r\n"
                                               "\r\n"
                                               "[Sales]\r\n"
                                               "Driver=Corvalyn ODBC Driver\r\n"
                                               "Catalog=old-project\r\n"
                                               "; kept after the entry\r\n";

    // [Sales] written afresh where it stood; every other byte as it was.
    constexpr const char* FILE_CHANGE_AFTER = "; written by hand\r\n"
                                              "[ODBC Data Sources]\r\n"
                                              "Older = Corvalyn ODBC Driver\r\n"
                                              "\r\n"
                                              "[Older]\r\n"
                                              "Driver = Corvalyn ODBC Driver\r\n"
                                              "Catalog = older-project\r\n"
                                              "Flag\r\n"
                                              "\r\n"
                                              "[Sales]\r\n"
                                              "Driver=Corvalyn ODBC Driver\r\n"
                                              "Catalog=ventes-été\r\n"
                                              "Description=The new one, which takes more room than the old one\r\n"
                                              "; kept after the entry\r\n";

    const DS::DSDataSourceEntryChange FILE_CHANGE_SALES{
        "Sales",
        {{"Driver", "Corvalyn ODBC Driver"},
         {"Catalog", "ventes-été"},
         {"Description", "The new one, which takes more room than the old one"}},
        false};

    class DSDataSourceFileChangeTest : public ::testing::Test
    {
    protected:
        // Everything in the folder: a change leaves nothing behind, neither a copy nor its lock.
        std::vector<std::string> Entries(const std::string& in_subfolder = std::string()) const
        {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(
                     in_subfolder.empty() ? m_folder.Path() : m_folder.Path(in_subfolder)))
            {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            return names;
        }

        DrovoTest::TempDir m_folder;
    };

    enum class FileChangeLayout
    {
        Plain,
        SymbolicLink,
        HardLink,
        // A group-writable odbc.ini in a folder this account cannot write (the /etc layout with an
        // administrators' group).
        UnwritableFolder
    };

    TEST_F(DSDataSourceFileChangeTest, AChangeLandsWholeKeepingTheFilesLinksModeAndEveryOtherByte)
    {
        struct Case
        {
            const char* m_name;
            FileChangeLayout m_layout;
            // Whether the later file of the same save fails: the old text goes back.
            bool m_laterFails;
        };
        const Case cases[] = {
            {"a plain file", FileChangeLayout::Plain, false},
            {"through a symbolic link", FileChangeLayout::SymbolicLink, false},
            {"a file with a second hard link", FileChangeLayout::HardLink, false},
            {"a group-writable file in a folder the account cannot write", FileChangeLayout::UnwritableFolder, false},
            {"a plain file, a later file failing", FileChangeLayout::Plain, true},
            {"through a symbolic link, a later file failing", FileChangeLayout::SymbolicLink, true},
            {"a file with a second hard link, a later file failing", FileChangeLayout::HardLink, true},
            {"in a folder the account cannot write, a later file failing", FileChangeLayout::UnwritableFolder, true},
        };
        std::string skipped;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            if ((FileChangeLayout::UnwritableFolder == c.m_layout) && (0 == ::geteuid()))
            {
                skipped += std::string("\n- ") + c.m_name + ": root writes any folder";
                continue;
            }
            const DrovoTest::TempDir folder;
            const std::string file = folder.Write("etc/odbc.ini", FILE_CHANGE_BEFORE);
            ::chmod(file.c_str(), 0664);
            std::string path = file;
            std::string other;
            switch (c.m_layout)
            {
                case FileChangeLayout::Plain:
                    break;
                case FileChangeLayout::SymbolicLink:
                    path = folder.Path("link.ini");
                    std::filesystem::create_symlink("etc/odbc.ini", path);
                    break;
                case FileChangeLayout::HardLink:
                    other = folder.Path("etc/second-name.ini");
                    std::filesystem::create_hard_link(file, other);
                    break;
                case FileChangeLayout::UnwritableFolder:
                    ::chmod(folder.Path("etc").c_str(), 0555);
                    break;
            }
            struct stat before = {};
            ASSERT_EQ(0, ::stat(file.c_str(), &before));
            DS::DSFileChangeResult result;
            const auto change = [&]
            {
                result = DS::ChangeDataSourceFile(path, FILE_CHANGE_SALES,
                                                  [&c]
                                                  {
                                                      if (c.m_laterFails)
                                                      {
                                                          throw std::runtime_error("raised");
                                                      }
                                                  });
            };
            if (c.m_laterFails)
            {
                EXPECT_THROW(change(), std::runtime_error);
            }
            else
            {
                change();
                EXPECT_EQ(DS::DSFileChangeOutcome::Landed, result.m_outcome) << result.m_reason;
            }
            const std::string expected = c.m_laterFails ? FILE_CHANGE_BEFORE : FILE_CHANGE_AFTER;
            EXPECT_EQ(expected, DrovoTest::FileContentIfAny(path).value_or("<none>"));
            struct stat after = {};
            ASSERT_EQ(0, ::stat(file.c_str(), &after));
            EXPECT_EQ(0664u, after.st_mode & 07777);
            EXPECT_EQ(before.st_uid, after.st_uid);
            EXPECT_EQ(before.st_gid, after.st_gid);
            if (FileChangeLayout::SymbolicLink == c.m_layout)
            {
                EXPECT_TRUE(std::filesystem::is_symlink(path));
            }
            if (FileChangeLayout::HardLink == c.m_layout)
            {
                // Still one file under both names.
                struct stat second = {};
                ASSERT_EQ(0, ::stat(other.c_str(), &second));
                EXPECT_EQ(after.st_ino, second.st_ino);
                EXPECT_EQ(2u, second.st_nlink);
                EXPECT_EQ(expected, DrovoTest::FileContentIfAny(other).value_or("<none>"));
            }
            ::chmod(folder.Path("etc").c_str(), 0755);
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path("etc")))
            {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ((FileChangeLayout::HardLink == c.m_layout)
                          ? (std::vector<std::string>{"odbc.ini", "second-name.ini"})
                          : (std::vector<std::string>{"odbc.ini"}),
                      names);
        }
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other cases ran; these cannot exist for this account:" << skipped;
        }
    }

    // A save follows the links of odbc.ini's path only to a file their owners could write: a link
    // another account put at its ~/.odbc.ini (or in a folder its ODBCINI names) never leads a save
    // that root runs with that account's HOME or ODBCINI into a file of root's; the dotfile link, the
    // administrator's or container's link of root's, chains of them, a folder link, and the link to a
    // shared file its owner may write through its group are followed as before.
    TEST_F(DSDataSourceFileChangeTest, ALinkIsFollowedOnlyToAFileItsOwnerCouldWrite)
    {
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        const std::string notRoot = (0 == ::geteuid()) ? "" : "only root can own a link of root's";
        // What a row puts in place: a link (relative target), owned by the other account or this one,
        // or the file reached, with its owner, group and mode.
        struct Link
        {
            const char* m_path;
            const char* m_target;
            bool m_others;
        };
        struct Case
        {
            const char* m_name;
            std::vector<Link> m_links;
            const char* m_given;     // the path the save is given
            const char* m_file;      // the file the links reach
            bool m_fileThere;
            bool m_othersFile;       // the file is the other account's
            mode_t m_mode;
            bool m_othersGroup;      // the file has the other account's group
            const char* m_refusedAt; // the link named in the refusal; null when the change lands
            const std::string& m_unavailable;
            bool m_othersAcl = false; // an ACL entry lets the other account write the file
        };
        const std::string none;
        const Case cases[] = {
            {"a dotfile link to the owner's own file", {{"home/.odbc.ini", "../dotfiles/odbc.ini", false}},
             "home/.odbc.ini", "dotfiles/odbc.ini", true, false, 0644, false, nullptr, none},
            {"a dotfile link to a file not there yet", {{"home/.odbc.ini", "../dotfiles/odbc.ini", false}},
             "home/.odbc.ini", "dotfiles/odbc.ini", false, false, 0644, false, nullptr, none},
            {"a chain of links",
             {{"home/.odbc.ini", "../config/odbc.ini", false}, {"config/odbc.ini", "../dotfiles/odbc.ini", false}},
             "home/.odbc.ini", "dotfiles/odbc.ini", true, false, 0644, false, nullptr, none},
            {"a link in a folder of the path", {{"home/config", "../dotfiles", false}}, "home/config/odbc.ini",
             "dotfiles/odbc.ini", true, false, 0644, false, nullptr, none},
            {"an administrator's or container's link of root's to root's file",
             {{"etc/odbc.ini", "../mounted/odbc.ini", false}}, "etc/odbc.ini", "mounted/odbc.ini", true, false, 0644,
             false, nullptr, notRoot},
            {"another account's link to its own file (root saving with its HOME)",
             {{"home/.odbc.ini", "../dotfiles/odbc.ini", true}}, "home/.odbc.ini", "dotfiles/odbc.ini", true, true,
             0644, false, nullptr, other.m_unavailable},
            {"another account's link to a shared file it may write through its group",
             {{"home/.odbc.ini", "../shared/odbc.ini", true}}, "home/.odbc.ini", "shared/odbc.ini", true, false, 0664,
             true, nullptr, other.m_unavailable},
            {"another account's link to a file of root's shared with it by an ACL entry",
             {{"home/.odbc.ini", "../shared/odbc.ini", true}}, "home/.odbc.ini", "shared/odbc.ini", true, false, 0644,
             false, nullptr, other.m_unavailable, true},
            {"another account's link to a file of root's", {{"home/.odbc.ini", "../etc/odbc.ini", true}},
             "home/.odbc.ini", "etc/odbc.ini", true, false, 0644, false, "home/.odbc.ini", other.m_unavailable},
            {"another account's link to a file not there, in a folder of root's",
             {{"home/.odbc.ini", "../etc/cron.ini", true}}, "home/.odbc.ini", "etc/cron.ini", false, false, 0644,
             false, "home/.odbc.ini", other.m_unavailable},
            {"another account's link in a folder of the path (its ODBCINI)", {{"home/config", "../etc", true}},
             "home/config/odbc.ini", "etc/odbc.ini", true, false, 0644, false, "home/config", other.m_unavailable},
            {"a chain through another account's link",
             {{"home/.odbc.ini", "planted.ini", false}, {"home/planted.ini", "../etc/odbc.ini", true}},
             "home/.odbc.ini", "etc/odbc.ini", true, false, 0644, false, "home/planted.ini", other.m_unavailable},
        };
        DrovoTest::RowsNotTried notTried;
        for (const Case& c : cases)
        {
            if (!notTried.Runs(c.m_name, c.m_unavailable))
            {
                continue;
            }
            SCOPED_TRACE(c.m_name);
            const DrovoTest::TempDir folder;
            for (const char* made : {"home", "dotfiles", "config", "etc", "mounted", "shared"})
            {
                std::filesystem::create_directories(folder.Path(made));
            }
            const std::string file = folder.Path(c.m_file);
            if (c.m_fileThere)
            {
                folder.Write(c.m_file, FILE_CHANGE_BEFORE);
                ASSERT_EQ(0, ::chmod(file.c_str(), c.m_mode));
                ASSERT_EQ(0, ::chown(file.c_str(), c.m_othersFile ? other.m_uid : ::geteuid(),
                                     c.m_othersGroup ? other.m_gid : ::getegid()));
            }
            if (c.m_othersAcl)
            {
                // user::rw-, user:<other>:rw-, group::r--, mask::rw-, other::r--, as the system keeps it.
                std::string acl;
                for (const std::uint32_t word : {2u, 0x00060001u, 0xFFFFFFFFu, 0x00060002u, other.m_uid, 0x00040004u,
                                                 0xFFFFFFFFu, 0x00060010u, 0xFFFFFFFFu, 0x00040020u, 0xFFFFFFFFu})
                {
                    for (int b = 0; b < 4; ++b)
                    {
                        acl += static_cast<char>((word >> (8 * b)) & 0xFF);
                    }
                }
                if ((0 != ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0)) &&
                    !notTried.Runs(c.m_name, "the test folder's file system keeps no ACL"))
                {
                    continue;
                }
            }
            for (const Link& link : c.m_links)
            {
                ASSERT_EQ(0, ::symlink(link.m_target, folder.Path(link.m_path).c_str()));
                if (link.m_others)
                {
                    ASSERT_EQ(0, ::lchown(folder.Path(link.m_path).c_str(), other.m_uid, other.m_gid));
                }
            }
            const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(folder.Path(c.m_given), FILE_CHANGE_SALES);
            if (nullptr == c.m_refusedAt)
            {
                EXPECT_EQ(DS::DSFileChangeOutcome::Landed, result.m_outcome) << result.m_reason;
                EXPECT_TRUE(DS::SameIniSections(
                    DS::ReadIniSections(DrovoTest::FileContentIfAny(file).value_or("")),
                    DS::ApplyEntryChange(DS::ReadIniSections(c.m_fileThere ? FILE_CHANGE_BEFORE : ""),
                                         FILE_CHANGE_SALES)));
                for (const Link& link : c.m_links)
                {
                    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path(link.m_path)));
                }
                continue;
            }
            EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
            for (const std::string& named :
                 {"the symbolic link " + folder.Path(c.m_refusedAt) + " of the account", " (uid " +
                      std::to_string(other.m_uid) + ")",
                  "leads to " + file, std::string(c.m_fileThere ? "a file that account cannot write"
                                                                : "where that account cannot make it"),
                  std::string("Point the link at a file its owner may write")})
            {
                EXPECT_NE(std::string::npos, result.m_reason.find(named)) << result.m_reason;
            }
            // Root's file as it was, or still not there; nothing made beside it (no lock, no copy).
            EXPECT_EQ(c.m_fileThere ? std::optional<std::string>(FILE_CHANGE_BEFORE) : std::nullopt,
                      DrovoTest::FileContentIfAny(file));
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path("etc")))
            {
                names.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(c.m_fileThere ? std::vector<std::string>{"odbc.ini"} : std::vector<std::string>{}, names);
        }
    }

    TEST_F(DSDataSourceFileChangeTest, RemovalsLandAndOneOfNothingMakesNoFile)
    {
        const std::string file = m_folder.Write("odbc.ini", FILE_CHANGE_AFTER);
        const DS::DSFileChangeResult removal = DS::ChangeDataSourceFile(file, {"SALES", {}, true});
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed, removal.m_outcome) << removal.m_reason;
        EXPECT_EQ(std::string(FILE_CHANGE_AFTER).substr(0, std::string(FILE_CHANGE_AFTER).find("[Sales]")) +
                      "; kept after the entry\r\n",
                  DrovoTest::FileContentIfAny(file).value_or("<none>"));
        const std::string absent = m_folder.Path("absent.ini");
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed, DS::ChangeDataSourceFile(absent, {"Sales", {}, true}).m_outcome);
        EXPECT_FALSE(std::filesystem::exists(absent));
        EXPECT_EQ(std::vector<std::string>{"odbc.ini"}, Entries());
    }

    TEST_F(DSDataSourceFileChangeTest, AFileUnixOdbcCannotReadWholeIsLeftAsItWasWithTheReason)
    {
        const std::string texts[] = {"\xEF\xBB\xBF[Sales]\nDriver=x\n", "Driver=x\n[Sales]\nDriver=x\n",
                                     "[Other]\nDescription=" + std::string(1200, 'd') + "\n"};
        for (const std::string& text : texts)
        {
            const std::string file = m_folder.Write("odbc.ini", text);
            const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
            EXPECT_EQ(DS::DSFileChangeOutcome::Unreadable, result.m_outcome);
            EXPECT_NE(std::string::npos, result.m_reason.find("unixODBC")) << result.m_reason;
            EXPECT_EQ(text, DrovoTest::FileContentIfAny(file).value_or("<none>"));
        }
    }

    // Before: a file that exists but cannot be read was taken for an absent one, and the failed save
    // removed it.
    TEST_F(DSDataSourceFileChangeTest, AFileThatCannotBeReadIsNeverWrittenNorRemoved)
    {
        if (0 == ::geteuid())
        {
            GTEST_SKIP() << "root reads every file: an unreadable odbc.ini cannot exist for it (the end-to-end "
                            "suite tries it as another account)";
        }
        const std::string file = m_folder.Write("odbc.ini", FILE_CHANGE_BEFORE);
        ::chmod(file.c_str(), 0200);
        const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
        EXPECT_NE(std::string::npos, result.m_reason.find("Permission denied: it cannot be read")) << result.m_reason;
        EXPECT_EQ(FILE_CHANGE_BEFORE, DrovoTest::FileContentIfAny(file).value_or("<none>"));
    }

    // An application keeps the default disposition of SIGXFSZ, which ends the process when a write
    // passes the file size limit: before, unixODBC's rewrite under a limit between the old size and
    // the new one killed the application with the file cut at the limit. Run in a child with that
    // disposition: the change fails with the reason, the child lives on, the file is as it was.
    TEST_F(DSDataSourceFileChangeTest, AFileSizeLimitFailsTheChangeWithTheReasonAndKillsNothing)
    {
        const std::string before = FILE_CHANGE_BEFORE;
        for (const bool hardLinked : {false, true})
        {
            SCOPED_TRACE(hardLinked ? "a hard-linked file, written in place" : "a file replaced by a rename");
            const std::string file = m_folder.Write("odbc.ini", before);
            const std::string second = m_folder.Path("second.ini");
            std::filesystem::remove(second);
            if (hardLinked)
            {
                std::filesystem::create_hard_link(file, second);
            }
            const DrovoTest::ChildSaid child = DrovoTest::RunInChildAndHear(
                [&before, &file]
                {
                    std::signal(SIGXFSZ, SIG_DFL);
                    const rlimit limit = {before.size() + 8, RLIM_INFINITY};
                    std::string said = "no limit";
                    if (0 == ::setrlimit(RLIMIT_FSIZE, &limit))
                    {
                        const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
                        said = std::to_string(static_cast<int>(result.m_outcome)) + " " + result.m_reason;
                    }
                    return said;
                });
            ASSERT_TRUE(child.m_piped);
            ASSERT_NE(-1, child.m_child);
            ASSERT_EQ(child.m_child, child.m_reaped);
            const int status = child.m_status;
            const std::string& said = child.m_said;
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_TRUE(said.starts_with(std::to_string(static_cast<int>(DS::DSFileChangeOutcome::Failed)) + " "))
                << said;
            EXPECT_NE(std::string::npos, said.find("File too large")) << said;
            EXPECT_EQ(before, DrovoTest::FileContentIfAny(file).value_or("<none>"));
            EXPECT_EQ(hardLinked ? (std::vector<std::string>{"odbc.ini", "second.ini"})
                                 : (std::vector<std::string>{"odbc.ini"}),
                      Entries());
        }
    }

    // Before: any "odbc.ini.XXXXXX" (six letters or digits) beside a file that was empty, began with a
    // byte-order mark, or ended without a line end inside a line of the copy was taken for an earlier
    // release's image of the file: written over odbc.ini and removed. No name tells that image from a
    // file of the user's ("odbc.ini.backup", "odbc.ini.before", a dated copy): such files are never
    // written over odbc.ini, removed nor renamed, and the change goes as it would without them.
    TEST_F(DSDataSourceFileChangeTest, TheUsersCopiesBesideAnEmptiedMarkedOrUnterminatedFileAreNeverTaken)
    {
        const std::string whole = FILE_CHANGE_BEFORE;
        // The user's shorter value, without a final line end, a prefix of a line of the copy.
        const std::string unterminated = whole.substr(0, whole.find("Catalog = older-project") + 16);
        const struct
        {
            const char* m_name;
            std::string m_file;
        } layouts[] = {
            {"an emptied file", std::string()},
            // Shorter than the copy: the user's file, saved by an editor that marks UTF-8.
            {"a file beginning with a byte-order mark", "\xEF\xBB\xBF" + whole.substr(0, whole.find("[Sales]"))},
            {"a file ending without a line end", unterminated},
        };
        for (const auto& layout : layouts)
        {
            // What the change makes of the file with nothing beside it.
            std::filesystem::remove_all(m_folder.Path("alone"));
            const std::string alone = m_folder.Write("alone/odbc.ini", layout.m_file);
            const DS::DSFileChangeResult expected = DS::ChangeDataSourceFile(alone, FILE_CHANGE_SALES);
            const std::string expectedText = DrovoTest::FileContentIfAny(alone).value_or("<none>");
            for (const char* copyName : {"odbc.ini.backup", "odbc.ini.before", "odbc.ini.261216"})
            {
                SCOPED_TRACE(std::string(layout.m_name) + ", " + copyName + " beside it");
                std::filesystem::remove_all(m_folder.Path("etc"));
                const std::string copy = m_folder.Write(std::string("etc/") + copyName, whole);
                const std::string file = m_folder.Write("etc/odbc.ini", layout.m_file);
                const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
                EXPECT_EQ(expected.m_outcome, result.m_outcome) << result.m_reason;
                EXPECT_EQ(expected.m_reason, result.m_reason);
                EXPECT_EQ(expectedText, DrovoTest::FileContentIfAny(file).value_or("<none>"));
                EXPECT_EQ(whole, DrovoTest::FileContentIfAny(copy).value_or("<none>"));
                EXPECT_EQ((std::vector<std::string>{"odbc.ini", copyName}), Entries("etc"));
            }
            // The mark is named, and the user's text before the change is kept otherwise.
            if (layout.m_file.starts_with("\xEF\xBB\xBF"))
            {
                EXPECT_EQ(DS::DSFileChangeOutcome::Unreadable, expected.m_outcome);
                EXPECT_NE(std::string::npos, expected.m_reason.find("byte-order mark")) << expected.m_reason;
            }
            else
            {
                EXPECT_EQ(DS::DSFileChangeOutcome::Landed, expected.m_outcome) << expected.m_reason;
                EXPECT_TRUE(expectedText.starts_with(layout.m_file)) << expectedText;
                EXPECT_NE(std::string::npos, expectedText.find("Catalog=ventes-été")) << expectedText;
            }
        }
    }

    // Before: a save removed any "odbc.ini.drovo-XXXXXX" beside the file, a name a user may give a file
    // too. A change killed between its staged file's name and its rename leaves that file, which the
    // next change removes, proved its own; the user's files of the same shapes stay.
    TEST_F(DSDataSourceFileChangeTest, WhatAChangeKilledBeforeItsRenameLeftIsRemovedAndTheUsersLookalikesStay)
    {
        const std::string file = m_folder.Write("etc/odbc.ini", FILE_CHANGE_BEFORE);
        const std::vector<std::string> lookalikes = {"odbc.ini.drovo-k3Xq9Z", "odbc.ini.drovo-2a-61b0c4d2.3e8",
                                                     "odbc.ini.k3Xq9Z"};
        for (const std::string& name : lookalikes)
        {
            m_folder.Write("etc/" + name, "[mine]\n");
        }
        const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(
            DrovoTest::RenameSystemCalls(), [&] { static_cast<void>(DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES)); });
        if (!run.m_unavailable.empty())
        {
            GTEST_SKIP() << run.m_unavailable;
        }
        EXPECT_TRUE(run.m_stopped) << "the change did not reach its rename";
        EXPECT_EQ(FILE_CHANGE_BEFORE, DrovoTest::FileContentIfAny(file).value_or("<none>"));
        ASSERT_EQ(lookalikes.size(), Drovo::Support::FindStagedFiles(file).size())
            << "the user's two of the staged shape and the one the kill left";

        const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed, result.m_outcome) << result.m_reason;
        EXPECT_EQ(FILE_CHANGE_AFTER, DrovoTest::FileContentIfAny(file).value_or("<none>"));
        std::vector<std::string> expected = lookalikes;
        expected.push_back("odbc.ini");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, Entries("etc"));
        for (const std::string& name : lookalikes)
        {
            EXPECT_EQ("[mine]\n", DrovoTest::FileContentIfAny(m_folder.Path("etc/" + name)).value_or("<none>")) << name;
        }
    }

    // Before: a container that mounts one file (`docker run -v $PWD/odbc.ini:/srv/app/.odbc.ini`, a
    // Kubernetes subPath) could never save it: the rename onto the mount point answered EBUSY, for
    // odbc.ini and for the driver-wide file of the Logging Options alike. Both land now, written in
    // place, owner, mode and inode kept, nothing left beside either name. The kernel's refusal is met
    // in a mount namespace where this account may make one; the rename's answers are given to it
    // through a filter where not, and the other mount's (EXDEV) with them.
    TEST_F(DSDataSourceFileChangeTest, BothFilesOfASaveLandWhereNoRenameCan)
    {
        const auto saveOdbcIni = [](const std::string& in_file)
        { return DS::DSFileChangeOutcome::Landed == DS::ChangeDataSourceFile(in_file, FILE_CHANGE_SALES).m_outcome; };
        const auto saveDriverWide = [](const std::string& in_file)
        {
            return 0 == DS::WriteSettingsValues(in_file, DS::DSSettingsFileKind::ConfigurationFile, "Driver",
                                                {{"LogLevel", "4"}, {"LogPath", "/var/log/été"}});
        };
        const struct
        {
            const char* m_name;
            const char* m_old;
            const char* m_new;
            std::function<bool(const std::string&)> m_save;
        } files[] = {
            {"odbc.ini", FILE_CHANGE_BEFORE, FILE_CHANGE_AFTER, saveOdbcIni},
            {"the driver-wide file", "[Driver]\nLogLevel=2\n", "[Driver]\nLogLevel=4\nLogPath=/var/log/été\n",
             saveDriverWide},
        };
        const struct
        {
            const char* m_name;
            int m_renameAnswer; // 0: a real mount
        } ways[] = {{"mounted on its own", 0}, {"a rename answering EBUSY", EBUSY}, {"a rename answering EXDEV", EXDEV}};
        DrovoTest::RowsNotTried notTried;
        for (const auto& file : files)
        {
            for (const auto& way : ways)
            {
                const std::string row = std::string(file.m_name) + ", " + way.m_name;
                SCOPED_TRACE(row);
                std::filesystem::remove_all(m_folder.Path("host"));
                std::filesystem::remove_all(m_folder.Path("srv"));
                const std::string host = m_folder.Write("host/settings.ini", file.m_old);
                ASSERT_EQ(0, ::chmod(host.c_str(), 0640));
                const std::string mounted = m_folder.Write("srv/app/.settings.ini", "");
                struct stat before = {};
                ASSERT_EQ(0, ::stat(host.c_str(), &before));
                const auto save = [&] { ::_exit(file.m_save((0 == way.m_renameAnswer) ? mounted : host) ? 0 : 1); };
                const DrovoTest::MountedFileRun run =
                    DrovoTest::RunWhereNoRenameLands(way.m_renameAnswer, host, mounted, save);
                const std::string& unavailable = run.m_unavailable;
                const int exitCode = run.m_exitCode;
                if (!notTried.Runs(row, unavailable))
                {
                    continue;
                }
                EXPECT_EQ(0, exitCode) << "the save did not land";
                EXPECT_EQ(file.m_new, DrovoTest::FileContentIfAny(host).value_or("<none>"));
                struct stat after = {};
                ASSERT_EQ(0, ::stat(host.c_str(), &after));
                EXPECT_EQ(before.st_ino, after.st_ino);
                EXPECT_EQ(before.st_uid, after.st_uid);
                EXPECT_EQ(before.st_gid, after.st_gid);
                EXPECT_EQ(0640u, after.st_mode & 07777);
                EXPECT_TRUE(Drovo::Support::FindStagedFiles(host).empty());
                EXPECT_TRUE(Drovo::Support::FindStagedFiles(mounted).empty());
                if (0 == way.m_renameAnswer)
                {
                    // Through the filter the turn's lock file cannot be renamed away at its end
                    // either: where renames land, nothing at all is left.
                    EXPECT_EQ(std::vector<std::string>{"settings.ini"}, Entries("host"));
                    EXPECT_EQ(std::vector<std::string>{".settings.ini"}, Entries("srv/app"));
                }
            }
        }
    }

    // A change written in place (a hard-linked odbc.ini) into a shorter text, its process killed
    // between the write and the cut: unixODBC's reading of the file is the new text's, not the new
    // text's with the old tail's lines as keys of its last entry.
    TEST_F(DSDataSourceFileChangeTest, AShorterChangeInPlaceKilledBeforeItsCutReadsAsTheNewText)
    {
        const std::string file = m_folder.Write("odbc.ini", FILE_CHANGE_AFTER);
        std::filesystem::create_hard_link(file, m_folder.Path("second.ini"));
        const DS::DSDataSourceEntryChange shorter{"Sales", {{"Driver", "Corvalyn ODBC Driver"}}, false};
        const std::string expected = DS::ChangeEntryText(FILE_CHANGE_AFTER, shorter).m_content;
        ASSERT_LT(expected.size(), std::string(FILE_CHANGE_AFTER).size());

        const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(
            {SYS_ftruncate}, [&] { static_cast<void>(DS::ChangeDataSourceFile(file, shorter)); });
        if (!run.m_unavailable.empty())
        {
            GTEST_SKIP() << run.m_unavailable;
        }
        EXPECT_TRUE(run.m_stopped) << "the change did not reach its cut";
        const std::string left = DrovoTest::FileContentIfAny(file).value_or("<none>");
        EXPECT_TRUE(DS::SameIniSections(DS::ReadIniSections(expected), DS::ReadIniSections(left))) << left;
        EXPECT_TRUE(DS::FindUnreadableStart(left).empty());
    }

    // Threads of one process take the file's turn as processes do: no change runs while another
    // does, and no entry is lost.
    TEST_F(DSDataSourceFileChangeTest, ThreadsOfOneProcessTakeTurnsAndKeepEveryEntry)
    {
        const std::string file = m_folder.Write("odbc.ini", "[Older]\nDriver=Corvalyn ODBC Driver\n");
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        constexpr int ROUNDS = 20;
        std::barrier start(2);
        const auto saver = [&](int in_thread)
        {
            for (int round = 0; round < ROUNDS; ++round)
            {
                start.arrive_and_wait();
                const std::string name = "T" + std::to_string(in_thread) + "_" + std::to_string(round);
                const DS::DSFileChangeResult result =
                    DS::ChangeDataSourceFile(file, {name, {{"Driver", "Corvalyn ODBC Driver"}}, false},
                                             [&]
                                             {
                                                 const int now = ++inside;
                                                 int seen = most.load();
                                                 while ((now > seen) && !most.compare_exchange_weak(seen, now))
                                                 {
                                                 }
                                                 --inside;
                                             });
                EXPECT_EQ(DS::DSFileChangeOutcome::Landed, result.m_outcome) << result.m_reason;
            }
        };
        std::thread first(saver, 0);
        std::thread second(saver, 1);
        first.join();
        second.join();
        EXPECT_EQ(1, most.load());
        const std::string content = DrovoTest::FileContentIfAny(file).value_or("");
        EXPECT_NE(std::string::npos, content.find("[Older]"));
        for (int thread = 0; thread < 2; ++thread)
        {
            for (int round = 0; round < ROUNDS; ++round)
            {
                const std::string name = "[T" + std::to_string(thread) + "_" + std::to_string(round) + "]";
                EXPECT_NE(std::string::npos, content.find(name)) << name;
            }
        }
        EXPECT_EQ(std::vector<std::string>{"odbc.ini"}, Entries());
    }
}
