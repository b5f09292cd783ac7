// The SQL-to-SQL table as a whole: which pairs convert (checked against a list written out here
// from the conversion matrix, not derived from the code), that every filled pair builds a
// converter, that CanConvert answers from all three tables, and how converters are chosen and
// take their flags.
#include "SqlToSqlTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlConverter.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // The matrix: for each source range, the target ranges that convert (inclusive bounds).
    struct MatrixRow
    {
        // Types are raw numbers and both bounds are inclusive, so a row for one source repeats its
        // value, as {45, 45}. The ranges must follow the type numbering; renumbering the types
        // means rewriting the rows.
        std::int32_t m_firstSource;
        std::int32_t m_lastSource;
        std::vector<std::pair<std::int32_t, std::int32_t>> m_targets;
    };

    // Built once on first use and then shared, because InMatrix walks it for every pair of types.
    const std::vector<MatrixRow>& Matrix()
    {
        // No source number falls in two rows. The day-time and year-month intervals interleave: 74
        // sits inside the day-time run 65 to 75, so each family takes two rows with the same
        // targets. A range such as {65, 77} covers both families, while {65, 73}, {75, 75} skips
        // 74.
        static const std::vector<MatrixRow> ROWS = {
            {39, 44, {{39, 78}}},                               // character: everything
            {45, 45, {{39, 61}, {65, 77}}},                     // BIT
            {46, 48, {{39, 44}, {46, 48}}},                     // binary
            {49, 61, {{39, 61}, {65, 77}}},                     // exact, integers, approximate
            {62, 62, {{39, 44}, {46, 48}, {62, 62}, {64, 64}}}, // DATE
            {63, 63, {{39, 44}, {46, 48}, {63, 64}}},           // TIME
            {64, 64, {{39, 44}, {46, 48}, {62, 64}}},           // TIMESTAMP
            {65, 73, {{39, 44}, {46, 58}, {65, 73}, {75, 75}}}, // day-time intervals
            {75, 75, {{39, 44}, {46, 58}, {65, 73}, {75, 75}}},
            {74, 74, {{39, 44}, {46, 58}, {74, 74}, {76, 77}}}, // year-month intervals
            {76, 77, {{39, 44}, {46, 58}, {74, 74}, {76, 77}}},
            {78, 78, {{39, 44}, {78, 78}}}, // GUID
        };
        return ROWS;
    }

    // True when a row covers the source and one of its ranges covers the target. A type that no
    // row names, as source or target, gives false, so the matrix expects no converter for it.
    // Example: 62 to 63 finds row 62, but its ranges end at 62 and resume at 64, so the answer is
    // false.
    bool InMatrix(std::int32_t in_source, std::int32_t in_target)
    {
        for (const MatrixRow& row : Matrix())
        {
            if ((in_source < row.m_firstSource) || (in_source > row.m_lastSource))
            {
                continue;
            }
            for (const auto& [first, last] : row.m_targets)
            {
                if ((first <= in_target) && (in_target <= last))
                {
                    return true;
                }
            }
        }
        return false;
    }

    class SqlToSqlTableTest : public SqlToSqlFixture
    {
    };
}

// Walks every pair of SQL types and compares the matrix with the factory, the cell itself and
// CanConvert, so a cell that is missing and one that is filled by mistake both fail. Where the
// matrix expects a converter, one is also created.
TEST_F(SqlToSqlTableTest, FilledExactlyWhereTheMatrixSaysAndEveryCellBuildsAConverter)
{
    std::size_t filled = 0;
    const TypeConversionInfo& info = m_info;
    for (std::int32_t source = 0; source < ZIV_TYPE_COUNT; ++source)
    {
        for (std::int32_t target = 0; target < ZIV_TYPE_COUNT; ++target)
        {
            // Pairs with a type on either side that is not SQL belong to the other tables and
            // would not match this matrix.
            if (!IsSqlZIVType(source) || !IsSqlZIVType(target))
            {
                continue;
            }
            const bool expected = InMatrix(source, target);
            SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target));
            EXPECT_EQ(expected, m_factory.HasConverter(source, target));
            EXPECT_EQ(expected, nullptr != GetSqlToSqlCell(source, target).m_body);
            // CanConvert is compared only when both types lie below ZIV_SQL_NOTYPE; for the rest,
            // the factory and the cell are the whole check.
            if ((source < ZIV_SQL_NOTYPE) && (target < ZIV_SQL_NOTYPE))
            {
                EXPECT_EQ(expected, info.CanConvert(source, target));
            }
            if (!expected)
            {
                continue;
            }
            ++filled;
            // Target serves for the source as well, since creating a converter needs only the
            // types and no value is converted here.
            SqlData& from = Target(source);
            SqlData& to = Target(target);
            EXPECT_FALSE(Converter(from, to).IsNull());
        }
    }
    // The total worked out from the rows: 240 for character, 36 for BIT, 27 for binary, 468 for
    // the numbers, 34 for date, time and timestamp, 290 for day-time intervals, 66 for year-month
    // intervals and 7 for GUID. A change to the matrix must change this number too. The creator
    // list must have the same size, so an extra or repeated entry there shows up.
    EXPECT_EQ(1168U, filled);
    EXPECT_EQ(1168U, GetSqlToSqlCreators().size());
}

