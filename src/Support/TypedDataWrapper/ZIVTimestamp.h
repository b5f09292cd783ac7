// The SQL TIMESTAMP value: a ZIVDate's fields followed by a ZIVTime's, in the layout of the ODBC
// timestamp structure. A plain copyable value; no shared state.
//
// Contract in brief:
//  - Valid when the date fields pass ZIVDate's rule and the time fields pass ZIVTime's.
//  - Text: [-]YYYY-MM-DD (time kept), [-]YYYY-MM-DD + one blank (midnight), date + blank + time,
//    or a time alone (dated today in UTC). A failed parse without the strict flag leaves the
//    invalid marker; with it, DV_ERR_INVALID_TIMESTAMP_FORMAT or _VALUE is raised.
//  - Moves need a valid timestamp; no operation changes its object when it raises, except Set
//    (fields read before the failure). Unary minus negates the year only when the result is
//    valid.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVTIMESTAMP_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVTIMESTAMP_H

#include "Support/AutoPtr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVDate;
    class ZIVTime;

    // Releases the arrays that ZIVTimestamp::ToCharArray allocates.
    struct ZIVCharArrayDeallocator
    {
        static void Deallocate(char* in_array) noexcept { delete[] in_array; }
    };

    class ZIVTimestamp
    {
    public:
        static constexpr std::size_t SORT_KEY_LENGTH = 16;
        // The text of precision p takes 23 + min(p, 9) characters with its NUL.
        static constexpr std::size_t MIN_TEXT_BUFFER_SIZE = 23;

        // 1900-01-01 00:00:00.000000000.
        ZIVTimestamp();
        // Raises DV_ERR_INVALID_DATETIME_VALUE for an invalid timestamp.
        ZIVTimestamp(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day, std::uint16_t in_hour,
                     std::uint16_t in_minute, std::uint16_t in_second, std::uint32_t in_fraction);
        // Set on the default value, then with in_isStrict an invalid timestamp raises
        // DV_ERR_INVALID_TIMESTAMP_VALUE (the text).
        ZIVTimestamp(const char* in_value, std::size_t in_length, bool in_isStrict);
        // A null pointer counts as length 0.
        ZIVTimestamp(const char* in_value, bool in_isStrict);
        ZIVTimestamp(const std::string& in_value, bool in_isStrict);
        ZIVTimestamp(const drovo_wstring& in_value, bool in_isStrict);
        // The 16-byte sort key; with in_isStrict an invalid timestamp raises
        // DV_ERR_INVALID_TIME_VALUE whose parameter is the key read as database wide characters.
        ZIVTimestamp(const std::uint8_t* in_sortKeyBuff, std::size_t in_length, bool in_isStrict);

        void Set(const char* in_value, std::size_t in_length, bool in_isStrict);
        void Set(const char* in_value, bool in_isStrict);
        void Set(const std::string& in_value, bool in_isStrict);
        void Set(const drovo_wstring& in_value, bool in_isStrict);
        // Reads [-]YYYY-MM-DD hh:mm:ss[.f...] by position without digit tests. The separator after
        // the year and a non-empty part after the date's blank are required (fatal otherwise).
        void UncheckedSet(const char* in_value, std::size_t in_length);

        bool IsValid() const;
        static bool IsValid(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day, std::uint16_t in_hour,
                            std::uint16_t in_minute, std::uint16_t in_second, std::uint32_t in_fraction);

        bool operator==(const ZIVTimestamp& in_other) const;
        bool operator!=(const ZIVTimestamp& in_other) const { return !(*this == in_other); }
        bool operator<(const ZIVTimestamp& in_other) const;
        bool operator<=(const ZIVTimestamp& in_other) const { return !(in_other < *this); }
        bool operator>(const ZIVTimestamp& in_other) const { return in_other < *this; }
        bool operator>=(const ZIVTimestamp& in_other) const { return !(*this < in_other); }

        // The date part moved by whole days; the time part is kept.
        ZIVTimestamp operator+(std::int64_t in_days) const;
        ZIVTimestamp operator-(std::int64_t in_days) const;
        // Whole days between the date parts; the times of day do not take part.
        double operator-(const ZIVTimestamp& in_other) const;
        ZIVTimestamp& operator-();

        ZIVTimestamp AddDays(std::int64_t in_days) const;
        ZIVTimestamp SubtractDays(std::int64_t in_days) const;
        ZIVTimestamp AddMonths(std::int64_t in_months) const;
        ZIVTimestamp SubtractMonths(std::int64_t in_months) const;
        // The fraction follows the sign of the seconds; days crossed move the date.
        ZIVTimestamp AddSeconds(std::int64_t in_seconds, std::uint32_t in_fraction) const;
        ZIVTimestamp SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fraction) const;

        // Writes the text and its NUL into out_buffer, which must hold 23 + min(in_precision, 9)
        // characters; returns the characters written. An invalid timestamp raises
        // InvalidOperationException. Fraction digits are truncated; a precision above 9 prints 9.
        std::size_t ToCharArray(char* out_buffer, std::uint16_t in_precision, bool in_showZeroFraction) const;
        // A new array of 23 + min(in_precision, 9) characters holding the text.
        AutoPtr<char, ZIVCharArrayDeallocator> ToCharArray(std::uint16_t in_precision, bool in_showZeroFraction) const;
        std::string ToString(std::uint16_t in_precision, bool in_showZeroFraction) const;

        std::size_t GetSortKey(std::uint8_t* out_buffer) const;
        // A null timestamp hashes to the seed.
        static std::uint64_t Hash(const ZIVTimestamp* in_timestamp, std::uint32_t in_seed);

        std::int16_t Year;
        std::uint16_t Month;
        std::uint16_t Day;
        std::uint16_t Hour;
        std::uint16_t Minute;
        std::uint16_t Second;
        std::uint32_t Fraction;

    private:
        void SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict, const drovo_wstring* in_parameter);
        void SetInvalid();
        ZIVDate GetDatePart() const;
        ZIVTime GetTimePart() const;
        void SetDatePart(const ZIVDate& in_date);
        void SetTimePart(const ZIVTime& in_time);
        std::size_t Format(char* out_buffer, std::size_t in_capacity, std::uint16_t in_precision,
                           bool in_showZeroFraction) const;
        // The text at precision 9 with the zero fraction hidden, without the validity check.
        std::string ToUncheckedString() const;
        void CheckValidForMove() const;
    };
}

#endif
