// A change of odbc.ini lands whole in one step, or the file stays byte for byte as it was: through a
// symbolic link, on a hard-linked file, in a folder this account cannot write, under a file size
// limit with the default SIGXFSZ, after a later file of the save fails, killed before its cut; what
// a change that died left beside the file is settled, and the user's own files beside it are not.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TempDir.h"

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

    std::optional<std::string> FileChangeContent(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        if (!stream)
        {
            return std::nullopt;
        }
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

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
        std::vector<std::string> Entries() const
        {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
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
            EXPECT_EQ(expected, FileChangeContent(path).value_or("<none>"));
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
                EXPECT_EQ(expected, FileChangeContent(other).value_or("<none>"));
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
                    DS::ReadIniSections(FileChangeContent(file).value_or("")),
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
                      FileChangeContent(file));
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
                  FileChangeContent(file).value_or("<none>"));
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
            EXPECT_EQ(text, FileChangeContent(file).value_or("<none>"));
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
        EXPECT_EQ(FILE_CHANGE_BEFORE, FileChangeContent(file).value_or("<none>"));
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
            int channel[2] = {-1, -1};
            ASSERT_EQ(0, ::pipe(channel));
            const pid_t child = ::fork();
            ASSERT_NE(-1, child);
            if (0 == child)
            {
                ::close(channel[0]);
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit = {before.size() + 8, RLIM_INFINITY};
                std::string said = "no limit";
                if (0 == ::setrlimit(RLIMIT_FSIZE, &limit))
                {
                    const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
                    said = std::to_string(static_cast<int>(result.m_outcome)) + " " + result.m_reason;
                }
                static_cast<void>(::write(channel[1], said.data(), said.size()));
                ::_exit(0);
            }
            ::close(channel[1]);
            std::string said;
            char buffer[512];
            for (ssize_t count = 0; (count = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
            {
                said.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(channel[0]);
            int status = 0;
            ASSERT_EQ(child, ::waitpid(child, &status, 0));
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_TRUE(said.starts_with(std::to_string(static_cast<int>(DS::DSFileChangeOutcome::Failed)) + " "))
                << said;
            EXPECT_NE(std::string::npos, said.find("File too large")) << said;
            EXPECT_EQ(before, FileChangeContent(file).value_or("<none>"));
            EXPECT_EQ(hardLinked ? (std::vector<std::string>{"odbc.ini", "second.ini"})
                                 : (std::vector<std::string>{"odbc.ini"}),
                      Entries());
        }
    }

    // What a save that died left beside the file: "odbc.ini.drovo-XXXXXX", the new text of a save
    // that never landed; "odbc.ini.XXXXXX", an earlier version's copy of the file from before its
    // rewrites, a name the user's own files may have as well. Before, any "odbc.ini.XXXXXX" was
    // taken for a leftover: a user's "odbc.ini.backup" beside a whole file was removed, and one beside
    // a shorter file without its last line end was copied over it.
    TEST_F(DSDataSourceFileChangeTest, WhatADeadSaveLeftIsSettledAndTheUsersOwnFilesBesideAreLeftAlone)
    {
        const std::string whole = FILE_CHANGE_BEFORE;
        const std::string staged = FILE_CHANGE_AFTER;
        // The whole file less its last entry, without a final line end (an editor that adds none).
        const std::string edited = whole.substr(0, whole.find("\r\n\r\n[Sales]"));
        const std::string editedChanged =
            edited + "\r\n\r\n[Sales]\r\nDriver=Corvalyn ODBC Driver\r\nCatalog=ventes-été\r\nDescription=The new one, "
                     "which takes more room than the old one\r\n\r\n";
        enum class Left
        {
            Removed,   // it is gone
            Untouched, // it is there as it was
        };
        struct Case
        {
            const char* m_name;
            std::optional<std::string> m_file;
            const char* m_copyName;
            std::string m_copy;
            Left m_left;
            // What the file holds after the change; nullopt: the entry alone, as a change makes it of no
            // text.
            std::optional<std::string> m_after;
        };
        const Case cases[] = {
            {"an earlier copy beside an emptied file is put back", std::string(), "odbc.ini.k3Xq9Z", whole,
             Left::Removed, FILE_CHANGE_AFTER},
            {"an earlier copy beside a file cut in a line is put back", whole.substr(0, 75), "odbc.ini.k3Xq9Z", whole,
             Left::Removed, FILE_CHANGE_AFTER},
            {"an earlier copy beside a file unixODBC cannot read is put back", "Catalog=older-\n" + whole.substr(130),
             "odbc.ini.k3Xq9Z", whole, Left::Removed, FILE_CHANGE_AFTER},
            {"an earlier copy beside a whole file is left alone", staged, "odbc.ini.k3Xq9Z", whole, Left::Untouched,
             FILE_CHANGE_AFTER},
            {"an earlier copy and no file: left alone", std::nullopt, "odbc.ini.k3Xq9Z", staged.substr(0, 90),
             Left::Untouched, std::nullopt},
            // It may be a file of the user's: it neither blocks the save nor is put back.
            {"an emptied file and an earlier copy cut too: left alone", std::string(), "odbc.ini.k3Xq9Z",
             whole.substr(0, 60), Left::Untouched, std::nullopt},
            {"a staged text beside a whole file is removed", whole, "odbc.ini.drovo-k3Xq9Z", staged.substr(0, 150),
             Left::Removed, FILE_CHANGE_AFTER},
            {"a whole staged text beside an emptied file is removed, never put back", std::string(),
             "odbc.ini.drovo-k3Xq9Z", whole, Left::Removed, std::nullopt},
            {"a staged text and no file: removed", std::nullopt, "odbc.ini.drovo-k3Xq9Z", staged.substr(0, 90),
             Left::Removed, std::nullopt},
            {"the user's backup beside a whole file", whole, "odbc.ini.backup", staged, Left::Untouched,
             FILE_CHANGE_AFTER},
            {"the user's copy from before beside a whole file", staged, "odbc.ini.before", whole, Left::Untouched,
             FILE_CHANGE_AFTER},
            {"the user's backup beside a file without its last line end", edited, "odbc.ini.backup", whole,
             Left::Untouched, editedChanged},
            {"the user's copy from before beside a file without its last line end", edited, "odbc.ini.before", whole,
             Left::Untouched, editedChanged},
            {"a dated copy of the user's beside a whole file", whole, "odbc.ini.241216", whole, Left::Untouched,
             FILE_CHANGE_AFTER},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            std::filesystem::remove_all(m_folder.Path("etc"));
            const std::string file = m_folder.Path("etc/odbc.ini");
            const std::string copy = m_folder.Write(std::string("etc/") + c.m_copyName, c.m_copy);
            if (c.m_file)
            {
                m_folder.Write("etc/odbc.ini", *c.m_file);
            }
            const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES);
            EXPECT_EQ(DS::DSFileChangeOutcome::Landed, result.m_outcome) << result.m_reason;
            // A new file is written with CRLF only where the copy put back had them.
            EXPECT_EQ(c.m_after.value_or("[Sales]\nDriver=Corvalyn ODBC Driver\nCatalog=ventes-été\nDescription=The "
                                         "new one, which takes more room than the old one\n\n"),
                      FileChangeContent(file).value_or("<none>"));
            if (Left::Removed == c.m_left)
            {
                EXPECT_FALSE(std::filesystem::exists(copy));
            }
            else
            {
                EXPECT_EQ(c.m_copy, FileChangeContent(copy).value_or("<none>"));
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
        const std::string left = FileChangeContent(file).value_or("<none>");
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
        const std::string content = FileChangeContent(file).value_or("");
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
