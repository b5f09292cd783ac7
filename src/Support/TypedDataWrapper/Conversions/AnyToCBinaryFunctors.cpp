/*
 * Copies fixed-size values into a caller's binary buffer as raw memory images. The public
 * functions differ in how they learn the image size and the capacity, and then go through
 * CopyWholeImage or CopyPackedTime into CopyImage, which settles the length cell, the capacity
 * check and the null target before a callback moves the bytes. Times are the exception to copying
 * the holder as it stands: PackTime writes their fields one by one. Compile-time checks tie the
 * holder sizes to the size table, because the copies trust that table when reading the source.
 */
#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"
#include "Tools/bytecopy.h"

#include <cstddef>

namespace Drovo::Support
{
    // The images are the holders themselves: a holder that changes size must change the table.
    static_assert(sizeof(ZIVExactNumericType) == GetCBinaryImageSize(ZIV_SQL_NUMERIC));
    // CopyWholeImage reads as many source bytes as the table says, so a table entry larger than
    // its holder would read past the object and a smaller one would cut it. ZIVTime is absent from
    // these checks because its image is packed field by field.
    static_assert(sizeof(ZIVDate) == GetCBinaryImageSize(ZIV_SQL_TYPE_DATE));
    static_assert(sizeof(ZIVTimestamp) == GetCBinaryImageSize(ZIV_SQL_TYPE_TIMESTAMP));
    static_assert(sizeof(ZIVSingleFieldInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_DAY));
    static_assert(sizeof(ZIVSecondInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_SECOND));
    static_assert(sizeof(ZIVDayHourInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_DAY_TO_HOUR));
    static_assert(sizeof(ZIVHourMinuteInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_HOUR_TO_MINUTE));
    static_assert(sizeof(ZIVYearMonthInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_YEAR_TO_MONTH));
    static_assert(sizeof(ZIVDayMinuteInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_DAY_TO_MINUTE));
    static_assert(sizeof(ZIVMinuteSecondInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND));
    static_assert(sizeof(ZIVHourSecondInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_HOUR_TO_SECOND));
    static_assert(sizeof(ZIVDaySecondInterval) == GetCBinaryImageSize(ZIV_SQL_INTERVAL_DAY_TO_SECOND));
    static_assert(sizeof(ZIVGuid) == GetCBinaryImageSize(ZIV_SQL_GUID));

    namespace
    {
        // Writes the fields at offsets 0, 2, 4 and 6. The offsets are constants while the room
        // shrinks by each field's size, so the two agree only as long as hour, minute and second
        // are two bytes wide. The capacity must already have been checked, since the unsigned room
        // would wrap if it were too small.
        void PackTime(const ZIVTime& in_time, std::uint8_t* out_target, std::int64_t in_capacity)
        {
            std::size_t room = static_cast<std::size_t>(in_capacity);
            drovo_memcpy(out_target, room, &in_time.Hour, sizeof(in_time.Hour));
            room -= sizeof(in_time.Hour);
            drovo_memcpy(out_target + 2, room, &in_time.Minute, sizeof(in_time.Minute));
            room -= sizeof(in_time.Minute);
            drovo_memcpy(out_target + 4, room, &in_time.Second, sizeof(in_time.Second));
            room -= sizeof(in_time.Second);
            drovo_memcpy(out_target + 6, room, &in_time.Fraction, sizeof(in_time.Fraction));
        }

        // Shared order of every image copy: the capacity is reported until the image is known to
        // fit, so a failed call leaves the capacity in the length cell.
        template <typename CopyBody>
        void CopyImage(std::int64_t in_imageSize, void* out_target, std::int64_t* io_targetLength,
                       std::int64_t in_capacity, IConversionListener* in_listener, CopyBody in_copy)
        {
            DROVO_ASSERT(nullptr != io_targetLength);
            *io_targetLength = in_capacity;
            // The comparison is signed, so a negative capacity is refused as well. The target is
            // left untouched, and the listener must not be null on this path.
            if (in_capacity < in_imageSize)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
                return;
            }
            *io_targetLength = in_imageSize;
            // A null target asks only for the size, which the length cell now holds. The capacity
            // check comes first, so such a query still needs a large enough capacity to succeed.
            if (nullptr == out_target)
            {
                return;
            }
            in_copy(static_cast<std::uint8_t*>(out_target));
        }

        // The source must have in_imageSize readable bytes, and its padding, if it has any, is
        // copied too. Capturing by reference is fine because CopyImage runs the callback before it
        // returns.
        void CopyWholeImage(const void* in_source, std::int64_t in_imageSize, void* out_target,
                            std::int64_t* io_targetLength, std::int64_t in_capacity, IConversionListener* in_listener)
        {
            CopyImage(in_imageSize, out_target, io_targetLength, in_capacity, in_listener,
                      [&](std::uint8_t* out_bytes) {
                          drovo_memcpy(out_bytes, static_cast<std::size_t>(in_capacity), in_source,
                                       static_cast<std::size_t>(in_imageSize));
                      });
        }

        // The source must point to a ZIVTime. The size checked is that of the packed image, not of
        // the holder.
        void CopyPackedTime(const void* in_source, void* out_target, std::int64_t* io_targetLength,
                            std::int64_t in_capacity, IConversionListener* in_listener)
        {
            CopyImage(CBINARY_TIME_IMAGE_SIZE, out_target, io_targetLength, in_capacity, in_listener,
                      [&](std::uint8_t* out_bytes)
                      { PackTime(*static_cast<const ZIVTime*>(in_source), out_bytes, in_capacity); });
        }
    }

    // The length cell works both ways: it brings the capacity in and takes the image size out. The
    // source length is ignored, because the template argument fixes the size.
    template <std::int64_t ImageSize>
    void CopyImageToCBinary(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        // The capacity is passed by value, so it survives CopyImage's writes to the same cell.
        CopyWholeImage(in_source, ImageSize, out_target, io_targetLength, *io_targetLength, in_listener);
    }

    // The template's body is in this source file, so other files can link only against the sizes
    // instantiated here. A holder with a new image size needs a line of its own.
    template void CopyImageToCBinary<1>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<2>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<4>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<6>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<8>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<12>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<16>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<20>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<24>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);
    template void CopyImageToCBinary<68>(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*);

    // The counterpart of CopyImageToCBinary for times, with the same two-way use of the length
    // cell; it needs no size argument because the packed image has one fixed size.
    void CopyTimeImageToCBinary(const void* in_source, std::int64_t /* in_sourceLength */, void* out_target,
                                std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        CopyPackedTime(in_source, out_target, io_targetLength, *io_targetLength, in_listener);
    }

    // Picks the image by SQL type at run time. The capacity comes as a separate argument, so the
    // length cell is output only and its earlier content is ignored. The type must be one that has
    // an image.
    void ConvertImageToCBinary(const void* in_source, std::int32_t in_sqlType, void* out_target,
                               std::int64_t* io_targetLength, std::int64_t in_capacity,
                               IConversionListener* in_listener)
    {
        DROVO_ASSERT(HasCBinaryImage(in_sqlType));
        // Times must branch off before the whole-image copy, which would take the holder's own
        // layout instead of the packed one.
        if (ZIV_SQL_TYPE_TIME == in_sqlType)
        {
            CopyPackedTime(in_source, out_target, io_targetLength, in_capacity, in_listener);
            return;
        }
        CopyWholeImage(in_source, GetCBinaryImageSize(in_sqlType), out_target, io_targetLength, in_capacity,
                       in_listener);
    }
}
