/*
 * Keeps a byte budget shared by the file blocks it allocates and by requesters whose bytes it only
 * counts. A token's Record holds its used and reserved bytes; a query's Status holds the usage of
 * its tokens, pending reservations and the remaining wait time; m_allocatedMemorySize is the
 * total, file blocks included. A requester takes a token, reserves, turns the reservation into
 * used bytes, releases them and returns the token; the query is cleaned up last. The books change
 * under m_lock, and bytes given back wake the threads waiting in ReserveBlocks.
 */
#include "DSI/Memory/MemoryManager.h"

#include "DSI/Client/OperationCanceledException.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IDriver.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/SwapFile.h"
#include "Support/PlatformAbstraction/ThreadSafeLazy.h"
#include "Support/SupportError.h"
#include "Tools/trace.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>

namespace Drovo::DSI
{
    using Support::CriticalSectionLock;

    namespace
    {
        constexpr std::uint64_t MEGABYTE = 1048576;
        // The largest count whose bytes still fit 64 bits: 17592186044415 * 1048576 is 2^64 -
        // 1048576, and one more megabyte would wrap to 0.
        constexpr std::uint64_t MAXIMUM_MEGABYTES = 17592186044415ull;
        constexpr std::uint64_t DEFAULT_MEGABYTES = 2048;

        [[noreturn]] void ThrowMemAllocErr()
        {
            DROVO_THROW(DSIException(DSIMessage::DSIMemAllocErr));
        }

        [[noreturn]] void ThrowInvalidArgument(int in_line)
        {
            DROVO_THROW(Support::InvalidArgumentException(
                Support::SupportError(Support::DV_ERR_INVALID_ARG),
                std::vector<Support::drovo_wstring>{Support::drovo_wstring("MemoryManager.cpp"),
                                                    Support::drovo_wstring::CreateFromUTF8(std::to_string(in_line))}));
        }

        std::int64_t NowMilliseconds()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        // A driver property, or null when the driver has none of that key.
        const Support::AttributeData* FindProperty(IDriver* in_driver, std::int32_t in_key)
        {
            try
            {
                return in_driver->GetProperty(in_key);
            }
            catch (const DSIException&)
            {
                // Only a DSIException counts as a missing property; anything else the driver
                // throws passes through ReadSettings to its caller.
                return nullptr;
            }
        }

        // Builds the process's manager through the lazy base class. The settings are read only
        // while the instance is created, so driver properties changed afterwards do not reach an
        // existing manager.
        class MemoryManagerSingleton final
            : public Support::ThreadSafeLazy<MemoryManager, MemoryManagerSingleton,
                                             Support::AutoPtr_DefaultDeallocator<MemoryManager>>
        {
        public:
            static MemoryManagerSingleton& Holder()
            {
                // The holder is never deleted, so files destroyed late in the process can still
                // reach the manager and give their blocks back.
                static MemoryManagerSingleton& s_holder = *new MemoryManagerSingleton();
                return s_holder;
            }

            MemoryManagerSingleton()
                : ThreadSafeLazy("memory manager singleton", Support::ProcessLockRank::MemoryManagerSingleton)
            {
            }

        protected:
            MemoryManager* DoCreateInstance() override
            {
                const MemoryManagerSettings settings = MemoryManager::ReadSettings(DSIDriverSingleton::GetInstance());
                // The swap files' limit is set first: when it is refused, no manager exists.
                Support::SwapFile::SetSwapFileLimit(settings.m_swapDiskLimit);
                return new MemoryManager(settings);
            }
        };
    }

    // ---- Blocks and tokens --------------------------------------------------------------------

    MemoryFileBlock::MemoryFileBlock(std::uint64_t in_size) : m_data(new unsigned char[in_size]()), m_size(in_size) {}

