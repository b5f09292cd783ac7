// Construction, parsing, text forms, conversions and the ODBC numeric structure; the scale
// changes, arithmetic and comparison are in ZIVExactNumericTypeArithmetic.cpp.
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"
#include "Support/TypedDataWrapper/CorrectlyRoundedStrToDouble.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/ZIVExactNumericInternal.h"
#include "Support/drovo_wstring.h"

#include <sqltypes.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Drovo::Support
{
    namespace
    {
        using namespace ZIVExactNumericInternal;

        // Exponents are kept within the range that scales use everywhere else.
        constexpr std::int64_t MAX_PARSED_EXPONENT = 32767;
        // Counts every character after the point, including zeros directly behind it that are not
        // kept as digits.
        constexpr std::size_t MAX_FRACTION_CHARACTERS = 32767;
        // Any number of 38 digits fits the 16 value bytes, since 2^128 is about 3.4 * 10^38; of
        // the 39-digit numbers only some do.
        constexpr std::int64_t MAX_STRUCT_DIGITS = 38;

        drovo_wstring TextParameter(const char* in_text, std::size_t in_length)
        {
            return drovo_wstring(in_text, DROVO_NARROWING_CAST(std::int32_t, in_length));
        }

        // Digits of a magnitude with a point in_fractionDigits places from the right (none for 0).
        std::string MagnitudeText(const LargeInteger& in_magnitude, std::int32_t in_fractionDigits)
        {
            // Fourteen 32-bit words hold at most 135 decimal digits, so 138 leaves a little room
            // beyond them. The fraction digits are added on top because a small magnitude is
            // padded with zeros behind the point.
            std::vector<char> buffer(static_cast<std::size_t>(138 + ((0 < in_fractionDigits) ? in_fractionDigits : 0)));
            const std::int32_t length = in_magnitude.ToString(buffer.data(), in_fractionDigits);
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }

        template <typename T>
        struct RealTraits;

        // Treats a double as a whole-number mantissa times a power of two. The bias is therefore
        // 1023 + 52 = 1075: 1.0 has the stored exponent 1023 and the mantissa 2^52, giving 2^52 *
        // 2^-52. Seventeen digits are enough to tell any two doubles apart.
        template <>
        struct RealTraits<double>
        {
            using Bits = std::uint64_t;
            static constexpr int FRACTION_BITS = 52;
            static constexpr int EXPONENT_BIAS = 1075;
            static constexpr std::int32_t KEPT_DIGITS = 17;
            static constexpr const char* TYPE_WORD = "double";
        };

        // The same scheme for float: the bias is 127 + 23 = 150, and nine digits tell any two
        // floats apart.
        template <>
        struct RealTraits<float>
        {
            using Bits = std::uint32_t;
            static constexpr int FRACTION_BITS = 23;
            static constexpr int EXPONENT_BIAS = 150;
            static constexpr std::int32_t KEPT_DIGITS = 9;
            static constexpr const char* TYPE_WORD = "single";
        };

        template <typename T>
        [[noreturn]] void ThrowOutOfRange(const ZIVExactNumericType& in_value, const char* in_typeWord)
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE,
                              {drovo_wstring(in_value.ToString()), drovo_wstring(in_typeWord)});
        }

        // Common tail of the throwing getters: the form with a flag does the conversion, and this
        // turns the flag into an exception. The value is formatted as text only on failure.
        template <typename T>
        T ReturnOrThrow(const ZIVExactNumericType& in_value, T in_result, bool in_outOfRange, const char* in_typeWord)
        {
            if (in_outOfRange)
            {
                ThrowOutOfRange<T>(in_value, in_typeWord);
            }
            return in_result;
        }
    }

    // Has to stay the counterpart of the plain new in ToSqlNumericStruct.
    void SqlNumericStructDeallocator::Deallocate(tagSQL_NUMERIC_STRUCT* in_numeric) noexcept
    {
        delete in_numeric;
    }

    // The value is m_sign * m_magnitude * 10^m_exponent. Zero is a magnitude without words, and
    // its sign starts as 1, so the sign is nonzero from the start.
    ZIVExactNumericType::ZIVExactNumericType() : m_exponent(0), m_magnitude(), m_sign(1), m_isInvalid(false) {}

    ZIVExactNumericType::ZIVExactNumericType(const ZIVExactNumericType& in_other)
        : m_exponent(in_other.m_exponent), m_magnitude(in_other.m_magnitude), m_sign(in_other.m_sign),
          m_isInvalid(false)
    {
    }

    // The integer constructors widen to 64 bits and share one setter. Delegating to the default
    // constructor first gives every member a value before that setter runs.
    ZIVExactNumericType::ZIVExactNumericType(std::int8_t in_value) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int16_t in_value) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int32_t in_value) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int64_t in_value) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint8_t in_value) : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, 0, false);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint16_t in_value) : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, 0, false);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint32_t in_value) : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, 0, false);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint64_t in_value) : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, 0, false);
    }

    // A scale is the negated exponent: 12345 with scale 2 gets exponent -2 and stands for 123.45.
    // The negation happens in int, so even scale -32768 gives a correct 32768.
    ZIVExactNumericType::ZIVExactNumericType(std::int8_t in_value, std::int16_t in_scale) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, -in_scale);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int16_t in_value, std::int16_t in_scale) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, -in_scale);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int32_t in_value, std::int16_t in_scale) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, -in_scale);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::int64_t in_value, std::int16_t in_scale) : ZIVExactNumericType()
    {
        SetFromSigned(in_value, -in_scale);
    }

    // The unsigned argument is the magnitude alone; its sign comes from the indicator, where only
    // a value below zero means negative and 0 counts as positive.
    ZIVExactNumericType::ZIVExactNumericType(std::uint8_t in_value, std::int16_t in_scale,
                                             std::int16_t in_signIndicator)
        : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, -in_scale, in_signIndicator < 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint16_t in_value, std::int16_t in_scale,
                                             std::int16_t in_signIndicator)
        : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, -in_scale, in_signIndicator < 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint32_t in_value, std::int16_t in_scale,
                                             std::int16_t in_signIndicator)
        : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, -in_scale, in_signIndicator < 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(std::uint64_t in_value, std::int16_t in_scale,
                                             std::int16_t in_signIndicator)
        : ZIVExactNumericType()
    {
        SetFromUnsigned(in_value, -in_scale, in_signIndicator < 0);
    }

    ZIVExactNumericType::ZIVExactNumericType(float in_value) : ZIVExactNumericType()
    {
        SetFromReal(in_value);
    }

    ZIVExactNumericType::ZIVExactNumericType(double in_value) : ZIVExactNumericType()
    {
        SetFromReal(in_value);
    }

    // With in_throwOnError false, bad text still yields an object: zero with the invalid flag set.
    // Callers of that form have to look at the flag, since the number alone looks like a parsed 0.
    ZIVExactNumericType::ZIVExactNumericType(const char* in_text, std::size_t in_length, bool in_throwOnError)
        : ZIVExactNumericType()
    {
        SetFromText(in_text, in_length, in_throwOnError);
    }

    ZIVExactNumericType::ZIVExactNumericType(const char* in_text, bool in_throwOnError) : ZIVExactNumericType()
    {
        DROVO_ASSERT(nullptr != in_text);
        SetFromText(in_text, std::strlen(in_text), in_throwOnError);
    }

    ZIVExactNumericType::ZIVExactNumericType(const std::string& in_text, bool in_throwOnError) : ZIVExactNumericType()
    {
        SetFromText(in_text.c_str(), in_text.size(), in_throwOnError);
    }

    // The UTF-8 copy is held in a local because the parser works on a bare pointer into it.
    ZIVExactNumericType::ZIVExactNumericType(const drovo_wstring& in_text, bool in_throwOnError) : ZIVExactNumericType()
    {
        const std::string text = in_text.GetAsUTF8();
        SetFromText(text.c_str(), text.size(), in_throwOnError);
    }

    ZIVExactNumericType::ZIVExactNumericType(const tagSQL_NUMERIC_STRUCT& in_numeric) : ZIVExactNumericType()
    {
        Set(in_numeric, true);
    }

    ZIVExactNumericType::ZIVExactNumericType(const tagSQL_NUMERIC_STRUCT& in_numeric, std::int16_t in_scale)
        : ZIVExactNumericType()
    {
        Set(in_numeric, in_scale, true);
    }

    ZIVExactNumericType::ZIVExactNumericType(const std::uint8_t* in_bytes, std::int32_t in_length, bool in_isPositive,
                                             std::int16_t in_scale, bool in_throwOnError)
        : ZIVExactNumericType()
    {
        Set(in_bytes, in_length, in_isPositive, in_scale, in_throwOnError);
    }

    // Sets the members directly from a word array, least significant word first as in the byte
    // form of Set. FromByteImage uses it once the count and sign have been checked.
    ZIVExactNumericType::ZIVExactNumericType(const std::uint32_t* in_words, std::uint16_t in_wordCount,
                                             std::int16_t in_scale, std::int16_t in_signIndicator)
        : m_exponent(-in_scale), m_magnitude(in_words, in_wordCount), m_sign((in_signIndicator < 0) ? -1 : 1),
          m_isInvalid(false)
    {
    }

    // The invalid flag is carried over with the number, so assigning a freshly built value also
    // clears an earlier failure.
    ZIVExactNumericType& ZIVExactNumericType::operator=(const ZIVExactNumericType& in_other)
    {
        m_exponent = in_other.m_exponent;
        m_magnitude = in_other.m_magnitude;
        m_sign = in_other.m_sign;
        m_isInvalid = in_other.m_isInvalid;
        return *this;
    }

    // Numeric assignments build a new value and copy it, so the previous scale is dropped rather
    // than applied to the new number: assigning 7 to 1.50 gives 7, not 7.00.
    ZIVExactNumericType& ZIVExactNumericType::operator=(std::int8_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::int16_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::int32_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::int64_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::uint8_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::uint16_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::uint32_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(std::uint64_t in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(float in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    ZIVExactNumericType& ZIVExactNumericType::operator=(double in_value)
    {
        return *this = ZIVExactNumericType(in_value);
    }

    // The sign is held only in m_sign, so the magnitude must be the absolute value. Zero gets sign
    // 1.
    void ZIVExactNumericType::SetFromSigned(std::int64_t in_value, std::int32_t in_exponent)
    {
        m_exponent = in_exponent;
        m_magnitude = LargeInteger(in_value);
        m_sign = (in_value < 0) ? -1 : 1;
        m_isInvalid = false;
    }

    // A zero with a negative indicator keeps sign -1. The text forms test for zero before they
    // write a sign, so it is still written without a minus.
    void ZIVExactNumericType::SetFromUnsigned(std::uint64_t in_value, std::int32_t in_exponent, bool in_isNegative)
    {
        m_exponent = in_exponent;
        m_magnitude = LargeInteger(in_value);
        m_sign = in_isNegative ? -1 : 1;
        m_isInvalid = false;
    }

    // Splits the floating-point value into mantissa and binary exponent, has LargeInteger turn
    // these into decimal digits and a decimal exponent, then rounds to the digits the type can
    // distinguish. The work is done in a local result, so a throw leaves this value unchanged.
    template <typename T>
    void ZIVExactNumericType::SetFromReal(T in_value)
    {
        using Traits = RealTraits<T>;
        // The bit pattern of an infinity or NaN is no number: taking it as one would give a
        // plausible but wrong value.
        if (!std::isfinite(in_value))
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE, {drovo_wstring(RealNumberConverter::ConvertToString(in_value)),
                                                         drovo_wstring(Traits::TYPE_WORD)});
        }
        ZIVExactNumericType result;
        // Minus zero compares equal to zero, so both leave the default result, a zero with
        // positive sign.
        if (0 != in_value)
        {
            typename Traits::Bits bits = 0;
            std::memcpy(&bits, &in_value, sizeof(bits));
            // What remains after the sign and fraction bits: 64 - 1 - 52 = 11 for double, 32 - 1 -
            // 23 = 8 for float.
            constexpr int exponentBits = static_cast<int>(8 * sizeof(bits)) - 1 - Traits::FRACTION_BITS;
            const typename Traits::Bits fractionMask =
                (static_cast<typename Traits::Bits>(1) << Traits::FRACTION_BITS) - 1;
            const int biased = static_cast<int>((bits >> Traits::FRACTION_BITS) & ((1U << exponentBits) - 1U));
            std::uint64_t mantissa = bits & fractionMask;
            // Start with the subnormal case: a stored exponent of 0 has no implied leading bit and
            // uses the same power as a stored 1, which is -1074 for double.
            int binaryExponent = 1 - Traits::EXPONENT_BIAS;
            if (0 != biased)
            {
                // Normal numbers have a leading 1 bit that is not stored; it must be put back
                // before the mantissa is used as a whole number.
                mantissa |= static_cast<std::uint64_t>(1) << Traits::FRACTION_BITS;
                binaryExponent = biased - Traits::EXPONENT_BIAS;
            }
            std::int32_t exponent =
                result.m_magnitude.FromBinaryFloat(mantissa, static_cast<std::int16_t>(binaryExponent));
            const std::int32_t digits = result.m_magnitude.GetDigitCount();
            if (Traits::KEPT_DIGITS < digits)
            {
                // Dropped digits are made up for in the exponent. A double with 25 digits and
                // exponent -10 is scaled by 17 - 25 = -8, and its exponent becomes -10 + 8 = -2.
                result.m_magnitude.ScaleAndRound(Traits::KEPT_DIGITS - digits);
                exponent += digits - Traits::KEPT_DIGITS;
                // A carry can make the kept digits a power of ten with one digit too many.
                if (Traits::KEPT_DIGITS < result.m_magnitude.GetDigitCount())
                {
                    // Seventeen nines rounded up become 10^17, which has eighteen digits. The last
                    // one is a zero, so removing it and raising the exponent loses nothing.
                    result.m_magnitude.Scale(-1);
                    ++exponent;
                }
            }
            result.m_exponent = exponent;
            result.m_sign = std::signbit(in_value) ? -1 : 1;
        }
        *this = result;
    }

    // The template body is defined in this source, so both forms are instantiated here for callers
    // elsewhere.
    template void ZIVExactNumericType::SetFromReal<float>(float);
    template void ZIVExactNumericType::SetFromReal<double>(double);

    // Wraps the parser so that a failure ends in one defined state, whether or not it is passed
    // on. Everything thrown is caught, not just parse errors, so with in_throwOnError false no
    // exception leaves through here.
    void ZIVExactNumericType::SetFromText(const char* in_text, std::size_t in_length, bool in_throwOnError)
    {
        DROVO_ASSERT((nullptr != in_text) || (0 == in_length));
        try
        {
            // A null pointer becomes an empty text, which FromString rejects like any other empty
            // input.
            FromString((nullptr == in_text) ? "" : in_text, in_length);
            m_isInvalid = false;
        }
        catch (...)
        {
            // The parser may already have changed the sign, so the whole value is reset before a
            // rethrow; otherwise an existing object would be left half parsed.
            m_exponent = 0;
            m_magnitude.Clear();
            m_sign = 1;
            m_isInvalid = true;
            if (in_throwOnError)
            {
                throw;
            }
        }
    }

    // Reads an optional sign, digits with at most one point, and an optional e or E with a 16-bit
    // exponent. Digits and exponent are collected in locals: '1.50' ends as 150 with exponent -2,
    // '1500' as 15 with exponent 2, and '12.5e3' as 125 with exponent -1 + 3 = 2. Blanks are not
    // skipped before the number.
    void ZIVExactNumericType::FromString(const char* in_text, std::size_t in_length)
    {
        auto fail = [&](SupportErrorType in_error)
        {
            ThrowNumericError(in_error, {TextParameter(in_text, in_length), drovo_wstring("ToString")});
        };

        m_sign = 1;
        m_exponent = 0;
        m_magnitude.Clear();
        if (0 == in_length)
        {
            fail(DV_ERR_ZIV_NUMERIC_STRING);
        }
        std::size_t i = 0;
        if ('-' == in_text[0])
        {
            m_sign = -1;
            ++i;
        }
        else if ('+' == in_text[0])
        {
            ++i;
        }
        // A sign with nothing behind it counts as zero, for which the members are already set.
        if (i == in_length)
        {
            return;
        }

        bool zeroSeen = false;
        // Leading zeros are skipped so they do not use up the digit limit; zeroSeen remembers
        // them, since they may be the only digits in the text.
        while ((i < in_length) && ('0' == in_text[i]))
        {
            ++i;
            zeroSeen = true;
        }
        bool pointSeen = false;
        std::size_t fractionCharacters = 0;
        // The point is taken here only when something follows it. In '0.' it is left to the main
        // loop, which accepts it, and zeroSeen makes the result zero.
        if ((i + 1 < in_length) && ('.' == in_text[i]))
        {
            pointSeen = true;
            ++i;
            while ((i < in_length) && ('0' == in_text[i]))
            {
                ++i;
                // Zeros right behind the point add to the scale but not to the digits: '0.005'
                // keeps the digit 5 with three fraction characters, so exponent -3.
                ++fractionCharacters;
                zeroSeen = true;
            }
        }

        std::string digits;
        for (; i < in_length; ++i)
        {
            const char c = in_text[i];
            if ('.' == c)
            {
                if (pointSeen)
                {
                    fail(DV_ERR_ZIV_NUMERIC_STRING);
                }
                pointSeen = true;
                continue;
            }
            if ((c < '0') || ('9' < c))
            {
                // Whatever stops the digits is judged below, where only an exponent letter is
                // accepted.
                break;
            }
            digits.push_back(c);
            if (pointSeen)
            {
                ++fractionCharacters;
            }
        }
        if (MAX_FRACTION_CHARACTERS < fractionCharacters)
        {
            fail(DV_ERR_ZIV_NUMERIC_STRING);
        }

        std::int64_t exponent = -static_cast<std::int64_t>(fractionCharacters);
        if (!pointSeen)
        {
            // Trailing zeros move into the exponent only when there was no point, because behind a
            // point they state the scale: '1.50' must stay distinct from '1.5' in its text form.
            while ((1 < digits.size()) && ('0' == digits.back()))
            {
                digits.pop_back();
                ++exponent;
            }
        }
        if (digits.empty())
        {
            // No digits are left either for a zero such as '0.00' or for text such as '.' or 'e5'.
            // Only the first is a number; it keeps its scale, here exponent -2.
            if (!zeroSeen)
            {
                fail(DV_ERR_ZIV_NUMERIC_STRING);
            }
            digits = "0";
        }
        // Tested after the zeros are stripped, so a whole number with a long tail of zeros may
        // pass although its text is longer than the limit.
        if (MAX_DIGITS < static_cast<std::int64_t>(digits.size()))
        {
            m_isInvalid = true;
            fail(DV_ERR_ZIV_NUMERIC_RANGE);
        }

        if (i < in_length)
        {
            if (('e' != in_text[i]) && ('E' != in_text[i]))
            {
                fail(DV_ERR_ZIV_NUMERIC_STRING);
            }
            std::int16_t suffix = 0;
            try
            {
                // The exponent is everything behind the letter. An ErrorException raised while
                // converting it is replaced by the string error, which quotes the whole text
                // instead of the suffix alone.
                suffix = NumberConverter::ConvertStringToInt16(in_text + i + 1, in_length - i - 1, true);
            }
            catch (const ErrorException&)
            {
                fail(DV_ERR_ZIV_NUMERIC_STRING);
            }
            exponent += suffix;
        }
        // Checked on the 64-bit sum of scale and suffix, before it is narrowed: '1.5e-32767' has
        // an acceptable suffix but gives -32768 and is refused.
        if ((exponent < -MAX_PARSED_EXPONENT) || (MAX_PARSED_EXPONENT < exponent))
        {
            fail(DV_ERR_ZIV_NUMERIC_RANGE);
        }

        m_magnitude.FromString(digits.data(), digits.size());
        m_exponent = static_cast<std::int32_t>(exponent);
    }

    // Takes the magnitude as bytes with the lowest first, and the sign and scale separately.
    void ZIVExactNumericType::Set(const std::uint8_t* in_bytes, std::int32_t in_length, bool in_isPositive,
                                  std::int16_t in_scale, bool in_throwOnError)
    {
        const char* problem = nullptr;
        if (in_length < 0)
        {
            problem = "Negative value length";
        }
        else if (MAX_BYTE_IMAGE_LENGTH < in_length)
        {
            problem = "Value length out-of-range";
        }
        if (nullptr != problem)
        {
            // On a bad length only the flag changes; magnitude, exponent and sign keep the
            // previous value.
            m_isInvalid = true;
            if (in_throwOnError)
            {
                ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE, {drovo_wstring(problem), drovo_wstring("Set")});
            }
            return;
        }
        DROVO_ASSERT((nullptr != in_bytes) || (0 == in_length));
        // Zero-filled, so a short image is extended with zero high bytes. MAX_BYTE_IMAGE_LENGTH
        // must not exceed four bytes per word of this array, as the length check is what bounds
        // the index below.
        std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
        for (std::int32_t i = 0; i < in_length; ++i)
        {
            // Byte i belongs to word i / 4. The bytes 39 30 (hex) give 0x3039 = 12345, and a byte
            // at index 5 lands in bits 8 to 15 of word 1.
            words[i / 4] |= static_cast<std::uint32_t>(in_bytes[i]) << (8 * (i % 4));
        }
        m_magnitude = LargeInteger(words);
        m_exponent = -in_scale;
        m_sign = in_isPositive ? 1 : -1;
        m_isInvalid = false;
    }

    void ZIVExactNumericType::Set(const tagSQL_NUMERIC_STRUCT& in_numeric, bool in_throwOnError)
    {
        Set(in_numeric, in_numeric.scale, in_throwOnError);
    }

    void ZIVExactNumericType::Set(const tagSQL_NUMERIC_STRUCT& in_numeric, std::int16_t in_scale, bool in_throwOnError)
    {
        // ODBC writes 1 for a positive sign; any other value is taken as negative. All value bytes
        // are read, and the structure's precision field plays no part.
        Set(in_numeric.val, SQL_MAX_NUMERIC_LEN, 1 == in_numeric.sign, in_scale, in_throwOnError);
    }

    // 5 with exponent -2 (0.05) has precision 2, and 15 with exponent 2 (1500) has precision 4.
    std::int32_t ZIVExactNumericType::GetPrecision() const
    {
        return static_cast<std::int32_t>(PrecisionOf(m_magnitude, m_exponent));
    }

    // A negative exponent alone does not settle it: 1.00 is stored as 100 with exponent -2, and
    // only the digits cut off show that nothing but zeros stand behind the point.
    bool ZIVExactNumericType::HasFractionalPart() const
    {
        if ((0 <= m_exponent) || IsZero())
        {
            return false;
        }
        LargeInteger integerPart(m_magnitude);
        LargeInteger remainder;
        ShiftDecimal(integerPart, m_exponent, &remainder);
        // The namespace must be written out, because inside the class the member IsZero hides the
        // helper of the same name.
        return !ZIVExactNumericInternal::IsZero(remainder);
    }

    // Cuts towards zero and ignores the sign, so 123.45 and -123.45 both give 123. False means
    // that multiplying by a positive exponent left the range of LargeInteger.
    bool ZIVExactNumericType::GetIntegerPart(LargeInteger& out_integer) const
    {
        out_integer = m_magnitude;
        return ShiftDecimal(out_integer, m_exponent);
    }

    namespace
    {
        // Picks the LargeInteger getter by type. The sign has to go along with the magnitude
        // because a signed type reaches one further below zero: 128 fits an int8 only when
        // negative.
        template <typename T>
        T GetSignedValue(const LargeInteger& in_integer, bool in_isNegative, bool& io_outOfRange)
        {
            if constexpr (std::is_same_v<T, std::int8_t>)
            {
                return in_integer.GetInt8(in_isNegative, io_outOfRange);
            }
            else if constexpr (std::is_same_v<T, std::int16_t>)
            {
                return in_integer.GetInt16(in_isNegative, io_outOfRange);
            }
            else if constexpr (std::is_same_v<T, std::int32_t>)
            {
                return in_integer.GetInt32(in_isNegative, io_outOfRange);
            }
            else
            {
                return in_integer.GetInt64(in_isNegative, io_outOfRange);
            }
        }

        template <typename T>
        T GetUnsignedValue(const LargeInteger& in_integer, bool& io_outOfRange)
        {
            if constexpr (std::is_same_v<T, std::uint8_t>)
            {
                return in_integer.GetUInt8(io_outOfRange);
            }
            else if constexpr (std::is_same_v<T, std::uint16_t>)
            {
                return in_integer.GetUInt16(io_outOfRange);
            }
            else if constexpr (std::is_same_v<T, std::uint32_t>)
            {
                return in_integer.GetUInt32(io_outOfRange);
            }
            else
            {
                return in_integer.GetUInt64(io_outOfRange);
            }
        }
    }

