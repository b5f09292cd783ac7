/*
 * Turns second, millisecond and microsecond counts into calendar fields and back, writes bytes as
 * hexadecimal text and reads the clock. Going to fields, a non-negative count is first offered to
 * the platform's gmtime_r; negative counts, and those it declines, take the arithmetic path, which
 * floors to whole days and lets DaysToCivilDate find the date. Going back, DaysOf does the day
 * arithmetic for dates and for TimestampToMilliseconds, while the other two timestamp readers use
 * timegm. The arithmetic helpers need their input in range, so the public methods choose the path
 * that cannot overflow before they multiply.
 */
#include "DriverSupport/DataConversion/DSConversionUtils.h"

#include <array>
#include <chrono>
#include <ctime>

namespace Drovo::DriverSupport
{
    namespace
    {
        constexpr std::int64_t MICROS_PER_SECOND = 1000000;
        constexpr std::int64_t SECONDS_PER_DAY = 86400;

        // Entry m - 1 holds the days before month m. The thirteenth entry, the length of the year,
        // lets DaysInMonth subtract neighbours for December too.
        constexpr std::array<std::int64_t, 13> DAYS_BEFORE_MONTH = {0,   31,  59,  90,  120, 151, 181,
                                                                    212, 243, 273, 304, 334, 365};
        constexpr std::array<std::int64_t, 13> DAYS_BEFORE_MONTH_LEAP = {0,   31,  60,  91,  121, 152, 182,
                                                                         213, 244, 274, 305, 335, 366};

        // 2000 is a leap year by the first test; 1900 passes the division by 4 but fails the one
        // by 100.
        bool IsLeapYear(std::int64_t in_year)
        {
            return (0 == in_year % 400) || ((0 == in_year % 4) && (0 != in_year % 100));
        }

        // Rounds toward negative infinity, where C++ division rounds toward zero: -1 second over
        // 86400 gives day -1, not day 0. Without this, times just before the epoch would land on
        // the wrong day.
        std::int64_t FloorDiv(std::int64_t in_value, std::int64_t in_divisor)
        {
            const std::int64_t quotient = in_value / in_divisor;
            return ((in_value % in_divisor != 0) && ((in_value < 0) != (in_divisor < 0))) ? quotient - 1 : quotient;
        }

        // Leaves out_days untouched on refusal. The day is not checked against its month and
        // simply runs on: February 31, 1970 gives 61, the same as March 3. A caller that needs a
        // real date must check the day itself.
        bool DaysOf(std::int64_t in_year, std::uint16_t in_month, std::uint16_t in_day, std::int64_t& out_days)
        {
            // The month must pass this test before it indexes the table below.
            if ((in_year < 0) || (in_month < 1) || (in_month > 12))
            {
                return false;
            }
            const std::int64_t y = in_year;
            const auto& table = IsLeapYear(y) ? DAYS_BEFORE_MONTH_LEAP : DAYS_BEFORE_MONTH;
            // 719528 is the number of days from 0000-01-01 to 1970-01-01. The terms y/4 - y/100 +
            // y/400 already count the leap day of year y itself, and the leap table counts it
            // again after February, so a leap year gives one back. For 2000-03-01: 730485 - 1 + 60
            // + 1 - 719528 = 11017.
            out_days =
                365 * y + y / 4 - y / 100 + y / 400 - (IsLeapYear(y) ? 1 : 0) + table[in_month - 1] + in_day - 719528;
            return true;
        }

        // Needs a second of the day from 0 to 86399; a negative value would wrap in the unsigned
        // fields. 86399 gives 23:59:59.
        void FillTime(std::int64_t in_secondsOfDay, Support::ZIVTimestamp& out_timestamp)
        {
            out_timestamp.Hour = static_cast<std::uint16_t>(in_secondsOfDay / 3600);
            out_timestamp.Minute = static_cast<std::uint16_t>((in_secondsOfDay % 3600) / 60);
            out_timestamp.Second = static_cast<std::uint16_t>(in_secondsOfDay % 60);
        }

