// The SQL-to-C converters of REAL, FLOAT and DOUBLE.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        // This table is built at compile time.
        constexpr auto APPROX_CREATORS = SqlToCCreatorRows<ZIV_SQL_REAL, ZIV_SQL_DOUBLE>::Make();
        // The count pins the table at 93 entries, so a pair added or lost stops the build.
        static_assert(93 == APPROX_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetApproxToCCreators()
    {
        // The span only views the table, which lives as long as the program.
        return APPROX_CREATORS;
    }
}
