// The SQL-to-C converters of NUMERIC and DECIMAL.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/ExactToC.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        // The table is built at compile time for both source types; a creator row gained or lost
        // changes its size and stops the build at the assertion below.
        constexpr auto EXACT_CREATORS = SqlToCCreatorRows<ZIV_SQL_NUMERIC, ZIV_SQL_DECIMAL>::Make();
        static_assert(62 == EXACT_CREATORS.size());
    }

    // The span views a constexpr array with static storage, so callers may keep it.
    std::span<const SqlToCCreatorEntry> GetExactToCCreators()
    {
        return EXACT_CREATORS;
    }
}