// Defines a getter pair. The first form cuts off the fraction and reports a misfit through the
// flag with result 0; the second calls it and throws instead. For int8, -128.9 gives -128, while
// 300 sets the flag. Zero skips the scaling, since the default LargeInteger already is zero.
#define DROVO_ZIV_SIGNED_GETTER(NAME, TYPE, WORD)                                                                      \
    TYPE ZIVExactNumericType::NAME(bool& out_outOfRange) const                                                         \
    {                                                                                                                  \
        out_outOfRange = false;                                                                                        \
        LargeInteger integer;                                                                                          \
        if (!IsZero() && !GetIntegerPart(integer))                                                                     \
        {                                                                                                              \
            out_outOfRange = true;                                                                                     \
            return 0;                                                                                                  \
        }                                                                                                              \
        const TYPE value = GetSignedValue<TYPE>(integer, !IsNonNegative(), out_outOfRange);                            \
        return out_outOfRange ? 0 : value;                                                                             \
    }                                                                                                                  \
    TYPE ZIVExactNumericType::NAME() const                                                                             \
    {                                                                                                                  \
        bool outOfRange = false;                                                                                       \
        const TYPE value = NAME(outOfRange);                                                                           \
        return ReturnOrThrow<TYPE>(*this, value, outOfRange, WORD);                                                    \
    }

