#include "ODBC/Driver/DriverCall.h"

#include "Support/PlatformAbstraction/ProcessBarrier.h"
#include "Support/ProcessLocks.h"
#include "Support/ProcessWait.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>

// A call marks itself in its own thread's record and then reads whether a release has begun; the
// release marks itself and then reads every record. One of the two sees the other's mark, provided
// each store is ordered before its load. The release (once per process, nearly) pays for that
// order with a process barrier (ProcessBarrier.h), so a call pays none. Where the barrier is
// refused, the state keeps UNORDERED and both sides make their marks and reads sequentially
// consistent.
namespace Drovo::ODBC
{
    // Constant-initialised and trivially destroyed: a call reads them without an initialisation
    // check, and may run while the process's exit handlers run.
    constinit DriverCall::Slot DriverCall::s_slots[DriverCall::SLOT_COUNT]{};
    // UNORDERED until the first driver opens and knows whether the barrier is there.
    constinit std::atomic<std::uint32_t> DriverCall::s_state{DriverCall::UNORDERED};

    namespace
    {
        using Caller = DriverCall::Caller;

        constinit std::atomic<Caller*> s_callers{nullptr};

        // A release waits here for the last counted call; nothing else is taken under the lock.
        // Never destroyed. Fork takes the lock; the child makes it anew with its condition, whose
        // waiters would be the parent's threads.
        struct ReleaseWait : Support::ProcessWait
        {
            ReleaseWait() : ProcessWait("driver release wait", Support::ProcessLockRank::Leaf) {}
        };

        alignas(ReleaseWait) unsigned char s_releaseWaitStorage[sizeof(ReleaseWait)];
        constinit std::atomic<ReleaseWait*> s_releaseWait{nullptr};

        // A thread's record is held under a thread-specific key rather than in a thread_local: the
        // library is loaded with dlopen, where a thread_local needs a block of dynamic TLS in every
        // thread that calls. The library is never unloaded (-z nodelete), so the key's destructor,
        // which hands the record back when its thread ends, is always there to run. The key is made
        // when the first driver opens, before any call is counted on it.
        constinit std::atomic<bool> s_keyMade{false};
        pthread_key_t s_key{};

        // The ending thread gives its slot up before its thread pointer can serve another thread.
        void GiveUpSlot() noexcept
        {
            const std::uintptr_t self = DriverCall::ThisThread();
            DriverCall::Slot& slot = DriverCall::SlotOf(self);
            if (self == slot.m_thread.load(std::memory_order_relaxed))
            {
                slot.m_caller = nullptr;
                slot.m_thread.store(0, std::memory_order_release);
            }
        }

        void HandBack(Caller& io_caller) noexcept
        {
            io_caller.m_taken.store(false, std::memory_order_release);
        }

        void EndThread(void* in_caller) noexcept
        {
            GiveUpSlot();
            HandBack(*static_cast<Caller*>(in_caller));
        }

        // The slot of the thread's pointer, when no other thread holds it.
        void TakeSlot(Caller& in_caller) noexcept
        {
            const std::uintptr_t self = DriverCall::ThisThread();
            DriverCall::Slot& slot = DriverCall::SlotOf(self);
            std::uintptr_t free = 0;
            if ((0 == slot.m_thread.load(std::memory_order_relaxed)) &&
                slot.m_thread.compare_exchange_strong(free, self, std::memory_order_acquire, std::memory_order_relaxed))
            {
                slot.m_caller = &in_caller;
            }
        }

        Caller* TakeCaller()
        {
            Caller* caller = s_callers.load(std::memory_order_acquire);
            for (; nullptr != caller; caller = caller->m_next)
            {
                bool taken = false;
                if (!caller->m_taken.load(std::memory_order_relaxed) &&
                    caller->m_taken.compare_exchange_strong(taken, true, std::memory_order_acquire))
                {
                    break;
                }
            }
            if (nullptr == caller)
            {
                caller = new Caller;
                caller->m_next = s_callers.load(std::memory_order_relaxed);
                // Sequentially consistent: where the barrier is refused, a release that read the
                // list before this record joined it is seen by the call's read of the state.
                while (!s_callers.compare_exchange_weak(caller->m_next, caller, std::memory_order_seq_cst,
                                                        std::memory_order_relaxed))
                {
                }
            }
            return caller;
        }

        // Once per process, with the first driver.
        void Prepare() noexcept
        {
            static const bool s_prepared = []
            {
                ReleaseWait* wait = new (s_releaseWaitStorage) ReleaseWait;
                s_releaseWait.store(wait, std::memory_order_release);
                s_keyMade.store(0 == pthread_key_create(&s_key, EndThread), std::memory_order_release);
                pthread_atfork(nullptr, nullptr, DriverCall::ForgetOtherThreads);
                return true;
            }();
            static_cast<void>(s_prepared);
        }

        ReleaseWait& GetReleaseWait() noexcept
        {
            Prepare();
            return *s_releaseWait.load(std::memory_order_acquire);
        }

        void WakeRelease()
        {
            ReleaseWait& wait = GetReleaseWait();
            const std::lock_guard lock(wait.m_lock);
            wait.m_callsEnded.notify_all();
        }
    }

