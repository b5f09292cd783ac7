/*
 * Answers questions about ODBC C type codes by comparing them with the constants of sqlext.h,
 * either directly or by scanning small constant tables that live in this file. The name lookup and
 * the metadata flag both have an answer for a code the tables lack: its number as text, and true.
 * The signedness decision takes the C code from one metadata object and the SQL code from the
 * other, then picks a rule by C type. Some answers are built by calling other virtual classifiers,
 * so an override of one of those also changes the results that depend on it.
 */
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"

#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

#include <iterator>

namespace Drovo::Support
{
    namespace
    {
        // The header repeats the ODBC base value so that its users need not include sqlext.h; this
        // stops the build if the two ever differ.
        static_assert(SQL_DRIVER_C_TYPE_BASE == DROVO_DRIVER_C_TYPE_BASE, "driver C types start at 0x4000");

        // One row of the name table. The name is a string literal, so the row owns nothing and the
        // pointer stays valid for the whole run.
        struct CTypeName
        {
            std::int16_t m_cType;
            const char* m_name;
        };

        // SQL_C_GUID and SQL_C_DEFAULT are left out on purpose: they are named by number, like any
        // code without an entry.
        constexpr CTypeName C_TYPE_NAMES[] = {
            {SQL_C_CHAR, "SQL_C_CHAR"},
            {SQL_C_NUMERIC, "SQL_C_NUMERIC"},
            {SQL_C_LONG, "SQL_C_LONG"},
            {SQL_C_SHORT, "SQL_C_SHORT"},
            {SQL_C_FLOAT, "SQL_C_FLOAT"},
            {SQL_C_DOUBLE, "SQL_C_DOUBLE"},
            {SQL_C_DATE, "SQL_C_DATE"},
            {SQL_C_TIME, "SQL_C_TIME"},
            {SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP"},
            {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
            {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
            {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
            {SQL_C_INTERVAL_YEAR, "SQL_C_INTERVAL_YEAR"},
            {SQL_C_INTERVAL_MONTH, "SQL_C_INTERVAL_MONTH"},
            {SQL_C_INTERVAL_DAY, "SQL_C_INTERVAL_DAY"},
            {SQL_C_INTERVAL_HOUR, "SQL_C_INTERVAL_HOUR"},
            {SQL_C_INTERVAL_MINUTE, "SQL_C_INTERVAL_MINUTE"},
            {SQL_C_INTERVAL_SECOND, "SQL_C_INTERVAL_SECOND"},
            {SQL_C_INTERVAL_YEAR_TO_MONTH, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
            {SQL_C_INTERVAL_DAY_TO_HOUR, "SQL_C_INTERVAL_DAY_TO_HOUR"},
            {SQL_C_INTERVAL_DAY_TO_MINUTE, "SQL_C_INTERVAL_DAY_TO_MINUTE"},
            {SQL_C_INTERVAL_DAY_TO_SECOND, "SQL_C_INTERVAL_DAY_TO_SECOND"},
            {SQL_C_INTERVAL_HOUR_TO_MINUTE, "SQL_C_INTERVAL_HOUR_TO_MINUTE"},
            {SQL_C_INTERVAL_HOUR_TO_SECOND, "SQL_C_INTERVAL_HOUR_TO_SECOND"},
            {SQL_C_INTERVAL_MINUTE_TO_SECOND, "SQL_C_INTERVAL_MINUTE_TO_SECOND"},
            {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
            {SQL_C_UBIGINT, "SQL_C_UBIGINT"},
            {SQL_C_STINYINT, "SQL_C_STINYINT"},
            {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
            {SQL_C_ULONG, "SQL_C_ULONG"},
            {SQL_C_USHORT, "SQL_C_USHORT"},
            {SQL_C_SLONG, "SQL_C_SLONG"},
            {SQL_C_SSHORT, "SQL_C_SSHORT"},
            {SQL_C_WCHAR, "SQL_C_WCHAR"},
            {SQL_C_BIT, "SQL_C_BIT"},
            {SQL_C_TINYINT, "SQL_C_TINYINT"},
            {SQL_C_BINARY, "SQL_C_BINARY"},
        };
        // Adding or removing a row means changing this number too. Only the count is checked, and
        // the lookup stops at the first match, so a second row for the same code would never be
        // reached.
        static_assert(37 == std::size(C_TYPE_NAMES), "every named C type once");

        // The C types whose new metadata is built with the flag false.
        constexpr std::int16_t FLAG_FALSE_C_TYPES[] = {
            SQL_C_CHAR,     SQL_C_LONG,    SQL_C_SHORT,    SQL_C_DATE,    SQL_C_TYPE_DATE, SQL_C_DEFAULT,
            SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_STINYINT, SQL_C_SBIGINT, SQL_C_ULONG,     SQL_C_USHORT,
            SQL_C_SLONG,    SQL_C_SSHORT,  SQL_C_WCHAR,    SQL_C_TINYINT, SQL_C_BINARY,
        };
        static_assert(17 == std::size(FLAG_FALSE_C_TYPES), "flag-false C types");

        // Linear search over a fixed table. The array is taken by reference so that its size is
        // deduced and no separate length can get out of step with it.
        template <std::size_t N>
        constexpr bool Contains(const std::int16_t (&in_codes)[N], std::int16_t in_code)
        {
            for (std::int16_t code : in_codes)
            {
                if (code == in_code)
                {
                    return true;
                }
            }
            return false;
        }

        constexpr std::int16_t INTEGER_C_TYPES[] = {
            SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_STINYINT, SQL_C_SBIGINT, SQL_C_ULONG, SQL_C_USHORT,
            SQL_C_SLONG,    SQL_C_SSHORT,  SQL_C_TINYINT,  SQL_C_LONG,    SQL_C_SHORT,
        };
        static_assert(11 == std::size(INTEGER_C_TYPES), "integer C types");

        bool IsIntegerOrBigint(std::int16_t in_sqlType)
        {
            return (SQL_INTEGER == in_sqlType) || (SQL_BIGINT == in_sqlType);
        }
    }

    SqlCDataTypeUtilities::SqlCDataTypeUtilities() = default;

    SqlCDataTypeUtilities::~SqlCDataTypeUtilities() = default;

    bool SqlCDataTypeUtilities::IsVariableLengthCType(std::int16_t in_cType) const
    {
        return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType) || (SQL_C_BINARY == in_cType);
    }

    bool SqlCDataTypeUtilities::IsApproximateNumericCType(std::int16_t in_cType) const
    {
        return (SQL_C_FLOAT == in_cType) || (SQL_C_DOUBLE == in_cType);
    }

    bool SqlCDataTypeUtilities::IsExactNumericCType(std::int16_t in_cType) const
    {
        return SQL_C_NUMERIC == in_cType;
    }

    bool SqlCDataTypeUtilities::IsDateTimeCType(std::int16_t in_cType) const
    {
        // Asked virtually so that a driver widening the time types widens the date-time types too.
        return (SQL_C_TYPE_DATE == in_cType) || (SQL_C_TYPE_TIME == in_cType) || IsTimeCType(in_cType);
    }

    bool SqlCDataTypeUtilities::IsIntegerCType(std::int16_t in_cType) const
    {
        return Contains(INTEGER_C_TYPES, in_cType);
    }

    bool SqlCDataTypeUtilities::IsIntervalCType(std::int16_t in_cType) const
    {
        // Relies on ODBC numbering the interval codes without gaps: SQL_C_INTERVAL_DAY_TO_SECOND
        // (110) falls inside, while SQL_C_TYPE_TIMESTAMP (93) falls below the lower bound.
        return (SQL_C_INTERVAL_YEAR <= in_cType) && (in_cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND);
    }

    bool SqlCDataTypeUtilities::IsCustomCType(std::int16_t) const
    {
        return false;
    }

    bool SqlCDataTypeUtilities::IsCustomCTypeAlt(std::int16_t) const
    {
        return false;
    }

    std::int32_t SqlCDataTypeUtilities::GetCustomCTypeValue() const
    {
        return 4;
    }

    bool SqlCDataTypeUtilities::IsTimeCType(std::int16_t in_cType) const
    {
        return (SQL_C_TIME == in_cType) || (SQL_C_TIMESTAMP == in_cType) || (SQL_C_TYPE_TIME == in_cType) ||
               (SQL_C_TYPE_TIMESTAMP == in_cType);
    }

    drovo_wstring SqlCDataTypeUtilities::GetStringForCType(std::int16_t in_cType) const
    {
        for (const CTypeName& entry : C_TYPE_NAMES)
        {
            if (entry.m_cType == in_cType)
            {
                return drovo_wstring(entry.m_name);
            }
        }
        // Codes without a row end here: SQL_C_GUID gives "-11", SQL_C_DEFAULT gives "99" and a
        // driver's 0x4000 gives "16384".
        return NumberConverter::ConvertInt16ToWString(in_cType);
    }

    bool SqlCDataTypeUtilities::GetCTypeMetadataFlag(std::int16_t in_cType) const
    {
        // The table lists the exceptions, so a code it does not know, such as a driver's 0x4000,
        // gets true. A driver type that needs false has to override this method.
        return !Contains(FLAG_FALSE_C_TYPES, in_cType);
    }

    bool SqlCDataTypeUtilities::IsUnsignedCType(std::int16_t in_cType) const
    {
        return (SQL_C_UTINYINT == in_cType) || (SQL_C_UBIGINT == in_cType) || (SQL_C_ULONG == in_cType) ||
               (SQL_C_USHORT == in_cType);
    }

    // Callers should read out_isUnsigned only after a true result: on false, some branches have
    // left it untouched and others have already written it.
    bool SqlCDataTypeUtilities::DetermineCIntegerSignedness(const SqlCTypeMetadata& in_cMetadata,
                                                            const SqlTypeMetadata& in_sqlMetadata,
                                                            bool& out_isUnsigned) const
    {
        const std::int16_t sqlType = in_sqlMetadata.GetSqlType();
        switch (in_cMetadata.GetCType())
        {
            case SQL_C_LONG:
            {
                // The plain code does not state its signedness, so the virtual classifier is
                // asked; in the base class it says signed. SQL_BIGINT then gives true and
                // SQL_SMALLINT gives false, with out_isUnsigned set to false both times. An
                // override that calls the code unsigned makes the result true for every SQL type.
                out_isUnsigned = IsUnsignedCType(SQL_C_LONG);
                return out_isUnsigned || IsIntegerOrBigint(sqlType);
            }
            case SQL_C_SHORT:
            {
                out_isUnsigned = IsUnsignedCType(SQL_C_SHORT);
                // While the code counts as signed, SQL_TINYINT is the one SQL type refused;
                // SQL_INTEGER, for example, is accepted.
                return out_isUnsigned || (SQL_TINYINT != sqlType);
            }
            case SQL_C_UTINYINT:
            case SQL_C_UBIGINT:
            case SQL_C_ULONG:
            case SQL_C_USHORT:
            {
                // The explicitly unsigned codes are settled without asking IsUnsignedCType,
                // whatever the SQL type, so overriding that method has no effect here.
                out_isUnsigned = true;
                return true;
            }
            case SQL_C_SLONG:
            {
                if (IsIntegerOrBigint(sqlType))
                {
                    out_isUnsigned = false;
                    return true;
                }
                return false;
            }
            case SQL_C_SBIGINT:
            {
                // Narrower than the SQL_C_SLONG rule, which also accepts SQL_INTEGER: here
                // SQL_INTEGER returns false and out_isUnsigned keeps the caller's value.
                if (SQL_BIGINT == sqlType)
                {
                    out_isUnsigned = false;
                    return true;
                }
                return false;
            }
            case SQL_C_STINYINT:
            {
                out_isUnsigned = false;
                return true;
            }
            case SQL_C_SSHORT:
            {
                // Same SQL types as for SQL_C_SHORT in the base class, but here a refusal leaves
                // out_isUnsigned unwritten.
                if (SQL_TINYINT == sqlType)
                {
                    return false;
                }
                out_isUnsigned = false;
                return true;
            }
            case SQL_C_TINYINT:
            {
                // Accepted for every SQL type; only the signedness depends on the virtual
                // classifier, which says signed in the base class.
                out_isUnsigned = IsUnsignedCType(SQL_C_TINYINT);
                return true;
            }
            default:
            {
                // Not an enumeration: any other C code is simply not an integer with a signedness.
                return false;
            }
        }
    }
}
