#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcFork.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include <grpc/grpc.h>

#include <atomic>
#include <mutex>

#include <pthread.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // Constant-initialised, with trivial destructors: a fork or a first channel may come while
        // the process's exit handlers run.
        constinit std::mutex s_gate;
        // Under the gate: whether this process's module initialised gRPC (inherited by a child).
        constinit bool s_initialised = false;
        // Written under the gate, read without it.
        constinit std::atomic<bool> s_serves{true};

        void PrepareFork() noexcept
        {
            s_gate.lock();
            // The children of a process whose module initialised gRPC (or of its descendants) are
            // served by helpers, which the broker starts.
            HelperBeforeFork(s_initialised);
        }

        void ParentAfterFork() noexcept
        {
            HelperAfterForkInParent();
            s_gate.unlock();
        }

        void ChildAfterFork() noexcept
        {
            if (s_initialised)
            {
                s_serves.store(false, std::memory_order_relaxed);
            }
            HelperInChildAfterFork();
            s_gate.unlock();
        }

        // Before the first gRPC call, and not as the module loads: the driver's loader holds its
        // lock across dlopen, and fork takes that lock, so a registration there (which waits for
        // a fork on the way) could wait for ever. A child inherits the handlers.
        bool HandlersRegistered() noexcept
        {
            static const bool s_registered = (0 == pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork));
            return s_registered;
        }
    }

    bool KeepGrpcForTheProcess() noexcept
    {
        // Without the handlers a child could not be told from its parent.
        const bool registered = HandlersRegistered();
        const std::lock_guard<std::mutex> guard(s_gate);
        if (!registered || !s_serves.load(std::memory_order_relaxed))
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
}