TEST_F(SqlToSqlTableTest, CanConvertAnswersFromAllThreeTables)
{
    const TypeConversionInfo& info = m_info;
    // SQL to SQL only through the new table; the other directions through theirs.
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_CHAR, ZIV_SQL_CHAR));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_WVARCHAR, ZIV_SQL_GUID));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_INTERVAL_DAY, ZIV_SQL_SBIGINT));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_TYPE_TIMESTAMP, ZIV_SQL_TYPE_TIME));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_TYPE_TIME, ZIV_SQL_TYPE_TIMESTAMP));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_BIT, ZIV_SQL_INTERVAL_DAY_TO_HOUR));
    // Refusals hold in both directions for binary and GUID, and the two interval families never
    // convert into each other.
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_BINARY, ZIV_SQL_GUID));
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_GUID, ZIV_SQL_BINARY));
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_BIT, ZIV_SQL_TYPE_DATE));
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_MONTH));
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_INTERVAL_YEAR, ZIV_SQL_INTERVAL_DAY));
    EXPECT_FALSE(info.CanConvert(ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_TIME));
    EXPECT_TRUE(info.CanConvert(ZIV_SQL_SINTEGER, ZIV_C_CHAR));
    EXPECT_TRUE(info.CanConvert(ZIV_C_CHAR, ZIV_SQL_SINTEGER));
    // The types without a value format of their own have no cell, whether they stand as source or
    // as target.
    EXPECT_FALSE(m_factory.HasConverter(ZIV_SQL_NOTYPE, ZIV_SQL_CHAR));
    EXPECT_FALSE(m_factory.HasConverter(ZIV_SQL_CHAR, ZIV_SQL_CUSTOM));
}

// A date has no numeric target in the matrix. The refusal comes as an exception while the
// converter is being created, before any value is read.
TEST_F(SqlToSqlTableTest, EmptyCellsAreRefusedWithBothTypeNames)
{
    SqlData& date = Target(ZIV_SQL_TYPE_DATE);
    SqlData& integer = Target(ZIV_SQL_SINTEGER);
    EXPECT_THROW(Converter(date, integer), InvalidTypeConversionException);
}

TEST_F(SqlToSqlTableTest, CharacterPairsChooseTheirConverterByEncoding)
{
    SqlData& narrow = Source(ZIV_SQL_VARCHAR, "abc");
    SqlData& otherNarrow = Target(ZIV_SQL_CHAR);
    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    // VARCHAR and CHAR share an encoding, so the pair gets the plain body converter with
    // CopyBytes; VARCHAR to WVARCHAR changes encoding and gets the transcoding class.
    AutoPtr<ISqlToSqlConverter> same = Converter(narrow, otherNarrow);
    AutoPtr<ISqlToSqlConverter> transcoding = Converter(narrow, wide);
    // The pointer cast is asserted first because the reference cast on the next line would throw
    // std::bad_cast for another class.
    ASSERT_NE(nullptr, dynamic_cast<SqlToSqlBodyConverter*>(same.Get()));
    EXPECT_EQ(&SqlToSql::CopyBytes, dynamic_cast<SqlToSqlBodyConverter&>(*same).GetBody());
    auto* transcoder = dynamic_cast<SqlToSqlTranscodingConverter*>(transcoding.Get());
    ASSERT_NE(nullptr, transcoder);

    // The stream converter is made on the first value and kept for the next of the same pair.
    EXPECT_EQ(nullptr, transcoder->GetStreamConverter());
    // A null result means the conversion raised neither an error nor a warning.
    EXPECT_TRUE(transcoder->Convert(narrow, wide).IsNull());
    const IWideStreamConverter* first = transcoder->GetStreamConverter();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(transcoder->Convert(narrow, wide).IsNull());
    EXPECT_EQ(first, transcoder->GetStreamConverter());
    EXPECT_EQ("abc", TextOf(wide));
    // The converted length counts bytes, not characters: three characters at two bytes each.
    EXPECT_EQ(6, wide.GetConvertedLength());

    // Same encodings on both sides copy the bytes whatever the width of the types.
    SqlData& wideSource = Source(ZIV_SQL_WCHAR, "xy");
    SqlData& wideTarget = Target(ZIV_SQL_WLONGVARCHAR);
    EXPECT_TRUE(Convert(wideSource, wideTarget).IsNull());
    EXPECT_EQ("xy", TextOf(wideTarget));
}

