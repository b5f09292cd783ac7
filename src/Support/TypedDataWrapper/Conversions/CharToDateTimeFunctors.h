// Character text (SQL CHAR, VARCHAR, LONGVARCHAR and their wide forms) into the ODBC date, time
// and timestamp structures. The text is trimmed of spaces (0x20 only), an escape literal
// ({d '...'}, {t '...'}, {ts '...'}) around it is removed, and the rest is read by ZIVTimestamp's
// lenient parser. Nothing is thrown for data; every problem is posted:
// - unreadable text, or a date or time missing where it is needed: "InvalidCharValForCast";
// - blank date or timestamp text: "NumericValOutOfRange" (2), or "InvalidCharValForCast" when
//   strict;
// - a dropped time of day (date targets) or dropped fraction digits: "FractionalTrunc" (1), or
//   "DatetimeFieldOverflow" when strict.
// Wide text is narrowed first; a character above 255 posts "InvalidCharValForCast". Functors
// pass strict = false; a null target converts into a scratch record and still posts.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTODATETIMEFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTODATETIMEFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/CharacterSqlTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagTIMESTAMP_STRUCT;

namespace Drovo::Support
{
    // Cores over narrow text. in_precision is the number of fraction digits kept (0..9).
    void ConvertCharToDate(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t& out_year,
                           std::uint16_t& out_month, std::uint16_t& out_day, IConversionListener* in_listener);
    void ConvertCharToTime(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t in_precision,
                           std::uint16_t& out_hour, std::uint16_t& out_minute, std::uint16_t& out_second,
                           std::uint32_t& out_fraction, IConversionListener* in_listener);
    void ConvertCharToTimestamp(const char* in_text, std::size_t in_length, bool in_isStrict, std::int16_t in_precision,
                                tagTIMESTAMP_STRUCT& out_timestamp, IConversionListener* in_listener);

    // The functor bodies: length 6, 6 or 16 into *io_targetLength, the record into out_target
    // (null: a scratch record).
    void ConvertCharToCDate(const char* in_text, std::int64_t in_length, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertCharToCTime(const char* in_text, std::int64_t in_length, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertCharToCTimestamp(const char* in_text, std::int64_t in_length, std::int16_t in_precision,
                                 void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertWCharToCDate(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                             void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertWCharToCTime(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                             void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertWCharToCTimestamp(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                                  std::int16_t in_precision, void* out_target, std::int64_t* io_targetLength,
                                  IConversionListener* in_listener);

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_DATE, std::enable_if_t<IsNarrowCharSqlType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertCharToCDate(static_cast<const char*>(in_source), in_sourceLength, out_target, io_targetLength,
                               in_listener);
        }
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_TIME, std::enable_if_t<IsNarrowCharSqlType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertCharToCTime(static_cast<const char*>(in_source), in_sourceLength, out_target, io_targetLength,
                               in_listener);
        }
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_TIMESTAMP, std::enable_if_t<IsNarrowCharSqlType(SqlType)>>
    {
    public:
        // in_precision: the target's fraction digits (0..9; larger is kept to 9).
        explicit SqlToCFunctor(std::int16_t in_precision) : m_precision(in_precision) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertCharToCTimestamp(static_cast<const char*>(in_source), in_sourceLength, m_precision, out_target,
                                    io_targetLength, in_listener);
        }

    private:
        std::int16_t m_precision;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_DATE, std::enable_if_t<IsWideCharSqlType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_sourceEncoding) : m_sourceEncoding(in_sourceEncoding) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertWCharToCDate(in_source, in_sourceLength, m_sourceEncoding, out_target, io_targetLength, in_listener);
        }

    private:
        EncodingType m_sourceEncoding;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_TIME, std::enable_if_t<IsWideCharSqlType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_sourceEncoding) : m_sourceEncoding(in_sourceEncoding) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertWCharToCTime(in_source, in_sourceLength, m_sourceEncoding, out_target, io_targetLength, in_listener);
        }

    private:
        EncodingType m_sourceEncoding;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_TYPE_TIMESTAMP, std::enable_if_t<IsWideCharSqlType(SqlType)>>
    {
    public:
        SqlToCFunctor(EncodingType in_sourceEncoding, std::int16_t in_precision)
            : m_sourceEncoding(in_sourceEncoding), m_precision(in_precision)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertWCharToCTimestamp(in_source, in_sourceLength, m_sourceEncoding, m_precision, out_target,
                                     io_targetLength, in_listener);
        }

    private:
        EncodingType m_sourceEncoding;
        std::int16_t m_precision;
    };
}

#endif
