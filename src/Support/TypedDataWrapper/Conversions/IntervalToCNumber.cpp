#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCSource.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        template <std::int32_t CType>
        struct IntegerStorage;
        template <>
        struct IntegerStorage<ZIV_C_STINYINT>
        {
            using Type = std::int8_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_UTINYINT>
        {
            using Type = std::uint8_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_TINYINT>
        {
            using Type = std::int8_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_SBIGINT>
        {
            using Type = std::int64_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_UBIGINT>
        {
            using Type = std::uint64_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_SSHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_USHORT>
        {
            using Type = std::uint16_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_SHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_SLONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_ULONG>
        {
            using Type = std::uint32_t;
        };
        template <>
        struct IntegerStorage<ZIV_C_LONG>
        {
            using Type = std::int32_t;
        };

        // The single field of a source, with its fraction when it has one.
        struct SingleField
        {
            std::uint32_t Value = 0;
            std::uint32_t Fraction = 0;
            bool IsNegative = false;
        };

        template <std::int32_t SqlType>
        SingleField ReadSingleField(const void* in_source)
        {
            const auto value = IntervalSource::Read<SqlType>(in_source);
            if constexpr (ZIV_SQL_INTERVAL_SECOND == SqlType)
            {
                return {value.Second, value.Fraction, value.IsNegative};
            }
            else
            {
                return {value.Value, 0, value.IsNegative};
            }
        }

        std::int32_t OverflowBySign(bool in_isNegative)
        {
            return in_isNegative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE;
        }

        std::int32_t TruncationBySign(bool in_isNegative)
        {
            return in_isNegative ? TRUNCATION_ROUNDED_UP : TRUNCATION_ROUNDED_DOWN;
        }

        // Scaled values reach 10^38 (precision 38) and need more than 64 bits.
        using Wide = unsigned __int128;

        Wide Pow10Wide(std::int32_t in_exponent)
        {
            Wide power = 1;
            for (std::int32_t i = 0; i < in_exponent; ++i)
            {
                power *= 10;
            }
            return power;
        }

        void StoreValue(CNumericStruct& out_numeric, Wide in_value)
        {
            for (std::size_t i = 0; i < sizeof(out_numeric.val); ++i)
            {
                out_numeric.val[i] = static_cast<SQLCHAR>(in_value & 0xFF);
                in_value >>= 8;
            }
        }

        // The largest precision the 16 value bytes can always hold.
        constexpr std::int32_t MAX_NUMERIC_PRECISION = 38;
    }

    template <std::int32_t SqlType, std::int32_t CType>
    void SqlToCFunctor<SqlType, CType, std::enable_if_t<IsIntervalToIntegerPair<SqlType, CType>>>::operator()(
        const void* in_source, std::int64_t /*in_sourceLength*/, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        using T = typename IntegerStorage<CType>::Type;
        *io_targetLength = m_capacity;
        // Without a target the value is still checked, so the caller learns of its problems.
        T scratch = 0;
        if (nullptr == out_target)
        {
            out_target = &scratch;
        }
        if (m_capacity < static_cast<std::int64_t>(sizeof(T)))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }

        const SingleField field = ReadSingleField<SqlType>(in_source);
        const std::uint64_t magnitude = field.Value;
        T value = 0;
        if constexpr (std::is_signed_v<T>)
        {
            // The magnitude of the type's minimum is one more than its maximum.
            const std::uint64_t maximum = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
            if (field.IsNegative)
            {
                if (magnitude > maximum + 1)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                    return;
                }
                value = static_cast<T>(-static_cast<std::int64_t>(magnitude));
            }
            else
            {
                if (magnitude > maximum)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
                    return;
                }
                value = static_cast<T>(magnitude);
            }
        }
        else
        {
            if (field.IsNegative)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                return;
            }
            if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
                return;
            }
            value = static_cast<T>(magnitude);
        }
        std::memcpy(out_target, &value, sizeof(T));

        if (0 != field.Fraction)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationBySign(field.IsNegative)));
        }
    }

    template <std::int32_t SqlType>
    void SqlToCFunctor<SqlType, ZIV_C_NUMERIC, std::enable_if_t<IsSingleFieldSqlInterval(SqlType)>>::operator()(
        const void* in_source, std::int64_t /*in_sourceLength*/, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        CNumericStruct scratch;
        if (nullptr == out_target)
        {
            out_target = &scratch;
        }

        const SingleField field = ReadSingleField<SqlType>(in_source);
        const std::int32_t precision = m_targetPrecision;
        const std::int32_t scale = m_targetScale;
        if (CountDecimalDigits(field.Value) > precision - scale)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(field.IsNegative)));
            return;
        }

        CNumericStruct numeric;
        std::memset(&numeric, 0, sizeof(numeric));
        numeric.sign = field.IsNegative ? 0 : 1;

        if constexpr (ZIV_SQL_INTERVAL_SECOND != SqlType)
        {
            numeric.precision = static_cast<SQLCHAR>(m_sourceLeadingPrecision);
            numeric.scale = 0;
            StoreValue(numeric, field.Value);
        }
        else
        {
            numeric.precision = static_cast<SQLCHAR>(precision);
            numeric.scale = static_cast<SQLSCHAR>(scale);
            const std::int32_t boundedScale = std::min(scale, MAX_NUMERIC_PRECISION);
            Wide value = 0;
            bool dropped = false;
            if (boundedScale < 0)
            {
                // A negative scale counts tens: whole seconds below it are dropped.
                const Wide divisor = Pow10Wide(-boundedScale);
                value = field.Value / divisor;
                dropped = (0 != (field.Value % divisor)) || (0 != field.Fraction);
            }
            else if (0 == field.Fraction)
            {
                value = field.Value * Pow10Wide(boundedScale);
            }
            else
            {
                // The fraction's significant digits: e of them count down from the point.
                std::uint32_t significant = field.Fraction;
                std::int32_t trailingZeros = 0;
                while ((significant >= 10) && (0 == significant % 10))
                {
                    significant /= 10;
                    ++trailingZeros;
                }
                const std::int32_t fractionPrecision = m_sourceSecondsPrecision;
                if (trailingZeros + CountDecimalDigits(significant) > fractionPrecision)
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN));
                    return;
                }
                const std::int32_t digits = fractionPrecision - trailingZeros;
                if (digits > boundedScale)
                {
                    value = field.Value * Pow10Wide(boundedScale) + significant / Pow10Wide(digits - boundedScale);
                    dropped = true;
                }
                else
                {
                    value = (field.Value * Pow10Wide(digits) + significant) * Pow10Wide(boundedScale - digits);
                }
            }
            StoreValue(numeric, value);
            if (dropped)
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationBySign(field.IsNegative)));
            }
        }
        std::memcpy(out_target, &numeric, sizeof(numeric));
    }

#define DROVO_INTERVAL_NUMBER_FUNCTORS(S)                                                                              \
    template class SqlToCFunctor<S, ZIV_C_NUMERIC>;                                                                    \
    DROVO_INSTANTIATE_FOR_C_INTEGERS(S)

    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_DAY)
    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_HOUR)
    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_MINUTE)
    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_MONTH)
    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_SECOND)
    DROVO_INTERVAL_NUMBER_FUNCTORS(ZIV_SQL_INTERVAL_YEAR)

#undef DROVO_INTERVAL_NUMBER_FUNCTORS
}
