/*
 * Implements a calendar date whose year numbering jumps from -1 to 1. Text given to the
 * constructors and Set goes through SetImpl, which checks shape and digits; strict constructors
 * then apply IsValid as well. Moving by days converts the date to a serial day number, adds the
 * count and converts back, while moving by months or years adjusts the fields and then clamps the
 * day. Leap-year and day-number arithmetic needs astronomical years, where -1 becomes 0, so years
 * are converted on the way in and out. Moves check their operand first, because the arithmetic
 * below them assumes valid fields.
 */
#include "Support/TypedDataWrapper/ZIVDate.h"

#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/ZIVDateTimeInternal.h"
#include "Support/drovotools.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <tuple>

namespace Drovo::Support
{
    namespace
    {
        using namespace ZIVDateTimeInternal;

        const char* const ZIV_DATE_SOURCE_FILE = "Support/TypedDataWrapper/ZIVDate";

        // The limits are 64-bit so that wide sums can be compared with them before being narrowed
        // to the 16-bit Year field.
        constexpr std::int64_t MIN_YEAR = -9999;
        constexpr std::int64_t MAX_YEAR = 9999;

        // Indexed from 0 for January. February holds its common-year length; GetDaysInMonth
        // handles leap years before it reads the table.
        constexpr std::array<std::uint16_t, 12> DAYS_IN_MONTH = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        static_assert(12 == DAYS_IN_MONTH.size());

        // Year -1 is astronomical year 0: there is no year 0 in the calendar.
        constexpr std::int64_t ToAstronomical(std::int64_t in_year)
        {
            return (0 < in_year) ? in_year : in_year + 1;
        }

        constexpr std::int64_t FromAstronomical(std::int64_t in_year)
        {
            return (0 < in_year) ? in_year : in_year - 1;
        }

        using Wide = __int128;

        // Rounds toward negative infinity, where the built-in division truncates toward zero.
        // FloorDivide(-1, 400) is -1, not 0, which keeps remainders such as yearOfEra non-negative
        // for years before 0.
        Wide FloorDivide(Wide in_numerator, Wide in_denominator)
        {
            Wide quotient = in_numerator / in_denominator;
            if (((in_numerator % in_denominator) != 0) && ((in_numerator < 0) != (in_denominator < 0)))
            {
                --quotient;
            }
            return quotient;
        }

        // Days from 1970-01-01 on the proleptic Gregorian calendar, in 400-year eras.
        Wide DaysFromCivil(Wide in_astronomicalYear, std::uint32_t in_month, std::uint32_t in_day)
        {
            // The year is taken to start in March, so January and February belong to the previous
            // one and a leap day falls at its very end.
            const Wide year = in_astronomicalYear - ((in_month <= 2) ? 1 : 0);
            const Wide era = FloorDivide(year, 400);
            const Wide yearOfEra = year - (era * 400);
            // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0 for March,
            // 31 for April, 61 for May. The month test also keeps the unsigned subtraction from
            // wrapping.
            const Wide dayOfYear = ((153 * ((2 < in_month) ? in_month - 3 : in_month + 9)) + 2) / 5 + in_day - 1;
            const Wide dayOfEra = (yearOfEra * 365) + (yearOfEra / 4) - (yearOfEra / 100) + dayOfYear;
            // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and dayOfEra is
            // 135080, so 584388 + 135080 - 719468 gives 0.
            return (era * 146097) + dayOfEra - 719468;
        }

        // The inverse of DaysFromCivil. The year comes out in astronomical numbering, so the
        // caller must still map 0 and below back to calendar years.
        void CivilFromDays(Wide in_days, Wide& out_astronomicalYear, std::uint32_t& out_month, std::uint32_t& out_day)
        {
            const Wide shifted = in_days + 719468;
            const Wide era = FloorDivide(shifted, 146097);
            const Wide dayOfEra = shifted - (era * 146097);
            // Takes the leap days out before dividing by 365. The last term matters on the final
            // day of an era: 146096 - 100 + 4 - 1 is 145999, giving year 399, where 146000 would
            // give 400.
            const Wide yearOfEra = (dayOfEra - (dayOfEra / 1460) + (dayOfEra / 36524) - (dayOfEra / 146096)) / 365;
            const Wide dayOfYear = dayOfEra - ((365 * yearOfEra) + (yearOfEra / 4) - (yearOfEra / 100));
            const Wide monthIndex = ((5 * dayOfYear) + 2) / 153;
            out_day = static_cast<std::uint32_t>(dayOfYear - (((153 * monthIndex) + 2) / 5) + 1);
            out_month = static_cast<std::uint32_t>((monthIndex < 10) ? monthIndex + 3 : monthIndex - 9);
            // Reads out_month, so the month must be set first. January and February return to the
            // following calendar year, undoing the March-based shift.
            out_astronomicalYear = (yearOfEra + (era * 400)) + ((out_month <= 2) ? 1 : 0);
        }