#define DROVO_ZIV_UNSIGNED_GETTER(NAME, TYPE, WORD)                                                                    \
    TYPE ZIVExactNumericType::NAME(bool& out_outOfRange) const                                                         \
    {                                                                                                                  \
        out_outOfRange = false;                                                                                        \
        LargeInteger integer;                                                                                          \
        if (!IsZero() && !GetIntegerPart(integer))                                                                     \
        {                                                                                                              \
            out_outOfRange = true;                                                                                     \
            return 0;                                                                                                  \
        }                                                                                                              \
        if (!IsNonNegative())                                                                                          \
        {                                                                                                              \
            /* A negative value above -1 truncates to 0; any other does not fit. */                                    \
            out_outOfRange = !ZIVExactNumericInternal::IsZero(integer);                                                \
            return 0;                                                                                                  \
        }                                                                                                              \
        const TYPE value = GetUnsignedValue<TYPE>(integer, out_outOfRange);                                            \
        return out_outOfRange ? 0 : value;                                                                             \
    }                                                                                                                  \
    TYPE ZIVExactNumericType::NAME() const                                                                             \
    {                                                                                                                  \
        bool outOfRange = false;                                                                                       \
        const TYPE value = NAME(outOfRange);                                                                           \
        return ReturnOrThrow<TYPE>(*this, value, outOfRange, WORD);                                                    \
    }

    // The last argument is the type word that appears in the range error of the throwing form.
    DROVO_ZIV_SIGNED_GETTER(GetInt8, std::int8_t, "int8")
    DROVO_ZIV_SIGNED_GETTER(GetInt16, std::int16_t, "int16")
    DROVO_ZIV_SIGNED_GETTER(GetInt32, std::int32_t, "int32")
    DROVO_ZIV_SIGNED_GETTER(GetInt64, std::int64_t, "int64")
    DROVO_ZIV_UNSIGNED_GETTER(GetUInt8, std::uint8_t, "uint8")
    DROVO_ZIV_UNSIGNED_GETTER(GetUInt16, std::uint16_t, "uint16")
    DROVO_ZIV_UNSIGNED_GETTER(GetUInt32, std::uint32_t, "uint32")
    DROVO_ZIV_UNSIGNED_GETTER(GetUInt64, std::uint64_t, "uint64")

