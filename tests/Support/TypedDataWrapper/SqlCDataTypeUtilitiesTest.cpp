/*
 * Checks how ODBC C type codes are classified, named and judged for signedness. One shared list of
 * codes, valid and invalid, is run through every predicate, and the accepted set is compared as a
 * whole, so a wrongly accepted code fails just as a missing one does. Two small subclasses
 * override a single predicate each, to show that the other rules call it virtually and follow a
 * driver's own types. The signedness tables go through a common checker that also watches whether
 * the output argument was written.
 */
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <set>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Every standard C type code and a few that are not C types.
    const std::vector<std::int16_t>& AllCodes()
    {
        // Built once and shared by the tests. A code that is missing here is never tried, so a
        // predicate that wrongly accepted it would go unnoticed.
        static const std::vector<std::int16_t> s_codes = {
            SQL_C_CHAR,
            SQL_C_WCHAR,
            SQL_C_BINARY,
            SQL_C_BIT,
            SQL_C_NUMERIC,
            SQL_C_STINYINT,
            SQL_C_UTINYINT,
            SQL_C_TINYINT,
            SQL_C_SBIGINT,
            SQL_C_UBIGINT,
            SQL_C_SSHORT,
            SQL_C_USHORT,
            SQL_C_SHORT,
            SQL_C_SLONG,
            SQL_C_ULONG,
            SQL_C_LONG,
            SQL_C_FLOAT,
            SQL_C_DOUBLE,
            SQL_C_DATE,
            SQL_C_TIME,
            SQL_C_TIMESTAMP,
            SQL_C_TYPE_DATE,
            SQL_C_TYPE_TIME,
            SQL_C_TYPE_TIMESTAMP,
            101,
            102,
            103,
            104,
            105,
            106,
            107,
            108,
            109,
            110,
            111,
            112,
            113,
            SQL_C_GUID,
            SQL_C_DEFAULT,
            0,
            3,
            100,
            114,
            -29,
            0x4000,
            0x4001,
        };
        return s_codes;
    }

    // Takes a pointer to a member function, so one loop serves every predicate that has this
    // signature.
    std::set<std::int16_t> Accepted(bool (SqlCDataTypeUtilities::*in_predicate)(std::int16_t) const)
    {
        SqlCDataTypeUtilities utilities;
        std::set<std::int16_t> accepted;
        for (std::int16_t code : AllCodes())
        {
            // The member pointer has to be bound to an object, and the parentheses are required
            // because the call binds more tightly than the .* operator.
            if ((utilities.*in_predicate)(code))
            {
                accepted.insert(code);
            }
        }
        return accepted;
    }

    struct PredicateCase
    {
        const char* m_name;
        bool (SqlCDataTypeUtilities::*m_predicate)(std::int16_t) const;
        std::set<std::int16_t> m_expected;
    };
}

TEST(SqlCDataTypeUtilitiesTest, PredicatesAcceptExactlyTheirTypes)
{
    // The expected sets use the numeric codes. Some gaps are easy to miss: 9 (SQL_C_DATE) is not a
    // date-time type here although 10 and 11 are, and -7 (SQL_C_BIT) is not an integer type. The
    // custom predicates accept nothing in the base class.
    const std::vector<PredicateCase> cases = {
        {"IsVariableLengthCType", &SqlCDataTypeUtilities::IsVariableLengthCType, {1, -8, -2}},
        {"IsApproximateNumericCType", &SqlCDataTypeUtilities::IsApproximateNumericCType, {7, 8}},
        {"IsExactNumericCType", &SqlCDataTypeUtilities::IsExactNumericCType, {2}},
        {"IsDateTimeCType", &SqlCDataTypeUtilities::IsDateTimeCType, {10, 11, 91, 92, 93}},
        {"IsTimeCType", &SqlCDataTypeUtilities::IsTimeCType, {10, 11, 92, 93}},
        {"IsIntegerCType", &SqlCDataTypeUtilities::IsIntegerCType, {-28, -27, -26, -25, -18, -17, -16, -15, -6, 4, 5}},
        {"IsIntervalCType",
         &SqlCDataTypeUtilities::IsIntervalCType,
         {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113}},
        {"IsUnsignedCType", &SqlCDataTypeUtilities::IsUnsignedCType, {-28, -27, -18, -17}},
        {"IsCustomCType", &SqlCDataTypeUtilities::IsCustomCType, {}},
        {"IsCustomCTypeAlt", &SqlCDataTypeUtilities::IsCustomCTypeAlt, {}},
    };
    for (const PredicateCase& testCase : cases)
    {
        // The name is printed on failure, since the sets alone would not show which predicate was
        // wrong.
        EXPECT_EQ(testCase.m_expected, Accepted(testCase.m_predicate)) << testCase.m_name;
    }
}