        // Day number 0 for GetDayNumber. It lies 25569 days before 1970-01-01, so that date has
        // day number 25569.
        const Wide DAY_ZERO = DaysFromCivil(1899, 12, 30);

        // Accepts invalid fields too, since error messages are built from it. The precision counts
        // digits without the sign, so year -1 prints as -0001. A length of 0 or less from the
        // formatting call yields an empty string.
        std::string FormatDate(std::int64_t in_year, std::uint32_t in_month, std::uint32_t in_day)
        {
            std::array<char, 48> buffer;
            const std::int32_t length =
                drovo_sprintf(buffer.data(), buffer.size(), "%.4" PRId64 "-%.2u-%.2u", in_year, in_month, in_day);
            return (0 < length) ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
        }

        [[noreturn]] void ThrowInvalidDate(std::int64_t in_year, std::uint32_t in_month, std::uint32_t in_day)
        {
            ThrowError(DV_ERR_INVALID_DATE_VALUE, drovo_wstring(FormatDate(in_year, in_month, in_day)));
        }

        // The date in_count days after a valid one; a result outside the valid years raises with
        // its own text.
        ZIVDate MoveByDays(const ZIVDate& in_date, Wide in_count)
        {
            Wide year = 0;
            std::uint32_t month = 0;
            std::uint32_t day = 0;
            // Adding in 128 bits means that even the extreme 64-bit counts can't overflow before
            // the range check below.
            CivilFromDays(DAY_ZERO + in_date.GetDayNumber() + in_count, year, month, day);
            // Astronomical year 0 becomes -1 again, so one day before 0001-01-01 is -0001-12-31.
            const Wide calendarYear = (0 < year) ? year : year - 1;
            if ((calendarYear < MIN_YEAR) || (MAX_YEAR < calendarYear))
            {
                // Beyond 64-bit years nothing useful can be printed; the text saturates.
                const std::int64_t shown = (calendarYear < INT64_MIN)   ? INT64_MIN
                                           : (INT64_MAX < calendarYear) ? INT64_MAX
                                                                        : static_cast<std::int64_t>(calendarYear);
                ThrowInvalidDate(shown, month, day);
            }
            ZIVDate result;
            result.Year = static_cast<std::int16_t>(calendarYear);
            result.Month = static_cast<std::uint16_t>(month);
            result.Day = static_cast<std::uint16_t>(day);
            return result;
        }

        // The missing year 0 is skipped: -1 + 1 is 1 and 1 - 1 is -1.
        std::int16_t GetAddYearResult(std::int64_t in_year, Wide in_delta)
        {
            if ((in_year < MIN_YEAR) || (MAX_YEAR < in_year))
            {
                ThrowError(DV_ERR_DATETIME_FIELD_OVERFLOW);
            }
            Wide sum = in_year + in_delta;
            // A crossing shows as a change of sign, with 0 counted as already crossed. -1 + 2
            // gives 1, which is corrected to 2.
            if ((in_year < 0) && (0 <= sum))
            {
                ++sum;
            }
            else if ((0 < in_year) && (sum <= 0))
            {
                --sum;
            }
            // Tested after the correction, which can itself pass the limit: -1 + 10000 gives 9999,
            // becomes 10000 and raises.
            if ((sum < MIN_YEAR) || (MAX_YEAR < sum))
            {
                ThrowError(DV_ERR_DATETIME_FIELD_OVERFLOW);
            }
            return static_cast<std::int16_t>(sum);
        }
    }

    ZIVDate::ZIVDate() : Year(1900), Month(1), Day(1) {}

