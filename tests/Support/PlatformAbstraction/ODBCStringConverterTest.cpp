/*
 * Exercises the ODBC string converter in both directions: wide strings written into SQLWCHAR
 * buffers of a stated size, and SQLWCHAR or SQLCHAR input read into drovo_wstring. The
 * driver-manager encoding is a process-wide setting, so tests that need a given one build their
 * converter through the fixture, which sets the encoding first and puts it back at teardown.
 * Output goes through a helper that fills the buffer with a marker byte, so that bytes left alone
 * can be told from a terminator that was written. The closing tests cover length measurements and
 * the converter held by the platform.
 */
#include "ConverterTestSupport.h"

#include <cstring>

#include "Support/DiagState.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/ODBCStringConverter.h"
#include "Support/drovo_wstring.h"

using namespace Drovo::Support;
using namespace ConverterTest;

namespace
{
    // Takes the length from the string and not from a terminator, so zero units inside the text
    // survive into the comparison.
    std::u16string Text(const drovo_wstring& in_string)
    {
        return std::u16string(in_string.GetConstBuffer(), static_cast<std::size_t>(in_string.GetLength()));
    }

    // An ODBC string converter for a given driver-manager encoding; the process setting is put
    // back afterwards.
    class ODBCStringConverterTest : public PlatformFixture
    {
    protected:
        void TearDown() override
        {
            // Without this, a test that chose UTF-8 would change the encoding seen by whatever
            // runs next in the same process.
            drovo_wstring::SetDriverManagerEncoding(m_savedEncoding);
            PlatformFixture::TearDown();
        }

        // The encoding is set before the converter is constructed and stays in force afterwards. A
        // second call in the same test changes it for the whole process, so finish with the
        // earlier converter first.
        std::unique_ptr<ODBCStringConverter> Make(EncodingType in_encoding)
        {
            drovo_wstring::SetDriverManagerEncoding(in_encoding);
            return std::make_unique<ODBCStringConverter>();
        }

        // Initialised while the fixture object is built, before the test body can call Make, so it
        // holds the encoding from before the test.
        EncodingType m_savedEncoding = drovo_wstring::GetDriverManagerEncoding();
    };

    struct Output
    {
        // The length written, without the terminator, in the unit the caller used: "abc" gives 6
        // for a room of 8 bytes and 3 for a room of 4 characters.
        std::int32_t m_result;
        bool m_truncated;
        Bytes m_bytes;
    };

    // in_length is what the converter is told, in bytes or characters according to in_inBytes;
    // in_storage is the real size of the buffer in bytes. The two need not agree.
    Output ToSqlWchar(ODBCStringConverter& io_converter, const drovo_wstring& in_text, std::int32_t in_length,
                      bool in_inBytes, std::size_t in_storage)
    {
        // A buffer of zeros would hide a missing terminator; with 0xEE every zero found afterwards
        // was written by the converter.
        Output out{0, false, Bytes(in_storage, 0xEE)};
        out.m_result = io_converter.ConvertWStringToSQLWCHARString(in_text, out.m_bytes.data(), in_length, in_inBytes,
                                                                   out.m_truncated);
        return out;
    }
}

