/*
 * Decodes hexadecimal text into bytes by first narrowing the range past the prefix and trailing
 * spaces, then checking every pair, and only then storing. HexDigitValue serves both passes: its
 * -1 refuses a character in the first, so the second can combine digits without testing them
 * again. The listener hears of refused text and of bytes that did not fit.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/HexTextToBinary.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::Support
{
    int HexDigitValue(char in_digit)
    {
        if (('0' <= in_digit) && (in_digit <= '9'))
        {
            return in_digit - '0';
        }
        if (('a' <= in_digit) && (in_digit <= 'f'))
        {
            return in_digit - 'a' + 10;
        }
        if (('A' <= in_digit) && (in_digit <= 'F'))
        {
            return in_digit - 'A' + 10;
        }
        return -1;
    }

    std::int64_t ConvertHexTextToBinary(const char* in_text, std::size_t in_length, std::uint8_t* out_target,
                                        std::int64_t in_capacity, IConversionListener* in_listener)
    {
        std::size_t begin = 0;
        // A bare "0x" is too short to count as a prefix, so its x is refused as a digit.
        if ((3 <= in_length) && ('0' == in_text[0]) && (('x' == in_text[1]) || ('X' == in_text[1])))
        {
            begin = 2;
        }
        std::size_t end = in_length;
        while ((begin < end) && (' ' == in_text[end - 1]))
        {
            --end;
        }
        // Every pair is checked before a byte is stored, so refused text leaves nothing behind. A
        // space is refused too: with trailing spaces gone, digits follow it that would be lost.
        for (std::size_t at = begin; at < end; at += 2)
        {
            // The test for a missing partner comes first so that in_text[at + 1] is not read at
            // the end: "ABC" is refused at C.
            if ((at + 1 == end) || (HexDigitValue(in_text[at]) < 0) || (HexDigitValue(in_text[at + 1]) < 0))
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return 0;
            }
        }
        const std::int64_t pairs = static_cast<std::int64_t>((end - begin) / 2);
        const std::int64_t count = (in_capacity < pairs) ? in_capacity : pairs;
        for (std::int64_t i = 0; i < count; ++i)
        {
            const char* pair = in_text + begin + (2 * static_cast<std::size_t>(i));
            // "4F" gives (4 << 4) | 15, which is 79.
            out_target[i] = static_cast<std::uint8_t>((HexDigitValue(pair[0]) << 4) | HexDigitValue(pair[1]));
        }
        if (count < pairs)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
        return count;
    }
}
