// The bulk builders of the source SQL types 61..80.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        // The position in this list is the lookup key, so a type may not be moved or left out
        // without shifting the rows after it. The interval types stand in the order of their type
        // numbers, not by size: MONTH comes between MINUTE_TO_SECOND and SECOND. ZIV_SQL_GUID is
        // at index 17 and ZIV_SQL_CUSTOM closes the table at index 19.
        constexpr std::array<BulkBuilderRow, 20> ROWS = {
            MakeBulkBuilderRow<ZIV_SQL_DOUBLE>(),
            MakeBulkBuilderRow<ZIV_SQL_TYPE_DATE>(),
            MakeBulkBuilderRow<ZIV_SQL_TYPE_TIME>(),
            MakeBulkBuilderRow<ZIV_SQL_TYPE_TIMESTAMP>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_DAY>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_DAY_TO_MINUTE>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_HOUR>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_HOUR_TO_SECOND>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_MINUTE>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_MONTH>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_SECOND>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_YEAR>(),
            MakeBulkBuilderRow<ZIV_SQL_INTERVAL_YEAR_TO_MONTH>(),
            MakeBulkBuilderRow<ZIV_SQL_GUID>(),
            MakeBulkBuilderRow<ZIV_SQL_NOTYPE>(),
            MakeBulkBuilderRow<ZIV_SQL_CUSTOM>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder61To80(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        // A type outside this table, or a C type that is negative or not below
        // BULK_BUILDER_COLUMNS, gets a null builder instead of an exception, so the caller has to
        // test the result before calling it.
        if ((in_sqlType < ZIV_SQL_DOUBLE) || (ZIV_SQL_CUSTOM < in_sqlType) || (in_cType < 0) ||
            (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        // The first type is subtracted to make the row index start at zero: ZIV_SQL_DOUBLE gives 0
        // and ZIV_SQL_TYPE_DATE gives 1.
        return ROWS[static_cast<std::size_t>(in_sqlType - ZIV_SQL_DOUBLE)][static_cast<std::size_t>(in_cType)];
    }
}
