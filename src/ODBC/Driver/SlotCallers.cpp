#include "ODBC/Driver/SlotCallers.h"

#include "Support/ProcessLocks.h"
#include "Support/ProcessWait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace Drovo::ODBC::SlotCallers
{
    namespace
    {
        constexpr std::uint64_t SLOT_RELEASING = 1;
        constexpr std::uint64_t SLOT_ONE_CALLER = 2;
        constexpr std::uint64_t SLOT_CALLER_MASK = ACTIVITY_GENERATION_ONE - SLOT_ONE_CALLER;

        // Releases are rare and short: one lock and one condition for all of them. Fork takes the
        // lock; the child makes it anew with its condition, whose waiters would be the parent's.
        struct ReleaseWait : Support::ProcessWait
        {
            ReleaseWait() : ProcessWait("descriptor release wait", Support::ProcessLockRank::Leaf) {}
        };

        // Made at load, before any lock can be held; never destroyed.
        ReleaseWait& s_slotReleaseWait = *new ReleaseWait();

        ReleaseWait& GetReleaseWait()
        {
            return s_slotReleaseWait;
        }
    }

    bool Enter(const ActivityRef& in_found) noexcept
    {
        ActivityWord& word = *in_found.m_word;
        std::uint64_t value = word.load(std::memory_order_relaxed);
        while (((value & ACTIVITY_GENERATION_MASK) == in_found.m_generation) && (0 == (value & SLOT_RELEASING)))
        {
            if (word.compare_exchange_weak(value, value + SLOT_ONE_CALLER, std::memory_order_acq_rel,
                                           std::memory_order_relaxed))
            {
                return true;
            }
        }
        return false;
    }

    void Leave(ActivityWord& io_word) noexcept
    {
        std::uint64_t value = io_word.load(std::memory_order_relaxed);
        while (0 == (value & SLOT_RELEASING))
        {
            if (io_word.compare_exchange_weak(value, value - SLOT_ONE_CALLER, std::memory_order_acq_rel,
                                              std::memory_order_relaxed))
            {
                return;
            }
        }
        // A release counts the calls under the lock: the last one out wakes it there. The word
        // lives in the map's slot, not in the object, so it is still there.
        ReleaseWait& wait = GetReleaseWait();
        const std::lock_guard lock(wait.m_lock);
        io_word.fetch_sub(SLOT_ONE_CALLER, std::memory_order_acq_rel);
        wait.m_callsEnded.notify_all();
    }

    void Release(ActivityWord& io_word)
    {
        ReleaseWait& wait = GetReleaseWait();
        std::unique_lock lock(wait.m_lock);
        io_word.fetch_or(SLOT_RELEASING, std::memory_order_acq_rel);
        wait.m_callsEnded.wait(lock,
                               [&]() { return 0 == (io_word.load(std::memory_order_acquire) & SLOT_CALLER_MASK); });
    }

    void Reopen(ActivityWord& io_word) noexcept
    {
        io_word.fetch_and(~SLOT_RELEASING, std::memory_order_acq_rel);
    }
}
