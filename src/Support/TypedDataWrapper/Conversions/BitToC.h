// SQL BIT (one byte, 0 or 1) to the C types. Unlike the other families these functors take the
// target capacity from their own state (the target buffer length fixed when the converter is
// built), never from the incoming length. A target too small for the value posts
// "NumericValOutOfRange" (2) and receives nothing; the reported length is always the value's
// size. Interval targets need a leading precision of at least 1, else "IntervalFieldOverflow"
// (0). BIT to C BIT is a plain copy of the byte; the multi-field intervals belong to their
// own family; there are no date, time or GUID targets.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_BITTOC_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_BITTOC_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    // Fixed-size number targets of BIT: BINARY, NUMERIC, the integers, FLOAT, DOUBLE.
    constexpr bool IsBitToCFixedTarget(std::int32_t in_cType)
    {
        return (ZIV_C_BINARY <= in_cType) && (in_cType <= ZIV_C_DOUBLE);
    }
    constexpr bool IsBitToCIntervalTarget(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_YEAR == in_cType) || (ZIV_C_INTERVAL_MONTH == in_cType) ||
               (ZIV_C_INTERVAL_DAY == in_cType) || (ZIV_C_INTERVAL_HOUR == in_cType) ||
               (ZIV_C_INTERVAL_MINUTE == in_cType) || (ZIV_C_INTERVAL_SECOND == in_cType);
    }

    // Stand-alone bodies: the capacity comes from the entry value of *io_targetLength.
    void ConvertBitToChar(std::uint8_t in_bit, void* out_target, std::int64_t* io_targetLength,
                          IConversionListener* in_listener);
    void ConvertBitToWChar(std::uint8_t in_bit, EncodingType in_encoding, void* out_target,
                           std::int64_t* io_targetLength, IConversionListener* in_listener);
    // in_cType one of the fixed targets above.
    void ConvertBitToFixed(std::uint8_t in_bit, std::int32_t in_cType, void* out_target, std::int64_t* io_targetLength,
                           IConversionListener* in_listener);
    // in_cType a single-field interval code.
    void ConvertBitToInterval(std::uint8_t in_bit, std::int32_t in_cType, std::uint64_t in_leadingPrecision,
                              void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);

    template <>
    class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_BIT, void> : public SameLayoutCopyFunctor<1>
    {
    };

    template <>
    class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_CHAR, void>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_targetBufferLength) : m_targetBufferLength(in_targetBufferLength) {}
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::int64_t m_targetBufferLength;
    };

    template <>
    class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_WCHAR, void>
    {
    public:
        SqlToCFunctor(std::int64_t in_targetBufferLength, EncodingType in_encoding)
            : m_targetBufferLength(in_targetBufferLength), m_encoding(in_encoding)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::int64_t m_targetBufferLength;
        EncodingType m_encoding;
    };

    template <std::int32_t C>
    class SqlToCFunctor<ZIV_SQL_BIT, C, std::enable_if_t<IsBitToCFixedTarget(C)>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_targetBufferLength) : m_targetBufferLength(in_targetBufferLength) {}
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::int64_t m_targetBufferLength;
    };

    template <std::int32_t C>
    class SqlToCFunctor<ZIV_SQL_BIT, C, std::enable_if_t<IsBitToCIntervalTarget(C)>>
    {
    public:
        explicit SqlToCFunctor(std::uint64_t in_leadingPrecision) : m_leadingPrecision(in_leadingPrecision) {}
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::uint64_t m_leadingPrecision;
    };
}

#endif
