// A save written into odbc.ini itself (a hard-linked odbc.ini, one mounted on its own as a container
// mounts it), its process killed inside that write: the next save finishes the killed one's write
// from the copy it kept, then makes its own change, so that odbc.ini holds the old text or the new
// one with the later change, byte for byte, and nothing is left beside it. Before, the kill left the
// new text's first chunks with the old text's rest (an entry losing its Driver and Catalog lines),
// and the later save kept that mix.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildSays.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/MountedFile.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TempDir.h"
#include "Tools/fileacl.h"
#include "Tools/filereplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
    namespace DS = Drovo::DriverSupport;

    // Where the saving child is ended by SIGKILL: the in_count-th time it records the step (the
    // step's own thread ends it while the save waits there).
    struct InPlaceKill
    {
        const char* m_step;
        int m_count;
    };

    // Runs in_save in the calling (child) process, ended at in_kill.
    void SaveKilledAt(const InPlaceKill& in_kill, const std::function<void()>& in_save)
    {
        DrovoTest::RunKilledAtStep(in_kill.m_step, in_kill.m_count, in_save);
    }

    // An odbc.ini of in_entries entries of 268 bytes each: 300 make 80 KB, 10,000 make 2.68 MB.
    std::string InPlaceKillOdbcIni(int in_entries)
    {
        std::string text;
        char name[16];
        for (int entry = 0; entry < in_entries; ++entry)
        {
            std::snprintf(name, sizeof(name), "DSN%05d", entry);
            text += std::string("[") + name + "]\nDriver=Corvalyn ODBC Driver\nCatalog=project-" + (name + 3) +
                    "\nDescription=" + std::string(194, static_cast<char>('a' + entry % 26)) + "\n\n";
        }
        return text;
    }

    std::string InPlaceKillRead(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    // The killed save makes the first entry longer, so every byte after it moves; the later one adds
    // an entry at the end.
    const DS::DSDataSourceEntryChange IN_PLACE_KILLED_SAVE{
        "DSN00000",
        {{"Driver", "Corvalyn ODBC Driver"},
         {"Catalog", "project-00000-renamed"},
         {"Description", "The killed save's entry, longer than the one it replaces"}},
        false};
    const DS::DSDataSourceEntryChange IN_PLACE_LATER_SAVE{"Later", {{"Driver", "Corvalyn ODBC Driver"}}, false};

    enum class InPlaceLayout
    {
        HardLink,    // odbc.ini with a second name
        MountedFile, // odbc.ini bound onto a file of its own
    };

    // The kill of trial in_trial of ten: once the copy is placed (nothing yet in place), after
    // chunks spread over the text, before the cut, after the flush.
    InPlaceKill ChooseInPlaceKill(int in_trial, std::size_t in_size)
    {
        const std::size_t chunk = Drovo::Support::FILE_REPLACE_IN_PLACE_CHUNK;
        const int chunks = static_cast<int>((in_size + chunk - 1) / chunk);
        switch (in_trial)
        {
            case 0:
                return {Drovo::Support::FILE_REPLACE_STEP_COPY_PLACED, 1};
            case 8:
                return {Drovo::Support::FILE_REPLACE_STEP_WRITTEN, 1};
            case 9:
                return {Drovo::Support::FILE_REPLACE_STEP_FLUSHED, 1};
            default:
                return {Drovo::Support::FILE_REPLACE_STEP_CHUNK, std::clamp(in_trial * chunks / 8, 1, chunks)};
        }
    }
}

