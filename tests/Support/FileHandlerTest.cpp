// The rotating log writer: setting parsers, rotated names, rotation with and without extension,
// restarts, gaps, high numbers, failures that must not stop logging, failures that interrupt it
// for a while, concurrent writers and processes that write and rotate one log.

#include "Support/FileHandler.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include "PlatformAbstraction/FileTestSupport.h"
#include "TestSupport/RowsNotTried.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Drovo::Support;
using FileTest::Catch;
using FileTest::Exists;
using FileTest::Key;
using FileTest::ReadRaw;
using FileTest::WriteRaw;

namespace
{
    bool WriteLine(FileHandler& io_handler, bool in_throwOnError, const char* in_format, ...)
    {
        va_list args;
        va_start(args, in_format);
        try
        {
            const bool written = io_handler.WriteFormattedLine(in_format, args, in_throwOnError);
            va_end(args);
            return written;
        }
        catch (...)
        {
            va_end(args);
            throw;
        }
    }

    SharedRef<FileHandler> MakeHandler(const std::string& in_path, std::uint64_t in_size, std::uint32_t in_count)
    {
        return SharedRef<FileHandler>(new FileHandler(drovo_wstring::CreateFromUTF8(in_path), in_size, in_count));
    }

    // A line of exactly in_length bytes with its "\r\n".
    std::string LineOf(char in_fill, std::size_t in_length)
    {
        return std::string(in_length - 2, in_fill);
    }

    class FileHandlerTest : public ::testing::Test
    {
    protected:
        FileTest::TempDir m_dir;
    };
}

TEST(FileHandlerParseTest, LogFileSize)
{
    const std::uint64_t def = 20971520;
    struct Case
    {
        const char* m_text;
        std::uint64_t m_expected;
    };
    const Case cases[] = {
        {"20MB", 20971520},
        {"1.5G", 1610612736},
        {"10 kb", 10240},
        {"512", 512},
        {"512b", 512},
        {"7K \t", 7168},
        {"0.5k", 512},
        {".25M", 262144},
        {"3.", 3},
        {"0", 0},
        {"KB", def},
        {"B", def},
        {"-5", def},
        {"-1.5M", def},
        {"", def},
        {" \t ", def},
        {"abc", def},
        {"1.2.3", def},
        {"12 34", def},
        {"18446744073709551615", UINT64_MAX},
        {"99999999999999999999999", UINT64_MAX},
        {"17179869184G", UINT64_MAX},
        // Read as a real number: the digits round to 2.0 before the truncation to bytes.
        {"1.9999999999999999999999999b", 2},

        // What the real-number reading accepts beyond plain decimals.
        {"1e3", 1000},
        {"2.5E1K", 25600},
        {"1e-3K", 1},
        {"1e-400", 0},
        {" +5", 5},
        {"-0", 0},
        {"0.75 KB", 768},
        {"inf", UINT64_MAX},
        {"Infinity", UINT64_MAX},
        {"1e19", 10000000000000000000ULL},
        {"1e400", UINT64_MAX},
        {"16G", 17179869184ULL},
        {"nan", def},
        {"NaNK", def},
        {"-inf", def},
        {"-1e-300", def},
        {"1e", def},
        {"0x10", def},
        {"5 b", def},
    };
    // The switch between the fast and the correctly rounded parser must not change a size.
    const bool saved = RealNumberConverter::UseCorrectlyRoundedStringToDouble();
    for (const bool correctlyRounded : {false, true})
    {
        RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(correctlyRounded);
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_expected, FileHandler::ParseLogFileSize(c.m_text, def))
                << '"' << c.m_text << "\" correctly rounded: " << correctlyRounded;
        }
    }
    RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(saved);
}

TEST(FileHandlerParseTest, LogFileCount)
{
    struct Case
    {
        const char* m_text;
        std::uint32_t m_expected;
    };
    const Case cases[] = {{"12", 12}, {"1", 1}, {"0", 50}, {"5x", 50}, {"", 50}, {"-3", 50}, {"99999999999", 50}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, FileHandler::ParseLogFileCount(c.m_text, 50)) << '"' << c.m_text << '"';
    }
}

