/*
 * Turns date, time and timestamp text into the fixed-size C structures. The text is trimmed, freed
 * of its escape literal if it has one, parsed by ZIVTimestamp, and then checked for parts the
 * target cannot hold, which are posted to the listener. The ConvertCharToC functions wrap this
 * core: they set the target length, load the current target bytes, convert in non-strict mode and
 * write the structure back. The wide versions narrow the text first and then follow the same path.
 * The strict flag changes which result is posted and whether excess fraction digits are cut.
 */
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"

#include "Support/Drovo.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        // The fraction counts billionths of a second, so .5 is held as 500000000.
        constexpr std::int32_t FRACTION_DIGITS = 9;

        // An escape literal: its opening, its closing, and the shortest text that can hold it.
        struct EscapeForm
        {
            std::string_view m_prefix;
            std::string_view m_suffix;
            // Also keeps the prefix and suffix from overlapping, since it exceeds their lengths
            // together.
            std::size_t m_minimumLength;
        };

        // The minimum is prefix, shortest value and suffix: 4 + 10 + 2 = 16 for a date such as
        // 2024-01-05, 4 + 8 + 2 = 14 for 12:30:45, and 5 + 19 + 2 = 26 for the two joined by a
        // space.
        constexpr EscapeForm DATE_ESCAPE{"{d '", "'}", 16};
        constexpr EscapeForm TIME_ESCAPE{"{t '", "'}", 14};
        constexpr EscapeForm TIMESTAMP_ESCAPE{"{ts '", "'}", 26};

        // Removes the escape around [io_start, io_end) when the text has its form.
        bool StripEscape(const EscapeForm& in_form, const char*& io_start, const char*& io_end)
        {
            // The match is exact in case and spacing, so the caller must have trimmed the text; a
            // space after the closing brace would make the suffix test fail.
            const std::string_view text(io_start, static_cast<std::size_t>(io_end - io_start));
            if ((text.size() < in_form.m_minimumLength) || !text.starts_with(in_form.m_prefix) ||
                !text.ends_with(in_form.m_suffix))
            {
                // Both pointers are still unchanged here, which lets a caller try a second form on
                // the same text.
                return false;
            }
            io_start += in_form.m_prefix.size();
            io_end -= in_form.m_suffix.size();
            return true;
        }

        // Serves blank text and also a braced text that matches no accepted escape. Outside strict
        // mode the result is a numeric overflow of unknown direction instead of an invalid
        // character value.
        void PostBlankDateTime(bool in_isStrict, IConversionListener* in_listener)
        {
            if (in_isStrict)
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            }
            else
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
        }

        // Used when the value itself was understood but the target has no room for part of it: a
        // time typed for a date, or fraction digits beyond the precision.
        void PostDroppedPart(bool in_isStrict, IConversionListener* in_listener)
        {
            if (in_isStrict)
            {
                in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            }
            else
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
            }
        }

        // Cuts the fraction to in_precision digits when the text typed more digits than that and
        // the extra ones are not all zero.
        void ApplyFractionPrecision(const char* in_start, const char* in_end, bool in_isStrict,
                                    std::int16_t in_precision, std::uint32_t& io_fraction,
                                    IConversionListener* in_listener)
        {
            // A negative precision acts as 0 and one above 9 as 9, which keeps the exponent of the
            // divisor below between 0 and 9.
            const std::int16_t precision = std::clamp<std::int16_t>(in_precision, 0, FRACTION_DIGITS);
            std::size_t typedDigits = 0;
            // Looks backwards for the last point; the characters after it are the typed digits.
            // in_end must therefore stand directly behind the value, with any escape suffix
            // already removed.
            for (const char* position = in_end - 1; position > in_start; --position)
            {
                if ('.' == *position)
                {
                    typedDigits = static_cast<std::size_t>(in_end - position - 1);
                    break;
                }
            }
            if (typedDigits <= static_cast<std::size_t>(precision))
            {
                return;
            }
            // The part below the kept digits. For .123456 at precision 3 the fraction is 123456000
            // and the divisor 1000000, so the rest is 456000. For .120 at precision 2 the rest is
            // 0 and nothing is posted.
            const std::uint64_t rest = io_fraction % drovo_pow10(FRACTION_DIGITS - precision);
            if (0 == rest)
            {
                return;
            }
            PostDroppedPart(in_isStrict, in_listener);
            // Non-strict mode cuts towards zero, in the example from 123456000 to 123000000.
            // Strict mode posts its overflow and leaves the fraction whole.
            if (!in_isStrict)
            {
                io_fraction -= static_cast<std::uint32_t>(rest);
            }
        }

        // The fixed-size target's bytes as they are (zero for a null target), so that a failed
        // conversion writes back exactly what was there.
        template <typename T>
        T ReadTarget(const void* in_target)
        {
            T value{};
            if (nullptr != in_target)
            {
                // Copied as bytes because the caller's buffer need not be aligned for T.
                std::memcpy(&value, in_target, sizeof(T));
            }
            return value;
        }

        template <typename T>
        void WriteTarget(void* out_target, const T& in_value)
        {
            // A null target skips just the write; the conversion has still run and posted its
            // results.
            if (nullptr != out_target)
            {
                drovo_memcpy(out_target, sizeof(T), &in_value, sizeof(T));
            }
        }

        // Runs in_body over the narrowed wide text; a character that does not narrow is refused.
        template <typename Body>
        void WithNarrowedText(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                              std::int64_t in_targetSize, std::int64_t* io_targetLength,
                              IConversionListener* in_listener, Body in_body)
        {
            // This object must live until in_body returns, since the body works on the text it
            // holds.
            const NarrowedText narrowed(in_text, in_lengthInBytes, in_encoding);
            if (nullptr == narrowed.Get())
            {
                *io_targetLength = in_targetSize;
                // The length has been set as for a converted value, but the target bytes are not
                // touched on this path.
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return;
            }
            in_body(narrowed.Get(), static_cast<std::int64_t>(narrowed.GetLength()));
        }
    }

    void ConvertCharToDate(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t& out_year,
                           std::uint16_t& out_month, std::uint16_t& out_day, IConversionListener* in_listener)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        // Success also means that there is at least one character, which makes the reads of
        // in_text[0] and start[0] below valid.
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            PostBlankDateTime(in_isStrict, in_listener);
            return;
        }
        // Only a value that opens with the brace itself is taken as an escape.
        if ('{' == in_text[0])
        {
            // A timestamp escape is accepted for a date too; its time part is dealt with at the
            // end.
            if (!StripEscape(DATE_ESCAPE, start, end) && !StripEscape(TIMESTAMP_ESCAPE, start, end))
            {
                PostBlankDateTime(in_isStrict, in_listener);
                return;
            }
        }
        const std::size_t length = static_cast<std::size_t>(end - start);
        const ZIVTimestamp value(start, length, false);
        if (!value.IsValid())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // The parser also reads a time alone (dated today); a date target needs a typed date.
        const std::size_t yearEnd = ('-' == start[0]) ? 5 : 4;
        // The dash after the year marks a typed date: index 4 in 2024-01-05, index 5 in
        // -0044-03-15. In 12:30:45 index 4 holds a digit, so the text is refused. The length test
        // comes first to keep the index inside the text.
        if ((length <= yearEnd) || ('-' != start[yearEnd]))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // The outputs are assigned after the last refusal, so a rejected text leaves the caller's
        // values as they were.
        out_year = value.Year;
        out_month = value.Month;
        out_day = value.Day;
        // The date is kept and the lost time is reported. A typed midnight, as in 2024-01-05
        // 00:00:00, loses nothing and posts nothing.
        if ((0 != value.Hour) || (0 != value.Minute) || (0 != value.Second) || (0 != value.Fraction))
        {
            PostDroppedPart(in_isStrict, in_listener);
        }
    }

    void ConvertCharToTime(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t in_precision,
                           std::uint16_t& out_hour, std::uint16_t& out_minute, std::uint16_t& out_second,
                           std::uint32_t& out_fraction, IConversionListener* in_listener)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        // Unlike the date and timestamp conversions, blank text and a bad escape post the same
        // result here whether strict or not.
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // Tests the first character after trimming, so spaces may stand before the brace; the
        // other two conversions look at the untrimmed text.
        if ('{' == *start)
        {
            if (!StripEscape(TIME_ESCAPE, start, end) && !StripEscape(TIMESTAMP_ESCAPE, start, end))
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return;
            }
        }
        const std::size_t length = static_cast<std::size_t>(end - start);
        const ZIVTimestamp value(start, length, false);
        if (!value.IsValid())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // A date alone parses as midnight; without any ':' no time was typed.
        if ((0 == value.Hour) && (0 == value.Minute) && (0 == value.Second) &&
            (std::string_view::npos == std::string_view(start, length).find(':')))
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // A date typed in front of the time is left out without a post.
        out_hour = value.Hour;
        out_minute = value.Minute;
        out_second = value.Second;
        out_fraction = value.Fraction;
        // Takes the pointers as trimmed and stripped, so the closing quote and brace are not
        // counted as fraction digits.
        ApplyFractionPrecision(start, end, in_isStrict, in_precision, out_fraction, in_listener);
    }

    void ConvertCharToTimestamp(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t in_precision,
                                tagTIMESTAMP_STRUCT& out_timestamp, IConversionListener* in_listener)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!TrimSpaces(in_text, in_length, start, end))
        {
            PostBlankDateTime(in_isStrict, in_listener);
            return;
        }
        // A shorter braced text is left to the parser, which refuses it.
        if (('{' == in_text[0]) && (static_cast<std::size_t>(end - start) >= TIMESTAMP_ESCAPE.m_minimumLength))
        {
            // With at least 26 characters, an opening brace must belong to a timestamp escape; the
            // date and time forms are not tried for this target.
            if (!StripEscape(TIMESTAMP_ESCAPE, start, end))
            {
                PostBlankDateTime(in_isStrict, in_listener);
                return;
            }
        }
        const ZIVTimestamp value(start, static_cast<std::size_t>(end - start), false);
        // The fields are copied before the validity test, so a text the parser refuses still hands
        // over the parser's fields. The blank and bad-escape returns above leave out_timestamp
        // unchanged.
        out_timestamp.year = value.Year;
        out_timestamp.month = value.Month;
        out_timestamp.day = value.Day;
        out_timestamp.hour = value.Hour;
        out_timestamp.minute = value.Minute;
        out_timestamp.second = value.Second;
        out_timestamp.fraction = value.Fraction;
        if (!value.IsValid())
        {
            in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // With no fraction there is nothing to cut, so the search for the point is skipped.
        if (0 == value.Fraction)
        {
            return;
        }
        // A separate variable, because the parsed value is const and the precision step changes
        // its argument in place.
        std::uint32_t fraction = value.Fraction;
        ApplyFractionPrecision(start, end, in_isStrict, in_precision, fraction, in_listener);
        out_timestamp.fraction = fraction;
    }

    void ConvertCharToCDate(const char* in_text, std::int64_t in_length, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_DATE_STRUCT_SIZE;
        // The locals start from the bytes already in the target, so when the conversion returns
        // early the write at the end puts the same date back.
        CDateStruct target = ReadTarget<CDateStruct>(out_target);
        std::int16_t year = target.year;
        std::uint16_t month = target.month;
        std::uint16_t day = target.day;
        // A negative length becomes 0 before the cast; cast directly to an unsigned size it would
        // turn into a huge one.
        ConvertCharToDate(in_text, static_cast<std::size_t>(std::max<std::int64_t>(in_length, 0)), false, year, month,
                          day, in_listener);
        target.year = year;
        target.month = month;
        target.day = day;
        WriteTarget(out_target, target);
    }

    void ConvertCharToCTime(const char* in_text, std::int64_t in_length, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_TIME_STRUCT_SIZE;
        CTimeStruct target = ReadTarget<CTimeStruct>(out_target);
        std::uint16_t hour = target.hour;
        std::uint16_t minute = target.minute;
        std::uint16_t second = target.second;
        // The time structure has no fraction field; precision 0 reports any fraction typed.
        std::uint32_t fraction = 0;
        // At precision 0 the divisor is 1000000000, so any nonzero fraction is all rest:
        // 12:30:45.5 stores 12:30:45 and posts a fractional truncation.
        ConvertCharToTime(in_text, static_cast<std::size_t>(std::max<std::int64_t>(in_length, 0)), false, 0, hour,
                          minute, second, fraction, in_listener);
        target.hour = hour;
        target.minute = minute;
        target.second = second;
        WriteTarget(out_target, target);
    }

    void ConvertCharToCTimestamp(const char* in_text, std::int64_t in_length, std::int16_t in_precision,
                                 void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_TIMESTAMP_STRUCT_SIZE;
        // Passed by reference as the output itself, with no separate locals, so whatever the
        // conversion assigns is what gets written back.
        CTimestampStruct target = ReadTarget<CTimestampStruct>(out_target);
        ConvertCharToTimestamp(in_text, static_cast<std::size_t>(std::max<std::int64_t>(in_length, 0)), false,
                               in_precision, target, in_listener);
        WriteTarget(out_target, target);
    }

    void ConvertWCharToCDate(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                             void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        // The structure size is passed along for the case where narrowing fails; otherwise
        // ConvertCharToCDate sets the length itself.
        WithNarrowedText(in_text, in_lengthInBytes, in_encoding, SQLTOC_DATE_STRUCT_SIZE, io_targetLength, in_listener,
                         [&](const char* in_narrow, std::int64_t in_narrowLength)
                         { ConvertCharToCDate(in_narrow, in_narrowLength, out_target, io_targetLength, in_listener); });
    }

    void ConvertWCharToCTime(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                             void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        WithNarrowedText(in_text, in_lengthInBytes, in_encoding, SQLTOC_TIME_STRUCT_SIZE, io_targetLength, in_listener,
                         [&](const char* in_narrow, std::int64_t in_narrowLength)
                         { ConvertCharToCTime(in_narrow, in_narrowLength, out_target, io_targetLength, in_listener); });
    }

    void ConvertWCharToCTimestamp(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                                  std::int16_t in_precision, void* out_target, std::int64_t* io_targetLength,
                                  IConversionListener* in_listener)
    {
        WithNarrowedText(in_text, in_lengthInBytes, in_encoding, SQLTOC_TIMESTAMP_STRUCT_SIZE, io_targetLength,
                         in_listener,
                         [&](const char* in_narrow, std::int64_t in_narrowLength) {
                             // From here the wide text obeys the same escape, precision and length
                             // rules as narrow text; in_narrowLength counts narrowed characters,
                             // not the bytes of the wide source.
                             ConvertCharToCTimestamp(in_narrow, in_narrowLength, in_precision, out_target,
                                                     io_targetLength, in_listener);
                         });
    }
}
