/*
 * Checks the two holders for variable-length SQL data: one that owns and resizes its buffer, and
 * one that points at bytes belonging to the caller. The fixture builds the metadata, whose length
 * sets an owned holder's first capacity and whose ownership flag must match the holder's kind.
 * Tests write a byte pattern, resize, detach or adopt the buffer, then read the pattern back to
 * see that reallocation kept the contents. The metadata is declared before its holder in each
 * test, so it outlives the holder that points to it.
 */
#include "Support/TypedDataWrapper/SqlVarLengthAttachedType.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace Drovo::Support;
using Drovo::Support::Test::ExpectThrowsKey;

namespace
{
    class SqlVarLengthTypeTest : public ::testing::Test
    {
    protected:
        // The factory gets the address of m_utilities, so that member must stay declared ahead of
        // m_factory: it is then built first and destroyed last.
        SqlVarLengthTypeTest() : m_factory(&m_utilities, ENC_UTF8, ENC_UTF16_LE) {}

        // Type code -3 is SQL_VARBINARY. The length is set before any holder is built, because an
        // owned holder sizes its first buffer from it.
        AutoPtr<SqlTypeMetadata> Metadata(std::uint64_t in_length, ZIVBufferOwnership in_ownership)
        {
            AutoPtr<SqlTypeMetadata> metadata = m_factory.CreateNewSqlTypeMetadata(-3, false, in_ownership);
            metadata->SetLengthOrIntervalPrecision(in_length);
            return metadata;
        }

        // Fills the first in_count bytes with a pattern that tells positions apart.
        static void Fill(SqlData& io_data, std::uint32_t in_count)
        {
            auto* bytes = static_cast<std::uint8_t*>(io_data.GetBuffer());
            for (std::uint32_t i = 0; i < in_count; ++i)
            {
                // The factor 7 is odd, so any 256 consecutive positions hold 256 different values;
                // position 36 holds 255 and position 37 wraps round to 6.
                bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
            }
        }

        // Recomputes the pattern of Fill instead of keeping a copy. The count may exceed the
        // holder's current length, but not its capacity.
        static bool Holds(SqlData& in_data, std::uint32_t in_count)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(in_data.GetBuffer());
            for (std::uint32_t i = 0; i < in_count; ++i)
            {
                if (bytes[i] != static_cast<std::uint8_t>(i * 7 + 3))
                {
                    return false;
                }
            }
            return true;
        }

        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_factory;
    };
}

TEST_F(SqlVarLengthTypeTest, OwnedHolderStartsWithAtMost256Bytes)
{
    // Pairs of metadata length and expected capacity: 1000 is cut to 256, shorter lengths are
    // taken as they are, and 0 leaves the holder without a buffer.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{1000, 256}, {256, 256}, {17, 17}, {0, 0}};
    for (const auto& [length, capacity] : cases)
    {
        SCOPED_TRACE(length);
        AutoPtr<SqlTypeMetadata> metadata = Metadata(length, ZIV_BUFFER_OWNED);
        SqlVarLengthOwnedType data(metadata.Get());
        EXPECT_EQ(capacity, data.GetCapacity());
        EXPECT_EQ(capacity, data.GetLength());
        EXPECT_EQ(metadata.Get(), data.GetMetadata());
        EXPECT_FALSE(data.IsNull());
        EXPECT_EQ(0 == capacity, nullptr == data.GetBuffer());
    }
}

TEST_F(SqlVarLengthTypeTest, OwnedHolderGrowthKeepsItsBytes)
{
    struct Step
    {
        std::uint32_t m_length;
        std::uint64_t m_capacity;
    };
    // Geometric by half again below 64 KiB, exact above; shrinking never reallocates.
    const Step steps[] = {{300, 384},     {100, 384},       {385, 576},       {2000, 2916},
                          {65535, 74733}, {100000, 100000}, {150000, 150000}, {10, 150000}};
    AutoPtr<SqlTypeMetadata> metadata = Metadata(1000, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    Fill(data, 256);
    // Counts the leading bytes that carry the pattern. It does not drop when the length shrinks,
    // so the bytes beyond a shorter length are checked too.
    std::uint32_t written = 256;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_length);
        data.SetLength(step.m_length);
        EXPECT_EQ(step.m_length, data.GetLength());
        EXPECT_EQ(step.m_capacity, data.GetCapacity());
        EXPECT_GE(data.GetCapacity(), step.m_length);
        EXPECT_TRUE(Holds(data, written));
        if (step.m_length > written)
        {
            Fill(data, step.m_length);
            written = step.m_length;
        }
    }
}

