/*
 * Pins the answers of SqlDataTypeUtilities for each SQL type code in one table: names, ZIV and OLE
 * DB types, verbose codes, column sizes and categories. The categories are packed into a bit mask,
 * so one comparison checks all basic predicates of a code, and the composite predicates are then
 * derived from the same mask. Separate tests cover lookups by name and the rule that composites
 * call the virtual basic predicates, so that an override takes effect in them.
 */
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;

namespace
{
    // Each category is a power of two, so a code can belong to several at once: SQL_WLONGVARCHAR
    // is C_WIDE | C_LONG, or 2 + 1024 = 1026.
    constexpr std::uint32_t C_CHAR = 1;
    constexpr std::uint32_t C_WIDE = 2;
    constexpr std::uint32_t C_BINARY = 4;
    constexpr std::uint32_t C_EXACT = 8;
    constexpr std::uint32_t C_APPROX = 16;
    constexpr std::uint32_t C_INTEGER = 32;
    constexpr std::uint32_t C_DATETIME = 64;
    constexpr std::uint32_t C_TIME = 128;
    constexpr std::uint32_t C_INTERVAL = 256;
    constexpr std::uint32_t C_GUID = 512;
    constexpr std::uint32_t C_LONG = 1024;

    // Asks all eleven basic predicates, not just the expected ones, so a predicate that is wrongly
    // true fails the comparison just like one that is wrongly false.
    std::uint32_t CategoriesOf(const SqlDataTypeUtilities& in_utilities, std::int16_t in_code)
    {
        return (in_utilities.IsCharacterType(in_code) ? C_CHAR : 0) |
               (in_utilities.IsWideCharacterType(in_code) ? C_WIDE : 0) |
               (in_utilities.IsBinaryType(in_code) ? C_BINARY : 0) |
               (in_utilities.IsExactNumericType(in_code) ? C_EXACT : 0) |
               (in_utilities.IsApproximateNumericType(in_code) ? C_APPROX : 0) |
               (in_utilities.IsIntegerType(in_code) ? C_INTEGER : 0) |
               (in_utilities.IsDatetimeType(in_code) ? C_DATETIME : 0) |
               (in_utilities.IsTimeOrTimestampType(in_code) ? C_TIME : 0) |
               (in_utilities.IsIntervalType(in_code) ? C_INTERVAL : 0) |
               (in_utilities.IsGuidType(in_code) ? C_GUID : 0) | (in_utilities.IsLongDataType(in_code) ? C_LONG : 0);
    }

    // Expected answers for one SQL code. Signed and unsigned columns differ only for some integer
    // types and are equal in the other rows.
    struct Row
    {
        std::int16_t m_code;
        const char* m_name;
        std::int32_t m_signedZIV;
        std::int32_t m_unsignedZIV;
        // The code itself, except that date and time types collapse to 9 and intervals to 10.
        std::int16_t m_verbose;
        // Tells apart the types that share a verbose code: 93 becomes 9 with subcode 3, and 110
        // becomes 10 with subcode 10. It is 0 for everything else.
        std::int16_t m_subcode;
        std::uint32_t m_columnSize;         // is-unsigned false
        // Differs from the signed size only for SQL_BIGINT, where it is 20 instead of 19.
        std::uint32_t m_unsignedColumnSize; // is-unsigned true
        std::uint16_t m_signedOleDb;
        std::uint16_t m_unsignedOleDb;
        // Bits from CategoriesOf. 0 means that no basic predicate holds, which is the case for
        // SQL_BIT and for the unknown codes.
        std::uint32_t m_categories;
    };

