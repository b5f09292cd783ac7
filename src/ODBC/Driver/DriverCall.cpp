#include "ODBC/Driver/DriverCall.h"

#include "Support/PlatformAbstraction/ProcessBarrier.h"
#include "Support/Step/StepUtilities.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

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

        // A thread's record is held under a thread-specific key rather than in a thread_local: the
        // library is loaded with dlopen, where a thread_local needs a block of dynamic TLS in every
        // thread that calls. The library is never unloaded (-z nodelete), so the key's destructor,
        // which hands the record back when its thread ends, is always there to run.
        void HandBack(void* in_caller) noexcept
        {
            static_cast<Caller*>(in_caller)->m_taken.store(false, std::memory_order_release);
        }

        struct CallerKey
        {
            bool m_made = false;
            pthread_key_t m_key{};
        };

        const CallerKey& GetCallerKey() noexcept
        {
            static const CallerKey s_key = []
            {
                CallerKey key;
                key.m_made = (0 == pthread_key_create(&key.m_key, HandBack));
                return key;
            }();
            return s_key;
        }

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
        const CallerKey& key = GetCallerKey();
        Caller* caller = key.m_made ? static_cast<Caller*>(pthread_getspecific(key.m_key)) : nullptr;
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
            // Without the key (the process has used up its keys) a record serves one call.
            m_handBack = !key.m_made || (0 != pthread_setspecific(key.m_key, caller));
        }
        const std::uint32_t depth = caller->m_depth.load(std::memory_order_relaxed);
        if (SeesRelease(calls, caller->m_depth, depth + 1))
        {
            Leave(calls, *caller, depth);
            if (m_handBack)
            {
                HandBack(caller);
            }
            return;
        }
        m_caller = caller;
    }

    DriverCall::~DriverCall()
    {
        if (nullptr != m_caller)
        {
            Leave(s_calls, *m_caller, m_caller->m_depth.load(std::memory_order_relaxed) - 1);
            if (m_handBack)
            {
                HandBack(m_caller);
            }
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
