// The bulk builders of the source SQL types 51..60.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInteger.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        // Built at compile time, one row for each source type. A row's position is its type's
        // distance from ZIV_SQL_STINYINT, so the order must follow the type numbers:
        // ZIV_SQL_SSMALLINT, the third entry, is found at index 2.
        constexpr std::array<BulkBuilderRow, 10> ROWS = {
            MakeBulkBuilderRow<ZIV_SQL_STINYINT>(),  MakeBulkBuilderRow<ZIV_SQL_UTINYINT>(),
            MakeBulkBuilderRow<ZIV_SQL_SSMALLINT>(), MakeBulkBuilderRow<ZIV_SQL_USMALLINT>(),
            MakeBulkBuilderRow<ZIV_SQL_SINTEGER>(),  MakeBulkBuilderRow<ZIV_SQL_UINTEGER>(),
            MakeBulkBuilderRow<ZIV_SQL_SBIGINT>(),   MakeBulkBuilderRow<ZIV_SQL_UBIGINT>(),
            MakeBulkBuilderRow<ZIV_SQL_REAL>(),      MakeBulkBuilderRow<ZIV_SQL_FLOAT>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder51To60(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        // Both indexes are checked as signed numbers before the casts below; a negative one would
        // otherwise turn into a huge size_t, and the array's operator[] does no range check.
        // ZIV_SQL_FLOAT is the last row, index 9.
        if ((in_sqlType < ZIV_SQL_STINYINT) || (ZIV_SQL_FLOAT < in_sqlType) || (in_cType < 0) ||
            (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        return ROWS[static_cast<std::size_t>(in_sqlType - ZIV_SQL_STINYINT)][static_cast<std::size_t>(in_cType)];
    }
}
