// The unsigned magnitude of exact numeric values: up to 448 bits in fourteen 32-bit words,
// least significant word first, with the count of significant words. No sign, no scale.
//
// Invariants kept by every operation: words at or above m_wordCount are zero, and the top
// counted word is non-zero (zero is count 0). Values are plain: copying copies the words and no
// operation allocates. Arithmetic never wraps: an overflow past word 13 raises SupportException
// ("Add" or "Multiply"); a negative difference and a zero divisor raise InvalidArgumentException
// ("Subtract", "Divide", "Modulus").
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGER_H

#include <cstddef>
#include <cstdint>

#include <string>

namespace Drovo::Support
{
    class LargeInteger
    {
    public:
        static constexpr std::uint16_t WORD_ARRAY_SIZE = 14;

        // Zero.
        LargeInteger();

        LargeInteger(std::uint32_t in_value);
        LargeInteger(std::uint64_t in_value);

        // The magnitude of the value; the sign is not kept.
        LargeInteger(std::int32_t in_value);
        LargeInteger(std::int64_t in_value);

        // Copies in_wordCount words (at most WORD_ARRAY_SIZE, fatal otherwise); high zero words
        // of the input are not counted.
        LargeInteger(const std::uint32_t* in_words, std::uint16_t in_wordCount);

        // All fourteen words; the count is one past the highest non-zero word.
        explicit LargeInteger(const std::uint32_t (&in_words)[WORD_ARRAY_SIZE]);

        // Decimal digits only (no sign, point or blanks); see FromString.
        explicit LargeInteger(const std::string& in_digits);
        LargeInteger(const char* in_digits, std::size_t in_length);

        LargeInteger(const LargeInteger&) = default;
        LargeInteger& operator=(const LargeInteger&) = default;

        void Clear();

        std::uint16_t GetWordCount() const { return m_wordCount; }
        const std::uint32_t* GetWords() const { return m_words; }

        // The low bits of the value; io_outOfRange is set when the value does not fit.
        std::uint8_t GetUInt8(bool& io_outOfRange) const;
        std::uint16_t GetUInt16(bool& io_outOfRange) const;
        std::uint32_t GetUInt32(bool& io_outOfRange) const;
        std::uint64_t GetUInt64(bool& io_outOfRange) const;

        // The magnitude as a signed value, negated when in_isNegative; a magnitude beyond the
        // type (its maximum, or the maximum plus one when negative) gives 0 and sets the flag.
        std::int8_t GetInt8(bool in_isNegative, bool& io_outOfRange) const;
        std::int16_t GetInt16(bool in_isNegative, bool& io_outOfRange) const;
        std::int32_t GetInt32(bool in_isNegative, bool& io_outOfRange) const;
        std::int64_t GetInt64(bool in_isNegative, bool& io_outOfRange) const;

        // -1, 0 or 1.
        static std::int32_t Compare(const LargeInteger& in_left, const LargeInteger& in_right);

        // Throws SupportException DV_ERR_INVALID_NUMERIC when the word count is beyond the array
        // (a value whose words were set from outside).
        void Validate() const;

        // Sets the fields from raw storage as laid out by this class (words, then count); used by
        // holders of raw value buffers, which then call Validate.
        void SetRaw(const std::uint32_t (&in_words)[WORD_ARRAY_SIZE], std::uint16_t in_wordCount);

        LargeInteger operator+(const LargeInteger& in_right) const;
        LargeInteger operator+(std::uint32_t in_right) const;
        LargeInteger operator+(std::uint64_t in_right) const;
        // On overflow the target is partly updated and must be discarded.
        LargeInteger& operator+=(const LargeInteger& in_right);
        LargeInteger& operator+=(std::uint32_t in_right);
        LargeInteger& operator+=(std::uint64_t in_right);

        LargeInteger operator-(const LargeInteger& in_right) const;
        LargeInteger operator-(std::uint32_t in_right) const;
        LargeInteger operator-(std::uint64_t in_right) const;
        LargeInteger& operator-=(const LargeInteger& in_right);
        LargeInteger& operator-=(std::uint32_t in_right);
        LargeInteger& operator-=(std::uint64_t in_right);

