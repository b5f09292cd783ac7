// LargeInteger to and from decimal text, scaling by powers of ten, and the binary floating
// conversions. Decimal text moves nine digits (one base-10^9 chunk) at a time.
#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/LargeIntegerInternal.h"

#include <array>
#include <cstring>

namespace Drovo::Support
{
    using namespace LargeIntegerInternal;

    namespace
    {
        // The largest power of ten that fits a 32-bit word, so one chunk holds nine full decimal
        // digits and one word-sized multiply or divide moves nine digits at once.
        constexpr std::uint32_t CHUNK_BASE = 1000000000U;
        constexpr std::int32_t CHUNK_DIGITS = 9;
        // 2^448 - 1 is about 7.27 * 10^134, which has 135 digits. That is exactly 15 chunks of
        // nine, hence the 15-entry chunk arrays below, one entry more than the 14 binary words.
        constexpr std::int32_t MAX_DIGITS = 135;
        // 10^134 is the largest power of ten below 2^448; building the next table entry would
        // raise the multiply overflow.
        constexpr std::int32_t MAX_POW10 = 134;
        // 5^165 has 384 bits, exactly 12 words, so its product with any two-word value still fits
        // 14 words. 5^166 has 386 bits and could overflow, which FromBinaryFloat must avoid.
        constexpr std::int32_t MAX_POW5 = 165;
        constexpr std::int32_t MAX_BITS = 32 * LargeInteger::WORD_ARRAY_SIZE;

        constexpr std::array<std::uint32_t, 10> SMALL_POW10 = {1U,      10U,      100U,      1000U,      10000U,
                                                               100000U, 1000000U, 10000000U, 100000000U, 1000000000U};
        static_assert(SMALL_POW10.size() == 10);

        // Entry L: decimal digits of 2^L - 1 (1 for L = 0). Built by doubling a base-10^9 number.
        constexpr std::array<std::uint8_t, MAX_BITS + 1> MakeDigitsByBitLength()
        {
            std::array<std::uint8_t, MAX_BITS + 1> table{};
            // Sixteen chunks hold 144 digits, more than the 135 that the last entry needs, so no
            // carry leaves the array.
            std::array<std::uint32_t, 16> chunks{};
            table[0] = 1;
            for (std::int32_t bits = 1; bits <= MAX_BITS; ++bits)
            {
                // value = 2 * value + 1
                std::uint32_t carry = 1;
                for (std::uint32_t& chunk : chunks)
                {
                    // At most 2 * 999999999 + 1 = 1999999999, so the carry into the next chunk is
                    // 0 or 1.
                    const std::uint64_t next = static_cast<std::uint64_t>(chunk) * 2 + carry;
                    chunk = static_cast<std::uint32_t>(next % CHUNK_BASE);
                    carry = static_cast<std::uint32_t>(next / CHUNK_BASE);
                }
                std::int32_t top = 15;
                while ((0 < top) && (0 == chunks[top]))
                {
                    --top;
                }
                std::int32_t digits = top * CHUNK_DIGITS;
                std::uint32_t topChunk = chunks[top];
                // The body runs at least once, so a top chunk of zero would still count as one
                // digit. For 4 bits the value is 15 and the loop counts 2.
                do
                {
                    ++digits;
                    topChunk /= 10;
                } while (0 != topChunk);
                table[bits] = static_cast<std::uint8_t>(digits);
            }
            return table;
        }

        // A bit length fixes the digit count to within one: the entry is the count for the largest
        // value of that length, and a smaller value has that many digits or one fewer. The digit
        // counters look up here and then settle the choice with a single comparison.
        constexpr std::array<std::uint8_t, MAX_BITS + 1> DIGITS_BY_BIT_LENGTH = MakeDigitsByBitLength();
        static_assert(DIGITS_BY_BIT_LENGTH.size() == 449);
        static_assert(DIGITS_BY_BIT_LENGTH[4] == 2 && DIGITS_BY_BIT_LENGTH[7] == 3);
        static_assert(DIGITS_BY_BIT_LENGTH[MAX_BITS] == 135);

