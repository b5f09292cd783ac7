/*
 * Checks the attributes that SqlTypeMetadata gets from SqlTypeMetadataFactory for each ODBC type,
 * and how they change afterwards. One large table pins the defaults; the other tests create
 * metadata through the fixture's Make, change it with setters or with the factory's ChangeSqlType,
 * and read back sizes that are computed from the current precision, scale and length. Refused
 * values are checked with ExpectThrowsKey, by exception type, message key and, where given,
 * parameters. Further tests cover copying, the factory's hook for custom types and its fallback to
 * shared utilities, and the last one turns to SqlCTypeMetadata.
 */
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "Support/AttributeData.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;
using Drovo::Support::Test::ExpectThrowsKey;

namespace
{
    // The expected mask of types that belong to no family, such as BIT and GUID.
    constexpr std::uint32_t NONE = 0;
    // Each family is one bit, so a type in several of them is written as a combination:
    // LONGVARCHAR is CHR | LOB, which is 4 + 128 = 132.
    constexpr std::uint32_t APPROX = 1;
    constexpr std::uint32_t BIN = 2;
    constexpr std::uint32_t CHR = 4;
    constexpr std::uint32_t DT = 8;
    constexpr std::uint32_t EXACT = 16;
    constexpr std::uint32_t INT = 32;
    constexpr std::uint32_t IVL = 64;
    constexpr std::uint32_t LOB = 128;
    // Appears together with DT for times and timestamps, while a DATE has DT alone.
    constexpr std::uint32_t TIMEPART = 256;
    // Wide text types carry this bit without CHR, because IsCharacterType is false for them.
    constexpr std::uint32_t WIDE = 512;

    // Takes the base class, so it serves both SqlTypeMetadata and SqlCTypeMetadata.
    std::uint32_t FamiliesOf(const TypeMetadata& in_metadata)
    {
        // Gathers ten flags into one number. Comparing that number also catches a flag that is set
        // although it should not be, which separate checks of the expected flags would miss.
        return (in_metadata.IsApproximateNumericType() ? APPROX : 0) | (in_metadata.IsBinaryType() ? BIN : 0) |
               (in_metadata.IsCharacterType() ? CHR : 0) | (in_metadata.IsDateTimeType() ? DT : 0) |
               (in_metadata.IsExactNumericType() ? EXACT : 0) | (in_metadata.IsIntegerType() ? INT : 0) |
               (in_metadata.IsIntervalType() ? IVL : 0) | (in_metadata.IsLOBType() ? LOB : 0) |
               (in_metadata.HasTimePart() ? TIMEPART : 0) | (in_metadata.IsWideCharacterType() ? WIDE : 0);
    }

    // Supplies a factory with UTF-8 for narrow and UTF-16 little-endian for wide text, the
    // encodings that the tests below expect to find in the metadata.
    class SqlTypeMetadataTest : public ::testing::Test
    {
    protected:
        SqlTypeMetadataTest() : m_factory(&m_utilities, ENC_UTF8, ENC_UTF16_LE) {}

        // The caller owns the result. It refers back to m_factory, which the display policy test
        // shows, so it should not outlive the fixture.
        AutoPtr<SqlTypeMetadata> Make(std::int16_t in_sqlType, bool in_isUnsigned = false,
                                      ZIVBufferOwnership in_ownership = ZIV_BUFFER_OWNED)
        {
            return m_factory.CreateNewSqlTypeMetadata(in_sqlType, in_isUnsigned, in_ownership);
        }

        // Declared before the factory, which receives its address, and therefore destroyed after
        // it.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_factory;
    };

    // Sizes are asked for a column of length 100.
    struct StandardCase
    {
        // The older date-time codes 9, 10 and 11 have rows of their own and lead to the same ZIV
        // types as 91, 92 and 93.
        std::int16_t m_sqlType;
        // What the factory is asked for; m_isUnsigned below is what the metadata then reports. The
        // two differ for CHAR, which is asked for with false and reports true.
        bool m_isUnsignedArgument;
        std::int32_t m_zivType;
        // The two names differ only for the integers, where the type name carries the signedness:
        // TINYINT against STINYINT or UTINYINT.
        const char* m_sqlTypeName;
        const char* m_typeName;
        // Types of variable length give back the 100 they are asked with. The others ignore it, so
        // an INTEGER answers 10.
        std::uint32_t m_columnSize;
        // Binary columns need two digits per byte, hence 200 for a length of 100. Signed integers
        // need one more place than they have digits, for the minus: 11 for an INTEGER.
        std::uint32_t m_displaySize;
        // Zero for text and binary types, whose size in bytes depends on the column.
        std::int64_t m_octetLength;
        std::int16_t m_precision;
        // Compared with GetLengthOrIntervalPrecision, so for intervals it is the default number of
        // leading digits, 2.
        std::uint64_t m_length;
        // Tells the unit in which the precision counts: 10 for decimal digits, 2 for bits, as with
        // the 53 of a DOUBLE, and 0 for types that are not numeric.
        std::int32_t m_radix;
        const char* m_createParams;
        const char* m_prefix;
        const char* m_suffix;
        bool m_isUnsigned;
        std::uint32_t m_families;
        // The general code of the group, 9 for date-times and 10 for intervals. For other types it
        // equals the SQL type.
        std::int16_t m_verboseType;
        // Tells the members of a group apart: 1 to 3 for date, time and timestamp, and for
        // intervals the SQL type minus 100, so 110 has 10.
        std::int16_t m_datetimeIntervalCode;
    };

