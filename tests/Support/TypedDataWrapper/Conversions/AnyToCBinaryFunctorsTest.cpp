/*
 * Checks the conversions that copy the in-memory image of a SQL value into a C binary buffer. The
 * functors get the buffer's capacity at construction, while the stand-alone routines read it from
 * the length cell, which they then overwrite. An image is copied whole or not at all: if it does
 * not fit, the target stays untouched, the length holds the capacity and the listener receives a
 * post. The expected byte sequences assume a little-endian machine.
 */
#include "Support/TypedDataWrapper/Conversions/AnyToCBinaryFunctors.h"

#include "SqlToCFunctorTestSupport.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTime.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // The SQL type is a template argument, so each type gets its own functor. The source length is
    // passed as 0, which shows that the image size follows from the type and not from that
    // argument.
    template <std::int32_t SqlType>
    Bytes ConvertImage(const void* in_source, std::int64_t in_capacity, std::int64_t& out_length,
                       RecordingConversionListener& io_listener)
    {
        // The real buffer is 80 bytes whatever capacity is claimed, and the largest image here is
        // 68. A write past the claimed capacity therefore shows up as changed fill bytes and does
        // not damage other memory.
        Bytes target(80, FILL);
        // An impossible length, so a functor that forgets to set it is noticed.
        out_length = -77;
        SqlToCFunctor<SqlType, ZIV_C_BINARY>{in_capacity}(in_source, 0, target.data(), &out_length, &io_listener);
        return target;
    }

    // Pads the expected bytes with the fill value, so a single comparison checks the bytes written
    // and those that must stay untouched.
    Bytes Filled(Bytes in_prefix)
    {
        in_prefix.resize(80, FILL);
        return in_prefix;
    }
}

TEST(AnyToCBinaryFunctorsTest, TimeIsPackedIntoTenBytes)
{
    const ZIVTime time(13, 45, 7, 500000000);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    // Three 16-bit fields are followed directly by the 32-bit fraction at byte 6, without padding.
    // 500000000 is 0x1DCD6500, stored as 00 65 CD 1D.
    EXPECT_EQ(Filled({0x0D, 0x00, 0x2D, 0x00, 0x07, 0x00, 0x00, 0x65, 0xCD, 0x1D}),
              ConvertImage<ZIV_SQL_TYPE_TIME>(&time, 10, length, listener));
    EXPECT_EQ(10, length);
    EXPECT_EQ("", listener.Keys());

    // One byte short: nothing written, the capacity stays in the length.
    EXPECT_EQ(Filled({}), ConvertImage<ZIV_SQL_TYPE_TIME>(&time, 9, length, listener));
    EXPECT_EQ(9, length);
    ASSERT_EQ(1u, listener.m_posts.size());
    EXPECT_EQ("NumericValOutOfRange", listener.m_posts[0].m_key);
    EXPECT_EQ(OVERFLOW_UNKNOWN, listener.m_posts[0].m_overflowInfo);
}