TEST(DSDataSourceFileInPlaceKillTest, ASaveKilledInsideAWriteInPlaceIsFinishedByTheNextSave)
{
#if defined(__SANITIZE_THREAD__)
    // The child's step channel reads on a thread of its own.
    GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
    const struct
    {
        const char* m_name;
        InPlaceLayout m_layout;
        int m_entries;
    } rows[] = {
        {"hard link, 80 KB", InPlaceLayout::HardLink, 300},
        {"hard link, 2.68 MB", InPlaceLayout::HardLink, 10000},
        {"mounted on its own, 80 KB", InPlaceLayout::MountedFile, 300},
        {"mounted on its own, 2.68 MB", InPlaceLayout::MountedFile, 10000},
    };
    constexpr int TRIALS = 10;
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        const std::string oldText = InPlaceKillOdbcIni(row.m_entries);
        const DS::DSEntryTextChange killed = DS::ChangeEntryText(oldText, IN_PLACE_KILLED_SAVE);
        const DS::DSEntryTextChange oldLater = DS::ChangeEntryText(oldText, IN_PLACE_LATER_SAVE);
        const DS::DSEntryTextChange newLater = DS::ChangeEntryText(killed.m_content, IN_PLACE_LATER_SAVE);
        ASSERT_TRUE(killed.m_refusal.empty() && oldLater.m_refusal.empty() && newLater.m_refusal.empty());
        ASSERT_NE(oldText.size(), killed.m_content.size());
        bool tried = true;
        for (int trial = 0; tried && (trial < TRIALS); ++trial)
        {
            SCOPED_TRACE(std::string(row.m_name) + ", trial " + std::to_string(trial));
            const DrovoTest::TempDir folder;
            const InPlaceKill kill = ChooseInPlaceKill(trial, killed.m_content.size());
            const bool nothingInPlaceYet = (Drovo::Support::FILE_REPLACE_STEP_COPY_PLACED == kill.m_step);
            std::string file;   // what the saves are given
            std::string second; // the other name of the file, whose content the saves must change too
            bool killedInside = false;
            bool laterLanded = false;
            if (InPlaceLayout::HardLink == row.m_layout)
            {
                file = folder.Write("odbc.ini", oldText);
                second = folder.Path("odbc.ini.link");
                ASSERT_EQ(0, ::link(file.c_str(), second.c_str()));
                const DrovoTest::PreparedChildRun run = DrovoTest::RunPreparedChild(
                    [] { return std::string(); },
                    [&] { SaveKilledAt(kill, [&] { static_cast<void>(DS::ChangeDataSourceFile(file, IN_PLACE_KILLED_SAVE)); }); });
                killedInside = WIFSIGNALED(run.m_status) && (SIGKILL == WTERMSIG(run.m_status));
                laterLanded =
                    (DS::DSFileChangeOutcome::Landed == DS::ChangeDataSourceFile(file, IN_PLACE_LATER_SAVE).m_outcome);
            }
            else
            {
                second = folder.Write("host/odbc.ini", oldText);
                file = folder.Write("srv/app/.odbc.ini", "");
                const DrovoTest::MountedFileRun run = DrovoTest::RunWithFileMounted(
                    second, file,
                    [&] { SaveKilledAt(kill, [&] { static_cast<void>(DS::ChangeDataSourceFile(file, IN_PLACE_KILLED_SAVE)); }); });
                tried = notTried.Runs(row.m_name, run.m_unavailable);
                if (!tried)
                {
                    continue;
                }
                killedInside = (-1 == run.m_exitCode);
                const DrovoTest::MountedFileRun later = DrovoTest::RunWithFileMounted(
                    second, file,
                    [&]
                    {
                        ::_exit((DS::DSFileChangeOutcome::Landed ==
                                 DS::ChangeDataSourceFile(file, IN_PLACE_LATER_SAVE).m_outcome)
                                    ? 0
                                    : 1);
                    });
                laterLanded = (0 == later.m_exitCode);
            }
            EXPECT_TRUE(killedInside) << "the killed save did not reach its step in the write in place";
            EXPECT_TRUE(laterLanded);
            const std::string& expected = nothingInPlaceYet ? oldLater.m_content : newLater.m_content;
            const std::string left = InPlaceKillRead(second);
            EXPECT_TRUE(expected == left) << (nothingInPlaceYet ? "the old" : "the new")
                                          << " text with the later change, byte for byte; " << left.size()
                                          << " bytes, expected " << expected.size();
            EXPECT_TRUE(Drovo::Support::FindStagedFiles(file).empty()) << "nothing is left beside the file";
            EXPECT_NE(0, ::access((file + ".lock").c_str(), F_OK));
        }
    }
}

