// The bulk builders of the source SQL types 45..50.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/BitToC.h"
#include "Support/TypedDataWrapper/Conversions/ExactToC.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        // Rows follow the type codes 45..50, as the lookup subtracts 45. A cell is filled only if
        // the conversion headers above define its functor type. The NUMERIC and DECIMAL rows have
        // no builder for ZIV_C_LONG, which their column masks leave out.
        constexpr std::array<BulkBuilderRow, 6> ROWS = {
            MakeBulkBuilderRow<ZIV_SQL_BIT>(),       MakeBulkBuilderRow<ZIV_SQL_BINARY>(),
            MakeBulkBuilderRow<ZIV_SQL_VARBINARY>(), MakeBulkBuilderRow<ZIV_SQL_LONGVARBINARY>(),
            MakeBulkBuilderRow<ZIV_SQL_NUMERIC>(),   MakeBulkBuilderRow<ZIV_SQL_DECIMAL>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder45To50(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        // Rejects codes that would index outside the 6 rows or the 38 columns.
        if ((in_sqlType < ZIV_SQL_BIT) || (ZIV_SQL_DECIMAL < in_sqlType) || (in_cType < 0) ||
            (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        // NUMERIC, type 49, reads row 49 - 45 = 4.
        return ROWS[static_cast<std::size_t>(in_sqlType - ZIV_SQL_BIT)][static_cast<std::size_t>(in_cType)];
    }
}
