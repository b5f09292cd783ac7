// Integers of every width to decimal text and back. Stateless; any thread may call.
//
// Integer to text:
//  - buffer forms write the text right-aligned at the end of io_buffer (before the NUL when one
//    is written) and return its first character; a buffer too small throws
//    NumberConversionInvalidDataException "NumToStrConvFailed" (the buffer may hold a partial
//    text). io_buffer must not be null.
//  - scratch forms return a new narrow string or drovo_wstring and cannot fail.
// Text to integer (in_strict rejects, non-strict stops at the first non-digit):
//  - one optional sign ('-' before an unsigned width always throws "StrToNumConvFailedUnsigned");
//    no blanks are skipped; leading zeros are unlimited;
//  - bad text: NumberConversionInvalidDataException "StrToNumConvFailed"; out of range:
//    NumberConversionOutOfRangeException "StrToNumConvFailedOverflow"/"...Underflow"; the one
//    parameter is the whole input text;
//  - NUL-terminated forms stop at the first NUL; counted forms read exactly in_length characters
//    and reject length 0; unchecked forms trust that the text is digits.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_NUMBERCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_NUMBERCONVERTER_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace Drovo::Support
{
    class drovo_wstring;

    // Native widths are 64 bits here.
    using drovo_signed_native = std::int64_t;
    using drovo_unsigned_native = std::uint64_t;

#define DROVO_NUMBERCONVERTER_TO_TEXT(NAME, TYPE)                                                                      \
    static const char* Convert##NAME##ToString(TYPE in_value, std::size_t in_bufferLength, char* io_buffer);           \
    static std::string Convert##NAME##ToString(TYPE in_value);                                                         \
    static drovo_wstring Convert##NAME##ToWString(TYPE in_value);                                                      \
    static const char* ConvertToString(TYPE in_value, std::size_t in_bufferLength, char* io_buffer,                    \
                                       bool in_nullTerminate);                                                         \
    static std::string ConvertToString(TYPE in_value);                                                                 \
    static drovo_wstring ConvertToWString(TYPE in_value);                                                              \
    static drovo_wstring& ConvertToWString(drovo_wstring& out_string, TYPE in_value);

#define DROVO_NUMBERCONVERTER_FROM_TEXT(NAME, TYPE)                                                                    \
    static TYPE ConvertStringTo##NAME(const char* in_source, bool in_strict);                                          \
    static TYPE ConvertStringTo##NAME(const std::string& in_source, bool in_strict);                                   \
    static TYPE ConvertWStringTo##NAME(const drovo_wstring& in_source, bool in_strict);                                \
    static TYPE ConvertStringTo##NAME(const char* in_source, std::size_t in_length, bool in_strict);                   \
    static TYPE ConvertStringRangeTo##NAME(const std::string& in_source, bool in_strict);                              \
    static TYPE ConvertWStringRangeTo##NAME(const drovo_wstring& in_source, bool in_strict);                           \
    static TYPE UncheckedConvertStringTo##NAME(const char* in_source, std::size_t in_length);                          \
    static TYPE UncheckedConvertStringTo##NAME(const std::string& in_source);                                          \
    static TYPE UncheckedConvertWStringTo##NAME(const drovo_wstring& in_source);

    class NumberConverter
    {
    public:
        DROVO_NUMBERCONVERTER_TO_TEXT(Int8, std::int8_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(UInt8, std::uint8_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(Int16, std::int16_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(UInt16, std::uint16_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(Int32, std::int32_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(UInt32, std::uint32_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(Int64, std::int64_t)
        DROVO_NUMBERCONVERTER_TO_TEXT(UInt64, std::uint64_t)

        static std::string ConvertIntNativeToString(drovo_signed_native in_value);
        static std::string ConvertUIntNativeToString(drovo_unsigned_native in_value);
        static drovo_wstring ConvertIntNativeToWString(drovo_signed_native in_value);
        static drovo_wstring ConvertUIntNativeToWString(drovo_unsigned_native in_value);

        DROVO_NUMBERCONVERTER_FROM_TEXT(Int8, std::int8_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(UInt8, std::uint8_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(Int16, std::int16_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(UInt16, std::uint16_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(Int32, std::int32_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(UInt32, std::uint32_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(Int64, std::int64_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(UInt64, std::uint64_t)
        DROVO_NUMBERCONVERTER_FROM_TEXT(IntNative, drovo_signed_native)
        DROVO_NUMBERCONVERTER_FROM_TEXT(UIntNative, drovo_unsigned_native)
    };

#undef DROVO_NUMBERCONVERTER_TO_TEXT
#undef DROVO_NUMBERCONVERTER_FROM_TEXT

    // Decimal digits of the magnitude of in_value: 1 for 0; the sign is never counted.
    // A chain of comparisons, no division; negative values compare against negated powers so
    // that each signed minimum needs no special case.
    template <typename T>
    constexpr std::uint8_t CountDecimalDigits(T in_value)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "integer widths only");
        std::uint8_t digits = 1;
        if constexpr (std::is_signed_v<T>)
        {
            if (in_value < 0)
            {
                std::int64_t value = in_value;
                std::int64_t power = -10;
                while ((digits < 19) && (value <= power))
                {
                    ++digits;
                    if (digits < 19)
                    {
                        power *= 10;
                    }
                }
                return digits;
            }
        }
        std::uint64_t value = static_cast<std::uint64_t>(in_value);
        std::uint64_t power = 10;
        while ((digits < 20) && (value >= power))
        {
            ++digits;
            if (digits < 20)
            {
                power *= 10;
            }
        }
        return digits;
    }
}

#endif