    // Sizes can be checked by hand. DAY TO SECOND has 2 leading digits, 9 characters for "
    // hh:mm:ss", a point and 6 fractional digits, which makes 18, and 19 with a sign. NUMERIC
    // shows 38 digits plus sign and point, which makes 40. An unsigned BIGINT has precision 20 but
    // length 19.
    const StandardCase STANDARD_CASES[] = {
        {1, false, 39, "CHAR", "CHAR", 100, 100, 0, 1, 1, 0, "length", "'", "'", true, CHR, 1, 0},
        {12, false, 40, "VARCHAR", "VARCHAR", 100, 100, 0, 1, 1, 0, "length", "'", "'", true, CHR, 12, 0},
        {-1, false, 41, "LONGVARCHAR", "LONGVARCHAR", 100, 100, 0, 1, 1, 0, "length", "'", "'", true, CHR | LOB, -1, 0},
        {-8, false, 42, "WCHAR", "WCHAR", 100, 100, 0, 0, 0, 0, "max length", "'", "'", true, WIDE, -8, 0},
        {-9, false, 43, "WVARCHAR", "WVARCHAR", 100, 100, 0, 0, 0, 0, "length", "'", "'", true, WIDE, -9, 0},
        {-10, false, 44, "WLONGVARCHAR", "WLONGVARCHAR", 100, 100, 0, 0, 0, 0, "length", "'", "'", true, WIDE | LOB,
         -10, 0},
        {-7, false, 45, "BIT", "BIT", 1, 1, 1, 1, 1, 0, "", "", "", true, NONE, -7, 0},
        {-2, false, 46, "BINARY", "BINARY", 100, 200, 0, 1, 1, 0, "length", "0x", "", true, BIN, -2, 0},
        {-3, false, 47, "VARBINARY", "VARBINARY", 100, 200, 0, 1, 1, 0, "length", "0x", "", true, BIN, -3, 0},
        {-4, false, 48, "LONGVARBINARY", "LONGVARBINARY", 100, 200, 0, 1, 1, 0, "length", "0x", "", true, BIN | LOB, -4,
         0},
        {2, false, 49, "NUMERIC", "NUMERIC", 38, 40, 40, 38, 38, 10, "precision,scale", "", "", false, EXACT, 2, 0},
        {3, false, 50, "DECIMAL", "DECIMAL", 38, 136, 136, 38, 38, 10, "precision,scale", "", "", false, EXACT, 3, 0},
        {-6, false, 51, "TINYINT", "STINYINT", 3, 4, 1, 3, 3, 10, "", "", "", false, INT, -6, 0},
        {-6, true, 52, "TINYINT", "UTINYINT", 3, 3, 1, 3, 3, 10, "", "", "", true, INT, -6, 0},
        {5, false, 53, "SMALLINT", "SSMALLINT", 5, 6, 2, 5, 5, 10, "", "", "", false, INT, 5, 0},
        {5, true, 54, "SMALLINT", "USMALLINT", 5, 5, 2, 5, 5, 10, "", "", "", true, INT, 5, 0},
        {4, false, 55, "INTEGER", "SINTEGER", 10, 11, 4, 10, 10, 10, "", "", "", false, INT, 4, 0},
        {4, true, 56, "INTEGER", "UINTEGER", 10, 10, 4, 10, 10, 10, "", "", "", true, INT, 4, 0},
        {-5, false, 57, "BIGINT", "SBIGINT", 19, 20, 20, 19, 19, 10, "", "", "", false, INT, -5, 0},
        {-5, true, 58, "BIGINT", "UBIGINT", 20, 20, 20, 20, 19, 10, "", "", "", true, INT, -5, 0},
        {7, false, 59, "REAL", "REAL", 7, 14, 4, 24, 14, 2, "", "", "", false, APPROX, 7, 0},
        {6, false, 60, "FLOAT", "FLOAT", 15, 24, 8, 53, 24, 2, "", "", "", false, APPROX, 6, 0},
        {8, false, 61, "DOUBLE", "DOUBLE", 15, 24, 8, 53, 24, 2, "", "", "", false, APPROX, 8, 0},
        {9, false, 62, "DATE", "DATE", 10, 10, 6, 0, 10, 0, "", "'", "'", true, DT, 9, 1},
        {91, false, 62, "TYPE_DATE", "TYPE_DATE", 10, 10, 6, 0, 10, 0, "", "'", "'", true, DT, 9, 1},
        {10, false, 63, "TIME", "TIME", 8, 8, 6, 0, 8, 0, "", "'", "'", true, DT | TIMEPART, 9, 2},
        {92, false, 63, "TYPE_TIME", "TYPE_TIME", 8, 8, 6, 0, 8, 0, "", "'", "'", true, DT | TIMEPART, 9, 2},
        {11, false, 64, "TIMESTAMP", "TIMESTAMP", 26, 26, 16, 6, 26, 0, "", "'", "'", true, DT | TIMEPART, 9, 3},
        {93, false, 64, "TYPE_TIMESTAMP", "TYPE_TIMESTAMP", 26, 26, 16, 6, 26, 0, "", "'", "'", true, DT | TIMEPART, 9,
         3},
        {-11, false, 78, "GUID", "GUID", 36, 36, 16, 16, 36, 0, "", "", "", true, NONE, -11, 0},
        {0, false, 79, "", "", 0, 0, 0, 1, 1, 0, "", "", "", true, NONE, 0, 0},
        {101, false, 76, "INTERVAL_YEAR", "INTERVAL_YEAR", 2, 3, 34, 0, 2, 0, "precision", "", "", true, IVL, 10, 1},
        {102, false, 74, "INTERVAL_MONTH", "INTERVAL_MONTH", 2, 3, 34, 0, 2, 0, "precision", "", "", true, IVL, 10, 2},
        {103, false, 65, "INTERVAL_DAY", "INTERVAL_DAY", 2, 3, 34, 0, 2, 0, "precision", "", "", true, IVL, 10, 3},
        {104, false, 69, "INTERVAL_HOUR", "INTERVAL_HOUR", 2, 3, 34, 0, 2, 0, "precision", "", "", true, IVL, 10, 4},
        {105, false, 72, "INTERVAL_MINUTE", "INTERVAL_MINUTE", 2, 3, 34, 0, 2, 0, "precision", "", "", true, IVL, 10,
         5},
        {106, false, 75, "INTERVAL_SECOND", "INTERVAL_SECOND", 9, 10, 34, 6, 2, 0, "precision", "", "", true, IVL, 10,
         6},
        {107, false, 77, "INTERVAL_YEAR_TO_MONTH", "INTERVAL_YEAR_TO_MONTH", 5, 6, 34, 0, 2, 0, "precision", "", "",
         true, IVL, 10, 7},
        {108, false, 66, "INTERVAL_DAY_TO_HOUR", "INTERVAL_DAY_TO_HOUR", 5, 6, 34, 0, 2, 0, "precision", "", "", true,
         IVL, 10, 8},
        {109, false, 67, "INTERVAL_DAY_TO_MINUTE", "INTERVAL_DAY_TO_MINUTE", 8, 9, 34, 0, 2, 0, "precision", "", "",
         true, IVL, 10, 9},
        {110, false, 68, "INTERVAL_DAY_TO_SECOND", "INTERVAL_DAY_TO_SECOND", 18, 19, 34, 6, 2, 0, "precision", "", "",
         true, IVL, 10, 10},
        {111, false, 70, "INTERVAL_HOUR_TO_MINUTE", "INTERVAL_HOUR_TO_MINUTE", 5, 6, 34, 0, 2, 0, "precision", "", "",
         true, IVL, 10, 11},
        {112, false, 71, "INTERVAL_HOUR_TO_SECOND", "INTERVAL_HOUR_TO_SECOND", 15, 16, 34, 6, 2, 0, "precision", "", "",
         true, IVL, 10, 12},
        {113, false, 73, "INTERVAL_MINUTE_TO_SECOND", "INTERVAL_MINUTE_TO_SECOND", 12, 13, 34, 6, 2, 0, "precision", "",
         "", true, IVL, 10, 13},
    };
}