TEST(FileHandlerParseTest, RotatedNamesAndTheirNumbers)
{
    EXPECT_EQ("/l/driver.log",
              FileTest::U8(FileHandler::MakeRotatedFileName(drovo_wstring("/l/driver"), 0, drovo_wstring(".log"))));
    EXPECT_EQ("/l/driver.3.log",
              FileTest::U8(FileHandler::MakeRotatedFileName(drovo_wstring("/l/driver"), 3, drovo_wstring(".log"))));
    EXPECT_EQ("/l/app.2", FileTest::U8(FileHandler::MakeRotatedFileName(drovo_wstring("/l/app"), 2, drovo_wstring())));

    struct Case
    {
        const char* m_listed;
        const char* m_base;
        const char* m_extension; // null: no extension
        std::uint32_t m_expected;
    };
    const Case cases[] = {
        {"driver.4.log", "driver", ".log", 4},  {"driver.log", "driver", ".log", 0},
        {"Driver.4.log", "driver", ".log", 0},  {"driver.4.txt", "driver", ".log", 0},
        {"driver.4x.log", "driver", ".log", 0}, {"driver..log", "driver", ".log", 0},
        {"driverx.4.log", "driver", ".log", 0}, {"driver.99999999999.log", "driver", ".log", 0},
        {"app.7", "app", nullptr, 7},           {"app", "app", nullptr, 0},
        {"app.log", "app", nullptr, 0},         {"a.log.12", "a.log", nullptr, 12},
        {"app.12.bak", "app", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        const drovo_wstring extension = (nullptr == c.m_extension) ? drovo_wstring() : drovo_wstring(c.m_extension);
        EXPECT_EQ(c.m_expected,
                  FileHandler::GetRotationNumber(drovo_wstring(c.m_listed), drovo_wstring(c.m_base), extension))
            << c.m_listed;
    }
}

TEST_F(FileHandlerTest, ZeroFileCountIsRefused)
{
    const auto error = Catch([&] { MakeHandler(m_dir.Path("x.log"), 100, 0); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("InvalidArgument", Key(*error));
}

TEST_F(FileHandlerTest, OpensLazilyInAppendMode)
{
    const std::string path = m_dir.Path("driver.log");
    WriteRaw(path, "earlier\r\n");
    SharedRef<FileHandler> handler = MakeHandler(path, 0, 5);
    EXPECT_FALSE(handler->IsOpen());
    EXPECT_TRUE(handler->CanWrite());
    EXPECT_TRUE(handler->IsOpen());
    EXPECT_TRUE(WriteLine(*handler, false, "line %d", 1));
    EXPECT_EQ("earlier\r\nline 1\r\n", ReadRaw(path));
}

// The line's room is kept from one line to the next: a longer line than any before, and a short one
// after it, are each written whole and alone.
TEST_F(FileHandlerTest, LinesLongerAndShorterThanTheOnesBeforeAreWrittenWhole)
{
    const std::string path = m_dir.Path("lengths.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 0, 5);
    std::string expected;
    for (const std::size_t length : {std::size_t{3}, std::size_t{511}, std::size_t{512}, std::size_t{513},
                                     std::size_t{4000}, std::size_t{1}, std::size_t{70000}, std::size_t{0}})
    {
        const std::string text(length, static_cast<char>('a' + length % 26));
        ASSERT_TRUE(WriteLine(*handler, false, "%s|%d", text.c_str(), static_cast<int>(length)));
        expected += text + "|" + std::to_string(length) + "\r\n";
    }
    EXPECT_EQ(expected, ReadRaw(path));
}

TEST_F(FileHandlerTest, ZeroSizeNeverRotates)
{
    const std::string path = m_dir.Path("driver.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 0, 3);
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('z', 100).c_str()));
    }
    EXPECT_EQ(200u * 100u, ReadRaw(path).size());
    EXPECT_FALSE(Exists(m_dir.Path("driver.1.log")));
}

TEST_F(FileHandlerTest, RotatesAfterTheLineThatReachesTheLimit)
{
    const std::string path = m_dir.Path("driver.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 100, 3);
    ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('a', 60).c_str()));
    EXPECT_FALSE(Exists(m_dir.Path("driver.1.log")));
    ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('b', 60).c_str()));
    EXPECT_EQ(120u, ReadRaw(m_dir.Path("driver.1.log")).size());
    EXPECT_EQ("", ReadRaw(path));
    EXPECT_TRUE(handler->IsOpen());
    EXPECT_EQ(0600u, FileTest::PermissionBits(path));

    // Two more rotations: the series never grows past the count, the oldest goes.
    ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('c', 100).c_str()));
    ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('d', 100).c_str()));
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "current"));
    EXPECT_EQ(LineOf('d', 100) + "\r\n", ReadRaw(m_dir.Path("driver.1.log")));
    EXPECT_EQ(LineOf('c', 100) + "\r\n", ReadRaw(m_dir.Path("driver.2.log")));
    EXPECT_FALSE(Exists(m_dir.Path("driver.3.log")));
    EXPECT_EQ("current\r\n", ReadRaw(path));
}

