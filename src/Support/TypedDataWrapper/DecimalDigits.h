// Decimal digits of unsigned integers written straight into a character buffer, two digits per
// table lookup (one division by 100 instead of two by 10). The text writers of numbers, dates and
// times use them on every value they format, so they are inline and allocate nothing. The caller
// provides the room: CountDigits tells how much an unpadded value takes.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_DECIMALDIGITS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_DECIMALDIGITS_H

#include <cstdint>
#include <cstring>

namespace Drovo::Support::DecimalDigits
{
    // "00" to "99" back to back.
    inline constexpr char DIGIT_PAIRS[201] = "00010203040506070809"
                                             "10111213141516171819"
                                             "20212223242526272829"
                                             "30313233343536373839"
                                             "40414243444546474849"
                                             "50515253545556575859"
                                             "60616263646566676869"
                                             "70717273747576777879"
                                             "80818283848586878889"
                                             "90919293949596979899";

    // The digits of in_value without leading zeros (1 for zero).
    inline unsigned CountDigits(std::uint64_t in_value)
    {
        unsigned count = 1;
        for (;;)
        {
            if (in_value < 10)
            {
                return count;
            }
            if (in_value < 100)
            {
                return count + 1;
            }
            if (in_value < 1000)
            {
                return count + 2;
            }
            if (in_value < 10000)
            {
                return count + 3;
            }
            in_value /= 10000;
            count += 4;
        }
    }

    // Exactly eight digits of a value below 10^8 ending just before out_end. The two halves and
    // their pairs do not wait on each other, so the divisions overlap.
    inline void WriteEightDigitsBefore(char* out_end, std::uint32_t in_value)
    {
        const std::uint32_t high = in_value / 10000;
        const std::uint32_t low = in_value % 10000;
        std::memcpy(out_end - 8, DIGIT_PAIRS + 2 * (high / 100), 2);
        std::memcpy(out_end - 6, DIGIT_PAIRS + 2 * (high % 100), 2);
        std::memcpy(out_end - 4, DIGIT_PAIRS + 2 * (low / 100), 2);
        std::memcpy(out_end - 2, DIGIT_PAIRS + 2 * (low % 100), 2);
    }

    // Writes the digits of in_value so that the last one ends just before out_end; the caller has
    // counted them (or pads: the digits above the value's own are not written).
    inline void WriteDigitsBefore(char* out_end, std::uint64_t in_value)
    {
        while (in_value >= 100000000)
        {
            const std::uint64_t high = in_value / 100000000;
            WriteEightDigitsBefore(out_end, static_cast<std::uint32_t>(in_value - high * 100000000));
            out_end -= 8;
            in_value = high;
        }
        std::uint32_t value = static_cast<std::uint32_t>(in_value);
        while (value >= 100)
        {
            const std::uint32_t pair = value % 100;
            value /= 100;
            out_end -= 2;
            std::memcpy(out_end, DIGIT_PAIRS + 2 * pair, 2);
        }
        if (value >= 10)
        {
            std::memcpy(out_end - 2, DIGIT_PAIRS + 2 * value, 2);
        }
        else
        {
            out_end[-1] = static_cast<char>('0' + value);
        }
    }

    // The digits of in_value without leading zeros; returns the end of the text.
    inline char* WriteUnsigned(char* out_text, std::uint64_t in_value)
    {
        char* const end = out_text + CountDigits(in_value);
        WriteDigitsBefore(end, in_value);
        return end;
    }

    // Exactly in_width digits, zeros in front; in_value must be below 10^in_width.
    inline char* WriteFixedWidth(char* out_text, std::uint64_t in_value, unsigned in_width)
    {
        char* const end = out_text + in_width;
        char* position = end;
        while (position - out_text >= 8)
        {
            const std::uint64_t high = in_value / 100000000;
            WriteEightDigitsBefore(position, static_cast<std::uint32_t>(in_value - high * 100000000));
            position -= 8;
            in_value = high;
        }
        while (position - out_text >= 2)
        {
            const std::uint64_t pair = in_value % 100;
            in_value /= 100;
            position -= 2;
            std::memcpy(position, DIGIT_PAIRS + 2 * pair, 2);
        }
        if (position > out_text)
        {
            position[-1] = static_cast<char>('0' + in_value % 10);
        }
        return end;
    }

    // Two digits of a value below 100.
    inline char* WriteTwoDigits(char* out_text, unsigned in_value)
    {
        std::memcpy(out_text, DIGIT_PAIRS + 2 * in_value, 2);
        return out_text + 2;
    }
}

#endif