        void ArithmeticFromSeconds(std::int64_t in_seconds, std::uint32_t in_fraction,
                                   Support::ZIVTimestamp& out_timestamp)
        {
            const std::int64_t days = FloorDiv(in_seconds, SECONDS_PER_DAY);
            Support::ZIVDate date;
            DSConversionUtils::DaysToCivilDate(days, date);
            out_timestamp.Year = date.Year;
            out_timestamp.Month = date.Month;
            out_timestamp.Day = date.Day;
            // The remainder of a negative count is negative in C++, so a day is added and the
            // remainder taken again. For -1 second this gives 86399, which with day -1 is
            // 1969-12-31 23:59:59.
            FillTime((in_seconds % SECONDS_PER_DAY + SECONDS_PER_DAY) % SECONDS_PER_DAY, out_timestamp);
            out_timestamp.Fraction = in_fraction;
        }

        void ArithmeticTimestamp(std::int64_t in_microseconds, Support::ZIVTimestamp& out_timestamp)
        {
            std::uint32_t fraction = 0;
            if (in_microseconds >= 0)
            {
                fraction = static_cast<std::uint32_t>((in_microseconds % MICROS_PER_SECOND) * 1000);
            }
            else
            {
                // (-u) mod 10^6 without negating u, which may be the minimum.
                const std::int64_t rest = (-(in_microseconds + 1) % MICROS_PER_SECOND + 1) % MICROS_PER_SECOND * 1000;
                fraction = (0 == rest) ? 0 : static_cast<std::uint32_t>(1000000000 - rest);
            }
            ArithmeticFromSeconds(FloorDiv(in_microseconds, MICROS_PER_SECOND), fraction, out_timestamp);
        }

        // The platform's UTC broken-down time of a second count; false when it cannot convert.
        bool PlatformTimestamp(std::int64_t in_seconds, Support::ZIVTimestamp& out_timestamp)
        {
            const std::time_t seconds = static_cast<std::time_t>(in_seconds);
            std::tm broken{};
            // gmtime_r returns null when the year does not fit its field, and the second test
            // keeps the year within the timestamp's 16 bits. Both come before the first write, so
            // a refusal leaves the output as it was. The fraction is left for the caller to set.
            if ((nullptr == ::gmtime_r(&seconds, &broken)) || (broken.tm_year + 1900 > INT16_MAX))
            {
                return false;
            }
            out_timestamp.Year = static_cast<std::int16_t>(broken.tm_year + 1900);
            out_timestamp.Month = static_cast<std::uint16_t>(broken.tm_mon + 1);
            out_timestamp.Day = static_cast<std::uint16_t>(broken.tm_mday);
            out_timestamp.Hour = static_cast<std::uint16_t>(broken.tm_hour);
            out_timestamp.Minute = static_cast<std::uint16_t>(broken.tm_min);
            out_timestamp.Second = static_cast<std::uint16_t>(broken.tm_sec);
            return true;
        }

        // tm counts years from 1900 and months from 0. It has no place for the fraction, so
        // callers add it themselves or drop it.
        std::tm BrokenDownTime(const Support::ZIVTimestamp& in_timestamp)
        {
            std::tm broken{};
            broken.tm_year = in_timestamp.Year - 1900;
            broken.tm_mon = in_timestamp.Month - 1;
            broken.tm_mday = in_timestamp.Day;
            broken.tm_hour = in_timestamp.Hour;
            broken.tm_min = in_timestamp.Minute;
            broken.tm_sec = in_timestamp.Second;
            return broken;
        }

        // The month must already be known to be 1 to 12, since it indexes the table. February 2000
        // gives 60 - 31 = 29.
        std::int64_t DaysInMonth(std::int64_t in_year, std::uint16_t in_month)
        {
            const auto& table = IsLeapYear(in_year) ? DAYS_BEFORE_MONTH_LEAP : DAYS_BEFORE_MONTH;
            return table[in_month] - table[in_month - 1];
        }
    }

