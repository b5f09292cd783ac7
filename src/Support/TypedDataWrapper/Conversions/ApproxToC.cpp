/*
 * Converts REAL, FLOAT and DOUBLE values into C text, wide text, bits, integers, exact numerics,
 * floats, doubles and single-field intervals. The functor bodies copy the value out of the source
 * buffer and pass it, except for the plain widening to double, to a conversion routine that
 * reports range and truncation problems to the listener. For the two text targets the length
 * variable is both input and output: it arrives as the buffer capacity and leaves as the full text
 * length. For the fixed-size targets it is set before converting, so it holds the size even when
 * the value is rejected.
 */
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Tools/bytecopy.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // Holds every FormatDouble text with 15 digits plus the inserted exponent digit.
        constexpr std::size_t TEXT_BUFFER_SIZE = 25;
        // A REAL is widened to double before it is formatted. With 7 digits the float 0.1 prints
        // as 0.1, while 15 digits would expose the widening noise, 0.100000001490116.
        constexpr std::uint16_t REAL_TEXT_DIGITS = 7;
        constexpr std::uint16_t DOUBLE_TEXT_DIGITS = 15;
        // Nine digits is the widest interval field accepted. The limit also keeps every accepted
        // magnitude well inside 32 bits, which the casts in ConvertApproxToInterval rely on.
        constexpr double INTERVAL_FIELD_LIMIT = 999999999.0;

        constexpr const char* NAN_TEXT = "NaN";
        constexpr const char* INFINITY_TEXT = "INFINITY";
        constexpr const char* NEGATIVE_INFINITY_TEXT = "-INFINITY";

        // The text of one value with the length W of what must fit for its magnitude to hold.
        struct ApproxText
        {
            // Terminated text. The terminator is moved along with the characters whenever the text
            // is edited in place.
            char m_text[TEXT_BUFFER_SIZE];
            // Characters in the text without the terminator. This is what callers report, also
            // when the copy is cut short.
            std::int64_t m_length;
            // Shortest prefix that still shows the right magnitude, sign included: 3 for -12.5,
            // and the full length for exponent texts, NaN and the infinities.
            std::int64_t m_wholeLength;
            // Set for NaN and the infinities, which are written whole or not at all and are not
            // reported as a fractional truncation.
            bool m_isSpecial;
            // Gives the direction of a truncation: cutting digits off a negative value moves it
            // up, off a positive one down.
            bool m_isNegative;
        };

        // Formats the value once for both text conversions, then tidies the result in a fixed
        // order: first the exponent is widened to three digits, then a bare decimal point is
        // dropped. The second step looks for the e five places from the end, so it depends on the
        // first having run.
        void BuildApproxText(double in_value, std::uint16_t in_significantDigits, ApproxText& out_text)
        {
            // Negative zero counts as not negative.
            out_text.m_isNegative = in_value < 0.0;
            out_text.m_isSpecial = false;
            const char* special = nullptr;
            if (std::isnan(in_value))
            {
                special = NAN_TEXT;
            }
            else if (std::isinf(in_value))
            {
                special = (0.0 < in_value) ? INFINITY_TEXT : NEGATIVE_INFINITY_TEXT;
            }
            if (nullptr != special)
            {
                // The extra byte in the copy below is the terminator. The longest special text,
                // -INFINITY, needs 10 of the 25 bytes.
                const std::size_t length = std::strlen(special);
                drovo_memcpy(out_text.m_text, sizeof(out_text.m_text), special, length + 1);
                out_text.m_length = static_cast<std::int64_t>(length);
                out_text.m_wholeLength = out_text.m_length;
                out_text.m_isSpecial = true;
                return;
            }

            char* text = out_text.m_text;
            std::int64_t length = FormatDouble(in_value, text, in_significantDigits);
            // The steps below index backwards from the end of the text, so an empty one would read
            // before the buffer.
            DROVO_ASSERT(0 < length);

            // Three-digit exponents throughout: 3e+09 becomes 3e+009.
            if ((4 < length) && ('e' == text[length - 4]))
            {
                // For 3e+09 the length is 5 and this points at the 0 of 09. Three bytes move one
                // place right, the two digits and the terminator, and a 0 fills the gap, which
                // gives 3e+009 with length 6.
                char* exponentDigits = text + length - 2;
                drovo_memmove(exponentDigits + 1, sizeof(out_text.m_text) - static_cast<std::size_t>(length - 1),
                              exponentDigits, 3);
                *exponentDigits = '0';
                ++length;
            }

            std::int64_t whole = 0;
            // A text such as 100. ends in a bare point. It becomes 100, with both lengths 3.
            if ('.' == text[length - 1])
            {
                text[--length] = '\0';
                whole = length;
            }
            else if ((5 < length) && ('e' == text[length - 5]))
            {
                // In 3.e+009 the point stands directly before the e. Six bytes move left over it,
                // the five exponent characters and the terminator, which leaves 3e+009. A point
                // followed by digits, as in 3.5e+009, stays.
                if ('.' == text[length - 6])
                {
                    char* point = text + length - 6;
                    drovo_memmove(point, sizeof(out_text.m_text) - static_cast<std::size_t>(point - text), point + 1,
                                  6);
                    --length;
                }
                // Cutting an exponent text would change its magnitude: it fits whole or not at all.
                whole = length;
            }
            else
            {
                const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<std::size_t>(length)));
                // The index of the point equals the number of characters before it, so 12.5 gives
                // 2 and -12.5 gives 3. Without a point no character can be spared.
                whole = (nullptr == point) ? length : (point - text);
            }
            out_text.m_length = length;
            out_text.m_wholeLength = whole;
        }

        // Digits are cut toward zero, so -2.5 becomes -2, a larger value, while 2.5 becomes 2, a
        // smaller one.
        std::int32_t TruncationInfoFor(bool in_isNegative)
        {
            return in_isNegative ? TRUNCATION_ROUNDED_UP : TRUNCATION_ROUNDED_DOWN;
        }

        // Names the side on which a value left the range. Callers with a NaN, which has no side,
        // post OVERFLOW_UNKNOWN themselves.
        std::int32_t OverflowInfoFor(bool in_isNegative)
        {
            return in_isNegative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE;
        }

        // A wide capacity: the magnitude of a negative one, the six most negative values as 0.
        std::int64_t WideCapacity(std::int64_t in_length)
        {
            // The smallest 64-bit value has no positive counterpart, so it must be caught before
            // the negation below. A capacity of 0 then fails the fit tests of the wide conversion,
            // and nothing is written.
            if (in_length <= std::numeric_limits<std::int64_t>::min() + 5)
            {
                return 0;
            }
            return (in_length < 0) ? -in_length : in_length;
        }

        // Limits only the upper end, so the input must not be negative. Its callers pass a result
        // of WideCapacity, which meets that. A larger buffer is simply described as 2147483647
        // bytes, and the text needs far fewer.
        std::int32_t ClampToInt32(std::int64_t in_value)
        {
            return (std::numeric_limits<std::int32_t>::max() < in_value) ? std::numeric_limits<std::int32_t>::max()
                                                                         : static_cast<std::int32_t>(in_value);
        }

        // Fetches the converter from the platform object on each use. The pointer is borrowed and
        // must not be deleted here.
        IWStringConverter* GetConverter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return platform->GetWStringConverter();
        }

        // Writes one member of the interval union. Year and month live in year_month, the others
        // in day_second, so the member must agree with the interval_type the caller has stored.
        // The fraction of a second is not touched here.
        void StoreIntervalField(SQL_INTERVAL_STRUCT& io_target, SQLINTERVAL in_type, std::uint32_t in_value)
        {
            switch (in_type)
            {
                case SQL_IS_YEAR:
                    io_target.intval.year_month.year = in_value;
                    return;
                case SQL_IS_MONTH:
                    io_target.intval.year_month.month = in_value;
                    return;
                case SQL_IS_DAY:
                    io_target.intval.day_second.day = in_value;
                    return;
                case SQL_IS_HOUR:
                    io_target.intval.day_second.hour = in_value;
                    return;
                case SQL_IS_MINUTE:
                    io_target.intval.day_second.minute = in_value;
                    return;
                case SQL_IS_SECOND:
                    io_target.intval.day_second.second = in_value;
                    return;
                // Types with several fields would need the value split up, which this family does
                // not do. They are listed one by one instead of under a default, so a compiler can
                // warn about an enumerator left out.
                case SQL_IS_YEAR_TO_MONTH:
                case SQL_IS_DAY_TO_HOUR:
                case SQL_IS_DAY_TO_MINUTE:
                case SQL_IS_DAY_TO_SECOND:
                case SQL_IS_HOUR_TO_MINUTE:
                case SQL_IS_HOUR_TO_SECOND:
                case SQL_IS_MINUTE_TO_SECOND:
                    DROVO_ABORT("Not a single-field interval type: %d", static_cast<int>(in_type));
            }
        }

        // Whether in_value lies above the largest T, compared exactly in F.
        template <typename T, typename F>
        bool IsAboveMaximum(F in_value)
        {
            // Whether the maximum survives the conversion to F decides the test. For int8_t in
            // float 127 is exact, so 127.5 is above it. For int32_t in float 2147483647 rounds to
            // 2147483648, and a plain comparison would let 2147483648 through, so the test becomes
            // 2^31 <= value.
            constexpr T largest = std::numeric_limits<T>::max();
            const F largestAsF = static_cast<F>(largest);
            if (static_cast<long double>(largestAsF) == static_cast<long double>(largest))
            {
                return largestAsF < in_value;
            }
            // The largest value is 2^digits - 1 and not representable: every F above it is at
            // least 2^digits.
            return std::ldexp(F(1), std::numeric_limits<T>::digits) <= in_value;
        }

        // Maps a C type code to the integer stored for it. The primary template has no body, so a
        // code without a specialization stops the build instead of picking a wrong width.
        template <std::int32_t C>
        struct ApproxStorage;
        template <>
        struct ApproxStorage<ZIV_C_STINYINT>
        {
            using Type = std::int8_t;
        };
        // The codes without a sign in their name, here and for SHORT and LONG below, are stored as
        // signed and so share the range of their signed twins.
        template <>
        struct ApproxStorage<ZIV_C_TINYINT>
        {
            using Type = std::int8_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_UTINYINT>
        {
            using Type = std::uint8_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_SSHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_SHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_USHORT>
        {
            using Type = std::uint16_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_SLONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_LONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_ULONG>
        {
            using Type = std::uint32_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_SBIGINT>
        {
            using Type = std::int64_t;
        };
        template <>
        struct ApproxStorage<ZIV_C_UBIGINT>
        {
            using Type = std::uint64_t;
        };

        // The source value: float for REAL, double for FLOAT and DOUBLE.
        template <std::int32_t S>
        using ApproxValue = std::conditional_t<ZIV_SQL_REAL == S, float, double>;

        // Copies the bytes instead of dereferencing a cast pointer, so the source buffer needs no
        // particular alignment. It must hold at least 4 bytes for REAL and 8 for the other two.
        template <std::int32_t S>
        ApproxValue<S> ReadApprox(const void* in_source)
        {
            ApproxValue<S> value;
            std::memcpy(&value, in_source, sizeof(value));
            return value;
        }

        // Chosen from the SQL type and not from the value, because the text routines receive a
        // double in either case and can no longer tell a REAL apart.
        template <std::int32_t S>
        constexpr std::uint16_t TextDigits()
        {
            return (ZIV_SQL_REAL == S) ? REAL_TEXT_DIGITS : DOUBLE_TEXT_DIGITS;
        }
    }

    // Needs io_targetLength to hold the buffer size in bytes, terminator included. On return it
    // holds the full text length even when the copy was cut or refused, so a caller can work out
    // the size for a retry.
    void ConvertApproxToChar(double in_value, std::uint16_t in_significantDigits, void* out_target,
                             std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        // Must be read first, because the same variable is overwritten with the text length a few
        // lines down.
        const std::int64_t capacity = *io_targetLength;
        ApproxText text;
        BuildApproxText(in_value, in_significantDigits, text);
        *io_targetLength = text.m_length;
        // Without a buffer the call only asks for the length, so nothing is posted, whatever the
        // capacity says.
        if (nullptr == out_target)
        {
            return;
        }
        std::int64_t length = text.m_length;
        if (text.m_isSpecial)
        {
            // One byte is kept for the terminator. NaN therefore needs a capacity of at least 4,
            // and a smaller one leaves the buffer untouched.
            if (capacity - 1 < length)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
        }
        else
        {
            // 1234.5 has a whole part of 4 characters, so a capacity of 4 leaves room for 3 and is
            // refused, since 123 would be a different number. A capacity of zero or less also ends
            // here, so the size casts below see no negative value.
            if (capacity - 1 < text.m_wholeLength)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
            // Only digits after the point are lost now. For 3.14159 and a capacity of 5 the length
            // becomes 4 and the buffer receives 3.14 with its terminator, while the reported
            // length stays 7.
            if (capacity - 1 < length)
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(text.m_isNegative)));
                length = capacity - 1;
            }
        }
        char* target = static_cast<char*>(out_target);
        drovo_memcpy(target, static_cast<std::size_t>(capacity), text.m_text, static_cast<std::size_t>(length));
        target[length] = '\0';
    }

    // The wide twin of ConvertApproxToChar. Capacity and reported length are in bytes, the lengths
    // inside ApproxText in characters, so each comparison multiplies by the code unit size. The
    // text is plain ASCII, so one character takes one code unit.
    void ConvertApproxToWChar(double in_value, std::uint16_t in_significantDigits, EncodingType in_encoding,
                              void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        // Unlike the narrow conversion, a negative length is accepted here and its magnitude used
        // as the capacity.
        const std::int64_t capacity = WideCapacity(*io_targetLength);
        ApproxText text;
        BuildApproxText(in_value, in_significantDigits, text);
        *io_targetLength = text.m_length * unit;
        if (nullptr == out_target)
        {
            return;
        }
        if (text.m_isSpecial)
        {
            // One whole code unit is held back, as the narrow version holds back one byte. In a
            // two-byte encoding NaN needs 8 bytes.
            if (capacity - unit < text.m_length * unit)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
            // A failed conversion is reported as out of range, the same result as a buffer that is
            // too small.
            if (!GetConverter()->ConvertFromASCIIString(text.m_text, static_cast<std::int32_t>(text.m_length),
                                                        out_target, ClampToInt32(capacity), in_encoding, true))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
            return;
        }
        if (capacity - unit < text.m_wholeLength * unit)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        std::int64_t count = text.m_length;
        bool truncated = false;
        if (capacity - unit < text.m_length * unit)
        {
            // The division drops a leftover part of a code unit. For 3.14159 with two-byte units
            // and 11 bytes, (11 - 2) / 2 gives 4 characters, 3.14.
            count = (capacity - unit) / unit;
            truncated = true;
        }
        if (!GetConverter()->ConvertFromASCIIString(text.m_text, static_cast<std::int32_t>(count), out_target,
                                                    ClampToInt32(capacity), in_encoding, true))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        // Posted only after the converter has succeeded, so a failed call yields the range error
        // alone and not a truncation as well.
        if (truncated)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(text.m_isNegative)));
        }
    }

    // Range checks come before the cast, because casting a floating value outside the range of T
    // is undefined behavior. A rejected value leaves the target untouched, and an accepted one is
    // cut toward zero.
    template <typename T, typename F>
    void ConvertApproxToInteger(F in_value, T* out_target, IConversionListener* in_listener)
    {
        // Not a number has no integer and no direction.
        if (std::isnan(in_value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        // Also catches positive infinity. A fraction above the maximum counts as too large even if
        // cutting it would fit: 127.5 is refused for int8_t.
        if (IsAboveMaximum<T, F>(in_value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        // The minimum is 0 or a negative power of two and so exact in F, which is why a plain
        // comparison is enough here. For unsigned targets -0.5 is too small and is not cut to 0.
        // Negative infinity ends here too.
        if (in_value < static_cast<F>(std::numeric_limits<T>::min()))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        // Floor rounds down, but the difference is non-zero for a fraction of either sign. For
        // -3.7 it is -3.7 - (-4), about 0.3, so the truncation is posted as rounded up and -3 is
        // stored.
        if (F(0) != (in_value - std::floor(in_value)))
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(in_value < F(0))));
        }
        // Without a target the checks above still report their findings, and the result goes into
        // a local.
        T scratch = 0;
        T* target = (nullptr == out_target) ? &scratch : out_target;
        *target = static_cast<T>(std::trunc(in_value));
    }

    // Accepts values from 0 up to but not including 2. Exact 0 and 1 pass silently, 0.5 becomes 0
    // and 1.7 becomes 1 with a truncation posted, and everything else leaves the target untouched.
    void ConvertApproxToBit(double in_value, std::uint8_t* out_target, IConversionListener* in_listener)
    {
        std::uint8_t scratch = 0;
        std::uint8_t* target = (nullptr == out_target) ? &scratch : out_target;
        // Must come first: a NaN fails every comparison below and would end up stored as 1.
        if (std::isnan(in_value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        if (2.0 <= in_value)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        // Negative zero is not less than zero, so it passes this test and is stored as 0.
        if (in_value < 0.0)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        if ((0.0 == in_value) || (1.0 == in_value))
        {
            *target = static_cast<std::uint8_t>(in_value);
            return;
        }
        *target = (in_value < 1.0) ? 0 : 1;
        in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
    }

    void ConvertDoubleToFloat(double in_value, float* out_target, IConversionListener* in_listener)
    {
        if (nullptr != out_target)
        {
            *out_target = static_cast<float>(in_value);
        }
        // Compared in double, so a value slightly above FLT_MAX is reported even where rounding
        // would bring it back to FLT_MAX. Infinities are reported as well, while a NaN fails both
        // comparisons and passes without a post.
        if (static_cast<double>(FLT_MAX) < in_value)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
        }
        else if (in_value < -static_cast<double>(FLT_MAX))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
        }
    }

    // Splits the value into sign, one leading field and, for seconds only, a fraction. The target
    // must not be null. On a field overflow it keeps its type and sign with all fields zero.
    template <typename F>
    void ConvertApproxToInterval(F in_value, std::int32_t in_cType, std::uint64_t in_leadingPrecision,
                                 std::int16_t in_secondsPrecision, tagSQL_INTERVAL_STRUCT* out_target,
                                 IConversionListener* in_listener)
    {
        // A NaN is no number of days, hours or seconds at all: out of range, the target untouched.
        if (std::isnan(in_value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        // Clearing happens after the NaN check, which promises an untouched target, and before any
        // field is set, so the unused fields read as zero.
        SQL_INTERVAL_STRUCT& target = *out_target;
        std::memset(&target, 0, sizeof(target));
        const SQLINTERVAL type = static_cast<SQLINTERVAL>(GetSingleFieldOdbcIntervalCode(in_cType));
        target.interval_type = type;
        const bool isNegative = in_value < F(0);
        target.interval_sign = isNegative ? 1 : 0;
        // The fields are unsigned and the sign is stored apart, so the rest works on the absolute
        // value. The order of the two tests below matters: the limit stops infinity and huge
        // values before the cast to 32 bits. 1234.5 with a leading precision of 3 passes the limit
        // but has 4 digits, so it overflows.
        const F magnitude = std::fabs(in_value);
        // Compared in double: in single precision the limit rounds up to 10^9, a field too wide.
        if ((INTERVAL_FIELD_LIMIT < static_cast<double>(magnitude)) ||
            (in_leadingPrecision < CountDecimalDigits(static_cast<std::uint32_t>(std::trunc(magnitude)))))
        {
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowInfoFor(isNegative)));
            return;
        }
        const F whole = std::trunc(magnitude);
        StoreIntervalField(target, type, static_cast<std::uint32_t>(whole));
        const F fraction = magnitude - std::floor(magnitude);
        // Other fields have nowhere to keep a fraction: 2.5 days is stored as 2 and a truncation
        // posted.
        if (SQL_IS_SECOND != type)
        {
            if (F(0) != fraction)
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(isNegative)));
            }
            return;
        }
        // A negative precision counts as 0, so any fraction of a second is dropped and reported.
        const std::int32_t digits = (in_secondsPrecision < 0) ? 0 : in_secondsPrecision;
        // The fraction is stored as a count of units of the last kept digit. For 12.375 and
        // precision 2 the product is 37.5, so 37 is stored and the rest reported. With precision 3
        // it is exactly 375 and nothing is posted.
        const F scaled = fraction * static_cast<F>(drovo_pow10(digits));
        const F kept = std::trunc(scaled);
        target.intval.day_second.fraction = static_cast<SQLUINTEGER>(kept);
        if (F(0) != (scaled - kept))
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(isNegative)));
        }
    }

    // The template body exists only in this source file, so code elsewhere can link just to the
    // two precisions instantiated here.
    template void ConvertApproxToInterval<float>(float, std::int32_t, std::uint64_t, std::int16_t,
                                                 tagSQL_INTERVAL_STRUCT*, IConversionListener*);
    template void ConvertApproxToInterval<double>(double, std::int32_t, std::uint64_t, std::int16_t,
                                                  tagSQL_INTERVAL_STRUCT*, IConversionListener*);

    // The length is passed on unchanged, because its entry value is the capacity. Setting it here,
    // as the fixed-size targets do, would lose the buffer size.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_CHAR, std::enable_if_t<IsApproxToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        ConvertApproxToChar(static_cast<double>(ReadApprox<S>(in_source)), TextDigits<S>(), out_target, io_targetLength,
                            in_listener);
    }

    // The encoding held by the functor decides how many bytes each character takes in both the
    // capacity test and the reported length.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_WCHAR, std::enable_if_t<IsApproxToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        ConvertApproxToWChar(static_cast<double>(ReadApprox<S>(in_source)), TextDigits<S>(), m_encoding, out_target,
                             io_targetLength, in_listener);
    }

    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_BIT, std::enable_if_t<IsApproxToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = 1;
        ConvertApproxToBit(static_cast<double>(ReadApprox<S>(in_source)), static_cast<std::uint8_t*>(out_target),
                           in_listener);
    }

    // Goes through the exact numeric type, then applies the precision and scale held by the
    // functor. Values without an exact form are turned away before that type is built.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsApproxToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        // Kept in its own width, so a REAL reaches the exact numeric constructor as a float and is
        // not widened first.
        const ApproxValue<S> value = ReadApprox<S>(in_source);
        // The exact numeric has no infinities and no not-a-number.
        if (std::isnan(value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        if (std::isinf(value))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoFor(value < 0)));
            return;
        }
        const ZIVExactNumericType exact(value);
        ConvertExactNumericToSqlNumeric(exact, static_cast<SQL_NUMERIC_STRUCT*>(out_target), m_precision, m_scale,
                                        in_listener);
    }

    // The value is checked in its source precision. ConvertApproxToInteger picks its upper bound
    // by what F can represent, so the REAL and DOUBLE versions may use different tests for the
    // same integer type.
    template <std::int32_t S, std::int32_t C>
    void SqlToCFunctor<S, C, std::enable_if_t<IsApproxToCSource(S) && IsApproxToCIntegerTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        using T = typename ApproxStorage<C>::Type;
        *io_targetLength = sizeof(T);
        ConvertApproxToInteger<T, ApproxValue<S>>(ReadApprox<S>(in_source), static_cast<T*>(out_target), in_listener);
    }

    // Covers only the two SQL types read as double, since only those need narrowing and can leave
    // the range of a float.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_FLOAT, std::enable_if_t<(ZIV_SQL_FLOAT == S) || (ZIV_SQL_DOUBLE == S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = sizeof(float);
        ConvertDoubleToFloat(ReadApprox<S>(in_source), static_cast<float*>(out_target), in_listener);
    }

    // No template line precedes this definition, because the class is a full specialization. Each
    // float has an exact double, so there is nothing to report and the listener stays unnamed.
    void SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_DOUBLE, void>::operator()(const void* in_source, std::int64_t,
                                                                     void* out_target, std::int64_t* io_targetLength,
                                                                     IConversionListener*)
    {
        *io_targetLength = sizeof(double);
        // A null target still receives its length above; only the copy is skipped.
        if (nullptr != out_target)
        {
            const double widened = static_cast<double>(ReadApprox<ZIV_SQL_REAL>(in_source));
            drovo_memcpy(out_target, sizeof(double), &widened, sizeof(widened));
        }
    }

    template <std::int32_t S, std::int32_t C>
    void SqlToCFunctor<S, C, std::enable_if_t<IsApproxToCSource(S) && IsApproxToCIntervalTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        SQL_INTERVAL_STRUCT scratch;
        // ConvertApproxToInterval writes through its target without testing it, so a null one must
        // be replaced before the call.
        SQL_INTERVAL_STRUCT* target =
            (nullptr == out_target) ? &scratch : static_cast<SQL_INTERVAL_STRUCT*>(out_target);
        ConvertApproxToInterval<ApproxValue<S>>(ReadApprox<S>(in_source), C, m_leadingPrecision, m_secondsPrecision,
                                                target, in_listener);
    }

    // Every pair of the family, instantiated here: a pair missing from this list fails to link.