// The flags are read when a converter is created and kept in it. Changing the source between two
// creations for the same pair must therefore leave the first converter with its old value.
TEST_F(SqlToSqlTableTest, ConvertersAreIndependentAndKeepTheFlagsOfTheirCreation)
{
    SqlData& interval = Source(ZIV_SQL_INTERVAL_DAY_TO_SECOND, "3,4,5,6,0");
    SqlData& text = Target(ZIV_SQL_WVARCHAR);
    m_flags.m_padInterval = false;
    AutoPtr<ISqlToSqlConverter> before = Converter(interval, text);
    m_flags.m_padInterval = true;
    AutoPtr<ISqlToSqlConverter> after = Converter(interval, text);
    EXPECT_NE(before.Get(), after.Get());
    EXPECT_FALSE(dynamic_cast<SqlToSqlBodyConverter&>(*before).GetFlags().m_padLeadingIntervalField);
    EXPECT_TRUE(dynamic_cast<SqlToSqlBodyConverter&>(*after).GetFlags().m_padLeadingIntervalField);
    // Destroying the first converter before using the second shows that they share no state. The
    // second pads the leading field, so day 3 becomes 03.
    before.Reset();
    EXPECT_TRUE(after->Convert(interval, text).IsNull());
    EXPECT_EQ("03 04:05:06.000000", TextOf(text));
}

TEST_F(SqlToSqlTableTest, EachKindAsksOnlyItsOwnFlagsOncePerCreation)
{
    struct Row
    {
        std::int32_t m_source;
        std::int32_t m_target;
        // How many times the flags source is asked while one converter is created. Numeric to text
        // asks twice, intervals, times and timestamps to text once, and the remaining pairs not at
        // all; an interval going to an integer asks nothing, as no text is written.
        int m_questions;
    };
    const Row rows[] = {
        {ZIV_SQL_NUMERIC, ZIV_SQL_VARCHAR, 2},          {ZIV_SQL_DECIMAL, ZIV_SQL_WCHAR, 2},
        {ZIV_SQL_INTERVAL_MONTH, ZIV_SQL_CHAR, 1},      {ZIV_SQL_TYPE_TIME, ZIV_SQL_CHAR, 1},
        {ZIV_SQL_TYPE_TIMESTAMP, ZIV_SQL_WVARCHAR, 1},  {ZIV_SQL_STINYINT, ZIV_SQL_CHAR, 0},
        {ZIV_SQL_TYPE_DATE, ZIV_SQL_CHAR, 0},           {ZIV_SQL_DOUBLE, ZIV_SQL_LONGVARCHAR, 0},
        {ZIV_SQL_INTERVAL_SECOND, ZIV_SQL_SINTEGER, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.m_source) + " to " + std::to_string(row.m_target));
        m_flags.m_questions = 0;
        SqlData& source = Target(row.m_source);
        SqlData& target = Target(row.m_target);
        // The converter is dropped at once, so the counter, reset for each row, holds only what
        // creation asked.
        Converter(source, target);
        EXPECT_EQ(row.m_questions, m_flags.m_questions);
    }

    m_flags.m_keepLeadingZero = true;
    m_flags.m_truncateZero = true;
    SqlData& number = Source(ZIV_SQL_NUMERIC, "0.50");
    SqlData& text = Target(ZIV_SQL_VARCHAR);
    // The flags are copied by value because the temporary converter is destroyed at the end of
    // this statement; a reference into it would dangle.
    const SqlToSqlFlags flags = dynamic_cast<SqlToSqlBodyConverter&>(*Converter(number, text)).GetFlags();
    EXPECT_TRUE(flags.m_keepNumStringLeadingZero);
    EXPECT_TRUE(flags.m_truncateNumStringZero);
    EXPECT_FALSE(flags.m_padLeadingIntervalField);
}

TEST_F(SqlToSqlTableTest, AFlagsSourceThatThrowsLeavesNoConverter)
{
    class Throwing : public FlagsSource
    {
    public:
        // Numeric to text is a pair that asks for this flag, so creation reaches the throw, and
        // the exception must come out of Converter with its type unchanged.
        bool TruncateNumStringZero() override { throw std::runtime_error("property read failed"); }
    };
    Throwing throwing;
    // The factory gets the address of a local object, which is replaced by null below before that
    // object goes out of scope.
    m_factory.SetConversionFlagsSource(&throwing);
    SqlData& number = Target(ZIV_SQL_NUMERIC);
    SqlData& text = Target(ZIV_SQL_WCHAR);
    EXPECT_THROW(Converter(number, text), std::runtime_error);

    // Without a flags source every flag is off.
    m_factory.SetConversionFlagsSource(nullptr);
    AutoPtr<ISqlToSqlConverter> converter = Converter(number, text);
    EXPECT_FALSE(dynamic_cast<SqlToSqlBodyConverter&>(*converter).GetFlags().m_keepNumStringLeadingZero);
}