TEST_F(SqlTypeMetadataTest, StandardSetupOfEverySqlType)
{
    for (const StandardCase& c : STANDARD_CASES)
    {
        SCOPED_TRACE(testing::Message() << "SQL type " << c.m_sqlType << (c.m_isUnsignedArgument ? " unsigned" : ""));
        // Asks for an attached buffer in every row, so that the ownership check at the end can
        // tell the types that keep the request from those that drop it.
        AutoPtr<SqlTypeMetadata> metadata = Make(c.m_sqlType, c.m_isUnsignedArgument, ZIV_BUFFER_ATTACHED);
        // An ASSERT, because the lines below dereference the pointer. It ends the whole test, not
        // just this row.
        ASSERT_FALSE(metadata.IsNull());
        EXPECT_EQ(c.m_sqlType, metadata->GetSqlType());
        EXPECT_EQ(c.m_zivType, metadata->GetZIVType());
        EXPECT_EQ(c.m_sqlTypeName, metadata->GetSqlTypeName().GetAsUTF8());
        // Separates an empty name from a null one: the row of type 0 has the name "", yet its
        // string is not null.
        EXPECT_FALSE(metadata->GetSqlTypeName().IsNull());
        EXPECT_EQ(c.m_typeName, metadata->GetTypeName().GetAsUTF8());
        // The cast picks the 32-bit overload. A plain 100 would be ambiguous, as there is a 64-bit
        // overload too.
        EXPECT_EQ(c.m_columnSize, metadata->GetColumnSize(std::uint32_t(100)));
        EXPECT_EQ(c.m_displaySize, metadata->GetDisplaySize(100));
        EXPECT_EQ(c.m_octetLength, metadata->GetOctetLength());
        EXPECT_EQ(c.m_precision, metadata->GetPrecision());
        // Not a column of the table, because the default scale is 0 for every type listed.
        EXPECT_EQ(0, metadata->GetScale());
        EXPECT_EQ(c.m_length, metadata->GetLengthOrIntervalPrecision());
        EXPECT_EQ(c.m_radix, metadata->GetNumPrecRadix());
        EXPECT_EQ(c.m_createParams, metadata->GetCreateParams().GetAsUTF8());
        EXPECT_FALSE(metadata->GetCreateParams().IsNull());
        EXPECT_EQ(c.m_prefix, metadata->GetLiteralPrefix().GetAsUTF8());
        EXPECT_EQ(c.m_suffix, metadata->GetLiteralSuffix().GetAsUTF8());
        EXPECT_EQ(c.m_isUnsigned, metadata->IsUnsigned());
        EXPECT_EQ(c.m_families, FamiliesOf(*metadata));
        EXPECT_EQ(c.m_verboseType, metadata->GetVerboseSqlType());
        EXPECT_EQ(c.m_datetimeIntervalCode, metadata->GetDatetimeIntervalCode());
        EXPECT_FALSE(metadata->IsFixedPrecScale());
        EXPECT_EQ(1, metadata->GetExtraAttribute());

        const bool isWide = 0 != (c.m_families & WIDE);
        // Only text and binary types keep the requested ownership. All others come out as owned,
        // whatever was asked.
        const bool holdsBuffer = 0 != (c.m_families & (WIDE | CHR | BIN));
        // Types without text, such as numbers, also report the narrow encoding rather than an
        // invalid one.
        EXPECT_EQ(isWide ? ENC_UTF16_LE : ENC_UTF8, metadata->GetEncoding());
        EXPECT_EQ(isWide, metadata->IsUnicode());
        EXPECT_EQ(holdsBuffer ? ZIV_BUFFER_ATTACHED : ZIV_BUFFER_OWNED, metadata->GetBufferOwnership());
        EXPECT_NO_THROW(metadata->CheckValidity());
    }
}

