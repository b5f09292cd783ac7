// A change of odbc.ini lands whole or the file stays byte for byte as it was. The writes here do
// what unixODBC's profile functions do to the file (rewrite it in place through its path) and go
// wrong in every way a rewrite can: cut short, losing another entry, refused half-way, raising,
// followed by a later file that fails; through a symbolic link; on a file this account cannot
// read; with no room for the copy that would put the file back.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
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

    // As unixODBC writes: the whole file afresh, in place, through the path (and so through a link);
    // in_keep bytes at most reach the file, as on a file system that fills up.
    void RewriteInPlace(const std::string& in_path, const std::string& in_content,
                        std::size_t in_keep = std::string::npos)
    {
        std::FILE* file = std::fopen(in_path.c_str(), "w");
        ASSERT_NE(nullptr, file) << in_path;
        const std::string written = in_content.substr(0, in_keep);
        std::fwrite(written.data(), 1, written.size(), file);
        std::fclose(file);
    }

    constexpr const char* FILE_CHANGE_BEFORE = "; written by hand\n"
                                               "[ODBC Data Sources]\n"
                                               "Older = Corvalyn ODBC Driver\n"
                                               "\n"
                                               "[Older]\n"
                                               "Driver = Corvalyn ODBC Driver\n"
                                               "Catalog = older-project\n"
                                               "\n"
                                               "[Sales]\n"
                                               "Driver=Corvalyn ODBC Driver\n"
                                               "Catalog=old-project\n";

    // The file as unixODBC leaves it once [Sales] is written afresh: comments gone, blanks
    // around "=" gone, the section moved to the end.
    constexpr const char* FILE_CHANGE_AFTER = "[ODBC Data Sources]\n"
                                              "Older=Corvalyn ODBC Driver\n"
                                              "\n"
                                              "[Older]\n"
                                              "Driver=Corvalyn ODBC Driver\n"
                                              "Catalog=older-project\n"
                                              "\n"
                                              "[Sales]\n"
                                              "Driver=Corvalyn ODBC Driver\n"
                                              "Catalog=new-project\n"
                                              "Description=The new one, which takes more room than the old one\n"
                                              "\n";

    const DS::DSDataSourceEntryChange FILE_CHANGE_SALES{
        "Sales",
        {{"Driver", "Corvalyn ODBC Driver"}, {"Catalog", "new-project"}, {"Description", "The new one, which takes more room than the old one"}},
        false};

    class DSDataSourceFileChangeTest : public ::testing::Test
    {
    protected:
        // Everything in the folder but the lock file: a change leaves no copy behind.
        std::vector<std::string> Entries() const
        {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            {
                const std::string name = entry.path().filename().string();
                if (!name.ends_with(".lock"))
                {
                    names.push_back(name);
                }
            }
            std::sort(names.begin(), names.end());
            return names;
        }

        DrovoTest::TempDir m_folder;
    };

    TEST_F(DSDataSourceFileChangeTest, AChangeThatDoesNotLandWholeLeavesTheFileAsItWas)
    {
        struct Case
        {
            const char* m_name;
            // What the installer's calls do to the file at the path the change is given.
            std::function<bool(const std::string& in_path)> m_write;
            std::function<void()> m_landed;
            DS::DSFileChangeOutcome m_outcome;
            bool m_raises;
        };
        const std::string after = FILE_CHANGE_AFTER;
        const auto cut = [after](const std::string& in_path)
        {
            RewriteInPlace(in_path, after, after.size() - 20);
            return true;
        };
        const Case cases[] = {
            {"a rewrite cut short", cut, {}, DS::DSFileChangeOutcome::Failed, false},
            {"an older entry lost by a rewrite of another writer",
             [after](const std::string& in_path)
             {
                 RewriteInPlace(in_path, after.substr(after.find("[Sales]")));
                 return true;
             },
             {},
             DS::DSFileChangeOutcome::Failed,
             false},
            {"a value of the entry cut",
             [after](const std::string& in_path)
             {
                 RewriteInPlace(in_path, after.substr(0, after.find("new-project")) + "new-proj\n");
                 return true;
             },
             {},
             DS::DSFileChangeOutcome::Failed,
             false},
            {"a call refused after part of the entry was written",
             [cut](const std::string& in_path) { return !cut(in_path); },
             {},
             DS::DSFileChangeOutcome::Refused,
             false},
            {"a call that raises after part of the entry was written",
             [cut](const std::string& in_path) -> bool
             {
                 cut(in_path);
                 throw std::runtime_error("raised");
             },
             {},
             DS::DSFileChangeOutcome::Failed,
             true},
            {"a later file of the save that cannot be written",
             [after](const std::string& in_path)
             {
                 RewriteInPlace(in_path, after);
                 return true;
             },
             [] { throw std::runtime_error("raised"); }, DS::DSFileChangeOutcome::Failed, true},
        };
        const std::string before = FILE_CHANGE_BEFORE;
        for (const bool throughLink : {false, true})
        {
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.m_name) + (throughLink ? ", through a symbolic link" : ""));
                const std::string file = m_folder.Write("odbc.ini", before);
                ::chmod(file.c_str(), 0640);
                std::string path = file;
                if (throughLink)
                {
                    path = m_folder.Path("link.ini");
                    std::filesystem::remove(path);
                    std::filesystem::create_symlink("odbc.ini", path);
                }
                DS::DSFileChangeResult result;
                const auto change = [&]
                {
                    result = DS::ChangeDataSourceFile(
                        path, FILE_CHANGE_SALES, [&] { return c.m_write(path); }, c.m_landed);
                };
                if (c.m_raises)
                {
                    EXPECT_THROW(change(), std::runtime_error);
                }
                else
                {
                    change();
                    EXPECT_EQ(c.m_outcome, result.m_outcome);
                }
                if (DS::DSFileChangeOutcome::Failed == result.m_outcome)
                {
                    EXPECT_NE(std::string::npos, result.m_reason.find("does not read back whole; the file was put "
                                                                      "back as it was"))
                        << result.m_reason;
                }
                EXPECT_EQ(before, FileChangeContent(path).value_or("<none>"));
                EXPECT_EQ(before, FileChangeContent(file).value_or("<none>"));
                EXPECT_EQ(throughLink, std::filesystem::is_symlink(path));
                struct stat status = {};
                ASSERT_EQ(0, ::stat(file.c_str(), &status));
                EXPECT_EQ(0640u, status.st_mode & 07777);
                EXPECT_EQ(throughLink ? (std::vector<std::string>{"link.ini", "odbc.ini"})
                                      : (std::vector<std::string>{"odbc.ini"}),
                          Entries());
            }
        }
    }

    TEST_F(DSDataSourceFileChangeTest, ChangesAsUnixOdbcWritesThemLand)
    {
        const std::string file = m_folder.Write("odbc.ini", FILE_CHANGE_BEFORE);
        const DS::DSFileChangeResult saved = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES,
                                                                      [&file]
                                                                      {
                                                                          RewriteInPlace(file, FILE_CHANGE_AFTER);
                                                                          return true;
                                                                      });
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed, saved.m_outcome) << saved.m_reason;
        EXPECT_EQ(FILE_CHANGE_AFTER, FileChangeContent(file).value_or("<none>"));
        EXPECT_EQ(std::vector<std::string>{"odbc.ini"}, Entries());

        // A removal, the name in other letter case; and one from a file not there yet.
        const std::string removed = "[ODBC Data Sources]\nOlder=Corvalyn ODBC Driver\n\n[Older]\nDriver=Corvalyn ODBC "
                                    "Driver\nCatalog=older-project\n\n";
        const DS::DSFileChangeResult removal = DS::ChangeDataSourceFile(file, {"SALES", {}, true},
                                                                        [&]
                                                                        {
                                                                            RewriteInPlace(file, removed);
                                                                            return true;
                                                                        });
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed, removal.m_outcome) << removal.m_reason;
        const std::string absent = m_folder.Path("absent.ini");
        EXPECT_EQ(DS::DSFileChangeOutcome::Landed,
                  DS::ChangeDataSourceFile(absent, {"Sales", {}, true}, [] { return true; }).m_outcome);
        EXPECT_FALSE(std::filesystem::exists(absent));
    }

    TEST_F(DSDataSourceFileChangeTest, AFileTheChangeMadeAndCutIsRemovedAgain)
    {
        const std::string file = m_folder.Path("odbc.ini");
        const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES,
                                                                       [&file]
                                                                       {
                                                                           RewriteInPlace(file, "[Sales]\nDriver=Corv");
                                                                           return true;
                                                                       });
        EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
        EXPECT_FALSE(std::filesystem::exists(file));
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
        bool called = false;
        const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES,
                                                                       [&]
                                                                       {
                                                                           called = true;
                                                                           RewriteInPlace(file, "[Sales]\n");
                                                                           return true;
                                                                       });
        ::chmod(file.c_str(), 0600);
        EXPECT_FALSE(called);
        EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
        EXPECT_NE(std::string::npos, result.m_reason.find("Permission denied: it cannot be read")) << result.m_reason;
        EXPECT_EQ(FILE_CHANGE_BEFORE, FileChangeContent(file).value_or("<none>"));
    }

    // A file-size limit stops writes as a full file system does (EFBIG for ENOSPC): the copy that
    // would put the file back cannot be made, or the rewrite is cut.
    TEST_F(DSDataSourceFileChangeTest, AFileSystemWithoutRoomRefusesTheChangeOrPutsTheFileBack)
    {
        const std::string before = FILE_CHANGE_BEFORE;
        struct Case
        {
            const char* m_name;
            rlim_t m_limit;
            bool m_called;
            const char* m_reason;
        };
        const Case cases[] = {
            {"no room for the copy", before.size() / 2, false,
             "File too large: no copy of it could be made beside it, to put it back should the save fail"},
            {"room for the copy, not for the new entry", before.size(), true,
             "File too large; the file was put back as it was"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string file = m_folder.Write("odbc.ini", before);
            bool called = false;
            struct rlimit saved = {};
            ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limited = saved;
            limited.rlim_cur = c.m_limit;
            ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
            const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, FILE_CHANGE_SALES,
                                                                           [&]
                                                                           {
                                                                               called = true;
                                                                               RewriteInPlace(file, FILE_CHANGE_AFTER);
                                                                               return true;
                                                                           });
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
            EXPECT_EQ(c.m_called, called);
            EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
            EXPECT_EQ(c.m_reason, result.m_reason);
            EXPECT_EQ(before, FileChangeContent(file).value_or("<none>"));
            EXPECT_EQ(std::vector<std::string>{"odbc.ini"}, Entries());
        }
    }

    // Threads of one process share the record lock of their process: the process's own lock makes
    // them take turns. Each write reads the file, adds its section and rewrites it, as unixODBC does;
    // none may run while another runs, and no section may be lost.
    TEST_F(DSDataSourceFileChangeTest, ThreadsOfOneProcessTakeTurnsAndKeepEverySection)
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
                const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(
                    file, {name, {{"Driver", "Corvalyn ODBC Driver"}}, false},
                    [&]
                    {
                        const int now = ++inside;
                        int seen = most.load();
                        while ((now > seen) && !most.compare_exchange_weak(seen, now))
                        {
                        }
                        const std::string content = FileChangeContent(file).value_or("");
                        RewriteInPlace(file, content + "[" + name + "]\nDriver=Corvalyn ODBC Driver\n");
                        --inside;
                        return true;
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
    }
}
