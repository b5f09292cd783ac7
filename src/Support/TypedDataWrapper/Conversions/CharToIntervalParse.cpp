/*
 * Reads interval text into day-time or year-month fields and returns a result code instead of
 * posting anything. The two Text functions first offer the input to the literal parser. If it is
 * no literal, the bare value goes straight to the matching Value function, which is lenient about
 * its shape. If it is one, its kind must equal the wanted kind, the quoted part goes through the
 * same Value function, and the fields found must then be exactly those of the kind. The Value
 * functions reset the output fields, so a literal's precisions and sign are merged in only
 * afterwards.
 */
#include "Support/TypedDataWrapper/Conversions/CharToIntervalParse.h"

#include "Support/IntervalParser/IntervalData.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"

#include <algorithm>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        // Matches the most that ReadUpToNineDigits consumes, and keeps a padded fraction below
        // 1000000000, inside 32 bits.
        constexpr std::int16_t MAX_FRACTION_DIGITS = 9;

        // Compares with the ASCII digits directly, so the result depends on no locale and bytes
        // above 127 are simply no digits.
        bool IsDigit(char in_char)
        {
            return (in_char >= '0') && (in_char <= '9');
        }

        // Skips spaces at both ends and one sign; false when nothing is left.
        bool TrimAndReadSign(const char*& io_begin, const char*& io_end, bool& out_isNegative)
        {
            // Only the space character is skipped; a tab or line break stays and makes the value
            // invalid later.
            while ((io_begin < io_end) && (' ' == *io_begin))
            {
                ++io_begin;
            }
            while ((io_end > io_begin) && (' ' == io_end[-1]))
            {
                --io_end;
            }
            out_isNegative = false;
            // One sign is taken and spaces after it are not skipped, so "- 5" fails when the first
            // digit is read.
            if ((io_begin < io_end) && (('-' == *io_begin) || ('+' == *io_begin)))
            {
                out_isNegative = ('-' == *io_begin);
                ++io_begin;
            }
            // A lone sign leaves nothing to read and is refused like blank text.
            return io_begin < io_end;
        }

        // Used when a first number has a tenth digit; the sign decides between the two overflow
        // codes.
        IntervalTextResult LeadingOverflow(bool in_isNegative)
        {
            return in_isNegative ? INTERVAL_TEXT_LEADING_OVERFLOW_NEGATIVE : INTERVAL_TEXT_LEADING_OVERFLOW;
        }

        // The values do double duty: they index SEPARATOR_AFTER, and 1 << value gives the bit in
        // FieldMask. The DAYTIME_FIELD_ constants must agree with those bits, and the order must
        // stay from largest to smallest because the parser steps with ++field.
        enum DayTimeField : std::uint8_t
        {
            FIELD_DAY = 0,
            FIELD_HOUR = 1,
            FIELD_MINUTE = 2,
            FIELD_SECOND = 3,
            FIELD_FRACTION = 4
        };

        // Indexed by the field just read, giving "D H:M:S.F". The fraction has no entry, since the
        // parser leaves its loop after reading one.
        constexpr char SEPARATOR_AFTER[4] = {' ', ':', ':', '.'};

        // Returns a reference, so the parser can read digits straight into the right member
        // whichever field is current.
        std::uint32_t& FieldOf(DayTimeIntervalFields& io_fields, std::uint8_t in_field)
        {
            switch (static_cast<DayTimeField>(in_field))
            {
                case FIELD_DAY:
                    return io_fields.Day;
                case FIELD_HOUR:
                    return io_fields.Hour;
                case FIELD_MINUTE:
                    return io_fields.Minute;
                case FIELD_SECOND:
                    return io_fields.Second;
                case FIELD_FRACTION:
                    return io_fields.Fraction;
            }
            return io_fields.Fraction;
        }

        // The first field of a bare day-time value, from the first digit run and what follows.
        bool FindFirstField(const char* in_begin, const char* in_end, std::uint8_t& out_field)
        {
            const char* cursor = in_begin;
            while ((cursor < in_end) && IsDigit(*cursor))
            {
                ++cursor;
            }
            // A single number or one followed by a space starts with days: "5" or "5 12:30". A
            // lone number may be moved to another field later, once the kind is considered.
            if ((cursor == in_end) || (' ' == *cursor))
            {
                out_field = FIELD_DAY;
                return true;
            }
            // A point right after the first number makes that number seconds, as in "5.25".
            if ('.' == *cursor)
            {
                out_field = FIELD_SECOND;
                return true;
            }
            if (':' == *cursor)
            {
                const char* next = cursor + 1;
                while ((next < in_end) && IsDigit(*next))
                {
                    ++next;
                }
                // Only a point after the second number proves minutes and seconds: "10:20.5"
                // starts with minutes, while "10:20" and "10:20:30" start with hours.
                // ParseDayTimeIntervalValue corrects "10:20" for the kinds that want minutes and
                // seconds.
                out_field = ((next < in_end) && ('.' == *next)) ? FIELD_MINUTE : FIELD_HOUR;
                return true;
            }
            return false;
        }

        // Reads the digits after the point, which must run to the end of the text; "1." with no
        // digits is invalid. The value and its scale are stored together, so that leading zeros
        // count: ".05" is 5 at scale 2.
        IntervalTextResult ReadFraction(const char*& io_cursor, const char* in_end, DayTimeIntervalFields& io_fields,
                                        std::int16_t in_fractionalPrecision)
        {
            const char* start = io_cursor;
            if (INTERVAL_TEXT_OK != ReadUpToNineDigits(io_cursor, in_end, io_fields.Fraction))
            {
                return INTERVAL_TEXT_INVALID;
            }
            if (io_cursor < in_end)
            {
                // Nine digits have been read already if a digit follows. More digits to the end
                // are a fraction that is too long, while anything else makes the whole text
                // invalid.
                const bool allDigits = std::all_of(io_cursor, in_end, IsDigit);
                return allDigits ? INTERVAL_TEXT_FRACTION_TOO_LONG : INTERVAL_TEXT_INVALID;
            }
            // Fewer digits than the precision count in its units; more keep their own.
            const std::int16_t typed = static_cast<std::int16_t>(io_cursor - start);
            const std::int16_t precision = std::clamp<std::int16_t>(in_fractionalPrecision, 0, MAX_FRACTION_DIGITS);
            // ".5" with a precision of 3 has one digit and becomes 5 * 100 = 500 at scale 3.
            // ".1234" with a precision of 2 stays 1234 at scale 4, so the caller can tell that
            // digits will be dropped.
            if (typed < precision)
            {
                io_fields.Fraction *=
                    static_cast<std::uint32_t>(drovo_pow10(static_cast<std::int32_t>(precision - typed)));
                io_fields.FractionScale = static_cast<std::uint16_t>(precision);
            }
            else
            {
                io_fields.FractionScale = static_cast<std::uint16_t>(typed);
            }
            return INTERVAL_TEXT_OK;
        }

        // The mask a literal of each day-time kind must have; 0 for other kinds.
        std::uint8_t DayTimeMaskOf(std::int32_t in_kind)
        {
            // The fraction has no part in these masks, so a literal with seconds may come with or
            // without one. The 0 for other kinds matches no parsed value, because a successful
            // parse sets at least one bit.
            switch (in_kind)
            {
                case INTERVAL_QUALIFIER_DAY:
                    return DAYTIME_FIELD_DAY;
                case INTERVAL_QUALIFIER_HOUR:
                    return DAYTIME_FIELD_HOUR;
                case INTERVAL_QUALIFIER_MINUTE:
                    return DAYTIME_FIELD_MINUTE;
                case INTERVAL_QUALIFIER_SECOND:
                    return DAYTIME_FIELD_SECOND;
                case INTERVAL_QUALIFIER_DAY_TO_HOUR:
                    return DAYTIME_FIELD_DAY | DAYTIME_FIELD_HOUR;
                case INTERVAL_QUALIFIER_DAY_TO_MINUTE:
                    return DAYTIME_FIELD_DAY | DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE;
                case INTERVAL_QUALIFIER_DAY_TO_SECOND:
                    return DAYTIME_FIELD_DAY | DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE | DAYTIME_FIELD_SECOND;
                case INTERVAL_QUALIFIER_HOUR_TO_MINUTE:
                    return DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE;
                case INTERVAL_QUALIFIER_HOUR_TO_SECOND:
                    return DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE | DAYTIME_FIELD_SECOND;
                case INTERVAL_QUALIFIER_MINUTE_TO_SECOND:
                    return DAYTIME_FIELD_MINUTE | DAYTIME_FIELD_SECOND;
                default:
                    return 0;
            }
        }

        std::uint8_t YearMonthMaskOf(std::int32_t in_kind)
        {
            // As with the day-time masks, 0 can't equal the mask of a value that was read
            // successfully.
            switch (in_kind)
            {
                case INTERVAL_QUALIFIER_MONTH:
                    return YEARMONTH_FIELD_MONTH;
                case INTERVAL_QUALIFIER_YEAR:
                    return YEARMONTH_FIELD_YEAR;
                case INTERVAL_QUALIFIER_YEAR_TO_MONTH:
                    return YEARMONTH_FIELD_YEAR | YEARMONTH_FIELD_MONTH;
                default:
                    return 0;
            }
        }

        // Offers the text to the literal parser; true (with out_data) when it is a literal.
        bool ParseLiteral(const char* in_text, std::size_t in_length, IntervalParserFacade& io_facade,
                          IntervalData& out_data)
        {
            // The input comes with a length and need not end in a null character; the copy
            // supplies the one that c_str() promises.
            const std::string text(in_text, in_length);
            return io_facade.Parse(text.c_str(), out_data);
        }
    }

    // Stops after nine digits even if more follow, because 999999999 fits in 32 bits and ten
    // digits may not. The caller must look at the next character to notice a longer number. On
    // failure neither the cursor nor out_value changes.
    std::int32_t ReadUpToNineDigits(const char*& io_cursor, const char* in_end, std::uint32_t& out_value)
    {
        if ((io_cursor >= in_end) || !IsDigit(*io_cursor))
        {
            return INTERVAL_TEXT_INVALID;
        }
        out_value = 0;
        for (std::int32_t count = 0; (count < 9) && (io_cursor < in_end) && IsDigit(*io_cursor); ++count, ++io_cursor)
        {
            out_value = out_value * 10 + static_cast<std::uint32_t>(*io_cursor - '0');
        }
        return INTERVAL_TEXT_OK;
    }

    // Works like ReadUpToNineDigits with a limit of two: from "075" it takes 7 and leaves the 5,
    // which the callers then refuse.
    std::int32_t ReadUpToTwoDigits(const char*& io_cursor, const char* in_end, std::uint32_t& out_value)
    {
        if ((io_cursor >= in_end) || !IsDigit(*io_cursor))
        {
            return INTERVAL_TEXT_INVALID;
        }
        out_value = 0;
        for (std::int32_t count = 0; (count < 2) && (io_cursor < in_end) && IsDigit(*io_cursor); ++count, ++io_cursor)
        {
            out_value = out_value * 10 + static_cast<std::uint32_t>(*io_cursor - '0');
        }
        return INTERVAL_TEXT_OK;
    }

    // Reads a value without INTERVAL keyword or quotes. It starts at the field FindFirstField
    // picks and walks down one field per separator, and may end after any field. Apart from the
    // digit counts no range is checked here, so "1 25:00" is accepted and left for the caller to
    // carry or refuse.
    IntervalTextResult ParseDayTimeIntervalValue(const char* in_text, std::size_t in_length,
                                                 DayTimeIntervalFields& out_fields, std::int32_t in_kind,
                                                 std::int16_t in_fractionalPrecision)
    {
        out_fields = DayTimeIntervalFields();
        const char* cursor = in_text;
        const char* end = in_text + in_length;
        if (!TrimAndReadSign(cursor, end, out_fields.IsNegative))
        {
            return INTERVAL_TEXT_INVALID;
        }
        std::uint8_t field = FIELD_DAY;
        // The starting field must be known before any number is stored, since the same digits may
        // be days, hours, minutes or seconds.
        if (!FindFirstField(cursor, end, field))
        {
            return INTERVAL_TEXT_INVALID;
        }

        bool isFirst = true;
        for (;;)
        {
            // Reached only after a point behind the seconds. The fraction is the last part, so
            // success ends the loop, and it is not counted in FieldMask or FieldCount.
            if (FIELD_FRACTION == field)
            {
                const IntervalTextResult result = ReadFraction(cursor, end, out_fields, in_fractionalPrecision);
                if (INTERVAL_TEXT_OK != result)
                {
                    return result;
                }
                break;
            }
            std::uint32_t& value = FieldOf(out_fields, field);
            // Only the first number may be long. A tenth digit there is an overflow, a value too
            // large to hold, whereas a third digit in a later field is malformed text.
            if (isFirst)
            {
                if (INTERVAL_TEXT_OK != ReadUpToNineDigits(cursor, end, value))
                {
                    return INTERVAL_TEXT_INVALID;
                }
                if ((cursor < end) && IsDigit(*cursor))
                {
                    return LeadingOverflow(out_fields.IsNegative);
                }
            }
            else
            {
                if (INTERVAL_TEXT_OK != ReadUpToTwoDigits(cursor, end, value))
                {
                    return INTERVAL_TEXT_INVALID;
                }
                if ((cursor < end) && IsDigit(*cursor))
                {
                    return INTERVAL_TEXT_INVALID;
                }
            }
            // Records which fields were present, not just their values, so that a typed zero
            // differs from a field left out.
            out_fields.FieldMask = static_cast<std::uint8_t>(out_fields.FieldMask | (1u << field));
            ++out_fields.FieldCount;
            isFirst = false;
            if (cursor == end)
            {
                break;
            }
            // Each field allows one separator: "1 2.5" fails because hours must be followed by a
            // colon.
            if (*cursor != SEPARATOR_AFTER[field])
            {
                return INTERVAL_TEXT_INVALID;
            }
            // A separator promises another number, so "10:" passes here and fails in the next
            // round, when no digit is found.
            ++cursor;
            ++field;
        }

        // A lone number is the kind's own leading field; "M:S" reads as hour and minute first.
        if (DAYTIME_FIELD_DAY == out_fields.FieldMask)
        {
            // For an hour kind, "5" was read as five days and becomes five hours. The mask moves
            // with the value, otherwise the literal '5' HOUR would fail the mask comparison in
            // ParseDayTimeIntervalText. Kinds that start with days keep the number where it is.
            switch (in_kind)
            {
                case INTERVAL_QUALIFIER_HOUR:
                case INTERVAL_QUALIFIER_HOUR_TO_MINUTE:
                case INTERVAL_QUALIFIER_HOUR_TO_SECOND:
                    out_fields.Hour = out_fields.Day;
                    out_fields.Day = 0;
                    out_fields.FieldMask = DAYTIME_FIELD_HOUR;
                    break;
                case INTERVAL_QUALIFIER_MINUTE:
                case INTERVAL_QUALIFIER_MINUTE_TO_SECOND:
                    out_fields.Minute = out_fields.Day;
                    out_fields.Day = 0;
                    out_fields.FieldMask = DAYTIME_FIELD_MINUTE;
                    break;
                case INTERVAL_QUALIFIER_SECOND:
                    out_fields.Second = out_fields.Day;
                    out_fields.Day = 0;
                    out_fields.FieldMask = DAYTIME_FIELD_SECOND;
                    break;
                default:
                    break;
            }
        }
        else if (((DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE) == out_fields.FieldMask) &&
                 ((INTERVAL_QUALIFIER_SECOND == in_kind) || (INTERVAL_QUALIFIER_MINUTE_TO_SECOND == in_kind)))
        {
            // The order matters, as each field takes the value of the one above before that is
            // overwritten. For MINUTE TO SECOND, "10:20" arrives as hour 10 and minute 20 and
            // leaves as minute 10 and second 20.
            out_fields.Second = out_fields.Minute;
            out_fields.Minute = out_fields.Hour;
            out_fields.Hour = 0;
            out_fields.FieldMask = DAYTIME_FIELD_MINUTE | DAYTIME_FIELD_SECOND;
        }
        return INTERVAL_TEXT_OK;
    }

    // Accepts both forms of input but holds a literal to stricter rules: the right kind, exactly
    // that kind's fields, and lower fields within their normal range.
    IntervalTextResult ParseDayTimeIntervalText(const char* in_text, std::size_t in_length,
                                                DayTimeIntervalFields& out_fields, std::int32_t in_kind,
                                                IntervalParserFacade& io_facade, std::int16_t in_fractionalPrecision)
    {
        IntervalData literal;
        if (!ParseLiteral(in_text, in_length, io_facade, literal))
        {
            // Bare text skips the mask and range checks below, which is why it may have other
            // fields than the target and carry into them.
            return ParseDayTimeIntervalValue(in_text, in_length, out_fields, in_kind, in_fractionalPrecision);
        }
        out_fields = DayTimeIntervalFields();
        // A literal of another kind is refused even where the value could be converted, such as a
        // DAY literal for an HOUR target.
        if (literal.IntervalType != in_kind)
        {
            return INTERVAL_TEXT_INVALID;
        }
        // A precision stated in the literal wins over the caller's, so the fraction is padded to
        // what the literal declares.
        const std::int16_t precision =
            literal.HasFractionalPrecision ? literal.FractionalPrecision : in_fractionalPrecision;
        const IntervalTextResult result = ParseDayTimeIntervalValue(
            literal.IntervalString.data(), literal.IntervalString.size(), out_fields, literal.IntervalType, precision);
        // These have to follow the parse, which resets out_fields. They precede the check of its
        // result, so the caller also finds the combined sign after a failure.
        out_fields.LeadingPrecision = literal.LeadingPrecision;
        out_fields.HasLeadingPrecision = literal.HasLeadingPrecision;
        out_fields.FractionalPrecision = literal.FractionalPrecision;
        out_fields.HasFractionalPrecision = literal.HasFractionalPrecision;
        // A sign before the quotes and one inside them combine: -'-1' is plus one.
        out_fields.IsNegative = (out_fields.IsNegative != literal.IsNegative);
        if (INTERVAL_TEXT_OK != result)
        {
            return result;
        }
        // Rejects a literal whose quoted part has too few or too many fields, such as '5' for DAY
        // TO HOUR.
        if (out_fields.FieldMask != DayTimeMaskOf(in_kind))
        {
            return INTERVAL_TEXT_INVALID;
        }
        // A field is limited only when a larger one stands before it; the leading field may be any
        // size. In HOUR TO MINUTE '30:00' is allowed, while '1 30:00' in DAY TO MINUTE is not.
        const bool hourBounded =
            (out_fields.FieldMask & DAYTIME_FIELD_DAY) && (out_fields.FieldMask & DAYTIME_FIELD_HOUR);
        const bool minuteBounded = (out_fields.FieldMask & DAYTIME_FIELD_MINUTE) &&
                                   (out_fields.FieldMask & (DAYTIME_FIELD_DAY | DAYTIME_FIELD_HOUR));
        const bool secondBounded =
            (out_fields.FieldMask & DAYTIME_FIELD_SECOND) &&
            (out_fields.FieldMask & (DAYTIME_FIELD_DAY | DAYTIME_FIELD_HOUR | DAYTIME_FIELD_MINUTE));
        if ((hourBounded && (out_fields.Hour > 23)) || (minuteBounded && (out_fields.Minute >= 60)) ||
            (secondBounded && (out_fields.Second >= 60)))
        {
            return INTERVAL_TEXT_INVALID;
        }
        return INTERVAL_TEXT_OK;
    }

    // Reads "Y-M" or a single number. The sign has been consumed by TrimAndReadSign, so a minus
    // met later is the separator: "-2-3" is minus two years and three months.
    IntervalTextResult ParseYearMonthIntervalValue(const char* in_text, std::size_t in_length,
                                                   YearMonthIntervalFields& out_fields, std::int32_t in_kind)
    {
        out_fields = YearMonthIntervalFields();
        const char* cursor = in_text;
        const char* end = in_text + in_length;
        if (!TrimAndReadSign(cursor, end, out_fields.IsNegative))
        {
            return INTERVAL_TEXT_INVALID;
        }
        if (INTERVAL_TEXT_OK != ReadUpToNineDigits(cursor, end, out_fields.First))
        {
            return INTERVAL_TEXT_INVALID;
        }
        // A tenth digit is reported as an overflow, as for the first number of a day-time value.
        if ((cursor < end) && IsDigit(*cursor))
        {
            return LeadingOverflow(out_fields.IsNegative);
        }
        if (cursor == end)
        {
            out_fields.Month = 0;
            // A lone number is months for the MONTH kind and years for the others. For YEAR TO
            // MONTH a bare "5" therefore means five years, but the literal '5' YEAR TO MONTH fails
            // the later mask check.
            out_fields.FieldMask = (INTERVAL_QUALIFIER_MONTH == in_kind) ? YEARMONTH_FIELD_MONTH : YEARMONTH_FIELD_YEAR;
            return INTERVAL_TEXT_OK;
        }
        if ('-' != *cursor)
        {
            return INTERVAL_TEXT_INVALID;
        }
        ++cursor;
        // Months must be the last thing in the text and at most 11, for bare values too, so "2-12"
        // is refused and not carried into three years.
        if ((INTERVAL_TEXT_OK != ReadUpToTwoDigits(cursor, end, out_fields.Month)) || (cursor != end) ||
            (out_fields.Month > 11))
        {
            return INTERVAL_TEXT_INVALID;
        }
        out_fields.FieldMask = YEARMONTH_FIELD_YEAR | YEARMONTH_FIELD_MONTH;
        // Tells the caller that First holds years even for the MONTH kind, where it must be
        // multiplied by 12.
        out_fields.IsSingleNumber = false;
        return INTERVAL_TEXT_OK;
    }

    // Follows the same course as ParseDayTimeIntervalText, without a fractional precision because
    // these kinds have no fraction.
    IntervalTextResult ParseYearMonthIntervalText(const char* in_text, std::size_t in_length,
                                                  YearMonthIntervalFields& out_fields, std::int32_t in_kind,
                                                  IntervalParserFacade& io_facade)
    {
        IntervalData literal;
        if (!ParseLiteral(in_text, in_length, io_facade, literal))
        {
            return ParseYearMonthIntervalValue(in_text, in_length, out_fields, in_kind);
        }
        out_fields = YearMonthIntervalFields();
        if (literal.IntervalType != in_kind)
        {
            return INTERVAL_TEXT_INVALID;
        }
        const IntervalTextResult result = ParseYearMonthIntervalValue(
            literal.IntervalString.data(), literal.IntervalString.size(), out_fields, literal.IntervalType);
        // Set after the parse, which clears the whole output structure; the sign outside the
        // quotes is combined with the one inside.
        out_fields.LeadingPrecision = literal.LeadingPrecision;
        out_fields.HasLeadingPrecision = literal.HasLeadingPrecision;
        out_fields.IsNegative = (out_fields.IsNegative != literal.IsNegative);
        if (INTERVAL_TEXT_OK != result)
        {
            return result;
        }
        // The mask is all that is left to check, since the value parser has already limited the
        // months to 11.
        return (out_fields.FieldMask == YearMonthMaskOf(in_kind)) ? INTERVAL_TEXT_OK : INTERVAL_TEXT_INVALID;
    }
}
