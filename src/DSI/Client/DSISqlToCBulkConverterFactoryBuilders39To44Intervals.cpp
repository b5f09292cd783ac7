// The bulk builders of the character source types 39..44 bound as interval C types.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        // One row for each source type, in code order from 39 to 44, because the lookup below
        // indexes by the type minus 39.
        constexpr std::array<BulkBuilderRow, 6> ROWS = {
            MakeBulkBuilderRow<39, IntervalBulkColumns>(), MakeBulkBuilderRow<40, IntervalBulkColumns>(),
            MakeBulkBuilderRow<41, IntervalBulkColumns>(), MakeBulkBuilderRow<42, IntervalBulkColumns>(),
            MakeBulkBuilderRow<43, IntervalBulkColumns>(), MakeBulkBuilderRow<44, IntervalBulkColumns>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder39To44Intervals(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        // The C type gets no separate bounds check, so the column index below relies on
        // IsIntervalC turning away codes outside the row.
        if ((in_sqlType < 39) || (44 < in_sqlType) || !IsIntervalC(in_cType))
        {
            return nullptr;
        }
        // SQL type 41 reads row 2; the column is the C type code unchanged.
        return ROWS[static_cast<std::size_t>(in_sqlType - 39)][static_cast<std::size_t>(in_cType)];
    }
}
