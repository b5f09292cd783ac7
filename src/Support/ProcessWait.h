// A process-wide lock with a condition beside it, on which a release waits for the calls it counted
// to end: fork takes the lock, and the child makes both anew, since the condition's waiters were
// the parent's threads. Nothing else is taken under the lock. Made at load, never destroyed.
#ifndef DROVO_SUPPORT_PROCESSWAIT_H
#define DROVO_SUPPORT_PROCESSWAIT_H

#include "Support/ProcessLocks.h"

#include <condition_variable>
#include <new>

namespace Drovo::Support
{
    struct ProcessWait
    {
        ProcessWait(const char* in_name, ProcessLockRank in_rank)
            : m_lockEntry(in_name, in_rank, ProcessLockAtFork::TakenAndRemadeInChild, m_lock, this, &ProcessWait::Remake)
        {
        }

        OrderedMutex m_lock;
        std::condition_variable_any m_callsEnded;

    private:
        static void Remake(void* io_wait) noexcept
        {
            ProcessWait& wait = *static_cast<ProcessWait*>(io_wait);
            new (&wait.m_lock) OrderedMutex;
            new (&wait.m_callsEnded) std::condition_variable_any;
        }

        ProcessLock m_lockEntry;
    };
}

#endif
