// Binary targets of fixed-size values (their in-memory image, as for C BINARY), binary values as
// hexadecimal text, and GUID sources.
#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

        // Writes two digits a byte, high half first, so 0x4F becomes '4F'. No terminator is added,
        // and out_text must have room for 2 * in_count characters.
        void WriteHex(const std::uint8_t* in_bytes, std::uint32_t in_count, char* out_text)
        {
            for (std::uint32_t i = 0; i < in_count; ++i)
            {
                out_text[2 * i] = HEX_DIGITS[in_bytes[i] >> 4];
                out_text[2 * i + 1] = HEX_DIGITS[in_bytes[i] & 0x0F];
            }
        }
    }

    // Stores the in-memory bytes of the source as the binary value. The source bit check comes
    // first, while the target is still untouched. The needed size then goes into the converted
    // length before the target is reserved, so it is reported even when the value is refused as
    // out of range.
    SqlToSqlResult ValueToBinary(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        // A bit does not go through GetCBinaryImageSize: its image is one byte, which is copied
        // directly below instead of being converted.
        const std::int64_t size = (ZIV_SQL_BIT == source) ? 1 : GetCBinaryImageSize(source);
        io_target.SetConvertedLength(size);
        // An image is the value or nothing: a holder that stays shorter is out of range.
        if (!Reserve(io_target, static_cast<std::uint32_t>(size)))
        {
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        if (ZIV_SQL_BIT == source)
        {
            drovo_memcpy(io_target.GetBuffer(), io_target.GetLength(), in_source.GetBuffer(), 1);
        }
        else
        {
            std::int64_t length = 0;
            RetainingConversionListener listener;
            ConvertImageToCBinary(in_source.GetBuffer(), source, io_target.GetBuffer(), &length, io_target.GetLength(),
                                  &listener);
            // Reserve has already settled that the whole image fits, so the conversion is expected
            // to have nothing to report.
            DROVO_ASSERT(nullptr == listener.GetResult());
        }
        io_target.SetLength(static_cast<std::uint32_t>(size));
        return SqlToSqlResult();
    }

    // Writes the digits straight into a narrow target, or into a temporary narrow text that is
    // then widened. A text that does not fit is cut and reported as right truncation, while the
    // converted length keeps the size of the whole text.
    SqlToSqlResult BinaryToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const bool isWide = IsWideCharacterSqlType(TypeOf(io_target));
        const std::uint32_t unit =
            isWide ? EncodingInfo::GetNumBytesInCodeUnit(io_target.GetMetadata()->GetEncoding()) : 1;
        // Two digits a byte; a text longer than a holder can be is cut like one that does not fit.
        const std::uint64_t wanted = 2 * std::uint64_t{in_source.GetLength()};
        // The cap keeps unit * count within 32 bits and even: for 2-byte units, 4294967295 / 2 is
        // 2147483647, and clearing the low bit leaves 2147483646 digits.
        std::uint32_t count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(wanted, (std::numeric_limits<std::uint32_t>::max() / unit) & ~std::uint64_t{1}));
        io_target.SetConvertedLength(static_cast<std::int64_t>(unit * wanted));
        SqlToSqlResult result;
        // Reserve stands first in the test so that the holder is sized even when count was already
        // capped.
        if (!Reserve(io_target, unit * count) || (count != wanted))
        {
            // Whole bytes only: an even number of digits that the holder takes.
            const std::uint32_t held = (nullptr == io_target.GetBuffer()) ? 0 : io_target.GetLength();
            // A holder of 7 bytes with 2-byte units takes 3 units, which is lowered to 2 digits,
            // so one source byte is written.
            count = std::min(count, (held / unit) & ~1U);
            result = ConversionResult::MAKE_NEW_STRING_RIGHT_TRUNCATION();
        }
        if (!isWide)
        {
            io_target.SetLength(count);
            WriteHex(static_cast<const std::uint8_t*>(in_source.GetBuffer()), count / 2,
                     static_cast<char*>(io_target.GetBuffer()));
            return result;
        }
        std::unique_ptr<char[]> text(new char[count + 1]);
        WriteHex(static_cast<const std::uint8_t*>(in_source.GetBuffer()), count / 2, text.get());
        // Saved here and put back after ToUnicodeString, so that the target reports the length of
        // all wanted digits even when only count of them are written.
        const std::int64_t convertedLength = io_target.GetConvertedLength();
        const bool isCut = ToUnicodeString(text.get(), count, io_target, false);
        DROVO_ASSERT(!isCut);
        io_target.SetConvertedLength(convertedLength);
        return result;
    }

    // Formats into a local buffer with one place more for the terminator. It supplies an
    // out-of-range result to WriteWholeText, where BinaryToText reports right truncation.
    SqlToSqlResult GuidToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        char text[ZIVGuid::TEXT_LENGTH + 1];
        static_cast<const ZIVGuid*>(in_source.GetBuffer())->ToString(text, true);
        return WriteWholeText(text, ZIVGuid::TEXT_LENGTH, io_target,
                              ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
    }

    // Needs a target buffer that already has room for a ZIVGuid: nothing is reserved here.
    SqlToSqlResult GuidToGuid(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        *static_cast<ZIVGuid*>(io_target.GetBuffer()) = *static_cast<const ZIVGuid*>(in_source.GetBuffer());
        io_target.SetConvertedLength(sizeof(ZIVGuid));
        return SqlToSqlResult();
    }
}