    void DriverCall::Enter() noexcept
    {
        // Where the last environment's release on another thread may run whole between the
        // driver state check and the count.
        Support::StepUtilities::RecordStep("PassedStateCheck_EnterDriver");
        const bool keyMade = s_keyMade.load(std::memory_order_acquire);
        Caller* caller = keyMade ? static_cast<Caller*>(pthread_getspecific(s_key)) : nullptr;
        bool handBack = false;
        if (nullptr == caller)
        {
            try
            {
                caller = TakeCaller();
            }
            catch (...)
            {
                // No memory for the thread's record: the call answers as for a driver gone.
                return;
            }
            // Without the key (no driver has opened, or the process has used up its keys) a
            // record serves one call.
            handBack = !keyMade || (0 != pthread_setspecific(s_key, caller));
        }
        if (!handBack)
        {
            // The thread's first call, or its slot was held by another thread (which may have
            // given it up since).
            TakeSlot(*caller);
        }
        const std::uint32_t depth = caller->m_depth.load(std::memory_order_relaxed);
        caller->m_depth.store(depth + 1, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (0 != (StateAfterMark(*caller, depth + 1) & RELEASING))
        {
            TurnAway(*caller, depth, handBack);
            return;
        }
        (handBack ? m_oneShot : m_caller) = caller;
    }

    void DriverCall::EnterMarked(Caller& io_caller, std::uint32_t in_depth) noexcept
    {
        if (0 != (StateAfterMark(io_caller, in_depth + 1) & RELEASING))
        {
            TurnAway(io_caller, in_depth, false);
            return;
        }
        m_caller = &io_caller;
    }

    void DriverCall::TurnAway(Caller& io_caller, std::uint32_t in_depth, bool in_handBack) noexcept
    {
        io_caller.m_depth.store(in_depth, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        Leave(io_caller, in_depth, in_handBack);
    }

    void DriverCall::EndOneShot() noexcept
    {
        const std::uint32_t depth = m_oneShot->m_depth.load(std::memory_order_relaxed) - 1;
        m_oneShot->m_depth.store(depth, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        Leave(*m_oneShot, depth, true);
    }

    std::uint32_t DriverCall::StateAfterMark(Caller& io_caller, std::uint32_t in_depth) noexcept
    {
        std::uint32_t state = s_state.load(std::memory_order_relaxed);
        if (0 != (state & UNORDERED))
        {
            // The mark again, sequentially consistent, as the release's mark and reads are.
            io_caller.m_depth.store(in_depth, std::memory_order_seq_cst);
            state = s_state.load(std::memory_order_seq_cst);
        }
        return state;
    }

    // A child of fork has only the thread that forked: the calls of the others never end there.
    // Their records go back and their slots are freed (the release's lock is a process lock).
    void DriverCall::ForgetOtherThreads() noexcept
    {
        Caller* own =
            s_keyMade.load(std::memory_order_relaxed) ? static_cast<Caller*>(pthread_getspecific(s_key)) : nullptr;
        for (Caller* caller = s_callers.load(std::memory_order_relaxed); nullptr != caller; caller = caller->m_next)
        {
            if (caller != own)
            {
                caller->m_depth.store(0, std::memory_order_relaxed);
                caller->m_taken.store(false, std::memory_order_relaxed);
            }
        }
        const std::uintptr_t self = ThisThread();
        for (DriverCall::Slot& slot : s_slots)
        {
            if (self != slot.m_thread.load(std::memory_order_relaxed))
            {
                slot.m_caller = nullptr;
                slot.m_thread.store(0, std::memory_order_relaxed);
            }
        }
    }

    void DriverCall::Leave(Caller& io_caller, std::uint32_t in_depth, bool in_handBack) noexcept
    {
        // The mark is stored: the count may be the last one a release waits for.
        if ((0 == in_depth) && (0 != (StateAfterMark(io_caller, in_depth) & RELEASING)))
        {
            WakeRelease();
        }
        if (in_handBack)
        {
            HandBack(io_caller);
        }
    }

    void DriverCall::ReleaseDriver()
    {
        Support::StepUtilities::RecordStep("ReleaseDriver_TakeDriver");
        ReleaseWait& wait = GetReleaseWait();
        std::unique_lock lock(wait.m_lock);
        const std::uint32_t state = s_state.fetch_or(RELEASING, std::memory_order_seq_cst);
        if (0 == (state & UNORDERED))
        {
            Support::ProcessBarrier::Run();
        }
        // A record that joins the list after this load belongs to a thread that sees the release.
        for (Caller* caller = s_callers.load(std::memory_order_seq_cst); nullptr != caller; caller = caller->m_next)
        {
            wait.m_callsEnded.wait(lock, [&]() { return 0 == caller->m_depth.load(std::memory_order_seq_cst); });
        }
    }

    void DriverCall::OpenDriver() noexcept
    {
        Prepare();
        s_state.store(Support::ProcessBarrier::Enable() ? 0 : std::uint32_t{UNORDERED}, std::memory_order_release);
    }
}
