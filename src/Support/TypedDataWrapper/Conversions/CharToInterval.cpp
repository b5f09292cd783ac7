/*
 * Turns interval text, narrow or wide, into a C interval structure and reports the outcome to a
 * conversion listener. Both functor families end in ConvertCharToInterval, wide text being
 * narrowed to bytes first. It looks up the layout and literal kind of the C type, zeroes the
 * target and hands over to one of three converters: year-month, day-time with seconds, or day-time
 * without. Each converter parses the text, folds it into the target's fields, checks the leading
 * field and writes the structure; early returns that write nothing rely on the zeroing. A functor
 * keeps one parser facade for all its calls, while direct callers may pass none and get a
 * temporary one.
 */
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"

#include "Support/IntervalParser/IntervalData.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        // Text can't supply more than nine digits in a field, but folding can pass this limit:
        // "999999999 24:00" into DAY carries to 1000000000 days.
        constexpr std::uint64_t MAX_LEADING_FIELD = 999999999;
        // Nine digits keep a fraction below 1000000000, so it fits in 32 bits.
        constexpr std::int32_t MAX_FRACTION_DIGITS = 9;

        // The literal kind of each C interval type, indexed by C type - ZIV_C_INTERVAL_DAY.
        constexpr std::array<std::int32_t, 13> KIND_OF_C_TYPE = {
            INTERVAL_QUALIFIER_DAY,
            INTERVAL_QUALIFIER_DAY_TO_HOUR,
            INTERVAL_QUALIFIER_DAY_TO_MINUTE,
            INTERVAL_QUALIFIER_DAY_TO_SECOND,
            INTERVAL_QUALIFIER_HOUR,
            INTERVAL_QUALIFIER_HOUR_TO_MINUTE,
            INTERVAL_QUALIFIER_HOUR_TO_SECOND,
            INTERVAL_QUALIFIER_MINUTE,
            INTERVAL_QUALIFIER_MINUTE_TO_SECOND,
            INTERVAL_QUALIFIER_MONTH,
            INTERVAL_QUALIFIER_SECOND,
            INTERVAL_QUALIFIER_YEAR,
            INTERVAL_QUALIFIER_YEAR_TO_MONTH,
        };
        // This proves only the number of entries. Their order must still follow the C type
        // constants, because the array is indexed by the distance from ZIV_C_INTERVAL_DAY.
        static_assert(KIND_OF_C_TYPE.size() == ZIV_C_INTERVAL_YEAR_TO_MONTH - ZIV_C_INTERVAL_DAY + 1);

        // The sign picks the code, which PostIntervalResult later turns into a "too small" or "too
        // large" overflow.
        std::int32_t OverflowCode(bool in_isNegative)
        {
            return in_isNegative ? INTERVAL_TEXT_LEADING_OVERFLOW_NEGATIVE : INTERVAL_TEXT_LEADING_OVERFLOW;
        }

        // Dropping digits moves a value towards zero, so the two signs need different codes: -1.7
        // cut to -1 has gone up, 1.7 cut to 1 has gone down.
        std::int32_t TruncationCode(bool in_isNegative)
        {
            return in_isNegative ? INTERVAL_TEXT_TRUNCATED_NEGATIVE : INTERVAL_TEXT_TRUNCATED;
        }

        // Narrows the 64-bit fields used for folding to the 32-bit ones of WriteCInterval. A
        // leading field that CheckLeading did not find out of range is at most 999999999 and
        // survives the cast unchanged. Passing {} as in_fields writes four zero fields.
        void WriteFields(CIntervalStruct& out_target, const CIntervalLayout& in_layout,
                         const std::uint64_t (&in_fields)[4], std::uint32_t in_fraction, bool in_isNegative)
        {
            std::uint32_t fields[4] = {};
            for (std::size_t i = 0; i < 4; ++i)
            {
                fields[i] = static_cast<std::uint32_t>(in_fields[i]);
            }
            WriteCInterval(out_target, in_layout, fields, in_fraction, in_isNegative);
        }

        // Brings all fields to one unit, so that SplitIntoFields can carry them into any day-time
        // layout. The factors are widened first because a 32-bit product would already wrap at
        // 49711 days; 999999999 days are about 8.6e13 seconds, far inside 64 bits. The fraction is
        // left out and handled by the callers.
        std::uint64_t TotalSeconds(const DayTimeIntervalFields& in_fields)
        {
            return std::uint64_t{in_fields.Day} * 86400 + std::uint64_t{in_fields.Hour} * 3600 +
                   std::uint64_t{in_fields.Minute} * 60 + in_fields.Second;
        }

        // The leading-field checks every core makes, in order: the field beyond what an interval
        // holds, beyond the literal's own precision, beyond the target's. Returns true after
        // posting; in_literalPostsResult chooses the literal check's report.
        enum class LeadingCheck
        {
            FITS,
            // Above MAX_LEADING_FIELD; the precisions are not looked at in this case.
            OUT_OF_RANGE,
            // More digits than the precision stated in the literal itself, as with three digits
            // under a stated precision of 2.
            BEYOND_LITERAL,
            // Within the literal's own precision, or without one, but more digits than the
            // caller's leading precision allows.
            BEYOND_TARGET
        };

        // Takes the leading field after folding, not as typed: "5 0" into HOUR is tested as 120,
        // three digits, and fails a target precision of 2. The first failing test wins, and the
        // converters treat the results differently, so the order of the tests decides what is
        // posted and written.
        LeadingCheck CheckLeading(std::uint64_t in_leading, bool in_hasLiteralPrecision,
                                  std::int32_t in_literalPrecision, std::uint64_t in_targetPrecision)
        {
            if (in_leading > MAX_LEADING_FIELD)
            {
                return LeadingCheck::OUT_OF_RANGE;
            }
            const std::uint8_t digits = CountDecimalDigits(in_leading);
            // Bare text has no precision of its own, so this test applies only when the literal
            // stated one.
            if (in_hasLiteralPrecision && (static_cast<std::int32_t>(digits) > in_literalPrecision))
            {
                return LeadingCheck::BEYOND_LITERAL;
            }
            if (digits > in_targetPrecision)
            {
                return LeadingCheck::BEYOND_TARGET;
            }
            return LeadingCheck::FITS;
        }

        // Serves the day-time targets whose last field is above seconds. Everything below that
        // field, the fraction included, is dropped with a truncation report: "25:30" into HOUR
        // gives 25 and reports the lost 1800 seconds.
        void ConvertDayTimeWithoutSeconds(const CIntervalLayout& in_layout, std::int32_t in_kind, const char* in_text,
                                          std::size_t in_length, CIntervalStruct& out_target,
                                          std::uint64_t in_leadingPrecision, IConversionListener* in_listener,
                                          IntervalParserFacade& io_facade)
        {
            DayTimeIntervalFields fields;
            // The fractional precision is 0 because only a zero or non-zero fraction matters here,
            // not its scale.
            const std::int32_t code = ParseDayTimeIntervalText(in_text, in_length, fields, in_kind, io_facade, 0);
            if (INTERVAL_TEXT_OK != code)
            {
                PostIntervalResult(code, in_listener);
                // After a failed parse the structure still gets its type and sign, with zero
                // fields.
                WriteFields(out_target, in_layout, {}, 0, fields.IsNegative);
                return;
            }
            // Bare text need not have the shape of the target: "1 12:00:00" into HOUR is 129600
            // seconds and becomes 36 hours.
            const SplitInterval split = SplitIntoFields(in_layout, TotalSeconds(fields));
            const bool isNegative = fields.IsNegative;
            switch (CheckLeading(split.Fields[in_layout.FirstField], fields.HasLeadingPrecision,
                                 fields.LeadingPrecision, in_leadingPrecision))
            {
                case LeadingCheck::OUT_OF_RANGE:
                case LeadingCheck::BEYOND_TARGET:
                    // Nothing is written in these two cases, so the target stays as
                    // ConvertCharToInterval zeroed it.
                    PostLeadingPrecisionOverflow(OverflowCode(isNegative), in_listener);
                    return;
                case LeadingCheck::BEYOND_LITERAL:
                    PostIntervalResult(OverflowCode(isNegative), in_listener);
                    // Exceeding only the literal's own precision still delivers the folded fields
                    // along with the overflow.
                    WriteFields(out_target, in_layout, split.Fields, 0, isNegative);
                    return;
                case LeadingCheck::FITS:
                    break;
            }
            // Truncation is tested after the leading field, so a value that overflows posts the
            // overflow alone.
            if ((0 != split.Remainder) || (0 != fields.Fraction))
            {
                PostIntervalResult(TruncationCode(isNegative), in_listener);
            }
            WriteFields(out_target, in_layout, split.Fields, 0, isNegative);
        }

        // Serves the four targets that end in seconds. It differs from the converter without
        // seconds in keeping the fraction, scaled to the target's precision, and in writing
        // nothing at all after a failed parse or a leading-field overflow.
        void ConvertDayTimeWithSeconds(const CIntervalLayout& in_layout, std::int32_t in_kind, const char* in_text,
                                       std::size_t in_length, CIntervalStruct& out_target,
                                       std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,
                                       IConversionListener* in_listener, IntervalParserFacade& io_facade)
        {
            // A negative precision counts as 0 and one above nine as 9, which bounds every power
            // of ten used below.
            const std::int32_t targetPrecision =
                std::clamp<std::int32_t>(in_fractionalPrecision, 0, MAX_FRACTION_DIGITS);
            DayTimeIntervalFields fields;
            // The parser pads a short fraction to this precision unless the literal states its
            // own. Longer fractions come back with all their digits, so the cuts below can see
            // what is lost.
            const std::int32_t code = ParseDayTimeIntervalText(in_text, in_length, fields, in_kind, io_facade,
                                                               static_cast<std::int16_t>(targetPrecision));
            if (INTERVAL_TEXT_OK != code)
            {
                PostIntervalResult(code, in_listener);
                return;
            }
            const SplitInterval split = SplitIntoFields(in_layout, TotalSeconds(fields));
            const bool isNegative = fields.IsNegative;

            // The fraction is read as fraction / 10^scale seconds, and the two must change
            // together: 500 at scale 3 is half a second.
            std::uint32_t fraction = fields.Fraction;
            std::int32_t scale = fields.FractionScale;
            bool truncated = false;
            // Cuts the fraction to in_digits digits; dropping non-zero digits is a truncation.
            const auto cutFraction = [&](std::int32_t in_digits)
            {
                if (scale > in_digits)
                {
                    // For 123456 at scale 6 cut to 3 digits, the divisor is 1000: the remainder
                    // 456 marks a truncation and 123 stays. With 120000 the remainder is 0 and
                    // nothing is reported.
                    const std::uint64_t divisor = drovo_pow10(scale - in_digits);
                    // The earlier result is kept, so a loss in the first cut is not forgotten when
                    // the second one drops only zeros.
                    truncated = truncated || (0 != fraction % divisor);
                    fraction = static_cast<std::uint32_t>(fraction / divisor);
                    scale = in_digits;
                }
            };

            const LeadingCheck leading = CheckLeading(split.Fields[in_layout.FirstField], fields.HasLeadingPrecision,
                                                      fields.LeadingPrecision, in_leadingPrecision);
            // Unlike in the other two converters, a field beyond the literal's precision writes no
            // fields here.
            if ((LeadingCheck::OUT_OF_RANGE == leading) || (LeadingCheck::BEYOND_LITERAL == leading))
            {
                PostIntervalResult(OverflowCode(isNegative), in_listener);
                return;
            }
            if (fields.HasFractionalPrecision)
            {
                // The literal's precision is applied before the target's. A fraction of .127 with
                // a literal precision of 2 becomes 12 at scale 2 and counts as truncated, even if
                // the target could hold all three digits.
                cutFraction(std::clamp<std::int32_t>(fields.FractionalPrecision, 0, MAX_FRACTION_DIGITS));
            }
            if (LeadingCheck::BEYOND_TARGET == leading)
            {
                PostLeadingPrecisionOverflow(OverflowCode(isNegative), in_listener);
                return;
            }
            cutFraction(targetPrecision);
            if (scale < targetPrecision)
            {
                // Pads a fraction that is shorter than the target wants: 12 at scale 2 for a
                // target precision of 6 is multiplied by 10000 to 120000. The product stays below
                // 10^targetPrecision, so the cast loses nothing.
                fraction = static_cast<std::uint32_t>(fraction * drovo_pow10(targetPrecision - scale));
            }
            // Posted once, after both cuts, however many digits they dropped; the value is still
            // written.
            if (truncated)
            {
                PostIntervalResult(TruncationCode(isNegative), in_listener);
            }
            WriteFields(out_target, in_layout, split.Fields, fraction, isNegative);
        }

        // Folds years and months, which have no fixed length in days and so never pass through
        // TotalSeconds. In the folded array, index 0 holds years and index 1 months, the positions
        // that in_layout.FirstField selects from.
        void ConvertYearMonth(const CIntervalLayout& in_layout, std::int32_t in_kind, const char* in_text,
                              std::size_t in_length, CIntervalStruct& out_target, std::uint64_t in_leadingPrecision,
                              IConversionListener* in_listener, IntervalParserFacade& io_facade)
        {
            YearMonthIntervalFields fields;
            const std::int32_t code = ParseYearMonthIntervalText(in_text, in_length, fields, in_kind, io_facade);
            // Computed in 64 bits so that a huge year count reaches CheckLeading intact: 999999999
            // years are 11999999988 months, which would wrap in 32 bits.
            const std::uint64_t months = std::uint64_t{fields.First} * 12 + fields.Month;
            std::uint64_t folded[4] = {};
            std::uint64_t dropped = 0;
            if (INTERVAL_QUALIFIER_MONTH == in_kind)
            {
                // A lone number already means months for this target, while "2-3" is two years and
                // three months, 27 in all.
                folded[1] = fields.IsSingleNumber ? fields.First : months;
            }
            else
            {
                folded[0] = fields.First;
                if (INTERVAL_QUALIFIER_YEAR_TO_MONTH == in_kind)
                {
                    folded[1] = fields.Month;
                }
                else
                {
                    // A YEAR target has no place for months, so "2-3" gives 2 and the 3 is
                    // reported as truncated.
                    dropped = fields.Month;
                }
            }
            const bool isNegative = fields.IsNegative;
            // The check comes after the folding because this path writes the folded fields too.
            if (INTERVAL_TEXT_OK != code)
            {
                PostIntervalResult(code, in_listener);
                WriteFields(out_target, in_layout, folded, 0, isNegative);
                return;
            }
            switch (CheckLeading(folded[in_layout.FirstField], fields.HasLeadingPrecision, fields.LeadingPrecision,
                                 in_leadingPrecision))
            {
                case LeadingCheck::OUT_OF_RANGE:
                case LeadingCheck::BEYOND_TARGET:
                    // The structure stays zeroed, as in the day-time converter without seconds.
                    PostLeadingPrecisionOverflow(OverflowCode(isNegative), in_listener);
                    return;
                case LeadingCheck::BEYOND_LITERAL:
                    PostIntervalResult(OverflowCode(isNegative), in_listener);
                    // The folded value is kept when only the literal's own precision was exceeded.
                    WriteFields(out_target, in_layout, folded, 0, isNegative);
                    return;
                case LeadingCheck::FITS:
                    break;
            }
            if (0 != dropped)
            {
                PostIntervalResult(TruncationCode(isNegative), in_listener);
            }
            WriteFields(out_target, in_layout, folded, 0, isNegative);
        }
    }

    // Maps a parser or converter code to one listener call. Codes without a case, INTERVAL_TEXT_OK
    // among them, post nothing, so callers may pass a result on unexamined. The listener must not
    // be null for a code that posts.
    void PostIntervalResult(std::int32_t in_code, IConversionListener* in_listener)
    {
        switch (in_code)
        {
            case INTERVAL_TEXT_INVALID:
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return;
            case INTERVAL_TEXT_FRACTION_TOO_LONG:
                // Too many fraction digits say nothing about the size of the value, so the
                // direction of the overflow is unknown.
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN));
                return;
            case INTERVAL_TEXT_LEADING_OVERFLOW_NEGATIVE:
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_SMALL));
                return;
            case INTERVAL_TEXT_LEADING_OVERFLOW:
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
                return;
            case INTERVAL_TEXT_TRUNCATED_NEGATIVE:
                // Cutting a negative value moves it towards zero, hence up: -1.7 becomes -1.
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_UP));
                return;
            case INTERVAL_TEXT_TRUNCATED:
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
                return;
            default:
                return;
        }
    }

    // Lets a caller report a truncation code as an overflow with the matching sign. The converters
    // in this file pass only overflow codes, which take the default branch and are posted as
    // PostIntervalResult would.
    void PostLeadingPrecisionOverflow(std::int32_t in_code, IConversionListener* in_listener)
    {
        switch (in_code)
        {
            case INTERVAL_TEXT_TRUNCATED_NEGATIVE:
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_SMALL));
                return;
            case INTERVAL_TEXT_TRUNCATED:
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
                return;
            default:
                PostIntervalResult(in_code, in_listener);
                return;
        }
    }

    // The common entry of the named cores and the functors. in_cType must lie between
    // ZIV_C_INTERVAL_DAY and ZIV_C_INTERVAL_YEAR_TO_MONTH, since it indexes KIND_OF_C_TYPE without
    // a check, and out_length must not be null.
    void ConvertCharToInterval(std::int32_t in_cType, const char* in_text, std::size_t in_length,
                               tagSQL_INTERVAL_STRUCT* out_target, std::int64_t* out_length,
                               std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,
                               IConversionListener* in_listener, IntervalParserFacade* io_facade)
    {
        const CIntervalLayout& layout = GetCIntervalLayout(in_cType);
        const std::int32_t kind = KIND_OF_C_TYPE[in_cType - ZIV_C_INTERVAL_DAY];
        // Declared at function scope so that a facade made here lives until the converter has
        // returned, and is released afterwards.
        AutoPtr<IntervalParserFacade> temporaryFacade;
        if (nullptr == io_facade)
        {
            temporaryFacade.Attach(new IntervalParserFacade());
            io_facade = temporaryFacade.Get();
        }
        CIntervalStruct scratch;
        // With a null target the conversion still runs in full on the scratch structure, so the
        // listener hears the same results.
        CIntervalStruct& target = (nullptr == out_target) ? scratch : *out_target;
        // Must come before the converters: several of their error paths return without writing,
        // and the caller then gets zeros instead of old contents.
        std::memset(&target, 0, sizeof(target));
        *out_length = SQLTOC_INTERVAL_STRUCT_SIZE;

        // Year-month layouts are separated first because field index 3 means seconds only in the
        // day-time layouts tested next.
        if (layout.IsYearMonth)
        {
            ConvertYearMonth(layout, kind, in_text, in_length, target, in_leadingPrecision, in_listener, *io_facade);
        }
        else if (3 == layout.LastField)
        {
            ConvertDayTimeWithSeconds(layout, kind, in_text, in_length, target, in_fractionalPrecision,
                                      in_leadingPrecision, in_listener, *io_facade);
        }
        else
        {
            ConvertDayTimeWithoutSeconds(layout, kind, in_text, in_length, target, in_leadingPrecision, in_listener,
                                         *io_facade);
        }
    }

