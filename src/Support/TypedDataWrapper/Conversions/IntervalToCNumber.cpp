/*
 * Converts intervals with a single field into C integers and into the ODBC numeric structure. Both
 * operators read the source into the same small form of magnitude, fraction and sign, check the
 * magnitude against the target, and write only once the value is known to fit. A value out of
 * range is posted and leaves the target untouched, while a lost fraction is posted and the
 * shortened value is still delivered. Only the seconds source can carry a fraction, so only it
 * needs the exact decimal arithmetic in the numeric operator.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCSource.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        // Left undefined on purpose of the mapping: a C type without a specialization below fails
        // to compile instead of getting a storage type of the wrong size.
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
        // The C types that do not name a sign (TINYINT, SHORT, LONG) share the storage of their
        // signed forms. The LONG types are 32 bits wide whatever the platform's own long is.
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
            // Magnitude only; the sign is kept in IsNegative, so range checks must look at both.
            std::uint32_t Value = 0;
            // The fraction digits as an integer, meaningful only together with the source's
            // seconds precision: 5 at precision 2 is .05, not .5.
            std::uint32_t Fraction = 0;
            bool IsNegative = false;
        };

        template <std::int32_t SqlType>
        SingleField ReadSingleField(const void* in_source)
        {
            const auto value = IntervalSource::Read<SqlType>(in_source);
            // The choice must be made at compile time, because the seconds value has Second and
            // Fraction members where the others have Value.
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

        // The fraction is cut from the magnitude, so -3.5 becomes -3, which is higher, and 3.5
        // becomes 3, which is lower.
        std::int32_t TruncationBySign(bool in_isNegative)
        {
            return in_isNegative ? TRUNCATION_ROUNDED_UP : TRUNCATION_ROUNDED_DOWN;
        }

        // The 16 value bytes of the structure, least significant first.
        using Wide = unsigned __int128;

        // Shifting makes the byte order independent of the host: 300 is stored as 44, 1 and then
        // zeros. The loop fills the whole array, so no earlier bytes remain.
        void StoreValue(CNumericStruct& out_numeric, Wide in_value)
        {
            for (std::size_t i = 0; i < sizeof(out_numeric.val); ++i)
            {
                out_numeric.val[i] = static_cast<SQLCHAR>(in_value & 0xFF);
                in_value >>= 8;
            }
        }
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
        // This applies to a null target as well, since the capacity belongs to the functor. The
        // length has already been set to that capacity by then.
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
                // For an 8-bit target the maximum is 127, so -128 passes and -129 is posted. The
                // sum is done in unsigned 64-bit arithmetic and cannot wrap even for the widest
                // signed target.
                if (magnitude > maximum + 1)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                    return;
                }
                // Negating in 64 bits is what makes the type's minimum reachable: 128 becomes -128
                // before it is narrowed to 8 bits.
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
            // The sign flag alone decides here, so a negative value is refused for an unsigned
            // target whatever its magnitude.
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
        // Copying bytes puts no alignment demand on the caller's buffer. Exactly sizeof(T) bytes
        // are written, even when the capacity is larger.
        std::memcpy(out_target, &value, sizeof(T));

        // Reached only after the whole part was stored, so an out-of-range value never posts a
        // truncation in addition.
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
        // The digits left of the decimal point are the precision less the scale: with precision 5
        // and scale 2, 999 passes and 1000 is out of range.
        if (CountDecimalDigits(field.Value) > precision - scale)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(field.IsNegative)));
            return;
        }

        // Built in a local structure and copied at the end, so the early returns below leave the
        // target as it was.
        CNumericStruct numeric;
        std::memset(&numeric, 0, sizeof(numeric));
        numeric.sign = field.IsNegative ? 0 : 1;

        if constexpr (ZIV_SQL_INTERVAL_SECOND != SqlType)
        {
            // Without seconds the structure describes the source's own whole number, with its
            // leading precision and scale 0. The target's precision and scale serve only the digit
            // check above.
            numeric.precision = static_cast<SQLCHAR>(m_sourceLeadingPrecision);
            numeric.scale = 0;
            StoreValue(numeric, field.Value);
        }
        else
        {
            const std::int16_t fractionPrecision = m_sourceSecondsPrecision;
            // With seconds precision 2 a fraction of 123 has no valid place value and is refused.
            // A zero fraction skips the test, so it passes at any precision.
            if ((0 != field.Fraction) && (CountDecimalDigits(field.Fraction) > fractionPrecision))
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN));
                return;
            }
            // The seconds at the source's scale, moved to the target's in the exact type: no power
            // of ten is capped, and a value the structure's 16 bytes cannot hold at that scale is
            // out of range rather than stored at another scale than the structure says.
            const ZIVExactNumericType seconds =
                ZIVExactNumericType(std::uint64_t{field.Value}, std::int16_t{0}, std::int16_t{1}) +
                ZIVExactNumericType(std::uint64_t{field.Fraction}, fractionPrecision, std::int16_t{1});
            bool outOfRange = false;
            bool dropped = false;
            // The two flags report separate outcomes: outOfRange ends the call without a write,
            // while dropped still delivers the value. For example, 7 with fraction 5 at precision
            // 2 is 7.05, which a target scale of 1 cannot hold exactly.
            seconds.ToSqlNumericStruct(numeric, static_cast<std::int16_t>(precision), static_cast<std::int16_t>(scale),
                                       outOfRange, dropped);
            if (outOfRange)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(field.IsNegative)));
                return;
            }
            // The exact value was built from magnitudes with a positive sign, so the real sign has
            // to be set after the conversion has filled the structure.
            numeric.sign = field.IsNegative ? 0 : 1;
            if (dropped)
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationBySign(field.IsNegative)));
            }
        }
        std::memcpy(out_target, &numeric, sizeof(numeric));
    }

// Each integer type instantiated through this macro needs an IntegerStorage mapping above.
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
