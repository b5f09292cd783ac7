// The bulk builders of the source SQL types 39..44.
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"

#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"

namespace Drovo::DSI::Impl
{
    namespace
    {
        // Equal encodings copy code units as they stand; any difference (even of byte order
        // between two encodings of the same width) needs the transcoding functor.
        Support::AutoPtr<Support::ISqlToCBulkConverter> BuildCharacterCopy(DSIConnection& /* in_connection */,
                                                                           const Support::SqlTypeMetadata& in_sqlMeta,
                                                                           const Support::SqlCTypeMetadata& in_cMeta)
        {
            using Support::AutoPtr;
            using Support::ISqlToCBulkConverter;
            using Support::SqlToCBulkConverter;
            const Support::EncodingType sourceEncoding = in_sqlMeta.GetEncoding();
            const Support::EncodingType targetEncoding = in_cMeta.GetEncoding();
            // Must be decided first, since the copies below move code units without looking at
            // their encoding. The transcoding functor takes the two encodings and no target
            // capacity.
            if (sourceEncoding != targetEncoding)
            {
                return AutoPtr<ISqlToCBulkConverter>(
                    new SqlToCBulkConverter<Support::CharToFromWCharCvtFunctor, 0>(sourceEncoding, targetEncoding));
            }
            const std::int64_t elementLength = Support::GetTargetCapacity(in_cMeta);
            // The encodings are equal at this point, so the source's code unit width holds for the
            // target too. The width is a template argument of the copy functor, so the runtime
            // value has to be turned into one of three instantiations; UTF-16, with 2 bytes per
            // unit, takes the second.
            switch (Support::EncodingInfo::GetNumBytesInCodeUnit(sourceEncoding))
            {
                case 1:
                    return AutoPtr<ISqlToCBulkConverter>(
                        new SqlToCBulkConverter<Support::CharToCharIdentEncCvtFunctor<1>, 0>(elementLength));
                case 2:
                    return AutoPtr<ISqlToCBulkConverter>(
                        new SqlToCBulkConverter<Support::CharToCharIdentEncCvtFunctor<2>, 0>(elementLength));
                default:
                    // The width function answers only 1, 2 or 4.
                    return AutoPtr<ISqlToCBulkConverter>(
                        new SqlToCBulkConverter<Support::CharToCharIdentEncCvtFunctor<4>, 0>(elementLength));
            }
        }

        // The index is the SQL type minus 39, so the rows must stay in the order of the type
        // codes. Cells are settled at compile time: one whose functor type is not defined by the
        // conversion headers included above becomes null without any error, so dropping an include
        // can silently remove converters. The character copy cells are null here as well and are
        // served by GetCharacterCopyBuilder.
        constexpr std::array<BulkBuilderRow, 6> ROWS = {
            MakeBulkBuilderRow<ZIV_SQL_CHAR>(),        MakeBulkBuilderRow<ZIV_SQL_VARCHAR>(),
            MakeBulkBuilderRow<ZIV_SQL_LONGVARCHAR>(), MakeBulkBuilderRow<ZIV_SQL_WCHAR>(),
            MakeBulkBuilderRow<ZIV_SQL_WVARCHAR>(),    MakeBulkBuilderRow<ZIV_SQL_WLONGVARCHAR>(),
        };
    }

    SqlToCBulkBuilderFunc GetBulkBuilder39To44(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        // Checks the full range itself instead of relying on the caller's dispatch, since both
        // codes are used as indexes below.
        if ((in_sqlType < ZIV_SQL_CHAR) || (ZIV_SQL_WLONGVARCHAR < in_sqlType) || (in_cType < 0) ||
            (BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        // SQL type 42 with C type 5 reads ROWS[3][5]. The result may still be null when the cell
        // has no builder.
        return ROWS[static_cast<std::size_t>(in_sqlType - ZIV_SQL_CHAR)][static_cast<std::size_t>(in_cType)];
    }

    // Hands out BuildCharacterCopy, which has internal linkage and can be reached from other units
    // only through this pointer. One builder serves all character copy pairs, because it picks the
    // functor from the encodings in the metadata and not from the type codes.
    SqlToCBulkBuilderFunc GetCharacterCopyBuilder()
    {
        return &BuildCharacterCopy;
    }
}