        // 10^k for k = 0..134 (entry 0 is one, a convenience for the remainder sums).
        const std::array<LargeInteger, MAX_POW10 + 1>& PowersOfTen()
        {
            // Built once, on the first call, and shared as read-only from then on. Index k is the
            // exponent itself, so callers must stay within 0 to MAX_POW10.
            static const std::array<LargeInteger, MAX_POW10 + 1> s_table = []
            {
                std::array<LargeInteger, MAX_POW10 + 1> table;
                table[0] = LargeInteger(1U);
                for (std::int32_t k = 1; k <= MAX_POW10; ++k)
                {
                    table[k] = table[k - 1] * 10U;
                }
                return table;
            }();
            return s_table;
        }

        // 5^k for k = 0..165.
        const std::array<LargeInteger, MAX_POW5 + 1>& PowersOfFive()
        {
            static const std::array<LargeInteger, MAX_POW5 + 1> s_table = []
            {
                std::array<LargeInteger, MAX_POW5 + 1> table;
                table[0] = LargeInteger(1U);
                for (std::int32_t k = 1; k <= MAX_POW5; ++k)
                {
                    table[k] = table[k - 1] * 5U;
                }
                return table;
            }();
            return s_table;
        }

        std::uint32_t BitLengthOfValue(const std::uint32_t* in_words, std::uint16_t in_count)
        {
            return (0 == in_count) ? 0 : (32U * (in_count - 1U) + BitLength(in_words[in_count - 1]));
        }

        std::uint16_t CountUInt32Digits(std::uint32_t in_value)
        {
            // Despite its name this holds a digit count, the upper estimate for the bit length.
            // For 9 (4 bits) the table gives 2, and 9 < 10 lowers it to 1; for 12 (also 4 bits) it
            // stays 2.
            const std::uint8_t bits = DIGITS_BY_BIT_LENGTH[BitLength(in_value)];
            std::uint16_t out_count = bits;
            if ((2 <= bits) && (in_value < SMALL_POW10[bits - 1]))
            {
                out_count = static_cast<std::uint16_t>(bits - 1);
            }
            DROVO_ASSERT(out_count != 0);
            return out_count;
        }

        // The value of exactly in_length (1..9) digits; other lengths give 0.
        std::uint32_t FastStringToInt(const char* in_text, std::size_t in_length)
        {
            // The bound of nine digits keeps the sum at or below 999999999, so the 32-bit
            // accumulation below cannot wrap.
            if ((in_length < 1) || (CHUNK_DIGITS < static_cast<std::int32_t>(in_length)))
            {
                return 0;
            }
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < in_length; ++i)
            {
                const char c = in_text[i];
                if ((c < '0') || ('9' < c))
                {
                    ThrowInvalidArgParam("FromString", __LINE__);
                }
                value = value * 10U + static_cast<std::uint32_t>(c - '0');
            }
            return value;
        }