    // The older codes 9, 10 and 11 share everything but code and name with 91, 92 and 93. The
    // unknown codes at the end include 0 and the direct neighbours -12, 13, 100 and 114 of the
    // known ranges; they keep their own code as verbose type. A new type needs a row here with all
    // eleven values.
    const Row ROWS[] = {
        {-11, "SQL_GUID", 78, 78, -11, 0, 36, 36, 72, 72, C_GUID},
        {-10, "SQL_WLONGVARCHAR", 44, 44, -10, 0, 0, 0, 130, 130, C_WIDE | C_LONG},
        {-9, "SQL_WVARCHAR", 43, 43, -9, 0, 0, 0, 130, 130, C_WIDE},
        {-8, "SQL_WCHAR", 42, 42, -8, 0, 0, 0, 130, 130, C_WIDE},
        {-7, "SQL_BIT", 45, 45, -7, 0, 1, 1, 11, 11, 0},
        {-6, "SQL_TINYINT", 51, 52, -6, 0, 3, 3, 16, 17, C_INTEGER},
        {-5, "SQL_BIGINT", 57, 58, -5, 0, 19, 20, 20, 21, C_INTEGER},
        {-4, "SQL_LONGVARBINARY", 48, 48, -4, 0, 0, 0, 128, 128, C_BINARY | C_LONG},
        {-3, "SQL_VARBINARY", 47, 47, -3, 0, 0, 0, 128, 128, C_BINARY},
        {-2, "SQL_BINARY", 46, 46, -2, 0, 0, 0, 128, 128, C_BINARY},
        {-1, "SQL_LONGVARCHAR", 41, 41, -1, 0, 0, 0, 129, 129, C_CHAR | C_LONG},
        {1, "SQL_CHAR", 39, 39, 1, 0, 0, 0, 129, 129, C_CHAR},
        {2, "SQL_NUMERIC", 49, 49, 2, 0, 0, 0, 131, 131, C_EXACT},
        {3, "SQL_DECIMAL", 50, 50, 3, 0, 0, 0, 14, 14, C_EXACT},
        {4, "SQL_INTEGER", 55, 56, 4, 0, 10, 10, 3, 19, C_INTEGER},
        {5, "SQL_SMALLINT", 53, 54, 5, 0, 5, 5, 2, 18, C_INTEGER},
        {6, "SQL_FLOAT", 60, 60, 6, 0, 0, 0, 4, 4, C_APPROX},
        {7, "SQL_REAL", 59, 59, 7, 0, 7, 7, 4, 4, C_APPROX},
        {8, "SQL_DOUBLE", 61, 61, 8, 0, 15, 15, 5, 5, C_APPROX},
        {9, "SQL_DATE", 62, 62, 9, 1, 10, 10, 133, 133, C_DATETIME},
        {10, "SQL_TIME", 63, 63, 9, 2, 0, 0, 134, 134, C_DATETIME | C_TIME},
        {11, "SQL_TIMESTAMP", 64, 64, 9, 3, 0, 0, 135, 135, C_DATETIME | C_TIME},
        {12, "SQL_VARCHAR", 40, 40, 12, 0, 0, 0, 129, 129, C_CHAR},
        {91, "SQL_TYPE_DATE", 62, 62, 9, 1, 10, 10, 133, 133, C_DATETIME},
        {92, "SQL_TYPE_TIME", 63, 63, 9, 2, 0, 0, 134, 134, C_DATETIME | C_TIME},
        {93, "SQL_TYPE_TIMESTAMP", 64, 64, 9, 3, 0, 0, 135, 135, C_DATETIME | C_TIME},
        {101, "SQL_INTERVAL_YEAR", 76, 76, 10, 1, 2, 2, 3, 3, C_INTERVAL},
        {102, "SQL_INTERVAL_MONTH", 74, 74, 10, 2, 2, 2, 3, 3, C_INTERVAL},
        {103, "SQL_INTERVAL_DAY", 65, 65, 10, 3, 2, 2, 3, 3, C_INTERVAL},
        {104, "SQL_INTERVAL_HOUR", 69, 69, 10, 4, 2, 2, 3, 3, C_INTERVAL},
        {105, "SQL_INTERVAL_MINUTE", 72, 72, 10, 5, 2, 2, 3, 3, C_INTERVAL},
        {106, "SQL_INTERVAL_SECOND", 75, 75, 10, 6, 9, 9, 129, 129, C_INTERVAL},
        {107, "SQL_INTERVAL_YEAR_TO_MONTH", 77, 77, 10, 7, 5, 5, 129, 129, C_INTERVAL},
        {108, "SQL_INTERVAL_DAY_TO_HOUR", 66, 66, 10, 8, 5, 5, 129, 129, C_INTERVAL},
        {109, "SQL_INTERVAL_DAY_TO_MINUTE", 67, 67, 10, 9, 8, 8, 129, 129, C_INTERVAL},
        {110, "SQL_INTERVAL_DAY_TO_SECOND", 68, 68, 10, 10, 18, 18, 129, 129, C_INTERVAL},
        {111, "SQL_INTERVAL_HOUR_TO_MINUTE", 70, 70, 10, 11, 5, 5, 129, 129, C_INTERVAL},
        {112, "SQL_INTERVAL_HOUR_TO_SECOND", 71, 71, 10, 12, 15, 15, 129, 129, C_INTERVAL},
        {113, "SQL_INTERVAL_MINUTE_TO_SECOND", 73, 73, 10, 13, 12, 12, 129, 129, C_INTERVAL},
        // Codes without a row get each operation's default.
        {0, "UNKNOWN", 79, 79, 0, 0, 0, 0, 0, 0, 0},
        {13, "UNKNOWN", 79, 79, 13, 0, 0, 0, 0, 0, 0},
        {-12, "UNKNOWN", 79, 79, -12, 0, 0, 0, 0, 0, 0},
        {100, "UNKNOWN", 79, 79, 100, 0, 0, 0, 0, 0, 0},
        {114, "UNKNOWN", 79, 79, 114, 0, 0, 0, 0, 0, 0},
        {1000, "UNKNOWN", 79, 79, 1000, 0, 0, 0, 0, 0, 0},
    };
}

