// DSConversionUtils: conversions between the typed date and time values and counts since the Unix
// epoch (1970-01-01 00:00:00 UTC), the current time, and bytes as lower-case hexadecimal text.
// All calendar arithmetic is proleptic Gregorian and in UTC. Stateless; any thread.
#ifndef DROVO_DRIVERSUPPORT_DATACONVERSION_DSCONVERSIONUTILS_H
#define DROVO_DRIVERSUPPORT_DATACONVERSION_DSCONVERSIONUTILS_H

#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <cstdint>
#include <string>

namespace Drovo::DriverSupport
{
    class DSConversionUtils
    {
    public:
        // False for a negative year or a month outside 1..12.
        static bool CivilDateToDays(const Support::ZIVDate& in_date, std::int64_t& out_days);
        static void DaysToCivilDate(std::int64_t in_days, Support::ZIVDate& out_date);
        // The timestamp of a day count since 1970-01-01, a second of that day (0 to 86399) and a
        // nanosecond fraction (below 10^9), field by field and without a validity check: its
        // date is DaysToCivilDate's, its time valid by construction.
        static Support::ZIVTimestamp TimestampOfDay(std::int64_t in_days, std::int64_t in_secondOfDay,
                                                    std::uint32_t in_fraction);

        static void MicrosecondsToTimestamp(std::int64_t in_microseconds, Support::ZIVTimestamp& out_timestamp);
        static void MillisecondsToTimestamp(std::int64_t in_milliseconds, Support::ZIVTimestamp& out_timestamp);
        static void SecondsToTimestamp(std::int64_t in_seconds, Support::ZIVTimestamp& out_timestamp);

        // Milliseconds since midnight; a time the timestamp type refuses raises its error.
        static bool TimeToMilliseconds(const Support::ZIVTime& in_time, std::int64_t& out_milliseconds);
        // False for a negative year or a month outside 1..12.
        static bool TimestampToMilliseconds(const Support::ZIVTimestamp& in_timestamp, std::int64_t& out_milliseconds);
        // Through the platform's UTC conversion; false (output unchanged) for fields outside their
        // calendar ranges or years outside 1601..30827.
        static bool TimestampToMillisecondsBySystemTime(const Support::ZIVTimestamp& in_timestamp,
                                                        std::int64_t& out_milliseconds);
        // The timestamp read as UTC, whatever the local time zone.
        static std::int64_t TimestampToUnixSeconds(const Support::ZIVTimestamp& in_timestamp,
                                                   std::int64_t& out_seconds);

        // An empty input leaves the output unchanged.
        static void BytesToHexString(const std::string& in_bytes, std::string& out_hex);

        static std::uint64_t GetCurrTimeAsNumMsSinceEpochUTC(Support::ILogger* in_log);
        static std::uint64_t GetCurrTimeAsUnixTimestamp(Support::ILogger* in_log);
    };
}

#endif
