/*
 * Turns narrow or wide text into a 4-byte float or 8-byte double. Wide text is narrowed and then
 * takes the narrow path, so both share one set of rules. That path trims, looks for a special
 * word, parses everything as a double, and only then applies the limits of the chosen target type.
 * Each failure posts once to the listener and returns before the target is touched.
 */
#include "Support/TypedDataWrapper/Conversions/CharToDouble.h"

#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Tools/bytecopy.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        // IEEE 754 bit patterns, written as raw bytes so that no floating-point arithmetic or
        // conversion is involved in producing them.
        constexpr std::uint32_t FLOAT_POSITIVE_INFINITY_BITS = 0x7F800000U;
        constexpr std::uint32_t FLOAT_NEGATIVE_INFINITY_BITS = 0xFF800000U;
        constexpr std::uint32_t FLOAT_QUIET_NAN_BITS = 0x7FC00000U;
        constexpr std::uint64_t DOUBLE_POSITIVE_INFINITY_BITS = 0x7FF0000000000000ULL;
        constexpr std::uint64_t DOUBLE_NEGATIVE_INFINITY_BITS = 0xFFF0000000000000ULL;
        constexpr std::uint64_t DOUBLE_QUIET_NAN_BITS = 0x7FF8000000000000ULL;

        // A null or negative length counts as no capacity. Without the sign test, -1 would become
        // a huge std::size_t and the copy's bound would mean nothing.
        std::size_t CapacityOf(const std::int64_t* in_targetLength)
        {
            if ((nullptr == in_targetLength) || (*in_targetLength < 0))
            {
                return 0;
            }
            return static_cast<std::size_t>(*in_targetLength);
        }

        // Expects a word other than NONE: whatever is not one of the two infinities is written as
        // a quiet NaN.
        void WriteSpecialValue(SpecialNumberWord in_word, void* out_target, const std::int64_t* in_targetLength,
                               bool in_isDouble)
        {
            if (nullptr == out_target)
            {
                return;
            }
            if (in_isDouble)
            {
                std::uint64_t bits = DOUBLE_QUIET_NAN_BITS;
                if (SpecialNumberWord::POSITIVE_INFINITY == in_word)
                {
                    bits = DOUBLE_POSITIVE_INFINITY_BITS;
                }
                else if (SpecialNumberWord::NEGATIVE_INFINITY == in_word)
                {
                    bits = DOUBLE_NEGATIVE_INFINITY_BITS;
                }
                drovo_memcpy(out_target, CapacityOf(in_targetLength), &bits, sizeof(bits));
            }
            else
            {
                std::uint32_t bits = FLOAT_QUIET_NAN_BITS;
                if (SpecialNumberWord::POSITIVE_INFINITY == in_word)
                {
                    bits = FLOAT_POSITIVE_INFINITY_BITS;
                }
                else if (SpecialNumberWord::NEGATIVE_INFINITY == in_word)
                {
                    bits = FLOAT_NEGATIVE_INFINITY_BITS;
                }
                drovo_memcpy(out_target, CapacityOf(in_targetLength), &bits, sizeof(bits));
            }
        }
    }

    void ConvertCharToDouble(const char* in_text, std::uint64_t in_length, void* out_target,
                             const std::int64_t* in_targetLength, IConversionListener* in_listener, bool in_isDouble)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        // Success must leave at least one character, because *start is read further down without
        // another length check.
        if (!TrimSpaces(in_text, static_cast<std::size_t>(in_length), start, end))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        const std::size_t trimmedLength = static_cast<std::size_t>(end - start);
        // This has to come before the parse: an infinity spelled out is a valid value, whereas an
        // infinity coming out of the parser is treated as overflow.
        const SpecialNumberWord word = GetSpecialNumberWord(start, trimmedLength);
        if (SpecialNumberWord::NONE != word)
        {
            WriteSpecialValue(word, out_target, in_targetLength, in_isDouble);
            return;
        }

        // Only spaces are trimmed; the parser would skip other white space in front.
        if (0 != std::isspace(static_cast<unsigned char>(*start)))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        double value = 0.0;
        // The parser reports bad text by throwing. Catching everything here turns that into a
        // post, so its exceptions do not reach the caller.
        try
        {
            value = RealNumberConverter::ConvertStringToFloatingPoint<double>(start, trimmedLength, true, nullptr);
        }
        catch (...)
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }

        // The direction comes from the text's sign, not from the value: "-1e999" gives
        // OVERFLOW_TOO_SMALL and "1e999" gives OVERFLOW_TOO_LARGE.
        const std::int32_t overflowInfo = ('-' == *start) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE;
        if (in_isDouble)
        {
            // DBL_MIN is the smallest normal positive double, about 2.2e-308, so "1e-310" becomes
            // 0.0. Negative zero also falls in this range, so "-0" loses its sign.
            if ((-DBL_MIN < value) && (value < DBL_MIN))
            {
                value = 0.0;
            }
            else if (std::isinf(value))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(overflowInfo));
                return;
            }
        }
        else
        {
            // The float limits are tested on the double, before narrowing, since casting an
            // out-of-range double to float is undefined. "1e-40" is a normal double but lies below
            // FLT_MIN (about 1.2e-38), so it becomes 0.0; "1e39" exceeds FLT_MAX (about 3.4e38)
            // and posts. The negated comparison also rejects a NaN.
            if ((-static_cast<double>(FLT_MIN) < value) && (value < static_cast<double>(FLT_MIN)))
            {
                value = 0.0;
            }
            else if (!(std::fabs(value) <= static_cast<double>(FLT_MAX)))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(overflowInfo));
                return;
            }
        }

        // Tested only now, so that a null target still gets every check and post above.
        if (nullptr == out_target)
        {
            return;
        }
        // The byte copy puts no alignment demand on the target. The length is not consulted here,
        // so the caller must provide room for 8 bytes, or 4 for a float.
        if (in_isDouble)
        {
            std::memcpy(out_target, &value, sizeof(value));
        }
        else
        {
            const float narrowed = static_cast<float>(value);
            std::memcpy(out_target, &narrowed, sizeof(narrowed));
        }
    }

    void ConvertWCharToDouble(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                              void* out_target, const std::int64_t* in_targetLength, IConversionListener* in_listener,
                              bool in_isDouble)
    {
        // Kept in a local so that the narrowed text stays available for the whole call below.
        NarrowedText narrowed(in_text, in_lengthInBytes, in_encoding);
        if (nullptr == narrowed.Get())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        ConvertCharToDouble(narrowed.Get(), narrowed.GetLength(), out_target, in_targetLength, in_listener,
                            in_isDouble);
    }
}
