/*
 * Moves driver data into SqlData objects in pieces and converts between hex text, bytes and
 * character encodings. The Output and Attach methods share a contract: a null source yields SQL
 * NULL, in_offset and in_maxSize are bytes of the output, RETRIEVE_ALL_DATA lifts the limit, and
 * the answer true tells the caller that more can be fetched at a later offset. The wide-string
 * methods run through OutputConvertedStringData, which copies, converts in one go or converts
 * piecewise. No position is kept between calls, so a later piece is found again from its offset.
 */
#include "DSI/Results/DSITypeUtilities.h"

#include "DSI/Exceptions/DSIException.h"
#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/TypeConverter.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Drovo::DSI
{
    using Support::drovo_wstring;
    using Support::EncodingInfo;
    using Support::EncodingType;
    using Support::SqlData;

    namespace
    {
        // The smallest work buffer used while skipping converted output.
        constexpr std::size_t SKIP_BUFFER_SIZE = 32768;

        // Bounds the bytes the converted value could take by counting each source code unit as a
        // whole character. For 10 bytes of 2-byte source units and a target of 1-byte units with
        // at most 4 per character, that is 5 * 1 * 4 = 20.
        std::uint32_t ConversionUpperBound(std::int64_t in_length, EncodingType in_source, EncodingType in_target)
        {
            const std::uint32_t units =
                static_cast<std::uint32_t>(in_length) / EncodingInfo::GetNumBytesInCodeUnit(in_source);
            return units * EncodingInfo::GetNumBytesInCodeUnit(in_target) *
                   EncodingInfo::GetMaxCodeUnitsPerChar(in_target);
        }

        void CopyInto(SqlData* io_data, const void* in_source, std::uint32_t in_length)
        {
            io_data->SetLength(in_length);
            if (0 == in_length)
            {
                return;
            }
            // Reads the length back so that memcpy cannot run past a value that took fewer bytes
            // than requested.
            if (io_data->GetLength() < in_length)
            {
                DROVO_ABORT("in_destSize = %u < %u = in_size_toCopy", io_data->GetLength(), in_length);
            }
            std::memcpy(io_data->GetBuffer(), in_source, in_length);
        }

        // A piece cut to nothing while bytes remain would have the caller ask again at the same
        // offset for ever: the requested size cannot hold one whole character.
        [[noreturn]] void RefuseEmptyPiece(std::int64_t in_maxSize)
        {
            const std::string text = "The requested piece of " + std::to_string(in_maxSize) +
                                     " bytes cannot hold one whole character of the value.";
            DROVO_THROW(DSIException(true, drovo_wstring(text.c_str()), DSI_INVALID_ERRORCODE));
        }

        Support::Platform& GetPlatform()
        {
            Support::Platform* const platform = Support::Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return *platform;
        }

        std::uint8_t HexDigitValue(char in_digit)
        {
            // Lower case is folded to upper so that one range test serves both. 'c' becomes 'C'
            // and gives 12; 'g' becomes 'G', matches neither range and is reported below in its
            // original form.
            const char upper =
                static_cast<char>((('a' <= in_digit) && (in_digit <= 'z')) ? in_digit - 'a' + 'A' : in_digit);
            if (('A' <= upper) && (upper <= 'F'))
            {
                return static_cast<std::uint8_t>(upper - 'A' + 10);
            }
            if (('0' <= upper) && (upper <= '9'))
            {
                return static_cast<std::uint8_t>(upper - '0');
            }
            const char text[2] = {in_digit, '\0'};
            DROVO_THROW(DSIException(DSIMessage::DSIHexToBinaryConversionInvalidCharacterError,
                                     std::vector<drovo_wstring>{drovo_wstring(text)}));
        }

        bool OutputWholeConversion(const void* in_data, std::int64_t in_length, EncodingType in_source,
                                   SqlData* io_data, EncodingType in_target)
        {
            Support::IWStringConverter* const converter = GetPlatform().GetWStringConverter();
            // Declared outside the branches because units may point into it until the conversion
            // ends.
            drovo_wstring decoded;
            const UChar* units = nullptr;
            std::int32_t unitCount = 0;
            if (Support::ENC_UTF16_LE == in_source)
            {
                // Already in the intermediate form, so the source is read in place; 2 bytes make
                // one unit.
                units = static_cast<const UChar*>(in_data);
                unitCount = static_cast<std::int32_t>(in_length / 2);
            }
            else
            {
                converter->ConvertToWString(in_data, static_cast<std::int32_t>(in_length), in_source, decoded);
                units = reinterpret_cast<const UChar*>(decoded.GetConstBuffer());
                unitCount = static_cast<std::int32_t>(decoded.GetLength());
            }
            const std::int32_t upper = converter->GetUpperBoundLengthAsEncoding(units, unitCount, in_target);
            // Makes room for the worst case first; the length is cut to the bytes written once
            // they are known.
            io_data->SetLength(static_cast<std::uint32_t>(upper));
            bool truncated = false;
            const std::int32_t written =
                converter->ConvertFromWString(units, unitCount, io_data->GetBuffer(), upper, in_target, truncated);
            DROVO_ASSERT(!truncated);
            io_data->SetLength(static_cast<std::uint32_t>(written));
            return false;
        }

        // Converts from the start of the value on each call, throws away the first in_offset bytes
        // of output and returns the piece after them, so the cost of a call grows with its offset.
        // An offset past the real output but within the upper bound gives an empty piece and
        // false.
        bool OutputPiecewiseConversion(const void* in_data, std::int64_t in_length, EncodingType in_source,
                                       SqlData* io_data, EncodingType in_target, std::int64_t in_offset,
                                       std::int64_t in_maxSize)
        {
            const Support::AutoPtr<Support::IWideStreamConverter> converter =
                GetPlatform().GetWideStreamConverterFactory()->CreateConverter(in_source, in_target, true);
            converter->SetSourceBuffer(in_data, in_length);

            const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_target);
            const std::int64_t upper = ConversionUpperBound(in_length, in_source, in_target);
            DROVO_ASSERT(in_offset <= upper);
            std::int64_t piece = upper - in_offset;
            if ((RETRIEVE_ALL_DATA != in_maxSize) && (in_maxSize < piece))
            {
                piece = in_maxSize;
            }
            // Target buffers are offered with one code unit more than the bytes wanted. The assert
            // produced <= toSkip below holds only if the converter leaves that unit out of its
            // count.
            const std::int64_t workSize = piece + unit;

            std::vector<std::uint8_t> work;
            std::int64_t carried = 0;
            if (0 < in_offset)
            {
                work.resize(static_cast<std::size_t>(std::max<std::int64_t>(SKIP_BUFFER_SIZE, workSize)));
                std::int64_t toSkip = in_offset;
                while (converter->HasPendingOutput() && (0 < toSkip))
                {
                    // Offers no more than what is left to skip, so the loop does not run into the
                    // wanted piece. With an offset of 100000, 1-byte units and a 32768-byte
                    // buffer, a full round discards 32767 bytes; after three, 1699 remain and the
                    // room shrinks to 1700.
                    converter->SetTargetBuffer(work.data(), std::min<std::int64_t>(work.size(), toSkip + unit));
                    const std::int64_t produced = std::max<std::int32_t>(0, converter->Convert(true));
                    DROVO_ASSERT(produced <= toSkip);
                    if (0 < produced)
                    {
                        toSkip -= produced;
                        continue;
                    }
                    // The offset falls inside the next character: convert that one character alone
                    // (the smallest room it fits in holds nothing more) and keep its tail.
                    DROVO_ASSERT(toSkip < ENCODINGINFO_MAX_BYTES_IN_CODEPOINT);
                    // Must have room for ENCODINGINFO_MAX_BYTES_IN_CODEPOINT plus one code unit,
                    // the largest size offered in the loop below.
                    std::uint8_t scratch[8] = {};
                    std::int64_t length = 0;
                    // Room starts at toSkip + 1 because toSkip bytes have just proved too few. For
                    // a 3-byte character with 1 byte to skip, a room of 2 yields nothing and 3
                    // yields the character; carried is then 2, and those last two bytes open the
                    // piece.
                    for (std::int64_t room = toSkip + 1; (0 == length) && (room <= ENCODINGINFO_MAX_BYTES_IN_CODEPOINT);
                         ++room)
                    {
                        converter->SetTargetBuffer(scratch, room + unit);
                        length = std::max<std::int32_t>(0, converter->Convert(true));
                    }
                    DROVO_ASSERT((toSkip <= length) && (length <= ENCODINGINFO_MAX_BYTES_IN_CODEPOINT));
                    carried = length - toSkip;
                    std::memcpy(work.data(), scratch + toSkip, static_cast<std::size_t>(carried));
                    toSkip = 0;
                }
            }
            else
            {
                work.resize(static_cast<std::size_t>(workSize));
            }

            std::int64_t pieceLength = carried;
            if (converter->HasPendingOutput() && (carried < piece))
            {
                // Continues behind the carried bytes with the room reduced to match. For a piece
                // of 10, a unit of 1 and 2 carried bytes, workSize is 11 and 9 bytes are offered,
                // 8 of them for output.
                converter->SetTargetBuffer(work.data() + carried, workSize - carried);
                pieceLength += std::max<std::int32_t>(0, converter->Convert(true));
            }
            const bool moreData = converter->HasPendingOutput();
            // A request for 0 bytes is let through: it can yield an empty piece and still report
            // that data remains.
            if (moreData && (0 == pieceLength) && (0 < in_maxSize))
            {
                RefuseEmptyPiece(in_maxSize);
            }
            CopyInto(io_data, work.data(), static_cast<std::uint32_t>(pieceLength));
            return moreData;
        }
    }

    void DSITypeUtilities::BinaryToHexString(const void* in_buffer, std::size_t in_length, char* out_buffer)
    {
        DROVO_ASSERT(nullptr != in_buffer);
        DROVO_ASSERT(nullptr != out_buffer);
        Support::TypeConverter::ConvertToHexString(in_buffer, in_length, out_buffer, false);
    }

    void DSITypeUtilities::HexStringToBinary(const char* in_hexString, std::size_t in_length, void* out_buffer)
    {
        DROVO_ASSERT(nullptr != in_hexString);
        DROVO_ASSERT(nullptr != out_buffer);
        if (0 != (in_length % 2))
        {
            DROVO_THROW(DSIException(DSIMessage::DSIHexToBinaryConversionOddLengthError));
        }
        std::uint8_t* const out = static_cast<std::uint8_t*>(out_buffer);
        for (std::size_t index = 0; index < in_length; index += 2)
        {
            // "4f" gives high 4 and low 15, stored as 0x4F, so out_buffer needs in_length / 2
            // bytes. A bad digit raises midway, with the bytes before it already written.
            const std::uint8_t high = HexDigitValue(in_hexString[index]);
            const std::uint8_t low = HexDigitValue(in_hexString[index + 1]);
            out[index / 2] = static_cast<std::uint8_t>((high << 4) | low);
        }
    }

    void DSITypeUtilities::GetSqlTypeName(std::int16_t in_sqlType, drovo_wstring& out_name)
    {
        out_name =
            Support::SingletonWrapperT<Support::SqlDataTypeUtilities>::GetInstance()->GetStringForSqlType(in_sqlType);
    }

    // Copies one piece of the value; the caller keeps in_offset between 0 and in_length. For 10
    // bytes read with in_maxSize 4, offsets 0 and 4 give 4 bytes and true, and offset 8 gives 2
    // bytes and false.
    bool DSITypeUtilities::OutputBinaryData(const void* in_data, std::int64_t in_length, SqlData* io_data,
                                            std::int64_t in_offset, std::int64_t in_maxSize)
    {
        DROVO_ASSERT(nullptr != io_data);
        DROVO_ASSERT(Support::ZIV_BUFFER_OWNED == io_data->GetMetadata()->GetBufferOwnership());
        if (nullptr == in_data)
        {
            io_data->SetNull(true);
            return false;
        }
        io_data->SetNull(false);
        const std::int64_t remaining = in_length - in_offset;
        const std::uint8_t* const start = static_cast<const std::uint8_t*>(in_data) + in_offset;
        if ((RETRIEVE_ALL_DATA != in_maxSize) && (in_maxSize < remaining))
        {
            CopyInto(io_data, start, static_cast<std::uint32_t>(in_maxSize));
            return true;
        }
        CopyInto(io_data, start, static_cast<std::uint32_t>(remaining));
        return false;
    }

    bool DSITypeUtilities::OutputBinaryData(const std::string& in_data, SqlData* io_data, std::int64_t in_offset,
                                            std::int64_t in_maxSize)
    {
        // data() is not null for an empty string, so it comes out as an empty value and not as
        // NULL.
        return OutputBinaryData(in_data.data(), static_cast<std::int64_t>(in_data.size()), io_data, in_offset,
                                in_maxSize);
    }

    // Hands io_data a pointer to the source bytes and copies nothing here, so in_data must stay
    // valid for as long as io_data refers to it.
    bool DSITypeUtilities::AttachData(const void* in_data, std::int64_t in_length, SqlData* io_data,
                                      std::int64_t in_offset, std::int64_t in_maxSize)
    {
        DROVO_ASSERT(nullptr != io_data);
        if (nullptr == in_data)
        {
            io_data->SetNull(true);
            return false;
        }
        io_data->SetNull(false);
        std::uint8_t* const data = static_cast<std::uint8_t*>(const_cast<void*>(in_data));
        // Nothing is left at or past the end, which yields an empty value that is not NULL.
        if (in_offset >= in_length)
        {
            io_data->AttachBuffer(data + in_length, 0);
            return false;
        }
        const std::int64_t remaining = in_length - in_offset;
        if ((RETRIEVE_ALL_DATA != in_maxSize) && (in_maxSize <= remaining))
        {
            // The attached length is 32 bits wide. A limit and a remainder of 5000000000 bytes
            // attach 4294967295 and report more data; the next call attaches the other 705032705.
            const std::int64_t length = std::min<std::int64_t>({in_maxSize, 0xFFFFFFFFLL, remaining});
            io_data->AttachBuffer(data + in_offset, static_cast<std::uint32_t>(length));
            // More data only while bytes remain after this piece.
            return length < remaining;
        }
        io_data->AttachBuffer(data + in_offset, static_cast<std::uint32_t>(remaining));
        return false;
    }

    // The target encoding comes from the metadata of io_data, and in_offset counts bytes in that
    // encoding. Equal encodings are copied; otherwise a request at offset 0 converts in one go if
    // the limit covers the worst case, and other requests go piecewise.
    bool DSITypeUtilities::OutputConvertedStringData(const void* in_data, std::int64_t in_length,
                                                     EncodingType in_sourceEncoding, SqlData* io_data,
                                                     std::int64_t in_offset, std::int64_t in_maxSize)
    {
        DROVO_ASSERT(0 <= in_offset);
        DROVO_ASSERT((RETRIEVE_ALL_DATA == in_maxSize) || (0 <= in_maxSize));
        DROVO_ASSERT(nullptr != io_data);
        DROVO_ASSERT(Support::ZIV_BUFFER_OWNED == io_data->GetMetadata()->GetBufferOwnership());
        DROVO_ASSERT(io_data->GetMetadata()->IsAnyCharacterType());
        if (nullptr == in_data)
        {
            io_data->SetNull(true);
            return false;
        }
        io_data->SetNull(false);
        const EncodingType target = io_data->GetMetadata()->GetEncoding();

        if (in_sourceEncoding == target)
        {
            DROVO_ASSERT(in_offset <= in_length);
            const std::int64_t remaining = in_length - in_offset;
            const std::uint8_t* const start = static_cast<const std::uint8_t*>(in_data) + in_offset;
            if ((RETRIEVE_ALL_DATA != in_maxSize) && (in_maxSize < remaining))
            {
                const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(target);
                // Ends the piece on a code unit boundary of the whole value. With 2-byte units and
                // a limit of 7, offset 0 gives 7 - 7 % 2 = 6, and offset 6 gives 7 - 13 % 2 = 6.
                const std::int64_t piece = in_maxSize - ((in_offset + in_maxSize) % unit);
                if ((0 == piece) && (0 < in_maxSize))
                {
                    RefuseEmptyPiece(in_maxSize);
                }
                CopyInto(io_data, start, static_cast<std::uint32_t>(piece));
                return true;
            }
            CopyInto(io_data, start, static_cast<std::uint32_t>(remaining));
            return false;
        }

        // The test uses the worst case, not the real length: a bound of 20 with a limit of 12 goes
        // piecewise even if the result would take 5 bytes.
        if ((0 == in_offset) &&
            ((RETRIEVE_ALL_DATA == in_maxSize) ||
             (in_maxSize >= static_cast<std::int64_t>(ConversionUpperBound(in_length, in_sourceEncoding, target)))))
        {
            return OutputWholeConversion(in_data, in_length, in_sourceEncoding, io_data, target);
        }
        return OutputPiecewiseConversion(in_data, in_length, in_sourceEncoding, io_data, target, in_offset, in_maxSize);
    }

    bool DSITypeUtilities::OutputWVarCharStringData(const drovo_wstring* in_string, SqlData* io_data,
                                                    std::int64_t in_offset, std::int64_t in_maxSize)
    {
        DROVO_ASSERT(nullptr != io_data);
        if ((nullptr == in_string) || in_string->IsNull())
        {
            io_data->SetNull(true);
            return false;
        }
        return OutputConvertedStringData(in_string->GetConstBuffer(),
                                         static_cast<std::int64_t>(in_string->GetLengthInBytes()),
                                         Support::ENC_UTF16_LE, io_data, in_offset, in_maxSize);
    }

    bool DSITypeUtilities::OutputVarCharStringData(const drovo_wstring* in_string, SqlData* io_data,
                                                   std::int64_t in_offset, std::int64_t in_maxSize)
    {
        // The encoding in the metadata of io_data selects the output form, so the same path serves
        // both methods.
        return OutputWVarCharStringData(in_string, io_data, in_offset, in_maxSize);
    }
}
