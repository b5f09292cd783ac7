/*
 * Turns the text of one result cell into the typed value that the caller's holder asks for, or
 * into rewritten JSON when the cell is nested or repeated. Retrieve picks the conversion from the
 * holder's SQL type, and the column's service type then settles details such as scale or timestamp
 * form. Numbers and epoch times go first to quick readers that take only common forms; a false
 * from them is no error, for a more general reader then starts again from the same text. Nested
 * cells are parsed into a document, walked beside their schema and serialized again, their scalars
 * rewritten by the same conversions that plain cells use.
 */
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KDoubleValues.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/DataConversion/DSConversionUtils.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        // Both names go into the log lines only: messages from this converter appear under the
        // fetcher's class name, so search for that name when following a log.
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KParallelFetcher";
        // The number of fraction digits asked for when times and timestamps inside nested cells
        // are written as text.
        constexpr std::uint16_t MICROSECONDS = 6;

        // The comparison is case-sensitive and accepts a prefix of "true". "false" has five
        // letters and fails on length alone, and an empty text is refused first because it would
        // otherwise match as an empty prefix.
        bool IsTrueText(std::string_view in_text)
        {
            // The cell's own length of "true": "t" and "tr" read as true, as the service never sends them.
            return !in_text.empty() && (in_text.size() <= 4) &&
                   (0 == std::string_view("true").compare(0, in_text.size(), in_text));
        }

        // Whether the floating-point unit rounds to nearest, as the one-operation read below
        // requires (an application may have chosen another mode).
        bool RoundsToNearest()
        {
            // The volatile read keeps the compiler from working out the sums in advance under its
            // own rounding mode. To nearest, both sums are exactly 1. Rounding upward makes the
            // left one larger than 1, and rounding downward or toward zero makes the right one
            // smaller, so the two differ in every other mode.
            volatile float tiny = std::numeric_limits<float>::min();
            return (tiny + 1.0f) == (1.0f - tiny);
        }

        // "[-]digits[.digits][(e|E)[+|-]digits]" whose digits, without leading zeros, make an
        // integer m of at most 2^53 and whose decimal exponent k lies in -22..22: m and 10^|k| are
        // exact doubles, so the one multiplication or division is correctly rounded, the value
        // from_chars gives at several times the cost. False (out_value unspecified) for any other
        // text, which the full parser reads.
        bool ReadExactDecimal(const char* in_begin, const char* in_end, double& out_value)
        {
            // The caller must have checked that a digit follows the optional minus: an empty text
            // would pass through here as zero. Traced for "-12.50": the mantissa becomes 1250, the
            // exponent -2, and 1250 / 100 gives 12.5, which is then negated.
            const char* at = in_begin;
            const bool negative = (at < in_end) && ('-' == *at);
            at += negative ? 1 : 0;
            // Leading zeros are passed over before counting, so they do not use up the 19
            // significant digits allowed below.
            while ((at < in_end) && ('0' == *at))
            {
                ++at;
            }
            std::uint64_t mantissa = 0;
            const char* const wholeBegin = at;
            at = Support::DecimalDigits::ReadDigitRun(at, in_end, mantissa);
            // Counts the digits that went into the mantissa. The count tells later whether the
            // 64-bit mantissa could have wrapped, which its value alone cannot show.
            std::ptrdiff_t significant = at - wholeBegin;
            std::ptrdiff_t exponent = 0;
            if ((at < in_end) && ('.' == *at))
            {
                const char* const fractionBegin = ++at;
                // For "0.00012" the three zeros are skipped and only "12" counts as significant.
                // The exponent is still measured from the point, so it is -5 and the result is 12
                // / 10^5.
                if (0 == mantissa)
                {
                    // Zeros after the point and before the first digit only move the point.
                    while ((at < in_end) && ('0' == *at))
                    {
                        ++at;
                    }
                }
                const char* const digitsBegin = at;
                at = Support::DecimalDigits::ReadDigitRun(at, in_end, mantissa);
                // A point with no digit after it, as in "5.", is left to the full parser. The test
                // uses the start of the fraction, not of its significant digits, so "0.000" still
                // counts as having a fraction.
                if (at == fractionBegin)
                {
                    return false;
                }
                significant += at - digitsBegin;
                // Every fraction digit, skipped zeros included, moves the point one place. This
                // assignment comes before the written exponent is added to it.
                exponent = -(at - fractionBegin);
            }
            if ((at < in_end) && (('e' == *at) || ('E' == *at)))
            {
                ++at;
                const bool negativeExponent = (at < in_end) && ('-' == *at);
                at += ((at < in_end) && (('-' == *at) || ('+' == *at))) ? 1 : 0;
                const char* const exponentBegin = at;
                std::uint64_t written = 0;
                at = Support::DecimalDigits::ReadDigitRun(at, in_end, written);
                // At most four exponent digits keep the written number below 10000, so the cast
                // and the sum below cannot overflow. An "e" with no digits after it is refused as
                // well.
                if ((at == exponentBegin) || (at - exponentBegin > 4))
                {
                    return false;
                }
                // The written exponent adds to the one from the fraction: "1.5E3" has mantissa 15
                // and exponent -1 + 3 = 2, hence 15 * 100 = 1500.
                exponent +=
                    negativeExponent ? -static_cast<std::ptrdiff_t>(written) : static_cast<std::ptrdiff_t>(written);
            }
            constexpr std::uint64_t EXACT_MANTISSA_LIMIT = std::uint64_t{1} << 53;
            // The digit count must be tested along with the mantissa: up to 19 digits stay below
            // 10^19 and fit 64 bits, while a longer run may have wrapped to a small number that
            // would pass the limit. The rounding mode is tested last, so texts refused for another
            // reason do not pay for it.
            if ((at != in_end) || (significant > 19) || (mantissa > EXACT_MANTISSA_LIMIT) || (exponent < -22) ||
                (exponent > 22) || !RoundsToNearest())
            {
                return false;
            }
            // A negative exponent divides by the positive power instead of multiplying by a
            // negative one, because 10^-k has no exact double and would bring in a second
            // rounding.
            const double magnitude =
                (exponent < 0)
                    ? static_cast<double>(mantissa) / Support::DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[-exponent]
                    : static_cast<double>(mantissa) * Support::DecimalDigits::EXACT_DOUBLE_POWERS_OF_TEN[exponent];
            // Negating the finished magnitude keeps the sign of a zero, so "-0" gives negative
            // zero.
            out_value = negative ? -magnitude : magnitude;
            return true;
        }

        // Indexed by the number of fraction digits read: entry n is 10^(9 - n), the factor that
        // brings the digits to nine decimal places. "12.5" has one, so 125 * 10^8 = 12500000000,
        // which is 12.5 * 10^9.
        constexpr std::uint64_t FRACTION_SCALES[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                                       10000,      1000,      100,      10,      1};

        // "[-]digits[.digits]" with at most 9 fraction digits and a value that is not zero: the
        // value times 10^9 when it fits 64 bits. Digit by digit with an overflow check each: the
        // long texts that ReadPlainNumeric leaves to it.
        bool ReadPlainNumericChecked(std::string_view in_text, std::uint64_t& out_unscaled, bool& out_negative)
        {
            // Texts of 20 digits or more can still fit. Leading zeros leave the value at 0, and
            // "18446744073.709551615" has 20 digits yet gives exactly the largest 64-bit value,
            // with a scale factor of 1.
            std::size_t at = 0;
            out_negative = (at < in_text.size()) && ('-' == in_text[at]);
            at += out_negative ? 1 : 0;
            std::uint64_t value = 0;
            std::size_t wholeDigits = 0;
            for (; (at < in_text.size()) && (in_text[at] >= '0') && (in_text[at] <= '9'); ++at, ++wholeDigits)
            {
                // The multiplication and the addition are checked separately, since either one may
                // be the step that passes 64 bits. On failure both outputs are unusable and the
                // caller must parse the text another way.
                if (__builtin_mul_overflow(value, 10, &value) ||
                    __builtin_add_overflow(value, static_cast<std::uint64_t>(in_text[at] - '0'), &value))
                {
                    return false;
                }
            }
            std::size_t fractionDigits = 0;
            if ((at < in_text.size()) && ('.' == in_text[at]))
            {
                for (++at; (at < in_text.size()) && (in_text[at] >= '0') && (in_text[at] <= '9');
                     ++at, ++fractionDigits)
                {
                    // The count is tested before the digit is taken, so a tenth fraction digit
                    // refuses the text instead of being cut off, even when it is a zero.
                    if ((fractionDigits == 9) || __builtin_mul_overflow(value, 10, &value) ||
                        __builtin_add_overflow(value, static_cast<std::uint64_t>(in_text[at] - '0'), &value))
                    {
                        return false;
                    }
                }
                if (0 == fractionDigits)
                {
                    return false;
                }
            }
            // Besides trailing characters, this refuses ".5", which has no whole digit, and every
            // form of zero, so that a true result always comes with a nonzero magnitude. The
            // scaling is done last and may itself overflow.
            if ((at != in_text.size()) || (0 == wholeDigits) || (0 == value) ||
                __builtin_mul_overflow(value, FRACTION_SCALES[fractionDigits], &out_unscaled))
            {
                return false;
            }
            return true;
        }

        // ReadPlainNumericChecked's answer for every text; runs of up to 19 digits, which cannot
        // overflow before the scaling, are read eight digits at a time.
        bool ReadPlainNumeric(std::string_view in_text, std::uint64_t& out_unscaled, bool& out_negative)
        {
            // The digits of both runs go into one integer with no overflow check. That value may
            // be used only after the digit count below has shown that it cannot have wrapped.
            const char* at = in_text.data();
            const char* const end = at + in_text.size();
            out_negative = (at < end) && ('-' == *at);
            at += out_negative ? 1 : 0;
            std::uint64_t value = 0;
            const char* const wholeBegin = at;
            at = Support::DecimalDigits::ReadDigitRun(at, end, value);
            const std::size_t wholeDigits = static_cast<std::size_t>(at - wholeBegin);
            std::size_t fractionDigits = 0;
            if ((at < end) && ('.' == *at))
            {
                const char* const fractionBegin = at + 1;
                at = Support::DecimalDigits::ReadDigitRun(fractionBegin, end, value);
                fractionDigits = static_cast<std::size_t>(at - fractionBegin);
                // Form errors are settled before the length is looked at, so a malformed text is
                // refused at once and only well-formed long ones are read a second time.
                if ((0 == fractionDigits) || (fractionDigits > 9))
                {
                    return false;
                }
            }
            if ((at != end) || (0 == wholeDigits))
            {
                return false;
            }
            // Here the value may have wrapped, so it is dropped and the text is read again from
            // its start with a check on each digit.
            if (wholeDigits + fractionDigits > 19)
            {
                return ReadPlainNumericChecked(in_text, out_unscaled, out_negative);
            }
            // Nineteen digits fit, but the scaling may not: with no fraction digits the largest
            // whole number accepted is 18446744073, and 18446744074 times 10^9 no longer fits 64
            // bits.
            return (0 != value) && !__builtin_mul_overflow(value, FRACTION_SCALES[fractionDigits], &out_unscaled);
        }

        // The common case of ReadEpochMicroseconds in one pass: at most 19 significant digits, read
        // into one integer, then scaled to microseconds by a power of ten, the first dropped digit
        // rounding half up as there. The signed count of microseconds; false for any other text,
        // which the general reader takes.
        bool ReadEpochMicrosecondsFast(std::string_view in_text, std::int64_t& out_total)
        {
            // Traced for "1.705326330123456E9": 16 digits with the point after the first and
            // exponent 9, so the shift is 1 + 9 - 16 + 6 = 0 and the mantissa 1705326330123456
            // already is the count of microseconds. For "-1.5" the shift is 5, and 15 * 10^5 is
            // negated to -1500000.
            const char* at = in_text.data();
            const char* const end = at + in_text.size();
            const bool negative = (at < end) && ('-' == *at);
            at += ((at < end) && (('-' == *at) || ('+' == *at))) ? 1 : 0;
            // The whole digits, then the fraction's, eight at a time where they run that long: a
            // longer run than 19 digits wraps the mantissa, which is then not used.
            std::uint64_t mantissa = 0;
            const char* const wholeEnd = Support::DecimalDigits::ReadDigitRun(at, end, mantissa);
            // The number of digits before the point, which is also where the point stands.
            // Together with the exponent it gives the number of whole-second digits; for ".5" it
            // is 0.
            const int point = static_cast<int>(wholeEnd - at);
            int digits = point;
            at = wholeEnd;
            if ((at < end) && ('.' == *at))
            {
                const char* const fractionEnd = Support::DecimalDigits::ReadDigitRun(at + 1, end, mantissa);
                digits += static_cast<int>(fractionEnd - (at + 1));
                at = fractionEnd;
            }
            // Leading zeros count here too. More than 19 digits may have wrapped the mantissa, and
            // no digits at all means that the text is not a number.
            if ((0 == digits) || (digits > 19))
            {
                return false;
            }
            int exponent = 0;
            if ((at < end) && (('e' == *at) || ('E' == *at)))
            {
                ++at;
                const bool negativeExponent = (at < end) && ('-' == *at);
                at += ((at < end) && (('-' == *at) || ('+' == *at))) ? 1 : 0;
                // Only one or two exponent digits are read here. A longer exponent such as "E009"
                // is valid, but it is left to the general reader.
                if ((at == end) || (end - at > 2))
                {
                    return false;
                }
                for (; at < end; ++at)
                {
                    // The subtraction is unsigned, so a character below '0' wraps to a huge number
                    // and the single comparison that follows refuses it together with those above
                    // '9'.
                    const unsigned digit = static_cast<unsigned>(*at) - '0';
                    if (digit >= 10)
                    {
                        return false;
                    }
                    exponent = exponent * 10 + static_cast<int>(digit);
                }
                exponent = negativeExponent ? -exponent : exponent;
            }
            // Beyond 10^12 seconds lies no date of the service's range: the general reader refuses it.
            if ((at != end) || (exponent < -40) || (exponent > 40) || (point + exponent > 12))
            {
                return false;
            }
            // The mantissa is worth 10^shift microseconds.
            const int shift = point + exponent - digits + 6;
            // Holds the magnitude without its sign until the end, so rounding goes away from zero
            // at a half for negative times too, the same as in the general reader.
            std::uint64_t micros = 0;
            if (shift >= 0)
            {
                // Below 10^18: at most 12 whole-second digits and 6 of microseconds.
                micros = mantissa * Support::DecimalDigits::POWERS_OF_TEN[shift];
            }
            else if (-shift <= 18)
            {
                // The divisor is at least 10 here, so 5 * (divisor / 10) is exactly half of it.
                // For "0.1234567" the shift is -1: 1234567 / 10 gives 123456 with remainder 7,
                // which rounds up to 123457 microseconds.
                const std::uint64_t divisor = Support::DecimalDigits::POWERS_OF_TEN[-shift];
                micros = mantissa / divisor;
                micros += ((mantissa % divisor) >= 5 * (divisor / 10)) ? 1 : 0;
            }
            else
            {
                // The divisor would be 10^19 or more. The general reader handles such tiny values
                // by looking at digit positions, with no power of ten.
                return false;
            }
            // The cast cannot overflow: both branches above leave the magnitude at no more than
            // about 10^18, well inside the signed range.
            out_total = negative ? -static_cast<std::int64_t>(micros) : static_cast<std::int64_t>(micros);
            return true;
        }

        // Epoch seconds as the service writes them ("1.705326330123456E9", "-1.5"), read as decimal
        // digits and rounded to the microsecond: a double keeps some 16 digits, and the microseconds
        // of a far date (253402300799.999999) need 18. False when the text has another form.
        bool ReadEpochMicroseconds(std::string_view in_text, std::int64_t& out_seconds, std::int64_t& out_micros)
        {
            // The digits are kept without their point, whose place is remembered as an index that
            // the exponent then moves. Traced for "-1.5": digits "15" and point 1 give 1 second
            // and 500000 microseconds, which the sign turns into second -2 plus 500000
            // microseconds.
            std::size_t at = 0;
            const bool negative = (at < in_text.size()) && ('-' == in_text[at]);
            at += ((at < in_text.size()) && (('-' == in_text[at]) || ('+' == in_text[at]))) ? 1 : 0;
            // At most 40 digits are read: the text's digits live on the stack, not in a string per cell.
            char digits[40];
            std::size_t digitCount = 0;
            // -1 means that no point was met yet. A real index is never negative at this stage, so
            // it also serves to detect a second point.
            std::int64_t point = -1;
            for (; (at < in_text.size()) &&
                   (('.' == in_text[at]) || std::isdigit(static_cast<unsigned char>(in_text[at])));
                 ++at)
            {
                if ('.' == in_text[at])
                {
                    if (point >= 0)
                    {
                        return false;
                    }
                    point = static_cast<std::int64_t>(digitCount);
                    continue;
                }
                // The test stands before the write, so a 41st digit refuses the text instead of
                // running past the array. The caller then falls back to parsing the text as a
                // double.
                if (digitCount == sizeof(digits))
                {
                    return false;
                }
                digits[digitCount++] = in_text[at];
            }
            if (0 == digitCount)
            {
                return false;
            }
            // Without a written point it stands after the last digit: "1500" has point 4.
            point = (point < 0) ? static_cast<std::int64_t>(digitCount) : point;
            if ((at < in_text.size()) && (('e' == in_text[at]) || ('E' == in_text[at])))
            {
                int exponent = 0;
                const char* end = in_text.data() + in_text.size();
                const char* start = in_text.data() + at + 1;
                // std::from_chars accepts a leading minus but not a plus, so the plus is stepped
                // over by hand.
                start += ((start < end) && ('+' == *start)) ? 1 : 0;
                const auto [stop, error] = std::from_chars(start, end, exponent);
                if ((std::errc() != error) || (stop != end) || (exponent < -40) || (exponent > 40))
                {
                    return false;
                }
                // The point may now lie left of the first digit or right of the last: "5E-3" has
                // point -2 and "1E3" has point 4. The helper below supplies zeros for those
                // places.
                point += exponent;
                // The exponent parse has used up the rest of the text, which the check that
                // follows would otherwise take for trailing characters.
                at = in_text.size();
            }
            if ((at != in_text.size()) || (point > 12))
            {
                // Beyond 10^12 seconds lies no date of the service's range.
                return false;
            }
            // Digit i stands for 10^(point - 1 - i) seconds.
            const auto digitAt = [&](std::int64_t in_index)
            {
                // Positions outside the stored digits read as zero. So "1E3" gives 1000 seconds
                // from a single digit, and "5E-3" gives the microsecond digits 0, 0, 5, 0, 0, 0,
                // which make 5000.
                return ((in_index < 0) || (in_index >= static_cast<std::int64_t>(digitCount))) ? 0
                                                                                               : digits[in_index] - '0';
            };
            std::int64_t seconds = 0;
            // Runs at most 12 times, so the sum cannot overflow, and not at all when the point is
            // at or before the first digit.
            for (std::int64_t i = 0; i < point; ++i)
            {
                seconds = seconds * 10 + digitAt(i);
            }
            std::int64_t micros = 0;
            for (std::int64_t i = point; i < point + 6; ++i)
            {
                micros = micros * 10 + digitAt(i);
            }
            // The seventh fraction digit alone decides the rounding. It must be applied before the
            // sign is handled, because afterwards the microseconds count in the other direction.
            micros += (digitAt(point + 6) >= 5) ? 1 : 0;
            if (negative && (0 != micros))
            {
                // The fraction of a negative time counts forward from the second before it.
                seconds = -seconds - 1;
                // After rounding, micros may be exactly 1000000. For "-0.9999995" this leaves 0
                // with seconds already at -1, which is the right value with no carry.
                micros = 1000000 - micros;
            }
            else if (negative)
            {
                seconds = -seconds;
            }
            // Only a time that is not negative gets here with a full million: "0.9999995" rounds
            // to 1000000 and becomes 1 second and 0 microseconds. The results therefore always
            // have micros in 0 to 999999.
            if (micros >= 1000000)
            {
                ++seconds;
                micros -= 1000000;
            }
            out_seconds = seconds;
            out_micros = micros;
            return true;
        }

        // T is deduced from the argument and decides how many bytes are written, so a caller must
        // pass exactly the type that the holder's buffer keeps for its SQL type. This is why some
        // callers cast first.
        template <typename T>
        void Store(Support::SqlData* io_data, T in_value)
        {
            *static_cast<T*>(io_data->GetBuffer()) = in_value;
        }

        // Null stands both for a missing member and for a value that is no object, which lets the
        // walker look into JSON nulls without a test of its own; RapidJSON's FindMember requires
        // an object. The pointer leads into the document and lasts no longer than the value it was
        // found in.
        const KJsonValue* Member(const KJsonValue& in_object, const char* in_name)
        {
            if (!in_object.IsObject())
            {
                return nullptr;
            }
            const auto found = in_object.FindMember(in_name);
            return (in_object.MemberEnd() == found) ? nullptr : &found->value;
        }

        KJsonValue* Member(KJsonValue& in_object, const char* in_name)
        {
            // Casting const away is allowed here because the object came in as non-const; it only
            // saves a second copy of the lookup.
            return const_cast<KJsonValue*>(Member(static_cast<const KJsonValue&>(in_object), in_name));
        }

        // A missing mode, or one that is not a string, counts as not repeated.
        bool IsRepeated(const KJsonValue& in_schema)
        {
            const KJsonValue* mode = Member(in_schema, "mode");
            return (nullptr != mode) && mode->IsString() && (0 == std::strcmp("REPEATED", mode->GetString()));
        }

        // Walks a nested cell against its schema and rewrites every scalar in place.
        class ComplexWalker
        {
        public:
            // The allocator must be that of the document being walked, since the rewritten strings
            // become part of it. The walker keeps only references and pointers, so the converter
            // and the document must outlive it.
            ComplexWalker(const KRestCellConverter& in_converter, Support::ILogger* in_log, KJsonDocument& io_document)
                : m_converter(in_converter), m_log(in_log), m_allocator(io_document.GetAllocator())
            {
            }

            // A single struct arrives as {"v": {"f": [cells]}} and a repeated one as {"v": [{"v":
            // {"f": [cells]}}, ...]}. Elements are walked with the same schema, which still says
            // REPEATED, so in_insideRepeated is what stops each element from being taken for
            // another array.
            void Struct(const KJsonValue& in_schema, KJsonValue& io_cell, bool in_insideRepeated)
            {
                DEBUG_LOG(m_log, NS, CLASS, "RestConvertStructData", "Converting a STRUCT.");
                KJsonValue* value = Member(io_cell, "v");
                if (nullptr == value)
                {
                    return;
                }
                if (!in_insideRepeated && IsRepeated(in_schema))
                {
                    DEBUG_LOG(m_log, NS, CLASS, "RestConvertStructData",
                              "Entering REPEATED mode for arrays of STRUCTs.");
                    if (value->IsArray())
                    {
                        for (KJsonValue& element : value->GetArray())
                        {
                            Struct(in_schema, element, true);
                        }
                    }
                    return;
                }
                DEBUG_LOG(m_log, NS, CLASS, "RestConvertStructData", "Entering STRUCT mode for structs.");
                // A null struct has a "v" that is no object, so the lookup of "f" gives null and
                // the cell stays a JSON null.
                const KJsonValue* fields = Member(in_schema, "fields");
                KJsonValue* cells = Member(*value, "f");
                if ((nullptr == fields) || !fields->IsArray() || (nullptr == cells) || !cells->IsArray())
                {
                    return;
                }
                // Fields and cells are paired by position, not by name. Taking the shorter length
                // keeps both index reads in range, and cells without a field in the schema stay as
                // they came.
                const rapidjson::SizeType count = std::min(fields->Size(), cells->Size());
                for (rapidjson::SizeType i = 0; i < count; ++i)
                {
                    StructField((*fields)[i], (*cells)[i]);
                }
            }

            void StructField(const KJsonValue& in_field, KJsonValue& io_cell)
            {
                const KJsonValue* typeName = Member(in_field, "type");
                const KCVDatatype type(
                    (nullptr != typeName) && typeName->IsString() ? std::string(typeName->GetString()) : std::string());
                // Records are tested before the repeated mode because Struct deals with repetition
                // itself. In the other order an array of structs would go to PrimitiveArray, which
                // would leave its elements unconverted.
                if ((CV_RECORD == type.GetValue()) || (CV_STRUCT == type.GetValue()))
                {
                    Struct(in_field, io_cell, false);
                }
                else if (IsRepeated(in_field))
                {
                    PrimitiveArray(type, io_cell);
                }
                else
                {
                    PrimitiveValue(type, io_cell);
                }
            }

            // Each element is a cell of its own with a "v" member, as in {"v": [{"v": "1"}, {"v":
            // "2"}]}, so the scalar conversion can be applied to it directly.
            void PrimitiveArray(KCVDatatype in_type, KJsonValue& io_cell)
            {
                KJsonValue* value = Member(io_cell, "v");
                if ((nullptr == value) || !value->IsArray())
                {
                    return;
                }
                for (KJsonValue& element : value->GetArray())
                {
                    PrimitiveValue(in_type, element);
                }
            }

            void PrimitiveValue(KCVDatatype in_type, KJsonValue& io_cell)
            {
                KJsonValue* value = Member(io_cell, "v");
                // Scalars are converted only from strings. A JSON null is left alone and so stays
                // null in the output.
                if ((nullptr == value) || !value->IsString())
                {
                    return;
                }
                // This view points into the value's own storage, so it must not be used after the
                // value is overwritten at the end.
                const std::string_view text(value->GetString(), value->GetStringLength());
                std::string converted;
                switch (in_type.GetValue())
                {
                    case CV_BOOL:
                    case CV_BOOLEAN:
                        // Booleans inside nested cells are written as the strings "1" and "0", not
                        // as JSON true and false.
                        converted = IsTrueText(text) ? "1" : "0";
                        break;
                    case CV_BYTES:
                        // Base64 text becomes upper-case hexadecimal with a prefix: "/w==" is the
                        // single byte 255 and is written as "0xFF".
                        converted = "0x" + HexOf(m_converter.ToBinary(text));
                        break;
                    case CV_DATE:
                        converted = KRestCellConverter::ToDate(text).ToString();
                        break;
                    case CV_DATETIME:
                    case CV_TIMESTAMP:
                        converted = KRestCellConverter::ToTimestamp(text, in_type).ToString(MICROSECONDS, true);
                        break;
                    case CV_FLOAT:
                    case CV_FLOAT64:
                        // Passing true asks for a finished text even when the source has an
                        // exponent. With false such a value would come back empty and replace the
                        // number in the JSON.
                        converted = KRestCellConverter::ToDoubleText(text, true);
                        break;
                    case CV_NUMERIC:
                    case CV_BIGNUMERIC:
                        converted = KRestCellConverter::ToNumeric(in_type, text).ToString();
                        break;
                    case CV_TIME:
                        converted = Support::ZIVTime(text.data(), text.size(), true).ToString(MICROSECONDS, true);
                        break;
                    case CV_INVALID:
                    case CV_INT64:
                    case CV_INTEGER:
                    case CV_STRING:
                    case CV_GEOGRAPHY:
                    case CV_INTERVAL:
                    case CV_JSON:
                    case CV_ARRAY:
                    case CV_RECORD:
                    case CV_STRUCT:
                        // Texts of these types are kept as they came: returning here skips the
                        // write below, which would otherwise store an empty string over the value.
                        return;
                }
                // Giving the allocator makes RapidJSON copy the characters into the document.
                // Without the copy the value would point at a local string that is gone when this
                // method returns.
                value->SetString(converted.data(), static_cast<rapidjson::SizeType>(converted.size()), m_allocator);
            }

        private:
            static std::string HexOf(const std::string& in_bytes)
            {
                static constexpr char DIGITS[] = "0123456789ABCDEF";
                std::string hex;
                hex.reserve(in_bytes.size() * 2);
                for (const char byte : in_bytes)
                {
                    hex += DIGITS[(static_cast<unsigned char>(byte) >> 4) & 0xF];
                    hex += DIGITS[static_cast<unsigned char>(byte) & 0xF];
                }
                return hex;
            }

            const KRestCellConverter& m_converter;
            Support::ILogger* m_log;
            KJsonDocument::AllocatorType& m_allocator;
        };
    }

    template <typename T>
    T KRestCellConverter::ParseInteger(std::string_view in_text)
    {
        // The text is parsed once at full width, so the common case needs no parser per type. With
        // T as std::int16_t, 40000 parses here, fails the range test and is handed to the 16-bit
        // parser for its error.
        const std::int64_t value = Support::NumberConverter::ConvertStringToInt64(in_text.data(), in_text.size(), true);
        if ((value < std::numeric_limits<T>::min()) || (value > std::numeric_limits<T>::max()))
        {
            // The narrower holder's own parse raises its range error.
            if constexpr (std::is_same_v<T, std::int32_t>)
            {
                return Support::NumberConverter::ConvertStringToInt32(in_text.data(), in_text.size(), true);
            }
            else if constexpr (std::is_same_v<T, std::int16_t>)
            {
                return Support::NumberConverter::ConvertStringToInt16(in_text.data(), in_text.size(), true);
            }
            else
            {
                return Support::NumberConverter::ConvertStringToInt8(in_text.data(), in_text.size(), true);
            }
        }
        return static_cast<T>(value);
    }

    // The template's body is in this source file, so other files can link only against the three
    // types instantiated here. The last branch above takes whatever is neither 32 nor 16 bits wide
    // as 8-bit, so a further type would need a branch as well as an instantiation.
    template std::int32_t KRestCellConverter::ParseInteger<std::int32_t>(std::string_view);
    template std::int16_t KRestCellConverter::ParseInteger<std::int16_t>(std::string_view);
    template std::int8_t KRestCellConverter::ParseInteger<std::int8_t>(std::string_view);

    KRestCellConverter::KRestCellConverter(Support::ILogger* in_log)
        : m_log(in_log), m_codec(0, std::string(), std::string(), std::string())
    {
    }

    // A null in_cell is an SQL NULL, which differs from an empty text. The offset and the maximum
    // size matter only for character and binary targets, whose output helpers supply the return
    // value; fixed-size values are written whole in one call and return false.
    bool KRestCellConverter::Retrieve(const std::string_view* in_cell, const KResultColumnInfo& in_column,
                                      const std::string& in_schema, Support::SqlData* io_data, std::uint64_t in_offset,
                                      std::int64_t in_maxSize)
    {
        if (nullptr == in_cell)
        {
            io_data->SetNull(true);
            return false;
        }
        // Clears the mark that an earlier null cell may have left when the same holder is used for
        // row after row.
        io_data->SetNull(false);
        const std::string_view text = *in_cell;
        const std::int64_t offset = static_cast<std::int64_t>(in_offset);
        switch (io_data->GetMetadata()->GetZIVType())
        {
            case Support::ZIV_SQL_CHAR:
            case Support::ZIV_SQL_VARCHAR:
            case Support::ZIV_SQL_LONGVARCHAR:
            case Support::ZIV_SQL_WCHAR:
            case Support::ZIV_SQL_WVARCHAR:
            case Support::ZIV_SQL_WLONGVARCHAR:
                if (in_column.isComplex || in_column.isRepeated)
                {
                    // The conversion is done again at each call, also when a long value is read in
                    // pieces. The offset counts bytes of the converted JSON, whose length differs
                    // from the raw cell's, so it can be applied only afterwards.
                    const std::string json = ConvertComplex(text, in_column, in_schema);
                    return DSI::DSITypeUtilities::OutputConvertedStringData(
                        json.data(), static_cast<std::int64_t>(json.size()), Support::ENC_UTF8, io_data, offset,
                        in_maxSize);
                }
                return DSI::DSITypeUtilities::OutputConvertedStringData(text.data(),
                                                                        static_cast<std::int64_t>(text.size()),
                                                                        Support::ENC_UTF8, io_data, offset, in_maxSize);
            case Support::ZIV_SQL_NUMERIC:
            case Support::ZIV_SQL_DECIMAL:
                // The column's service type is passed because the holder's SQL type alone does not
                // tell which precision and scale the value must be adjusted to.
                Store(io_data, ToNumeric(in_column.dataType, text));
                return false;
            case Support::ZIV_SQL_SBIGINT:
                Store(io_data, Support::NumberConverter::ConvertStringToInt64(text.data(), text.size(), true));
                return false;
            case Support::ZIV_SQL_SINTEGER:
                Store(io_data, ParseInteger<std::int32_t>(text));
                return false;
            case Support::ZIV_SQL_SSMALLINT:
                Store(io_data, ParseInteger<std::int16_t>(text));
                return false;
            case Support::ZIV_SQL_STINYINT:
                Store(io_data, ParseInteger<std::int8_t>(text));
                return false;
            case Support::ZIV_SQL_DOUBLE:
            case Support::ZIV_SQL_FLOAT:
            {
                // The value is stored for every holder, and one that can also carry text gets the
                // service's own digits, so "12.0" is kept as "12". For a text with an exponent an
                // empty source text is set, which also replaces the one of an earlier row.
                Store(io_data, ToDouble(text));
                if (auto* const holder = dynamic_cast<KDoubleSqlData*>(io_data))
                {
                    holder->SetSourceText(ToDoubleText(text, false));
                }
                return false;
            }
            case Support::ZIV_SQL_TYPE_DATE:
                Store(io_data, ToDate(text));
                return false;
            case Support::ZIV_SQL_TYPE_TIME:
                Store(io_data, Support::ZIVTime(text.data(), text.size(), true));
                return false;
            case Support::ZIV_SQL_TYPE_TIMESTAMP:
                Store(io_data, ToTimestamp(text, in_column.dataType));
                return false;
            case Support::ZIV_SQL_BIT:
                // The cast makes Store write a single byte; a plain int would write past a
                // one-byte buffer.
                Store(io_data, static_cast<std::uint8_t>(IsTrueText(text) ? 1 : 0));
                return false;
            case Support::ZIV_SQL_BINARY:
            case Support::ZIV_SQL_VARBINARY:
            case Support::ZIV_SQL_LONGVARBINARY:
                // The cell is decoded first, so the offset counts decoded bytes, not Base64
                // characters.
                return DSI::DSITypeUtilities::OutputBinaryData(ToBinary(text), io_data, offset, in_maxSize);
            default:
                DROVO_THROW(Support::MakeError(KMessage::UnknownType, {io_data->GetMetadata()->GetTypeName()}));
        }
    }

    double KRestCellConverter::ToDouble(std::string_view in_text)
    {
        // A plain decimal text is parsed exactly by from_chars, which is what the correctly
        // rounded parser gives at a fraction of its cost. Signs, words ("Infinity", "NaN"), values
        // out of range and the other parsing mode take the shared parser.
        const char* const begin = in_text.data();
        const char* const end = begin + in_text.size();
        const char* const digits = ((begin != end) && ('-' == *begin)) ? begin + 1 : begin;
        // The test for a digit is needed because std::from_chars would itself accept words such as
        // "inf" and "nan", which are meant to go to the shared parser.
        if ((digits != end) && (*digits >= '0') && (*digits <= '9') &&
            Support::RealNumberConverter::UseCorrectlyRoundedStringToDouble())
        {
            double value = 0.0;
            // The cheapest reader goes first. When it refuses, value may hold anything, but it is
            // returned below only after from_chars has filled it.
            if (ReadExactDecimal(begin, end, value))
            {
                return value;
            }
            const std::from_chars_result parsed = std::from_chars(begin, end, value);
            // The whole text must have been used: for "12x" from_chars succeeds but stops after
            // two characters, and the shared parser then decides what to do with it. "1e999" gets
            // there through its range error.
            if ((std::errc() == parsed.ec) && (end == parsed.ptr))
            {
                return value;
            }
        }
        return Support::RealNumberConverter::ConvertStringToDouble(in_text.data(), in_text.size(), true);
    }

    std::string KRestCellConverter::ToDoubleText(std::string_view in_text, bool in_complex)
    {
        std::string out(in_text);
        // Looking for an "e" is enough to find an exponent: "Infinity" and "NaN" contain none and
        // pass through unchanged.
        if (std::string_view::npos != in_text.find_first_of("Ee"))
        {
            if (!in_complex)
            {
                // The holder formats the value itself.
                return std::string();
            }
            out = Support::RealNumberConverter::ConvertDoubleToString(
                Support::RealNumberConverter::ConvertStringToDouble(in_text.data(), in_text.size(), true));
        }
        // Only a final ".0" is cut, also from a text that was just reformatted: "3.0" becomes "3",
        // while "10.00" ends in "00" and stays as it is.
        if ((out.size() >= 2) && (0 == out.compare(out.size() - 2, 2, ".0")))
        {
            out.resize(out.size() - 2);
        }
        return out;
    }

    Support::ZIVExactNumericType KRestCellConverter::ToNumeric(KCVDatatype in_type, std::string_view in_text)
    {
        if (CV_BIGNUMERIC != in_type.GetValue())
        {
            // The service's usual NUMERIC text, "[-]digits[.digits]" with at most nine fraction
            // digits, is read once straight into the unscaled value at scale 9; any other text
            // (an exponent, a zero, a value beyond 64 bits) takes the exact numeric's own parser.
            std::uint64_t unscaled = 0;
            bool negative = false;
            // A false here costs only the attempt. The text itself is untouched and is read from
            // its start by the exact parser below.
            if (ReadPlainNumeric(in_text, unscaled, negative))
            {
                // Straight from the words of the magnitude (never zero here).
                const std::uint32_t words[2] = {static_cast<std::uint32_t>(unscaled),
                                                static_cast<std::uint32_t>(unscaled >> 32)};
                // The low word comes first: "12.5" is 12500000000 unscaled, which splits into low
                // word 3910065408 and high word 2. The sign travels separately, so the words
                // always hold the magnitude.
                return Support::ZIVExactNumericType(words, 2, std::int16_t{9},
                                                    static_cast<std::int16_t>(negative ? -1 : 1));
            }
        }
        Support::ZIVExactNumericType value(in_text.data(), in_text.size(), true);
        if (CV_BIGNUMERIC == in_type.GetValue())
        {
            value.Adjust(77, 38);
        }
        else
        {
            // Brings the parsed value to scale 9, the same as the quick road above produces, so
            // the result's scale does not depend on how the text was written.
            value.Adjust(38, 9);
        }
        return value;
    }

    Support::ZIVTimestamp KRestCellConverter::ToTimestamp(std::string_view in_text, KCVDatatype in_type)
    {
        if (CV_TIMESTAMP == in_type.GetValue())
        {
            std::int64_t wholeSeconds = 0;
            std::int64_t micros = 0;
            std::int64_t fraction = 0;
            std::int64_t total = 0;
            // Three readers are tried from quickest to most tolerant, and each leaves whole
            // seconds rounded down plus a fraction of a second that is not negative. The date
            // arithmetic below relies on that form.
            if (ReadEpochMicrosecondsFast(in_text, total))
            {
                wholeSeconds = total / 1000000;
                micros = total % 1000000;
                // C++ division rounds toward zero, so a negative total needs a correction:
                // -1500000 gives -1 and -500000, which become second -2 and 500000 microseconds.
                if (micros < 0)
                {
                    micros += 1000000;
                    --wholeSeconds;
                }
                fraction = micros * 1000;
            }
            else if (ReadEpochMicroseconds(in_text, wholeSeconds, micros))
            {
                fraction = micros * 1000;
            }
            else
            {
                // Last resort for texts that neither digit reader takes, such as one with more
                // than 40 digits; a double's precision has to do here.
                const double seconds =
                    Support::RealNumberConverter::ConvertStringToDouble(in_text.data(), in_text.size(), true);
                const double whole = std::floor(seconds);
                wholeSeconds = static_cast<std::int64_t>(whole);
                // Adding 500 nanoseconds and then dropping what is left over a whole microsecond
                // rounds to the nearest one. The sum may reach a full second, which is carried
                // further down.
                fraction = static_cast<std::int64_t>((seconds - whole) * 1e9) + 500;
                fraction -= fraction % 1000;
            }
            std::int64_t days = wholeSeconds / 86400;
            std::int64_t secondOfDay = wholeSeconds % 86400;
            // Rounds the day down in the same way: second -2 gives day 0 and -2, corrected to day
            // -1 and second 86398, which is 23:59:58 on 31 December 1969.
            if (secondOfDay < 0)
            {
                secondOfDay += 86400;
                --days;
            }
            if (fraction >= 1000000000)
            {
                // 0.9999995 s and above round up into the next second.
                fraction -= 1000000000;
                // The extra second may complete the day, so the carry has to go on into the date.
                if (++secondOfDay == 86400)
                {
                    secondOfDay = 0;
                    ++days;
                }
            }
            if ((fraction >= 0) && (fraction < 1000000000))
            {
                // A calendar date of the years 1 to 9999 and a time of day made from a second of
                // the day are valid by construction: the checking constructor would only repeat it.
                const Support::ZIVTimestamp timestamp = DriverSupport::DSConversionUtils::TimestampOfDay(
                    days, secondOfDay, static_cast<std::uint32_t>(fraction));
                // The year can be judged only after the day count was turned into a date. Any
                // other year goes on to the checking constructor below with the same fields.
                if ((timestamp.Year >= 1) && (timestamp.Year <= 9999))
                {
                    return timestamp;
                }
            }
            Support::ZIVDate date;
            DriverSupport::DSConversionUtils::DaysToCivilDate(days, date);
            return Support::ZIVTimestamp(
                date.Year, date.Month, date.Day, static_cast<std::uint16_t>(secondOfDay / 3600),
                static_cast<std::uint16_t>((secondOfDay / 60) % 60), static_cast<std::uint16_t>(secondOfDay % 60),
                static_cast<std::uint32_t>(fraction));
        }
        // The component reader walks a C string, and a string_view does not promise a terminating
        // null, so the text is copied first.
        const std::string text(in_text);
        const char* cursor = text.c_str();
        std::size_t consumed = 0;
        // Filled in the order year, month, day, hour, minute, second. The reader moves the cursor
        // and the consumed count on together, so the fields must be read in exactly this sequence.
        std::uint16_t fields[6] = {};
        for (std::uint16_t& field : fields)
        {
            ReadDateTimeComponent(cursor, consumed, field);
        }
        std::uint32_t fraction = 0;
        if (consumed < text.size())
        {
            // n fraction digits are worth 10^(9 - n) nanoseconds each: ".5" is half a second.
            std::size_t count = 0;
            // Reading at text.size() is defined for std::string and gives a null character, which
            // is no digit, so the loop also ends at the end of the text. Digits after the ninth
            // are ignored.
            while ((count < 9) && std::isdigit(static_cast<unsigned char>(text[consumed + count])))
            {
                ++count;
            }
            fraction = Support::NumberConverter::ConvertStringToUInt32(text.c_str() + consumed, count, true);
            // Each missing digit multiplies by ten: "5" is multiplied eight times to 500000000
            // nanoseconds, and "123456" three times to 123456000.
            for (std::size_t scale = count; scale < 9; ++scale)
            {
                fraction *= 10u;
            }
        }
        return Support::ZIVTimestamp(static_cast<std::int16_t>(fields[0]), fields[1], fields[2], fields[3], fields[4],
                                     fields[5], fraction);
    }

    Support::ZIVDate KRestCellConverter::ToDate(std::string_view in_text)
    {
        // The strict parser gets every text first, so the usual date needs no copy. The component
        // reader is a second try for short texts only.
        try
        {
            return Support::ZIVDate(in_text.data(), in_text.size(), true);
        }
        catch (const Support::ErrorException& e)
        {
            // Only a text shorter than the ten characters of YYYY-MM-DD, refused for its format,
            // gets the second try. Any other error, such as one about the date's value, goes on to
            // the caller unchanged.
            if ((in_text.size() >= 10) || (u"InvalidDateFormat" != e.GetMessageKeyOrText()))
            {
                throw;
            }
        }
        const std::string text(in_text);
        const char* cursor = text.c_str();
        std::size_t consumed = 0;
        std::uint16_t year = 0;
        std::uint16_t month = 0;
        std::uint16_t day = 0;
        // The three calls share the cursor and the count, so their order has to follow the order
        // of the parts in the text.
        ReadDateTimeComponent(cursor, consumed, year);
        ReadDateTimeComponent(cursor, consumed, month);
        ReadDateTimeComponent(cursor, consumed, day);
        Support::ZIVDate date;
        date.Year = static_cast<std::int16_t>(year);
        date.Month = month;
        date.Day = day;
        return date;
    }

    std::string KRestCellConverter::ToBinary(std::string_view in_text) const
    {
        return m_codec.DecodeBase64(std::string(in_text));
    }

    std::string KRestCellConverter::ConvertComplex(std::string_view in_cell, const KResultColumnInfo& in_column,
                                                   const std::string& in_schema) const
    {
        KJsonDocument cell;
        // The length is passed along because the cell's view has no terminating null to stop the
        // parser.
        cell.Parse(in_cell.data(), in_cell.size());
        if (cell.HasParseError())
        {
            const std::string text =
                std::string("Error parsing ") + (in_column.isRepeated ? "repeated" : "nested") + " data.";
            DROVO_THROW(KJSONParsingFailedGeneralException(text.c_str()));
        }
        // The walker takes its allocator from this document, so the converted strings live exactly
        // as long as the cell that is serialized below.
        ComplexWalker walker(*this, m_log, cell);
        KJsonDocument schema;
        schema.Parse(in_schema.data(), in_schema.size());
        // A parse failure is not an error here but the way to tell the two kinds of schema apart:
        // a record's schema is a JSON object, while a bare type name such as INT64 is not valid
        // JSON.
        if (!schema.HasParseError() && schema.IsObject())
        {
            walker.Struct(schema, cell, false);
        }
        else
        {
            // A bare type name is handled as the element type of a repeated scalar. If the cell's
            // "v" is not an array, nothing is changed and the cell is written out as it was
            // parsed.
            walker.PrimitiveArray(KCVDatatype(in_schema), cell);
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // Only scalar strings were replaced, so the output keeps the service's own "v" and "f"
        // wrapping. It must be written after the walk, since the buffer does not follow later
        // changes to the document.
        cell.Accept(writer);
        INFO_LOG(m_log, NS, CLASS, "RetrieveDataFromCell", "JSON of complex data (after conversion): %s",
                 buffer.GetString());
        return std::string(buffer.GetString(), buffer.GetSize());
    }
}
