/*
 * Checks the holder for a C-typed value (SqlCData) and the pool that lends holders out. A holder
 * keeps its type's metadata together with a buffer address, offset, converted length and flags;
 * retyping resets most of these but leaves the buffer length. Acquire reuses the holder released
 * last, retyped for the caller, or creates one when the pool is empty, and Release takes the
 * holder back out of the caller's AutoPtr. The last part sends SQL integers through a stub
 * converter installed process-wide, to see how ConvertFrom passes on success, warnings and errors.
 */
#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include "CTypesTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CTypesTest;

namespace
{
    class SqlCDataPoolTest : public ::testing::Test
    {
    protected:
        SqlCDataPoolTest() : m_factory(&m_utilities), m_pool(&m_factory) {}

        // The order of these members matters: each one is built with the address of the one before
        // it, and destruction runs in reverse, so the pool goes before the factory it points to.
        SqlCDataTypeUtilities m_utilities;
        SqlCTypeMetadataFactory m_factory;
        SqlCDataPool m_pool;
    };
}

TEST_F(SqlCDataPoolTest, HolderStartsEmptyWithItsMetadata)
{
    // The expected length of 8 bytes comes from the metadata for the type, while everything about
    // the buffer starts out empty.
    SqlCData data(&m_factory, SQL_C_DOUBLE);
    EXPECT_EQ(SQL_C_DOUBLE, data.GetCType());
    EXPECT_EQ(8u, data.GetMetadata()->GetFixedOctetLength());
    EXPECT_EQ(nullptr, data.GetBuffer());
    EXPECT_EQ(nullptr, data.GetDataAtOffset());
    EXPECT_EQ(0u, data.GetBufferLength());
    EXPECT_EQ(0u, data.GetOffset());
    EXPECT_EQ(0u, data.GetConvertedLength());
    EXPECT_FALSE(data.IsNull());
    EXPECT_TRUE(data.GetTransferFlag());
    EXPECT_EQ(&m_factory, data.GetFactory());
}

TEST_F(SqlCDataPoolTest, RetypingKeepsOrReplacesTheMetadataAndClearsTheBuffer)
{
    char buffer[16];
    SqlCData data(&m_factory, SQL_C_CHAR);
    const SqlCTypeMetadata* first = data.GetMetadata();
    data.SetBuffer(buffer);
    data.SetBufferLength(16);
    data.SetOffset(4);
    EXPECT_EQ(buffer + 4, data.GetDataAtOffset());
    data.SetConvertedLength(9);
    data.SetNull(true);
    data.SetTransferFlag(false);
    // Changed from its default so that the next step shows whether retyping to the same type
    // resets the metadata.
    data.GetMetadata()->SetLengthOrIntervalPrecision(40);

    data.SetCType(SQL_C_CHAR);
    // The same metadata object stays in place, but its contents return to the defaults: the 40 set
    // above is 1 again.
    EXPECT_EQ(first, data.GetMetadata());
    EXPECT_EQ(1u, data.GetMetadata()->GetLengthOrIntervalPrecision());
    EXPECT_EQ(nullptr, data.GetBuffer());
    EXPECT_EQ(0u, data.GetOffset());
    EXPECT_EQ(0u, data.GetConvertedLength());
    EXPECT_FALSE(data.IsNull());
    EXPECT_TRUE(data.GetTransferFlag());
    // The buffer length belongs to the application's binding and survives.
    EXPECT_EQ(16u, data.GetBufferLength());

    data.SetCType(SQL_C_SLONG);
    EXPECT_EQ(SQL_C_SLONG, data.GetCType());
    EXPECT_EQ(4u, data.GetMetadata()->GetFixedOctetLength());
}

TEST_F(SqlCDataPoolTest, FailedRetypeKeepsTheOldType)
{
    SqlCData data(&m_factory, SQL_C_GUID);
    // Zero is not a C type. The exception must leave the holder as it was, so both the type and
    // its metadata are checked afterwards.
    EXPECT_THROW(data.SetCType(0), InvalidArgumentException);
    EXPECT_EQ(SQL_C_GUID, data.GetCType());
    EXPECT_EQ(16u, data.GetMetadata()->GetFixedOctetLength());
}

