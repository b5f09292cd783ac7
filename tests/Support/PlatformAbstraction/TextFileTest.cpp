// TextFile: lines in and out, formatted writes, the whole-file lock and the data-source limits.

#include "Support/PlatformAbstraction/TextFile.h"

#include "FileTestSupport.h"
#include "TestSupport/Blocked.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Drovo::Support;
using FileTest::Catch;
using FileTest::Key;
using FileTest::Params;

namespace
{
    // Gives each test its own scratch folder and a logger that records messages. Tests pass &m_log
    // only where they check the log and nullptr elsewhere. The members outlive the TextFile
    // objects local to a test body, so the logger pointer stays valid as long as those files use
    // it.
    class TextFileTest : public ::testing::Test
    {
    protected:
        FileTest::TempDir m_dir;
        FileTest::RecordingLogger m_log;

        // Collects lines until ReadLine returns false, then checks the end-of-file rules: the
        // output string has been emptied, and asking again still returns false. An empty line is
        // not the end, because ReadLine returns true for it.
        std::vector<std::string> ReadAllLines(const std::string& in_path)
        {
            TextFile file(drovo_wstring::CreateFromUTF8(in_path), OPENMODE_READONLY, nullptr, true);
            std::vector<std::string> lines;
            std::string line;
            while (file.ReadLine(line))
            {
                lines.push_back(line);
            }
            EXPECT_TRUE(line.empty());
            EXPECT_FALSE(file.ReadLine(line));
            return lines;
        }
    };
}

TEST_F(TextFileTest, ReadsLinesWithAnyEnding)
{
    struct Case
    {
        std::string m_content;
        std::vector<std::string> m_lines;
    };
    // A line ends at LF, and one CR directly before it is dropped; a CR anywhere else is content,
    // as in "x\r" and "mid\rcr". A final line end does not start another line, so "only\n" gives
    // one line and an empty file none. With 4095 'w' the CR is byte 4096 and the LF byte 4097,
    // which splits the pair across a 4096-byte boundary.
    const Case cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"x\r", {"x\r"}},
        {"\n", {""}},
        {"", {}},
        {"\r\n\r\n", {"", ""}},
        {"only\n", {"only"}},
        {"mid\rcr\n", {"mid\rcr"}},
        {std::string(5000, 'q') + "\nnext", {std::string(5000, 'q'), "next"}},
        {std::string(4095, 'w') + "\r\n", {std::string(4095, 'w')}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // The trace shows the index before the increment in the next statement, so it matches the
        // number in the file name.
        SCOPED_TRACE(index);
        const std::string path = m_dir.Path("lines" + std::to_string(index++));
        FileTest::WriteRaw(path, c.m_content);
        EXPECT_EQ(c.m_lines, ReadAllLines(path));
    }
}

TEST_F(TextFileTest, WritesStringsAndLines)
{
    const std::string path = m_dir.Path("out.txt");
    {
        // The inner block destroys the file, so everything is on disk before ReadRaw looks at it.
        TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_WRITE_NEW, nullptr, true);
        file.WriteLine("abc");
        file.Flush();
        // Three characters plus CR LF make 5 bytes.
        EXPECT_EQ(5, file.GetSize());
        file.WriteString(std::string("std"));
        file.WriteString(drovo_wstring("wide"));
        // The explicit count wins over the terminator: 5 drops the "!", and further down a count
        // of 1 writes just "x". Null and empty strings write nothing.
        file.WriteString("bytes!", 5);
        file.WriteLine();
        file.WriteLine(std::string("line"));
        file.WriteLine(drovo_wstring("wline"));
        file.WriteLine("xy", 1);
        file.WriteString(static_cast<const char*>(nullptr));
        file.WriteString("");
    }
    EXPECT_EQ("abc\r\nstdwidebytes\r\nline\r\nwline\r\nx\r\n", FileTest::ReadRaw(path));
    EXPECT_EQ((std::vector<std::string>{"abc", "stdwidebytes", "line", "wline", "x"}), ReadAllLines(path));
}

TEST_F(TextFileTest, FormattedWrites)
{
    const std::string path = m_dir.Path("fmt.txt");
    {
        // Append mode creates the file here, since nothing existed at this path.
        TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_APPEND, nullptr, true);
        // The result is the number of characters written: "value=" is 6, "00042" is 5 and ";" is
        // 1, together 12.
        EXPECT_EQ(12, file.WriteFormattedString("%s=%05d;", "value", 42));
        EXPECT_EQ(3, file.WriteFormattedString("%c%c%c", 'x', 'y', 'z'));
        file.WriteLine();
    }
    EXPECT_EQ("value=00042;xyz\r\n", FileTest::ReadRaw(path));
}

