// Reading interval text: a full literal (INTERVAL '1 02:03' DAY TO MINUTE, recognised by the
// interval parser facade) or the bare value ("1 02:03", "-5:30", "2-6"), into the fields of a
// day-time or year-month interval. Kinds are the facade's qualifier codes (IntervalData.h).
//
// Bare day-time values: spaces at both ends and one sign are skipped; the layout follows from the
// first digit run and the byte after it ("D", "D HH:MM:SS.F", "HH:MM:SS.F", "MM:SS.F", "SS.F");
// the first field takes up to 9 digits, the later ones 2; a lone number is the kind's leading
// field. The fraction is kept in units of 10^-FractionScale: digits typed below the requested
// fractional precision are scaled up to it, longer fractions keep their typed digits.
// Bare year-month values: "Y" or "Y-M" (M at most 11); a lone number into MONTH counts months.
// Literals: their kind must be the requested one and their fields exactly the kind's; the sign
// of the literal and the sign inside its quotes combine; day-time literals check hour, minute and
// second ranges. Results are IntervalTextResult codes; nothing is thrown for text.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOINTERVALPARSE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOINTERVALPARSE_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    class IntervalParserFacade;

    enum IntervalTextResult : std::int32_t
    {
        INTERVAL_TEXT_OK = 0,
        INTERVAL_TEXT_INVALID = 1,
        INTERVAL_TEXT_FRACTION_TOO_LONG = 2,
        INTERVAL_TEXT_LEADING_OVERFLOW_NEGATIVE = 3,
        INTERVAL_TEXT_LEADING_OVERFLOW = 4,
        INTERVAL_TEXT_TRUNCATED_NEGATIVE = 5,
        INTERVAL_TEXT_TRUNCATED = 6
    };

    // Field mask bits of a day-time value.
    inline constexpr std::uint8_t DAYTIME_FIELD_DAY = 1;
    inline constexpr std::uint8_t DAYTIME_FIELD_HOUR = 2;
    inline constexpr std::uint8_t DAYTIME_FIELD_MINUTE = 4;
    inline constexpr std::uint8_t DAYTIME_FIELD_SECOND = 8;
    // Field mask bits of a year-month value.
    inline constexpr std::uint8_t YEARMONTH_FIELD_YEAR = 1;
    inline constexpr std::uint8_t YEARMONTH_FIELD_MONTH = 2;

    struct DayTimeIntervalFields
    {
        std::uint32_t Day = 0;
        std::uint32_t Hour = 0;
        std::uint32_t Minute = 0;
        std::uint32_t Second = 0;
        std::uint32_t Fraction = 0;
        // Fraction counts units of 10^-FractionScale seconds.
        std::uint16_t FractionScale = 0;
        std::uint8_t FieldCount = 0;
        std::int32_t LeadingPrecision = 0;
        std::int16_t FractionalPrecision = 0;
        bool IsNegative = false;
        bool HasLeadingPrecision = false;
        bool HasFractionalPrecision = false;
        std::uint8_t FieldMask = 0;
    };

    struct YearMonthIntervalFields
    {
        // The year, or the months when the value is a single number into MONTH.
        std::uint32_t First = 0;
        std::uint32_t Month = 0;
        std::int32_t LeadingPrecision = 0;
        bool IsSingleNumber = true;
        bool IsNegative = false;
        bool HasLeadingPrecision = false;
        std::uint8_t FieldMask = 0;
    };

    IntervalTextResult ParseDayTimeIntervalValue(const char* in_text, std::size_t in_length,
                                                 DayTimeIntervalFields& out_fields, std::int32_t in_kind,
                                                 std::int16_t in_fractionalPrecision);
    IntervalTextResult ParseDayTimeIntervalText(const char* in_text, std::size_t in_length,
                                                DayTimeIntervalFields& out_fields, std::int32_t in_kind,
                                                IntervalParserFacade& io_facade, std::int16_t in_fractionalPrecision);

    IntervalTextResult ParseYearMonthIntervalValue(const char* in_text, std::size_t in_length,
                                                   YearMonthIntervalFields& out_fields, std::int32_t in_kind);
    IntervalTextResult ParseYearMonthIntervalText(const char* in_text, std::size_t in_length,
                                                  YearMonthIntervalFields& out_fields, std::int32_t in_kind,
                                                  IntervalParserFacade& io_facade);

    // Digit readers: decimal digits at io_cursor (before in_end) into out_value, up to 9 or up to
    // 2 digits, advancing the cursor; 1 when the cursor is at the end or not at a digit, else 0.
    std::int32_t ReadUpToNineDigits(const char*& io_cursor, const char* in_end, std::uint32_t& out_value);
    std::int32_t ReadUpToTwoDigits(const char*& io_cursor, const char* in_end, std::uint32_t& out_value);
}

#endif
