// The C structures the functors write, in their ODBC layouts (from the driver manager's own
// headers), with their sizes pinned so that a layout change fails to build.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTORCSTRUCTS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTORCSTRUCTS_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <sqltypes.h>

namespace Drovo::Support
{
    // Numeric: precision, scale, sign (1 positive, 0 negative), 16 little-endian value bytes.
    using CNumericStruct = SQL_NUMERIC_STRUCT;
    using CDateStruct = SQL_DATE_STRUCT;
    using CTimeStruct = SQL_TIME_STRUCT;
    using CTimestampStruct = SQL_TIMESTAMP_STRUCT;
    using CGuidStruct = SQLGUID;
    // Interval: interval_type 1..13 in ODBC order (YEAR .. MINUTE TO SECOND), interval_sign,
    // then year_month or day_second fields as 32-bit values.
    using CIntervalStruct = SQL_INTERVAL_STRUCT;

    static_assert(sizeof(CNumericStruct) == SQLTOC_NUMERIC_STRUCT_SIZE);
    static_assert(sizeof(CDateStruct) == SQLTOC_DATE_STRUCT_SIZE);
    static_assert(sizeof(CTimeStruct) == SQLTOC_TIME_STRUCT_SIZE);
    static_assert(sizeof(CTimestampStruct) == SQLTOC_TIMESTAMP_STRUCT_SIZE);
    static_assert(sizeof(CGuidStruct) == SQLTOC_GUID_SIZE);
    static_assert(sizeof(CIntervalStruct) == SQLTOC_INTERVAL_STRUCT_SIZE);
}

#endif
