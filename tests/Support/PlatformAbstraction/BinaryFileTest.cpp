// BinaryFile on real files in a private temporary folder.

#include "Support/PlatformAbstraction/BinaryFile.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;
using FileTest::Catch;
using FileTest::Key;
using FileTest::Params;

namespace
{
    // Google Test builds a new fixture for each test, so each gets its own folder and log. Within
    // one test the log is shared by the files that are given it, so a message searched for there
    // may come from any earlier step.
    class BinaryFileTest : public ::testing::Test
    {
    protected:
        FileTest::TempDir m_dir;
        FileTest::RecordingLogger m_log;

        // Returns just the bytes that were read, so the result can be shorter than in_max. A
        // failed read gives an empty string, the same as the end of the file; a test that must
        // tell them apart calls Read itself.
        std::string ReadBack(BinaryFile& io_file, std::size_t in_max = 256)
        {
            std::string text(in_max, '\0');
            const std::int64_t count = io_file.Read(text.data(), static_cast<std::int64_t>(in_max));
            text.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
            return text;
        }
    };

    // On Linux every write to this device fails with "No space left on device", which gives real
    // write errors without filling a disk. Other systems may not have it.
    bool HaveDevFull()
    {
        return 0 == access("/dev/full", W_OK);
    }
}

TEST_F(BinaryFileTest, OpenModes)
{
    struct Case
    {
        FileOpenMode m_mode;
        bool m_fileExists;
        bool m_opens;
        bool m_readsOld;          // reading from the start gives "old"
        const char* m_afterWrite; // content after writing "new" right after opening; null: no write
    };
    // Only READONLY and READWRITE need an existing file. The NEW modes drop the old content, the
    // two append modes keep it and write behind it, and READWRITE writes over it from the start.
    // READWRITE and READAPPEND have separate rows for reading and for writing, so that each write
    // is the first operation after opening.
    const Case cases[] = {
        {OPENMODE_READONLY, false, false, false, nullptr},  {OPENMODE_READONLY, true, true, true, nullptr},
        {OPENMODE_WRITE_NEW, false, true, false, "new"},    {OPENMODE_WRITE_NEW, true, true, false, "new"},
        {OPENMODE_APPEND, false, true, false, "new"},       {OPENMODE_APPEND, true, true, false, "oldnew"},
        {OPENMODE_READWRITE, false, false, false, nullptr}, {OPENMODE_READWRITE, true, true, true, nullptr},
        {OPENMODE_READWRITE, true, true, false, "newold"},  {OPENMODE_READWRITE_NEW, true, true, false, "new"},
        {OPENMODE_READAPPEND, false, true, false, "new"},   {OPENMODE_READAPPEND, true, true, true, nullptr},
        {OPENMODE_READAPPEND, true, true, false, "oldnew"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(ToString(c.m_mode)) + " case " + std::to_string(index));
        // Each case gets a file of its own, with the same number as in the trace message; that is
        // why the index moves on only here.
        const std::string path = m_dir.Path("mode" + std::to_string(index++));
        if (c.m_fileExists)
        {
            // The longer content tells writing in place from truncation: "oldold" becomes
            // "newold", while "old" would read "new" either way.
            FileTest::WriteRaw(path, c.m_afterWrite && (OPENMODE_READWRITE == c.m_mode) ? "oldold" : "old");
        }
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), c.m_mode, &m_log, false);
        ASSERT_EQ(c.m_opens, file.IsOpen());
        if (!c.m_opens)
        {
            // Every case that does not open starts without a file, so this shows that the failed
            // attempt did not create one.
            EXPECT_FALSE(FileTest::Exists(path));
            continue;
        }
        if (c.m_readsOld)
        {
            EXPECT_EQ("old", ReadBack(file, 3));
        }
        if (nullptr != c.m_afterWrite)
        {
            EXPECT_EQ(3, file.Write("new", 3));
            // Closing brings the buffered bytes to the file before it is read back by its path.
            file.Close();
            EXPECT_EQ(c.m_afterWrite, FileTest::ReadRaw(path));
        }
    }
}

