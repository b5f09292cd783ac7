/*
 * Checks how ODBC type codes are translated to ZIV codes, how those are named and given default C
 * types, and how conversion questions are answered. Two hand-written tables serve as the reference
 * for the mapping tests. The fixture passes counting utilities and a recording converter table to
 * the object under test, so a test can see both the answer and whether anyone was asked for it.
 * Conversion checks first map both codes, then put the resulting pair, source first, to the
 * converter table. The tests of the process-wide instance work without those fakes and compare
 * with the process-wide objects instead.
 */
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "CTypesTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CTypesTest;

namespace
{
    // Maps ODBC SQL codes to ZIV codes. The ODBC 2 and ODBC 3 date-time codes share a target, as 9
    // and 91 both give 62. SQL_TINYINT takes the unsigned code 52, while the small, normal and big
    // integers take the signed ones 53, 55 and 57.
    const std::map<std::int16_t, std::int32_t> EXPECTED_SQL_MAP = {
        {1, 39},   {12, 40},  {-1, 41},  {-8, 42},  {-9, 43},  {-10, 44}, {-7, 45},  {-2, 46},  {-3, 47},  {-4, 48},
        {2, 49},   {3, 50},   {-6, 52},  {5, 53},   {4, 55},   {-5, 57},  {7, 59},   {6, 60},   {8, 61},   {9, 62},
        {91, 62},  {10, 63},  {92, 63},  {11, 64},  {93, 64},  {103, 65}, {108, 66}, {109, 67}, {110, 68}, {104, 69},
        {111, 70}, {112, 71}, {105, 72}, {113, 73}, {102, 74}, {106, 75}, {101, 76}, {107, 77}, {-11, 78},
    };

    // SQL_C_TINYINT (-6) takes the signed tiny integer (5), as its ODBC buffer is a signed char.
    const std::map<std::int16_t, std::int32_t> EXPECTED_C_MAP = {
        {1, 0},    {-7, 1},   {-8, 2},   {-2, 3},   {2, 4},    {-26, 5},  {-6, 5},   {-28, 6},  {-25, 8},  {-27, 9},
        {-15, 10}, {5, 10},   {-17, 11}, {-16, 13}, {4, 13},   {-18, 14}, {7, 16},   {8, 17},   {9, 18},   {91, 18},
        {10, 19},  {92, 19},  {11, 20},  {93, 20},  {103, 21}, {108, 22}, {109, 23}, {110, 24}, {104, 25}, {111, 26},
        {112, 27}, {105, 28}, {113, 29}, {102, 30}, {106, 31}, {101, 32}, {107, 33}, {-11, 34}, {99, 35},
    };

    // Counts calls and answers yes for 0x4001 and -12 only.
    class CountingCUtilities : public SqlCDataTypeUtilities
    {
    public:
        // Accepts 0x4001 alone. The count shows whether the object under test settled a code from
        // its own map or had to ask here.
        bool IsCustomCType(std::int16_t in_cType) const override
        {
            ++m_calls;
            return 0x4001 == in_cType;
        }
        drovo_wstring GetStringForCType(std::int16_t in_cType) const override
        {
            return (0x4001 == in_cType) ? drovo_wstring("MY_C_TYPE")
                                        : SqlCDataTypeUtilities::GetStringForCType(in_cType);
        }
        mutable int m_calls = 0;
    };

    // SQL counterpart of the utilities above. It also accepts -12, one below the lowest mapped SQL
    // code, to show that codes just outside the range are passed on.
    class CountingSqlUtilities : public SqlDataTypeUtilities
    {
    public:
        bool IsCustomType(std::int16_t in_sqlType) const override
        {
            ++m_calls;
            return (0x4001 == in_sqlType) || (-12 == in_sqlType);
        }
        drovo_wstring GetStringForSqlType(std::int16_t in_sqlType) const override
        {
            return (0x4001 == in_sqlType) ? drovo_wstring("MY_SQL_TYPE")
                                          : SqlDataTypeUtilities::GetStringForSqlType(in_sqlType);
        }
        mutable int m_calls = 0;
    };