    // Hands out the token returned last, or else the next unused number: after 5 and then 7 are
    // returned, the next calls give 7, 5 and then a new number. Tokens are numbers in pointer form
    // and must not be dereferenced. The pool takes no lock itself; the manager calls it under
    // m_lock.
    MemoryToken UniqueTokenGenerator::Generate()
    {
        if (!m_tokenPool.empty())
        {
            const MemoryToken token = m_tokenPool.back();
            m_tokenPool.pop_back();
            return token;
        }
        const std::uintptr_t next = m_nextToken + 1;
        // 0 is the null token, and the all-ones value is kept out as well, so the counter stops
        // before it can wrap and repeat tokens in use.
        if ((0 == next) || (~std::uintptr_t(0) == next))
        {
            DROVO_ABORT("%s", "_ALL_ memory tokens returned. This is impossible unless you have a token leak (... or "
                              "are storing the tokens out-of-process?)");
        }
        m_nextToken = next;
        return reinterpret_cast<MemoryToken>(next);
    }

    // The token must have been issued and must not be in the pool already, since a double return
    // would hand one token to two requesters. The search walks the pool, so its cost grows with
    // the free tokens.
    void UniqueTokenGenerator::Return(MemoryToken in_token)
    {
        DROVO_ASSERT(in_token);
        DROVO_ASSERT(reinterpret_cast<std::uintptr_t>(in_token) <= m_nextToken);
        DROVO_ASSERT(m_tokenPool.end() == std::find(m_tokenPool.begin(), m_tokenPool.end(), in_token));
        m_tokenPool.push_back(in_token);
    }

    // An underflow would turn the query's usage into a huge number and have its later requests
    // refused, so it ends the process instead.
    void MemoryManager::Status::Subtract(std::uint64_t in_bytes)
    {
        if (m_memoryUsage < in_bytes)
        {
            DROVO_ABORT("Assertion Failed: %s", "m_memoryUsage >= remMem");
        }
        m_memoryUsage -= in_bytes;
    }

    // ---- Creation -----------------------------------------------------------------------------

    MemoryManager& MemoryManager::GetInstance()
    {
        return *MemoryManagerSingleton::Holder().GetInstance(nullptr);
    }

    MemoryManagerSettings MemoryManager::ReadSettings(IDriver* in_driver)
    {
        MemoryManagerSettings settings;
        std::uint64_t megabytes = DEFAULT_MEGABYTES;
        bool hasThreshold = false;
        std::uint32_t threshold = 80;
        bool hasSwapLimit = false;
        std::uint64_t swapMegabytes = 0;
        // Without a driver the defaults stand: 2048 megabytes, a threshold of 80 percent unless
        // the strategy is 1, and no swap limit.
        if (nullptr != in_driver)
        {
            if (const Support::AttributeData* strategy = FindProperty(in_driver, DSI_DRIVER_MEMORY_MANAGER_STRATEGY))
            {
                const std::uint16_t value = strategy->GetUInt16Value();
                if ((value >= 1) && (value <= 3))
                {
                    settings.m_strategy = value;
                }
            }
            if (const Support::AttributeData* limit = FindProperty(in_driver, DSI_DRIVER_MEMORY_MANAGER_MEMORY_LIMIT))
            {
                const std::uint64_t value = limit->GetUIntNativeValue();
                // 0 and values above the maximum fall back to 2048 megabytes instead of being
                // clamped, so the multiplication below cannot overflow.
                megabytes = ((value >= 1) && (value <= MAXIMUM_MEGABYTES)) ? value : DEFAULT_MEGABYTES;
            }
            if (const Support::AttributeData* percent =
                    FindProperty(in_driver, DSI_DRIVER_MEMORY_MANAGER_THRESHOLD_PERCENT))
            {
                threshold = percent->GetUInt16Value();
                hasThreshold = true;
            }
            if (const Support::AttributeData* swap = FindProperty(in_driver, DSI_DRIVER_MEMORY_MANAGER_SWAP_DISK_LIMIT))
            {
                swapMegabytes = swap->GetUIntNativeValue();
                hasSwapLimit = true;
            }
        }
        settings.m_maximumMemorySize = megabytes * MEGABYTE;
        // Strategy 1 overrides a configured percentage: the threshold then equals the maximum, and
        // file blocks may use the whole budget.
        settings.m_thresholdPercent = (1 == settings.m_strategy) ? 100 : (hasThreshold ? threshold : 80);
        // A swap limit too large to count in bytes is no limit at all.
        settings.m_swapDiskLimit = ((1 == settings.m_strategy) || !hasSwapLimit ||
                                    (swapMegabytes > ~std::uint64_t(0) / MEGABYTE))
                                       ? 0
                                       : swapMegabytes * MEGABYTE;
        return settings;
    }