TEST_F(SqlTypeMetadataTest, UnsupportedSqlTypeThrowsWithNameAndNumber)
{
    // The casts give all list elements the same type, which the deduction for the braced list
    // needs. 114 lies just past the last interval code, and -12 is just below GUID.
    for (std::int16_t sqlType : {std::int16_t(13), std::int16_t(-12), std::int16_t(114), std::int16_t(1000)})
    {
        SCOPED_TRACE(sqlType);
        // The second parameter is the number as text, so the message still identifies a type that
        // has no name.
        ExpectThrowsKey<SupportException>([&] { Make(sqlType); }, "SQLTypeNotSupported",
                                          {"UNKNOWN", std::to_string(sqlType)});
    }
}

TEST_F(SqlTypeMetadataTest, ExactNumericPrecisionSetsOctetAndDisplaySize)
{
    AutoPtr<SqlTypeMetadata> numeric = Make(2);
    // The setter also recomputes the octet length of a NUMERIC: ten digits plus sign and point
    // give 12, down from 40.
    numeric->SetPrecision(10);
    numeric->SetScale(2);
    EXPECT_EQ(12, numeric->GetOctetLength());
    EXPECT_EQ(12u, numeric->GetDisplaySize(0));
    EXPECT_EQ(10u, numeric->GetColumnSize(std::uint32_t(0)));

    AutoPtr<SqlTypeMetadata> decimal = Make(3);
    decimal->SetPrecision(10);
    // A DECIMAL keeps 136 for both sizes, whatever its precision is.
    EXPECT_EQ(136, decimal->GetOctetLength());
    EXPECT_EQ(136u, decimal->GetDisplaySize(0));
}

namespace
{
    // Stands in for a policy that says yes to every question, so the test can see in which cases
    // it is asked at all.
    class AlwaysExtraCharacter : public DecimalDisplayPolicy
    {
    public:
        bool NeedsExtraDisplayCharacter(std::uint32_t, const SqlTypeMetadata&) const override { return true; }
    };
}

TEST_F(SqlTypeMetadataTest, DisplayPolicyDecidesWhenPrecisionEqualsScale)
{
    AutoPtr<SqlTypeMetadata> numeric = Make(2);
    numeric->SetPrecision(5);
    numeric->SetScale(5);
    // Without a special policy a scale equal to the precision adds nothing: 5 digits, sign and
    // point.
    EXPECT_EQ(7u, numeric->GetDisplaySize(0));

    // The policy is set on the factory after the metadata was made and still takes effect, so the
    // metadata consults its factory when the size is asked for. The AutoPtr hands the policy over.
    m_factory.SetDisplayPolicy(AutoPtr<DecimalDisplayPolicy>(new AlwaysExtraCharacter()));
    EXPECT_EQ(8u, numeric->GetDisplaySize(0));
    numeric->SetScale(2);
    // With a scale below the precision the size is back at 5 + 2 = 7 although the policy always
    // says yes, so it matters only when the two are equal.
    EXPECT_EQ(7u, numeric->GetDisplaySize(0));
}

TEST_F(SqlTypeMetadataTest, PrecisionLimitsByFamily)
{
    // One interval with seconds, one timestamp and one time: for all three the precision counts
    // fractional digits of the second, and nanoseconds allow 9.
    for (std::int16_t sqlType : {std::int16_t(110), std::int16_t(93), std::int16_t(92)})
    {
        SCOPED_TRACE(sqlType);
        AutoPtr<SqlTypeMetadata> metadata = Make(sqlType);
        // Remembered to show that a refused value leaves the old one in place.
        const std::int16_t before = metadata->GetPrecision();
        ExpectThrowsKey<BadPrecisionException>([&] { metadata->SetPrecision(10); }, "MaxPrecisionExceeded",
                                               {"10", "9"});
        EXPECT_EQ(before, metadata->GetPrecision());
        ExpectThrowsKey<BadPrecisionException>([&] { metadata->SetPrecision(-1); }, "PrecLessThanZero");
        // The limit itself is allowed.
        metadata->SetPrecision(9);
        EXPECT_EQ(9, metadata->GetPrecision());
    }

    AutoPtr<SqlTypeMetadata> numeric = Make(2);
    // A NUMERIC refuses a negative precision before it changes anything: the octet length still
    // fits the old 38 digits.
    ExpectThrowsKey<BadPrecisionException>([&] { numeric->SetPrecision(-1); }, "PrecLessThanZero");
    EXPECT_EQ(38, numeric->GetPrecision());
    EXPECT_EQ(40, numeric->GetOctetLength());

    AutoPtr<SqlTypeMetadata> real = Make(7);
    // Approximate types have no such check in the setter, so even -1 is stored.
    real->SetPrecision(-1);
    EXPECT_EQ(-1, real->GetPrecision());
}