#undef DROVO_ZIV_SIGNED_GETTER
#undef DROVO_ZIV_UNSIGNED_GETTER

    float ZIVExactNumericType::GetSingle(bool& out_outOfRange) const
    {
        out_outOfRange = false;
        if (IsZero())
        {
            return 0.0f;
        }
        // Far outside the float range the conversion need not run: above 10^39 or below 10^-50
        // (where even the smallest subnormal would round to zero).
        const std::int64_t magnitudeExponent = static_cast<std::int64_t>(m_magnitude.GetDigitCount()) + m_exponent;
        // Digit count plus exponent bounds the value from above: 123.45 has 5 digits and exponent
        // -2, so it lies below 10^3. A value that is too small is reported as out of range, just
        // like one that is too large.
        if ((40 < magnitudeExponent) || (magnitudeExponent < -50))
        {
            out_outOfRange = true;
            return 0.0f;
        }
        std::int16_t binaryExponent = 0;
        const std::uint32_t mantissa = m_magnitude.ToBinaryFloat(m_exponent, binaryExponent);
        const std::int32_t biased = binaryExponent + 127;
        // A mantissa of 0 means the value was rounded away entirely. Stored exponent 255 is
        // reserved for infinity and NaN, so 254 is the highest allowed; 0 stays valid for
        // subnormal numbers.
        if ((0 == mantissa) || (biased < 0) || (254 < biased))
        {
            out_outOfRange = true;
            return 0.0f;
        }
        // Below the normal range the mantissa already carries the subnormal bits (and becomes the
        // smallest normal number when rounding reached it).
        std::uint32_t bits =
            (0 == biased) ? mantissa : ((static_cast<std::uint32_t>(biased) << 23) | (mantissa & 0x7FFFFFU));
        if (!IsNonNegative())
        {
            bits |= 0x80000000U;
        }
        float result = 0.0f;
        std::memcpy(&result, &bits, sizeof(result));
        return result;
    }

    // Takes the route through text to get the correctly rounded result. Only an infinite result
    // counts as out of range, so unlike GetSingle this does not flag a value that is too small and
    // comes out as 0.
    double ZIVExactNumericType::GetDouble(bool& out_outOfRange) const
    {
        out_outOfRange = false;
        if (IsZero())
        {
            return 0.0;
        }
        const std::string text = ToScientificString();
        const double result = CorrectlyRoundedStrToDouble(text.c_str());
        if (std::isinf(result))
        {
            out_outOfRange = true;
            return 0.0;
        }
        return result;
    }

    float ZIVExactNumericType::GetSingle() const
    {
        bool outOfRange = false;
        const float value = GetSingle(outOfRange);
        return ReturnOrThrow<float>(*this, value, outOfRange, "single");
    }

    double ZIVExactNumericType::GetDouble() const
    {
        bool outOfRange = false;
        const double value = GetDouble(outOfRange);
        return ReturnOrThrow<double>(*this, value, outOfRange, "double");
    }

    // Writes all digits and then the exponent, without a point: 123.45 becomes '12345e-2'. A large
    // exponent adds a few characters here instead of thousands of zeros. A zero loses its scale.
    std::string ZIVExactNumericType::ToScientificString() const
    {
        if (IsZero())
        {
            return "0";
        }
        std::string text = (0 < m_sign) ? "" : "-";
        text += MagnitudeText(m_magnitude, 0);
        if (0 != m_exponent)
        {
            text += "e" + std::to_string(m_exponent);
        }
        return text;
    }

    // Writes the number in full without an exponent. The scale stays visible, also for zero:
    // exponent -2 gives '0.00', whereas a zero with a positive exponent is plain '0'.
    std::string ZIVExactNumericType::ToString(bool in_leadingZero) const
    {
        if (IsZero())
        {
            return (m_exponent < 0)
                       ? "0." + std::string(static_cast<std::size_t>(-static_cast<std::int64_t>(m_exponent)), '0')
                       : "0";
        }
        std::string text = (0 < m_sign) ? "" : "-";
        if (0 <= m_exponent)
        {
            text += MagnitudeText(m_magnitude, 0);
            // A positive exponent is written out as zeros: 15 with exponent 2 gives '1500'.
            text.append(static_cast<std::size_t>(m_exponent), '0');
            return text;
        }
        const std::int64_t scale = -static_cast<std::int64_t>(m_exponent);
        // When the digits do not reach past the point, the magnitude text begins with the point
        // itself. 5 with exponent -3 is '.005', or '0.005' when the leading zero is wanted.
        if (in_leadingZero && (m_magnitude.GetDigitCount() <= scale))
        {
            text += "0";
        }
        text += MagnitudeText(m_magnitude, static_cast<std::int32_t>(scale));
        return text;
    }

    // Produces the text that Hash works on, without a terminating zero, and returns its length.
    // Scale differences are removed, so 1.50 and 1.5 both give '1.5', and a zero gives '0'
    // whatever its scale or sign. The buffer must have room for MAX_CHAR_KEY_LENGTH characters.
    std::int32_t ZIVExactNumericType::ToCharKey(char* out_buffer) const
    {
        if (nullptr == out_buffer)
        {
            drovo_abort(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "io_char");
        }
        if (IsZero())
        {
            out_buffer[0] = '0';
            return 1;
        }
        const std::int64_t digits = m_magnitude.GetDigitCount();
        const std::int64_t exponentSize = (m_exponent < 0) ? -static_cast<std::int64_t>(m_exponent) : m_exponent;
        // The 2 leaves room for a sign and a point. Values too long for a key all share 'X' and so
        // hash alike, which means that equal hashes do not prove equal values.
        if (MAX_DIGITS < exponentSize + digits + 2)
        {
            out_buffer[0] = 'X';
            return 1;
        }
        std::string text = (0 < m_sign) ? "" : "-";
        if (0 <= m_exponent)
        {
            text += MagnitudeText(m_magnitude, 0);
            text.append(static_cast<std::size_t>(m_exponent), '0');
        }
        else
        {
            text += MagnitudeText(m_magnitude, -m_exponent);
            // The point ends this loop at the latest, so zeros of the integer part survive: '10.0'
            // becomes '10.' and then '10'.
            while ('0' == text.back())
            {
                text.pop_back();
            }
            if ('.' == text.back())
            {
                text.pop_back();
            }
        }
        DROVO_ASSERT(text.size() <= MAX_CHAR_KEY_LENGTH);
        std::memcpy(out_buffer, text.data(), text.size());
        return static_cast<std::int32_t>(text.size());
    }

    // Hashes the key text rather than the members, because 1.5 and 1.50 differ in magnitude and
    // exponent but should hash alike. Only the characters written are hashed; the rest of the
    // array is uninitialized.
    std::uint64_t ZIVExactNumericType::Hash(std::uint32_t in_seed) const
    {
        std::array<char, MAX_CHAR_KEY_LENGTH> key;
        const std::int32_t length = ToCharKey(key.data());
        return MurmurHash3_x64_128_First(key.data(), static_cast<std::size_t>(length), in_seed);
    }

    // Chooses the scale itself, keeping as many fraction digits as the structure can hold, and
    // returns it.
    std::int16_t ZIVExactNumericType::ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_numeric, bool& out_outOfRange,
                                                         bool& out_truncated) const
    {
        out_outOfRange = false;
        out_truncated = false;
        LargeInteger magnitude(m_magnitude);
        std::int64_t exponent = m_exponent;
        LargeInteger remainder;
        // The scale field is a signed byte, so at most 127 fraction digits can be stated. Exponent
        // -130 is shifted by -3, and the value loses its last three digits.
        if (exponent < -127)
        {
            ShiftDecimal(magnitude, exponent + 127, &remainder);
            out_truncated = !ZIVExactNumericInternal::IsZero(remainder);
            exponent = -127;
        }
        // A positive exponent is multiplied out to avoid a negative scale: 15 with exponent 2 is
        // passed on as 1500 with scale 0.
        if (0 < exponent)
        {
            if (!ShiftDecimal(magnitude, exponent))
            {
                out_outOfRange = true;
                return 0;
            }
            exponent = 0;
        }
        if (exponent < 0)
        {
            // Only fraction digits may be cut; integer digits that do not fit are out of range.
            const std::int64_t digits = magnitude.GetDigitCount();
            if (MAX_STRUCT_DIGITS < digits)
            {
                // Cuts the excess over 38 digits, but no more than the fraction holds. 45 digits
                // with exponent -10 lose 7 and end at exponent -3; with exponent -5 they lose only
                // 5, and the remaining 40 integer digits are left to the overflow check.
                const std::int64_t cut =
                    (digits - MAX_STRUCT_DIGITS < -exponent) ? digits - MAX_STRUCT_DIGITS : -exponent;
                ShiftDecimal(magnitude, -cut, &remainder);
                // ShiftDecimal clears the remainder on each call, so the flag has to be
                // accumulated or an earlier loss would be forgotten.
                out_truncated = out_truncated || !ZIVExactNumericInternal::IsZero(remainder);
                exponent += cut;
            }
            while ((4 < magnitude.GetWordCount()) && (exponent < 0))
            {
                ShiftDecimal(magnitude, -1, &remainder);
                out_truncated = out_truncated || !ZIVExactNumericInternal::IsZero(remainder);
                ++exponent;
            }
        }
        std::uint8_t precision = 0;
        bool overflow = false;
        magnitude.ToNumericStructBytes(out_numeric.val, precision, overflow);
        // The structure is still filled in after an overflow, so the caller has to test
        // out_outOfRange before using it.
        if (overflow)
        {
            out_outOfRange = true;
        }
        const std::int16_t scale = static_cast<std::int16_t>(-exponent);
        out_numeric.sign = IsNonNegative() ? 1 : 0;
        out_numeric.scale = static_cast<SQLSCHAR>(scale);
        // The precision may not be below the scale: 0.05 has one digit but scale 2, so precision 2
        // is stated.
        out_numeric.precision = (precision < scale) ? static_cast<SQLCHAR>(scale) : precision;
        return scale;
    }

    // Converts to a precision and scale set by the caller. Lost fraction digits only set
    // out_truncated, while a number that needs more digits than in_precision is out of range. Both
    // early returns leave out_numeric untouched.
    void ZIVExactNumericType::ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_numeric, std::int16_t in_precision,
                                                 std::int16_t in_scale, bool& out_outOfRange, bool& out_truncated) const
    {
        out_outOfRange = false;
        out_truncated = false;
        // Both requests are limited to what a signed byte can hold; the limited values are the
        // ones used for the conversion and written to the structure.
        const std::int16_t precision = (in_precision < 0) ? 0 : ((127 < in_precision) ? 127 : in_precision);
        const std::int16_t scale = (in_scale < -128) ? -128 : ((127 < in_scale) ? 127 : in_scale);
        LargeInteger magnitude(m_magnitude);
        std::int64_t exponent = m_exponent;
        if ((scale != -exponent) && !Rescale(magnitude, exponent, scale, out_truncated))
        {
            out_outOfRange = true;
            return;
        }
        // Measured after rescaling, because the new scale changes the digit count: 123.456 at
        // scale 2 becomes 123.45, which needs precision 5 and is refused for 4.
        if (precision < PrecisionOf(magnitude, exponent))
        {
            out_outOfRange = true;
            return;
        }
        std::uint8_t digits = 0;
        bool overflow = false;
        magnitude.ToNumericStructBytes(out_numeric.val, digits, overflow);
        if (overflow)
        {
            out_outOfRange = true;
        }
        out_numeric.sign = IsNonNegative() ? 1 : 0;
        out_numeric.scale = static_cast<SQLSCHAR>(scale);
        // States the precision that was asked for, not the number of digits found.
        out_numeric.precision = static_cast<SQLCHAR>(precision);
    }

    AutoPtr<tagSQL_NUMERIC_STRUCT, SqlNumericStructDeallocator> ZIVExactNumericType::ToSqlNumericStruct() const
    {
        // The braces zero the structure, and that is what the caller receives when the conversion
        // returns before writing to it.
        AutoPtr<tagSQL_NUMERIC_STRUCT, SqlNumericStructDeallocator> numeric(new tagSQL_NUMERIC_STRUCT{});
        bool outOfRange = false;
        bool truncated = false;
        ToSqlNumericStruct(*numeric, outOfRange, truncated);
        return numeric;
    }

    // Checks the raw bytes of a stored value by copying the fields out one at a time, since the
    // bytes may be unaligned. The image must come from a build with the same member layout. Only
    // the magnitude and the sign are examined.
    void ZIVExactNumericType::Validate(const void* in_data, std::size_t in_length)
    {
        if (nullptr == in_data)
        {
            drovo_abort(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "in_data");
        }
        DROVO_ASSERT(sizeof(ZIVExactNumericType) == in_length);
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(in_data);
        const std::uint8_t* magnitude = bytes + offsetof(ZIVExactNumericType, m_magnitude);
        std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
        std::uint16_t wordCount = 0;
        std::memcpy(words, magnitude, sizeof(words));
        // Relies on LargeInteger keeping its word count directly behind the word array.
        std::memcpy(&wordCount, magnitude + sizeof(words), sizeof(wordCount));
        LargeInteger check;
        check.SetRaw(words, wordCount);
        check.Validate();
        std::int8_t sign = 0;
        std::memcpy(&sign, bytes + offsetof(ZIVExactNumericType, m_sign), sizeof(sign));
        if ((1 != sign) && (-1 != sign))
        {
            ThrowNumericError(DV_ERR_INVALID_NUMERIC, {});
        }
    }

    // Rebuilds a value from its raw bytes and answers false instead of throwing; out_value is
    // assigned only after all checks have passed.
    bool ZIVExactNumericType::FromByteImage(const void* in_data, std::size_t in_length, ZIVExactNumericType& out_value)
    {
        if ((nullptr == in_data) || (sizeof(ZIVExactNumericType) != in_length))
        {
            return false;
        }
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(in_data);
        std::int32_t exponent = 0;
        std::memcpy(&exponent, bytes + offsetof(ZIVExactNumericType, m_exponent), sizeof(exponent));
        const std::uint8_t* magnitude = bytes + offsetof(ZIVExactNumericType, m_magnitude);
        std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
        std::uint16_t wordCount = 0;
        std::memcpy(words, magnitude, sizeof(words));
        std::memcpy(&wordCount, magnitude + sizeof(words), sizeof(wordCount));
        std::int8_t sign = 0;
        std::memcpy(&sign, bytes + offsetof(ZIVExactNumericType, m_sign), sizeof(sign));
        // Read as a byte, because loading a bool that holds anything but 0 or 1 is undefined
        // behaviour.
        std::uint8_t invalid = 0;
        std::memcpy(&invalid, bytes + offsetof(ZIVExactNumericType, m_isInvalid), sizeof(invalid));
        // The exponent must lie between -32767 and 32768 so that its negation fits the 16-bit
        // scale passed below. The word count is limited because that many words are handed on from
        // the local array.
        if ((LargeInteger::WORD_ARRAY_SIZE < wordCount) || ((1 != sign) && (-1 != sign)) || (0 != invalid) ||
            (exponent < -std::numeric_limits<std::int16_t>::max()) ||
            (-static_cast<std::int32_t>(std::numeric_limits<std::int16_t>::min()) < exponent))
        {
            return false;
        }
        out_value = ZIVExactNumericType(words, wordCount, static_cast<std::int16_t>(-exponent), sign);
        return true;
    }
}
