// SQL_C_TYPE_DATE, SQL_C_TYPE_TIME and SQL_C_TYPE_TIMESTAMP parameters into the date-time types
// and text. An invalid C value is 22007 into a date-time type and 22008 into text; a part the
// target cannot hold is 22008 (a time of day into a date, digits of the fraction beyond the
// target's precision, and a fraction into text written without one). Text is ISO 8601 with a
// space between date and time, a "-" before a negative year, and the descriptor's precision of
// fraction digits; a target length of 0 sets no limit below the longest text.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <sqltypes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Drovo::Support
{
    namespace
    {
        constexpr bool IsDateTimeCType(std::int32_t in_cType)
        {
            return (ZIV_C_TYPE_DATE <= in_cType) && (in_cType <= ZIV_C_TYPE_TIMESTAMP);
        }

        // One entry for each power from 10^0 to 10^9, so POW10[9 - digits] is defined only for 0
        // to 9 digits. That entry is the number of nanoseconds in one unit of the last kept digit:
        // with 3 digits it is POW10[6], 1000000.
        constexpr std::uint32_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

        // Fraction digits a precision asks for: 0 to 9, whatever the metadata holds.
        std::int16_t FractionDigits(std::int16_t in_precision)
        {
            // The result is used as 9 minus itself to index POW10, so the clamp is what keeps that
            // index inside the table. A precision of -1 becomes 0 and one of 12 becomes 9.
            return std::clamp<std::int16_t>(in_precision, 0, 9);
        }

        // Whether a fraction in nanoseconds has no digit beyond in_digits.
        bool FitsFraction(std::uint32_t in_fraction, std::int16_t in_digits)
        {
            // With 3 digits the divisor is 1000000: 120000000 leaves no remainder and fits,
            // 120500000 leaves 500000 and does not. With 9 digits the divisor is 1, so nothing is
            // refused. With 0 digits it is 10^9, so of the fractions below one second only 0 fits.
            return 0 == (in_fraction % POW10[9 - in_digits]);
        }

        // A capacity of in_bound characters unless the target is shorter; 0 is no limit.
        std::int64_t TextCapacity(std::uint64_t in_targetLength, std::int64_t in_bound)
        {
            // The comparison is unsigned and comes before the cast, so a target length above the
            // signed 64-bit range ends as the bound and not as a negative capacity. For a bound of
            // 11, a length of 0 gives 11, 10 gives 10 and 4000 gives 11.
            return ((0 == in_targetLength) || (in_targetLength > static_cast<std::uint64_t>(in_bound)))
                       ? in_bound
                       : static_cast<std::int64_t>(in_targetLength);
        }

        // Returns the number of characters without the terminating null. The buffer needs room for
        // 16 characters, and the callers check the fields first: with a two-digit month and day,
        // even a 16-bit year with a sign and five digits makes only 12.
        std::int32_t DateText(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day, char* out_text)
        {
            // The sign is printed apart from the digits because the width in %04d counts a minus
            // sign too: year -44 would come out as "-044", while this gives "-0044".
            const int year = in_year;
            return std::snprintf(out_text, 16, (year < 0) ? "-%04d-%02u-%02u" : "%04d-%02u-%02u",
                                 (year < 0) ? -year : year, static_cast<unsigned>(in_month),
                                 static_cast<unsigned>(in_day));
        }

        // Two digits a field make 8 characters for checked values, the length TimeToText compares
        // its capacity with before it calls this. The buffer must hold 16 characters, and the
        // count returned leaves out the null.
        std::int32_t TimeText(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second, char* out_text)
        {
            return std::snprintf(out_text, 16, "%02u:%02u:%02u", static_cast<unsigned>(in_hour),
                                 static_cast<unsigned>(in_minute), static_cast<unsigned>(in_second));
        }

        // The text of a timestamp with in_digits fraction digits (none when in_digits is 0, or
        // the fraction is 0 and zero fractions are not kept); false after posting when the
        // fraction needs more digits (22008 when there are none).
        bool TimestampText(const SQL_TIMESTAMP_STRUCT& in_value, std::int16_t in_digits, bool in_keepZeroFraction,
                           char* out_text, std::int32_t& out_length, IConversionListener* in_listener)
        {
            out_length = DateText(in_value.year, in_value.month, in_value.day, out_text);
            // The space overwrites the null that DateText left, and the time starts right behind
            // it. For 2024-03-05 the date takes 10 characters, the space goes to index 10, the
            // time starts at 11 and the length is then 19.
            out_text[out_length++] = ' ';
            out_length += TimeText(in_value.hour, in_value.minute, in_value.second, out_text + out_length);
            // The date and time are already in the buffer at this point, so a false return leaves
            // a partial text and its length in the out parameters. The caller must drop both.
            if (!FitsFraction(in_value.fraction, in_digits))
            {
                // Without fraction digits a fraction has nowhere to go at all.
                in_listener->Post((0 == in_digits) ? ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW()
                                                   : ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
                return false;
            }
            // With 3 digits, a zero fraction that is kept gives ".000"; otherwise not even the
            // point is written, and a text with a four-digit positive year has 19 characters
            // instead of 23.
            if ((0 < in_digits) && ((0 != in_value.fraction) || in_keepZeroFraction))
            {
                // The division drops only zeros, since FitsFraction has passed. The zero padding
                // brings back the leading zeros that an integer cannot carry: 5000000 at 3 digits
                // becomes 5 and is printed as ".005".
                out_length += std::snprintf(out_text + out_length, 16, ".%0*u", static_cast<int>(in_digits),
                                            static_cast<unsigned>(in_value.fraction / POW10[9 - in_digits]));
            }
            return true;
        }

        // Writes in_length characters into a narrow or wide target of in_capacity bytes.
        void WriteText(const char* in_text, std::int32_t in_length, bool in_isWide, EncodingType in_encoding,
                       void* out_target, std::int64_t in_capacity, std::int64_t* io_targetLength,
                       IConversionListener* in_listener)
        {
            // The narrow path does not look at in_capacity, so a caller must have compared the
            // length with its capacity first. The characters are copied without a terminating
            // null.
            if (!in_isWide)
            {
                std::memcpy(out_target, in_text, static_cast<std::size_t>(in_length));
                *io_targetLength = in_length;
                return;
            }
            *io_targetLength = EncodingInfo::GetNumBytesInCodeUnit(in_encoding) * in_length;
            // The capacity passed on is in bytes, not characters. The target length has been set
            // by now, so it keeps its value when the writer refuses the text.
            if (!WriteAsciiAsCodeUnits(in_text, in_length, out_target, in_capacity, in_encoding))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
            }
        }
    }

    namespace
    {
        // The target's encoding and its bytes per character (1 for narrow text).
        struct CToSqlDateTimeTextTarget
        {
            // Members are initialized in the order of their declaration, and m_unit is computed
            // from the other two, so m_isWide and m_encoding must stay declared before it. The
            // encoding has no part in the unit of narrow text.
            CToSqlDateTimeTextTarget(const CToSqlCell& in_cell, const SqlTypeMetadata& in_target)
                : m_isWide(IsWideCharacterSqlType(in_cell.m_sqlType)), m_encoding(in_target.GetEncoding()),
                  m_unit(m_isWide ? EncodingInfo::GetNumBytesInCodeUnit(m_encoding) : 1)
            {
            }

            bool m_isWide;
            EncodingType m_encoding;
            // Turns a capacity in characters into one in bytes: 11 characters at 2 bytes each make
            // 22.
            std::int64_t m_unit;
        };

        // Date into text: YYYY-MM-DD.
        class DateToText
        {
        public:
            // The bound of 11 is a sign, four digits of the year, two dashes and two digits each
            // for month and day. A target of 10 characters takes "2024-03-05" but not
            // "-0044-03-15".
            DateToText(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_target(in_cell, in_target), m_capacity(TextCapacity(in_target.GetLengthOrIntervalPrecision(), 11))
            {
            }

            // This is the room for the longest text in bytes, not the length of a particular
            // value; WriteText sets the latter during the conversion.
            std::int64_t GetPresetLength() const { return m_target.m_unit * m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_DATE_STRUCT>(in_source);
                // The check must come before the text is made, because DateText relies on
                // two-digit months and days to stay inside the buffer. A refused date leaves the
                // target and its length as they were.
                if (!ZIVDate::IsValid(value.year, value.month, value.day))
                {
                    in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                    return;
                }
                char text[16];
                const std::int32_t length = DateText(value.year, value.month, value.day, text);
                // Both sides count characters. The test cannot move behind WriteText, whose narrow
                // path copies without looking at the capacity.
                if (length > m_capacity)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                WriteText(text, length, m_target.m_isWide, m_target.m_encoding, out_target,
                          m_target.m_unit * m_capacity, io_targetLength, in_listener);
            }

        private:
            CToSqlDateTimeTextTarget m_target;
            // Counted in characters; it is multiplied by m_target.m_unit wherever bytes are
            // needed.
            std::int64_t m_capacity;
        };

        // Time into text: hh:mm:ss.
        class TimeToText
        {
        public:
            // The 8 characters are three fields of two digits and two colons, so the capacity is 8
            // or, for a shorter target, less.
            TimeToText(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_target(in_cell, in_target), m_capacity(TextCapacity(in_target.GetLengthOrIntervalPrecision(), 8))
            {
            }

            std::int64_t GetPresetLength() const { return m_target.m_unit * m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_TIME_STRUCT>(in_source);
                // The last argument is the fraction, which SQL_TIME_STRUCT does not have.
                if (!ZIVTime::IsValid(value.hour, value.minute, value.second, 0))
                {
                    in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                    return;
                }
                // The text has one fixed length, so the capacity can be tested before the text
                // exists. A shorter target gets nothing: the seconds are not cut off to make
                // "10:20" fit 5 characters.
                if (m_capacity < 8)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                char text[16];
                const std::int32_t length = TimeText(value.hour, value.minute, value.second, text);
                WriteText(text, length, m_target.m_isWide, m_target.m_encoding, out_target,
                          m_target.m_unit * m_capacity, io_targetLength, in_listener);
            }

        private:
            CToSqlDateTimeTextTarget m_target;
            std::int64_t m_capacity;
        };

        // Timestamp into text: the date, a space, the time and the fraction at the descriptor's
        // precision. The text never overflows the work buffer: a negative year with nine fraction
        // digits is 30 characters.
        class TimestampToText
        {
        public:
            // The digits come from the source descriptor, not from the target. The 21 is 11 for
            // the longest date, 1 for the space, 8 for the time and 1 for the point, so 9 digits
            // give 30. Because the bound uses m_digits, that member must stay declared before
            // m_capacity.
            TimestampToText(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                            const SqlTypeMetadata& in_target)
                : m_target(in_cell, in_target), m_digits(FractionDigits(in_source.GetPrecision())),
                  m_capacity(TextCapacity(in_target.GetLengthOrIntervalPrecision(), 21 + m_digits))
            {
            }

            std::int64_t GetPresetLength() const { return m_target.m_unit * m_capacity; }

            // The flag is stored here and read by operator(), so it affects only the conversions
            // that run after this call.
            void ApplyConversionFlags(IConversionFlagsSource& in_flags)
            {
                m_keepZeroFraction = in_flags.KeepTimestampStringFractionZero();
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_TIMESTAMP_STRUCT>(in_source);
                if (!ZIVTimestamp::IsValid(value.year, value.month, value.day, value.hour, value.minute, value.second,
                                           value.fraction))
                {
                    in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                    return;
                }
                char text[40];
                std::int32_t length = 0;
                // TimestampText has posted its own result when it returns false, so a second post
                // here would report the same value twice.
                if (!TimestampText(value, m_digits, m_keepZeroFraction, text, length, in_listener))
                {
                    return;
                }
                // A text that is too long is refused whole, even if only its fraction goes past
                // the end: "2024-03-05 10:20:30.120" has 23 characters, and a target of 19 gets
                // nothing.
                if (length > m_capacity)
                {
                    in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
                    return;
                }
                WriteText(text, length, m_target.m_isWide, m_target.m_encoding, out_target,
                          m_target.m_unit * m_capacity, io_targetLength, in_listener);
            }

        private:
            CToSqlDateTimeTextTarget m_target;
            std::int16_t m_digits;
            std::int64_t m_capacity;
            // Until ApplyConversionFlags says otherwise, a zero fraction leaves no trace in the
            // text.
            bool m_keepZeroFraction = false;
        };

        // Date into DATE, or into TIMESTAMP at midnight.
        class DateToDateTime : public CToSqlFixedSizeTarget
        {
        public:
            // The target type is not stored, since the preset length of the base class is all that
            // operator() needs to tell the targets apart.
            DateToDateTime(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_DATE_STRUCT>(in_source);
                if (!ZIVDate::IsValid(value.year, value.month, value.day))
                {
                    in_listener->Post(ConversionResult::MAKE_INVALID_DATETIME_FORMAT());
                    return;
                }
                // Year, month and day are the first fields of SQL_TIMESTAMP_STRUCT, so one struct
                // serves both targets and the number of bytes copied decides between them. The
                // first 6 bytes hold the date alone; the zeroed fields behind it are midnight with
                // no fraction.
                SQL_TIMESTAMP_STRUCT stored{};
                stored.year = value.year;
                stored.month = value.month;
                stored.day = value.day;
                *io_targetLength = GetPresetLength();
                std::memcpy(out_target, &stored, static_cast<std::size_t>(*io_targetLength));
            }
        };

        // Time into TIME, or into TIMESTAMP on today's date.
        class TimeToDateTime : public CToSqlFixedSizeTarget
        {
        public:
            TimeToDateTime(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_isTime(ZIV_SQL_TYPE_TIME == in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_TIME_STRUCT>(in_source);
                if (!ZIVTime::IsValid(value.hour, value.minute, value.second, 0))
                {
                    in_listener->Post(ConversionResult::MAKE_INVALID_DATETIME_FORMAT());
                    return;
                }
                *io_targetLength = GetPresetLength();
                if (m_isTime)
                {
                    ZIVTime& time = *static_cast<ZIVTime*>(out_target);
                    time.Hour = value.hour;
                    time.Minute = value.minute;
                    time.Second = value.second;
                    // The C time has no fraction and nothing here clears the target first, so
                    // without this line the field would keep whatever the memory held.
                    time.Fraction = 0;
                }
                else
                {
                    // The clock is read for each value and the process's local time zone decides
                    // the day, so two equal times converted on either side of midnight get
                    // different dates.
                    const std::time_t now = std::time(nullptr);
                    std::tm local{};
                    // localtime_r fills the struct it is given, while localtime returns a shared
                    // buffer that another thread could overwrite.
                    localtime_r(&now, &local);
                    SQL_TIMESTAMP_STRUCT stored{};
                    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become March 2024,
                    // while tm_mday already starts at 1.
                    stored.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
                    stored.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
                    stored.day = static_cast<SQLUSMALLINT>(local.tm_mday);
                    stored.hour = value.hour;
                    stored.minute = value.minute;
                    stored.second = value.second;
                    std::memcpy(out_target, &stored, sizeof(stored));
                }
            }

        private:
            bool m_isTime;
        };

        // Timestamp into DATE (only at midnight), TIME (the time of day) or TIMESTAMP; the fraction
        // must fit the target's fractional-seconds precision.
        class TimestampToDateTime : public CToSqlFixedSizeTarget
        {
        public:
            // Here the precision is the target's, unlike in TimestampToText, which takes its
            // digits from the source descriptor.
            TimestampToDateTime(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_sqlType(in_cell.m_sqlType),
                  m_digits(FractionDigits(in_target.GetPrecision()))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const auto value = ReadCValue<SQL_TIMESTAMP_STRUCT>(in_source);
                if (!ZIVTimestamp::IsValid(value.year, value.month, value.day, value.hour, value.minute, value.second,
                                           value.fraction))
                {
                    in_listener->Post(ConversionResult::MAKE_INVALID_DATETIME_FORMAT());
                    return;
                }
                if (ZIV_SQL_TYPE_DATE == m_sqlType)
                {
                    // Even one nanosecond after midnight is refused, and the test runs before
                    // anything is written, so the target keeps its content.
                    if ((0 != value.hour) || (0 != value.minute) || (0 != value.second) || (0 != value.fraction))
                    {
                        in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                        return;
                    }
                    *io_targetLength = 6;
                    // These are year, month and day, two bytes each, at the front of
                    // SQL_TIMESTAMP_STRUCT.
                    std::memcpy(out_target, &value, 6);
                }
                else if (ZIV_SQL_TYPE_TIME == m_sqlType)
                {
                    // The date part is dropped without a report; only the fraction can fail here.
                    // At precision 3, 120000000 passes and 120500000 is refused before the target
                    // is touched.
                    if (!FitsFraction(value.fraction, m_digits))
                    {
                        in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                        return;
                    }
                    ZIVTime& time = *static_cast<ZIVTime*>(out_target);
                    time.Hour = value.hour;
                    time.Minute = value.minute;
                    time.Second = value.second;
                    time.Fraction = value.fraction;
                    *io_targetLength = 12;
                }
                else
                {
                    *io_targetLength = 16;
                    std::memcpy(out_target, &value, sizeof(value));
                    if (!FitsFraction(value.fraction, m_digits))
                    {
                        in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
                    }
                }
            }

        private:
            std::int32_t m_sqlType;
            std::int16_t m_digits;
        };

        // Each C type has one body for text and one for the date-time types.
        template <typename ToText, typename ToDateTime, std::int32_t CType>
        constexpr CToSqlCreatorFunc PickDateTimeCell(std::int32_t in_sqlType)
        {
            if (IsCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<ToText, CType>;
            }
            // One range covers DATE, TIME and TIMESTAMP, so they share a body, and that body has
            // to tell them apart from the cell it is built with.
            if ((ZIV_SQL_TYPE_DATE <= in_sqlType) && (in_sqlType <= ZIV_SQL_TYPE_TIMESTAMP))
            {
                return &CreateCToSqlCell<ToDateTime, CType>;
            }
            // The table below is constexpr, and a throw reached in a constant expression does not
            // compile. A pair of types that no branch covers therefore stops the build instead of
            // failing at run time.
            throw "a date-time cell without a body";
        }

        // Fixes the two bodies and the C type, which leaves a function of the SQL type alone for
        // MakeCToSqlRow to call.
        constexpr CToSqlCreatorFunc PickDateCell(std::int32_t in_sqlType)
        {
            return PickDateTimeCell<DateToText, DateToDateTime, ZIV_C_TYPE_DATE>(in_sqlType);
        }

        constexpr CToSqlCreatorFunc PickTimeCell(std::int32_t in_sqlType)
        {
            return PickDateTimeCell<TimeToText, TimeToDateTime, ZIV_C_TYPE_TIME>(in_sqlType);
        }

        constexpr CToSqlCreatorFunc PickTimestampCell(std::int32_t in_sqlType)
        {
            return PickDateTimeCell<TimestampToText, TimestampToDateTime, ZIV_C_TYPE_TIMESTAMP>(in_sqlType);
        }
    }

    // The span points into an array with static storage, so it stays valid after the return and
    // the caller has nothing to free.
    std::span<const CToSqlCreatorEntry> GetDateTimeToSqlCreators()
    {
        static constexpr auto ENTRIES = JoinCToSqlEntries(MakeCToSqlRow<ZIV_C_TYPE_DATE>(&PickDateCell),
                                                          MakeCToSqlRow<ZIV_C_TYPE_TIME>(&PickTimeCell),
                                                          MakeCToSqlRow<ZIV_C_TYPE_TIMESTAMP>(&PickTimestampCell));
        // The rows for date, time and timestamp in that order. The timestamp row has one entry
        // more because its body takes three date-time targets and the other two bodies take two
        // each. Adding or removing a target type means changing these numbers too.
        static_assert(8 + 8 + 9 == ENTRIES.size());
        return ENTRIES;
    }
}