namespace
{
    // An account a save runs as, in a child: root as the test runs, or another one with its groups.
    struct InPlaceSaver
    {
        const char* m_name;
        uid_t m_uid;
        gid_t m_gid;
        std::vector<gid_t> m_groups;
    };

    // Makes the calling (child) process in_saver: "" or why not.
    std::string BecomeSaver(const InPlaceSaver& in_saver)
    {
        if (0 == in_saver.m_uid)
        {
            return std::string();
        }
        return ((0 == ::setgroups(in_saver.m_groups.size(), in_saver.m_groups.data())) &&
                (0 == ::setgid(in_saver.m_gid)) && (0 == ::setuid(in_saver.m_uid)))
                   ? std::string()
                   : std::string("the child cannot become ") + in_saver.m_name + ": " + std::strerror(errno);
    }

    // The change in_change of in_file saved by in_saver in a child: its outcome, and its reason
    // after a tab.
    std::string SaveAs(const InPlaceSaver& in_saver, const std::string& in_file,
                       const DS::DSDataSourceEntryChange& in_change)
    {
        const DrovoTest::ChildSaid child = DrovoTest::RunInChildAndHear(
            [&]
            {
                std::string said = BecomeSaver(in_saver);
                if (said.empty())
                {
                    const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(in_file, in_change);
                    said = ((DS::DSFileChangeOutcome::Landed == result.m_outcome) ? "landed" : "not landed") +
                           std::string("\t") + result.m_reason;
                }
                return said;
            });
        return child.m_piped ? child.m_said : "no pipe";
    }

    enum class CrossLayout
    {
        // odbc.ini of one account, group-writable (0664), in a folder of its group (2775): a member
        // writes it in place, as a rename would give the file to the member.
        SharedGroup,
        // A file of its owner alone (0600) that its access ACL lets the member write too, in the same
        // folder: a copy can be given to no group of the owner's, so the owner cannot read the
        // member's.
        AclWriter,
        // A user's ~/.odbc.ini (0600) with a second name (a dotfile hard-linked into a repository),
        // saved by the user and by root running with the user's environment.
        HardLinkedHome,
    };
}

