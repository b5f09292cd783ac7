/*
 * Converts one C bit to each family of SQL column and checks the message key, the bytes and the
 * converted length that come out. A case builds column metadata with Target, passes a byte to
 * ConvertValue, which makes new holders and a new converter, and reads the Outcome. Bytes 0 and 1
 * are expected to convert, while 2 and 255 must give an out-of-range key. The NULL case builds its
 * holders by hand, because ConvertValue has no way to mark a source NULL.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class BitToSqlConvertersTest : public CToSqlFixture
    {
    };

    // The template argument fixes the width of the expected image: Number<std::int16_t>(1) gives
    // two bytes, while Number(1.0) deduces double and gives eight.
    template <typename T>
    std::vector<std::uint8_t> Number(T in_value)
    {
        return BytesOf(in_value);
    }
}

TEST_F(BitToSqlConvertersTest, ZeroAndOneBecomeTheValueOfEveryNumberTarget)
{
    struct Case
    {
        std::int32_t m_target;
        std::vector<std::uint8_t> m_zero;
        std::vector<std::uint8_t> m_one;
    } cases[] = {
        {ZIV_SQL_BIT, {0}, {1}},
        {ZIV_SQL_STINYINT, {0}, {1}},
        {ZIV_SQL_UTINYINT, {0}, {1}},
        {ZIV_SQL_SSMALLINT, Number<std::int16_t>(0), Number<std::int16_t>(1)},
        {ZIV_SQL_USMALLINT, Number<std::uint16_t>(0), Number<std::uint16_t>(1)},
        {ZIV_SQL_SINTEGER, Number<std::int32_t>(0), Number<std::int32_t>(1)},
        {ZIV_SQL_UINTEGER, Number<std::uint32_t>(0), Number<std::uint32_t>(1)},
        {ZIV_SQL_SBIGINT, Number<std::int64_t>(0), Number<std::int64_t>(1)},
        {ZIV_SQL_UBIGINT, Number<std::uint64_t>(0), Number<std::uint64_t>(1)},
        {ZIV_SQL_REAL, Number(0.0f), Number(1.0f)},
        {ZIV_SQL_FLOAT, Number(0.0), Number(1.0)},
        {ZIV_SQL_DOUBLE, Number(0.0), Number(1.0)},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        for (const std::uint8_t bit : {std::uint8_t{0}, std::uint8_t{1}})
        {
            const Outcome outcome = ConvertValue(ZIV_C_BIT, bit, *target);
            EXPECT_EQ("", outcome.m_key) << c.m_target;
            EXPECT_EQ((0 == bit) ? c.m_zero : c.m_one, outcome.m_bytes) << c.m_target << " bit " << int{bit};
            // The size of m_one doubles as the expected length, so both images in a row must be
            // equally wide.
            EXPECT_EQ(static_cast<std::int64_t>(c.m_one.size()), outcome.m_convertedLength) << c.m_target;
        }
    }
}

TEST_F(BitToSqlConvertersTest, ExactAndIntervalTargetsHoldTheBit)
{
    for (const std::int32_t exact : {ZIV_SQL_NUMERIC, ZIV_SQL_DECIMAL})
    {
        AutoPtr<SqlTypeMetadata> target = Target(exact);
        const Outcome outcome = ConvertValue(ZIV_C_BIT, std::uint8_t{1}, *target);
        EXPECT_EQ("", outcome.m_key);
        // An exact numeric is a fixed-size structure, so a single digit still reports 68 bytes.
        EXPECT_EQ(68, outcome.m_convertedLength);
        EXPECT_EQ("1", ValueOf<ZIVExactNumericType>(outcome).ToString());
    }
    for (const std::int32_t interval : {ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_HOUR, ZIV_SQL_INTERVAL_MINUTE,
                                        ZIV_SQL_INTERVAL_MONTH, ZIV_SQL_INTERVAL_YEAR})
    {
        AutoPtr<SqlTypeMetadata> target = Target(interval);
        const Outcome outcome = ConvertValue(ZIV_C_BIT, std::uint8_t{1}, *target);
        EXPECT_EQ("", outcome.m_key);
        const ZIVSingleFieldInterval value = ValueOf<ZIVSingleFieldInterval>(outcome);
        EXPECT_EQ(1u, value.Value) << interval;
        EXPECT_FALSE(value.IsNegative) << interval;
    }
    // Seconds stand apart from the loop because their value is another structure, with Second and
    // Fraction in place of Value.
    AutoPtr<SqlTypeMetadata> second = Target(ZIV_SQL_INTERVAL_SECOND);
    const Outcome outcome = ConvertValue(ZIV_C_BIT, std::uint8_t{1}, *second);
    const ZIVSecondInterval value = ValueOf<ZIVSecondInterval>(outcome);
    EXPECT_EQ(1u, value.Second);
    EXPECT_EQ(0u, value.Fraction);
    EXPECT_FALSE(value.IsNegative);
}

TEST_F(BitToSqlConvertersTest, CharacterTargetsReceiveOneDigitInTheirEncoding)
{
    struct Case
    {
        std::int32_t m_target;
        EncodingType m_encoding;
        std::uint8_t m_bit;
        std::vector<std::uint8_t> m_bytes;
    } cases[] = {
        {ZIV_SQL_CHAR, ENC_UTF8, 1, {'1'}},
        {ZIV_SQL_VARCHAR, ENC_UTF8, 0, {'0'}},
        {ZIV_SQL_LONGVARCHAR, ENC_UTF8, 1, {'1'}},
        {ZIV_SQL_WCHAR, ENC_UTF16_LE, 1, {'1', 0}},
        {ZIV_SQL_WVARCHAR, ENC_UTF16_LE, 0, {'0', 0}},
        {ZIV_SQL_WLONGVARCHAR, ENC_UTF32_BE, 1, {0, 0, 0, '1'}},
        {ZIV_SQL_WCHAR, ENC_UTF8, 1, {'1'}},
    };
    for (const Case& c : cases)
    {
        // The column's declared length plays no part: the digit always fits.
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, 40);
        // The encoding must be set before ConvertValue creates the holder and the converter from
        // this metadata.
        target->SetEncoding(c.m_encoding);
        const Outcome outcome = ConvertValue(ZIV_C_BIT, c.m_bit, *target);
        EXPECT_EQ("", outcome.m_key) << c.m_target;
        EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_target;
        // The length counts bytes, not characters: one digit in UTF-32 gives 4.
        EXPECT_EQ(static_cast<std::int64_t>(c.m_bytes.size()), outcome.m_convertedLength) << c.m_target;
    }
}

TEST_F(BitToSqlConvertersTest, ByteOfTwoOrMoreIsOutOfRangeForEveryTarget)
{
    for (std::int32_t s = ZIV_SQL_CHAR; s <= ZIV_SQL_GUID; ++s)
    {
        // Pairs without a converter are skipped, since asking the factory for one throws.
        if (!IsCToSqlCell(ZIV_C_BIT, s))
        {
            continue;
        }
        AutoPtr<SqlTypeMetadata> target = Target(s);
        // 2 is the first value past a valid bit and 255 the largest a byte can hold.
        for (const std::uint8_t bit : {std::uint8_t{2}, std::uint8_t{255}})
        {
            const Outcome outcome = ConvertValue(ZIV_C_BIT, bit, *target);
            EXPECT_EQ("NumericValOutOfRange", outcome.m_key) << s << " bit " << int{bit};
        }
    }
}

TEST_F(BitToSqlConvertersTest, NullBitMarksTheTargetNull)
{
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_SINTEGER);
    AutoPtr<SqlCData> source = Source(ZIV_C_BIT, nullptr, 0);
    source->SetNull(true);
    AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(target.Get());
    AutoPtr<ICToSqlConverter> converter = m_converters.CreateNewCToSqlConverter(source.Get(), data.Get(), &m_warnings);
    // The two IsNull calls differ: this one says that no message was returned, the next that the
    // SQL value is NULL.
    EXPECT_TRUE(converter->Convert(*source, *data).IsNull());
    EXPECT_TRUE(data->IsNull());
}
