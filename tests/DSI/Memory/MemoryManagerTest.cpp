// The data-store memory manager under small budgets: settings, memory-file blocks, tokens,
// reservations that wait, time out or are cancelled, block grants, transfers, and spilling to a
// swap file when the budget is spent.
#include <gtest/gtest.h>

#include "DSI/Client/OperationCanceledException.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Memory/MemoryFile.h"
#include "DSI/Memory/MemoryManager.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/SwapFile.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/TempDir.h"
#include "Tools/ToolsTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace Drovo::DSI;
using Drovo::Support::AttributeData;
using Drovo::Support::ErrorException;

namespace
{
    // Runs in_body in a child whose standard error stays out of the test's output; its exit status.
    int EndsProcess(const std::function<void()>& in_body)
    {
        // A broken invariant ends the process that meets it, so such a call needs a child for the
        // test run to go on. The folder must live until the child has ended, since its standard
        // error is written there.
        DrovoTest::TempFolder folder;
        return DrovoTest::RunInChild(in_body, folder.Path() + "/stderr.txt");
    }

    // With the default of 100 percent the threshold lies at the whole budget; tests of the
    // threshold pass a lower value.
    MemoryManagerSettings Budget(std::uint64_t in_bytes, std::uint32_t in_thresholdPercent = 100)
    {
        MemoryManagerSettings settings;
        settings.m_maximumMemorySize = in_bytes;
        settings.m_thresholdPercent = in_thresholdPercent;
        return settings;
    }

    // Stands for one query towards the manager. The manager gets a pointer to it, so it must
    // outlive the calls made with it, including a wait on another thread.
    class TestContext : public IMemoryRequestContext
    {
    public:
        explicit TestContext(std::uintptr_t in_queryID, std::uint32_t in_waitMs = 0)
            : m_queryID(reinterpret_cast<MemoryQueryID>(in_queryID)), m_waitMs(in_waitMs)
        {
        }

        // Hands out the flag's address, not its value, so a change made after this call can still
        // be seen by a sleeping reservation.
        const bool* GetCancelFlag() override { return &m_cancelled; }
        MemoryQueryID GetQueryID() override { return m_queryID; }
        std::uint32_t GetWaitTimeout() override { return m_waitMs; }

        // A plain bool without synchronization: set it before the waiting thread starts, because
        // writing it during the wait would be a data race.
        bool m_cancelled = false;

    private:
        MemoryQueryID m_queryID;
        std::uint32_t m_waitMs;
    };

    // Makes a token from a plain number, both to check the numbers the manager gives out and to
    // name tokens it has not given out, such as 99.
    MemoryToken Token(std::uintptr_t in_value)
    {
        return reinterpret_cast<MemoryToken>(in_value);
    }

    std::string KeyOf(const ErrorException& in_error)
    {
        return in_error.GetMessageKeyOrText().GetAsUTF8();
    }

    // A budget of 1,000 bytes of which a first query's requester uses in_blocks blocks of 100,
    // and a second requester whose query waits up to in_waitMs for memory (0: without limit).
    struct Crowded
    {
        // Members are initialized in the order they are declared, so the manager exists before the
        // two tokens are drawn from it. Keep m_manager first.
        Crowded(std::uint32_t in_blocks, std::uint32_t in_waitMs)
            : m_manager(Budget(1000)), m_holderQuery(1), m_waiterQuery(2, in_waitMs),
              m_holder(m_manager.GetUniqueMemoryToken()), m_waiter(m_manager.GetUniqueMemoryToken())
        {
            // Grants are charged at block size without overhead: 8 blocks leave 200 bytes free, 10
            // leave none. The final false means the blocks come from the free budget and not from
            // a reservation.
            EXPECT_EQ(in_blocks, m_manager.AllocateBlocks(&m_holderQuery, m_holder, in_blocks, 100, false));
        }

        // No thread may still be waiting in the manager at this point; the tests join theirs
        // before the struct goes out of scope. Returning the tokens gives back what they still use
        // or have reserved.
        ~Crowded()
        {
            m_manager.ReleaseMemoryToken(m_holder);
            m_manager.ReleaseMemoryToken(m_waiter);
        }