TEST(SqlDataTypeUtilitiesTest, EveryCode)
{
    const SqlDataTypeUtilities utilities;
    for (const Row& row : ROWS)
    {
        SCOPED_TRACE(row.m_code);
        EXPECT_EQ(row.m_name, utilities.GetStringForSqlType(row.m_code).GetAsUTF8());
        // The free function has to agree with the member function for unknown codes too.
        EXPECT_EQ(row.m_name, GetSqlTypeNameConstant(row.m_code).GetAsUTF8());
        EXPECT_EQ(row.m_signedZIV, utilities.GetZIVTypeForSqlType(row.m_code, true));
        EXPECT_EQ(row.m_unsignedZIV, utilities.GetZIVTypeForSqlType(row.m_code, false));
        EXPECT_EQ(row.m_verbose, utilities.GetVerboseSqlType(row.m_code));
        EXPECT_EQ(row.m_subcode, utilities.GetDatetimeIntervalCode(row.m_code));
        // The flag has the opposite sense here: true means unsigned, whereas for
        // GetZIVTypeForSqlType and GetOleDbType true means signed.
        EXPECT_EQ(row.m_columnSize, utilities.GetDefaultColumnSize(row.m_code, false));
        EXPECT_EQ(row.m_unsignedColumnSize, utilities.GetDefaultColumnSize(row.m_code, true));
        EXPECT_EQ(row.m_signedOleDb, utilities.GetOleDbType(row.m_code, true));
        EXPECT_EQ(row.m_unsignedOleDb, utilities.GetOleDbType(row.m_code, false));
        EXPECT_EQ(row.m_categories, CategoriesOf(utilities, row.m_code));

        const std::uint32_t c = row.m_categories;
        // The composites are computed from the mask. For SQL_VARBINARY, with only C_BINARY set,
        // the first is false and the second true.
        EXPECT_EQ(0 != (c & (C_CHAR | C_WIDE)), utilities.IsAnyCharacterType(row.m_code));
        EXPECT_EQ(0 != (c & (C_CHAR | C_WIDE | C_BINARY)), utilities.IsCharacterOrBinaryType(row.m_code));
        EXPECT_EQ(0 != (c & (C_EXACT | C_APPROX | C_INTEGER)), utilities.IsNumericType(row.m_code));
        // True as soon as one bit is set, so SQL_BIT counts as uncategorized although it is a
        // known type.
        EXPECT_EQ(0 != c, utilities.IsCategorizedType(row.m_code));
        // These three give the same answer for each row, whatever the code.
        EXPECT_FALSE(utilities.IsCustomType(row.m_code));
        EXPECT_FALSE(utilities.IsReservedTypeClass(row.m_code));
        EXPECT_EQ(4u, utilities.GetConstantFour(row.m_code));

        // The name must lead back to the same code. The unknown rows are left out because they
        // share one name, which maps to 0.
        if (0 != std::string(row.m_name).compare("UNKNOWN"))
        {
            EXPECT_EQ(row.m_code, utilities.GetSqlTypeForString(drovo_wstring(row.m_name)));
        }
    }
}

