// SQL_C_FLOAT and SQL_C_DOUBLE parameters into the 26 number targets. Text targets take the
// shortest decimal text of 7 (single) or 15 (double) significant digits, a three-digit exponent
// beyond the fixed range, and "NaN", "INFINITY" or "-INFINITY" for the special values; the text
// may be cut in its fraction (01S07) but never in its whole part (22003). A NaN has no value in a
// bit, integer, exact or interval target: it is out of range there and nothing is written; a
// fraction dropped on the way into an integer, bit or interval target is reported (01S07).
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/ApproximateText.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlNumberTargets.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        constexpr bool IsFloatingPointCType(std::int32_t in_cType)
        {
            return (ZIV_C_FLOAT == in_cType) || (ZIV_C_DOUBLE == in_cType);
        }

        // The C value's type, its significant digits in text and the longest text it makes.
        template <std::int32_t CType>
        struct CFloating;
        template <>
        struct CFloating<ZIV_C_FLOAT>
        {
            using Value = float;
            static constexpr std::uint16_t DIGITS = 7;
            static constexpr std::uint64_t TEXT_BOUND = 14;
        };
        template <>
        struct CFloating<ZIV_C_DOUBLE>
        {
            using Value = double;
            static constexpr std::uint16_t DIGITS = 15;
            static constexpr std::uint64_t TEXT_BOUND = 24;
        };

        template <std::int32_t CType>
        double ReadCFloating(const void* in_source)
        {
            return static_cast<double>(ReadCValue<typename CFloating<CType>::Value>(in_source));
        }

        // Truncations report their direction as the text and number targets do: 1 for a value of 0
        // or more, 0 for a negative one.
        const ConversionResult& FractionLost(double in_value)
        {
            return ConversionResult::MAKE_FRACTIONAL_TRUNCATION((in_value < 0) ? 0 : 1);
        }

        // The whole part of a magnitude that fits a leading interval field of in_precision
        // digits, or false after posting the overflow (a NaN is out of range).
        bool IntervalField(double in_magnitude, std::uint64_t in_precision, IConversionListener* in_listener,
                           std::uint32_t& out_whole)
        {
            if (std::isnan(in_magnitude))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return false;
            }
            if (in_magnitude > 999999999.0)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return false;
            }
            out_whole = static_cast<std::uint32_t>(in_magnitude);
            if (CountDecimalDigits(out_whole) > in_precision)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return false;
            }
            return true;
        }
    }

    // Narrow text.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType,
                        std::enable_if_t<IsFloatingPointCType(CType) && IsNarrowCharacterSqlType(SqlType)>>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_capacity(static_cast<std::int64_t>(
                  CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(), CFloating<CType>::TEXT_BOUND)))
        {
        }

        std::int64_t GetPresetLength() const { return m_capacity; }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const double value = ReadCFloating<CType>(in_source);
            char* target = static_cast<char*>(out_target);
            if (const char* special = ApproximateSpecialText(value))
            {
                const auto length = static_cast<std::int64_t>(std::strlen(special));
                *io_targetLength = length;
                if (m_capacity < length)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                std::memcpy(target, special, static_cast<std::size_t>(length));
                return;
            }
            const ApproximateText text(value, CFloating<CType>::DIGITS);
            *io_targetLength = text.m_length;
            if (text.m_whole > m_capacity)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return;
            }
            std::int64_t written = text.m_length;
            if (written > m_capacity)
            {
                written = m_capacity;
                in_listener->Post(FractionLost(value));
            }
            std::memcpy(target, text.m_text, static_cast<std::size_t>(written));
        }

    private:
        std::int64_t m_capacity;
    };

    // Wide text: the same characters in code units of the target's encoding.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType,
                        std::enable_if_t<IsFloatingPointCType(CType) && IsWideCharacterSqlType(SqlType)>>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_encoding(in_target.GetEncoding()), m_unit(EncodingInfo::GetNumBytesInCodeUnit(m_encoding)),
              m_capacity(m_unit * static_cast<std::int64_t>(CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(),
                                                                         CFloating<CType>::TEXT_BOUND)))
        {
        }

        std::int64_t GetPresetLength() const { return m_capacity; }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const double value = ReadCFloating<CType>(in_source);
            if (const char* special = ApproximateSpecialText(value))
            {
                const auto length = static_cast<std::int32_t>(std::strlen(special));
                *io_targetLength = m_unit * length;
                if ((*io_targetLength > m_capacity) ||
                    !WriteAsciiAsCodeUnits(special, length, out_target, m_capacity, m_encoding))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                }
                return;
            }
            const ApproximateText text(value, CFloating<CType>::DIGITS);
            *io_targetLength = m_unit * text.m_length;
            if (m_unit * text.m_whole > m_capacity)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return;
            }
            std::int32_t count = text.m_length;
            const bool isCut = m_unit * count > m_capacity;
            if (isCut)
            {
                count = static_cast<std::int32_t>(m_capacity / m_unit);
            }
            *io_targetLength = m_unit * count;
            if (!WriteAsciiAsCodeUnits(text.m_text, count, out_target, m_capacity, m_encoding))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return;
            }
            if (isCut)
            {
                in_listener->Post(FractionLost(value));
            }
        }

    private:
        EncodingType m_encoding;
        std::int64_t m_unit;
        std::int64_t m_capacity;
    };

    // BIT: 0 and 1 exactly; between them the value is cut toward zero with 01S07.
    template <std::int32_t CType>
    class CToSqlFunctor<CType, ZIV_SQL_BIT, std::enable_if_t<IsFloatingPointCType(CType)>>
        : public CToSqlFixedTarget<ZIV_SQL_BIT>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const double value = ReadCFloating<CType>(in_source);
            *io_targetLength = 1;
            if (std::isnan(value))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return;
            }
            if (value >= 2.0)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                return;
            }
            if (value < 0.0)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                return;
            }
            *static_cast<std::uint8_t*>(out_target) = (value < 1.0) ? 0 : 1;
            if ((0.0 != value) && (1.0 != value))
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
            }
        }
    };

    // Integer targets: the value cut toward zero when the target's range holds it.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsFloatingPointCType(CType) && IsIntegerSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            using Storage = typename CToSqlNumberStorage<SqlType>::type;
            // The bounds apply to the value before its fraction is dropped. As doubles, the limits
            // of the 8, 16 and 32-bit types are exact, those of the 64-bit types powers of two.
            constexpr double LOWER = static_cast<double>(std::numeric_limits<Storage>::min());
            constexpr bool IS_WIDE = 8 == sizeof(Storage);
            constexpr double UPPER = IS_WIDE ? (std::is_signed_v<Storage> ? 9223372036854775808.0 : 18446744073709551616.0)
                                             : static_cast<double>(std::numeric_limits<Storage>::max());
            const double value = ReadCFloating<CType>(in_source);
            *io_targetLength = sizeof(Storage);
            if (std::isnan(value))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return;
            }
            if (IS_WIDE ? (value >= UPPER) : (value > UPPER))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                return;
            }
            if (value < LOWER)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                return;
            }
            const double whole = std::trunc(value);
            const Storage stored = static_cast<Storage>(whole);
            std::memcpy(out_target, &stored, sizeof(stored));
            if (whole != value)
            {
                in_listener->Post(FractionLost(value));
            }
        }
    };

    // REAL, FLOAT, DOUBLE: a single widens exactly; a double narrows to the nearest single, and
    // beyond the single range the infinity written is reported.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType,
                        std::enable_if_t<IsFloatingPointCType(CType) && IsApproximateSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            using Storage = typename CToSqlNumberStorage<SqlType>::type;
            const double value = ReadCFloating<CType>(in_source);
            const Storage stored = static_cast<Storage>(value);
            std::memcpy(out_target, &stored, sizeof(stored));
            *io_targetLength = sizeof(Storage);
            if constexpr ((ZIV_C_DOUBLE == CType) && (ZIV_SQL_REAL == SqlType))
            {
                constexpr double LARGEST = std::numeric_limits<float>::max();
                if (value > LARGEST)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                }
                else if (value < -LARGEST)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                }
            }
        }
    };

    // NUMERIC and DECIMAL: the value at the target's scale; its whole part must fit the
    // precision less the scale.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsFloatingPointCType(CType) && IsExactSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target) : m_target(in_target) {}

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const auto value = ReadCValue<typename CFloating<CType>::Value>(in_source);
            *io_targetLength = sizeof(ZIVExactNumericType);
            if (!std::isfinite(value))
            {
                in_listener->Post(
                    ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(std::isnan(value) ? 2 : ((value < 0) ? 1 : 0)));
                return;
            }
            ZIVExactNumericType exact(value);
            m_target.Store(exact, out_target, in_listener);
        }

    private:
        CToSqlExactTarget m_target;
    };

    // Single-field intervals other than SECOND: the whole part of the value in the one field.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType,
                        std::enable_if_t<IsFloatingPointCType(CType) && IsWholeSingleFieldIntervalSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_leadingPrecision(CToSqlLeadingPrecision(in_target))
        {
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const double value = ReadCFloating<CType>(in_source);
            *io_targetLength = sizeof(ZIVSingleFieldInterval);
            const double magnitude = std::fabs(value);
            std::uint32_t whole = 0;
            if (!IntervalField(magnitude, m_leadingPrecision, in_listener, whole))
            {
                return;
            }
            ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
            interval.IsNegative = value < 0;
            interval.Value = whole;
            if (magnitude != std::floor(magnitude))
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
            }
        }

    private:
        std::uint64_t m_leadingPrecision;
    };

    // SECOND: whole seconds and the fraction at the target's fractional-seconds precision.
    template <std::int32_t CType>
    class CToSqlFunctor<CType, ZIV_SQL_INTERVAL_SECOND, std::enable_if_t<IsFloatingPointCType(CType)>>
        : public CToSqlFixedTarget<ZIV_SQL_INTERVAL_SECOND>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_leadingPrecision(CToSqlLeadingPrecision(in_target)),
              m_fractionScale(std::pow(10.0, std::clamp<std::int16_t>(in_target.GetPrecision(), 0, 9)))
        {
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const double value = ReadCFloating<CType>(in_source);
            *io_targetLength = sizeof(ZIVSecondInterval);
            const double magnitude = std::fabs(value);
            std::uint32_t whole = 0;
            if (!IntervalField(magnitude, m_leadingPrecision, in_listener, whole))
            {
                return;
            }
            ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
            interval.IsNegative = value < 0;
            interval.Second = whole;
            const double fraction = magnitude - std::floor(magnitude);
            if constexpr (ZIV_C_FLOAT == CType)
            {
                interval.Fraction = static_cast<std::uint32_t>(static_cast<float>(fraction) *
                                                               static_cast<float>(m_fractionScale));
            }
            else
            {
                interval.Fraction = static_cast<std::uint32_t>(fraction * m_fractionScale);
            }
        }

    private:
        std::uint64_t m_leadingPrecision;
        double m_fractionScale;
    };

    std::span<const CToSqlCreatorEntry> GetFloatingPointToSqlCreators()
    {
        static constexpr auto ENTRIES =
            JoinCToSqlEntries(CToSqlCreatorRow<ZIV_C_FLOAT>::Make(), CToSqlCreatorRow<ZIV_C_DOUBLE>::Make());
        static_assert(2 * 26 == ENTRIES.size());
        return ENTRIES;
    }
}
