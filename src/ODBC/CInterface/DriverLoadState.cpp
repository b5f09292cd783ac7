#include "ODBC/CInterface/DriverLoadState.h"

#include "Support/ProcessLocks.h"

#include <atomic>

namespace Drovo::ODBC
{
    namespace
    {
        constinit std::atomic<bool> s_isProcessExiting{false};

        // Constant-initialised, so it needs no start-up order; its destructor runs with the
        // library's static destruction at process exit and raises the flag.
        struct ProcessExitWatch
        {
            constexpr ProcessExitWatch() = default;
            ~ProcessExitWatch() { s_isProcessExiting.store(true); }
        };

        constinit ProcessExitWatch s_processExitWatch;
    }

    namespace
    {
        // Never destroyed: an allocation racing process exit must still find its lock. Made at
        // load, and registered for good: fork takes it first of all, so that a child never finds
        // an environment, or the driver, half made or half gone.
        Support::CriticalSection& s_environmentAllocationLock =
            Support::MakeProcessSection("environment allocation", Support::ProcessLockRank::EnvironmentAllocation);
    }

    Support::CriticalSection& GetEnvironmentAllocationLock()
    {
        return s_environmentAllocationLock;
    }

    bool IsProcessExiting()
    {
        return s_isProcessExiting.load();
    }
}
