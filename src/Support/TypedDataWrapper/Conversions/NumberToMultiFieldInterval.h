// Any numeric SQL source (BIT, NUMERIC, DECIMAL, the integers, REAL, FLOAT, DOUBLE) to a
// multi-field C interval: a single number cannot be split over several fields, so every value
// posts "IntervalFieldOverflow" with info 2; nothing is written and the length is not touched.
// Stateless; one functor per pair so that every pair has a body of its own.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_NUMBERTOMULTIFIELDINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_NUMBERTOMULTIFIELDINTERVAL_H

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    // The shared body.
    void RefuseNumberToMultiFieldInterval(IConversionListener* in_listener);

    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsSqlNumberType(SqlType) && IsCMultiFieldIntervalType(CType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };
}

#endif