TEST_F(BinaryFileTest, AppendWritesAtTheEndEvenAfterSeek)
{
    const std::string path = m_dir.Path("append");
    FileTest::WriteRaw(path, "0123456789");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_APPEND, nullptr, true);
    // The seek does not decide where an append goes: "ab" lands at 10 and not at 2, and "cd" after
    // the second seek at 12 and not at 0.
    file.Seek(2, DIRECTION_FROM_BEGINNING);
    file.Write("ab", 2);
    file.Flush();
    file.Seek(0, DIRECTION_FROM_BEGINNING);
    file.Write("cd", 2);
    file.Close();
    EXPECT_EQ("0123456789abcd", FileTest::ReadRaw(path));
}

TEST_F(BinaryFileTest, SwapFileIsDeletedOnClose)
{
    const std::string path = m_dir.Path("swap");
    {
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_SWAP, nullptr, true);
        // The swap file exists under its name while it is open; it goes away when the object is
        // destroyed at the end of this block.
        EXPECT_TRUE(FileTest::Exists(path));
        file.Write("spill", 5);
        file.Seek(0, DIRECTION_FROM_BEGINNING);
        EXPECT_EQ("spill", ReadBack(file, 5));
    }
    EXPECT_FALSE(FileTest::Exists(path));
}

TEST_F(BinaryFileTest, CreatesPrivateFilesAndOneParentLevel)
{
    const std::string path = m_dir.Path("logs/driver.log");
    // The logs folder does not exist yet and is created along with the file, as the last argument
    // asks.
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_WRITE_NEW, nullptr, true, true);
    ASSERT_TRUE(file.IsOpen());
    // Only the owner may read and write the file, and only the owner may enter the folder. The
    // leading zeros make these octal values.
    EXPECT_EQ(0600u, FileTest::PermissionBits(path));
    EXPECT_EQ(0700u, FileTest::PermissionBits(m_dir.Path("logs")));

    const std::string tooDeep = m_dir.Path("missing/inner/driver.log");
    const auto error =
        Catch([&] { BinaryFile deep(drovo_wstring::CreateFromUTF8(tooDeep), OPENMODE_WRITE_NEW, nullptr, true); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*error));
    // The first parameter is the missing folder with its closing slash, not the path of the file.
    EXPECT_EQ(m_dir.Path("missing/inner/"), Params(*error).at(0));
}

TEST_F(BinaryFileTest, NeverFollowsASymbolicLink)
{
    const std::string target = m_dir.Path("target");
    const std::string link = m_dir.Path("link");
    FileTest::WriteRaw(target, "precious");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));

    // Two of these modes would empty the target and one would write to it if the link were
    // followed. The file is not opened even though the target exists, and its content is checked
    // after the loop.
    const FileOpenMode modes[] = {OPENMODE_READONLY, OPENMODE_WRITE_NEW, OPENMODE_APPEND, OPENMODE_READWRITE_NEW};
    for (const FileOpenMode mode : modes)
    {
        SCOPED_TRACE(ToString(mode));
        BinaryFile file(drovo_wstring::CreateFromUTF8(link), mode, nullptr, false);
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ("precious", FileTest::ReadRaw(target));
}

TEST_F(BinaryFileTest, MissingFileFailsByTheThrowFlag)
{
    const std::string path = m_dir.Path("absent");
    {
        // With the last argument false a failed open does not throw; it logs the error and leaves
        // a closed object.
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, &m_log, false);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(m_log.Contains("ERROR", "Failed to open file \"" + path + "\": No such file or directory"));
        EXPECT_FALSE(m_log.Contains("DEBUG", "Opened file"));
        // Every operation on the closed file fails in the error mode.
        char buffer[4];
        // The closed object is in return mode, so each call reports the failure by its value, -1
        // or false, and none throws.
        EXPECT_EQ(-1, file.Read(buffer, 4));
        EXPECT_EQ(-1, file.Write("x", 1));
        EXPECT_EQ(-1, file.Seek(0, DIRECTION_FROM_BEGINNING));
        EXPECT_EQ(-1, file.GetPosition());
        EXPECT_FALSE(file.ReOpen(OPENMODE_READWRITE));
    }
    const auto error =
        Catch([&] { BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*error));
    // The parameters are the path and the system's text for the error.
    EXPECT_EQ((std::vector<std::string>{path, "No such file or directory"}), Params(*error));

    // An empty name has an error key of its own and is not reported as a file that could not be
    // opened.
    const auto empty = Catch([&] { BinaryFile file(drovo_wstring(""), OPENMODE_READONLY, nullptr, true); });
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ("InvalidFileName", Key(*empty));
}