        MemoryManager m_manager;
        TestContext m_holderQuery;
        TestContext m_waiterQuery;
        MemoryToken m_holder;
        MemoryToken m_waiter;
    };

    // Waits (yielding) until in_count threads sleep in the manager.
    void AwaitWaiters(MemoryManager& io_manager, std::uint32_t in_count)
    {
        // There is no time limit, so call this when the threads are certain to sleep; otherwise
        // the loop does not end.
        while (io_manager.GetWaiterCount() < in_count)
        {
            std::this_thread::yield();
        }
    }

    std::uint64_t Used(MemoryManager& io_manager, MemoryToken in_token)
    {
        // Both outputs start at 0, so a token for which the call writes nothing counts as using
        // nothing.
        std::uint64_t used = 0;
        std::uint64_t reserved = 0;
        io_manager.GetTokenUsage(in_token, used, reserved);
        return used;
    }

    std::uint64_t Reserved(MemoryManager& io_manager, MemoryToken in_token)
    {
        std::uint64_t used = 0;
        std::uint64_t reserved = 0;
        io_manager.GetTokenUsage(in_token, used, reserved);
        return reserved;
    }
}

// ---- Settings and blocks ---------------------------------------------------------------------

TEST(MemoryManagerTest, SettingsFromTheDriversProperties)
{
    using DrovoTest::FakeDriver;
    {
        FakeDriver driver;
        // A driver with no properties set by the test gives strategy 2, 2048 megabytes, 80 percent
        // and no swap limit. The limit is held in bytes, hence the factor 1048576.
        const MemoryManagerSettings settings = MemoryManager::ReadSettings(&driver);
        EXPECT_EQ(2u, settings.m_strategy);
        EXPECT_EQ(2048ull * 1048576, settings.m_maximumMemorySize);
        EXPECT_EQ(80u, settings.m_thresholdPercent);
        EXPECT_EQ(0u, settings.m_swapDiskLimit);
        // 80 percent of 2147483648 is 1717986918.4, and the fraction is dropped.
        EXPECT_EQ(1717986918u, MemoryManager(settings).GetLowMemoryThreshold());
    }
    {
        FakeDriver driver;
        // Strategy 1 overrides two settings: the threshold becomes 100 percent instead of 80, and
        // the swap limit of 5 is ignored. The memory limit of 3 megabytes still counts, as 3145728
        // bytes.
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_STRATEGY, AttributeData::MakeNewAttributeDataFromUInt16(1));
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_MEMORY_LIMIT, AttributeData::MakeNewAttributeDataFromUIntNative(3));
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_SWAP_DISK_LIMIT,
                           AttributeData::MakeNewAttributeDataFromUIntNative(5));
        const MemoryManagerSettings settings = MemoryManager::ReadSettings(&driver);
        EXPECT_EQ(1u, settings.m_strategy);
        EXPECT_EQ(3ull * 1048576, settings.m_maximumMemorySize);
        EXPECT_EQ(100u, settings.m_thresholdPercent);
        EXPECT_EQ(0u, settings.m_swapDiskLimit) << "strategy 1 gives swap files no limit";
        MemoryManager manager(settings);
        EXPECT_EQ(manager.GetMaximumMemorySize(), manager.GetLowMemoryThreshold());
        EXPECT_EQ(1u, manager.GetStrategy());
        EXPECT_FALSE(manager.IsNotStrategyOne());
        int value = 0;
        // Strategy 1 turns the pointer into null; under the default strategy, further down, the
        // same pointer comes back unchanged.
        EXPECT_EQ(nullptr, manager.FilterByStrategy(&value));
    }
    // Two limits that cannot be used: zero, and 2^44 megabytes, which times 2^20 is 2^64 bytes and
    // wraps to 0 in 64 bits. Both fall back to 2048 megabytes.
    for (const std::uint64_t megabytes : {std::uint64_t(0), std::uint64_t(17592186044416ull)})
    {
        FakeDriver driver;
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_MEMORY_LIMIT,
                           AttributeData::MakeNewAttributeDataFromUIntNative(megabytes));
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_SWAP_DISK_LIMIT,
                           AttributeData::MakeNewAttributeDataFromUIntNative(5));
        driver.SetProperty(DSI_DRIVER_MEMORY_MANAGER_THRESHOLD_PERCENT,
                           AttributeData::MakeNewAttributeDataFromUInt16(50));
        const MemoryManagerSettings settings = MemoryManager::ReadSettings(&driver);
        EXPECT_EQ(2048ull * 1048576, settings.m_maximumMemorySize) << megabytes;
        // The fallback concerns the memory limit alone: the threshold and the swap limit, 5
        // megabytes in bytes, are taken as set.
        EXPECT_EQ(50u, settings.m_thresholdPercent);
        EXPECT_EQ(5ull * 1048576, settings.m_swapDiskLimit);
    }
    // Without a driver the memory limit takes its default, and the strategy is not 1.
    const MemoryManagerSettings none = MemoryManager::ReadSettings(nullptr);
    EXPECT_EQ(2048ull * 1048576, none.m_maximumMemorySize);
    MemoryManager manager(none);
    int value = 0;
    EXPECT_EQ(&value, manager.FilterByStrategy(&value));
    EXPECT_TRUE(manager.IsNotStrategyOne());
}