// Defines the named core of a target without seconds. The 0 stands in for the fractional
// precision, which the converters for these targets do not take.
#define DROVO_CHAR_TO_INTERVAL_CORE(NAME, CTYPE)                                                                       \
    void NAME(const char* in_text, std::size_t in_length, tagSQL_INTERVAL_STRUCT* out_target,                          \
              std::int64_t* out_length, std::uint64_t in_leadingPrecision, IConversionListener* in_listener,           \
              IntervalParserFacade* io_facade)                                                                         \
    {                                                                                                                  \
        ConvertCharToInterval(CTYPE, in_text, in_length, out_target, out_length, 0, in_leadingPrecision, in_listener,  \
                              io_facade);                                                                              \
    }
// As above, but for the targets with seconds, which take the caller's fractional precision.
#define DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(NAME, CTYPE)                                                               \
    void NAME(const char* in_text, std::size_t in_length, tagSQL_INTERVAL_STRUCT* out_target,                          \
              std::int64_t* out_length, std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,        \
              IConversionListener* in_listener, IntervalParserFacade* io_facade)                                       \
    {                                                                                                                  \
        ConvertCharToInterval(CTYPE, in_text, in_length, out_target, out_length, in_fractionalPrecision,               \
                              in_leadingPrecision, in_listener, io_facade);                                            \
    }

    // The choice of macro for each name must match the header. The two signatures differ, so a
    // wrong choice would define a new overload and leave the declared function without a body.
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDay, ZIV_C_INTERVAL_DAY)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDayToHour, ZIV_C_INTERVAL_DAY_TO_HOUR)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDayToMinute, ZIV_C_INTERVAL_DAY_TO_MINUTE)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalDayToSecond, ZIV_C_INTERVAL_DAY_TO_SECOND)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalHour, ZIV_C_INTERVAL_HOUR)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalHourToMinute, ZIV_C_INTERVAL_HOUR_TO_MINUTE)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalHourToSecond, ZIV_C_INTERVAL_HOUR_TO_SECOND)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalMinute, ZIV_C_INTERVAL_MINUTE)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalMinuteToSecond, ZIV_C_INTERVAL_MINUTE_TO_SECOND)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalMonth, ZIV_C_INTERVAL_MONTH)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalSecond, ZIV_C_INTERVAL_SECOND)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalYear, ZIV_C_INTERVAL_YEAR)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalYearToMonth, ZIV_C_INTERVAL_YEAR_TO_MONTH)

