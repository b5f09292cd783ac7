// DATE, TIME and TIMESTAMP sources into text and into each other. An invalid source value is
// "DatetimeFieldOverflow" and nothing is written. Fractions count nanoseconds whatever the
// precision; a precision p keeps the first p digits, and digits cut are "FractionalTrunc".
#include "Support/Drovo.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        // Out-of-range precisions are pulled to the nearest end instead of refused, so -1 counts
        // as 0 and 12 as 9. TruncateFraction relies on this, since its exponent 9 - p must stay
        // between 0 and 9.
        std::int16_t ClampPrecision(std::int16_t in_precision)
        {
            return std::clamp<std::int16_t>(in_precision, 0, 9);
        }

        // Keeps the first p of the nine fraction digits; true when a non-zero digit was cut.
        bool TruncateFraction(std::uint32_t& io_fraction, std::int16_t in_precision)
        {
            // The unit is the weight of the last kept digit in nanoseconds. With 123456789 and p =
            // 3 it is 10^6, the remainder 456789 is cut and 123000000 stays. At p = 9 the unit is
            // 1 and nothing can be cut; at p = 0 it is 10^9, so a fraction below one second goes
            // entirely.
            const std::uint64_t unit = drovo_pow10(static_cast<std::int32_t>(9 - ClampPrecision(in_precision)));
            const std::uint32_t cut = static_cast<std::uint32_t>(io_fraction % unit);
            io_fraction -= cut;
            return 0 != cut;
        }

        // Writes in_value right-aligned in in_width digits (zero-padded).
        char* WriteDigits(char* out_text, std::uint32_t in_value, std::uint32_t in_width)
        {
            // Filled from the right, so 7 in width 2 gives "07". A value with more digits than the
            // width loses its leading ones (12345 in width 4 gives "2345"), so the caller must
            // pass values that fit. No terminator is written.
            for (std::uint32_t i = in_width; i > 0; --i)
            {
                out_text[i - 1] = static_cast<char>('0' + in_value % 10);
                in_value /= 10;
            }
            return out_text + in_width;
        }

        // Writes year, month and day and returns the position after the last digit, where
        // DateTimeToText goes on with the time or stops. The text has no terminator.
        char* WriteDate(char* out_text, std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
        {
            // The sign stands outside the four digits, so year -44 becomes "-0044" and a negative
            // year takes five characters.
            if (in_year < 0)
            {
                *out_text++ = '-';
            }
            // The 16-bit year is widened to int before its sign is dropped, so even the lowest
            // 16-bit value has a positive counterpart.
            out_text = WriteDigits(out_text, static_cast<std::uint32_t>(std::abs(in_year)), 4);
            *out_text++ = '-';
            out_text = WriteDigits(out_text, in_month, 2);
            *out_text++ = '-';
            return WriteDigits(out_text, in_day, 2);
        }

        // hh:mm:ss, then '.' and p fraction digits when p > 0 and the fraction is not 0 or its
        // zeros are kept. Returns the end; out_isCut when digits below p were dropped.
        char* WriteTime(char* out_text, std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                        std::uint32_t in_fraction, std::int16_t in_precision, bool in_keepZeroFraction, bool& out_isCut)
        {
            out_text = WriteDigits(out_text, in_hour, 2);
            *out_text++ = ':';
            out_text = WriteDigits(out_text, in_minute, 2);
            *out_text++ = ':';
            out_text = WriteDigits(out_text, in_second, 2);
            out_isCut = false;
            const std::int16_t precision = ClampPrecision(in_precision);
            if ((0 == precision) || ((0 == in_fraction) && !in_keepZeroFraction))
            {
                return out_text;
            }
            // A local copy is cut, because the parameter holds the source's full fraction.
            std::uint32_t fraction = in_fraction;
            out_isCut = TruncateFraction(fraction, precision);
            char digits[9];
            // All nine digits are formatted first, because the leading zeros carry the weight:
            // 5000000 ns becomes "005000000", and with p = 3 the first three characters give
            // ".005".
            WriteDigits(digits, fraction, 9);
            *out_text++ = '.';
            std::copy(digits, digits + precision, out_text);
            return out_text + precision;
        }

        SqlToSqlResult Overflow()
        {
            return ConversionResult::MAKE_NEW_DATETIME_FIELD_OVERFLOW();
        }

        // Views the data's buffer as a T and returns a reference into it, so assignments through
        // it land directly in the target. Nothing checks the type here: the caller must have
        // matched T to the SQL type first.
        template <typename T>
        T& ValueIn(SqlData& in_data)
        {
            return *static_cast<T*>(in_data.GetBuffer());
        }
    }

    // Builds the text in a local buffer through WriteDate and WriteTime and hands it to
    // WriteWholeText in one piece. Validity is checked before any digit is formatted, so a refused
    // value never reaches the target.
    SqlToSqlResult DateTimeToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags)
    {
        // The longest text: -9999-12-31 23:59:61.999999999.
        char text[40];
        char* end = text;
        bool isCut = false;
        // The source's own precision decides how many fraction digits are shown; the target's
        // metadata is not consulted for it.
        const std::int16_t precision = in_source.GetMetadata()->GetPrecision();
        switch (TypeOf(in_source))
        {
            case ZIV_SQL_TYPE_DATE:
            {
                const ZIVDate& date = ValueIn<ZIVDate>(in_source);
                if (!date.IsValid())
                {
                    return Overflow();
                }
                end = WriteDate(text, date.Year, date.Month, date.Day);
                break;
            }
            case ZIV_SQL_TYPE_TIME:
            {
                const ZIVTime& time = ValueIn<ZIVTime>(in_source);
                if (!time.IsValid())
                {
                    return Overflow();
                }
                end = WriteTime(text, time.Hour, time.Minute, time.Second, time.Fraction, precision,
                                in_flags.m_keepTimeStringFractionZero, isCut);
                break;
            }
            // Any type other than DATE and TIME is read as a TIMESTAMP, so callers must pass
            // nothing but these three.
            default:
            {
                const ZIVTimestamp& timestamp = ValueIn<ZIVTimestamp>(in_source);
                if (!timestamp.IsValid())
                {
                    return Overflow();
                }
                end = WriteDate(text, timestamp.Year, timestamp.Month, timestamp.Day);
                *end++ = ' ';
                // Continues at the position WriteDate and the blank left, so both parts form one
                // text. TIME and TIMESTAMP have separate flags for keeping a zero fraction.
                end = WriteTime(end, timestamp.Hour, timestamp.Minute, timestamp.Second, timestamp.Fraction, precision,
                                in_flags.m_keepTimestampStringFractionZero, isCut);
                break;
            }
        }
        // The length comes from the two pointers, because the text is not terminated.
        SqlToSqlResult result = WriteWholeText(text, static_cast<std::uint32_t>(end - text), io_target,
                                               ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        // The warning about cut digits is given only when the write itself reported nothing;
        // otherwise it would hide the more serious result.
        if (result.IsNull() && isCut)
        {
            return FractionLost(false);
        }
        return result;
    }

    // Branches on the source first and the target second. The fraction is cut to the target's
    // precision, unlike in DateTimeToText, which goes by the source's. The converted lengths are
    // fixed for each target: 6 for DATE, 12 for TIME and 16 for TIMESTAMP.
    SqlToSqlResult DateTimeToDateTime(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const std::int32_t source = TypeOf(in_source);
        const std::int32_t target = TypeOf(io_target);
        const std::int16_t targetPrecision = io_target.GetMetadata()->GetPrecision();
        if (ZIV_SQL_TYPE_DATE == source)
        {
            const ZIVDate& date = ValueIn<ZIVDate>(in_source);
            if (ZIV_SQL_TYPE_DATE == target)
            {
                io_target.SetConvertedLength(6);
                ValueIn<ZIVDate>(io_target) = date;
                return SqlToSqlResult();
            }
            if (!date.IsValid())
            {
                return Overflow();
            }
            // A date becomes midnight of that day. The time fields are set one by one, since the
            // target's buffer may hold anything before.
            io_target.SetConvertedLength(16);
            ZIVTimestamp& timestamp = ValueIn<ZIVTimestamp>(io_target);
            timestamp.Year = date.Year;
            timestamp.Month = date.Month;
            timestamp.Day = date.Day;
            timestamp.Hour = 0;
            timestamp.Minute = 0;
            timestamp.Second = 0;
            timestamp.Fraction = 0;
            return SqlToSqlResult();
        }
        if (ZIV_SQL_TYPE_TIME == source)
        {
            const ZIVTime& time = ValueIn<ZIVTime>(in_source);
            if (!time.IsValid())
            {
                return Overflow();
            }
            std::uint32_t fraction = time.Fraction;
            // Cut once here, ahead of the split by target, so TIME and TIMESTAMP targets get the
            // same fraction and the same warning.
            const bool isCut = TruncateFraction(fraction, targetPrecision);
            if (ZIV_SQL_TYPE_TIME == target)
            {
                io_target.SetConvertedLength(12);
                ZIVTime& copy = ValueIn<ZIVTime>(io_target);
                copy = time;
                // The copy above brought the uncut fraction along, so it has to be replaced
                // afterwards.
                copy.Fraction = fraction;
                return isCut ? FractionLost(false) : SqlToSqlResult();
            }
            // A time of day becomes that time today, in the local calendar.
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            // Fills the caller's own structure, where std::localtime would use one shared between
            // threads.
            localtime_r(&now, &local);
            io_target.SetConvertedLength(16);
            ZIVTimestamp& timestamp = ValueIn<ZIVTimestamp>(io_target);
            // The C library counts years from 1900 and months from 0: tm_year 124 and tm_mon 0
            // mean January 2024.
            timestamp.Year = static_cast<std::int16_t>(local.tm_year + 1900);
            timestamp.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
            timestamp.Day = static_cast<std::uint16_t>(local.tm_mday);
            timestamp.Hour = time.Hour;
            timestamp.Minute = time.Minute;
            timestamp.Second = time.Second;
            timestamp.Fraction = fraction;
            return isCut ? FractionLost(false) : SqlToSqlResult();
        }
        const ZIVTimestamp& timestamp = ValueIn<ZIVTimestamp>(in_source);
        if (!timestamp.IsValid())
        {
            return Overflow();
        }
        // Handled before the fraction is cut, because the test for a lost time needs the source's
        // full fraction, not what a precision leaves of it.
        if (ZIV_SQL_TYPE_DATE == target)
        {
            io_target.SetConvertedLength(6);
            ZIVDate& date = ValueIn<ZIVDate>(io_target);
            date.Year = timestamp.Year;
            date.Month = timestamp.Month;
            date.Day = timestamp.Day;
            // The day is never rounded up: 23:59:59 keeps its date and gives the warning, while
            // exact midnight converts without one.
            const bool hasTime = (0 != timestamp.Hour) || (0 != timestamp.Minute) || (0 != timestamp.Second) ||
                                 (0 != timestamp.Fraction);
            return hasTime ? FractionLost(false) : SqlToSqlResult();
        }
        std::uint32_t fraction = timestamp.Fraction;
        const bool isCut = TruncateFraction(fraction, targetPrecision);
        // The date part is dropped without notice; only cut fraction digits lead to the warning.
        if (ZIV_SQL_TYPE_TIME == target)
        {
            io_target.SetConvertedLength(12);
            ZIVTime& time = ValueIn<ZIVTime>(io_target);
            time.Hour = timestamp.Hour;
            time.Minute = timestamp.Minute;
            time.Second = timestamp.Second;
            time.Fraction = fraction;
            return isCut ? FractionLost(false) : SqlToSqlResult();
        }
        io_target.SetConvertedLength(16);
        ZIVTimestamp& copy = ValueIn<ZIVTimestamp>(io_target);
        // The whole value is copied first and its fraction then overwritten with the cut one; in
        // the other order the copy would bring the cut digits back.
        copy = timestamp;
        copy.Fraction = fraction;
        return isCut ? FractionLost(false) : SqlToSqlResult();
    }
}