TEST(MemoryManagerTest, BlocksAreGrantedBelowTheThreshold)
{
    // 10,000 bytes with the threshold at 50%: blocks until 5,000 are allocated.
    MemoryManager manager(Budget(10000, 50));
    EXPECT_EQ(5000u, manager.GetLowMemoryThreshold());
    std::vector<MemoryFileBlock*> blocks;
    // A block of 968 is charged as 968 + 32 = 1000. The threshold is compared before the grant:
    // with 4000 allocated the fifth block is given, with 5000 the sixth is refused by a null
    // pointer, which ends the loop.
    while (MemoryFileBlock* block = manager.AllocateMemoryFileBlock(968))
    {
        EXPECT_EQ(968u, block->Size());
        EXPECT_EQ(0, block->Data()[0]);
        blocks.push_back(block);
    }
    EXPECT_EQ(5u, blocks.size());
    EXPECT_EQ(5000u, manager.GetAllocatedMemorySize());
    // At the threshold even one byte is refused, although half the budget is free;
    // GetAvailableMemory measures against the maximum and so still reports 5000.
    EXPECT_FALSE(manager.IsMemoryAvailable(1));
    EXPECT_EQ(5000u, manager.GetAvailableMemory()) << "at the threshold, not above it";
    EXPECT_TRUE(manager.ReleaseMemoryFileBlock(blocks.back()));
    blocks.pop_back();
    EXPECT_EQ(4000u, manager.GetAllocatedMemorySize());
    // Below the threshold a request may pass it, up to the whole budget: 4000 + 6000 = 10000 fits,
    // one byte more does not.
    EXPECT_TRUE(manager.IsMemoryAvailable(6000));
    EXPECT_FALSE(manager.IsMemoryAvailable(6001));
    // Releasing null counts as success and changes no account.
    EXPECT_TRUE(manager.ReleaseMemoryFileBlock(nullptr));
    for (MemoryFileBlock* block : blocks)
    {
        manager.ReleaseMemoryFileBlock(block);
    }
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
    // A size of zero is a caller's error and throws, whereas a spent budget gives null.
    EXPECT_THROW(manager.AllocateMemoryFileBlock(0), ErrorException);

    MemoryManager roomy(Budget(1 << 20));
    MemoryFileBlock* block = roomy.AllocateMemoryFileBlock(4096);
    EXPECT_EQ(4128u, roomy.GetAllocatedMemorySize());
    roomy.ReleaseMemoryFileBlock(block);
    EXPECT_EQ(0u, roomy.GetAllocatedMemorySize());
}

// ---- Tokens and records ---------------------------------------------------------------------

