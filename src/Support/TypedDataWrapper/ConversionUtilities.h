// Conversion utilities: checking a conversion result, storing a wide string into a character
// holder, printing an interval's leading field, and printing and parsing numbers on integer
// arithmetic (locale-independent except in the printf fallback). All reentrant; no state kept.
// Broken preconditions (null pointers, buffers too small, wrong holder kind) end the process.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Drovo::Support
{
    class ConversionResult;
    class IWarningListener;
    class SqlData;
    class drovo_wstring;

    namespace ConversionUtilities
    {
        // Check with throwOnError: errors are thrown as ErrorException, warnings posted. Returns
        // Check's answer (true for an error, which in practice means it threw). Both pointers
        // must be non-null; the result stays the caller's.
        bool CheckConversionResultUnsafe(IWarningListener* in_warningListener,
                                         const ConversionResult* in_conversionResult, std::int16_t in_column,
                                         std::int64_t in_row);

        // Takes ownership of a non-null result, checks it as above and deletes it, also when the
        // check throws. A null result means "no problem" and does nothing.
        void CheckConversionResult(IWarningListener* in_warningListener, AutoPtr<ConversionResult> in_conversionResult,
                                   std::int16_t in_column, std::int64_t in_row);
    }

    // Character data narrowed to one byte per code unit (the unit's low-order byte), ending in a
    // NUL. m_count counts the terminator. Empty (no characters, count 0) when a unit held more than
    // an ASCII byte or the source was 2^31 bytes or longer.
    struct AsciiText
    {
        std::uint32_t m_count = 0;
        std::unique_ptr<char[]> m_chars;

        bool IsEmpty() const { return nullptr == m_chars; }
        const char* Get() const { return m_chars.get(); }
        // The characters before the terminator.
        std::size_t GetLength() const { return (0 == m_count) ? 0 : m_count - 1; }
    };

    // Narrows in_sourceLength bytes of in_sourceEncoding (an odd trailing byte of a wide encoding
    // is dropped). A null source ends the process.
    AsciiText ToAsciiString(const void* in_sourceBuffer, std::uint32_t in_sourceLength, EncodingType in_sourceEncoding);

    // Widens in_sourceLength ASCII characters into io_target in its metadata's encoding: the
    // converted length becomes the text's bytes (a terminator never counted), SetLength asks for
    // the text plus, with in_terminate, one zero code unit. True when the text did not fit the
    // length the target then has (its buffer is zeroed); false on success. A null source ends the
    // process; SetLength's exceptions pass through.
    bool ToUnicodeString(const char* in_source, std::uint32_t in_sourceLength, SqlData& io_target, bool in_terminate);

    // Stores in_source into an owned character or wide-character holder in its metadata's
    // encoding and sets its byte length; the null string sets the null flag only.
    void ConvertWStringToSqlData(const drovo_wstring& in_source, SqlData& io_data);

    // Writes the leading field of an interval right-aligned into io_buffer so that its NUL is the
    // buffer's last byte, with "-" when negative and (in_pad) zeros up to in_leadingPrecision
    // digits; returns the first character. A value with more digits is never cut.
    // in_leadingPrecision must be at most in_bufferLength - 2.
    char* GetLeadingIntervalField(std::uint32_t in_value, bool in_isNegative, drovo_unsigned_native in_leadingPrecision,
                                  char* io_buffer, std::uint16_t in_bufferLength, bool in_pad);

    // Number text. Buffers are the caller's and large enough (25 bytes for doubles); each writes
    // a NUL and returns the characters before it (-1 when the printf fallback fails).
    // FormatDouble: at most min(in_precision, 17) significant digits in fixed notation, trailing
    // zeros dropped; magnitudes above 2147483647 or below 10^-precision go through "%.*g".
    // The value must not be NaN.
    std::int32_t FormatDouble(double in_value, char* out_buffer, std::uint16_t in_precision);
    // Exactly in_fractionDigits (0..17) fraction digits; fallback "%e".
    std::int32_t FormatDoubleFixed(double in_value, char* out_buffer, std::int32_t in_fractionDigits);
    // Up to in_fractionDigits (0..17) fraction digits, trailing zeros dropped; fallback "%.*g".
    std::int32_t FormatDoubleTrimmed(double in_value, char* out_buffer, std::int32_t in_fractionDigits);
    void FormatInt32(std::int32_t in_value, char* out_buffer);
    void FormatInt64(std::int64_t in_value, char* out_buffer);
    void FormatUInt32(std::uint32_t in_value, char* out_buffer);
    void FormatUInt64(std::uint64_t in_value, char* out_buffer);
    // Reverses the characters from in_first to in_last inclusive.
    void ReverseChars(char* in_first, char* in_last);

    // Fast (not correctly rounded) decimal text to double. io_length, when given: in, the
    // characters available (0 returns 0.0 at once; at most 1279 are read); out, the characters
    // consumed, or 0xFFFFFFFF when the last one (ignoring one trailing ".") is not a digit.
    // Without io_length the text is read up to its NUL.
    double ParseDouble(const char* in_text, std::uint32_t* io_length = nullptr);
}

#endif
