// Order, sort keys and hashes of the interval types: the comparison operators and the byte order
// of the keys agree on ascending lists of values; keys read back; equal values hash alike
// wherever they are stored.
#include "IntervalTestSupport.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

using namespace Drovo::Support;
using namespace IntervalTest;

namespace
{
    // The day-hour key constructor alone takes a validation switch.
    template <typename T>
    T FromKey(const std::uint8_t* in_key)
    {
        // The branch must be constexpr: an ordinary if would compile both calls for each type, and
        // the constructors differ in their parameters. Passing true has the day-hour key checked
        // while it is read.
        if constexpr (std::is_same_v<T, ZIVDayHourInterval>)
        {
            return T(in_key, true);
        }
        else
        {
            return T(in_key);
        }
    }

    // Writes the key into a buffer four bytes too long and filled with 0xAB, so a write just past
    // SORT_KEY_LENGTH shows up. The spare bytes are then cut off, because callers compare whole
    // vectors.
    template <typename T>
    std::vector<std::uint8_t> KeyOf(const T& in_value)
    {
        std::vector<std::uint8_t> key(T::SORT_KEY_LENGTH + 4, 0xAB);
        EXPECT_EQ(T::SORT_KEY_LENGTH, in_value.WriteSortKey(key.data()));
        EXPECT_EQ(0xAB, key[T::SORT_KEY_LENGTH]) << "written past the key";
        key.resize(T::SORT_KEY_LENGTH);
        return key;
    }

    // in_ascending: strictly ascending values.
    template <typename T>
    void ExpectOrder(const std::vector<T>& in_ascending)
    {
        // Each value is checked against itself and against every later one, so a list must have no
        // duplicates and a wrongly placed value fails against all it is out of order with.
        for (std::size_t i = 0; i < in_ascending.size(); ++i)
        {
            const T& a = in_ascending[i];
            const std::vector<std::uint8_t> keyA = KeyOf(a);
            // The key must hold the full value, sign included, and not just enough of it to sort
            // by.
            const T readBack = FromKey<T>(keyA.data());
            EXPECT_EQ(FieldsOf(a), FieldsOf(readBack)) << "key read back, value " << i;
            EXPECT_EQ(a.IsNegative, readBack.IsNegative) << "key read back, value " << i;
            EXPECT_TRUE(a == a);
            EXPECT_TRUE(a <= a);
            EXPECT_TRUE(a >= a);
            EXPECT_FALSE(a < a);
            for (std::size_t j = i + 1; j < in_ascending.size(); ++j)
            {
                const T& b = in_ascending[j];
                SCOPED_TRACE("values " + std::to_string(i) + " and " + std::to_string(j));
                EXPECT_TRUE(a < b);
                EXPECT_TRUE(a <= b);
                EXPECT_TRUE(b > a);
                EXPECT_TRUE(b >= a);
                EXPECT_FALSE(b < a);
                EXPECT_TRUE(a != b);
                EXPECT_FALSE(a == b);
                // Vectors of bytes compare from the left as unsigned values, which for keys of
                // equal length is the order memcmp gives.
                EXPECT_LT(keyA, KeyOf(b));
            }
        }
    }
}