TEST(MemoryManagerTest, TokensAreNumberedAndTheLastReturnedIsReusedFirst)
{
    MemoryManager manager(Budget(1000));
    // Numbering starts at 1, which keeps the null token free to mean no token.
    EXPECT_EQ(Token(1), manager.GetUniqueMemoryToken());
    EXPECT_EQ(Token(2), manager.GetUniqueMemoryToken());
    EXPECT_EQ(Token(3), manager.GetUniqueMemoryToken());
    // Returned tokens are reused like a stack: 2 goes back, then 3, so 3 comes out first, then 2.
    // With none left to reuse, the next new number is 4.
    manager.ReleaseMemoryToken(Token(2));
    manager.ReleaseMemoryToken(Token(3));
    EXPECT_EQ(Token(3), manager.GetUniqueMemoryToken());
    EXPECT_EQ(Token(2), manager.GetUniqueMemoryToken());
    EXPECT_EQ(Token(4), manager.GetUniqueMemoryToken());
    // Returning a token twice is a broken invariant.
    EXPECT_NE(0, EndsProcess([&manager] {
                  // The first return is valid; the second one must end the child with a status
                  // other than 0.
                  manager.ReleaseMemoryToken(Token(4));
                  manager.ReleaseMemoryToken(Token(4));
              }));
}

TEST(MemoryManagerTest, ReservationsGrantsAndReleases)
{
    MemoryManager manager(Budget(1000));
    TestContext query(7);
    const MemoryToken token = manager.GetUniqueMemoryToken();
    manager.ReserveBlocks(&query, token, 3, 100);
    // A reservation is charged to the budget as soon as it is made, although nothing is used yet.
    EXPECT_EQ(300u, Reserved(manager, token));
    EXPECT_EQ(300u, manager.GetAllocatedMemorySize());
    EXPECT_TRUE(manager.IsTokenInUse(token));

    // Too small a reservation goes back whole, and the blocks come from the free budget.
    EXPECT_EQ(4u, manager.AllocateBlocks(&query, token, 4, 100, true));
    // The 300 reserved bytes are given back before 4 x 100 are taken, so the total is 400 and not
    // 700.
    EXPECT_EQ(0u, Reserved(manager, token));
    EXPECT_EQ(400u, Used(manager, token));
    EXPECT_EQ(400u, manager.GetAllocatedMemorySize());
    std::uint64_t usage = 0;
    EXPECT_TRUE(manager.GetQueryUsage(query.GetQueryID(), usage));
    EXPECT_EQ(400u, usage);
    // A second draw on the spent reservation is refused.
    try
    {
        // The last argument true asks for the reservation, which is now 0. The call throws
        // although 600 bytes are free, because it does not turn to the free budget.
        manager.AllocateBlocks(&query, token, 1, 100, true);
        ADD_FAILURE() << "no exception";
    }
    catch (const DSIException& error)
    {
        EXPECT_EQ("DSIMemAllocErr", KeyOf(error));
    }

    // 10 blocks of 100 with 600 free: 6 granted, 600 accounted.
    EXPECT_EQ(6u, manager.AllocateBlocks(&query, token, 10, 100, false));
    EXPECT_EQ(1000u, manager.GetAllocatedMemorySize());
    // With the budget spent, a request outside a reservation neither waits nor throws: blocks give
    // 0 and bytes give false.
    EXPECT_EQ(0u, manager.AllocateBlocks(&query, token, 1, 100, false));
    EXPECT_FALSE(manager.AllocateBytes(&query, token, 1));

    // The amount is in bytes and need not be a whole number of blocks: 1000 - 450 = 550.
    manager.ReleaseBlock(token, 450);
    EXPECT_EQ(550u, manager.GetAllocatedMemorySize());
    EXPECT_EQ(550u, Used(manager, token));
    // A reservation drawn within its size.
    const MemoryToken second = manager.GetUniqueMemoryToken();
    manager.ReserveBlocks(&query, second, 2, 100);
    EXPECT_EQ(2u, manager.AllocateBlocks(&query, second, 2, 100, true));
    // Drawing the exact reservation turns reserved bytes into used ones, so the total stays at 550
    // + 200 = 750.
    EXPECT_EQ(200u, Used(manager, second));
    // A third of what is free.
    EXPECT_EQ(83u, manager.ReserveMax(second));
    // 250 bytes were free, a third rounded down is 83, and 750 + 83 = 833.
    EXPECT_EQ(833u, manager.GetAllocatedMemorySize());
    // ReserveMax is given no query, so it needs a token that has already been used under one; a
    // fresh token is refused.
    EXPECT_THROW(manager.ReserveMax(manager.GetUniqueMemoryToken()), DSIException);

    EXPECT_THROW(manager.ReleaseBlock(Token(99), 1), DSIException);
    EXPECT_THROW(manager.AllocateBlocks(&query, token, 0, 100, false), ErrorException);

    // Returning a token frees its used and reserved bytes together: 550 for the first, 200 + 83
    // for the second.
    manager.ReleaseMemoryToken(token);
    manager.ReleaseMemoryToken(second);
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
    EXPECT_FALSE(manager.IsTokenInUse(token));
    // The query's record outlasts its tokens and goes with this call. Cleaning up again, when no
    // record is left, is allowed.
    manager.CleanupMemoryRecords(query.GetQueryID());
    EXPECT_FALSE(manager.GetQueryUsage(query.GetQueryID(), usage));
    manager.CleanupMemoryRecords(query.GetQueryID());
}

