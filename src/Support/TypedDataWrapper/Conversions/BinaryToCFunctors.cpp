/*
 * Copies bytes into C buffers unchanged or writes them as hexadecimal text, without allocating.
 * The byte copy first decodes the signed source length into a piece length and a flag, then cuts
 * to the capacity; the hexadecimal bodies take only non-negative lengths and cut to whole source
 * bytes. The length cell receives the uncut length even when the target is null or too small, so a
 * caller can learn the size it needs. A cut is reported through the listener and not by a return
 * value. The fixed-size copies ignore both the source length and the listener.
 */
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/TypeConverter.h"
#include "Tools/bytecopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        // Source lengths this close to the minimum are markers of an empty value, not pieces.
        constexpr std::int64_t EMPTY_MARKER_SPAN = 5;

        // Hex digits are made in slices of this many source bytes, so nothing is allocated.
        constexpr std::int64_t HEX_SLICE_BYTES = 128;

        // A signed source length decoded into a byte count that is never negative and a flag
        // saying that more data follows.
        struct PieceLength
        {
            std::int64_t m_length;
            bool m_isPartial;
        };

        // Decodes the sign convention of source lengths: 10 gives {10, false}, -10 gives {10,
        // true}, and the six most negative values give {0, false}.
        PieceLength ReadPieceLength(std::int64_t in_sourceLength)
        {
            if (0 <= in_sourceLength)
            {
                return {in_sourceLength, false};
            }
            // This test must come before the negation below, because the minimum 64-bit value has
            // no positive counterpart and negating it would overflow.
            if (in_sourceLength <= std::numeric_limits<std::int64_t>::min() + EMPTY_MARKER_SPAN)
            {
                return {0, false};
            }
            // The first piece of a longer value whose total is unknown.
            return {-in_sourceLength, true};
        }
    }

    // With a capacity of 4 and a length of 10, four bytes are copied, truncation is posted and 10
    // is reported. With a capacity of 16 and a length of -10, all ten bytes are copied, yet
    // truncation is still posted because the value goes on. A null target gets neither bytes nor a
    // post, only the length.
    void CopyBytesToCBinary(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, std::int64_t in_capacity, IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        DROVO_ASSERT(0 <= in_capacity);
        const PieceLength piece = ReadPieceLength(in_sourceLength);
        if (nullptr != out_target)
        {
            if (piece.m_length <= in_capacity)
            {
                // An empty value skips the copy, so its source pointer is not used at all.
                if (0 < piece.m_length)
                {
                    drovo_memcpy(out_target, static_cast<std::size_t>(in_capacity), in_source,
                                 static_cast<std::size_t>(piece.m_length));
                }
                // The piece fitted, but the flag says the value is longer, so the caller must
                // still hear that it does not have everything.
                if (piece.m_isPartial)
                {
                    in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
                }
            }
            else
            {
                // A capacity of zero copies nothing but still posts the truncation below.
                if (0 < in_capacity)
                {
                    drovo_memcpy(out_target, static_cast<std::size_t>(in_capacity), in_source,
                                 static_cast<std::size_t>(in_capacity));
                }
                in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            }
        }
        *io_targetLength = piece.m_length;
    }

    void CopyBytesToCBinaryFromLengthCell(const void* in_source, const std::int64_t* in_sourceLength, void* out_target,
                                          std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != in_sourceLength);
        DROVO_ASSERT(nullptr != io_targetLength);
        // The cell is both input and output. Its entry value is passed by value as the capacity,
        // so the callee can overwrite the cell without losing it. A caller that reuses the cell
        // for another value has to put the capacity back first.
        CopyBytesToCBinary(in_source, *in_sourceLength, out_target, io_targetLength, *io_targetLength, in_listener);
    }

    // There is no capacity check here: the caller must supply a non-null source and a target of at
    // least Size bytes.
    template <std::size_t Size>
    void CopySameLayoutValue(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                             std::int64_t* io_targetLength, IConversionListener* /* in_listener */)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        *io_targetLength = static_cast<std::int64_t>(Size);
        if (nullptr != out_target)
        {
            // A fixed size into a target of that size: a few moves, not a call.
            std::memcpy(out_target, in_source, Size);
        }
    }

    // The template body is defined only in this file, so other files can link just the sizes
    // instantiated here. They are the same five sizes that SameLayoutCopyFunctor accepts.
    template void CopySameLayoutValue<1>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopySameLayoutValue<2>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopySameLayoutValue<4>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopySameLayoutValue<6>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopySameLayoutValue<8>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);

    // Plain functions with the size fixed in the name, each forwarding to the template of that
    // size.
    void CopySameLayoutValue1(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        CopySameLayoutValue<1>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

    void CopySameLayoutValue2(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        CopySameLayoutValue<2>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

    void CopySameLayoutValue4(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        CopySameLayoutValue<4>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

    void CopySameLayoutValue6(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        CopySameLayoutValue<6>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

    void CopySameLayoutValue8(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                              std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        CopySameLayoutValue<8>(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

    // Three bytes need 7 characters, six digits and a terminator. With a capacity of 6, truncation
    // is posted, (6 - 1) / 2 = 2 bytes are written as four digits plus the terminator, and the
    // reported length stays 6.
    void ConvertBinaryToHexChar(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                std::int64_t* io_targetLength, std::int64_t in_capacity,
                                IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        DROVO_ASSERT(0 <= in_sourceLength);
        const std::int64_t digits = 2 * in_sourceLength;
        *io_targetLength = digits;
        if (nullptr == out_target)
        {
            return;
        }
        std::int64_t bytes = in_sourceLength;
        if (in_capacity < digits + 1)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            if (in_capacity < 1)
            {
                // Not even the terminator fits: the buffer is left alone.
                return;
            }
            // Whole bytes only, so the text never ends in half a byte.
            bytes = (in_capacity - 1) / 2;
        }
        char* target = static_cast<char*>(out_target);
        TypeConverter::ConvertToHexString(in_source, static_cast<std::size_t>(bytes), target, false);
        // The terminator goes right after the last digit. An empty source, or a capacity of 1 or
        // 2, leaves zero bytes to write and so gives an empty string.
        target[2 * bytes] = '\0';
    }

    // Capacity and reported length are in bytes here, while digits counts code units. For three
    // bytes at width 2 the report is 12 and the space needed is 14.
    void ConvertBinaryToHexWChar(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                 std::int64_t* io_targetLength, std::int64_t in_capacity, EncodingType in_encoding,
                                 IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        DROVO_ASSERT(0 <= in_sourceLength);
        const std::int64_t width = GetCodeUnitWidth(in_encoding);
        std::int64_t digits = 2 * in_sourceLength;
        *io_targetLength = width * digits;
        if (nullptr == out_target)
        {
            return;
        }
        if (in_capacity < width * (digits + 1))
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            // Less than one code unit of room cannot hold the terminator, so the buffer is left
            // untouched.
            if (in_capacity < width)
            {
                return;
            }
            // One unit is set aside for the terminator, and clearing the low bit keeps the digit
            // count even. With a capacity of 12 and width 2, (12 - 2) / 2 = 5 becomes 4, which is
            // two whole bytes.
            digits = ((in_capacity - width) / width) & ~std::int64_t{1};
        }

        // Widen slice by slice: each slice's terminator is overwritten by the next slice.
        const std::uint8_t* source = static_cast<const std::uint8_t*>(in_source);
        std::uint8_t* target = static_cast<std::uint8_t*>(out_target);
        // Room for the digits of one full slice and no terminator; the digit count is passed along
        // explicitly instead.
        std::array<char, 2 * HEX_SLICE_BYTES> text;
        std::int64_t doneBytes = 0;
        const std::int64_t totalBytes = digits / 2;
        // The body runs once even for zero bytes, so an empty or fully cut value still gets its
        // terminator.
        do
        {
            const std::int64_t sliceBytes = std::min(HEX_SLICE_BYTES, totalBytes - doneBytes);
            TypeConverter::ConvertToHexString(source + doneBytes, static_cast<std::size_t>(sliceBytes), text.data(),
                                              false);
            // For 200 bytes at width 2 the slices are 128 and 72 bytes, and the second starts at
            // byte 2 * 128 * 2 = 512, exactly where the first put its terminator. The capacity
            // handed on shrinks by the same offset.
            const std::int64_t offset = 2 * doneBytes * width;
            WriteAsciiTextWithTerminator(text.data(), 2 * sliceBytes, target + offset, in_capacity - offset,
                                         in_encoding);
            doneBytes += sliceBytes;
        } while (doneBytes < totalBytes);
    }
}
