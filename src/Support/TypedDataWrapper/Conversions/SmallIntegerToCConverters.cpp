// The SQL-to-C converters of the integer sources STINYINT .. USMALLINT.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInteger.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        // Built at compile time, so the table does not depend on the order of start-up code.
        constexpr auto SMALL_INTEGER_CREATORS = SqlToCCreatorRows<ZIV_SQL_STINYINT, ZIV_SQL_USMALLINT>::Make();
        // Stops the build when a cell is added or dropped without this count being changed too.
        static_assert(124 == SMALL_INTEGER_CREATORS.size());
    }

    // The span refers to a table of static lifetime, so callers may keep it and own nothing.
    std::span<const SqlToCCreatorEntry> GetSmallIntegerToCCreators()
    {
        return SMALL_INTEGER_CREATORS;
    }
}
