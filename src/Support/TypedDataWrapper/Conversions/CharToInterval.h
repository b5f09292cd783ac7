// Character text (narrow SQL CHAR, VARCHAR, LONGVARCHAR; wide WCHAR, WVARCHAR, WLONGVARCHAR) into
// the thirteen C interval types. The text is read by CharToIntervalParse.h, folded into the
// target's fields (whole units carried upward: "1 25:00" into DAY TO MINUTE is 2 01:00), checked
// against the leading and fractional precisions and written as an ODBC interval structure.
//
// Posted: "InvalidCharValForCast" for text that is no value of the target (wide text above code
// 255 included); "IntervalFieldOverflow" (0 non-negative, 1 negative, 2 for more than nine
// fraction digits) for a leading field beyond the leading precision; "FractionalTrunc"
// (1 non-negative, 0 negative) when lower fields or fraction digits were dropped. The length is
// always 28; a null target converts into a scratch structure and posts alike. After an error the
// structure holds zeros or the type with zero fields; nothing is thrown for text.
//
// A functor owns its facade, so it converts on one thread at a time.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOINTERVAL_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/CharToIntervalParse.h"
#include "Support/TypedDataWrapper/Conversions/CharacterSqlTypes.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagSQL_INTERVAL_STRUCT;

namespace Drovo::Support
{
    class IntervalParserFacade;

    // Posts the result of a code per its meaning (nothing for 0 or an unknown code).
    void PostIntervalResult(std::int32_t in_code, IConversionListener* in_listener);
    // Posts a leading-precision failure: codes 5 and 6 become "IntervalFieldOverflow" as well.
    void PostLeadingPrecisionOverflow(std::int32_t in_code, IConversionListener* in_listener);

    // The core of one C interval type (ZIV_C_INTERVAL_*): converts in_text into out_target (null:
    // a scratch structure), sets *out_length to 28 and posts its results. in_fractionalPrecision
    // is read only by the targets with seconds. Without a facade, a temporary one is made.
    void ConvertCharToInterval(std::int32_t in_cType, const char* in_text, std::size_t in_length,
                               tagSQL_INTERVAL_STRUCT* out_target, std::int64_t* out_length,
                               std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,
                               IConversionListener* in_listener, IntervalParserFacade* io_facade = nullptr);

    // The same core under the name of each target.
#define DROVO_CHAR_TO_INTERVAL_CORE(NAME)                                                                              \
    void NAME(const char* in_text, std::size_t in_length, tagSQL_INTERVAL_STRUCT* out_target,                          \
              std::int64_t* out_length, std::uint64_t in_leadingPrecision, IConversionListener* in_listener,           \
              IntervalParserFacade* io_facade = nullptr);
#define DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(NAME)                                                                      \
    void NAME(const char* in_text, std::size_t in_length, tagSQL_INTERVAL_STRUCT* out_target,                          \
              std::int64_t* out_length, std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,        \
              IConversionListener* in_listener, IntervalParserFacade* io_facade = nullptr);

    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDay)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDayToHour)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalDayToMinute)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalDayToSecond)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalHour)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalHourToMinute)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalHourToSecond)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalMinute)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalMinuteToSecond)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalMonth)
    DROVO_CHAR_TO_INTERVAL_SECONDS_CORE(ConvertCharToIntervalSecond)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalYear)
    DROVO_CHAR_TO_INTERVAL_CORE(ConvertCharToIntervalYearToMonth)

#undef DROVO_CHAR_TO_INTERVAL_CORE
#undef DROVO_CHAR_TO_INTERVAL_SECONDS_CORE

    // Narrow sources. in_fractionalPrecision is read only by the targets with seconds.
    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsNarrowCharSqlType(SqlType) && IsCInterval(CType)>>
    {
    public:
        SqlToCFunctor(std::uint64_t in_leadingPrecision, std::int16_t in_fractionalPrecision);
        ~SqlToCFunctor();
        SqlToCFunctor(SqlToCFunctor&&) noexcept;
        SqlToCFunctor& operator=(SqlToCFunctor&&) noexcept;

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::uint64_t GetLeadingPrecision() const { return m_leadingPrecision; }
        std::int16_t GetFractionalPrecision() const { return m_fractionalPrecision; }

    private:
        std::uint64_t m_leadingPrecision;
        std::int16_t m_fractionalPrecision;
        AutoPtr<IntervalParserFacade> m_facade;
    };

    // Wide sources in in_sourceEncoding, narrowed to one byte per code unit first.
    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsWideCharSqlType(SqlType) && IsCInterval(CType)>>
    {
    public:
        SqlToCFunctor(std::uint64_t in_leadingPrecision, EncodingType in_sourceEncoding,
                      std::int16_t in_fractionalPrecision);
        ~SqlToCFunctor();
        SqlToCFunctor(SqlToCFunctor&&) noexcept;
        SqlToCFunctor& operator=(SqlToCFunctor&&) noexcept;

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

        std::uint64_t GetLeadingPrecision() const { return m_leadingPrecision; }
        EncodingType GetSourceEncoding() const { return m_sourceEncoding; }
        std::int16_t GetFractionalPrecision() const { return m_fractionalPrecision; }

    private:
        std::uint64_t m_leadingPrecision;
        EncodingType m_sourceEncoding;
        std::int16_t m_fractionalPrecision;
        AutoPtr<IntervalParserFacade> m_facade;
    };
}

#endif
