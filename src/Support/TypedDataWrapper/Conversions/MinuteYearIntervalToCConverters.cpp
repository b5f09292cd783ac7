// The SQL-to-C converters of the interval types MINUTE .. YEAR TO MONTH.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        // The two template arguments bound the source types by code, so renumbering the SQL
        // interval codes can change which rows end up here.
        constexpr auto MINUTE_YEAR_INTERVAL_CREATORS = SqlToCCreatorRows<ZIV_SQL_INTERVAL_MINUTE, ZIV_SQL_INTERVAL_YEAR_TO_MONTH>::Make();
        // Makes such a change visible at compile time when it alters the row count.
        static_assert(104 == MINUTE_YEAR_INTERVAL_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetMinuteYearIntervalToCCreators()
    {
        // Returns a view of the constant table; the caller owns nothing.
        return MINUTE_YEAR_INTERVAL_CREATORS;
    }
}
