// The bulk builders of the source SQL types 61..80.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        constexpr std::array<BulkBuilderRow, 20> ROWS = {
            MakeBulkBuilderRow<61>(),
            MakeBulkBuilderRow<62>(),
            MakeBulkBuilderRow<63>(),
            MakeBulkBuilderRow<64>(),
            MakeBulkBuilderRow<65>(),
            MakeBulkBuilderRow<66>(),
            MakeBulkBuilderRow<67>(),
            MakeBulkBuilderRow<68>(),
            MakeBulkBuilderRow<69>(),
            MakeBulkBuilderRow<70>(),
            MakeBulkBuilderRow<71>(),
            MakeBulkBuilderRow<72>(),
            MakeBulkBuilderRow<73>(),
            MakeBulkBuilderRow<74>(),
            MakeBulkBuilderRow<75>(),
            MakeBulkBuilderRow<76>(),
            MakeBulkBuilderRow<77>(),
            MakeBulkBuilderRow<78>(),
            MakeBulkBuilderRow<79>(),
            MakeBulkBuilderRow<80>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder61To80(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        if ((in_sqlType < 61) || (80 < in_sqlType) || (in_cType < 0) || (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        return ROWS[static_cast<std::size_t>(in_sqlType - 61)][static_cast<std::size_t>(in_cType)];
    }
}