TEST_F(BinaryFileTest, DirectoriesAreRefused)
{
    const auto byName =
        Catch([&] { BinaryFile file(drovo_wstring::CreateFromUTF8(m_dir.Path()), OPENMODE_READONLY, nullptr, true); });
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ("CannotOpenFileIsDir", Key(*byName));

    BinaryFile quiet(drovo_wstring::CreateFromUTF8(m_dir.Path()), OPENMODE_READONLY, &m_log, false);
    EXPECT_FALSE(quiet.IsOpen());
    EXPECT_TRUE(m_log.Contains("ERROR", "Failed to open file"));

    // A directory can be opened as a read-only descriptor, so the constructor that takes a
    // descriptor has to refuse it as well.
    const int dirFd = open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(-1, dirFd);
    const auto adopted = Catch([&] { BinaryFile file(drovo_wstring("dir"), dirFd, nullptr); });
    // Closed before the assertions, since a failing ASSERT returns from the test at once and would
    // leave it open.
    close(dirFd);
    ASSERT_TRUE(adopted.has_value());
    EXPECT_EQ("CannotOpenFileIsDir", Key(*adopted));
}

TEST_F(BinaryFileTest, AdoptsADuplicateOfTheCallersDescriptor)
{
    const std::string path = m_dir.Path("adopted");
    FileTest::WriteRaw(path, "abc");
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_NE(-1, fd);
    {
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), fd, nullptr);
        ASSERT_TRUE(file.IsOpen());
        // A different number shows that the object works on a duplicate, which it can close
        // without touching the caller's descriptor.
        EXPECT_NE(fd, file.GetHandle());
        EXPECT_EQ("abc", ReadBack(file, 3));
        // Reading "abc" left the position at 3, so the "d" is added at the end and the file holds
        // "abcd".
        EXPECT_EQ(1, file.Write("d", 1));
        file.Flush();
    }
    // The caller's descriptor stays open after the file is gone.
    EXPECT_NE(-1, fcntl(fd, F_GETFD));
    close(fd);
    EXPECT_EQ("abcd", FileTest::ReadRaw(path));

    const int readOnly = open(path.c_str(), O_RDONLY);
    {
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), readOnly, nullptr);
        file.Flush(); // nothing to flush on a read-only file
        EXPECT_EQ("abcd", ReadBack(file, 10));
    }
    close(readOnly);

    // After the close this number refers to no open file, so it is as invalid as -1 although it
    // looks like a normal descriptor.
    const int closedFd = open(path.c_str(), O_RDONLY);
    close(closedFd);
    const int invalidHandles[] = {-1, closedFd};
    for (const int handle : invalidHandles)
    {
        const auto error = Catch([&] { BinaryFile file(drovo_wstring("bad"), handle, nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ("CannotOpenFile", Key(*error));
        EXPECT_EQ("Handle must be valid.", Params(*error).at(1));
    }
}

TEST_F(BinaryFileTest, ReadWriteSeekAndSize)
{
    const std::string path = m_dir.Path("rw");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE_NEW, nullptr, true);
    std::string data;
    for (int i = 0; i < 100; ++i)
    {
        // The letters repeat after 26 bytes, so a read from a wrong offset shows in the text: byte
        // 90 is 'M', as 90 % 26 is 12.
        data += static_cast<char>('A' + (i % 26));
    }
    EXPECT_EQ(100, file.Write(WriteBuffer(data.data(), data.size())));
    file.Flush();
    EXPECT_EQ(100, file.GetSize());
    EXPECT_EQ(100, file.GetPosition());

    struct Case
    {
        std::int64_t m_offset;
        SeekDirection m_direction;
        std::int64_t m_expected;
    };
    // The cases form a chain, as FORWARD and BACKWARD count from the position the case before
    // left: 10, then 10 + 5 = 15, then 15 - 3 = 12. After 90 from the end, a forward step of -2
    // goes back to 88. Their order must not change.
    const Case seeks[] = {
        {10, DIRECTION_FROM_BEGINNING, 10}, {5, DIRECTION_FORWARD, 15},  {3, DIRECTION_BACKWARD, 12},
        {-10, DIRECTION_FROM_END, 90},      {-2, DIRECTION_FORWARD, 88}, {0, DIRECTION_FROM_END, 100},
    };
    for (const Case& c : seeks)
    {
        EXPECT_EQ(c.m_expected, file.Seek(c.m_offset, c.m_direction));
    }

    file.Seek(90, DIRECTION_FROM_BEGINNING);
    // Fifty bytes are asked for but only ten are left, and the short read returns those ten.
    EXPECT_EQ(data.substr(90), ReadBack(file, 50));
    // At the end: 0 bytes and no error; the stream stays usable.
    EXPECT_EQ("", ReadBack(file, 5));
    file.Seek(0, DIRECTION_FROM_BEGINNING);
    EXPECT_EQ(data.substr(0, 5), ReadBack(file, 5));
}

// The C library wants a seek or a flush between reading and writing on the same stream. The caller
// does neither here, and the position still runs on: "a" is read at 0, "X" replaces "b" at 1, and
// "c" is read at 2.
TEST_F(BinaryFileTest, SwitchingBetweenReadAndWriteNeedsNoSeek)
{
    const std::string path = m_dir.Path("switch");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE_NEW, nullptr, true);
    file.Write("abc", 3);
    file.Seek(0, DIRECTION_FROM_BEGINNING);
    EXPECT_EQ("a", ReadBack(file, 1));
    file.Write("X", 1);
    EXPECT_EQ("c", ReadBack(file, 1));
    file.Close();
    EXPECT_EQ("aXc", FileTest::ReadRaw(path));
}