        // On entry io_words holds io_count base-10^9 chunks, least significant first; on return the
        // same value in base 2^32.
        void RadixTwoConversion(std::uint32_t* io_words, std::uint16_t& io_count)
        {
            if (0 == io_count)
            {
                return;
            }
            if (15 < io_count)
            {
                DROVO_ABORT("Invalid length: %u", static_cast<unsigned>(io_count));
            }
            // The input is copied out because io_words is also the output. The caller's buffer
            // must have room for 14 words even when fewer chunks come in.
            std::uint32_t chunks[15];
            std::memcpy(chunks, io_words, io_count * sizeof(std::uint32_t));
            std::uint32_t result[LargeInteger::WORD_ARRAY_SIZE] = {};
            std::uint16_t count = 0;
            // The most significant chunk goes first. For 1234567890123 the chunks are {567890123,
            // 1234}: result becomes 1234, then 1234 * 10^9 + 567890123.
            for (std::int32_t i = io_count - 1; 0 <= i; --i)
            {
                // Horner step: result = result * 10^9 + chunk.
                if (MultiplyWordsInPlace(result, count, CHUNK_BASE))
                {
                    ThrowArithmeticOverflow("RadixTwoConversion");
                }
                std::uint64_t carry = chunks[i];
                // The chunk is added at word 0 and the carry runs upwards only as far as needed.
                // Reaching word 14 means the value exceeds 2^448 - 1, as 135 nines would. The
                // count grows when a carry enters a word that was not yet counted.
                for (std::uint16_t w = 0; (0 != carry); ++w)
                {
                    if (LargeInteger::WORD_ARRAY_SIZE == w)
                    {
                        ThrowArithmeticOverflow("RadixTwoConversion");
                    }
                    const std::uint64_t sum = static_cast<std::uint64_t>(result[w]) + carry;
                    result[w] = static_cast<std::uint32_t>(sum);
                    carry = sum >> 32;
                    if (count <= w)
                    {
                        count = static_cast<std::uint16_t>(w + 1);
                    }
                }
            }
            std::memset(io_words, 0, LargeInteger::WORD_ARRAY_SIZE * sizeof(std::uint32_t));
            std::memcpy(io_words, result, sizeof(result));
            // Leading zero chunks leave nothing behind, so an input of all zeros ends with count
            // 0, the form the class requires for zero.
            io_count = SignificantCount(io_words, count);
        }

        // Writes the value's digits (in_digitCount of them, counted when 0 or less) and, when
        // in_pointPosition >= 0, a point before the last in_pointPosition digits. Advances io_out
        // and returns where the point went, or null.
        char* WriteUInt32Digits(char*& io_out, std::uint32_t in_value, std::int32_t in_digitCount,
                                std::int32_t in_pointPosition)
        {
            // An explicit width pads with zeros on the left, which inner chunks need: 42 with
            // width 9 is written as 000000042. The width must not exceed the ten characters of
            // text.
            const std::int32_t digits = (0 < in_digitCount) ? in_digitCount : CountUInt32Digits(in_value);
            char text[CHUNK_DIGITS + 1];
            for (std::int32_t i = digits - 1; 0 <= i; --i)
            {
                text[i] = static_cast<char>('0' + (in_value % 10U));
                in_value /= 10U;
            }
            char* point = nullptr;
            for (std::int32_t i = 0; i < digits; ++i)
            {
                // True before the digit that has in_pointPosition digits from itself to the end.
                // Position equal to the width puts the point in front of the first digit; position
                // 0 matches no digit, so ToString writes a point that falls between chunks itself.
                if ((0 <= in_pointPosition) && (digits - i == in_pointPosition))
                {
                    point = io_out;
                    *io_out++ = '.';
                }
                *io_out++ = text[i];
            }
            return point;
        }

        // The worker of Scale. Positive exponents multiply (true when a fifteenth word is needed);
        // negative ones divide with truncation and collect the removed digits in io_remainder.
        bool ScaleByPow10(std::uint32_t* io_words, std::uint16_t& io_count, std::int64_t in_exponent,
                          LargeInteger* io_remainder)
        {
            // Zero stays zero under any power of ten, so even a huge exponent returns at once
            // without overflow.
            if ((0 == io_count) || (0 == in_exponent))
            {
                return false;
            }
            if (0 < in_exponent)
            {
                std::int64_t currentExponent = in_exponent;
                while (0 < currentExponent)
                {
                    const std::int64_t step = (CHUNK_DIGITS <= currentExponent) ? CHUNK_DIGITS : currentExponent;
                    // On overflow the earlier steps have already been applied, so the value is no
                    // longer the original when true is returned.
                    if (MultiplyWordsInPlace(io_words, io_count, SMALL_POW10[step]))
                    {
                        return true;
                    }
                    currentExponent -= step;
                }
                return false;
            }
            std::int64_t currentExponent = -in_exponent;
            std::int64_t removedDigits = 0;
            // Stopping at zero bounds the work: 135 digits are used up after at most 15 steps,
            // however large the exponent. Scaling 1234567890123 by -11 first removes 567890123 and
            // leaves 1234, then removes 34 and leaves 12; the remainder is 567890123 + 34 * 10^9 =
            // 34567890123.
            while ((0 < currentExponent) && (0 != io_count))
            {
                const std::int64_t step = (CHUNK_DIGITS <= currentExponent) ? CHUNK_DIGITS : currentExponent;
                const std::uint32_t stepRemainder = DivideWordsInPlace(io_words, io_count, SMALL_POW10[step]);
                if ((nullptr != io_remainder) && (0 != stepRemainder))
                {
                    // Digits removed before this step sit below this step's remainder; a removed
                    // run past 134 digits cannot carry a non-zero remainder of a 135-digit value.
                    DROVO_ASSERT(removedDigits <= MAX_POW10);
                    *io_remainder += PowersOfTen()[static_cast<std::size_t>(removedDigits)] *
                                     static_cast<std::uint64_t>(stepRemainder);
                }
                removedDigits += step;
                currentExponent -= step;
            }
            return false;
        }