// Before: the copy of a write in place was readable by its saver alone, and trusted only when it
// was the saver's, root's or odbc.ini's owner's. Another account's next save (the file's owner after
// a member, the user after root, root after a member) could not read it, or would not trust it,
// read the mixed text, built on it and answered TRUE: an entry cut for good. Now the copy is given
// the file's group and read bits (root gives it the file's owner), a copy of any account that may
// write the file is trusted, and a save that still cannot read one refuses, naming it, the file as
// it is. odbc.ini then holds the old or the new text with the later change, byte for byte.
TEST(DSDataSourceFileInPlaceKillTest, AnotherAccountsSaveAfterAKilledWriteInPlaceBuildsOnNoMix)
{
#if defined(__SANITIZE_THREAD__)
    // The child's step channel reads on a thread of its own.
    GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
    const DrovoTest::TempDir folder;
    ::chmod(folder.Path().c_str(), 0755);
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    const std::string unavailable = DrovoTest::OtherAccountCannotReach(folder.Path());
    // The member, or the user: "nobody", of its own group. The file's owner in the shared layout: an
    // account of its own group, a member of the shared one too.
    const InPlaceSaver root{"root", 0, 0, {}};
    const InPlaceSaver member{"the member", other.m_uid, other.m_gid, {other.m_gid}};
    const InPlaceSaver owner{"the owner", other.m_uid + 4711, other.m_gid + 4711, {other.m_gid}};
    const struct
    {
        const char* m_name;
        CrossLayout m_layout;
        const InPlaceSaver& m_killed;
        const InPlaceSaver& m_later;
        int m_entries;
    } rows[] = {
        {"shared group layout, the member killed, the owner saves, 80 KB", CrossLayout::SharedGroup, member, owner,
         300},
        {"shared group layout, the member killed, the owner saves, 2.68 MB", CrossLayout::SharedGroup, member, owner,
         10000},
        {"shared group layout, the member killed, root saves, 80 KB", CrossLayout::SharedGroup, member, root, 300},
        {"a hard-linked home file, root killed, the user saves, 80 KB", CrossLayout::HardLinkedHome, root, member, 300},
        {"a hard-linked home file, root killed, the user saves, 2.68 MB", CrossLayout::HardLinkedHome, root, member,
         10000},
        {"a hard-linked home file, the user killed, root saves, 80 KB", CrossLayout::HardLinkedHome, member, root, 300},
        {"a file its ACL lets the member write, the member killed, then the owner, 80 KB", CrossLayout::AclWriter,
         member, owner, 300},
    };
    // Once the copy is placed (nothing in place yet), after the first chunk, midway, before the cut,
    // after the flush.
    constexpr int KILL_TRIALS[] = {0, 1, 4, 8, 9};
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        if (!notTried.Runs(row.m_name, unavailable))
        {
            continue;
        }
        const std::string oldText = InPlaceKillOdbcIni(row.m_entries);
        const DS::DSEntryTextChange killed = DS::ChangeEntryText(oldText, IN_PLACE_KILLED_SAVE);
        const DS::DSEntryTextChange oldLater = DS::ChangeEntryText(oldText, IN_PLACE_LATER_SAVE);
        const DS::DSEntryTextChange newLater = DS::ChangeEntryText(killed.m_content, IN_PLACE_LATER_SAVE);
        const bool closed = (CrossLayout::AclWriter == row.m_layout);
        for (const int trial : KILL_TRIALS)
        {
            const InPlaceKill kill = ChooseInPlaceKill(trial, killed.m_content.size());
            SCOPED_TRACE(std::string(row.m_name) + ", killed at " + kill.m_step + " " + std::to_string(kill.m_count));
            const std::string place = folder.Path("trial");
            std::filesystem::remove_all(place);
            ASSERT_TRUE(std::filesystem::create_directory(place));
            std::string file;
            std::string second; // a second name of the file, where it has one
            if (CrossLayout::HardLinkedHome == row.m_layout)
            {
                ASSERT_EQ(0, ::chown(place.c_str(), member.m_uid, member.m_gid));
                file = folder.Write("trial/.odbc.ini", oldText);
                second = place + "/odbc.ini.repository";
                ASSERT_EQ(0, ::chown(file.c_str(), member.m_uid, member.m_gid));
                ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
                ASSERT_EQ(0, ::link(file.c_str(), second.c_str()));
            }
            else
            {
                ASSERT_EQ(0, ::chown(place.c_str(), owner.m_uid, member.m_gid));
                ASSERT_EQ(0, ::chmod(place.c_str(), 02775));
                file = folder.Write("trial/odbc.ini", oldText);
                ASSERT_EQ(0, ::chown(file.c_str(), owner.m_uid, closed ? owner.m_gid : member.m_gid));
                ASSERT_EQ(0, ::chmod(file.c_str(), closed ? 0600 : 0664));
                const std::string acl = Drovo::Support::FileAclAttribute(
                    {{Drovo::Support::FILE_ACL_USER_OBJ, Drovo::Support::FILE_ACL_READ_WRITE,
                      Drovo::Support::FILE_ACL_NO_ID},
                     {Drovo::Support::FILE_ACL_USER, Drovo::Support::FILE_ACL_READ_WRITE, member.m_uid},
                     {Drovo::Support::FILE_ACL_GROUP_OBJ, 0, Drovo::Support::FILE_ACL_NO_ID},
                     {Drovo::Support::FILE_ACL_MASK, Drovo::Support::FILE_ACL_READ_WRITE,
                      Drovo::Support::FILE_ACL_NO_ID},
                     {Drovo::Support::FILE_ACL_OTHER, 0, Drovo::Support::FILE_ACL_NO_ID}});
                if (closed &&
                    (0 != ::setxattr(file.c_str(), Drovo::Support::FILE_ACL_ATTRIBUTE, acl.data(), acl.size(), 0)))
                {
                    notTried.Runs(row.m_name,
                                  std::string("the file system keeps no access ACL: ") + std::strerror(errno));
                    break;
                }
            }
            const DrovoTest::PreparedChildRun run = DrovoTest::RunPreparedChild(
                [&] { return BecomeSaver(row.m_killed); },
                [&] {
                    SaveKilledAt(kill,
                                 [&] { static_cast<void>(DS::ChangeDataSourceFile(file, IN_PLACE_KILLED_SAVE)); });
                });
            ASSERT_EQ("", run.m_unavailable);
            ASSERT_TRUE(WIFSIGNALED(run.m_status) && (SIGKILL == WTERMSIG(run.m_status)))
                << "the killed save did not reach its step in the write in place";
            const std::string left = InPlaceKillRead(file);

            const std::string said = SaveAs(row.m_later, file, IN_PLACE_LATER_SAVE);

            const bool nothingInPlaceYet = (Drovo::Support::FILE_REPLACE_STEP_COPY_PLACED == kill.m_step);
            const std::string& expected = nothingInPlaceYet ? oldLater.m_content : newLater.m_content;
            std::string now = InPlaceKillRead(file);
            std::vector<std::string> beside = Drovo::Support::FindStagedFiles(file);
            if (closed)
            {
                // The owner cannot read the member's copy. Where the file may hold that write's mix,
                // its save refuses, naming the copy and its account, and builds on nothing; the
                // member's next save then finishes the write and makes its change.
                const bool mixed = (left != oldText) && (left != killed.m_content);
                if (mixed || !said.starts_with("landed"))
                {
                    EXPECT_TRUE(said.starts_with("not landed\t")) << said;
                    ASSERT_EQ(1u, beside.size());
                    EXPECT_NE(std::string::npos, said.find(beside.front())) << said;
                    EXPECT_NE(std::string::npos, said.find("(uid " + std::to_string(member.m_uid) + ")")) << said;
                    EXPECT_TRUE(left == now) << "the file is left as it is";
                }
                EXPECT_TRUE(SaveAs(member, file, IN_PLACE_LATER_SAVE).starts_with("landed"));
                now = InPlaceKillRead(file);
                beside = Drovo::Support::FindStagedFiles(file);
            }
            else
            {
                EXPECT_TRUE(said.starts_with("landed")) << said;
            }
            EXPECT_TRUE(expected == now) << (nothingInPlaceYet ? "the old" : "the new")
                                         << " text with the later change, byte for byte; " << now.size()
                                         << " bytes, expected " << expected.size();
            if (!second.empty())
            {
                EXPECT_TRUE(now == InPlaceKillRead(second));
            }
            EXPECT_TRUE(beside.empty()) << "nothing is left beside the file: " << beside.front();
        }
    }
}

