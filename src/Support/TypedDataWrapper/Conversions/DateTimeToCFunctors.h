// SQL DATE, TIME and TIMESTAMP values (ZIVDate, ZIVTime, ZIVTimestamp) into C CHAR, C WCHAR and
// the ODBC date, time and timestamp structures.
//
// Text forms, every field zero-padded: YYYY-MM-DD; hh:mm:ss[.f]; YYYY-MM-DD hh:mm:ss[.f]. A
// negative year is "-" and four digits. The fraction shows p digits (p = the source precision),
// cut, never rounded, and only when p > 0 and the fraction is not 0 or the keep-zero flag is set.
// Too small a text target posts "NumericValOutOfRange" (no direction) and gets no text (narrow)
// or zero bytes (wide); a cut fraction posts "StrRightTrunc" when the digits cut are not all 0.
// A date or time that is not valid posts "DatetimeFieldOverflow"; timestamps are not checked,
// and a field wider than its text width throws the number formatter's exception.
// Structure targets drop fields with "FractionalTrunc" (1). A null target reports the length
// and posts nothing.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

namespace Drovo::Support
{
    // The text writers. Each reads the capacity (bytes, terminator included) from *io_length and
    // writes the full length of the text (terminator excluded) there; a null buffer asks for the
    // length only. A negative capacity holds nothing.
    class DateTimeTypesConversion
    {
    public:
        DateTimeTypesConversion() = delete;

        // An invalid date posts "DatetimeFieldOverflow" and leaves *io_length alone.
        static void ConvertDateToChar(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                      char* out_buffer, std::int64_t* io_length, IConversionListener* in_listener,
                                      bool in_nullTerminate);

        // *io_length receives characters times the code-unit width of in_encoding.
        static void ConvertDateToWChar(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                       void* out_buffer, std::int64_t* io_length, EncodingType in_encoding,
                                       IConversionListener* in_listener, bool in_nullTerminate);

        // Always terminates. An invalid time posts "DatetimeFieldOverflow" and leaves *io_length
        // alone. A capacity that cannot hold the whole fraction keeps the digits that fit
        // (none, and no point, below 11 bytes).
        static void ConvertTimeToChar(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                                      std::uint32_t in_fraction, std::int16_t in_precision, char* out_buffer,
                                      std::int64_t* io_length, IConversionListener* in_listener,
                                      bool in_keepZeroFraction);

        // Always terminates; no validity check. A capacity that cannot hold the whole fraction
        // keeps the digits that fit.
        static void ConvertTimestampToChar(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                           std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                                           std::uint32_t in_fraction, std::int16_t in_precision, char* out_buffer,
                                           std::int64_t* io_length, IConversionListener* in_listener,
                                           bool in_keepZeroFraction);
    };

    // The most fraction digits of a date-time value; larger precisions are kept to it.
    inline constexpr std::int16_t DATETIME_MAX_FRACTION_PRECISION = 9;

    // DATE -> C CHAR.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

        // A valid date of years 1 to 9999 is written as its "yyyy-mm-dd" text when the buffer holds
        // it and its terminator.
        bool TakesValueTexts(std::int64_t in_targetLength) const { return in_targetLength > 10; }
    };

    // DATE -> C WCHAR in the target's encoding.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR, void>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_targetEncoding) : m_targetEncoding(in_targetEncoding) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        EncodingType m_targetEncoding;
    };

    // DATE -> C TYPE_TIMESTAMP at midnight.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    // TIME -> C CHAR with the source precision.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>
    {
    public:
        SqlToCFunctor(std::int16_t in_sourcePrecision, bool in_keepZeroFraction);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_sourcePrecision;
        bool m_keepZeroFraction;
    };

    // TIME -> C WCHAR: the text arrives whole or not at all.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_WCHAR, void>
    {
    public:
        SqlToCFunctor(std::int16_t in_sourcePrecision, EncodingType in_targetEncoding, bool in_keepZeroFraction);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_sourcePrecision;
        EncodingType m_targetEncoding;
        bool m_keepZeroFraction;
    };

    // TIME -> C TYPE_TIME; a non-zero fraction is dropped with "FractionalTrunc".
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIME, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    // TIME -> C TYPE_TIMESTAMP on today's local date, the fraction cut to the target precision.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP, void>
    {
    public:
        explicit SqlToCFunctor(std::int16_t in_targetPrecision);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_targetPrecision;
    };

    // TIMESTAMP -> C CHAR with the source precision.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>
    {
    public:
        SqlToCFunctor(std::int16_t in_sourcePrecision, bool in_keepZeroFraction);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_sourcePrecision;
        bool m_keepZeroFraction;
    };

    // TIMESTAMP -> C WCHAR.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR, void>
    {
    public:
        SqlToCFunctor(std::int16_t in_sourcePrecision, EncodingType in_targetEncoding, bool in_keepZeroFraction);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_sourcePrecision;
        EncodingType m_targetEncoding;
        bool m_keepZeroFraction;
    };

    // TIMESTAMP -> C TYPE_DATE; a time of day other than midnight posts "FractionalTrunc".
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    // TIMESTAMP -> C TYPE_TIME; a non-zero fraction posts "FractionalTrunc".
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIME, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    // TIMESTAMP -> C TYPE_TIMESTAMP, the fraction cut to the source precision.
    template <>
    class SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, void>
    {
    public:
        explicit SqlToCFunctor(std::int16_t in_sourcePrecision);

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_sourcePrecision;
    };
}

#endif
