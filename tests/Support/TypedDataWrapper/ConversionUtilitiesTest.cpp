/*
 * Checks the number-to-text, text-to-number and interval-field helpers, and the conversion of wide
 * strings into SQL data holders. Most tests walk a table of cases and name the current row through
 * SCOPED_TRACE, so a failure points to its input. The formatters write into a caller's buffer,
 * while ParseDouble takes a length that goes in as the readable size and comes back as the
 * characters consumed. The round-trip test joins the two directions. The string conversion tests
 * need the platform initialised, so they run inside a fixture that does this around each test.
 */
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace Drovo::Support;

namespace
{
    // Formats into a buffer filled with 'x', so the terminator that strlen finds has to come from
    // FormatDouble itself. The returned count must equal the text length without that terminator.
    std::string Format(double in_value, std::uint16_t in_precision)
    {
        char buffer[32];
        std::memset(buffer, 'x', sizeof(buffer));
        const std::int32_t count = FormatDouble(in_value, buffer, in_precision);
        EXPECT_EQ(static_cast<std::int32_t>(std::strlen(buffer)), count);
        return buffer;
    }

    // Builds the expected text with the C library, passing the precision through the `*` of the
    // format. Cases that fall back to C formatting can then be compared without spelling out long
    // digit strings.
    std::string Printf(const char* in_format, std::int32_t in_precision, double in_value)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), in_format, in_precision, in_value);
        return buffer;
    }
}

TEST(ConversionUtilitiesTest, FormatDouble)
{
    struct Case
    {
        double m_value;
        std::uint16_t m_precision;
        const char* m_text;
    };
    // The precision counts significant digits, but it does not shorten the integer part:
    // 123456.789 at 3 gives "123457", not an exponent form. Ties need care when changing the
    // rounding, since 2.5 at 1 gives "3" while 0.25 at 1 gives "0.2". 9.995 at 3 gives "9.99"
    // because the nearest double lies just below 9.995. Both ends of the plain range are included:
    // 2147483647 and, at precision 5, 1e-5.
    const Case cases[] = {
        {0.1, 17, "0.1"},
        {-0.0, 17, "0"},
        {0.0, 6, "0"},
        {0.96, 1, "1"},
        {123456.789, 17, "123456.789"},
        {123456.789, 3, "123457"},
        {2.5, 1, "3"},
        {0.25, 1, "0.2"},
        {0.75, 1, "0.8"},
        {1.5, 0, "2"},
        {-1234.5678, 6, "-1234.57"},
        {100.0, 5, "100"},
        {1.05, 17, "1.05"},
        {2147483647.0, 17, "2147483647"},
        {1e-5, 5, "0.00001"},
        {17.0, 40, "17"},
        {-0.5, 3, "-0.5"},
        {9.996, 3, "10"},
        {9.995, 3, "9.99"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_value << " p" << c.m_precision);
        EXPECT_EQ(c.m_text, Format(c.m_value, c.m_precision));
    }

    // Outside 10^-p .. 2147483647 the C formatting takes over.
    EXPECT_EQ(Printf("%.*g", 17, 2147483648.0), Format(2147483648.0, 17));
    EXPECT_EQ(Printf("%.*g", 17, 1e-18), Format(1e-18, 17));
    // With precision 0 the lower limit is 10^0 = 1, so 0.5 goes to the C formatting, whereas 1.5
    // at precision 0 in the table is rounded to "2".
    EXPECT_EQ("0.5", Format(0.5, 0));
    EXPECT_EQ("-1e+20", Format(-1e20, 3));
    EXPECT_EQ(Printf("%.*g", 17, -DBL_MAX), Format(-DBL_MAX, 17));
    // The longest text here is "-1.7976931348623157e+308", 24 characters, so 25 bytes with the
    // terminator are enough.
    EXPECT_GE(25u, Format(-DBL_MAX, 17).size() + 1);
    EXPECT_EQ("inf", Format(std::numeric_limits<double>::infinity(), 17));
}