TEST_F(SqlCDataPoolTest, AcquireOnAnEmptyPoolCreatesAHolder)
{
    AutoPtr<SqlCData> data = m_pool.Acquire(SQL_C_WCHAR);
    ASSERT_FALSE(data.IsNull());
    EXPECT_EQ(SQL_C_WCHAR, data->GetCType());
    // The new holder belongs to the caller and is not counted; only released holders are.
    EXPECT_EQ(0u, m_pool.GetPooledCount());
    EXPECT_EQ(&m_factory, m_pool.GetFactory());
}

TEST_F(SqlCDataPoolTest, ReleasedHolderIsReusedWithItsMetadata)
{
    AutoPtr<SqlCData> data = m_pool.Acquire(SQL_C_NUMERIC);
    // Raw pointers are noted before the release, because Release empties the AutoPtr and the
    // identity checks need something to compare with.
    SqlCData* holder = data.Get();
    SqlCTypeMetadata* metadata = data->GetMetadata();
    metadata->SetPrecision(10);
    int value = 0;
    data->SetBuffer(&value);

    m_pool.Release(data);
    EXPECT_TRUE(data.IsNull());
    EXPECT_EQ(1u, m_pool.GetPooledCount());

    AutoPtr<SqlCData> again = m_pool.Acquire(SQL_C_NUMERIC);
    EXPECT_EQ(holder, again.Get());
    EXPECT_EQ(metadata, again->GetMetadata());
    // The object is the same, but the 10 set before the release is gone and the default of 38 is
    // back, so one user's settings don't reach the next.
    EXPECT_EQ(38, again->GetMetadata()->GetPrecision());
    EXPECT_EQ(nullptr, again->GetBuffer());
    EXPECT_EQ(0u, m_pool.GetPooledCount());
}

TEST_F(SqlCDataPoolTest, LastReleasedIsFirstReusedAndRetyped)
{
    std::vector<SqlCData*> released;
    for (std::int16_t cType : {SQL_C_CHAR, SQL_C_BIT, SQL_C_DOUBLE})
    {
        AutoPtr<SqlCData> data = m_pool.Acquire(cType);
        released.push_back(data.Get());
        m_pool.Release(data);
        // Only one holder was ever made: each Acquire took the one just released.
    }
    EXPECT_EQ(released[0], released[1]);
    EXPECT_EQ(released[0], released[2]);

    // The pool holds one holder at this point, so a gets that one and b and c are newly made. That
    // is why three are pooled after the releases.
    AutoPtr<SqlCData> a = m_pool.Acquire(SQL_C_CHAR);
    AutoPtr<SqlCData> b = m_pool.Acquire(SQL_C_CHAR);
    AutoPtr<SqlCData> c = m_pool.Acquire(SQL_C_CHAR);
    SqlCData* order[] = {a.Get(), b.Get(), c.Get()};
    m_pool.Release(a);
    m_pool.Release(b);
    m_pool.Release(c);
    EXPECT_EQ(3u, m_pool.GetPooledCount());

    AutoPtr<SqlCData> first = m_pool.Acquire(SQL_C_TYPE_TIMESTAMP);
    // The releases ran a, b, c, so the last one, c, comes back first. It was a character holder
    // and now has to carry timestamp metadata.
    EXPECT_EQ(order[2], first.Get());
    EXPECT_EQ(SQL_C_TYPE_TIMESTAMP, first->GetCType());
    EXPECT_EQ(16u, first->GetMetadata()->GetFixedOctetLength());
    AutoPtr<SqlCData> second = m_pool.Acquire(SQL_C_CHAR);
    EXPECT_EQ(order[1], second.Get());
}

