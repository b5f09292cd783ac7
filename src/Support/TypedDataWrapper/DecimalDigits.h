// Decimal digits of unsigned integers written straight into a character buffer, two digits per
// table lookup (one division by 100 instead of two by 10). The text writers of numbers, dates and
// times use them on every value they format, so they are inline and allocate nothing. The caller
// provides the room: CountDigits tells how much an unpadded value takes.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_DECIMALDIGITS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_DECIMALDIGITS_H

#include <bit>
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

    // 10^0 .. 10^19.
    inline constexpr std::uint64_t POWERS_OF_TEN[20] = {1ULL,
                                                        10ULL,
                                                        100ULL,
                                                        1000ULL,
                                                        10000ULL,
                                                        100000ULL,
                                                        1000000ULL,
                                                        10000000ULL,
                                                        100000000ULL,
                                                        1000000000ULL,
                                                        10000000000ULL,
                                                        100000000000ULL,
                                                        1000000000000ULL,
                                                        10000000000000ULL,
                                                        100000000000000ULL,
                                                        1000000000000000ULL,
                                                        10000000000000000ULL,
                                                        100000000000000000ULL,
                                                        1000000000000000000ULL,
                                                        10000000000000000000ULL};

    // The doubles 10^0 .. 10^22: every one is exact, so a mantissa of at most 2^53 times or over
    // one of them is correctly rounded in a single operation.
    inline constexpr double EXACT_DOUBLE_POWERS_OF_TEN[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

    // The digits of in_value without leading zeros (1 for zero). The bit length gives the count
    // or one less (1233/4096 is just above log10(2)); one comparison settles which.
    inline unsigned CountDigits(std::uint64_t in_value)
    {
        // x | 1 has the digits of x (10^k - 1 is odd), and zero counts as one digit.
        const std::uint64_t value = in_value | 1;
        const unsigned bits = 64u - static_cast<unsigned>(__builtin_clzll(value));
        const unsigned guess = (bits * 1233u) >> 12;
        return guess + ((value >= POWERS_OF_TEN[guess]) ? 1u : 0u);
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

    // Eight characters at in_text (which must all be readable) as an eight-digit number: false
    // when any of them is no ASCII digit. One 64-bit word instead of eight steps of a loop, for
    // the parsers of long digit runs (the service's epoch seconds, numbers, integers).
    inline bool ReadEightDigits(const char* in_text, std::uint32_t& out_value)
    {
        static_assert(std::endian::little == std::endian::native, "the bytes are read as a little-endian word");
        std::uint64_t word = 0;
        std::memcpy(&word, in_text, sizeof word);
        // A byte below '0' borrows into its top bit; one above '9' carries into it when 0x46 is added.
        if (0 != (((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL)) & 0x8080808080808080ULL))
        {
            return false;
        }
        word -= 0x3030303030303030ULL;
        // Pairs, then fours, then the eight digits: each step joins neighbours by one multiplication.
        word = (word * 10) + (word >> 8);
        word = (((word & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
                (((word >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
               32;
        out_value = static_cast<std::uint32_t>(word);
        return true;
    }

    // ReadEightDigits for four characters.
    inline bool ReadFourDigits(const char* in_text, std::uint32_t& out_value)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, in_text, sizeof word);
        if (0 != (((word + 0x46464646u) | (word - 0x30303030u)) & 0x80808080u))
        {
            return false;
        }
        word -= 0x30303030u;
        word = (word * 10) + (word >> 8);
        out_value = ((word & 0xFFu) * 100) + ((word >> 16) & 0xFFu);
        return true;
    }

    // The digit run from in_text up to in_end appended to io_value (which wraps past 64 bits: the
    // caller limits the count); returns the end of the run.
    inline const char* ReadDigitRun(const char* in_text, const char* in_end, std::uint64_t& io_value)
    {
        std::uint32_t eight = 0;
        while ((in_end - in_text >= 8) && ReadEightDigits(in_text, eight))
        {
            io_value = io_value * 100000000ULL + eight;
            in_text += 8;
        }
        std::uint32_t four = 0;
        if ((in_end - in_text >= 4) && ReadFourDigits(in_text, four))
        {
            io_value = io_value * 10000ULL + four;
            in_text += 4;
        }
        for (unsigned digit = 0;
             (in_text < in_end) && ((digit = static_cast<unsigned char>(*in_text) - unsigned{'0'}) < 10u); ++in_text)
        {
            io_value = io_value * 10 + digit;
        }
        return in_text;
    }

    // Two digits of a value below 100.
    inline char* WriteTwoDigits(char* out_text, unsigned in_value)
    {
        std::memcpy(out_text, DIGIT_PAIRS + 2 * in_value, 2);
        return out_text + 2;
    }
}

#endif