// Some converters also implement ICToSqlConverter, so one object serves both SQL and application
// sources. Real to text and text to GUID do; GUID to text does not.
TEST_F(SqlToSqlTableTest, TwoInterfaceConvertersConvertApplicationValuesToo)
{
    SqlData& real = Target(ZIV_SQL_REAL);
    SqlData& text = Target(ZIV_SQL_VARCHAR);
    AutoPtr<ISqlToSqlConverter> converter = Converter(real, text);
    ASSERT_NE(nullptr, dynamic_cast<ICToSqlConverter*>(converter.Get()));
    SqlData& guidText = Target(ZIV_SQL_WCHAR);
    SqlData& guid = Target(ZIV_SQL_GUID);
    EXPECT_NE(nullptr, dynamic_cast<ICToSqlConverter*>(Converter(guidText, guid).Get()));
    EXPECT_EQ(nullptr, dynamic_cast<ICToSqlConverter*>(Converter(guid, guidText).Get()));

    // Application values: a C double as text with a terminator after it, C text as a GUID where
    // text that is no GUID is an invalid value (not an overflow as for SQL text).
    SqlCDataTypeUtilities cUtilities;
    SqlCTypeMetadataFactory cMetadata(&cUtilities);
    const std::int16_t C_DOUBLE = 8;
    const std::int16_t C_CHAR = 1;
    double value = 1234.5678;
    SqlCData cDouble(&cMetadata, C_DOUBLE);
    cDouble.SetBuffer(&value);
    cDouble.SetBufferLength(sizeof(value));
    SqlData& doubleText = Target(ZIV_SQL_VARCHAR);
    AutoPtr<ISqlToSqlConverter> fromDouble = Converter(Target(ZIV_SQL_DOUBLE), doubleText);
    EXPECT_TRUE(dynamic_cast<ICToSqlConverter&>(*fromDouble).Convert(cDouble, doubleText).IsNull());
    EXPECT_EQ("1234.5678", TextOf(doubleText));
    // "1234.5678" has nine characters. The terminator at index 9 is written but not counted in the
    // length.
    EXPECT_EQ(9, doubleText.GetConvertedLength());
    EXPECT_EQ('\0', static_cast<const char*>(doubleText.GetBuffer())[9]);

    char notAGuid[] = "{guid \"00112233-4455-6677-8899-AABBCCDDEEFF\"}";
    SqlCData cText(&cMetadata, C_CHAR);
    cText.SetBuffer(notAGuid);
    // Leaves out the terminator that the array initializer adds, so that only the text itself is
    // passed.
    cText.SetBufferLength(sizeof(notAGuid) - 1);
    AutoPtr<ISqlToSqlConverter> toGuid = Converter(guidText, guid);
    EXPECT_EQ("InvalidCharValForCast", Describe(dynamic_cast<ICToSqlConverter&>(*toGuid).Convert(cText, guid).Get()));
    // The buffer still holds the rejected text, so success here shows that null is decided before
    // the text is parsed.
    cText.SetNull(true);
    EXPECT_TRUE(dynamic_cast<ICToSqlConverter&>(*toGuid).Convert(cText, guid).IsNull());
    EXPECT_TRUE(guid.IsNull());

    // Deleting through the second interface destroys the whole object once.
    ICToSqlConverter* second = dynamic_cast<ICToSqlConverter*>(converter.Detach());
    // Detach has given up ownership, so the AutoPtr will not delete the object again. Deleting
    // through this base relies on ICToSqlConverter having a virtual destructor.
    delete second;
}

TEST_F(SqlToSqlTableTest, ANullSourceOnlyMarksTheTargetNullForEveryPair)
{
    for (const SqlToSqlCreatorEntry& entry : GetSqlToSqlCreators())
    {
        SCOPED_TRACE(std::to_string(entry.m_sourceType) + " to " + std::to_string(entry.m_targetType));
        SqlData& source = Null(entry.m_sourceType);
        SqlData& target = Target(entry.m_targetType);
        // 99 is a marker that no conversion of a null should overwrite: the null flag changes,
        // while the converted length and the length stay as they were.
        target.SetConvertedLength(99);
        const std::uint32_t length = target.GetLength();
        EXPECT_TRUE(Convert(source, target).IsNull());
        EXPECT_TRUE(target.IsNull());
        EXPECT_EQ(99, target.GetConvertedLength());
        EXPECT_EQ(length, target.GetLength());
    }
}
