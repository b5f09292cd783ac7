// Character and wide-character sources. Wide text is narrowed to ASCII before it is read as a
// number, date-time, interval, GUID or hexadecimal text; a character outside ASCII is
// "InvalidCharValForCast". Numbers, bits, dates and GUIDs are read by the same routines as the
// SQL-to-C conversions of text; hexadecimal and interval text have rules of their own here
// (strict hexadecimal without prefix or blanks, interval literals without the INTERVAL keyword).
#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/HexTextToBinary.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDouble.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        // Tells whether a parsed value may still be stored: no result at all, or one that only
        // says that digits or characters were lost. With another state the callers leave the
        // target buffer as it was.
        bool IsWarning(const ConversionResult* in_result)
        {
            return (nullptr == in_result) || (CONV_FRACTIONAL_TRUNCATION == in_result->GetConversionState()) ||
                   (CONV_STRING_RIGHT_TRUNCATION == in_result->GetConversionState());
        }

        // The common answer for text that cannot be read. Besides characters outside ASCII, it
        // also covers misplaced separators, missing digits, odd hexadecimal lengths and the like.
        SqlToSqlResult NotAscii()
        {
            return ConversionResult::MAKE_NEW_INVALID_CHAR_VAL_FOR_CAST();
        }

        // Parses into a local of the target's storage type and copies it out only when the result
        // is null or a warning, so a failed parse does not disturb the target buffer. The caller
        // must have checked that in_text is valid.
        template <typename T>
        SqlToSqlResult TextToInteger(const SourceText& in_text, SqlData& io_target)
        {
            io_target.SetConvertedLength(sizeof(T));
            RetainingConversionListener listener;
            T value = 0;
            // A dropped fraction is a warning here, as in every SQL-to-SQL number conversion.
            ConvertCharToInteger<T>(in_text.Get(), in_text.GetLength(), false, &value, &listener);
            if (IsWarning(listener.GetResult()))
            {
                // A byte copy puts no alignment demand on the target buffer.
                std::memcpy(io_target.GetBuffer(), &value, sizeof(T));
            }
            return listener.TakeResult();
        }

        // ---- Interval text ----

        bool IsDigit(char in_char)
        {
            return ('0' <= in_char) && (in_char <= '9');
        }

        // Reads at most in_limit digits; false when the cursor is not on a digit.
        bool ReadDigits(const char*& io_cursor, const char* in_end, std::size_t in_limit, std::uint64_t& out_value,
                        std::size_t& out_count)
        {
            out_value = 0;
            out_count = 0;
            while ((io_cursor < in_end) && IsDigit(*io_cursor) && (out_count < in_limit))
            {
                out_value = out_value * 10 + static_cast<std::uint64_t>(*io_cursor - '0');
                ++io_cursor;
                ++out_count;
            }
            return 0 != out_count;
        }

        // The sign picks the direction: a negative interval with too many leading digits lies
        // below the range, a positive one above it.
        SqlToSqlResult LeadingOverflow(bool in_isNegative)
        {
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(in_isNegative ? OVERFLOW_TOO_SMALL
                                                                                    : OVERFLOW_TOO_LARGE);
        }

        // Skips blanks and one sign at the start and blanks at the end; false when nothing is left.
        bool ReadSignPrefix(const char*& io_start, const char*& io_end, bool& out_isNegative)
        {
            while ((io_start < io_end) && (' ' == *io_start))
            {
                ++io_start;
            }
            out_isNegative = false;
            if ((io_start < io_end) && (('-' == *io_start) || ('+' == *io_start)))
            {
                out_isNegative = '-' == *io_start;
                ++io_start;
            }
            while ((io_start < io_end) && (' ' == io_end[-1]))
            {
                --io_end;
            }
            return io_start < io_end;
        }

        // Fields as written, before any carry into larger units: a later field may hold up to 99,
        // whatever its unit. FoldDayTime brings them into the range of the target type.
        struct DayTimeText
        {
            std::uint64_t m_field[4] = {}; // day, hour, minute, second
            // The fraction's digits read as a whole number. The digit count beside it is needed to
            // place them: '.5' and '.05' both store 5, with 1 and 2 digits.
            std::uint64_t m_fraction = 0;
            std::size_t m_fractionDigits = 0;
            // Counts the day, hour, minute and second fields that were read; the fraction is not
            // counted.
            std::uint32_t m_fieldCount = 0;
            bool m_isNegative = false;
            // A lone number counts in the target's leading unit only when nothing marks its unit
            // ('5' is 5 hours for HOUR, but '5.5' is seconds).
            bool m_isLoneNumber = false;
        };

        // Day-time literal text: 'D', 'D H', 'D H:M', 'D H:M:S[.F]', 'H:M', 'H:M:S[.F]', 'M:S.F',
        // 'S.F'. The first field has up to 9 digits, the others up to 2.
        SqlToSqlResult ParseDayTime(const char* in_text, std::size_t in_length, DayTimeText& out_fields)
        {
            const char* cursor = in_text;
            const char* end = in_text + in_length;
            if (!ReadSignPrefix(cursor, end, out_fields.m_isNegative))
            {
                return NotAscii();
            }
            // Only looks ahead: cursor stays on the first digit for the reading loop. If there is
            // no digit at all, as in '.5', a starting field is still chosen and ReadDigits then
            // refuses the text.
            const char* afterDigits = cursor;
            while ((afterDigits < end) && IsDigit(*afterDigits))
            {
                ++afterDigits;
            }
            std::size_t field = 0;
            if ((afterDigits == end) || (' ' == *afterDigits))
            {
                field = 0;
            }
            else if ('.' == *afterDigits)
            {
                field = 3;
            }
            else if (':' == *afterDigits)
            {
                // 'A:B' alone is hours and minutes, but a point after the second number makes it
                // minutes and seconds: '1:30' starts at the hour, '1:30.5' at the minute.
                const char* next = afterDigits + 1;
                while ((next < end) && IsDigit(*next))
                {
                    ++next;
                }
                field = ((next < end) && ('.' == *next)) ? 2 : 1;
            }
            else
            {
                return NotAscii();
            }
            // SEPARATORS[i] is what must follow field i when the text goes on. So '1 2:3.5' is
            // refused: it starts at the day, and the minutes must be followed by ':' and not by a
            // point.
            constexpr char SEPARATORS[4] = {' ', ':', ':', '.'};
            bool isFirst = true;
            for (; field < 4; ++field)
            {
                std::size_t count = 0;
                if (!ReadDigits(cursor, end, isFirst ? 9 : 2, out_fields.m_field[field], count))
                {
                    return NotAscii();
                }
                ++out_fields.m_fieldCount;
                // ReadDigits stopped at its limit with more digits to come. In the first field
                // this is a number too large, so '1234567890' is an overflow; in a later field, as
                // in '1:234', the text is malformed. Leading zeros count towards the limit too.
                if ((cursor < end) && IsDigit(*cursor))
                {
                    return isFirst ? LeadingOverflow(out_fields.m_isNegative) : NotAscii();
                }
                isFirst = false;
                if (cursor == end)
                {
                    // True only for text such as '5', which was started as a day and ended there.
                    // '1:2' also ends here, but at the minute field.
                    out_fields.m_isLoneNumber = (0 == field) && (1 == out_fields.m_fieldCount);
                    return SqlToSqlResult();
                }
                if (SEPARATORS[field] != *cursor)
                {
                    return NotAscii();
                }
                ++cursor;
                // Text may end right after a separator: '5:' is hour 5 and '5.' is second 5. The
                // lone-number mark stays false, because the separator has already fixed the unit.
                if (cursor == end)
                {
                    return SqlToSqlResult();
                }
            }
            // The fraction, after the seconds' point.
            if (!ReadDigits(cursor, end, 9, out_fields.m_fraction, out_fields.m_fractionDigits))
            {
                return NotAscii();
            }
            // Nine fraction digits are the most that are kept. Further digits are reported as a
            // field overflow instead of being cut off; anything else after the fraction makes the
            // text invalid.
            if (cursor < end)
            {
                return std::all_of(cursor, end, IsDigit)
                           ? ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN)
                           : NotAscii();
            }
            return SqlToSqlResult();
        }

        // The first number is kept without a unit, since only the target type tells whether a
        // single number means years or months; TextToInterval decides that. m_isSingle turns false
        // as soon as a '-' follows the first number.
        struct YearMonthText
        {
            std::uint64_t m_first = 0;
            std::uint64_t m_month = 0;
            bool m_isSingle = true;
            bool m_isNegative = false;
        };

        // 'Y' or 'Y-M' (M at most 11).
        SqlToSqlResult ParseYearMonth(const char* in_text, std::size_t in_length, YearMonthText& out_fields)
        {
            const char* cursor = in_text;
            const char* end = in_text + in_length;
            if (!ReadSignPrefix(cursor, end, out_fields.m_isNegative))
            {
                return NotAscii();
            }
            std::size_t count = 0;
            if (!ReadDigits(cursor, end, 9, out_fields.m_first, count))
            {
                return NotAscii();
            }
            if (cursor == end)
            {
                return SqlToSqlResult();
            }
            // A tenth digit in the first number is an overflow in the direction of the sign, not
            // malformed text.
            if (IsDigit(*cursor))
            {
                return LeadingOverflow(out_fields.m_isNegative);
            }
            if ('-' != *cursor)
            {
                return NotAscii();
            }
            ++cursor;
            out_fields.m_isSingle = false;
            // ReadDigits takes at most two digits, so a third one leaves the cursor short of the
            // end and the text is refused, as is anything else that follows the month.
            if (!ReadDigits(cursor, end, 2, out_fields.m_month, count) || (cursor != end) || (out_fields.m_month > 11))
            {
                return NotAscii();
            }
            return SqlToSqlResult();
        }

        // Folds the parsed fields into the target type's fields (64-bit: nothing wraps).
        SqlToSqlResult FoldDayTime(const DayTimeText& in_text, std::int32_t in_target, IntervalParts& out_value)
        {
            const std::uint64_t d = in_text.m_field[0];
            const std::uint64_t h = in_text.m_field[1];
            const std::uint64_t m = in_text.m_field[2];
            const std::uint64_t s = in_text.m_field[3];
            const std::uint64_t f = in_text.m_fraction;
            // Only the count 1 of a lone number is looked at; a text with separators counts 2 at
            // least for that purpose.
            const std::uint32_t n = in_text.m_isLoneNumber ? 1 : std::max<std::uint32_t>(in_text.m_fieldCount, 2);
            std::uint64_t* units = out_value.m_units;
            // The answer when something finer than the target's last unit would be left over.
            // Nothing is rounded or dropped in that case.
            const auto trailing = []
            {
                return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
            };
            switch (in_target)
            {
                // The targets that lead with days need no test for a lone number, since the parser
                // has already put it in the day field. Each finer field is tested on its own:
                // '48:00' gives 2 days, while '36:00' leaves 12 hours and is refused.
                case ZIV_SQL_INTERVAL_DAY:
                    if ((0 != h % 24) || (0 != m % 1440) || (0 != s % 86400) || (0 != f))
                    {
                        return trailing();
                    }
                    units[UNIT_DAY] = d + h / 24 + m / 1440 + s / 86400;
                    break;
                case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                {
                    if ((0 != m % 60) || (0 != s % 3600) || (0 != f))
                    {
                        return trailing();
                    }
                    // For '1 30' the hours come to t = 30, which leaves hour 6 and carries one
                    // day, so the result is 2 days 6 hours.
                    const std::uint64_t t = h + m / 60 + s / 3600;
                    units[UNIT_HOUR] = t % 24;
                    units[UNIT_DAY] = d + t / 24;
                    break;
                }
                case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                {
                    if ((0 != s % 60) || (0 != f))
                    {
                        return trailing();
                    }
                    // For '1 25:90', u is 90, which leaves minute 30 and carries one hour; t is
                    // then 26, which leaves hour 2 and carries one day, giving 2 days 2:30.
                    const std::uint64_t u = m + s / 60;
                    const std::uint64_t t = h + u / 60;
                    units[UNIT_MINUTE] = u % 60;
                    units[UNIT_HOUR] = t % 24;
                    units[UNIT_DAY] = d + t / 24;
                    break;
                }
                case ZIV_SQL_INTERVAL_HOUR:
                    if ((0 != m % 60) || (0 != s % 3600) || (0 != f))
                    {
                        return trailing();
                    }
                    // A lone number was parsed as days but means hours here, so it is taken over
                    // without the factor 24: '5' is 5 hours, while '1 2:60' is 24 + 2 + 1 = 27.
                    units[UNIT_HOUR] = (1 == n) ? d : d * 24 + h + m / 60 + s / 3600;
                    break;
                case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                    if ((0 != s % 60) || (0 != f))
                    {
                        return trailing();
                    }
                    if (1 == n)
                    {
                        units[UNIT_HOUR] = d;
                    }
                    else
                    {
                        // For '1 2:03:60' the 60 seconds make u = 4, so the result is hour 24 + 2
                        // = 26 and minute 4.
                        const std::uint64_t u = m + s / 60;
                        units[UNIT_MINUTE] = u % 60;
                        units[UNIT_HOUR] = d * 24 + h + u / 60;
                    }
                    break;
                case ZIV_SQL_INTERVAL_MINUTE:
                    if ((0 != s % 60) || (0 != f))
                    {
                        return trailing();
                    }
                    // '1 1:30' gives 1440 + 60 + 30 = 1530 minutes, and a lone '5' is 5 minutes.
                    units[UNIT_MINUTE] = (1 == n) ? d : d * 1440 + h * 60 + m + s / 60;
                    break;
                case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                {
                    // The carry can run through every unit: '0 23:59:60' gives u = 60 and t = 24,
                    // which ends as 1 day 0:00:00.
                    const std::uint64_t u = m + s / 60;
                    const std::uint64_t t = h + u / 60;
                    units[UNIT_SECOND] = s % 60;
                    units[UNIT_MINUTE] = u % 60;
                    units[UNIT_HOUR] = t % 24;
                    units[UNIT_DAY] = d + t / 24;
                    out_value.m_fraction = f;
                    break;
                }
                case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                    if (1 == n)
                    {
                        units[UNIT_HOUR] = d;
                    }
                    else
                    {
                        // Days go into the hours, as this type has no day field: '1 2:03:04.5'
                        // becomes hour 26, minute 3, second 4 with fraction 5.
                        const std::uint64_t u = m + s / 60;
                        units[UNIT_SECOND] = s % 60;
                        units[UNIT_MINUTE] = u % 60;
                        units[UNIT_HOUR] = d * 24 + h + u / 60;
                        out_value.m_fraction = f;
                    }
                    break;
                case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                    if (1 == n)
                    {
                        units[UNIT_MINUTE] = d;
                    }
                    else if ((2 == n) && (0 == d) && (0 == s) && (0 == f))
                    {
                        // 'A:B' is minutes and seconds here.
                        units[UNIT_MINUTE] = h + m / 60;
                        units[UNIT_SECOND] = m % 60;
                    }
                    else
                    {
                        units[UNIT_MINUTE] = d * 1440 + h * 60 + m + s / 60;
                        units[UNIT_SECOND] = s % 60;
                        out_value.m_fraction = f;
                    }
                    break;
                default: // SECOND
                    if (1 == n)
                    {
                        units[UNIT_SECOND] = d;
                    }
                    else if ((2 == n) && (0 == d) && (0 == s) && (0 == f))
                    {
                        units[UNIT_SECOND] = h * 60 + m;
                    }
                    else
                    {
                        // '1:02:03.5' gives 3600 + 120 + 3 = 3723 seconds. Only the fraction stays
                        // apart.
                        units[UNIT_SECOND] = d * 86400 + h * 3600 + m * 60 + s;
                        out_value.m_fraction = f;
                    }
                    break;
            }
            return SqlToSqlResult();
        }

        // The fraction written with in_digits digits, as a count of 10^-in_precision seconds: cut
        // to the first in_precision written digits (leading zeros count), or scaled up.
        std::uint64_t ScaleFraction(std::uint64_t in_fraction, std::size_t in_digits, std::int16_t in_precision,
                                    bool& out_isCut)
        {
            // The clamp keeps the exponents below within 0 to 9. As the fraction is smaller than
            // 10^in_digits, the result stays smaller than 10^precision in both branches.
            const auto precision = static_cast<std::size_t>(std::clamp<std::int16_t>(in_precision, 0, 9));
            out_isCut = false;
            if (in_digits > precision)
            {
                // '.05' at precision 1 is 5 / 10 = 0 and counts as cut. '.120' at precision 2 is
                // 120 / 10 = 12 with no remainder, so nothing is lost and no warning follows.
                const std::uint64_t divisor = drovo_pow10(static_cast<std::int32_t>(in_digits - precision));
                out_isCut = 0 != (in_fraction % divisor);
                return in_fraction / divisor;
            }
            // '.5' at precision 3 becomes 5 * 100 = 500.
            return in_fraction * drovo_pow10(static_cast<std::int32_t>(precision - in_digits));
        }

        // Checks the units from the leading to the last one of the layout. The leading unit may
        // have up to nine digits; the others must stay below the point where they would carry.
        // Units outside the layout are not looked at.
        bool IsValidInterval(const IntervalParts& in_value, const IntervalLayout& in_layout)
        {
            constexpr std::uint64_t LIMITS[UNIT_COUNT] = {0, 11, 0, 23, 59, 59};
            if (in_value.m_units[in_layout.m_leading] > 999999999)
            {
                return false;
            }
            for (std::uint8_t unit = in_layout.m_leading + 1; unit <= in_layout.m_last; ++unit)
            {
                if (in_value.m_units[unit] > LIMITS[unit])
                {
                    return false;
                }
            }
            return true;
        }

        // Parses, folds, scales the fraction and checks the range, and writes to the target only
        // after all of these have passed. A cut fraction is the one case in which a value is
        // written and a result is returned as well. The converted length is set at the start, so
        // it is there on failure too.
        SqlToSqlResult TextToInterval(const char* in_text, std::size_t in_length, SqlData& io_target)
        {
            const std::int32_t target = TypeOf(io_target);
            const SqlTypeMetadata& metadata = *io_target.GetMetadata();
            const IntervalLayout layout = GetIntervalLayout(target);
            io_target.SetConvertedLength(GetCToSqlFixedSize(target));
            IntervalParts value;
            bool isCut = false;
            if (IsYearMonthIntervalType(target))
            {
                YearMonthText text;
                if (SqlToSqlResult result = ParseYearMonth(in_text, in_length, text); !result.IsNull())
                {
                    return result;
                }
                value.m_isNegative = text.m_isNegative;
                if (ZIV_SQL_INTERVAL_YEAR == target)
                {
                    // The presence of a month part decides, not its value, so '1-0' is refused
                    // like '1-3'.
                    if (!text.m_isSingle)
                    {
                        return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
                    }
                    value.m_units[UNIT_YEAR] = text.m_first;
                }
                else if (ZIV_SQL_INTERVAL_MONTH == target)
                {
                    // A single number is already in months; with both parts, '1-3' is 12 + 3 = 15.
                    value.m_units[UNIT_MONTH] = text.m_isSingle ? text.m_first : text.m_first * 12 + text.m_month;
                }
                else
                {
                    value.m_units[UNIT_YEAR] = text.m_first;
                    value.m_units[UNIT_MONTH] = text.m_month;
                }
            }
            else
            {
                DayTimeText text;
                if (SqlToSqlResult result = ParseDayTime(in_text, in_length, text); !result.IsNull())
                {
                    return result;
                }
                value.m_isNegative = text.m_isNegative;
                if (SqlToSqlResult result = FoldDayTime(text, target, value); !result.IsNull())
                {
                    return result;
                }
                // FoldDayTime has passed on the digits as one number, so their written count is
                // needed here to scale them to the target's precision. A zero fraction needs no
                // scaling and cannot be cut.
                if (layout.m_hasFraction && (0 != value.m_fraction))
                {
                    value.m_fraction =
                        ScaleFraction(value.m_fraction, text.m_fractionDigits, metadata.GetPrecision(), isCut);
                }
            }
            const std::uint64_t leading = value.m_units[layout.m_leading];
            // The folded value is measured, not the written one: '99 24' for a day-to-hour target
            // becomes 100 days, which does not fit a leading precision of 2. This test comes
            // before IsValidInterval so that a leading value that is too long is reported as an
            // overflow, not as invalid text.
            if (CountDecimalDigits(leading) > metadata.GetLengthOrIntervalPrecision())
            {
                return LeadingOverflow(value.m_isNegative);
            }
            if (!IsValidInterval(value, layout))
            {
                return NotAscii();
            }
            WriteInterval(value, io_target);
            return isCut ? FractionLost(value.m_isNegative) : SqlToSqlResult();
        }

        // Shared by the SQL and the C text sources, which differ only in the answer for text that
        // cannot be read as a GUID: a SQL source passes on what the parser posted, a C source
        // replaces it. Invalid source text gets the same answer for both.
        SqlToSqlResult TextToGuid(const SourceText& in_text, SqlData& io_target, bool in_isCSource)
        {
            io_target.SetConvertedLength(sizeof(ZIVGuid));
            if (!in_text.IsValid())
            {
                return NotAscii();
            }
            RetainingConversionListener listener;
            std::int64_t reported = 0;
            ConvertCharToZIVGuid(in_text.Get(), static_cast<std::int64_t>(in_text.GetLength()),
                                 static_cast<ZIVGuid*>(io_target.GetBuffer()), &reported, &listener);
            io_target.SetConvertedLength(sizeof(ZIVGuid));
            if ((nullptr != listener.GetResult()) && in_isCSource)
            {
                // Application text that is no GUID is an invalid value, not an overflow.
                return NotAscii();
            }
            return listener.TakeResult();
        }
    }

    // Copies the bytes without looking at the encoding, so source and target must already agree on
    // it; Transcode is for text whose encoding changes. The converted length is that of the whole
    // source, even if the copy is cut.
    SqlToSqlResult CopyBytes(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const std::uint32_t length = in_source.GetLength();
        io_target.SetConvertedLength(length);
        if (Reserve(io_target, length))
        {
            // An empty value may come without a buffer, so the copy is left out.
            if (0 != length)
            {
                drovo_memcpy(io_target.GetBuffer(), io_target.GetLength(), in_source.GetBuffer(), length);
            }
            return SqlToSqlResult();
        }
        // A holder that keeps a shorter length gets what fits, in whole code units.
        std::uint32_t kept = (nullptr == io_target.GetBuffer()) ? 0 : io_target.GetLength();
        if (IsCharacterSqlType(TypeOf(io_target)))
        {
            const std::uint32_t unit = EncodingInfo::GetNumBytesInCodeUnit(io_target.GetMetadata()->GetEncoding());
            // With 2-byte units a holder of 7 bytes keeps 6. The cut is by code units, not by
            // characters.
            kept -= kept % unit;
        }
        io_target.SetLength(kept);
        if (0 != kept)
        {
            drovo_memcpy(io_target.GetBuffer(), io_target.GetLength(), in_source.GetBuffer(), kept);
        }
        return ConversionResult::MAKE_NEW_STRING_RIGHT_TRUNCATION();
    }

    // Sizes the target for the worst case, converts, and then lowers the length to what was
    // written. The converter cache belongs to the caller and is only passed through, so it can
    // serve further calls.
    SqlToSqlResult Transcode(SqlData& in_source, SqlData& io_target, AutoPtr<IWideStreamConverter>& io_cache)
    {
        const EncodingType sourceEncoding = in_source.GetMetadata()->GetEncoding();
        const EncodingType targetEncoding = io_target.GetMetadata()->GetEncoding();
        const std::uint32_t length = in_source.GetLength();
        // The worst case: every source code unit a character of the longest form in the target.
        const std::uint64_t worst = std::uint64_t{length} / EncodingInfo::GetNumBytesInCodeUnit(sourceEncoding) *
                                    EncodingInfo::GetMaxCodeUnitsPerChar(targetEncoding) *
                                    EncodingInfo::GetNumBytesInCodeUnit(targetEncoding);
        // Without the limit the cast would wrap for a very long source and ask for a far smaller
        // buffer. The capacity is read back afterwards, because the holder may stay shorter than
        // asked.
        io_target.SetLength(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(worst, std::numeric_limits<std::uint32_t>::max())));
        const std::int64_t capacity = (nullptr == io_target.GetBuffer()) ? 0 : io_target.GetLength();
        std::int64_t written = 0;
        RetainingConversionListener listener;
        static const char EMPTY = '\0';
        // Gives the converter a non-null address when the source has no buffer.
        const void* source = (nullptr == in_source.GetBuffer()) ? &EMPTY : in_source.GetBuffer();
        TranscodeCharacterData(source, length, sourceEncoding, (0 == capacity) ? nullptr : io_target.GetBuffer(),
                               capacity, targetEncoding, &written, nullptr, false, false, io_cache, &listener);
        // With no room at all the converter gets a null target, so the loss of a source that is
        // not empty is reported here.
        if ((0 == capacity) && (0 != length))
        {
            listener.Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
        io_target.SetLength(static_cast<std::uint32_t>(written));
        io_target.SetConvertedLength(written);
        return listener.TakeResult();
    }

    // Checks the whole text before touching the target, so malformed text leaves no partly written
    // bytes. Empty text passes and gives an empty binary value.
    SqlToSqlResult CharToBinary(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        const std::size_t length = text.GetLength();
        // Every character must be a digit and every byte needs two of them: a lone last digit
        // would stand for half a byte.
        if ((0 != length % 2) ||
            !std::all_of(text.Get(), text.Get() + length, [](char c) { return HexDigitValue(c) >= 0; }))
        {
            return NotAscii();
        }
        auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(length / 2, std::numeric_limits<std::uint32_t>::max()));
        io_target.SetConvertedLength(count);
        SqlToSqlResult result;
        if (!Reserve(io_target, count))
        {
            // The converted length keeps the full byte count while count drops to what the holder
            // takes; the loop then reads only the first 2 * count digits.
            count = (nullptr == io_target.GetBuffer()) ? 0 : io_target.GetLength();
            io_target.SetLength(count);
            result = ConversionResult::MAKE_NEW_STRING_RIGHT_TRUNCATION();
        }
        auto* bytes = static_cast<std::uint8_t*>(io_target.GetBuffer());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Both digit values are known to be 0 to 15 after the check above. '4F' gives 4 * 16 +
            // 15 = 79.
            bytes[i] = static_cast<std::uint8_t>((HexDigitValue(text.Get()[2 * i]) << 4) |
                                                 HexDigitValue(text.Get()[2 * i + 1]));
        }
        return result;
    }

    // The parser writes its byte straight into the target buffer, without the local value and
    // warning test that the number and date conversions use.
    SqlToSqlResult CharToBit(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        io_target.SetConvertedLength(1);
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        ConvertCharToBit(text.Get(), text.GetLength(), static_cast<std::uint8_t*>(io_target.GetBuffer()), &listener);
        return listener.TakeResult();
    }

    // Stricter than CharToInteger in its first step: a result posted by the parser, even a
    // warning, ends the conversion. Lost fraction digits may come only from FitExact, and the
    // value is then still stored.
    SqlToSqlResult CharToExact(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        io_target.SetConvertedLength(sizeof(ZIVExactNumericType));
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        ZIVExactNumericType value;
        if (!ConvertCharToExactNumeric(text.Get(), text.GetLength(), value, &listener) ||
            (nullptr != listener.GetResult()))
        {
            return listener.TakeResult();
        }
        // The parsed value meets the target's scale and precision as an exact source does.
        SqlToSqlResult result = FitExact(value, io_target, true);
        if (!result.IsNull() && (CONV_FRACTIONAL_TRUNCATION != result->GetConversionState()))
        {
            return result;
        }
        *static_cast<ZIVExactNumericType*>(io_target.GetBuffer()) = value;
        return result;
    }

    // TextToInteger sets the converted length itself, so only the early return has to do it here.
    SqlToSqlResult CharToInteger(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            io_target.SetConvertedLength(GetCToSqlFixedSize(TypeOf(io_target)));
            return NotAscii();
        }
        // The argument that WithIntegerStorage passes in serves only for its type, which selects
        // the TextToInteger instance for the target.
        return WithIntegerStorage(TypeOf(io_target), [&](auto in_storage)
                                  { return TextToInteger<decltype(in_storage)>(text, io_target); });
    }

    SqlToSqlResult CharToApprox(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        // Only REAL is stored in 4 bytes; every other target that comes here is written as an
        // 8-byte double. The size and the flag have to agree, since both go to the parser together
        // with the raw buffer.
        const bool isDouble = ZIV_SQL_REAL != TypeOf(io_target);
        const std::int64_t size = isDouble ? 8 : 4;
        io_target.SetConvertedLength(size);
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        ConvertCharToDouble(text.Get(), text.GetLength(), io_target.GetBuffer(), &size, &listener, isDouble);
        return listener.TakeResult();
    }

    // The parts are read into locals and stored together only when the result is null or a
    // warning, so a refused text does not leave a half-changed date. CharToTime and
    // CharToTimestamp follow the same pattern.
    SqlToSqlResult CharToDate(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        io_target.SetConvertedLength(6);
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        std::int16_t year = 0;
        std::uint16_t month = 0;
        std::uint16_t day = 0;
        ConvertCharToDate(text.Get(), text.GetLength(), false, year, month, day, &listener);
        if (IsWarning(listener.GetResult()))
        {
            ZIVDate& date = *static_cast<ZIVDate*>(io_target.GetBuffer());
            date.Year = year;
            date.Month = month;
            date.Day = day;
        }
        return listener.TakeResult();
    }

    SqlToSqlResult CharToTime(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        io_target.SetConvertedLength(12);
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint32_t fraction = 0;
        // The target's precision goes to the parser, so the fraction comes back already fitted to
        // it and is stored without further scaling.
        ConvertCharToTime(text.Get(), text.GetLength(), false, io_target.GetMetadata()->GetPrecision(), hour, minute,
                          second, fraction, &listener);
        if (IsWarning(listener.GetResult()))
        {
            ZIVTime& time = *static_cast<ZIVTime*>(io_target.GetBuffer());
            time.Hour = hour;
            time.Minute = minute;
            time.Second = second;
            time.Fraction = fraction;
        }
        return listener.TakeResult();
    }

    SqlToSqlResult CharToTimestamp(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        io_target.SetConvertedLength(16);
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            return NotAscii();
        }
        RetainingConversionListener listener;
        // The parser fills the C structure, whose fields are then copied one by one, so the two
        // types need not share a layout.
        TIMESTAMP_STRUCT parsed{};
        ConvertCharToTimestamp(text.Get(), text.GetLength(), false, io_target.GetMetadata()->GetPrecision(), parsed,
                               &listener);
        if (IsWarning(listener.GetResult()))
        {
            ZIVTimestamp& timestamp = *static_cast<ZIVTimestamp*>(io_target.GetBuffer());
            timestamp.Year = parsed.year;
            timestamp.Month = parsed.month;
            timestamp.Day = parsed.day;
            timestamp.Hour = parsed.hour;
            timestamp.Minute = parsed.minute;
            timestamp.Second = parsed.second;
            timestamp.Fraction = parsed.fraction;
        }
        return listener.TakeResult();
    }

    // Only unreadable source text is answered here, with the converted length set by hand, because
    // TextToInterval sets it itself for all other text.
    SqlToSqlResult CharToInterval(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const SourceText text(in_source);
        if (!text.IsValid())
        {
            io_target.SetConvertedLength(GetCToSqlFixedSize(TypeOf(io_target)));
            return NotAscii();
        }
        return TextToInterval(text.Get(), text.GetLength(), io_target);
    }

    // Validity is checked inside TextToGuid, after it has set the converted length, so no test is
    // needed here.
    SqlToSqlResult CharToGuid(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const SourceText text(in_source);
        return TextToGuid(text, io_target, false);
    }

    // Takes application data instead of a SQL value. The flag makes each parser complaint an
    // invalid character value, where CharToGuid hands on the parser's own result.
    SqlToSqlResult CCharToGuid(SqlCData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const SourceText text(in_source);
        return TextToGuid(text, io_target, true);
    }
}
