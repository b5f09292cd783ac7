/*
 * Stores an integer of one width and signedness in another, or posts an out-of-range result. The
 * functor maps its SQL and C type codes to storage types and hands over to one template that does
 * all the work. That template writes the length, reads the source, checks both limits and only
 * then looks at the target. The macros at the end generate the needed combinations, because the
 * template bodies are visible only here.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCInteger.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCStorage.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovotools.h"

#include <limits>
#include <utility>

namespace Drovo::Support
{
    template <typename TSource, typename TTarget>
    void ConvertIntegerToInteger(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                                 std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        *io_targetLength = sizeof(TTarget);
        const TSource value = ReadIntegerSource<TSource>(in_source);
        // Exact comparisons: reinterpreting the bits would let UINTEGER 2^31 or SBIGINT -1 pass.
        if (std::cmp_greater(value, std::numeric_limits<TTarget>::max()))
        {
            // For example, 300 into an 8-bit signed target exceeds 127 and is posted here, before
            // anything is stored.
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        // For an unsigned target the minimum is 0, so any negative source value ends here; for a
        // signed 8-bit target, -129 does.
        if (std::cmp_less(value, std::numeric_limits<TTarget>::min()))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        if (nullptr == out_target)
        {
            return;
        }
        // Both limits have been checked, so this cast cannot change the value. The copy from a
        // local also means the target need not be aligned for TTarget.
        const TTarget stored = static_cast<TTarget>(value);
        drovo_memcpy(out_target, sizeof(TTarget), &stored, sizeof(TTarget));
    }

    template <std::int32_t SqlType, std::int32_t CType>
    void
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsSqlIntegerType(SqlType) && IsCIntegerType(CType)>>::operator()(
        const void* in_source, std::int64_t in_sourceLength, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        // Several type codes can share one storage type, so they also share one instantiation of
        // the body.
        ConvertIntegerToInteger<typename SqlIntegerStorage<SqlType>::Type, typename CIntegerStorage<CType>::Type>(
            in_source, in_sourceLength, out_target, io_targetLength, in_listener);
    }

#define DROVO_INSTANTIATE_INT_TO_INT(TS, TT)                                                                           \
    template void ConvertIntegerToInteger<TS, TT>(const void*, std::int64_t, void*, std::int64_t*,                     \
                                                  IConversionListener*);
// One source storage against the eight target storages, 8 to 64 bits in both signednesses. A new
// target width needs a line here, or callers of the bare template in other source files fail to
// link.
#define DROVO_INSTANTIATE_INT_TO_INT_ROW(TS)                                                                           \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::int8_t)                                                                      \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::uint8_t)                                                                     \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::int16_t)                                                                     \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::uint16_t)                                                                    \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::int32_t)                                                                     \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::uint32_t)                                                                    \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::int64_t)                                                                     \
    DROVO_INSTANTIATE_INT_TO_INT(TS, std::uint64_t)
    DROVO_INTEGER_STORAGES(DROVO_INSTANTIATE_INT_TO_INT_ROW)

    // The 88 pairs: every SQL integer type to every C integer type.
#define DROVO_INSTANTIATE_INT_TO_C_INT_ROW(S) DROVO_INSTANTIATE_FOR_C_INTEGERS(S)
    DROVO_SQL_INTEGER_TYPES(DROVO_INSTANTIATE_INT_TO_C_INT_ROW)
}

#undef DROVO_INSTANTIATE_INT_TO_INT
#undef DROVO_INSTANTIATE_INT_TO_INT_ROW
#undef DROVO_INSTANTIATE_INT_TO_C_INT_ROW