    // Converts character data to and from everything, nothing else; the custom C type 0x4001
    // converts to and from SQL_INTEGER only.
    class FakeConverterTable : public IConverterTable
    {
    public:
        bool HasConverter(std::int32_t in_source, std::int32_t in_target) const override
        {
            // Recorded before the answer is worked out, so refused pairs can be checked as well;
            // the two custom-type methods below record nothing.
            m_pairs.emplace_back(in_source, in_target);
            return (ZIV_C_CHAR == in_source) || (ZIV_C_CHAR == in_target) || (ZIV_SQL_CHAR == in_source) ||
                   (ZIV_SQL_CHAR == in_target);
        }
        bool CanConvertCustomCToSql(std::int16_t in_customCType, std::int32_t in_target) const override
        {
            return (0x4001 == in_customCType) && (ZIV_SQL_SINTEGER == in_target);
        }
        bool CanConvertSqlToCustomC(std::int32_t in_source, std::int16_t in_customCType) const override
        {
            return (0x4001 == in_customCType) && (ZIV_SQL_SINTEGER == in_source);
        }
        mutable std::vector<std::pair<std::int32_t, std::int32_t>> m_pairs;
    };

    class TypeConversionInfoTest : public ::testing::Test
    {
    protected:
        // The object under test receives the addresses of the three fakes, which are declared
        // ahead of it and so outlive it.
        TypeConversionInfoTest() : m_info(&m_cUtilities, &m_sqlUtilities, &m_converters) {}

        CountingCUtilities m_cUtilities;
        CountingSqlUtilities m_sqlUtilities;
        FakeConverterTable m_converters;
        TypeConversionInfo m_info;
    };

    // Runs the call and returns a copy of the ErrorException it throws, so the key and parameters
    // can be examined afterwards. Exceptions of unrelated types pass through to the test
    // framework.
    template <typename Call>
    ErrorException CatchError(Call in_call)
    {
        try
        {
            in_call();
        }
        catch (const ErrorException& e)
        {
            return e;
        }
        // Marks the test as failed without stopping it; the placeholder returned next lets the
        // caller go on to its own comparisons.
        ADD_FAILURE() << "no exception";
        return ErrorException(DIAG_GENERAL_ERROR, 0, drovo_wstring("none"));
    }
}

TEST_F(TypeConversionInfoTest, CodeMapsCoverExactlyTheStandardCodes)
{
    // The loop runs past both ends of the mapped range, so codes without an entry are tested along
    // with the mapped ones. Both lookups report a missing entry as ZIV_SQL_NOTYPE, the C lookup
    // included.
    for (int code = -40; code <= 130; ++code)
    {
        const std::int16_t odbc = static_cast<std::int16_t>(code);
        const auto sql = EXPECTED_SQL_MAP.find(odbc);
        const auto c = EXPECTED_C_MAP.find(odbc);
        EXPECT_EQ((sql == EXPECTED_SQL_MAP.end()) ? ZIV_SQL_NOTYPE : sql->second, m_info.GetZIVTypeForSqlType(odbc))
            << code;
        EXPECT_EQ((c == EXPECTED_C_MAP.end()) ? ZIV_SQL_NOTYPE : c->second, m_info.GetZIVTypeForCType(odbc)) << code;
    }
    // A std::map silently drops a repeated key from its initializer, so the sizes show that no
    // table row was lost that way.
    EXPECT_EQ(39u, EXPECTED_SQL_MAP.size());
    EXPECT_EQ(39u, EXPECTED_C_MAP.size());
    // The edges of the maps' range: -28 is SQL_C_UTINYINT, 113 both interval types.
    EXPECT_EQ(ZIV_C_UTINYINT, m_info.GetZIVTypeForCType(TypeConversionInfo::C_TYPE_MIN));
    EXPECT_EQ(ZIV_C_INTERVAL_MINUTE_TO_SECOND, m_info.GetZIVTypeForCType(TypeConversionInfo::TYPE_MAX));
    EXPECT_EQ(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, m_info.GetZIVTypeForSqlType(TypeConversionInfo::TYPE_MAX));
    // Custom codes are not in the map, even though the C utilities of the fixture accept this one.
    EXPECT_EQ(ZIV_SQL_NOTYPE, m_info.GetZIVTypeForCType(0x4001));
}

