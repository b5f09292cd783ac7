// The SQL-to-C converters of the integer sources SINTEGER .. UBIGINT.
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
        // Built at compile time from the two bounding type codes, so the table needs no
        // initialisation at program start.
        constexpr auto LARGE_INTEGER_CREATORS = SqlToCCreatorRows<ZIV_SQL_SINTEGER, ZIV_SQL_UBIGINT>::Make();
        // Pins the number of source and target pairs: a row gained or lost through a change in the
        // row builder or the type codes stops the build.
        static_assert(123 == LARGE_INTEGER_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetLargeIntegerToCCreators()
    {
        // The span refers to the static table and copies nothing, so it stays valid for the whole
        // run.
        return LARGE_INTEGER_CREATORS;
    }
}
