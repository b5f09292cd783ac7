/*
 * Sends ODBC numeric structs through the converters from ZIV_C_NUMERIC to the SQL types, then
 * checks the stored bytes, the reported length and the diagnostic key. Numeric builds the struct,
 * and ConvertNumeric wraps it as source data with a descriptor scale and precision. The fixture's
 * Convert then runs it against the target's metadata and returns an Outcome. An empty key in an
 * Outcome means that nothing was reported. Most tests walk a table of cases, and the failure
 * message names the row.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include "Support/IConversionFlagsSource.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    // An SQL_NUMERIC_STRUCT of a magnitude up to 64 bits; its own precision and scale bytes are
    // deliberately wrong, as the descriptor's scale is the one that counts.
    SQL_NUMERIC_STRUCT Numeric(std::uint64_t in_magnitude, bool in_positive = true, SQLCHAR in_sign = 0)
    {
        // Zeroes all of val, so the loop below has to fill only the low eight bytes.
        SQL_NUMERIC_STRUCT numeric{};
        numeric.precision = 1;
        numeric.scale = 9;
        // A nonzero in_sign wins over in_positive. A sign byte of 0 can therefore only be had with
        // in_positive false.
        numeric.sign = (0 != in_sign) ? in_sign : (in_positive ? 1 : 0);
        // The magnitude is stored lowest byte first: 123456 is 0x01E240 and becomes 0x40, 0xE2,
        // 0x01, followed by zeros.
        for (int i = 0; i < 8; ++i)
        {
            numeric.val[i] = static_cast<SQLCHAR>(in_magnitude >> (8 * i));
        }
        return numeric;
    }

    class NumericToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // Hands over the address of in_value. A temporary from Numeric may be passed because it
        // lives until the caller's full expression ends, after Convert has returned.
        Outcome ConvertNumeric(const SQL_NUMERIC_STRUCT& in_value, std::int16_t in_scale, SqlTypeMetadata& in_target,
                               std::int16_t in_precision = 38)
        {
            AutoPtr<SqlCData> source = Source(ZIV_C_NUMERIC, &in_value, sizeof(in_value));
            // The scale has to be on the source's metadata before Convert runs. The value is the
            // magnitude divided by ten to the scale, so 123456 at scale 3 is 123.456.
            source->GetMetadata()->SetScale(in_scale);
            source->GetMetadata()->SetPrecision(in_precision);
            return Convert(*source, in_target);
        }
    };

    // Takes one character from each byte, so it suits only narrow text; the UTF-16 test compares
    // raw bytes instead.
    std::string TextOf(const Outcome& in_outcome)
    {
        return std::string(in_outcome.m_bytes.begin(), in_outcome.m_bytes.end());
    }
}

TEST_F(NumericToSqlConvertersTest, TextTargetsHoldTheDigitsAtTheDescriptorScale)
{
    // Text may lose fraction digits but not whole ones. "123.456" in five characters is cut to
    // "123.4" with a warning, while two characters can't hold 123 and the value is out of range. A
    // negative scale appends zeros: 12345 at -2 is 1234500.
    struct Case
    {
        std::uint64_t m_magnitude;
        bool m_positive;
        std::int16_t m_scale;
        std::uint64_t m_columnLength;
        std::string m_text;
        std::string m_key;
    } cases[] = {
        {123456, true, 3, 10, "123.456", ""},
        {123456, true, 3, 5, "123.4", "StrRightTrunc"},
        {123456, true, 3, 2, "", "NumericValOutOfRange"},
        {15, false, 1, 10, "-1.5", ""},
        {42, true, 0, 0, "42", ""}, // a column without a length takes the longest text
        {12345, true, -2, 20, "1234500", ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_VARCHAR, c.m_columnLength);
        const Outcome outcome = ConvertNumeric(Numeric(c.m_magnitude, c.m_positive), c.m_scale, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_text;
        // For an out-of-range row neither the text nor the length is compared.
        if (c.m_key != "NumericValOutOfRange")
        {
            EXPECT_EQ(c.m_text, TextOf(outcome));
            // The length is that of the text after the cut: 5 for "123.4", not the 7 of the full
            // text.
            EXPECT_EQ(static_cast<std::int64_t>(c.m_text.size()), outcome.m_convertedLength);
        }
    }
}

TEST_F(NumericToSqlConvertersTest, WideTextIsInTheColumnsEncoding)
{
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_WVARCHAR, 10);
    target->SetEncoding(ENC_UTF16_LE);
    const Outcome outcome = ConvertNumeric(Numeric(1, false), 0, *target);
    EXPECT_EQ("", outcome.m_key);
    // Each character takes two bytes, low byte first. The length below counts bytes, so the two
    // characters of "-1" give 4.
    EXPECT_EQ((std::vector<std::uint8_t>{'-', 0, '1', 0}), outcome.m_bytes);
    EXPECT_EQ(4, outcome.m_convertedLength);
}

TEST_F(NumericToSqlConvertersTest, TextFlagsComeFromTheFactoryWhenTheConverterIsMade)
{
    FixedFlags flags(true, true);
    m_converters.SetConversionFlagsSource(&flags);
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_CHAR, 20);
    // With both flags set, a fraction gets its leading zero, and a zero at scale 3 is the plain
    // "0".
    EXPECT_EQ("0.5", TextOf(ConvertNumeric(Numeric(5), 1, *target)));
    EXPECT_EQ("0", TextOf(ConvertNumeric(Numeric(0), 3, *target)));

    // Without a source the text has no leading zero and keeps every digit of the scale, so zero at
    // scale 3 is ".000". This call also detaches flags, a local that is destroyed before the
    // fixture's m_converters.
    m_converters.SetConversionFlagsSource(nullptr);
    EXPECT_EQ(".5", TextOf(ConvertNumeric(Numeric(5), 1, *target)));
    EXPECT_EQ(".000", TextOf(ConvertNumeric(Numeric(0), 3, *target)));
}

TEST_F(NumericToSqlConvertersTest, NumberTargetsKeepTheWholePartAndReportWhatIsLost)
{
    // The range check applies to the whole part after the fraction is cut toward zero. 127.9 fits
    // a signed byte as 127 with a truncation warning, and -0.5 becomes 0 in an unsigned one, but
    // -1 is out of range. Floating targets report no truncation, even for 0.001, which binary
    // can't hold exactly.
    struct Case
    {
        std::int32_t m_target;
        std::uint64_t m_magnitude;
        bool m_positive;
        std::int16_t m_scale;
        std::vector<std::uint8_t> m_bytes; // empty: not written
        std::string m_key;
    } cases[] = {
        {ZIV_SQL_BIT, 5, true, 1, {0}, "FractionalTrunc"},
        {ZIV_SQL_BIT, 15, true, 1, {1}, "FractionalTrunc"},
        {ZIV_SQL_BIT, 10, true, 1, {1}, ""},
        {ZIV_SQL_BIT, 2, true, 0, {}, "NumericValOutOfRange"},
        {ZIV_SQL_BIT, 1, false, 0, {}, "NumericValOutOfRange"},
        {ZIV_SQL_STINYINT, 1279, true, 1, BytesOf(std::int8_t{127}), "FractionalTrunc"},
        {ZIV_SQL_STINYINT, 128, true, 0, {}, "NumericValOutOfRange"},
        {ZIV_SQL_STINYINT, 128, false, 0, BytesOf(std::int8_t{-128}), ""},
        {ZIV_SQL_UTINYINT, 5, false, 1, BytesOf(std::uint8_t{0}), "FractionalTrunc"},
        {ZIV_SQL_UTINYINT, 1, false, 0, {}, "NumericValOutOfRange"},
        {ZIV_SQL_SINTEGER, 123450, true, 2, BytesOf(std::int32_t{1234}), "FractionalTrunc"},
        {ZIV_SQL_SBIGINT, 9223372036854775807ull, true, 0, BytesOf(std::int64_t{9223372036854775807}), ""},
        {ZIV_SQL_UBIGINT, 18446744073709551615ull, true, 0, BytesOf(std::uint64_t{18446744073709551615ull}), ""},
        {ZIV_SQL_REAL, 15, false, 1, BytesOf(-1.5f), ""},
        {ZIV_SQL_DOUBLE, 125, true, 2, BytesOf(1.25), ""},
        {ZIV_SQL_FLOAT, 1, true, 3, BytesOf(0.001), ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        const Outcome outcome = ConvertNumeric(Numeric(c.m_magnitude, c.m_positive), c.m_scale, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_target << " " << c.m_magnitude;
        if (!c.m_bytes.empty())
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_target << " " << c.m_magnitude;
        }
        // The length is the fixed size of the target type even when the value was out of range.
        EXPECT_EQ(GetCToSqlFixedSize(c.m_target), outcome.m_convertedLength);
    }
}

TEST_F(NumericToSqlConvertersTest, OnlyASignByteOfOneIsPositive)
{
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_SINTEGER);
    // A sign byte of 2 counts as negative, just as 0 does. The true passed here has no effect,
    // since in_sign is nonzero.
    EXPECT_EQ(BytesOf(std::int32_t{-5}), ConvertNumeric(Numeric(5, true, 2), 0, *target).m_bytes);
    EXPECT_EQ(BytesOf(std::int32_t{-5}), ConvertNumeric(Numeric(5, false), 0, *target).m_bytes);
    EXPECT_EQ(BytesOf(std::int32_t{5}), ConvertNumeric(Numeric(5, true), 0, *target).m_bytes);
}

TEST_F(NumericToSqlConvertersTest, ExactTargetsTakeTheColumnScaleAndNumericBoundsTheWholeDigits)
{
    // A lost fraction digit is an error here, not a warning: 1.25 at scale 1 gives "1.2" and the
    // out-of-range key, while 1.20 passes. NUMERIC(5,1) leaves room for 4 whole digits, so 12345.6
    // needs precision 6.
    struct Case
    {
        std::int32_t m_target;
        std::int16_t m_precision;
        std::int16_t m_scale;
        std::uint64_t m_magnitude;
        bool m_positive;
        std::int16_t m_sourceScale;
        std::string m_value;
        std::string m_key;
    } cases[] = {
        {ZIV_SQL_NUMERIC, 10, 1, 125, true, 2, "1.2", "NumericValOutOfRange"},
        {ZIV_SQL_NUMERIC, 10, 1, 125, false, 2, "-1.2", "NumericValOutOfRange"},
        {ZIV_SQL_NUMERIC, 10, 1, 120, true, 2, "1.2", ""},
        {ZIV_SQL_DECIMAL, 10, 3, 15, true, 1, "1.500", ""},
        // Whole digits beyond p - s, whatever the descriptor's precision claims.
        {ZIV_SQL_NUMERIC, 5, 1, 123456, true, 1, "12345.6", "NumericValOutOfRange"},
        {ZIV_SQL_NUMERIC, 6, 1, 123456, true, 1, "12345.6", ""},
        {ZIV_SQL_NUMERIC, 10, 0, 123456789012ull, true, 0, "123456789012", "NumericValOutOfRange"},
        {ZIV_SQL_NUMERIC, 5, 5, 5, true, 1, "0.50000", ""},
        {ZIV_SQL_NUMERIC, 5, 5, 0, true, 0, "0.00000", ""},
        // DECIMAL(p,s) holds at least p digits.
        {ZIV_SQL_DECIMAL, 5, 1, 123456, true, 1, "12345.6", ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, {}, c.m_precision, c.m_scale);
        // The descriptor claims ten digits for every row, and the 12-digit magnitude still arrives
        // whole.
        const Outcome outcome =
            ConvertNumeric(Numeric(c.m_magnitude, c.m_positive), c.m_sourceScale, *target, static_cast<std::int16_t>(10));
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value;
        EXPECT_EQ(68, outcome.m_convertedLength);
        // Compared for failing rows too, because the value is written even when the key reports an
        // error.
        EXPECT_EQ(c.m_value, ValueOf<ZIVExactNumericType>(outcome).ToString()) << c.m_value;
    }
}

TEST_F(NumericToSqlConvertersTest, SingleFieldIntervalsCountOnlyTheWholeDigitsAgainstTheLeadingPrecision)
{
    // The leading precision limits whole digits only: 150 at scale 2 is 1.50 and fits three digits
    // as 1, with the fraction reported as lost. 12345 days need precision 5 and overflow at 4.
    struct Case
    {
        std::int32_t m_target;
        std::uint64_t m_leadingPrecision;
        std::uint64_t m_magnitude;
        bool m_positive;
        std::int16_t m_scale;
        std::uint32_t m_value;
        bool m_negative;
        std::string m_key;
    } cases[] = {
        {ZIV_SQL_INTERVAL_MINUTE, 1, 15, true, 1, 1, false, "FractionalTrunc"},
        {ZIV_SQL_INTERVAL_MINUTE, 1, 5, true, 1, 0, false, "FractionalTrunc"},
        {ZIV_SQL_INTERVAL_DAY, 5, 12345, false, 0, 12345, true, ""},
        {ZIV_SQL_INTERVAL_DAY, 4, 12345, true, 0, 0, false, "IntervalFieldOverflow"},
        {ZIV_SQL_INTERVAL_YEAR, 9, 1000000000, true, 0, 0, false, "IntervalFieldOverflow"},
        {ZIV_SQL_INTERVAL_HOUR, 3, 150, true, 2, 1, false, "FractionalTrunc"},
        {ZIV_SQL_INTERVAL_MONTH, 2, 7, true, 0, 7, false, ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, c.m_leadingPrecision);
        const Outcome outcome = ConvertNumeric(Numeric(c.m_magnitude, c.m_positive), c.m_scale, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_target << " " << c.m_magnitude;
        // After an overflow the interval isn't compared, so m_value and m_negative have no effect
        // in those rows.
        if (c.m_key != "IntervalFieldOverflow")
        {
            const ZIVSingleFieldInterval value = ValueOf<ZIVSingleFieldInterval>(outcome);
            EXPECT_EQ(c.m_value, value.Value) << c.m_magnitude;
            EXPECT_EQ(c.m_negative, value.IsNegative) << c.m_magnitude;
        }
    }
}

TEST_F(NumericToSqlConvertersTest, SecondIntervalsKeepTheFractionAtTheColumnsPrecision)
{
    // The fraction is counted in units of the column's precision, here millionths: 1.5 gives
    // 500000, and 1.1234567 gives 123456 with the last digit cut. Twelve seconds have two whole
    // digits and overflow a leading precision of 1.
    struct Case
    {
        std::uint64_t m_magnitude;
        bool m_positive;
        std::int16_t m_scale;
        std::uint32_t m_second;
        std::uint32_t m_fraction;
        bool m_negative;
        std::string m_key;
    } cases[] = {
        {15, true, 1, 1, 500000, false, ""},
        {11234567, true, 7, 1, 123456, false, "FractionalTrunc"},
        {15, false, 1, 1, 500000, true, ""},
        {7, true, 0, 7, 0, false, ""},
        {12, true, 0, 0, 0, false, "IntervalFieldOverflow"},
        // A descriptor scale far beyond any digit leaves less than the column's precision.
        {5, true, 200, 0, 0, false, "FractionalTrunc"},
        {5, false, 32767, 0, 0, false, "FractionalTrunc"},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_INTERVAL_SECOND, 1, 6);
        const Outcome outcome = ConvertNumeric(Numeric(c.m_magnitude, c.m_positive), c.m_scale, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_magnitude;
        if (c.m_key.empty() || (c.m_key == "FractionalTrunc"))
        {
            const ZIVSecondInterval value = ValueOf<ZIVSecondInterval>(outcome);
            EXPECT_EQ(c.m_second, value.Second) << c.m_magnitude;
            EXPECT_EQ(c.m_fraction, value.Fraction) << c.m_magnitude;
            // A negative source that is cut to zero is no longer negative, as the row with scale
            // 32767 shows.
            EXPECT_EQ(c.m_negative, value.IsNegative) << c.m_magnitude;
        }
    }
}
