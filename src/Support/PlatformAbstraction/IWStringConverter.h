#pragma once
// Converts raw character buffers in any EncodingType to and from drovo_wstring (UTF-16).
// Encoded lengths are in bytes, UTF-16 lengths in 16-bit units. Reached through
// Platform::GetPlatform()->GetWStringConverter().

#include <cstdint>

#include <unicode/umachine.h>

#include "Support/EncodingType.h"

namespace Drovo::Support
{
    class drovo_wstring;

    class IWStringConverter
    {
    public:
        virtual ~IWStringConverter() = default;

        // Replaces out_target with the decoded text. A null source gives the null string,
        // length 0 the empty string; DROVO_NTS measures a NUL-terminated source.
        virtual void ConvertToWString(const void* in_source, std::int32_t in_lengthInBytes,
                                      EncodingType in_sourceEncoding, drovo_wstring& out_target) = 0;

        // A byte count that the encoded text never exceeds (no terminator).
        virtual std::int32_t GetUpperBoundLengthAsEncoding(const UChar* in_source, std::int32_t in_lengthInUnits,
                                                           EncodingType in_encoding) = 0;
        virtual std::int32_t GetUpperBoundLengthAsEncoding(const drovo_wstring& in_source,
                                                           EncodingType in_encoding) = 0;

        // The exact encoded byte count (no terminator).
        virtual std::int32_t GetLengthAsEncoding(const UChar* in_source, std::int32_t in_lengthInUnits,
                                                 EncodingType in_encoding) = 0;
        virtual std::int32_t GetLengthAsEncoding(const drovo_wstring& in_source, EncodingType in_encoding) = 0;

        // Encodes into out_buffer. Returns the bytes written, or on truncation (ICU path) the
        // full length the text needs; out_isTruncated tells which.
        virtual std::int32_t ConvertFromWString(const UChar* in_source, std::int32_t in_lengthInUnits, void* out_buffer,
                                                std::int32_t in_bufferLength, EncodingType in_encoding,
                                                bool& out_isTruncated) = 0;
        virtual std::int32_t ConvertFromWString(const drovo_wstring& in_source, void* out_buffer,
                                                std::int32_t in_bufferLength, EncodingType in_encoding,
                                                bool& out_isTruncated) = 0;

        // Byte length of a NUL-terminated buffer, terminator not counted.
        virtual std::int64_t GetNullTerminatedStringLength(const void* in_buffer, EncodingType in_encoding) = 0;

        // Widens ASCII bytes into code units of the target encoding; false when the target is
        // too small (it is then zeroed).
        virtual bool ConvertFromASCIIString(const char* in_source, std::int32_t in_sourceLength, void* out_target,
                                            std::int32_t in_targetLength, EncodingType in_targetEncoding,
                                            bool in_nulTerminate) = 0;

        // Narrows code units to their low byte, NUL-terminated; false when the target is too
        // small or a unit held more than an ASCII byte.
        virtual bool ConvertToASCIIString(const void* in_source, std::int32_t in_lengthInBytes,
                                          EncodingType in_sourceEncoding, char* out_target,
                                          std::int32_t in_targetLength) = 0;
    };
}