TEST_F(TextFileTest, ShortWritesRaiseAndKeepTheErrorMode)
{
    // On Linux, writes to /dev/full fail with "No space left on device", which gives a repeatable
    // full disk. Systems without the device skip the test.
    if (0 != access("/dev/full", W_OK))
    {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // A short text could sit in a buffer and fail only at a later flush. This one is large enough
    // to make the write call itself hit the error.
    const std::string big(256 * 1024, 'z');
    TextFile file(drovo_wstring("/dev/full"), OPENMODE_WRITE_NEW, &m_log, true);
    const auto error = Catch([&] { file.WriteString(big); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("BinaryFileRWError", Key(*error));
    // The exception came although the file is in return mode, and the mode reads the same
    // afterwards: a failed text write is raised whatever the mode.
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());

    const auto formatted = Catch([&] { file.WriteFormattedString("%s", big.c_str()); });
    ASSERT_TRUE(formatted.has_value());
    EXPECT_EQ("VFPrintFError", Key(*formatted));
    EXPECT_EQ((std::vector<std::string>{"/dev/full", "No space left on device"}), Params(*formatted));
    // The log carries the format string, not the expanded text, so the 256 KiB argument does not
    // end up in it.
    EXPECT_TRUE(m_log.Contains("ERROR", "vfprintf(\"/dev/full\", \"%s\", in_varArgs) failed"));
}

TEST_F(TextFileTest, ExtendIsRefusedInBothModes)
{
    const std::string path = m_dir.Path("ext.txt");
    FileTest::WriteRaw(path, "12345");
    TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE, &m_log, true);
    EXPECT_EQ(-1, file.Extend(100));
    file.SetErrorMode(ERRORMODE_THROW);
    // Even in throw mode the refusal is a -1 result and a log entry, not an exception.
    EXPECT_EQ(-1, file.Extend(100));
    EXPECT_EQ(5, file.GetSize());
    EXPECT_TRUE(m_log.Contains("ERROR", "Cannot simply extend text file"));
}

TEST_F(TextFileTest, LockingRules)
{
    const std::string path = m_dir.Path("lock.txt");
    TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE_NEW, &m_log, true);

    // Unlocking without a lock is an error that throws, and its parameters name the path, the
    // method and the reason.
    const auto notLocked = Catch([&] { file.UnlockFile(); });
    ASSERT_TRUE(notLocked.has_value());
    EXPECT_EQ("IOErrorWContext", Key(*notLocked));
    EXPECT_EQ((std::vector<std::string>{path, "Drovo::Support::TextFile::DoUnlockFile", "Not locked!"}),
              Params(*notLocked));

    file.LockFile();
    EXPECT_TRUE(file.IsLocked());
    // Locking twice through the same object throws at once instead of waiting for itself, and the
    // first lock survives the failed attempt.
    const auto twice = Catch([&] { file.LockFile(); });
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ((std::vector<std::string>{path, "Drovo::Support::TextFile::LockFile", "Already locked!"}),
              Params(*twice));
    EXPECT_TRUE(file.IsLocked());

    file.WriteString("under lock");
    file.UnlockFile();
    EXPECT_FALSE(file.IsLocked());
    // Unlocking flushed what was written under the lock.
    EXPECT_EQ("under lock", FileTest::ReadRaw(path));

    file.LockFile();
    // Closing releases a lock that is still held. A second Close on the closed file is allowed.
    file.Close();
    EXPECT_FALSE(file.IsLocked());
    file.Close();
}