TEST_F(TypeConversionInfoTest, MapsAgreeWithTheCTypeMetadataFactory)
{
    // A holder made for a C type and the conversion chosen for it must name the same ZIV type.
    SqlCTypeMetadataFactory factory(&m_cUtilities);
    for (const auto& [cType, zivType] : EXPECTED_C_MAP)
    {
        // Asks the factory for fresh metadata for each mapped C code, so a change to the code map
        // of one class without the other fails here.
        EXPECT_EQ(zivType, factory.CreateNewSqlCTypeMetadata(cType)->GetZIVType()) << cType;
    }
}

TEST_F(TypeConversionInfoTest, OdbcCodeOfEveryZIVCode)
{
    // Indexed by ZIV code, with 0 where there is no ODBC code. SQL interval types, 65 to 77, have
    // 0, while the C interval types, 21 to 33, have their codes. Signed and unsigned SQL integers
    // share a code, as 55 and 56 both give 4.
    const std::vector<std::int16_t> expected = {
        1,   -7,  -8,  -2,  2,   -26, -28, -6,  -25, -27, -15, -17, 5,   -16, -18, 4, 7,   8, 91, 92, 93, // 0..20
        103, 108, 109, 110, 104, 111, 112, 105, 113, 102, 106, 101, 107,                                  // 21..33
        -11, 99,  0,   0,   0,                                                                            // 34..38
        1,   12,  -1,  -8,  -9,  -10, -7,  -2,  -3,  -4,  2,   3,   -6,  -6,  5,   5, 4,   4, -5, -5, 7,
        6,   8,                                                                                  // 39..61
        91,  92,  93,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, -11, 0, 0, // 62..80
    };
    // Stops the test if the table has another length, since the loop below indexes it up to 80.
    ASSERT_EQ(81u, expected.size());
    for (std::int32_t ziv = 0; ziv < 81; ++ziv)
    {
        EXPECT_EQ(expected[ziv], TypeConversionInfo::GetODBCTypeForZIVType(ziv)) << ziv;
    }
    // Codes on either side of the table's range yield 0 instead of an error.
    EXPECT_EQ(0, TypeConversionInfo::GetODBCTypeForZIVType(-1));
    EXPECT_EQ(0, TypeConversionInfo::GetODBCTypeForZIVType(81));
}

TEST_F(TypeConversionInfoTest, MappedCodesRoundTripToTheirCanonicalCode)
{
    // ODBC 2 date-time codes come back as ODBC 3 ones, plain integers as the signed ones.
    const std::map<std::int16_t, std::int16_t> canonicalC = {
        {9, 91}, {10, 92}, {11, 93}, {-6, -26}, {5, -15}, {4, -16},
    };
    for (const auto& [cType, zivType] : EXPECTED_C_MAP)
    {
        const auto canonical = canonicalC.find(cType);
        // Codes missing from canonicalC must come back unchanged. For example 5 maps to ZIV code
        // 10, which gives -15, while -15 maps to 10 as well and returns as itself.
        EXPECT_EQ((canonical == canonicalC.end()) ? cType : canonical->second,
                  TypeConversionInfo::GetODBCTypeForZIVType(zivType))
            << cType;
    }
    const std::map<std::int16_t, std::int16_t> canonicalSql = {{9, 91}, {10, 92}, {11, 93}};
    for (const auto& [sqlType, zivType] : EXPECTED_SQL_MAP)
    {
        if (sqlType >= 101)
        {
            continue; // SQL intervals have no ODBC code of their own here.
        }
        const auto canonical = canonicalSql.find(sqlType);
        EXPECT_EQ((canonical == canonicalSql.end()) ? sqlType : canonical->second,
                  TypeConversionInfo::GetODBCTypeForZIVType(zivType))
            << sqlType;
    }
}