        LargeInteger operator*(const LargeInteger& in_right) const;
        LargeInteger operator*(std::uint32_t in_right) const;
        LargeInteger operator*(std::uint64_t in_right) const;
        // On overflow the target is unchanged.
        LargeInteger& operator*=(const LargeInteger& in_right);
        LargeInteger& operator*=(std::uint32_t in_right);
        LargeInteger& operator*=(std::uint64_t in_right);

        LargeInteger operator/(const LargeInteger& in_right) const;
        LargeInteger operator/(std::uint32_t in_right) const;
        LargeInteger operator/(std::uint64_t in_right) const;
        LargeInteger& operator/=(const LargeInteger& in_right);
        LargeInteger& operator/=(std::uint32_t in_right);
        LargeInteger& operator/=(std::uint64_t in_right);

        LargeInteger operator%(const LargeInteger& in_right) const;
        LargeInteger operator%(std::uint32_t in_right) const;
        LargeInteger operator%(std::uint64_t in_right) const;
        LargeInteger& operator%=(const LargeInteger& in_right);
        LargeInteger& operator%=(std::uint32_t in_right);
        LargeInteger& operator%=(std::uint64_t in_right);

        bool operator==(const LargeInteger& in_right) const { return 0 == Compare(*this, in_right); }
        bool operator!=(const LargeInteger& in_right) const { return 0 != Compare(*this, in_right); }
        bool operator<(const LargeInteger& in_right) const { return Compare(*this, in_right) < 0; }
        bool operator<=(const LargeInteger& in_right) const { return Compare(*this, in_right) <= 0; }
        bool operator>(const LargeInteger& in_right) const { return Compare(*this, in_right) > 0; }
        bool operator>=(const LargeInteger& in_right) const { return Compare(*this, in_right) >= 0; }

        // Three-way comparison with machine integers; a negative operand is below every value.
        std::int32_t Compare(std::uint64_t in_right) const;
        std::int32_t Compare(std::int64_t in_right) const;
        std::int32_t Compare(std::uint32_t in_right) const { return Compare(static_cast<std::uint64_t>(in_right)); }
        std::int32_t Compare(std::int32_t in_right) const { return Compare(static_cast<std::int64_t>(in_right)); }

        // ---- Decimal and binary conversions ----

        // Number of decimal digits; 1 for zero.
        std::uint16_t GetDigitCount() const;

        // Sets the value from 1 to 135 decimal digits (leading zeros allowed). Empty or non-digit
        // text raises InvalidArgumentException ("FromString"); a value above 2^448 - 1 raises
        // SupportException ("RadixTwoConversion"); more than 135 digits is an argument error too.
        void FromString(const char* in_digits, std::size_t in_length);

        // Writes the digits, with a point before the last in_fracDigitCount digits when that is
        // positive (".005" for 5 with 3; zero prints "0"), and a NUL. Returns the characters
        // before the NUL. The buffer must hold 136 + max(in_fracDigitCount, 0) + 1 characters.
        std::int32_t ToString(char* out_string, std::int32_t in_fracDigitCount) const;

        // Multiplies by 10^in_exponent, or divides with truncation for a negative exponent, in
        // place. For a negative exponent io_remainder (zeroed by the caller) receives the removed
        // digits' value. Returns true when the value would pass fourteen words (then partly
        // scaled; the caller discards it).
        bool Scale(std::int32_t in_exponent, LargeInteger* io_remainder = nullptr);

        // As Scale, but a division rounds half up on the removed digits. Rounding up past
        // fourteen words raises the "Add" overflow.
        bool ScaleAndRound(std::int32_t in_exponent);

        // Turns value * 10^in_exponent into an integer M held here and a word exponent W so that
        // value * 10^in_exponent ~ M * 2^(32 * (W + 2 - count(M))).
        void AdjustLargeIntegerToScale(std::int32_t in_exponent, std::int16_t& out_wordExponent);

