/*
 * Implements a time of day: reading it from text or a sort key, checking, comparing, shifting by
 * seconds, and writing it as text, key or hash. Text from the constructors and the Set overloads
 * goes through SetImpl to Parse, which checks shape and digits but not ranges; the strict
 * constructors add the IsValid check afterwards. Both directions of shifting end in Move, which
 * returns a new value and a day carry. The fields are public and may hold an invalid time, so Move
 * and ToString test IsValid before they calculate or format.
 */
#include "Support/TypedDataWrapper/ZIVTime.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/ZIVDateTimeInternal.h"
#include "Support/drovotools.h"

#include <array>
#include <cstring>
#include <tuple>

namespace Drovo::Support
{
    namespace
    {
        using namespace ZIVDateTimeInternal;

        // Passed with __LINE__ to the errors raised by ToString, as the place they came from.
        const char* const ZIV_TIME_SOURCE_FILE = "Support/TypedDataWrapper/ZIVTime";

        constexpr std::int64_t SECONDS_PER_DAY = 86400;
        constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;

        constexpr std::array<std::uint32_t, 10> POWERS_OF_TEN = {1U,      10U,      100U,      1000U,      10000U,
                                                                 100000U, 1000000U, 10000000U, 100000000U, 1000000000U};
        static_assert(10 == POWERS_OF_TEN.size());

        // Rounds toward minus infinity, where C++ division rounds toward zero. FloorDivide(-1,
        // 86400) starts with quotient 0 and remainder -1 and returns -1; exact multiples need no
        // correction. The denominator must not be zero.
        std::int64_t FloorDivide(std::int64_t in_numerator, std::int64_t in_denominator)
        {
            std::int64_t quotient = in_numerator / in_denominator;
            if ((0 != (in_numerator % in_denominator)) && ((in_numerator < 0) != (in_denominator < 0)))
            {
                --quotient;
            }
            return quotient;
        }

        // Also serves Move's error for invalid times, so it must cope with any 16-bit field: three
        // times 65535 makes 17 characters, which fits the buffer. A failed print yields an empty
        // string.
        std::string FormatFields(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second)
        {
            std::array<char, 32> buffer;
            const std::int32_t length =
                drovo_sprintf(buffer.data(), buffer.size(), "%.2u:%.2u:%.2u", static_cast<unsigned>(in_hour),
                              static_cast<unsigned>(in_minute), static_cast<unsigned>(in_second));
            return (0 < length) ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
        }
    }

    ZIVTime::ZIVTime() : Hour(0), Minute(0), Second(0), Fraction(0) {}

