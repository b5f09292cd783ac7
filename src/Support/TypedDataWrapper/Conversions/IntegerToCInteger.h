// SQL integer (51..58) to C integer (5..15): the value is stored exactly, or, when the C type
// cannot hold it, "NumericValOutOfRange" is posted (info 0 above the range, 1 below) and the
// target is left alone. C TINYINT, SHORT and LONG are signed. The range check comes before the
// null-target test, so a length-only call still reports an out-of-range value. Stateless.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCINTEGER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCINTEGER_H

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    // The body without a functor: TSource and TTarget are integer storages (8..64 bits, either
    // signedness). Writes sizeof(TTarget) to *io_targetLength whatever the outcome.
    template <typename TSource, typename TTarget>
    void ConvertIntegerToInteger(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                 std::int64_t* io_targetLength, IConversionListener* in_listener);

    template <std::int32_t SqlType, std::int32_t CType>
    class SqlToCFunctor<SqlType, CType, std::enable_if_t<IsSqlIntegerType(SqlType) && IsCIntegerType(CType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };
}

#endif