TEST(ConversionUtilitiesTest, FormatDoubleFixedAndTrimmed)
{
    struct Case
    {
        double m_value;
        std::int32_t m_digits;
        const char* m_fixed;
        const char* m_trimmed;
    };
    // Here the number counts decimals, not significant digits. The ties are exactly representable
    // and go to the even digit: 2.5 gives "2" and 3.5 gives "4". A negative count acts like 0, so
    // 1.25 at -3 gives "1". The trimmed form drops trailing zeros, and the point too when nothing
    // follows it.
    const Case cases[] = {
        {1.5, 3, "1.500", "1.5"},   {2.0, 4, "2.0000", "2"},          {2.5, 0, "2", "2"},
        {3.5, 0, "4", "4"},         {-12.25, 1, "-12.2", "-12.2"},    {1.25, -3, "1", "1"},
        {0.125, 2, "0.12", "0.12"}, {1234.5, 2, "1234.50", "1234.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_value << " d" << c.m_digits);
        char buffer[32];
        EXPECT_EQ(static_cast<std::int32_t>(std::strlen(c.m_fixed)), FormatDoubleFixed(c.m_value, buffer, c.m_digits));
        EXPECT_STREQ(c.m_fixed, buffer);
        EXPECT_EQ(static_cast<std::int32_t>(std::strlen(c.m_trimmed)),
                  FormatDoubleTrimmed(c.m_value, buffer, c.m_digits));
        EXPECT_STREQ(c.m_trimmed, buffer);
    }
    char buffer[32];
    // 0.5 without decimals is not rounded to "0" or "1" but switches to exponent form, so a caller
    // cannot rely on the requested number of decimals.
    FormatDoubleFixed(0.5, buffer, 0);
    EXPECT_STREQ("5.000000e-01", buffer);
    FormatDoubleTrimmed(3e12, buffer, 2);
    EXPECT_STREQ("3e+12", buffer);
}

TEST(ConversionUtilitiesTest, IntegerFormatters)
{
    char buffer[32];
    // The minimum is the hard case, because its magnitude 2147483648 does not fit in a signed
    // 32-bit integer and plain negation would overflow.
    FormatInt32(std::numeric_limits<std::int32_t>::min(), buffer);
    EXPECT_STREQ("-2147483648", buffer);
    FormatInt32(0, buffer);
    EXPECT_STREQ("0", buffer);
    FormatInt64(std::numeric_limits<std::int64_t>::min(), buffer);
    EXPECT_STREQ("-9223372036854775808", buffer);
    FormatInt64(42, buffer);
    EXPECT_STREQ("42", buffer);
    FormatUInt32(std::numeric_limits<std::uint32_t>::max(), buffer);
    EXPECT_STREQ("4294967295", buffer);
    FormatUInt64(std::numeric_limits<std::uint64_t>::max(), buffer);
    EXPECT_STREQ("18446744073709551615", buffer);

    char run[] = "abcde";
    // The second pointer addresses the last character, not one past it. Passing run + 5 would swap
    // the terminator to the front and leave an empty string.
    ReverseChars(run, run + 4);
    EXPECT_STREQ("edcba", run);
}

TEST(ConversionUtilitiesTest, ParseDoubleWithLength)
{
    // Comes back as the length when no digits were found where they were required. That includes
    // "1e", whose value is still 1.0, so the value alone does not reveal the failure.
    constexpr std::uint32_t NO_DIGIT = 0xFFFFFFFFu;
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* m_text;
        std::uint32_t m_length;
        double m_value;
        std::uint32_t m_consumed;
    };
    // The length limits reading, so "12345" with length 3 is 123. "1e3090" consumes only 5
    // characters: the exponent stops after 309, which already overflows to infinity. Leading
    // blanks count as consumed, so "\t\n 5" reports 4. Overflow gives a signed infinity and
    // underflow gives 0, both with the text consumed.
    const Case cases[] = {
        {"  -0012.50e1", 12, -125.0, 12},
        {"1e3090", 6, infinity, 5},
        {"1.", 2, 1.0, 2},
        {".", 1, 0.0, NO_DIGIT},
        {"123abc", 6, 123.0, 3},
        {"-", 1, -0.0, NO_DIGIT},
        {"+7", 2, 7.0, 2},
        {"0", 1, 0.0, 1},
        {"0.000123", 8, 1.23e-4, 8},
        {"1e-400", 6, 0.0, 6},
        {"1.8e308", 7, infinity, 7},
        {"-1.8e308", 8, -infinity, 8},
        {"2.5E-3", 6, 0.0025, 6},
        {"1e", 2, 1.0, NO_DIGIT},
        {"12345", 3, 123.0, 3},
        {"\t\n 5", 4, 5.0, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        std::uint32_t length = c.m_length;
        const double value = ParseDouble(c.m_text, &length);
        EXPECT_EQ(c.m_consumed, length);
        // -0.0 compares equal to 0.0, so the sign bit is checked separately. Infinity needs exact
        // comparison because EXPECT_DOUBLE_EQ would accept DBL_MAX as its close neighbour.
        if (std::isinf(c.m_value) || (0.0 == c.m_value))
        {
            EXPECT_EQ(c.m_value, value);
            EXPECT_EQ(std::signbit(c.m_value), std::signbit(value));
        }
        else
        {
            EXPECT_DOUBLE_EQ(c.m_value, value);
        }
    }

    // A zero length reads nothing and stays zero, unlike the no-digit marker reported for "." or
    // "-".
    std::uint32_t zero = 0;
    EXPECT_EQ(0.0, ParseDouble("123", &zero));
    EXPECT_EQ(0u, zero);
}

TEST(ConversionUtilitiesTest, ParseDoubleEdges)
{
    EXPECT_EQ(42.5, ParseDouble("42.5xyz"));
    EXPECT_EQ(DBL_MAX, ParseDouble("1.7976931348623157e308"));
    // 1e-320 is subnormal, only about 2024 steps of the smallest double, so the tolerance of 1e-3
    // allows roughly two steps.
    const double tiny = ParseDouble("1e-320");
    EXPECT_GT(tiny, 0.0);
    EXPECT_NEAR(1.0, tiny / 1e-320, 1e-3);

    const double big = ParseDouble("123456789012345678901234");
    EXPECT_NEAR(1.0, big / 123456789012345678901234.0, 1e-15);

    // Only the first 1279 characters are read.
    const std::string longText(1300, '1');
    std::uint32_t length = static_cast<std::uint32_t>(longText.size());
    // 1279 ones amount to about 1e1278, far beyond the double range, so the cut at the limit still
    // gives infinity.
    EXPECT_TRUE(std::isinf(ParseDouble(longText.c_str(), &length)));
    EXPECT_EQ(1279u, length);

    // This text has 1003 characters and stays under the reading limit, so it is consumed whole
    // although its value underflows to 0.
    const std::string longFraction = "0." + std::string(1000, '0') + "5";
    length = static_cast<std::uint32_t>(longFraction.size());
    EXPECT_EQ(0.0, ParseDouble(longFraction.c_str(), &length));
    EXPECT_EQ(longFraction.size(), length);
}

TEST(ConversionUtilitiesTest, FormatAndParseRoundTrip)
{
    // Zero must stay out of this list because the checks divide by the value. For the last,
    // subnormal entry one step is about 1e-14 of the value, so the 1e-15 tolerance demands an
    // exact result there.
    const double values[] = {0.1,
                             0.5,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             123456.789,
                             -98765.4321,
                             1e-10,
                             3.141592653589793,
                             2147483647.0,
                             1e300,
                             -2.5e-300,
                             6.02214076e23,
                             1.0,
                             -7.0,
                             0.001,
                             1234567.125,
                             4.9406564584124654e-310};
    for (double value : values)
    {
        SCOPED_TRACE(value);
        char buffer[32];
        FormatDouble(value, buffer, 17);
        std::uint32_t length = static_cast<std::uint32_t>(std::strlen(buffer));
        const double parsed = ParseDouble(buffer, &length);
        EXPECT_EQ(std::strlen(buffer), length);
        // Fast, not correctly rounded: within a few units in the last place.
        EXPECT_NEAR(1.0, parsed / value, 1e-15) << buffer;
        // Comparing with strtod on the same text separates a parsing error from a formatting
        // error.
        EXPECT_NEAR(1.0, ParseDouble(buffer) / std::strtod(buffer, nullptr), 1e-15) << buffer;
    }
}

TEST(ConversionUtilitiesTest, LeadingIntervalField)
{
    struct Case
    {
        std::uint32_t m_value;
        bool m_isNegative;
        std::uint64_t m_leadingPrecision;
        std::uint16_t m_bufferLength;
        bool m_pad;
        const char* m_text;
    };
    // Padding fills up to the leading precision, but longer values are not cut: 12345 at precision
    // 3 stays whole. Several rows use the smallest buffer, precision plus sign plus terminator,
    // such as 2 + 2 = 4 for "-42".
    const Case cases[] = {
        {5, true, 3, 8, true, "-005"}, {5, false, 3, 8, true, "005"}, {12345, false, 3, 8, true, "12345"},
        {5, true, 3, 8, false, "-5"},  {0, false, 2, 4, true, "00"},  {123, true, 2, 6, true, "-123"},
        {42, true, 2, 4, true, "-42"}, {7, false, 0, 3, true, "7"},   {999999999, false, 9, 11, true, "999999999"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        const char* text =
            GetLeadingIntervalField(c.m_value, c.m_isNegative, c.m_leadingPrecision, buffer, c.m_bufferLength, c.m_pad);
        EXPECT_STREQ(c.m_text, text);
        // The text is right-aligned, with its terminator in the last byte of the buffer. "-005" in
        // 8 bytes starts at buffer + 3, so callers must use the returned pointer and not the
        // buffer's start.
        EXPECT_EQ(buffer + c.m_bufferLength - 1, text + std::strlen(text));
    }
}

TEST(ConversionUtilitiesTest, LeadingIntervalFieldNeedsRoomForSignAndNul)
{
    char buffer[4];
    // Precision 3 needs 3 + 1 + 1 = 5 bytes. The sign's byte is required even though the value is
    // not negative and "005" would fit in 4.
    EXPECT_DEATH(GetLeadingIntervalField(5, false, 3, buffer, sizeof(buffer), true), "in_leadingPrecision");
}

namespace
{
    class ConvertWStringToSqlDataTest : public ::testing::Test
    {
    protected:
        // Objects local to a test body are destroyed before TearDown, so the metadata and data
        // holders are gone by the time the platform is shut down.
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        void TearDown() override { Platform::UninitializePlatform(); }

        // The declared length of 4 is shorter than the texts converted below, yet they arrive
        // whole. The caller must keep the returned pointer alive, because the data holder is built
        // from the raw pointer inside it.
        AutoPtr<SqlTypeMetadata> Metadata(std::int16_t in_sqlType, EncodingType in_encoding)
        {
            SqlTypeMetadataFactory factory(&m_utilities, in_encoding, in_encoding);
            AutoPtr<SqlTypeMetadata> metadata = factory.CreateNewSqlTypeMetadata(in_sqlType);
            metadata->SetLengthOrIntervalPrecision(4);
            return metadata;
        }

        // Takes the size from the holder, so the zero bytes of UTF-16 text do not end the string
        // early.
        static std::string Bytes(SqlData& in_data)
        {
            return std::string(static_cast<const char*>(in_data.GetBuffer()), in_data.GetLength());
        }

        SqlDataTypeUtilities m_utilities;
    };
}

TEST_F(ConvertWStringToSqlDataTest, WideTargetCopiesCodeUnits)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(-9, ENC_UTF16_LE);
    SqlVarLengthOwnedType data(metadata.Get());
    // The emoji takes two UTF-16 code units, and the expected length is code units times 2, in
    // bytes.
    const std::u16string text = u"h\u00e9llo \U0001F600 and some more text";
    ConvertWStringToSqlData(drovo_wstring(text), data);
    EXPECT_FALSE(data.IsNull());
    ASSERT_EQ(text.size() * 2, data.GetLength());
    EXPECT_EQ(0, std::memcmp(text.data(), data.GetBuffer(), data.GetLength()));

    ConvertWStringToSqlData(drovo_wstring(u""), data);
    EXPECT_EQ(0u, data.GetLength());
}

TEST_F(ConvertWStringToSqlDataTest, NarrowTargetsAreConverted)
{
    struct Case
    {
        EncodingType m_encoding;
        std::string m_bytes;
    };
    // The UTF-16 bytes begin with a zero, so the string needs its explicit length of 10; otherwise
    // it would be empty.
    const Case cases[] = {
        {ENC_UTF8, "h\xc3\xa9llo"},
        {ENC_LATIN1, "h\xe9llo"},
        {ENC_UTF16_BE, std::string("\0h\0\xe9\0l\0l\0o", 10)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_encoding);
        AutoPtr<SqlTypeMetadata> metadata = Metadata(12, c.m_encoding);
        SqlVarLengthOwnedType data(metadata.Get());
        // Starting from null shows that a successful conversion clears the flag.
        data.SetNull(true);
        ConvertWStringToSqlData(drovo_wstring(u"h\u00e9llo"), data);
        EXPECT_FALSE(data.IsNull());
        EXPECT_EQ(c.m_bytes, Bytes(data));
    }
}

TEST_F(ConvertWStringToSqlDataTest, NullStringOnlySetsTheNullFlag)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(12, ENC_UTF8);
    SqlVarLengthOwnedType data(metadata.Get());
    ConvertWStringToSqlData(drovo_wstring(u"abc"), data);
    // The old bytes and length survive a null string, so readers must look at IsNull before they
    // use the buffer.
    ConvertWStringToSqlData(drovo_wstring(), data);
    EXPECT_TRUE(data.IsNull());
    EXPECT_EQ("abc", Bytes(data));
}

TEST_F(ConvertWStringToSqlDataTest, NonCharacterHolderEndsTheProcess)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(-3, ENC_UTF8);
    SqlVarLengthOwnedType data(metadata.Get());
    // A holder of a non-character type is a broken precondition that ends the process, not an
    // error reported to the caller.
    EXPECT_DEATH(ConvertWStringToSqlData(drovo_wstring(u"abc"), data), "IsCharacterType");
}
