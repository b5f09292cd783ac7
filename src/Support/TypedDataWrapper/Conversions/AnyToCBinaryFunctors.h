// Every SQL type from NUMERIC to GUID into C BINARY as the value's own in-memory image: the
// typed-data structure copied whole (native byte order, padding included), except TIME, which
// is packed into 10 bytes (hour, minute, second as 16-bit, then the 32-bit fraction). The
// capacity is the buffer length the functor was built with. A buffer smaller than the image
// receives nothing: "NumericValOutOfRange" (info 2) is posted and the length left at the
// capacity; otherwise the length is the image size, also for a null target.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_ANYTOCBINARYFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_ANYTOCBINARYFUNCTORS_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    inline constexpr std::int32_t CBINARY_IMAGE_FIRST_SQL_TYPE = ZIV_SQL_NUMERIC;
    inline constexpr std::int32_t CBINARY_IMAGE_LAST_SQL_TYPE = ZIV_SQL_GUID;
    inline constexpr std::int64_t CBINARY_TIME_IMAGE_SIZE = 10;

    constexpr bool HasCBinaryImage(std::int32_t in_sqlType)
    {
        return CBINARY_IMAGE_FIRST_SQL_TYPE <= in_sqlType && in_sqlType <= CBINARY_IMAGE_LAST_SQL_TYPE;
    }

    // Image sizes of the SQL types NUMERIC (49) .. GUID (78), in code order.
    inline constexpr std::array<std::int64_t, 30> CBINARY_IMAGE_SIZES = {
        68, 68,                     // NUMERIC, DECIMAL
        1,  1,  2,  2,  4, 4, 8, 8, // STINYINT .. UBIGINT
        4,  8,  8,                  // REAL, FLOAT, DOUBLE
        6,  10, 16,                 // TYPE_DATE, TYPE_TIME (packed), TYPE_TIMESTAMP
        8,  12, 16, 24,             // DAY, DAY_TO_HOUR, DAY_TO_MINUTE, DAY_TO_SECOND
        8,  12, 20,                 // HOUR, HOUR_TO_MINUTE, HOUR_TO_SECOND
        8,  16,                     // MINUTE, MINUTE_TO_SECOND
        8,  12, 8,  12,             // MONTH, SECOND, YEAR, YEAR_TO_MONTH
        20                          // GUID
    };
    static_assert(CBINARY_IMAGE_SIZES.size() == CBINARY_IMAGE_LAST_SQL_TYPE - CBINARY_IMAGE_FIRST_SQL_TYPE + 1);

    constexpr std::int64_t GetCBinaryImageSize(std::int32_t in_sqlType)
    {
        return CBINARY_IMAGE_SIZES[static_cast<std::size_t>(in_sqlType - CBINARY_IMAGE_FIRST_SQL_TYPE)];
    }

    // The stand-alone routines: the capacity is the entry value of *io_targetLength; the source
    // length is not read. One per image layout size (the TIME one packs a ZIVTime).
    template <std::int64_t ImageSize>
    void CopyImageToCBinary(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener);
    void CopyTimeImageToCBinary(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                std::int64_t* io_targetLength, IConversionListener* in_listener);

    // The functor body with an explicit capacity, shared by the thirty functors.
    void ConvertImageToCBinary(const void* in_source, std::int32_t in_sqlType, void* out_target,
                               std::int64_t* io_targetLength, std::int64_t in_capacity,
                               IConversionListener* in_listener);

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_BINARY, std::enable_if_t<HasCBinaryImage(SqlType)>>
    {
    public:
        explicit SqlToCFunctor(std::int64_t in_bufferLength) : m_bufferLength(in_bufferLength) {}

        void operator()(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            ConvertImageToCBinary(in_source, SqlType, out_target, io_targetLength, m_bufferLength, in_listener);
        }

    private:
        std::int64_t m_bufferLength;
    };
}

#endif
