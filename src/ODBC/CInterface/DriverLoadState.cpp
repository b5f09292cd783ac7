#include "ODBC/CInterface/DriverLoadState.h"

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

    Support::CriticalSection& GetEnvironmentAllocationLock()
    {
        // Never destroyed: an allocation racing process exit must still find its lock.
        static Support::CriticalSection* s_lock = new Support::CriticalSection();
        return *s_lock;
    }

    bool IsProcessExiting()
    {
        return s_isProcessExiting.load();
    }
}
