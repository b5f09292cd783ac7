/*
 * Moves bytes between application buffers and SQL targets for the functors of several source
 * families. Problems with a value's size or range go to the listener and the functor returns
 * normally, while a negative source length is thrown and ends the conversion. The functions keep
 * no state and rely on the caller for the target's capacity or width.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"

#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <sqltypes.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    // Does no range check; the caller must have compared the value with m_min and m_max, since 300
    // stored in one byte would become 44.
    void StoreCToSqlInteger(std::uint64_t in_bits, const CToSqlIntegerTarget& in_target, void* out_target)
    {
        switch (in_target.m_size)
        {
            case 1:
            {
                // Keeping the low bits preserves negative values: -2 arrives as 0xFFFFFFFFFFFFFFFE
                // and is stored as 0xFE, which is -2 in a signed byte.
                const std::uint8_t stored = static_cast<std::uint8_t>(in_bits);
                std::memcpy(out_target, &stored, sizeof(stored));
                break;
            }
            case 2:
            {
                const std::uint16_t stored = static_cast<std::uint16_t>(in_bits);
                std::memcpy(out_target, &stored, sizeof(stored));
                break;
            }
            case 4:
            {
                const std::uint32_t stored = static_cast<std::uint32_t>(in_bits);
                std::memcpy(out_target, &stored, sizeof(stored));
                break;
            }
            default:
                std::memcpy(out_target, &in_bits, sizeof(in_bits));
                break;
        }
    }

    ZIVExactNumericType ReadCNumericValue(const void* in_source, std::int16_t in_scale)
    {
        // Every member of the structure is byte-sized, so the cast works at any buffer offset.
        const SQL_NUMERIC_STRUCT* numeric = static_cast<const SQL_NUMERIC_STRUCT*>(in_source);
        return ZIVExactNumericType(numeric->val, SQL_MAX_NUMERIC_LEN, 1 == numeric->sign, in_scale, true);
    }

    bool WriteAsciiAsCodeUnits(const char* in_text, std::int32_t in_count, void* out_target, std::int64_t in_capacity,
                               EncodingType in_encoding)
    {
        // Clamped before the narrowing cast, because a capacity of 4294967295 would otherwise turn
        // into -1.
        const std::int32_t capacity = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(in_capacity, 0, std::numeric_limits<std::int32_t>::max()));
        return Platform::GetPlatform()->GetWStringConverter()->ConvertFromASCIIString(in_text, in_count, out_target,
                                                                                      capacity, in_encoding, false);
    }

    void CheckCToSqlSourceLength(std::int64_t in_sourceLength)
    {
        // Zero passes, as the length of an empty value.
        if (in_sourceLength < 0)
        {
            DROVO_THROW(MakeError(UpperLayerMessage::InvalidStrOrBuffLen));
        }
    }

    void CopyWholeOrRefuse(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                           std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        // An exact fit is copied: with a capacity of 10, 10 bytes go in and 11 are refused. The
        // source length must not be negative here, as it would pass this test and be stored as the
        // length.
        if (*io_targetLength < in_sourceLength)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
            return;
        }
        // An empty value skips the copy, so its source pointer may be null; the length still
        // becomes 0.
        if (0 < in_sourceLength)
        {
            std::memcpy(out_target, in_source, static_cast<std::size_t>(in_sourceLength));
        }
        *io_targetLength = in_sourceLength;
    }

    void PostSignedOutOfRange(const ZIVExactNumericType& in_value, IConversionListener* in_listener)
    {
        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(in_value.IsNonNegative() ? 0 : 1));
    }
}