TEST_F(ODBCStringConverterTest, OutputIsCutAtACharacterWithRoomForTheTerminator)
{
    auto converter = Make(ENC_UTF16_LE);
    const drovo_wstring abc(u"abc");
    // A stated 6 bytes keep 2 for the UTF-16 terminator, so 4 are left, "ab" fits and c is cut. 7
    // bytes give the same, because the odd byte cannot hold a unit. With 1 or 0 bytes not even the
    // terminator fits: nothing is written and truncation is reported.
    const struct
    {
        std::int32_t m_length;
        bool m_inBytes;
        std::int32_t m_result;
        bool m_truncated;
        Bytes m_expected; // the first bytes of the buffer afterwards
    } cases[] = {
        {8, true, 6, false, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
        {100, true, 6, false, {'a', 0, 'b', 0, 'c', 0, 0, 0, 0xEE}},
        {6, true, 4, true, {'a', 0, 'b', 0, 0, 0, 0xEE}},
        {7, true, 4, true, {'a', 0, 'b', 0, 0, 0, 0xEE}},
        {1, true, 0, true, {0xEE, 0xEE}},
        {0, true, 0, true, {0xEE}},
        {3, false, 2, true, {'a', 0, 'b', 0, 0, 0, 0xEE}},
        {4, false, 3, false, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const Output out = ToSqlWchar(*converter, abc, c.m_length, c.m_inBytes, 200);
        EXPECT_EQ(c.m_result, out.m_result) << c.m_length << " " << c.m_inBytes;
        EXPECT_EQ(c.m_truncated, out.m_truncated) << c.m_length;
        // Only the listed bytes are compared. A 0xEE at the end of a list shows that writing
        // stopped right after the terminator.
        EXPECT_EQ(c.m_expected,
                  Bytes(out.m_bytes.begin(), out.m_bytes.begin() + static_cast<std::ptrdiff_t>(c.m_expected.size())))
            << c.m_length;
    }
}

TEST_F(ODBCStringConverterTest, SurrogatePairThatDoesNotFitIsDroppedWhole)
{
    auto converter = Make(ENC_UTF16_LE);
    const drovo_wstring text(u"ab\U0001F600");
    // The text is four units, 8 bytes. After 2 bytes for the terminator 6 remain, enough for a, b
    // and the first half of the pair, yet the result is 4 because half a pair is not written.
    const Output out = ToSqlWchar(*converter, text, 8, true, 16);
    EXPECT_TRUE(out.m_truncated);
    EXPECT_EQ(4, out.m_result);
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, 0, 0, 0xEE}), Bytes(out.m_bytes.begin(), out.m_bytes.begin() + 7));

    // 10 bytes are the exact fit: 8 of text and 2 of terminator.
    const Output whole = ToSqlWchar(*converter, text, 10, true, 16);
    EXPECT_FALSE(whole.m_truncated);
    EXPECT_EQ(8, whole.m_result);
}

TEST_F(ODBCStringConverterTest, Utf8DriverManagerNeverEndsWithPartOfASequence)
{
    auto converter = Make(ENC_UTF8);
    const std::u16string text = u"x\u00e9\u20ac\U0001F600y and more text for the bulk step \u4e2d";
    const Bytes full = IcuEncode(text, ENC_UTF8);
    // Tries each size from a lone terminator to one byte more than needed. The text opens with
    // characters of one, two, three and four bytes, so cuts fall inside each kind: a room of 3
    // leaves 2 bytes, x takes one, the two-byte character does not fit, and the result is 1.
    for (std::int32_t room = 1; room <= static_cast<std::int32_t>(full.size()) + 2; ++room)
    {
        const Output out = ToSqlWchar(*converter, drovo_wstring(text), room, true, static_cast<std::size_t>(room) + 4);
        const Bytes written(out.m_bytes.begin(), out.m_bytes.begin() + out.m_result);
        // A whole-character prefix of the text, followed by its terminator.
        ASSERT_LE(out.m_result, room - 1) << room;
        EXPECT_EQ(Bytes(full.begin(), full.begin() + out.m_result), written) << room;
        // A sequence cut in the middle should not survive decoding and encoding again, so equality
        // shows that the output ends on a whole character.
        EXPECT_EQ(written, IcuEncode(IcuDecode(written, ENC_UTF8), ENC_UTF8)) << room;
        EXPECT_EQ(0, out.m_bytes[static_cast<std::size_t>(out.m_result)]) << room;
        // Truncation must be reported exactly when text was lost, also at the border: full.size()
        // bytes are too few because of the terminator, one more is enough.
        EXPECT_EQ(out.m_result < static_cast<std::int32_t>(full.size()), out.m_truncated) << room;
    }
}