namespace
{
    // A save that adds an entry of some 4 KB: its write in place first grows the file by that much
    // with line ends.
    DS::DSDataSourceEntryChange GrowingSave()
    {
        DS::DSDataSourceEntryChange change{"Grown", {{"Driver", "Corvalyn ODBC Driver"}}, false};
        for (int key = 0; key < 8; ++key)
        {
            change.m_lines.emplace_back("Note" + std::to_string(key), std::string(500, static_cast<char>('k' + key)));
        }
        return change;
    }
}

// Before: a longer text written in place first grows the file with line ends to its length, and a
// kill inside that growth left a copy larger than twice the file as it stood (the old text and part
// of the padding); the next save judged it by that and dropped it unread, and odbc.ini kept the old
// text followed by blank lines for good. Now such a copy is judged by the length its write was
// making: the next save finishes the write, then makes its own change.
TEST(DSDataSourceFileInPlaceKillTest, ASaveKilledWhileItGrewTheFileIsFinishedByTheNextSave)
{
#if defined(__SANITIZE_THREAD__)
    // The child's step channel reads on a thread of its own.
    GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
    const DS::DSDataSourceEntryChange grown = GrowingSave();
    // 30 kills at 80 KB, 10 at 670 KB.
    for (const auto& [entries, kills] : {std::pair{300, 30}, std::pair{2500, 10}})
    {
        const std::string oldText = InPlaceKillOdbcIni(entries);
        const DS::DSEntryTextChange killed = DS::ChangeEntryText(oldText, grown);
        const DS::DSEntryTextChange expected = DS::ChangeEntryText(killed.m_content, IN_PLACE_LATER_SAVE);
        ASSERT_TRUE(killed.m_refusal.empty() && expected.m_refusal.empty());
        const std::size_t growth = killed.m_content.size() - oldText.size();
        ASSERT_GT(growth, 4000u);
        int blankLinesLeft = 0;
        for (int kill = 0; kill < kills; ++kill)
        {
            // A kill inside the one write that grows the file leaves part of the padding: as many
            // line ends as the kernel wrote before it stopped the write, from one to nearly all.
            const std::size_t padded = growth * static_cast<std::size_t>(kill + 1) / (kills + 1);
            SCOPED_TRACE(std::to_string(entries) + " entries, killed after " + std::to_string(padded) + " of " +
                         std::to_string(growth) + " line ends");
            const DrovoTest::TempDir folder;
            const std::string file = folder.Write("odbc.ini", oldText);
            ASSERT_EQ(0, ::link(file.c_str(), folder.Path("odbc.ini.link").c_str())); // written in place
            const DrovoTest::PreparedChildRun run = DrovoTest::RunPreparedChild(
                [] { return std::string(); },
                [&]
                {
                    SaveKilledAt({Drovo::Support::FILE_REPLACE_STEP_COPY_PLACED, 1},
                                 [&] { static_cast<void>(DS::ChangeDataSourceFile(file, grown)); });
                });
            ASSERT_TRUE(WIFSIGNALED(run.m_status) && (SIGKILL == WTERMSIG(run.m_status)))
                << "the killed save did not place its copy";
            {
                std::ofstream grow(file, std::ios::binary | std::ios::app);
                grow << std::string(padded, '\n');
            }

            const DS::DSFileChangeResult later = DS::ChangeDataSourceFile(file, IN_PLACE_LATER_SAVE);

            EXPECT_EQ(DS::DSFileChangeOutcome::Landed, later.m_outcome) << later.m_reason;
            const std::string now = InPlaceKillRead(file);
            blankLinesLeft += (expected.m_content == now) ? 0 : 1;
            EXPECT_TRUE(expected.m_content == now)
                << "the grown text with the later change, byte for byte; " << now.size() << " bytes, expected "
                << expected.m_content.size() << (now.starts_with(oldText) ? " (the old text and blank lines)" : "");
            EXPECT_TRUE(Drovo::Support::FindStagedFiles(file).empty()) << "nothing is left beside the file";
        }
        EXPECT_EQ(0, blankLinesLeft) << "of " << kills << " kills inside the growth, at " << entries << " entries";
    }
}