TEST_F(FileHandlerTest, CountOfOneRestartsTheSameFile)
{
    const std::string path = m_dir.Path("single.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 50, 1);
    ASSERT_TRUE(WriteLine(*handler, true, "%s", LineOf('a', 60).c_str()));
    EXPECT_EQ("", ReadRaw(path));
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "short"));
    EXPECT_EQ("short\r\n", ReadRaw(path));
    EXPECT_FALSE(Exists(m_dir.Path("single.1.log")));
}

TEST_F(FileHandlerTest, RestartContinuesFromTheHighestExistingNumber)
{
    const std::string path = m_dir.Path("driver.log");
    WriteRaw(m_dir.Path("driver.4.log"), "four");
    WriteRaw(m_dir.Path("driver.1.log"), "one");
    // Other names that only look alike are not part of the series.
    WriteRaw(m_dir.Path("Driver.8.log"), "case");
    WriteRaw(m_dir.Path("driver.9.txt"), "ext");
    SharedRef<FileHandler> handler = MakeHandler(path, 10, 10);
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "0123456789"));

    EXPECT_EQ("four", ReadRaw(m_dir.Path("driver.5.log")));
    EXPECT_FALSE(Exists(m_dir.Path("driver.4.log")));
    EXPECT_EQ("one", ReadRaw(m_dir.Path("driver.2.log")));
    EXPECT_EQ("0123456789\r\n", ReadRaw(m_dir.Path("driver.1.log")));
    EXPECT_EQ("case", ReadRaw(m_dir.Path("Driver.8.log")));
    EXPECT_EQ("ext", ReadRaw(m_dir.Path("driver.9.txt")));
    EXPECT_FALSE(Exists(m_dir.Path("driver.9.log")));
}

TEST_F(FileHandlerTest, NumbersBeyondTheCountAreCapped)
{
    const std::string path = m_dir.Path("driver.log");
    WriteRaw(m_dir.Path("driver.7.log"), "seven");
    WriteRaw(m_dir.Path("driver.2.log"), "two");
    WriteRaw(m_dir.Path("driver.1.log"), "one");
    SharedRef<FileHandler> handler = MakeHandler(path, 5, 3);
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "full!"));
    EXPECT_EQ("one", ReadRaw(m_dir.Path("driver.2.log")));
    EXPECT_EQ("full!\r\n", ReadRaw(m_dir.Path("driver.1.log")));
    EXPECT_EQ("seven", ReadRaw(m_dir.Path("driver.7.log")));
}

