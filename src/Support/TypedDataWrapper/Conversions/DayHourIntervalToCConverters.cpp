// The SQL-to-C converters of the interval types DAY .. HOUR TO SECOND.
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
        // Built at compile time with static storage, so a span over it stays valid for the whole
        // program run.
        constexpr auto DAY_HOUR_INTERVAL_CREATORS = SqlToCCreatorRows<ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_HOUR_TO_SECOND>::Make();
        // Adding or dropping a pair in the rows stops the build here until this count is changed
        // as well.
        static_assert(115 == DAY_HOUR_INTERVAL_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetDayHourIntervalToCCreators()
    {
        return DAY_HOUR_INTERVAL_CREATORS;
    }
}
