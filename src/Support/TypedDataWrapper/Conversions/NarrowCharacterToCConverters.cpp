// The SQL-to-C converters of the narrow character sources CHAR, VARCHAR and LONGVARCHAR, and the
// text-to-text converter that every character source shares.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCCreatorRows.h"

namespace Drovo::Support
{
namespace
{
    constexpr auto CREATORS =
        SqlToCCreatorRows<ZIV_SQL_CHAR, ZIV_SQL_LONGVARCHAR>::Make(&CreateCharacterCopyConverter);
    static_assert(104 == CREATORS.size());
}

AutoPtr<ISqlToCConverter> CreateCharacterCopyConverter(SqlTypeMetadata* in_sourceMetadata,
                                                       SqlCTypeMetadata* in_targetMetadata,
                                                       IConversionFlagsSource* /* in_flags */)
{
    const EncodingType sourceEncoding = in_sourceMetadata->GetEncoding();
    const EncodingType targetEncoding = in_targetMetadata->GetEncoding();
    switch (GetCharacterCopyKind(sourceEncoding, targetEncoding))
    {
        case CharacterCopyKind::Transcode:
            return AutoPtr<ISqlToCConverter>(
                new SqlToCConverter<CharToFromWCharCvtFunctor>(sourceEncoding, targetEncoding));
        case CharacterCopyKind::Identity1:
            return AutoPtr<ISqlToCConverter>(
                new SqlToCConverter<CharToCharIdentEncCvtFunctor<1>>(GetTargetCapacity(*in_targetMetadata)));
        case CharacterCopyKind::Identity2:
            return AutoPtr<ISqlToCConverter>(
                new SqlToCConverter<CharToCharIdentEncCvtFunctor<2>>(GetTargetCapacity(*in_targetMetadata)));
        case CharacterCopyKind::Identity4:
            break;
    }
    return AutoPtr<ISqlToCConverter>(
        new SqlToCConverter<CharToCharIdentEncCvtFunctor<4>>(GetTargetCapacity(*in_targetMetadata)));
}

std::span<const SqlToCCreatorEntry> GetNarrowCharacterToCCreators()
{
    return CREATORS;
}
}
