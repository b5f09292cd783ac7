// Process-wide state of the call interface that exists before any handle: the lock serialising
// the allocation of environment handles, and whether static destruction of the library has
// begun. Once it has, no new driver may be started (the allocation fails as when no driver is
// running), while a driver already running keeps working.
#ifndef DROVO_ODBC_CINTERFACE_DRIVERLOADSTATE_H
#define DROVO_ODBC_CINTERFACE_DRIVERLOADSTATE_H

#include "Support/CriticalSection.h"

namespace Drovo::ODBC
{
    Support::CriticalSection& GetEnvironmentAllocationLock();

    // False until the library's static objects start being destroyed at process exit.
    bool IsProcessExiting();
}

#endif