TEST_F(SqlCDataPoolTest, GrowingFreeListKeepsEveryHolder)
{
    constexpr std::size_t COUNT = 1000;
    std::vector<AutoPtr<SqlCData>> taken;
    std::set<SqlCData*> made;
    for (std::size_t i = 0; i < COUNT; ++i)
    {
        taken.push_back(m_pool.Acquire(SQL_C_SLONG));
        made.insert(taken.back().Get());
    }
    // A set drops duplicates, so its size equals COUNT only if no holder was handed out twice.
    ASSERT_EQ(COUNT, made.size());
    for (AutoPtr<SqlCData>& data : taken)
    {
        m_pool.Release(data);
    }
    EXPECT_EQ(COUNT, m_pool.GetPooledCount());

    std::set<SqlCData*> reused;
    std::vector<AutoPtr<SqlCData>> again;
    for (std::size_t i = 0; i < COUNT; ++i)
    {
        again.push_back(m_pool.Acquire(SQL_C_SLONG));
        reused.insert(again.back().Get());
    }
    // Comparing sets ignores the order of reuse and shows that the same 1000 holders came back,
    // none lost and none newly made.
    EXPECT_EQ(made, reused);
    EXPECT_EQ(0u, m_pool.GetPooledCount());
    // The pool deletes what it still holds when it goes; the sanitizer reports a leak otherwise.
    for (AutoPtr<SqlCData>& data : again)
    {
        m_pool.Release(data);
    }
}

TEST_F(SqlCDataPoolTest, HolderWhoseRetypeFailsIsDropped)
{
    AutoPtr<SqlCData> data = m_pool.Acquire(SQL_C_CHAR);
    m_pool.Release(data);
    EXPECT_THROW(m_pool.Acquire(0x4000), InvalidArgumentException);
    // The holder had already left the free list when its retype failed, and it doesn't go back, so
    // the pool is empty.
    EXPECT_EQ(0u, m_pool.GetPooledCount());
    // Now the pool has nothing to reuse, so the same code has to be refused on the path that
    // creates a holder.
    EXPECT_THROW(m_pool.Acquire(0x4000), InvalidArgumentException);
}

TEST_F(SqlCDataPoolTest, ThreadsNeverShareAHolder)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    std::atomic<int> conflicts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        // The thread number is captured by value because the loop variable changes while earlier
        // threads are still running.
        threads.emplace_back(
            [&, t]()
            {
                // Even and odd threads ask for different types, so a holder passing between them
                // has to be retyped correctly.
                const std::int16_t cType = (0 == t % 2) ? SQL_C_SBIGINT : SQL_C_CHAR;
                for (int round = 0; round < ROUNDS; ++round)
                {
                    AutoPtr<SqlCData> data = m_pool.Acquire(cType);
                    // A holder handed to two threads at once would see the other's marker.
                    if (data->GetOffset() != 0 || data->GetCType() != cType)
                    {
                        ++conflicts;
                    }
                    // The marker is never zero, since t + 1 starts at 1. The next user sees offset
                    // 0 only because acquiring clears it.
                    data->SetOffset(static_cast<std::uint64_t>(t + 1));
                    // Gives other threads a chance to run while the marker is set, which makes a
                    // shared holder more likely to show.
                    std::this_thread::yield();
                    if (data->GetOffset() != static_cast<std::uint64_t>(t + 1))
                    {
                        ++conflicts;
                    }
                    m_pool.Release(data);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, conflicts.load());
    // Each thread has at most one holder at a time, so a new one is needed only while fewer than
    // four exist.
    EXPECT_LE(m_pool.GetPooledCount(), static_cast<std::size_t>(THREADS));
}

TEST(SqlCDataPoolProcessWideTest, DefaultPoolUsesTheProcessWideFactory)
{
    ScopedProcessWide<SqlCDataTypeUtilities> utilities;
    ScopedProcessWide<SqlCTypeMetadataFactory> factory;
    SqlCDataPool pool;
    // Without an explicit factory the pool takes the process-wide one, which therefore has to be
    // installed before the pool is built.
    EXPECT_EQ(factory.Get(), pool.GetFactory());
    AutoPtr<SqlCData> data = pool.Acquire(SQL_C_DEFAULT);
    EXPECT_EQ(factory.Get(), data->GetFactory());
    EXPECT_EQ(35, data->GetMetadata()->GetZIVType());
    pool.Release(data);
}

TEST(SqlCDataPoolDeathTest, ReleasingNothingIsFatal)
{
    // This style starts the death test in a freshly executed process instead of only forking,
    // which matters in a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SqlCDataTypeUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    SqlCDataPool pool(&factory);
    AutoPtr<SqlCData> empty;
    // The message is matched as a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(pool.Release(empty), "Assertion Failed: !io_data.IsNull\\(\\)");
}

namespace
{
    // An SQL integer held inline.
    class IntegerData : public SqlData
    {
    public:
        IntegerData(SqlTypeMetadata* in_metadata, std::int32_t in_value) : SqlData(in_metadata), m_value(in_value)
        {
            m_length = sizeof(m_value);
        }
        void* GetBuffer() override { return &m_value; }

    private:
        std::int32_t m_value;
    };

    // Copies the integer into the holder's buffer at its offset; a value above 100 is reported as
    // a fractional truncation (a warning), a negative one as out of range (an error).
    class CopyIntegerConverter : public ISqlToCConverter
    {
    public:
        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) override
        {
            std::int32_t value = 0;
            std::memcpy(&value, in_source.GetBuffer(), sizeof(value));
            // The copy comes before the range checks, so the target holds the value even when a
            // warning or an error is returned.
            std::memcpy(io_target.GetDataAtOffset(), &value, sizeof(value));
            io_target.SetConvertedLength(sizeof(value));
            if (value < 0)
            {
                return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL);
            }
            if (value > 100)
            {
                return ConversionResult::MAKE_NEW_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN);
            }
            // An empty result means that the conversion succeeded with nothing to report.
            return AutoPtr<ConversionResult>();
        }
    };

    class CopyingConverterFactory : public SqlConverterFactory
    {
    public:
        // Ignores all three arguments and returns the copying converter for any pair of types.
        AutoPtr<ISqlToCConverter> CreateNewCustomSqlToCConverter(SqlData*, SqlCData*, IWarningListener*) override
        {
            return AutoPtr<ISqlToCConverter>(new CopyIntegerConverter());
        }
    };
}