TEST_F(TypeConversionInfoTest, DefaultCTypeOfEverySqlType)
{
    // Wide character types default to SQL_C_WCHAR, and exact numerics to SQL_C_CHAR. SQL_FLOAT and
    // SQL_DOUBLE both give the C double, 17. From the dates at 62 to the GUID at 78 the default is
    // the code less 44. Code 79 has no default and is tested separately below.
    const std::map<std::int32_t, std::int32_t> expected = {
        {39, 0},  {40, 0},  {41, 0},  {42, 2},  {43, 2},  {44, 2},  {45, 1},  {46, 3},  {47, 3},  {48, 3},  {49, 0},
        {50, 0},  {51, 5},  {52, 6},  {53, 10}, {54, 11}, {55, 13}, {56, 14}, {57, 8},  {58, 9},  {59, 16}, {60, 17},
        {61, 17}, {62, 18}, {63, 19}, {64, 20}, {65, 21}, {66, 22}, {67, 23}, {68, 24}, {69, 25}, {70, 26}, {71, 27},
        {72, 28}, {73, 29}, {74, 30}, {75, 31}, {76, 32}, {77, 33}, {78, 34}, {80, 3},
    };
    for (const auto& [sqlZIV, cZIV] : expected)
    {
        EXPECT_EQ(cZIV, m_info.GetCDefaultType(sqlZIV)) << sqlZIV;
        // The default must itself be a C type its SQL type's ODBC code can be asked for.
        EXPECT_FALSE(TypeConversionInfo::IsSqlType(cZIV));
    }
    // A default-constructed object answers as well, so this lookup needs none of the fixture's
    // collaborators.
    EXPECT_EQ(ZIV_C_CHAR, TypeConversionInfo().GetCDefaultType(ZIV_SQL_NUMERIC));
}

TEST_F(TypeConversionInfoTest, DefaultCTypeRefusesCodesWithoutOne)
{
    // Covers a gap inside the SQL range (79), codes from the C range (0, 35, 38) and codes beyond
    // either end (81, -1). Each must throw, as there is no fallback type to return.
    for (std::int32_t code : {79, 0, 35, 38, 81, -1})
    {
        const ErrorException e = CatchError([&]() { m_info.GetCDefaultType(code); });
        EXPECT_EQ("InvalidArgumentParam", KeyOf(e)) << code;
        const std::vector<std::string> params = ParamsOf(e);
        // Must stop the test on a mismatch, because the next lines index the parameters.
        ASSERT_EQ(3u, params.size());
        EXPECT_EQ("in_srcZIVType", params[0]);
        EXPECT_EQ("Support/TypedDataWrapper/TypeConversionInfo", params[1]);
    }
}

TEST_F(TypeConversionInfoTest, SupportedCTypes)
{
    EXPECT_TRUE(m_info.IsSupportedCType(SQL_C_DEFAULT));
    EXPECT_TRUE(m_info.IsSupportedCType(-28));
    EXPECT_TRUE(m_info.IsSupportedCType(113));
    // 0 lies inside the mapped range without an entry, whereas -29 and 114 lie just outside it;
    // each is refused without a question to the utilities.
    EXPECT_FALSE(m_info.IsSupportedCType(0));
    EXPECT_FALSE(m_info.IsSupportedCType(-29));
    EXPECT_FALSE(m_info.IsSupportedCType(114));
    EXPECT_FALSE(m_info.IsSupportedCType(0x3FFF));
    EXPECT_EQ(0, m_cUtilities.m_calls);
    // From 0x4000 upwards the C utilities decide. They refuse this code and accept the next one,
    // which makes the two calls counted below.
    EXPECT_FALSE(m_info.IsSupportedCType(0x4000));
    EXPECT_TRUE(m_info.IsSupportedCType(0x4001));
    EXPECT_EQ(2, m_cUtilities.m_calls);
}

TEST_F(TypeConversionInfoTest, SupportedSqlTypes)
{
    EXPECT_TRUE(m_info.IsSupportedSQLType(SQL_GUID));
    EXPECT_TRUE(m_info.IsSupportedSQLType(SQL_TYPE_TIMESTAMP));
    // 0, 13 and 99 lie between -11 and 113 but have no SQL entry. Inside that range the map has
    // the last word, so the call count stays at zero.
    EXPECT_FALSE(m_info.IsSupportedSQLType(0));
    EXPECT_FALSE(m_info.IsSupportedSQLType(13));
    EXPECT_FALSE(m_info.IsSupportedSQLType(99));
    EXPECT_EQ(0, m_sqlUtilities.m_calls);
    // Outside -11..113 the SQL utilities decide, standard-looking codes included.
    EXPECT_TRUE(m_info.IsSupportedSQLType(-12));
    EXPECT_FALSE(m_info.IsSupportedSQLType(200));
    EXPECT_FALSE(m_info.IsSupportedSQLType(-28));
    EXPECT_TRUE(m_info.IsSupportedSQLType(0x4001));
    // The four calls are those for -12, 200, -28 and 0x4001. Unlike the C check, the SQL check has
    // no lower bound of 0x4000 for asking.
    EXPECT_EQ(4, m_sqlUtilities.m_calls);
}