    bool DSConversionUtils::CivilDateToDays(const Support::ZIVDate& in_date, std::int64_t& out_days)
    {
        return DaysOf(in_date.Year, in_date.Month, in_date.Day, out_days);
    }

    void DSConversionUtils::DaysToCivilDate(std::int64_t in_days, Support::ZIVDate& out_date)
    {
        // Every day whose year fits the date's 16-bit year (-32768-01-01 to 32767-12-31): the 32-bit
        // form of the Neri-Schneider calendar algorithm (divisions by constants become
        // multiplications, no floor division). The count is shifted by whole 400-year cycles so
        // that it is never negative.
        constexpr std::int64_t FAST_FIRST = -12687795;
        constexpr std::int64_t FAST_LAST = 11248737;
        if ((in_days >= FAST_FIRST) && (in_days <= FAST_LAST))
        {
            constexpr std::uint32_t CYCLES = 82;
            constexpr std::uint32_t SHIFT = 719468 + 146097 * CYCLES;
            // Day 0 becomes n = 12699422. At the upper limit 4 * n + 3 is 95792639, so the 32-bit
            // steps below do not overflow.
            const std::uint32_t n = static_cast<std::uint32_t>(in_days + SHIFT);
            const std::uint32_t n1 = 4 * n + 3;
            const std::uint32_t century = n1 / 146097;
            // Setting the two low bits gives four times the day of the century plus 3. For day 0
            // the century is 347 and the remainder 102032 becomes 102035.
            const std::uint32_t n2 = (n1 % 146097) | 3;
            // 2939745 is 2^32 / 1461 rounded up, 1461 being the days of four years. The high word
            // is therefore n2 / 1461 and the low word carries the remainder: 102035 gives year 69
            // of the century and day 306 of the year.
            const std::uint64_t p2 = std::uint64_t{2939745} * n2;
            const std::uint32_t yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
            const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;
            // A line through the month starts, scaled by 2^16: the high half is the month, 3 for
            // March up to 14 for February, and the low half over 2141 is the day from 0. Day 306
            // gives 853059, that is month 13 and day 0, or January 1.
            const std::uint32_t n3 = 2141 * dayOfYear + 197913;
            const std::uint32_t month = n3 >> 16;
            const std::uint32_t day = (n3 & 0xFFFF) / 2141;
            // The computational year starts on March 1.
            const bool january = (dayOfYear >= 306);
            // Signed 64-bit terms let the shift be taken off without unsigned wrapping. January
            // and February belong to the next civil year: 34769 - 32800 + 1 = 1970.
            const std::int64_t year = static_cast<std::int64_t>(100 * century + yearOfCentury) -
                                      static_cast<std::int64_t>(400 * CYCLES) + (january ? 1 : 0);
            out_date.Year = static_cast<std::int16_t>(year);
            out_date.Month = static_cast<std::uint16_t>(january ? month - 12 : month);
            out_date.Day = static_cast<std::uint16_t>(day + 1);
            return;
        }
        // The general form for the remaining days, also counted from March 1 of year 0, so that a
        // leap day falls at the end of its year. The floored era keeps doe within 0 to 146096 for
        // negative days too.
        const std::int64_t z = in_days + 719468;
        const std::int64_t era = FloorDiv(z, 146097);
        const std::int64_t doe = z - era * 146097;
        // Takes the leap days out so that 365 divides evenly. The last term matters on the final
        // day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give
        // 400.
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Five months from March on span 153 days. Day 306 gives mp = 10, which is January, and
        // day 306 - 306 + 1 = 1.
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t month = (mp < 10) ? mp + 3 : mp - 9;
        const std::int64_t year = yoe + 400 * era + ((month <= 2) ? 1 : 0);
        out_date.Year = static_cast<std::int16_t>(year);
        out_date.Month = static_cast<std::uint16_t>(month);
        out_date.Day = static_cast<std::uint16_t>(day);
    }

