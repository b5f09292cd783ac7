/*
 * Translates ODBC SQL type codes into names, ZIV types, OLE DB types and default column sizes, and
 * tells which family a code belongs to. The translations share one constant table, searched by
 * FindRow, and each has its own answer for a code without a row. The family tests compare codes
 * directly and do not use the table, so a new type has to be added in both places. Names are built
 * once into shared strings whose positions follow the table, and the constructor indexes them for
 * the way back from name to code.
 */
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include "Support/Immortal.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"

#include <array>
#include <cstddef>

namespace Drovo::Support
{
    namespace
    {
        // One row per ODBC SQL type code. Signed/unsigned pairs differ only for the integers; the
        // column-size pair is chosen by is-unsigned, the ZIV and OLE DB pairs by is-signed.
        struct SqlTypeRow
        {
            std::int16_t m_code;
            const char* m_name;
            std::int32_t m_signedZIV;
            std::int32_t m_unsignedZIV;
            // For dates and times this is 9 and for intervals 10, with the next field telling the
            // members apart; in the other rows it repeats the code itself and the next field is 0.
            // SQL_TYPE_TIMESTAMP holds 9 and 3, SQL_INTERVAL_DAY 10 and 3.
            std::int16_t m_verboseType;
            std::int16_t m_datetimeIntervalCode;
            // Decimal digits for the integers: the largest signed 64-bit value,
            // 9223372036854775807, has 19 and the largest unsigned one, 18446744073709551615, has
            // 20, so SQL_BIGINT is the one row whose two sizes differ. Rows such as SQL_VARCHAR
            // hold 0.
            std::uint32_t m_signedColumnSize;
            std::uint32_t m_unsignedColumnSize;
            // Single-unit intervals from YEAR to MINUTE are given as DBTYPE_I4, while SECOND and
            // the intervals that span several units are given as DBTYPE_STR.
            std::uint16_t m_signedOleDb;
            std::uint16_t m_unsignedOleDb;
        };

        // OLE DB type codes.
        constexpr std::uint16_t DBTYPE_I2 = 2;
        constexpr std::uint16_t DBTYPE_I4 = 3;
        constexpr std::uint16_t DBTYPE_R4 = 4;
        constexpr std::uint16_t DBTYPE_R8 = 5;
        constexpr std::uint16_t DBTYPE_BOOL = 11;
        constexpr std::uint16_t DBTYPE_DECIMAL = 14;
        constexpr std::uint16_t DBTYPE_I1 = 16;
        constexpr std::uint16_t DBTYPE_UI1 = 17;
        constexpr std::uint16_t DBTYPE_UI2 = 18;
        constexpr std::uint16_t DBTYPE_UI4 = 19;
        constexpr std::uint16_t DBTYPE_I8 = 20;
        constexpr std::uint16_t DBTYPE_UI8 = 21;
        constexpr std::uint16_t DBTYPE_GUID = 72;
        constexpr std::uint16_t DBTYPE_BYTES = 128;
        constexpr std::uint16_t DBTYPE_STR = 129;
        constexpr std::uint16_t DBTYPE_WSTR = 130;
        constexpr std::uint16_t DBTYPE_NUMERIC = 131;
        constexpr std::uint16_t DBTYPE_DBDATE = 133;
        constexpr std::uint16_t DBTYPE_DBTIME = 134;
        constexpr std::uint16_t DBTYPE_DBTIMESTAMP = 135;

