// The ODBC 3 SQL data-type codes as the typed-data layer uses them, named apart from the ODBC
// headers' SQL_* macros so that this layer needs no ODBC header.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ODBCSQLTYPES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ODBCSQLTYPES_H

#include <cstdint>

namespace Drovo::Support
{
    // Since 0 means unknown, a zero-initialised type code already reads as "no type determined".
    inline constexpr std::int16_t ODBC_SQL_UNKNOWN_TYPE = 0;
    inline constexpr std::int16_t ODBC_SQL_CHAR = 1;
    inline constexpr std::int16_t ODBC_SQL_NUMERIC = 2;
    inline constexpr std::int16_t ODBC_SQL_DECIMAL = 3;
    inline constexpr std::int16_t ODBC_SQL_INTEGER = 4;
    inline constexpr std::int16_t ODBC_SQL_SMALLINT = 5;
    inline constexpr std::int16_t ODBC_SQL_FLOAT = 6;
    inline constexpr std::int16_t ODBC_SQL_REAL = 7;
    inline constexpr std::int16_t ODBC_SQL_DOUBLE = 8;
    // DATETIME and DATE share the value 9: ODBC 3 uses it for the general datetime type, ODBC 2
    // for a date. A switch can name only one of the two, because duplicate case labels do not
    // compile.
    inline constexpr std::int16_t ODBC_SQL_DATETIME = 9;
    inline constexpr std::int16_t ODBC_SQL_DATE = 9;
    // The same sharing as at 9: the value 10 alone cannot tell an interval from an ODBC 2 time.
    inline constexpr std::int16_t ODBC_SQL_INTERVAL = 10;
    inline constexpr std::int16_t ODBC_SQL_TIME = 10;
    inline constexpr std::int16_t ODBC_SQL_TIMESTAMP = 11;
    inline constexpr std::int16_t ODBC_SQL_VARCHAR = 12;
    // The ODBC 3 concise codes are the general code 9 followed by a subcode: 1 date, 2 time, 3
    // timestamp, hence 91 to 93.
    inline constexpr std::int16_t ODBC_SQL_TYPE_DATE = 91;
    inline constexpr std::int16_t ODBC_SQL_TYPE_TIME = 92;
    inline constexpr std::int16_t ODBC_SQL_TYPE_TIMESTAMP = 93;
    // The codes from here to GUID are negative, so the type must stay signed; -1 kept in an
    // unsigned 16-bit field would read as 65535.
    inline constexpr std::int16_t ODBC_SQL_LONGVARCHAR = -1;
    inline constexpr std::int16_t ODBC_SQL_BINARY = -2;
    inline constexpr std::int16_t ODBC_SQL_VARBINARY = -3;
    inline constexpr std::int16_t ODBC_SQL_LONGVARBINARY = -4;
    inline constexpr std::int16_t ODBC_SQL_BIGINT = -5;
    inline constexpr std::int16_t ODBC_SQL_TINYINT = -6;
    inline constexpr std::int16_t ODBC_SQL_BIT = -7;
    // No fixed offset leads from a narrow type to its wide one: 1, 12 and -1 pair with -8, -9 and
    // -10.
    inline constexpr std::int16_t ODBC_SQL_WCHAR = -8;
    inline constexpr std::int16_t ODBC_SQL_WVARCHAR = -9;
    inline constexpr std::int16_t ODBC_SQL_WLONGVARCHAR = -10;
    inline constexpr std::int16_t ODBC_SQL_GUID = -11;
    // Interval codes are 100 plus the interval subcode and run without gaps from 101 to 113; 101
    // to 106 have a single field, 107 to 113 span several.
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_YEAR = 101;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_MONTH = 102;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_DAY = 103;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_HOUR = 104;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_MINUTE = 105;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_SECOND = 106;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_YEAR_TO_MONTH = 107;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_DAY_TO_HOUR = 108;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_DAY_TO_MINUTE = 109;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_DAY_TO_SECOND = 110;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_HOUR_TO_MINUTE = 111;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_HOUR_TO_SECOND = 112;
    inline constexpr std::int16_t ODBC_SQL_INTERVAL_MINUTE_TO_SECOND = 113;
}

#endif
