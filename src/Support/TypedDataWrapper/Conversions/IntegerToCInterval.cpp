/*
 * Turns an SQL integer into an ODBC interval structure whose one field carries the value's
 * magnitude, with the sign held apart. The functor picks the storage type from its SQL type code
 * and hands over to ConvertIntegerToInterval, which reads the source, fills a local structure and
 * copies it to the target in one go. SingleField supplies the interval code and the field to set,
 * so the conversion body is written once for the six interval types. Problems with the value go to
 * the listener and do not stop the copy.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCInterval.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCStorage.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovotools.h"

#include <cstring>

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // The reported length comes from the constant and the copied bytes from sizeof, so the two
        // must agree.
        static_assert(sizeof(SQL_INTERVAL_STRUCT) == SQLTOC_INTERVAL_STRUCT_SIZE, "the ODBC interval structure");

        // The largest value an interval field holds.
        constexpr std::uint64_t MAX_INTERVAL_FIELD = 999999999;

        // The interval code and the one field that a single-field C interval type sets.
        template <std::int32_t CType>
        struct SingleField;
        // The primary template has no definition, so a C type without a specialisation fails to
        // compile. Of returns a reference into the caller's structure, valid only as long as that
        // structure is.
        template <>
        struct SingleField<ZIV_C_INTERVAL_YEAR>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_YEAR;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.year_month.year; }
        };
        // Months are not carried into years: a value of 14 is stored as month 14 with year left at
        // 0.
        template <>
        struct SingleField<ZIV_C_INTERVAL_MONTH>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_MONTH;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.year_month.month; }
        };
        template <>
        struct SingleField<ZIV_C_INTERVAL_DAY>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_DAY;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.day_second.day; }
        };
        // The value is not split into days, so 30 hours stay hour 30 with day 0.
        template <>
        struct SingleField<ZIV_C_INTERVAL_HOUR>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_HOUR;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.day_second.hour; }
        };
        template <>
        struct SingleField<ZIV_C_INTERVAL_MINUTE>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_MINUTE;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.day_second.minute; }
        };
        // Sets whole seconds only; the fraction keeps the 0 it got when the structure was cleared.
        template <>
        struct SingleField<ZIV_C_INTERVAL_SECOND>
        {
            static constexpr SQLINTERVAL CODE = SQL_IS_SECOND;
            static SQLUINTEGER& Of(SQL_INTERVAL_STRUCT& io_interval) { return io_interval.intval.day_second.second; }
        };

        // The branch is chosen at compile time, so an unsigned T never meets a comparison with 0
        // that could not be true.
        template <typename T>
        constexpr bool IsNegative(T in_value)
        {
            if constexpr (std::is_signed_v<T>)
            {
                return in_value < 0;
            }
            else
            {
                return false;
            }
        }

        // Stores the value's magnitude in the leading field and applies the field limit. Returns
        // false, having posted "IntervalFieldOverflow", when the magnitude is above the limit.
        template <typename T>
        bool SetLeadingIntervalField(T in_value, SQLUINTEGER& out_field, IConversionListener* in_listener)
        {
            // These types reach 65535 at most, far below the field limit, so no check is needed.
            if constexpr (std::is_unsigned_v<T> && (sizeof(T) <= 2))
            {
                out_field = in_value;
                return true;
            }
            else if constexpr (std::is_unsigned_v<T>)
            {
                // Nothing is stored: the field could not hold the value anyway.
                if (MAX_INTERVAL_FIELD < in_value)
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
                    return false;
                }
                // The limit check above makes this narrowing lossless, since 999999999 fits in 32
                // bits.
                out_field = static_cast<SQLUINTEGER>(in_value);
                return true;
            }
            else
            {
                // The magnitude in unsigned arithmetic, so that the most negative value has one.
                const std::uint64_t magnitude = IsNegative(in_value) ? (0 - static_cast<std::uint64_t>(in_value))
                                                                     : static_cast<std::uint64_t>(in_value);
                // The field is written before the check, so it holds the low 32 bits of the
                // magnitude even when the result is false: 5000000000 leaves 705032704. Within the
                // limit nothing is lost, and -128 is stored as 128.
                out_field = static_cast<SQLUINTEGER>(magnitude);
                if (MAX_INTERVAL_FIELD < magnitude)
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(
                        IsNegative(in_value) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
                    return false;
                }
                return true;
            }
        }
    }

    // Two limits apply in turn, and at most one of them posts. With a leading precision of 2, the
    // value 123 has too many digits and the field stays 0. With a precision of 10, the value
    // 1000000000 passes the digit count but exceeds 999999999 in SetLeadingIntervalField.
    template <typename T, std::int32_t CType>
    void ConvertIntegerToInterval(const void* in_source, void* out_target, std::int64_t* io_targetLength,
                                  std::uint64_t in_leadingPrecision, IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        const T value = ReadIntegerSource<T>(in_source);
        SQL_INTERVAL_STRUCT interval;
        // Must come before the members are set. It zeroes the fraction, the unused fields and the
        // padding, all of which are copied to the caller below.
        std::memset(&interval, 0, sizeof(interval));
        interval.interval_type = SingleField<CType>::CODE;
        // The field itself is unsigned, so this flag is the only place where the sign survives.
        interval.interval_sign = IsNegative(value) ? 1 : 0;
        if (in_leadingPrecision < CountDecimalDigits(value))
        {
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(IsNegative(value) ? OVERFLOW_TOO_SMALL
                                                                                               : OVERFLOW_TOO_LARGE));
        }
        else
        {
            // The result is not needed here: a failure has already been posted, and the structure
            // is copied out either way.
            SetLeadingIntervalField(value, SingleField<CType>::Of(interval), in_listener);
        }
        if (nullptr != out_target)
        {
            // A byte copy puts no alignment demand on the target. It also runs after an overflow,
            // so the target then has a valid type and sign.
            drovo_memcpy(out_target, sizeof(interval), &interval, sizeof(interval));
        }
    }

    // The source length is ignored because the SQL type alone fixes how many bytes are read. The
    // seconds precision is not passed on, as an integer has no fraction.
    template <std::int32_t SqlType, std::int32_t CType>
    void
    SqlToCFunctor<SqlType, CType, std::enable_if_t<IsSqlIntegerType(SqlType) && IsCSingleFieldIntervalType(CType)>>::
    operator()(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
               std::int64_t* io_targetLength, IConversionListener* in_listener) const
    {
        ConvertIntegerToInterval<typename SqlIntegerStorage<SqlType>::Type, CType>(
            in_source, out_target, io_targetLength, m_leadingPrecision, in_listener);
    }

// The template bodies live in this source file, so other translation units can link only to the
// combinations instantiated here.
#define DROVO_INSTANTIATE_INT_TO_INTERVAL(T, C)                                                                        \
    template void ConvertIntegerToInterval<T, C>(const void*, void*, std::int64_t*, std::uint64_t,                     \
                                                 IConversionListener*);
#define DROVO_INSTANTIATE_INT_TO_INTERVAL_ROW(T)                                                                       \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_DAY)                                                           \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_HOUR)                                                          \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_MINUTE)                                                        \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_MONTH)                                                         \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_SECOND)                                                        \
    DROVO_INSTANTIATE_INT_TO_INTERVAL(T, ZIV_C_INTERVAL_YEAR)
    // Eight storages times six interval types gives 48 function instantiations.
    DROVO_INTEGER_STORAGES(DROVO_INSTANTIATE_INT_TO_INTERVAL_ROW)

    // The 48 pairs: every SQL integer type to every single-field C interval type.
#define DROVO_INSTANTIATE_INT_TO_C_INTERVAL_ROW(S)                                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY>;                                                               \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MONTH>;                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_SECOND>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR>;
    DROVO_SQL_INTEGER_TYPES(DROVO_INSTANTIATE_INT_TO_C_INTERVAL_ROW)
}

#undef DROVO_INSTANTIATE_INT_TO_INTERVAL
#undef DROVO_INSTANTIATE_INT_TO_INTERVAL_ROW
#undef DROVO_INSTANTIATE_INT_TO_C_INTERVAL_ROW