TEST_F(SqlVarLengthTypeTest, OwnedHolderKeepsDataWhenGrowingPast64KiB)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(200, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    data.SetLength(60000);
    Fill(data, 60000);
    const std::uint64_t geometric = data.GetCapacity();
    ASSERT_GE(geometric, 60000u);
    // Growing from 200 by halves passes 60000 at 87578, so this asks for 137578, which is above
    // both the capacity and 64 KiB and must be allocated exactly.
    const std::uint32_t large = static_cast<std::uint32_t>(geometric) + 50000;
    data.SetLength(large);
    EXPECT_EQ(large, data.GetCapacity());
    EXPECT_TRUE(Holds(data, 60000));
}

TEST_F(SqlVarLengthTypeTest, OwnedHolderWithoutBufferAllocatesExactly)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(0, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    // Half again of a zero capacity is still zero, so the first allocation has to take the
    // requested size.
    data.SetLength(300);
    EXPECT_EQ(300u, data.GetCapacity());
    EXPECT_NE(nullptr, data.GetBuffer());
}

TEST_F(SqlVarLengthTypeTest, GrowBufferRules)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(100, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    Fill(data, 100);
    data.GrowBuffer(50);
    EXPECT_EQ(100u, data.GetCapacity());
    // A request of 0 forces a single growth step, 100 to 150, whereas the request for 50 above
    // already fits and changes nothing.
    data.GrowBuffer(0);
    EXPECT_EQ(150u, data.GetCapacity());
    // Half again each step from 150 until a million is reached: 150 * 1.5^22, truncated.
    data.GrowBuffer(1000000);
    EXPECT_EQ(1122274u, data.GetCapacity());
    EXPECT_TRUE(Holds(data, 100));

    AutoPtr<SqlTypeMetadata> empty = Metadata(0, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType emptyData(empty.Get());
    emptyData.GrowBuffer(10);
    EXPECT_EQ(0u, emptyData.GetCapacity());
}

TEST_F(SqlVarLengthTypeTest, DetachAndAdoptBuffers)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(64, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    Fill(data, 64);
    std::uint64_t capacity = 0;
    // Detaching hands the block to the caller, who releases it with std::free below, and leaves
    // the holder empty.
    std::uint8_t* bytes = data.DetachBuffer(capacity);
    EXPECT_EQ(64u, capacity);
    EXPECT_EQ(0u, data.GetCapacity());
    EXPECT_EQ(0u, data.GetLength());
    EXPECT_EQ(nullptr, data.GetBuffer());
    EXPECT_EQ(3, bytes[0]);

    // Gives the holder a new block, so that the adoption below replaces an existing buffer. The
    // test does not free the adopted block, since the holder owns it from then on.
    data.SetLength(64);
    auto* adopted = static_cast<std::uint8_t*>(std::malloc(16));
    data.AdoptBuffer(adopted, 16);
    EXPECT_EQ(16u, data.GetLength());
    EXPECT_EQ(adopted, data.GetBuffer());
    std::free(bytes);
}

TEST_F(SqlVarLengthTypeTest, OwnedHolderRefusesForeignBuffers)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(10, ZIV_BUFFER_OWNED);
    SqlVarLengthOwnedType data(metadata.Get());
    char foreign[4];
    ExpectThrowsKey<InvalidOperationException>([&] { data.AttachBuffer(foreign, 4); }, "InvalidOperation",
                                               {"AttachBuffer"});
    EXPECT_NE(static_cast<void*>(foreign), data.GetBuffer());
}

TEST_F(SqlVarLengthTypeTest, AttachedHolderPointsAtTheCallersBytes)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(10, ZIV_BUFFER_ATTACHED);
    SqlVarLengthAttachedType data(metadata.Get());
    EXPECT_EQ(nullptr, data.GetBuffer());
    char row[] = "row bytes";
    // The length is 9, the characters of the text without its terminating zero.
    data.AttachBuffer(row, 9);
    EXPECT_EQ(static_cast<void*>(row), data.GetBuffer());
    EXPECT_EQ(9u, data.GetLength());
    ExpectThrowsKey<InvalidOperationException>([&] { data.SetLength(3); }, "InvalidOperation", {"SetLength"});
    EXPECT_EQ(9u, data.GetLength());
}

TEST_F(SqlVarLengthTypeTest, OwnershipMismatchEndsTheProcess)
{
    AutoPtr<SqlTypeMetadata> attached = Metadata(10, ZIV_BUFFER_ATTACHED);
    // EXPECT_DEATH runs the statement in a child process and searches its error output for the
    // pattern, here the text of the failed ownership check.
    EXPECT_DEATH(SqlVarLengthOwnedType owned(attached.Get()), "ZIV_BUFFER_OWNED == in_metadata->GetBufferOwnership");
    AutoPtr<SqlTypeMetadata> owned = Metadata(10, ZIV_BUFFER_OWNED);
    EXPECT_DEATH(SqlVarLengthAttachedType data(owned.Get()), "ZIV_BUFFER_ATTACHED == in_metadata");
}
