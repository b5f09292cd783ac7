/*
 * Parses, checks, compares, moves, prints and serialises a timestamp held as seven plain fields.
 * Text comes in through SetImpl, which reads the date by position and hands a time of day to
 * ZIVTime, and goes out through Format. Validity rules and calendar arithmetic belong to ZIVDate
 * and ZIVTime; fields are copied out to them and the results copied back. The fields can hold an
 * invalid combination, so named moves and public text output test IsValid first, while comparison,
 * sort key and hash take the raw fields as they are.
 */
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDateTimeInternal.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/drovotools.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <tuple>

namespace Drovo::Support
{
    namespace
    {
        using namespace ZIVDateTimeInternal;

        // Names the place in the error raised when an invalid timestamp is asked for its text.
        const char* const ZIV_TIMESTAMP_SOURCE_FILE = "Support/TypedDataWrapper/ZIVTimestamp";

        // Room for the widest unchecked text: every field at its largest value.
        constexpr std::size_t UNCHECKED_TEXT_SIZE = 64;

        // A signed four-digit year makes 20 characters of date and time; the point, the digits and
        // the NUL come on top. Precision 3 therefore gets 26 where 25 are needed. The cap of 9
        // must match the one in Format, which checks its capacity against it.
        std::size_t TextCapacity(std::uint16_t in_precision)
        {
            return ZIVTimestamp::MIN_TEXT_BUFFER_SIZE + std::min<std::size_t>(in_precision, 9);
        }

        // Reads in_count characters as decimal digits without testing them; positions past the text
        // read as zero.
        std::uint32_t ReadUnchecked(const char* in_text, std::size_t in_textLength, std::size_t in_offset,
                                    std::size_t in_count)
        {
            std::uint32_t value = 0;
            for (std::size_t i = in_offset; i < in_offset + in_count; ++i)
            {
                // A missing position still takes up a decimal place: with two digits asked for and
                // only "7" left, the result is 70, not 7.
                const std::uint32_t digit = (i < in_textLength) ? static_cast<std::uint32_t>(in_text[i] - '0') : 0U;
                value = (value * 10U) + digit;
            }
            return value;
        }

        // Today's date in UTC, through the reentrant calendar conversion.
        void GetCurrentUtcDate(std::int16_t& out_year, std::uint16_t& out_month, std::uint16_t& out_day)
        {
            const std::time_t now = std::time(nullptr);
            std::tm calendar{};
            gmtime_r(&now, &calendar);
            // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become year 2025, month 1.
            out_year = static_cast<std::int16_t>(calendar.tm_year + 1900);
            out_month = static_cast<std::uint16_t>(calendar.tm_mon + 1);
            out_day = static_cast<std::uint16_t>(calendar.tm_mday);
        }
    }

    // The text constructors delegate here first, so a field their text does not reach has a
    // defined value: a bare date ends up at midnight.
    ZIVTimestamp::ZIVTimestamp() : Year(1900), Month(1), Day(1), Hour(0), Minute(0), Second(0), Fraction(0) {}

    ZIVTimestamp::ZIVTimestamp(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                               std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                               std::uint32_t in_fraction)
        : Year(in_year), Month(in_month), Day(in_day), Hour(in_hour), Minute(in_minute), Second(in_second),
          Fraction(in_fraction)
    {
        // Tested in the body because IsValid reads the members, which must be initialised by then.
        if (!IsValid())
        {
            ThrowError(DV_ERR_INVALID_DATETIME_VALUE);
        }
    }