    // The threshold is a share of the maximum, rounded down and computed in 128 bits because the
    // product can pass 64: 2147483648 bytes at 80 percent give 1717986918. From 100 percent on it
    // is the maximum itself, so it cannot exceed it.
    MemoryManager::MemoryManager(const MemoryManagerSettings& in_settings)
        : m_strategy(in_settings.m_strategy), m_maximumMemorySize(in_settings.m_maximumMemorySize),
          m_lowMemoryThreshold((in_settings.m_thresholdPercent >= 100)
                                   ? in_settings.m_maximumMemorySize
                                   : static_cast<std::uint64_t>(
                                         static_cast<unsigned __int128>(in_settings.m_maximumMemorySize) *
                                         in_settings.m_thresholdPercent / 100)),
          m_allocatedMemorySize(0), m_waitsBegun(0)
    {
    }

    MemoryManager::~MemoryManager() = default;

    // ---- Budget and blocks --------------------------------------------------------------------

    MemoryFileBlock* MemoryManager::AllocateMemoryFileBlock(std::uint64_t in_blockSize)
    {
        if (0 == in_blockSize)
        {
            ThrowInvalidArgument(__LINE__);
        }
        // Adding the overhead below must not wrap, or a huge request would look small enough for
        // the budget.
        if (in_blockSize > ~std::uint64_t(0) - BLOCK_OVERHEAD)
        {
            return nullptr;
        }
        const std::uint64_t requestSize = in_blockSize + BLOCK_OVERHEAD;
        CriticalSectionLock lock(m_lock);
        // The threshold is tested before this block is added, so one block may carry the total
        // over it, but not over the maximum. With maximum 1000, threshold 800 and 790 allocated, a
        // request of 150 is granted and makes 940; further blocks are refused until the total is
        // below 800 again.
        if ((m_allocatedMemorySize < m_lowMemoryThreshold) &&
            (m_maximumMemorySize - m_allocatedMemorySize >= requestSize))
        {
            MemoryFileBlock* block = nullptr;
            try
            {
                block = new MemoryFileBlock(in_blockSize);
            }
            catch (const std::bad_alloc&)
            {
                DROVO_TR4CE(1, "Failed to allocate a memory file block of %llu bytes",
                            static_cast<unsigned long long>(in_blockSize));
                return nullptr;
            }
            // Charged only once the block exists, so a failed allocation leaves the budget as it
            // was.
            m_allocatedMemorySize += requestSize;
            return block;
        }
        DROVO_TR4CE(1, "allocated=%llu threshold=%llu maximum=%llu request=%llu block=%llu",
                    static_cast<unsigned long long>(m_allocatedMemorySize),
                    static_cast<unsigned long long>(m_lowMemoryThreshold),
                    static_cast<unsigned long long>(m_maximumMemorySize), static_cast<unsigned long long>(requestSize),
                    static_cast<unsigned long long>(in_blockSize));
        return nullptr;
    }

    bool MemoryManager::ReleaseMemoryFileBlock(MemoryFileBlock* in_block)
    {
        // MemoryFile also passes the empty entries of its table, so null counts as done.
        if (nullptr == in_block)
        {
            return true;
        }
        CriticalSectionLock lock(m_lock);
        m_allocatedMemorySize -= in_block->Size() + BLOCK_OVERHEAD;
        delete in_block;
        // All waiters are woken because each waits for a size of its own and must check again
        // whether it fits.
        m_lock.NotifyAll();
        return true;
    }