TEST(ZIVIntervalOrder, OperatorsAndSortKeysAgree)
{
    ZIVSingleFieldInterval negativeZero;
    negativeZero.Negate();
    // The sign of zero takes part: -1, then -0, then 0. The step from 1 to 256 needs the high byte
    // first in the key; with the low byte first, 256 would start with 0 and sort below 1.
    ExpectOrder<ZIVSingleFieldInterval>({
        ZIVSingleFieldInterval(999999999u, true),
        ZIVSingleFieldInterval(2u, true),
        ZIVSingleFieldInterval(1u, true),
        negativeZero,
        ZIVSingleFieldInterval(0u, false),
        ZIVSingleFieldInterval(1u, false),
        ZIVSingleFieldInterval(256u, false),
        ZIVSingleFieldInterval(999999999u, false),
    });
    // Among negative values the larger magnitude comes first, so the comparison of the fields has
    // to turn round when the sign is set.
    ExpectOrder<ZIVYearMonthInterval>({
        ZIVYearMonthInterval(2, 0, true),
        ZIVYearMonthInterval(1, 11, true),
        ZIVYearMonthInterval(1, 0, true),
        ZIVYearMonthInterval(0, 0, false),
        ZIVYearMonthInterval(0, 11, false),
        ZIVYearMonthInterval(1, 0, false),
    });
    ExpectOrder<ZIVDayHourInterval>({
        ZIVDayHourInterval(1, 23, true),
        ZIVDayHourInterval(0, 1, true),
        ZIVDayHourInterval(0, 0, false),
        ZIVDayHourInterval(0, 23, false),
        ZIVDayHourInterval(1, 0, false),
    });
    ExpectOrder<ZIVDayMinuteInterval>({
        ZIVDayMinuteInterval(0, 1, 0, true),
        ZIVDayMinuteInterval(0, 0, 59, true),
        ZIVDayMinuteInterval(0, 0, 0, false),
        ZIVDayMinuteInterval(0, 0, 59, false),
        ZIVDayMinuteInterval(0, 1, 0, false),
    });
    ExpectOrder<ZIVHourMinuteInterval>({
        ZIVHourMinuteInterval(5, 0, true),
        ZIVHourMinuteInterval(0, 0, false),
        ZIVHourMinuteInterval(4, 59, false),
        ZIVHourMinuteInterval(5, 0, false),
    });
    // -1 day must sort below -23:59:59.999 although its lower fields are smaller: the first field
    // that differs decides.
    ExpectOrder<ZIVDaySecondInterval>({
        ZIVDaySecondInterval(1, 0, 0, 0, 0, true),
        ZIVDaySecondInterval(0, 23, 59, 59, 999, true),
        ZIVDaySecondInterval(0, 0, 0, 0, 1, true),
        ZIVDaySecondInterval(0, 0, 0, 0, 0, false),
        ZIVDaySecondInterval(0, 0, 0, 0, 1, false),
        ZIVDaySecondInterval(0, 0, 0, 1, 0, false),
        ZIVDaySecondInterval(0, 0, 1, 0, 0, false),
    });
    ExpectOrder<ZIVHourSecondInterval>({
        ZIVHourSecondInterval(0, 1, 0, 0, true),
        ZIVHourSecondInterval(0, 0, 59, 0, true),
        ZIVHourSecondInterval(0, 0, 59, 0, false),
        ZIVHourSecondInterval(1, 0, 0, 0, false),
    });
    ExpectOrder<ZIVMinuteSecondInterval>({
        ZIVMinuteSecondInterval(0, 0, 5, true),
        ZIVMinuteSecondInterval(0, 0, 0, false),
        ZIVMinuteSecondInterval(0, 59, 0, false),
        ZIVMinuteSecondInterval(1, 0, 0, false),
    });
    // Fractions compare by their raw counts: 0.5 at precision 1 sorts below 0.25 at precision 2.
    ExpectOrder<ZIVSecondInterval>({
        ZIVSecondInterval(2, 0, true),
        ZIVSecondInterval(1, 0, true),
        ZIVSecondInterval(0, 0, false),
        ZIVSecondInterval(0, 5, false),
        ZIVSecondInterval(0, 25, false),
        ZIVSecondInterval(1, 0, false),
    });
}

TEST(ZIVIntervalOrder, NegativeZeroIsDistinctFromZero)
{
    // Negate flips the sign even of a zero, which is how these tests obtain the negative zero.
    ZIVDayHourInterval negativeZero;
    negativeZero.Negate();
    EXPECT_TRUE(negativeZero.IsNegative);
    EXPECT_NE(ZIVDayHourInterval(), negativeZero);
    EXPECT_LT(negativeZero, ZIVDayHourInterval());
    // Only the types whose text is a signed number hide the sign of a zero.
    EXPECT_EQ("-0 00", negativeZero.ToString());
}

TEST(ZIVIntervalOrder, SortKeyLayout)
{
    const ZIVYearMonthInterval positive(1, 2, false);
    // The key is a sign byte, 1 for non-negative, then each field as four bytes with the highest
    // first.
    EXPECT_EQ(std::vector<std::uint8_t>({1, 0, 0, 0, 1, 0, 0, 0, 2}), KeyOf(positive));
    const ZIVYearMonthInterval negative(1, 2, true);
    // A negative value has sign byte 0, which puts it below any non-negative one, and its field
    // bytes are inverted: 1 becomes FF FF FF FE and 2 becomes FF FF FF FD. Larger magnitudes so
    // give smaller keys.
    EXPECT_EQ(std::vector<std::uint8_t>({0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD}), KeyOf(negative));
    EXPECT_EQ(5U, KeyOf(ZIVSingleFieldInterval(258u, false)).size());
    // 258 is 0x0102, so its last two bytes are 1 and 2.
    EXPECT_EQ(std::vector<std::uint8_t>({1, 0, 0, 1, 2}), KeyOf(ZIVSingleFieldInterval(258u, false)));
    // The length is one sign byte plus four bytes per field, the fraction included: 1 + 3 * 4 = 13
    // here and 1 + 5 * 4 = 21 for day to second.
    EXPECT_EQ(13U, ZIVDayMinuteInterval::SORT_KEY_LENGTH);
    EXPECT_EQ(21U, ZIVDaySecondInterval::SORT_KEY_LENGTH);
    EXPECT_EQ(17U, ZIVHourSecondInterval::SORT_KEY_LENGTH);
    EXPECT_EQ(13U, ZIVMinuteSecondInterval::SORT_KEY_LENGTH);
    EXPECT_EQ(9U, ZIVSecondInterval::SORT_KEY_LENGTH);
}