    ZIVTime::ZIVTime(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second, std::uint32_t in_fraction)
        : Hour(in_hour), Minute(in_minute), Second(in_second), Fraction(in_fraction)
    {
        if (!IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATETIME_VALUE);
        }
    }

    ZIVTime::ZIVTime(const char* in_value, std::size_t in_length, bool in_isStrict) : ZIVTime()
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
        // Catches text that parses but is out of range, such as "25:00:00". Malformed text has
        // already thrown in SetImpl.
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIME_VALUE, TextParameter(in_value, in_length));
        }
    }

    ZIVTime::ZIVTime(const char* in_value, bool in_isStrict)
        : ZIVTime(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict)
    {
    }

    ZIVTime::ZIVTime(const std::string& in_value, bool in_isStrict)
        : ZIVTime(in_value.c_str(), in_value.size(), in_isStrict)
    {
    }

    ZIVTime::ZIVTime(const drovo_wstring& in_value, bool in_isStrict) : ZIVTime()
    {
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        // The original string goes along so that an error reports it as the caller gave it. Parse
        // works on the UTF-8 form, so its length limits count bytes.
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIME_VALUE, in_value);
        }
    }

    // The buffer must hold at least 10 bytes, because the fields are read before any check and
    // in_length serves just the error parameter. Without in_isStrict, out-of-range fields are kept
    // as read.
    ZIVTime::ZIVTime(const std::uint8_t* in_sortkeyBuffer, std::size_t in_length, bool in_isStrict)
        : Hour(ReadBigEndian16(in_sortkeyBuffer)), Minute(ReadBigEndian16(in_sortkeyBuffer + 2)),
          Second(ReadBigEndian16(in_sortkeyBuffer + 4)), Fraction(ReadBigEndian32(in_sortkeyBuffer + 6))
    {
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIME_VALUE, SortKeyParameter(in_sortkeyBuffer, in_length));
        }
    }

    void ZIVTime::Set(const char* in_value, std::size_t in_length, bool in_isStrict)
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
    }

    void ZIVTime::Set(const char* in_value, bool in_isStrict)
    {
        SetImpl(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict, nullptr);
    }

    void ZIVTime::Set(const std::string& in_value, bool in_isStrict)
    {
        SetImpl(in_value.c_str(), in_value.size(), in_isStrict, nullptr);
    }

    void ZIVTime::Set(const drovo_wstring& in_value, bool in_isStrict)
    {
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
    }

    bool ZIVTime::Parse(const char* in_value, std::size_t in_length, bool& out_isFormatError)
    {
        out_isFormatError = true;
        // The length tests must come first: they keep the reads at positions 2 and 5 inside the
        // text. The limits are 8 for hh:mm:ss and 18 with a period and nine digits.
        if ((nullptr == in_value) || (in_length < 8) || (18 < in_length) || (':' != in_value[2]) ||
            (':' != in_value[5]))
        {
            return false;
        }
        // The outline fits, so later failures count as value errors, including a wrong character
        // where the period belongs.
        out_isFormatError = false;
        std::uint32_t field = 0;
        if (!ReadDigits(in_value, 2, field))
        {
            return false;
        }
        Hour = static_cast<std::uint16_t>(field);
        if (!ReadDigits(in_value + 3, 2, field))
        {
            return false;
        }
        Minute = static_cast<std::uint16_t>(field);
        if (!ReadDigits(in_value + 6, 2, field))
        {
            return false;
        }
        Second = static_cast<std::uint16_t>(field);
        if (8 == in_length)
        {
            Fraction = 0;
            return true;
        }
        // Takes off the eight characters of hh:mm:ss and the period. A length of 9 gives zero
        // digits and is refused below.
        const std::size_t digitCount = in_length - 9;
        if (('.' != in_value[8]) || (0 == digitCount) || !ReadDigits(in_value + 9, digitCount, field))
        {
            return false;
        }
        // Scales to nanoseconds: ".5" has one digit and becomes 5 * 10^8 = 500,000,000. With 1 to
        // 9 digits the index runs from 8 down to 0 and the product is at most 999,999,999.
        Fraction = field * POWERS_OF_TEN[9 - digitCount];
        return true;
    }

    void ZIVTime::SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict,
                          const drovo_wstring* in_parameter)
    {
        bool isFormatError = true;
        if (Parse(in_value, in_length, isFormatError))
        {
            return;
        }
        if (!in_isStrict)
        {
            // Also overwrites any fields Parse stored before it failed.
            SetInvalid();
            return;
        }
        ThrowError(isFormatError ? DV_ERR_INVALID_TIME_FORMAT : DV_ERR_INVALID_TIME_VALUE,
                   (nullptr != in_parameter) ? *in_parameter : TextParameter(in_value, in_length));
    }

    // Each marker value lies outside its field's range, so IsValid is false. Two marked times
    // compare equal and sort after every valid time.
    void ZIVTime::SetInvalid()
    {
        Hour = INVALID_FIELD;
        Minute = INVALID_FIELD;
        Second = INVALID_FIELD;
        Fraction = INVALID_FRACTION;
    }

    bool ZIVTime::IsValid() const
    {
        return IsValid(Hour, Minute, Second, Fraction);
    }

    bool ZIVTime::IsValid(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                          std::uint32_t in_fraction)
    {
        // Seconds 60 and 61 pass in any minute, not just the last one of the day.
        return (in_hour <= 23) && (in_minute <= 59) && (in_second <= 61) && (in_fraction <= MAX_FRACTION);
    }

    bool ZIVTime::operator==(const ZIVTime& in_other) const
    {
        return std::tie(Hour, Minute, Second, Fraction) ==
               std::tie(in_other.Hour, in_other.Minute, in_other.Second, in_other.Fraction);
    }

    bool ZIVTime::operator<(const ZIVTime& in_other) const
    {
        // Compares field by field from the hour down, without normalizing: 23:59:60 sorts after
        // 23:59:59 and differs from 00:00:00.
        return std::tie(Hour, Minute, Second, Fraction) <
               std::tie(in_other.Hour, in_other.Minute, in_other.Second, in_other.Fraction);
    }

    // Adds fraction, seconds and days in turn, each passing its carry upward. in_restSeconds must
    // be smaller than a day in magnitude, as both callers ensure. Moving 00:00:00 by -1 second and
    // 500,000,000 negative nanoseconds gives 23:59:58.5 and a day carry of -1.
    ZIVTime ZIVTime::Move(std::int64_t in_days, std::int64_t in_restSeconds, bool in_negative,
                          std::uint32_t in_fractions, std::int64_t& out_dayCarry) const
    {
        if (!IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIMESTAMP_VALUE, drovo_wstring(FormatFields(Hour, Minute, Second)));
        }
        if (MAX_FRACTION < in_fractions)
        {
            ThrowError(DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, drovo_wstring(std::to_string(in_fractions)));
        }
        const std::int64_t signedFraction =
            in_negative ? -static_cast<std::int64_t>(in_fractions) : static_cast<std::int64_t>(in_fractions);
        // The extra second keeps the sum positive, at least 1, so plain division and remainder
        // work; the next line takes it off again. The carry is therefore -1, 0 or 1.
        const std::int64_t fractionSum = static_cast<std::int64_t>(Fraction) + signedFraction + NANOSECONDS_PER_SECOND;
        const std::int64_t fractionCarry = (fractionSum / NANOSECONDS_PER_SECOND) - 1;
        // A leap second is counted as an ordinary one, so 23:59:60 moved by nothing becomes
        // 00:00:00 with a carry of 1.
        const std::int64_t seconds = (static_cast<std::int64_t>(Hour) * 3600) +
                                     (static_cast<std::int64_t>(Minute) * 60) + Second + in_restSeconds + fractionCarry;
        // Must round down: -2 seconds has to give day -1 and second 86398, whereas truncation
        // would leave a negative second of day.
        const std::int64_t days = FloorDivide(seconds, SECONDS_PER_DAY);
        const std::int64_t secondOfDay = seconds - (days * SECONDS_PER_DAY);

        ZIVTime result;
        result.Hour = static_cast<std::uint16_t>(secondOfDay / 3600);
        result.Minute = static_cast<std::uint16_t>((secondOfDay % 3600) / 60);
        result.Second = static_cast<std::uint16_t>(secondOfDay % 60);
        result.Fraction = static_cast<std::uint32_t>(fractionSum % NANOSECONDS_PER_SECOND);
        out_dayCarry = in_days + days;
        return result;
    }

    ZIVTime ZIVTime::AddSeconds(std::int64_t in_seconds, std::uint32_t in_fractions, std::int64_t& out_dayCarry) const
    {
        // Splitting into days and the rest keeps every step within 64 bits.
        return Move(in_seconds / SECONDS_PER_DAY, in_seconds % SECONDS_PER_DAY, in_seconds < 0, in_fractions,
                    out_dayCarry);
    }

    // Drops the day carry, so the result wraps around midnight.
    ZIVTime ZIVTime::AddSeconds(std::int64_t in_seconds, std::uint32_t in_fractions) const
    {
        std::int64_t dayCarry = 0;
        return AddSeconds(in_seconds, in_fractions, dayCarry);
    }

    ZIVTime ZIVTime::SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fractions,
                                     std::int64_t& out_dayCarry) const
    {
        // Negating the two parts separately also serves the most negative count.
        return Move(-(in_seconds / SECONDS_PER_DAY), -(in_seconds % SECONDS_PER_DAY), 0 < in_seconds, in_fractions,
                    out_dayCarry);
    }

    ZIVTime ZIVTime::SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fractions) const
    {
        std::int64_t dayCarry = 0;
        return SubtractSeconds(in_seconds, in_fractions, dayCarry);
    }

    std::string ZIVTime::ToString(std::uint16_t in_precision, bool in_showZeroFraction) const
    {
        if (!IsValid())
        {
            ThrowInvalidOperation("ToString", ZIV_TIME_SOURCE_FILE, __LINE__);
        }
        if (9 < in_precision)
        {
            ThrowInvalidArgument(ZIV_TIME_SOURCE_FILE, __LINE__);
        }
        std::string text = FormatFields(Hour, Minute, Second);
        // Tests the whole Fraction, not the digits to be shown: a Fraction of 5 at precision 3
        // still prints ".000".
        if ((0 == in_precision) || ((0 == Fraction) && !in_showZeroFraction))
        {
            return text;
        }
        std::array<char, 16> fraction;
        const std::int32_t length =
            drovo_sprintf(fraction.data(), fraction.size(), ".%.9u", static_cast<unsigned>(Fraction));
        // A period and nine zero-padded digits, which holds because IsValid has bounded Fraction.
        // The append below may read all ten characters.
        DROVO_ASSERT(10 == length);
        // Truncated, never carried upward.
        text.append(fraction.data(), 1U + in_precision);
        return text;
    }

    // Needs room for 10 bytes. Big-endian fields from hour to fraction make a byte-by-byte
    // comparison of keys agree with operator<. The offsets must match those in the sort key
    // constructor.
    std::size_t ZIVTime::GetSortKey(std::uint8_t* out_buffer) const
    {
        WriteBigEndian16(out_buffer, Hour);
        WriteBigEndian16(out_buffer + 2, Minute);
        WriteBigEndian16(out_buffer + 4, Second);
        WriteBigEndian32(out_buffer + 6, Fraction);
        return SORT_KEY_LENGTH;
    }

    std::uint64_t ZIVTime::Hash(const ZIVTime* in_time, std::uint32_t in_seed)
    {
        if (nullptr == in_time)
        {
            return in_seed;
        }
        // Fixed byte order keeps the hash the same on every platform. Times that differ just in
        // Fraction collide, so a match still needs operator==.
        std::array<std::uint8_t, 6> bytes;
        WriteLittleEndian16(bytes.data(), in_time->Hour);
        WriteLittleEndian16(bytes.data() + 2, in_time->Minute);
        WriteLittleEndian16(bytes.data() + 4, in_time->Second);
        return MurmurHash3_x64_128_First(bytes.data(), bytes.size(), in_seed);
    }
}
