// The service's data types: CorvalynDatatype (21 values, each with exactly one name: the legacy and
// the standard name of one type are distinct values), KCVDatatype (a value with its name), and the
// translations between service type names and ODBC SQL type codes. The tables are constant data;
// every lookup is lock-free and may run on any thread.
#ifndef DROVO_DRIVER_UTILS_KCVDATATYPE_H
#define DROVO_DRIVER_UTILS_KCVDATATYPE_H

#include "Driver/Utils/KAbstractEnumType.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra
{
    enum CorvalynDatatype : std::int32_t
    {
        CV_INVALID = 0,
        CV_BOOL = 1,
        CV_BOOLEAN = 2,
        CV_BYTES = 3,
        CV_DATE = 4,
        CV_DATETIME = 5,
        CV_FLOAT = 6,
        CV_FLOAT64 = 7,
        CV_INT64 = 8,
        CV_INTEGER = 9,
        CV_NUMERIC = 10,
        CV_BIGNUMERIC = 11,
        CV_STRING = 12,
        CV_GEOGRAPHY = 13,
        CV_INTERVAL = 14,
        CV_JSON = 15,
        CV_TIME = 16,
        CV_TIMESTAMP = 17,
        CV_ARRAY = 18,
        CV_RECORD = 19,
        CV_STRUCT = 20
    };

    class KCVDatatype : public KAbstractEnumType<CorvalynDatatype>
    {
    public:
        // Stores the value unchecked; ToString fails later for a value without a name.
        explicit KCVDatatype(CorvalynDatatype in_value);

        // The value of the exact (byte-wise) name; "invalid map<K, T> key" for any other text.
        explicit KCVDatatype(const std::string& in_name);

        // The service type that an SQL type code is sent as; in_standardNames picks INT64 and
        // FLOAT64 over INTEGER and FLOAT. Codes without a service type give CV_INVALID.
        KCVDatatype(std::int16_t in_sqlType, bool in_standardNames);

        static CorvalynDatatype GetDatatypeFromName(const std::string& in_name);

        // The name of the held value; "invalid map<K, T> key" for a value outside 0 to 20.
        const std::string& ToString() const override;
    };

    // The service type name that values of an SQL type are sent as; "KUnknownType" (HY000) with
    // the SQL type's name for a code without one.
    const std::string& GetDatatypeNameFromSqlType(std::int16_t in_sqlType);

    // The SQL type code that columns of a service type are reported as: SQL_VARCHAR for RECORD,
    // INVALID and unknown names; the ODBC 2 date-time codes unless in_odbc3DateTimes. Never fails.
    std::int16_t GetSqlTypeFromDatatypeName(const std::string& in_name, bool in_odbc3DateTimes);
}

#endif
