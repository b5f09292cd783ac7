/*
 * Checks a growable byte buffer whose unread bytes lie between the offsets get and put inside a
 * block of size bytes. The tests start from one of three kinds of storage: an automatic block with
 * a marker in front of its data, an owned heap array that begins empty, or a view of memory the
 * caller keeps. They then append, consume, grow or shrink, and compare the offsets and the unread
 * bytes with worked values. Later tests cover the dumps, the file calls, the string formatters and
 * the assertions that stop misuse, the last two groups in child processes where a test changes or
 * ends its process.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Tools/ToolsTestSupport.h"
#include "Tools/buf.h"

using namespace Drovo::Support;

namespace
{
    // Valid only while data still points into a block made by buf_auto: a null or plain heap array
    // has no marker in front of it. The copy through memcpy avoids any alignment or aliasing
    // demand on that address.
    uint32_t MarkerOf(const buf& in_buffer)
    {
        uint32_t marker = 0;
        std::memcpy(&marker, in_buffer.data - BUF_AUTO_HEADER, sizeof(marker));
        return marker;
    }

    // No memory and no flags, so the first append or fit has to allocate, and buf_free must
    // release a plain heap array.
    buf OwnedBuffer()
    {
        return buf{nullptr, 0, 0, 0, 0};
    }

    // Copies by length, not up to a terminator, so zero bytes in the content are compared too.
    // Nothing is consumed.
    std::string Unread(const buf& in_buffer)
    {
        return std::string(reinterpret_cast<const char*>(buf_rpos(&in_buffer)), buf_leng(&in_buffer));
    }

    // Captures what a function writes to a C stream.
    template <typename F>
    std::string Capture(F in_write)
    {
        char* text = nullptr;
        size_t length = 0;
        FILE* stream = open_memstream(&text, &length);
        in_write(stream);
        // The stream must be closed before text and length are read: open_memstream brings them up
        // to date only on a flush or close. The memory then belongs to the caller, hence the free
        // below.
        std::fclose(stream);
        std::string result(text, length);
        std::free(text);
        return result;
    }
}

TEST(BufTest, AutoTakesStackBlockOnlyWhenBlockFitsInOneKilobyte)
{
    struct Case
    {
        size_t m_size;
        uint32_t m_marker;
    };
    // 1008 is the largest size still on the stack and 1009 the first on the heap, which leaves 16
    // bytes of the 1024 for what stands before the data.
    const Case cases[] = {{1, BUF_MARK_STACK}, {1008, BUF_MARK_STACK}, {1009, BUF_MARK_HEAP}, {4096, BUF_MARK_HEAP}};
    for (const Case& c : cases)
    {
        buf b;
        buf_auto(&b, c.m_size);
        ASSERT_NE(nullptr, b.data) << c.m_size;
        EXPECT_EQ(c.m_marker, MarkerOf(b)) << c.m_size;
        EXPECT_EQ(c.m_size, b.size);
        EXPECT_EQ(BUF_AUTO, b.flags);
        EXPECT_EQ(0u, b.get);
        EXPECT_EQ(0u, b.put);
        buf_free(&b);
        EXPECT_EQ(nullptr, b.data);
        EXPECT_EQ(0, b.flags);
    }
}

TEST(BufTest, AutoOfZeroOrOverflowingSizeGivesNoBlock)
{
    buf zero;
    buf_auto(&zero, 0);
    EXPECT_EQ(nullptr, zero.data);
    buf huge;
    // With those 16 bytes added, SIZE_MAX - 4 would wrap round to 11, a tiny block for a huge
    // size. The result must be null data instead, and buf_free must accept that.
    buf_auto(&huge, SIZE_MAX - 4);
    EXPECT_EQ(nullptr, huge.data);
    buf_free(&zero);
    buf_free(&huge);
}

TEST(BufTest, FitGrowsToPowerOfTwoOfAtLeastEight)
{
    struct Case
    {
        size_t m_put;
        size_t m_need;
        size_t m_expectedSize;
    };
    // The size is put + need rounded up to a power of two: 0 + 9 gives 16, and 4096 + 1 gives
    // 8192. For 4000 + 200 the first fit makes 4096, and the 4200 then needed gives 8192.
    const Case cases[] = {{0, 1, 8}, {0, 8, 8}, {0, 9, 16}, {4000, 200, 8192}, {4096, 1, 8192}};
    for (const Case& c : cases)
    {
        buf b = OwnedBuffer();
        if (0 < c.m_put)
        {
            buf_fit(&b, c.m_put);
            buf_fill(&b, 'x');
            // buf_fill leaves put at the whole capacity, 4096 in the 4000 case, so it is set back
            // to the offset the case asks for.
            b.put = c.m_put;
        }
        _buf_fit(&b, c.m_need);
        EXPECT_EQ(c.m_expectedSize, b.size) << c.m_put << "+" << c.m_need;
        EXPECT_EQ(c.m_put, b.put);
        buf_free(&b);
    }
}

TEST(BufTest, GrowingAutomaticBlocksMovesToPlainHeapArrayAndKeepsBytes)
{
    // 64 starts in a stack block and 4096 in a heap block with a marker; neither may be handed to
    // realloc or free through its data pointer, so growth must copy the bytes to a new array.
    for (size_t first : {size_t(64), size_t(4096)})
    {
        buf b;
        buf_auto(&b, first);
        ASSERT_NE(nullptr, b.data);
        std::string expected;
        for (int i = 0; i < 600; ++i)
        {
            buf_printf(&b, "%05d,", i);
            char piece[16];
            std::snprintf(piece, sizeof(piece), "%05d,", i);
            // The expected text is built apart from the buffer, six characters a piece, so a byte
            // lost or doubled in a move shows up.
            expected += piece;
        }
        EXPECT_EQ(0, b.flags & BUF_AUTO) << "grown buffer owns a plain array";
        EXPECT_EQ(expected, Unread(b));
        // Released with plain free: the sanitizer reports a mismatch or a leak here.
        buf_free(&b);
    }
}

TEST(BufTest, FitCompactsUnreadBytesBeforeGrowing)
{
    buf b = OwnedBuffer();
    buf_append(&b, "abcdefgh", 8);
    buf_lose(&b, 6);
    buf_fit(&b, 6); // 2 unread + 6 fits the 8 already there after compaction
    // Without compaction, put 8 plus 6 would need 14 bytes and the size would become 16.
    EXPECT_EQ(8u, b.size);
    EXPECT_EQ(0u, b.get);
    EXPECT_EQ("gh", Unread(b));
    buf_free(&b);
}

TEST(BufTest, PrintfAppendsTextLongerThanTheFirstRoom)
{
    buf b;
    buf_auto(&b, 4096);
    const std::string longText(5000, 'q');
    buf_printf(&b, "<%s>", longText.c_str());
    EXPECT_EQ(5002u, buf_leng(&b));
    EXPECT_EQ("<" + longText + ">", Unread(b));
    // A second print shows that put stopped right after the 5002 characters: a counted terminator
    // would leave a zero byte before 42.
    buf_printf(&b, "%d", 42);
    EXPECT_EQ("<" + longText + ">42", Unread(b));
    buf_free(&b);
}

TEST(BufTest, GetLoseCompactAndFixKeepTheUnreadBytes)
{
    buf b = OwnedBuffer();
    buf_append(&b, "hello world", 11);
    EXPECT_EQ('h', buf_get(&b));
    // One byte got and five lost make six, which takes away "hello" and the space.
    buf_lose(&b, 5);
    EXPECT_EQ("world", Unread(b));
    buf_compact(&b);
    EXPECT_EQ(0u, b.get);
    EXPECT_EQ("world", Unread(b));
    buf_fix(&b);
    // buf_fix trims the block to exactly the five unread bytes, without the rounding to a power of
    // two that growth applies.
    EXPECT_EQ(5u, b.size);
    EXPECT_EQ("world", Unread(b));
    buf_free(&b);
}

// An automatic block keeps its 100 bytes although only three are used, as its data pointer is not
// the start of a heap allocation that could be shrunk.
TEST(BufTest, FixKeepsAutomaticBlock)
{
    buf b;
    buf_auto(&b, 100);
    buf_append(&b, "abc", 3);
    buf_fix(&b);
    EXPECT_EQ(100u, b.size);
    EXPECT_EQ(BUF_AUTO, b.flags);
    buf_free(&b);
}

TEST(BufTest, ViewReadsCallerMemoryAndFreeLeavesItAlone)
{
    char bytes[] = "mapped";
    buf b;
    // The length 6 leaves out the terminator. Reading moves only the buffer's own offset, so the
    // array still holds the whole word at the end.
    buf_view(&b, bytes, 6);
    EXPECT_TRUE(buf_mapped(&b));
    EXPECT_FALSE(buf_owned(&b));
    EXPECT_EQ('m', buf_get(&b));
    EXPECT_EQ("apped", Unread(b));
    buf_free(&b); // freeing a stack array here would be caught by the sanitizer
    EXPECT_STREQ("mapped", bytes);
}

TEST(BufTest, FillSetsWholeCapacity)
{
    buf b;
    buf_auto(&b, 16);
    buf_append(&b, "ab", 2);
    buf_lose(&b, 1);
    // Filling also takes back the byte already consumed: get goes from 1 to 0 and put from 2 to
    // 16.
    buf_fill(&b, 'z');
    EXPECT_EQ(0u, b.get);
    EXPECT_EQ(16u, b.put);
    EXPECT_EQ(std::string(16, 'z'), Unread(b));
    buf_free(&b);
}

TEST(BufTest, DumpOfEmptyBufferIsOnlyTheDescription)
{
    buf b = OwnedBuffer();
    const std::string text = Capture([&](FILE* s) { buf_dump(&b, s); });
    EXPECT_EQ(0u, text.find("BUF "));
    EXPECT_NE(std::string::npos, text.find(" size=0 get=0 put=0 }\n"));
    EXPECT_EQ(std::string::npos, text.find('|'));
}

TEST(BufTest, DumpRowsKeepTheirColumnsAndMarkMappedBuffers)
{
    // One byte more than a row of 32, so that a short second row is printed. Byte 32 is G, since
    // 32 % 26 is 6, and the 0x01 must appear as a dot in the text column.
    unsigned char bytes[33];
    for (int i = 0; i < 33; ++i)
    {
        bytes[i] = static_cast<unsigned char>('A' + (i % 26));
    }
    bytes[1] = 0x01;
    buf b;
    buf_view(&b, bytes, sizeof(bytes));
    const std::string text = Capture([&](FILE* s) { buf_dump(&b, s); });
    EXPECT_NE(std::string::npos, text.find(" mapped size=33 get=0 put=33 \n"));
    const std::string row1 =
        "  A.CDEFGHIJKLMNOP QRSTUVWXYZABCDEF| 41 01 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  51 52 "
        "53 54 55 56 57 58 59 5A 41 42 43 44 45 46\n";
    // The padding stands for the 31 absent characters and the gap after the sixteenth, which puts
    // the bar at column 35 in both rows.
    const std::string row2 = "  G" + std::string(32, ' ') + "| 47\n";
    EXPECT_NE(std::string::npos, text.find(row1 + row2 + "}\n")) << text;
    EXPECT_EQ(row1.find('|'), row2.find('|'));
}

TEST(BufTest, HexdumpPrefixesEachRowWithTheLabel)
{
    const std::string text = Capture([](FILE* s) { hexdump(s, "0123456789abcdef0123456789abcdefXY", 34, "lbl"); });
    EXPECT_EQ(0u, text.find("lbl\t  0123456789abcdef 0123456789abcdef| 30"));
    EXPECT_NE(std::string::npos, text.find("\nlbl\t  XY" + std::string(31, ' ') + "| 58 59\n")) << text;
}

TEST(BufTest, ReadAndWriteFileRoundTrip)
{
    DrovoTest::TempFolder folder;
    const std::string path = folder.Path("data.bin");
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
    {
        // As 7 is odd, the values run through all 256 bytes, zero and line ends included, so any
        // text handling or stop at a zero would show.
        content[i] = static_cast<char>(i * 7);
    }
    buf out = OwnedBuffer();
    buf_append(&out, content.data(), content.size());
    ASSERT_EQ(0, buf_write_file(&out, path.c_str()));
    // A successful write consumes what it wrote.
    EXPECT_EQ(0u, buf_leng(&out));
    buf_free(&out);

    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);

    buf in;
    buf_auto(&in, 16);
    buf_append(&in, "pre", 3);
    ASSERT_EQ(0, buf_read_file(&in, path.c_str()));
    // Reading appends after what the buffer holds, and the 16-byte automatic block has to grow on
    // the way.
    EXPECT_EQ("pre" + content, Unread(in));
    buf_free(&in);
}

TEST(BufTest, FileErrorsAreResults)
{
    DrovoTest::TempFolder folder;
    buf b = OwnedBuffer();
    EXPECT_EQ(-1, buf_read_file(&b, folder.Path("missing").c_str()));
    EXPECT_EQ(0u, buf_leng(&b));
    buf_append(&b, "x", 1);
    // The folders above the file do not exist, so the open fails before any byte is consumed.
    EXPECT_EQ(-1, buf_write_file(&b, folder.Path("no/such/dir").c_str()));
    EXPECT_EQ(1u, buf_leng(&b)) << "unwritten bytes stay unread";
    buf_free(&b);
}

TEST(BufTest, WriteFileNeverFollowsASymbolicLink)
{
    DrovoTest::TempFolder folder;
    const std::string target = folder.Path("target");
    DrovoTest::WriteFile(target, "keep");
    const std::string link = folder.Path("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    buf b = OwnedBuffer();
    buf_append(&b, "overwrite", 9);
    EXPECT_EQ(-1, buf_write_file(&b, link.c_str()));
    // The target must be neither written nor truncated, which a refusal that came after opening it
    // would not ensure.
    EXPECT_EQ("keep", DrovoTest::ReadFile(target));
    buf_free(&b);
}

TEST(BufTest, StandardStreamsStayOpenAfterFileCalls)
{
    DrovoTest::TempFolder folder;
    const std::string outPath = folder.Path("stdout.txt");
    const std::string inPath = folder.Path("stdin.txt");
    DrovoTest::WriteFile(inPath, "from stdin");
    // Descriptors 0 and 1 are replaced, so this runs in a child to spare the test program's own
    // streams. The exit codes 2, 3 and 4 tell which step failed.
    const int status = DrovoTest::RunInChild(
        [&]
        {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open(inPath.c_str(), O_RDONLY);
            dup2(out, 1);
            dup2(in, 0);
            buf b = OwnedBuffer();
            if (0 != buf_read_file(&b, "-"))
            {
                _exit(2);
            }
            if (0 != buf_write_file(&b, nullptr))
            {
                _exit(3);
            }
            buf_free(&b);
            // Both calls are done with the standard streams; the host can still use them.
            if ((std::printf("|after") < 0) || (0 != std::fflush(stdout)))
            {
                _exit(4);
            }
        });
    EXPECT_EQ(0, status);
    EXPECT_EQ("from stdin|after", DrovoTest::ReadFile(outPath));
}

TEST(BufTest, StrprintfReturnsHeapTextAndLength)
{
    const std::string longText(3000, 'w');
    for (const std::string& text : {std::string("short"), longText})
    {
        char* out = nullptr;
        const int32_t length = strprintf(&out, "[%s]", text.c_str());
        ASSERT_NE(nullptr, out);
        // The two brackets are counted, the terminator is not. The caller owns the text and frees
        // it.
        EXPECT_EQ(static_cast<int32_t>(text.size() + 2), length);
        EXPECT_EQ("[" + text + "]", std::string(out, length));
        EXPECT_EQ('\0', out[length]);
        std::free(out);
    }
    EXPECT_EQ(-1, strprintf(nullptr, "%s", "x"));
}

TEST(BufTest, FormatStringFormatsAnyLength)
{
    EXPECT_EQ("a=1 b=two", Drovo::Support::FormatString("a=%d b=%s", 1, "two"));
    const std::string longText(9000, 'k');
    EXPECT_EQ(longText + "!", Drovo::Support::FormatString("%s!", longText.c_str()));
}

TEST(BufDeathTest, MisuseEndsTheProcessWithItsAssertion)
{
    struct Case
    {
        const char* m_name;
        void (*m_misuse)();
        const char* m_expression;
    };
    // Each case breaks one bound: losing 3 of 2 unread bytes, gaining 9 in a block of 8, getting
    // from an empty buffer, and growing a view. The expressions are regular expressions, hence the
    // escaped signs.
    const Case cases[] = {
        {"lose",
         []
         {
             buf b = OwnedBuffer();
             buf_append(&b, "ab", 2);
             buf_lose(&b, 3);
         },
         "my->get \\+ n <= my->put"},
        {"gain",
         []
         {
             buf b;
             buf_auto(&b, 8);
             buf_gain(&b, 9);
         },
         "my->put \\+ n <= my->size"},
        {"get",
         []
         {
             buf b = OwnedBuffer();
             buf_get(&b);
         },
         "buf_leng\\(my\\)"},
        {"mapped",
         []
         {
             char c[2] = {};
             buf b;
             buf_view(&b, c, 2);
             buf_fit(&b, 1);
         },
         "!buf_mapped\\(my\\)"},
    };
    for (const Case& c : cases)
    {
        // The misuse runs in a child process, which must exit with code 7 and print the assertion
        // on stderr; returning normally or dying by a signal fails the case.
        EXPECT_EXIT(c.m_misuse(), testing::ExitedWithCode(7),
                    std::string("TABORT called at .*Assertion failed: ") + c.m_expression)
            << c.m_name;
    }
}
