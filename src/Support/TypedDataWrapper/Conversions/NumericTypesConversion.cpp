/*
 * Turns exact decimal values into narrow or wide text within a buffer of limited size. The narrow
 * conversion is the core: it builds the full text of a non-zero value, from the binary magnitude
 * or through the value's own ToString, works out how many characters the whole part needs, and
 * then copies, cuts or refuses. The wide conversion runs the narrow one into a temporary buffer
 * and transcodes the result. The functors pass their stored settings to these two methods. The
 * length pointer carries the capacity in and the text length out.
 */
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"

#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Tools/bytecopy.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        // Narrow texts up to this size are built on the stack.
        constexpr std::size_t STACK_TEXT_SIZE = 160;

        // The zero value: "0", or a point and up to S zeros with an optional leading "0".
        // The length of a zero's text with room for all of it: "0", ".00" or "0.00".
        std::int64_t ZeroTextLength(std::int32_t in_scale, bool in_leadingZero, bool in_plainZero)
        {
            const bool fractionWanted = (0 < in_scale) && !in_plainZero;
            if (!fractionWanted)
            {
                return 1;
            }
            // With scale 2 this gives 4 for 0.00 and 3 for .00, the terminator not counted.
            return (in_leadingZero ? 1 : 0) + 1 + in_scale;
        }

        // Needs room for at least one character besides the terminator, which the caller has
        // checked. Fraction zeros are written until the room or the scale runs out: scale 3
        // without a leading zero in a terminated buffer of 4 gives .00, length 3 and a truncation
        // warning.
        void WriteZero(std::int32_t in_scale, char* out_target, std::int64_t* io_targetLength,
                       IConversionListener* in_listener, bool in_leadingZero, bool in_plainZero, std::int64_t in_t)
        {
            const std::int64_t capacity = *io_targetLength;
            const std::int64_t room = capacity - in_t;
            const bool fractionWanted = (0 < in_scale) && !in_plainZero;
            std::int64_t written = 0;
            bool truncated = false;
            // With room for one character the 0 is written even without in_leadingZero, since a
            // lone point would not be a number.
            if (!fractionWanted || in_leadingZero || (1 == room))
            {
                out_target[written++] = '0';
            }
            if (fractionWanted)
            {
                if (written < room)
                {
                    out_target[written++] = '.';
                    std::int64_t zeros = 0;
                    while ((written < room) && (zeros < in_scale))
                    {
                        out_target[written++] = '0';
                        ++zeros;
                    }
                    truncated = zeros < in_scale;
                }
                else
                {
                    truncated = true;
                }
            }
            if (1 == in_t)
            {
                out_target[written] = '\0';
            }
            *io_targetLength = written;
            if (truncated)
            {
                in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            }
        }

        // Values whose magnitude fits 128 bits and whose exponent stays within this many places
        // are written from their binary magnitude directly (at most two 128-by-64-bit divisions);
        // wider ones go through the exact numeric's own text.
        constexpr std::int32_t FAST_EXPONENT_LIMIT = 80;
        // Sign, 39 digits, point, leading zeros or trailing zeros up to the exponent limit.
        constexpr std::size_t FAST_TEXT_CAPACITY = 1 + 39 + 1 + 1 + FAST_EXPONENT_LIMIT;
        // The largest power of ten that fits 64 bits, so a remainder by it fits one 64-bit piece
        // of at most 19 digits.
        constexpr std::uint64_t TEN_TO_THE_19 = 10000000000000000000ULL;

        // The digits of a magnitude of at most four words; returns their count.
        std::size_t MagnitudeDigits(const LargeInteger& in_magnitude, char* out_digits)
        {
            const std::uint32_t* words = in_magnitude.GetWords();
            const std::uint16_t count = in_magnitude.GetWordCount();
            if (count <= 2)
            {
                // Every NUMERIC of up to 19 digits: one 64-bit value.
                const std::uint64_t value =
                    (0 == count) ? 0 : ((2 == count) ? ((std::uint64_t{words[1]} << 32) | words[0]) : words[0]);
                return static_cast<std::size_t>(DecimalDigits::WriteUnsigned(out_digits, value) - out_digits);
            }
            std::uint64_t low = 0;
            std::uint64_t high = 0;
            // Words 0 and 1 fill low, words 2 and 3 fill high. A count above four would shift by
            // 64 bits or more, so the caller checks the count first.
            for (std::uint16_t i = count; i > 0; --i)
            {
                const std::uint64_t word = words[i - 1];
                if (i > 2)
                {
                    high |= word << (32 * (i - 3));
                }
                else
                {
                    low |= word << (32 * (i - 1));
                }
            }
            if (0 == high)
            {
                return static_cast<std::size_t>(DecimalDigits::WriteUnsigned(out_digits, low) - out_digits);
            }
            unsigned __int128 value = (static_cast<unsigned __int128>(high) << 64) | low;
            // Base 10^19 pieces, least significant first: a 128-bit value has at most three.
            std::uint64_t pieces[2];
            int pieceCount = 0;
            // The value 10^20 gives quotient 10 and piece 0, and is written as 10 followed by
            // nineteen zeros.
            while (value >= TEN_TO_THE_19)
            {
                const unsigned __int128 quotient = value / TEN_TO_THE_19;
                pieces[pieceCount++] = static_cast<std::uint64_t>(value - quotient * TEN_TO_THE_19);
                value = quotient;
            }
            char* position = DecimalDigits::WriteUnsigned(out_digits, static_cast<std::uint64_t>(value));
            while (pieceCount > 0)
            {
                // Lower pieces need their leading zeros, or digits inside the number would be
                // lost; only the first piece goes unpadded.
                position = DecimalDigits::WriteFixedWidth(position, pieces[--pieceCount], 19);
            }
            return static_cast<std::size_t>(position - out_digits);
        }

        // The text ZIVExactNumericType::ToString gives for a non-zero value, written into out_text
        // (FAST_TEXT_CAPACITY characters); 0 when the value is outside the fast range.
        // out_precision receives the value's precision.
        std::size_t FastExactText(const ZIVExactNumericType& in_value, bool in_leadingZero, char* out_text,
                                  std::int64_t& out_precision)
        {
            const std::int32_t exponent = in_value.GetExponent();
            // These limits bound the digits to 39 and the added zeros to 80, which keeps the
            // writes below inside FAST_TEXT_CAPACITY.
            if ((4 < in_value.GetMagnitude().GetWordCount()) || (exponent > FAST_EXPONENT_LIMIT) ||
                (exponent < -FAST_EXPONENT_LIMIT))
            {
                // No real text is empty, so 0 is free to mean that the caller must take the slower
                // way; out_precision is left unset.
                return 0;
            }
            char* position = out_text;
            if (!in_value.IsNonNegative())
            {
                *position++ = '-';
            }
            if (0 <= exponent)
            {
                // Magnitude 12 with exponent 3 becomes 12000 with precision 5; no point is
                // written.
                const std::size_t digitCount = MagnitudeDigits(in_value.GetMagnitude(), position);
                out_precision = static_cast<std::int64_t>(digitCount) + exponent;
                position += digitCount;
                std::memset(position, '0', static_cast<std::size_t>(exponent));
                position += exponent;
                return static_cast<std::size_t>(position - out_text);
            }
            // The digits go one place to the right, then around the point.
            const std::size_t digitCount = MagnitudeDigits(in_value.GetMagnitude(), position + 1);
            const std::size_t scale = static_cast<std::size_t>(-exponent);
            // Zeros between the point and the first digit count too: 0.05 has one digit and scale
            // 2, so its precision is 2.
            out_precision = static_cast<std::int64_t>(std::max(digitCount, scale));
            if (digitCount > scale)
            {
                // For 12345 with scale 2 only 123 moves left; the point then takes the freed place
                // before 45, which already stands right.
                const std::size_t whole = digitCount - scale;
                std::memmove(position, position + 1, whole);
                position[whole] = '.';
                return static_cast<std::size_t>(position + 1 + digitCount - out_text);
            }
            const std::size_t zeros = scale - digitCount;
            const std::size_t prefix = (in_leadingZero ? 2 : 1) + zeros;
            // The digits move before the zeros are written, as the zeros may land where the digits
            // were. For 5 with scale 3 and a leading zero the prefix is 4 and the text is 0.005.
            std::memmove(position + prefix, position + 1, digitCount);
            if (in_leadingZero)
            {
                *position++ = '0';
            }
            *position++ = '.';
            std::memset(position, '0', zeros);
            position += zeros + digitCount;
            return static_cast<std::size_t>(position - out_text);
        }

        IWStringConverter* GetConverter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return platform->GetWStringConverter();
        }
    }

    // Works in three steps: build the text, compare the capacity with the least that keeps the
    // whole part, then write as much as fits. Zero takes its own path, as its text depends on
    // in_plainZero.
    bool NumericTypesConversion::ConvertExactNumericToChar(const ZIVExactNumericType& in_value, char* out_target,
                                                           std::int64_t* io_targetLength,
                                                           IConversionListener* in_listener, bool in_leadingZero,
                                                           bool in_plainZero, bool in_nullTerminate)
    {
        // Read first, because io_targetLength is overwritten with the result length on every
        // successful path.
        const std::int64_t capacity = *io_targetLength;
        const std::int64_t t = in_nullTerminate ? 1 : 0;
        const std::int64_t scale = in_value.GetScale();
        const bool isNegative = !in_value.IsNonNegative();
        const bool isZero = in_value.IsZero();

        // The text of a non-zero value; built once, from the binary magnitude when it is narrow
        // enough, else through the exact numeric (the wide values of a BIGNUMERIC).
        char fastText[FAST_TEXT_CAPACITY];
        // The view named text points into fastText or wideText, so both must live until the last
        // copy.
        std::string wideText;
        std::string_view text;
        std::int64_t precision = 0;
        if (!isZero)
        {
            const std::size_t fastLength = FastExactText(in_value, in_leadingZero, fastText, precision);
            if (0 != fastLength)
            {
                text = std::string_view(fastText, fastLength);
            }
            else
            {
                precision = in_value.GetPrecision();
                wideText = in_value.ToString(in_leadingZero);
                text = wideText;
            }
        }

        // One character is enough for zero and for values below one, which can shrink to 0.
        std::int64_t minimum = 1;
        if (!isZero)
        {
            // Counts the characters before the point: 123.45 has precision 5 and scale 2, so 3,
            // and -123.45 needs 4.
            if (scale <= 0)
            {
                minimum = precision;
            }
            else if (scale < precision)
            {
                minimum = precision - scale;
            }
            // The sign counts only when there is a whole digit. For -0.05 scale equals precision,
            // so one character is enough and the sign may be dropped with the fraction.
            if (isNegative && (scale < precision))
            {
                ++minimum;
            }
        }
        const std::int64_t required = minimum + t;
        if (capacity < required)
        {
            // The target and io_targetLength stay untouched here, so the length still holds the
            // capacity.
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return false;
        }
        // Comes after the range check, so a length query also needs a capacity that holds the
        // whole part.
        if (nullptr == out_target)
        {
            // The length of the whole text, as a buffer large enough would receive it.
            *io_targetLength = isZero ? ZeroTextLength(static_cast<std::int32_t>(scale), in_leadingZero, in_plainZero)
                                      : static_cast<std::int64_t>(text.size());
            return true;
        }
        if (isZero)
        {
            WriteZero(static_cast<std::int32_t>(scale), out_target, io_targetLength, in_listener, in_leadingZero,
                      in_plainZero, t);
            return true;
        }
        const std::int64_t length = static_cast<std::int64_t>(text.size());
        if (length + t <= capacity)
        {
            // The room was just checked: the plain copy, inline for these short texts.
            std::memcpy(out_target, text.data(), static_cast<std::size_t>(length));
            if (1 == t)
            {
                out_target[length] = '\0';
            }
            *io_targetLength = length;
            return true;
        }

        // Only fraction digits are cut (the whole digits fit, as checked above); a point left
        // last goes too.
        std::int64_t kept = capacity - t;
        const std::size_t point = text.find('.');
        // Text 123.45 in a terminated buffer of 5 would end in a bare point, so it becomes 123; a
        // buffer of 6 keeps 123.4.
        if ((std::string_view::npos != point) && (kept == static_cast<std::int64_t>(point) + 1))
        {
            --kept;
        }
        // A value below one whose cut keeps no digit at all (".", "-", "-."): only its whole
        // part, 0, is written.
        if (text.find_first_of("0123456789") >= static_cast<std::size_t>(kept))
        {
            // Reached by -.5 in a terminated buffer of 3: the point is dropped and only the sign
            // is left. The capacity check guarantees room for this one digit and the terminator.
            out_target[0] = '0';
            if (1 == t)
            {
                out_target[1] = '\0';
            }
            *io_targetLength = 1;
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            return true;
        }
        // Digits are cut, not rounded: 0.99 cut to one fraction digit gives 0.9.
        drovo_memcpy(out_target, static_cast<std::size_t>(capacity), text.data(), static_cast<std::size_t>(kept));
        if (1 == t)
        {
            out_target[kept] = '\0';
        }
        *io_targetLength = kept;
        in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        return true;
    }

    // Builds ASCII text first, so that the rules for range and cutting live in one place, and then
    // transcodes it. Digits, sign and point take one code unit each, which is why lengths convert
    // by a plain multiplication.
    void NumericTypesConversion::ConvertExactNumericToWChar(const ZIVExactNumericType& in_value, void* out_target,
                                                            std::int64_t* io_targetLength, EncodingType in_encoding,
                                                            IConversionListener* in_listener, bool in_leadingZero,
                                                            bool in_plainZero, bool in_nullTerminate)
    {
        try
        {
            const std::int64_t capacity = *io_targetLength;
            const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
            // Rounds down, so a partial code unit at the end is not used: 11 bytes of 2-byte units
            // give 5.
            const std::int64_t narrowCapacity = (capacity < 0) ? 0 : (capacity / unit);

            char stackText[STACK_TEXT_SIZE];
            std::unique_ptr<char[]> heapText;
            char* narrowText = nullptr;
            // Without capacity narrowText stays null, and the call below refuses the value because
            // it needs at least one character.
            if (0 < narrowCapacity)
            {
                if (narrowCapacity <= static_cast<std::int64_t>(STACK_TEXT_SIZE))
                {
                    narrowText = stackText;
                }
                else
                {
                    heapText.reset(new char[static_cast<std::size_t>(narrowCapacity)]);
                    narrowText = heapText.get();
                }
            }

            std::int64_t narrowLength = narrowCapacity;
            if (!ConvertExactNumericToChar(in_value, narrowText, &narrowLength, in_listener, in_leadingZero,
                                           in_plainZero, in_nullTerminate))
            {
                return;
            }
            const std::uint32_t characters = DROVO_NARROWING_CAST(std::uint32_t, narrowLength);
            *io_targetLength = static_cast<std::int64_t>(characters) * unit;
            // A null target still gets its length in bytes, taken from the text as cut to the
            // given capacity.
            if (nullptr == out_target)
            {
                return;
            }
            // The capacity is passed on as a 32-bit value; clamping keeps a larger one from being
            // cut to a wrong number.
            const std::int32_t wideCapacity = (std::numeric_limits<std::int32_t>::max() < capacity)
                                                  ? std::numeric_limits<std::int32_t>::max()
                                                  : static_cast<std::int32_t>(capacity);
            if (!GetConverter()->ConvertFromASCIIString(narrowText, static_cast<std::int32_t>(characters), out_target,
                                                        wideCapacity, in_encoding, in_nullTerminate))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
        }
        catch (...)
        {
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    // The source points to a ZIVExactNumericType object, not to raw bytes, so the length argument
    // goes unused. The returned bool can be ignored because a failure has been posted to the
    // listener by then.
    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_CHAR, std::enable_if_t<IsExactToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToChar(*static_cast<const ZIVExactNumericType*>(in_source),
                                                          static_cast<char*>(out_target), io_targetLength, in_listener,
                                                          m_leadingZero, m_plainZero, true);
    }

    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_WCHAR, std::enable_if_t<IsExactToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToWChar(*static_cast<const ZIVExactNumericType*>(in_source),
                                                           out_target, io_targetLength, m_encoding, in_listener,
                                                           m_leadingZero, m_plainZero, true);
    }

    // The operator bodies are defined in this source file and not in the header, so each pair of
    // SQL and C type used elsewhere has to be instantiated here or linking fails.
    template class SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_CHAR>;
    template class SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_CHAR>;
    template class SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_WCHAR>;
    template class SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_WCHAR>;
}