TEST_F(TypeConversionInfoTest, ProcessWideUtilitiesAnswerWhenNoneAreGiven)
{
    // Both utilities must be in place before the calls below, which fall back on them.
    ScopedProcessWide<SqlCDataTypeUtilities> cUtilities;
    ScopedProcessWide<SqlDataTypeUtilities> sqlUtilities;
    TypeConversionInfo& info = TypeConversionInfo::GetProcessWideInstance();
    // The shared instance holds no utilities of its own, so its answers below come from the
    // process-wide ones, which refuse 0x4001.
    EXPECT_EQ(nullptr, info.GetCDataTypeUtilities());
    EXPECT_FALSE(info.IsSupportedCType(0x4001));
    EXPECT_FALSE(info.IsSupportedSQLType(0x4001));
    EXPECT_EQ(&info, &TypeConversionInfo::GetProcessWideInstance());
}

TEST_F(TypeConversionInfoTest, NamesOfCTypeMetadata)
{
    // Indexed by ZIV code from 0 to 36, so the order of the names is part of the expectation.
    const std::vector<std::string> names = {
        "SQL_C_CHAR",
        "SQL_C_BIT",
        "SQL_C_WCHAR",
        "SQL_C_BINARY",
        "SQL_C_NUMERIC",
        "SQL_C_STINYINT",
        "SQL_C_UTINYINT",
        "SQL_C_TINYINT",
        "SQL_C_SBIGINT",
        "SQL_C_UBIGINT",
        "SQL_C_SSHORT",
        "SQL_C_USHORT",
        "SQL_C_SHORT",
        "SQL_C_SLONG",
        "SQL_C_ULONG",
        "SQL_C_LONG",
        "SQL_C_FLOAT",
        "SQL_C_DOUBLE",
        "SQL_C_TYPE_DATE",
        "SQL_C_TYPE_TIME",
        "SQL_C_TYPE_TIMESTAMP",
        "SQL_C_INTERVAL_DAY",
        "SQL_C_INTERVAL_DAY_TO_HOUR",
        "SQL_C_INTERVAL_DAY_TO_MINUTE",
        "SQL_C_INTERVAL_DAY_TO_SECOND",
        "SQL_C_INTERVAL_HOUR",
        "SQL_C_INTERVAL_HOUR_TO_MINUTE",
        "SQL_C_INTERVAL_HOUR_TO_SECOND",
        "SQL_C_INTERVAL_MINUTE",
        "SQL_C_INTERVAL_MINUTE_TO_SECOND",
        "SQL_C_INTERVAL_MONTH",
        "SQL_C_INTERVAL_SECOND",
        "SQL_C_INTERVAL_YEAR",
        "SQL_C_INTERVAL_YEAR_TO_MONTH",
        "SQL_C_GUID",
        "SQL_C_DEFAULT",
        "SQL_C_XML",
    };
    ASSERT_EQ(37u, names.size());
    for (std::int32_t ziv = 0; ziv < 37; ++ziv)
    {
        // Each round starts from SQL_C_CHAR and changes just the ZIV code, which shows that the
        // name follows the ZIV code and not the ODBC code.
        SqlCTypeMetadata metadata(SQL_C_CHAR, false);
        metadata.SetZIVType(ziv);
        EXPECT_EQ(names[ziv], m_info.GetNameStringForTypeMetadata(metadata).GetAsUTF8()) << ziv;
    }
    SqlCTypeMetadata custom(0x4001, true);
    // For the custom ZIV code the name comes from the C utilities, which are asked with the
    // metadata's ODBC code 0x4001.
    custom.SetZIVType(ZIV_C_CUSTOM);
    EXPECT_EQ("MY_C_TYPE", m_info.GetNameStringForTypeMetadata(custom).GetAsUTF8());
    for (std::int32_t ziv : {38, 81, -1})
    {
        // The ODBC code is still 0x4001 here, yet a ZIV code that has no name gives UNKNOWN
        // without regard to it.
        custom.SetZIVType(ziv);
        EXPECT_EQ("UNKNOWN", m_info.GetNameStringForTypeMetadata(custom).GetAsUTF8()) << ziv;
    }
}