TEST(MemoryManagerTest, ReserveMaxTakesAThirdOfTheFreeBudget)
{
    MemoryManager manager(Budget(100));
    TestContext query(1);
    const MemoryToken token = manager.GetUniqueMemoryToken();
    manager.ReserveBlocks(&query, token, 4, 10);
    EXPECT_EQ(40u, manager.GetAllocatedMemorySize());
    // 40 of 100 are reserved, so 60 are free and a third is 20. It is added to the existing
    // reservation: 40 + 20 = 60.
    EXPECT_EQ(20u, manager.ReserveMax(token));
    EXPECT_EQ(60u, Reserved(manager, token));
    manager.ReleaseMemoryToken(token);
}

TEST(MemoryManagerTest, ByteAllocationsStopAtTheThreshold)
{
    MemoryManager manager(Budget(1000, 50));
    TestContext query(3);
    const MemoryToken token = manager.GetUniqueMemoryToken();
    // The threshold is 500. At 499 the next request still passes and may go beyond it, to 899;
    // from there one byte is refused although 101 are free.
    EXPECT_TRUE(manager.AllocateBytes(&query, token, 499));
    EXPECT_TRUE(manager.AllocateBytes(&query, token, 400)) << "below the threshold when asked";
    EXPECT_FALSE(manager.AllocateBytes(&query, token, 1));
    EXPECT_EQ(899u, Used(manager, token));
    manager.ReleaseBlock(token, 899);
    // A record belongs to one query, and a token is never null.
    TestContext other(4);
    // All the bytes were returned just before, so the refusal comes from the other query and not
    // from the budget. The record keeps its query even when its usage is 0.
    EXPECT_THROW(manager.AllocateBytes(&other, token, 1), DSIException);
    EXPECT_THROW(manager.AllocateBytes(&other, nullptr, 1), DSIException);
    manager.ReleaseMemoryToken(token);
}

