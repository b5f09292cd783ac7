#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"

#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCStorage.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace Drovo::Support
{
    namespace
    {
        // Room for the longest texts (-9223372036854775808, 18446744073709551615) and a terminator.
        constexpr std::int64_t MAX_INTEGER_TEXT = 21;

        // Writes the text of in_value at out_begin, not past in_end: the sign first, then the digits
        // least significant first. Negative values are divided as they are, so the most negative
        // value needs no negation. Returns the characters written; out_complete is false when the
        // room ran out before the value did.
        template <typename T>
        std::int64_t WriteReversedText(T in_value, char* out_begin, const char* in_end, bool& out_complete)
        {
            char* cursor = out_begin;
            T value = in_value;
            if (0 == value)
            {
                out_complete = (cursor < in_end);
                if (out_complete)
                {
                    *cursor++ = '0';
                }
                return cursor - out_begin;
            }
            if constexpr (std::numeric_limits<T>::is_signed)
            {
                if (value < 0)
                {
                    if (cursor < in_end)
                    {
                        *cursor++ = '-';
                    }
                    while ((cursor < in_end) && (0 != value))
                    {
                        *cursor++ = static_cast<char>('0' - (value % 10));
                        value = static_cast<T>(value / 10);
                    }
                    out_complete = (0 == value);
                    return cursor - out_begin;
                }
            }
            while (cursor < in_end)
            {
                *cursor++ = static_cast<char>('0' + (value % 10));
                value = static_cast<T>(value / 10);
                if (0 == value)
                {
                    break;
                }
            }
            out_complete = (0 == value);
            return cursor - out_begin;
        }

        // Puts the digits of a complete reversed text in order; a leading "-" stays first.
        void ReverseDigits(char* io_text, std::int64_t in_count)
        {
            char* first = ((0 < in_count) && ('-' == io_text[0])) ? io_text + 1 : io_text;
            std::reverse(first, io_text + in_count);
        }

        // The whole text of in_value at out_text, which has room for MAX_INTEGER_TEXT characters;
        // returns the characters written, the terminator not counted.
        template <typename T>
        std::int64_t WriteWholeText(T in_value, char* out_text)
        {
            using U = std::make_unsigned_t<T>;
            char* position = out_text;
            U magnitude = static_cast<U>(in_value);
            if constexpr (std::numeric_limits<T>::is_signed)
            {
                if (in_value < 0)
                {
                    *position++ = '-';
                    magnitude = static_cast<U>(U(0) - magnitude);
                }
            }
            position = DecimalDigits::WriteUnsigned(position, magnitude);
            *position = '\0';
            return position - out_text;
        }

        template <typename T>
        std::int64_t FormatIntegerText(T in_value, char (&out_text)[MAX_INTEGER_TEXT])
        {
            return WriteWholeText(in_value, out_text);
        }
    }

    template <typename T>
    bool WriteIntegerText(T in_value, char* out_buffer, std::int64_t in_capacity, std::int64_t& out_count,
                          IConversionListener* in_listener)
    {
        out_count = 0;
        if ((nullptr == out_buffer) || (in_capacity < 1))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return false;
        }
        if (in_capacity >= MAX_INTEGER_TEXT)
        {
            // Room for any value of the type: written in order, two digits at a time.
            out_count = WriteWholeText(in_value, out_buffer);
            return true;
        }
        bool complete = false;
        out_count = WriteReversedText(in_value, out_buffer, out_buffer + in_capacity, complete);
        // Numbers are never cut: a text without room for its terminator is out of range.
        if (!complete || (in_capacity <= out_count))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return false;
        }
        ReverseDigits(out_buffer, out_count);
        out_buffer[out_count] = '\0';
        return true;
    }

    template <typename T>
    void ConvertIntegerToChar(const void* in_source, void* out_target, std::int64_t* io_targetLength,
                              IConversionListener* in_listener)
    {
        const std::int64_t capacity = *io_targetLength;
        const T value = ReadIntegerSource<T>(in_source);
        if (nullptr == out_target)
        {
            char text[MAX_INTEGER_TEXT];
            *io_targetLength = FormatIntegerText(value, text);
            return;
        }
        std::int64_t count = 0;
        WriteIntegerText(value, static_cast<char*>(out_target), capacity, count, in_listener);
        *io_targetLength = count;
    }

    template <typename T>
    void ConvertIntegerToWChar(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                               std::int64_t* io_targetLength, EncodingType in_encoding,
                               IConversionListener* in_listener)
    {
        const std::int64_t bufferLength = *io_targetLength;
        char text[MAX_INTEGER_TEXT];
        const std::int64_t count = FormatIntegerText(ReadIntegerSource<T>(in_source), text);
        *io_targetLength = count * EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        if (nullptr == out_target)
        {
            return;
        }
        // A negative buffer length says nothing of the buffer's real size: nothing may be
        // written into it, so it counts as no room at all.
        const std::int32_t bufferSize = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(bufferLength, 0, std::numeric_limits<std::int32_t>::max()));
        if (!Platform::GetPlatform()->GetWStringConverter()->ConvertFromASCIIString(
                text, static_cast<std::int32_t>(count), out_target, bufferSize, in_encoding, true))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        }
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_CHAR, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t /* in_sourceLength */, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = m_bufferLength;
        ConvertIntegerToChar<typename SqlIntegerStorage<SqlType>::Type>(in_source, out_target, io_targetLength,
                                                                        in_listener);
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_WCHAR, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = m_bufferLength;
        ConvertIntegerToWChar<typename SqlIntegerStorage<SqlType>::Type>(in_source, in_sourceLength, out_target,
                                                                         io_targetLength, m_encoding, in_listener);
    }

#define DROVO_INSTANTIATE_INT_TO_TEXT(T)                                                                               \
    template bool WriteIntegerText<T>(T, char*, std::int64_t, std::int64_t&, IConversionListener*);                    \
    template void ConvertIntegerToChar<T>(const void*, void*, std::int64_t*, IConversionListener*);                    \
    template void ConvertIntegerToWChar<T>(const void*, std::int64_t, void*, std::int64_t*, EncodingType,              \
                                           IConversionListener*);
    DROVO_INTEGER_STORAGES(DROVO_INSTANTIATE_INT_TO_TEXT)

    // The 16 pairs: every SQL integer type to C CHAR and C WCHAR.
#define DROVO_INSTANTIATE_INT_TO_TEXT_ROW(S)                                                                           \
    template class SqlToCFunctor<S, ZIV_C_CHAR>;                                                                       \
    template class SqlToCFunctor<S, ZIV_C_WCHAR>;
    DROVO_SQL_INTEGER_TYPES(DROVO_INSTANTIATE_INT_TO_TEXT_ROW)
}

#undef DROVO_INSTANTIATE_INT_TO_TEXT
#undef DROVO_INSTANTIATE_INT_TO_TEXT_ROW