namespace
{
    // What another account leaves at a name beside odbc.ini.
    enum class StrayFile
    {
        Lock,             // odbc.ini.lock of a co-user who may not write odbc.ini, made as its umask makes files
        WritableCopy,     // a writer's 0600 file at a copy's name, its identity the one the name records
        ReadOnlyNotACopy, // a writer's 0400 file at a copy's name holding no copy, which others cannot read
    };

    // Who acts on what the refusal says.
    enum class StrayRemedy
    {
        None,            // the save goes on without it
        OwnerRemoves,    // the saving account removes it, as the refusal says
        StrayOwnerRemoves, // the account that made it removes it
        RootRemoves,     // root removes it
    };

    // in_do in a child that became in_saver: what it says, or why it could not.
    std::string DoAs(const InPlaceSaver& in_saver, const std::function<std::string()>& in_do)
    {
        const DrovoTest::ChildSaid child = DrovoTest::RunInChildAndHear(
            [&]
            {
                const std::string become = BecomeSaver(in_saver);
                return become.empty() ? in_do() : become;
            });
        return child.m_piped ? child.m_said : "no pipe";
    }

    // Makes, as the calling account, a file of in_mode holding in_text in the folder of in_file and
    // names it as a copy of a write in place is named, with its own identity: the name, or "" when
    // it cannot.
    std::string PlantAtACopysName(const std::string& in_file, const std::string& in_text, mode_t in_mode)
    {
        const std::string made = in_file + ".made";
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, in_mode);
        if ((fd < 0) || (static_cast<ssize_t>(in_text.size()) != ::write(fd, in_text.data(), in_text.size())))
        {
            return std::string();
        }
        ::close(fd);
        const std::string identity = DrovoTest::MadeFileIdentity(made);
        const std::string name = in_file + Drovo::Support::FILE_REPLACE_IN_PLACE_INFIX + identity;
        return (!identity.empty() && (0 == ::rename(made.c_str(), name.c_str()))) ? name : std::string();
    }
}

