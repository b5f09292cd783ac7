// The SQL TIME value: a time of day with nanosecond fractions; seconds 60 and 61 admit leap
// seconds. A plain copyable value; no shared state.
//
// Contract in brief:
//  - Valid: hour <= 23, minute <= 59, second <= 61, fraction <= 999999999.
//  - Text is hh:mm:ss with an optional period and 1 to 9 fraction digits. A failed parse without
//    the strict flag leaves the invalid marker (65535 x3, 4294967295); with it,
//    DV_ERR_INVALID_TIME_FORMAT or _VALUE is raised.
//  - AddSeconds works on the exact total in nanoseconds and reports whole days crossed; it never
//    changes its object.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVTIME_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVTIME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    struct ZIVHourSecondInterval;

    class ZIVTime
    {
    public:
        static constexpr std::size_t SORT_KEY_LENGTH = 10;
        static constexpr std::uint16_t INVALID_FIELD = 65535;
        static constexpr std::uint32_t INVALID_FRACTION = 4294967295U;
        static constexpr std::uint32_t MAX_FRACTION = 999999999U;

        // 00:00:00.000000000.
        ZIVTime();
        // Raises DV_ERR_INVALID_DATETIME_VALUE for an invalid time.
        ZIVTime(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second, std::uint32_t in_fraction);
        // Set, then with in_isStrict an invalid time raises DV_ERR_INVALID_TIME_VALUE (the text).
        ZIVTime(const char* in_value, std::size_t in_length, bool in_isStrict);
        // A null pointer counts as length 0.
        ZIVTime(const char* in_value, bool in_isStrict);
        ZIVTime(const std::string& in_value, bool in_isStrict);
        ZIVTime(const drovo_wstring& in_value, bool in_isStrict);
        // The 10-byte sort key; with in_isStrict an invalid time raises DV_ERR_INVALID_TIME_VALUE
        // whose parameter is the key read as database wide characters.
        ZIVTime(const std::uint8_t* in_sortkeyBuffer, std::size_t in_length, bool in_isStrict);

        void Set(const char* in_value, std::size_t in_length, bool in_isStrict);
        void Set(const char* in_value, bool in_isStrict);
        void Set(const std::string& in_value, bool in_isStrict);
        void Set(const drovo_wstring& in_value, bool in_isStrict);

        bool IsValid() const;
        static bool IsValid(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                            std::uint32_t in_fraction);

        bool operator==(const ZIVTime& in_other) const;
        bool operator!=(const ZIVTime& in_other) const { return !(*this == in_other); }
        bool operator<(const ZIVTime& in_other) const;
        bool operator<=(const ZIVTime& in_other) const { return !(in_other < *this); }
        bool operator>(const ZIVTime& in_other) const { return in_other < *this; }
        bool operator>=(const ZIVTime& in_other) const { return !(*this < in_other); }

        // This minus the other as an hour-to-second interval; no validity check.
        ZIVHourSecondInterval operator-(const ZIVTime& in_other) const;

        // The fraction follows the sign of the seconds. An invalid time raises
        // DV_ERR_INVALID_TIMESTAMP_VALUE; a fraction above MAX_FRACTION raises
        // DV_ERR_FRACTIONAL_PRECISION_EXCEEDED.
        ZIVTime AddSeconds(std::int64_t in_seconds, std::uint32_t in_fractions, std::int64_t& out_dayCarry) const;
        ZIVTime AddSeconds(std::int64_t in_seconds, std::uint32_t in_fractions) const;
        ZIVTime SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fractions) const;
        ZIVTime SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fractions, std::int64_t& out_dayCarry) const;

        // hh:mm:ss[.f...] with in_precision (0..9) fraction digits, truncated; the fraction is left
        // out for precision 0, or when it is 0 and in_showZeroFraction is false.
        std::string ToString(std::uint16_t in_precision, bool in_showZeroFraction) const;
        std::size_t GetSortKey(std::uint8_t* out_buffer) const;
        // Over hour, minute and second only; a null time hashes to the seed.
        static std::uint64_t Hash(const ZIVTime* in_time, std::uint32_t in_seed);

        std::uint16_t Hour;
        std::uint16_t Minute;
        std::uint16_t Second;
        std::uint32_t Fraction;

    private:
        friend class ZIVTimestamp;

        void SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict, const drovo_wstring* in_parameter);
        void SetInvalid();
        // Parses hh:mm:ss[.f]; on failure tells whether it was a format (true) or value error.
        bool Parse(const char* in_value, std::size_t in_length, bool& out_isFormatError);
        // The seconds split into whole days and the rest, both with the sign of the seconds.
        ZIVTime Move(std::int64_t in_days, std::int64_t in_restSeconds, bool in_negative, std::uint32_t in_fractions,
                     std::int64_t& out_dayCarry) const;
    };
}

#endif