        // Moves words 0 and 1 up to words in_shift and in_shift + 1 (multiplies by 2^(32 * in_shift));
        // the value must fit in two words.
        void MoveLowWordsUp(std::uint32_t* io_words, std::uint16_t& io_count, std::uint16_t in_shift)
        {
            // Both words are read before the clearing, which wipes them. in_shift may be at most
            // 12, so that the upper word lands in word 13, the last of the array.
            const std::uint32_t low = io_words[0];
            const std::uint32_t high = io_words[1];
            std::memset(io_words, 0, LargeInteger::WORD_ARRAY_SIZE * sizeof(std::uint32_t));
            io_words[in_shift] = low;
            io_words[in_shift + 1] = high;
            io_count = SignificantCount(io_words, static_cast<std::uint16_t>(in_shift + 2));
        }
    }

    std::uint16_t LargeInteger::GetDigitCount() const
    {
        // Estimates from the bit length, then compares with the smallest number of that many
        // digits. 512 and 1000 both have 10 bits, for which the table gives 4: 512 is below 10^3
        // and yields 3, while 1000 yields 4. The largest index used is 134, the end of the power
        // table. Zero has bit length 0 and takes the early return with 1.
        const std::uint8_t bits = DIGITS_BY_BIT_LENGTH[BitLengthOfValue(m_words, m_wordCount)];
        if (bits < 2)
        {
            return bits;
        }
        return (*this < PowersOfTen()[bits - 1]) ? static_cast<std::uint16_t>(bits - 1) : bits;
    }

    void LargeInteger::FromString(const char* in_digits, std::size_t in_length)
    {
        if (0 == in_length)
        {
            ThrowInvalidArgParam("FromString", __LINE__);
        }
        // Leading zeros do not count towards the 135-digit bound; they are still checked as digits.
        std::size_t start = 0;
        // The last character is never skipped, so "000" still leaves one digit to parse and gives
        // zero.
        while ((start + 1 < in_length) && ('0' == in_digits[start]))
        {
            ++start;
        }
        const std::size_t significant = in_length - start;
        if (MAX_DIGITS < static_cast<std::int64_t>(significant))
        {
            // Text this long fails either way; the scan only decides which error is raised, so
            // that a stray character is reported as a bad argument and not as an overflow.
            for (std::size_t i = start; i < in_length; ++i)
            {
                if ((in_digits[i] < '0') || ('9' < in_digits[i]))
                {
                    ThrowInvalidArgParam("FromString", __LINE__);
                }
            }
            // At least 10^135, above 2^448 - 1.
            ThrowArithmeticOverflow("RadixTwoConversion");
        }

        std::uint32_t words[WORD_ARRAY_SIZE + 1] = {};
        std::uint16_t chunkCount = 0;
        std::size_t end = in_length;
        // Chunks are cut from the right end, so only the leftmost one may be shorter than nine
        // digits. "1234567890123" gives 567890123 and then 1234. At most 135 digits remain here,
        // which fill the 15 entries of words exactly.
        while (start < end)
        {
            const std::size_t length = (end - start < CHUNK_DIGITS) ? (end - start) : CHUNK_DIGITS;
            words[chunkCount++] = FastStringToInt(in_digits + end - length, length);
            end -= length;
        }
        RadixTwoConversion(words, chunkCount);
        // The members are written only after parsing and conversion have succeeded, so a throw
        // leaves the old value intact.
        std::memcpy(m_words, words, sizeof(m_words));
        m_wordCount = chunkCount;
    }

    std::int32_t LargeInteger::ToString(char* out_string, std::int32_t in_fracDigitCount) const
    {
        char* const start = out_string;
        if (0 == m_wordCount)
        {
            out_string[0] = '0';
            out_string[1] = '\0';
            return 1;
        }

        // Base-10^9 chunks, least significant first.
        std::uint32_t chunks[15];
        std::int32_t chunkCount = 0;
        {
            // The division destroys its operand, so it works on a copy. Each remainder is the next
            // nine digits from the right, and the last one is non-zero because the loop ends when
            // the quotient reaches zero.
            std::uint32_t words[WORD_ARRAY_SIZE];
            std::memcpy(words, m_words, sizeof(words));
            std::uint16_t count = m_wordCount;
            while (0 != count)
            {
                chunks[chunkCount++] = DivideWordsInPlace(words, count, CHUNK_BASE);
            }
        }

        // Only the top chunk is printed without padding, so its real digit count is needed; each
        // lower chunk adds exactly nine.
        const std::int32_t topDigits = CountUInt32Digits(chunks[chunkCount - 1]);
        const std::int32_t digitCount = topDigits + (chunkCount - 1) * CHUNK_DIGITS;
        char* decimalPosition = nullptr;
        if ((0 < in_fracDigitCount) && (digitCount <= in_fracDigitCount))
        {
            // No digit before the point; zeros fill the gap up to the first digit.
            decimalPosition = out_string;
            *out_string++ = '.';
            for (std::int32_t i = 0; i < in_fracDigitCount - digitCount; ++i)
            {
                *out_string++ = '0';
            }
        }
        std::int32_t digitsLeft = digitCount;
        for (std::int32_t i = chunkCount - 1; 0 <= i; --i)
        {
            const std::int32_t width = (i == chunkCount - 1) ? topDigits : CHUNK_DIGITS;
            std::int32_t pointInChunk = -1;
            // The point falls strictly inside this chunk. For 1234567890123 with 5 fraction
            // digits, the second chunk starts with 9 digits left and gets position 5, which yields
            // 12345678.90123.
            if ((nullptr == decimalPosition) && (0 < in_fracDigitCount) && (digitsLeft - width < in_fracDigitCount) &&
                (in_fracDigitCount < digitsLeft))
            {
                pointInChunk = in_fracDigitCount - (digitsLeft - width);
            }
            char* point = WriteUInt32Digits(out_string, chunks[i], width, pointInChunk);
            if (nullptr != point)
            {
                decimalPosition = point;
            }
            digitsLeft -= width;
            // The point falls exactly between two chunks. With 9 fraction digits, 1234567890123
            // reaches this after its top chunk and prints 1234.567890123.
            if ((nullptr == decimalPosition) && (0 < in_fracDigitCount) && (digitsLeft == in_fracDigitCount) && (0 < i))
            {
                decimalPosition = out_string;
                *out_string++ = '.';
            }
        }
        if (0 < in_fracDigitCount)
        {
            DROVO_ASSERT(0 < in_fracDigitCount);
            DROVO_ASSERT(decimalPosition < out_string);
            DROVO_ASSERT(static_cast<std::size_t>(out_string - (decimalPosition + 1)) <=
                         static_cast<std::size_t>(in_fracDigitCount));
            while (out_string - (decimalPosition + 1) < in_fracDigitCount)
            {
                *out_string++ = '0';
            }
        }
        *out_string = '\0';
        return static_cast<std::int32_t>(out_string - start);
    }

    bool LargeInteger::Scale(std::int32_t in_exponent, LargeInteger* io_remainder)
    {
        // A division cannot outgrow the array, so true comes back only for positive exponents.
        return ScaleByPow10(m_words, m_wordCount, in_exponent, (in_exponent < 0) ? io_remainder : nullptr);
    }

    bool LargeInteger::ScaleAndRound(std::int32_t in_exponent)
    {
        if (0 <= in_exponent)
        {
            return Scale(in_exponent);
        }
        // Widened to 64 bits first, because the lowest 32-bit value has no positive counterpart.
        const std::int64_t magnitude = -static_cast<std::int64_t>(in_exponent);
        // All removed digits but the highest are dropped by truncation, and that highest one alone
        // decides half-up rounding. Scaling 12355 by -2 gives 1235, then 123 with removed digit 5,
        // so 124; 12345 gives 123 with removed digit 4 and stays 123.
        ScaleByPow10(m_words, m_wordCount, -(magnitude - 1), nullptr);
        const std::uint32_t removedDigit = DivideWordsInPlace(m_words, m_wordCount, 10U);
        if (5U <= removedDigit)
        {
            *this += 1U;
        }
        return false;
    }

    void LargeInteger::AdjustLargeIntegerToScale(std::int32_t in_exponent, std::int16_t& out_wordExponent)
    {
        // shift: the true value is about this * 2^(32 * shift).
        std::int32_t shift = 0;
        out_wordExponent = 0;
        if (0 == m_wordCount)
        {
            return;
        }
        // From here on, the words * 10^exponent * 2^(32 * shift) stays about equal to the input
        // value. Each step moves magnitude between these three parts until exponent is used up,
        // and only low-order digits are lost.
        std::int64_t exponent = in_exponent;
        std::int32_t digits = GetDigitCount();
        // Nineteen digits are below 10^19 and so below 2^64. The value then fits in two words,
        // which MoveLowWordsUp requires.
        if (19 < digits)
        {
            ScaleByPow10(m_words, m_wordCount, 19 - digits, nullptr);
            exponent += digits - 19;
            digits = 19;
        }
        if (0 < exponent)
        {
            // The full power would not fit, so the value is raised to 134 digits, which always
            // takes 14 words, and only the top two are kept, with shift counting the 12 dropped.
            // For 1 * 10^200 the first pass multiplies by 10^133 and leaves exponent 67. The kept
            // words have at most 19 digits, so the next pass starts from the same bound.
            while (MAX_POW10 < digits + exponent)
            {
                const bool overflow = ScaleByPow10(m_words, m_wordCount, MAX_POW10 - digits, nullptr);
                DROVO_ASSERT(!overflow);
                const std::uint16_t dropped = static_cast<std::uint16_t>(m_wordCount - 2);
                shift += dropped;
                const std::uint32_t low = m_words[m_wordCount - 2];
                const std::uint32_t high = m_words[m_wordCount - 1];
                Clear();
                m_words[0] = low;
                m_words[1] = high;
                m_wordCount = 2;
                exponent += digits - MAX_POW10;
                digits = GetDigitCount();
            }
            const bool overflow = ScaleByPow10(m_words, m_wordCount, exponent, nullptr);
            DROVO_ASSERT(!overflow);
        }
        else if (exponent < 0)
        {
            // Dividing a short value directly would lose its digits, so it is first multiplied by
            // 2^384, balanced by shift. For 1 * 10^-5 this gives 2^384 / 10^5, a 12-word value,
            // and a word exponent of -12 + 12 - 2 = -2.
            MoveLowWordsUp(m_words, m_wordCount, 12);
            shift -= 12;
            digits = GetDigitCount();
            // Runs while the whole division would leave fewer than 19 digits. It divides down to
            // 19 digits, charges those powers to exponent and moves the value up again, so the
            // final division keeps at least 19 digits of precision.
            while (digits + exponent < 19)
            {
                ScaleByPow10(m_words, m_wordCount, 19 - digits, nullptr);
                exponent = digits + exponent - 19;
                MoveLowWordsUp(m_words, m_wordCount, 12);
                shift -= 12;
                digits = GetDigitCount();
            }
            ScaleByPow10(m_words, m_wordCount, exponent, nullptr);
        }
        // The word position of the second-highest word, counted from the units word; ToBinaryFloat
        // adds one to get that of the top word.
        out_wordExponent = static_cast<std::int16_t>(shift + m_wordCount - 2);
    }

    std::uint32_t LargeInteger::ToBinaryFloat(std::int32_t in_decimalExponent, std::int16_t& out_binaryExponent) const
    {
        if (0 == m_wordCount)
        {
            out_binaryExponent = -127;
            return 0;
        }
        // The scaling works in place, so a copy keeps this const method from changing its own
        // value.
        LargeInteger copy(*this);
        std::int32_t topIndex = 0;
        if (0 == in_decimalExponent)
        {
            topIndex = copy.m_wordCount - 1;
        }
        else
        {
            std::int16_t wordExponent = 0;
            copy.AdjustLargeIntegerToScale(in_decimalExponent, wordExponent);
            topIndex = wordExponent + 1;
        }
        if (0 == copy.m_wordCount)
        {
            out_binaryExponent = -127;
            return 0;
        }
        const std::uint32_t top = copy.m_words[copy.m_wordCount - 1];
        const std::uint32_t next = (1 < copy.m_wordCount) ? copy.m_words[copy.m_wordCount - 2] : 0;
        const std::int32_t length = static_cast<std::int32_t>(BitLength(top));
        // Position of the leading bit relative to the units bit. For 1 * 10^-5, topIndex is -1 and
        // the top word has 16 bits, giving -32 + 15 = -17. The exponent is not capped at the top:
        // 1 * 10^40 returns 132, so a caller has to check for values beyond single precision.
        std::int32_t exponent = 32 * topIndex + length - 1;

        std::uint32_t mantissa = 0;
        std::uint32_t belowBit = 0;
        // Takes the 24 leading bits and the one bit below them for rounding. Length 24 has its own
        // case because a fill of 0 would shift next by 32, which is undefined for a 32-bit word;
        // in the last case fill is 1 to 23.
        if (24 < length)
        {
            mantissa = top >> (length - 24);
            belowBit = (top >> (length - 25)) & 1U;
        }
        else if (24 == length)
        {
            mantissa = top;
            belowBit = next >> 31;
        }
        else
        {
            const std::int32_t fill = 24 - length;
            mantissa = (top << fill) | (next >> (32 - fill));
            belowBit = (next >> (31 - fill)) & 1U;
        }
        // Values below the normal range are not rounded here, since they are rounded once after
        // their further shift below; doing both would round twice.
        if (-127 < exponent)
        {
            mantissa += belowBit;
        }
        // Rounding can carry out of 24 bits. 2^25 - 1 gives mantissa 2^24 - 1 with a set bit
        // below, so the sum is 2^24; it becomes 2^23 with exponent 25 in place of 24.
        if ((1U << 24) == mantissa)
        {
            mantissa >>= 1;
            ++exponent;
        }
        if (exponent < -126)
        {
            // The number of extra places to shift so that the mantissa is counted in units of the
            // smallest subnormal. Exponent -127 gives k = 1. The last bit shifted out is added
            // back, which rounds half up. A 24-bit mantissa is already zero from k = 25, and the
            // cut at 32 keeps the shift count below the word width.
            const std::int32_t k = -exponent - 126;
            if (32 <= k)
            {
                mantissa = 0;
            }
            else
            {
                mantissa >>= (k - 1);
                mantissa = (mantissa >> 1) + (mantissa & 1U);
            }
            exponent = -127;
        }
        out_binaryExponent = static_cast<std::int16_t>(exponent);
        return mantissa;
    }

    std::int32_t LargeInteger::FromBinaryFloat(std::uint64_t in_mantissa, std::int16_t in_binaryExponent)
    {
        *this = LargeInteger(in_mantissa);
        if (0 == in_mantissa)
        {
            return 0;
        }
        std::int32_t decimalExponent = 0;
        if (in_binaryExponent < 0)
        {
            // m * 2^-k = m * 5^k * 10^-k
            std::int32_t k = -static_cast<std::int32_t>(in_binaryExponent);
            // Each pass multiplies a value of at most two words by 5^165 and rounds back to 19
            // digits. Rounding up can reach 10^19, which is still below 2^64, so the next product
            // fits too.
            while (MAX_POW5 < k)
            {
                *this *= PowersOfFive()[MAX_POW5];
                const std::int32_t digits = GetDigitCount();
                // Combines two parts: digits - 19 for the digits about to be removed and -165 for
                // the powers of five just used. For 1 * 2^-200 the product has 116 digits, so this
                // adds -68 and leaves k = 35.
                decimalExponent += digits - 184;
                ScaleAndRound(19 - digits);
                k -= MAX_POW5;
            }
            *this *= PowersOfFive()[static_cast<std::size_t>(k)];
            // The rest is exact: 3 * 2^-2 becomes 3 * 25 = 75 with D = -2, that is 0.75.
            decimalExponent -= k;
        }
        else if (0 < in_binaryExponent)
        {
            // The binary exponent is split into whole words and 0 to 31 bits: 2^33 is a shift by
            // one word and one bit, which turns 3 into the words {0, 6}.
            std::int32_t wordShift = in_binaryExponent / 32;
            const std::int32_t bitShift = in_binaryExponent % 32;
            // A shift by 12 words fills the array, so the value is cut back to 19 digits each time
            // before more is applied. Exponents below 384 skip this loop, and their result is
            // exact with D = 0.
            while (12 <= wordShift)
            {
                MoveLowWordsUp(m_words, m_wordCount, 12);
                const std::int32_t digits = GetDigitCount();
                ScaleAndRound(19 - digits);
                decimalExponent += digits - 19;
                wordShift -= 12;
            }
            if (0 < wordShift)
            {
                MoveLowWordsUp(m_words, m_wordCount, static_cast<std::uint16_t>(wordShift));
            }
            if (WORD_ARRAY_SIZE == m_wordCount)
            {
                const std::int32_t digits = GetDigitCount();
                ScaleAndRound(19 - digits);
                decimalExponent += digits - 19;
            }
            if (0 != bitShift)
            {
                // Goes from the top word down so that word i + 1 has already been shifted when it
                // takes the bits leaving word i. At most 13 words are in use at this point, so the
                // index i + 1 stays within the array. The test for a non-zero bitShift keeps the
                // right shift below 32.
                for (std::int32_t i = m_wordCount - 1; 0 <= i; --i)
                {
                    const std::uint32_t outBits = m_words[i] >> (32 - bitShift);
                    if (0 != outBits)
                    {
                        m_words[i + 1] |= outBits;
                        if (m_wordCount == i + 1)
                        {
                            ++m_wordCount;
                        }
                    }
                    m_words[i] <<= bitShift;
                }
            }
        }
        return decimalExponent;
    }

    std::uint16_t LargeInteger::ToNumericStructBytes(std::uint8_t* out_bytes, std::uint8_t& out_precision,
                                                     bool& out_overflow) const
    {
        // On this path the bytes and the precision are left as they were, so a caller must look at
        // out_overflow before using them.
        if (4 < m_wordCount)
        {
            out_overflow = true;
            return 0;
        }
        out_overflow = false;
        // All four words are written whatever the count, relying on the words above it being zero.
        // The shifts fix the byte order regardless of the machine's own.
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const std::uint32_t word = m_words[i];
            out_bytes[4 * i] = static_cast<std::uint8_t>(word);
            out_bytes[4 * i + 1] = static_cast<std::uint8_t>(word >> 8);
            out_bytes[4 * i + 2] = static_cast<std::uint8_t>(word >> 16);
            out_bytes[4 * i + 3] = static_cast<std::uint8_t>(word >> 24);
        }
        const std::uint16_t digits = GetDigitCount();
        out_precision = static_cast<std::uint8_t>(digits);
        // Four words reach 2^128 - 1, which has 39 digits, so a value can fit the 16 bytes and
        // still exceed 38 digits; 10^38 is the first such value.
        if (38 < digits)
        {
            out_overflow = true;
        }
        return digits;
    }
}
