/*
 * Converts SQL integers to the ODBC C types BIT, NUMERIC, FLOAT and DOUBLE. Each functor maps its
 * SQL type code to a native storage type and passes the source on to a conversion template for
 * that storage. BIT and NUMERIC can fail or lose digits, so they report to the listener and do
 * their full check even without a target, using a scratch value. FLOAT and DOUBLE report nothing
 * and return early when there is no target. The target length is set before any value is checked,
 * so it is valid after a failed conversion too.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCNumber.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCStorage.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/drovotools.h"

#include <sqltypes.h>

namespace Drovo::Support
{
    // The NUMERIC functor reports the constant as the target length, while ToSqlNumericStruct
    // fills the real structure, so the sizes must match.
    static_assert(sizeof(SQL_NUMERIC_STRUCT) == SQLTOC_NUMERIC_STRUCT_SIZE, "the ODBC numeric structure");

    // Accepts 0 and 1 and leaves the target untouched for anything else, so 2 posts "too large"
    // and -1 posts "too small". The caller must supply a target; the functor passes a scratch byte
    // when it has none.
    template <typename T>
    void ConvertIntegerToBit(T in_value, std::uint8_t* out_target, IConversionListener* in_listener)
    {
        if (1 < in_value)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        // Unsigned storages skip this test at compile time, since they have no values below 0.
        if constexpr (std::is_signed_v<T>)
        {
            if (in_value < 0)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                return;
            }
        }
        *out_target = static_cast<std::uint8_t>(in_value);
    }

    // The work is done by ZIVExactNumericType; this function supplies the target and turns the two
    // result flags into posts. Precision and scale are passed through unchecked.
    template <typename T>
    void ConvertIntegerToNumeric(const void* in_source, tagSQL_NUMERIC_STRUCT* out_target, std::int16_t in_precision,
                                 std::int16_t in_scale, IConversionListener* in_listener)
    {
        const ZIVExactNumericType value(ReadIntegerSource<T>(in_source));
        // Kept for later because both posts below choose their code by the sign of the source.
        const bool nonNegative = value.IsNonNegative();
        // A length-only call still converts in full, so that it reports what a real one would.
        SQL_NUMERIC_STRUCT scratch{};
        // The scratch structure lives on this stack frame and is dropped on return, so a null
        // target gets the posts but no data.
        SQL_NUMERIC_STRUCT* target = (nullptr == out_target) ? &scratch : out_target;
        bool outOfRange = false;
        bool truncated = false;
        value.ToSqlNumericStruct(*target, in_precision, in_scale, outOfRange, truncated);
        // Out of range takes precedence: the return keeps a truncation from being posted as well.
        if (outOfRange)
        {
            in_listener->Post(
                ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(nonNegative ? OVERFLOW_TOO_LARGE : OVERFLOW_TOO_SMALL));
            return;
        }
        if (truncated)
        {
            // Dropping digits moves a value towards zero, which is down for a positive one and up
            // for a negative one. At scale -2, 1250 loses its 50 and becomes 1200, while -1250
            // becomes -1200, which is larger.
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(nonNegative ? TRUNCATION_ROUNDED_DOWN
                                                                                       : TRUNCATION_ROUNDED_UP));
        }
    }

    // The compiler's integer-to-floating conversions round to nearest, ties to even, unsigned
    // 64-bit values included.
    template <typename T>
    void ConvertIntegerToFloat(const void* in_source, void* out_target, std::int64_t* io_targetLength)
    {
        *io_targetLength = sizeof(float);
        // The length is already set, so a length-only call ends here without reading the source.
        if (nullptr == out_target)
        {
            return;
        }
        // A float has 24 significant bits, so larger integers may change: 16777217 becomes
        // 16777216, and nothing is posted.
        const float value = static_cast<float>(ReadIntegerSource<T>(in_source));
        // Copied as bytes because the target may not be aligned for a float.
        drovo_memcpy(out_target, sizeof(float), &value, sizeof(float));
    }

    template <typename T>
    void ConvertIntegerToDouble(const void* in_source, void* out_target, std::int64_t* io_targetLength)
    {
        *io_targetLength = sizeof(double);
        if (nullptr == out_target)
        {
            return;
        }
        // Integers of up to 32 bits convert exactly. A 64-bit value may not: 9007199254740993
        // becomes 9007199254740992.
        const double value = static_cast<double>(ReadIntegerSource<T>(in_source));
        drovo_memcpy(out_target, sizeof(double), &value, sizeof(double));
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_BIT, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t /* in_sourceLength */, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = 1;
        // The range check comes first: a length-only call still reports a value that is not a bit.
        std::uint8_t scratch = 0;
        // ConvertIntegerToBit writes through its target without a null test, so a length-only call
        // needs this stand-by byte.
        std::uint8_t* target = (nullptr == out_target) ? &scratch : static_cast<std::uint8_t*>(out_target);
        ConvertIntegerToBit(ReadIntegerSource<typename SqlIntegerStorage<SqlType>::Type>(in_source), target,
                            in_listener);
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_NUMERIC, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t /* in_sourceLength */, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener) const
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        // Precision and scale come from the functor's construction, so one functor can serve many
        // values of the same target.
        ConvertIntegerToNumeric<typename SqlIntegerStorage<SqlType>::Type>(
            in_source, static_cast<tagSQL_NUMERIC_STRUCT*>(out_target), m_precision, m_scale, in_listener);
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_FLOAT, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t /* in_sourceLength */, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* /* in_listener */) const
    {
        ConvertIntegerToFloat<typename SqlIntegerStorage<SqlType>::Type>(in_source, out_target, io_targetLength);
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_DOUBLE, std::enable_if_t<IsSqlIntegerType(SqlType)>>::operator()(
        const void* in_source, std::int64_t /* in_sourceLength */, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* /* in_listener */) const
    {
        ConvertIntegerToDouble<typename SqlIntegerStorage<SqlType>::Type>(in_source, out_target, io_targetLength);
    }

// Emits the four conversion templates for one storage type. Their bodies are in this source file,
// so a storage left out here would fail to link elsewhere.
#define DROVO_INSTANTIATE_INT_TO_NUMBER(T)                                                                             \
    template void ConvertIntegerToBit<T>(T, std::uint8_t*, IConversionListener*);                                      \
    template void ConvertIntegerToNumeric<T>(const void*, tagSQL_NUMERIC_STRUCT*, std::int16_t, std::int16_t,          \
                                             IConversionListener*);                                                    \
    template void ConvertIntegerToFloat<T>(const void*, void*, std::int64_t*);                                         \
    template void ConvertIntegerToDouble<T>(const void*, void*, std::int64_t*);
    DROVO_INTEGER_STORAGES(DROVO_INSTANTIATE_INT_TO_NUMBER)

    // The 32 pairs: every SQL integer type to C BIT, NUMERIC, FLOAT and DOUBLE.
#define DROVO_INSTANTIATE_INT_TO_NUMBER_ROW(S)                                                                         \
    template class SqlToCFunctor<S, ZIV_C_BIT>;                                                                        \
    template class SqlToCFunctor<S, ZIV_C_NUMERIC>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_FLOAT>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_DOUBLE>;
    DROVO_SQL_INTEGER_TYPES(DROVO_INSTANTIATE_INT_TO_NUMBER_ROW)
}

#undef DROVO_INSTANTIATE_INT_TO_NUMBER
#undef DROVO_INSTANTIATE_INT_TO_NUMBER_ROW
