// Representation, comparison and the five arithmetic operations of LargeInteger.
// Words are least significant first; every worker keeps the count invariant (no high zero
// word counted) so that comparisons can start from the counts.
#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/LargeIntegerInternal.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"
#include "Support/drovotools.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace LargeIntegerInternal
    {
        // Location text that goes into the invalid-argument parameters beside the line number.
        const char* const LARGE_INTEGER_SOURCE_FILE = "Support/TypedDataWrapper/LargeInteger";

        // Raised when a result needs more than WORD_ARRAY_SIZE words. in_operation becomes the
        // message parameter, so it should name the arithmetic step that failed. Callers have no
        // return after the call and rely on control not coming back.
        void ThrowArithmeticOverflow(const char* in_operation)
        {
            DROVO_THROW(SupportException(SupportError(DV_ERR_ZIV_NUMERIC_ARITHMETIC),
                                         std::vector<drovo_wstring>{drovo_wstring(in_operation)}));
        }

        // Reports operands that an operation cannot accept, such as a zero divisor or a
        // subtraction that would go below zero. Callers pass __LINE__ themselves so that the
        // report gives the place of the check and not a line in this helper.
        void ThrowInvalidArgParam(const char* in_operation, std::int32_t in_line)
        {
            DROVO_THROW(InvalidArgumentException(
                SupportError(DV_ERR_INVALID_ARG_PARAM),
                std::vector<drovo_wstring>{drovo_wstring(in_operation), drovo_wstring(LARGE_INTEGER_SOURCE_FILE),
                                           NumberConverter::ConvertIntNativeToWString(in_line)}));
        }

        // Drops zero words from the top until a nonzero word or the start is reached: {5, 0, 0}
        // with count 3 gives 1, and an array of zeros gives 0. This is how the count invariant is
        // restored after an operation that can shrink a value.
        std::uint16_t SignificantCount(const std::uint32_t* in_words, std::uint16_t in_count)
        {
            while ((0 < in_count) && (0 == in_words[in_count - 1]))
            {
                --in_count;
            }
            return in_count;
        }

        // Number of bits up to and including the highest set one: 5 gives 3, 0xFFFFFFFF gives 32.
        // Zero is answered separately because __builtin_clz is undefined for it.
        std::uint32_t BitLength(std::uint32_t in_word)
        {
            return (0 == in_word) ? 0 : (32 - static_cast<std::uint32_t>(__builtin_clz(in_word)));
        }

        // Multiplies by a single word and returns true when the product does not fit; io_words
        // then holds only the low words of the product. The count can grow by one but is never
        // trimmed, so the multiplier must not be zero; operator* by a 32-bit value handles zero
        // before it calls this.
        bool MultiplyWordsInPlace(std::uint32_t* io_words, std::uint16_t& io_count, std::uint32_t in_multiplier)
        {
            std::uint64_t carry = 0;
            for (std::uint16_t i = 0; i < io_count; ++i)
            {
                // The sum cannot overflow 64 bits: (2^32 - 1) * (2^32 - 1) plus a carry of at most
                // 2^32 - 1 equals (2^32 - 1) * 2^32.
                const std::uint64_t product = static_cast<std::uint64_t>(io_words[i]) * in_multiplier + carry;
                io_words[i] = static_cast<std::uint32_t>(product);
                carry = product >> 32;
            }
            if (0 != carry)
            {
                if (LargeInteger::WORD_ARRAY_SIZE == io_count)
                {
                    return true;
                }
                io_words[io_count++] = static_cast<std::uint32_t>(carry);
            }
            return false;
        }

        // Long division by one nonzero word, from the top word down; the quotient replaces
        // io_words and the remainder is returned. A count of zero skips the loop and returns 0.
        std::uint32_t DivideWordsInPlace(std::uint32_t* io_words, std::uint16_t& io_count, std::uint32_t in_divisor)
        {
            std::uint64_t remainder = 0;
            for (std::int32_t i = io_count - 1; 0 <= i; --i)
            {
                // The remainder is below the divisor, so it fits in 32 bits before the shift and
                // each quotient digit fits in one word. Dividing {0, 1}, which is 2^32, by 10
                // gives 0 for the top word with remainder 1, then 429496729 with remainder 6.
                const std::uint64_t current = (remainder << 32) | io_words[i];
                io_words[i] = static_cast<std::uint32_t>(current / in_divisor);
                remainder = current % in_divisor;
            }
            // Dividing can empty the top word, as in the 2^32 by 10 case, where the count falls
            // from 2 to 1.
            io_count = SignificantCount(io_words, io_count);
            return static_cast<std::uint32_t>(remainder);
        }
    }

    using namespace LargeIntegerInternal;

    namespace
    {
        // Knuth's Algorithm D (TAOCP vol. 2, 4.3.1) in base 2^32. out_quotient receives
        // in_dividendLen - in_divisorLen + 1 words; out_remainder (optional) in_divisorLen words.
        void KnuthsDivision(std::uint32_t* out_quotient, std::uint32_t* out_remainder, const std::uint32_t* in_dividend,
                            const std::uint32_t* in_divisor, std::int32_t in_dividendLen, std::int32_t in_divisorLen)
        {
            // The scratch arrays v and u below are sized from WORD_ARRAY_SIZE, so a longer operand
            // would write past them. A length outside the array is handled as an abort, while a
            // bad relation between two valid lengths is reported as an exception.
            if ((in_dividendLen < 0) || (LargeInteger::WORD_ARRAY_SIZE < in_dividendLen))
            {
                DROVO_ABORT("Invalid dividend length: %i", in_dividendLen);
            }
            if ((in_divisorLen < 0) || (LargeInteger::WORD_ARRAY_SIZE < in_divisorLen))
            {
                DROVO_ABORT("Invalid divisor length: %i", in_divisorLen);
            }
            // The algorithm needs a nonzero top divisor word and a dividend at least as long as
            // the divisor. Testing 0 < in_divisorLen before the array access keeps a zero length
            // from reading index -1.
            if (!((in_dividendLen >= in_divisorLen) && (0 < in_divisorLen) && (0 != in_divisor[in_divisorLen - 1])))
            {
                // The conditional in the last argument avoids that same read when the divisor
                // length is zero and prints the largest 32-bit value instead.
                DROVO_TR4CE(1, "in_dividendLen=%d in_divisorLen=%d in_divisor[%d - 1]=%u", in_dividendLen,
                            in_divisorLen, in_divisorLen,
                            (0 < in_divisorLen) ? in_divisor[in_divisorLen - 1] : static_cast<std::uint32_t>(-1));
                DROVO_THROW(InvalidArgumentException(
                    SupportError(DV_ERR_INVALID_ARG),
                    std::vector<drovo_wstring>{drovo_wstring(LARGE_INTEGER_SOURCE_FILE),
                                               NumberConverter::ConvertIntNativeToWString(__LINE__)}));
            }

            const std::int32_t m = in_dividendLen;
            const std::int32_t n = in_divisorLen;
            constexpr std::uint64_t BASE = 0x100000000ULL;

            // The general path looks at the two top divisor words, v[n - 1] and v[n - 2], so a
            // one-word divisor needs this plain long division. It writes m quotient words, which
            // equals m - n + 1 here.
            if (1 == n)
            {
                std::uint64_t remainder = 0;
                for (std::int32_t j = m - 1; 0 <= j; --j)
                {
                    const std::uint64_t current = (remainder << 32) | in_dividend[j];
                    out_quotient[j] = static_cast<std::uint32_t>(current / in_divisor[0]);
                    remainder = current % in_divisor[0];
                }
                if (nullptr != out_remainder)
                {
                    out_remainder[0] = static_cast<std::uint32_t>(remainder);
                }
                return;
            }

            // Normalization: both operands are shifted left until the top divisor word has its
            // high bit set. The quotient does not change, and each digit estimated from the
            // leading words is then at most two too large. A top word of 1 gives a shift of 31.
            const std::uint32_t shift = static_cast<std::uint32_t>(__builtin_clz(in_divisor[n - 1]));
            std::uint32_t v[LargeInteger::WORD_ARRAY_SIZE];
            // One word longer than the dividend, to take the bits that the shift pushes out of its
            // top word.
            std::uint32_t u[LargeInteger::WORD_ARRAY_SIZE + 1];
            for (std::int32_t i = n - 1; 0 < i; --i)
            {
                // Each word takes in the high bits of the word below it. A zero shift needs its
                // own case because shifting a 32-bit value right by 32 is undefined.
                v[i] = (in_divisor[i] << shift) | ((0 == shift) ? 0 : (in_divisor[i - 1] >> (32 - shift)));
            }
            v[0] = in_divisor[0] << shift;
            u[m] = (0 == shift) ? 0 : (in_dividend[m - 1] >> (32 - shift));
            for (std::int32_t i = m - 1; 0 < i; --i)
            {
                u[i] = (in_dividend[i] << shift) | ((0 == shift) ? 0 : (in_dividend[i - 1] >> (32 - shift)));
            }
            u[0] = in_dividend[0] << shift;

            // Produces one quotient digit per pass, most significant first. On entry to a pass the
            // words u[j + 1 .. j + n] hold a partial remainder smaller than v, which keeps the
            // digit within one word once it is corrected.
            for (std::int32_t j = m - n; 0 <= j; --j)
            {
                const std::uint64_t top = (static_cast<std::uint64_t>(u[j + n]) << 32) | u[j + n - 1];
                std::uint64_t qhat = top / v[n - 1];
                std::uint64_t rhat = top % v[n - 1];
                // Lowers the estimate while it is a full BASE or the second divisor word shows it
                // to be too large. The first test also guards the product in the second from
                // overflow. For 2^64 divided by 2^32 + 1, at j = 0 the estimate starts at 2^32
                // with rhat 0; one step makes it 0xFFFFFFFF with rhat 0x80000000, which is the
                // right digit.
                while ((qhat >= BASE) || (qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])))
                {
                    --qhat;
                    rhat += v[n - 1];
                    // Once rhat reaches BASE the comparison can no longer find qhat too large, and
                    // rhat << 32 would lose bits.
                    if (rhat >= BASE)
                    {
                        break;
                    }
                }

                // Multiply and subtract qhat * v from u[j .. j + n].
                std::int64_t borrow = 0;
                // Two separate carries run through the loop: carry is the high half of each
                // product, while borrow is 0 or -1 from the subtraction.
                std::uint64_t carry = 0;
                for (std::int32_t i = 0; i < n; ++i)
                {
                    const std::uint64_t product = qhat * v[i] + carry;
                    carry = product >> 32;
                    const std::int64_t difference = static_cast<std::int64_t>(u[i + j]) -
                                                    static_cast<std::int64_t>(product & 0xFFFFFFFFULL) + borrow;
                    u[i + j] = static_cast<std::uint32_t>(difference);
                    // The right shift of the signed difference keeps its sign, so a negative
                    // difference gives -1 and any other gives 0.
                    borrow = difference >> 32;
                }
                // The top word settles the leftover carry and borrow. A negative result means that
                // qhat * v was larger than the partial remainder.
                const std::int64_t last =
                    static_cast<std::int64_t>(u[j + n]) - static_cast<std::int64_t>(carry) + borrow;
                u[j + n] = static_cast<std::uint32_t>(last);

                if (last < 0)
                {
                    // qhat was one too large: add v back; the final carry is dropped.
                    out_quotient[j] = static_cast<std::uint32_t>(qhat - 1);
                    std::uint64_t addCarry = 0;
                    for (std::int32_t i = 0; i < n; ++i)
                    {
                        const std::uint64_t sum = static_cast<std::uint64_t>(u[i + j]) + v[i] + addCarry;
                        u[i + j] = static_cast<std::uint32_t>(sum);
                        addCarry = sum >> 32;
                    }
                    u[j + n] = static_cast<std::uint32_t>(u[j + n] + addCarry);
                }
                else
                {
                    out_quotient[j] = static_cast<std::uint32_t>(qhat);
                }
            }

            if (nullptr != out_remainder)
            {
                for (std::int32_t i = 0; i < n; ++i)
                {
                    // Undoes the normalizing shift. For i = n - 1 this reads u[n], which exists
                    // because u has m + 1 words and is zero once the last digit is subtracted. In
                    // the 2^64 by 2^32 + 1 case u[0] is 0x80000000, and shifting it right by 31
                    // gives the remainder 1.
                    out_remainder[i] = (u[i] >> shift) | ((0 == shift) ? 0 : (u[i + 1] << (32 - shift)));
                }
            }
        }

        // Testing the count is enough only because zero high words are never counted; zero itself
        // has count 0.
        bool IsZero(const LargeInteger& in_value)
        {
            return 0 == in_value.GetWordCount();
        }

        bool IsOne(const LargeInteger& in_value)
        {
            return (1 == in_value.GetWordCount()) && (1 == in_value.GetWords()[0]);
        }

        // Compares two word arrays of the same count from the top word down.
        std::int32_t CompareSameCount(const std::uint32_t* in_left, const std::uint32_t* in_right,
                                      std::uint16_t in_count)
        {
            // The highest differing word decides, so {9, 1} is below {3, 2} although its low word
            // is larger. A count of zero compares as equal.
            for (std::int32_t i = in_count - 1; 0 <= i; --i)
            {
                if (in_left[i] != in_right[i])
                {
                    return (in_left[i] < in_right[i]) ? -1 : 1;
                }
            }
            return 0;
        }
    }

    LargeInteger::LargeInteger() : m_words{}, m_wordCount(0) {}

    LargeInteger::LargeInteger(std::uint32_t in_value) : m_words{}, m_wordCount(0)
    {
        m_words[0] = in_value;
        m_wordCount = (0 == in_value) ? 0 : 1;
    }

    // Splits the value into two words and trims the count: 7 gets count 1, 2^32 gets count 2 and 0
    // gets count 0.
    LargeInteger::LargeInteger(std::uint64_t in_value) : m_words{}, m_wordCount(0)
    {
        m_words[0] = static_cast<std::uint32_t>(in_value);
        m_words[1] = static_cast<std::uint32_t>(in_value >> 32);
        m_wordCount = SignificantCount(m_words, 2);
    }

    // Stores the magnitude only; the caller keeps the sign. Negating in unsigned arithmetic covers
    // the minimum, whose magnitude 2147483648 does not fit in an int32.
    LargeInteger::LargeInteger(std::int32_t in_value)
        : LargeInteger(static_cast<std::uint32_t>((in_value < 0) ? (0U - static_cast<std::uint32_t>(in_value))
                                                                 : static_cast<std::uint32_t>(in_value)))
    {
    }

    // Same rule as for 32 bits: the sign is dropped, and the minimum becomes 2^63 without signed
    // overflow.
    LargeInteger::LargeInteger(std::int64_t in_value)
        : LargeInteger(static_cast<std::uint64_t>((in_value < 0) ? (0ULL - static_cast<std::uint64_t>(in_value))
                                                                 : static_cast<std::uint64_t>(in_value)))
    {
    }

    LargeInteger::LargeInteger(const std::uint32_t* in_words, std::uint16_t in_wordCount) : m_words{}, m_wordCount(0)
    {
        DROVO_ASSERT(in_wordCount <= WORD_ARRAY_SIZE);
        SetFromWords(in_words, in_wordCount);
    }

    LargeInteger::LargeInteger(const std::uint32_t (&in_words)[WORD_ARRAY_SIZE]) : m_words{}, m_wordCount(0)
    {
        SetFromWords(in_words, WORD_ARRAY_SIZE);
    }

    LargeInteger::LargeInteger(const std::string& in_digits) : m_words{}, m_wordCount(0)
    {
        FromString(in_digits.data(), in_digits.size());
    }

    LargeInteger::LargeInteger(const char* in_digits, std::size_t in_length) : m_words{}, m_wordCount(0)
    {
        FromString(in_digits, in_length);
    }

    // Replaces the value with a trimmed copy of the given words. in_words must not point into
    // m_words, because the array is zeroed before the copy. Zeroing also keeps the words above the
    // count at zero, which the getters and the addition and subtraction loops read without
    // checking the count.
    void LargeInteger::SetFromWords(const std::uint32_t* in_words, std::uint16_t in_wordCount)
    {
        const std::uint16_t count = SignificantCount(in_words, in_wordCount);
        std::memset(m_words, 0, sizeof(m_words));
        // Every caller passes at most WORD_ARRAY_SIZE words; the check stays, the copy is inline.
        DROVO_ASSERT(count <= WORD_ARRAY_SIZE);
        if (0 < count)
        {
            std::memcpy(m_words, in_words, count * sizeof(std::uint32_t));
        }
        m_wordCount = count;
    }

    void LargeInteger::Clear()
    {
        std::memset(m_words, 0, sizeof(m_words));
        m_wordCount = 0;
    }

    // Takes the words and the count as they are, without trimming. The caller must supply a count
    // with no zero high word and zeros above it, or the comparisons and IsZero give wrong answers.
    void LargeInteger::SetRaw(const std::uint32_t (&in_words)[WORD_ARRAY_SIZE], std::uint16_t in_wordCount)
    {
        std::memcpy(m_words, in_words, sizeof(m_words));
        m_wordCount = in_wordCount;
    }

    // Checks only that the count fits the array, so that loops bounded by it stay inside m_words.
    // It does not look at the words themselves.
    void LargeInteger::Validate() const
    {
        if (WORD_ARRAY_SIZE < m_wordCount)
        {
            DROVO_THROW(SupportException(SupportError(DV_ERR_INVALID_NUMERIC)));
        }
    }

    // ---- Getters ----

    std::uint8_t LargeInteger::GetUInt8(bool& io_outOfRange) const
    {
        // The low byte is returned even when the value does not fit: 300 sets the flag and returns
        // 44. Reading m_words[0] is valid for zero too, since words above the count are zero.
        io_outOfRange = (1 < m_wordCount) || (0xFFU < m_words[0]);
        return static_cast<std::uint8_t>(m_words[0]);
    }

    std::uint16_t LargeInteger::GetUInt16(bool& io_outOfRange) const
    {
        io_outOfRange = (1 < m_wordCount) || (0xFFFFU < m_words[0]);
        return static_cast<std::uint16_t>(m_words[0]);
    }

    std::uint32_t LargeInteger::GetUInt32(bool& io_outOfRange) const
    {
        io_outOfRange = (1 < m_wordCount);
        return m_words[0];
    }

    // Joins the two low words; for a one-word value the upper half is zero because m_words[1] is.
    // A longer value sets the flag and yields its low 64 bits.
    std::uint64_t LargeInteger::GetUInt64(bool& io_outOfRange) const
    {
        io_outOfRange = (2 < m_wordCount);
        return (static_cast<std::uint64_t>(m_words[1]) << 32) | m_words[0];
    }

    namespace
    {
        // Shared body of the signed getters: applies the caller's sign to the magnitude after a
        // range check. Unlike the unsigned getters, it returns 0 and not the low bits when the
        // value is out of range.
        template <typename T>
        T GetSigned(const LargeInteger& in_value, bool in_isNegative, bool& io_outOfRange)
        {
            // The negative side reaches one further than the positive: for int8 the limit is 127,
            // or 128 when negative. The sum is made in 64 unsigned bits, so it holds for int64 as
            // well.
            const std::uint64_t limit =
                static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (in_isNegative ? 1U : 0U);
            bool beyond64 = false;
            const std::uint64_t magnitude = in_value.GetUInt64(beyond64);
            if (beyond64 || (limit < magnitude))
            {
                io_outOfRange = true;
                return 0;
            }
            io_outOfRange = false;
            if (in_isNegative)
            {
                // Negate in unsigned arithmetic so that the minimum is reachable.
                return static_cast<T>(static_cast<std::int64_t>(0ULL - magnitude));
            }
            return static_cast<T>(magnitude);
        }
    }

    std::int8_t LargeInteger::GetInt8(bool in_isNegative, bool& io_outOfRange) const
    {
        return GetSigned<std::int8_t>(*this, in_isNegative, io_outOfRange);
    }

    std::int16_t LargeInteger::GetInt16(bool in_isNegative, bool& io_outOfRange) const
    {
        return GetSigned<std::int16_t>(*this, in_isNegative, io_outOfRange);
    }

    std::int32_t LargeInteger::GetInt32(bool in_isNegative, bool& io_outOfRange) const
    {
        return GetSigned<std::int32_t>(*this, in_isNegative, io_outOfRange);
    }

    std::int64_t LargeInteger::GetInt64(bool in_isNegative, bool& io_outOfRange) const
    {
        return GetSigned<std::int64_t>(*this, in_isNegative, io_outOfRange);
    }

    // ---- Comparison ----

    std::int32_t LargeInteger::Compare(const LargeInteger& in_left, const LargeInteger& in_right)
    {
        // With no zero high words counted, the value with more words is the larger one, and the
        // words need comparing only when the counts match.
        if (in_left.m_wordCount != in_right.m_wordCount)
        {
            return (in_left.m_wordCount < in_right.m_wordCount) ? -1 : 1;
        }
        return CompareSameCount(in_left.m_words, in_right.m_words, in_left.m_wordCount);
    }

    // Three or more words mean at least 2^64, which is above every possible right operand.
    std::int32_t LargeInteger::Compare(std::uint64_t in_right) const
    {
        if (2 < m_wordCount)
        {
            return 1;
        }
        const std::uint64_t value = (static_cast<std::uint64_t>(m_words[1]) << 32) | m_words[0];
        return (value < in_right) ? -1 : ((value == in_right) ? 0 : 1);
    }

    // The stored value is a magnitude and so never below zero, which makes it greater than any
    // negative operand, even when it is zero itself.
    std::int32_t LargeInteger::Compare(std::int64_t in_right) const
    {
        if (in_right < 0)
        {
            return 1;
        }
        return Compare(static_cast<std::uint64_t>(in_right));
    }

    // ---- Addition ----

    LargeInteger& LargeInteger::operator+=(const LargeInteger& in_right)
    {
        if (IsZero(in_right))
        {
            return *this;
        }
        if (IsZero(*this))
        {
            *this = in_right;
            return *this;
        }
        // The loop runs to the longer count and reads the shorter operand above its own count,
        // where the words are zero. Adding an object to itself works, since both words are read
        // before the sum is stored.
        const std::uint16_t count = std::max(m_wordCount, in_right.m_wordCount);
        std::uint64_t carry = 0;
        for (std::uint16_t i = 0; i < count; ++i)
        {
            const std::uint64_t sum = static_cast<std::uint64_t>(m_words[i]) + in_right.m_words[i] + carry;
            m_words[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        m_wordCount = count;
        if (0 != carry)
        {
            // A carry out of the last word has no place to go. The sum is built in place, so the
            // words already hold its low part when the exception is thrown.
            if (WORD_ARRAY_SIZE == count)
            {
                ThrowArithmeticOverflow("Add");
            }
            m_words[m_wordCount++] = static_cast<std::uint32_t>(carry);
        }
        return *this;
    }

    // Adds the low and then the high half of the operand and goes on only while a carry remains,
    // so a short addend does not walk the whole number. For 0xFFFFFFFF + 1 the first pass leaves
    // word 0 at zero with carry 1, and the second writes 1 into word 1 and raises the count to 2.
    LargeInteger& LargeInteger::operator+=(std::uint64_t in_right)
    {
        std::uint64_t carry = 0;
        std::uint16_t i = 0;
        std::uint64_t addend = in_right;
        while ((0 != addend) || (0 != carry))
        {
            if (WORD_ARRAY_SIZE == i)
            {
                ThrowArithmeticOverflow("Add");
            }
            const std::uint64_t sum = static_cast<std::uint64_t>(m_words[i]) + (addend & 0xFFFFFFFFULL) + carry;
            m_words[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
            addend >>= 32;
            ++i;
            if (m_wordCount < i)
            {
                m_wordCount = i;
            }
        }
        m_wordCount = SignificantCount(m_words, m_wordCount);
        return *this;
    }

    LargeInteger& LargeInteger::operator+=(std::uint32_t in_right)
    {
        return *this += static_cast<std::uint64_t>(in_right);
    }

    // The binary forms work on a copy, so an exception leaves both operands unchanged.
    LargeInteger LargeInteger::operator+(const LargeInteger& in_right) const
    {
        LargeInteger result(*this);
        result += in_right;
        return result;
    }

    LargeInteger LargeInteger::operator+(std::uint32_t in_right) const
    {
        LargeInteger result(*this);
        result += in_right;
        return result;
    }

    LargeInteger LargeInteger::operator+(std::uint64_t in_right) const
    {
        LargeInteger result(*this);
        result += in_right;
        return result;
    }

    // ---- Subtraction ----

    LargeInteger& LargeInteger::operator-=(const LargeInteger& in_right)
    {
        // Computed aside so that a refused subtraction leaves the target as it was.
        if (m_wordCount < in_right.m_wordCount)
        {
            // Fewer words mean a smaller value, and a negative result cannot be represented.
            ThrowInvalidArgParam("Subtract", __LINE__);
        }
        std::uint32_t result[WORD_ARRAY_SIZE] = {};
        std::int64_t borrow = 0;
        for (std::uint16_t i = 0; i < m_wordCount; ++i)
        {
            // Right words above their own count read as zero. For 2^32 - 1 the low word gives -1,
            // stored as 0xFFFFFFFF with a borrow of -1, and the high word then becomes 1 - 0 - 1 =
            // 0.
            const std::int64_t difference =
                static_cast<std::int64_t>(m_words[i]) - static_cast<std::int64_t>(in_right.m_words[i]) + borrow;
            result[i] = static_cast<std::uint32_t>(difference);
            borrow = (difference < 0) ? -1 : 0;
        }
        // A borrow left after the top word means that the right operand was larger, which the
        // count check cannot see when both have the same length; 5 - 7 ends here.
        if (0 != borrow)
        {
            ThrowInvalidArgParam("Subtract", __LINE__);
        }
        // Copies the whole array, so the words above the new count are zero as well.
        std::memcpy(m_words, result, sizeof(m_words));
        m_wordCount = SignificantCount(m_words, m_wordCount);
        return *this;
    }

    LargeInteger& LargeInteger::operator-=(std::uint32_t in_right)
    {
        return *this -= LargeInteger(in_right);
    }

    LargeInteger& LargeInteger::operator-=(std::uint64_t in_right)
    {
        return *this -= LargeInteger(in_right);
    }

    LargeInteger LargeInteger::operator-(const LargeInteger& in_right) const
    {
        LargeInteger result(*this);
        result -= in_right;
        return result;
    }

    LargeInteger LargeInteger::operator-(std::uint32_t in_right) const
    {
        return *this - LargeInteger(in_right);
    }

    LargeInteger LargeInteger::operator-(std::uint64_t in_right) const
    {
        return *this - LargeInteger(in_right);
    }

    // ---- Multiplication ----

    LargeInteger LargeInteger::operator*(const LargeInteger& in_right) const
    {
        if (IsZero(*this) || IsZero(in_right))
        {
            return LargeInteger();
        }
        if (IsOne(*this))
        {
            return in_right;
        }
        if (IsOne(in_right))
        {
            return *this;
        }

        // Low zero words add nothing to the product, so both scans skip them. They need no bound
        // because zero operands have already returned and some word must be nonzero.
        std::uint16_t lowLeft = 0;
        while (0 == m_words[lowLeft])
        {
            ++lowLeft;
        }
        std::uint16_t lowRight = 0;
        while (0 == in_right.m_words[lowRight])
        {
            ++lowRight;
        }

        // Schoolbook multiplication: each nonzero word of the left operand gives one row, and the
        // rows are added up in result.
        LargeInteger result;
        for (std::uint16_t i = lowLeft; i < m_wordCount; ++i)
        {
            if (0 == m_words[i])
            {
                continue;
            }
            // One row: word i times the right operand, placed at word offset i.
            std::uint32_t row[WORD_ARRAY_SIZE] = {};
            std::uint64_t carry = 0;
            for (std::uint16_t j = lowRight; j < in_right.m_wordCount; ++j)
            {
                const std::uint64_t product = static_cast<std::uint64_t>(m_words[i]) * in_right.m_words[j] + carry;
                const std::uint32_t word = static_cast<std::uint32_t>(product);
                carry = product >> 32;
                const std::uint32_t index = static_cast<std::uint32_t>(i) + j;
                if (WORD_ARRAY_SIZE <= index)
                {
                    // A zero word beyond the array loses nothing and is let through; its carry is
                    // still followed, so a product that really is too large is caught at a later
                    // word or at the final carry.
                    if (0 != word)
                    {
                        ThrowArithmeticOverflow("Multiply");
                    }
                }
                else
                {
                    row[index] = word;
                }
            }
            if (0 != carry)
            {
                // The last product word landed at i + in_right.m_wordCount - 1, so the carry
                // belongs one place higher.
                const std::uint32_t index = static_cast<std::uint32_t>(i) + in_right.m_wordCount;
                if (WORD_ARRAY_SIZE <= index)
                {
                    ThrowArithmeticOverflow("Multiply");
                }
                row[index] = static_cast<std::uint32_t>(carry);
            }
            // The constructor trims the row before it is added. If every row fits but their sum
            // does not, operator+= throws and the reported operation is Add.
            result += LargeInteger(row);
        }
        return result;
    }

    LargeInteger LargeInteger::operator*(std::uint32_t in_right) const
    {
        // Zero must return here because MultiplyWordsInPlace would leave zero words counted. The
        // two checks for one only save work.
        if (IsZero(*this) || (0 == in_right))
        {
            return LargeInteger();
        }
        if (1 == in_right)
        {
            return *this;
        }
        if (IsOne(*this))
        {
            return LargeInteger(in_right);
        }
        LargeInteger result(*this);
        if (MultiplyWordsInPlace(result.m_words, result.m_wordCount, in_right))
        {
            ThrowArithmeticOverflow("Multiply");
        }
        return result;
    }

    LargeInteger LargeInteger::operator*(std::uint64_t in_right) const
    {
        return *this * LargeInteger(in_right);
    }

    // The product is a separate object that is assigned only when complete, so an overflow leaves
    // the target unchanged and multiplying a value by itself works. The other compound forms of
    // multiplication, division and modulus follow the same pattern.
    LargeInteger& LargeInteger::operator*=(const LargeInteger& in_right)
    {
        *this = *this * in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator*=(std::uint32_t in_right)
    {
        *this = *this * in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator*=(std::uint64_t in_right)
    {
        *this = *this * in_right;
        return *this;
    }

    // ---- Division and modulus ----

    LargeInteger LargeInteger::operator/(const LargeInteger& in_right) const
    {
        if (IsZero(in_right))
        {
            ThrowInvalidArgParam("Divide", __LINE__);
        }
        // A dividend with fewer words is smaller than the divisor, so the quotient is zero. A zero
        // dividend also leaves here, because the divisor has at least one word.
        if (m_wordCount < in_right.m_wordCount)
        {
            return LargeInteger();
        }
        if (m_wordCount == in_right.m_wordCount)
        {
            // Settles equal lengths by comparison: the quotient is 1 for equal values and 0 for a
            // smaller dividend. Only a strictly larger dividend goes on to real division.
            const std::int32_t order = CompareSameCount(m_words, in_right.m_words, m_wordCount);
            if (0 == order)
            {
                return LargeInteger(1U);
            }
            if (order < 0)
            {
                return LargeInteger();
            }
        }
        if (IsZero(*this))
        {
            return LargeInteger();
        }
        if (1 == in_right.m_wordCount)
        {
            if (1 == in_right.m_words[0])
            {
                return *this;
            }
            LargeInteger result(*this);
            DivideWordsInPlace(result.m_words, result.m_wordCount, in_right.m_words[0]);
            return result;
        }
        LargeInteger result;
        // No remainder is wanted, hence the nullptr. The quotient goes straight into the zeroed
        // result, so words that are not written stay zero.
        KnuthsDivision(result.m_words, nullptr, m_words, in_right.m_words, m_wordCount, in_right.m_wordCount);
        // The quotient has at most m - n + 1 words and its top one may be zero. Three words by two
        // give two at most: 2^64 by 2^32 + 1 leaves {0xFFFFFFFF, 0}, which is trimmed to count 1.
        result.m_wordCount =
            SignificantCount(result.m_words, static_cast<std::uint16_t>(m_wordCount - in_right.m_wordCount + 1));
        return result;
    }

    LargeInteger LargeInteger::operator%(const LargeInteger& in_right) const
    {
        if (IsZero(in_right))
        {
            ThrowInvalidArgParam("Modulus", __LINE__);
        }
        // A dividend smaller than the divisor is its own remainder, both here and in the
        // equal-length case below.
        if (m_wordCount < in_right.m_wordCount)
        {
            return *this;
        }
        if (m_wordCount == in_right.m_wordCount)
        {
            const std::int32_t order = CompareSameCount(m_words, in_right.m_words, m_wordCount);
            if (order < 0)
            {
                return *this;
            }
            if (0 == order)
            {
                return LargeInteger();
            }
        }
        if (1 == in_right.m_wordCount)
        {
            if (1 == in_right.m_words[0])
            {
                return LargeInteger();
            }
            std::uint64_t remainder = 0;
            for (std::int32_t i = m_wordCount - 1; 0 <= i; --i)
            {
                // Only the running remainder is kept. It stays below the one-word divisor, so the
                // shift by 32 cannot lose bits.
                remainder = ((remainder << 32) | m_words[i]) % in_right.m_words[0];
            }
            return LargeInteger(static_cast<std::uint32_t>(remainder));
        }
        LargeInteger result;
        // KnuthsDivision always writes its quotient, so it needs a buffer here although only the
        // remainder is used.
        std::uint32_t quotient[WORD_ARRAY_SIZE] = {};
        KnuthsDivision(quotient, result.m_words, m_words, in_right.m_words, m_wordCount, in_right.m_wordCount);
        // The remainder is smaller than the divisor and so has at most as many words, often fewer
        // after trimming.
        result.m_wordCount = SignificantCount(result.m_words, in_right.m_wordCount);
        return result;
    }

    // The narrow forms widen the divisor and use the general operator, so a zero divisor raises
    // the same exception there and one-word divisors still take the short path.
    LargeInteger LargeInteger::operator/(std::uint32_t in_right) const
    {
        return *this / LargeInteger(in_right);
    }

    LargeInteger LargeInteger::operator/(std::uint64_t in_right) const
    {
        return *this / LargeInteger(in_right);
    }

    LargeInteger LargeInteger::operator%(std::uint32_t in_right) const
    {
        return *this % LargeInteger(in_right);
    }

    LargeInteger LargeInteger::operator%(std::uint64_t in_right) const
    {
        return *this % LargeInteger(in_right);
    }

    LargeInteger& LargeInteger::operator/=(const LargeInteger& in_right)
    {
        *this = *this / in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator/=(std::uint32_t in_right)
    {
        *this = *this / in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator/=(std::uint64_t in_right)
    {
        *this = *this / in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator%=(const LargeInteger& in_right)
    {
        *this = *this % in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator%=(std::uint32_t in_right)
    {
        *this = *this % in_right;
        return *this;
    }

    LargeInteger& LargeInteger::operator%=(std::uint64_t in_right)
    {
        *this = *this % in_right;
        return *this;
    }
}