TEST(SqlDataTypeUtilitiesTest, NameLookups)
{
    const SqlDataTypeUtilities utilities;
    // Blanks, tabs and newlines around the name are ignored, but the next line shows that the case
    // of the letters matters.
    EXPECT_EQ(1, utilities.GetSqlTypeForString(drovo_wstring(" \tSQL_CHAR \n")));
    EXPECT_EQ(0, utilities.GetSqlTypeForString(drovo_wstring("sql_char")));
    // The text returned for unknown codes is no type name itself; it gives 0 like any other failed
    // lookup.
    EXPECT_EQ(0, utilities.GetSqlTypeForString(drovo_wstring("UNKNOWN")));
    EXPECT_EQ(0, utilities.GetSqlTypeForString(drovo_wstring("")));
    EXPECT_EQ(0, utilities.GetSqlTypeForString(drovo_wstring()));

    struct ZIVName
    {
        std::int32_t m_code;
        const char* m_name;
    };
    // Includes both ends of the named range and values beyond it. 79, the type given to unknown
    // SQL codes, reads as ZIV_SQL_NOTYPE just like 38 and the unassigned 0 and 81.
    const ZIVName names[] = {{38, "ZIV_SQL_NOTYPE"},
                             {0, "ZIV_SQL_NOTYPE"},
                             {39, "ZIV_SQL_CHAR"},
                             {58, "ZIV_SQL_UBIGINT"},
                             {65, "ZIV_SQL_INTERVAL_DAY"},
                             {72, "ZIV_SQL_INTERVAL_MINUTEcase"},
                             {77, "ZIV_SQL_INTERVAL_YEAR_TO_MONTH"},
                             {78, "ZIV_SQL_GUID"},
                             {79, "ZIV_SQL_NOTYPE"},
                             {80, "ZIV_SQL_CUSTOM"},
                             {81, "ZIV_SQL_NOTYPE"}};
    for (const ZIVName& name : names)
    {
        SCOPED_TRACE(name.m_code);
        EXPECT_EQ(name.m_name, utilities.GetStringForZIVType(name.m_code).GetAsUTF8());
    }
}

namespace
{
    // Overriding a basic predicate changes the composites built on it.
    class BitIsCharacter : public SqlDataTypeUtilities
    {
    public:
        bool IsCharacterType(std::int16_t in_code) const override
        {
            // SQL_BIT belongs to no category by default, so a composite that turns true for -7 can
            // only have got it from this override.
            return (-7 == in_code) || SqlDataTypeUtilities::IsCharacterType(in_code);
        }
    };
}

TEST(SqlDataTypeUtilitiesTest, CompositesAskTheOverriddenPredicates)
{
    const BitIsCharacter utilities;
    EXPECT_TRUE(utilities.IsAnyCharacterType(-7));
    EXPECT_TRUE(utilities.IsCharacterOrBinaryType(-7));
    EXPECT_TRUE(utilities.IsCategorizedType(-7));
    // The unmodified class serves as the control: without the override the same code stays
    // uncategorized.
    EXPECT_FALSE(SqlDataTypeUtilities().IsCategorizedType(-7));
}