    ZIVTimestamp::ZIVTimestamp(const char* in_value, std::size_t in_length, bool in_isStrict) : ZIVTimestamp()
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
        // SetImpl tests only the shape and digits of the date, so 2024-13-01 gets through it;
        // strict construction refuses such a value here.
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIMESTAMP_VALUE, TextParameter(in_value, in_length));
        }
    }

    ZIVTimestamp::ZIVTimestamp(const char* in_value, bool in_isStrict)
        : ZIVTimestamp(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict)
    {
    }

    ZIVTimestamp::ZIVTimestamp(const std::string& in_value, bool in_isStrict)
        : ZIVTimestamp(in_value.c_str(), in_value.size(), in_isStrict)
    {
    }

    ZIVTimestamp::ZIVTimestamp(const drovo_wstring& in_value, bool in_isStrict) : ZIVTimestamp()
    {
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        // Parsing runs on the UTF-8 copy, while the original goes along so that an error can name
        // the caller's own wide text.
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIMESTAMP_VALUE, in_value);
        }
    }

    // Undoes GetSortKey: the year was stored with 0x8000 added, so key bytes 87 E8 give 0x87E8 -
    // 0x8000 = 2024. All 16 bytes are read whatever in_length says; the length serves only the
    // error parameter, so the buffer must hold a full key.
    ZIVTimestamp::ZIVTimestamp(const std::uint8_t* in_sortKeyBuff, std::size_t in_length, bool in_isStrict)
        : Year(static_cast<std::int16_t>(ReadBigEndian16(in_sortKeyBuff) - 0x8000)),
          Month(ReadBigEndian16(in_sortKeyBuff + 2)), Day(ReadBigEndian16(in_sortKeyBuff + 4)),
          Hour(ReadBigEndian16(in_sortKeyBuff + 6)), Minute(ReadBigEndian16(in_sortKeyBuff + 8)),
          Second(ReadBigEndian16(in_sortKeyBuff + 10)), Fraction(ReadBigEndian32(in_sortKeyBuff + 12))
    {
        if (in_isStrict && !IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIME_VALUE, SortKeyParameter(in_sortKeyBuff, in_length));
        }
    }

    // Unlike the constructors, this starts from the current fields and makes no final IsValid
    // test. A bare date keeps the present time of day, and 2024-13-01 is stored as read even with
    // the strict flag.
    void ZIVTimestamp::Set(const char* in_value, std::size_t in_length, bool in_isStrict)
    {
        SetImpl(in_value, in_length, in_isStrict, nullptr);
    }

    void ZIVTimestamp::Set(const char* in_value, bool in_isStrict)
    {
        SetImpl(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_isStrict, nullptr);
    }

    void ZIVTimestamp::Set(const std::string& in_value, bool in_isStrict)
    {
        SetImpl(in_value.c_str(), in_value.size(), in_isStrict, nullptr);
    }

    void ZIVTimestamp::Set(const drovo_wstring& in_value, bool in_isStrict)
    {
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        SetImpl(text.c_str(), text.size(), in_isStrict, &in_value);
    }

    // Works in three stages: read the date or decide that the text is a time alone, let ZIVTime
    // parse the time, then settle any failure in one place at the end. Date fields are assigned as
    // they are read, so a strict failure in the day leaves the new year and month behind.
    // in_parameter is the wide caller's text, or null for a narrow caller, and matters only for
    // the error raised.
    void ZIVTimestamp::SetImpl(const char* in_value, std::size_t in_length, bool in_isStrict,
                               const drovo_wstring* in_parameter)
    {
        // On failure: the error and the text it names (an offset and length into in_value).
        SupportErrorType error = DV_ERR_INVALID_TIMESTAMP_FORMAT;
        std::size_t errorOffset = 0;
        // True while the error names the entire input, in which case a wide caller's own string
        // can be raised without converting it back.
        bool wholeText = true;

        const char* timePart = nullptr;
        std::size_t timeLength = 0;
        bool failed = true;
        // Seven characters keep text[4] inside the input even after a sign. Anything shorter, or a
        // null pointer, falls through as a format error.
        if ((nullptr != in_value) && (7 <= in_length))
        {
            const std::size_t sign = ('-' == in_value[0]) ? 1 : 0;
            const char* text = in_value + sign;
            // The character after four year digits decides the kind of text: 2024-01-05 has the
            // separator there, 12:30:00 has a '0'. Without a separator the whole input, sign
            // included, is parsed as a time.
            if (ZIV_DATE_SEPARATOR != text[4])
            {
                // Set before the time is parsed, so today's date stays in place if a strict parse
                // then fails.
                GetCurrentUtcDate(Year, Month, Day);
                timePart = in_value;
                timeLength = in_length;
            }
            else if ((sign + 10 <= in_length) && (ZIV_DATE_SEPARATOR == text[7]))
            {
                std::uint32_t field = 0;
                // The separators are where they belong, so a non-digit from here on is a bad value
                // rather than a bad format.
                error = DV_ERR_INVALID_TIMESTAMP_VALUE;
                if (ReadDigits(text, 4, field))
                {
                    // The sign is applied after the digits are read: -0044 reads as 44 and becomes
                    // year -44.
                    Year = static_cast<std::int16_t>((0 != sign) ? -static_cast<std::int32_t>(field)
                                                                 : static_cast<std::int32_t>(field));
                    if (ReadDigits(text + 5, 2, field))
                    {
                        Month = static_cast<std::uint16_t>(field);
                        if (ReadDigits(text + 8, 2, field))
                        {
                            Day = static_cast<std::uint16_t>(field);
                            const std::size_t dateEnd = sign + 10;
                            if (dateEnd == in_length)
                            {
                                // The time fields are deliberately left alone here; a trailing
                                // blank, handled below, is what resets them to midnight.
                                failed = false;
                            }
                            else if (' ' != in_value[dateEnd])
                            {
                                // The date was readable, so the error names only what follows it:
                                // for 2024-01-05T10 the offset is 10 and the text is T10.
                                error = DV_ERR_INVALID_TIMESTAMP_FORMAT;
                                errorOffset = dateEnd;
                                wholeText = false;
                            }
                            else if (dateEnd + 1 == in_length)
                            {
                                Hour = 0;
                                Minute = 0;
                                Second = 0;
                                Fraction = 0;
                                failed = false;
                            }
                            else
                            {
                                // Skips the blank, so ZIVTime sees only the time of day.
                                timePart = in_value + dateEnd + 1;
                                timeLength = in_length - dateEnd - 1;
                            }
                        }
                    }
                }
            }
        }

        if (nullptr != timePart)
        {
            // The time is read into a copy of the current fields, which keeps those read before a
            // failure, as the strict form promises.
            ZIVTime time = GetTimePart();
            bool isFormatError = true;
            failed = !time.Parse(timePart, timeLength, isFormatError);
            SetTimePart(time);
            error = isFormatError ? DV_ERR_INVALID_TIMESTAMP_FORMAT : DV_ERR_INVALID_TIMESTAMP_VALUE;
            // 0 for a time alone, which makes the error name the whole text; 11 after an unsigned
            // date and 12 after a signed one.
            errorOffset = static_cast<std::size_t>(timePart - in_value);
            wholeText = (0 == errorOffset);
        }

        if (!failed)
        {
            return;
        }
        // Without the strict flag nothing of a half-read text survives: the marker replaces all
        // seven fields.
        if (!in_isStrict)
        {
            SetInvalid();
            return;
        }
        // A null in_value never gets past the first test, so errorOffset is still 0 and no
        // arithmetic is done on the null pointer.
        if (nullptr == in_parameter)
        {
            ThrowError(error, TextParameter((nullptr == in_value) ? nullptr : in_value + errorOffset,
                                            in_length - errorOffset));
        }
        if (wholeText)
        {
            ThrowError(error, *in_parameter);
        }
        // A part of a wide caller's text: the narrow text is its UTF-8 form.
        ThrowError(error, drovo_wstring::CreateFromUTF8(std::string(in_value + errorOffset, in_length - errorOffset)));
    }

    // Relies on fixed positions: year at 0, month at 5, day at 8 and time at 11, each one further
    // on after a sign. The outcome is not checked, so a caller that needs a valid timestamp has to
    // ask IsValid afterwards.
    void ZIVTimestamp::UncheckedSet(const char* in_value, std::size_t in_length)
    {
        DROVO_ASSERT(nullptr != in_value);
        const std::size_t sign = ((0 < in_length) && ('-' == in_value[0])) ? 1 : 0;
        DROVO_ASSERT((sign + 4 < in_length) && (ZIV_DATE_SEPARATOR == in_value[sign + 4]));
        // Also keeps the unsigned subtraction for rest, below, from wrapping.
        DROVO_ASSERT(sign + 11 < in_length);

        const std::int32_t year = static_cast<std::int32_t>(ReadUnchecked(in_value, in_length, sign, 4));
        Year = static_cast<std::int16_t>((0 != sign) ? -year : year);
        Month = static_cast<std::uint16_t>(ReadUnchecked(in_value, in_length, sign + 5, 2));
        Day = static_cast<std::uint16_t>(ReadUnchecked(in_value, in_length, sign + 8, 2));
        const std::size_t timeStart = sign + 11;
        const std::size_t rest = in_length - timeStart;
        Hour = static_cast<std::uint16_t>(ReadUnchecked(in_value, in_length, timeStart, 2));
        Minute = static_cast<std::uint16_t>(ReadUnchecked(in_value, in_length, timeStart + 3, 2));
        Second = static_cast<std::uint16_t>(ReadUnchecked(in_value, in_length, timeStart + 6, 2));
        Fraction = 0;
        // hh:mm:ss fills 8 characters, so a rest of 9 is the least that has a character at the
        // point's position. A point with no digits after it gives a fraction of 0.
        if ((9 <= rest) && ('.' == in_value[timeStart + 8]))
        {
            // Digits beyond the ninth would be below a nanosecond; they are not read.
            const std::size_t digits = std::min<std::size_t>(rest - 9, 9);
            std::uint32_t fraction = ReadUnchecked(in_value, in_length, timeStart + 9, digits);
            // Fraction counts nanoseconds, so short input is scaled up to nine digits: ".25" reads
            // as 25 and seven multiplications make it 250000000.
            for (std::size_t i = digits; i < 9; ++i)
            {
                fraction *= 10U;
            }
            Fraction = fraction;
        }
    }

    // Every field gets its marker, so two failed parses compare equal whatever their texts held.
    void ZIVTimestamp::SetInvalid()
    {
        Year = ZIVDate::INVALID_YEAR;
        Month = ZIVDate::INVALID_FIELD;
        Day = ZIVDate::INVALID_FIELD;
        Hour = ZIVTime::INVALID_FIELD;
        Minute = ZIVTime::INVALID_FIELD;
        Second = ZIVTime::INVALID_FIELD;
        Fraction = ZIVTime::INVALID_FRACTION;
    }

    bool ZIVTimestamp::IsValid() const
    {
        return IsValid(Year, Month, Day, Hour, Minute, Second, Fraction);
    }

    bool ZIVTimestamp::IsValid(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                               std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                               std::uint32_t in_fraction)
    {
        return ZIVDate::IsValid(in_year, in_month, in_day) &&
               ZIVTime::IsValid(in_hour, in_minute, in_second, in_fraction);
    }

    bool ZIVTimestamp::operator==(const ZIVTimestamp& in_other) const
    {
        return std::tie(Year, Month, Day, Hour, Minute, Second, Fraction) ==
               std::tie(in_other.Year, in_other.Month, in_other.Day, in_other.Hour, in_other.Minute, in_other.Second,
                        in_other.Fraction);
    }

    // Compares lexicographically, so the order inside std::tie is the order of significance. It
    // must stay in step with the field order of GetSortKey. The header derives <=, > and >= from
    // this operator.
    bool ZIVTimestamp::operator<(const ZIVTimestamp& in_other) const
    {
        return std::tie(Year, Month, Day, Hour, Minute, Second, Fraction) <
               std::tie(in_other.Year, in_other.Month, in_other.Day, in_other.Hour, in_other.Minute, in_other.Second,
                        in_other.Fraction);
    }

    ZIVDate ZIVTimestamp::GetDatePart() const
    {
        ZIVDate date;
        date.Year = Year;
        date.Month = Month;
        date.Day = Day;
        return date;
    }

    // Copies the fields without a check of its own. SetImpl depends on that, since Set may be
    // called on a timestamp that still holds the invalid marker.
    ZIVTime ZIVTimestamp::GetTimePart() const
    {
        ZIVTime time;
        time.Hour = Hour;
        time.Minute = Minute;
        time.Second = Second;
        time.Fraction = Fraction;
        return time;
    }

    void ZIVTimestamp::SetDatePart(const ZIVDate& in_date)
    {
        Year = in_date.Year;
        Month = in_date.Month;
        Day = in_date.Day;
    }

    // Takes the fields as they come; SetImpl uses it to store even a partly read time.
    void ZIVTimestamp::SetTimePart(const ZIVTime& in_time)
    {
        Hour = in_time.Hour;
        Minute = in_time.Minute;
        Second = in_time.Second;
        Fraction = in_time.Fraction;
    }

    void ZIVTimestamp::CheckValidForMove() const
    {
        if (!IsValid())
        {
            // The unchecked text is needed here because ToString would itself refuse an invalid
            // timestamp.
            ThrowError(DV_ERR_INVALID_TIMESTAMP_VALUE, drovo_wstring(ToUncheckedString()));
        }
    }

    // Works on a copy, so the time of day carries over and this object is untouched if the date
    // arithmetic raises. 2024-02-28 23:15:00 plus 2 gives 2024-03-01 23:15:00.
    ZIVTimestamp ZIVTimestamp::operator+(std::int64_t in_days) const
    {
        ZIVTimestamp result(*this);
        result.SetDatePart(ZIVDate(Year, Month, Day) + in_days);
        return result;
    }

    ZIVTimestamp ZIVTimestamp::operator-(std::int64_t in_days) const
    {
        ZIVTimestamp result(*this);
        // in_days is passed on rather than negated for operator+, as the smallest 64-bit value has
        // no positive counterpart.
        result.SetDatePart(ZIVDate(Year, Month, Day) - in_days);
        return result;
    }

    double ZIVTimestamp::operator-(const ZIVTimestamp& in_other) const
    {
        // Midnight on 2 January minus 23:59 on 1 January is a full day, because only the dates are
        // handed over.
        return ZIVDate(Year, Month, Day) - ZIVDate(in_other.Year, in_other.Month, in_other.Day);
    }

    // Changes the object itself and returns it, so writing -stamp alters stamp.
    ZIVTimestamp& ZIVTimestamp::operator-()
    {
        // Checked on a copy so that a refused negation leaves the timestamp as it was.
        ZIVTimestamp negated(*this);
        const std::int32_t year = -static_cast<std::int32_t>(Year);
        negated.Year = static_cast<std::int16_t>(year);
        // The range is tested on the 32-bit year, since -32768 negates to 32768, which the 16-bit
        // field cannot hold.
        if ((year < -9999) || (9999 < year) || !negated.IsValid())
        {
            ThrowError(DV_ERR_INVALID_TIMESTAMP_VALUE, drovo_wstring(negated.ToUncheckedString()));
        }
        *this = negated;
        return *this;
    }

    ZIVTimestamp ZIVTimestamp::AddDays(std::int64_t in_days) const
    {
        // Tests the whole timestamp, time fields included; operator+ alone passes only the date
        // fields to ZIVDate.
        CheckValidForMove();
        return *this + in_days;
    }

    ZIVTimestamp ZIVTimestamp::SubtractDays(std::int64_t in_days) const
    {
        CheckValidForMove();
        return *this - in_days;
    }

    ZIVTimestamp ZIVTimestamp::AddMonths(std::int64_t in_months) const
    {
        CheckValidForMove();
        ZIVTimestamp result(*this);
        // ZIVDate alone settles which day results when the target month is shorter; the time of
        // day is kept.
        result.SetDatePart(GetDatePart().AddMonths(in_months));
        return result;
    }

    ZIVTimestamp ZIVTimestamp::SubtractMonths(std::int64_t in_months) const
    {
        CheckValidForMove();
        ZIVTimestamp result(*this);
        result.SetDatePart(GetDatePart().SubtractMonths(in_months));
        return result;
    }

    ZIVTimestamp ZIVTimestamp::AddSeconds(std::int64_t in_seconds, std::uint32_t in_fraction) const
    {
        CheckValidForMove();
        std::int64_t dayCarry = 0;
        // The time must be moved first because it yields the day carry the date needs: 23:59:59
        // plus 2 seconds becomes 00:00:01 with a carry of 1.
        const ZIVTime time = GetTimePart().AddSeconds(in_seconds, in_fraction, dayCarry);
        ZIVTimestamp result(*this);
        result.SetDatePart(GetDatePart() + dayCarry);
        result.SetTimePart(time);
        return result;
    }

    ZIVTimestamp ZIVTimestamp::SubtractSeconds(std::int64_t in_seconds, std::uint32_t in_fraction) const
    {
        CheckValidForMove();
        std::int64_t dayCarry = 0;
        const ZIVTime time = GetTimePart().SubtractSeconds(in_seconds, in_fraction, dayCarry);
        ZIVTimestamp result(*this);
        // The carry is signed and therefore added here too: 00:00:01 minus 2 seconds becomes
        // 23:59:59 with a carry of -1.
        result.SetDatePart(GetDatePart() + dayCarry);
        result.SetTimePart(time);
        return result;
    }

    // Prints whatever the fields hold; testing validity is up to the callers, and
    // ToUncheckedString relies on being able to skip it. The length returned leaves out the NUL.
    std::size_t ZIVTimestamp::Format(char* out_buffer, std::size_t in_capacity, std::uint16_t in_precision,
                                     bool in_showZeroFraction) const
    {
        const std::int32_t written =
            drovo_sprintf(out_buffer, in_capacity, "%.4d-%.2u-%.2u %.2u:%.2u:%.2u", static_cast<int>(Year),
                          static_cast<unsigned>(Month), static_cast<unsigned>(Day), static_cast<unsigned>(Hour),
                          static_cast<unsigned>(Minute), static_cast<unsigned>(Second));
        if (written < 0)
        {
            DROVO_THROW(ErrorException(drovo_wstring("ZIVTimestamp::ToCharArray: drovo_sprintf failed."), 0));
        }
        std::size_t length = static_cast<std::size_t>(written);
        // Looks at the full fraction, not at the digits that will be shown: Fraction 5 at
        // precision 3 still prints .000 although zero fractions are hidden.
        if ((0 == in_precision) || ((0 == Fraction) && !in_showZeroFraction))
        {
            return length;
        }
        std::array<char, 16> fraction;
        // Padding to nine digits puts the most significant ones first, so cutting from the right
        // is correct: 5000000 becomes .005000000, and precision 3 keeps .005.
        const std::int32_t fractionLength =
            drovo_sprintf(fraction.data(), fraction.size(), ".%.9u", static_cast<unsigned>(Fraction));
        const std::size_t digits = std::min<std::size_t>(in_precision, 9);
        // Equality is refused as well, to leave room for the NUL: 19 characters plus a point and 3
        // digits make 23 and need a capacity of 24.
        if ((fractionLength < 0) || (in_capacity <= length + 1 + digits))
        {
            DROVO_THROW(ErrorException(drovo_wstring("ZIVTimestamp::ToCharArray: drovo_sprintf failed."), 0));
        }
        // Truncated, never carried upward.
        std::memcpy(out_buffer + length, fraction.data(), 1 + digits);
        length += 1 + digits;
        // The fraction was copied over the NUL that drovo_sprintf wrote, so the text has to be
        // ended again.
        out_buffer[length] = '\0';
        return length;
    }

    std::string ZIVTimestamp::ToUncheckedString() const
    {
        std::array<char, UNCHECKED_TEXT_SIZE> buffer;
        const std::size_t length = Format(buffer.data(), buffer.size(), 9, false);
        return std::string(buffer.data(), length);
    }

    std::size_t ZIVTimestamp::ToCharArray(char* out_buffer, std::uint16_t in_precision, bool in_showZeroFraction) const
    {
        if (!IsValid())
        {
            ThrowInvalidOperation("ToCharArray", ZIV_TIMESTAMP_SOURCE_FILE, __LINE__);
        }
        // The buffer's real size is not known here; the capacity passed on is the one the caller
        // is required to provide.
        return Format(out_buffer, TextCapacity(in_precision), in_precision, in_showZeroFraction);
    }

    AutoPtr<char, ZIVCharArrayDeallocator> ZIVTimestamp::ToCharArray(std::uint16_t in_precision,
                                                                     bool in_showZeroFraction) const
    {
        if (!IsValid())
        {
            ThrowInvalidOperation("ToCharArray", ZIV_TIMESTAMP_SOURCE_FILE, __LINE__);
        }
        // The array has its owner before Format runs, so it is released even if Format raises.
        AutoPtr<char, ZIVCharArrayDeallocator> text(new char[TextCapacity(in_precision)]);
        Format(text.Get(), TextCapacity(in_precision), in_precision, in_showZeroFraction);
        return text;
    }

    std::string ZIVTimestamp::ToString(std::uint16_t in_precision, bool in_showZeroFraction) const
    {
        if (!IsValid())
        {
            ThrowInvalidOperation("ToCharArray", ZIV_TIMESTAMP_SOURCE_FILE, __LINE__);
        }
        std::string text(TextCapacity(in_precision), '\0');
        // The string starts at full capacity so that Format can write its NUL inside it, then
        // shrinks to the length returned.
        text.resize(Format(text.data(), text.size(), in_precision, in_showZeroFraction));
        return text;
    }

    // Comparing two keys byte by byte gives the same order as operator<, because fields run from
    // most to least significant in big-endian form. Adding 0x8000 moves negative years below
    // positive ones: -1, 0 and 1 become 0x7FFF, 0x8000 and 0x8001. out_buffer must have room for
    // SORT_KEY_LENGTH bytes.
    std::size_t ZIVTimestamp::GetSortKey(std::uint8_t* out_buffer) const
    {
        WriteBigEndian16(out_buffer, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Year) + 0x8000U));
        WriteBigEndian16(out_buffer + 2, Month);
        WriteBigEndian16(out_buffer + 4, Day);
        WriteBigEndian16(out_buffer + 6, Hour);
        WriteBigEndian16(out_buffer + 8, Minute);
        WriteBigEndian16(out_buffer + 10, Second);
        WriteBigEndian32(out_buffer + 12, Fraction);
        return SORT_KEY_LENGTH;
    }

    // Covers the same seven fields as operator==, so equal timestamps hash alike under the same
    // seed.
    std::uint64_t ZIVTimestamp::Hash(const ZIVTimestamp* in_timestamp, std::uint32_t in_seed)
    {
        if (nullptr == in_timestamp)
        {
            return in_seed;
        }
        // Six 16-bit fields and one 32-bit field fill the 16 bytes exactly, so no unset byte
        // reaches the hash. The fixed little-endian layout keeps the result independent of the
        // machine's byte order and of padding in the class.
        std::array<std::uint8_t, 16> bytes;
        WriteLittleEndian16(bytes.data(), static_cast<std::uint16_t>(in_timestamp->Year));
        WriteLittleEndian16(bytes.data() + 2, in_timestamp->Month);
        WriteLittleEndian16(bytes.data() + 4, in_timestamp->Day);
        WriteLittleEndian16(bytes.data() + 6, in_timestamp->Hour);
        WriteLittleEndian16(bytes.data() + 8, in_timestamp->Minute);
        WriteLittleEndian16(bytes.data() + 10, in_timestamp->Second);
        WriteLittleEndian32(bytes.data() + 12, in_timestamp->Fraction);
        return MurmurHash3_x64_128_First(bytes.data(), bytes.size(), in_seed);
    }
}