TEST_F(TypeConversionInfoTest, NamesOfSqlTypeMetadata)
{
    // The first name belongs to ZIV_SQL_CHAR (39), so the loop subtracts that value to index the
    // list. Signed and unsigned integers have separate ZIV codes under one name, which is why
    // those names appear twice.
    const std::vector<std::string> names = {
        "SQL_CHAR",
        "SQL_VARCHAR",
        "SQL_LONGVARCHAR",
        "SQL_WCHAR",
        "SQL_WVARCHAR",
        "SQL_WLONGVARCHAR",
        "SQL_BIT",
        "SQL_BINARY",
        "SQL_VARBINARY",
        "SQL_LONGVARBINARY",
        "SQL_NUMERIC",
        "SQL_DECIMAL",
        "SQL_TINYINT",
        "SQL_TINYINT",
        "SQL_SMALLINT",
        "SQL_SMALLINT",
        "SQL_INTEGER",
        "SQL_INTEGER",
        "SQL_BIGINT",
        "SQL_BIGINT",
        "SQL_REAL",
        "SQL_FLOAT",
        "SQL_DOUBLE",
        "SQL_TYPE_DATE",
        "SQL_TYPE_TIME",
        "SQL_TYPE_TIMESTAMP",
        "SQL_INTERVAL_DAY",
        "SQL_INTERVAL_DAY_TO_HOUR",
        "SQL_INTERVAL_DAY_TO_MINUTE",
        "SQL_INTERVAL_DAY_TO_SECOND",
        "SQL_INTERVAL_HOUR",
        "SQL_INTERVAL_HOUR_TO_MINUTE",
        "SQL_INTERVAL_HOUR_TO_SECOND",
        "SQL_INTERVAL_MINUTE",
        "SQL_INTERVAL_MINUTE_TO_SECOND",
        "SQL_INTERVAL_MONTH",
        "SQL_INTERVAL_SECOND",
        "SQL_INTERVAL_YEAR",
        "SQL_INTERVAL_YEAR_TO_MONTH",
        "SQL_GUID",
    };
    ASSERT_EQ(40u, names.size());
    for (std::int32_t ziv = ZIV_SQL_CHAR; ziv <= ZIV_SQL_GUID; ++ziv)
    {
        SqlTypeMetadata metadata(nullptr);
        metadata.SetZIVType(ziv);
        EXPECT_EQ(names[ziv - ZIV_SQL_CHAR], m_info.GetNameStringForTypeMetadata(metadata).GetAsUTF8()) << ziv;
    }

    SqlTypeMetadata other(nullptr);
    other.SetSqlType(0x4001);
    // Here the SQL utilities supply the name, found through the SQL type 0x4001 set just before.
    other.SetZIVType(ZIV_SQL_CUSTOM);
    EXPECT_EQ("MY_SQL_TYPE", m_info.GetNameStringForTypeMetadata(other).GetAsUTF8());
    // Without a type, the name is the fixed text SQL_NOTYPE until the metadata carries a type name
    // of its own, which then takes its place. The order of these steps matters, as the type name
    // stays set.
    other.SetZIVType(ZIV_SQL_NOTYPE);
    EXPECT_EQ("SQL_NOTYPE", m_info.GetNameStringForTypeMetadata(other).GetAsUTF8());
    other.SetSqlTypeName(drovo_wstring("SQL_VENDOR_JSON"));
    EXPECT_EQ("SQL_VENDOR_JSON", m_info.GetNameStringForTypeMetadata(other).GetAsUTF8());
}