TEST_F(SqlTypeMetadataTest, IntervalLeadingPrecisionIsAtMostNine)
{
    AutoPtr<SqlTypeMetadata> interval = Make(103);
    ExpectThrowsKey<BadPrecisionException>([&] { interval->SetLengthOrIntervalPrecision(10); }, "MaxPrecisionExceeded",
                                           {"10", "9"});
    // The refused call leaves the default of 2.
    EXPECT_EQ(2u, interval->GetLengthOrIntervalPrecision());
    interval->SetLengthOrIntervalPrecision(9);
    // INTERVAL DAY has just the leading field, so its column size is the leading precision.
    EXPECT_EQ(9u, interval->GetColumnSize(std::uint32_t(0)));

    // The same setter is the length of a VARCHAR, where the limit of nine does not apply.
    AutoPtr<SqlTypeMetadata> varchar = Make(12);
    varchar->SetLengthOrIntervalPrecision(10);
    EXPECT_EQ(10u, varchar->GetLengthOrIntervalPrecision());
}

TEST_F(SqlTypeMetadataTest, ComputedSizesOfTimesAndIntervals)
{
    // Holds the two precisions that go into the formula, and the two sizes expected from them.
    struct SizeCase
    {
        std::int16_t m_sqlType;
        std::uint64_t m_leadingPrecision;
        std::int16_t m_precision;
        std::uint32_t m_columnSize;
        std::uint32_t m_displaySize;
    };
    // TIMESTAMP with 3 fractional digits is 19 + 1 + 3 = 23; with none, the point goes too and 19
    // remain. MINUTE TO SECOND with 4 leading digits and 1 fractional digit is 4 + 3 + 1 + 1 = 9.
    // The display size of an interval adds 1, but 2 for the types with seconds when the precision
    // is 0: DAY TO SECOND goes from 11 to 13.
    const SizeCase cases[] = {
        {110, 2, 6, 18, 19}, {110, 2, 0, 11, 13}, {93, 0, 0, 19, 19}, {93, 0, 3, 23, 23}, {92, 0, 0, 8, 8},
        {92, 0, 2, 11, 11},  {106, 5, 0, 5, 7},   {106, 5, 3, 9, 10}, {112, 3, 0, 9, 11}, {113, 4, 1, 9, 10},
        {109, 9, 0, 15, 16}, {101, 9, 0, 9, 10},  {107, 4, 0, 7, 8},  {111, 1, 0, 4, 5},
    };
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_sqlType << " lp " << c.m_leadingPrecision << " p " << c.m_precision);
        AutoPtr<SqlTypeMetadata> metadata = Make(c.m_sqlType);
        // Also called for times and timestamps, where the leading precision of 0 has no part in
        // the sizes.
        metadata->SetLengthOrIntervalPrecision(c.m_leadingPrecision);
        metadata->SetPrecision(c.m_precision);
        EXPECT_EQ(c.m_columnSize, metadata->GetColumnSize(std::uint32_t(0)));
        EXPECT_EQ(c.m_displaySize, metadata->GetDisplaySize(0));
    }
}

TEST_F(SqlTypeMetadataTest, LengthsOfCharacterAndBinaryColumns)
{
    AutoPtr<SqlTypeMetadata> varbinary = Make(-3);
    EXPECT_EQ(100u, varbinary->GetColumnSize(std::uint32_t(100)));
    EXPECT_EQ(200u, varbinary->GetDisplaySize(100));
    // Twice 0x90000000 does not fit into 32 bits. The size stays at the largest value instead of
    // wrapping round to a small one.
    EXPECT_EQ(0xFFFFFFFFu, varbinary->GetDisplaySize(0x90000000u));

    AutoPtr<SqlTypeMetadata> wvarchar = Make(-9);
    // Counted in characters, so the two bytes of each UTF-16 unit do not double it.
    EXPECT_EQ(100u, wvarchar->GetDisplaySize(100));
    // A long column keeps its 64-bit length; a numeric type narrows it with a check.
    EXPECT_EQ(5000000000u, wvarchar->GetColumnSize(std::uint64_t(5000000000u)));
    AutoPtr<SqlTypeMetadata> integer = Make(4);
    // The length of 7 is ignored, as an INTEGER has ten digits in any column.
    EXPECT_EQ(10u, integer->GetColumnSize(std::uint64_t(7)));
    // 5000000000 is above 4294967295, so the narrowing throws although an INTEGER would not use
    // the length.
    ExpectThrowsKey<ErrorException>([&] { integer->GetColumnSize(std::uint64_t(5000000000u)); }, "NumberCastError");
}

TEST_F(SqlTypeMetadataTest, AlignmentFollowsTheSqlType)
{
    // Pairs of SQL type and alignment in bytes. NUMERIC needs 4, the 64-bit and double types 8,
    // and a TIMESTAMP 4 although a DATE needs only 2.
    const std::pair<std::int16_t, std::uint32_t> cases[] = {
        {1, 1},  {-8, 2}, {2, 4},  {4, 4},  {7, 4},  {93, 4}, {110, 4}, {-11, 4}, {5, 2},
        {91, 2}, {10, 2}, {-7, 1}, {-6, 1}, {-4, 1}, {-5, 8}, {6, 8},   {8, 8},   {0, 8},
    };
    for (const auto& [sqlType, alignment] : cases)
    {
        SCOPED_TRACE(sqlType);
        EXPECT_EQ(alignment, Make(sqlType)->GetAlignment());
    }
    // With UTF-32 as the narrow encoding a VARCHAR needs 4 instead of 1, so for text the alignment
    // comes from the encoding and not from the type alone.
    SqlTypeMetadataFactory utf32(&m_utilities, ENC_UTF32_LE, ENC_UTF32_LE);
    EXPECT_EQ(4u, utf32.CreateNewSqlTypeMetadata(12)->GetAlignment());
}