TEST_F(FileHandlerTest, GapsInTheNumbersDoNotStopLogging)
{
    struct Case
    {
        std::uint32_t m_count;
        std::vector<std::string> m_expectedSeries; // contents of driver.1.log, driver.2.log, ...; "-" missing
    };
    const Case cases[] = {
        // Highest 3 below the cap: everything moves up one, the gap at 2 is skipped.
        {5, {"line", "one", "-", "three"}},
        // Highest 3 at the cap: number 3 goes, then the same moves.
        {4, {"line", "one", "-", "-"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_count);
        FileTest::TempDir dir;
        const std::string path = dir.Path("driver.log");
        WriteRaw(dir.Path("driver.1.log"), "one");
        WriteRaw(dir.Path("driver.3.log"), "three");
        SharedRef<FileHandler> handler = MakeHandler(path, 4, c.m_count);
        ASSERT_TRUE(WriteLine(*handler, true, "%s", "line"));
        for (std::size_t n = 0; n < c.m_expectedSeries.size(); ++n)
        {
            const std::string rotated = dir.Path("driver." + std::to_string(n + 1) + ".log");
            const std::string& expected = c.m_expectedSeries[n];
            if ("-" == expected)
            {
                EXPECT_FALSE(Exists(rotated)) << rotated;
            }
            else
            {
                EXPECT_EQ(expected + (("line" == expected) ? "\r\n" : ""), ReadRaw(rotated)) << rotated;
            }
        }
        // The current file was started anew and logging goes on.
        EXPECT_TRUE(handler->IsOpen());
        EXPECT_TRUE(handler->CanWrite());
        ASSERT_TRUE(WriteLine(*handler, true, "%s", "go"));
        EXPECT_EQ("go\r\n", ReadRaw(dir.Path("driver.1.log")));
    }
}

TEST_F(FileHandlerTest, NamesWithoutExtensionKeepTheirNumbersAcrossRestarts)
{
    const char* names[] = {"app", "a.log"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        FileTest::TempDir dir;
        const std::string path = dir.Path(name);
        {
            SharedRef<FileHandler> handler = MakeHandler(path, 5, 10);
            ASSERT_TRUE(WriteLine(*handler, true, "%s", "first"));
            ASSERT_TRUE(WriteLine(*handler, true, "%s", "second"));
        }
        EXPECT_EQ("first\r\n", ReadRaw(path + ".2"));
        EXPECT_EQ("second\r\n", ReadRaw(path + ".1"));

        // A new process: the series is found again, nothing older is overwritten.
        SharedRef<FileHandler> restarted = MakeHandler(path, 5, 10);
        ASSERT_TRUE(WriteLine(*restarted, true, "%s", "third"));
        EXPECT_EQ("first\r\n", ReadRaw(path + ".3"));
        EXPECT_EQ("second\r\n", ReadRaw(path + ".2"));
        EXPECT_EQ("third\r\n", ReadRaw(path + ".1"));
        EXPECT_EQ("", ReadRaw(path));
    }
}

// A rotation that cannot make room keeps the current lines and stops the log there, rather than
// continuing the full file without bound and trying again on every line. Before, the file went on.
TEST_F(FileHandlerTest, FailedRotationKeepsTheCurrentLinesAndStopsTheLog)
{
    const std::string path = m_dir.Path("driver.log");
    // A folder where the oldest file should be removed: the rotation cannot make room.
    ASSERT_EQ(0, mkdir(m_dir.Path("driver.1.log").c_str(), 0700));
    WriteRaw(m_dir.Path("driver.1.log/blocker"), "x");
    SharedRef<FileHandler> handler = MakeHandler(path, 5, 2);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "kept!"));
    EXPECT_TRUE(handler->IsStopped());
    EXPECT_FALSE(handler->CanWrite());
    EXPECT_FALSE(WriteLine(*handler, false, "%s", "more"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ("kept!\r\n", ReadRaw(path));
    EXPECT_EQ("[ODBC] The log file \"" + path + "\" is not written: it cannot be rotated, for \"" +
                  m_dir.Path("driver.1.log") + "\" is not the user's own log: it is a folder, not a regular file.\n",
              errors);

    // A new path starts again.
    handler->SetFilePath(drovo_wstring::CreateFromUTF8(m_dir.Path("next.log")));
    EXPECT_FALSE(handler->IsStopped());
    EXPECT_TRUE(WriteLine(*handler, false, "%s", "next"));
}

// Every reason a log stops for reaches standard error as the system's text of the call that
// failed: the folder's making, the rotation's listing, the rotation's move. Before, each of them quoted the
// support layer's exception, which it cannot word without the message files: "Unformatted
// ErrorException: {Message="LocalizableDiagnostic(MessageKey=\"CannotOpenFile\" …".
TEST_F(FileHandlerTest, EveryStopReasonIsTheSystemsText)
{
    struct StopCase
    {
        const char* m_what;
        std::string m_path;
        std::function<void(FileHandler&)> m_act;
        std::string m_reason;
        bool m_needsOrdinaryAccount = false; // root's rename passes a folder's modes
    };
    const std::string dir = m_dir.Path("");
    WriteRaw(m_dir.Path("plain"), "x");
    const auto writeOne = [](FileHandler& io_handler) { WriteLine(io_handler, false, "%s", "one line"); };
    const std::vector<StopCase> cases = {
        {"an upper folder of the log is missing", dir + "no/such/driver.log", writeOne,
         "its folder \"" + dir + "no/such/\" cannot be made: No such file or directory"},
        {"a file stands where the log's folder should be", dir + "plain/logs/driver.log", writeOne,
         "its folder \"" + dir + "plain/logs/\" cannot be made: Not a directory"},
        {"the rotation cannot list the folder", dir + "unlisted/driver.log",
         [&dir](FileHandler& io_handler)
         {
             ASSERT_TRUE(WriteLine(io_handler, false, "%s", "1"));
             ASSERT_EQ(0, chmod((dir + "unlisted").c_str(), 0300));
             WriteLine(io_handler, false, "%s", "a line past the size");
             chmod((dir + "unlisted").c_str(), 0700);
         },
         "it cannot be rotated: its folder cannot be listed: Permission denied", true},
        {"the folder refuses the rotation's move", dir + "kept/driver.log",
         [&dir](FileHandler& io_handler)
         {
             ASSERT_TRUE(WriteLine(io_handler, false, "%s", "12345678")); // full: the first rotation
             ASSERT_EQ(0, chmod((dir + "kept").c_str(), 0500));
             WriteLine(io_handler, false, "%s", "12345678");
             chmod((dir + "kept").c_str(), 0700);
         },
         "it cannot be rotated: \"" + dir + "kept/driver.1.log\" cannot be moved to \"" + dir +
             "kept/driver.2.log\": Permission denied",
         true},
    };
    DrovoTest::RowsNotTried notTried;
    for (const StopCase& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        if (!notTried.Runs(c.m_what, (c.m_needsOrdinaryAccount && (0 == geteuid()))
                                         ? "it needs an ordinary account: root lists and renames in folders of modes 0300 and 0500"
                                         : ""))
        {
            continue;
        }
        SharedRef<FileHandler> handler = MakeHandler(c.m_path, 10, 3);
        testing::internal::CaptureStderr();
        c.m_act(*handler);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(handler->IsStopped());
        EXPECT_EQ("[ODBC] The log file \"" + c.m_path + "\" is not written: " + c.m_reason + ".\n", errors);
    }
}

TEST_F(FileHandlerTest, OpenFailuresByTheThrowFlag)
{
    const std::string path = m_dir.Path("no/such/driver.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 100, 3);
    EXPECT_FALSE(handler->CanWrite());
    EXPECT_FALSE(handler->IsOpen());
    EXPECT_FALSE(WriteLine(*handler, false, "%s", "lost"));
    const auto error = Catch([&] { WriteLine(*handler, true, "%s", "lost"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*error));

    handler->SetFilePath(drovo_wstring::CreateFromUTF8(m_dir.Path("found.log")));
    EXPECT_TRUE(WriteLine(*handler, false, "%s", "found"));
    EXPECT_EQ("found\r\n", ReadRaw(m_dir.Path("found.log")));
}

TEST_F(FileHandlerTest, SetFilePathMovesToTheNewFileOnNextUse)
{
    const std::string first = m_dir.Path("first.log");
    const std::string second = m_dir.Path("second.log");
    SharedRef<FileHandler> handler = MakeHandler(first, 0, 3);
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "one"));
    handler->SetFilePath(drovo_wstring::CreateFromUTF8(second));
    EXPECT_FALSE(handler->IsOpen());
    ASSERT_TRUE(WriteLine(*handler, true, "%s", "two"));
    EXPECT_EQ("one\r\n", ReadRaw(first));
    EXPECT_EQ("two\r\n", ReadRaw(second));
}

TEST_F(FileHandlerTest, ConcurrentWritersLoseAndMixNothing)
{
    const std::string path = m_dir.Path("busy.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 4096, 1000);
    const int threads = 8;
    const int linesPerThread = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&handler, t]
            {
                for (int i = 0; i < linesPerThread; ++i)
                {
                    if (handler->CanWrite())
                    {
                        WriteLine(*handler, true, "T%d-L%04d-%s", t, i, "payload-payload-payload");
                    }
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }

    // Oldest file first, the current one last.
    std::vector<std::string> files;
    for (int n = 1000; n >= 1; --n)
    {
        const std::string rotated = m_dir.Path("busy." + std::to_string(n) + ".log");
        if (Exists(rotated))
        {
            files.push_back(rotated);
        }
    }
    files.push_back(path);
    EXPECT_GT(files.size(), 10u);

    std::map<int, int> nextLine;
    int total = 0;
    for (const std::string& file : files)
    {
        std::istringstream stream(ReadRaw(file));
        std::string line;
        while (std::getline(stream, line))
        {
            ASSERT_FALSE(line.empty());
            ASSERT_EQ('\r', line.back()) << line;
            line.pop_back();
            int thread = -1;
            int number = -1;
            char tail[64] = {};
            ASSERT_EQ(3, sscanf(line.c_str(), "T%d-L%d-%63s", &thread, &number, tail)) << line;
            EXPECT_STREQ("payload-payload-payload", tail);
            // Each thread's lines appear once, in its own order, across the whole series.
            EXPECT_EQ(nextLine[thread], number) << line;
            nextLine[thread] = number + 1;
            ++total;
        }
    }
    EXPECT_EQ(threads * linesPerThread, total);
}

// A write that fails once the log has begun (here the process's file size limit, as a full volume
// would) interrupts the log only: the lines meanwhile are dropped, each later line tries again, and
// standard error hears once when the log stops and once when it goes on, for each time it stops.
// A line the failure cut short is ended, so that the next one stands alone. Before, the first
// failed write stopped the log for the life of its handler.
TEST_F(FileHandlerTest, AFailedWriteInterruptsTheLogUntilALaterLineIsWritten)
{
    const std::string path = m_dir.Path("interrupted.log");
    SharedRef<FileHandler> handler = MakeHandler(path, 1024 * 1024, 3);
    std::string expected;
    // Enough in the file that the limit set below leaves room for the captured standard error,
    // which the limit counts too.
    for (int line = 0; line < 40; ++line)
    {
        ASSERT_TRUE(WriteLine(*handler, false, "before %02d %s", line, std::string(88, 'b').c_str()));
        expected += "before " + std::string(line < 10 ? "0" : "") + std::to_string(line) + " " +
                    std::string(88, 'b') + "\r\n";
    }
    rlimit saved = {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    for (int episode = 0; episode < 2; ++episode)
    {
        SCOPED_TRACE(episode);
        rlimit small = saved;
        small.rlim_cur = static_cast<rlim_t>(ReadRaw(path).size()) + 20;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        // The first write is cut after 20 bytes, the next ones take nothing.
        const bool cut = WriteLine(*handler, false, "%s", std::string(60, 'c').c_str());
        const bool interrupted = handler->IsInterrupted();
        bool anyLater = false;
        for (int line = 0; line < 5; ++line)
        {
            anyLater = WriteLine(*handler, false, "dropped %d", line) || anyLater;
        }
        const bool stopped = handler->IsStopped();
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(cut);
        EXPECT_TRUE(interrupted);
        EXPECT_FALSE(anyLater);
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(handler->CanWrite()) << "an interrupted log is tried again";
        ASSERT_TRUE(WriteLine(*handler, false, "after %d", episode));
        EXPECT_FALSE(handler->IsInterrupted());
        ASSERT_TRUE(WriteLine(*handler, false, "after %d again", episode));
        expected += std::string(20, 'c') + "\r\nafter " + std::to_string(episode) + "\r\nafter " +
                    std::to_string(episode) + " again\r\n";
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(expected, ReadRaw(path));
    const std::string stopLine =
        "[ODBC] The log file \"" + path + "\" is not written: File too large; later lines try again.\n";
    const std::string resumeLine = "[ODBC] The log file \"" + path + "\" is written again.\n";
    EXPECT_EQ(stopLine + resumeLine + stopLine + resumeLine, errors);
}

namespace
{
    // Writes in_text to /proc/self/<in_file>: true when it took.
    bool WriteProcSelf(const char* in_file, const std::string& in_text)
    {
        const int fd = open((std::string("/proc/self/") + in_file).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
        {
            return false;
        }
        const bool written = (static_cast<ssize_t>(in_text.size()) == write(fd, in_text.data(), in_text.size()));
        close(fd);
        return written;
    }

    // In a child of its own: in_folder becomes a small file system (a tmpfs in a user and mount
    // namespace of the account's own, no privilege needed) filled to the last byte, then in_body
    // runs with standard error in in_stderrPath. The child's exit code: in_body's, or 100 + the
    // step that could not be set up (the namespace, the mapping, the mount).
    int RunOnAFullFileSystem(const std::string& in_folder, const std::string& in_stderrPath,
                             const std::function<int()>& in_body)
    {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        return DrovoTest::RunInChild(
            [&]
            {
                if (0 != unshare(CLONE_NEWUSER | CLONE_NEWNS))
                {
                    _exit(101);
                }
                if (!WriteProcSelf("setgroups", "deny") ||
                    !WriteProcSelf("uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                    !WriteProcSelf("gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
                {
                    _exit(102);
                }
                if (0 != mount("drovo-full", in_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700"))
                {
                    _exit(103);
                }
                const int filler = open((in_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                const std::string block(4096, 'f');
                while ((filler >= 0) && (write(filler, block.data(), block.size()) > 0))
                {
                }
                while ((filler >= 0) && (write(filler, block.data(), 1) > 0))
                {
                }
                close(filler);
                _exit(in_body());
            },
            in_stderrPath);
    }
}

// Before: each connection's handler of the driver-wide log said the volume was full again, 185
// lines in 196 connects. The full volume is a real one: a small tmpfs, filled.
TEST_F(FileHandlerTest, AFullVolumeIsToldOncePerFileAndProcessHoweverManyConnectionsLog)
{
    const std::string volume = m_dir.Path("volume");
    ASSERT_EQ(0, mkdir(volume.c_str(), 0700));
    const std::string log = volume + "/driver.log";
    const std::string errorsPath = m_dir.Path("stderr.txt");
    constexpr int CONNECTIONS = 50;
    const int outcome = RunOnAFullFileSystem(volume, errorsPath,
                                             [&]
                                             {
                                                 for (int connection = 0; connection < CONNECTIONS; ++connection)
                                                 {
                                                     SharedRef<FileHandler> handler = MakeHandler(log, 0, 1);
                                                     if (WriteLine(*handler, false, "connect %d", connection) ||
                                                         !handler->IsInterrupted())
                                                     {
                                                         return 1;
                                                     }
                                                 }
                                                 // Room again: the next connection's line goes in, and says so.
                                                 unlink((volume + "/filler").c_str());
                                                 SharedRef<FileHandler> handler = MakeHandler(log, 0, 1);
                                                 if (!WriteLine(*handler, false, "connect again"))
                                                 {
                                                     return 2;
                                                 }
                                                 // Full again, for a handler that is still open.
                                                 const int filler =
                                                     open((volume + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
                                                 const std::string block(4096, 'f');
                                                 while (write(filler, block.data(), 1) > 0)
                                                 {
                                                 }
                                                 close(filler);
                                                 return WriteLine(*handler, false, "%s", std::string(8192, 'x').c_str())
                                                            ? 3
                                                            : 0;
                                             });
    if ((outcome >= 101) && (outcome <= 103))
    {
        GTEST_SKIP() << "no small file system can be made here without privilege (step " << outcome - 100
                     << ": a user and mount namespace, its mapping, a tmpfs)";
    }
    ASSERT_EQ(0, outcome) << DrovoTest::ReadFile(errorsPath);
    const std::string errors = DrovoTest::ReadFile(errorsPath);
    const std::string interrupted =
        "[ODBC] The log file \"" + log + "\" is not written: No space left on device; later lines try again.\n";
    const std::string resumed = "[ODBC] The log file \"" + log + "\" is written again.\n";
    EXPECT_EQ(interrupted + resumed + interrupted, errors);
}

namespace
{
    // The rotation numbers present beside in_baseName.in_extension in in_folder, highest (oldest) first.
    std::vector<std::uint64_t> RotationNumbersIn(const std::string& in_folder, const std::string& in_baseName,
                                                 const std::string& in_extension)
    {
        std::vector<std::uint64_t> numbers;
        DIR* dir = opendir(in_folder.c_str());
        if (nullptr == dir)
        {
            return numbers;
        }
        while (const dirent* entry = readdir(dir))
        {
            const std::uint32_t number = FileHandler::GetRotationNumber(
                drovo_wstring::CreateFromUTF8(entry->d_name), drovo_wstring::CreateFromUTF8(in_baseName),
                drovo_wstring::CreateFromUTF8(in_extension));
            if (0 != number)
            {
                numbers.push_back(number);
            }
        }
        closedir(dir);
        std::sort(numbers.rbegin(), numbers.rend());
        return numbers;
    }

    constexpr int SHARED_LOG_PROCESSES = 4;
    constexpr int SHARED_LOG_LINES = 1500;
    // Small: the four processes rotate the log hundreds of times, often at the same moment.
    constexpr std::uint64_t SHARED_LOG_SIZE = 2048;
    // Never reached: no file is removed, so every line written must be found.
    constexpr std::uint32_t SHARED_LOG_COUNT = 100000;
    const char SHARED_LOG_PAYLOAD[] = "payload-payload-payload-payload";

    // One process of the shared log: its standard error into in_errors, then, once the parent lets
    // every process start, its lines through a handler of its own. Ends 0 when each line was taken
    // and the log never stopped.
    [[noreturn]] void RunSharedLogWriter(const std::string& in_path, int in_process, int in_start,
                                         const std::string& in_errors)
    {
        const int errors = open(in_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if ((errors < 0) || (dup2(errors, STDERR_FILENO) < 0))
        {
            _exit(3);
        }
        close(errors);
        char byte = 0;
        while (read(in_start, &byte, 1) > 0)
        {
        }
        close(in_start);
        int failures = 0;
        {
            SharedRef<FileHandler> handler = MakeHandler(in_path, SHARED_LOG_SIZE, SHARED_LOG_COUNT);
            for (int line = 0; line < SHARED_LOG_LINES; ++line)
            {
                failures += WriteLine(*handler, false, "P%d-L%05d-%s", in_process, line, SHARED_LOG_PAYLOAD) ? 0 : 1;
            }
            failures += handler->IsStopped() ? 1 : 0;
        }
        _exit((0 == failures) ? 0 : 1);
    }
}

// Four processes write one log (the driver-wide log, or connection logs of one name) and rotate it,
// often at once. What is checked: every process took every line and its log never stopped, nothing
// reached standard error, and across the whole series (oldest file first, the current one last)
// each line of each process is found exactly once, whole, and after the process's line before it.
// The count is never reached, so the only way a line can go is a loss: a move that replaced a
// rotated file, or a new current file emptied over another process's lines. Before, a process whose
// rotation found a name already moved by another stopped its log for good.
TEST_F(FileHandlerTest, ProcessesRotatingOneLogGoOnAndLoseNoLine)
{
    const std::string path = m_dir.Path("shared.log");
    int start[2] = {-1, -1};
    ASSERT_EQ(0, pipe(start));
    std::vector<pid_t> children;
    for (int process = 0; process < SHARED_LOG_PROCESSES; ++process)
    {
        const pid_t child = fork();
        if (0 == child)
        {
            close(start[1]);
            RunSharedLogWriter(path, process, start[0], m_dir.Path("errors." + std::to_string(process)));
        }
        ASSERT_LT(0, child);
        children.push_back(child);
    }
    // Every process starts at once.
    close(start[0]);
    close(start[1]);
    for (std::size_t process = 0; process < children.size(); ++process)
    {
        int status = 0;
        ASSERT_TRUE(DrovoTest::WaitForChild(children[process], status, std::chrono::seconds(600)))
            << "process " << process << " hung";
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)))
            << "process " << process << " lost a line or stopped its log (status " << status << ")";
        EXPECT_EQ("", ReadRaw(m_dir.Path("errors." + std::to_string(process))));
    }

    std::vector<std::string> series;
    for (const std::uint64_t number : RotationNumbersIn(m_dir.Path(""), "shared", ".log"))
    {
        series.push_back(m_dir.Path("shared." + std::to_string(number) + ".log"));
    }
    series.push_back(path);
    EXPECT_GT(series.size(), 100u) << "the processes rotated the log too rarely to meet";
    int next[SHARED_LOG_PROCESSES] = {};
    int total = 0;
    for (const std::string& file : series)
    {
        std::istringstream stream(ReadRaw(file));
        std::string line;
        while (std::getline(stream, line))
        {
            ASSERT_FALSE(line.empty()) << file;
            ASSERT_EQ('\r', line.back()) << file << ": " << line;
            line.pop_back();
            int process = -1;
            int number = -1;
            char tail[64] = {};
            ASSERT_EQ(3, sscanf(line.c_str(), "P%d-L%d-%63s", &process, &number, tail)) << file << ": " << line;
            ASSERT_TRUE((process >= 0) && (process < SHARED_LOG_PROCESSES)) << line;
            EXPECT_STREQ(SHARED_LOG_PAYLOAD, tail) << file;
            EXPECT_EQ(next[process], number) << file << ": " << line;
            next[process] = number + 1;
            ++total;
        }
    }
    EXPECT_EQ(SHARED_LOG_PROCESSES * SHARED_LOG_LINES, total);
}

// A rotated name with a number far up the series (left by an earlier count, or put there by
// hand) under a count above it: rotation acts on the numbers present, one listing and one move
// each, so it completes at once and the series stays right. Before, rotation walked every number
// from 1 to the highest (a connect took minutes, and a count near 2^32 never ended).
TEST_F(FileHandlerTest, AHighNumberInTheFolderCostsWhatTheFilesPresentCost)
{
    struct HighCase
    {
        std::uint32_t m_count;
        std::uint64_t m_high;
        bool m_atTheCap; // the high file is the oldest the count keeps: it is removed
    };
    const HighCase cases[] = {
        {2000000, 1000000, false},
        {1000001, 1000000, true},
        {UINT32_MAX, UINT32_MAX - 3, false},
        {UINT32_MAX, UINT32_MAX - 1, true},
    };
    for (const HighCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_count) + " " + std::to_string(c.m_high));
        FileTest::TempDir dir;
        const std::string path = dir.Path("driver.log");
        const auto rotated = [&dir](std::uint64_t in_number)
        { return dir.Path("driver." + std::to_string(in_number) + ".log"); };
        WriteRaw(rotated(1), "one");
        WriteRaw(rotated(c.m_high), "high");
        SharedRef<FileHandler> handler = MakeHandler(path, 4, c.m_count);
        ASSERT_TRUE(WriteLine(*handler, true, "%s", "first"));
        ASSERT_TRUE(WriteLine(*handler, true, "%s", "second"));
        EXPECT_FALSE(handler->IsStopped());
        EXPECT_EQ("second\r\n", ReadRaw(rotated(1)));
        EXPECT_EQ("first\r\n", ReadRaw(rotated(2)));
        EXPECT_EQ("one", ReadRaw(rotated(3)));
        EXPECT_EQ("", ReadRaw(path));
        EXPECT_FALSE(Exists(rotated(c.m_high)));
        if (c.m_atTheCap)
        {
            EXPECT_EQ((std::vector<std::uint64_t>{3, 2, 1}), RotationNumbersIn(dir.Path(""), "driver", ".log"));
        }
        else
        {
            EXPECT_EQ("high", ReadRaw(rotated(c.m_high + 2)));
            EXPECT_EQ((std::vector<std::uint64_t>{c.m_high + 2, 3, 2, 1}),
                      RotationNumbersIn(dir.Path(""), "driver", ".log"));
        }
    }
}
