// Correctly rounded decimal-to-double conversion.
//
// Short inputs whose digits and power of ten are exact doubles take one rounded multiply or
// divide. Everything else starts from an approximation and is corrected by exact big-integer
// comparison of the decimal value with the midpoints between neighbouring doubles, so ties go
// to even whatever the number of digits. Very long inputs are cut to 800 significant digits with
// a sticky non-zero digit: no midpoint of two doubles needs more than 767 significant digits, so
// the cut never changes a comparison.
#include "Support/TypedDataWrapper/CorrectlyRoundedStrToDouble.h"
#include "Support/Immortal.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::int32_t MAX_SIGNIFICANT_DIGITS = 800;
        // Cap for the exponent written in the text: 1e50000 is read as 1e19999, which still
        // overflows, and the later sums stay small.
        constexpr std::int32_t EXPONENT_LIMIT = 19999;

        // Unsigned big integer, 32-bit words, least significant first, no high zero words.
        class BigNumber
        {
        public:
            BigNumber() = default;
            explicit BigNumber(std::uint64_t in_value)
            {
                // Zero pushes no word at all, so the empty vector is its only form. 2^32 gives the
                // two words 0 and 1, low word first.
                while (0 != in_value)
                {
                    m_words.push_back(static_cast<std::uint32_t>(in_value));
                    in_value >>= 32;
                }
            }

            // Computes this * in_multiplier + in_addend in place, the step that appends decimal
            // digits. The multiplier must not be zero, because the words would then become high
            // zeros that nothing trims here.
            void MultiplyAdd(std::uint32_t in_multiplier, std::uint32_t in_addend)
            {
                std::uint64_t carry = in_addend;
                for (std::uint32_t& word : m_words)
                {
                    // The product is widened first: even (2^32 - 1)^2 plus a full 32-bit carry
                    // stays below 2^64, so no carry is lost.
                    const std::uint64_t product = static_cast<std::uint64_t>(word) * in_multiplier + carry;
                    word = static_cast<std::uint32_t>(product);
                    carry = product >> 32;
                }
                if (0 != carry)
                {
                    m_words.push_back(static_cast<std::uint32_t>(carry));
                }
            }

            // Schoolbook multiplication, one row for each word of this number. The separate result
            // buffer keeps both operands unchanged until the final swap.
            void Multiply(const BigNumber& in_other)
            {
                if (m_words.empty() || in_other.m_words.empty())
                {
                    m_words.clear();
                    return;
                }
                std::vector<std::uint32_t> result(m_words.size() + in_other.m_words.size(), 0);
                for (std::size_t i = 0; i < m_words.size(); ++i)
                {
                    std::uint64_t carry = 0;
                    for (std::size_t j = 0; j < in_other.m_words.size(); ++j)
                    {
                        // The worst case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so
                        // the sum of product, earlier row and carry just fits.
                        const std::uint64_t current =
                            static_cast<std::uint64_t>(m_words[i]) * in_other.m_words[j] + result[i + j] + carry;
                        result[i + j] = static_cast<std::uint32_t>(current);
                        carry = current >> 32;
                    }
                    // Earlier rows ended one word lower, so this word is still zero and the carry
                    // can be assigned instead of added.
                    result[i + in_other.m_words.size()] = static_cast<std::uint32_t>(carry);
                }
                m_words.swap(result);
                // A product of n and m words fills either n + m words or one fewer. The spare high
                // zero must go, since Compare relies on word counts.
                Trim();
            }

            void ShiftLeft(std::uint32_t in_bits)
            {
                // Zero must return early, because inserting low words into an empty number would
                // create high zero words.
                if (m_words.empty() || (0 == in_bits))
                {
                    return;
                }
                const std::uint32_t wordShift = in_bits / 32;
                const std::uint32_t bitShift = in_bits % 32;
                // A shift of 35 is one whole word and 3 bits. With no odd bits the loop is
                // skipped, since shifting a 32-bit word right by 32 is undefined.
                if (0 != bitShift)
                {
                    std::uint32_t carry = 0;
                    for (std::uint32_t& word : m_words)
                    {
                        const std::uint32_t next = word >> (32 - bitShift);
                        word = (word << bitShift) | carry;
                        carry = next;
                    }
                    if (0 != carry)
                    {
                        m_words.push_back(carry);
                    }
                }
                m_words.insert(m_words.begin(), wordShift, 0U);
            }

            // Returns -1, 0 or 1. With no high zero words the longer number is the larger one, and
            // equal lengths are decided by the highest word that differs.
            static int Compare(const BigNumber& in_left, const BigNumber& in_right)
            {
                if (in_left.m_words.size() != in_right.m_words.size())
                {
                    return (in_left.m_words.size() < in_right.m_words.size()) ? -1 : 1;
                }
                for (std::size_t i = in_left.m_words.size(); 0 < i; --i)
                {
                    if (in_left.m_words[i - 1] != in_right.m_words[i - 1])
                    {
                        return (in_left.m_words[i - 1] < in_right.m_words[i - 1]) ? -1 : 1;
                    }
                }
                return 0;
            }

        private:
            void Trim()
            {
                while (!m_words.empty() && (0 == m_words.back()))
                {
                    m_words.pop_back();
                }
            }

            // Empty means zero, and the last word is otherwise non-zero. Each method that changes
            // the words has to restore this, or Compare gives wrong answers.
            std::vector<std::uint32_t> m_words;
        };

        // 5^(2^i) for i = 0..MAX_SQUARES - 1, built once on first use and shared by every thread.
        constexpr std::uint32_t MAX_SQUARES = 13;

        const std::vector<BigNumber>& PowersOfFiveSquares()
        {
            // Initialization of a function-local static is thread-safe, so concurrent first
            // callers wait for one build and then read the table without a lock.
            static const Support::Immortal<std::vector<BigNumber>> s_squares = []
            {
                std::vector<BigNumber> squares;
                squares.reserve(MAX_SQUARES);
                squares.emplace_back(5U);
                for (std::uint32_t i = 1; i < MAX_SQUARES; ++i)
                {
                    // Squaring the last entry doubles its exponent: 5, 5^2, 5^4, up to 5^4096 in
                    // the thirteenth entry.
                    BigNumber next = squares.back();
                    next.Multiply(squares.back());
                    squares.push_back(next);
                }
                return squares;
            }();
            return s_squares;
        }

        // 5^in_exponent for 0 <= in_exponent < 2^MAX_SQUARES.
        BigNumber PowerOfFive(std::uint32_t in_exponent)
        {
            BigNumber result(1U);
            const std::vector<BigNumber>& squares = PowersOfFiveSquares();
            // Multiplies the table entries picked by the binary digits of the exponent. For 13,
            // binary 1101, they are 5, 5^4 and 5^8, which give 5^13. An exponent of 0 leaves the
            // result at 1.
            for (std::uint32_t i = 0; (0 != in_exponent) && (i < MAX_SQUARES); ++i, in_exponent >>= 1)
            {
                if (0 != (in_exponent & 1U))
                {
                    result.Multiply(squares[i]);
                }
            }
            return result;
        }

        // A non-negative double (or the infinity, taken as 2^1024) as in_mantissa * 2^in_exponent.
        void Decompose(double in_value, std::uint64_t& out_mantissa, std::int32_t& out_exponent)
        {
            if (std::isinf(in_value))
            {
                // 2^52 * 2^972 is 2^1024, the next value if the exponent range went on. The
                // midpoint above the largest double thus becomes 2^1024 - 2^970, the point where
                // rounding turns to infinity.
                out_mantissa = 1ULL << 52;
                out_exponent = 972;
                return;
            }
            std::uint64_t bits = 0;
            std::memcpy(&bits, &in_value, sizeof(bits));
            const std::int32_t biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
            const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
            if (0 == biased)
            {
                // Zero and subnormals have no implicit leading bit and share the fixed exponent
                // -1074.
                out_mantissa = fraction;
                out_exponent = -1074;
            }
            else
            {
                // Normal values get their implicit bit 52 back. For 1.0 the biased exponent is
                // 1023, which gives 2^52 * 2^-52.
                out_mantissa = fraction | (1ULL << 52);
                out_exponent = biased - 1075;
            }
        }

        // Decides ties. Infinity counts as even, because it decomposes to 2^52, while the largest
        // double is odd, so a tie between those two goes to infinity.
        bool HasEvenMantissa(double in_value)
        {
            std::uint64_t mantissa = 0;
            std::int32_t exponent = 0;
            Decompose(in_value, mantissa, exponent);
            return 0 == (mantissa & 1U);
        }

        // The exact decimal value digits * 10^exponent, ready to be compared with binary numbers.
        class ExactDecimal
        {
        public:
            // Takes digit characters only, with no sign or point. The power of ten is split into
            // 5^e * 2^e: the fives are multiplied in here and the twos are left to a shift in each
            // comparison.
            ExactDecimal(const std::string& in_digits, std::int32_t in_exponent) : m_exponent(in_exponent)
            {
                for (std::size_t i = 0; i < in_digits.size();)
                {
                    std::uint32_t chunk = 0;
                    std::uint32_t scale = 1;
                    // Nine digits at a time keep chunk and scale within 32 bits, as 10^9 is below
                    // 2^32. For "12345678901" the passes give 123456789, then 123456789 * 100 + 1.
                    for (std::size_t k = 0; (k < 9) && (i < in_digits.size()); ++k, ++i)
                    {
                        chunk = chunk * 10U + static_cast<std::uint32_t>(in_digits[i] - '0');
                        scale *= 10U;
                    }
                    m_scaledDigits.MultiplyAdd(scale, chunk);
                }
                if (0 < m_exponent)
                {
                    m_scaledDigits.Multiply(PowerOfFive(static_cast<std::uint32_t>(m_exponent)));
                }
                else if (m_exponent < 0)
                {
                    // Dividing by a power of five would leave the integers, so a negative exponent
                    // is kept as a factor for the other side of the comparison.
                    m_fivesForBinary = PowerOfFive(static_cast<std::uint32_t>(-m_exponent));
                }
            }

            // Sign of (decimal value) - (in_low + in_high) / 2 for neighbouring non-negative doubles.
            int CompareWithMidpoint(double in_low, double in_high) const
            {
                std::uint64_t lowMantissa = 0;
                std::int32_t lowExponent = 0;
                std::uint64_t highMantissa = 0;
                std::int32_t highExponent = 0;
                Decompose(in_low, lowMantissa, lowExponent);
                Decompose(in_high, highMantissa, highExponent);
                if (0 == lowMantissa)
                {
                    // A zero contributes nothing to the sum, so it takes its neighbour's exponent
                    // and cannot force a shift.
                    lowExponent = highExponent;
                }
                const std::int32_t commonExponent = (lowExponent < highExponent) ? lowExponent : highExponent;
                // Midpoint = sum * 2^(commonExponent - 1); both shifts are 0 or 1.
                const std::uint64_t sum =
                    (lowMantissa << (lowExponent - commonExponent)) + (highMantissa << (highExponent - commonExponent));
                const std::int32_t midpointExponent = commonExponent - 1;

                // Compare digits * 5^e * 2^e with sum * 2^m (e = m_exponent, m = midpointExponent).
                BigNumber left = m_scaledDigits;
                BigNumber right(sum);
                // Without this test an exponent of zero or more would multiply by the unset
                // factor, which is zero, and wipe out the right side.
                if (m_exponent < 0)
                {
                    right.Multiply(m_fivesForBinary);
                }
                // Only the difference of the two powers of two matters. Shifting the side with the
                // larger exponent keeps both numbers whole and the shift count non-negative.
                if (m_exponent > midpointExponent)
                {
                    left.ShiftLeft(static_cast<std::uint32_t>(m_exponent - midpointExponent));
                }
                else
                {
                    right.ShiftLeft(static_cast<std::uint32_t>(midpointExponent - m_exponent));
                }
                return BigNumber::Compare(left, right);
            }

        private:
            // The digits, already multiplied by 5^exponent when the exponent is positive.
            BigNumber m_scaledDigits;
            // 5^-exponent for a negative exponent; otherwise it stays zero and must not be used as
            // a factor.
            BigNumber m_fivesForBinary;
            std::int32_t m_exponent;
        };

        // The nearest double to digits * 10^exponent, starting from in_guess (non-negative).
        double CorrectGuess(const std::string& in_digits, std::int32_t in_exponent, double in_guess)
        {
            const ExactDecimal exact(in_digits, in_exponent);
            const double infinity = std::numeric_limits<double>::infinity();
            double value = in_guess;
            if (std::isinf(value))
            {
                // An overflowing guess starts again at the largest finite double, so the exact
                // comparison decides whether the result is really infinite.
                value = std::numeric_limits<double>::max();
            }
            for (;;)
            {
                if (!std::isinf(value))
                {
                    const double up = std::nextafter(value, infinity);
                    const int order = exact.CompareWithMidpoint(value, up);
                    if (0 < order)
                    {
                        value = up;
                        if (std::isinf(value))
                        {
                            // Infinity has no upper neighbour to test, and the decimal is already
                            // known to lie above the last midpoint.
                            return value;
                        }
                        continue;
                    }
                    if (0 == order)
                    {
                        // Of two neighbours exactly one has an even mantissa. 9007199254740993
                        // lies halfway between ...992 and ...994 and becomes ...992, whose
                        // mantissa is 2^52.
                        return HasEvenMantissa(value) ? value : up;
                    }
                }
                // Zero is the lowest candidate, so it has no midpoint below it to test.
                if (0.0 < value)
                {
                    const double down = std::nextafter(value, 0.0);
                    const int order = exact.CompareWithMidpoint(down, value);
                    if (order < 0)
                    {
                        value = down;
                        continue;
                    }
                    if (0 == order)
                    {
                        return HasEvenMantissa(value) ? value : down;
                    }
                }
                return value;
            }
        }

        bool IsBlank(char in_char)
        {
            // A fixed set of characters keeps parsing independent of the current locale. The
            // terminating null is not among them, so skipping blanks stops at the end of the text.
            return (' ' == in_char) || ('\t' == in_char) || ('\n' == in_char) || ('\v' == in_char) ||
                   ('\f' == in_char) || ('\r' == in_char);
        }

        bool IsDigit(char in_char)
        {
            return ('0' <= in_char) && (in_char <= '9');
        }

        // The math library reports subnormal and infinite results through errno; callers of this
        // conversion never see errno change.
        class ErrnoKeeper
        {
        public:
            ErrnoKeeper() : m_saved(errno) {}
            // Restoring in the destructor covers every return path of the conversion, and an
            // exception as well.
            ~ErrnoKeeper() { errno = m_saved; }
            ErrnoKeeper(const ErrnoKeeper&) = delete;
            ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

        private:
            int m_saved;
        };
    }

    // Reads blanks, a sign, digits with an optional point and an optional exponent from
    // null-terminated text. Words such as "inf" hold no leading digit and count as no number. A
    // non-null out_end receives the first character not used.
    double CorrectlyRoundedStrToDouble(const char* in_text, const char** out_end)
    {
        const ErrnoKeeper errnoKeeper;
        const char* position = in_text;
        while (IsBlank(*position))
        {
            ++position;
        }
        bool negative = false;
        if (('+' == *position) || ('-' == *position))
        {
            negative = ('-' == *position);
            ++position;
        }

        // Significant digits (leading zeros dropped) and the count of digits after the point.
        std::string digits;
        bool anyDigit = false;
        bool truncatedNonZero = false;
        // Power of ten that belongs to the collected digits. "0.00125" collects 125 with a shift
        // of -5, since the zeros after the point count here although they are not stored.
        std::int64_t decimalShift = 0;
        bool seenPoint = false;
        for (;; ++position)
        {
            const char c = *position;
            if (IsDigit(c))
            {
                anyDigit = true;
                if (seenPoint)
                {
                    --decimalShift;
                }
                // The digit has already been counted as seen and, after the point, in the shift,
                // so a leading zero can be dropped without changing the value.
                if (digits.empty() && ('0' == c))
                {
                    continue;
                }
                if (static_cast<std::int32_t>(digits.size()) < MAX_SIGNIFICANT_DIGITS)
                {
                    digits.push_back(c);
                }
                else
                {
                    // Kept only as its weight; a non-zero one becomes the sticky digit below.
                    ++decimalShift;
                    truncatedNonZero = truncatedNonZero || ('0' != c);
                }
            }
            else if (('.' == c) && !seenPoint)
            {
                // A second point falls through to the break, so "1.2.3" is read as 1.2.
                seenPoint = true;
            }
            else
            {
                break;
            }
        }
        // A lone sign or point is not a number. The reported end goes back to the very start,
        // before any blanks that were skipped.
        if (!anyDigit)
        {
            if (nullptr != out_end)
            {
                *out_end = in_text;
            }
            return 0.0;
        }

        std::int64_t exponent = 0;
        if (('e' == *position) || ('E' == *position))
        {
            // A separate pointer looks ahead, so an exponent mark without digits is left unread:
            // "1e+" gives 1 with the end at the "e".
            const char* exponentPosition = position + 1;
            bool exponentNegative = false;
            if (('+' == *exponentPosition) || ('-' == *exponentPosition))
            {
                exponentNegative = ('-' == *exponentPosition);
                ++exponentPosition;
            }
            if (IsDigit(*exponentPosition))
            {
                std::int64_t value = 0;
                std::int32_t significant = 0;
                while (IsDigit(*exponentPosition))
                {
                    // Leading zeros are not counted, so e0000000005 is still 5. Digits past the
                    // eighth significant one are consumed but not added, which keeps the value
                    // from overflowing.
                    if ((0 != significant) || ('0' != *exponentPosition))
                    {
                        ++significant;
                        if (significant <= 8)
                        {
                            value = value * 10 + (*exponentPosition - '0');
                        }
                    }
                    ++exponentPosition;
                }
                if ((8 < significant) || (EXPONENT_LIMIT < value))
                {
                    value = EXPONENT_LIMIT;
                }
                exponent = exponentNegative ? -value : value;
                position = exponentPosition;
            }
        }
        // Set before the range checks, so results that overflow or round to zero report the full
        // length too.
        if (nullptr != out_end)
        {
            *out_end = position;
        }

        const double zero = negative ? -0.0 : 0.0;
        if (digits.empty())
        {
            // Only zeros were read. The sign is kept, so "-0.00" gives -0.0.
            return zero;
        }

        // Drop trailing zeros into the exponent, then add the sticky digit of a cut input.
        while ('0' == digits.back())
        {
            digits.pop_back();
            ++decimalShift;
        }
        if (truncatedNonZero)
        {
            digits.push_back('1');
            --decimalShift;
        }
        // The value is now digits * 10^scale and lies below 10^(digitCount + scale), but not below
        // a tenth of that. For 1e308 the sum is 309, which still passes the check below.
        const std::int64_t scale = exponent + decimalShift;
        const std::int64_t digitCount = static_cast<std::int64_t>(digits.size());

        // 10^309 and above overflow; below 10^-324 (half the smallest subnormal is 2.47e-324)
        // everything rounds to zero.
        if (309 < digitCount + scale)
        {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        if (digitCount + scale < -324)
        {
            return zero;
        }
        // With at most 801 digits the two range checks leave a scale between -1125 and 308, so the
        // cast loses nothing and PowerOfFive stays within its table.
        const std::int32_t tenExponent = static_cast<std::int32_t>(scale);

        // Up to 15 digits stay below 2^53 and powers up to 10^22 are exact doubles, so a single
        // operation rounds once. Other rounding modes take the exact path, whose result rests on
        // integer comparisons.
        if ((digitCount <= 15) && (FE_TONEAREST == std::fegetround()))
        {
            const double mantissa = static_cast<double>(std::stoll(digits));
            if ((0 <= tenExponent) && (tenExponent <= 22))
            {
                const double result =
                    mantissa * DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[static_cast<std::size_t>(tenExponent)];
                return negative ? -result : result;
            }
            if ((tenExponent < 0) && (-22 <= tenExponent))
            {
                // "1.25" becomes 125 / 100. Multiplying by 0.01 would bring in a second rounding
                // error, since 0.01 is not an exact double.
                const double result =
                    mantissa / DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[static_cast<std::size_t>(-tenExponent)];
                return negative ? -result : result;
            }
            // Unused digit places absorb the power above 22. For 123e25 the limit is 34: 123 *
            // 10^3 is exact, and the multiply by 10^22 rounds once.
            if ((22 < tenExponent) && (tenExponent <= 22 + (15 - digitCount)))
            {
                // The digits take the extra power exactly, then one rounded multiply.
                const double scaled =
                    mantissa * DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[static_cast<std::size_t>(tenExponent - 22)];
                const double result = scaled * DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[22];
                return negative ? -result : result;
            }
        }

        // Approximation from the leading 18 digits, then exact correction.
        const std::size_t leading = (digits.size() < 18) ? digits.size() : 18;
        const long double head = static_cast<long double>(std::stoull(digits.substr(0, leading)));
        // Digits left out of the head go back in as powers of ten: with 20 digits the exponent
        // grows by 2.
        const long double guessLong =
            head *
            std::pow(10.0L, static_cast<long double>(tenExponent + digitCount - static_cast<std::int64_t>(leading)));
        double guess = static_cast<double>(guessLong);
        // The negated test also catches a NaN, for which every comparison is false; CorrectGuess
        // needs a non-negative start.
        if (!(0.0 <= guess))
        {
            guess = 0.0;
        }
        const double result = CorrectGuess(digits, tenExponent, guess);
        // The sign comes last because the correction works on magnitudes, and rounding to nearest
        // even is symmetric around zero.
        return negative ? -result : result;
    }
}
