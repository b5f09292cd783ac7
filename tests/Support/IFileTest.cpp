// The interface's own behaviour: open-mode names, error modes and their scoped switch, the pointer
// forms of Read and Write, and ReadFully.

#include "Support/IFile.h"
#include "Support/PlatformAbstraction/BinaryFile.h"

#include "Support/PlatformAbstraction/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // An in-memory file that counts position queries. It keeps IFile's own error-mode handling
    // unless it is made to support ERRORMODE_THROW, as files that ReadFully serves must.
    class CountingFile : public IFile
    {
    public:
        explicit CountingFile(std::string in_content, bool in_supportsThrow = false)
            : m_name("counting"), m_content(std::move(in_content)), m_supportsThrow(in_supportsThrow)
        {
        }

        using IFile::Read;
        using IFile::Write;

        // Both counters are public so that tests can check which calls ReadFully makes on the
        // file, and not just the bytes it returns.
        int m_positionQueries = 0;
        int m_setErrorModeCalls = 0;

        bool IsOpen() const override { return true; }
        void Flush() override {}
        const drovo_wstring& GetName() const override { return m_name; }
        std::int64_t GetPosition() override
        {
            ++m_positionQueries;
            return static_cast<std::int64_t>(m_position);
        }
        // Declaring this override would hide IFile's pointer form of Read; the using declarations
        // above keep the pointer forms of Read and Write callable on a CountingFile.
        std::int64_t Read(ReadBuffer& io_readBuffer) override
        {
            // A request past the end is cut to what is left, so a short read shows up as a smaller
            // count and not as an error. The position must not exceed the content size, since the
            // unsigned subtraction would wrap.
            const std::size_t count = std::min<std::size_t>(io_readBuffer.size(), m_content.size() - m_position);
            memcpy(io_readBuffer.data(), m_content.data() + m_position, count);
            m_position += count;
            return static_cast<std::int64_t>(count);
        }
        bool ReOpen(FileOpenMode) override { return true; }
        // The direction is ignored: the offset is taken as an absolute position from the start.
        std::int64_t Seek(std::int64_t in_offset, SeekDirection) override
        {
            m_position = static_cast<std::size_t>(in_offset);
            return in_offset;
        }
        ErrorMode GetErrorMode() const override { return m_mode; }
        void SetErrorMode(ErrorMode in_mode) override
        {
            // Counted before the mode is examined, so a refused switch counts too.
            ++m_setErrorModeCalls;
            if (m_supportsThrow)
            {
                m_mode = in_mode;
                return;
            }
            IFile::SetErrorMode(in_mode);
        }
        std::int64_t Write(const WriteBuffer& in_writeBuffer) override
        {
            // Data goes to the end of the content wherever the position stands, and the position
            // does not move.
            m_content.append(static_cast<const char*>(in_writeBuffer.data()), in_writeBuffer.size());
            return static_cast<std::int64_t>(in_writeBuffer.size());
        }
        std::int64_t Extend(std::int64_t) override { return -1; }
        void Clear() override { m_content.clear(); }
        void Close() override {}

    private:
        drovo_wstring m_name;
        std::string m_content;
        std::size_t m_position = 0;
        bool m_supportsThrow;
        // Changes only when m_supportsThrow is set; otherwise the file reports ERRORMODE_RETURN
        // for its whole life.
        ErrorMode m_mode = ERRORMODE_RETURN;
    };
}

TEST(IFileTest, OpenModeNames)
{
    struct Case
    {
        FileOpenMode m_mode;
        const char* m_name;
    };
    const Case cases[] = {
        {OPENMODE_READONLY, "OPENMODE_READONLY"},
        {OPENMODE_WRITE_NEW, "OPENMODE_WRITE_NEW"},
        {OPENMODE_APPEND, "OPENMODE_APPEND"},
        {OPENMODE_READWRITE, "OPENMODE_READWRITE"},
        {OPENMODE_READWRITE_NEW, "OPENMODE_READWRITE_NEW"},
        {OPENMODE_READAPPEND, "OPENMODE_READAPPEND"},
        {OPENMODE_SWAP, "OPENMODE_SWAP"},
    };
    for (const Case& c : cases)
    {
        // EXPECT lets the loop go on after a mismatch, so one run reports every wrong name.
        EXPECT_STREQ(c.m_name, ToString(c.m_mode));
    }
}

TEST(IFileDeathTest, InvalidOpenModeNameEndsTheProcess)
{
    // The casts are needed because an integer does not convert to the enum by itself. A death test
    // runs the statement in a child process, so the test run survives it.
    EXPECT_DEATH(ToString(static_cast<FileOpenMode>(0)), "Invalid enum value 0");
    EXPECT_DEATH(ToString(static_cast<FileOpenMode>(8)), "Invalid enum value 8");
}

TEST(IFileTest, BaseErrorModeAcceptsOnlyReturn)
{
    // Made without throw support, so SetErrorMode passes through to IFile's own handling.
    CountingFile file("");
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());
    file.SetErrorMode(ERRORMODE_RETURN);
    const auto error = FileTest::Catch([&] { file.SetErrorMode(ERRORMODE_THROW); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("InvalidArgument", FileTest::Key(*error));
    EXPECT_EQ(2u, FileTest::Params(*error).size());
    // The refused call must leave the mode as it was.
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());
}

