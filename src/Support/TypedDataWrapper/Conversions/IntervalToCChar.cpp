/*
 * Writes SQL intervals as text, such as "-1 02:03:04.567", for narrow and wide character targets.
 * A Format overload for the interval's type builds the whole text in a local IntervalText, and
 * FitText then decides whether the target takes all of it, a text cut within the fraction, or
 * nothing. The narrow path copies the bytes and the wide path encodes them, each adding a
 * terminator. Fields that cannot be formatted throw, while a target that is too small is reported
 * through the listener. Formatting comes first, so a length-only call can throw as well.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"

#include "Support/Exceptions/NumberConversionException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCSource.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovotools.h"

#include <algorithm>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        // Zero padding of the leading field stops here; a uint32 has at most 10 digits.
        constexpr std::uint64_t MAX_PADDED_DIGITS = 18;
        // Caps the digits written and also sizes the digit buffer in AppendFraction, so the two
        // cannot drift apart.
        constexpr std::uint16_t MAX_FRACTION_DIGITS = 9;

        // Collects the text from left to right: the leading field first, then the two-digit
        // fields, then the fraction. Length is both the count so far and the position of the next
        // write, so the append calls must run in the order of the printed fields.
        struct IntervalText
        {
            // The zero fill together with the extra character keeps the text terminated, although
            // no append writes a terminator.
            char Text[INTERVAL_TEXT_MAX_LENGTH + 1] = {};
            std::int64_t Length = 0;
            // Position of the "." before the fraction; 0 when there is none (it never starts).
            std::int64_t PointAt = 0;

            void AppendLeading(std::uint32_t in_value, bool in_isNegative, std::uint64_t in_leadingPrecision,
                               bool in_pad)
            {
                // The leading text has room for the sign and leading precision + 1 characters: one
                // digit beyond the precision is taken, a longer field is not this column's value.
                const std::uint64_t signAndDigits = CountDecimalDigits(in_value) + (in_isNegative ? 1 : 0);
                // A minus sign uses up the spare character. With a precision of 2, 123 and -12
                // pass with three characters each, while -123 needs four and throws.
                if (signAndDigits > in_leadingPrecision + 1)
                {
                    DROVO_THROW(
                        MakeProductError<NumberConversionInvalidDataException>(SupportMessage::NumToStrConvFailed));
                }
                // The clamp bounds the local buffer. The check above uses the unclamped precision,
                // so a larger precision still loses no digits.
                const std::uint64_t precision = std::min(in_leadingPrecision, MAX_PADDED_DIGITS);
                char buffer[MAX_PADDED_DIGITS + 2];
                // The length lies between 12 and 20. The lower bound leaves room for the ten
                // digits of a uint32, a sign and a terminator even when the precision is small; a
                // precision of 18 gives 20, exactly the size of the buffer.
                const std::uint16_t bufferLength =
                    static_cast<std::uint16_t>(std::max<std::uint64_t>(precision, 10) + 2);
                // The text begins at the returned pointer, which need not be the first byte of the
                // buffer.
                const char* start =
                    GetLeadingIntervalField(in_value, in_isNegative, precision, buffer, bufferLength, in_pad);
                const std::size_t length = std::strlen(start);
                // The size argument is the room left in Text, not its full size, because the copy
                // starts at Length.
                drovo_memcpy(Text + Length, sizeof(Text) - static_cast<std::size_t>(Length), start, length);
                Length += static_cast<std::int64_t>(length);
            }

            // Adds exactly three characters, so an hour of 5 after a space gives " 05". There is
            // no test for room, so Text must have three characters left. Calendar limits are not
            // applied either: a month of 12 is printed as it stands.
            void AppendField(char in_separator, std::uint32_t in_value)
            {
                // Starting from zeros gives a one-digit value its leading 0. There is no space for
                // a terminator, so the digits are copied one by one and not as a string.
                char digits[2] = {'0', '0'};
                // Throws NumToStrConvFailed for a field of 100 or more.
                NumberConverter::ConvertToString(in_value, sizeof(digits), digits, false);
                Text[Length++] = in_separator;
                Text[Length++] = digits[0];
                Text[Length++] = digits[1];
            }

            // The fraction counts units of its last digit, so 50 at a precision of 3 is ".050".
            // Must be the last append, since FitText treats everything after PointAt as fraction.
            void AppendFraction(std::uint32_t in_fraction, std::int16_t in_secondsPrecision)
            {
                // Without a seconds precision no point is written and PointAt stays 0, so FitText
                // will not allow a cut.
                if (in_secondsPrecision <= 0)
                {
                    return;
                }
                // The cast is sound because zero and negative precisions have already returned. A
                // precision of 12 is reduced to 9.
                const std::uint16_t digitCount =
                    std::min<std::uint16_t>(static_cast<std::uint16_t>(in_secondsPrecision), MAX_FRACTION_DIGITS);
                char digits[MAX_FRACTION_DIGITS];
                std::memset(digits, '0', sizeof(digits));
                // Throws NumToStrConvFailed when the fraction has more digits than its precision.
                NumberConverter::ConvertToString(in_fraction, digitCount, digits, false);
                // Recorded before the point is added, so it equals the length of the whole fields:
                // 10 for "1 02:03:04.567".
                PointAt = Length;
                Text[Length++] = '.';
                drovo_memcpy(Text + Length, sizeof(Text) - static_cast<std::size_t>(Length), digits, digitCount);
                Length += digitCount;
            }
        };

        // The overloads share one parameter list so that the templates below can call Format for
        // any interval type. Types without seconds leave the precision parameter unnamed and
        // ignore it.
        IntervalText Format(const ZIVSingleFieldInterval& in_value, std::uint64_t in_lp, std::int16_t, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Value, in_value.IsNegative, in_lp, in_pad);
            return text;
        }

        // Year 3 and month 7 give "3-07" without padding. The sign stands once, before the year,
        // and covers the whole interval.
        IntervalText Format(const ZIVYearMonthInterval& in_value, std::uint64_t in_lp, std::int16_t, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Year, in_value.IsNegative, in_lp, in_pad);
            text.AppendField('-', in_value.Month);
            return text;
        }

        // A space follows the days, while the time fields after the hour are joined by colons.
        IntervalText Format(const ZIVDayHourInterval& in_value, std::uint64_t in_lp, std::int16_t, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Day, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(' ', in_value.Hour);
            return text;
        }

        IntervalText Format(const ZIVDayMinuteInterval& in_value, std::uint64_t in_lp, std::int16_t, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Day, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(' ', in_value.Hour);
            text.AppendField(':', in_value.Minute);
            return text;
        }

        // Hours lead here, so they follow the leading precision and may pass 99, unlike the
        // two-digit hours that come after a day.
        IntervalText Format(const ZIVHourMinuteInterval& in_value, std::uint64_t in_lp, std::int16_t, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Hour, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(':', in_value.Minute);
            return text;
        }

        // The longest form, with all four appends: day 1, 02:03:04 and fraction 567 at a precision
        // of 3 give "1 02:03:04.567".
        IntervalText Format(const ZIVDaySecondInterval& in_value, std::uint64_t in_lp, std::int16_t in_fp, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Day, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(' ', in_value.Hour);
            text.AppendField(':', in_value.Minute);
            text.AppendField(':', in_value.Second);
            text.AppendFraction(in_value.Fraction, in_fp);
            return text;
        }

        IntervalText Format(const ZIVHourSecondInterval& in_value, std::uint64_t in_lp, std::int16_t in_fp, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Hour, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(':', in_value.Minute);
            text.AppendField(':', in_value.Second);
            text.AppendFraction(in_value.Fraction, in_fp);
            return text;
        }

        IntervalText Format(const ZIVMinuteSecondInterval& in_value, std::uint64_t in_lp, std::int16_t in_fp,
                            bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Minute, in_value.IsNegative, in_lp, in_pad);
            text.AppendField(':', in_value.Second);
            text.AppendFraction(in_value.Fraction, in_fp);
            return text;
        }

        // Seconds are the leading field here and are not held to two digits: 125 seconds with
        // fraction 5 at a precision of 1 give "125.5".
        IntervalText Format(const ZIVSecondInterval& in_value, std::uint64_t in_lp, std::int16_t in_fp, bool in_pad)
        {
            IntervalText text;
            text.AppendLeading(in_value.Second, in_value.IsNegative, in_lp, in_pad);
            text.AppendFraction(in_value.Fraction, in_fp);
            return text;
        }

        // How much of a text fits a target of in_capacityUnits code units (terminator included):
        // all of it, a cut within the fraction (a warning), or nothing (an error).
        struct Fit
        {
            // When false, the target must be left untouched.
            bool Write;
            // Characters without the terminator: those to write, or the full length of the text
            // when nothing is written, so the caller can learn the size it needs.
            std::int64_t Count;
        };

        // Take "1 02:03:04.567", with 14 characters and its point at 10. A capacity of 15 takes it
        // all, 13 gives "1 02:03:04.5" with a warning, 11 gives "1 02:03:04", and 10 gives an
        // error with a count of 14. A capacity of 0 or less also ends in the error.
        Fit FitText(const IntervalText& in_text, bool in_isNegative, std::int64_t in_capacityUnits,
                    IConversionListener* in_listener)
        {
            if (in_capacityUnits >= in_text.Length + 1)
            {
                return {true, in_text.Length};
            }
            // Only fraction digits may be cut: every whole field up to the point must fit.
            if ((0 != in_text.PointAt) && (in_capacityUnits - 1 >= in_text.PointAt))
            {
                // Cutting digits moves the value towards zero, so a negative interval becomes
                // larger: -1.57 cut to -1.5 is rounded up.
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(
                    in_isNegative ? TRUNCATION_ROUNDED_UP : TRUNCATION_ROUNDED_DOWN));
                return {true, in_capacityUnits - 1};
            }
            // Reached when a whole field would be lost, which would change the value badly and not
            // just its precision.
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return {false, in_text.Length};
        }

        // On entry io_length holds the buffer's capacity in bytes, and on return the text length
        // without the terminator. With a null buffer the capacity is not looked at and nothing is
        // posted.
        template <typename T>
        void WriteNarrow(const T& in_value, char* out_buffer, std::int64_t* io_length, std::uint64_t in_lp,
                         std::int16_t in_fp, IConversionListener* in_listener, bool in_pad)
        {
            const IntervalText text = Format(in_value, in_lp, in_fp, in_pad);
            if (nullptr == out_buffer)
            {
                *io_length = text.Length;
                return;
            }
            // Read now because io_length is overwritten with the result at the end.
            const std::int64_t capacity = *io_length;
            const Fit fit = FitText(text, in_value.IsNegative, capacity, in_listener);
            if (fit.Write)
            {
                const std::size_t count = static_cast<std::size_t>(fit.Count);
                drovo_memcpy(out_buffer, static_cast<std::size_t>(capacity), text.Text, count);
                // Stays inside the buffer, since FitText never returns a writable count above
                // capacity - 1.
                out_buffer[count] = '\0';
            }
            *io_length = fit.Count;
        }

        // The seconds precision of a source type (unused by the types without seconds).
        template <std::int32_t SqlType>
        std::int16_t SecondsPrecisionOf(std::int16_t in_secondsPrecision)
        {
            return IsSqlIntervalWithSeconds(SqlType) ? in_secondsPrecision : 0;
        }
    }

    // The overloads for types without seconds pass a seconds precision of 0, which their Format
    // ignores. As in WriteNarrow, io_length must hold the capacity on entry unless the buffer is
    // null.
    void WriteIntervalText(const ZIVSingleFieldInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, 0, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVYearMonthInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, 0, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVDayHourInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, 0, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVDayMinuteInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, 0, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVHourMinuteInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, 0, in_listener, in_pad);
    }

    // Types with seconds take a further precision for the fraction; 0 or less prints whole seconds
    // without a point.
    void WriteIntervalText(const ZIVDaySecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, in_secondsPrecision, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVHourSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, in_secondsPrecision, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVMinuteSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, in_secondsPrecision, in_listener, in_pad);
    }

    void WriteIntervalText(const ZIVSecondInterval& in_value, char* out_buffer, std::int64_t* io_length,
                           std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                           IConversionListener* in_listener, bool in_pad)
    {
        WriteNarrow(in_value, out_buffer, io_length, in_leadingPrecision, in_secondsPrecision, in_listener, in_pad);
    }

    // The capacity comes from the functor and not from the caller: whatever io_targetLength held
    // is replaced, because WriteNarrow reads the capacity from there. The source length is
    // ignored, as the SQL type determines what is read.
    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_CHAR, std::enable_if_t<IsSqlInterval(SqlType)>>::operator()(
        const void* in_source, std::int64_t /*in_sourceLength*/, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = m_capacity;
        WriteNarrow(IntervalSource::Read<SqlType>(in_source), static_cast<char*>(out_target), io_targetLength,
                    m_leadingPrecision, SecondsPrecisionOf<SqlType>(m_secondsPrecision), in_listener,
                    m_padLeadingField);
    }

    // Formats in narrow characters first and encodes at the end, so the fit is worked out in code
    // units while the capacity and the reported length are in bytes.
    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_WCHAR, std::enable_if_t<IsSqlInterval(SqlType)>>::operator()(
        const void* in_source, std::int64_t /*in_sourceLength*/, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = m_capacity;
        const auto value = IntervalSource::Read<SqlType>(in_source);
        const IntervalText text =
            Format(value, m_leadingPrecision, SecondsPrecisionOf<SqlType>(m_secondsPrecision), m_padLeadingField);
        const std::int64_t unitWidth = GetCodeUnitWidth(m_encoding);
        // A length-only call reports the full size in bytes without the terminator: 14 characters
        // of 2 bytes each give 28.
        if (nullptr == out_target)
        {
            *io_targetLength = text.Length * unitWidth;
            return;
        }
        // The division drops an incomplete unit at the end: 27 bytes of 2-byte units count as 13,
        // one of which goes to the terminator.
        const Fit fit = FitText(text, value.IsNegative, m_capacity / unitWidth, in_listener);
        if (fit.Write)
        {
            // Takes the count in characters but the capacity in bytes; the function receives the
            // encoding to relate the two.
            WriteAsciiTextWithTerminator(text.Text, fit.Count, out_target, m_capacity, m_encoding);
        }
        *io_targetLength = fit.Count * unitWidth;
    }

// The operator bodies are defined in this source file, so each SQL interval type needs both
// functors instantiated here before other code can link to them.
#define DROVO_INTERVAL_TEXT_FUNCTORS(S)                                                                                \
    template class SqlToCFunctor<S, ZIV_C_CHAR>;                                                                       \
    template class SqlToCFunctor<S, ZIV_C_WCHAR>;

    // A new SQL interval type needs a line in this list as well as a Format overload for the value
    // that IntervalSource::Read returns.
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_DAY)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_DAY_TO_HOUR)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_DAY_TO_MINUTE)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_DAY_TO_SECOND)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_HOUR)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_HOUR_TO_MINUTE)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_HOUR_TO_SECOND)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_MINUTE)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_MONTH)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_SECOND)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_YEAR)
    DROVO_INTERVAL_TEXT_FUNCTORS(ZIV_SQL_INTERVAL_YEAR_TO_MONTH)

#undef DROVO_INTERVAL_TEXT_FUNCTORS
}
