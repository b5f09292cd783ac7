// The value of SQL NUMERIC and DECIMAL: sign x magnitude x 10^exponent, with a magnitude of up to
// 134 significant decimal digits. A plain copyable value; no shared state.
//
// Contract in brief:
//  - Scale is -exponent; a positive exponent stands for trailing zeros that are not stored.
//    Zero may carry either sign and always behaves as zero.
//  - Errors are SupportException: DV_ERR_ZIV_NUMERIC_STRING (bad text), DV_ERR_ZIV_NUMERIC_RANGE
//    (does not fit), DV_ERR_ZIV_NUMERIC_ARITHMETIC (an operation overflows), DV_ERR_INVALID_NUMERIC
//    (a bad byte image). Non-throwing forms report through a bool out-flag, or through
//    IsValidNumber() for the constructors and Set that take throwOnError = false.
//  - Infinities and not-a-number are not numbers: building a value from them raises
//    DV_ERR_ZIV_NUMERIC_RANGE.
//  - Division or remainder by zero raises (also for a zero dividend).
//  - Unary minus flips the sign in place and returns the object.
//  - After a failed SetScale, Adjust or Truncate the value is to be treated as unusable.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVEXACTNUMERICTYPE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVEXACTNUMERICTYPE_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/LargeInteger.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct tagSQL_NUMERIC_STRUCT;

namespace Drovo::Support
{
    class drovo_wstring;

    // Releases the structures that ZIVExactNumericType::ToSqlNumericStruct allocates (the
    // structure's type is complete only where the ODBC headers are included).
    struct SqlNumericStructDeallocator
    {
        static void Deallocate(tagSQL_NUMERIC_STRUCT* in_numeric) noexcept;
    };

    class ZIVExactNumericType
    {
    public:
        static constexpr std::int32_t MAX_DIGITS = 134;
        // The longest ToCharKey text.
        static constexpr std::size_t MAX_CHAR_KEY_LENGTH = 134;
        // Byte images longer than this are refused by Set.
        static constexpr std::int32_t MAX_BYTE_IMAGE_LENGTH = 55;

        // Zero, exponent 0, positive.
        ZIVExactNumericType();
        // Copies exponent, magnitude and sign; the copy is valid.
        ZIVExactNumericType(const ZIVExactNumericType& in_other);

        explicit ZIVExactNumericType(std::int8_t in_value);
        explicit ZIVExactNumericType(std::int16_t in_value);
        explicit ZIVExactNumericType(std::int32_t in_value);
        explicit ZIVExactNumericType(std::int64_t in_value);
        explicit ZIVExactNumericType(std::uint8_t in_value);
        explicit ZIVExactNumericType(std::uint16_t in_value);
        explicit ZIVExactNumericType(std::uint32_t in_value);
        explicit ZIVExactNumericType(std::uint64_t in_value);

        // value x 10^-scale; for the unsigned forms a negative sign indicator means negative.
        ZIVExactNumericType(std::int8_t in_value, std::int16_t in_scale);
        ZIVExactNumericType(std::int16_t in_value, std::int16_t in_scale);
        ZIVExactNumericType(std::int32_t in_value, std::int16_t in_scale);
        ZIVExactNumericType(std::int64_t in_value, std::int16_t in_scale);
        ZIVExactNumericType(std::uint8_t in_value, std::int16_t in_scale, std::int16_t in_signIndicator);
        ZIVExactNumericType(std::uint16_t in_value, std::int16_t in_scale, std::int16_t in_signIndicator);
        ZIVExactNumericType(std::uint32_t in_value, std::int16_t in_scale, std::int16_t in_signIndicator);
        ZIVExactNumericType(std::uint64_t in_value, std::int16_t in_scale, std::int16_t in_signIndicator);

        // The exact binary value cut to 9 (float) or 17 (double) significant digits, halves
        // rounded away from zero. Infinities and NaN raise DV_ERR_ZIV_NUMERIC_RANGE.
        explicit ZIVExactNumericType(float in_value);
        explicit ZIVExactNumericType(double in_value);

        // Decimal text: [sign] digits [. digits] [e|E int16]. With in_throwOnError false nothing
        // is raised and a bad text leaves the value zero and invalid.
        ZIVExactNumericType(const char* in_text, std::size_t in_length, bool in_throwOnError);
        ZIVExactNumericType(const char* in_text, bool in_throwOnError);
        ZIVExactNumericType(const std::string& in_text, bool in_throwOnError);
        ZIVExactNumericType(const drovo_wstring& in_text, bool in_throwOnError);

        // The 16-byte little-endian mantissa and sign byte (1 = positive) of an ODBC numeric
        // structure, at its own scale or the given one; throws on error. Precision is not used.
        explicit ZIVExactNumericType(const tagSQL_NUMERIC_STRUCT& in_numeric);
        ZIVExactNumericType(const tagSQL_NUMERIC_STRUCT& in_numeric, std::int16_t in_scale);