TEST(IFileTest, ReadFullyOfNothingTouchesNothing)
{
    CountingFile file("abc");
    char byte = 0;
    file.ReadFully(&byte, 0);
    ReadBuffer empty(&byte, 0);
    file.ReadFully(empty);
    // Zero-length requests, in the pointer and buffer forms alike, must return before asking for
    // the position or switching the mode.
    EXPECT_EQ(0, file.m_positionQueries);
    EXPECT_EQ(0, file.m_setErrorModeCalls);
}

TEST(IFileTest, ReadFullyReadsExactly)
{
    CountingFile file("abcdef", true);
    // One byte more than each read fills: the zeroed fourth byte stays as the terminator
    // EXPECT_STREQ needs.
    char text[4] = {};
    file.ReadFully(text, 3);
    EXPECT_STREQ("abc", text);
    ReadBuffer rest(text, 3);
    file.ReadFully(rest);
    EXPECT_STREQ("def", text);
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());
    // Each ReadFully switches to ERRORMODE_THROW and back again, so two reads make 2 x 2 = 4
    // calls.
    EXPECT_EQ(4, file.m_setErrorModeCalls);

    // A file that cannot raise cannot serve ReadFully.
    CountingFile plain("abc");
    // The switch to ERRORMODE_THROW is itself refused by IFile, hence the same key as in
    // BaseErrorModeAcceptsOnlyReturn.
    const auto error = FileTest::Catch([&] { plain.ReadFully(text, 1); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("InvalidArgument", FileTest::Key(*error));
}

TEST(IFileTest, ShortReadFullyRaisesAndRestoresTheMode)
{
    FileTest::TempDir dir;
    FileTest::WriteRaw(dir.Path("hundred"), std::string(100, 'x'));
    BinaryFile file(dir.WPath("hundred"), OPENMODE_READONLY, nullptr, true);
    // 100 bytes less 95 leaves 5, so a request for 10 must fall short.
    ASSERT_EQ(95, file.Seek(95, DIRECTION_FROM_BEGINNING));

    char buffer[10];
    const auto error = FileTest::Catch([&] { file.ReadFully(buffer, 10); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("ReadFullyEOF", FileTest::Key(*error));
    // In order: the size asked for, the file name, the position where the read began (95, not the
    // 100 where it ended), and the 5 bytes available from there.
    EXPECT_EQ((std::vector<std::string>{"10", dir.Path("hundred"), "95", "5"}), FileTest::Params(*error));
    // The mode is put back even though ReadFully was left by an exception.
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());

    // The buffer form names the size the same way.
    file.Seek(95, DIRECTION_FROM_BEGINNING);
    ReadBuffer readBuffer(buffer, 10);
    const auto second = FileTest::Catch([&] { file.ReadFully(readBuffer); });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ("10", FileTest::Params(*second).at(0));
}

TEST(IFileTest, NegativeSizeOfPointerFormsRaisesNarrowingError)
{
    CountingFile file("abc");
    char buffer[4] = {};
    // A negative size cannot be converted to the buffer's unsigned size. The error is raised even
    // in ERRORMODE_RETURN, and before the virtual Read runs, so the position is still 0.
    const auto readError = FileTest::Catch([&] { file.Read(buffer, -1); });
    ASSERT_TRUE(readError.has_value());
    EXPECT_EQ("NumberCastError", FileTest::Key(*readError));
    EXPECT_EQ(0, file.GetPosition());

    const auto writeError = FileTest::Catch([&] { file.Write("x", -1); });
    ASSERT_TRUE(writeError.has_value());
    EXPECT_EQ("NumberCastError", FileTest::Key(*writeError));
}

TEST(IFileDeathTest, NegativeReadFullySizeEndsTheProcess)
{
    CountingFile file("abc");
    char buffer[4] = {};
    // Unlike Read, ReadFully treats a negative size as a broken precondition and ends the process;
    // the expected text is the failed condition.
    EXPECT_DEATH(file.ReadFully(buffer, -1), "in_size >= 0");
}

TEST(IFileTest, ExceptionEnablerRestoresAndNests)
{
    FileTest::TempDir dir;
    FileTest::WriteRaw(dir.Path("f"), "data");
    // Begins in ERRORMODE_RETURN, the mode the outermost enabler has to bring back.
    BinaryFile file(dir.WPath("f"), OPENMODE_READONLY, nullptr, true);

    {
        IFile::ExceptionEnabler outer(file);
        EXPECT_EQ(ERRORMODE_THROW, file.GetErrorMode());
        {
            IFile::ExceptionEnabler inner(file);
            EXPECT_EQ(ERRORMODE_THROW, file.GetErrorMode());
        }
        // The inner enabler found THROW and leaves it.
        EXPECT_EQ(ERRORMODE_THROW, file.GetErrorMode());
    }
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());

    try
    {
        // Declared inside the try block so that unwinding destroys it, and restores the mode,
        // before the handler runs.
        IFile::ExceptionEnabler enabler(file);
        char* nothing = nullptr;
        file.Read(nothing, 5);
        // Reached only if Read returns instead of raising.
        FAIL() << "a null buffer must raise under the enabler";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("BinaryFileRWNullBuffer", FileTest::Key(e));
    }
    EXPECT_EQ(ERRORMODE_RETURN, file.GetErrorMode());

    // With ERRORMODE_THROW already set by the caller, the enabler must restore the mode it found
    // and not simply fall back to ERRORMODE_RETURN.
    file.SetErrorMode(ERRORMODE_THROW);
    {
        IFile::ExceptionEnabler enabler(file);
    }
    EXPECT_EQ(ERRORMODE_THROW, file.GetErrorMode());
}