TEST_F(SqlTypeMetadataTest, SignednessSwitchesIntegerAttributes)
{
    AutoPtr<SqlTypeMetadata> integer = Make(4, false);
    // For an integer this is more than a flag: the ZIV type and the type name change with it, and
    // the display size drops from 11 to 10 because no sign is needed.
    integer->SetUnsigned(true);
    EXPECT_EQ(ZIV_SQL_UINTEGER, integer->GetZIVType());
    EXPECT_EQ(10u, integer->GetDisplaySize(0));
    EXPECT_EQ("UINTEGER", integer->GetTypeName().GetAsUTF8());
    EXPECT_TRUE(integer->IsUnsigned());

    AutoPtr<SqlTypeMetadata> bigint = Make(-5, true);
    bigint->SetUnsigned(false);
    EXPECT_EQ(ZIV_SQL_SBIGINT, bigint->GetZIVType());
    // The signed BIGINT has one digit fewer, 19 against 20. The display size stays 20, since the
    // place of that digit is taken by the sign.
    EXPECT_EQ(19u, bigint->GetColumnSize(std::uint32_t(0)));
    EXPECT_EQ(19, bigint->GetPrecision());
    EXPECT_EQ(20u, bigint->GetDisplaySize(0));

    AutoPtr<SqlTypeMetadata> varchar = Make(12);
    // For a type that is not an integer only the flag changes; the ZIV type and name stay as they
    // are.
    varchar->SetUnsigned(false);
    EXPECT_FALSE(varchar->IsUnsigned());
    EXPECT_EQ(ZIV_SQL_VARCHAR, varchar->GetZIVType());
    EXPECT_EQ("VARCHAR", varchar->GetTypeName().GetAsUTF8());
}

TEST_F(SqlTypeMetadataTest, ChangeSqlTypeKeepsWhatTheNewTypeKeeps)
{
    // ChangeSqlType has no argument for signedness, so the factory's default per type decides.
    // TINYINT is the one integer that is unsigned by default.
    EXPECT_TRUE(m_factory.IsUnsignedByDefault(-6));
    for (std::int16_t sqlType : {std::int16_t(-5), std::int16_t(4), std::int16_t(5)})
    {
        EXPECT_FALSE(m_factory.IsUnsignedByDefault(sqlType));
    }

    AutoPtr<SqlTypeMetadata> metadata = Make(12);
    // Values that differ from the defaults, so the checks below can tell kept attributes from
    // reset ones.
    metadata->SetLengthOrIntervalPrecision(50);
    metadata->SetScale(3);
    m_factory.ChangeSqlType(-6, *metadata);
    // The unsigned default of TINYINT shows up in the ZIV type.
    EXPECT_EQ(ZIV_SQL_UTINYINT, metadata->GetZIVType());
    EXPECT_TRUE(metadata->IsUnsigned());
    // Integers keep length, precision and scale.
    EXPECT_EQ(50u, metadata->GetLengthOrIntervalPrecision());
    EXPECT_EQ(3, metadata->GetScale());

    m_factory.ChangeSqlType(1, *metadata);
    EXPECT_EQ(ZIV_SQL_CHAR, metadata->GetZIVType());
    // A change to CHAR resets the length to 1 but leaves the scale of 3 alone.
    EXPECT_EQ(1u, metadata->GetLengthOrIntervalPrecision());
    EXPECT_EQ(3, metadata->GetScale());

    metadata->SetLengthOrIntervalPrecision(30);
    // A timestamp does the opposite: it keeps the length of 30, while the scale goes to 0 and the
    // precision to 6.
    m_factory.ChangeSqlType(93, *metadata);
    EXPECT_EQ(30u, metadata->GetLengthOrIntervalPrecision());
    EXPECT_EQ(0, metadata->GetScale());
    EXPECT_EQ(6, metadata->GetPrecision());

    // NUMERIC replaces both the precision and the length with 38, so nothing of the 30 is left.
    m_factory.ChangeSqlType(2, *metadata);
    EXPECT_EQ(38, metadata->GetPrecision());
    EXPECT_EQ(38u, metadata->GetLengthOrIntervalPrecision());

    // Type 0 can be created, as the table of standard cases shows, but existing metadata cannot be
    // changed to it.
    ExpectThrowsKey<SupportException>([&] { m_factory.ChangeSqlType(0, *metadata); }, "SQLTypeNotSupported",
                                      {"UNKNOWN", "0"});
}

TEST_F(SqlTypeMetadataTest, ChangeSqlTypeKeepsTheBufferOwnership)
{
    // The attached buffer is not the default of Make, so the check below would notice a reset.
    AutoPtr<SqlTypeMetadata> metadata = Make(12, false, ZIV_BUFFER_ATTACHED);
    m_factory.ChangeSqlType(-9, *metadata);
    EXPECT_EQ(ZIV_BUFFER_ATTACHED, metadata->GetBufferOwnership());
    // The encoding does follow the new type: the change from narrow to wide text replaces UTF-8 by
    // UTF-16.
    EXPECT_EQ(ENC_UTF16_LE, metadata->GetEncoding());
}

