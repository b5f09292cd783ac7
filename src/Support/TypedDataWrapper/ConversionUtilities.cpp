/*
 * Turns numbers, strings and interval fields into text or holder data, and parses decimal text
 * back into doubles. The three double formatters meet in FormatDoubleText, which splits a value
 * into a whole and a fraction integer and hands magnitudes outside its range to FormatWithPrintf;
 * the integer formatters meet in FormatUnsigned, which builds the digits backwards. ParseDouble
 * goes the other way: it gathers digits into a 64-bit mantissa and a decimal exponent, scales in
 * integers as far as that is exact, then multiplies by a tabulated power. The power tables are the
 * shared data and are not changed once built. The two functions that fill an SqlData set its
 * length before they ask for its buffer.
 */
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include "Support/Drovo.h"
#include "Support/IWarningListener.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        // Seventeen significant digits are enough to tell any two doubles apart. The value also
        // sizes NEGATIVE_POWERS, so precisions must be clamped to it before they index that table.
        constexpr std::int32_t MAX_DOUBLE_PRECISION = 17;
        // The printf fallback never needs more (sign, 17 digits, point, exponent, NUL).
        constexpr std::size_t DOUBLE_TEXT_CAPACITY = 25;
        // Larger magnitudes, infinity included, take the fallback, so the cast of the magnitude to
        // an integer in the fixed path stays in range.
        constexpr double MAX_FIXED_MAGNITUDE = 2147483647.0;

        // The index is the exponent. 10^19 is the largest power of ten that fits 64 unsigned bits,
        // hence 20 entries.
        constexpr std::array<std::uint64_t, 20> POWERS_OF_TEN_U64 = []
        {
            std::array<std::uint64_t, 20> powers{};
            std::uint64_t value = 1;
            for (std::uint64_t& power : powers)
            {
                power = value;
                // After the last entry this product wraps. That is defined for unsigned
                // arithmetic, and the wrapped value is not stored.
                value *= 10;
            }
            return powers;
        }();

        static_assert(10000000000000000000ULL == POWERS_OF_TEN_U64[19]);

        // 10^-17 .. 10^0: the smallest magnitude printed in fixed notation at each precision.
        constexpr double NEGATIVE_POWERS[MAX_DOUBLE_PRECISION + 1] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,
                                                                      1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                                                      1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17};

        // 10^-307 is the smallest power of ten that is still a normal double, since smaller ones
        // lose precision as subnormals. 10^308 is the largest finite one.
        constexpr std::int32_t MIN_POWER = -307;
        constexpr std::int32_t MAX_POWER = 308;

        // The doubles nearest to 10^-307 .. 10^308, from the C library's correctly rounded parser.
        const std::array<double, MAX_POWER - MIN_POWER + 1>& PowersOfTen()
        {
            // Built once, on the first call; the language makes that initialisation thread-safe,
            // so concurrent first callers wait for the finished table.
            static const std::array<double, MAX_POWER - MIN_POWER + 1> s_powers = []
            {
                std::array<double, MAX_POWER - MIN_POWER + 1> powers{};
                for (std::int32_t exponent = MIN_POWER; exponent <= MAX_POWER; ++exponent)
                {
                    // Parsing each power separately avoids the rounding error that repeated
                    // multiplication by ten would pile up. The text has no decimal point, so the
                    // locale cannot affect it.
                    const std::string text = "1e" + std::to_string(exponent);
                    powers[static_cast<std::size_t>(exponent - MIN_POWER)] = std::strtod(text.c_str(), nullptr);
                }
                return powers;
            }();
            return s_powers;
        }

        // There is no range check: the exponent must lie within MIN_POWER..MAX_POWER, which the
        // branches in ParseDouble ensure before calling.
        double PowerOfTen(std::int32_t in_exponent)
        {
            return PowersOfTen()[static_cast<std::size_t>(in_exponent - MIN_POWER)];
        }

        // For each bit length L (1..64) the largest k with (2^L - 1) * 10^k below 2^64.
        constexpr std::array<std::uint8_t, 65> EXACT_SCALE_LIMITS = []
        {
            // Entry 0 stays 0 and serves no lookup, because ParseDouble asks only for mantissas of
            // at least 1.
            std::array<std::uint8_t, 65> limits{};
            for (std::uint32_t bits = 1; bits <= 64; ++bits)
            {
                // Shifting a 64-bit value by 64 is undefined, so the full width gets its own case.
                const std::uint64_t largest = (64 == bits) ? ~std::uint64_t(0) : ((std::uint64_t(1) << bits) - 1);
                std::uint8_t k = 0;
                std::uint64_t value = largest;
                // Tests before multiplying, so the product cannot wrap. For 4 bits the largest
                // value is 15: it grows to 15 * 10^18, which is above a tenth of the maximum, and
                // the limit is 18.
                while (value <= std::numeric_limits<std::uint64_t>::max() / 10)
                {
                    value *= 10;
                    ++k;
                }
                limits[bits] = k;
            }
            return limits;
        }();
        static_assert(19 == EXACT_SCALE_LIMITS[1]);
        static_assert(0 == EXACT_SCALE_LIMITS[61]);

        // The unsigned 64-bit maximum divided by ten.
        constexpr std::uint64_t MANTISSA_LIMIT = 1844674407370955161ULL;
        constexpr std::size_t PARSE_BUFFER_SIZE = 1280;

        bool IsDigit(char in_char)
        {
            return (in_char >= '0') && (in_char <= '9');
        }

        // Counts the shifts needed to reach zero: 100 gives 7, and 0 gives 0.
        std::uint32_t BitLength(std::uint64_t in_value)
        {
            std::uint32_t bits = 0;
            while (0 != in_value)
            {
                in_value >>= 1;
                ++bits;
            }
            return bits;
        }

        // The style decides three things in FormatDoubleText: whether the precision also covers
        // the whole digits, whether trailing fraction zeros stay, and which notation the fallback
        // uses.
        enum class DoubleStyle
        {
            SIGNIFICANT, // FormatDouble
            FIXED,       // FormatDoubleFixed
            TRIMMED      // FormatDoubleTrimmed
        };

        // The C run time's "%.*g" (or "%e") text, which std::to_chars writes exactly as printf
        // does in the "C" locale, without printf's parsing of a format and locale lookups.
        std::int32_t FormatWithPrintf(double in_value, char* out_buffer, DoubleStyle in_style,
                                      std::int32_t in_precision)
        {
            // std::to_chars writes no terminator, so one byte is held back for the NUL added
            // below.
            char* const last = out_buffer + DOUBLE_TEXT_CAPACITY - 1;
            std::to_chars_result written{};
            switch (in_style)
            {
                case DoubleStyle::SIGNIFICANT:
                case DoubleStyle::TRIMMED:
                    written = std::to_chars(out_buffer, last, in_value, std::chars_format::general, in_precision);
                    break;
                case DoubleStyle::FIXED:
                    // The precision is fixed at 6, the default of "%e"; in_precision plays no part
                    // in this style.
                    written = std::to_chars(out_buffer, last, in_value, std::chars_format::scientific, 6);
                    break;
            }
            // The text did not fit. The buffer's content is then unspecified and has no
            // terminator, so callers must look at the result before using it.
            if (std::errc() != written.ec)
            {
                return -1;
            }
            *written.ptr = '\0';
            return static_cast<std::int32_t>(written.ptr - out_buffer);
        }

        // The fixed-notation writer shared by the three double formatters. in_precision is already
        // clamped to 0..17: significant digits for SIGNIFICANT, fraction digits otherwise.
        std::int32_t FormatDoubleText(double in_value, char* out_buffer, std::int32_t in_precision,
                                      DoubleStyle in_style)
        {
            // Negative zero compares equal to zero, so this assignment drops its sign and no "-"
            // is printed for it.
            if (0.0 == in_value)
            {
                in_value = 0.0;
            }
            const bool isNegative = in_value < 0.0;
            const double magnitude = isNegative ? -in_value : in_value;
            // Zero is below every entry of the table and so takes the fallback too, as does 0.0004
            // at precision 3. NaN would fail both comparisons and reach the integer cast, which is
            // undefined for it; hence the caller's duty to keep it out.
            if ((magnitude > MAX_FIXED_MAGNITUDE) || (magnitude < NEGATIVE_POWERS[in_precision]))
            {
                return FormatWithPrintf(in_value, out_buffer, in_style, in_precision);
            }

            std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
            std::int32_t fractionDigits = in_precision;
            if (DoubleStyle::SIGNIFICANT == in_style)
            {
                const std::int32_t wholeDigits =
                    (0 == whole) ? 0 : static_cast<std::int32_t>(DecimalDigits::CountDigits(whole));
                // Whole digits use up the precision first, but are not cut when they exceed it.
                // 123.456 at precision 5 has 3 whole digits, leaving 2 for the fraction: 45.6
                // after scaling, rounded to 46, printed as "123.46". 12345.6 at precision 3 leaves
                // none and prints "12346".
                fractionDigits -= std::min<std::int32_t>(in_precision, wholeDigits);
            }
            const std::uint64_t scale = POWERS_OF_TEN_U64[static_cast<std::size_t>(fractionDigits)];
            // The subtraction is exact, because the whole part is removed from the same double.
            // Only the multiplication can round.
            const double scaled = (magnitude - static_cast<double>(whole)) * static_cast<double>(scale);
            std::uint64_t fraction = static_cast<std::uint64_t>(scaled);
            const double rest = scaled - static_cast<double>(fraction);

            // So 2.5 becomes 2 and 3.5 becomes 4. With a scale of 1 the remainder is the exact
            // fraction of the value, which makes the comparison with 0.5 reliable.
            if ((0 == fractionDigits) && (DoubleStyle::SIGNIFICANT != in_style))
            {
                // No fraction digit at all: the integer part rounds half to even.
                if ((rest > 0.5) || ((0.5 == rest) && (1 == (whole & 1))))
                {
                    ++whole;
                }
                fraction = 0;
            }
            else if ((rest > 0.5) || ((0.5 == rest) && ((0 == fraction) || (1 == (fraction & 1)))))
            {
                // A tie goes to the even fraction, except that a fraction of 0 goes up. With one
                // significant digit 2.5 has no fraction digits left, so it takes this path and
                // becomes 3.
                ++fraction;
                // The carry into the whole part: 1.999 with two fraction digits scales to 99.9,
                // rounds to 100, and becomes whole 2 with fraction 0.
                if (fraction == scale)
                {
                    fraction = 0;
                    ++whole;
                }
            }

            char* position = out_buffer;
            if (isNegative)
            {
                *position++ = '-';
            }
            position = DecimalDigits::WriteUnsigned(position, whole);
            // A zero fraction loses its point as well, so 3.0 prints as "3"; the FIXED style keeps
            // the point and the zeros.
            if ((fractionDigits > 0) && ((0 != fraction) || (DoubleStyle::FIXED == in_style)))
            {
                *position++ = '.';
                unsigned width = static_cast<unsigned>(fractionDigits);
                if (DoubleStyle::FIXED != in_style)
                {
                    // Trailing zeros go before the digits are written, by eights, fours, twos
                    // and ones: most values keep few of their up to 17 fraction digits. A
                    // fraction that is not zero keeps at least one digit.
                    for (const unsigned step : {8u, 4u, 2u, 1u})
                    {
                        const std::uint64_t power = DecimalDigits::POWERS_OF_TEN[step];
                        // The loop ends because the fraction is not zero here. 500000 with width 6
                        // drops four zeros to 50, then one to 5, leaving width 1. The width
                        // shrinks along with the value so that leading zeros keep their place: 50
                        // of width 3 becomes 5 of width 2, meaning ".05".
                        while (0 == fraction % power)
                        {
                            fraction /= power;
                            width -= step;
                        }
                    }
                }
                position = DecimalDigits::WriteFixedWidth(position, fraction, width);
            }
            *position = '\0';
            return static_cast<std::int32_t>(position - out_buffer);
        }

        // The result indexes both NEGATIVE_POWERS and POWERS_OF_TEN_U64, so a negative or
        // oversized request must be brought into range here.
        std::int32_t ClampFractionDigits(std::int32_t in_fractionDigits)
        {
            return std::clamp<std::int32_t>(in_fractionDigits, 0, MAX_DOUBLE_PRECISION);
        }

        // Digits come out lowest first, the sign follows them, and the reversal puts the text in
        // order: -120 is built as "021-". The loop tests at its end so that 0 still yields one
        // digit. The buffer size is not checked.
        template <typename U>
        void FormatUnsigned(U in_magnitude, bool in_isNegative, char* out_buffer)
        {
            char* position = out_buffer;
            do
            {
                *position++ = static_cast<char>('0' + in_magnitude % 10);
                in_magnitude /= 10;
            } while (0 != in_magnitude);
            if (in_isNegative)
            {
                *position++ = '-';
            }
            ReverseChars(out_buffer, position - 1);
            *position = '\0';
        }

        // The magnitude in the unsigned type of the same width, so that the minimum prints correctly.
        template <typename S>
        void FormatSigned(S in_value, char* out_buffer)
        {
            using U = std::make_unsigned_t<S>;
            const bool isNegative = in_value < 0;
            // Negating in the signed type would overflow for the minimum. In unsigned arithmetic
            // the 32-bit minimum casts to 2147483648, and 0 minus that wraps to 2147483648, the
            // right magnitude.
            const U magnitude = isNegative ? static_cast<U>(U(0) - static_cast<U>(in_value)) : static_cast<U>(in_value);
            FormatUnsigned(magnitude, isNegative, out_buffer);
        }
    }

    namespace ConversionUtilities
    {
        bool CheckConversionResultUnsafe(IWarningListener* in_warningListener,
                                         const ConversionResult* in_conversionResult, std::int16_t in_column,
                                         std::int64_t in_row)
        {
            DROVO_ASSERT_NAMED("Drovo::Support::ConversionUtilities::CheckConversionResultUnsafe", in_warningListener);
            DROVO_ASSERT_NAMED("Drovo::Support::ConversionUtilities::CheckConversionResultUnsafe", in_conversionResult);
            return in_conversionResult->Check(in_warningListener, static_cast<std::int32_t>(in_column), in_row, true);
        }

        void CheckConversionResult(IWarningListener* in_warningListener, AutoPtr<ConversionResult> in_conversionResult,
                                   std::int16_t in_column, std::int64_t in_row)
        {
            // The AutoPtr deletes the result also when the check throws.
            if (!in_conversionResult.IsNull())
            {
                CheckConversionResultUnsafe(in_warningListener, in_conversionResult.Get(), in_column, in_row);
            }
        }
    }

    void ConvertWStringToSqlData(const drovo_wstring& in_source, SqlData& io_data)
    {
        // Handled before the assertions, so a null string is accepted whatever kind of holder it
        // is given. The holder's length and buffer are left alone.
        if (in_source.IsNull())
        {
            io_data.SetNull(true);
            return;
        }
        DROVO_ASSERT_NAMED("Drovo::Support::ConvertWStringToSqlData",
                           io_data.GetMetadata()->GetBufferOwnership() == ZIV_BUFFER_OWNED);
        DROVO_ASSERT_NAMED("Drovo::Support::ConvertWStringToSqlData",
                           io_data.GetMetadata()->IsCharacterType() || io_data.GetMetadata()->IsWideCharacterType());
        io_data.SetNull(false);

        const EncodingType targetEncoding = io_data.GetMetadata()->GetEncoding();
        // The string's own bytes are copied without conversion for this encoding. An empty string
        // ends up as a non-null value of length 0 and no copy is made.
        if (ENC_UTF16_LE == targetEncoding)
        {
            const std::int32_t lengthInBytes = in_source.GetLengthInBytes();
            io_data.SetLength(static_cast<std::uint32_t>(lengthInBytes));
            if (0 < lengthInBytes)
            {
                // The copy is bounded by the real capacity where the holder reports one, and
                // otherwise by the length just set.
                const SqlVarLengthOwnedType* owned = dynamic_cast<const SqlVarLengthOwnedType*>(&io_data);
                const std::size_t capacity =
                    (nullptr == owned) ? io_data.GetLength() : static_cast<std::size_t>(owned->GetCapacity());
                drovo_memcpy(io_data.GetBuffer(), capacity, in_source.GetConstBuffer(),
                             static_cast<std::size_t>(lengthInBytes));
            }
            return;
        }

        Platform* platform = Platform::GetPlatform();
        DROVO_ASSERT_NAMED("Drovo::Support::ConvertWStringToSqlData", platform);
        IWStringConverter* converter = platform->GetWStringConverter();
        const std::int32_t upperBound = converter->GetUpperBoundLengthAsEncoding(in_source, targetEncoding);
        // The output size is unknown before converting, so the holder is first sized for the worst
        // case and then set to the bytes written. The buffer must be fetched after this call,
        // since a new length may move it.
        io_data.SetLength(static_cast<std::uint32_t>(upperBound));
        bool isTruncated = false;
        const std::int32_t written =
            converter->ConvertFromWString(in_source, io_data.GetBuffer(), upperBound, targetEncoding, isTruncated);
        io_data.SetLength(static_cast<std::uint32_t>(written));
        // The upper bound is meant to rule out truncation, so a cut text is treated as a broken
        // precondition rather than reported to the caller.
        DROVO_ASSERT_NAMED("Drovo::Support::ConvertWStringToSqlData", !isTruncated);
    }

    AsciiText ToAsciiString(const void* in_sourceBuffer, std::uint32_t in_sourceLength, EncodingType in_sourceEncoding)
    {
        DROVO_ASSERT_NAMED("Drovo::Support::ToAsciiString", in_sourceBuffer);
        AsciiText text;
        // The platform converter takes signed 32-bit lengths and answers "done" for longer ones
        // without writing: such a source is refused rather than handed out unwritten.
        if (in_sourceLength > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        {
            return text;
        }
        // One extra character for the terminator. The division drops an incomplete trailing unit:
        // 7 bytes of a two-byte encoding give 3 units and a count of 4.
        const std::uint32_t count = in_sourceLength / EncodingInfo::GetNumBytesInCodeUnit(in_sourceEncoding) + 1;
        std::unique_ptr<char[]> chars(new char[count]);
        Platform* platform = Platform::GetPlatform();
        DROVO_ASSERT_NAMED("Drovo::Support::ToAsciiString", platform);
        // The result is filled in only after success. On failure the characters are freed with the
        // local pointer and the caller sees an empty AsciiText.
        if (!platform->GetWStringConverter()->ConvertToASCIIString(in_sourceBuffer,
                                                                    static_cast<std::int32_t>(in_sourceLength),
                                                                    in_sourceEncoding, chars.get(),
                                                                    static_cast<std::int32_t>(count)))
        {
            return text;
        }
        text.m_count = count;
        text.m_chars = std::move(chars);
        return text;
    }

    bool ToUnicodeString(const char* in_source, std::uint32_t in_sourceLength, SqlData& io_target, bool in_terminate)
    {
        DROVO_ASSERT_NAMED("Drovo::Support::ToUnicodeString", in_source);
        const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
        const std::uint32_t width = EncodingInfo::GetNumBytesInCodeUnit(encoding);
        // The product is formed in 64 bits so that it cannot wrap. Three characters in a two-byte
        // encoding give a converted length of 6, while the length asked for with a terminator is
        // 8.
        io_target.SetConvertedLength(std::int64_t{width} * in_sourceLength);
        io_target.SetLength(width * (in_sourceLength + (in_terminate ? 1U : 0U)));
        void* buffer = io_target.GetBuffer();
        // Read back from the target, because it may have granted less than was asked for; the
        // converter must be bounded by what is really there.
        const std::uint32_t capacity = io_target.GetLength();
        if ((nullptr == buffer) || (capacity > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())))
        {
            // With nowhere to write, the text counts as not fitting unless there was nothing to
            // write at all.
            return (0 != in_sourceLength) || in_terminate;
        }
        Platform* platform = Platform::GetPlatform();
        DROVO_ASSERT_NAMED("Drovo::Support::ToUnicodeString", platform);
        // The converter answers true for success while this function answers true for a text that
        // did not fit, hence the negation.
        return !platform->GetWStringConverter()->ConvertFromASCIIString(in_source,
                                                                        static_cast<std::int32_t>(in_sourceLength),
                                                                        buffer, static_cast<std::int32_t>(capacity),
                                                                        encoding, in_terminate);
    }

    char* GetLeadingIntervalField(std::uint32_t in_value, bool in_isNegative, drovo_unsigned_native in_leadingPrecision,
                                  char* io_buffer, std::uint16_t in_bufferLength, bool in_pad)
    {
        constexpr const char* FUNCTION = "Drovo::Support::GetLeadingIntervalField";
        // The two bytes held back are for the sign and the NUL.
        DROVO_ASSERT_NAMED(FUNCTION, in_leadingPrecision <= static_cast<drovo_unsigned_native>(in_bufferLength - 2));
        DROVO_ASSERT_NAMED(FUNCTION, io_buffer);

        // The converter's text ends at the buffer's end, which leaves the free room in front of it
        // for the sign and padding. Adding the offset to io_buffer yields a writable pointer.
        char* strValuePtr =
            io_buffer + (NumberConverter::ConvertUInt32ToString(in_value, in_bufferLength, io_buffer) - io_buffer);
        if (in_isNegative)
        {
            DROVO_ASSERT_NAMED(FUNCTION, strValuePtr > io_buffer);
            *--strValuePtr = '-';
        }
        if (!in_pad)
        {
            return strValuePtr;
        }

        const drovo_unsigned_native length = std::strlen(strValuePtr);
        const drovo_unsigned_native available = static_cast<drovo_unsigned_native>(strValuePtr - io_buffer);
        // The length counts the sign, so the digits number one less. For -5 at precision 3 the
        // length is 2 and the shift 1: two zeros are written, the first in new room and the second
        // over the old sign, and a new "-" goes in front, giving "-005". A shift of 0 still has to
        // replace the old sign.
        if (in_isNegative && (length - 1 < in_leadingPrecision))
        {
            const drovo_unsigned_native shift = in_leadingPrecision - length;
            DROVO_ASSERT_NAMED(FUNCTION, available >= shift);
            strValuePtr -= shift;
            std::memset(strValuePtr, '0', shift + 1);
            DROVO_ASSERT_NAMED(FUNCTION, strValuePtr > io_buffer);
            *--strValuePtr = '-';
            return strValuePtr;
        }
        // Without a sign the length is the digit count: 7 at precision 3 moves back by 2 and
        // becomes "007".
        if (!in_isNegative && (length < in_leadingPrecision))
        {
            const drovo_unsigned_native shift = in_leadingPrecision - length;
            DROVO_ASSERT_NAMED(FUNCTION, available >= shift);
            strValuePtr -= shift;
            std::memset(strValuePtr, '0', shift);
        }
        return strValuePtr;
    }

    std::int32_t FormatDouble(double in_value, char* out_buffer, std::uint16_t in_precision)
    {
        // The argument is unsigned, so only the upper bound needs enforcing.
        const std::int32_t precision = std::min<std::int32_t>(in_precision, MAX_DOUBLE_PRECISION);
        return FormatDoubleText(in_value, out_buffer, precision, DoubleStyle::SIGNIFICANT);
    }

    std::int32_t FormatDoubleFixed(double in_value, char* out_buffer, std::int32_t in_fractionDigits)
    {
        return FormatDoubleText(in_value, out_buffer, ClampFractionDigits(in_fractionDigits), DoubleStyle::FIXED);
    }

    std::int32_t FormatDoubleTrimmed(double in_value, char* out_buffer, std::int32_t in_fractionDigits)
    {
        return FormatDoubleText(in_value, out_buffer, ClampFractionDigits(in_fractionDigits), DoubleStyle::TRIMMED);
    }

    // The longest text, the minimum, takes 12 bytes with its NUL.
    void FormatInt32(std::int32_t in_value, char* out_buffer)
    {
        FormatSigned(in_value, out_buffer);
    }

    // The longest text, the minimum, takes 21 bytes with its NUL.
    void FormatInt64(std::int64_t in_value, char* out_buffer)
    {
        FormatSigned(in_value, out_buffer);
    }

    void FormatUInt32(std::uint32_t in_value, char* out_buffer)
    {
        FormatUnsigned(in_value, false, out_buffer);
    }

    void FormatUInt64(std::uint64_t in_value, char* out_buffer)
    {
        FormatUnsigned(in_value, false, out_buffer);
    }

    void ReverseChars(char* in_first, char* in_last)
    {
        // Does nothing when both pointers meet, so a one-digit number passes through unchanged.
        while (in_first < in_last)
        {
            std::swap(*in_first++, *in_last--);
        }
    }

    double ParseDouble(const char* in_text, std::uint32_t* io_length)
    {
        char localCopy[PARSE_BUFFER_SIZE];
        const char* text = in_text;
        if (nullptr != io_length)
        {
            if (0 == *io_length)
            {
                return 0.0;
            }
            // A source with a given length need not end in a NUL, so it is copied and terminated.
            // The scans below rely on that NUL to stop; longer input is cut.
            const std::size_t count = std::min<std::size_t>(*io_length, PARSE_BUFFER_SIZE - 1);
            bytecopy(localCopy, sizeof(localCopy), in_text, count);
            localCopy[count] = '\0';
            text = localCopy;
        }

        const char* position = text;
        // Skips spaces and control characters. NUL is outside the range, so the scan cannot run
        // past the end.
        while ((static_cast<unsigned char>(*position) >= 1) && (static_cast<unsigned char>(*position) <= 32))
        {
            ++position;
        }
        bool isNegative = false;
        if (('+' == *position) || ('-' == *position))
        {
            isNegative = ('-' == *position);
            ++position;
        }
        // Leading zeros must not use up the 19-digit allowance below.
        while ('0' == *position)
        {
            ++position;
        }

        constexpr std::uint64_t ALL_ONES = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t mantissa = 0;
        std::int32_t digitsTaken = 0;
        std::int64_t exponent = 0;
        bool skippedIntegerDigits = false;

        // Nineteen digits fit 64 bits whatever they are. A twentieth is taken only while the
        // mantissa is strictly below the limit: at most 1844674407370955160 * 10 + 9, still under
        // the maximum, whereas at the limit itself a 9 would overflow.
        while (IsDigit(*position) && ((digitsTaken < 19) || ((19 == digitsTaken) && (mantissa < MANTISSA_LIMIT))))
        {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*position - '0');
            ++digitsTaken;
            ++position;
        }
        if (IsDigit(*position))
        {
            // The first dropped digit rounds the mantissa; the test against ALL_ONES keeps the
            // increment from wrapping to zero.
            if (('5' <= *position) && (ALL_ONES != mantissa))
            {
                ++mantissa;
            }
            skippedIntegerDigits = true;
            // Dropped whole digits still carry magnitude, so each raises the exponent by one.
            while (IsDigit(*position))
            {
                ++exponent;
                ++position;
            }
        }

        if ('.' == *position)
        {
            ++position;
            if (!skippedIntegerDigits)
            {
                // Each digit taken lowers the exponent: "12.5" becomes 125 with exponent -1. Zeros
                // right after the point leave the mantissa at 0 but still count, so "0.001"
                // becomes 1 with exponent -3.
                while (IsDigit(*position) && (mantissa < MANTISSA_LIMIT))
                {
                    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*position - '0');
                    --exponent;
                    ++position;
                }
            }
            if (IsDigit(*position) && ('5' <= *position) && (ALL_ONES != mantissa))
            {
                ++mantissa;
            }
            // Further fraction digits are too small to matter and leave the exponent alone, but
            // they count as consumed.
            while (IsDigit(*position))
            {
                ++position;
            }
        }

        if (('e' == *position) || ('E' == *position))
        {
            ++position;
            bool isNegativeExponent = false;
            if (('+' == *position) || ('-' == *position))
            {
                isNegativeExponent = ('-' == *position);
                ++position;
            }
            std::int64_t exponentValue = 0;
            // Stopping at 309 bounds the value to 3089, so a long exponent cannot overflow.
            while (IsDigit(*position) && (exponentValue < 309))
            {
                exponentValue = exponentValue * 10 + (*position - '0');
                ++position;
            }
            exponent += isNegativeExponent ? -exponentValue : exponentValue;
        }

        // Scaling in integers is exact and leaves a single rounding for the cast to double.
        // "12.5e3" arrives as 125 with exponent 2 and becomes 12500 with exponent 0.
        if ((exponent > 0) && (mantissa >= 1) && (mantissa <= MANTISSA_LIMIT))
        {
            const std::int64_t k = std::min<std::int64_t>(exponent, EXACT_SCALE_LIMITS[BitLength(mantissa)]);
            mantissa *= POWERS_OF_TEN_U64[static_cast<std::size_t>(k)];
            exponent -= k;
            // The table assumes the largest mantissa of a bit length, so a smaller one may have
            // room for one more step. 16 has 5 bits and a limit of 17, yet 16 * 10^18 still fits.
            if ((exponent > 0) && (mantissa <= MANTISSA_LIMIT))
            {
                mantissa *= 10;
                --exponent;
            }
        }

        // Validity is judged by the last character consumed: "12." passes with 3, while "1e" and
        // an empty scan fail. The count includes leading blanks and the sign. The value is
        // returned either way, so the caller must check the length.
        if (nullptr != io_length)
        {
            const char* last = position;
            if ((last > text) && ('.' == last[-1]))
            {
                --last;
            }
            *io_length = ((last > text) && IsDigit(last[-1])) ? static_cast<std::uint32_t>(position - text)
                                                              : std::numeric_limits<std::uint32_t>::max();
        }

        double value = static_cast<double>(mantissa);
        // A zero mantissa skips the scaling, so "0e400" stays 0 instead of turning into infinity.
        if ((0 != exponent) && (0.0 != value))
        {
            // The mantissa is below 1.9 * 10^19, so such a product is under half the smallest
            // subnormal double.
            if (exponent < -344)
            {
                value = 0.0;
            }
            else if (exponent < MIN_POWER)
            {
                // The power itself is not in the table, so it is applied in two steps: for
                // exponent -320, first 1e-40 and then 10^-280. The first step stays a normal
                // number, which keeps its precision.
                value *= 1e-40;
                value *= PowerOfTen(static_cast<std::int32_t>(exponent + 40));
            }
            else if (exponent < 288)
            {
                // Even the largest mantissa times 10^287 is about 1.8 * 10^306, so this product
                // cannot overflow.
                value *= PowerOfTen(static_cast<std::int32_t>(exponent));
            }
            else if (exponent < 309)
            {
                // Here the result may pass the largest double. "1.7976931348623157e308" arrives as
                // mantissa 17976931348623157000 with exponent 289, after three of its powers of
                // ten were moved into the mantissa.
                const double scaled = value * PowerOfTen(static_cast<std::int32_t>(exponent));
                if (scaled > DBL_MAX)
                {
                    // Just above the largest double only by the rounding of the power: clamp.
                    const double reduced = value * PowerOfTen(static_cast<std::int32_t>(exponent - 20));
                    // The reduced product is 10^20 times smaller and therefore finite, so it can
                    // still be compared where the full product has become infinity. Within one
                    // machine epsilon it counts as the largest double.
                    const double ratio = reduced / 1.7976931348623155e288;
                    value = (std::abs(ratio - 1.0) <= 2.220446049250313e-16) ? DBL_MAX
                                                                             : std::numeric_limits<double>::infinity();
                }
                else
                {
                    value = scaled;
                }
            }
            else
            {
                // With a mantissa of at least 1, an exponent of 309 or more is beyond the largest
                // double.
                value = std::numeric_limits<double>::infinity();
            }
        }
        return isNegative ? -value : value;
    }
}