    Support::ZIVTimestamp DSConversionUtils::TimestampOfDay(std::int64_t in_days, std::int64_t in_secondOfDay,
                                                            std::uint32_t in_fraction)
    {
        Support::ZIVDate date;
        DaysToCivilDate(in_days, date);
        Support::ZIVTimestamp timestamp;
        timestamp.Year = date.Year;
        timestamp.Month = date.Month;
        timestamp.Day = date.Day;
        FillTime(in_secondOfDay, timestamp);
        timestamp.Fraction = in_fraction;
        return timestamp;
    }

    void DSConversionUtils::MicrosecondsToTimestamp(std::int64_t in_microseconds, Support::ZIVTimestamp& out_timestamp)
    {
        if ((in_microseconds >= 0) && PlatformTimestamp(in_microseconds / MICROS_PER_SECOND, out_timestamp))
        {
            out_timestamp.Fraction = static_cast<std::uint32_t>((in_microseconds % MICROS_PER_SECOND) * 1000);
            return;
        }
        // Also reached when the platform conversion refused a non-negative count; this path writes
        // each field again, the fraction included.
        ArithmeticTimestamp(in_microseconds, out_timestamp);
    }

    void DSConversionUtils::MillisecondsToTimestamp(std::int64_t in_milliseconds, Support::ZIVTimestamp& out_timestamp)
    {
        if ((in_milliseconds >= 0) && (in_milliseconds <= INT64_MAX / 1000) &&
            PlatformTimestamp(in_milliseconds / 1000, out_timestamp))
        {
            out_timestamp.Fraction = static_cast<std::uint32_t>((in_milliseconds % 1000) * 1000000);
            return;
        }
        // Counts beyond the microsecond range go through whole seconds.
        if ((in_milliseconds > INT64_MAX / 1000) || (in_milliseconds < INT64_MIN / 1000))
        {
            const std::int64_t seconds = FloorDiv(in_milliseconds, 1000);
            ArithmeticFromSeconds(seconds, static_cast<std::uint32_t>((in_milliseconds - seconds * 1000) * 1000000),
                                  out_timestamp);
            return;
        }
        ArithmeticTimestamp(in_milliseconds * 1000, out_timestamp);
    }

    void DSConversionUtils::SecondsToTimestamp(std::int64_t in_seconds, Support::ZIVTimestamp& out_timestamp)
    {
        if ((in_seconds >= 0) && PlatformTimestamp(in_seconds, out_timestamp))
        {
            out_timestamp.Fraction = 0;
            return;
        }
        // Within this limit, 9223372036854 seconds either way, the multiplication below fits 64
        // bits. Counts beyond it go straight to the arithmetic on seconds.
        const std::int64_t limit = INT64_MAX / MICROS_PER_SECOND;
        if ((in_seconds > limit) || (in_seconds < -limit))
        {
            ArithmeticFromSeconds(in_seconds, 0, out_timestamp);
            return;
        }
        ArithmeticTimestamp(in_seconds * MICROS_PER_SECOND, out_timestamp);
    }

    bool DSConversionUtils::TimeToMilliseconds(const Support::ZIVTime& in_time, std::int64_t& out_milliseconds)
    {
        // The epoch's own date makes the day count 0, so only the time of day remains: 01:02:03.5
        // gives 3723500.
        const Support::ZIVTimestamp timestamp(1970, 1, 1, in_time.Hour, in_time.Minute, in_time.Second,
                                              in_time.Fraction);
        return TimestampToMilliseconds(timestamp, out_milliseconds);
    }

    bool DSConversionUtils::TimestampToMilliseconds(const Support::ZIVTimestamp& in_timestamp,
                                                    std::int64_t& out_milliseconds)
    {
        std::int64_t days = 0;
        if (!DaysOf(in_timestamp.Year, in_timestamp.Month, in_timestamp.Day, days))
        {
            return false;
        }
        // Fractions below a millisecond are cut off, and the fraction is added forward before the
        // epoch too: 1969-12-31 23:59:59.999 gives -1000 + 999 = -1. Hours, minutes and seconds
        // are not checked, so hour 24 carries into the next day.
        out_milliseconds =
            (((days * 24 + in_timestamp.Hour) * 60 + in_timestamp.Minute) * 60 + in_timestamp.Second) * 1000 +
            in_timestamp.Fraction / 1000000;
        return true;
    }

