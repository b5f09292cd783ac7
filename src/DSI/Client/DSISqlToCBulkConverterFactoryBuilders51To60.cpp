// The bulk builders of the source SQL types 51..60.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInteger.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        constexpr std::array<BulkBuilderRow, 10> ROWS = {
            MakeBulkBuilderRow<51>(),
            MakeBulkBuilderRow<52>(),
            MakeBulkBuilderRow<53>(),
            MakeBulkBuilderRow<54>(),
            MakeBulkBuilderRow<55>(),
            MakeBulkBuilderRow<56>(),
            MakeBulkBuilderRow<57>(),
            MakeBulkBuilderRow<58>(),
            MakeBulkBuilderRow<59>(),
            MakeBulkBuilderRow<60>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder51To60(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        if ((in_sqlType < 51) || (60 < in_sqlType) || (in_cType < 0) || (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        return ROWS[static_cast<std::size_t>(in_sqlType - 51)][static_cast<std::size_t>(in_cType)];
    }
}
