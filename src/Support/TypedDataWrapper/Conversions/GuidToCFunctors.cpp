/*
 * Turns a stored GUID into narrow text, wide text or the C record. Each call writes the target
 * length, and a null target ends the call there without reading the source. The two text
 * conversions then check their capacity, build the same narrow text in a local buffer and copy or
 * widen it into the target. The record conversion copies bytes and has no capacity to check.
 */
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::int64_t GUID_TEXT_LENGTH = ZIVGuid::TEXT_LENGTH;

        ZIVGuid ReadGuid(const void* in_source)
        {
            return ZIVGuid::FromBytes(static_cast<const std::uint8_t*>(in_source));
        }
    }

    void SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_CHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                   void* out_target, std::int64_t* io_targetLength,
                                                                   IConversionListener* in_listener) const
    {
        // A length query needs no room; a target does.
        if (nullptr == out_target)
        {
            *io_targetLength = GUID_TEXT_LENGTH;
            return;
        }
        *io_targetLength = m_bufferLength;
        // The extra one is the terminator: with 36 characters of text, a 36-byte buffer is refused
        // and a 37-byte one accepted.
        if (m_bufferLength < GUID_TEXT_LENGTH + 1)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        char text[GUID_TEXT_LENGTH + 1];
        ReadGuid(in_source).ToString(text, true);
        // The copy is sizeof(text) bytes, so the terminator goes along, while the length reported
        // next leaves it out.
        drovo_memcpy(out_target, static_cast<std::size_t>(m_bufferLength), text, sizeof(text));
        *io_targetLength = GUID_TEXT_LENGTH;
    }

    void SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_WCHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                    void* out_target, std::int64_t* io_targetLength,
                                                                    IConversionListener* in_listener) const
    {
        const std::int64_t unitWidth = EncodingInfo::GetNumBytesInCodeUnit(m_encoding);
        if (nullptr == out_target)
        {
            *io_targetLength = GUID_TEXT_LENGTH * unitWidth;
            return;
        }
        *io_targetLength = m_bufferLength;
        // A negative capacity holds nothing.
        const std::int64_t capacity = std::max<std::int64_t>(m_bufferLength, 0);
        // Capacity is in bytes, so the terminator also takes a whole code unit: with two-byte
        // units the text needs 37 * 2 = 74 bytes.
        if (capacity < (GUID_TEXT_LENGTH + 1) * unitWidth)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        char text[GUID_TEXT_LENGTH + 1];
        ReadGuid(in_source).ToString(text, true);
        *io_targetLength = GUID_TEXT_LENGTH * unitWidth;
        // The converter takes a 32-bit size. Clamping before the cast keeps a capacity above
        // 2147483647 from changing value when narrowed.
        const std::int32_t targetCapacity =
            static_cast<std::int32_t>(std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max()));
        if (!Platform::GetPlatform()->GetWStringConverter()->ConvertFromASCIIString(
                text, static_cast<std::int32_t>(GUID_TEXT_LENGTH), out_target, targetCapacity, m_encoding, true))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        }
    }

    void SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_GUID, void>::operator()(const void* in_source, std::int64_t,
                                                                   void* out_target, std::int64_t* io_targetLength,
                                                                   IConversionListener*) const
    {
        *io_targetLength = SQLTOC_GUID_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        // Going through a local record lets source and target have any alignment. The bytes are
        // copied in their stored order, with no field swapped.
        CGuidStruct target{};
        std::memcpy(&target, in_source, sizeof(target));
        drovo_memcpy(out_target, sizeof(target), &target, sizeof(target));
    }
}
