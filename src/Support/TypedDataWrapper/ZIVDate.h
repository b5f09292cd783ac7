// The SQL DATE value: year, month and day on the proleptic Gregorian calendar, with no year 0
// (year -1 is the year before year 1). A plain copyable value; no shared state.
//
// Contract in brief:
//  - Valid: year in -9999..9999 and not 0, month 1..12, day within the month. Fields may hold
//    anything; the field and strict constructors refuse invalid values, Set does not.
//  - Text is exactly [-]YYYY-MM-DD. A failed parse without the strict flag leaves the invalid
//    marker (32767, 65535, 65535); with it, DV_ERR_INVALID_DATE_FORMAT or _VALUE is raised.
//  - Moving by days, months or years needs a valid date; a result outside the valid years
//    raises. No operation changes its object when it raises, except Set (fields read before the
//    failure) and ClampToLastDayOfMonth. Unary minus negates the year only when the result is
//    valid.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDATE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDATE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;

    inline constexpr char ZIV_DATE_SEPARATOR = '-';

    class ZIVDate
    {
    public:
        static constexpr std::size_t SORT_KEY_LENGTH = 6;
        static constexpr std::int16_t INVALID_YEAR = 32767;
        static constexpr std::uint16_t INVALID_FIELD = 65535;

        // 1900-01-01.
        ZIVDate();
        // Raises DV_ERR_INVALID_DATETIME_VALUE for an invalid date.
        ZIVDate(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day);
        // Set, then with in_isStrict an invalid date raises DV_ERR_INVALID_DATE_VALUE (the text).
        ZIVDate(const char* in_value, std::size_t in_length, bool in_isStrict);
        // A null pointer counts as length 0.
        ZIVDate(const char* in_value, bool in_isStrict);
        ZIVDate(const std::string& in_value, bool in_isStrict);
        ZIVDate(const drovo_wstring& in_value, bool in_isStrict);
        // The 6-byte sort key (in_length is not used); with in_isStrict an invalid date raises
        // DV_ERR_INVALID_DATETIME_VALUE.
        ZIVDate(const std::uint8_t* in_sortKeyBuff, std::size_t in_length, bool in_isStrict);

        void Set(const char* in_value, std::size_t in_length, bool in_isStrict);
        void Set(const char* in_value, bool in_isStrict);
        void Set(const std::string& in_value, bool in_isStrict);
        void Set(const drovo_wstring& in_value, bool in_isStrict);

        bool IsValid() const;
        static bool IsValid(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day);
        // Year 0 counts as year 1.
        static bool IsLeapYear(std::int64_t in_year);
        // 0 for a month outside 1..12.
        static std::uint16_t GetDaysInMonth(std::int64_t in_year, std::uint16_t in_month);

        bool operator==(const ZIVDate& in_other) const;
        bool operator!=(const ZIVDate& in_other) const { return !(*this == in_other); }
        bool operator<(const ZIVDate& in_other) const;
        bool operator<=(const ZIVDate& in_other) const { return !(in_other < *this); }
        bool operator>(const ZIVDate& in_other) const { return in_other < *this; }
        bool operator>=(const ZIVDate& in_other) const { return !(*this < in_other); }

        // Moved by whole days (negative counts move back); raises DV_ERR_INVALID_DATE_VALUE for an
        // invalid date or result, with the date's text as parameter.
        ZIVDate operator+(std::int64_t in_days) const;
        ZIVDate operator-(std::int64_t in_days) const;
        // Days between two valid dates (this minus the other).
        double operator-(const ZIVDate& in_other) const;
        ZIVDate& operator-();

        // A count of 0 or less returns the date unchanged.
        ZIVDate AddDays(std::int64_t in_days) const;
        ZIVDate SubtractDays(std::int64_t in_days) const;
        // Day clamped to the end of the new month; years outside -9999..9999 raise
        // DV_ERR_DATETIME_FIELD_OVERFLOW.
        ZIVDate AddMonths(std::int64_t in_months) const;
        ZIVDate SubtractMonths(std::int64_t in_months) const;
        ZIVDate AddYears(std::int64_t in_years) const;
        ZIVDate SubtractYears(std::int64_t in_years) const;
        void ClampToLastDayOfMonth();

        // Days since 1899-12-30 of a valid date.
        std::int64_t GetDayNumber() const;

        // [-]YYYY-MM-DD; an invalid date raises InvalidOperationException.
        std::string ToString() const;
        // Writes SORT_KEY_LENGTH bytes and returns that count.
        std::size_t GetSortKey(std::uint8_t* out_buffer) const;
        // A null date hashes to the seed.
        static std::uint64_t Hash(const ZIVDate* in_date, std::uint32_t in_seed);

        std::int16_t Year;
        std::uint16_t Month;
        std::uint16_t Day;

    private:
        // in_parameter, when given, names the text in errors instead of the narrow text.
        void SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict, const drovo_wstring* in_parameter);
        void SetInvalid();
        // The fields in the ToString pattern, without the validity check.
        std::string ToUncheckedString() const;
        [[noreturn]] void ThrowInvalidValue() const;
        void CheckValidForMove() const;
    };
}

#endif
