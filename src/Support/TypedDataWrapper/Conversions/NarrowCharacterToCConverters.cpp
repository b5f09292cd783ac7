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
        // N is 1, 2 or 4, matching the Identity kinds below. The single bound argument is the
        // target capacity, fixed when the converter is created.
        template <std::uint8_t N>
        using IdentityCopyConverter =
            CapacityBoundSqlToCConverter<CharToCharIdentEncCvtFunctor<N>, std::tuple<std::int64_t>, 0>;

        // Make receives the address of the text-to-text creator, which is defined further down and
        // so must already be declared at this point.
        constexpr auto NARROW_CHARACTER_CREATORS =
            SqlToCCreatorRows<ZIV_SQL_CHAR, ZIV_SQL_LONGVARCHAR>::Make(&CreateCharacterCopyConverter);
        static_assert(104 == NARROW_CHARACTER_CREATORS.size());
    }

    // Picks the converter from the two encodings alone; the flags are not used. Both metadata
    // pointers are dereferenced without a test and must not be null. The new converter is handed
    // to the caller in the AutoPtr.
    AutoPtr<ISqlToCConverter> CreateCharacterCopyConverter(SqlTypeMetadata* in_sourceMetadata,
                                                           SqlCTypeMetadata* in_targetMetadata,
                                                           IConversionFlagsSource* /* in_flags */)
    {
        const EncodingType sourceEncoding = in_sourceMetadata->GetEncoding();
        const EncodingType targetEncoding = in_targetMetadata->GetEncoding();
        // The identity copies capture the capacity (the transcoder reads the current one per value).
        const std::tuple<std::int64_t> capacity(GetTargetCapacity(*in_targetMetadata));
        switch (GetCharacterCopyKind(sourceEncoding, targetEncoding))
        {
            case CharacterCopyKind::Transcode:
                // Gets both encodings but not the captured capacity, so only the identity copies
                // depend on the value read above.
                return AutoPtr<ISqlToCConverter>(
                    new SqlToCConverter<CharToFromWCharCvtFunctor>(sourceEncoding, targetEncoding));
            case CharacterCopyKind::Identity1:
                return AutoPtr<ISqlToCConverter>(new IdentityCopyConverter<1>(capacity));
            case CharacterCopyKind::Identity2:
                return AutoPtr<ISqlToCConverter>(new IdentityCopyConverter<2>(capacity));
            case CharacterCopyKind::Identity4:
                // Leaves the switch for the return below it, which also gives the function a
                // result on the path where no case matches.
                break;
        }
        // Reached through Identity4; a new kind added to the enumeration without a case of its own
        // would also end up here.
        return AutoPtr<ISqlToCConverter>(new IdentityCopyConverter<4>(capacity));
    }

    std::span<const SqlToCCreatorEntry> GetNarrowCharacterToCCreators()
    {
        // The view points into the static table and stays valid after the call.
        return NARROW_CHARACTER_CREATORS;
    }
}