TEST_F(TypeConversionInfoTest, SqlToCChecks)
{
    // SQL_C_DEFAULT and SQL codes outside the maps pass without asking anyone.
    EXPECT_TRUE(m_info.CanConvertSqlToC(SQL_INTEGER, SQL_C_DEFAULT));
    EXPECT_TRUE(m_info.CanConvertSqlToC(0x4001, SQL_C_DOUBLE));
    // Below the range of the map, just as 0x4001 is above it. Codes inside the range without an
    // entry, such as 13, throw instead.
    EXPECT_TRUE(m_info.CanConvertSqlToC(-29, SQL_C_DOUBLE));
    EXPECT_TRUE(m_converters.m_pairs.empty());

    EXPECT_TRUE(m_info.CanConvertSqlToC(SQL_INTEGER, SQL_C_CHAR));
    ASSERT_EQ(1u, m_converters.m_pairs.size());
    // The SQL type is the source here: SQL_INTEGER arrives as 55 and SQL_C_CHAR as 0. A swapped
    // pair would get the same answer from the fake, so the recorded order has to be compared.
    EXPECT_EQ(std::make_pair(std::int32_t(ZIV_SQL_SINTEGER), std::int32_t(ZIV_C_CHAR)), m_converters.m_pairs[0]);
    EXPECT_FALSE(m_info.CanConvertSqlToC(SQL_INTEGER, SQL_C_DOUBLE));
    EXPECT_TRUE(m_info.CanConvertSqlToC(SQL_CHAR, SQL_C_TYPE_DATE));
    EXPECT_EQ(std::make_pair(std::int32_t(ZIV_SQL_CHAR), std::int32_t(ZIV_C_TYPE_DATE)), m_converters.m_pairs.back());

    // Driver-specific C types go to the converter table's own test.
    EXPECT_TRUE(m_info.CanConvertSqlToC(SQL_INTEGER, 0x4001));
    // The fake ties the custom C type to SQL_INTEGER alone, so this refusal shows that the SQL
    // type is passed on to it.
    EXPECT_FALSE(m_info.CanConvertSqlToC(SQL_SMALLINT, 0x4001));
}

TEST_F(TypeConversionInfoTest, CToSqlChecks)
{
    // SQL_C_DEFAULT is accepted before the SQL code is looked at; with another C type, 99 as the
    // SQL code throws.
    EXPECT_TRUE(m_info.CanConvertCToSql(SQL_C_DEFAULT, 99));
    EXPECT_TRUE(m_info.CanConvertCToSql(SQL_C_DOUBLE, 0x4001));
    EXPECT_TRUE(m_converters.m_pairs.empty());

    EXPECT_TRUE(m_info.CanConvertCToSql(SQL_C_CHAR, SQL_TYPE_DATE));
    EXPECT_EQ(std::make_pair(std::int32_t(ZIV_C_CHAR), std::int32_t(ZIV_SQL_TYPE_DATE)), m_converters.m_pairs.back());
    // The two tiny integers share the ODBC code -6 but map differently: as a C type it gives the
    // signed 5, as a SQL type the unsigned 52. The recorded pair proves that each side used its
    // own map.
    EXPECT_FALSE(m_info.CanConvertCToSql(SQL_C_TINYINT, SQL_TINYINT));
    EXPECT_EQ(std::make_pair(std::int32_t(ZIV_C_STINYINT), std::int32_t(ZIV_SQL_UTINYINT)),
              m_converters.m_pairs.back());
    EXPECT_TRUE(m_info.CanConvertCToSql(0x4001, SQL_INTEGER));
    EXPECT_FALSE(m_info.CanConvertCToSql(0x4001, SQL_BIGINT));
}

TEST_F(TypeConversionInfoTest, ChecksRefuseUnmappedStandardCodes)
{
    // One refused call with the error key and parameters it must produce; m_name just labels the
    // case in failure messages.
    struct Case
    {
        const char* m_name;
        std::function<void()> m_call;
        const char* m_key;
        std::vector<std::string> m_params;
    };
    // Most cases carry the name of the code and then its number as parameters. For an unknown C
    // code the name is the number itself, hence the repeated values. As a SQL type, 99 has a key
    // of its own and no parameters.
    const std::vector<Case> cases = {
        {"SQL 13 to C",
         [&]() { m_info.CanConvertSqlToC(13, SQL_C_CHAR); },
         "ZIVTypeNotFoundForSqlType",
         {SqlDataTypeUtilities().GetStringForSqlType(13).GetAsUTF8(), "13"}},
        {"SQL to C 0", [&]() { m_info.CanConvertSqlToC(SQL_CHAR, 0); }, "ZIVTypeNotFoundForCType", {"0", "0"}},
        {"SQL to C 3", [&]() { m_info.CanConvertSqlToC(SQL_CHAR, 3); }, "ZIVTypeNotFoundForCType", {"3", "3"}},
        {"C to SQL 99", [&]() { m_info.CanConvertCToSql(SQL_C_CHAR, 99); }, "InvalidParamSqlDataType", {}},
        {"C to SQL 0",
         [&]() { m_info.CanConvertCToSql(SQL_C_CHAR, 0); },
         "ZIVTypeNotFoundForSqlType",
         {SqlDataTypeUtilities().GetStringForSqlType(0).GetAsUTF8(), "0"}},
        {"C 100 to SQL", [&]() { m_info.CanConvertCToSql(100, SQL_CHAR); }, "ZIVTypeNotFoundForCType", {"100", "100"}},
    };
    for (const Case& testCase : cases)
    {
        const ErrorException e = CatchError(testCase.m_call);
        EXPECT_EQ(testCase.m_key, KeyOf(e)) << testCase.m_name;
        EXPECT_EQ(testCase.m_params, ParamsOf(e)) << testCase.m_name;
    }
}

