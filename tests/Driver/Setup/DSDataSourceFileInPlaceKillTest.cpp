// A save written into odbc.ini itself (a hard-linked odbc.ini, one mounted on its own as a container
// mounts it), its process killed inside that write: the next save finishes the killed one's write
// from the copy it kept, then makes its own change, so that odbc.ini holds the old text or the new
// one with the later change, byte for byte, and nothing is left beside it. Before, the kill left the
// new text's first chunks with the old text's rest (an entry losing its Driver and Catalog lines),
// and the later save kept that mix.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/MountedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TempDir.h"
#include "Tools/filereplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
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