// The same converter serves all three calls. After the terminator and the first three-byte euro,
// one of the 5 bytes is left over; anything the converter kept of the second euro would turn up in
// front of the next output.
TEST_F(ODBCStringConverterTest, ConverterStartsCleanAfterATruncation)
{
    auto converter = Make(ENC_UTF8);
    ToSqlWchar(*converter, drovo_wstring(u"\u20ac\u20ac\u20ac"), 5, true, 8); // cuts the second euro
    // This call is cut as well, to one character and the terminator, so the last call also follows
    // a truncation.
    const Output next = ToSqlWchar(*converter, drovo_wstring(u"ok"), 2, true, 8);
    EXPECT_EQ(1, next.m_result);
    EXPECT_EQ((Bytes{'o', 0}), Bytes(next.m_bytes.begin(), next.m_bytes.begin() + 2));
    const Output later = ToSqlWchar(*converter, drovo_wstring(u"ok"), 100, true, 8);
    EXPECT_EQ((Bytes{'o', 'k', 0}), Bytes(later.m_bytes.begin(), later.m_bytes.begin() + 3));
}

TEST_F(ODBCStringConverterTest, NullSourceAndBadOutputLengths)
{
    auto converter = Make(ENC_UTF16_LE);
    // A null string is written as an empty one: just the two-byte terminator, with no truncation
    // reported.
    const Output out = ToSqlWchar(*converter, drovo_wstring(), 8, true, 8);
    EXPECT_EQ(0, out.m_result);
    EXPECT_FALSE(out.m_truncated);
    EXPECT_EQ((Bytes{0, 0, 0xEE}), Bytes(out.m_bytes.begin(), out.m_bytes.begin() + 3));
    bool truncated = false;
    Bytes buffer(8);
    EXPECT_THROWS_KEY(
        converter->ConvertWStringToSQLWCHARString(drovo_wstring(u"a"), buffer.data(), -2, true, truncated),
        "ICUBadInputLength");
    // The null-terminated marker is a valid length for input, but an output buffer has no
    // terminator to measure, so it is refused like -2.
    EXPECT_THROWS_KEY(
        converter->ConvertWStringToSQLWCHARString(drovo_wstring(u"a"), buffer.data(), DROVO_NTS, true, truncated),
        "ICUBadInputLength");
}

TEST_F(ODBCStringConverterTest, WideInput)
{
    auto converter = Make(ENC_UTF16_LE);
    // The zero at index 2 splits the text: reading up to the first zero gives "ab", reading all
    // five units gives "ab", a zero and "cd".
    const char16_t text[] = {u'a', u'b', 0, u'c', u'd', 0};
    drovo_wstring out;

    // The last argument decides about zeros inside the counted length: false ends the string at
    // the first one, true keeps them.
    converter->ConvertSQLWCHARCharsToWString(text, 5, false, out, false);
    EXPECT_EQ(u"ab", Text(out));
    converter->ConvertSQLWCHARCharsToWString(text, 5, false, out, true);
    EXPECT_EQ(std::u16string(text, 5), Text(out));
    // The third argument makes the length a byte count, so 4 means two units.
    converter->ConvertSQLWCHARCharsToWString(text, 4, true, out, true);
    EXPECT_EQ(u"ab", Text(out));
    converter->ConvertSQLWCHARCharsToWString(u"abcd", 4, false, out, false);
    EXPECT_EQ(u"abcd", Text(out));
    converter->ConvertSQLWCHARCharsToWString(text, DROVO_NTS, false, out, false);
    EXPECT_EQ(u"ab", Text(out));
    // A length of zero gives an empty string that is not null, while a null pointer gives a null
    // string even with a length of 3.
    converter->ConvertSQLWCHARCharsToWString(text, 0, false, out, false);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(0, out.GetLength());
    converter->ConvertSQLWCHARCharsToWString(nullptr, 3, false, out, false);
    EXPECT_TRUE(out.IsNull());

    // Five bytes would end in the middle of a two-byte unit.
    EXPECT_THROWS_KEY(converter->ConvertSQLWCHARCharsToWString(text, 5, true, out, false), "StrByteAlignErr");
    // Caught by hand because the diagnostic state is checked as well as the message key.
    try
    {
        converter->ConvertSQLWCHARCharsToWString(text, -2, false, out, false);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("InvalidStrOrBuffLen", KeyOf(e));
        EXPECT_EQ(DIAG_INVALID_STR_OR_BUFFER_LENGTH, e.GetDiagState());
    }
}