TEST_F(SqlCDataPoolTest, ConvertFromWritesThroughTheProcessWideConverterFactory)
{
    ScopedProcessWide<SqlCDataTypeUtilities> cUtilities;
    // Checked before installing, so the test stops here and doesn't replace an instance that
    // someone else put in place.
    const bool installed = !SingletonWrapperT<SqlConverterFactory>::HasInstance();
    ASSERT_TRUE(installed) << "another test left a converter factory installed";
    SingletonWrapperT<SqlConverterFactory>::SetInstance(new CopyingConverterFactory());

    SqlTypeMetadata sqlMetadata(nullptr);
    sqlMetadata.SetSqlType(SQL_INTEGER);
    sqlMetadata.SetZIVType(ZIV_SQL_SINTEGER);
    std::int32_t target[2] = {0, 0};
    SqlCData data(&m_factory, SQL_C_SLONG);
    data.SetBuffer(target);
    // An offset of 4 bytes directs the output to target[1], which shows that the converter writes
    // at the offset and not at the start of the buffer.
    data.SetOffset(sizeof(std::int32_t));
    Drovo::Support::Test::RecordingListener listener;

    IntegerData plain(&sqlMetadata, 42);
    data.ConvertFrom(plain, &listener);
    EXPECT_EQ(42, target[1]);
    EXPECT_EQ(4u, data.GetConvertedLength());
    EXPECT_TRUE(listener.m_posts.empty());

    // 500 is above the stub's limit of 100, so ConvertFrom posts one warning to the listener, and
    // the value still arrives.
    IntegerData large(&sqlMetadata, 500);
    data.ConvertFrom(large, &listener);
    EXPECT_EQ(500, target[1]);
    ASSERT_EQ(1u, listener.m_posts.size());
    EXPECT_EQ(Drovo::Support::Test::RecordingListener::WARNING_POST, listener.m_posts[0].m_kind);

    IntegerData negative(&sqlMetadata, -1);
    // An error result is thrown and not posted, so the listener still has only the warning from
    // the step before.
    EXPECT_THROW(data.ConvertFrom(negative, &listener), ErrorException);
    EXPECT_EQ(1u, listener.m_posts.size());

    // The instance outlives the test unless it is deleted, and the check for an existing one above
    // would then fail on a repeated run.
    SingletonWrapperT<SqlConverterFactory>::DeleteInstance();
}
