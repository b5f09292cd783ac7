/*
 * Translates between service type names, CorvalynDatatype values and ODBC type codes. One name
 * table serves both directions between value and name, a switch takes an SQL code to a value, and
 * a second table takes a name back to an SQL code. The two SQL directions are not inverses:
 * SQL_SMALLINT is sent as INT64, which is reported as SQL_BIGINT. They also fail differently: an
 * unknown name or value raises an error in the name table, a code without a service type raises
 * UnknownType when its name is asked for, and an unknown name is reported as SQL_VARCHAR.
 */
#include "Driver/Utils/KCVDatatype.h"

#include "Driver/Utils/KMessages.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <array>
#include <string_view>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Support;

        // The names, by value. Function-local so that no other static initialiser depends on the
        // order in which translation units start.
        const std::array<std::pair<CorvalynDatatype, std::string>, 21>& NameRows()
        {
            // The array is never deleted, so references to its names stay valid even while other
            // static objects are destroyed at exit. The size must equal the number of rows: with a
            // larger one, the spare elements would pair value 0 with an empty name, and looking up
            // an empty name would yield CV_INVALID instead of failing.
            static const std::array<std::pair<CorvalynDatatype, std::string>, 21>& s_rows =
                *new const std::array<std::pair<CorvalynDatatype, std::string>, 21>{{
                    {CV_INVALID, "INVALID"}, {CV_BOOL, "BOOL"},           {CV_BOOLEAN, "BOOLEAN"},
                    {CV_BYTES, "BYTES"},     {CV_DATE, "DATE"},           {CV_DATETIME, "DATETIME"},
                    {CV_FLOAT, "FLOAT"},     {CV_FLOAT64, "FLOAT64"},     {CV_INT64, "INT64"},
                    {CV_INTEGER, "INTEGER"}, {CV_NUMERIC, "NUMERIC"},     {CV_BIGNUMERIC, "BIGNUMERIC"},
                    {CV_STRING, "STRING"},   {CV_GEOGRAPHY, "GEOGRAPHY"}, {CV_INTERVAL, "INTERVAL"},
                    {CV_JSON, "JSON"},       {CV_TIME, "TIME"},           {CV_TIMESTAMP, "TIMESTAMP"},
                    {CV_ARRAY, "ARRAY"},     {CV_RECORD, "RECORD"},       {CV_STRUCT, "STRUCT"},
                }};
            return s_rows;
        }

        // The SQL type each service type name is reported as (RECORD and INVALID have no row).
        constexpr std::array<std::pair<std::string_view, std::int16_t>, 19> s_sqlTypeOfName{{
            {"BOOL", ODBC_SQL_BIT},
            {"BOOLEAN", ODBC_SQL_BIT},
            {"BYTES", ODBC_SQL_VARBINARY},
            {"STRING", ODBC_SQL_VARCHAR},
            {"GEOGRAPHY", ODBC_SQL_VARCHAR},
            {"INTERVAL", ODBC_SQL_VARCHAR},
            {"JSON", ODBC_SQL_VARCHAR},
            {"ARRAY", ODBC_SQL_VARCHAR},
            {"STRUCT", ODBC_SQL_VARCHAR},
            {"INTEGER", ODBC_SQL_BIGINT},
            {"INT64", ODBC_SQL_BIGINT},
            {"FLOAT", ODBC_SQL_DOUBLE},
            {"FLOAT64", ODBC_SQL_DOUBLE},
            {"NUMERIC", ODBC_SQL_NUMERIC},
            {"BIGNUMERIC", ODBC_SQL_NUMERIC},
            {"DATE", ODBC_SQL_TYPE_DATE},
            {"TIME", ODBC_SQL_TYPE_TIME},
            {"DATETIME", ODBC_SQL_TYPE_TIMESTAMP},
            {"TIMESTAMP", ODBC_SQL_TYPE_TIMESTAMP},
        }};

        // Many codes share one value, and the dialect flag matters only for integers and
        // floating-point types: SQL_INTEGER gives CV_INT64 with the flag set and CV_INTEGER
        // without it.
        CorvalynDatatype FromSqlType(std::int16_t in_sqlType, bool in_standardNames)
        {
            switch (in_sqlType)
            {
                case ODBC_SQL_CHAR:
                case ODBC_SQL_VARCHAR:
                case ODBC_SQL_LONGVARCHAR:
                case ODBC_SQL_WCHAR:
                case ODBC_SQL_WVARCHAR:
                case ODBC_SQL_WLONGVARCHAR:
                    return CV_STRING;
                case ODBC_SQL_BIT:
                    return CV_BOOL;
                case ODBC_SQL_TINYINT:
                case ODBC_SQL_SMALLINT:
                case ODBC_SQL_INTEGER:
                case ODBC_SQL_BIGINT:
                    return in_standardNames ? CV_INT64 : CV_INTEGER;
                case ODBC_SQL_REAL:
                case ODBC_SQL_FLOAT:
                case ODBC_SQL_DOUBLE:
                    return in_standardNames ? CV_FLOAT64 : CV_FLOAT;
                case ODBC_SQL_BINARY:
                case ODBC_SQL_VARBINARY:
                case ODBC_SQL_LONGVARBINARY:
                    return CV_BYTES;
                // BIGNUMERIC is never chosen, although its columns are reported as SQL_NUMERIC
                // too.
                case ODBC_SQL_DECIMAL:
                case ODBC_SQL_NUMERIC:
                    return CV_NUMERIC;
                case ODBC_SQL_DATE:
                case ODBC_SQL_TYPE_DATE:
                    return CV_DATE;
                case ODBC_SQL_TIME:
                case ODBC_SQL_TYPE_TIME:
                    return CV_TIME;
                // DATETIME and TIMESTAMP columns share one SQL type, so the code alone cannot tell
                // them apart; it is always sent as TIMESTAMP.
                case ODBC_SQL_TIMESTAMP:
                case ODBC_SQL_TYPE_TIMESTAMP:
                    return CV_TIMESTAMP;
                default:
                    return CV_INVALID;
            }
        }
    }

    KCVDatatype::KCVDatatype(CorvalynDatatype in_value) : KAbstractEnumType(in_value) {}

    KCVDatatype::KCVDatatype(const std::string& in_name) : KAbstractEnumType(GetDatatypeFromName(in_name)) {}

    // An unmapped code does not fail here: the object holds CV_INVALID and its name reads
    // "INVALID".
    KCVDatatype::KCVDatatype(std::int16_t in_sqlType, bool in_standardNames)
        : KAbstractEnumType(FromSqlType(in_sqlType, in_standardNames))
    {
    }

    CorvalynDatatype KCVDatatype::GetDatatypeFromName(const std::string& in_name)
    {
        // The text "INVALID" has a row as well, so it is accepted and gives CV_INVALID, while
        // "int64" in lower case matches nothing.
        for (const auto& [value, name] : NameRows())
        {
            if (name == in_name)
            {
                return value;
            }
        }
        ThrowInvalidMapKey();
    }

    const std::string& KCVDatatype::ToString() const
    {
        // The reference points into the constant table, not into this object, so it may outlive
        // the object.
        return LookUpRow(NameRows(), m_value);
    }

    const std::string& GetDatatypeNameFromSqlType(std::int16_t in_sqlType)
    {
        // Values are sent under the standard names whatever the dialect.
        const CorvalynDatatype value = FromSqlType(in_sqlType, true);
        // This test has to precede the lookup: CV_INVALID has a row, so the lookup would succeed
        // and "INVALID" would go out as a type name.
        if (CV_INVALID != value)
        {
            return LookUpRow(NameRows(), value);
        }
        DROVO_THROW(MakeError(KMessage::UnknownType, {GetSqlTypeNameConstant(in_sqlType)}));
    }

    std::int16_t GetSqlTypeFromDatatypeName(const std::string& in_name, bool in_odbc3DateTimes)
    {
        for (const auto& [name, sqlType] : s_sqlTypeOfName)
        {
            if (name != in_name)
            {
                continue;
            }
            if (in_odbc3DateTimes)
            {
                return sqlType;
            }
            // Only the three date-time codes differ between the ODBC versions: "DATE" becomes
            // SQL_DATE here, while "INT64" stays SQL_BIGINT.
            switch (sqlType)
            {
                case ODBC_SQL_TYPE_DATE:
                    return ODBC_SQL_DATE;
                case ODBC_SQL_TYPE_TIME:
                    return ODBC_SQL_TIME;
                case ODBC_SQL_TYPE_TIMESTAMP:
                    return ODBC_SQL_TIMESTAMP;
                default:
                    return sqlType;
            }
        }
        // Reached when no row matches, so a column of an unfamiliar type is still described, as
        // text.
        return ODBC_SQL_VARCHAR;
    }
}