        // The 24-bit single-precision mantissa of value * 10^in_decimalExponent; out_binaryExponent
        // is the exponent of the leading bit (-127 below the normal range or for zero).
        std::uint32_t ToBinaryFloat(std::int32_t in_decimalExponent, std::int16_t& out_binaryExponent) const;

        // Sets the value so that value * 10^D equals in_mantissa * 2^in_binaryExponent (rounded to
        // 19 significant digits when a reduction was needed) and returns D.
        std::int32_t FromBinaryFloat(std::uint64_t in_mantissa, std::int16_t in_binaryExponent);

        // The 16 little-endian bytes of an ODBC numeric structure and the digit count as
        // precision. More than four words: only out_overflow is set. More than 38 digits: the bytes
        // are written and out_overflow is set. Returns the digit count (0 on the word overflow).
        std::uint16_t ToNumericStructBytes(std::uint8_t* out_bytes, std::uint8_t& out_precision,
                                           bool& out_overflow) const;

    private:
        void SetFromWords(const std::uint32_t* in_words, std::uint16_t in_wordCount);

        std::uint32_t m_words[WORD_ARRAY_SIZE];
        std::uint16_t m_wordCount;
    };

    inline bool operator==(const LargeInteger& in_left, std::int32_t in_right)
    {
        return 0 == in_left.Compare(in_right);
    }
    inline bool operator==(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return 0 == in_left.Compare(in_right);
    }
    inline bool operator==(const LargeInteger& in_left, std::int64_t in_right)
    {
        return 0 == in_left.Compare(in_right);
    }
    inline bool operator==(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return 0 == in_left.Compare(in_right);
    }
    inline bool operator!=(const LargeInteger& in_left, std::int32_t in_right)
    {
        return 0 != in_left.Compare(in_right);
    }
    inline bool operator!=(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return 0 != in_left.Compare(in_right);
    }
    inline bool operator!=(const LargeInteger& in_left, std::int64_t in_right)
    {
        return 0 != in_left.Compare(in_right);
    }
    inline bool operator!=(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return 0 != in_left.Compare(in_right);
    }
    inline bool operator<(const LargeInteger& in_left, std::int32_t in_right)
    {
        return in_left.Compare(in_right) < 0;
    }
    inline bool operator<(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return in_left.Compare(in_right) < 0;
    }
    inline bool operator<(const LargeInteger& in_left, std::int64_t in_right)
    {
        return in_left.Compare(in_right) < 0;
    }
    inline bool operator<(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return in_left.Compare(in_right) < 0;
    }
    inline bool operator<=(const LargeInteger& in_left, std::int32_t in_right)
    {
        return in_left.Compare(in_right) <= 0;
    }
    inline bool operator<=(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return in_left.Compare(in_right) <= 0;
    }
    inline bool operator<=(const LargeInteger& in_left, std::int64_t in_right)
    {
        return in_left.Compare(in_right) <= 0;
    }
    inline bool operator<=(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return in_left.Compare(in_right) <= 0;
    }
    inline bool operator>(const LargeInteger& in_left, std::int32_t in_right)
    {
        return in_left.Compare(in_right) > 0;
    }
    inline bool operator>(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return in_left.Compare(in_right) > 0;
    }
    inline bool operator>(const LargeInteger& in_left, std::int64_t in_right)
    {
        return in_left.Compare(in_right) > 0;
    }
    inline bool operator>(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return in_left.Compare(in_right) > 0;
    }
    inline bool operator>=(const LargeInteger& in_left, std::int32_t in_right)
    {
        return in_left.Compare(in_right) >= 0;
    }
    inline bool operator>=(const LargeInteger& in_left, std::uint32_t in_right)
    {
        return in_left.Compare(in_right) >= 0;
    }
    inline bool operator>=(const LargeInteger& in_left, std::int64_t in_right)
    {
        return in_left.Compare(in_right) >= 0;
    }
    inline bool operator>=(const LargeInteger& in_left, std::uint64_t in_right)
    {
        return in_left.Compare(in_right) >= 0;
    }
}

#endif