#define DROVO_APPROX_TO_C_TARGETS(S)                                                                                   \
    template class SqlToCFunctor<S, ZIV_C_CHAR>;                                                                       \
    template class SqlToCFunctor<S, ZIV_C_WCHAR>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_BIT>;                                                                        \
    template class SqlToCFunctor<S, ZIV_C_NUMERIC>;                                                                    \
    DROVO_INSTANTIATE_FOR_C_INTEGERS(S)                                                                                \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MONTH>;                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY>;                                                               \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_SECOND>;

    // These lines must stay below the member definitions: an explicit class instantiation produces
    // only the members already defined at that point.
    DROVO_APPROX_TO_C_TARGETS(ZIV_SQL_REAL)
    DROVO_APPROX_TO_C_TARGETS(ZIV_SQL_FLOAT)
    DROVO_APPROX_TO_C_TARGETS(ZIV_SQL_DOUBLE)
    template class SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_FLOAT>;
    template class SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_FLOAT>;

    // The integer bodies the SQL-to-SQL conversions share, in both precisions.
#define DROVO_APPROX_TO_INTEGER(T)                                                                                     \
    template void ConvertApproxToInteger<T, float>(float, T*, IConversionListener*);                                   \
    template void ConvertApproxToInteger<T, double>(double, T*, IConversionListener*);
    // Each line yields a float and a double body for one integer type, so a new integer target
    // needs a line here as well as its ApproxStorage entry.
    DROVO_APPROX_TO_INTEGER(std::int8_t)
    DROVO_APPROX_TO_INTEGER(std::uint8_t)
    DROVO_APPROX_TO_INTEGER(std::int16_t)
    DROVO_APPROX_TO_INTEGER(std::uint16_t)
    DROVO_APPROX_TO_INTEGER(std::int32_t)
    DROVO_APPROX_TO_INTEGER(std::uint32_t)
    DROVO_APPROX_TO_INTEGER(std::int64_t)
    DROVO_APPROX_TO_INTEGER(std::uint64_t)
#undef DROVO_APPROX_TO_INTEGER

#undef DROVO_APPROX_TO_C_TARGETS
}