#undef DROVO_CHAR_TO_INTERVAL_CORE
#undef DROVO_CHAR_TO_INTERVAL_SECONDS_CORE

    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>::SqlToCFunctor(
        std::uint64_t in_leadingPrecision, std::int16_t in_fractionalPrecision)
        : m_leadingPrecision(in_leadingPrecision), m_fractionalPrecision(in_fractionalPrecision),
          m_facade(new IntervalParserFacade())
    {
    }

    // Defaulted here and not in the header, which only declares IntervalParserFacade; destroying
    // m_facade needs the complete type included above.
    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType,
                  std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>::~SqlToCFunctor() = default;

    // Declaring the moves leaves the functor without copy operations, so two functors can't come
    // to share one facade by copying.
    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>::SqlToCFunctor(
        SqlToCFunctor&&) noexcept = default;

    // Also defaulted here for the sake of the complete facade type, as assignment may have to
    // release the facade held before.
    template <std::int32_t SqlType, std::int32_t CType>
    auto SqlToCFunctor<SqlType, CType, std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>::operator=(
        SqlToCFunctor&&) noexcept -> SqlToCFunctor& = default;

    // Adapts the untyped functor call to the core. The facade made in the constructor is reused
    // for each value, which saves building a parser per call.
    template <std::int32_t SqlType, std::int32_t CType>
    void
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        // A negative length is raised to 0 before the cast; cast directly it would become an
        // enormous unsigned length.
        ConvertCharToInterval(CType, static_cast<const char*>(in_source),
                              static_cast<std::size_t>(std::max<std::int64_t>(in_sourceLength, 0)),
                              static_cast<CIntervalStruct*>(out_target), io_targetLength, m_fractionalPrecision,
                              m_leadingPrecision, in_listener, m_facade.Get());
    }

    // Keeps the source encoding besides the precisions, because wide text has to be narrowed on
    // each call before the byte parser can read it.
    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>::SqlToCFunctor(
        std::uint64_t in_leadingPrecision, EncodingType in_sourceEncoding, std::int16_t in_fractionalPrecision)
        : m_leadingPrecision(in_leadingPrecision), m_sourceEncoding(in_sourceEncoding),
          m_fractionalPrecision(in_fractionalPrecision), m_facade(new IntervalParserFacade())
    {
    }

    // Defaulted where the facade type is complete, as for the narrow functor.
    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType,
                  std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>::~SqlToCFunctor() = default;

    // Moves the facade along with the precisions and the encoding, so the new functor reads the
    // same kind of source.
    template <std::int32_t SqlType, std::int32_t CType>
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>::SqlToCFunctor(
        SqlToCFunctor&&) noexcept = default;

    // Takes over the other functor's settings and its facade together.
    template <std::int32_t SqlType, std::int32_t CType>
    auto SqlToCFunctor<SqlType, CType, std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>::operator=(
        SqlToCFunctor&&) noexcept -> SqlToCFunctor& = default;

    // Sets the length itself because text that can't be narrowed returns before
    // ConvertCharToInterval would do it.
    template <std::int32_t SqlType, std::int32_t CType>
    void SqlToCFunctor<SqlType, CType, std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        // Owns the narrowed text, so it has to stay in scope until ConvertCharToInterval has
        // returned. Negative lengths count as empty.
        const NarrowedText text(in_source, std::max<std::int64_t>(in_sourceLength, 0), m_sourceEncoding);
        // No narrowed text means that the source holds something no interval can contain, so it is
        // reported like any other invalid text.
        if (nullptr == text.Get())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        ConvertCharToInterval(CType, text.Get(), text.GetLength(), static_cast<CIntervalStruct*>(out_target),
                              io_targetLength, m_fractionalPrecision, m_leadingPrecision, in_listener, m_facade.Get());
    }

// The member functions are defined in this source file and not in the header, so other code can
// link only against the combinations instantiated here. A new C interval type needs a line in this
// list as well as an entry in KIND_OF_C_TYPE.
#define DROVO_CHAR_TO_INTERVAL_FUNCTORS(S)                                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY>;                                                               \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_HOUR>;                                                       \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_MINUTE>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_SECOND>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_MINUTE>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_SECOND>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE_TO_SECOND>;                                                  \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MONTH>;                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_SECOND>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR_TO_MONTH>;

    // The SQL type passed as S selects the narrow or the wide specialization through its enable_if
    // condition.
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_CHAR)
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_VARCHAR)
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_LONGVARCHAR)
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_WCHAR)
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_WVARCHAR)
    DROVO_CHAR_TO_INTERVAL_FUNCTORS(ZIV_SQL_WLONGVARCHAR)

#undef DROVO_CHAR_TO_INTERVAL_FUNCTORS
}