// Before: in a group's shared folder with the sticky bit (3775), a co-user who may not write odbc.ini
// made odbc.ini.lock, and every save of odbc.ini's owner was refused naming another account's file,
// with no remedy, which the owner could not remove anyway; a writer's 0600 file at a copy's name
// refused the other writers' saves "until a save of that account or of root finishes that write",
// which both answered TRUE and left it. Now a file at a copy's name with rights no save gives its
// copy is left and the save goes on; anything else a save cannot use and did not make is refused
// once, naming the file, its account and who may remove it, and that remedy ends the refusals.
TEST(DSDataSourceFileInPlaceKillTest, AStrayFileOfAnotherAccountStallsNoSavePastARefusalNamingItsRemedy)
{
    const DrovoTest::TempDir folder;
    ::chmod(folder.Path().c_str(), 0755);
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    const std::string unavailable = DrovoTest::OtherAccountCannotReach(folder.Path());
    // Both members of the shared group (the other account's own).
    const InPlaceSaver coUser{"the co-user", other.m_uid, other.m_gid, {other.m_gid}};
    const InPlaceSaver owner{"the owner", other.m_uid + 4711, other.m_gid + 4711, {other.m_gid}};
    const struct
    {
        const char* m_name;
        StrayFile m_stray;
        mode_t m_folderMode;
        StrayRemedy m_remedy;
    } rows[] = {
        {"a co-user's lock in a sticky folder, removed by the co-user", StrayFile::Lock, 03775,
         StrayRemedy::StrayOwnerRemoves},
        {"a co-user's lock in a sticky folder, removed by root", StrayFile::Lock, 03775, StrayRemedy::RootRemoves},
        {"a co-user's lock in a folder without the sticky bit, removed by the owner", StrayFile::Lock, 02775,
         StrayRemedy::OwnerRemoves},
        {"a writer's 0600 file at a copy's name", StrayFile::WritableCopy, 03775, StrayRemedy::None},
        {"a writer's 0400 file at a copy's name, removed by the writer", StrayFile::ReadOnlyNotACopy, 03775,
         StrayRemedy::StrayOwnerRemoves},
        {"a writer's 0400 file at a copy's name, removed by root", StrayFile::ReadOnlyNotACopy, 03775,
         StrayRemedy::RootRemoves},
    };
    const std::string oldText = "[Sales]\nDriver=Corvalyn ODBC Driver\nCatalog=sales\n";
    DrovoTest::RowsNotTried notTried;
    for (const auto& row : rows)
    {
        if (!notTried.Runs(row.m_name, unavailable))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const std::string place = folder.Path("trial");
        std::filesystem::remove_all(place);
        ASSERT_TRUE(std::filesystem::create_directory(place));
        ASSERT_EQ(0, ::chown(place.c_str(), 0, other.m_gid));
        ASSERT_EQ(0, ::chmod(place.c_str(), row.m_folderMode));
        const std::string file = folder.Write("trial/odbc.ini", oldText);
        ASSERT_EQ(0, ::chown(file.c_str(), owner.m_uid, other.m_gid));
        // The co-user may write it through the group, but for the lock's rows.
        ASSERT_EQ(0, ::chmod(file.c_str(), (StrayFile::Lock == row.m_stray) ? 0644 : 0664));
        const std::string stray = DoAs(
            coUser,
            [&]
            {
                if (StrayFile::Lock == row.m_stray)
                {
                    const int fd = ::open((file + ".lock").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                    return (fd >= 0) ? (::close(fd), file + ".lock") : std::string();
                }
                return (StrayFile::WritableCopy == row.m_stray)
                           ? PlantAtACopysName(file, "notes of my own\n", 0600)
                           : PlantAtACopysName(file, "not a copy at all\n", 0400);
            });
        ASSERT_TRUE(stray.starts_with(place + "/")) << "the co-user could not make it: " << stray;

        const std::string refused = SaveAs(owner, file, IN_PLACE_LATER_SAVE);

        if (StrayRemedy::None == row.m_remedy)
        {
            EXPECT_TRUE(refused.starts_with("landed")) << "the save goes on without it: " << refused;
            EXPECT_EQ(0, ::access(stray.c_str(), F_OK)) << "it stays";
            continue;
        }
        // One refusal naming the file, its account and who may remove it.
        EXPECT_TRUE(refused.starts_with("not landed\t")) << refused;
        EXPECT_NE(std::string::npos, refused.find(stray)) << refused;
        EXPECT_NE(std::string::npos, refused.find("(uid " + std::to_string(coUser.m_uid) + ")")) << refused;
        const std::string remedy = (StrayFile::Lock == row.m_stray) ? ("rm " + stray) : "that account or root may remove it";
        EXPECT_NE(std::string::npos, refused.find(remedy)) << refused;
        if (StrayRemedy::OwnerRemoves == row.m_remedy)
        {
            EXPECT_NE(std::string::npos, refused.find("remove it (rm " + stray + ")")) << refused;
        }
        else if (StrayFile::Lock == row.m_stray)
        {
            EXPECT_NE(std::string::npos, refused.find("or root can")) << refused;
        }
        EXPECT_EQ(oldText, InPlaceKillRead(file)) << "the file is left as it is";
        if (StrayFile::ReadOnlyNotACopy == row.m_stray)
        {
            // Its own account's save goes on and leaves it: no save made it.
            EXPECT_TRUE(SaveAs(coUser, file, IN_PLACE_LATER_SAVE).starts_with("landed"));
            EXPECT_EQ(0, ::access(stray.c_str(), F_OK));
        }
        // The remedy the refusal names, by whom it names.
        const auto removeAs = [&](const InPlaceSaver& in_who)
        { return DoAs(in_who, [&] { return (0 == ::unlink(stray.c_str())) ? std::string("removed") : std::string(std::strerror(errno)); }); };
        const std::string removed = (StrayRemedy::RootRemoves == row.m_remedy)
                                        ? ((0 == ::unlink(stray.c_str())) ? std::string("removed") : std::strerror(errno))
                                        : removeAs((StrayRemedy::OwnerRemoves == row.m_remedy) ? owner : coUser);
        ASSERT_EQ("removed", removed);

        const std::string said = SaveAs(owner, file, IN_PLACE_LATER_SAVE);

        EXPECT_TRUE(said.starts_with("landed")) << said;
        EXPECT_NE(std::string::npos, InPlaceKillRead(file).find("[Later]")) << "the save landed";
        EXPECT_TRUE(Drovo::Support::FindStagedFiles(file).empty());
    }
}