TEST(ZIVIntervalOrder, SortKeysOfInvalidValuesAreRefused)
{
    // Raw supplies fields that are out of range, and WriteSortKey writes them without complaint.
    // The check sits in the constructor that reads the key, which must refuse month 12.
    const std::vector<std::uint8_t> month12 = KeyOf(Raw<ZIVYearMonthInterval>({0, 12}, false));
    ExpectError<SupportException>([&] { ZIVYearMonthInterval value(month12.data()); }, "InvalidYearMonthIntervalValue",
                                  {"0-12"});

    const std::vector<std::uint8_t> hour24 = KeyOf(Raw<ZIVDayHourInterval>({1, 24}, true));
    ExpectError<SupportException>([&] { ZIVDayHourInterval value(hour24.data(), true); }, "InvalidDayHourIntervalValue",
                                  {"-1 24"});
    // With the switch off the same key is taken as it stands, hour 24 and sign included, so the
    // caller then answers for the contents.
    const ZIVDayHourInterval unchecked(hour24.data(), false);
    EXPECT_EQ(FieldList({1, 24}), FieldsOf(unchecked));
    EXPECT_TRUE(unchecked.IsNegative);

    // Only the seconds are out of range; the fraction 5 appears in the error text as its raw
    // count.
    const std::vector<std::uint8_t> second60 = KeyOf(Raw<ZIVMinuteSecondInterval>({0, 60, 5}, false));
    ExpectError<SupportException>([&] { ZIVMinuteSecondInterval value(second60.data()); },
                                  "InvalidMinuteSecondIntervalValue", {"0:60.5"});
}

TEST(ZIVIntervalHash, EqualValuesHashAlikeWhereverTheyAreStored)
{
    // Copies at addresses of every residue modulo 8 that the type's alignment allows.
    alignas(16) unsigned char storage[64];
    const ZIVDaySecondInterval day(1, 2, 3, 4, 500, true);
    const ZIVHourSecondInterval hour(26, 3, 4, 500, false);
    const std::uint64_t dayHash = day.Hash(42);
    const std::uint64_t hourHash = hour.Hash(42);
    // Steps of four give the residues 0 and 4 modulo 8. An implementation that reads eight bytes
    // at a time must cope with both.
    for (std::size_t offset = 0; offset <= 12; offset += 4)
    {
        SCOPED_TRACE("offset " + std::to_string(offset));
        // The fill differs with the offset, so any bytes around or inside the object that the copy
        // leaves unwritten differ as well. A hash that took them in would change from round to
        // round.
        std::memset(storage, offset, sizeof(storage));
        const ZIVDaySecondInterval* dayCopy = new (storage + offset) ZIVDaySecondInterval(day);
        EXPECT_EQ(dayHash, dayCopy->Hash(42));
        const ZIVHourSecondInterval* hourCopy = new (storage + 32 + offset) ZIVHourSecondInterval(hour);
        EXPECT_EQ(hourHash, hourCopy->Hash(42));
    }
}

TEST(ZIVIntervalHash, HashCoversFieldsSignAndSeed)
{
    // The data hashed: each field as a little-endian 32-bit word, then the sign byte.
    const std::uint8_t dayBytes[21] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xF4, 1, 0, 0, 1};
    // 500 is 0x01F4, stored low byte first as F4 01 00 00. Five fields of four bytes and the sign
    // make 21 bytes, so the hash covers that exact run and not sizeof of the type. The byte order
    // is the reverse of the sort key's.
    EXPECT_EQ(MurmurHash3_x64_128_First(dayBytes, sizeof(dayBytes), 7),
              ZIVDaySecondInterval(1, 2, 3, 4, 500, true).Hash(7));
    // The sign byte is 0 for a non-negative value and 1 for a negative one, also the opposite of
    // the sort key.
    const std::uint8_t hourBytes[17] = {26, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(MurmurHash3_x64_128_First(hourBytes, sizeof(hourBytes), 0),
              ZIVHourSecondInterval(26, 3, 4, 0, false).Hash(0));

    const ZIVDaySecondInterval value(1, 2, 3, 4, 5, false);
    ZIVDaySecondInterval negated = value;
    negated.Negate();
    EXPECT_NE(value.Hash(1), negated.Hash(1));
    EXPECT_NE(value.Hash(1), value.Hash(2));
    // These two differ in the fraction alone, the last field before the sign.
    EXPECT_NE(value.Hash(1), ZIVDaySecondInterval(1, 2, 3, 4, 6, false).Hash(1));
    // The parsed ".5" is kept as the raw count 5, not scaled to a fixed precision, so it equals
    // the value built from the number 5 and hashes the same.
    EXPECT_EQ(value.Hash(1), ZIVDaySecondInterval("1 02:03:04.5", true).Hash(1));
}
