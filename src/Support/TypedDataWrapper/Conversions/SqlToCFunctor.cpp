/*
 * Writes text into application buffers for the character-target conversions and keeps the last
 * result that a conversion posts. Both text writers cut by the same capacity rule,
 * GetTextDataCapacity, and report a cut through their return value; they post nothing themselves.
 * The ASCII writer hands single-byte encodings to the plain copy and widens characters itself for
 * 2- and 4-byte units.
 */
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Tools/bytecopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        // As wide as the largest code unit, so a terminator of 1, 2 or 4 bytes can be copied from
        // it.
        constexpr std::array<std::uint8_t, 4> ZERO_CODE_UNIT = {0, 0, 0, 0};

        // Byte of a code unit that carries an ASCII value: the last one of a big-endian unit.
        std::size_t AsciiByteOffset(EncodingType in_encoding, std::uint8_t in_unitWidth)
        {
            const bool bigEndian = (ENC_UTF16_BE == in_encoding) || (ENC_UTF32_BE == in_encoding);
            return bigEndian ? static_cast<std::size_t>(in_unitWidth - 1) : 0;
        }
    }

    IConversionListener::~IConversionListener() = default;

    RetainingConversionListener::RetainingConversionListener() = default;

    RetainingConversionListener::~RetainingConversionListener() = default;

    void RetainingConversionListener::Post(const ConversionResult& in_result)
    {
        // The posted object is usually a shared static: keep a copy, never the object itself.
        ConversionResult* clone = in_result.Clone();
        if (clone != m_result.Get())
        {
            // Replaces the result kept from an earlier post, so the last one wins.
            m_result.Attach(clone);
        }
    }

    AutoPtr<ConversionResult> RetainingConversionListener::TakeResult()
    {
        return std::move(m_result);
    }

    std::uint8_t GetCodeUnitWidth(EncodingType in_encoding)
    {
        return EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    }

    std::int64_t GetTextDataCapacity(std::int64_t in_capacity, std::uint8_t in_unitWidth)
    {
        DROVO_ASSERT(0 < in_unitWidth);
        // Without this check a capacity of 0 with 2-byte units would give (0 - 2) / 2 * 2 = -2, a
        // negative length.
        if (in_capacity < in_unitWidth)
        {
            return 0;
        }
        // Capacity 7 with 2-byte units gives 5 / 2 * 2 = 4: the terminator takes bytes 4 and 5,
        // and byte 6 stays unused.
        return ((in_capacity - in_unitWidth) / in_unitWidth) * in_unitWidth;
    }

    bool CopyTextWithTerminator(const void* in_text, std::int64_t in_length, void* out_target, std::int64_t in_capacity,
                                std::uint8_t in_unitWidth)
    {
        DROVO_ASSERT(0 <= in_length);
        if (nullptr == out_target)
        {
            return false;
        }
        if (in_capacity < in_unitWidth)
        {
            // No room even for the terminator: nothing may be written.
            return true;
        }
        const std::int64_t dataCapacity = GetTextDataCapacity(in_capacity, in_unitWidth);
        // Only a cut is aligned to a code unit here; text that fits keeps in_length as given, so
        // callers must pass whole units.
        const std::int64_t copyLength = std::min(in_length, dataCapacity);
        std::uint8_t* target = static_cast<std::uint8_t*>(out_target);
        // copyLength stays within the data capacity, which leaves room for the terminator.
        if (0 < copyLength)
        {
            std::memcpy(target, in_text, static_cast<std::size_t>(copyLength));
        }
        std::memcpy(target + copyLength, ZERO_CODE_UNIT.data(), in_unitWidth);
        return copyLength < in_length;
    }

    bool WriteAsciiTextWithTerminator(const char* in_text, std::int64_t in_count, void* out_target,
                                      std::int64_t in_capacity, EncodingType in_encoding)
    {
        DROVO_ASSERT(0 <= in_count);
        if (nullptr == out_target)
        {
            return false;
        }
        const std::uint8_t unitWidth = GetCodeUnitWidth(in_encoding);
        if (1 == unitWidth)
        {
            return CopyTextWithTerminator(in_text, in_count, out_target, in_capacity, 1);
        }
        if (in_capacity < unitWidth)
        {
            return true;
        }
        // Counted in characters, not bytes: UTF-16 with capacity 7 has room for 4 / 2 = 2
        // characters.
        const std::int64_t units = std::min(in_count, GetTextDataCapacity(in_capacity, unitWidth) / unitWidth);
        const std::size_t offset = AsciiByteOffset(in_encoding, unitWidth);
        std::uint8_t* target = static_cast<std::uint8_t*>(out_target);
        const std::size_t usedBytes = static_cast<std::size_t>((units + 1) * unitWidth);
        DROVO_ASSERT(usedBytes <= static_cast<std::size_t>(in_capacity));
        // Zeroing first supplies both the terminator and the padding bytes of each unit, so the
        // loop stores just one byte per character; in big-endian UTF-16 'A' becomes 00 41.
        std::fill(target, target + usedBytes, std::uint8_t{0});
        for (std::int64_t i = 0; i < units; ++i)
        {
            target[static_cast<std::size_t>(i) * unitWidth + offset] = static_cast<std::uint8_t>(in_text[i]);
        }
        return units < in_count;
    }
}