    bool DSConversionUtils::TimestampToMillisecondsBySystemTime(const Support::ZIVTimestamp& in_timestamp,
                                                                std::int64_t& out_milliseconds)
    {
        const Support::ZIVTimestamp& t = in_timestamp;
        // timegm carries out-of-range fields over instead of refusing them, so the refusal has to
        // happen here. The month tests must stand before DaysInMonth, which indexes its table with
        // the month.
        if ((t.Year < 1601) || (t.Year > 30827) || (t.Month < 1) || (t.Month > 12) || (t.Day < 1) ||
            (t.Day > DaysInMonth(t.Year, t.Month)) || (t.Hour > 23) || (t.Minute > 59) || (t.Second > 59) ||
            (t.Fraction > 999999999))
        {
            return false;
        }
        // A modifiable copy, because timegm writes the normalized fields back into its argument.
        std::tm broken = BrokenDownTime(t);
        const std::time_t seconds = ::timegm(&broken);
        out_milliseconds = static_cast<std::int64_t>(seconds) * 1000 + t.Fraction / 1000000;
        return true;
    }

    std::int64_t DSConversionUtils::TimestampToUnixSeconds(const Support::ZIVTimestamp& in_timestamp,
                                                           std::int64_t& out_seconds)
    {
        // timegm reads the fields as UTC: no local zone and no daylight-saving offset is involved.
        std::tm broken = BrokenDownTime(in_timestamp);
        // Fields are not checked, so February 30, 1970 is read as March 2, and the fraction is
        // dropped. The result is both stored and returned.
        out_seconds = static_cast<std::int64_t>(::timegm(&broken));
        return out_seconds;
    }

    void DSConversionUtils::BytesToHexString(const std::string& in_bytes, std::string& out_hex)
    {
        static constexpr char DIGITS[] = "0123456789abcdef";
        if (in_bytes.empty())
        {
            return;
        }
        // The output is resized before the input is read, so the two must be different strings.
        out_hex.resize(in_bytes.size() * 2);
        for (std::size_t i = 0; i < in_bytes.size(); ++i)
        {
            // Where char is signed, a byte from 0x80 up would be negative and index before DIGITS;
            // the cast prevents that. 0xAB gives "ab".
            const auto byte = static_cast<unsigned char>(in_bytes[i]);
            out_hex[2 * i] = DIGITS[byte >> 4];
            out_hex[2 * i + 1] = DIGITS[byte & 0x0F];
        }
    }

    std::uint64_t DSConversionUtils::GetCurrTimeAsNumMsSinceEpochUTC(Support::ILogger* in_log)
    {
        ENTRANCE_LOG(in_log, "Drovo::DriverSupport", "DSConversionUtils", "GetCurrTimeAsNumMsSinceEpochUTC", "unused");
        // This is the wall clock, which can be set back, so a later call may return a smaller
        // value; do not measure durations with it.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto milliseconds =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        INFO_LOG(in_log, "Drovo::DriverSupport", "DSConversionUtils", "GetCurrTimeAsNumMsSinceEpochUTC",
                 "The current time in number of milliseconds since Jan 1, 1970 (UTC) is: %llu",
                 static_cast<unsigned long long>(milliseconds));
        return milliseconds;
    }

    std::uint64_t DSConversionUtils::GetCurrTimeAsUnixTimestamp(Support::ILogger* in_log)
    {
        ENTRANCE_LOG(in_log, "Drovo::DriverSupport", "DSConversionUtils", "GetCurrTimeAsUnixTimestamp", "unused");
        // Whole seconds, cut off rather than rounded: 1999 ms gives 1. The inner call writes its
        // own log entries as well.
        return GetCurrTimeAsNumMsSinceEpochUTC(in_log) / 1000;
    }
}