    bool MemoryManager::IsMemoryAvailable(std::uint64_t in_size)
    {
        CriticalSectionLock lock(m_lock);
        // The answer holds only until another thread gets the lock; it claims no memory, so a
        // later allocation can still be refused.
        return (m_allocatedMemorySize < m_lowMemoryThreshold) && (m_maximumMemorySize - m_allocatedMemorySize >= in_size);
    }

    std::uint64_t MemoryManager::GetAvailableMemory()
    {
        CriticalSectionLock lock(m_lock);
        // Above the threshold nothing is offered, though bytes up to the maximum are still free:
        // maximum 1000 and threshold 800 give 300 at 700 allocated and 0 at 850.
        return (m_allocatedMemorySize > m_lowMemoryThreshold) ? 0 : (m_maximumMemorySize - m_allocatedMemorySize);
    }

    std::uint16_t MemoryManager::GetStrategy()
    {
        return m_strategy;
    }

    void* MemoryManager::FilterByStrategy(void* in_value)
    {
        return (2 == m_strategy) ? in_value : nullptr;
    }

    bool MemoryManager::IsNotStrategyOne()
    {
        return 1 != m_strategy;
    }

    void MemoryManager::WakeWaiters()
    {
        // Frees no bytes; it lets threads in ReserveBlocks look at their cancel flag, which they
        // read only after a wake-up. It must follow the setting of the flag, or a waiter sleeps on
        // until bytes are released or its time runs out.
        CriticalSectionLock lock(m_lock);
        m_lock.NotifyAll();
    }

    // ---- Records ------------------------------------------------------------------------------

    MemoryManager::Record& MemoryManager::GetOrCreateRecord(MemoryToken in_token, IMemoryRequestContext* in_context)
    {
        // Finds the token's record or makes an empty one bound to the context's query. A token
        // stays with one query until it is released, so its use under another is refused. The
        // caller must hold m_lock.
        const MemoryQueryID queryID = in_context->GetQueryID();
        if (nullptr == in_token)
        {
            DROVO_TR4CE(1, "Received NULL reserve token (Query ID %p)", queryID);
            ThrowMemAllocErr();
        }
        const auto found = m_memoryUsageMap.find(in_token);
        if (m_memoryUsageMap.end() != found)
        {
            DROVO_ASSERT(found->second.m_queryID);
            if (found->second.m_queryID != queryID)
            {
                DROVO_TR4CE(1, "Unexpected query ID for reserve token %p: Expected %p, Got %p", in_token,
                            found->second.m_queryID, queryID);
                ThrowMemAllocErr();
            }
            return found->second;
        }
        DROVO_TR4CE(2, "Creating record for reserve token %p with query ID %p", in_token, queryID);
        Record& record = m_memoryUsageMap[in_token];
        record.m_queryID = queryID;
        return record;
    }

    MemoryManager::Status& MemoryManager::GetOrCreateStatus(MemoryQueryID in_queryID, std::uint32_t in_waitTimeout)
    {
        // The timeout is taken over only when the query's entry is new; later calls get the time
        // left by earlier waits, whatever timeout they pass. The caller must hold m_lock.
        const auto found = m_statusMap.find(in_queryID);
        if (m_statusMap.end() != found)
        {
            return found->second;
        }
        Status& status = m_statusMap[in_queryID];
        status.m_remainingWait = in_waitTimeout;
        return status;
    }

    MemoryToken MemoryManager::GetUniqueMemoryToken()
    {
        CriticalSectionLock lock(m_lock);
        const MemoryToken token = m_tokens.Generate();
        DROVO_TR4CE(2, "Allocating memory token %p", token);
        return token;
    }