    ZIVDate::ZIVDate(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
        : Year(in_year), Month(in_month), Day(in_day)
    {
        if (!IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATETIME_VALUE);
        }
    }

    ZIVDate::ZIVDate(const char* in_value, std::size_t in_length, bool in_isStrict) : ZIVDate()
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
        // SetImpl accepts any digits in the right places, so 2024-02-30 gets this far and is
        // refused here. Without the strict flag the constructor keeps those fields as read.
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATE_VALUE, TextParameter(in_value, in_length));
        }
    }

    ZIVDate::ZIVDate(const char* in_value, bool in_isStrict)
        : ZIVDate(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict)
    {
    }

    ZIVDate::ZIVDate(const std::string& in_value, bool in_isStrict)
        : ZIVDate(in_value.c_str(), in_value.size(), in_isStrict)
    {
    }

    ZIVDate::ZIVDate(const drovo_wstring& in_value, bool in_isStrict) : ZIVDate()
    {
        // The parser works on bytes, so the text is converted first. The original string goes
        // along so that errors can quote it.
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATE_VALUE, in_value);
        }
    }

    // Reverses GetSortKey by removing the 0x8000 offset from the year. The buffer must hold six
    // readable bytes, as the length is not consulted.
    ZIVDate::ZIVDate(const std::uint8_t* in_sortKeyBuff, std::size_t /* in_length */, bool in_isStrict)
        : Year(static_cast<std::int16_t>(ReadBigEndian16(in_sortKeyBuff) - 0x8000)),
          Month(ReadBigEndian16(in_sortKeyBuff + 2)), Day(ReadBigEndian16(in_sortKeyBuff + 4))
    {
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATETIME_VALUE);
        }
    }

    void ZIVDate::Set(const char* in_value, std::size_t in_length, bool in_isStrict)
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
    }

    void ZIVDate::Set(const char* in_value, bool in_isStrict)
    {
        SetImpl(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict, nullptr);
    }

    void ZIVDate::Set(const std::string& in_value, bool in_isStrict)
    {
        SetImpl(in_value.c_str(), in_value.size(), in_isStrict, nullptr);
    }

    void ZIVDate::Set(const drovo_wstring& in_value, bool in_isStrict)
    {
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
    }

    // Shared by the text constructors and Set. It doesn't check month or day ranges, so a strict
    // Set can succeed and still leave a date for which IsValid is false.
    void ZIVDate::SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict,
                          const drovo_wstring* in_parameter)
    {
        bool isFormatError = true;
        bool parsed = false;
        if (nullptr != in_value)
        {
            const bool negative = (0 < in_length) && ('-' == in_value[0]);
            const char* text = in_value + (negative ? 1 : 0);
            // The length is tested before positions 4 and 7 are read, which keeps both inside the
            // text. For -0044-03-15 the length is 11 and text starts after the sign, so the same
            // positions serve both forms.
            if ((in_length == (negative ? 11U : 10U)) && (ZIV_DATE_SEPARATOR == text[4]) &&
                (ZIV_DATE_SEPARATOR == text[7]))
            {
                // From here the shape is right, so a later failure to read digits is reported as a
                // bad value, not a bad format.
                isFormatError = false;
                std::uint32_t field = 0;
                if (ReadDigits(text, 4, field))
                {
                    // Fields are stored as they are read. If the month then fails in strict mode,
                    // the new year stays in place when the error is raised.
                    Year = static_cast<std::int16_t>(negative ? -static_cast<std::int32_t>(field)
                                                              : static_cast<std::int32_t>(field));
                    if (ReadDigits(text + 5, 2, field))
                    {
                        Month = static_cast<std::uint16_t>(field);
                        if (ReadDigits(text + 8, 2, field))
                        {
                            Day = static_cast<std::uint16_t>(field);
                            parsed = true;
                        }
                    }
                }
            }
        }
        if (parsed)
        {
            return;
        }
        if (!in_isStrict)
        {
            // Overwrites any fields already stored, so a failed lenient parse leaves no mixture of
            // old and new values.
            SetInvalid();
            return;
        }
        ThrowError(isFormatError ? DV_ERR_INVALID_DATE_FORMAT : DV_ERR_INVALID_DATE_VALUE,
                   (nullptr != in_parameter) ? *in_parameter : TextParameter(in_value, in_length));
    }

    void ZIVDate::SetInvalid()
    {
        Year = INVALID_YEAR;
        Month = INVALID_FIELD;
        Day = INVALID_FIELD;
    }

    bool ZIVDate::IsValid() const
    {
        return IsValid(Year, Month, Day);
    }

    bool ZIVDate::IsValid(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
    {
        // An impossible month has 0 days, so the last test couldn't pass for it either.
        // -0001-02-29 is valid, because year -1 counts as a leap year.
        return (0 != in_year) && (MIN_YEAR <= in_year) && (in_year <= MAX_YEAR) && (1 <= in_month) &&
               (in_month <= 12) && (1 <= in_day) && (in_day <= GetDaysInMonth(in_year, in_month));
    }

    bool ZIVDate::IsLeapYear(std::int64_t in_year)
    {
        // The divisibility rule holds for astronomical years: -5 becomes -4 and is a leap year,
        // while -4 becomes -3 and is not.
        const std::int64_t year = ToAstronomical((0 == in_year) ? 1 : in_year);
        return (0 == (year % 4)) && ((0 != (year % 100)) || (0 == (year % 400)));
    }

    std::uint16_t ZIVDate::GetDaysInMonth(std::int64_t in_year, std::uint16_t in_month)
    {
        if ((in_month < 1) || (12 < in_month))
        {
            return 0;
        }
        if ((2 == in_month) && IsLeapYear(in_year))
        {
            return 29;
        }
        return DAYS_IN_MONTH[in_month - 1U];
    }

    bool ZIVDate::operator==(const ZIVDate& in_other) const
    {
        return std::tie(Year, Month, Day) == std::tie(in_other.Year, in_other.Month, in_other.Day);
    }

    bool ZIVDate::operator<(const ZIVDate& in_other) const
    {
        // Compares year, then month, then day, without a validity check. The invalid marker's year
        // of 32767 sorts after all valid dates.
        return std::tie(Year, Month, Day) < std::tie(in_other.Year, in_other.Month, in_other.Day);
    }

    void ZIVDate::CheckValidForMove() const
    {
        if (!IsValid())
        {
            ThrowInvalidValue();
        }
    }

    void ZIVDate::ThrowInvalidValue() const
    {
        ThrowInvalidDate(Year, Month, Day);
    }

    std::int64_t ZIVDate::GetDayNumber() const
    {
        // Meaningful for valid fields only and not checked here, so callers that may hold an
        // invalid date must test it first.
        return static_cast<std::int64_t>(DaysFromCivil(ToAstronomical(Year), Month, Day) - DAY_ZERO);
    }

    ZIVDate ZIVDate::operator+(std::int64_t in_days) const
    {
        CheckValidForMove();
        return MoveByDays(*this, in_days);
    }

    ZIVDate ZIVDate::operator-(std::int64_t in_days) const
    {
        CheckValidForMove();
        // Widened before negating, because the negative of INT64_MIN doesn't fit in 64 bits.
        return MoveByDays(*this, -static_cast<Wide>(in_days));
    }

    double ZIVDate::operator-(const ZIVDate& in_other) const
    {
        CheckValidForMove();
        in_other.CheckValidForMove();
        // Counts real days across the missing year: 0001-01-01 minus -0001-12-31 is 1.
        return static_cast<double>(GetDayNumber() - in_other.GetDayNumber());
    }

    ZIVDate& ZIVDate::operator-()
    {
        // Checked on a copy so that a refused negation leaves the date as it was.
        const std::int32_t negated = -static_cast<std::int32_t>(Year);
        // The day is checked against the negated year, so 0004-02-29 is refused: year -4 has no 29
        // February. The range tests use the 32-bit value, which the cast to 16 bits could have
        // altered.
        if (!IsValid(static_cast<std::int16_t>(negated), Month, Day) || (negated < MIN_YEAR) || (MAX_YEAR < negated))
        {
            ThrowInvalidDate(negated, Month, Day);
        }
        Year = static_cast<std::int16_t>(negated);
        return *this;
    }

    ZIVDate ZIVDate::AddDays(std::int64_t in_days) const
    {
        CheckValidForMove();
        // Unlike operator+, a negative count doesn't move the date back. An invalid date raises
        // even when the count is 0.
        return (in_days <= 0) ? *this : MoveByDays(*this, in_days);
    }

    ZIVDate ZIVDate::SubtractDays(std::int64_t in_days) const
    {
        CheckValidForMove();
        return (in_days <= 0) ? *this : MoveByDays(*this, -static_cast<Wide>(in_days));
    }

    ZIVDate ZIVDate::AddMonths(std::int64_t in_months) const
    {
        CheckValidForMove();
        // Months are counted from 0 so that floor division splits off whole years. March minus 4
        // months gives -2, hence year -1 and month -2 + 12 + 1 = 11, November of the previous
        // year.
        const Wide total = static_cast<Wide>(Month) + in_months - 1;
        const Wide years = FloorDivide(total, 12);
        ZIVDate result(*this);
        result.Month = static_cast<std::uint16_t>(total - (years * 12) + 1);
        result.Year = GetAddYearResult(Year, years);
        // Must follow both assignments, since the last day depends on the new month and year.
        // 2023-01-31 plus one month becomes 2023-02-28.
        result.ClampToLastDayOfMonth();
        return result;
    }

    ZIVDate ZIVDate::SubtractMonths(std::int64_t in_months) const
    {
        CheckValidForMove();
        // This count can't be negated in 64 bits, and its result would be far outside the valid
        // years anyway, so it raises the same error.
        if (INT64_MIN == in_months)
        {
            ThrowError(DV_ERR_DATETIME_FIELD_OVERFLOW);
        }
        return AddMonths(-in_months);
    }

    ZIVDate ZIVDate::AddYears(std::int64_t in_years) const
    {
        CheckValidForMove();
        ZIVDate result(*this);
        result.Year = GetAddYearResult(Year, in_years);
        result.ClampToLastDayOfMonth();
        return result;
    }

    ZIVDate ZIVDate::SubtractYears(std::int64_t in_years) const
    {
        CheckValidForMove();
        // INT64_MAX stands in for the negation that doesn't fit. Either count exceeds the year
        // range, so AddYears raises as it would for the exact one.
        return AddYears((INT64_MIN == in_years) ? INT64_MAX : -in_years);
    }

    // Lowers a day past the month's end, then raises if the date is still invalid. A month outside
    // 1..12 has 0 days, so Day is already set to 0 when that error is raised. AddMonths and
    // AddYears call it on a copy, leaving their own object untouched.
    void ZIVDate::ClampToLastDayOfMonth()
    {
        const std::uint16_t lastDay = GetDaysInMonth(Year, Month);
        if (lastDay < Day)
        {
            Day = lastDay;
        }
        if (!IsValid())
        {
            ThrowInvalidValue();
        }
    }

    std::string ZIVDate::ToUncheckedString() const
    {
        return FormatDate(Year, Month, Day);
    }

    std::string ZIVDate::ToString() const
    {
        if (!IsValid())
        {
            ThrowInvalidOperation("ToString", ZIV_DATE_SOURCE_FILE, __LINE__);
        }
        return ToUncheckedString();
    }

    std::size_t ZIVDate::GetSortKey(std::uint8_t* out_buffer) const
    {
        // The offset puts negative years below positive ones when the bytes are compared as
        // unsigned: -1 becomes 0x7FFF and 1 becomes 0x8001. With the high byte first, byte order
        // then matches operator<. The buffer needs room for six bytes.
        WriteBigEndian16(out_buffer, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Year) + 0x8000U));
        WriteBigEndian16(out_buffer + 2, Month);
        WriteBigEndian16(out_buffer + 4, Day);
        return SORT_KEY_LENGTH;
    }

    std::uint64_t ZIVDate::Hash(const ZIVDate* in_date, std::uint32_t in_seed)
    {
        if (nullptr == in_date)
        {
            return in_seed;
        }
        std::array<std::uint8_t, 6> bytes;
        // Writing the fields in a fixed byte order makes the hash independent of the machine's own
        // order and of the object's layout. Changing the order or widths would change existing
        // hash values.
        WriteLittleEndian16(bytes.data(), static_cast<std::uint16_t>(in_date->Year));
        WriteLittleEndian16(bytes.data() + 2, in_date->Month);
        WriteLittleEndian16(bytes.data() + 4, in_date->Day);
        return MurmurHash3_x64_128_First(bytes.data(), bytes.size(), in_seed);
    }
}
