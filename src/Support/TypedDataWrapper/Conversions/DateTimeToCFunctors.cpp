/*
 * Converts stored DATE, TIME and TIMESTAMP values to narrow text, wide text and the C date-time
 * structures. The functors copy the value out of the source buffer and either fill a structure or
 * call the DateTimeTypesConversion writers, which format ASCII text; wide targets get that text
 * widened afterwards. The length argument carries the capacity in and the needed length out, so it
 * has to be read before it is overwritten. A null target is a length query. Problems with a value
 * are posted to the listener, while a field too wide for its digits throws from the number
 * formatter.
 */
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        // Counts the ten characters of "yyyy-mm-dd" only; a negative year adds one for the minus
        // sign, and the terminator is added separately where it is needed.
        constexpr std::size_t DATE_TEXT_LENGTH = 10;
        constexpr std::size_t TIME_TEXT_LENGTH = 8;
        // Fractions are counted in nanoseconds, so nine digits hold every value below one second.
        constexpr std::size_t FRACTION_DIGITS = 9;
        // "-YYYY-MM-DD hh:mm:ss.fffffffff" and its terminator.
        constexpr std::size_t TIMESTAMP_SCRATCH_LENGTH = 31;
        // "hh:mm:ss.fffffffff" and its terminator.
        constexpr std::size_t TIME_SCRATCH_LENGTH = 19;

        // ReadValue copies sizeof(T) bytes out of the raw source buffer, and the TIMESTAMP to
        // TIMESTAMP functor even reads the stored value directly as the C structure. A change in
        // these sizes would make such copies read the wrong bytes.
        static_assert(12 == sizeof(ZIVTime), "time values keep their 12-byte layout");
        static_assert(16 == sizeof(ZIVTimestamp), "timestamp values keep their 16-byte layout");
        static_assert(6 == sizeof(ZIVDate), "date values keep their 6-byte layout");

        // A capacity the caller gave as a negative number holds nothing: treating its magnitude as
        // room would let a writer go past a buffer the caller never described.
        std::int64_t ReadCapacity(std::int64_t in_length)
        {
            return (in_length < 0) ? 0 : in_length;
        }

        // Keeps a negative precision from shortening the computed text lengths and an excessive
        // one from running past the nine fraction digits. The constructors clamp too, but the text
        // writers repeat it because they take the precision as a plain argument.
        std::int16_t ClampPrecision(std::int16_t in_precision)
        {
            return std::clamp<std::int16_t>(in_precision, 0, DATETIME_MAX_FRACTION_PRECISION);
        }

        // in_value as exactly in_width digits, zeros in front; a wider value throws the number
        // formatter's invalid-data exception.
        template <typename T>
        char* WriteField(char* out_buffer, std::size_t in_width, T in_value)
        {
            // The entry at index w is the first value that needs more than w digits: width 4
            // accepts 9999 and turns down 10000.
            static constexpr std::uint64_t LIMITS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                                       1000000000};
            // The width is tested first because it indexes the table, which ends at nine digits.
            // The cast to unsigned makes a negative value huge, so it fails the test as well.
            if ((in_width < std::size(LIMITS)) && (static_cast<std::uint64_t>(in_value) < LIMITS[in_width]))
            {
                return DecimalDigits::WriteFixedWidth(out_buffer, in_value, static_cast<unsigned>(in_width));
            }
            // Too wide for its field: the number formatter raises its error.
            std::memset(out_buffer, '0', in_width);
            NumberConverter::ConvertToString(in_value, in_width, out_buffer, false);
            return out_buffer + in_width;
        }

        // Returns the position just after the last character and writes no terminator; the caller
        // needs room for 10 characters, or 11 with a minus sign. Year -44, month 3, day 15 gives
        // "-0044-03-15".
        char* WriteDate(char* out_buffer, std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
        {
            char* position = out_buffer;
            if (in_year < 0)
            {
                *position++ = '-';
            }
            // Negating in 32 bits keeps the lowest year correct: -32768 becomes 32768, which fits
            // the unsigned 16-bit result but not a signed one.
            const std::uint16_t magnitude = static_cast<std::uint16_t>(
                (in_year < 0) ? -static_cast<std::int32_t>(in_year) : static_cast<std::int32_t>(in_year));
            // Only the digit counts are tested here, not the calendar. The year is split in two
            // pairs, so 2024 is written as 20 and 24.
            if ((magnitude < 10000) && (in_month < 100) && (in_day < 100))
            {
                // Every field fits its width: "yyyy-mm-dd" from four pairs of the digit table.
                position = DecimalDigits::WriteTwoDigits(position, magnitude / 100u);
                position = DecimalDigits::WriteTwoDigits(position, magnitude % 100u);
                *position++ = '-';
                position = DecimalDigits::WriteTwoDigits(position, in_month);
                *position++ = '-';
                return DecimalDigits::WriteTwoDigits(position, in_day);
            }
            // At least one field is too wide. WriteField throws when it reaches that field, with
            // the earlier ones already in the buffer.
            position = WriteField(position, 4, magnitude);
            *position++ = '-';
            position = WriteField(position, 2, in_month);
            *position++ = '-';
            return WriteField(position, 2, in_day);
        }

        // Works like WriteDate: it returns the end, adds no terminator and checks only that the
        // fields have two digits. An hour of 99 would be written as it is, so range checks are up
        // to the caller.
        char* WriteTime(char* out_buffer, std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second)
        {
            if ((in_hour < 100) && (in_minute < 100) && (in_second < 100))
            {
                char* position = DecimalDigits::WriteTwoDigits(out_buffer, in_hour);
                *position++ = ':';
                position = DecimalDigits::WriteTwoDigits(position, in_minute);
                *position++ = ':';
                return DecimalDigits::WriteTwoDigits(position, in_second);
            }
            char* position = WriteField(out_buffer, 2, in_hour);
            *position++ = ':';
            position = WriteField(position, 2, in_minute);
            *position++ = ':';
            return WriteField(position, 2, in_second);
        }

        // The nine-digit, zero-padded nanosecond count.
        std::array<char, FRACTION_DIGITS> FractionDigits(std::uint32_t in_fraction)
        {
            // The leading zeros matter because precision counts from the left: a fraction of
            // 5000000 becomes "005000000", whose first three digits are the milliseconds. A count
            // of 1000000000 or more throws from WriteField.
            std::array<char, FRACTION_DIGITS> digits{};
            WriteField(digits.data(), FRACTION_DIGITS, in_fraction);
            return digits;
        }

        // The range excludes in_to, so equal bounds give false: nothing was left out.
        bool HasNonZeroDigit(const std::array<char, FRACTION_DIGITS>& in_digits, std::size_t in_from, std::size_t in_to)
        {
            return std::any_of(in_digits.begin() + static_cast<std::ptrdiff_t>(in_from),
                               in_digits.begin() + static_cast<std::ptrdiff_t>(in_to), [](char c) { return '0' != c; });
        }

        // Looks at the whole fraction, not at the digits that will be visible. With precision 3, a
        // fraction of 0 gives "10:20:30", or "10:20:30.000" when zero fractions are kept, and a
        // fraction of 1 gives "10:20:30.000" either way.
        bool IsFractionShown(std::int16_t in_precision, std::uint32_t in_fraction, bool in_keepZeroFraction)
        {
            return (0 != in_precision) && ((0 != in_fraction) || in_keepZeroFraction);
        }

        // Widens in_count ASCII characters and a terminator into the target. A target too small for
        // all of it is zeroed over its capacity and the overflow is posted.
        void WidenText(const char* in_text, std::size_t in_count, void* out_target, std::int64_t in_capacity,
                       EncodingType in_encoding, bool in_nullTerminate, IConversionListener* in_listener)
        {
            // The converter takes a 32-bit capacity in bytes. Limiting the value before the cast
            // keeps a very large capacity from wrapping to a negative or small number.
            const std::int32_t capacity = static_cast<std::int32_t>(
                std::min<std::int64_t>(in_capacity, std::numeric_limits<std::int32_t>::max()));
            IWStringConverter* converter = Platform::GetPlatform()->GetWStringConverter();
            if (!converter->ConvertFromASCIIString(in_text, static_cast<std::int32_t>(in_count), out_target, capacity,
                                                   in_encoding, in_nullTerminate))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
        }

        // Copies bytes instead of casting the pointer, so the source needs no particular
        // alignment. It must hold at least sizeof(T) bytes; the functors do not look at the source
        // length they are given.
        template <typename T>
        T ReadValue(const void* in_source)
        {
            T value;
            std::memcpy(static_cast<void*>(&value), in_source, sizeof(T));
            return value;
        }

        // The limit passed to the copy is the size of the structure itself, so the caller must
        // supply a target with room for a whole T.
        template <typename T>
        void WriteStruct(void* out_target, const T& in_value)
        {
            drovo_memcpy(out_target, sizeof(T), &in_value, sizeof(T));
        }

        // Lowers the fraction to in_precision digits; true when something was cut.
        bool CutFraction(std::uint32_t& io_fraction, std::int16_t in_precision)
        {
            // With precision 3 the divisor is 10 to the 6th: 123456789 leaves a rest of 456789 and
            // is lowered to 123000000. With precision 9 the divisor is 1, so nothing is ever cut.
            const std::uint64_t rest =
                io_fraction % drovo_pow10(static_cast<std::int32_t>(FRACTION_DIGITS) - in_precision);
            if (0 == rest)
            {
                return false;
            }
            // The rest is never larger than the fraction it came from, so the subtraction cannot
            // wrap. Digits are dropped, not rounded.
            io_fraction -= static_cast<std::uint32_t>(rest);
            return true;
        }
    }

    // A date is written whole or not at all, as it has no part that could be shortened. The
    // reported length leaves out the terminator even when one is written.
    void DateTimeTypesConversion::ConvertDateToChar(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                                    char* out_buffer, std::int64_t* io_length,
                                                    IConversionListener* in_listener, bool in_nullTerminate)
    {
        // Runs before anything is stored, so an invalid date leaves both the buffer and the length
        // as they were.
        if (!ZIVDate::IsValid(in_year, in_month, in_day))
        {
            in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        // Must come before the length is stored below, since the same variable brings the capacity
        // in and takes the result out.
        const std::int64_t capacity = ReadCapacity(*io_length);
        const std::size_t length = DATE_TEXT_LENGTH + ((in_year < 0) ? 1 : 0);
        // Year 2024 has length 10 and needs 11 bytes with a terminator; year -44 has length 11 and
        // needs 12.
        const std::size_t needed = length + (in_nullTerminate ? 1 : 0);
        *io_length = static_cast<std::int64_t>(length);
        // A length query ends here: the length is already stored, and the missing room is not
        // reported as an overflow.
        if (nullptr == out_buffer)
        {
            return;
        }
        if (capacity < static_cast<std::int64_t>(needed))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        // Room for ten characters, a minus sign and the terminator.
        char text[DATE_TEXT_LENGTH + 2];
        char* end = WriteDate(text, in_year, in_month, in_day);
        *end = '\0';
        // Copies only the needed bytes, so the terminator placed in the scratch text reaches the
        // target only when the caller asked for it.
        drovo_memcpy(out_buffer, static_cast<std::size_t>(capacity), text, needed);
    }

    // Formats the date as narrow text first and widens it afterwards. Capacity and reported length
    // are in bytes, not characters: ten characters in an encoding with two-byte units report 20.
    void DateTimeTypesConversion::ConvertDateToWChar(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                                     void* out_buffer, std::int64_t* io_length,
                                                     EncodingType in_encoding, IConversionListener* in_listener,
                                                     bool in_nullTerminate)
    {
        if (!ZIVDate::IsValid(in_year, in_month, in_day))
        {
            in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        const std::int64_t capacity = ReadCapacity(*io_length);
        char text[DATE_TEXT_LENGTH + 2];
        // The length comes from the written text, so the minus sign of a negative year is already
        // included.
        const std::size_t length = static_cast<std::size_t>(WriteDate(text, in_year, in_month, in_day) - text);
        *io_length = static_cast<std::int64_t>(length) * EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        if (nullptr == out_buffer)
        {
            return;
        }
        // The room check is left to the widening step, which knows the size of a code unit and of
        // the terminator.
        WidenText(text, length, out_buffer, capacity, in_encoding, in_nullTerminate, in_listener);
    }

    // Writes "hh:mm:ss" with an optional fraction and always ends it with a terminator. When the
    // target is short, fraction digits are given up first; the reported length stays that of the
    // full text, so a caller can see how much room it would take.
    void DateTimeTypesConversion::ConvertTimeToChar(std::uint16_t in_hour, std::uint16_t in_minute,
                                                    std::uint16_t in_second, std::uint32_t in_fraction,
                                                    std::int16_t in_precision, char* out_buffer,
                                                    std::int64_t* io_length, IConversionListener* in_listener,
                                                    bool in_keepZeroFraction)
    {
        if (!ZIVTime::IsValid(in_hour, in_minute, in_second, in_fraction))
        {
            in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        const std::int16_t precision = ClampPrecision(in_precision);
        const bool isFractionShown = IsFractionShown(precision, in_fraction, in_keepZeroFraction);
        // With precision 3 and a visible fraction this is 8 + 1 + 3 = 12; without a fraction it is
        // 8.
        const std::int64_t length = static_cast<std::int64_t>(TIME_TEXT_LENGTH) + (isFractionShown ? 1 + precision : 0);
        const std::int64_t capacity = ReadCapacity(*io_length);
        *io_length = length;
        if (nullptr == out_buffer)
        {
            return;
        }

        // The fraction gives way first: with room for "hh:mm:ss." and a terminator, as many digits
        // as fit are kept.
        std::int64_t keptDigits = precision;
        if (capacity < length + 1)
        {
            // Eight characters, the point and the terminator make 10. With precision 9 the full
            // text needs 19 bytes; a capacity of 14 keeps 14 - 10 = 4 digits, and a capacity of 10
            // keeps none.
            constexpr std::int64_t roomWithoutDigits = static_cast<std::int64_t>(TIME_TEXT_LENGTH) + 2;
            if (!isFractionShown || (capacity < roomWithoutDigits))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
            keptDigits = capacity - roomWithoutDigits;
        }

        char text[TIME_SCRATCH_LENGTH];
        char* end = WriteTime(text, in_hour, in_minute, in_second);
        bool isCut = false;
        if (isFractionShown)
        {
            const std::array<char, FRACTION_DIGITS> digits = FractionDigits(in_fraction);
            // With no digit kept the point is left out too, so the text does not end in a bare
            // point.
            if (0 != keptDigits)
            {
                *end++ = '.';
                std::memcpy(end, digits.data(), static_cast<std::size_t>(keptDigits));
                end += keptDigits;
            }
            // Looks through all nine digits, so those beyond the precision count as well:
            // 123456789 with precision 3 is reported as cut even in a large buffer. Dropped zeros
            // are not reported.
            isCut = HasNonZeroDigit(digits, static_cast<std::size_t>(keptDigits), FRACTION_DIGITS);
        }
        *end++ = '\0';
        drovo_memcpy(out_buffer, static_cast<std::size_t>(capacity), text, static_cast<std::size_t>(end - text));
        // Posted after the copy, because the shortened text is still a usable result that goes out
        // together with the notice.
        if (isCut)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
    }

    // Writes "yyyy-mm-dd hh:mm:ss" with an optional fraction and a terminator. Unlike the date and
    // time writers it makes no calendar check; a field with too many digits throws, other values
    // are written as they are.
    void DateTimeTypesConversion::ConvertTimestampToChar(std::int16_t in_year, std::uint16_t in_month,
                                                         std::uint16_t in_day, std::uint16_t in_hour,
                                                         std::uint16_t in_minute, std::uint16_t in_second,
                                                         std::uint32_t in_fraction, std::int16_t in_precision,
                                                         char* out_buffer, std::int64_t* io_length,
                                                         IConversionListener* in_listener, bool in_keepZeroFraction)
    {
        const std::int16_t precision = ClampPrecision(in_precision);
        const bool isFractionShown = IsFractionShown(precision, in_fraction, in_keepZeroFraction);
        // With precision 6 and a visible fraction this is 19 + 7 = 26, plus one for a negative
        // year.
        const std::int64_t length = static_cast<std::int64_t>(DATE_TEXT_LENGTH + 1 + TIME_TEXT_LENGTH) +
                                    (isFractionShown ? 1 + precision : 0) + ((in_year < 0) ? 1 : 0);
        // Needs no ReadCapacity: a negative capacity is below the smallest accepted size, so a
        // non-null buffer gets the overflow notice before anything is written to it.
        const std::int64_t capacity = *io_length;
        *io_length = length;
        if (nullptr == out_buffer)
        {
            return;
        }

        std::int64_t keptDigits = precision;
        if (capacity < length + 1)
        {
            // The smallest accepted room holds the text up to the point, and the terminator. For a
            // length of 26 with precision 6 that is 27 - 6 = 21 bytes.
            if (!isFractionShown || (capacity < length + 1 - precision))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
            // One digit goes for each missing byte: a length of 26 needs 27 bytes, so a capacity
            // of 24 keeps 6 - 3 = 3 digits.
            keptDigits = precision - (length + 1 - capacity);
        }

        // With room for the whole text, and fields that cannot raise the too-wide error half way,
        // the text is written in place; any other is built aside and copied.
        char scratch[TIMESTAMP_SCRATCH_LENGTH];
        // These limits mirror the widths tested by WriteDate, WriteTime and WriteField and have to
        // change with them; otherwise an exception could leave a half-written text in the caller's
        // buffer.
        const bool fieldsFit = (in_year > -10000) && (in_year < 10000) && (in_month < 100) && (in_day < 100) &&
                               (in_hour < 100) && (in_minute < 100) && (in_second < 100) &&
                               (in_fraction < 1000000000u);
        const bool inPlace = fieldsFit && (capacity >= length + 1);
        // From here on the code is the same for both destinations; only the copy near the end
        // depends on the choice.
        char* const text = inPlace ? out_buffer : scratch;
        char* end = WriteDate(text, in_year, in_month, in_day);
        *end++ = ' ';
        end = WriteTime(end, in_hour, in_minute, in_second);
        bool isCut = false;
        if (isFractionShown)
        {
            const std::array<char, FRACTION_DIGITS> digits = FractionDigits(in_fraction);
            if (0 != keptDigits)
            {
                *end++ = '.';
                std::memcpy(end, digits.data(), static_cast<std::size_t>(keptDigits));
                end += keptDigits;
            }
            // Only digits the text had room for count: those beyond the precision were never asked for.
            isCut = HasNonZeroDigit(digits, static_cast<std::size_t>(keptDigits), static_cast<std::size_t>(precision));
        }
        *end++ = '\0';
        // The scratch text was already shortened to the capacity, so the copy fits, terminator
        // included.
        if (!inPlace)
        {
            drovo_memcpy(out_buffer, static_cast<std::size_t>(capacity), text, static_cast<std::size_t>(end - text));
        }
        if (isCut)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
    }

    // DATE

    void SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                        void* out_target, std::int64_t* io_targetLength,
                                                                        IConversionListener* in_listener) const
    {
        // The source is read even for a length query, because the validity check and the length of
        // the text depend on the value.
        const ZIVDate date = ReadValue<ZIVDate>(in_source);
        DateTimeTypesConversion::ConvertDateToChar(date.Year, date.Month, date.Day, static_cast<char*>(out_target),
                                                   io_targetLength, in_listener, true);
    }

    void SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                         void* out_target,
                                                                         std::int64_t* io_targetLength,
                                                                         IConversionListener* in_listener) const
    {
        const ZIVDate date = ReadValue<ZIVDate>(in_source);
        DateTimeTypesConversion::ConvertDateToWChar(date.Year, date.Month, date.Day, out_target, io_targetLength,
                                                    m_targetEncoding, in_listener, true);
    }

    // Widening a date to a timestamp loses nothing, so the listener stays unused. The date fields
    // are copied without a validity check.
    void SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP, void>::operator()(const void* in_source, std::int64_t,
                                                                                  void* out_target,
                                                                                  std::int64_t* io_targetLength,
                                                                                  IConversionListener*) const
    {
        *io_targetLength = SQLTOC_TIMESTAMP_STRUCT_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        const ZIVDate date = ReadValue<ZIVDate>(in_source);
        // The empty braces set the hour, minute, second and fraction to zero, so the result is
        // midnight of that day.
        CTimestampStruct timestamp{};
        timestamp.year = date.Year;
        timestamp.month = date.Month;
        timestamp.day = date.Day;
        WriteStruct(out_target, timestamp);
    }

    // TIME

    SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>::SqlToCFunctor(std::int16_t in_sourcePrecision,
                                                                      bool in_keepZeroFraction)
        : m_sourcePrecision(ClampPrecision(in_sourcePrecision)), m_keepZeroFraction(in_keepZeroFraction)
    {
    }

    // Precision and the zero-fraction setting were fixed at construction; the call only reads them
    // and keeps no state between values.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                        void* out_target, std::int64_t* io_targetLength,
                                                                        IConversionListener* in_listener) const
    {
        const ZIVTime time = ReadValue<ZIVTime>(in_source);
        DateTimeTypesConversion::ConvertTimeToChar(time.Hour, time.Minute, time.Second, time.Fraction,
                                                   m_sourcePrecision, static_cast<char*>(out_target), io_targetLength,
                                                   in_listener, m_keepZeroFraction);
    }

    SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_WCHAR, void>::SqlToCFunctor(std::int16_t in_sourcePrecision,
                                                                       EncodingType in_targetEncoding,
                                                                       bool in_keepZeroFraction)
        : m_sourcePrecision(ClampPrecision(in_sourcePrecision)), m_targetEncoding(in_targetEncoding),
          m_keepZeroFraction(in_keepZeroFraction)
    {
    }

    // Lets the narrow writer decide on validity, room and fraction, then widens its text. Lengths
    // are characters while the narrow writer works and are multiplied by the unit width before
    // they go back to the caller.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_WCHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                         void* out_target,
                                                                         std::int64_t* io_targetLength,
                                                                         IConversionListener* in_listener) const
    {
        const ZIVTime time = ReadValue<ZIVTime>(in_source);
        const std::int64_t unitWidth = EncodingInfo::GetNumBytesInCodeUnit(m_targetEncoding);
        const std::int64_t capacity = ReadCapacity(*io_targetLength);

        // The narrow text is built in a scratch buffer no larger than the target holds in
        // characters, so that its own checks decide what fits.
        char scratch[TIME_SCRATCH_LENGTH] = {};
        // The division turns bytes into characters: 40 bytes of two-byte units hold 20, limited to
        // the 19 of the scratch buffer. An odd byte left over is ignored.
        std::int64_t scratchLength = std::min<std::int64_t>(capacity / unitWidth, TIME_SCRATCH_LENGTH);
        // The narrow writer stores a length only after the time passed its check, and that length
        // is never negative. If -1 is still there afterwards, the time was invalid and there is no
        // length to report.
        constexpr std::int64_t NOT_WRITTEN = -1;
        if (nullptr == out_target)
        {
            scratchLength = NOT_WRITTEN;
        }
        DateTimeTypesConversion::ConvertTimeToChar(time.Hour, time.Minute, time.Second, time.Fraction,
                                                   m_sourcePrecision, (nullptr == out_target) ? nullptr : scratch,
                                                   &scratchLength, in_listener, m_keepZeroFraction);
        if (nullptr == out_target)
        {
            // A length query still learns the length the text needs.
            if (NOT_WRITTEN != scratchLength)
            {
                *io_targetLength = scratchLength * unitWidth;
            }
            return;
        }
        // A written time starts with a digit, so an empty scratch text means the narrow writer has
        // posted its problem and written nothing. Nothing is widened then, and the target buffer
        // stays untouched.
        if ('\0' == scratch[0])
        {
            return;
        }
        *io_targetLength = scratchLength * unitWidth;
        WidenText(scratch, static_cast<std::size_t>(scratchLength), out_target, capacity, m_targetEncoding, true,
                  in_listener);
    }

    void SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIME, void>::operator()(const void* in_source, std::int64_t,
                                                                             void* out_target,
                                                                             std::int64_t* io_targetLength,
                                                                             IConversionListener* in_listener) const
    {
        // Read and checked before the length is stored, so an invalid time leaves the target and
        // its length unchanged, even in a length query.
        const ZIVTime time = ReadValue<ZIVTime>(in_source);
        // The fraction has no field in the target, so only the whole seconds are checked.
        if (!ZIVTime::IsValid(time.Hour, time.Minute, time.Second, 0))
        {
            in_listener->Post(ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        *io_targetLength = SQLTOC_TIME_STRUCT_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        CTimeStruct target{};
        target.hour = time.Hour;
        target.minute = time.Minute;
        target.second = time.Second;
        WriteStruct(out_target, target);
        // The hour, minute and second are already stored at this point; the notice only tells the
        // caller that a nonzero fraction was left behind.
        if (0 != time.Fraction)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }

    SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP, void>::SqlToCFunctor(std::int16_t in_targetPrecision)
        : m_targetPrecision(ClampPrecision(in_targetPrecision))
    {
    }

    // The time fields are copied without a range check and the date is filled in from the clock.
    // The same source value can therefore give different results on different days.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP, void>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = SQLTOC_TIMESTAMP_STRUCT_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        const ZIVTime time = ReadValue<ZIVTime>(in_source);
        std::uint32_t fraction = time.Fraction;
        // Works on a copy of the fraction. The result is kept for the end so that the notice
        // follows the written structure.
        const bool isCut = CutFraction(fraction, m_targetPrecision);

        // A time of day has no date: the machine's local calendar date at the moment of conversion.
        const std::time_t now = std::time(nullptr);
        // localtime_r fills this local structure, where localtime would use one shared by all
        // threads.
        std::tm local{};
        localtime_r(&now, &local);

        CTimestampStruct target{};
        // tm_year counts from 1900 and tm_mon from 0, while the C structure wants the calendar
        // numbers: 124 and 0 become 2024 and 1.
        target.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
        target.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
        target.day = static_cast<SQLUSMALLINT>(local.tm_mday);
        target.hour = time.Hour;
        target.minute = time.Minute;
        target.second = time.Second;
        target.fraction = fraction;
        WriteStruct(out_target, target);
        if (isCut)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }

    // TIMESTAMP

    SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>::SqlToCFunctor(std::int16_t in_sourcePrecision,
                                                                           bool in_keepZeroFraction)
        : m_sourcePrecision(ClampPrecision(in_sourcePrecision)), m_keepZeroFraction(in_keepZeroFraction)
    {
    }

    // The narrow writer does all the work here, including the length query, the shortening of the
    // fraction and the notices.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                             void* out_target,
                                                                             std::int64_t* io_targetLength,
                                                                             IConversionListener* in_listener) const
    {
        const ZIVTimestamp value = ReadValue<ZIVTimestamp>(in_source);
        DateTimeTypesConversion::ConvertTimestampToChar(
            value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second, value.Fraction,
            m_sourcePrecision, static_cast<char*>(out_target), io_targetLength, in_listener, m_keepZeroFraction);
    }

    SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR, void>::SqlToCFunctor(std::int16_t in_sourcePrecision,
                                                                            EncodingType in_targetEncoding,
                                                                            bool in_keepZeroFraction)
        : m_sourcePrecision(ClampPrecision(in_sourcePrecision)), m_targetEncoding(in_targetEncoding),
          m_keepZeroFraction(in_keepZeroFraction)
    {
    }

    // Formats the full text first and widens it in a second step. A target that is too small
    // therefore loses the whole text with an overflow notice, and not just some fraction digits as
    // in the narrow conversion.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                              void* out_target,
                                                                              std::int64_t* io_targetLength,
                                                                              IConversionListener* in_listener) const
    {
        const ZIVTimestamp value = ReadValue<ZIVTimestamp>(in_source);
        const std::int64_t capacity = ReadCapacity(*io_targetLength);
        // The scratch buffer always holds the whole text, so the narrow writer never cuts here.
        char scratch[TIMESTAMP_SCRATCH_LENGTH] = {};
        // The scratch size stands in for the caller's capacity. The longest text is 30 characters
        // with a negative year and nine digits, so 31 always leaves room for the terminator.
        std::int64_t length = TIMESTAMP_SCRATCH_LENGTH;
        DateTimeTypesConversion::ConvertTimestampToChar(value.Year, value.Month, value.Day, value.Hour, value.Minute,
                                                        value.Second, value.Fraction, m_sourcePrecision, scratch,
                                                        &length, in_listener, m_keepZeroFraction);
        *io_targetLength = length * EncodingInfo::GetNumBytesInCodeUnit(m_targetEncoding);
        // Tested only after formatting, because the length of the text depends on the sign of the
        // year and on whether the fraction is shown.
        if (nullptr == out_target)
        {
            return;
        }
        WidenText(scratch, static_cast<std::size_t>(length), out_target, capacity, m_targetEncoding, true, in_listener);
    }

    // Keeps the date part without a validity check. The source is read and the notice posted even
    // in a length query.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE, void>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = SQLTOC_DATE_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        CDateStruct scratch{};
        if (nullptr == out_target)
        {
            out_target = &scratch;
        }
        const ZIVTimestamp value = ReadValue<ZIVTimestamp>(in_source);
        CDateStruct target{};
        target.year = value.Year;
        target.month = value.Month;
        target.day = value.Day;
        WriteStruct(out_target, target);
        // Any nonzero part of the time counts as a loss: one nanosecond past midnight posts the
        // notice, exactly midnight does not.
        if ((0 != value.Hour) || (0 != value.Minute) || (0 != value.Second) || (0 != value.Fraction))
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }

    // Keeps the hour, minute and second. Dropping the date is not reported; only a nonzero
    // fraction posts a notice.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIME, void>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = SQLTOC_TIME_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        CTimeStruct scratch{};
        if (nullptr == out_target)
        {
            // The local structure takes the write, so the steps below need no separate path for a
            // missing target.
            out_target = &scratch;
        }
        const ZIVTimestamp value = ReadValue<ZIVTimestamp>(in_source);
        CTimeStruct target{};
        target.hour = value.Hour;
        target.minute = value.Minute;
        target.second = value.Second;
        WriteStruct(out_target, target);
        if (0 != value.Fraction)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }

    SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, void>::SqlToCFunctor(std::int16_t in_sourcePrecision)
        : m_sourcePrecision(ClampPrecision(in_sourcePrecision))
    {
    }

    // A length query returns before the value is read, so a fraction that would be cut is reported
    // only when there is a target to fill.
    void SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, void>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = SQLTOC_TIMESTAMP_STRUCT_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        // Reads the stored value directly as the C structure, which relies on both having the same
        // field order and the same 16 bytes. No field is converted; only the fraction may change.
        CTimestampStruct target = ReadValue<CTimestampStruct>(in_source);
        std::uint32_t fraction = target.fraction;
        // The cut works on a local variable and is stored back before the write. With source
        // precision 6, 123456789 becomes 123456000 and the notice is posted; 123456000 passes
        // unchanged.
        const bool isCut = CutFraction(fraction, m_sourcePrecision);
        target.fraction = fraction;
        WriteStruct(out_target, target);
        if (isCut)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }
}