TEST(AnyToCBinaryFunctorsTest, ValuesGiveTheirHolderImages)
{
    std::int64_t length = 0;
    RecordingConversionListener listener;

    const ZIVDate date(2024, 2, 29);
    // The year 2024 is 0x07E8, stored as E8 07, and the three 16-bit fields make 6 bytes.
    EXPECT_EQ(Filled({0xE8, 0x07, 0x02, 0x00, 0x1D, 0x00}),
              ConvertImage<ZIV_SQL_TYPE_DATE>(&date, 32, length, listener));
    EXPECT_EQ(6, length); // the image size, whatever the capacity

    const std::int64_t minusTwo = -2;
    EXPECT_EQ(Filled({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              ConvertImage<ZIV_SQL_SBIGINT>(&minusTwo, 8, length, listener));
    EXPECT_EQ(8, length);

    const std::uint8_t data4[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const ZIVGuid guid(0x11223344, 0x5566, 0x7788, data4);
    // The image has 20 bytes, of which the first 16 are checked against literal values. The last
    // four are compared only with the holder's own bytes, so a change to the holder's layout
    // changes this image.
    const Bytes guidImage = ConvertImage<ZIV_SQL_GUID>(&guid, 20, length, listener);
    EXPECT_EQ(20, length);
    EXPECT_EQ((Bytes{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6, 7, 8}),
              Bytes(guidImage.begin(), guidImage.begin() + 16));
    EXPECT_EQ(Drovo::Support::Test::BytesOf(guid), Bytes(guidImage.begin(), guidImage.begin() + 20));
    EXPECT_EQ(FILL, guidImage[20]);

    const ZIVDaySecondInterval interval(3, 4, 5, 6, 7, true);
    const Bytes intervalImage = ConvertImage<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(&interval, 24, length, listener);
    EXPECT_EQ(24, length);
    EXPECT_EQ(Filled(Drovo::Support::Test::BytesOf(interval)), intervalImage);
    EXPECT_EQ((Bytes{3, 0, 0, 0, 4, 0, 0, 0}), Bytes(intervalImage.begin(), intervalImage.begin() + 8));
    // The true passed last to the constructor appears as 1 in byte 20.
    EXPECT_EQ(1, intervalImage[20]);
    EXPECT_EQ("", listener.Keys());
}

TEST(AnyToCBinaryFunctorsTest, BuffersSmallerThanTheImageReceiveNothing)
{
    struct Case
    {
        const char* m_name;
        std::int64_t m_capacity;
        std::int64_t m_imageSize;
        // The SQL type must be known at compile time, so every row wraps its own instantiation in
        // a lambda. The lambdas capture nothing, which lets them convert to this plain function
        // pointer.
        void (*m_run)(std::int64_t, Bytes&, std::int64_t&, RecordingConversionListener&);
    };
    const Case cases[] = {
        {"DAY_TO_SECOND", 23, 24,
         [](std::int64_t in_capacity, Bytes& out_target, std::int64_t& out_length, RecordingConversionListener& io)
         {
             const ZIVDaySecondInterval value(1, 2, 3, 4, 5, false);
             out_target = ConvertImage<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(&value, in_capacity, out_length, io);
         }},
        {"NUMERIC into a numeric-structure-sized buffer", 19, 68,
         [](std::int64_t in_capacity, Bytes& out_target, std::int64_t& out_length, RecordingConversionListener& io)
         {
             const ZIVExactNumericType value(std::int32_t{12345});
             out_target = ConvertImage<ZIV_SQL_NUMERIC>(&value, in_capacity, out_length, io);
         }},
        {"REAL", 3, 4,
         [](std::int64_t in_capacity, Bytes& out_target, std::int64_t& out_length, RecordingConversionListener& io)
         {
             const float value = 1.0f;
             out_target = ConvertImage<ZIV_SQL_REAL>(&value, in_capacity, out_length, io);
         }},
    };
    for (const Case& c : cases)
    {
        Bytes target;
        std::int64_t length = 0;
        RecordingConversionListener listener;
        c.m_run(c.m_capacity, target, length, listener);
        EXPECT_EQ(Filled({}), target) << c.m_name;
        // After a refusal the length repeats the capacity, 23 for a 24-byte interval, so a caller
        // cannot learn the needed size from it.
        EXPECT_EQ(c.m_capacity, length) << c.m_name;
        EXPECT_EQ("NumericValOutOfRange", listener.Keys()) << c.m_name;
        // With room for the image the same value converts.
        listener.m_posts.clear();
        c.m_run(c.m_imageSize, target, length, listener);
        EXPECT_EQ(c.m_imageSize, length) << c.m_name;
        EXPECT_EQ("", listener.Keys()) << c.m_name;
        // Guards against a conversion that reports the right length but copies nothing.
        EXPECT_NE(Filled({}), target) << c.m_name;
    }
}

TEST(AnyToCBinaryFunctorsTest, NumericImageIsTheWholeHolder)
{
    const ZIVExactNumericType value(std::int32_t{-7});
    std::int64_t length = 0;
    RecordingConversionListener listener;
    Bytes target(80, FILL);
    SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_BINARY>(80)(&value, 0, target.data(), &length, &listener);
    EXPECT_EQ(68, length);
    const Bytes image(target.begin(), target.begin() + 68);
    EXPECT_EQ(Drovo::Support::Test::BytesOf(value), image);
    // -7 is stored as magnitude 7 with a separate sign byte, not as a two's complement number.
    EXPECT_EQ(7, image[4]);     // the magnitude's first word
    EXPECT_EQ(0xFF, image[64]); // the sign byte of a negative value
    EXPECT_EQ(FILL, target[68]);
}

TEST(AnyToCBinaryFunctorsTest, NullTargetAndStandAloneRoutines)
{
    const ZIVTime time(1, 2, 3, 4);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    // Without a target the length is still reported, and the capacity is still checked: 64 gives
    // 10 without a post, while 4 gives 4 and an out-of-range post.
    SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_BINARY>(64)(&time, 0, nullptr, &length, &listener);
    EXPECT_EQ(10, length);
    SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_BINARY>(4)(&time, 0, nullptr, &length, &listener);
    EXPECT_EQ(4, length);
    EXPECT_EQ("NumericValOutOfRange", listener.Keys());

    // The stand-alone routines take the capacity from the length cell.
    listener.m_posts.clear();
    Bytes target(12, FILL);
    // The cell must be loaded with the capacity before each call, since the call replaces it with
    // the result. Without the reset to 4 further down, the last copy would still see a capacity of
    // 3.
    length = 12;
    CopyTimeImageToCBinary(&time, 0, target.data(), &length, &listener);
    EXPECT_EQ(10, length);
    EXPECT_EQ((Bytes{1, 0, 2, 0, 3, 0, 4, 0, 0, 0, FILL, FILL}), target);

    const std::int32_t value = 0x01020304;
    length = 3;
    CopyImageToCBinary<4>(&value, 0, target.data(), &length, &listener);
    EXPECT_EQ(3, length);
    EXPECT_EQ("NumericValOutOfRange", listener.Keys());
    length = 4;
    CopyImageToCBinary<4>(&value, 0, target.data(), &length, &listener);
    EXPECT_EQ(4, length);
    // 0x01020304 has its lowest byte first in memory, hence 4, 3, 2, 1.
    EXPECT_EQ((Bytes{4, 3, 2, 1}), Bytes(target.begin(), target.begin() + 4));
}
