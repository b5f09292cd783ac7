// The SQL-to-C converters of the wide character sources WCHAR, WVARCHAR and WLONGVARCHAR.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr auto WIDE_CHARACTER_CREATORS =
            SqlToCCreatorRows<ZIV_SQL_WCHAR, ZIV_SQL_WLONGVARCHAR>::Make(&CreateCharacterCopyConverter);
        // The entry count is checked at compile time, so a change in the rows that adds or drops a
        // pair stops the build here.
        static_assert(102 == WIDE_CHARACTER_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetWideCharacterToCCreators()
    {
        // The span refers to a constexpr array of static storage, so callers may keep it without
        // owning or copying the entries.
        return WIDE_CHARACTER_CREATORS;
    }
}
