/*
 * Converts whole strings in one call between UTF-16LE drovo_wstring data and other encodings, and
 * computes the sizes such conversions need. UTF-16LE is copied directly; other encodings go to
 * dviconv when it has a routine and a usable size bound, and to ICU otherwise. ICU converters are
 * costly to open, so idle ones wait in one pool per encoding, guarded by a single lock, and
 * AutoPoolConverter borrows one for the length of a call. The two ASCII helpers need neither
 * library and work on code units alone.
 */
#include "Support/PlatformAbstraction/WideStringConverter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unicode/ucnv.h>

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/ConverterSupport.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/drovo_wstring.h"
#include "Tools/dviconv.h"

namespace Drovo::Support
{
    namespace
    {
        // Pools are indexed directly by encoding number with no range check, so the array needs
        // one entry for each encoding.
        static_assert(std::tuple_size_v<WideStringConverter::ConverterPools> == static_cast<std::size_t>(ENC_COUNT));

        // "ibm-5348" is Windows-1252 under IBM's name.
        constexpr EncodingType ENC_IBM_5348 = static_cast<EncodingType>(96);

        // The byte offset of the least significant byte within a code unit.
        std::size_t LowByteOffset(EncodingType in_encoding, std::uint8_t in_codeUnitSize)
        {
            // UTF-16BE gives 1 and UTF-32BE gives 3, since their low byte comes last; the other
            // encodings give 0.
            return (ENC_UTF16_BE == in_encoding || ENC_UTF32_BE == in_encoding) ? in_codeUnitSize - 1u : 0u;
        }

        // Bytes a dviconv converter produced into a fresh target.
        std::int64_t ProducedBytes(const buf* in_target)
        {
            return static_cast<std::int64_t>(buf_leng(in_target));
        }
    }

    WideStringConverter::WideStringConverter() = default;

    // Takes no lock and closes just the idle converters. A borrower still alive here would later
    // push into a destroyed pool, so all borrowing must have ended.
    WideStringConverter::~WideStringConverter()
    {
        for (ConverterPool& pool : m_pools)
        {
            for (UConverter* converter : pool.m_converters)
            {
                ucnv_close(converter);
            }
        }
    }

    // Below DVICONV_TYPE_COUNT the two numberings are used interchangeably, so the value passes
    // through unchanged. ENC_IBM_5348 is mapped by hand because it is an alias. Anything else
    // yields DVICONV_TYPE_COUNT, one past the last valid type, and callers then depend on the null
    // function or the -1 bound to choose ICU.
    int WideStringConverter::GetDviconvType(EncodingType in_encoding)
    {
        if (0 <= in_encoding && static_cast<int>(in_encoding) < static_cast<int>(DVICONV_TYPE_COUNT))
        {
            return static_cast<int>(in_encoding);
        }
        return ENC_IBM_5348 == in_encoding ? DVICONV_CP1252 : DVICONV_TYPE_COUNT;
    }

    // Counts idle converters; one that is borrowed at the moment is missing from the figure until
    // its AutoPoolConverter is destroyed.
    std::size_t WideStringConverter::GetPooledConverterCount(EncodingType in_encoding)
    {
        ConverterPool& pool = m_pools[static_cast<std::size_t>(in_encoding)];
        std::lock_guard lock(m_poolsLock);
        return pool.m_converters.size();
    }

    // Takes the most recently returned converter, or opens a new one if the pool is empty. A pool
    // therefore grows no larger than the highest number of simultaneous borrowers for its
    // encoding. If opening throws, the destructor does not run and the pool is unchanged.
    WideStringConverter::AutoPoolConverter::AutoPoolConverter(EncodingType in_encoding, ConverterPools& in_pools,
                                                              OrderedMutex& io_poolsLock)
        : m_pool(in_pools[static_cast<std::size_t>(in_encoding)]), m_poolsLock(io_poolsLock), m_converter(nullptr)
    {
        {
            std::lock_guard lock(m_poolsLock);
            if (!m_pool.m_converters.empty())
            {
                m_converter = m_pool.m_converters.back();
                m_pool.m_converters.pop_back();
                return;
            }
        }
        // Opened outside the lock: opening is slow and other borrowers need not wait for it.
        m_converter = ConverterSupport::OpenConverter(in_encoding);
    }