TEST(MemoryManagerTest, TransfersMoveUsedMemoryBetweenRequesters)
{
    MemoryManager manager(Budget(1000));
    TestContext source(1);
    TestContext target(2);
    const MemoryToken from = manager.GetUniqueMemoryToken();
    const MemoryToken to = manager.GetUniqueMemoryToken();
    EXPECT_EQ(3u, manager.AllocateBlocks(&source, from, 3, 100, false));
    // Three transfers that must fail before moving anything: to the same token, from a token
    // without a record, and of 301 bytes when the source uses 300.
    EXPECT_THROW(manager.TransferAllocationBetweenRequesters(from, from, &source, 10), DSIException);
    EXPECT_THROW(manager.TransferAllocationBetweenRequesters(Token(50), to, &target, 10), DSIException);
    EXPECT_THROW(manager.TransferAllocationBetweenRequesters(from, to, &target, 301), DSIException);

    // The receiving token had no record yet; the transfer opens one under the target query. 120
    // bytes move from 300, leaving 180, and the total is unchanged because memory is not freed and
    // taken again.
    manager.TransferAllocationBetweenRequesters(from, to, &target, 120);
    EXPECT_EQ(180u, Used(manager, from));
    EXPECT_EQ(120u, Used(manager, to));
    EXPECT_EQ(300u, manager.GetAllocatedMemorySize());
    std::uint64_t usage = 0;
    // Query totals must follow the tokens, or cleaning up and reporting per query would go wrong.
    ASSERT_TRUE(manager.GetQueryUsage(source.GetQueryID(), usage));
    EXPECT_EQ(180u, usage);
    ASSERT_TRUE(manager.GetQueryUsage(target.GetQueryID(), usage));
    EXPECT_EQ(120u, usage);
    EXPECT_TRUE(manager.IsTokenInUse(to));

    // A query whose requesters are still there cannot be cleaned up.
    EXPECT_NE(0, EndsProcess([&manager, &target] { manager.CleanupMemoryRecords(target.GetQueryID()); }));
    // Keep this order: tokens first, query records after, since cleaning up a query with a live
    // requester ends the process.
    manager.ReleaseMemoryToken(from);
    manager.ReleaseMemoryToken(to);
    manager.CleanupMemoryRecords(source.GetQueryID());
    manager.CleanupMemoryRecords(target.GetQueryID());
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
}

// ---- Waiting --------------------------------------------------------------------------------

TEST(MemoryManagerTest, AReservationWaitsUntilMemoryIsFreed)
{
    // 800 bytes are used and 200 free, so a reservation of 400 must wait, here without a time
    // limit.
    Crowded crowded(8, 0);
    MemoryManager& manager = crowded.m_manager;
    TestContext& waiterQuery = crowded.m_waiterQuery;
    const MemoryToken holder = crowded.m_holder;
    const MemoryToken waiter = crowded.m_waiter;

    std::atomic<bool> reserved{false};
    // The thread works on references to locals of this test and must be joined before they go out
    // of scope.
    std::thread thread([&] {
        manager.ReserveBlocks(&waiterQuery, waiter, 4, 100);
        reserved = true;
    });
    // The check that follows means something once the waiter sleeps; before that, the flag would
    // be false in any case.
    AwaitWaiters(manager, 1);
    EXPECT_FALSE(reserved.load());
    // Waking without freeing enough lets it sleep again.
    manager.ReleaseBlock(holder, 100);
    // 300 bytes are free now, still below 400, so the waiter must check again after waking and not
    // take the wake-up as a grant.
    manager.WakeWaiters();
    // Now 400 are free. No WakeWaiters follows, so the release itself has to wake the sleeper, or
    // the join would hang.
    manager.ReleaseBlock(holder, 100);
    thread.join();
    EXPECT_TRUE(reserved.load());
    EXPECT_EQ(400u, Reserved(manager, waiter));
    EXPECT_EQ(1000u, manager.GetAllocatedMemorySize());
}

TEST(MemoryManagerTest, AReservationTimesOutAndLeavesTheAccountsAsTheyWere)
{
    // The budget is full and nobody frees memory, so the wait can end through its limit of 200 ms
    // alone.
    Crowded crowded(10, 200);
    MemoryManager& manager = crowded.m_manager;
    TestContext& waiterQuery = crowded.m_waiterQuery;
    const MemoryToken waiter = crowded.m_waiter;

    const auto start = std::chrono::steady_clock::now();
    try
    {
        manager.ReserveBlocks(&waiterQuery, waiter, 1, 100);
        ADD_FAILURE() << "no exception";
    }
    catch (const DSIException& error)
    {
        EXPECT_EQ("DSIMemAllocErr", KeyOf(error));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The lower bound sits a little under 200 ms to allow for timer precision; the wide upper
    // bound tolerates a slow machine and still shows that the limit worked.
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 5000);
    // Starts at 1 so that the 0 expected below must have been written by the call. The query keeps
    // its record after the failure, with nothing charged to it.
    std::uint64_t usage = 1;
    EXPECT_TRUE(manager.GetQueryUsage(waiterQuery.GetQueryID(), usage));
    EXPECT_EQ(0u, usage);
    EXPECT_EQ(0u, Reserved(manager, waiter));
    EXPECT_FALSE(manager.IsTokenInUse(waiter));
    // More than the whole budget is refused at once.
    EXPECT_THROW(manager.ReserveBlocks(&waiterQuery, waiter, 11, 100), DSIException);
}