TEST_F(SqlTypeMetadataTest, CopiesAreEqualAndIndependent)
{
    AutoPtr<SqlTypeMetadata> original = Make(-9, false, ZIV_BUFFER_ATTACHED);
    // Each of these differs from what the factory sets, so a copy that fell back to defaults would
    // be found.
    original->SetLengthOrIntervalPrecision(77);
    original->SetDataSourceType(42);
    original->SetTypeName(drovo_wstring("NVARCHAR"));

    const auto expectSame = [](const SqlTypeMetadata& in_left, const SqlTypeMetadata& in_right)
    {
        // The factory is compared as a pointer: copies share it and do not get one of their own.
        EXPECT_EQ(in_left.GetFactory(), in_right.GetFactory());
        EXPECT_EQ(in_left.GetSqlType(), in_right.GetSqlType());
        EXPECT_EQ(in_left.GetZIVType(), in_right.GetZIVType());
        EXPECT_EQ(in_left.GetLengthOrIntervalPrecision(), in_right.GetLengthOrIntervalPrecision());
        EXPECT_EQ(in_left.GetDataSourceType(), in_right.GetDataSourceType());
        EXPECT_EQ(in_left.GetEncoding(), in_right.GetEncoding());
        EXPECT_EQ(in_left.GetBufferOwnership(), in_right.GetBufferOwnership());
        EXPECT_EQ(in_left.IsUnicode(), in_right.IsUnicode());
        EXPECT_EQ(in_left.IsWideCharacterType(), in_right.IsWideCharacterType());
        EXPECT_EQ(in_left.GetTypeName(), in_right.GetTypeName());
        EXPECT_EQ(in_left.GetSqlTypeName(), in_right.GetSqlTypeName());
        EXPECT_EQ(in_left.GetCreateParams(), in_right.GetCreateParams());
        EXPECT_EQ(in_left.GetLiteralPrefix(), in_right.GetLiteralPrefix());
    };

    AutoPtr<SqlTypeMetadata> clone = original->Clone();
    expectSame(*original, *clone);
    SqlTypeMetadata copy(*original);
    expectSame(*original, copy);
    // Starts without a factory, so the comparison after the assignment also proves that the
    // factory pointer is taken over.
    SqlTypeMetadata assigned(nullptr);
    assigned = *original;
    expectSame(*original, assigned);

    // Deep copies: changing the original leaves the copies alone.
    original->SetTypeName(drovo_wstring("CHANGED"));
    // Changed after all three copies were made. The checks below look at strings in two of them
    // and at a number in the third.
    original->SetLengthOrIntervalPrecision(5);
    EXPECT_EQ("NVARCHAR", clone->GetTypeName().GetAsUTF8());
    EXPECT_EQ("NVARCHAR", copy.GetTypeName().GetAsUTF8());
    EXPECT_EQ(77u, assigned.GetLengthOrIntervalPrecision());
}

TEST_F(SqlTypeMetadataTest, NewMetadataBeforeSetup)
{
    // Calls the constructor directly, without the factory's setup, to pin the state that a custom
    // factory starts from.
    SqlTypeMetadata metadata(&m_factory);
    EXPECT_EQ(ENC_INVALID, metadata.GetEncoding());
    EXPECT_EQ(0, metadata.GetOctetLength());
    EXPECT_EQ(0u, FamiliesOf(metadata));
    EXPECT_FALSE(metadata.IsAnyCharacterType());
    // Already 1 before setup, the same value the standard types have afterwards.
    EXPECT_EQ(1, metadata.GetExtraAttribute());
    // Null here, while a type set up by the factory has a string that may be empty but is not
    // null.
    EXPECT_TRUE(metadata.GetTypeName().IsNull());
    EXPECT_TRUE(metadata.GetLiteralPrefix().IsNull());
}

TEST_F(SqlTypeMetadataTest, CheckValidityOfExactNumerics)
{
    AutoPtr<SqlTypeMetadata> numeric = Make(2);
    // The setter takes a negative scale without complaint; it is found only when CheckValidity is
    // called.
    numeric->SetScale(-1);
    ExpectThrowsKey<BadScaleException>([&] { numeric->CheckValidity(); }, "ScaleLessThanZero");
    AutoPtr<SqlTypeMetadata> varchar = Make(12);
    varchar->SetScale(-1);
    varchar->SetPrecision(-1);
    // Precision and scale mean nothing for a VARCHAR, so negative values do not make it invalid.
    EXPECT_NO_THROW(varchar->CheckValidity());
}

TEST_F(SqlTypeMetadataTest, BaseFieldAccessIsRefused)
{
    AutoPtr<SqlTypeMetadata> metadata = Make(12);
    // The parameter names TypeMetadata, the base class, because access by field number is refused
    // there and not in SqlTypeMetadata.
    ExpectThrowsKey<InvalidOperationException>([&] { metadata->GetField(1); }, "InvalidOperation",
                                               {"TypeMetadata::GetField"});
    ExpectThrowsKey<InvalidOperationException>(
        [&] { metadata->SetField(1, AutoPtr<AttributeData>(AttributeData::MakeNewAttributeDataFromInt32(5))); },
        "InvalidOperation", {"TypeMetadata::SetField"});
    // The refused SetField has left nothing behind.
    EXPECT_TRUE(metadata->GetCustomFields().empty());
}

