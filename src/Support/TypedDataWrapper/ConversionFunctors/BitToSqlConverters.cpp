// SQL_C_BIT parameters: one byte that must be 0 or 1. Character targets receive the digit, every
// number target the value; a byte of 2 or more is out of range and writes nothing.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

namespace Drovo::Support
{
    namespace
    {
        // The bit's byte, or nothing after posting "NumericValOutOfRange" (above the range).
        bool ReadBit(const void* in_source, IConversionListener* in_listener, std::uint8_t& out_bit)
        {
            out_bit = ReadCValue<std::uint8_t>(in_source);
            if (1 < out_bit)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                return false;
            }
            return true;
        }
    }

    // The digit as one byte.
    template <std::int32_t SqlType>
    class CToSqlFunctor<ZIV_C_BIT, SqlType, std::enable_if_t<IsNarrowCharacterSqlType(SqlType)>>
    {
    public:
        static constexpr std::int64_t GetPresetLength() { return 1; }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            std::uint8_t bit = 0;
            *io_targetLength = 1;
            if (ReadBit(in_source, in_listener, bit))
            {
                *static_cast<char*>(out_target) = (0 == bit) ? '0' : '1';
            }
        }
    };

    // The digit as one code unit of the target's encoding.
    template <std::int32_t SqlType>
    class CToSqlFunctor<ZIV_C_BIT, SqlType, std::enable_if_t<IsWideCharacterSqlType(SqlType)>>
    {
    public:
        CToSqlFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target) : m_encoding(in_target.GetEncoding())
        {
        }

        std::int64_t GetPresetLength() const { return EncodingInfo::GetNumBytesInCodeUnit(m_encoding); }

        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            std::uint8_t bit = 0;
            const std::int64_t capacity = *io_targetLength;
            *io_targetLength = GetPresetLength();
            if (ReadBit(in_source, in_listener, bit) &&
                !WriteAsciiAsCodeUnits((0 == bit) ? "0" : "1", 1, out_target, capacity, m_encoding))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
            }
        }

        EncodingType GetEncoding() const { return m_encoding; }

    private:
        EncodingType m_encoding;
    };

    // The value into BIT, an integer or a floating-point number.
    template <std::int32_t SqlType>
    class CToSqlFunctor<ZIV_C_BIT, SqlType,
                        std::enable_if_t<(ZIV_SQL_BIT == SqlType) || IsIntegerSqlType(SqlType) ||
                                         IsApproximateSqlType(SqlType)>> : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            using Storage = typename CToSqlNumberStorage<SqlType>::type;
            std::uint8_t bit = 0;
            *io_targetLength = sizeof(Storage);
            if (ReadBit(in_source, in_listener, bit))
            {
                *static_cast<Storage*>(out_target) = static_cast<Storage>(bit);
            }
        }
    };

    template <std::int32_t SqlType>
    class CToSqlFunctor<ZIV_C_BIT, SqlType, std::enable_if_t<IsExactSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            std::uint8_t bit = 0;
            *io_targetLength = sizeof(ZIVExactNumericType);
            if (ReadBit(in_source, in_listener, bit))
            {
                *static_cast<ZIVExactNumericType*>(out_target) = ZIVExactNumericType(bit);
            }
        }
    };

    // A whole interval of 0 or 1 unit; the sign is written too, so no earlier value shows through.
    template <std::int32_t SqlType>
    class CToSqlFunctor<ZIV_C_BIT, SqlType, std::enable_if_t<IsWholeSingleFieldIntervalSqlType(SqlType)>>
        : public CToSqlFixedTarget<SqlType>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            std::uint8_t bit = 0;
            *io_targetLength = sizeof(ZIVSingleFieldInterval);
            if (ReadBit(in_source, in_listener, bit))
            {
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
                interval.Value = bit;
                interval.IsNegative = false;
            }
        }
    };

    template <>
    class CToSqlFunctor<ZIV_C_BIT, ZIV_SQL_INTERVAL_SECOND> : public CToSqlFixedTarget<ZIV_SQL_INTERVAL_SECOND>
    {
    public:
        void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                        IConversionListener* in_listener) const
        {
            std::uint8_t bit = 0;
            *io_targetLength = sizeof(ZIVSecondInterval);
            if (ReadBit(in_source, in_listener, bit))
            {
                ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
                interval.Second = bit;
                interval.Fraction = 0;
                interval.IsNegative = false;
            }
        }
    };

    std::span<const CToSqlCreatorEntry> GetBitToSqlCreators()
    {
        static constexpr auto ENTRIES = CToSqlCreatorRow<ZIV_C_BIT>::Make();
        return ENTRIES;
    }
}