TEST_F(BinaryFileTest, ArgumentFailuresByErrorMode)
{
    const std::string path = m_dir.Path("args");
    FileTest::WriteRaw(path, "content");
    // The last argument governs only the opening. Later calls follow the error mode, which starts
    // as return, so the first failures below give -1 although this flag is true.
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE, &m_log, true);

    char buffer[8];
    ReadBuffer nullBuffer(nullptr, 4);
    // UINT64_MAX does not fit the signed 64-bit size used for files, and the call fails before the
    // eight-byte buffer is touched. The error key in throw mode speaks of a negative size.
    ReadBuffer hugeBuffer(buffer, UINT64_MAX);
    ReadBuffer emptyBuffer(buffer, 0);

    // Return mode: -1 for a null buffer or an impossible size, 0 for a size of 0.
    EXPECT_EQ(-1, file.Read(nullBuffer));
    EXPECT_TRUE(m_log.Contains("ERROR", "!in_buffer on"));
    EXPECT_EQ(-1, file.Read(hugeBuffer));
    // A size of 0 is logged as an error but is not a failure: the result is 0, and in throw mode,
    // further down, it does not throw either.
    EXPECT_EQ(0, file.Read(emptyBuffer));
    EXPECT_TRUE(m_log.Contains("ERROR", "in_size(0) <= 0 on"));
    EXPECT_EQ(0, file.Write(WriteBuffer(buffer, 0)));

    file.SetErrorMode(ERRORMODE_THROW);
    struct Case
    {
        ReadBuffer* m_buffer;
        const char* m_key;
    };
    const Case cases[] = {{&nullBuffer, "BinaryFileRWNullBuffer"}, {&hugeBuffer, "BinaryFileNegSize"}};
    for (const Case& c : cases)
    {
        const auto error = Catch([&] { file.Read(*c.m_buffer); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(c.m_key, Key(*error));
        const std::vector<std::string> params = Params(*error);
        // Must be an ASSERT, as the next step goes four elements past begin(). Any parameters
        // after those four are not compared.
        ASSERT_LE(4u, params.size());
        EXPECT_EQ((std::vector<std::string>{"Drovo::Support", "BinaryFile", "Read", path}),
                  std::vector<std::string>(params.begin(), params.begin() + 4));
    }
    EXPECT_EQ(0, file.Read(emptyBuffer));

    file.Close();
    const auto closed = Catch([&] { file.Read(buffer, 4); });
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ("BinaryFileNotOpen", Key(*closed));

    // A value outside the enum is refused with an exception.
    const auto invalid = Catch([&] { file.SetErrorMode(static_cast<ErrorMode>(5)); });
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ("InvalidArgument", Key(*invalid));
}

TEST_F(BinaryFileTest, SeekFailures)
{
    const std::string path = m_dir.Path("seek");
    FileTest::WriteRaw(path, "0123456789");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, &m_log, true);

    // Going backward negates the offset, and the positive counterpart of INT64_MIN,
    // 9223372036854775808, is one more than the largest signed 64-bit value. The call must fail
    // before the negation.
    EXPECT_EQ(-1, file.Seek(INT64_MIN, DIRECTION_BACKWARD));
    EXPECT_TRUE(m_log.Contains("ERROR", "BinaryFile::Seek( -9223372036854775808, DIRECTION_BACKWARD)"));
    EXPECT_TRUE(m_log.Contains("ERROR", "negation of -9223372036854775808 is not"));
    EXPECT_EQ(-1, file.Seek(-5, DIRECTION_FROM_BEGINNING));
    EXPECT_TRUE(m_log.Contains("ERROR", "fseeko("));
    // The failed seeks have not moved the position from the start of the file.
    EXPECT_EQ(0, file.GetPosition());

    file.SetErrorMode(ERRORMODE_THROW);
    const auto negate = Catch([&] { file.Seek(INT64_MIN, DIRECTION_BACKWARD); });
    ASSERT_TRUE(negate.has_value());
    EXPECT_EQ("BinaryFileSeekCannotNegateINT64MIN", Key(*negate));
    // Here the offset is the second parameter, while the error from the failed system call below
    // lists method, path, offset, origin and the system's text.
    EXPECT_EQ((std::vector<std::string>{"Drovo::Support::BinaryFile", "-9223372036854775808"}), Params(*negate));

    const auto before = Catch([&] { file.Seek(-5, DIRECTION_FROM_BEGINNING); });
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ("BinaryFileSeekError", Key(*before));
    EXPECT_EQ((std::vector<std::string>{"Seek", path, "-5", "SEEK_SET", "Invalid argument"}), Params(*before));
}