        // A little-endian magnitude of in_length bytes (see Set).
        ZIVExactNumericType(const std::uint8_t* in_bytes, std::int32_t in_length, bool in_isPositive,
                            std::int16_t in_scale, bool in_throwOnError);

        // A magnitude of in_wordCount 32-bit words (at most 14), least significant first.
        ZIVExactNumericType(const std::uint32_t* in_words, std::uint16_t in_wordCount, std::int16_t in_scale,
                            std::int16_t in_signIndicator);

        ZIVExactNumericType& operator=(const ZIVExactNumericType& in_other);
        ZIVExactNumericType& operator=(std::int8_t in_value);
        ZIVExactNumericType& operator=(std::int16_t in_value);
        ZIVExactNumericType& operator=(std::int32_t in_value);
        ZIVExactNumericType& operator=(std::int64_t in_value);
        ZIVExactNumericType& operator=(std::uint8_t in_value);
        ZIVExactNumericType& operator=(std::uint16_t in_value);
        ZIVExactNumericType& operator=(std::uint32_t in_value);
        ZIVExactNumericType& operator=(std::uint64_t in_value);
        ZIVExactNumericType& operator=(float in_value);
        ZIVExactNumericType& operator=(double in_value);

        // A negative length or one above MAX_BYTE_IMAGE_LENGTH raises DV_ERR_ZIV_NUMERIC_RANGE, or
        // with in_throwOnError false only marks the value invalid.
        void Set(const std::uint8_t* in_bytes, std::int32_t in_length, bool in_isPositive, std::int16_t in_scale,
                 bool in_throwOnError);
        void Set(const tagSQL_NUMERIC_STRUCT& in_numeric, bool in_throwOnError);
        void Set(const tagSQL_NUMERIC_STRUCT& in_numeric, std::int16_t in_scale, bool in_throwOnError);

        std::int32_t GetScale() const { return -m_exponent; }
        std::int32_t GetExponent() const { return m_exponent; }
        const LargeInteger& GetMagnitude() const { return m_magnitude; }
        // Significant digit positions: d + e for e >= 0, else max(d, -e).
        std::int32_t GetPrecision() const;
        bool IsZero() const { return 0 == m_magnitude.GetWordCount(); }
        bool IsNonNegative() const { return (0 < m_sign) || IsZero(); }
        bool IsValidNumber() const { return !m_isInvalid; }
        bool HasFractionalPart() const;

        // Integer parts, truncated toward zero. The flag forms set out_outOfRange and return 0 when
        // the value does not fit; the others raise DV_ERR_ZIV_NUMERIC_RANGE (text, type word).
        std::int8_t GetInt8(bool& out_outOfRange) const;
        std::int16_t GetInt16(bool& out_outOfRange) const;
        std::int32_t GetInt32(bool& out_outOfRange) const;
        std::int64_t GetInt64(bool& out_outOfRange) const;
        std::uint8_t GetUInt8(bool& out_outOfRange) const;
        std::uint16_t GetUInt16(bool& out_outOfRange) const;
        std::uint32_t GetUInt32(bool& out_outOfRange) const;
        std::uint64_t GetUInt64(bool& out_outOfRange) const;
        float GetSingle(bool& out_outOfRange) const;
        double GetDouble(bool& out_outOfRange) const;
        std::int8_t GetInt8() const;
        std::int16_t GetInt16() const;
        std::int32_t GetInt32() const;
        std::int64_t GetInt64() const;
        std::uint8_t GetUInt8() const;
        std::uint16_t GetUInt16() const;
        std::uint32_t GetUInt32() const;
        std::uint64_t GetUInt64() const;
        float GetSingle() const;
        double GetDouble() const;

        // Plain decimal text with every fraction digit; leadingZero puts "0" before a leading point.
        std::string ToString(bool in_leadingZero = true) const;
        // Canonical text for hashing (1.5 and 1.50 alike); "X" for values too wide. Writes no NUL;
        // out_buffer must hold MAX_CHAR_KEY_LENGTH characters. Returns the characters written.
        std::int32_t ToCharKey(char* out_buffer) const;
        std::uint64_t Hash(std::uint32_t in_seed) const;