        // FindRow does not depend on the row order, but NameConstants uses the same index as this
        // table. SQL_DATE, SQL_TIME and SQL_TIMESTAMP have rows of their own beside the SQL_TYPE_
        // forms, equal except for code and name, so either form of a date leads to
        // ZIV_SQL_TYPE_DATE.
        constexpr SqlTypeRow SQL_TYPE_ROWS[] = {
            {ODBC_SQL_GUID, "SQL_GUID", ZIV_SQL_GUID, ZIV_SQL_GUID, -11, 0, 36, 36, DBTYPE_GUID, DBTYPE_GUID},
            {ODBC_SQL_WLONGVARCHAR, "SQL_WLONGVARCHAR", ZIV_SQL_WLONGVARCHAR, ZIV_SQL_WLONGVARCHAR, -10, 0, 0, 0,
             DBTYPE_WSTR, DBTYPE_WSTR},
            {ODBC_SQL_WVARCHAR, "SQL_WVARCHAR", ZIV_SQL_WVARCHAR, ZIV_SQL_WVARCHAR, -9, 0, 0, 0, DBTYPE_WSTR,
             DBTYPE_WSTR},
            {ODBC_SQL_WCHAR, "SQL_WCHAR", ZIV_SQL_WCHAR, ZIV_SQL_WCHAR, -8, 0, 0, 0, DBTYPE_WSTR, DBTYPE_WSTR},
            {ODBC_SQL_BIT, "SQL_BIT", ZIV_SQL_BIT, ZIV_SQL_BIT, -7, 0, 1, 1, DBTYPE_BOOL, DBTYPE_BOOL},
            {ODBC_SQL_TINYINT, "SQL_TINYINT", ZIV_SQL_STINYINT, ZIV_SQL_UTINYINT, -6, 0, 3, 3, DBTYPE_I1, DBTYPE_UI1},
            {ODBC_SQL_BIGINT, "SQL_BIGINT", ZIV_SQL_SBIGINT, ZIV_SQL_UBIGINT, -5, 0, 19, 20, DBTYPE_I8, DBTYPE_UI8},
            {ODBC_SQL_LONGVARBINARY, "SQL_LONGVARBINARY", ZIV_SQL_LONGVARBINARY, ZIV_SQL_LONGVARBINARY, -4, 0, 0, 0,
             DBTYPE_BYTES, DBTYPE_BYTES},
            {ODBC_SQL_VARBINARY, "SQL_VARBINARY", ZIV_SQL_VARBINARY, ZIV_SQL_VARBINARY, -3, 0, 0, 0, DBTYPE_BYTES,
             DBTYPE_BYTES},
            {ODBC_SQL_BINARY, "SQL_BINARY", ZIV_SQL_BINARY, ZIV_SQL_BINARY, -2, 0, 0, 0, DBTYPE_BYTES, DBTYPE_BYTES},
            {ODBC_SQL_LONGVARCHAR, "SQL_LONGVARCHAR", ZIV_SQL_LONGVARCHAR, ZIV_SQL_LONGVARCHAR, -1, 0, 0, 0, DBTYPE_STR,
             DBTYPE_STR},
            {ODBC_SQL_CHAR, "SQL_CHAR", ZIV_SQL_CHAR, ZIV_SQL_CHAR, 1, 0, 0, 0, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_NUMERIC, "SQL_NUMERIC", ZIV_SQL_NUMERIC, ZIV_SQL_NUMERIC, 2, 0, 0, 0, DBTYPE_NUMERIC,
             DBTYPE_NUMERIC},
            {ODBC_SQL_DECIMAL, "SQL_DECIMAL", ZIV_SQL_DECIMAL, ZIV_SQL_DECIMAL, 3, 0, 0, 0, DBTYPE_DECIMAL,
             DBTYPE_DECIMAL},
            {ODBC_SQL_INTEGER, "SQL_INTEGER", ZIV_SQL_SINTEGER, ZIV_SQL_UINTEGER, 4, 0, 10, 10, DBTYPE_I4, DBTYPE_UI4},
            {ODBC_SQL_SMALLINT, "SQL_SMALLINT", ZIV_SQL_SSMALLINT, ZIV_SQL_USMALLINT, 5, 0, 5, 5, DBTYPE_I2,
             DBTYPE_UI2},
            {ODBC_SQL_FLOAT, "SQL_FLOAT", ZIV_SQL_FLOAT, ZIV_SQL_FLOAT, 6, 0, 0, 0, DBTYPE_R4, DBTYPE_R4},
            {ODBC_SQL_REAL, "SQL_REAL", ZIV_SQL_REAL, ZIV_SQL_REAL, 7, 0, 7, 7, DBTYPE_R4, DBTYPE_R4},
            {ODBC_SQL_DOUBLE, "SQL_DOUBLE", ZIV_SQL_DOUBLE, ZIV_SQL_DOUBLE, 8, 0, 15, 15, DBTYPE_R8, DBTYPE_R8},
            {ODBC_SQL_DATE, "SQL_DATE", ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_DATE, 9, 1, 10, 10, DBTYPE_DBDATE,
             DBTYPE_DBDATE},
            {ODBC_SQL_TIME, "SQL_TIME", ZIV_SQL_TYPE_TIME, ZIV_SQL_TYPE_TIME, 9, 2, 0, 0, DBTYPE_DBTIME, DBTYPE_DBTIME},
            {ODBC_SQL_TIMESTAMP, "SQL_TIMESTAMP", ZIV_SQL_TYPE_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP, 9, 3, 0, 0,
             DBTYPE_DBTIMESTAMP, DBTYPE_DBTIMESTAMP},
            {ODBC_SQL_VARCHAR, "SQL_VARCHAR", ZIV_SQL_VARCHAR, ZIV_SQL_VARCHAR, 12, 0, 0, 0, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_TYPE_DATE, "SQL_TYPE_DATE", ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_DATE, 9, 1, 10, 10, DBTYPE_DBDATE,
             DBTYPE_DBDATE},
            {ODBC_SQL_TYPE_TIME, "SQL_TYPE_TIME", ZIV_SQL_TYPE_TIME, ZIV_SQL_TYPE_TIME, 9, 2, 0, 0, DBTYPE_DBTIME,
             DBTYPE_DBTIME},
            {ODBC_SQL_TYPE_TIMESTAMP, "SQL_TYPE_TIMESTAMP", ZIV_SQL_TYPE_TIMESTAMP, ZIV_SQL_TYPE_TIMESTAMP, 9, 3, 0, 0,
             DBTYPE_DBTIMESTAMP, DBTYPE_DBTIMESTAMP},
            {ODBC_SQL_INTERVAL_YEAR, "SQL_INTERVAL_YEAR", ZIV_SQL_INTERVAL_YEAR, ZIV_SQL_INTERVAL_YEAR, 10, 1, 2, 2,
             DBTYPE_I4, DBTYPE_I4},
            {ODBC_SQL_INTERVAL_MONTH, "SQL_INTERVAL_MONTH", ZIV_SQL_INTERVAL_MONTH, ZIV_SQL_INTERVAL_MONTH, 10, 2, 2, 2,
             DBTYPE_I4, DBTYPE_I4},
            {ODBC_SQL_INTERVAL_DAY, "SQL_INTERVAL_DAY", ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_DAY, 10, 3, 2, 2,
             DBTYPE_I4, DBTYPE_I4},
            {ODBC_SQL_INTERVAL_HOUR, "SQL_INTERVAL_HOUR", ZIV_SQL_INTERVAL_HOUR, ZIV_SQL_INTERVAL_HOUR, 10, 4, 2, 2,
             DBTYPE_I4, DBTYPE_I4},
            {ODBC_SQL_INTERVAL_MINUTE, "SQL_INTERVAL_MINUTE", ZIV_SQL_INTERVAL_MINUTE, ZIV_SQL_INTERVAL_MINUTE, 10, 5,
             2, 2, DBTYPE_I4, DBTYPE_I4},
            {ODBC_SQL_INTERVAL_SECOND, "SQL_INTERVAL_SECOND", ZIV_SQL_INTERVAL_SECOND, ZIV_SQL_INTERVAL_SECOND, 10, 6,
             9, 9, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_YEAR_TO_MONTH, "SQL_INTERVAL_YEAR_TO_MONTH", ZIV_SQL_INTERVAL_YEAR_TO_MONTH,
             ZIV_SQL_INTERVAL_YEAR_TO_MONTH, 10, 7, 5, 5, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_DAY_TO_HOUR, "SQL_INTERVAL_DAY_TO_HOUR", ZIV_SQL_INTERVAL_DAY_TO_HOUR,
             ZIV_SQL_INTERVAL_DAY_TO_HOUR, 10, 8, 5, 5, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_DAY_TO_MINUTE, "SQL_INTERVAL_DAY_TO_MINUTE", ZIV_SQL_INTERVAL_DAY_TO_MINUTE,
             ZIV_SQL_INTERVAL_DAY_TO_MINUTE, 10, 9, 8, 8, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_DAY_TO_SECOND, "SQL_INTERVAL_DAY_TO_SECOND", ZIV_SQL_INTERVAL_DAY_TO_SECOND,
             ZIV_SQL_INTERVAL_DAY_TO_SECOND, 10, 10, 18, 18, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_HOUR_TO_MINUTE, "SQL_INTERVAL_HOUR_TO_MINUTE", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE,
             ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, 10, 11, 5, 5, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_HOUR_TO_SECOND, "SQL_INTERVAL_HOUR_TO_SECOND", ZIV_SQL_INTERVAL_HOUR_TO_SECOND,
             ZIV_SQL_INTERVAL_HOUR_TO_SECOND, 10, 12, 15, 15, DBTYPE_STR, DBTYPE_STR},
            {ODBC_SQL_INTERVAL_MINUTE_TO_SECOND, "SQL_INTERVAL_MINUTE_TO_SECOND", ZIV_SQL_INTERVAL_MINUTE_TO_SECOND,
             ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, 10, 13, 12, 12, DBTYPE_STR, DBTYPE_STR},
        };
        constexpr std::size_t SQL_TYPE_ROW_COUNT = std::size(SQL_TYPE_ROWS);
        // Adding or removing a row stops the build until this number is changed too; the family
        // tests further down need the same attention.
        static_assert(SQL_TYPE_ROW_COUNT == 39);

