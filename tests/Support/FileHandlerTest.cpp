// The rotating log writer: setting parsers, rotated names, rotation with and without extension,
// restarts, gaps, failures that must not stop logging, and concurrent writers.

#include "Support/FileHandler.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include "PlatformAbstraction/FileTestSupport.h"
#include "TestSupport/RowsNotTried.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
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
// failed: the folder's making, the write, the rotation's listing. Before, each of them quoted the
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
        {"the write meets the process's file size limit", dir + "limited.log",
         [](FileHandler& io_handler)
         {
             ASSERT_TRUE(WriteLine(io_handler, false, "%s", "first"));
             rlimit saved = {};
             ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
             // The limit counts every file of the process, the captured standard error too.
             rlimit small = saved;
             small.rlim_cur = 4096;
             const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
             const bool written = WriteLine(io_handler, false, "%s", std::string(5000, 'x').c_str());
             setrlimit(RLIMIT_FSIZE, &saved);
             std::signal(SIGXFSZ, oldHandler);
             EXPECT_FALSE(written);
         },
         "File too large"},
        {"the rotation's folder is gone", dir + "gone/driver.log",
         [&dir](FileHandler& io_handler)
         {
             ASSERT_TRUE(WriteLine(io_handler, false, "%s", "1"));
             ASSERT_EQ(0, unlink((dir + "gone/driver.log").c_str()));
             ASSERT_EQ(0, rmdir((dir + "gone").c_str()));
             WriteLine(io_handler, false, "%s", "a line past the size");
         },
         "it cannot be rotated: its folder cannot be listed: No such file or directory"},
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
                                         ? "it needs an ordinary account: root renames in a folder of mode 0500"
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
