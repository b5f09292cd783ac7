// The SQL-to-C converters of BIT, the binary types, DATE, TIME, TIMESTAMP and GUID.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/BitToC.h"
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
    namespace
    {
        // Three separate stretches of SQL types are joined into one array at compile time. GUID is
        // named as both ends because its stretch holds a single type.
        constexpr auto BIT_BINARY_DATE_TIME_GUID_CREATORS =
            JoinSqlToCEntries(SqlToCCreatorRows<ZIV_SQL_BIT, ZIV_SQL_LONGVARBINARY>::Make(),
                              SqlToCCreatorRows<ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_TIMESTAMP>::Make(),
                              SqlToCCreatorRows<ZIV_SQL_GUID, ZIV_SQL_GUID>::Make());
        // The count covers all three parts together, so a pair added or lost in one of them stops
        // the build until the number is updated.
        static_assert(60 == BIT_BINARY_DATE_TIME_GUID_CREATORS.size());
    }

    std::span<const SqlToCCreatorEntry> GetBitBinaryDateTimeGuidToCCreators()
    {
        // The span refers to the constant table and stays valid for the whole run; the caller owns
        // nothing.
        return BIT_BINARY_DATE_TIME_GUID_CREATORS;
    }
}