TEST_F(ODBCStringConverterTest, NarrowInput)
{
    auto converter = Make(ENC_UTF16_LE);
    drovo_wstring out;
    // The null-terminated marker stops at the zero in the middle, so "tail" is not read.
    converter->ConvertSQLCHARCharsToWString("caf\xC3\xA9\0tail", ENC_UTF8, DROVO_NTS, true, out);
    EXPECT_EQ(u"caf\u00e9", Text(out));
    // The encoding argument decides how bytes are read: the single Latin-1 byte gives the same
    // character as the two UTF-8 bytes above.
    converter->ConvertSQLCHARCharsToWString("caf\xE9", ENC_LATIN1, 4, false, out);
    EXPECT_EQ(u"caf\u00e9", Text(out));
    converter->ConvertSQLCHARCharsToWString("abc", ENC_UTF8, 0, true, out);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(0, out.GetLength());
    converter->ConvertSQLCHARCharsToWString(nullptr, ENC_UTF8, 3, true, out);
    EXPECT_TRUE(out.IsNull());
    try
    {
        converter->ConvertSQLCHARCharsToWString("abc", ENC_UTF8, -2, true, out);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("InvalidStrOrBuffLen", KeyOf(e));
        EXPECT_EQ(DIAG_INVALID_STR_OR_BUFFER_LENGTH, e.GetDiagState());
    }
}

TEST_F(ODBCStringConverterTest, Measurements)
{
    auto utf16 = Make(ENC_UTF16_LE);
    EXPECT_EQ(0, utf16->GetLengthAsSQLWCHARString(drovo_wstring(), true));
    EXPECT_EQ(6, utf16->GetLengthAsSQLWCHARString(drovo_wstring(u"abc"), true));
    EXPECT_EQ(3, utf16->GetLengthAsSQLWCHARString(drovo_wstring(u"abc"), false));
    // One character outside the basic plane is a surrogate pair, so it measures two units, 4
    // bytes.
    EXPECT_EQ(4, utf16->GetLengthAsSQLWCHARString(drovo_wstring(u"\U0001F600"), true));

    const std::int64_t unitsPerChar = EncodingInfo::GetMaxCodeUnitsPerChar(ENC_UTF16_LE);
    // This is an upper bound from the input length, not a measurement of the text: six input bytes
    // times the most units a character can take.
    EXPECT_EQ(6 * unitsPerChar, utf16->GetSQLCHARToSQLWCHARMaxBufferLength("abcdef", 6, false, false));
    // With both flags set the bound counts the terminator, six plus one, and is given in bytes.
    EXPECT_EQ(7 * EncodingInfo::GetMaxBytesPerChar(ENC_UTF16_LE),
              utf16->GetSQLCHARToSQLWCHARMaxBufferLength("abcdef", DROVO_NTS, true, true));
    EXPECT_THROWS_KEY(utf16->GetSQLCHARToSQLWCHARMaxBufferLength(nullptr, 3, true, false), "InvalidNullParam");
    EXPECT_THROWS_KEY(utf16->GetSQLCHARToSQLWCHARMaxBufferLength("a", -5, true, false), "InvalidStrOrBuffLen");
    EXPECT_EQ(6, utf16->GetSQLWCHARStringLength(u"abc"));

    auto utf8 = Make(ENC_UTF8);
    // Two bytes for the first character and three for the euro.
    EXPECT_EQ(5, utf8->GetLengthAsSQLWCHARString(drovo_wstring(u"\u00e9\u20ac"), true));
    auto utf32 = Make(ENC_UTF32_LE);
    // In UTF-32 the pair becomes a single unit, so three UTF-16 units measure 2.
    EXPECT_EQ(2, utf32->GetLengthAsSQLWCHARString(drovo_wstring(u"a\U0001F600"), false));
}

TEST_F(ODBCStringConverterTest, PlatformCreatesOneConverter)
{
    IODBCStringConverter* first = m_platform->GetODBCStringConverter();
    // The same pointer comes back for each request, so a caller must not delete it.
    EXPECT_EQ(first, m_platform->GetODBCStringConverter());
    drovo_wstring out;
    first->ConvertSQLCHARCharsToWString("plain", 5, true, out); // application encoding
    EXPECT_EQ(u"plain", Text(out));
}