    void MemoryManager::ReleaseMemoryToken(MemoryToken in_token)
    {
        DROVO_TR4CE(2, "Releasing memory token %p", in_token);
        CriticalSectionLock lock(m_lock);
        const auto found = m_memoryUsageMap.find(in_token);
        if (m_memoryUsageMap.end() != found)
        {
            const Record record = found->second;
            m_memoryUsageMap.erase(found);
            // Bytes still used or reserved go back too, so releasing the token is enough to clean
            // up after a requester that failed halfway.
            const std::uint64_t amount = record.m_usedMemory + record.m_reservedMemory;
            m_allocatedMemorySize -= amount;
            const auto status = m_statusMap.find(record.m_queryID);
            if (m_statusMap.end() != status)
            {
                status->second.Subtract(amount);
                // With its tokens gone from the users, the query can be dropped by
                // CleanupMemoryRecords.
                status->second.m_users.erase(in_token);
            }
            if (0 != amount)
            {
                m_lock.NotifyAll();
            }
        }
        // Last, under the same lock: once in the pool the token can be issued again and must find
        // no old record.
        m_tokens.Return(in_token);
    }

    // Reserves count * size bytes for the token, waiting until others give enough back. The bytes
    // are added to the query's usage at once, but to the token and the total only when they fit;
    // an exception takes the early charge off again. The low-memory threshold plays no part here.
    void MemoryManager::ReserveBlocks(IMemoryRequestContext* in_context, MemoryToken in_token, std::uint64_t in_count,
                                      std::uint64_t in_blockSize)
    {
        DROVO_ASSERT(in_token);
        unsigned __int128 wide = static_cast<unsigned __int128>(in_count) * in_blockSize;
        const MemoryQueryID queryID = in_context->GetQueryID();
        CriticalSectionLock lock(m_lock);
        Status& status = GetOrCreateStatus(queryID, in_context->GetWaitTimeout());
        // A query that alone would pass the maximum is refused at once, as waiting for other
        // queries could not make room. The product is tested in 128 bits before it is narrowed.
        if ((wide > m_maximumMemorySize) || (status.m_memoryUsage + static_cast<std::uint64_t>(wide) > m_maximumMemorySize))
        {
            DROVO_TR4CE(1,
                        "Fulfilling request for %llu bytes for requester %p (Query ID %p, already consuming %llu "
                        "bytes), would exceed the memory limit (%llu bytes)",
                        static_cast<unsigned long long>(wide), in_token, queryID,
                        static_cast<unsigned long long>(status.m_memoryUsage),
                        static_cast<unsigned long long>(m_maximumMemorySize));
            ThrowMemAllocErr();
        }
        const std::uint64_t size = static_cast<std::uint64_t>(wide);
        // Charged before the wait, so that waiting requests of one query count against each other:
        // with a maximum of 100, one waiting for 70 makes another for 40 fail at once instead of
        // both waiting.
        status.m_memoryUsage += size;
        std::int64_t lastReduction = NowMilliseconds();
        try
        {
            while (m_maximumMemorySize - m_allocatedMemorySize < size)
            {
                if (0 != status.m_remainingWait)
                {
                    // The wait time belongs to the query: each wait takes off only the time that
                    // passed since the last reduction, and it never reaches 0 ("no limit").
                    const std::int64_t now = NowMilliseconds();
                    const std::uint64_t elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(0, now - lastReduction));
                    lastReduction = now;
                    // With 5000 left and 1200 passed, 3800 remain; with 6000 passed, 1 remains, so
                    // the next wait is short instead of endless.
                    status.m_remainingWait = (elapsed >= status.m_remainingWait)
                                                 ? 1
                                                 : status.m_remainingWait - static_cast<std::uint32_t>(elapsed);
                }
                DROVO_TR4CE(1,
                            "%llu bytes requested for requester %p (query ID %p), only %llu bytes available, waiting "
                            "up to %u milliseconds...",
                            static_cast<unsigned long long>(size), in_token, queryID,
                            static_cast<unsigned long long>(m_maximumMemorySize - m_allocatedMemorySize),
                            status.m_remainingWait);
                // Counts waits, not requests: a request woken twice without enough room adds 3.
                ++m_waitsBegun;
                const bool woken = m_lock.Wait(static_cast<std::int32_t>(status.m_remainingWait));
                if (!woken)
                {
                    DROVO_TR4CE(1, "Wait timed out for allocation of %llu bytes to requester %p (query ID %p)",
                                static_cast<unsigned long long>(size), in_token, queryID);
                    ThrowMemAllocErr();
                }
                // A cancelled query stops here even when the bytes now fit; a request that did not
                // have to wait does not look at the flag.
                const bool* cancel = in_context->GetCancelFlag();
                if ((nullptr != cancel) && *cancel)
                {
                    DROVO_THROW(OperationCanceledException(Support::ODBC_ERROR, Support::drovo_wstring("OperationCanceled")));
                }
            }
            // A token bound to another query throws here, after the wait; the handler below then
            // takes the query's early charge off.
            Record& record = GetOrCreateRecord(in_token, in_context);
            status.m_users.insert(in_token);
            m_allocatedMemorySize += size;
            record.m_reservedMemory += size;
        }
        catch (...)
        {
            // The status may have been looked up again meanwhile; it is the same entry of the map.
            m_statusMap[queryID].Subtract(size);
            throw;
        }
    }

    // Takes a third of what is free and leaves the rest to others: maximum 1000 with 400 allocated
    // gives 200, and a second call 133. It does not wait and can give 0. The token needs a record
    // already, as there is no context to make one from.
    std::uint64_t MemoryManager::ReserveMax(MemoryToken in_token)
    {
        DROVO_ASSERT(in_token);
        CriticalSectionLock lock(m_lock);
        const auto found = m_memoryUsageMap.find(in_token);
        if (m_memoryUsageMap.end() == found)
        {
            DROVO_TR4CE(1, "The memory requester %p has not reserved before.", in_token);
            ThrowMemAllocErr();
        }
        Record& record = found->second;
        const auto status = m_statusMap.find(record.m_queryID);
        DROVO_ASSERT((m_statusMap.end() != status) && (0 != status->second.m_users.count(in_token)));
        const std::uint64_t amount = (m_maximumMemorySize - m_allocatedMemorySize) / 3;
        m_allocatedMemorySize += amount;
        record.m_reservedMemory += amount;
        status->second.m_memoryUsage += amount;
        return amount;
    }

    // Grants as many whole blocks as fit and returns their number, which can be below the request
    // or 0; it does not wait. With in_useReserved a sufficient reservation becomes used bytes, and
    // the total stays, since it counted them already.
    std::uint32_t MemoryManager::AllocateBlocks(IMemoryRequestContext* in_context, MemoryToken in_token,
                                                std::uint32_t in_count, std::uint64_t in_blockSize, bool in_useReserved)
    {
        if ((0 == in_count) || (0 == in_blockSize))
        {
            ThrowInvalidArgument(__LINE__);
        }
        CriticalSectionLock lock(m_lock);
        Record& record = GetOrCreateRecord(in_token, in_context);
        // Once the reservation is used up or given back, asking for it again throws instead of
        // quietly taking from the free budget.
        if (in_useReserved && (0 == record.m_reservedMemory))
        {
            DROVO_TR4CE(1,
                        "Trying to allocate the reserved space twice or to allocate unreserved memory for reserve "
                        "token %p",
                        in_token);
            ThrowMemAllocErr();
        }
        const unsigned __int128 wideTotal = static_cast<unsigned __int128>(in_count) * in_blockSize;
        DROVO_TR4CE(1, "The reserve flag was set to %d so %llu was reserved and %llu is being requested for reserve token %p",
                    in_useReserved ? 1 : 0, static_cast<unsigned long long>(record.m_reservedMemory),
                    static_cast<unsigned long long>(wideTotal), in_token);
        Status& status = GetOrCreateStatus(record.m_queryID, in_context->GetWaitTimeout());
        if (in_useReserved)
        {
            if (wideTotal <= record.m_reservedMemory)
            {
                const std::uint64_t total = static_cast<std::uint64_t>(wideTotal);
                record.m_reservedMemory -= total;
                record.m_usedMemory += total;
                return in_count;
            }
            // Too small a reservation goes back whole; the blocks come from the free budget.
            m_allocatedMemorySize -= record.m_reservedMemory;
            status.Subtract(record.m_reservedMemory);
            record.m_reservedMemory = 0;
            m_lock.NotifyAll();
        }
        // The bytes just given back count as free: with 80 free before, 100 reserved and 3 blocks
        // of 50 wanted, 180 / 50 leaves room for all 3.
        const std::uint64_t freeBytes = m_maximumMemorySize - m_allocatedMemorySize;
        const std::uint64_t fit = freeBytes / in_blockSize;
        const std::uint64_t granted = std::min<std::uint64_t>(fit, in_count);
        const std::uint64_t grant = granted * in_blockSize;
        m_allocatedMemorySize += grant;
        status.m_memoryUsage += grant;
        record.m_usedMemory += grant;
        status.m_users.insert(in_token);
        return static_cast<std::uint32_t>(granted);
    }

    // Counts the bytes all or nothing, without waiting. Unlike AllocateBlocks it also refuses once
    // the low-memory threshold is reached.
    bool MemoryManager::AllocateBytes(IMemoryRequestContext* in_context, MemoryToken in_token, std::uint64_t in_size)
    {
        CriticalSectionLock lock(m_lock);
        if ((m_allocatedMemorySize >= m_lowMemoryThreshold) || (m_maximumMemorySize - m_allocatedMemorySize < in_size))
        {
            return false;
        }
        // Fetched only after the budget test, so a refused call creates neither record nor status.
        Record& record = GetOrCreateRecord(in_token, in_context);
        Status& status = GetOrCreateStatus(record.m_queryID, 0);
        m_allocatedMemorySize += in_size;
        record.m_usedMemory += in_size;
        status.m_memoryUsage += in_size;
        status.m_users.insert(in_token);
        return true;
    }

    // Takes used bytes off the token, the query and the total together, so the three stay in step;
    // the checks come first, so nothing is left half changed. The record stays even at 0 bytes,
    // until ReleaseMemoryToken removes it.
    void MemoryManager::ReleaseBlock(MemoryToken in_token, std::uint64_t in_size)
    {
        CriticalSectionLock lock(m_lock);
        const auto found = m_memoryUsageMap.find(in_token);
        if (m_memoryUsageMap.end() == found)
        {
            DROVO_TR4CE(1, "No entry in m_memoryUsageMap for reserve token %p", in_token);
            ThrowMemAllocErr();
        }
        Record& record = found->second;
        DROVO_ASSERT(record.m_usedMemory >= in_size);
        DROVO_TR4CE(2, "Record shows %llu is is used for token %p, and %llu is being freed.",
                    static_cast<unsigned long long>(record.m_usedMemory), in_token,
                    static_cast<unsigned long long>(in_size));
        const auto status = m_statusMap.find(record.m_queryID);
        DROVO_ASSERT(m_statusMap.end() != status);
        record.m_usedMemory -= in_size;
        status->second.Subtract(in_size);
        m_allocatedMemorySize -= in_size;
        m_lock.NotifyAll();
    }

    // Moves used bytes from one token to another, also across queries. The total stays the same
    // and no waiter is woken, as no budget comes free; reserved bytes do not move.
    void MemoryManager::TransferAllocationBetweenRequesters(MemoryToken in_source, MemoryToken in_target,
                                                            IMemoryRequestContext* in_targetContext,
                                                            std::uint64_t in_bytes)
    {
        if (in_source == in_target)
        {
            DROVO_TR4CE(1, "Source & target tokens are equal (%p)", in_source);
            ThrowMemAllocErr();
        }
        CriticalSectionLock lock(m_lock);
        const auto source = m_memoryUsageMap.find(in_source);
        if (m_memoryUsageMap.end() == source)
        {
            DROVO_TR4CE(1, "No record for source token %p.", in_source);
            ThrowMemAllocErr();
        }
        if (source->second.m_usedMemory < in_bytes)
        {
            DROVO_TR4CE(1,
                        "Source token %p (Query ID %p) doesn't have enough memory to transfer. Required: %llu "
                        "Available: %llu",
                        in_source, source->second.m_queryID, static_cast<unsigned long long>(in_bytes),
                        static_cast<unsigned long long>(source->second.m_usedMemory));
            ThrowMemAllocErr();
        }
        // Made when missing; a target bound to another query than its context throws here, before
        // any bytes have moved.
        Record& target = GetOrCreateRecord(in_target, in_targetContext);
        Status& sourceStatus = m_statusMap[source->second.m_queryID];
        DROVO_ASSERT(sourceStatus.m_memoryUsage >= in_bytes);
        Status& targetStatus = GetOrCreateStatus(target.m_queryID, in_targetContext->GetWaitTimeout());
        source->second.m_usedMemory -= in_bytes;
        sourceStatus.Subtract(in_bytes);
        target.m_usedMemory += in_bytes;
        targetStatus.m_memoryUsage += in_bytes;
        targetStatus.m_users.insert(in_target);
    }

    // To be called after the query's tokens are released: a token still listed ends the process,
    // since ReleaseBlock relies on the status being there. An unknown query is ignored, so a
    // second call does nothing.
    void MemoryManager::CleanupMemoryRecords(MemoryQueryID in_queryID)
    {
        CriticalSectionLock lock(m_lock);
        const auto found = m_statusMap.find(in_queryID);
        if (m_statusMap.end() == found)
        {
            return;
        }
        if (!found->second.m_users.empty())
        {
            DROVO_TR4CE(1, "Query ID %p still has %zu sub-requesters", in_queryID, found->second.m_users.size());
            DROVO_ABORT("%s", "Status map still contains sub-requesters.");
        }
        m_statusMap.erase(found);
    }

    // Searches the users of all queries. A token is listed from its first successful request until
    // its release, even when its bytes have been given back; one that was only issued is not.
    bool MemoryManager::IsTokenInUse(MemoryToken in_token)
    {
        CriticalSectionLock lock(m_lock);
        for (const auto& entry : m_statusMap)
        {
            if (0 != entry.second.m_users.count(in_token))
            {
                return true;
            }
        }
        return false;
    }

    std::uint64_t MemoryManager::GetAllocatedMemorySize()
    {
        CriticalSectionLock lock(m_lock);
        return m_allocatedMemorySize;
    }

    void MemoryManager::GetTokenUsage(MemoryToken in_token, std::uint64_t& out_used, std::uint64_t& out_reserved)
    {
        CriticalSectionLock lock(m_lock);
        const auto found = m_memoryUsageMap.find(in_token);
        // An unknown token reads as 0, the same as one that holds nothing.
        out_used = (m_memoryUsageMap.end() == found) ? 0 : found->second.m_usedMemory;
        out_reserved = (m_memoryUsageMap.end() == found) ? 0 : found->second.m_reservedMemory;
    }

    bool MemoryManager::GetQueryUsage(MemoryQueryID in_queryID, std::uint64_t& out_usage)
    {
        CriticalSectionLock lock(m_lock);
        const auto found = m_statusMap.find(in_queryID);
        // The usage includes reservations still waiting for room; the result tells an unknown
        // query from one that uses 0.
        out_usage = (m_statusMap.end() == found) ? 0 : found->second.m_memoryUsage;
        return m_statusMap.end() != found;
    }

    std::uint64_t MemoryManager::GetWaitsBegun()
    {
        CriticalSectionLock lock(m_lock);
        return m_waitsBegun;
    }

    std::uint32_t MemoryManager::GetWaiterCount()
    {
        CriticalSectionLock lock(m_lock);
        return m_lock.GetWaiterCount();
    }
}