TEST_F(TextFileTest, LockExcludesAnotherHolderUntilReleased)
{
    const std::string path = m_dir.Path("shared.txt");
    FileTest::WriteRaw(path, "x");
    TextFile first(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    // A file opened for reading can hold the lock, since flock does not depend on the access mode.
    first.LockFile();

    // Another open of the same file cannot take the lock while it is held.
    const int probe = open(path.c_str(), O_RDONLY);
    ASSERT_NE(-1, probe);
    // flock locks belong to the open file description, so a second open conflicts even within one
    // process. LOCK_NB makes it return -1 instead of waiting.
    EXPECT_EQ(-1, flock(probe, LOCK_EX | LOCK_NB));

    std::atomic<bool> acquired{false};
    std::thread waiter(
        [&]
        {
            // The waiter needs its own TextFile; a second LockFile on the first object would throw
            // rather than wait.
            TextFile second(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
            second.LockFile();
            acquired = true;
            second.UnlockFile();
        });
    // The waiter is queued on the lock: it has not got it.
    ASSERT_TRUE(DrovoTest::AwaitBlockedLockWaiter(path));
    // Meaningful only once the waiter is known to be blocked. Checked earlier, false could just
    // mean that the thread had not started.
    EXPECT_FALSE(acquired.load());
    first.UnlockFile();
    // After the join the waiter has both taken and released the lock, so the probe can succeed
    // below.
    waiter.join();
    EXPECT_TRUE(acquired.load());

    EXPECT_EQ(0, flock(probe, LOCK_EX | LOCK_NB));
    close(probe);
}

TEST_F(TextFileTest, ReOpenReleasesTheLock)
{
    const std::string path = m_dir.Path("relock.txt");
    FileTest::WriteRaw(path, "x");
    TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    file.LockFile();
    ASSERT_TRUE(file.ReOpen(OPENMODE_READWRITE));
    EXPECT_FALSE(file.IsLocked());
    const int probe = open(path.c_str(), O_RDONLY);
    // The probe confirms the release with the operating system, not just with the object's own
    // flag.
    EXPECT_EQ(0, flock(probe, LOCK_EX | LOCK_NB));
    // Closing drops the probe's lock. Were it still held, the LockFile that follows would wait on
    // this same thread forever.
    close(probe);
    file.LockFile();
    file.Close();
}

TEST_F(TextFileTest, DataSourceMustBeARegularFileOfBoundedSize)
{
    const std::string fifo = m_dir.Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The last constructor argument picks how a failed open is reported: false leaves a closed
    // object and a log entry, true throws with the same reason. No writer exists for the FIFO, so
    // an ordinary blocking open for reading would hang here.
    TextFile fromFifo(drovo_wstring::CreateFromUTF8(fifo), OPENMODE_READONLY, &m_log, false);
    EXPECT_FALSE(fromFifo.IsOpen());
    EXPECT_TRUE(m_log.Contains("ERROR", "not a regular file"));
    const auto fifoError =
        Catch([&] { TextFile file(drovo_wstring::CreateFromUTF8(fifo), OPENMODE_READONLY, nullptr, true); });
    ASSERT_TRUE(fifoError.has_value());
    EXPECT_EQ((std::vector<std::string>{fifo, "not a regular file"}), Params(*fifoError));

    // Sparse files: the limit is on the size, not on the blocks used.
    const std::string atLimit = m_dir.Path("at-limit");
    const std::string overLimit = m_dir.Path("over-limit");
    // truncate needs an existing file, so both are created empty and then stretched to their
    // sizes.
    FileTest::WriteRaw(atLimit, "");
    FileTest::WriteRaw(overLimit, "");
    // Exactly 67108864 bytes (64 * 1024 * 1024) is still accepted; one byte more is refused.
    ASSERT_EQ(0, truncate(atLimit.c_str(), TextFile::MAX_SOURCE_FILE_SIZE));
    ASSERT_EQ(0, truncate(overLimit.c_str(), TextFile::MAX_SOURCE_FILE_SIZE + 1));
    TextFile fine(drovo_wstring::CreateFromUTF8(atLimit), OPENMODE_READONLY, nullptr, false);
    EXPECT_TRUE(fine.IsOpen());
    const auto tooBig =
        Catch([&] { TextFile file(drovo_wstring::CreateFromUTF8(overLimit), OPENMODE_READONLY, nullptr, true); });
    ASSERT_TRUE(tooBig.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*tooBig));
    EXPECT_EQ("larger than 67108864 bytes", Params(*tooBig).at(1));

    // Files opened for writing are not data sources.
    TextFile writable(drovo_wstring::CreateFromUTF8(overLimit), OPENMODE_APPEND, nullptr, true);
    EXPECT_TRUE(writable.IsOpen());
}

TEST_F(TextFileTest, OverlongLinesAreRefused)
{
    const std::string path = m_dir.Path("long.txt");
    const std::string longest(TextFile::MAX_LINE_LENGTH, 'L');
    // Three limits in one file: a line of exactly 1048576 bytes whose CR LF does not count, a line
    // one byte longer, and after a normal line an overlong one that ends with the file.
    FileTest::WriteRaw(path, longest + "\r\n" + longest + "M\nafter\n" + longest + "E");
    TextFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(longest, line);
    const auto error = Catch([&] { file.ReadLine(line); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("IOErrorWContext", Key(*error));
    EXPECT_EQ((std::vector<std::string>{path, "ReadLine", "Line longer than 1048576 bytes"}), Params(*error));
    // The failed read leaves no partial text in the caller's string.
    EXPECT_TRUE(line.empty());
    // The rest of the overlong line has been skipped, so reading goes on at the next line and not
    // in the middle of the refused one.
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ("after", line);
    // A last line without a line end is held to the same limit.
    const auto last = Catch([&] { file.ReadLine(line); });
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ("IOErrorWContext", Key(*last));
}
