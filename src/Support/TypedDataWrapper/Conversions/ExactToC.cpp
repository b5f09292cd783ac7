/*
 * Converts exact numeric values (SQL NUMERIC and DECIMAL) into C bit, integer, floating-point,
 * numeric-structure and single-field interval targets. The functors at the end are thin: each
 * reads the source as a ZIVExactNumericType, and passes it on to a conversion function chosen at
 * compile time. Those functions write the target length, store the result when there is a target,
 * and then report overflow or lost digits to the listener. No state is shared between conversions;
 * precision and scale come from the functor's own members. The closing macro instantiates the
 * templates, since their bodies are visible only here.
 */
#include "Support/TypedDataWrapper/Conversions/ExactToC.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Tools/bytecopy.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // The fraction field holds at most nine digits (nanoseconds).
        constexpr std::int32_t MAX_FRACTION_DIGITS = 9;
        // The largest nine-digit number, allowed itself because the test against it is strict. It
        // caps an interval's leading field even when the requested leading precision is larger.
        constexpr std::int64_t INTERVAL_FIELD_LIMIT = 999999999;

        // The sign alone gives the direction, so this is meaningful only once a range check has
        // failed. For an 8-bit signed target, 300 reports too large and -300 too small.
        std::int32_t OverflowInfoFor(const ZIVExactNumericType& in_value)
        {
            return in_value.IsNonNegative() ? OVERFLOW_TOO_LARGE : OVERFLOW_TOO_SMALL;
        }

        // Cutting the fraction moves a value toward zero, which is down for positive values and up
        // for negative ones: 2.7 becomes 2 (rounded down), -2.7 becomes -2 (rounded up).
        std::int32_t TruncationInfoFor(const ZIVExactNumericType& in_value)
        {
            return in_value.IsNonNegative() ? TRUNCATION_ROUNDED_DOWN : TRUNCATION_ROUNDED_UP;
        }

        // Maps a C type code to the integer type stored for it. The primary template has no
        // definition, so an integer target without a specialization fails to compile instead of
        // being written with a wrong width.
        template <std::int32_t C>
        struct ExactStorage;
        template <>
        struct ExactStorage<ZIV_C_STINYINT>
        {
            using Type = std::int8_t;
        };
        // The code without explicit signedness is treated as signed, as are SHORT and LONG below.
        template <>
        struct ExactStorage<ZIV_C_TINYINT>
        {
            using Type = std::int8_t;
        };
        template <>
        struct ExactStorage<ZIV_C_UTINYINT>
        {
            using Type = std::uint8_t;
        };
        template <>
        struct ExactStorage<ZIV_C_SSHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct ExactStorage<ZIV_C_SHORT>
        {
            using Type = std::int16_t;
        };
        template <>
        struct ExactStorage<ZIV_C_USHORT>
        {
            using Type = std::uint16_t;
        };
        template <>
        struct ExactStorage<ZIV_C_SLONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct ExactStorage<ZIV_C_LONG>
        {
            using Type = std::int32_t;
        };
        template <>
        struct ExactStorage<ZIV_C_ULONG>
        {
            using Type = std::uint32_t;
        };
        template <>
        struct ExactStorage<ZIV_C_SBIGINT>
        {
            using Type = std::int64_t;
        };
        template <>
        struct ExactStorage<ZIV_C_UBIGINT>
        {
            using Type = std::uint64_t;
        };

        // The first in_digits digits below the point of the magnitude, as an integer (missing
        // digits count as zeros); out_dropped is set when a later digit is not zero.
        std::uint32_t FractionDigits(const ZIVExactNumericType& in_value, std::int32_t in_digits, bool& out_dropped)
        {
            // Set before the early returns, so the caller can rely on it even when the value has
            // no fraction.
            out_dropped = false;
            if (in_value.GetScale() <= 0)
            {
                return 0;
            }
            // Works on the decimal text, so no digit passes through binary floating point.
            // Whatever stands before the point, the sign included, is skipped.
            const std::string text = in_value.ToString(true);
            const std::size_t point = text.find('.');
            if (std::string::npos == point)
            {
                return 0;
            }
            std::uint32_t fraction = 0;
            std::size_t position = point + 1;
            // Each round shifts by one decimal place even after the text has ended, which pads
            // with zeros. With three digits "12.0345" gives 034, that is 34, and "0.5" gives 500.
            // The result fits 32 bits as long as in_digits is at most 9.
            for (std::int32_t i = 0; i < in_digits; ++i, ++position)
            {
                fraction *= 10;
                if (position < text.size())
                {
                    fraction += static_cast<std::uint32_t>(text[position] - '0');
                }
            }
            // Continues at the first digit that was not taken. In "12.0345" cut to three digits
            // the remaining 5 sets the flag; in "12.0340" the remaining 0 loses nothing and does
            // not.
            for (; position < text.size(); ++position)
            {
                if ('0' != text[position])
                {
                    out_dropped = true;
                    break;
                }
            }
            return fraction;
        }

        // Sets the type tag and the matching union member together, because a reader of the
        // structure picks the member by the tag. The other fields are left alone, so the caller
        // must have zeroed the structure. Nothing is carried into a larger unit: 14 months stay 14
        // months.
        void StoreField(SQL_INTERVAL_STRUCT& io_target, std::int32_t in_cType, std::uint32_t in_value)
        {
            switch (in_cType)
            {
                case ZIV_C_INTERVAL_YEAR:
                    io_target.interval_type = SQL_IS_YEAR;
                    io_target.intval.year_month.year = in_value;
                    return;
                case ZIV_C_INTERVAL_MONTH:
                    io_target.interval_type = SQL_IS_MONTH;
                    io_target.intval.year_month.month = in_value;
                    return;
                case ZIV_C_INTERVAL_DAY:
                    io_target.interval_type = SQL_IS_DAY;
                    io_target.intval.day_second.day = in_value;
                    return;
                case ZIV_C_INTERVAL_HOUR:
                    io_target.interval_type = SQL_IS_HOUR;
                    io_target.intval.day_second.hour = in_value;
                    return;
                case ZIV_C_INTERVAL_MINUTE:
                    io_target.interval_type = SQL_IS_MINUTE;
                    io_target.intval.day_second.minute = in_value;
                    return;
                case ZIV_C_INTERVAL_SECOND:
                    io_target.interval_type = SQL_IS_SECOND;
                    io_target.intval.day_second.second = in_value;
                    return;
                default:
                    // Reached only when a target type is routed here without a case above;
                    // multi-field intervals have none.
                    DROVO_ABORT("Not a single-field interval type: %d", static_cast<int>(in_cType));
            }
        }

        // Stores the integer part and posts at most one result. The length is written first, so it
        // is reported for a null target and for a failed conversion too.
        template <typename T>
        void ConvertToInteger(const ZIVExactNumericType& in_value, void* out_target, std::int64_t* io_targetLength,
                              IConversionListener* in_listener)
        {
            *io_targetLength = sizeof(T);
            bool outOfRange = false;
            const T value = GetExactNumericAs<T>(in_value, outOfRange);
            // The store comes before the range check, so on overflow the target still receives the
            // value GetExactNumericAs returned. A caller has to look at the posted result before
            // using it.
            if (nullptr != out_target)
            {
                // A byte copy asks no particular alignment of the caller's buffer.
                drovo_memcpy(out_target, sizeof(T), &value, sizeof(T));
            }
            if (outOfRange)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoFor(in_value)));
                // Overflow ends the conversion here, so a value such as 300.5 for an 8-bit target
                // reports the range error and no truncation besides.
                return;
            }
            if (in_value.HasFractionalPart())
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(in_value)));
            }
        }

        // The source must point to a ZIVExactNumericType object; the cast cannot check this. The
        // reference refers to the caller's object, with no copy made.
        const ZIVExactNumericType& ReadExact(const void* in_source)
        {
            return *static_cast<const ZIVExactNumericType*>(in_source);
        }
    }

    // Returns false exactly when an out-of-range result was posted. The target is written in
    // either case, and digits lost to the precision of float are not reported.
    bool ConvertExactNumericToFloat(const ZIVExactNumericType& in_value, float* out_target,
                                    IConversionListener* in_listener)
    {
        bool outOfRange = false;
        const float value = in_value.GetSingle(outOfRange);
        if (nullptr != out_target)
        {
            *out_target = value;
        }
        if (outOfRange)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoFor(in_value)));
            return false;
        }
        return true;
    }

    // Follows the same contract as the float version: store first, then post and return false when
    // out of range.
    bool ConvertExactNumericToDouble(const ZIVExactNumericType& in_value, double* out_target,
                                     IConversionListener* in_listener)
    {
        bool outOfRange = false;
        const double value = in_value.GetDouble(outOfRange);
        if (nullptr != out_target)
        {
            *out_target = value;
        }
        if (outOfRange)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowInfoFor(in_value)));
            return false;
        }
        return true;
    }

    // Puts the integer part into the one field named by in_cType; only a SECOND interval also
    // keeps a fraction. Both precisions count decimal digits.
    void ConvertExactNumericToInterval(const ZIVExactNumericType& in_value, std::int32_t in_cType,
                                       std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                                       void* out_target, std::int64_t* io_targetLength,
                                       IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        const auto store = [out_target](const SQL_INTERVAL_STRUCT& in_interval)
        {
            if (nullptr != out_target)
            {
                drovo_memcpy(out_target, SQLTOC_INTERVAL_STRUCT_SIZE, &in_interval, SQLTOC_INTERVAL_STRUCT_SIZE);
            }
        };
        SQL_INTERVAL_STRUCT interval;
        // Clears the union members that StoreField does not touch, so the byte copy hands out no
        // indeterminate values.
        std::memset(&interval, 0, sizeof(interval));
        // The fields are unsigned, so the sign is kept apart. It is taken from the whole value,
        // not the integer part: -0.5 seconds has a second field of 0 but still counts as negative.
        interval.interval_sign = in_value.IsNonNegative() ? 0 : 1;

        bool outOfRange = false;
        const std::int32_t value = in_value.GetInt32(outOfRange);
        // Widened to 64 bits first, because the magnitude of the smallest 32-bit integer does not
        // fit in 32 bits.
        const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(value));
        // Three limits apply: the 32-bit range, nine digits, and the requested leading precision.
        // With a leading precision of 2, 99 passes and 123 overflows, since 2 is less than its 3
        // digits.
        if (outOfRange || (INTERVAL_FIELD_LIMIT < magnitude) ||
            (in_leadingPrecision < CountDecimalDigits(static_cast<std::uint64_t>(magnitude))))
        {
            // On overflow the target gets the cleared structure with only the sign set; no type
            // tag or field has been stored yet.
            store(interval);
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowInfoFor(in_value)));
            return;
        }
        StoreField(interval, in_cType, static_cast<std::uint32_t>(magnitude));
        // Only the SECOND interval has somewhere to put a fraction. For the others it is cut, so
        // 3.5 days is stored as 3 and posts a truncation.
        if (ZIV_C_INTERVAL_SECOND != in_cType)
        {
            store(interval);
            if (in_value.HasFractionalPart())
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TruncationInfoFor(in_value)));
            }
            return;
        }
        // A negative precision counts as 0, which keeps no fraction digits but still detects a
        // non-zero one.
        std::int32_t digits = (in_secondsPrecision < 0) ? 0 : in_secondsPrecision;
        if (MAX_FRACTION_DIGITS < digits)
        {
            // Nine digits is also the most that FractionDigits can accumulate in 32 bits without
            // overflowing.
            digits = MAX_FRACTION_DIGITS;
        }
        bool dropped = false;
        interval.intval.day_second.fraction = FractionDigits(in_value, digits, dropped);
        // Stored only now, so that the copy includes the fraction.
        store(interval);
        if (dropped)
        {
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
        }
    }

    // Selects the conversion at compile time. The unnamed parameter is the source length, which is
    // not needed because the source is read as a complete object.
    template <std::int32_t S, std::int32_t C>
    void SqlToCFunctor<S, C, std::enable_if_t<IsExactToCSource(S) && IsExactToCNumberTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        const ZIVExactNumericType& value = ReadExact(in_source);
        if constexpr (ZIV_C_BIT == C)
        {
            *io_targetLength = 1;
            ConvertExactNumericToBitValue(value, static_cast<std::uint8_t*>(out_target), in_listener);
        }
        else if constexpr (ZIV_C_FLOAT == C)
        {
            *io_targetLength = sizeof(float);
            // The returned flag can be dropped, as the listener has already been told of a
            // failure.
            ConvertExactNumericToFloat(value, static_cast<float*>(out_target), in_listener);
        }
        else if constexpr (ZIV_C_DOUBLE == C)
        {
            *io_targetLength = sizeof(double);
            ConvertExactNumericToDouble(value, static_cast<double*>(out_target), in_listener);
        }
        else
        {
            // ExactStorage is named only in this branch, which is discarded for BIT, FLOAT and
            // DOUBLE, so those need no specialization.
            ConvertToInteger<typename ExactStorage<C>::Type>(value, out_target, io_targetLength, in_listener);
        }
    }

    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsExactToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_NUMERIC_STRUCT_SIZE;
        // The functor's precision and scale are passed along with the value, and any result is
        // posted by the called function.
        ConvertExactNumericToSqlNumeric(ReadExact(in_source), static_cast<SQL_NUMERIC_STRUCT*>(out_target), m_precision,
                                        m_scale, in_listener);
    }

    // The length is written by the called function, so this operator does not set it.
    template <std::int32_t S, std::int32_t C>
    void SqlToCFunctor<S, C, std::enable_if_t<IsExactToCSource(S) && IsExactToCIntervalTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        ConvertExactNumericToInterval(ReadExact(in_source), C, m_leadingPrecision, m_secondsPrecision, out_target,
                                      io_targetLength, in_listener);
    }

    // Every pair of the family, instantiated here: a pair missing from this list fails to link.
#define DROVO_EXACT_TO_C_TARGETS(S)                                                                                    \
    template class SqlToCFunctor<S, ZIV_C_BIT>;                                                                        \
    template class SqlToCFunctor<S, ZIV_C_NUMERIC>;                                                                    \
    DROVO_INSTANTIATE_FOR_C_INTEGERS(S)                                                                                \
    template class SqlToCFunctor<S, ZIV_C_FLOAT>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_DOUBLE>;                                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MONTH>;                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY>;                                                               \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_SECOND>;

    // Both SQL types are read through the same value class, so one list of targets serves them
    // both.
    DROVO_EXACT_TO_C_TARGETS(ZIV_SQL_NUMERIC)
    DROVO_EXACT_TO_C_TARGETS(ZIV_SQL_DECIMAL)

#undef DROVO_EXACT_TO_C_TARGETS
}
