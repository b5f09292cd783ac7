#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcFork.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include <grpc/grpc.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include <pthread.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // gRPC's codes, as the driver reads them.
        constexpr std::int32_t CANCELLED = 1;
        constexpr std::int32_t DEADLINE_EXCEEDED = 4;
        constexpr std::int32_t UNAVAILABLE = 14;

        // Constant-initialised, with trivial destructors: a fork or a first channel may come while
        // the process's exit handlers run.
        constinit std::mutex s_ownGate;
        // The driver's gate, when a driver attached the module: written once, before any other
        // entry of the module is called (the driver publishes the module after it), read without a
        // lock.
        constinit KStorageReadHost s_host{};
        constinit bool s_attached = false;
        // Under the gate: whether this process's module initialised gRPC (inherited by a child).
        constinit bool s_initialised = false;
        // Written under the gate, read without it.
        constinit std::atomic<bool> s_serves{true};

        // The fork handlers of a module that no driver attached, registered before its first gRPC
        // call (a child inherits them).
        void OwnPrepare() noexcept
        {
            s_ownGate.lock();
            PrepareFork();
        }

        void OwnParent() noexcept
        {
            ParentAfterFork();
            s_ownGate.unlock();
        }

        void OwnChild() noexcept
        {
            ChildAfterFork();
            s_ownGate.unlock();
        }

        bool OwnHandlersRegistered() noexcept
        {
            static const bool s_registered = (0 == pthread_atfork(&OwnPrepare, &OwnParent, &OwnChild));
            return s_registered;
        }
    }

    void LockGate() noexcept
    {
        if (s_attached)
        {
            s_host.m_lockGate();
        }
        else
        {
            s_ownGate.lock();
        }
    }

    void UnlockGate() noexcept
    {
        if (s_attached)
        {
            s_host.m_unlockGate();
        }
        else
        {
            s_ownGate.unlock();
        }
    }

    bool TryLockGate() noexcept
    {
        return s_attached ? s_host.m_tryLockGate() : s_ownGate.try_lock();
    }

    void AttachHost(const KStorageReadHost& in_host) noexcept
    {
        if ((nullptr != in_host.m_lockGate) && (nullptr != in_host.m_tryLockGate) && (nullptr != in_host.m_unlockGate))
        {
            s_host = in_host;
            s_attached = true;
        }
    }

    void PrepareFork() noexcept
    {
        // Only the process that holds gRPC keeps a broker for its children, made at its first fork:
        // a process that never forks has no process of the driver's.
        if (s_attached && s_initialised && s_serves.load(std::memory_order_relaxed))
        {
            PrepareBrokerOfChildren();
        }
    }

    void ParentAfterFork() noexcept
    {
        // After the fork, so that the application's own fork never meets a slot the broker took.
        if (s_attached && s_initialised && s_serves.load(std::memory_order_relaxed))
        {
            StartPendingBroker();
        }
    }

    void ChildAfterFork() noexcept
    {
        // The children of a process whose module initialised gRPC (or of its descendants) are
        // served by helpers.
        if (s_initialised)
        {
            s_serves.store(false, std::memory_order_relaxed);
        }
        HelperInChildAfterFork();
    }

    bool KeepGrpcForTheProcess() noexcept
    {
        // Without fork handlers a child could not be told from its parent.
        if (!s_attached && !OwnHandlersRegistered())
        {
            return false;
        }
        const GateGuard guard;
        if (!s_serves.load(std::memory_order_relaxed))
        {
            return false;
        }
        if (!s_initialised)
        {
            grpc_init();
            s_initialised = true;
        }
        return true;
    }

    bool GrpcServesThisProcess() noexcept
    {
        return s_serves.load(std::memory_order_relaxed);
    }

    KStorageReadStatus ServesThisProcess(const KStorageReadWait& in_wait) noexcept
    {
        if (GrpcServesThisProcess())
        {
            return KStorageReadStatus{};
        }
        thread_local std::string t_why;
        try
        {
            HelperWait wait;
            if (0 != in_wait.m_timeoutMs)
            {
                wait.m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(in_wait.m_timeoutMs);
            }
            wait.m_cancel = in_wait.m_cancel;
            wait.m_withoutWaiting = in_wait.m_withoutWaiting;
            std::string why;
            switch (AwaitHelper(wait, why))
            {
                case HelperAnswer::Serves:
                    if (!RoomForAChannel(why))
                    {
                        t_why = why;
                        return KStorageReadStatus{UNAVAILABLE, t_why};
                    }
                    return KStorageReadStatus{};
                case HelperAnswer::Starting:
                    return KStorageReadStatus{};
                case HelperAnswer::Unavailable:
                    t_why = why;
                    return KStorageReadStatus{UNAVAILABLE, t_why};
                case HelperAnswer::TimedOut:
                    t_why = "the storage read helper did not answer within the statement's time-out of " +
                            std::to_string(in_wait.m_timeoutMs) + " ms";
                    return KStorageReadStatus{DEADLINE_EXCEEDED, t_why};
                case HelperAnswer::Cancelled:
                    t_why = "the wait for the storage read helper was cancelled";
                    return KStorageReadStatus{CANCELLED, t_why};
            }
        }
        catch (...)
        {
            // Out of memory: as a helper that cannot serve.
        }
        return KStorageReadStatus{UNAVAILABLE, "the storage read helper could not be asked for: out of memory"};
    }
}
