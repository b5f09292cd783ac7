// SQL integer (51..58) to C CHAR (0) and C WCHAR (2): the decimal text ("-" for negatives, no
// leading zeros). The capacity is the buffer length fixed at construction, terminator included.
// A text that does not fit whole with its terminator is an error ("NumericValOutOfRange", info 2),
// never a truncation warning. A null target only reports the text's length in bytes.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCCHAR_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCCHAR_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    // Narrow body for an integer storage T. Capacity in, text length (or, on failure, the
    // characters produced) out. On failure the target holds no valid text.
    template <typename T>
    void ConvertIntegerToChar(const void* in_source, void* out_target, std::int64_t* io_targetLength,
                              IConversionListener* in_listener);

    // Wide body: capacity in bytes in, characters times code-unit width out. On failure the
    // target's bytes up to the capacity are zeroed.
    template <typename T>
    void ConvertIntegerToWChar(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                               std::int64_t* io_targetLength, EncodingType in_encoding,
                               IConversionListener* in_listener);

    // The text of a value into a buffer of in_capacity bytes with its terminator. True on
    // success with out_count the characters (terminator excluded); false, with the result posted,
    // for a null buffer, a capacity below 1 or a text that does not fit.
    template <typename T>
    bool WriteIntegerText(T in_value, char* out_buffer, std::int64_t in_capacity, std::int64_t& out_count,
                          IConversionListener* in_listener);

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_CHAR, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_bufferLength) : m_bufferLength(in_bufferLength) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

        // A signed 64-bit value's canonical text (at most 20 characters) is the text written here
        // when the buffer holds it and its terminator, whatever the value.
        bool TakesValueTexts(std::int64_t /*in_targetLength*/) const
        {
            return (ZIV_SQL_SBIGINT == SqlType) && (m_bufferLength > 20);
        }

    private:
        std::int64_t m_bufferLength;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_WCHAR, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        SqlToCFunctor(std::int64_t in_bufferLength, EncodingType in_encoding)
            : m_bufferLength(in_bufferLength), m_encoding(in_encoding)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int64_t m_bufferLength;
        EncodingType m_encoding;
    };
}

#endif
