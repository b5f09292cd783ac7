/*
 * Turns column type names and cell values into the text the emulator reports, and reads timestamps
 * back from text. One table serves both name lookups, so a type's kind and its standard name stay
 * together. Dates and timestamps rest on two inverse conversions between civil dates and day
 * counts from 1970-01-01: ParseTimestamp uses one direction, AppendDateText the other. The Append
 * functions write onto the caller's string, and the Text functions for dates and timestamps wrap
 * them. No state is kept between calls.
 */
#include "Emulator/Schema.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace Drovo::Emulator
{

    namespace
    {
        // One accepted spelling of a type, with its kind and the name to report for it. Rows may
        // share a kind and still keep their own standard name, as GEOGRAPHY and JSON do under
        // String.
        struct KindRow
        {
            std::string_view name;
            CellKind kind;
            std::string_view standard;
        };
        constexpr KindRow kKinds[] = {
            {"INT64", CellKind::Int64, "INT64"},
            {"INTEGER", CellKind::Int64, "INT64"},
            {"FLOAT64", CellKind::Float64, "FLOAT64"},
            {"FLOAT", CellKind::Float64, "FLOAT64"},
            {"NUMERIC", CellKind::Numeric, "NUMERIC"},
            {"BIGNUMERIC", CellKind::Numeric, "BIGNUMERIC"},
            {"BOOL", CellKind::Bool, "BOOL"},
            {"BOOLEAN", CellKind::Bool, "BOOL"},
            {"STRING", CellKind::String, "STRING"},
            {"GEOGRAPHY", CellKind::String, "GEOGRAPHY"},
            {"JSON", CellKind::String, "JSON"},
            {"INTERVAL", CellKind::String, "INTERVAL"},
            {"BYTES", CellKind::Bytes, "BYTES"},
            {"DATE", CellKind::Date, "DATE"},
            {"TIME", CellKind::Time, "TIME"},
            {"DATETIME", CellKind::DateTime, "DATETIME"},
            {"TIMESTAMP", CellKind::Timestamp, "TIMESTAMP"},
            {"RECORD", CellKind::Record, "STRUCT"},
            {"STRUCT", CellKind::Record, "STRUCT"},
        };
        static_assert(std::size(kKinds) == 19, "the service's type names, ARRAY being a mode");

        // Days since 1970-01-01 of a civil date (proleptic Gregorian).
        std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
        {
            // Years are counted from March here, so a leap day is the last day of its year and the
            // earlier months need no leap-year case. January and February belong to the year
            // before.
            y -= m <= 2;
            // An era is 400 years, or 146097 days. Division truncates toward zero, so negative
            // years are shifted first: year -1 falls in era -1 and yoe stays within 0 to 399.
            const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
            const unsigned yoe = static_cast<unsigned>(y - era * 400);
            const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
            const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
            // 719468 is the number of 1970-01-01 on this scale: that date gives era 4, yoe 369,
            // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
            return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
        }

        // Reads exactly `count` decimal digits from `at`; a sign or space fails. The bounds are
        // checked first, so a caller may ask past the end of the text. After a failure `value` may
        // hold a partial number.
        bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
        {
            if (at + count > text.size())
                return false;
            value = 0;
            for (std::size_t i = at; i < at + count; ++i)
            {
                if (text[i] < '0' || text[i] > '9')
                    return false;
                value = value * 10 + (text[i] - '0');
            }
            return true;
        }
    } // namespace

    bool KindOf(std::string_view typeName, CellKind& kind)
    {
        for (const KindRow& row : kKinds)
        {
            // Comparing the lengths first keeps strncasecmp inside both views and stops a prefix
            // such as INT from matching INT64.
            if (row.name.size() == typeName.size() &&
                strncasecmp(row.name.data(), typeName.data(), typeName.size()) == 0)
            {
                kind = row.kind;
                return true;
            }
        }
        return false;
    }

    std::string StandardTypeName(std::string_view typeName)
    {
        for (const KindRow& row : kKinds)
        {
            if (row.name.size() == typeName.size() &&
                strncasecmp(row.name.data(), typeName.data(), typeName.size()) == 0)
            {
                return std::string(row.standard);
            }
        }
        // An unknown name comes back unchanged, in the caller's letter case, so only KindOf can
        // tell that a name is unknown.
        return std::string(typeName);
    }

    void AppendJsonString(std::string& out, std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        out.push_back('"');
        // Start of the bytes not yet copied. Ordinary characters are only scanned, then appended
        // in one piece at the next escape or at the end. Bytes from 0x80 up pass through as they
        // are.
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            out.append(text.data() + run, i - run);
            run = i + 1;
            switch (c)
            {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
            }
        }
        out.append(text.data() + run, text.size() - run);
        out.push_back('"');
    }

    std::string TimestampText(std::int64_t epochMicros)
    {
        std::string out;
        AppendTimestampText(out, epochMicros);
        return out;
    }

    void AppendTimestampText(std::string& out, std::int64_t epochMicros)
    {
        // Without this case zero would come out as 0.0E-6, from one digit and an exponent of 1 - 1
        // - 6.
        if (epochMicros == 0)
        {
            out += "0.0E0";
            return;
        }
        bool negative = epochMicros < 0;
        // Digits of |micros|, then the decimal point after the first digit and an exponent that puts
        // it back six places from the end: 1704164645123456 -> 1.704164645123456E9.
        char digits[32] = {};
        // The smallest int64 has no positive counterpart, so 1 is added before the sign change and
        // again once the value is unsigned.
        auto magnitude =
            negative ? static_cast<std::uint64_t>(-(epochMicros + 1)) + 1 : static_cast<std::uint64_t>(epochMicros);
        char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
        int count = static_cast<int>(end - digits);
        // For 1 microsecond count is 1 and the text 1.0E-6; for 1500000 count is 7 and the text
        // 1.5E0.
        int exponent = count - 1 - 6;
        int last = count;
        while (last > 1 && digits[last - 1] == '0')
            --last;
        if (negative)
            out.push_back('-');
        out.push_back(digits[0]);
        out.push_back('.');
        if (last > 1)
        {
            out.append(digits + 1, static_cast<std::size_t>(last - 1));
        }
        else
        {
            out.push_back('0');
        }
        out.push_back('E');
        char exponentText[8];
        out.append(exponentText, std::to_chars(exponentText, exponentText + sizeof exponentText, exponent).ptr);
    }

    bool ParseTimestamp(std::string_view text, std::int64_t& epochMicros)
    {
        int year, month, day, hour = 0, minute = 0, second = 0;
        // The length test comes before text[4] and text[7] are read. A date with nothing after it
        // is accepted and means midnight UTC.
        if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
            text[7] != '-' || !Digits(text, 8, 2, day) || month < 1 || month > 12 || day < 1 || day > 31)
        {
            return false;
        }
        std::size_t at = 10;
        std::int64_t micros = 0;
        if (at < text.size() && (text[at] == ' ' || text[at] == 'T'))
        {
            if (!Digits(text, at + 1, 2, hour) || text.size() < at + 9 || text[at + 3] != ':' ||
                !Digits(text, at + 4, 2, minute) || text[at + 6] != ':' || !Digits(text, at + 7, 2, second) ||
                hour > 23 || minute > 59 || second > 59)
            {
                return false;
            }
            at += 9;
            if (at < text.size() && text[at] == '.')
            {
                ++at;
                // Weight of the next fraction digit in microseconds, so .5 adds 5 * 100000. Digits
                // after the sixth are skipped, which cuts the fraction instead of rounding it.
                int scale = 100000;
                std::size_t digits = 0;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                {
                    if (digits < 6)
                        micros += (text[at] - '0') * scale;
                    scale /= 10;
                    ++digits;
                    ++at;
                }
                if (digits == 0)
                    return false;
            }
        }
        std::int64_t offsetMinutes = 0;
        std::string_view zone = text.substr(at);
        if (!zone.empty() && zone.front() == ' ')
            zone.remove_prefix(1);
        if (zone == "Z" || zone == "UTC" || zone.empty())
        {
        }
        else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 6 && zone[3] == ':')
        {
            int h, m;
            if (!Digits(zone, 1, 2, h) || !Digits(zone, 4, 2, m))
                return false;
            offsetMinutes = (h * 60 + m) * (zone[0] == '-' ? -1 : 1);
        }
        else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 3)
        {
            int h;
            if (!Digits(zone, 1, 2, h))
                return false;
            offsetMinutes = h * 60 * (zone[0] == '-' ? -1 : 1);
        }
        else
        {
            return false;
        }
        // A zone ahead of UTC shows the later clock time, so its offset is subtracted:
        // 12:00:00+02:00 is 10:00:00 UTC. epochMicros is written only after all checks have
        // passed.
        std::int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second - offsetMinutes * 60;
        epochMicros = seconds * 1000000 + micros;
        return true;
    }

    std::string DoubleText(double value)
    {
        if (std::isnan(value))
            return "NaN";
        if (std::isinf(value))
            return value > 0 ? "Infinity" : "-Infinity";
        char buffer[32];
        // Without a precision to_chars writes the shortest text that reads back as the same
        // double. That is at most 24 characters, so the buffer can't run out and ec needs no test.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;
        return std::string(buffer, end);
    }

    std::string DateText(std::int64_t days)
    {
        std::string out;
        AppendDateText(out, days);
        return out;
    }

    void AppendDateText(std::string& out, std::int64_t days)
    {
        // Inverse of DaysFromCivil.
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(days - era * 146097);
        // The corrections take out the leap days before dividing by 365. Day 0 gives doe 135080,
        // and (135080 - 92 + 3 - 0) / 365 is 369.
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        std::int64_t year = y + (m <= 2);
        // The direct path below has room for exactly four year digits and no sign, so other years
        // go through snprintf.
        if (year < 0 || year > 9999)
        {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(year), m, d);
            out += buffer;
            return;
        }
        char text[10] = {static_cast<char>('0' + year / 1000),
                         static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),
                         static_cast<char>('0' + year % 10),
                         '-',
                         static_cast<char>('0' + m / 10),
                         static_cast<char>('0' + m % 10),
                         '-',
                         static_cast<char>('0' + d / 10),
                         static_cast<char>('0' + d % 10)};
        out.append(text, sizeof text);
    }

} // namespace Drovo::Emulator
