/*
 * Turns number text into C integers, a bit value, an exact numeric or an ODBC SQL_NUMERIC_STRUCT.
 * Wide text is first narrowed, then takes the same path as narrow text: trim spaces, look for an
 * infinity or NaN word, parse into ZIVExactNumericType, and fit the value to the target. Outcomes
 * go to the listener, which must not be null; a conversion posts at most one result, and one that
 * loses nothing posts none. A null target for an integer, bit or SQL_NUMERIC_STRUCT is replaced by
 * a local scratch variable, so the checks and posts still happen.
 */
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <cstring>
#include <limits>
#include <new>
#include <strings.h>

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // GetSpecialNumberWord compares these without regard to case, and takes the longest
        // accepted length of the two infinity words from the constants themselves.
        constexpr const char* INFINITY_WORD = "INFINITY";
        constexpr const char* NEGATIVE_INFINITY_WORD = "-INFINITY";
        constexpr const char* NAN_WORD = "NaN";

        // The sign alone gives the direction, because this is called only once the value is known
        // not to fit: 300 into an int8 is too large, while -300 into an int8 or -1 into a uint8 is
        // too small.
        std::int32_t OverflowInfoOf(const ZIVExactNumericType& in_value)
        {
            return in_value.IsNonNegative() ? OVERFLOW_TOO_LARGE : OVERFLOW_TOO_SMALL;
        }

        // Dropping a fraction moves the value towards zero, so the direction depends on the sign:
        // 2.7 becoming 2 is rounded down, -2.7 becoming -2 is rounded up.
        std::int32_t TruncationInfoOf(const ZIVExactNumericType& in_value)
        {
            return in_value.IsNonNegative() ? TRUNCATION_ROUNDED_DOWN : TRUNCATION_ROUNDED_UP;
        }

        // Posts the result of a special word for the integer and NUMERIC targets.
        void PostSpecialWord(SpecialNumberWord in_word, IConversionListener* in_listener)
        {
            // No target here can hold an infinity or NaN, so these words end as range errors and
            // not as bad text. NaN has no direction and is reported as unknown. NONE posts
            // nothing, so a caller must test for it first and carry on with its own parse.
            switch (in_word)
            {
                case SpecialNumberWord::POSITIVE_INFINITY:
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
                    return;
                case SpecialNumberWord::NEGATIVE_INFINITY:
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                    return;
                case SpecialNumberWord::NOT_A_NUMBER:
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                    return;
                case SpecialNumberWord::NONE:
                    return;
            }
        }

        // A sign alone parses as zero in the exact numeric type; here it is no number.
        bool HasDigit(const char* in_start, std::size_t in_length)
        {
            for (std::size_t i = 0; i < in_length; ++i)
            {
                if (('0' <= in_start[i]) && (in_start[i] <= '9'))
                {
                    return true;
                }
            }
            return false;
        }

        // The non-throwing parse; invalid for text without a digit.
        ZIVExactNumericType ParseExactNumeric(const char* in_start, std::size_t in_length)
        {
            // The text "x" builds a value that fails IsValidNumber, so callers have one test for
            // both text without digits and text that is malformed. The final false selects the
            // non-throwing constructor; ConvertCharToExactNumeric passes true instead, because it
            // needs the reason for a failure.
            if (!HasDigit(in_start, in_length))
            {
                return ZIVExactNumericType("x", 1, false);
            }
            return ZIVExactNumericType(in_start, in_length, false);
        }

        // Shared body of the NarrowExactNumeric overloads. The target is assigned before the range
        // flag is tested, so after a false return its content must not be used as the converted
        // value.
        template <typename T>
        bool NarrowExactNumericImpl(const ZIVExactNumericType& in_value, T& out_target,
                                    IConversionListener* in_listener)
        {
            bool outOfRange = false;
            out_target = GetExactNumericAs<T>(in_value, outOfRange);
            if (outOfRange)
            {
                // The failure is posted here, so callers seeing false must return without posting
                // a second result.
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoOf(in_value)));
                return false;
            }
            return true;
        }

        // Runs a narrow core over wide text, or posts "InvalidCharValForCast" when the text does
        // not narrow.
        template <typename Core>
        void WithNarrowedText(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                              IConversionListener* in_listener, Core in_core)
        {
            // The narrowed copy lives only in this scope. The core runs before it is destroyed and
            // must not keep the pointer, or anything derived from it, after returning.
            NarrowedText narrowed(in_text, in_lengthInBytes, in_encoding);
            if (nullptr == narrowed.Get())
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return;
            }
            // The core gets the length of the narrowed text, not the byte count of the wide
            // source, which would be too large for multi-byte units.
            in_core(narrowed.Get(), narrowed.GetLength());
        }
    }

    // A null source or a negative length counts as zero length; a negative length is not read as a
    // request to search for a terminator. When the length reaches the 32-bit limit no conversion
    // is made, and WithNarrowedText then reports an invalid character value.
    NarrowedText::NarrowedText(const void* in_source, std::int64_t in_lengthInBytes, EncodingType in_encoding)
    {
        static const char EMPTY = '\0';
        const std::int64_t length = ((in_lengthInBytes < 0) || (nullptr == in_source)) ? 0 : in_lengthInBytes;
        // The narrowing routine counts in 32 bits; longer values cannot be numbers anyway.
        if (length < std::numeric_limits<std::int32_t>::max())
        {
            // A null source is swapped for the address of a static byte, so the routine gets a
            // valid pointer along with length 0. The cast loses nothing, because the length was
            // just shown to lie between 0 and the int32 maximum.
            m_text = ToAsciiString((nullptr == in_source) ? &EMPTY : in_source, static_cast<std::uint32_t>(length),
                                   in_encoding);
        }
    }

    // Narrows the range from both ends without copying, so the results point into the caller's
    // buffer and live as long as it does. For "  42 " (length 5) the start is at offset 2 and the
    // end, which is exclusive, at offset 4. Only the space character is removed; tabs and line
    // breaks stay. Both outputs are set even when the result is false, which means nothing but
    // spaces was found.
    bool TrimSpaces(const char* in_text, std::size_t in_length, const char*& out_start, const char*& out_end)
    {
        const char* start = in_text;
        const char* end = in_text + in_length;
        while ((start < end) && (' ' == *start))
        {
            ++start;
        }
        // Testing start < end first keeps the read of end - 1 inside the text when the first loop
        // has consumed everything.
        while ((start < end) && (' ' == *(end - 1)))
        {
            --end;
        }
        out_start = start;
        out_end = end;
        return start < end;
    }

    // Expects trimmed text, which need not be null-terminated because the comparisons stop at
    // in_length. Infinity may be shortened to any prefix of at least three letters: "inf", "Infin"
    // and "INFINITY" all match. A leading plus sign is not accepted, so "+inf" yields NONE.
    SpecialNumberWord GetSpecialNumberWord(const char* in_text, std::size_t in_length)
    {
        if (in_length < 3)
        {
            return SpecialNumberWord::NONE;
        }
        // Comparing only in_length characters is what makes the prefixes match. The upper bound of
        // 8 rejects longer text such as "infinityx".
        if ((in_length <= std::strlen(INFINITY_WORD)) && (0 == strncasecmp(in_text, INFINITY_WORD, in_length)))
        {
            return SpecialNumberWord::POSITIVE_INFINITY;
        }
        // The sign counts towards the length, so the shortest match is the four characters of
        // "-inf"; "-in" is left as NONE.
        if ((4 <= in_length) && (in_length <= std::strlen(NEGATIVE_INFINITY_WORD)) &&
            (0 == strncasecmp(in_text, NEGATIVE_INFINITY_WORD, in_length)))
        {
            return SpecialNumberWord::NEGATIVE_INFINITY;
        }
        // Unlike the infinity words, this one has no short forms and must be exactly three
        // characters long.
        if ((3 == in_length) && (0 == strncasecmp(in_text, NAN_WORD, 3)))
        {
            return SpecialNumberWord::NOT_A_NUMBER;
        }
        return SpecialNumberWord::NONE;
    }

    // Runs the whole narrow path for one integer type. Range is settled before the fraction, so
    // "300.5" into an int8 posts only the range error. When only the fraction is lost, the target
    // has already been written by the time the truncation is posted.
    template <typename T>
    void ConvertCharToInteger(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              T* out_target, IConversionListener* in_listener)
    {
        T scratch = 0;
        T* target = (nullptr == out_target) ? &scratch : out_target;
        const char* start = nullptr;
        const char* end = nullptr;
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        const std::size_t trimmedLength = static_cast<std::size_t>(end - start);
        // This has to come before the parse: the words contain no digit, so ParseExactNumeric
        // would make them invalid text and their range result would be lost.
        const SpecialNumberWord word = GetSpecialNumberWord(start, trimmedLength);
        if (SpecialNumberWord::NONE != word)
        {
            PostSpecialWord(word, in_listener);
            return;
        }
        const ZIVExactNumericType value = ParseExactNumeric(start, trimmedLength);
        if (!value.IsValidNumber())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        if (!NarrowExactNumeric(value, *target, in_listener))
        {
            return;
        }
        // Without digits after the decimal point there is nothing to lose. A positive scale alone
        // does not prove a loss; the call below settles that with HasFractionalPart.
        if (value.GetScale() <= 0)
        {
            return;
        }
        PostExactNumericFractionalTruncation(value, in_fractionalTruncationIsError, in_listener);
    }

    // The template body is in this source file, so other source files can link only against the
    // instantiations listed here. Another integer type would also need a branch in
    // GetExactNumericAs and a NarrowExactNumeric overload.
    template void ConvertCharToInteger<std::int8_t>(const char*, std::size_t, bool, std::int8_t*, IConversionListener*);
    template void ConvertCharToInteger<std::uint8_t>(const char*, std::size_t, bool, std::uint8_t*,
                                                     IConversionListener*);
    template void ConvertCharToInteger<std::int16_t>(const char*, std::size_t, bool, std::int16_t*,
                                                     IConversionListener*);
    template void ConvertCharToInteger<std::uint16_t>(const char*, std::size_t, bool, std::uint16_t*,
                                                      IConversionListener*);
    template void ConvertCharToInteger<std::int32_t>(const char*, std::size_t, bool, std::int32_t*,
                                                     IConversionListener*);
    template void ConvertCharToInteger<std::uint32_t>(const char*, std::size_t, bool, std::uint32_t*,
                                                      IConversionListener*);
    template void ConvertCharToInteger<std::int64_t>(const char*, std::size_t, bool, std::int64_t*,
                                                     IConversionListener*);
    template void ConvertCharToInteger<std::uint64_t>(const char*, std::size_t, bool, std::uint64_t*,
                                                      IConversionListener*);

    // This and the named functions after it select the integer width through the type of
    // out_target, from which the template argument is deduced. Changing a pointer type in a
    // signature therefore changes the range check too.
    void ConvertCharToSTinyInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                               std::int8_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToUTinyInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                               std::uint8_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToSShort(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                             std::int16_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToUShort(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                             std::uint16_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToSLong(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                            std::int32_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToULong(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                            std::uint32_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToSBigInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              std::int64_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    void ConvertCharToUBigInt(const char* in_text, std::size_t in_length, bool in_fractionalTruncationIsError,
                              std::uint64_t* out_target, IConversionListener* in_listener)
    {
        ConvertCharToInteger(in_text, in_length, in_fractionalTruncationIsError, out_target, in_listener);
    }

    // Differs from the integer path in how it reports: blank text and all special words post a
    // range error with unknown direction, so "-inf" is not reported as too small. Text that is
    // neither blank, a word nor a number still posts an invalid character value.
    void ConvertCharToBit(const char* in_text, std::size_t in_length, std::uint8_t* out_target,
                          IConversionListener* in_listener)
    {
        std::uint8_t scratch = 0;
        std::uint8_t* target = (nullptr == out_target) ? &scratch : out_target;
        const char* start = nullptr;
        const char* end = nullptr;
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        const std::size_t trimmedLength = static_cast<std::size_t>(end - start);
        if (SpecialNumberWord::NONE != GetSpecialNumberWord(start, trimmedLength))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        // Handles the two plain forms without building an exact numeric. Other spellings of the
        // same values, such as "01" or "1.0", go through the parse below and compare equal to 0 or
        // 1 there.
        if ((1 == trimmedLength) && (('0' == *start) || ('1' == *start)))
        {
            *target = static_cast<std::uint8_t>(*start - '0');
            return;
        }
        const ZIVExactNumericType value = ParseExactNumeric(start, trimmedLength);
        if (!value.IsValidNumber())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        ConvertExactNumericToBitValue(value, target, in_listener);
    }

    // The order of the tests matters. The exact values 0 and 1 leave first without a post, then
    // everything below 0 or from 2 upwards is refused, so the code after that deals only with
    // fractions strictly between 0 and 2, which are stored as a bit with a truncation posted.
    void ConvertExactNumericToBitValue(const ZIVExactNumericType& in_value, std::uint8_t* out_target,
                                       IConversionListener* in_listener)
    {
        std::uint8_t scratch = 0;
        std::uint8_t* target = (nullptr == out_target) ? &scratch : out_target;
        if (in_value == 0)
        {
            *target = 0;
            return;
        }
        if (in_value == 1)
        {
            *target = 1;
            return;
        }
        // Any negative value is refused, even one such as -0.5 whose integer part is 0.
        if (in_value < 0)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        // The limit is 2 and not 1, because 1.5 still has the storable integer part 1 and loses
        // only its fraction.
        if (in_value >= 2)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        if (in_value < 1)
        {
            *target = 0;
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_UP));
            return;
        }
        *target = 1;
        in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
    }

    // Parses into an exact numeric and, on success, can also hand back the trimmed range. Both
    // range pointers are optional, are written only on success, and point into in_text. On a false
    // return the result has already been posted and out_value keeps its former content.
    bool ConvertCharToExactNumeric(const char* in_text, std::size_t in_length, ZIVExactNumericType& out_value,
                                   IConversionListener* in_listener, const char** out_start, const char** out_end)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return false;
        }
        const std::size_t trimmedLength = static_cast<std::size_t>(end - start);
        const SpecialNumberWord word = GetSpecialNumberWord(start, trimmedLength);
        if (SpecialNumberWord::NONE != word)
        {
            PostSpecialWord(word, in_listener);
            return false;
        }
        // Needed here too, since this path does not go through ParseExactNumeric; without it "-"
        // would be accepted as zero.
        if (!HasDigit(start, trimmedLength))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return false;
        }
        try
        {
            // The throwing constructor is used because its exception tells a number that is too
            // big from text that is no number. If it throws, the assignment does not take place.
            out_value = ZIVExactNumericType(start, trimmedLength, true);
        }
        catch (const ErrorException& exception)
        {
            // A well-formed number with more digits (or a larger exponent) than the type holds has
            // no direction to report; anything else is not a number.
            if (exception.GetMessage().GetMessageKey() == RowOf(SupportMessage::ZIVNumericOutOfRangeError).Key())
            {
                // The two cases are told apart by message key, not by exception type, so this
                // branch depends on the parser raising exactly that message for a value it cannot
                // hold.
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
            else
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            }
            return false;
        }
        if (nullptr != out_start)
        {
            *out_start = start;
        }
        if (nullptr != out_end)
        {
            *out_end = end;
        }
        return true;
    }

    // Counts the digits as typed, not the precision of the value: leading and trailing zeros are
    // included. "-012.50e3" gives 5, for 0, 1, 2, 5 and 0.
    bool ConvertCharToExactNumericCountingDigits(const char* in_text, std::size_t in_length,
                                                 ZIVExactNumericType& out_value, IConversionListener* in_listener,
                                                 std::size_t& out_digitCount)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        // Set before the parse so that a failed conversion leaves a count of 0.
        out_digitCount = 0;
        if (!ConvertCharToExactNumeric(in_text, in_length, out_value, in_listener, &start, &end))
        {
            return false;
        }
        // The text has already been accepted as a number, so this loop need not validate it and
        // only has to tell digits from the other characters.
        for (const char* c = start; c < end; ++c)
        {
            if (('+' == *c) || ('-' == *c) || ('.' == *c))
            {
                continue;
            }
            // Stops at the exponent mark, so the exponent's own digits are not counted: "1e10"
            // gives 1, not 3.
            if ((*c < '0') || ('9' < *c))
            {
                break;
            }
            ++out_digitCount;
        }
        return true;
    }

    // Precision and scale are applied by ToSqlNumericStruct, which reports through two flags. Out
    // of range takes priority, so a value that is both too big and truncated posts only the range
    // error.
    void ConvertExactNumericToSqlNumeric(const ZIVExactNumericType& in_value, tagSQL_NUMERIC_STRUCT* out_target,
                                         std::int16_t in_precision, std::int16_t in_scale,
                                         IConversionListener* in_listener)
    {
        SQL_NUMERIC_STRUCT scratch{};
        SQL_NUMERIC_STRUCT* target = (nullptr == out_target) ? &scratch : out_target;
        bool outOfRange = false;
        bool truncated = false;
        in_value.ToSqlNumericStruct(*target, in_precision, in_scale, outOfRange, truncated);
        if (outOfRange)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoOf(in_value)));
        }
        else if (truncated)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoOf(in_value)));
        }
    }

    // Maps the storage type to the matching getter of the exact numeric; the getter reports
    // through out_outOfRange whether the value fits. The choice is made at compile time, so just
    // one branch is compiled into each instantiation.
    template <typename T>
    T GetExactNumericAs(const ZIVExactNumericType& in_value, bool& out_outOfRange)
    {
        if constexpr (std::is_same_v<T, std::int8_t>)
        {
            return in_value.GetInt8(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::uint8_t>)
        {
            return in_value.GetUInt8(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::int16_t>)
        {
            return in_value.GetInt16(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::uint16_t>)
        {
            return in_value.GetUInt16(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::int32_t>)
        {
            return in_value.GetInt32(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::uint32_t>)
        {
            return in_value.GetUInt32(out_outOfRange);
        }
        else if constexpr (std::is_same_v<T, std::int64_t>)
        {
            return in_value.GetInt64(out_outOfRange);
        }
        else
        {
            // Because the condition depends on T, it fails only when an unsupported type is
            // instantiated. It also stops a type of equal size but different identity, such as
            // long long where std::int64_t is long, from silently landing in the unsigned getter.
            static_assert(std::is_same_v<T, std::uint64_t>, "integer storages only");
            return in_value.GetUInt64(out_outOfRange);
        }
    }

    // As with ConvertCharToInteger, callers in other source files rely on these instantiations.
    template std::int8_t GetExactNumericAs<std::int8_t>(const ZIVExactNumericType&, bool&);
    template std::uint8_t GetExactNumericAs<std::uint8_t>(const ZIVExactNumericType&, bool&);
    template std::int16_t GetExactNumericAs<std::int16_t>(const ZIVExactNumericType&, bool&);
    template std::uint16_t GetExactNumericAs<std::uint16_t>(const ZIVExactNumericType&, bool&);
    template std::int32_t GetExactNumericAs<std::int32_t>(const ZIVExactNumericType&, bool&);
    template std::uint32_t GetExactNumericAs<std::uint32_t>(const ZIVExactNumericType&, bool&);
    template std::int64_t GetExactNumericAs<std::int64_t>(const ZIVExactNumericType&, bool&);
    template std::uint64_t GetExactNumericAs<std::uint64_t>(const ZIVExactNumericType&, bool&);

    // The overloads are chosen by the type of the target and keep the template itself private to
    // this file. A non-const reference allows no conversion, so the caller's variable must have
    // exactly one of these types.
    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int8_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint8_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int16_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint16_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int32_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint32_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::int64_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    bool NarrowExactNumeric(const ZIVExactNumericType& in_value, std::uint64_t& out_target,
                            IConversionListener* in_listener)
    {
        return NarrowExactNumericImpl(in_value, out_target, in_listener);
    }

    // Call this after the value has been narrowed and stored; it only reports the loss and does
    // not change the target. For 12.7 it posts a string right truncation error when in_asError is
    // set, and otherwise a fractional truncation marked as rounded down.
    void PostExactNumericFractionalTruncation(const ZIVExactNumericType& in_value, bool in_asError,
                                              IConversionListener* in_listener)
    {
        if (!in_value.HasFractionalPart())
        {
            return;
        }
        if (in_asError)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
        }
        else
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoOf(in_value)));
        }
    }

    // The length is in bytes, not characters. The lambda can capture by reference because
    // WithNarrowedText calls it before returning; the target and listener pass through unchanged,
    // so results match those for the same narrow text.
    template <typename T>
    void ConvertWCharToInteger(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                               bool in_fractionalTruncationIsError, T* out_target, IConversionListener* in_listener)
    {
        WithNarrowedText(
            in_text, in_lengthInBytes, in_encoding, in_listener,
            [&](const char* in_narrow, std::size_t in_length)
            { ConvertCharToInteger(in_narrow, in_length, in_fractionalTruncationIsError, out_target, in_listener); });
    }

    // Kept in step with the narrow instantiations above: the same eight storage types.
    template void ConvertWCharToInteger<std::int8_t>(const void*, std::int64_t, EncodingType, bool, std::int8_t*,
                                                     IConversionListener*);
    template void ConvertWCharToInteger<std::uint8_t>(const void*, std::int64_t, EncodingType, bool, std::uint8_t*,
                                                      IConversionListener*);
    template void ConvertWCharToInteger<std::int16_t>(const void*, std::int64_t, EncodingType, bool, std::int16_t*,
                                                      IConversionListener*);
    template void ConvertWCharToInteger<std::uint16_t>(const void*, std::int64_t, EncodingType, bool, std::uint16_t*,
                                                       IConversionListener*);
    template void ConvertWCharToInteger<std::int32_t>(const void*, std::int64_t, EncodingType, bool, std::int32_t*,
                                                      IConversionListener*);
    template void ConvertWCharToInteger<std::uint32_t>(const void*, std::int64_t, EncodingType, bool, std::uint32_t*,
                                                       IConversionListener*);
    template void ConvertWCharToInteger<std::int64_t>(const void*, std::int64_t, EncodingType, bool, std::int64_t*,
                                                      IConversionListener*);
    template void ConvertWCharToInteger<std::uint64_t>(const void*, std::int64_t, EncodingType, bool, std::uint64_t*,
                                                       IConversionListener*);

    // Text that cannot be narrowed posts an invalid character value, whereas blank text that does
    // narrow reaches ConvertCharToBit and posts a range error of unknown direction.
    void ConvertWCharToBit(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                           std::uint8_t* out_target, IConversionListener* in_listener)
    {
        WithNarrowedText(in_text, in_lengthInBytes, in_encoding, in_listener,
                         [&](const char* in_narrow, std::size_t in_length)
                         { ConvertCharToBit(in_narrow, in_length, out_target, in_listener); });
    }

    // The text is parsed in full before precision and scale are considered. If that fails, the
    // result has already been posted and the target is not touched.
    void ConvertCharToSqlNumeric(const char* in_text, std::size_t in_length, tagSQL_NUMERIC_STRUCT* out_target,
                                 std::int16_t in_precision, std::int16_t in_scale, IConversionListener* in_listener)
    {
        ZIVExactNumericType value;
        if (ConvertCharToExactNumeric(in_text, in_length, value, in_listener))
        {
            ConvertExactNumericToSqlNumeric(value, out_target, in_precision, in_scale, in_listener);
        }
    }

    // Adds only the narrowing step; null targets, precision and scale are dealt with further down
    // the narrow path.
    void ConvertWCharToSqlNumeric(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                                  tagSQL_NUMERIC_STRUCT* out_target, std::int16_t in_precision, std::int16_t in_scale,
                                  IConversionListener* in_listener)
    {
        WithNarrowedText(
            in_text, in_lengthInBytes, in_encoding, in_listener,
            [&](const char* in_narrow, std::size_t in_length)
            { ConvertCharToSqlNumeric(in_narrow, in_length, out_target, in_precision, in_scale, in_listener); });
    }
}
