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

    namespace
    {
        // Text: the digit as one byte, or as one code unit of a wide target's encoding.
        class BitToText
        {
        public:
            BitToText(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_isWide(IsWideCharacterSqlType(in_cell.m_sqlType)), m_encoding(in_target.GetEncoding()),
                  m_unit(m_isWide ? EncodingInfo::GetNumBytesInCodeUnit(m_encoding) : 1)
            {
            }

            std::int64_t GetPresetLength() const { return m_unit; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                std::uint8_t bit = 0;
                const std::int64_t capacity = *io_targetLength;
                *io_targetLength = m_unit;
                if (!ReadBit(in_source, in_listener, bit))
                {
                    return;
                }
                if (!m_isWide)
                {
                    *static_cast<char*>(out_target) = (0 == bit) ? '0' : '1';
                }
                else if (!WriteAsciiAsCodeUnits((0 == bit) ? "0" : "1", 1, out_target, capacity, m_encoding))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                }
            }

        private:
            bool m_isWide;
            EncodingType m_encoding;
            std::int64_t m_unit;
        };

        // The value into BIT or an integer.
        class BitToInteger : public CToSqlFixedSizeTarget
        {
        public:
            BitToInteger(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_target(GetCToSqlIntegerTarget(in_cell.m_sqlType))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                std::uint8_t bit = 0;
                *io_targetLength = m_target.m_size;
                if (ReadBit(in_source, in_listener, bit))
                {
                    StoreCToSqlInteger(bit, m_target, out_target);
                }
            }

        private:
            CToSqlIntegerTarget m_target;
        };

        // The value into a floating-point number.
        class BitToApproximate : public CToSqlFixedSizeTarget
        {
        public:
            BitToApproximate(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_isReal(ZIV_SQL_REAL == in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                std::uint8_t bit = 0;
                *io_targetLength = m_isReal ? sizeof(float) : sizeof(double);
                if (!ReadBit(in_source, in_listener, bit))
                {
                    return;
                }
                if (m_isReal)
                {
                    *static_cast<float*>(out_target) = static_cast<float>(bit);
                }
                else
                {
                    *static_cast<double*>(out_target) = static_cast<double>(bit);
                }
            }

        private:
            bool m_isReal;
        };

        class BitToExact : public CToSqlFixedSizeTarget
        {
        public:
            BitToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell)
            {
            }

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

        // A whole interval of 0 or 1 unit; the sign is written too, so no earlier value shows
        // through.
        class BitToInterval : public CToSqlFixedSizeTarget
        {
        public:
            BitToInterval(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_isSecond(ZIV_SQL_INTERVAL_SECOND == in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                std::uint8_t bit = 0;
                *io_targetLength = GetPresetLength();
                if (!ReadBit(in_source, in_listener, bit))
                {
                    return;
                }
                if (m_isSecond)
                {
                    ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
                    interval.Second = bit;
                    interval.Fraction = 0;
                    interval.IsNegative = false;
                    return;
                }
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
                interval.Value = bit;
                interval.IsNegative = false;
            }

        private:
            bool m_isSecond;
        };

        constexpr CToSqlCreatorFunc PickBitCell(std::int32_t in_sqlType)
        {
            if (IsCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<BitToText, ZIV_C_BIT>;
            }
            if ((ZIV_SQL_BIT == in_sqlType) || IsIntegerSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<BitToInteger, ZIV_C_BIT>;
            }
            if (IsApproximateSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<BitToApproximate, ZIV_C_BIT>;
            }
            if (IsExactSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<BitToExact, ZIV_C_BIT>;
            }
            if (IsWholeSingleFieldIntervalSqlType(in_sqlType) || (ZIV_SQL_INTERVAL_SECOND == in_sqlType))
            {
                return &CreateCToSqlCell<BitToInterval, ZIV_C_BIT>;
            }
            throw "a bit cell without a body";
        }
    }

    std::span<const CToSqlCreatorEntry> GetBitToSqlCreators()
    {
        static constexpr auto ENTRIES = MakeCToSqlRow<ZIV_C_BIT>(&PickBitCell);
        return ENTRIES;
    }
}
