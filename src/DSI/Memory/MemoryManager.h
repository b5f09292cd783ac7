// MemoryManager: the one process-wide budget for memory that the data-store layer spends on
// buffered result data. It hands out the fixed-size blocks of memory files while the process stays
// below its low-memory threshold, and keeps the per-query accounting of reservations and
// allocations made on behalf of queries: a requester is known by its reserve token, the query it
// works for by an opaque query ID. A requester reserves ahead (waiting, up to the query's wait
// time, for others to free enough), draws blocks from its reservation or from the free budget,
// releases what it no longer needs, hands memory to another requester and returns its token.
//
// Every operation runs under the manager's lock, a leaf of the driver's lock order: nothing is
// called out of the manager under it. Waiting for memory sleeps on the lock's condition variable;
// every release wakes all waiters, which check again.
#ifndef DROVO_DSI_MEMORY_MEMORYMANAGER_H
#define DROVO_DSI_MEMORY_MEMORYMANAGER_H

#include "Support/ConditionVariable.h"
#include "Support/ProcessLocks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace Drovo::DSI
{
    class IDriver;

    // An opaque requester token (1, 2, 3, ...; never null) and an opaque query ID.
    using MemoryToken = void*;
    using MemoryQueryID = void*;

    // What a requester passes in.
    class IMemoryRequestContext
    {
    public:
        virtual ~IMemoryRequestContext() = default;
        // A flag that becomes true when the request is cancelled.
        virtual const bool* GetCancelFlag() = 0;
        virtual MemoryQueryID GetQueryID() = 0;
        // Milliseconds a query may wait for memory in all; 0 waits without limit.
        virtual std::uint32_t GetWaitTimeout() = 0;
    };

    // One fixed-size, zero-filled block of a memory file; made and destroyed by the manager only.
    class MemoryFileBlock
    {
    public:
        unsigned char* Data() { return m_data.get(); }
        std::uint64_t Size() const { return m_size; }

    private:
        friend class MemoryManager;
        explicit MemoryFileBlock(std::uint64_t in_size);

        std::unique_ptr<unsigned char[]> m_data;
        std::uint64_t m_size;
    };

    // Hands out tokens 1, 2, 3, ...; returned tokens are reused, the most recent first.
    class UniqueTokenGenerator
    {
    public:
        MemoryToken Generate();
        void Return(MemoryToken in_token);

    private:
        std::uintptr_t m_nextToken = 0;
        std::vector<MemoryToken> m_tokenPool;
    };

    struct MemoryManagerSettings
    {
        std::uint16_t m_strategy = 2;                      // 1, 2 or 3
        std::uint64_t m_maximumMemorySize = 2048ull << 20; // bytes
        std::uint32_t m_thresholdPercent = 80;             // the low-memory threshold, in percent
        std::uint64_t m_swapDiskLimit = 0;                 // bytes; 0 means no limit
    };

    class MemoryManager
    {
    public:
        // The bookkeeping cost of one memory-file block beyond its size.
        static constexpr std::uint64_t BLOCK_OVERHEAD = 32;

        // The process's manager, created on first use from the installed data-store driver's
        // properties (the defaults when none is installed); creation also sets the swap files'
        // disk limit, and fails when that limit is refused.
        static MemoryManager& GetInstance();

        // The settings of properties 18 (strategy), 19 (megabytes), 23 (threshold percent) and
        // 31 (swap megabytes) of the driver; a property the driver lacks keeps its default.
        static MemoryManagerSettings ReadSettings(IDriver* in_driver);

        explicit MemoryManager(const MemoryManagerSettings& in_settings);
        virtual ~MemoryManager();

        MemoryManager(const MemoryManager&) = delete;
        MemoryManager& operator=(const MemoryManager&) = delete;

        // ---- Budget and memory-file blocks ----
        // A byte allocation for the token's query, granted only below the threshold.
        virtual bool AllocateBytes(IMemoryRequestContext* in_context, MemoryToken in_token, std::uint64_t in_size);
        // A new block, or null when the budget does not allow it now. Size 0 throws.
        virtual MemoryFileBlock* AllocateMemoryFileBlock(std::uint64_t in_blockSize);
        // How many of the blocks were granted (drawn from the reservation, or from the free budget).
        virtual std::uint32_t AllocateBlocks(IMemoryRequestContext* in_context, MemoryToken in_token,
                                             std::uint32_t in_count, std::uint64_t in_blockSize, bool in_useReserved);
        // Gives a block back (null is accepted) and wakes the waiters; true.
        virtual bool ReleaseMemoryFileBlock(MemoryFileBlock* in_block);
        // Frees used memory of a token and wakes the waiters.
        virtual void ReleaseBlock(MemoryToken in_token, std::uint64_t in_size);
        // Reserves count x block size bytes for the token, waiting for memory up to the query's wait time.
        virtual void ReserveBlocks(IMemoryRequestContext* in_context, MemoryToken in_token, std::uint64_t in_count,
                                   std::uint64_t in_blockSize);
        // Reserves a third of the free budget for a token that has reserved before; the amount.
        virtual std::uint64_t ReserveMax(MemoryToken in_token);
        virtual bool IsMemoryAvailable(std::uint64_t in_size);
        virtual std::uint16_t GetStrategy();
        // The argument under strategy 2, null under strategies 1 and 3.
        virtual void* FilterByStrategy(void* in_value);
        virtual bool IsNotStrategyOne();
        virtual void WakeWaiters();

        std::uint64_t GetAvailableMemory();

        // ---- Tokens and records ----
        MemoryToken GetUniqueMemoryToken();
        // Gives back everything the token holds, then the token itself.
        void ReleaseMemoryToken(MemoryToken in_token);
        void TransferAllocationBetweenRequesters(MemoryToken in_source, MemoryToken in_target,
                                                 IMemoryRequestContext* in_targetContext, std::uint64_t in_bytes);
        // Removes the status of a query whose requesters have all returned their tokens.
        void CleanupMemoryRecords(MemoryQueryID in_queryID);
        bool IsTokenInUse(MemoryToken in_token);

        // ---- State, for diagnostics and tests ----
        std::uint64_t GetMaximumMemorySize() const { return m_maximumMemorySize; }
        std::uint64_t GetLowMemoryThreshold() const { return m_lowMemoryThreshold; }
        std::uint64_t GetAllocatedMemorySize();
        // A token's used and reserved bytes (0 and 0 without a record).
        void GetTokenUsage(MemoryToken in_token, std::uint64_t& out_used, std::uint64_t& out_reserved);
        // A query's accounted bytes (0 without a status) and whether it has a status.
        bool GetQueryUsage(MemoryQueryID in_queryID, std::uint64_t& out_usage);
        // Threads sleeping in ReserveBlocks, and the waits begun there so far.
        std::uint32_t GetWaiterCount();
        std::uint64_t GetWaitsBegun();

    private:
        struct Record
        {
            MemoryQueryID m_queryID = nullptr;
            std::uint64_t m_usedMemory = 0;
            std::uint64_t m_reservedMemory = 0;
        };

        struct Status
        {
            std::uint64_t m_memoryUsage = 0;
            std::uint32_t m_remainingWait = 0;
            std::set<MemoryToken> m_users;

            void Subtract(std::uint64_t in_bytes);
        };

        Record& GetOrCreateRecord(MemoryToken in_token, IMemoryRequestContext* in_context);
        Status& GetOrCreateStatus(MemoryQueryID in_queryID, std::uint32_t in_waitTimeout);

        const std::uint16_t m_strategy;
        const std::uint64_t m_maximumMemorySize;
        const std::uint64_t m_lowMemoryThreshold;
        std::uint64_t m_allocatedMemorySize;
        std::map<MemoryToken, Record> m_memoryUsageMap;
        std::map<MemoryQueryID, Status> m_statusMap;
        UniqueTokenGenerator m_tokens;
        std::uint64_t m_waitsBegun;
        Support::ConditionVariable m_lock;
        // The process's one memory manager; its waits sleep on the lock and release it meanwhile.
        // Fork takes the lock; the child makes it anew, since its waiters were the parent's threads.
        static void RemakeInChild(void* io_lock) noexcept { new (io_lock) Support::ConditionVariable(); }
        Support::ProcessLock m_lockEntry{
            "memory manager", Support::ProcessLockRank::Leaf, Support::ProcessLockAtFork::TakenAndRemadeInChild, m_lock,
            &m_lock,          &MemoryManager::RemakeInChild};
    };
}

#endif