    // Puts the converter back as it is, without a reset, which is why the methods below reset it
    // after a failed call.
    WideStringConverter::AutoPoolConverter::~AutoPoolConverter()
    {
        std::lock_guard lock(m_poolsLock);
        // Growing the vector can run out of memory, and an exception must not leave a destructor,
        // so the converter is closed instead of pooled.
        try
        {
            m_pool.m_converters.push_back(m_converter);
        }
        catch (...)
        {
            ucnv_close(m_converter);
        }
    }

    // Replaces the target with the decoded input. A null source gives a null string, while a zero
    // length gives an empty one. Lengths are in bytes, and DROVO_NTS asks for the length to be
    // measured up to the terminator.
    void WideStringConverter::ConvertToWString(const void* in_source, std::int32_t in_lengthInBytes,
                                               EncodingType in_sourceEncoding, drovo_wstring& out_target)
    {
        if (!in_source)
        {
            out_target.SetNull();
            return;
        }
        if (DROVO_NTS == in_lengthInBytes)
        {
            in_lengthInBytes =
                DROVO_NARROWING_CAST(std::int32_t, GetNullTerminatedStringLength(in_source, in_sourceEncoding));
        }
        DROVO_ASSERT(in_lengthInBytes >= 0);

        if (0 == in_lengthInBytes)
        {
            // Reuses the target's ICU string when it has one.
            out_target.GetWritableBuffer(0);
            out_target.ReleaseWritableBuffer(0);
            return;
        }

        if (ENC_UTF16_LE == in_sourceEncoding)
        {
            // A trailing odd byte is not a code unit and is dropped.
            const std::int32_t bytes = in_lengthInBytes & ~1;
            char16_t* buffer = out_target.GetWritableBuffer(bytes);
            drovo_memcpy(buffer, static_cast<std::size_t>(bytes), in_source, static_cast<std::size_t>(bytes));
            out_target.ReleaseWritableBuffer(bytes);
            return;
        }

        const int dviType = GetDviconvType(in_sourceEncoding);
        const dviconv_t fn = dviconv_fn(dviType, DVICONV_UTF16LE);
        // A missing function and an unknown bound both end up as -1, so the single test below
        // sends either case to ICU.
        const std::int32_t maxLength =
            fn ? dviconv_max(dviType, DVICONV_UTF16LE, static_cast<std::uint64_t>(in_lengthInBytes)) : -1;
        if (0 <= maxLength)
        {
            buf source{};
            buf_view(&source, in_source, static_cast<std::size_t>(in_lengthInBytes));
            buf dest = buf_map(out_target.GetWritableBuffer(maxLength), static_cast<std::size_t>(maxLength));
            // The input is complete, hence DVICONV_FINAL. Any other status abandons this attempt,
            // and ICU starts again from the first byte of in_source.
            if (DVICONV_OK == fn(&source, &dest, DVICONV_FINAL))
            {
                DROVO_ASSERT(ProducedBytes(&dest) <= maxLength);
                out_target.ReleaseWritableBuffer(static_cast<std::int32_t>(dest.put));
                return;
            }
            // Ends the write access opened above, leaving no partial output in the target.
            out_target.ReleaseWritableBuffer(0);
        }

        // The ICU path converts into a string of its own so that a failure leaves the target as it
        // was. No byte of the input decodes to more than one UTF-16 unit, except that four-byte forms
        // give two; the first attempt is sized for that and the preflighted size is the fallback.
        AutoPoolConverter converter(in_sourceEncoding, m_pools, m_poolsLock);
        const char* source = static_cast<const char*>(in_source);
        drovo_wstring result;
        // The two extra units leave room for ICU's terminator: 10 input bytes give 12 units,
        // requested below as 24 bytes.
        std::int32_t capacityUnits = in_lengthInBytes < (INT32_MAX - 2) ? in_lengthInBytes + 2 : INT32_MAX / 2;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            UErrorCode status = U_ZERO_ERROR;
            char16_t* buffer =
                result.GetWritableBuffer(DROVO_NARROWING_CAST(std::int32_t, std::int64_t{capacityUnits} * 2));
            // On overflow ICU still returns the full number of units needed, which sizes the
            // second attempt.
            const std::int32_t units = ucnv_toUChars(converter.Get(), reinterpret_cast<UChar*>(buffer), capacityUnits,
                                                     source, in_lengthInBytes, &status);
            // U_SUCCESS also accepts warnings. That matters on the second attempt, where the
            // buffer holds exactly the needed units and ICU warns that no terminator fitted.
            if (U_SUCCESS(status))
            {
                // ICU counts units but the string counts bytes, so 3 units are released as 6.
                result.ReleaseWritableBuffer(units * 2);
                out_target = std::move(result);
                return;
            }
            result.ReleaseWritableBuffer(0);
            ucnv_reset(converter.Get());
            // Only a first overflow is worth retrying; a second one, or any other error, is
            // thrown.
            if (U_BUFFER_OVERFLOW_ERROR != status || 0 < attempt)
            {
                ConverterSupport::ThrowConvError(status);
            }
            capacityUnits = units;
        }
    }

    // Gives a size sufficient for the encoded text, in bytes and without a terminator. The dviconv
    // bound depends on the length alone, so the text is not read; when there is no bound, the
    // exact length is computed through ICU, which costs a full conversion pass.
    std::int32_t WideStringConverter::GetUpperBoundLengthAsEncoding(const UChar* in_source,
                                                                    std::int32_t in_lengthInUnits,
                                                                    EncodingType in_encoding)
    {
        if (!in_source)
        {
            return 0;
        }
        const std::int64_t sourceBytes = std::int64_t{in_lengthInUnits} * 2;
        if (ENC_UTF16_LE == in_encoding)
        {
            return DROVO_NARROWING_CAST(std::int32_t, sourceBytes);
        }
        const std::int32_t bound =
            dviconv_max(DVICONV_UTF16LE, GetDviconvType(in_encoding), static_cast<std::uint64_t>(sourceBytes));
        if (-1 == bound)
        {
            return GetLengthAsEncoding(in_source, in_lengthInUnits, in_encoding);
        }
        return bound;
    }

    std::int32_t WideStringConverter::GetUpperBoundLengthAsEncoding(const drovo_wstring& in_source,
                                                                    EncodingType in_encoding)
    {
        return GetUpperBoundLengthAsEncoding(reinterpret_cast<const UChar*>(in_source.GetConstBuffer()),
                                             in_source.GetLength(), in_encoding);
    }

    // Returns the exact encoded size in bytes by letting ICU convert without storing anything. A
    // null source counts as 0.
    std::int32_t WideStringConverter::GetLengthAsEncoding(const UChar* in_source, std::int32_t in_lengthInUnits,
                                                          EncodingType in_encoding)
    {
        if (!in_source)
        {
            return 0;
        }
        if (ENC_UTF16_LE == in_encoding)
        {
            return DROVO_NARROWING_CAST_OR_ABORT(std::int32_t, std::int64_t{in_lengthInUnits} * 2);
        }
        AutoPoolConverter converter(in_encoding, m_pools, m_poolsLock);
        UErrorCode status = U_ZERO_ERROR;
        // With no buffer and capacity 0, overflow is the normal outcome for non-empty text, and
        // the return value is the length wanted.
        const std::int32_t length = ucnv_fromUChars(converter.Get(), nullptr, 0, in_source, in_lengthInUnits, &status);
        if (U_ZERO_ERROR != status)
        {
            ucnv_reset(converter.Get());
            // ICU warnings are negative and errors positive. Empty text gives the "not terminated"
            // warning, so it passes here like the expected overflow.
            if (U_ZERO_ERROR < status && U_BUFFER_OVERFLOW_ERROR != status)
            {
                ConverterSupport::ThrowConvError(status);
            }
        }
        return length;
    }

    std::int32_t WideStringConverter::GetLengthAsEncoding(const drovo_wstring& in_source, EncodingType in_encoding)
    {
        return GetLengthAsEncoding(reinterpret_cast<const UChar*>(in_source.GetConstBuffer()), in_source.GetLength(),
                                   in_encoding);
    }

    // Encodes into a caller's buffer whose capacity is in bytes. A null out_buffer aborts even
    // when the capacity is 0, while a null source yields 0 bytes and no truncation.
    std::int32_t WideStringConverter::ConvertFromWString(const UChar* in_source, std::int32_t in_lengthInUnits,
                                                         void* out_buffer, std::int32_t in_bufferLength,
                                                         EncodingType in_encoding, bool& out_isTruncated)
    {
        DROVO_ASSERT(in_bufferLength >= 0);
        if (!out_buffer)
        {
            drovo_abort(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "in_buffer");
        }
        const std::int32_t sourceBytes = DROVO_NARROWING_CAST(std::int32_t, std::int64_t{in_lengthInUnits} * 2);
        out_isTruncated = false;
        if (!in_source)
        {
            return 0;
        }
        DROVO_ASSERT(in_lengthInUnits >= 0);

        if (ENC_UTF16_LE == in_encoding)
        {
            // Rounding down to an even count avoids half a unit: a 5-byte buffer and 8 source
            // bytes copy 4 and report truncation.
            const std::int32_t copied = std::min(in_bufferLength, sourceBytes) & ~1;
            drovo_memcpy(out_buffer, static_cast<std::size_t>(in_bufferLength), in_source,
                         static_cast<std::size_t>(copied));
            out_isTruncated = copied < sourceBytes;
            return copied;
        }

        const int dviType = GetDviconvType(in_encoding);
        const dviconv_t fn = dviconv_fn(DVICONV_UTF16LE, dviType);
        const std::int32_t maxSize =
            fn ? dviconv_max(DVICONV_UTF16LE, dviType, static_cast<std::uint64_t>(sourceBytes)) : -1;
        // dviconv is used only if its worst case fits, so this path cannot truncate. A smaller
        // buffer goes to ICU even though the actual output might have fitted.
        if (0 <= maxSize && maxSize <= in_bufferLength)
        {
            buf source{};
            buf_view(&source, in_source, static_cast<std::size_t>(sourceBytes));
            // If the routine fails, whatever it wrote here is overwritten by ICU, which starts
            // again at the beginning of the buffer.
            buf dest = buf_map(out_buffer, static_cast<std::size_t>(maxSize));
            if (DVICONV_OK == fn(&source, &dest, DVICONV_FINAL))
            {
                DROVO_ASSERT(ProducedBytes(&dest) <= maxSize);
                return static_cast<std::int32_t>(dest.put);
            }
        }

        AutoPoolConverter converter(in_encoding, m_pools, m_poolsLock);
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t result = ucnv_fromUChars(converter.Get(), static_cast<char*>(out_buffer), in_bufferLength,
                                                    in_source, in_lengthInUnits, &status);
        switch (status)
        {
            case U_ZERO_ERROR:
                break;
            // The output filled the buffer exactly, leaving no room for a terminator. All the text
            // is there, so this is not truncation.
            case U_STRING_NOT_TERMINATED_WARNING:
                ucnv_reset(converter.Get());
                break;
            // Overflow is reported through the flag rather than thrown, unlike the errors in the
            // default case.
            case U_BUFFER_OVERFLOW_ERROR:
                ucnv_reset(converter.Get());
                out_isTruncated = true;
                break;
            default:
                ucnv_reset(converter.Get());
                ConverterSupport::ThrowConvError(status);
        }
        return result;
    }

    std::int32_t WideStringConverter::ConvertFromWString(const drovo_wstring& in_source, void* out_buffer,
                                                         std::int32_t in_bufferLength, EncodingType in_encoding,
                                                         bool& out_isTruncated)
    {
        return ConvertFromWString(reinterpret_cast<const UChar*>(in_source.GetConstBuffer()), in_source.GetLength(),
                                  out_buffer, in_bufferLength, in_encoding, out_isTruncated);
    }

    std::int64_t WideStringConverter::GetNullTerminatedStringLength(const void* in_buffer, EncodingType in_encoding)
    {
        return EncodingInfo::GetNullTerminatedStringLength(in_buffer, in_encoding);
    }

    // Widens ASCII to the target's code unit size by placing each character in the low byte of a
    // zeroed unit. Returns false if the target is too small; a negative source length returns true
    // and leaves the target alone.
    bool WideStringConverter::ConvertFromASCIIString(const char* in_source, std::int32_t in_sourceLength,
                                                     void* out_target, std::int32_t in_targetLength,
                                                     EncodingType in_targetEncoding, bool in_nulTerminate)
    {
        if (in_sourceLength < 0)
        {
            return true;
        }
        const std::uint8_t codeUnitSize = EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding);
        DROVO_ASSERT(0 < codeUnitSize);
        // The sum is done in 64 bits so that it cannot wrap. Two characters plus terminator in
        // UTF-16 need 2 * (2 + 1) = 6 bytes.
        const std::int64_t needed =
            std::int64_t{codeUnitSize} * (std::int64_t{in_sourceLength} + (in_nulTerminate ? 1 : 0));
        unsigned char* target = static_cast<unsigned char*>(out_target);
        if (in_targetLength < needed)
        {
            // The target is cleared so that a caller ignoring the result does not read stale
            // bytes; the check keeps a negative length out of memset.
            if (0 < in_targetLength)
            {
                std::memset(target, 0, static_cast<std::size_t>(in_targetLength));
            }
            return false;
        }
        // This supplies the high bytes and the terminator, so the loop stores just one byte per
        // unit. "AB" in UTF-16BE becomes 00 41 00 42, then 00 00.
        std::memset(target, 0, static_cast<std::size_t>(needed));
        const std::size_t offset = LowByteOffset(in_targetEncoding, codeUnitSize);
        for (std::int32_t i = 0; i < in_sourceLength; ++i)
        {
            target[static_cast<std::size_t>(i) * codeUnitSize + offset] = static_cast<unsigned char>(in_source[i]);
        }
        return true;
    }

    // Narrows each code unit to its low byte. False can mean that the target is too small, in
    // which case nothing is written, or that some unit had a non-zero higher byte, in which case
    // the full terminated text is still written.
    bool WideStringConverter::ConvertToASCIIString(const void* in_source, std::int32_t in_lengthInBytes,
                                                   EncodingType in_sourceEncoding, char* out_target,
                                                   std::int32_t in_targetLength)
    {
        if (in_lengthInBytes < 0)
        {
            return true;
        }
        const std::uint8_t codeUnitSize = EncodingInfo::GetNumBytesInCodeUnit(in_sourceEncoding);
        DROVO_ASSERT(0 < codeUnitSize);
        // Division drops an incomplete last unit: 5 bytes of UTF-16 give 2 units.
        const std::int32_t units = in_lengthInBytes / codeUnitSize;
        // Equality also fails, because the terminator needs one more char than there are units.
        if (units >= in_targetLength)
        {
            return false;
        }
        const unsigned char* source = static_cast<const unsigned char*>(in_source);
        const std::size_t offset = LowByteOffset(in_sourceEncoding, codeUnitSize);
        bool allAscii = true;
        for (std::int32_t i = 0; i < units; ++i)
        {
            const unsigned char* unit = source + static_cast<std::size_t>(i) * codeUnitSize;
            for (std::size_t b = 0; b < codeUnitSize; ++b)
            {
                // For UTF-16LE bytes 41 01, the 01 clears the flag while 'A' is still stored. The
                // loop goes on so that the output is complete.
                if (b != offset && 0 != unit[b])
                {
                    allAscii = false;
                }
            }
            out_target[i] = static_cast<char>(unit[offset]);
        }
        out_target[units] = '\0';
        return allAscii;
    }
}
