/*
 * Translates text between drovo_wstring and what an ODBC application hands over: narrow text and
 * text in the driver manager's wide encoding. Input has its length checked and turned into bytes,
 * then goes through Decode, which does not use the converter held by the class. Writing and
 * measuring wide output share that one ICU converter, so they take m_lock, call FlushConverter
 * first and set m_needsReset when they leave unfinished state behind. The code unit size read in
 * the constructor is the factor between byte counts and unit counts.
 */
#include "Support/PlatformAbstraction/ODBCStringConverter.h"

#include <cstring>

#include <unicode/ucnv.h>

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ConverterSupport.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Support
{
    namespace
    {
        // A template because the message ids come from two enumerations, SupportMessage and
        // UpperLayerMessage.
        template <typename Id>
        [[noreturn]] void ThrowKeyed(Id in_id)
        {
            DROVO_THROW(MakeError(in_id));
        }

        [[noreturn]] void ThrowInvalidLength()
        {
            ThrowKeyed(UpperLayerMessage::InvalidStrOrBuffLen);
        }

        [[noreturn]] void ThrowByteAlign()
        {
            ThrowKeyed(SupportMessage::StrByteAlignErr);
        }

        // Decodes through the platform's wide-string converter; the string type takes the same road
        // when a platform exists and goes to ICU directly when none does.
        void Decode(const void* in_source, std::int32_t in_lengthInBytes, EncodingType in_encoding,
                    drovo_wstring& out_target)
        {
            if (Platform* platform = Platform::GetPlatform())
            {
                platform->GetWStringConverter()->ConvertToWString(in_source, in_lengthInBytes, in_encoding, out_target);
            }
            else
            {
                out_target = drovo_wstring(in_source, in_lengthInBytes, in_encoding);
            }
        }
    }

    // Fills in the application's narrow encoding and passes on to the virtual overload, so a
    // derived class has only that one to implement.
    void IODBCStringConverter::ConvertSQLCHARCharsToWString(const void* in_source, std::int32_t in_length,
                                                            bool in_isLengthInBytes, drovo_wstring& out_target)
    {
        ConvertSQLCHARCharsToWString(in_source, drovo_wstring::GetAppCharEncoding(), in_length, in_isLengthInBytes,
                                     out_target);
    }

    // The sizes are derived from m_encoding, so it has to be initialized first. With 2-byte units
    // and at most 2 units per character, m_maxBytesPerChar is 4.
    ODBCStringConverter::ODBCStringConverter()
        : m_encoding(drovo_wstring::GetDriverManagerEncoding()),
          m_codeUnitSize(EncodingInfo::GetNumBytesInCodeUnit(m_encoding)),
          m_maxCodeUnitsPerChar(EncodingInfo::GetMaxCodeUnitsPerChar(m_encoding)),
          m_maxBytesPerChar(static_cast<std::uint8_t>(m_codeUnitSize * m_maxCodeUnitsPerChar)),
          m_converter(ConverterSupport::OpenConverter(m_encoding)), m_needsReset(false)
    {
    }

    ODBCStringConverter::~ODBCStringConverter()
    {
        ucnv_close(m_converter);
    }

    // The caller must hold m_lock, since both the flag and the converter are shared. Resetting at
    // the start of the next use, not at each exit, lets an error path just set the flag.
    void ODBCStringConverter::FlushConverter()
    {
        DROVO_ASSERT(m_converter);
        if (m_needsReset)
        {
            ucnv_reset(m_converter);
            m_needsReset = false;
        }
    }

    // The result counts bytes, not code units, which is why ConvertSQLWCHARCharsToWString can hand
    // it to Decode unscaled.
    std::int32_t ODBCStringConverter::GetSQLWCHARStringLength(const void* in_buffer)
    {
        Platform* platform = Platform::GetPlatform();
        const std::int64_t length =
            platform ? platform->GetWStringConverter()->GetNullTerminatedStringLength(in_buffer, m_encoding)
                     : EncodingInfo::GetNullTerminatedStringLength(in_buffer, m_encoding);
        return DROVO_NARROWING_CAST(std::int32_t, length);
    }

    // The unnamed flag makes no difference here: a narrow character unit is one byte, so both ways
    // of counting give the same number. A null source yields a null string, which stays distinct
    // from an empty one.
    void ODBCStringConverter::ConvertSQLCHARCharsToWString(const void* in_source, EncodingType in_encoding,
                                                           std::int32_t in_length, bool, drovo_wstring& out_target)
    {
        if (!in_source)
        {
            out_target.SetNull();
            return;
        }
        // DROVO_NTS is itself negative, so it has to be recognized before the test that refuses
        // negative lengths.
        if (DROVO_NTS == in_length)
        {
            in_length = DROVO_NARROWING_CAST(std::int32_t, std::strlen(static_cast<const char*>(in_source)));
        }
        else if (in_length < 0)
        {
            ThrowInvalidLength();
        }
        Decode(in_source, in_length, in_encoding, out_target);
    }

    void ODBCStringConverter::ConvertSQLWCHARCharsToWString(const void* in_source, std::int32_t in_length,
                                                            bool in_isLengthInBytes, drovo_wstring& out_target,
                                                            bool in_keepEmbeddedNul)
    {
        if (!in_source)
        {
            out_target.SetNull();
            return;
        }
        // A zero length with a real pointer is decoded as zero bytes, not turned into a null
        // string.
        if (0 == in_length)
        {
            Decode(in_source, 0, m_encoding, out_target);
            return;
        }
        // The measured length ends at the first terminator, so in_keepEmbeddedNul has no effect on
        // this path.
        if (DROVO_NTS == in_length)
        {
            Decode(in_source, GetSQLWCHARStringLength(in_source), m_encoding, out_target);
            return;
        }
        if (in_length < 0)
        {
            ThrowInvalidLength();
        }
        // The product is formed in 64 bits because a large unit count times the unit size can
        // exceed 32 bits before it is narrowed.
        const std::int32_t lengthInBytes =
            in_isLengthInBytes ? in_length
                               : DROVO_NARROWING_CAST(std::int32_t, std::int64_t{in_length} * m_codeUnitSize);
        // Only a length given in bytes can fail this: 5 bytes of 2-byte units leave a remainder of
        // 1, half a unit.
        if (0 != lengthInBytes % m_codeUnitSize)
        {
            ThrowByteAlign();
        }
        std::int32_t usedBytes = lengthInBytes;
        // Cuts the text at the first unit whose bytes are all zero. The step is a whole unit,
        // because a single zero byte is ordinary inside one: for the bytes 41 00 00 00 42 00 with
        // 2-byte units, offset 0 is kept, offset 2 is all zero, and usedBytes becomes 2.
        if (!in_keepEmbeddedNul)
        {
            const unsigned char* bytes = static_cast<const unsigned char*>(in_source);
            for (std::int32_t offset = 0; offset < lengthInBytes; offset += m_codeUnitSize)
            {
                bool allZero = true;
                for (std::uint8_t b = 0; b < m_codeUnitSize && allZero; ++b)
                {
                    allZero = 0 == bytes[offset + b];
                }
                if (allZero)
                {
                    usedBytes = offset;
                    break;
                }
            }
        }
        Decode(in_source, usedBytes, m_encoding, out_target);
    }

    // Measures by running the conversion with no output buffer; ICU then returns the size it would
    // have needed. The terminator is not counted, and a null string measures 0 without touching
    // the converter.
    std::int32_t ODBCStringConverter::GetLengthAsSQLWCHARString(const drovo_wstring& in_source, bool in_isLengthInBytes)
    {
        if (in_source.IsNull())
        {
            return 0;
        }
        std::lock_guard lock(m_lock);
        FlushConverter();
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t bytes =
            ucnv_fromUChars(m_converter, nullptr, 0, reinterpret_cast<const UChar*>(in_source.GetConstBuffer()),
                            in_source.GetLength(), &status);
        // Overflow is the normal outcome of measuring into zero bytes, and an empty string gives
        // the not-terminated warning, so neither counts as a failure.
        if (U_ZERO_ERROR != status && U_BUFFER_OVERFLOW_ERROR != status && U_STRING_NOT_TERMINATED_WARNING != status)
        {
            m_needsReset = true;
            ConverterSupport::ThrowConvError(status);
        }
        m_needsReset = U_ZERO_ERROR != status;
        if (0 != bytes % m_codeUnitSize)
        {
            ThrowByteAlign();
        }
        return in_isLengthInBytes ? bytes : bytes / m_codeUnitSize;
    }

    // Gives an upper bound without decoding, taking each source byte as one character of the
    // largest size. Ten bytes plus the terminator at 4 bytes per character give 44; counted in
    // units at 2 per character they give 22. Unlike the conversions, a null source is an error
    // here.
    std::int64_t ODBCStringConverter::GetSQLCHARToSQLWCHARMaxBufferLength(const void* in_source, std::int32_t in_length,
                                                                          bool in_isLengthInBytes, bool in_includeNul)
    {
        if (!in_source)
        {
            ThrowKeyed(SupportMessage::InvalidNullParam);
        }
        std::int64_t count = in_length;
        if (DROVO_NTS == in_length)
        {
            count = static_cast<std::int64_t>(std::strlen(static_cast<const char*>(in_source)));
        }
        else if (in_length < 0)
        {
            ThrowInvalidLength();
        }
        if (in_includeNul)
        {
            ++count;
        }
        return count * (in_isLengthInBytes ? m_maxBytesPerChar : m_maxCodeUnitsPerChar);
    }

    std::int32_t ODBCStringConverter::ConvertWStringToSQLWCHARString(const drovo_wstring& in_source, void* out_buffer,
                                                                     std::int32_t in_bufferLength,
                                                                     bool in_isLengthInBytes, bool& out_isTruncated)
    {
        // With no room at all nothing is written, not even a terminator, and out_buffer is not
        // looked at.
        if (0 == in_bufferLength)
        {
            out_isTruncated = true;
            return 0;
        }
        // A negative capacity, DROVO_NTS included, is refused: measuring text already in an output
        // buffer would read memory of unknown extent.
        if (in_bufferLength < 0)
        {
            ThrowKeyed(SupportMessage::ICUBadInputLength);
        }
        const std::int64_t cu = m_codeUnitSize;
        const std::int64_t m = m_maxBytesPerChar;
        std::int64_t capacity = in_isLengthInBytes ? in_bufferLength : std::int64_t{in_bufferLength} * cu;
        // The most the text can take, terminator included. Capping the capacity here keeps the
        // pointers computed from it near the real text when a caller states a huge size: 3 source
        // units at 4 bytes each cap it at 16.
        const std::int64_t mostNeeded = (std::int64_t{in_source.GetLength()} + 1) * m;
        if (capacity >= mostNeeded)
        {
            capacity = mostNeeded;
        }
        // A capacity below one unit, such as 1 byte for 2-byte units, cannot even hold the
        // terminator, so the buffer stays untouched.
        if (capacity < cu)
        {
            out_isTruncated = true;
            return 0;
        }
        char* const start = static_cast<char*>(out_buffer);
        if (in_source.IsNull())
        {
            std::memset(start, 0, static_cast<std::size_t>(cu));
            out_isTruncated = false;
            return 0;
        }

        const UChar* source = reinterpret_cast<const UChar*>(in_source.GetConstBuffer());
        const UChar* const sourceEnd = source + in_source.GetLength();
        char* out = start;
        // Text may grow up to this point, and the unit after it is kept for the terminator. With
        // 2-byte units, 4 bytes at most per character and a capacity of 10, limit is 8: "ABCDE" is
        // converted in bulk up to byte 4, C and D follow singly, and E finds out at limit and is
        // cut.
        char* const limit = start + capacity - cu;
        bool truncated = false;
        bool complete = false;

        std::lock_guard lock(m_lock);
        FlushConverter();
        try
        {
            // Bulk: everything that certainly fits before the last character's worth of room.
            if (capacity > m + cu)
            {
                UErrorCode status = U_ZERO_ERROR;
                // Stops one largest character short of limit, which leaves room for the drain
                // below. No flush is asked for, so a surrogate pair split between this call and
                // the loop still joins up.
                ucnv_fromUnicode(m_converter, &out, start + capacity - m - cu, &source, sourceEnd, nullptr, false,
                                 &status);
                // Overflow only says that the bulk limit was reached with source left over.
                if (U_ZERO_ERROR != status && U_BUFFER_OVERFLOW_ERROR != status)
                {
                    m_needsReset = true;
                    ConverterSupport::ThrowConvError(status);
                }
                // Drain what ICU kept back of a character cut at the bulk limit.
                status = U_ZERO_ERROR;
                // Source start and end are the same, so no new text is read and only bytes already
                // held in the converter come out.
                ucnv_fromUnicode(m_converter, &out, limit, &source, source, nullptr, false, &status);
                if (U_ZERO_ERROR != status)
                {
                    m_needsReset = true;
                    ConverterSupport::ThrowConvError(status);
                }
            }
            // One unit at a time up to the room kept for the terminator; a character that does not
            // fit is taken back whole. The final call flushes, so that a lone high surrogate at the
            // end becomes its substitute rather than state left in the converter.
            while (!complete && !truncated)
            {
                const bool last = source == sourceEnd;
                // The test for remaining source keeps an exact fit from being reported as
                // truncated: "ABCD" in 10 bytes ends with out at limit, and the flushing call then
                // has nothing to add.
                if (!last && out == limit)
                {
                    truncated = true;
                    break;
                }
                char* const before = out;
                UErrorCode status = U_ZERO_ERROR;
                ucnv_fromUnicode(m_converter, &out, limit, &source, last ? source : source + 1, nullptr, last, &status);
                if (U_BUFFER_OVERFLOW_ERROR == status)
                {
                    // ICU may have written the first bytes of the character before running out of
                    // room. They are wiped and out steps back, so the text ends on a character
                    // boundary; this also covers a capacity that is not a multiple of the unit
                    // size.
                    std::memset(before, 0, static_cast<std::size_t>(out - before));
                    out = before;
                    truncated = true;
                }
                else if (U_ZERO_ERROR != status)
                {
                    m_needsReset = true;
                    ConverterSupport::ThrowConvError(status);
                }
                else
                {
                    complete = last;
                }
            }
        }
        catch (...)
        {
            m_needsReset = true;
            throw;
        }
        // out never passes limit, so one unit is still free for the terminator.
        std::memset(out, 0, static_cast<std::size_t>(cu));
        if (truncated)
        {
            // After a cut the converter may still hold the rest of a character, which would
            // otherwise appear at the start of the next caller's text. A completed run needs no
            // reset, because the flushing call ends in the initial state.
            m_needsReset = true;
        }
        out_isTruncated = truncated;
        const std::int64_t written = out - start;
        // The count is what was written, without the terminator, not what the whole text would
        // need.
        return static_cast<std::int32_t>(in_isLengthInBytes ? written : written / cu);
    }
}