        constexpr const char* UNKNOWN_TYPE_NAME = "UNKNOWN";

        // The row of a code, or null.
        const SqlTypeRow* FindRow(std::int16_t in_sqlType)
        {
            // A plain scan of at most 39 comparisons. The first match wins, so a second row with
            // the same code would never be found. The result points into the static table, so it
            // stays valid for the life of the program and GetSqlTypeNameConstant can turn it into
            // an index by subtraction.
            for (const SqlTypeRow& row : SQL_TYPE_ROWS)
            {
                if (row.m_code == in_sqlType)
                {
                    return &row;
                }
            }
            return nullptr;
        }

        // The names of the ZIV SQL codes 39..80, indexed by code - 39.
        constexpr const char* ZIV_TYPE_NAMES[] = {
            "ZIV_SQL_CHAR",
            "ZIV_SQL_VARCHAR",
            "ZIV_SQL_LONGVARCHAR",
            "ZIV_SQL_WCHAR",
            "ZIV_SQL_WVARCHAR",
            "ZIV_SQL_WLONGVARCHAR",
            "ZIV_SQL_BIT",
            "ZIV_SQL_BINARY",
            "ZIV_SQL_VARBINARY",
            "ZIV_SQL_LONGVARBINARY",
            "ZIV_SQL_NUMERIC",
            "ZIV_SQL_DECIMAL",
            "ZIV_SQL_STINYINT",
            "ZIV_SQL_UTINYINT",
            "ZIV_SQL_SSMALLINT",
            "ZIV_SQL_USMALLINT",
            "ZIV_SQL_SINTEGER",
            "ZIV_SQL_UINTEGER",
            "ZIV_SQL_SBIGINT",
            "ZIV_SQL_UBIGINT",
            "ZIV_SQL_REAL",
            "ZIV_SQL_FLOAT",
            "ZIV_SQL_DOUBLE",
            "ZIV_SQL_TYPE_DATE",
            "ZIV_SQL_TYPE_TIME",
            "ZIV_SQL_TYPE_TIMESTAMP",
            "ZIV_SQL_INTERVAL_DAY",
            "ZIV_SQL_INTERVAL_DAY_TO_HOUR",
            "ZIV_SQL_INTERVAL_DAY_TO_MINUTE",
            "ZIV_SQL_INTERVAL_DAY_TO_SECOND",
            "ZIV_SQL_INTERVAL_HOUR",
            "ZIV_SQL_INTERVAL_HOUR_TO_MINUTE",
            "ZIV_SQL_INTERVAL_HOUR_TO_SECOND",
            // Existing message files and logs carry this exact spelling.
            "ZIV_SQL_INTERVAL_MINUTEcase",
            "ZIV_SQL_INTERVAL_MINUTE_TO_SECOND",
            "ZIV_SQL_INTERVAL_MONTH",
            "ZIV_SQL_INTERVAL_SECOND",
            "ZIV_SQL_INTERVAL_YEAR",
            "ZIV_SQL_INTERVAL_YEAR_TO_MONTH",
            "ZIV_SQL_GUID",
            "ZIV_SQL_NOTYPE",
            "ZIV_SQL_CUSTOM",
        };
        // Checks only the count, 80 - 39 + 1 = 42 names. Two names in swapped places would still
        // compile and give the wrong text, so the list must keep the order of the ZIV codes.
        static_assert(std::size(ZIV_TYPE_NAMES) == ZIV_SQL_CUSTOM - ZIV_SQL_CHAR + 1);

