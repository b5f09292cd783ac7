// The debug record of the registered process-wide locks each thread holds, against which every
// take and unregistration of such a lock is checked (the rules are at the top of
// Support/ProcessLocks.h). Only the lock types that a ProcessLock registers call these, and only
// in debug builds (no NDEBUG); the header is light so that CriticalSection.h may include it.
#ifndef DROVO_SUPPORT_LOCKORDERCHECK_H
#define DROVO_SUPPORT_LOCKORDERCHECK_H

namespace Drovo::Support
{
    class ProcessLock;

    namespace LockOrderCheck
    {
        // Before a blocking take: aborts, naming both locks, when the thread holds a registered
        // lock of this rank or a later one.
        void Taking(const ProcessLock& in_lock) noexcept;
        // After a take that did not block (a try that succeeded): recorded, not checked.
        void Taken(const ProcessLock& in_lock) noexcept;
        void Released(const ProcessLock& in_lock) noexcept;
    }
}

#endif
