// Connection logs written from many threads at once: each connection's lines are made and masked
// outside every lock the connections share, and only written under the log files' lock, so the
// lines of several connections, of one connection shared by threads, and of a connection whose log
// settings change meanwhile must each arrive whole and once; and a fork while the threads log
// must leave a child that can log on every connection and end. Run under ThreadSanitizer too.
#include "DriverSupport/Core/DSLogger.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::DriverSupport::DSLogger;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::Settings;

    // Each of these connections has one thread of its own. With the two shared writers and the
    // reconfiguring thread, seven threads run in the first test.
    constexpr int THREADED_OWN_CONNECTIONS = 4;
    constexpr int THREADED_SHARED_WRITERS = 2;
    constexpr int THREADED_LINES = 400;
    // Even changes move the shared log to the second folder and odd ones back, so the last change,
    // number 39, leaves it in the first.
    constexpr int THREADED_RECONFIGURATIONS = 40;

    std::string ThreadedLogText(const std::string& in_path)
    {
        std::ifstream file(in_path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // How often each "<in_tag> <thread> line <n>" occurs in in_text; out_ordered stays true while
    // each thread's lines come in their own order.
    void CountThreadedLines(const std::string& in_text, const std::string& in_tag,
                            std::map<std::pair<int, int>, int>& io_counts, bool& out_ordered)
    {
        std::istringstream stream(in_text);
        std::string line;
        // The lowest number each thread may show next; a thread not seen before starts at 0.
        std::map<int, int> next;
        while (std::getline(stream, line))
        {
            // The colon and space in front tie the tag to the start of the message, so the same
            // word elsewhere in the line is not taken for it.
            const std::size_t at = line.find(": " + in_tag + " ");
            if (std::string::npos == at)
            {
                continue;
            }
            int thread = -1;
            int number = -1;
            // Seven characters for %7s and the closing zero; the two sizes must change together.
            char tail[8] = {};
            const std::string format = ": " + in_tag + " %d line %d%7s";
            // Two converted numbers are enough, as the text after them is optional. A line torn
            // inside its numbers is skipped here and shows up later as a missing entry.
            if (2 > std::sscanf(line.c_str() + at, format.c_str(), &thread, &number, tail))
            {
                continue;
            }
            // A lost line leaves no entry and a doubled one gives a count of 2, so callers check
            // both the size of the map and each count.
            ++io_counts[{thread, number}];
            if (next[thread] > number)
            {
                out_ordered = false;
            }
            next[thread] = number + 1;
        }
    }

    std::unique_ptr<DSLogger> MakeThreadedLogger(const std::string& in_name, const std::string& in_folder)
    {
        auto logger = std::make_unique<DSLogger>(drovo_wstring::CreateFromUTF8(in_name));
        // The level lets LogTrace lines through, and the large size limit keeps all lines of a
        // test in the one file that is read back.
        logger->UpdateLogSettings(Settings({{"LogLevel", "6"}, {"LogPath", in_folder.c_str()}, {"LogFileSize", "1G"}}));
        return logger;
    }

    TEST(DSLoggerThreadsTest, ConnectionsLoggingFromThreadsLoseAndMixNoLineWhileOneIsReconfigured)
    {
        // Declared before the loggers, so the folders are destroyed after them.
        DrovoTest::TempDir first;
        DrovoTest::TempDir second;
        std::vector<std::unique_ptr<DSLogger>> own;
        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            own.push_back(MakeThreadedLogger("own_" + std::to_string(connection) + ".log", first.Path()));
        }
        std::unique_ptr<DSLogger> shared = MakeThreadedLogger("shared.log", first.Path());

        // Holds all threads until the last one has been created, so that they really overlap and
        // the first is not done before the others begin.
        std::latch start(1);
        std::vector<std::thread> threads;
        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            // The connection number is captured by value because the loop variable changes and
            // ends while the thread runs. The captures by reference are valid because the threads
            // are joined in this scope.
            threads.emplace_back(
                [&, connection]
                {
                    start.wait();
                    for (int line = 0; line < THREADED_LINES; ++line)
                    {
                        own[static_cast<std::size_t>(connection)]->LogTrace(
                            "Drovo::DriverSupport", "Test", "Own", "own %d line %d with the text of a statement",
                            connection, line);
                    }
                });
        }
        for (int writer = 0; writer < THREADED_SHARED_WRITERS; ++writer)
        {
            // Both writers use the same logger, so their lines meet each other as well as the
            // change of folder made by the next thread.
            threads.emplace_back(
                [&, writer]
                {
                    start.wait();
                    for (int line = 0; line < THREADED_LINES; ++line)
                    {
                        shared->LogInfo("Drovo::DriverSupport", "Test", "Shared", "shared %d line %d end", writer,
                                        line);
                    }
                });
        }
        threads.emplace_back(
            [&]
            {
                start.wait();
                for (int change = 0; change < THREADED_RECONFIGURATIONS; ++change)
                {
                    const std::string& folder = (0 == change % 2) ? second.Path() : first.Path();
                    shared->UpdateLogSettings(
                        Settings({{"LogLevel", "6"}, {"LogPath", folder.c_str()}, {"LogFileSize", "1G"}}));
                }
            });
        start.count_down();
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        // Destroys the loggers after the joins, when no thread uses them, and before the files are
        // read.
        own.clear();
        shared.reset();

        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            std::map<std::pair<int, int>, int> counts;
            bool ordered = true;
            CountThreadedLines(ThreadedLogText(first.Path("own_" + std::to_string(connection) + ".log")), "own", counts,
                               ordered);
            // One entry for each line number, 400 in all; a smaller size means lost or torn lines.
            EXPECT_EQ(static_cast<std::size_t>(THREADED_LINES), counts.size()) << "connection " << connection;
            EXPECT_TRUE(ordered) << "connection " << connection;
            for (const auto& [line, count] : counts)
            {
                // The first half of the key is the connection named in the line, so a line that
                // landed in another connection's file is caught here.
                EXPECT_EQ(connection, line.first);
                EXPECT_EQ(1, count) << "line " << line.second;
            }
        }
        // The shared connection's lines are in one folder or the other, each once.
        std::map<std::pair<int, int>, int> counts;
        bool ordered = true;
        // The texts of both folders are joined one after the other, so line numbers can go back
        // where the second begins. That is why the order is not checked for the shared log.
        CountThreadedLines(ThreadedLogText(first.Path("shared.log")) + ThreadedLogText(second.Path("shared.log")),
                           "shared", counts, ordered);
        // Two writers with 400 lines each give 800 entries over both files.
        EXPECT_EQ(static_cast<std::size_t>(THREADED_SHARED_WRITERS * THREADED_LINES), counts.size());
        for (const auto& [line, count] : counts)
        {
            EXPECT_EQ(1, count) << "writer " << line.first << " line " << line.second;
        }
    }

    // Fork takes the loggers' and the log files' locks: whatever the other threads are doing in
    // their logs at the fork, the child finds both free and logs on every connection.
    TEST(DSLoggerThreadsTest, AChildOfForkWhileThreadsLogCanLogOnEveryConnectionAndEnd)
    {
        constexpr int FORK_LOGGING_CHILDREN = 20;
        DrovoTest::TempDir folder;
        std::vector<std::unique_ptr<DSLogger>> loggers;
        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            loggers.push_back(MakeThreadedLogger("fork_" + std::to_string(connection) + ".log", folder.Path()));
        }
        std::atomic<bool> stop{false};
        // Counts finished lines of all threads together. The main thread uses it to see that
        // logging is still going on.
        std::atomic<int> logged{0};
        std::vector<std::thread> threads;
        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            threads.emplace_back(
                [&, connection]
                {
                    while (!stop.load())
                    {
                        loggers[static_cast<std::size_t>(connection)]->LogTrace(
                            "Drovo::DriverSupport", "Test", "Parent", "parent %d line %d", connection, logged.load());
                        // Raised after the write, so the count never runs ahead of the lines.
                        logged.fetch_add(1);
                    }
                });
        }
        DrovoTest::ForkChildEnds ends;
        std::vector<int> endedChildren;
        for (int index = 0; index < FORK_LOGGING_CHILDREN; ++index)
        {
            // Every fork lands among lines being written: the threads have written since the last.
            const int before = logged.load();
            // With 100 lines logged before, the fork waits for 104. The four lines may come from
            // any of the threads.
            while (logged.load() < before + THREADED_OWN_CONNECTIONS)
            {
                std::this_thread::yield();
            }
            // Only the calling thread goes on in the child. A lock held by one of the others at
            // this moment would stay locked there for good unless the fork handling releases it.
            const pid_t child = fork();
            if (0 == child)
            {
                // Goes through every logger, since one whose lock was left taken would block the
                // child right here.
                for (const std::unique_ptr<DSLogger>& logger : loggers)
                {
                    logger->LogTrace("Drovo::DriverSupport", "Test", "Child", "child %d wrote", index);
                }
                // Ends the child without exit handlers and without flushing output buffers copied
                // from the parent, and keeps it from going on with the loop and forking children
                // itself.
                _exit(0);
            }
            ASSERT_LT(0, child);
            // Only children that ended in time are looked for in the logs; the others are counted
            // in ends and judged after the loop.
            if (ends.Wait(child, std::chrono::seconds(60)))
            {
                endedChildren.push_back(index);
            }
        }
        stop.store(true);
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        // Closes the logs before they are read, and only after the writing threads are joined.
        loggers.clear();
        EXPECT_EQ(0, ends.m_hung) << "children that hung";
        EXPECT_EQ(0, ends.m_failed) << "children that crashed";
        // Children stuck in the sanitizer are tolerated, but not all 20 of them: at least one must
        // have got past it for the test to say anything.
        EXPECT_GT(FORK_LOGGING_CHILDREN, ends.m_inSanitizer) << "children that waited in the sanitizer's runtime";
        for (int connection = 0; connection < THREADED_OWN_CONNECTIONS; ++connection)
        {
            const std::string text = ThreadedLogText(folder.Path("fork_" + std::to_string(connection) + ".log"));
            for (const int index : endedChildren)
            {
                // The word after the number keeps child 1 from being found in the line of child
                // 11, and the line end shows that the line arrived whole.
                EXPECT_NE(std::string::npos, text.find("child " + std::to_string(index) + " wrote\r\n"))
                    << "connection " << connection << ", child " << index;
            }
        }
    }
}