        // The shared name constants: one per row, then "UNKNOWN".
        const std::array<drovo_wstring, SQL_TYPE_ROW_COUNT + 1>& NameConstants()
        {
            // A function-local static is initialised once, by the first caller, even when several
            // threads arrive together; after that the strings are only read.
            static const Support::Immortal<std::array<drovo_wstring, SQL_TYPE_ROW_COUNT + 1>> s_names = []
            {
                std::array<drovo_wstring, SQL_TYPE_ROW_COUNT + 1> names;
                for (std::size_t i = 0; i < SQL_TYPE_ROW_COUNT; ++i)
                {
                    names[i] = drovo_wstring(SQL_TYPE_ROWS[i].m_name);
                }
                names[SQL_TYPE_ROW_COUNT] = drovo_wstring(UNKNOWN_TYPE_NAME);
                return names;
            }();
            return s_names;
        }
    }

    const drovo_wstring& GetSqlTypeNameConstant(std::int16_t in_sqlType)
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        // The pointer difference is the row's index and also the index of its name: SQL_GUID, the
        // first row, gives 0 and the last row 38. A code without a row gives 39, the extra slot
        // that holds "UNKNOWN".
        const std::size_t index = (nullptr == row) ? SQL_TYPE_ROW_COUNT : static_cast<std::size_t>(row - SQL_TYPE_ROWS);
        return NameConstants()[index];
    }

    SqlDataTypeUtilities::SqlDataTypeUtilities()
    {
        const auto& names = NameConstants();
        // Stops before the extra slot, so "UNKNOWN" is not a key and GetSqlTypeForString answers 0
        // for it. The table's names are all different, so each row gets its own entry.
        for (std::size_t i = 0; i < SQL_TYPE_ROW_COUNT; ++i)
        {
            m_nameMap.emplace(names[i], SQL_TYPE_ROWS[i].m_code);
        }
    }

    SqlDataTypeUtilities::~SqlDataTypeUtilities() = default;

    bool SqlDataTypeUtilities::IsAnyCharacterType(std::int16_t in_sqlType) const
    {
        return IsCharacterType(in_sqlType) || IsWideCharacterType(in_sqlType);
    }

    bool SqlDataTypeUtilities::IsApproximateNumericType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_FLOAT == in_sqlType) || (ODBC_SQL_REAL == in_sqlType) || (ODBC_SQL_DOUBLE == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsBinaryType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_BINARY == in_sqlType) || (ODBC_SQL_VARBINARY == in_sqlType) ||
               (ODBC_SQL_LONGVARBINARY == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsCharacterType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_CHAR == in_sqlType) || (ODBC_SQL_VARCHAR == in_sqlType) ||
               (ODBC_SQL_LONGVARCHAR == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsCharacterOrBinaryType(std::int16_t in_sqlType) const
    {
        return IsBinaryType(in_sqlType) || IsCharacterType(in_sqlType) || IsWideCharacterType(in_sqlType);
    }

    bool SqlDataTypeUtilities::IsDatetimeType(std::int16_t in_sqlType) const
    {
        // Takes both sets of codes, SQL_DATE, SQL_TIME and SQL_TIMESTAMP as well as their
        // SQL_TYPE_ forms. Dates are tested here, the others by IsTimeOrTimestampType.
        return (ODBC_SQL_DATE == in_sqlType) || (ODBC_SQL_TYPE_DATE == in_sqlType) || IsTimeOrTimestampType(in_sqlType);
    }

    bool SqlDataTypeUtilities::IsExactNumericType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_NUMERIC == in_sqlType) || (ODBC_SQL_DECIMAL == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsIntegerType(std::int16_t in_sqlType) const
    {
        // NUMERIC and DECIMAL are left to IsExactNumericType even when a column holds whole
        // numbers, because only the type code is looked at.
        return (ODBC_SQL_TINYINT == in_sqlType) || (ODBC_SQL_BIGINT == in_sqlType) ||
               (ODBC_SQL_INTEGER == in_sqlType) || (ODBC_SQL_SMALLINT == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsIntervalType(std::int16_t in_sqlType) const
    {
        // The range test works because ODBC numbers the thirteen interval codes without gaps, from
        // 101 for YEAR to 113 for MINUTE_TO_SECOND; 100 and 114 fall outside.
        return (ODBC_SQL_INTERVAL_YEAR <= in_sqlType) && (in_sqlType <= ODBC_SQL_INTERVAL_MINUTE_TO_SECOND);
    }

    bool SqlDataTypeUtilities::IsLongDataType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_LONGVARCHAR == in_sqlType) || (ODBC_SQL_LONGVARBINARY == in_sqlType) ||
               (ODBC_SQL_WLONGVARCHAR == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsNumericType(std::int16_t in_sqlType) const
    {
        return IsApproximateNumericType(in_sqlType) || IsExactNumericType(in_sqlType) || IsIntegerType(in_sqlType);
    }

    bool SqlDataTypeUtilities::IsCustomType(std::int16_t) const
    {
        return false;
    }

    bool SqlDataTypeUtilities::IsCategorizedType(std::int16_t in_sqlType) const
    {
        // Built from the family tests and not from the table, so having a row is not enough:
        // SQL_BIT has one, yet it belongs to none of these families and gives false.
        return IsCharacterOrBinaryType(in_sqlType) || IsNumericType(in_sqlType) || IsDatetimeType(in_sqlType) ||
               IsIntervalType(in_sqlType) || IsGuidType(in_sqlType) || IsCustomType(in_sqlType);
    }

    bool SqlDataTypeUtilities::IsTimeOrTimestampType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_TIME == in_sqlType) || (ODBC_SQL_TIMESTAMP == in_sqlType) ||
               (ODBC_SQL_TYPE_TIME == in_sqlType) || (ODBC_SQL_TYPE_TIMESTAMP == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsGuidType(std::int16_t in_sqlType) const
    {
        return ODBC_SQL_GUID == in_sqlType;
    }

    bool SqlDataTypeUtilities::IsWideCharacterType(std::int16_t in_sqlType) const
    {
        return (ODBC_SQL_WCHAR == in_sqlType) || (ODBC_SQL_WVARCHAR == in_sqlType) ||
               (ODBC_SQL_WLONGVARCHAR == in_sqlType);
    }

    bool SqlDataTypeUtilities::IsReservedTypeClass(std::int16_t) const
    {
        return false;
    }

    std::uint32_t SqlDataTypeUtilities::GetConstantFour(std::int16_t) const
    {
        return 4;
    }

    std::uint32_t SqlDataTypeUtilities::GetDefaultColumnSize(std::int16_t in_sqlType, bool in_isUnsigned) const
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        // An unknown code gives 0, and so do known rows without a size, such as SQL_CHAR, so the
        // result alone cannot tell the two apart.
        if (nullptr == row)
        {
            return 0;
        }
        // This flag means unsigned, while GetZIVTypeForSqlType and GetOleDbType take is-signed:
        // for an unsigned BIGINT pass true here, which gives 20, and false to the other two.
        return in_isUnsigned ? row->m_unsignedColumnSize : row->m_signedColumnSize;
    }

    drovo_wstring SqlDataTypeUtilities::GetStringForSqlType(std::int16_t in_sqlType) const
    {
        return GetSqlTypeNameConstant(in_sqlType);
    }

    drovo_wstring SqlDataTypeUtilities::GetStringForZIVType(std::int32_t in_zivType) const
    {
        // The bounds test has to come before the indexing. Codes 38 and 81 lie just outside the
        // names and both read as "ZIV_SQL_NOTYPE", entry 79 - 39 = 40, while 45 gives entry 6,
        // "ZIV_SQL_BIT".
        if ((in_zivType < ZIV_SQL_CHAR) || (in_zivType > ZIV_SQL_CUSTOM))
        {
            return drovo_wstring(ZIV_TYPE_NAMES[ZIV_SQL_NOTYPE - ZIV_SQL_CHAR]);
        }
        return drovo_wstring(ZIV_TYPE_NAMES[in_zivType - ZIV_SQL_CHAR]);
    }

    AttributeType SqlDataTypeUtilities::GetCustomFieldType(std::int16_t) const
    {
        // No custom type is known here; a driver that defines some answers for their fields.
        return ATTR_UINT32;
    }

    std::int32_t SqlDataTypeUtilities::GetZIVTypeForSqlType(std::int16_t in_sqlType, bool in_isSigned) const
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        if (nullptr == row)
        {
            // SqlDataFactory has no standard holder for this value, so metadata that carries it
            // makes CreateNewSqlData throw unless a custom holder is supplied.
            return ZIV_SQL_NOTYPE;
        }
        // The flag matters only for the integers: SQL_TINYINT gives ZIV_SQL_STINYINT or
        // ZIV_SQL_UTINYINT, while in the other rows both columns are equal.
        return in_isSigned ? row->m_signedZIV : row->m_unsignedZIV;
    }

    std::int16_t SqlDataTypeUtilities::GetSqlTypeForString(drovo_wstring in_name) const
    {
        // The parameter is passed by value, so trimming leaves the caller's string alone. What
        // remains must be a full table name: "SQL_BIT" gives -7, but "BIT" gives 0.
        in_name.Trim();
        const auto found = m_nameMap.find(in_name);
        return (m_nameMap.end() == found) ? std::int16_t(0) : found->second;
    }

    std::int16_t SqlDataTypeUtilities::GetVerboseSqlType(std::int16_t in_sqlType) const
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        // A code without a row comes back unchanged. Pass the original code and not an earlier
        // result: SQL_INTERVAL_DAY gives 10, but 10 is also the ODBC code of SQL_TIME and would
        // then give 9.
        return (nullptr == row) ? in_sqlType : row->m_verboseType;
    }

    std::int16_t SqlDataTypeUtilities::GetDatetimeIntervalCode(std::int16_t in_sqlType) const
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        // Needs the code as it was before GetVerboseSqlType: SQL_TYPE_TIMESTAMP gives 3, but its
        // verbose form 9 is also the code of SQL_DATE and would give 1. A result of 0 covers both
        // plain types and unknown codes.
        return (nullptr == row) ? std::int16_t(0) : row->m_datetimeIntervalCode;
    }

    std::uint16_t SqlDataTypeUtilities::GetOleDbType(std::int16_t in_sqlType, bool in_isSigned) const
    {
        const SqlTypeRow* row = FindRow(in_sqlType);
        if (nullptr == row)
        {
            // No row holds 0, so here, unlike in GetDefaultColumnSize, 0 means only that the code
            // is unknown.
            return 0;
        }
        return in_isSigned ? row->m_signedOleDb : row->m_unsignedOleDb;
    }
}