        // Natural form: the value's own scale (at most 127). Returns the scale written.
        std::int16_t ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_numeric, bool& out_outOfRange,
                                        bool& out_truncated) const;
        // Requested precision (0..127) and scale (-128..127). On out_outOfRange the structure is not
        // meaningful.
        void ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_numeric, std::int16_t in_precision, std::int16_t in_scale,
                                bool& out_outOfRange, bool& out_truncated) const;
        // A new structure in the natural form, owned by the caller.
        AutoPtr<tagSQL_NUMERIC_STRUCT, SqlNumericStructDeallocator> ToSqlNumericStruct() const;

        // Checks a byte image of a value: fatal for a null pointer or a wrong length; raises
        // DV_ERR_INVALID_NUMERIC for a bad word count or sign.
        static void Validate(const void* in_data, std::size_t in_length);
        // The value a byte image from outside holds (an application's binary parameter): false,
        // out_value untouched, unless the image has this type's length, at most 14 words, a sign
        // of 1 or -1, the validity flag clear and a scale that fits 16 bits. The value is rebuilt
        // from its words, so what is stored is always in this type's own form.
        static bool FromByteImage(const void* in_data, std::size_t in_length, ZIVExactNumericType& out_value);

        // Returns true when non-zero digits were dropped.
        bool SetScale(std::int16_t in_scale);
        void Adjust(std::int16_t in_precision, std::int16_t in_scale, bool* out_truncated = nullptr);
        // Halves away from zero.
        void Round(std::int16_t in_scale);
        void Truncate(std::int16_t in_scale);
        // Adds in_power to the exponent; returns |in_power + digits + exponent|.
        std::int32_t MultiplyByTenToThePowerOf(std::int16_t in_power);

        ZIVExactNumericType operator+(const ZIVExactNumericType& in_right) const;
        ZIVExactNumericType operator-(const ZIVExactNumericType& in_right) const;
        ZIVExactNumericType operator*(const ZIVExactNumericType& in_right) const;
        ZIVExactNumericType operator/(const ZIVExactNumericType& in_right) const;
        ZIVExactNumericType operator%(const ZIVExactNumericType& in_right) const;
        ZIVExactNumericType operator+(std::int32_t in_right) const;
        ZIVExactNumericType operator*(std::int32_t in_right) const;
        ZIVExactNumericType operator*(std::int64_t in_right) const;
        ZIVExactNumericType operator/(std::uint64_t in_right) const;
        ZIVExactNumericType& operator-();

        ZIVExactNumericType& operator+=(const ZIVExactNumericType& in_right);
        ZIVExactNumericType& operator-=(const ZIVExactNumericType& in_right);
        ZIVExactNumericType& operator*=(const ZIVExactNumericType& in_right);
        ZIVExactNumericType& operator/=(const ZIVExactNumericType& in_right);
        ZIVExactNumericType& operator%=(const ZIVExactNumericType& in_right);
        ZIVExactNumericType& operator+=(std::int32_t in_right);
        ZIVExactNumericType& operator*=(std::int32_t in_right);

        // -1, 0 or 1; 1.5 equals 1.50.
        static std::int32_t Compare(const ZIVExactNumericType& in_left, const ZIVExactNumericType& in_right);

        bool operator==(const ZIVExactNumericType& in_right) const { return 0 == Compare(*this, in_right); }
        bool operator!=(const ZIVExactNumericType& in_right) const { return 0 != Compare(*this, in_right); }
        bool operator<(const ZIVExactNumericType& in_right) const { return Compare(*this, in_right) < 0; }
        bool operator<=(const ZIVExactNumericType& in_right) const { return Compare(*this, in_right) <= 0; }
        bool operator>(const ZIVExactNumericType& in_right) const { return Compare(*this, in_right) > 0; }
        bool operator>=(const ZIVExactNumericType& in_right) const { return Compare(*this, in_right) >= 0; }
        bool operator==(std::int32_t in_right) const { return *this == ZIVExactNumericType(in_right); }
        bool operator!=(std::int32_t in_right) const { return *this != ZIVExactNumericType(in_right); }
        bool operator<(std::int32_t in_right) const { return *this < ZIVExactNumericType(in_right); }
        bool operator<=(std::int32_t in_right) const { return *this <= ZIVExactNumericType(in_right); }
        bool operator>(std::int32_t in_right) const { return *this > ZIVExactNumericType(in_right); }
        bool operator>=(std::int32_t in_right) const { return *this >= ZIVExactNumericType(in_right); }

    private:
        void FromString(const char* in_text, std::size_t in_length);
        void SetFromText(const char* in_text, std::size_t in_length, bool in_throwOnError);
        template <typename T>
        void SetFromReal(T in_value);
        void SetFromSigned(std::int64_t in_value, std::int32_t in_exponent);
        void SetFromUnsigned(std::uint64_t in_value, std::int32_t in_exponent, bool in_isNegative);
        // [-]digits[e[-]exponent], the text that GetDouble parses.
        std::string ToScientificString() const;
        // The magnitude shifted to its integer part; false when it does not fit the words.
        bool GetIntegerPart(LargeInteger& out_integer) const;

        std::int32_t m_exponent;
        LargeInteger m_magnitude;
        std::int8_t m_sign;
        bool m_isInvalid;
    };
}

#endif