TEST(MemoryManagerTest, ACancelledReservationEndsAtTheNextWakeUp)
{
    // The budget is full and the wait has no limit, so cancelling is the way out of it.
    Crowded crowded(10, 0);
    MemoryManager& manager = crowded.m_manager;
    TestContext& waiterQuery = crowded.m_waiterQuery;
    const MemoryToken waiter = crowded.m_waiter;

    // Cancelled before the wait starts (so no lock is needed to publish it): seen only on the
    // next wake-up.
    waiterQuery.m_cancelled = true;
    std::atomic<bool> cancelled{false};
    std::thread thread([&] {
        try
        {
            // The flag is already set, yet the call goes to sleep first, which AwaitWaiters below
            // depends on. An exception of another type would leave the thread function and end the
            // process.
            manager.ReserveBlocks(&waiterQuery, waiter, 5, 100);
        }
        catch (const OperationCanceledException&)
        {
            cancelled = true;
        }
    });
    AwaitWaiters(manager, 1);
    EXPECT_FALSE(cancelled.load());
    // Frees nothing; it makes the waiter look at its flag, and that is what raises the exception.
    manager.WakeWaiters();
    thread.join();
    EXPECT_TRUE(cancelled.load());
    std::uint64_t usage = 1;
    EXPECT_TRUE(manager.GetQueryUsage(waiterQuery.GetQueryID(), usage));
    EXPECT_EQ(0u, usage);
}

TEST(MemoryManagerTest, WakeUpsWithoutEnoughMemoryDoNotShortenTheQueryWait)
{
    // A query may wait 1,000 ms in all. Thirty wake-ups that free nothing, at least 3 ms apart,
    // take about 90 ms of that time: each recheck counts only the time since the one before.
    Crowded crowded(10, 1000);
    MemoryManager& manager = crowded.m_manager;
    TestContext& waiterQuery = crowded.m_waiterQuery;
    const MemoryToken holder = crowded.m_holder;
    const MemoryToken waiter = crowded.m_waiter;
    // 0 while the waiter is still waiting, 1 once it has its reservation, 2 if it gave up.
    std::atomic<int> outcome{0};
    std::thread thread([&] {
        try
        {
            manager.ReserveBlocks(&waiterQuery, waiter, 1, 100);
            outcome = 1;
        }
        catch (const DSIException&)
        {
            outcome = 2;
        }
    });
    // If a recheck counted from the start of the wait instead, the sum would be 3 + 6 + ... + 90 =
    // 1395 ms, beyond the limit of 1000, and the waiter would give up early. The loop also stops
    // once there is an outcome, since no further wait would begin.
    for (std::uint64_t round = 1; (round <= 30) && (0 == outcome.load()); ++round)
    {
        // The waiter has begun its wait number round (and sleeps in it while the manager's
        // lock is free).
        while ((0 == outcome.load()) && (manager.GetWaitsBegun() < round))
        {
            std::this_thread::yield();
        }
        // Spaces the wake-ups by at least 3 ms, so that time counted twice adds up enough to show.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until)
        {
            std::this_thread::yield();
        }
        // The waiter rechecks, finds too little and begins its next wait, which raises the number
        // the next round looks for.
        manager.WakeWaiters();
    }
    // Now enough is freed; a waiter that gave up already is not helped by it.
    manager.ReleaseBlock(holder, 100);
    // One freed block is exactly what the waiter needs. Joining first makes the outcome final
    // before it is read.
    thread.join();
    EXPECT_EQ(1, outcome.load()) << "the waiter gave up before its time";
}