namespace
{
    // Supplies one type of its own, number 1000, through the factory's hook. The plain factory
    // refuses that number, as the test of unsupported types shows.
    class CustomFactory : public SqlTypeMetadataFactory
    {
    public:
        CustomFactory(SqlDataTypeUtilities* in_utilities) : SqlTypeMetadataFactory(in_utilities, ENC_UTF8, ENC_UTF8) {}

        AutoPtr<SqlTypeMetadata> CreateNewCustomSqlTypeMetadata(std::int16_t in_sqlType, bool,
                                                                ZIVBufferOwnership) override
        {
            if (in_sqlType != 1000)
            {
                // An empty pointer means "not mine" and sends the factory on to its standard
                // setup, so the ordinary types keep working.
                return AutoPtr<SqlTypeMetadata>();
            }
            // Sets just the two type codes and leaves everything else as the constructor made it,
            // which lets the test see whether the factory adds anything. The metadata keeps a
            // pointer to this factory.
            AutoPtr<SqlTypeMetadata> metadata(new SqlTypeMetadata(this));
            metadata->SetSqlType(in_sqlType);
            metadata->SetZIVType(ZIV_SQL_CUSTOM);
            return metadata;
        }
    };
}

TEST_F(SqlTypeMetadataTest, CustomHookObjectIsReturnedUntouched)
{
    CustomFactory factory(&m_utilities);
    AutoPtr<SqlTypeMetadata> custom = factory.CreateNewSqlTypeMetadata(1000);
    EXPECT_EQ(ZIV_SQL_CUSTOM, custom->GetZIVType());
    // A null name and an invalid encoding prove that the standard setup was not run on the hook's
    // object.
    EXPECT_TRUE(custom->GetTypeName().IsNull());
    EXPECT_EQ(ENC_INVALID, custom->GetEncoding());
    EXPECT_EQ(ZIV_SQL_SINTEGER, factory.CreateNewSqlTypeMetadata(4)->GetZIVType());
}

TEST_F(SqlTypeMetadataTest, FactoryFallsBackToTheInstalledUtilities)
{
    // Must come before the first type is created, because the factory below is given no utilities
    // of its own.
    SingletonWrapperT<SqlDataTypeUtilities>::SetInstance(new SqlDataTypeUtilities());
    SqlTypeMetadataFactory factory(ENC_UTF8, ENC_UTF16_LE);
    // The getter reports only what was passed in, so it stays null even though the shared instance
    // is used.
    EXPECT_EQ(nullptr, factory.GetSqlDataTypeUtilities());
    EXPECT_EQ(10, factory.CreateNewSqlTypeMetadata(110)->GetVerboseSqlType());
    // Removes the shared instance so that it does not reach into other tests. The checks above are
    // all EXPECTs, so this line is reached even if one of them fails.
    SingletonWrapperT<SqlDataTypeUtilities>::DeleteInstance();
}

TEST_F(SqlTypeMetadataTest, IntervalFlagOnAnotherSqlTypeEndsTheProcess)
{
    AutoPtr<SqlTypeMetadata> metadata = Make(110);
    // Changes the SQL type alone. The interval flag from the setup as 110 stays, so the object
    // contradicts itself: an interval whose SQL type is INTEGER.
    metadata->SetSqlType(4);
    // The size calculation goes by the flag and finds no interval layout for type 4, which ends
    // the process. EXPECT_DEATH runs the call in a child process and looks for the text in its
    // error output.
    EXPECT_DEATH(metadata->GetColumnSize(std::uint32_t(0)), "4 is not an interval SQL type");
}

// Needs no fixture, since SqlCTypeMetadata is constructed directly and without a factory.
TEST(SqlCTypeMetadataTest, ConstructionFlagsAndValidity)
{
    SqlCTypeMetadata metadata(2, false);
    EXPECT_EQ(ENC_INVALID, metadata.GetEncoding());
    EXPECT_EQ(0, metadata.GetOctetLength());
    EXPECT_EQ(0u, FamiliesOf(metadata));
    EXPECT_TRUE(metadata.IsDefaultIntervalPrecision());
    EXPECT_TRUE(metadata.IsDefaultPrecision());
    // The two default marks are independent: clearing the one for the precision leaves the one for
    // the interval precision set.
    metadata.ClearDefaultPrecision();
    EXPECT_TRUE(metadata.IsDefaultIntervalPrecision());
    EXPECT_FALSE(metadata.IsDefaultPrecision());

    EXPECT_FALSE(metadata.IsFixedLength());
    // Giving a fixed octet length is also what turns IsFixedLength to true; there is no separate
    // switch.
    metadata.SetFixedOctetLength(8);
    EXPECT_TRUE(metadata.IsFixedLength());
    EXPECT_EQ(8u, metadata.GetFixedOctetLength());

    // Zero is still valid, so the check is for values below it.
    metadata.SetPrecision(0);
    EXPECT_NO_THROW(metadata.CheckValidity());
    // The setter accepts the value, and only CheckValidity refuses it.
    metadata.SetPrecision(-1);
    ExpectThrowsKey<BadPrecisionException>([&] { metadata.CheckValidity(); }, "PrecLessThanZero");

    // For C type 1 the precision is not checked, so the same -1 passes. The second argument is
    // what IsCustomCType reports.
    SqlCTypeMetadata character(1, true);
    character.SetPrecision(-1);
    EXPECT_NO_THROW(character.CheckValidity());
    EXPECT_TRUE(character.IsCustomCType());
}
