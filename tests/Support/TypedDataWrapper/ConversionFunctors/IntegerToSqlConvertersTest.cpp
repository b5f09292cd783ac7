/*
 * Converts C integer values to SQL column types through the shared fixture and checks the bytes
 * written and the key of any posted result. A test describes the column with Target, passes the
 * value through Integer, Scaled or a raw eight-byte buffer given to Convert, and examines the
 * Outcome that comes back. An empty key means that nothing was posted. One sweep reaches every
 * supported pair with a zero; the other tests probe the edges of each target family.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class IntegerToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // in_value of the C integer type in_cType (held as its own width).
        template <typename T>
        Outcome Integer(std::int32_t in_cType, T in_value, std::int32_t in_target,
                        std::optional<std::uint64_t> in_length = {}, std::optional<std::int16_t> in_precision = {},
                        std::optional<std::int16_t> in_scale = {})
        {
            AutoPtr<SqlTypeMetadata> target = Target(in_target, in_length, in_precision, in_scale);
            return ConvertValue(in_cType, in_value, *target);
        }

        // in_value of in_cType read at the descriptor scale in_sourceScale.
        template <typename T>
        Outcome Scaled(std::int32_t in_cType, T in_value, std::int16_t in_sourceScale, SqlTypeMetadata& in_target)
        {
            // The source is given the address of the by-value parameter, which lives until Scaled
            // returns. Both the conversion and Read finish before that.
            AutoPtr<SqlCData> source = Source(in_cType, &in_value, sizeof(T));
            // The scale has to be in place before the converter is created and run, because both
            // are handed this source.
            source->GetMetadata()->SetScale(in_sourceScale);
            AutoPtr<SqlData> target = m_dataFactory.CreateNewSqlData(&in_target);
            AutoPtr<ICToSqlConverter> converter =
                m_converters.CreateNewCToSqlConverter(source.Get(), target.Get(), &m_warnings);
            // Convert runs before the body of Read, and target is passed by reference, so Read
            // sees the data after the conversion.
            return Read(converter->Convert(*source, *target), *target);
        }
    };

    // Takes each byte as one character, so it suits narrow text only; wide results are compared as
    // bytes.
    std::string Text(const Outcome& in_outcome)
    {
        return std::string(in_outcome.m_bytes.begin(), in_outcome.m_bytes.end());
    }
}

TEST_F(IntegerToSqlConvertersTest, EveryIntegerTypeFillsAllItsTwentySixCells)
{
    // Counts through the C type constants as numbers, so every value from ZIV_C_STINYINT to
    // ZIV_C_LONG is expected to be an integer type with the same 26 targets.
    for (std::int32_t c = ZIV_C_STINYINT; c <= ZIV_C_LONG; ++c)
    {
        std::size_t cells = 0;
        for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
        {
            if (!IsCToSqlCell(c, s))
            {
                continue;
            }
            ++cells;
            AutoPtr<SqlTypeMetadata> target = Target(s);
            // Eight zero bytes read as zero at any integer width, so one buffer serves every C
            // type. Zero is also inside the range of signed, unsigned and bit targets alike.
            const std::int64_t zero = 0;
            const Outcome outcome = Convert(c, &zero, 8, *target);
            EXPECT_FALSE(outcome.m_isNull) << c << " to " << s;
        }
        // Without this count the test would still pass if IsCToSqlCell wrongly skipped pairs.
        EXPECT_EQ(26u, cells) << c;
    }
}

TEST_F(IntegerToSqlConvertersTest, IntegerTargetsTakeValuesInTheirRangeAndRefuseOthersWithoutWriting)
{
    struct Case
    {
        std::int32_t m_cType;
        // Held in 64 bits whatever the C type is. On a little-endian machine the low bytes come
        // first, so a narrower type reads its own value from the start: -1 read as two bytes is
        // still -1.
        std::int64_t m_value;
        std::int32_t m_target;
        // Empty: out of range.
        std::vector<std::uint8_t> m_bytes;
        // Key of the expected result, empty when the value must be accepted.
        std::string m_key;
    } cases[] = {
        {ZIV_C_SBIGINT, -128, ZIV_SQL_STINYINT, BytesOf(std::int8_t{-128}), ""},
        {ZIV_C_SBIGINT, -129, ZIV_SQL_STINYINT, {}, "NumericValOutOfRange"},
        {ZIV_C_SLONG, 65535, ZIV_SQL_USMALLINT, BytesOf(std::uint16_t{65535}), ""},
        {ZIV_C_SLONG, 65536, ZIV_SQL_USMALLINT, {}, "NumericValOutOfRange"},
        {ZIV_C_SSHORT, -1, ZIV_SQL_UINTEGER, {}, "NumericValOutOfRange"},
        {ZIV_C_SSHORT, -1, ZIV_SQL_SBIGINT, BytesOf(std::int64_t{-1}), ""},
        {ZIV_C_UTINYINT, 200, ZIV_SQL_STINYINT, {}, "NumericValOutOfRange"},
        {ZIV_C_UTINYINT, 200, ZIV_SQL_UTINYINT, {200}, ""},
        // A negative SQL_C_TINYINT never wraps into an unsigned target.
        {ZIV_C_TINYINT, -1, ZIV_SQL_UTINYINT, {}, "NumericValOutOfRange"},
        {ZIV_C_TINYINT, -1, ZIV_SQL_USMALLINT, {}, "NumericValOutOfRange"},
        {ZIV_C_TINYINT, -1, ZIV_SQL_UINTEGER, {}, "NumericValOutOfRange"},
        {ZIV_C_TINYINT, -1, ZIV_SQL_UBIGINT, {}, "NumericValOutOfRange"},
        {ZIV_C_TINYINT, -1, ZIV_SQL_STINYINT, BytesOf(std::int8_t{-1}), ""},
        {ZIV_C_TINYINT, 100, ZIV_SQL_UBIGINT, BytesOf(std::uint64_t{100}), ""},
        {ZIV_C_LONG, -5, ZIV_SQL_SINTEGER, BytesOf(std::int32_t{-5}), ""},
        {ZIV_C_SHORT, -5, ZIV_SQL_USMALLINT, {}, "NumericValOutOfRange"},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        const Outcome outcome = Convert(c.m_cType, &c.m_value, 8, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_cType << " " << c.m_value << " to " << c.m_target;
        // A refused row has no expected bytes, so only its key is compared.
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_cType << " " << c.m_value << " to " << c.m_target;
        }
    }

    // 9223372036854775808 is one above the largest signed 64-bit value, so the table's m_value
    // could not hold it. The next value down, checked after it, must pass.
    const Outcome bigUnsigned = Integer(ZIV_C_UBIGINT, std::uint64_t{9223372036854775808ULL}, ZIV_SQL_SBIGINT);
    EXPECT_EQ("NumericValOutOfRange", bigUnsigned.m_key);
    const Outcome largest = Integer(ZIV_C_UBIGINT, std::uint64_t{9223372036854775807ULL}, ZIV_SQL_SBIGINT);
    EXPECT_EQ(BytesOf(std::int64_t{9223372036854775807LL}), largest.m_bytes);
}

TEST_F(IntegerToSqlConvertersTest, BitTakesZeroAndOneOnly)
{
    EXPECT_EQ(std::vector<std::uint8_t>{1}, Integer(ZIV_C_SLONG, std::int32_t{1}, ZIV_SQL_BIT).m_bytes);
    EXPECT_EQ(std::vector<std::uint8_t>{0}, Integer(ZIV_C_UBIGINT, std::uint64_t{0}, ZIV_SQL_BIT).m_bytes);
    // A value other than 0 and 1 is refused, not folded to 1 as a C++ conversion to bool would do.
    EXPECT_EQ("NumericValOutOfRange", Integer(ZIV_C_SSHORT, std::int16_t{2}, ZIV_SQL_BIT).m_key);
    EXPECT_EQ("NumericValOutOfRange", Integer(ZIV_C_STINYINT, std::int8_t{-1}, ZIV_SQL_BIT).m_key);
}

TEST_F(IntegerToSqlConvertersTest, FloatingPointTargetsTakeTheNearestValue)
{
    // The largest unsigned 64-bit value is 2^64 - 1, which needs 64 significant bits while a
    // double has 53. The nearest double is 2^64, the number expected here.
    EXPECT_EQ(BytesOf(1.8446744073709552e19),
              Integer(ZIV_C_UBIGINT, std::numeric_limits<std::uint64_t>::max(), ZIV_SQL_DOUBLE).m_bytes);
    // REAL is compared with the bytes of a float, FLOAT below with those of a double, so the
    // literal suffixes matter.
    EXPECT_EQ(BytesOf(-3.0f), Integer(ZIV_C_SSHORT, std::int16_t{-3}, ZIV_SQL_REAL).m_bytes);
    EXPECT_EQ(BytesOf(7.0), Integer(ZIV_C_UTINYINT, std::uint8_t{7}, ZIV_SQL_FLOAT).m_bytes);
}

TEST_F(IntegerToSqlConvertersTest, ExactTargetsCheckTheDigitsBeforeTheScale)
{
    // Precision 5 and scale 2 leave three digits before the point. -123 uses all three and gains
    // two zeros; 1234 needs a fourth and is refused.
    const Outcome fits = Integer(ZIV_C_SLONG, std::int32_t{-123}, ZIV_SQL_NUMERIC, {}, 5, 2);
    EXPECT_EQ("", fits.m_key);
    EXPECT_EQ("-123.00", ValueOf<ZIVExactNumericType>(fits).ToString());
    // NUMERIC(5,2) holds three integer digits.
    EXPECT_EQ("NumericValOutOfRange", Integer(ZIV_C_SLONG, std::int32_t{1234}, ZIV_SQL_DECIMAL, {}, 5, 2).m_key);
    // NUMERIC(2,2) leaves no digit before the point, yet zero fits because it has no significant
    // whole digit.
    EXPECT_EQ("", Integer(ZIV_C_SBIGINT, std::int64_t{0}, ZIV_SQL_NUMERIC, {}, 2, 2).m_key);
    // A scale no value can take is out of range, not a general error.
    EXPECT_EQ("NumericValOutOfRange", Integer(ZIV_C_SLONG, std::int32_t{5}, ZIV_SQL_NUMERIC, {}, 10, 200).m_key);
    EXPECT_EQ("NumericValOutOfRange", Integer(ZIV_C_SLONG, std::int32_t{5}, ZIV_SQL_DECIMAL, {}, 10, -200).m_key);
}

TEST_F(IntegerToSqlConvertersTest, TextTargetsHoldTheWholeNumberOrNothing)
{
    struct Case
    {
        std::int32_t m_cType;
        std::int64_t m_value;
        std::int32_t m_target;
        // -2147483648 takes eleven characters, ten digits and the sign, so a length of 11 accepts
        // it and 10 refuses it. No shortened number is accepted.
        std::uint64_t m_length;
        EncodingType m_encoding;
        // Expected bytes in the column's encoding: "-1" is four bytes in UTF-16 with the low byte
        // first, "42" is eight in UTF-32 with the high byte first.
        std::vector<std::uint8_t> m_bytes;
        std::string m_key;
    } cases[] = {
        {ZIV_C_SLONG, -2147483648LL, ZIV_SQL_VARCHAR, 11, ENC_UTF8, BytesOf(std::string("-2147483648")), ""},
        {ZIV_C_SLONG, -2147483648LL, ZIV_SQL_VARCHAR, 10, ENC_UTF8, {}, "NumericValOutOfRange"},
        {ZIV_C_UTINYINT, 255, ZIV_SQL_CHAR, 100, ENC_UTF8, BytesOf(std::string("255")), ""},
        // A length of 0 sets no limit.
        {ZIV_C_UBIGINT, 123456789, ZIV_SQL_LONGVARCHAR, 0, ENC_UTF8, BytesOf(std::string("123456789")), ""},
        {ZIV_C_SBIGINT, -1, ZIV_SQL_WVARCHAR, 10, ENC_UTF16_LE, {'-', 0, '1', 0}, ""},
        {ZIV_C_USHORT, 42, ZIV_SQL_WCHAR, 10, ENC_UTF32_BE, {0, 0, 0, '4', 0, 0, 0, '2'}, ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, c.m_length);
        target->SetEncoding(c.m_encoding);
        const Outcome outcome = Convert(c.m_cType, &c.m_value, 8, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value << " length " << c.m_length;
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_value << " length " << c.m_length;
        }
    }
}

TEST_F(IntegerToSqlConvertersTest, ShortIntegersTakeTheDescriptorScaleInTextAndIntervals)
{
    // Six characters are exactly enough for "123.45", the point included.
    AutoPtr<SqlTypeMetadata> text = Target(ZIV_SQL_VARCHAR, 6);
    EXPECT_EQ("123.45", Text(Scaled(ZIV_C_SSHORT, std::int16_t{12345}, 2, *text)));
    // The same digits as a ZIV_C_SLONG ignore the descriptor scale and stay a whole number.
    EXPECT_EQ("12345", Text(Scaled(ZIV_C_SLONG, std::int32_t{12345}, 2, *text)));

    // 1.50 hours: one hour and the fraction reported; only the integer digit counts against the
    // leading precision.
    AutoPtr<SqlTypeMetadata> hour = Target(ZIV_SQL_INTERVAL_HOUR, 1);
    const Outcome outcome = Scaled(ZIV_C_SSHORT, std::int16_t{150}, 2, *hour);
    EXPECT_EQ("FractionalTrunc", outcome.m_key);
    // The whole hour is written although a result was posted.
    EXPECT_EQ(1u, ValueOf<ZIVSingleFieldInterval>(outcome).Value);
}

TEST_F(IntegerToSqlConvertersTest, IntervalTargetsBoundTheLeadingFieldByItsPrecision)
{
    // The leading precision counts digits: 12345 has five, so 5 accepts it and 4 refuses it,
    // whatever the sign.
    const Outcome day = Integer(ZIV_C_SLONG, std::int32_t{12345}, ZIV_SQL_INTERVAL_DAY, 5);
    EXPECT_EQ("", day.m_key);
    EXPECT_EQ(12345u, ValueOf<ZIVSingleFieldInterval>(day).Value);
    EXPECT_EQ("IntervalFieldOverflow", Integer(ZIV_C_SLONG, std::int32_t{12345}, ZIV_SQL_INTERVAL_DAY, 4).m_key);
    EXPECT_EQ("IntervalFieldOverflow", Integer(ZIV_C_SLONG, std::int32_t{-12345}, ZIV_SQL_INTERVAL_YEAR, 4).m_key);
    const Outcome negative = Integer(ZIV_C_SBIGINT, std::int64_t{-7}, ZIV_SQL_INTERVAL_MONTH, 2);
    // The interval keeps its sign apart from an unsigned magnitude, so -7 becomes 7 with
    // IsNegative set.
    EXPECT_TRUE(ValueOf<ZIVSingleFieldInterval>(negative).IsNegative);
    EXPECT_EQ(7u, ValueOf<ZIVSingleFieldInterval>(negative).Value);

    const Outcome second = Integer(ZIV_C_SSHORT, std::int16_t{-42}, ZIV_SQL_INTERVAL_SECOND, 2);
    EXPECT_EQ("", second.m_key);
    const ZIVSecondInterval seconds = ValueOf<ZIVSecondInterval>(second);
    EXPECT_EQ(42u, seconds.Second);
    // An integer read without a scale carries no fraction of a second.
    EXPECT_EQ(0u, seconds.Fraction);
    EXPECT_TRUE(seconds.IsNegative);
    EXPECT_EQ("IntervalFieldOverflow", Integer(ZIV_C_ULONG, std::uint32_t{100}, ZIV_SQL_INTERVAL_SECOND, 2).m_key);
    // 1000000000 has ten digits, one more than a leading precision of 9 allows.
    EXPECT_EQ("IntervalFieldOverflow",
              Integer(ZIV_C_SBIGINT, std::int64_t{1000000000}, ZIV_SQL_INTERVAL_SECOND, 9).m_key);
}
