// SQL_C_INTERVAL_* parameters. The application's SQL_INTERVAL_STRUCT becomes interval text (the
// value part of an interval literal), a number (single-field kinds only), or an interval of its own
// class re-expressed in the target's fields. Only the fields of the bound kind are read; a sign of
// 1 is negative, any other value positive; the structure's type field is never trusted.
//
// Problems are posted, never thrown: a field outside its range or a value the target's fields
// cannot hold is an interval field overflow (22015), a leading field longer than the leading
// precision likewise, a number outside the target's range is out of range (22003), text longer
// than the column is a right truncation (22001), and seconds whose fraction an integer column drops
// are a fractional truncation (01S07).
#include "Support/Exceptions/SupportException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlNumberTargets.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <sqltypes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace Drovo::Support
{
    // What every body of the thirteen rows shares.
    namespace CIntervalSource
    {
        // Day-time units count 0 day, 1 hour, 2 minute, 3 second; year-month units 0 year, 1 month.
        inline constexpr std::int32_t SECOND_UNIT = 3;

        // The fields of an interval kind: its class and its first and last unit.
        struct Shape
        {
            bool m_isYearMonth;
            std::int32_t m_first;
            std::int32_t m_last;

            constexpr bool HasSeconds() const { return !m_isYearMonth && (SECOND_UNIT == m_last); }
            constexpr bool IsSingleField() const { return m_first == m_last; }
        };

        // In the order of the type codes, which the C and the SQL interval kinds share.
        inline constexpr std::array<Shape, 13> SHAPES = {{
            {false, 0, 0}, // DAY
            {false, 0, 1}, // DAY TO HOUR
            {false, 0, 2}, // DAY TO MINUTE
            {false, 0, 3}, // DAY TO SECOND
            {false, 1, 1}, // HOUR
            {false, 1, 2}, // HOUR TO MINUTE
            {false, 1, 3}, // HOUR TO SECOND
            {false, 2, 2}, // MINUTE
            {false, 2, 3}, // MINUTE TO SECOND
            {true, 1, 1},  // MONTH
            {false, 3, 3}, // SECOND
            {true, 0, 0},  // YEAR
            {true, 0, 1},  // YEAR TO MONTH
        }};

        constexpr bool IsIntervalCType(std::int32_t in_cType)
        {
            return (ZIV_C_INTERVAL_DAY <= in_cType) && (in_cType <= ZIV_C_INTERVAL_YEAR_TO_MONTH);
        }

        constexpr bool IsIntervalSqlType(std::int32_t in_sqlType)
        {
            return (ZIV_SQL_INTERVAL_DAY <= in_sqlType) && (in_sqlType <= ZIV_SQL_INTERVAL_YEAR_TO_MONTH);
        }

        constexpr Shape ShapeOfC(std::int32_t in_cType)
        {
            return SHAPES[static_cast<std::size_t>(in_cType - ZIV_C_INTERVAL_DAY)];
        }

        constexpr Shape ShapeOfSql(std::int32_t in_sqlType)
        {
            return SHAPES[static_cast<std::size_t>(in_sqlType - ZIV_SQL_INTERVAL_DAY)];
        }

        constexpr bool IsSingleFieldIntervalCType(std::int32_t in_cType)
        {
            return IsIntervalCType(in_cType) && ShapeOfC(in_cType).IsSingleField();
        }

        // The largest value of any interval field and of the fraction.
        inline constexpr std::uint32_t MAX_FIELD = 999999999;
        inline constexpr std::uint32_t MAX_LEADING_PRECISION = 9;
        inline constexpr std::int16_t MAX_FRACTION_DIGITS = 9;

        // The application's value: its fields by unit, the fraction of its seconds, its sign.
        struct Value
        {
            std::array<std::uint32_t, 4> m_fields{};
            std::uint32_t m_fraction = 0;
            bool m_isNegative = false;
        };

        Value Read(const void* in_source, Shape in_shape);

        // A leading precision of 0 sets no limit below the nine digits a field holds.
        constexpr std::uint32_t EffectiveLeadingPrecision(std::uint64_t in_precision)
        {
            return ((0 == in_precision) || (MAX_LEADING_PRECISION < in_precision))
                       ? MAX_LEADING_PRECISION
                       : static_cast<std::uint32_t>(in_precision);
        }

        constexpr std::int16_t EffectiveFractionDigits(std::int16_t in_precision)
        {
            return std::clamp<std::int16_t>(in_precision, 0, MAX_FRACTION_DIGITS);
        }

        // Characters of the longest text of a kind with a terminator: sign, the leading field,
        // three for each further field, and the point and fraction digits where there are some.
        constexpr std::uint64_t GetIntervalTextBufferLength(Shape in_shape, std::uint32_t in_leadingPrecision,
                                                            std::int16_t in_fractionDigits)
        {
            const bool hasFraction = in_shape.HasSeconds() && (0 != in_fractionDigits);
            return 1 + std::uint64_t{in_leadingPrecision} +
                   3 * static_cast<std::uint64_t>(in_shape.m_last - in_shape.m_first) +
                   (hasFraction ? static_cast<std::uint64_t>(in_fractionDigits) + 1 : 0) + 1;
        }

        // Room for the longest text of any kind.
        inline constexpr std::int32_t TEXT_ROOM = 32;

        // The text of the source value, for the character targets of one kind.
        class IntervalText
        {
        public:
            IntervalText(Shape in_shape, const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target,
                         std::int64_t in_unitWidth)
                : m_shape(in_shape),
                  m_leadingPrecision(EffectiveLeadingPrecision(in_source.GetLengthOrIntervalPrecision())),
                  m_fractionDigits(EffectiveFractionDigits(in_source.GetPrecision())),
                  m_capacity(in_unitWidth *
                             static_cast<std::int64_t>(CToSqlTextCapacity(
                                 in_target.GetLengthOrIntervalPrecision(),
                                 GetIntervalTextBufferLength(in_shape, m_leadingPrecision, m_fractionDigits))))
            {
            }

            void ApplyConversionFlags(IConversionFlagsSource& in_flags) { m_pad = in_flags.PadLeadingIntervalField(); }

            std::int64_t GetPresetLength() const { return m_capacity; }

            // Writes the text into out_text (TEXT_ROOM characters, no terminator) and returns its
            // length, or -1 after posting why the value has no text.
            std::int32_t Render(const void* in_source, char* out_text, IConversionListener* in_listener) const;

        private:
            Shape m_shape;
            std::uint32_t m_leadingPrecision;
            std::int16_t m_fractionDigits;
            std::int64_t m_capacity;
            bool m_pad = false;
        };

        // The target's fields by unit, after re-expressing a value in them.
        struct Fields
        {
            std::array<std::uint32_t, 4> m_fields{};
            std::uint32_t m_fraction = 0;
            bool m_isNegative = false;
        };

        // in_value in the fields of in_target; every part the target cannot hold is posted as an
        // interval field overflow. Precisions are effective ones.
        Fields Reshape(const Value& in_value, Shape in_source, Shape in_target, std::int16_t in_sourceFraction,
                       std::int16_t in_targetFraction, std::uint32_t in_leadingPrecision,
                       IConversionListener* in_listener);

        // The fields of a target's value type by unit (null where it has none).
        template <typename Value>
        using FieldLayout = std::array<std::uint32_t Value::*, 4>;

        template <std::int32_t SqlType>
        constexpr auto TargetLayout()
        {
            if constexpr (IsWholeSingleFieldIntervalSqlType(SqlType))
            {
                FieldLayout<ZIVSingleFieldInterval> layout{};
                layout[static_cast<std::size_t>(ShapeOfSql(SqlType).m_first)] = &ZIVSingleFieldInterval::Value;
                return layout;
            }
            else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_HOUR == SqlType)
            {
                using V = ZIVDayHourInterval;
                return FieldLayout<V>{&V::Day, &V::Hour, nullptr, nullptr};
            }
            else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_MINUTE == SqlType)
            {
                using V = ZIVDayMinuteInterval;
                return FieldLayout<V>{&V::Day, &V::Hour, &V::Minute, nullptr};
            }
            else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_SECOND == SqlType)
            {
                using V = ZIVDaySecondInterval;
                return FieldLayout<V>{&V::Day, &V::Hour, &V::Minute, &V::Second};
            }
            else if constexpr (ZIV_SQL_INTERVAL_HOUR_TO_MINUTE == SqlType)
            {
                using V = ZIVHourMinuteInterval;
                return FieldLayout<V>{nullptr, &V::Hour, &V::Minute, nullptr};
            }
            else if constexpr (ZIV_SQL_INTERVAL_HOUR_TO_SECOND == SqlType)
            {
                using V = ZIVHourSecondInterval;
                return FieldLayout<V>{nullptr, &V::Hour, &V::Minute, &V::Second};
            }
            else if constexpr (ZIV_SQL_INTERVAL_MINUTE_TO_SECOND == SqlType)
            {
                using V = ZIVMinuteSecondInterval;
                return FieldLayout<V>{nullptr, nullptr, &V::Minute, &V::Second};
            }
            else if constexpr (ZIV_SQL_INTERVAL_SECOND == SqlType)
            {
                using V = ZIVSecondInterval;
                return FieldLayout<V>{nullptr, nullptr, nullptr, &V::Second};
            }
            else
            {
                static_assert(ZIV_SQL_INTERVAL_YEAR_TO_MONTH == SqlType);
                using V = ZIVYearMonthInterval;
                return FieldLayout<V>{&V::Year, &V::Month, nullptr, nullptr};
            }
        }

        template <typename Value>
        Value LayoutValue(FieldLayout<Value>);

        // Writes the fields as they are: a value refused for an overflow is still written whole,
        // so the validating constructors of the value types are not used.
        template <std::int32_t SqlType>
        void StoreInterval(const Fields& in_fields, void* out_target)
        {
            constexpr auto LAYOUT = TargetLayout<SqlType>();
            decltype(LayoutValue(LAYOUT)) value;
            for (std::size_t unit = 0; unit < LAYOUT.size(); ++unit)
            {
                if (nullptr != LAYOUT[unit])
                {
                    value.*LAYOUT[unit] = in_fields.m_fields[unit];
                }
            }
            if constexpr (requires { value.Fraction; })
            {
                value.Fraction = in_fields.m_fraction;
            }
            value.IsNegative = in_fields.m_isNegative;
            *static_cast<decltype(value)*>(out_target) = value;
        }
    }

    namespace
    {
        using namespace CIntervalSource;

        // Seconds in each day-time unit, months in each year-month unit.
        constexpr std::array<std::uint64_t, 4> DAY_TIME_FACTORS = {86400, 3600, 60, 1};
        constexpr std::array<std::uint64_t, 4> YEAR_MONTH_FACTORS = {12, 1, 0, 0};

        std::uint64_t FactorOf(const Shape& in_shape, std::int32_t in_unit)
        {
            const auto unit = static_cast<std::size_t>(in_unit);
            return in_shape.m_isYearMonth ? YEAR_MONTH_FACTORS[unit] : DAY_TIME_FACTORS[unit];
        }

        // The largest value of a trailing field of a unit.
        std::uint32_t TrailingLimit(const Shape& in_shape, std::int32_t in_unit)
        {
            if (in_shape.m_isYearMonth)
            {
                return 11;
            }
            return (1 == in_unit) ? 23 : 59;
        }

        // Writes in_value's digits at out_text and returns the character after them.
        char* WriteDigits(std::uint32_t in_value, std::int32_t in_digits, char* out_text)
        {
            for (std::int32_t i = in_digits - 1; i >= 0; --i)
            {
                out_text[i] = static_cast<char>('0' + (in_value % 10));
                in_value /= 10;
            }
            return out_text + in_digits;
        }

        // The fraction at the target's precision, or 0 after posting an overflow when digits that
        // are not zero would be lost or the source precision cannot hold it.
        std::uint32_t RescaleFraction(std::uint32_t in_fraction, std::int16_t in_sourceDigits,
                                      std::int16_t in_targetDigits, IConversionListener* in_listener)
        {
            if (0 == in_fraction)
            {
                return 0;
            }
            // A fraction with more digits than its precision gives is no value of that precision.
            if ((0 == in_sourceDigits) || (CountDecimalDigits(in_fraction) > in_sourceDigits) || (0 == in_targetDigits))
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
                return 0;
            }
            if (in_sourceDigits > in_targetDigits)
            {
                const std::uint64_t divisor = drovo_pow10(static_cast<std::int32_t>(in_sourceDigits - in_targetDigits));
                if (0 != in_fraction % divisor)
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
                    return 0;
                }
                return static_cast<std::uint32_t>(in_fraction / divisor);
            }
            // At most nine digits at either precision: the product stays below 10^9.
            return static_cast<std::uint32_t>(
                in_fraction * drovo_pow10(static_cast<std::int32_t>(in_targetDigits - in_sourceDigits)));
        }
    }

    namespace CIntervalSource
    {
        Value Read(const void* in_source, Shape in_shape)
        {
            const SQL_INTERVAL_STRUCT interval = ReadCValue<SQL_INTERVAL_STRUCT>(in_source);
            Value value;
            value.m_isNegative = (1 == interval.interval_sign);
            std::array<std::uint32_t, 4> all{};
            if (in_shape.m_isYearMonth)
            {
                all = {interval.intval.year_month.year, interval.intval.year_month.month, 0, 0};
            }
            else
            {
                const SQL_DAY_SECOND_STRUCT& daySecond = interval.intval.day_second;
                all = {daySecond.day, daySecond.hour, daySecond.minute, daySecond.second};
                if (in_shape.HasSeconds())
                {
                    value.m_fraction = daySecond.fraction;
                }
            }
            for (std::int32_t unit = in_shape.m_first; unit <= in_shape.m_last; ++unit)
            {
                value.m_fields[static_cast<std::size_t>(unit)] = all[static_cast<std::size_t>(unit)];
            }
            return value;
        }

        std::int32_t IntervalText::Render(const void* in_source, char* out_text, IConversionListener* in_listener) const
        {
            const Value value = Read(in_source, m_shape);
            const std::uint32_t leading = value.m_fields[static_cast<std::size_t>(m_shape.m_first)];
            bool isValid = (leading <= MAX_FIELD) && (!m_shape.HasSeconds() || (value.m_fraction <= MAX_FIELD));
            for (std::int32_t unit = m_shape.m_first + 1; unit <= m_shape.m_last; ++unit)
            {
                isValid = isValid && (value.m_fields[static_cast<std::size_t>(unit)] <= TrailingLimit(m_shape, unit));
            }
            if (!isValid)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
                return -1;
            }
            const std::int32_t leadingDigits = CountDecimalDigits(leading);
            if (static_cast<std::uint32_t>(leadingDigits) > m_leadingPrecision)
            {
                in_listener->Post(ConversionResult::MAKE_INVALID_LEADING_PRECISION());
                return -1;
            }
            char* next = out_text;
            if (value.m_isNegative)
            {
                *next++ = '-';
            }
            if (m_pad)
            {
                next = std::fill_n(next, static_cast<std::int32_t>(m_leadingPrecision) - leadingDigits, '0');
            }
            next = WriteDigits(leading, leadingDigits, next);
            for (std::int32_t unit = m_shape.m_first + 1; unit <= m_shape.m_last; ++unit)
            {
                *next++ = m_shape.m_isYearMonth ? '-' : (((0 == m_shape.m_first) && (1 == unit)) ? ' ' : ':');
                next = WriteDigits(value.m_fields[static_cast<std::size_t>(unit)], 2, next);
            }
            if (m_shape.HasSeconds() && (0 < m_fractionDigits))
            {
                *next++ = '.';
                if ((0 != value.m_fraction) && (CountDecimalDigits(value.m_fraction) > m_fractionDigits))
                {
                    // The text carries on with a zero fraction; the value is still refused.
                    in_listener->Post(ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
                    next = std::fill_n(next, m_fractionDigits, '0');
                }
                else
                {
                    next = WriteDigits(value.m_fraction, m_fractionDigits, next);
                }
            }
            return static_cast<std::int32_t>(next - out_text);
        }

        Fields Reshape(const Value& in_value, Shape in_source, Shape in_target, std::int16_t in_sourceFraction,
                       std::int16_t in_targetFraction, std::uint32_t in_leadingPrecision,
                       IConversionListener* in_listener)
        {
            Fields target;
            target.m_isNegative = in_value.m_isNegative;
            const auto field = [&](std::int32_t in_unit)
            {
                return in_value.m_fields[static_cast<std::size_t>(in_unit)];
            };
            // A trailing field out of its range (an hour of 30 in a DAY TO HOUR value) is no
            // interval; it is refused as its text would be, not carried into the target.
            bool overflows = in_source.HasSeconds() && (in_value.m_fraction > MAX_FIELD);
            for (std::int32_t u = in_source.m_first + 1; u <= in_source.m_last; ++u)
            {
                overflows = overflows || (field(u) > TrailingLimit(in_source, u));
            }
            auto& out = target.m_fields;
            const auto targetFirst = static_cast<std::size_t>(in_target.m_first);
            // The last source unit already taken into the target's leading field.
            std::int32_t consumed = in_source.m_first;
            if (in_target.m_first == in_source.m_first)
            {
                out[targetFirst] = field(in_source.m_first);
            }
            else if (in_target.m_first > in_source.m_first)
            {
                // A finer leading unit: every source field down to it, in that unit.
                consumed = std::min(in_target.m_first, in_source.m_last);
                const std::uint64_t unit = FactorOf(in_target, in_target.m_first);
                std::uint64_t sum = 0;
                for (std::int32_t u = in_source.m_first; u <= consumed; ++u)
                {
                    sum += static_cast<std::uint64_t>(field(u)) * (FactorOf(in_source, u) / unit);
                }
                if ((sum > std::numeric_limits<std::uint32_t>::max()) ||
                    (CountDecimalDigits(sum) > in_leadingPrecision))
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
                    sum = 0;
                }
                out[targetFirst] = static_cast<std::uint32_t>(sum);
            }
            else
            {
                // A coarser leading unit: the quotient leads, the rest goes to the target's fields
                // down to the source's leading unit, largest first.
                const std::uint64_t sourceUnit = FactorOf(in_source, in_source.m_first);
                std::uint64_t rest = field(in_source.m_first);
                out[targetFirst] =
                    static_cast<std::uint32_t>(rest / (FactorOf(in_target, in_target.m_first) / sourceUnit));
                rest %= FactorOf(in_target, in_target.m_first) / sourceUnit;
                for (std::int32_t u = in_target.m_first + 1; u <= std::min(in_target.m_last, in_source.m_first); ++u)
                {
                    const std::uint64_t ratio = FactorOf(in_target, u) / sourceUnit;
                    out[static_cast<std::size_t>(u)] = static_cast<std::uint32_t>(rest / ratio);
                    rest %= ratio;
                }
                overflows = overflows || (0 != rest);
            }
            // The source's trailing fields: kept where the target has them, otherwise they must be 0.
            for (std::int32_t u = consumed + 1; u <= in_source.m_last; ++u)
            {
                if (u <= in_target.m_last)
                {
                    out[static_cast<std::size_t>(u)] = field(u);
                }
                else
                {
                    overflows = overflows || (0 != field(u));
                }
            }
            if (in_source.HasSeconds() && in_target.HasSeconds())
            {
                target.m_fraction =
                    RescaleFraction(in_value.m_fraction, in_sourceFraction, in_targetFraction, in_listener);
            }
            else if (in_source.HasSeconds())
            {
                overflows = overflows || (0 != in_value.m_fraction);
            }
            if (overflows)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
            }
            return target;
        }
    }

    namespace
    {
        // Character targets: the text, whole or not at all; wide text in the target's encoding.
        class IntervalToText : public IntervalText
        {
        public:
            IntervalToText(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                           const SqlTypeMetadata& in_target)
                : IntervalText(ShapeOfC(in_cell.m_cType), in_source, in_target, UnitOf(in_cell, in_target)),
                  m_isWide(IsWideCharacterSqlType(in_cell.m_sqlType)), m_encoding(in_target.GetEncoding()),
                  m_unit(UnitOf(in_cell, in_target))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                char text[TEXT_ROOM];
                const std::int32_t length = Render(in_source, text, in_listener);
                if (length < 0)
                {
                    return;
                }
                if (!m_isWide)
                {
                    if (length > *io_targetLength)
                    {
                        in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
                        return;
                    }
                    std::memcpy(out_target, text, static_cast<std::size_t>(length));
                    *io_targetLength = length;
                    return;
                }
                const std::int64_t bytes = m_unit * length;
                if ((bytes > *io_targetLength) || !WriteAsciiAsCodeUnits(text, length, out_target, bytes, m_encoding))
                {
                    in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
                    return;
                }
                *io_targetLength = bytes;
            }

        private:
            // Bytes of one character of the target.
            static std::int64_t UnitOf(const CToSqlCell& in_cell, const SqlTypeMetadata& in_target)
            {
                return IsWideCharacterSqlType(in_cell.m_sqlType)
                           ? EncodingInfo::GetNumBytesInCodeUnit(in_target.GetEncoding())
                           : 1;
            }

            bool m_isWide;
            EncodingType m_encoding;
            std::int64_t m_unit;
        };

        // Integer targets: the one field with its sign. A fraction of seconds the column drops is
        // reported, as it is for the other number sources.
        class IntervalToInteger : public CToSqlFixedSizeTarget
        {
        public:
            IntervalToInteger(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_shape(ShapeOfC(in_cell.m_cType)),
                  m_target(GetCToSqlIntegerTarget(in_cell.m_sqlType))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const Value value = Read(in_source, m_shape);
                const std::uint64_t field = value.m_fields[static_cast<std::size_t>(m_shape.m_first)];
                *io_targetLength = m_target.m_size;
                std::uint64_t bits = 0;
                if (value.m_isNegative)
                {
                    // An unsigned column takes no negative interval, not even a negative zero.
                    if (!m_target.IsSigned() || (field > m_target.m_max + 1))
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                        return;
                    }
                    bits = static_cast<std::uint64_t>(-static_cast<std::int64_t>(field));
                }
                else
                {
                    if (field > m_target.m_max)
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                        return;
                    }
                    bits = field;
                }
                StoreCToSqlInteger(bits, m_target, out_target);
                if (0 != value.m_fraction)
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(value.m_isNegative ? 0 : 1));
                }
            }

        private:
            Shape m_shape;
            CToSqlIntegerTarget m_target;
        };

        // NUMERIC and DECIMAL from a single field other than seconds: the whole number at the
        // column's scale, when its digits fit in front of the point.
        class FieldToExact : public CToSqlFixedSizeTarget
        {
        public:
            FieldToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_shape(ShapeOfC(in_cell.m_cType)), m_target(in_target)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const Value value = Read(in_source, m_shape);
                *io_targetLength = sizeof(ZIVExactNumericType);
                ZIVExactNumericType number(std::uint64_t{value.m_fields[static_cast<std::size_t>(m_shape.m_first)]}, 0,
                                           static_cast<std::int16_t>(value.m_isNegative ? -1 : 1));
                m_target.Store(number, out_target, in_listener);
            }

        private:
            Shape m_shape;
            CToSqlExactTarget m_target;
        };

        // NUMERIC and DECIMAL from seconds: seconds and fraction at the column's scale. Fraction
        // digits the scale would drop, or more whole digits than the precision leaves, are out of
        // range.
        class SecondToExact : public CToSqlFixedSizeTarget
        {
        public:
            SecondToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                          const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_fractionDigits(EffectiveFractionDigits(in_source.GetPrecision())),
                  m_targetScale(in_target.GetScale()), m_target(in_target)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const Value value = Read(in_source, ShapeOfC(ZIV_C_INTERVAL_SECOND));
                *io_targetLength = sizeof(ZIVExactNumericType);
                if ((0 != value.m_fraction) && (CountDecimalDigits(value.m_fraction) > m_fractionDigits))
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(2));
                    return;
                }
                // At most ten digits of seconds and nine of fraction: below 2^63.
                const std::uint64_t units =
                    std::uint64_t{value.m_fields[SECOND_UNIT]} * drovo_pow10(std::int32_t{m_fractionDigits}) +
                    value.m_fraction;
                ZIVExactNumericType number(units, m_fractionDigits,
                                           static_cast<std::int16_t>(value.m_isNegative ? -1 : 1));
                try
                {
                    if (number.SetScale(m_targetScale))
                    {
                        PostSignedOutOfRange(number, in_listener);
                        return;
                    }
                }
                catch (const SupportException&)
                {
                    PostSignedOutOfRange(number, in_listener);
                    return;
                }
                m_target.Store(number, out_target, in_listener);
            }

        private:
            std::int16_t m_fractionDigits;
            std::int16_t m_targetScale;
            CToSqlExactTarget m_target;
        };

        // Writes the fields into the value type of the interval target in_sqlType.
        template <std::size_t... Offsets>
        void StoreIntervalOf(std::int32_t in_sqlType, const Fields& in_fields, void* out_target,
                             std::index_sequence<Offsets...>)
        {
            // One writer per target kind, picked by its offset from the first interval code.
            using Writer = void (*)(const Fields&, void*);
            static constexpr Writer WRITERS[] = {&StoreInterval<ZIV_SQL_INTERVAL_DAY + Offsets>...};
            WRITERS[static_cast<std::size_t>(in_sqlType - ZIV_SQL_INTERVAL_DAY)](in_fields, out_target);
        }

        // Interval targets of the source's class: the value re-expressed in the target's fields.
        // The target is written whole even when a result is posted.
        class IntervalToInterval : public CToSqlFixedSizeTarget
        {
        public:
            IntervalToInterval(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                               const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_sqlType(in_cell.m_sqlType), m_source(ShapeOfC(in_cell.m_cType)),
                  m_target(ShapeOfSql(in_cell.m_sqlType)),
                  m_sourceFraction(EffectiveFractionDigits(in_source.GetPrecision())),
                  m_targetFraction(EffectiveFractionDigits(in_target.GetPrecision())),
                  m_leadingPrecision(EffectiveLeadingPrecision(in_target.GetLengthOrIntervalPrecision()))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const Fields fields = Reshape(Read(in_source, m_source), m_source, m_target, m_sourceFraction,
                                              m_targetFraction, m_leadingPrecision, in_listener);
                StoreIntervalOf(m_sqlType, fields, out_target,
                                std::make_index_sequence<ZIV_SQL_INTERVAL_YEAR_TO_MONTH - ZIV_SQL_INTERVAL_DAY + 1>());
                *io_targetLength = GetPresetLength();
                const std::uint32_t leading = fields.m_fields[static_cast<std::size_t>(m_target.m_first)];
                if (CountDecimalDigits(leading) > m_leadingPrecision)
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(fields.m_isNegative ? 1 : 0));
                }
            }

        private:
            std::int32_t m_sqlType;
            Shape m_source;
            Shape m_target;
            std::int16_t m_sourceFraction;
            std::int16_t m_targetFraction;
            std::uint32_t m_leadingPrecision;
        };

        template <std::int32_t CType>
        constexpr CToSqlCreatorFunc PickIntervalCell(std::int32_t in_sqlType)
        {
            constexpr Shape SHAPE = ShapeOfC(CType);
            if (IsCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntervalToText, CType>;
            }
            // Intervals convert within their class only.
            if (IsIntervalSqlType(in_sqlType) && (ShapeOfSql(in_sqlType).m_isYearMonth == SHAPE.m_isYearMonth))
            {
                return &CreateCToSqlCell<IntervalToInterval, CType>;
            }
            if (SHAPE.IsSingleField() && IsIntegerSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntervalToInteger, CType>;
            }
            if (SHAPE.IsSingleField() && IsExactSqlType(in_sqlType))
            {
                return SHAPE.HasSeconds() ? &CreateCToSqlCell<SecondToExact, CType>
                                          : &CreateCToSqlCell<FieldToExact, CType>;
            }
            throw "an interval cell without a body";
        }

        template <std::int32_t CType>
        constexpr auto MakeIntervalRow()
        {
            return MakeCToSqlRow<CType>(&PickIntervalCell<CType>);
        }
    }

    std::span<const CToSqlCreatorEntry> GetIntervalToSqlCreators()
    {
        static constexpr auto ENTRIES = JoinCToSqlEntries(
            MakeIntervalRow<ZIV_C_INTERVAL_DAY>(), MakeIntervalRow<ZIV_C_INTERVAL_DAY_TO_HOUR>(),
            MakeIntervalRow<ZIV_C_INTERVAL_DAY_TO_MINUTE>(), MakeIntervalRow<ZIV_C_INTERVAL_DAY_TO_SECOND>(),
            MakeIntervalRow<ZIV_C_INTERVAL_HOUR>(), MakeIntervalRow<ZIV_C_INTERVAL_HOUR_TO_MINUTE>(),
            MakeIntervalRow<ZIV_C_INTERVAL_HOUR_TO_SECOND>(), MakeIntervalRow<ZIV_C_INTERVAL_MINUTE>(),
            MakeIntervalRow<ZIV_C_INTERVAL_MINUTE_TO_SECOND>(), MakeIntervalRow<ZIV_C_INTERVAL_MONTH>(),
            MakeIntervalRow<ZIV_C_INTERVAL_SECOND>(), MakeIntervalRow<ZIV_C_INTERVAL_YEAR>(),
            MakeIntervalRow<ZIV_C_INTERVAL_YEAR_TO_MONTH>());
        static_assert(4 * 26 + 6 * 16 + 2 * 19 + 9 == ENTRIES.size());
        return ENTRIES;
    }
}
