#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcFork.h"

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
        }

        void ParentAfterFork() noexcept
        {
            s_gate.unlock();
        }

        void ChildAfterFork() noexcept
        {
            if (s_initialised)
            {
                s_serves.store(false, std::memory_order_relaxed);
            }
            s_gate.unlock();
        }

        // As the module loads, before any thread can initialise gRPC through it.
        const bool s_handlersRegistered = (0 == pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork));
    }

    bool KeepGrpcForTheProcess() noexcept
    {
        const std::lock_guard<std::mutex> guard(s_gate);
        // Without the handlers a child could not be told from its parent.
        if (!s_handlersRegistered || !s_serves.load(std::memory_order_relaxed))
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