TEST_F(BinaryFileTest, WriteAndFlushFailures)
{
    if (!HaveDevFull())
    {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // 262144 bytes are far more than a usual stream buffer holds, so the write has to reach the
    // device and fail within the call.
    const std::string big(256 * 1024, 'z');
    {
        BinaryFile file(drovo_wstring("/dev/full"), OPENMODE_WRITE_NEW, &m_log, true);
        const std::int64_t written = file.Write(big.data(), static_cast<std::int64_t>(big.size()));
        // In return mode a write that breaks off gives the number of bytes the stream accepted,
        // not -1. The caller has to compare it with the size asked for; a result of 0 or more does
        // not mean success.
        EXPECT_GE(written, 0);
        EXPECT_LT(written, static_cast<std::int64_t>(big.size()));
        EXPECT_TRUE(m_log.Contains("ERROR", "fwrite(262144) returned"));

        file.SetErrorMode(ERRORMODE_THROW);
        const auto error = Catch([&] { file.Write(big.data(), static_cast<std::int64_t>(big.size())); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ("BinaryFileRWError", Key(*error));
        // The number is the size that was asked for, not how much was written.
        EXPECT_EQ((std::vector<std::string>{"Write", "262144", "/dev/full", "No space left on device"}),
                  Params(*error));
    }
    {
        // A small write sits in the buffer; the flush reports it, whatever the error mode.
        BinaryFile file(drovo_wstring("/dev/full"), OPENMODE_WRITE_NEW, nullptr, true);
        // Success here only means that the byte is in the stream's buffer; the device has not seen
        // it yet.
        EXPECT_EQ(1, file.Write("x", 1));
        const auto error = Catch([&] { file.Flush(); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ("IOErrorWContext", Key(*error));
        EXPECT_EQ((std::vector<std::string>{"/dev/full", "fflush", "No space left on device"}), Params(*error));
    }
}

TEST_F(BinaryFileTest, FlushOfClosedOrReadOnlyFile)
{
    const std::string path = m_dir.Path("flush");
    FileTest::WriteRaw(path, "x");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    // A file open only for reading has nothing to write out, so the flush does nothing and raises
    // no error.
    file.Flush();
    file.Close();
    // A second close is allowed and does nothing.
    file.Close();
    // The error mode is still return, yet flushing a closed file throws.
    const auto error = Catch([&] { file.Flush(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("BinaryFileNotOpen", Key(*error));
    EXPECT_EQ("Flush", Params(*error).at(2));
}

TEST_F(BinaryFileTest, Extend)
{
    const std::string path = m_dir.Path("extend");
    FileTest::WriteRaw(path, "0123456789");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE, &m_log, true);

    // The current size is accepted and returned, so only a smaller one counts as an error.
    EXPECT_EQ(10, file.Extend(10));
    EXPECT_EQ(10, file.GetSize());
    // Extend does not shrink a file. The size stays 10, as the message in the log shows.
    EXPECT_EQ(-1, file.Extend(5));
    EXPECT_TRUE(m_log.Contains("ERROR", "in_size(5) < size(10) for file"));
    EXPECT_EQ(-1, file.Extend(-1));
    EXPECT_EQ(4096, file.Extend(4096));
    EXPECT_EQ(4096, file.GetSize());
    // The added bytes read as zeros. The read starts at the first byte, so Extend has not moved
    // the position to the new end.
    EXPECT_EQ("0123456789" + std::string(10, '\0'), ReadBack(file, 20));

    file.SetErrorMode(ERRORMODE_THROW);
    // 100 would have been valid for the original 10 bytes, but the file has 4096 by now.
    const auto tooSmall = Catch([&] { file.Extend(100); });
    ASSERT_TRUE(tooSmall.has_value());
    EXPECT_EQ("BinaryFileExtendTooSmall", Key(*tooSmall));
    EXPECT_EQ((std::vector<std::string>{"Drovo::Support::BinaryFile", "100", path, "4096"}), Params(*tooSmall));
    const auto negative = Catch([&] { file.Extend(-3); });
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ("BinaryFileNegSize", Key(*negative));
    // The refused size stands at index 4, after the four parameters that name the namespace,
    // class, method and path.
    EXPECT_EQ("-3", Params(*negative).at(4));
}

TEST_F(BinaryFileTest, ClearAndTruncate)
{
    const std::string path = m_dir.Path("clear");
    FileTest::WriteRaw(path, "0123456789");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READWRITE, nullptr, true);
    file.Seek(4, DIRECTION_FROM_BEGINNING);
    // Cuts the file at the position set by the seek, so the first four bytes remain.
    file.TruncateAtCurrent();
    EXPECT_EQ(4, file.GetSize());

    // Empties the file but keeps it open and goes back to the start, so that the write below
    // begins at 0.
    file.Clear();
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(0, file.GetSize());
    EXPECT_EQ(0, file.GetPosition());
    // Clear raises its errors whatever the mode, and the mode the caller sees afterwards must
    // still be the one set before. The read-only file below checks the same after a failure.
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());
    file.Write("ok", 2);
    file.Close();
    EXPECT_EQ("ok", FileTest::ReadRaw(path));

    // A read-only descriptor cannot be truncated: always raised.
    BinaryFile readOnly(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    const auto error = Catch([&] { readOnly.Clear(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotClearFile", Key(*error));
    EXPECT_EQ(ERRORMODE_RETURN, readOnly.GetErrorMode());
}

TEST_F(BinaryFileTest, ReOpen)
{
    const std::string path = m_dir.Path("reopen");
    FileTest::WriteRaw(path, "abc");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, nullptr, true);
    // The same object goes from reading to reading and writing. The content is kept and the
    // position is at the start, so "X" replaces "a".
    ASSERT_TRUE(file.ReOpen(OPENMODE_READWRITE));
    EXPECT_EQ(1, file.Write("X", 1));
    file.Flush();
    EXPECT_EQ("Xbc", FileTest::ReadRaw(path));
    // This mode empties an existing file, so the content is gone even though nothing is written
    // before the close.
    ASSERT_TRUE(file.ReOpen(OPENMODE_WRITE_NEW));
    file.Close();
    EXPECT_EQ("", FileTest::ReadRaw(path));

    BinaryFile swap(m_dir.WPath("swapfile"), OPENMODE_SWAP, &m_log, true);
    // A file that is deleted on close cannot change its mode. The request is refused before the
    // stream is touched, so the file is still open at the end of the test.
    EXPECT_FALSE(swap.ReOpen(OPENMODE_READWRITE));
    EXPECT_TRUE(m_log.Contains("ERROR", "m_shouldDeleteOnClose on"));
    swap.SetErrorMode(ERRORMODE_THROW);
    const auto swapError = Catch([&] { swap.ReOpen(OPENMODE_READWRITE); });
    ASSERT_TRUE(swapError.has_value());
    EXPECT_EQ("BinaryFileReOpenSwapFile", Key(*swapError));
    EXPECT_TRUE(swap.IsOpen());
}

TEST_F(BinaryFileTest, FailedReOpenLeavesNoStream)
{
    const std::string path = m_dir.Path("vanishing");
    FileTest::WriteRaw(path, "abc");
    for (const ErrorMode mode : {ERRORMODE_RETURN, ERRORMODE_THROW})
    {
        SCOPED_TRACE(mode);
        // The previous round has removed the file, so it must be written again before it can be
        // opened.
        FileTest::WriteRaw(path, "abc");
        BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_READONLY, &m_log, true);
        // The open stream keeps working without a name, but a reopen goes by the path and finds
        // nothing. By then freopen has closed the old stream, so after the failure none is left to
        // go back to.
        ASSERT_EQ(0, unlink(path.c_str()));
        file.SetErrorMode(mode);
        if (ERRORMODE_RETURN == mode)
        {
            EXPECT_FALSE(file.ReOpen(OPENMODE_READWRITE));
            EXPECT_TRUE(m_log.Contains("ERROR", "freopen(\"" + path + "\", \"r+b\") failed"));
        }
        else
        {
            const auto error = Catch([&] { file.ReOpen(OPENMODE_READWRITE); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ("FreopenFailed", Key(*error));
            EXPECT_EQ((std::vector<std::string>{path, "r+b", "No such file or directory"}), Params(*error));
            // The checks below are the same for both rounds and expect -1 or false, so the mode
            // must not be throw any longer.
            file.SetErrorMode(ERRORMODE_RETURN);
        }
        // The object holds no stream any more: every use fails cleanly.
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(-1, file.GetHandle());
        char buffer[4];
        EXPECT_EQ(-1, file.Read(buffer, 3));
        EXPECT_EQ(-1, file.Seek(0, DIRECTION_FROM_BEGINNING));
        // Not even a mode that only reads can bring the object back; it has no stream left to
        // reopen.
        EXPECT_FALSE(file.ReOpen(OPENMODE_READONLY));
        file.Close();
    }
}

TEST_F(BinaryFileTest, CloseAndDelete)
{
    const std::string path = m_dir.Path("doomed");
    BinaryFile file(drovo_wstring::CreateFromUTF8(path), OPENMODE_WRITE_NEW, &m_log, true);
    file.Write("x", 1);
    file.CloseAndDelete();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(FileTest::Exists(path));
    // Deleting again only logs.
    file.CloseAndDelete();
    // By now the file is gone, so the second call cannot delete it; the failure appears in the log
    // and nothing is thrown.
    EXPECT_TRUE(m_log.Contains("ERROR", "Failed to delete \"" + path + "\""));
}

TEST(BinaryFileDeathTest, IsOpenedForWrite)
{
    // The answer depends on the mode alone and needs no open file. Of the modes tested here, this
    // is the only one without writing.
    EXPECT_FALSE(BinaryFile::IsOpenedForWrite(OPENMODE_READONLY));
    for (const FileOpenMode mode : {OPENMODE_WRITE_NEW, OPENMODE_APPEND, OPENMODE_READWRITE, OPENMODE_READWRITE_NEW,
                                    OPENMODE_READAPPEND, OPENMODE_SWAP})
    {
        EXPECT_TRUE(BinaryFile::IsOpenedForWrite(mode)) << ToString(mode);
    }
    // 9 is not one of the modes, and the process ends with a message instead of getting an answer.
    EXPECT_DEATH(BinaryFile::IsOpenedForWrite(static_cast<FileOpenMode>(9)), "Invalid enum value 9");
}
