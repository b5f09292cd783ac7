// The C integer parameters (SQL_C_STINYINT to SQL_C_LONG) into the 26 number targets. Every
// range check compares values, never bit patterns: a negative value is out of range for an
// unsigned target whatever its C type (SQL_C_TINYINT included), and nothing is written then.
// Text targets take the decimal text, at the descriptor's scale for the 8-bit and 16-bit types;
// a target length of 0 sets no limit below the longest text of the type.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlNumberTargets.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <limits>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        constexpr bool IsIntegerCType(std::int32_t in_cType)
        {
            return (ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_LONG);
        }

        // The C value's type, whether the descriptor's scale applies to it, and the longest text
        // of its values (sign included).
        template <std::int32_t CType>
        struct CInteger;
        template <typename T, bool Scaled, std::uint64_t TextBound>
        struct CIntegerRow
        {
            using Value = T;
            static constexpr bool SCALED = Scaled;
            static constexpr std::uint64_t NARROW_BOUND = TextBound;
            static constexpr std::uint64_t WIDE_BOUND = TextBound + 1;
        };
        // SQL_C_TINYINT, SQL_C_SHORT and SQL_C_LONG are the signed types of their width.
        template <> struct CInteger<ZIV_C_STINYINT> : CIntegerRow<std::int8_t, true, 4> {};
        template <> struct CInteger<ZIV_C_UTINYINT> : CIntegerRow<std::uint8_t, true, 3> {};
        template <> struct CInteger<ZIV_C_TINYINT> : CIntegerRow<std::int8_t, true, 4> {};
        template <> struct CInteger<ZIV_C_SBIGINT> : CIntegerRow<std::int64_t, false, 20> {};
        template <> struct CInteger<ZIV_C_UBIGINT> : CIntegerRow<std::uint64_t, false, 20> {};
        template <> struct CInteger<ZIV_C_SSHORT> : CIntegerRow<std::int16_t, true, 6> {};
        template <> struct CInteger<ZIV_C_USHORT> : CIntegerRow<std::uint16_t, true, 5> {};
        template <> struct CInteger<ZIV_C_SHORT> : CIntegerRow<std::int16_t, true, 6> {};
        template <> struct CInteger<ZIV_C_SLONG> : CIntegerRow<std::int32_t, false, 11> {};
        template <> struct CInteger<ZIV_C_ULONG> : CIntegerRow<std::uint32_t, false, 10> {};
        template <> struct CInteger<ZIV_C_LONG> : CIntegerRow<std::int32_t, false, 11> {};

        template <std::int32_t CType>
        typename CInteger<CType>::Value ReadCInteger(const void* in_source)
        {
            return ReadCValue<typename CInteger<CType>::Value>(in_source);
        }

        // The value as an exact numeric, at in_scale where the type takes the descriptor's scale.
        template <std::int32_t CType>
        ZIVExactNumericType ToExact(typename CInteger<CType>::Value in_value, std::int16_t in_scale)
        {
            using Value = typename CInteger<CType>::Value;
            if constexpr (CInteger<CType>::SCALED)
            {
                if constexpr (std::is_signed_v<Value>)
                {
                    return ZIVExactNumericType(in_value, in_scale);
                }
                else
                {
                    return ZIVExactNumericType(in_value, in_scale, 1);
                }
            }
            else
            {
                return ZIVExactNumericType(in_value);
            }
        }

        // The magnitude's digits before the decimal point; a value below 1 has one (its zero).
        std::int32_t IntegerDigitsOf(const ZIVExactNumericType& in_value)
        {
            const std::int32_t fraction = std::max<std::int32_t>(0, in_value.GetScale());
            return std::max<std::int32_t>(1, in_value.GetPrecision() - fraction);
        }
    }

    // Integer targets: the value when the target's range holds it.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsIntegerCType(CType) && IsIntegerSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            using Storage = typename CToSqlNumberStorage<SqlType>::type;
            const auto value = ReadCInteger<CType>(in_source);
            *io_targetLength = sizeof(Storage);
            if (std::cmp_less(value, std::numeric_limits<Storage>::min()))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                return;
            }
            if (std::cmp_greater(value, std::numeric_limits<Storage>::max()))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                return;
            }
            const Storage stored = static_cast<Storage>(value);
            std::memcpy(out_target, &stored, sizeof(stored));
        }
    };

    // BIT: 0 or 1; anything else is out of range.
    template <std::int32_t CType>
    class CToSqlFunctor<CType, ZIV_SQL_BIT, std::enable_if_t<IsIntegerCType(CType)>>
        : public CToSqlFixedTarget<ZIV_SQL_BIT>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const auto value = ReadCInteger<CType>(in_source);
            *io_targetLength = 1;
            if (std::cmp_less(value, 0))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                return;
            }
            if (std::cmp_greater(value, 1))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                return;
            }
            *static_cast<std::uint8_t*>(out_target) = static_cast<std::uint8_t>(value);
        }
    };

    // REAL, FLOAT, DOUBLE: the nearest floating-point value.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsIntegerCType(CType) && IsApproximateSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener*) const
        {
            using Storage = typename CToSqlNumberStorage<SqlType>::type;
            const Storage stored = static_cast<Storage>(ReadCInteger<CType>(in_source));
            std::memcpy(out_target, &stored, sizeof(stored));
            *io_targetLength = sizeof(Storage);
        }
    };

    // NUMERIC and DECIMAL: the integer must fit the precision less the scale.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsIntegerCType(CType) && IsExactSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target) : m_target(in_target) {}

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            ZIVExactNumericType exact(ReadCInteger<CType>(in_source));
            *io_targetLength = sizeof(ZIVExactNumericType);
            m_target.Store(exact, out_target, in_listener);
        }

    private:
        CToSqlExactTarget m_target;
    };

    // Narrow text: the decimal digits, never cut (a short column is out of range).
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsIntegerCType(CType) && IsNarrowCharacterSqlType(SqlType)>>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
            : m_sourceScale(in_source.GetScale()),
              m_capacity(CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(), CInteger<CType>::NARROW_BOUND))
        {
        }

        std::int64_t GetPresetLength() const { return static_cast<std::int64_t>(m_capacity); }

        void ApplyConversionFlags(IConversionFlagsSource& in_flags)
        {
            m_keepLeadingZero = in_flags.KeepNumStringLeadingZero();
            m_truncateZero = in_flags.TruncateNumStringZero();
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            *io_targetLength = static_cast<std::int64_t>(m_capacity);
            NumericTypesConversion::ConvertExactNumericToChar(
                ToExact<CType>(ReadCInteger<CType>(in_source), m_sourceScale), static_cast<char*>(out_target),
                io_targetLength, in_listener, m_keepLeadingZero, m_truncateZero, false);
        }

    private:
        std::int16_t m_sourceScale;
        std::uint64_t m_capacity;
        bool m_keepLeadingZero = false;
        bool m_truncateZero = false;
    };

    // Wide text: the same characters in the target's encoding.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType, std::enable_if_t<IsIntegerCType(CType) && IsWideCharacterSqlType(SqlType)>>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
            : m_sourceScale(in_source.GetScale()), m_encoding(in_target.GetEncoding()),
              m_capacity(EncodingInfo::GetNumBytesInCodeUnit(m_encoding) *
                         CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(), CInteger<CType>::WIDE_BOUND))
        {
        }

        std::int64_t GetPresetLength() const { return static_cast<std::int64_t>(m_capacity); }

        void ApplyConversionFlags(IConversionFlagsSource& in_flags)
        {
            m_keepLeadingZero = in_flags.KeepNumStringLeadingZero();
            m_truncateZero = in_flags.TruncateNumStringZero();
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            *io_targetLength = static_cast<std::int64_t>(m_capacity);
            NumericTypesConversion::ConvertExactNumericToWChar(ToExact<CType>(ReadCInteger<CType>(in_source),
                                                                              m_sourceScale),
                                                               out_target, io_targetLength, m_encoding, in_listener,
                                                               m_keepLeadingZero, m_truncateZero, false);
        }

    private:
        std::int16_t m_sourceScale;
        EncodingType m_encoding;
        std::uint64_t m_capacity;
        bool m_keepLeadingZero = false;
        bool m_truncateZero = false;
    };

    // Single-field intervals other than SECOND: the value (at the descriptor's scale for the
    // 8-bit and 16-bit types) in the one field; the leading precision bounds its integer digits,
    // a dropped fraction is reported.
    template <std::int32_t CType, std::int32_t SqlType>
    class CToSqlFunctor<CType, SqlType,
                        std::enable_if_t<IsIntegerCType(CType) && IsWholeSingleFieldIntervalSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
            : m_sourceScale(in_source.GetScale()), m_leadingPrecision(CToSqlLeadingPrecision(in_target))
        {
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            ZIVExactNumericType value = ToExact<CType>(ReadCInteger<CType>(in_source), m_sourceScale);
            ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
            *io_targetLength = sizeof(ZIVSingleFieldInterval);
            interval.IsNegative = !value.IsNonNegative();
            if (interval.IsNegative)
            {
                -value;
            }
            bool overflow = false;
            const std::int32_t whole = value.GetInt32(overflow);
            if (overflow || (whole > 999999999) ||
                (static_cast<std::uint64_t>(IntegerDigitsOf(value)) > m_leadingPrecision))
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return;
            }
            interval.Value = static_cast<std::uint32_t>(whole);
            if (value.HasFractionalPart())
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
            }
        }

    private:
        std::int16_t m_sourceScale;
        std::uint64_t m_leadingPrecision;
    };

    // SECOND: whole seconds, no fraction.
    template <std::int32_t CType>
    class CToSqlFunctor<CType, ZIV_SQL_INTERVAL_SECOND, std::enable_if_t<IsIntegerCType(CType)>>
        : public CToSqlFixedTarget<ZIV_SQL_INTERVAL_SECOND>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_leadingPrecision(CToSqlLeadingPrecision(in_target))
        {
        }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            const auto value = ReadCInteger<CType>(in_source);
            *io_targetLength = sizeof(ZIVSecondInterval);
            const bool isNegative = std::cmp_less(value, 0);
            if ((CountDecimalDigits(value) > m_leadingPrecision) || std::cmp_greater(value, 999999999) ||
                std::cmp_less(value, -999999999))
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(isNegative ? 1 : 0));
                return;
            }
            ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
            interval.IsNegative = isNegative;
            interval.Second = static_cast<std::uint32_t>(isNegative ? -static_cast<std::int64_t>(value)
                                                                    : static_cast<std::int64_t>(value));
            interval.Fraction = 0;
        }

    private:
        std::uint64_t m_leadingPrecision;
    };

    std::span<const CToSqlCreatorEntry> GetIntegerToSqlCreators()
    {
        static constexpr auto ENTRIES = JoinCToSqlEntries(
            CToSqlCreatorRow<ZIV_C_STINYINT>::Make(), CToSqlCreatorRow<ZIV_C_UTINYINT>::Make(),
            CToSqlCreatorRow<ZIV_C_TINYINT>::Make(), CToSqlCreatorRow<ZIV_C_SBIGINT>::Make(),
            CToSqlCreatorRow<ZIV_C_UBIGINT>::Make(), CToSqlCreatorRow<ZIV_C_SSHORT>::Make(),
            CToSqlCreatorRow<ZIV_C_USHORT>::Make(), CToSqlCreatorRow<ZIV_C_SHORT>::Make(),
            CToSqlCreatorRow<ZIV_C_SLONG>::Make(), CToSqlCreatorRow<ZIV_C_ULONG>::Make(),
            CToSqlCreatorRow<ZIV_C_LONG>::Make());
        static_assert(11 * 26 == ENTRIES.size());
        return ENTRIES;
    }
}