TEST(SqlCDataTypeUtilitiesTest, MetadataFlagIsFalseOnlyForItsSeventeenTypes)
{
    const std::set<std::int16_t> flagFalse = {1, 4, 5, 9, 91, 99, -28, -27, -26, -25, -18, -17, -16, -15, -8, -6, -2};
    SqlCDataTypeUtilities utilities;
    for (std::int16_t code : AllCodes())
    {
        // The flag is expected to be true when the code is not in the set. That includes numbers
        // that are no C type at all, such as 0 and 0x4000.
        EXPECT_EQ(0 == flagFalse.count(code), utilities.GetCTypeMetadataFlag(code)) << code;
    }
    EXPECT_TRUE(utilities.GetCTypeMetadataFlag(SQL_C_BIT));
    EXPECT_FALSE(utilities.GetCTypeMetadataFlag(SQL_C_TINYINT));
}

TEST(SqlCDataTypeUtilitiesTest, NamesStandardTypesAndNumbersTheRest)
{
    // Each code is written as a number beside its text, which ties the name to the value itself.
    // Two real types have no name and fall back to digits: -11 is SQL_C_GUID and 99 is
    // SQL_C_DEFAULT. 0x4001 is written in decimal as 16385, and -32768 is the lowest 16-bit value,
    // which has no positive counterpart in that width.
    const std::vector<std::pair<std::int16_t, std::string>> cases = {
        {1, "SQL_C_CHAR"},
        {2, "SQL_C_NUMERIC"},
        {4, "SQL_C_LONG"},
        {5, "SQL_C_SHORT"},
        {7, "SQL_C_FLOAT"},
        {8, "SQL_C_DOUBLE"},
        {9, "SQL_C_DATE"},
        {10, "SQL_C_TIME"},
        {11, "SQL_C_TIMESTAMP"},
        {91, "SQL_C_TYPE_DATE"},
        {92, "SQL_C_TYPE_TIME"},
        {93, "SQL_C_TYPE_TIMESTAMP"},
        {101, "SQL_C_INTERVAL_YEAR"},
        {102, "SQL_C_INTERVAL_MONTH"},
        {103, "SQL_C_INTERVAL_DAY"},
        {104, "SQL_C_INTERVAL_HOUR"},
        {105, "SQL_C_INTERVAL_MINUTE"},
        {106, "SQL_C_INTERVAL_SECOND"},
        {107, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
        {108, "SQL_C_INTERVAL_DAY_TO_HOUR"},
        {109, "SQL_C_INTERVAL_DAY_TO_MINUTE"},
        {110, "SQL_C_INTERVAL_DAY_TO_SECOND"},
        {111, "SQL_C_INTERVAL_HOUR_TO_MINUTE"},
        {112, "SQL_C_INTERVAL_HOUR_TO_SECOND"},
        {113, "SQL_C_INTERVAL_MINUTE_TO_SECOND"},
        {-28, "SQL_C_UTINYINT"},
        {-27, "SQL_C_UBIGINT"},
        {-26, "SQL_C_STINYINT"},
        {-25, "SQL_C_SBIGINT"},
        {-18, "SQL_C_ULONG"},
        {-17, "SQL_C_USHORT"},
        {-16, "SQL_C_SLONG"},
        {-15, "SQL_C_SSHORT"},
        {-8, "SQL_C_WCHAR"},
        {-7, "SQL_C_BIT"},
        {-6, "SQL_C_TINYINT"},
        {-2, "SQL_C_BINARY"},
        // Named by number.
        {-11, "-11"},
        {99, "99"},
        {0, "0"},
        {0x4001, "16385"},
        {-32768, "-32768"},
    };
    SqlCDataTypeUtilities utilities;
    for (const auto& [code, name] : cases)
    {
        EXPECT_EQ(name, utilities.GetStringForCType(code).GetAsUTF8()) << code;
    }
    EXPECT_EQ(4, utilities.GetCustomCTypeValue());
}

namespace
{
    // A driver that calls its own 0x4001 a time type.
    class WideTimeUtilities : public SqlCDataTypeUtilities
    {
    public:
        bool IsTimeCType(std::int16_t in_cType) const override
        {
            // Falling back to the base class keeps the standard time types, so the override only
            // adds to them.
            return (0x4001 == in_cType) || SqlCDataTypeUtilities::IsTimeCType(in_cType);
        }
    };

    // Treats SQL_C_LONG and SQL_C_SHORT as unsigned, so the signedness rules show their virtual call.
    class UnsignedPlainUtilities : public SqlCDataTypeUtilities
    {
    public:
        bool IsUnsignedCType(std::int16_t in_cType) const override
        {
            // SQL_C_TINYINT is included as well, and the types that the base class calls unsigned
            // stay so.
            return (SQL_C_LONG == in_cType) || (SQL_C_SHORT == in_cType) || (SQL_C_TINYINT == in_cType) ||
                   SqlCDataTypeUtilities::IsUnsignedCType(in_cType);
        }
    };
}

TEST(SqlCDataTypeUtilitiesTest, DateTimeFollowsAnOverriddenTimeTest)
{
    WideTimeUtilities utilities;
    // IsDateTimeCType is not overridden, so it can accept 0x4001 only by calling IsTimeCType
    // through the virtual table. The plain class on the next line refuses the same code.
    EXPECT_TRUE(utilities.IsDateTimeCType(0x4001));
    EXPECT_FALSE(SqlCDataTypeUtilities().IsDateTimeCType(0x4001));
}

namespace
{
    struct SignednessCase
    {
        std::int16_t m_cType;
        std::int16_t m_sqlType;
        // The function's return value, checked separately from the output argument: a call can
        // return false and still write the output.
        bool m_result;
        // -1: out_isUnsigned left as it was.
        int m_isUnsigned;
    };

    // Takes the utilities by reference, so an override in a subclass stays in effect during the
    // checks.
    void CheckSignedness(const SqlCDataTypeUtilities& in_utilities, const std::vector<SignednessCase>& in_cases)
    {
        for (const SignednessCase& testCase : in_cases)
        {
            // Each case runs with both starting values. With a single one, an argument that was
            // left alone could not be told from one written with that same value.
            for (bool before : {false, true})
            {
                SqlCTypeMetadata cMetadata(testCase.m_cType, false);
                SqlTypeMetadata sqlMetadata(nullptr);
                sqlMetadata.SetSqlType(testCase.m_sqlType);
                bool isUnsigned = before;
                EXPECT_EQ(testCase.m_result,
                          in_utilities.DetermineCIntegerSignedness(cMetadata, sqlMetadata, isUnsigned))
                    << testCase.m_cType << " from " << testCase.m_sqlType;
                // For -1 the starting value must survive. Otherwise 1 means true and 0 means
                // false, whatever the variable held before.
                const bool expected = (-1 == testCase.m_isUnsigned) ? before : (1 == testCase.m_isUnsigned);
                EXPECT_EQ(expected, isUnsigned) << testCase.m_cType << " from " << testCase.m_sqlType;
            }
        }
    }
}

TEST(SqlCDataTypeUtilitiesTest, IntegerSignednessTable)
{
    // Unsigned C types return true and write true for every SQL type tried. Signed ones return
    // true only where the SQL type is at least as wide: SQL_C_SLONG accepts SQL_INTEGER and
    // SQL_BIGINT but not SQL_SMALLINT. On such a refusal the plain SQL_C_LONG and SQL_C_SHORT
    // still write false, while the explicitly signed types leave the argument alone. Character,
    // bit and floating-point types return false and write nothing.
    CheckSignedness(SqlCDataTypeUtilities(),
                    {
                        {SQL_C_LONG, SQL_INTEGER, true, 0},    {SQL_C_LONG, SQL_BIGINT, true, 0},
                        {SQL_C_LONG, SQL_SMALLINT, false, 0},  {SQL_C_SHORT, SQL_SMALLINT, true, 0},
                        {SQL_C_SHORT, SQL_TINYINT, false, 0},  {SQL_C_UTINYINT, SQL_VARCHAR, true, 1},
                        {SQL_C_UBIGINT, SQL_TINYINT, true, 1}, {SQL_C_ULONG, SQL_INTEGER, true, 1},
                        {SQL_C_USHORT, SQL_BIGINT, true, 1},   {SQL_C_SLONG, SQL_BIGINT, true, 0},
                        {SQL_C_SLONG, SQL_INTEGER, true, 0},   {SQL_C_SLONG, SQL_SMALLINT, false, -1},
                        {SQL_C_SBIGINT, SQL_BIGINT, true, 0},  {SQL_C_SBIGINT, SQL_INTEGER, false, -1},
                        {SQL_C_STINYINT, SQL_BIGINT, true, 0}, {SQL_C_SSHORT, SQL_TINYINT, false, -1},
                        {SQL_C_SSHORT, SQL_INTEGER, true, 0},  {SQL_C_TINYINT, SQL_INTEGER, true, 0},
                        {SQL_C_CHAR, SQL_INTEGER, false, -1},  {SQL_C_BIT, SQL_BIT, false, -1},
                        {SQL_C_DOUBLE, SQL_DOUBLE, false, -1},
                    });
}

TEST(SqlCDataTypeUtilitiesTest, SignednessAsksTheOverriddenUnsignedTest)
{
    // SQL_C_LONG from SQL_SMALLINT gave false in the table above and gives true here, so once a
    // type counts as unsigned, the width of the SQL type no longer matters.
    CheckSignedness(UnsignedPlainUtilities(), {
                                                  {SQL_C_LONG, SQL_SMALLINT, true, 1},
                                                  {SQL_C_SHORT, SQL_TINYINT, true, 1},
                                                  {SQL_C_TINYINT, SQL_INTEGER, true, 1},
                                              });
}