TEST_F(TypeConversionInfoTest, CanConvertAsksTheConverterTable)
{
    EXPECT_TRUE(m_info.CanConvert(ZIV_SQL_CHAR, ZIV_SQL_GUID));
    EXPECT_FALSE(m_info.CanConvert(ZIV_SQL_GUID, ZIV_SQL_BIT));
    // The arguments are ZIV codes, not ODBC ones: 0 is ZIV_C_CHAR and 78 is ZIV_SQL_GUID, so no
    // mapping takes place before the table is asked.
    EXPECT_TRUE(m_info.CanConvert(0, 78));
    // 39 is the first SQL code, and the codes below it belong to the C types.
    EXPECT_TRUE(TypeConversionInfo::IsSqlType(39));
    EXPECT_FALSE(TypeConversionInfo::IsSqlType(38));
}

TEST(TypeConversionInfoDeathTest, CanConvertOutsideTheTypesIsFatal)
{
    // In this style the child process starts the test binary afresh and runs just this test up to
    // the death statement, instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeConverterTable converters;
    SqlCDataTypeUtilities cUtilities;
    TypeConversionInfo info(&cUtilities, nullptr, &converters);
    // The pattern names the argument at fault, so the bad target and the bad source are told
    // apart.
    EXPECT_DEATH(info.CanConvert(ZIV_SQL_CHAR, ZIV_SQL_NOTYPE), "in_targetType >= 0");
    EXPECT_DEATH(info.CanConvert(-1, ZIV_SQL_CHAR), "in_sourceType >= 0");
}

// Written without the fixture, whose fake table would otherwise stand in for the process-wide
// factory.
TEST(TypeConversionInfoProcessWideTest, ConversionChecksAskTheProcessWideConverterFactory)
{
    ScopedProcessWide<SqlCDataTypeUtilities> cUtilities;
    ScopedProcessWide<SqlDataTypeUtilities> sqlUtilities;
    ScopedProcessWide<SqlConverterFactory> converters;
    const TypeConversionInfo& info = TypeConversionInfo::GetProcessWideInstance();
    const std::vector<std::pair<std::int16_t, std::int16_t>> pairs = {
        {SQL_INTEGER, SQL_C_CHAR},        {SQL_VARCHAR, SQL_C_TYPE_DATE}, {SQL_GUID, SQL_C_DOUBLE},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME}, {SQL_BIGINT, SQL_C_TINYINT},
    };
    for (const auto& [sqlType, cType] : pairs)
    {
        const std::int32_t source = info.GetZIVTypeForSqlType(sqlType);
        const std::int32_t target = info.GetZIVTypeForCType(cType);
        // The expected value is taken from the factory and not written down, so the test stays
        // valid when converters are added or removed. The second check swaps source and target, as
        // the two directions are separate questions.
        EXPECT_EQ(converters.Get()->HasConverter(source, target), info.CanConvertSqlToC(sqlType, cType))
            << sqlType << " to " << cType;
        EXPECT_EQ(converters.Get()->HasConverter(target, source), info.CanConvertCToSql(cType, sqlType))
            << cType << " to " << sqlType;
    }
    // The process-wide factory, unlike the fake table, offers no conversion to this custom C type.
    EXPECT_FALSE(info.CanConvertSqlToC(SQL_INTEGER, 0x4001));
}
