#include "ODBC/Driver/DriverCall.h"

#include "Support/PlatformAbstraction/ProcessBarrier.h"
#include "Support/Step/StepUtilities.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A call marks itself in its own thread's record and then reads whether a release has begun; the
// release marks itself and then reads every record. One of the two sees the other's mark, provided
// each store is ordered before its load. The release (once per process, nearly) pays for that
// order with a process barrier (ProcessBarrier.h), so a call (several per row when an
// application reads cell by cell) pays none. Where the barrier is refused, each side orders
// its own store and load (sequentially consistent accesses).
namespace Drovo::ODBC
{
    struct DriverCall::Caller
    {
        // Written only by the record's thread; read by a release.
        std::atomic<std::uint32_t> m_depth{0};
        // The record's thread is alive; a thread that has ended hands its record to the next one.
        std::atomic<bool> m_taken{true};
        // Records are never freed: a release reads them while threads come and go.
        Caller* m_next = nullptr;
    };

    namespace
    {
        using Caller = DriverCall::Caller;

        // Constant-initialised and trivially destroyed: a call reads them without an
        // initialisation check, and a thread may end (and hand its record back) after the
        // library's static destructors ran.
        struct DriverCalls
        {
            std::atomic<Caller*> m_callers{nullptr};
            std::atomic<bool> m_releasing{false};
            // Set before the first driver's calls begin; never cleared.
            std::atomic<bool> m_barrier{false};
        };

        constinit DriverCalls s_calls;

        // A release waits here for the last counted call; nothing else is taken under the lock.
        struct ReleaseWait
        {
            std::mutex m_lock;
            std::condition_variable m_callsEnded;
        };

        ReleaseWait& GetReleaseWait()
        {
            static ReleaseWait* const s_wait = new ReleaseWait;
            return *s_wait;
        }

        // This thread's record, once it has made a call. Trivial, so reading it costs no
        // initialisation check; the lease below hands the record back when the thread ends.
        thread_local Caller* t_caller = nullptr;

        struct CallerLease
        {
            Caller* m_caller = nullptr;
            ~CallerLease()
            {
                if (nullptr != m_caller)
                {
                    t_caller = nullptr;
                    m_caller->m_taken.store(false, std::memory_order_release);
                }
            }
        };

        thread_local CallerLease t_lease;

        Caller* TakeCaller()
        {
            DriverCalls& calls = s_calls;
            Caller* caller = calls.m_callers.load(std::memory_order_acquire);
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
                caller->m_next = calls.m_callers.load(std::memory_order_relaxed);
                // Sequentially consistent: where the barrier is refused, a release that read the
                // list before this record joined it is seen by the call's read of m_releasing.
                while (!calls.m_callers.compare_exchange_weak(caller->m_next, caller, std::memory_order_seq_cst,
                                                              std::memory_order_relaxed))
                {
                }
            }
            t_lease.m_caller = caller;
            t_caller = caller;
            return caller;
        }

        // The store of a call's mark (or of its end) is ordered before the load of m_releasing.
        bool SeesRelease(const DriverCalls& in_calls, std::atomic<std::uint32_t>& io_depth,
                         std::uint32_t in_depth) noexcept
        {
            if (in_calls.m_barrier.load(std::memory_order_relaxed))
            {
                io_depth.store(in_depth, std::memory_order_release);
                std::atomic_signal_fence(std::memory_order_seq_cst);
                return in_calls.m_releasing.load(std::memory_order_relaxed);
            }
            io_depth.store(in_depth, std::memory_order_seq_cst);
            return in_calls.m_releasing.load(std::memory_order_seq_cst);
        }

        void WakeRelease()
        {
            ReleaseWait& wait = GetReleaseWait();
            const std::lock_guard<std::mutex> lock(wait.m_lock);
            wait.m_callsEnded.notify_all();
        }

        // Ends one of the thread's calls; the release waiting for it hears of the last.
        void Leave(DriverCalls& io_calls, Caller& io_caller, std::uint32_t in_depth) noexcept
        {
            if (SeesRelease(io_calls, io_caller.m_depth, in_depth) && (0 == in_depth))
            {
                WakeRelease();
            }
        }
    }

    DriverCall::DriverCall() noexcept
    {
        // Where the last environment's release on another thread may run whole between the
        // driver state check and the count.
        Support::StepUtilities::RecordStep("PassedStateCheck_EnterDriver");
        DriverCalls& calls = s_calls;
        Caller* caller = t_caller;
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
        }
        const std::uint32_t depth = caller->m_depth.load(std::memory_order_relaxed);
        if (SeesRelease(calls, caller->m_depth, depth + 1))
        {
            Leave(calls, *caller, depth);
            return;
        }
        m_caller = caller;
    }

    DriverCall::~DriverCall()
    {
        if (nullptr != m_caller)
        {
            Leave(s_calls, *m_caller, m_caller->m_depth.load(std::memory_order_relaxed) - 1);
        }
    }

    void DriverCall::ReleaseDriver()
    {
        Support::StepUtilities::RecordStep("ReleaseDriver_TakeDriver");
        DriverCalls& calls = s_calls;
        ReleaseWait& wait = GetReleaseWait();
        std::unique_lock<std::mutex> lock(wait.m_lock);
        calls.m_releasing.store(true, std::memory_order_seq_cst);
        if (calls.m_barrier.load(std::memory_order_relaxed))
        {
            Support::ProcessBarrier::Run();
        }
        // A record that joins the list after this load belongs to a thread that sees the release.
        for (Caller* caller = calls.m_callers.load(std::memory_order_seq_cst); nullptr != caller;
             caller = caller->m_next)
        {
            wait.m_callsEnded.wait(lock,
                                    [&]() { return 0 == caller->m_depth.load(std::memory_order_seq_cst); });
        }
    }

    void DriverCall::OpenDriver() noexcept
    {
        DriverCalls& calls = s_calls;
        if (Support::ProcessBarrier::Enable())
        {
            calls.m_barrier.store(true, std::memory_order_relaxed);
        }
        calls.m_releasing.store(false, std::memory_order_release);
    }
}
