// SQL_C_BINARY parameters: the bytes are never interpreted as text. Character and binary targets
// take them whole up to the column's byte capacity; a longer value is refused as a whole. A
// fixed-size target takes a value image of exactly its size (10 packed bytes for TIME); an image
// of another length, or one whose fields, flags or signs no value of the type has, is refused and
// nothing is stored.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        std::uint16_t ReadUInt16(const std::uint8_t* in_bytes)
        {
            return ReadCValue<std::uint16_t>(in_bytes);
        }

        // The value types whose image needs no check: every bit pattern is a number.
        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(IsIntegerSqlType(SqlType) || IsApproximateSqlType(SqlType))
        {
            std::memcpy(out_target, in_image, static_cast<std::size_t>(GetCToSqlFixedSize(SqlType)));
            return true;
        }

        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(ZIV_SQL_BIT == SqlType)
        {
            if (1 < in_image[0])
            {
                return false;
            }
            *static_cast<std::uint8_t*>(out_target) = in_image[0];
            return true;
        }

        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(IsExactSqlType(SqlType))
        {
            return ZIVExactNumericType::FromByteImage(in_image, sizeof(ZIVExactNumericType),
                                                      *static_cast<ZIVExactNumericType*>(out_target));
        }

        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(ZIV_SQL_TYPE_DATE == SqlType)
        {
            const std::int16_t year = ReadCValue<std::int16_t>(in_image);
            const std::uint16_t month = ReadUInt16(in_image + 2);
            const std::uint16_t day = ReadUInt16(in_image + 4);
            if (!ZIVDate::IsValid(year, month, day))
            {
                return false;
            }
            ZIVDate& date = *static_cast<ZIVDate*>(out_target);
            date.Year = year;
            date.Month = month;
            date.Day = day;
            return true;
        }

        // Hour, minute and second of 16 bits and the fraction of 32, packed without a gap.
        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(ZIV_SQL_TYPE_TIME == SqlType)
        {
            const std::uint16_t hour = ReadUInt16(in_image);
            const std::uint16_t minute = ReadUInt16(in_image + 2);
            const std::uint16_t second = ReadUInt16(in_image + 4);
            const std::uint32_t fraction = ReadCValue<std::uint32_t>(in_image + 6);
            if (!ZIVTime::IsValid(hour, minute, second, fraction))
            {
                return false;
            }
            ZIVTime& time = *static_cast<ZIVTime*>(out_target);
            time.Hour = hour;
            time.Minute = minute;
            time.Second = second;
            time.Fraction = fraction;
            return true;
        }

        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(ZIV_SQL_TYPE_TIMESTAMP == SqlType)
        {
            ZIVTimestamp value;
            std::memcpy(static_cast<void*>(&value), in_image, sizeof(ZIVTimestamp));
            if (!ZIVTimestamp::IsValid(value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                                       value.Fraction))
            {
                return false;
            }
            *static_cast<ZIVTimestamp*>(out_target) = value;
            return true;
        }

        // The 16 bytes of the GUID and its validity flag, which must say valid.
        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires(ZIV_SQL_GUID == SqlType)
        {
            if (1 != in_image[offsetof(ZIVGuid, IsValid)])
            {
                return false;
            }
            ZIVGuid& guid = *static_cast<ZIVGuid*>(out_target);
            guid.Data1 = ReadCValue<std::uint32_t>(in_image + offsetof(ZIVGuid, Data1));
            guid.Data2 = ReadUInt16(in_image + offsetof(ZIVGuid, Data2));
            guid.Data3 = ReadUInt16(in_image + offsetof(ZIVGuid, Data3));
            std::memcpy(guid.Data4, in_image + offsetof(ZIVGuid, Data4), sizeof(guid.Data4));
            guid.IsValid = true;
            return true;
        }

        // An interval: its sign flag a real boolean, then every field in range.
        template <typename Interval>
        bool StoreIntervalImage(const std::uint8_t* in_image, void* out_target)
        {
            if (1 < in_image[offsetof(Interval, IsNegative)])
            {
                return false;
            }
            Interval value;
            std::memcpy(static_cast<void*>(&value), in_image, sizeof(Interval));
            if (!value.IsValid())
            {
                return false;
            }
            *static_cast<Interval*>(out_target) = value;
            return true;
        }

        template <std::int32_t SqlType>
        struct IntervalOf;
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_DAY> { using type = ZIVSingleFieldInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_HOUR> { using type = ZIVSingleFieldInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_MINUTE> { using type = ZIVSingleFieldInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_MONTH> { using type = ZIVSingleFieldInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_YEAR> { using type = ZIVSingleFieldInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_SECOND> { using type = ZIVSecondInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_DAY_TO_HOUR> { using type = ZIVDayHourInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_DAY_TO_MINUTE> { using type = ZIVDayMinuteInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_DAY_TO_SECOND> { using type = ZIVDaySecondInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE> { using type = ZIVHourMinuteInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_HOUR_TO_SECOND> { using type = ZIVHourSecondInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND> { using type = ZIVMinuteSecondInterval; };
        template <> struct IntervalOf<ZIV_SQL_INTERVAL_YEAR_TO_MONTH> { using type = ZIVYearMonthInterval; };

        template <std::int32_t SqlType>
        bool StoreImage(const std::uint8_t* in_image, void* out_target)
            requires((ZIV_SQL_INTERVAL_DAY <= SqlType) && (SqlType <= ZIV_SQL_INTERVAL_YEAR_TO_MONTH))
        {
            using Interval = typename IntervalOf<SqlType>::type;
            static_assert(sizeof(Interval) == GetCToSqlFixedSize(SqlType));
            return StoreIntervalImage<Interval>(in_image, out_target);
        }

        constexpr std::int64_t ExpectedImageLength(std::int32_t in_sqlType)
        {
            // TIME images carry no padding between the seconds and the fraction.
            return (ZIV_SQL_TYPE_TIME == in_sqlType) ? 10 : GetCToSqlFixedSize(in_sqlType);
        }

        // The checking store of a fixed-size target, by SQL type (null for the others).
        using ImageStore = bool (*)(const std::uint8_t*, void*);

        template <std::int32_t SqlType>
        constexpr ImageStore ImageStoreOf()
        {
            if constexpr (0 < GetCToSqlFixedSize(SqlType))
            {
                return &StoreImage<SqlType>;
            }
            else
            {
                return nullptr;
            }
        }

        template <std::int32_t... Offsets>
        constexpr std::array<ImageStore, sizeof...(Offsets)>
        MakeImageStores(std::integer_sequence<std::int32_t, Offsets...>)
        {
            return {ImageStoreOf<FIRST_C_TO_SQL_TARGET + Offsets>()...};
        }

        constexpr auto IMAGE_STORES = MakeImageStores(
            std::make_integer_sequence<std::int32_t, LAST_C_TO_SQL_TARGET - FIRST_C_TO_SQL_TARGET + 1>());
    }

    namespace
    {
        // Character and binary targets: the bytes unchanged, up to the column's capacity in bytes
        // (0: no limit); a longer value is refused whole and nothing is stored.
        class BinaryToBytes
        {
        public:
            BinaryToBytes(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_maxLength(MaxLengthOf(in_cell, in_target)), m_workingLength(0)
            {
            }

            void UpdateWorkingLength(std::int64_t in_sourceLength)
            {
                CheckCToSqlSourceLength(in_sourceLength);
                m_workingLength =
                    ((0 != m_maxLength) && (m_maxLength <= in_sourceLength)) ? m_maxLength : in_sourceLength;
            }

            std::int64_t GetPresetLength() const { return m_workingLength; }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                CopyWholeOrRefuse(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
            }

        private:
            // A character column's length counts code units of its encoding: the bytes are copied,
            // not turned into characters.
            static std::int64_t MaxLengthOf(const CToSqlCell& in_cell, const SqlTypeMetadata& in_target)
            {
                const std::uint64_t length = in_target.GetLengthOrIntervalPrecision();
                const std::uint64_t unit = IsCharacterSqlType(in_cell.m_sqlType)
                                               ? EncodingInfo::GetNumBytesInCodeUnit(in_target.GetEncoding())
                                               : 1;
                constexpr std::uint64_t LIMIT = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                return (LIMIT / unit < length) ? static_cast<std::int64_t>(LIMIT)
                                               : static_cast<std::int64_t>(length * unit);
            }

            std::int64_t m_maxLength;
            std::int64_t m_workingLength;
        };

        // Fixed-size targets: a checked value image of exactly the expected length.
        class BinaryToImage : public CToSqlFixedSizeTarget
        {
        public:
            BinaryToImage(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_imageLength(ExpectedImageLength(in_cell.m_sqlType)),
                  m_store(IMAGE_STORES[static_cast<std::size_t>(in_cell.m_sqlType - FIRST_C_TO_SQL_TARGET)])
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                CheckCToSqlSourceLength(in_sourceLength);
                *io_targetLength = GetPresetLength();
                if ((m_imageLength != in_sourceLength) ||
                    !m_store(static_cast<const std::uint8_t*>(in_source), out_target))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                }
            }

        private:
            std::int64_t m_imageLength;
            ImageStore m_store;
        };

        constexpr CToSqlCreatorFunc PickBinaryCell(std::int32_t in_sqlType)
        {
            if (IsCharacterSqlType(in_sqlType) || IsBinarySqlType(in_sqlType))
            {
                return &CreateCToSqlCell<BinaryToBytes, ZIV_C_BINARY>;
            }
            if (0 < GetCToSqlFixedSize(in_sqlType))
            {
                return &CreateCToSqlCell<BinaryToImage, ZIV_C_BINARY>;
            }
            throw "a binary cell without a body";
        }
    }

    std::span<const CToSqlCreatorEntry> GetBinaryToSqlCreators()
    {
        static constexpr auto ENTRIES = MakeCToSqlRow<ZIV_C_BINARY>(&PickBinaryCell);
        return ENTRIES;
    }
}
