#pragma once
// A critical section with a condition variable: the variable is its own lock.
// Every operation is called with that lock held (through a CriticalSectionLock
// on the variable). Wake-ups are counted: a notification grants at most one
// wake-up per current waiter and is not remembered when nobody waits, and a
// Wait returns only after taking a grant. Callers still re-check their own
// condition in a loop around Wait.

#include "Support/CriticalSection.h"

#include <condition_variable>
#include <cstdint>

namespace Drovo::Support
{
    class ConditionVariable : public CriticalSection
    {
    public:
        ConditionVariable() = default;

        // Waits without time limit until a grant is taken.
        void Wait();

        // Waits at most in_milliseconds, measured against a deadline fixed on
        // entry; true when a grant was taken, false when the time ran out.
        // 0 waits without limit (and returns true), as does -1; any other
        // value counts as unsigned 32-bit milliseconds.
        bool Wait(std::int32_t in_milliseconds);

        // Grants one wake-up if some waiter has none yet.
        void NotifyOne();

        // Grants a wake-up to every current waiter.
        void NotifyAll();

        // Bookkeeping, for diagnostics and tests; read with the lock held.
        std::uint32_t GetWaiterCount() const { return m_waiterCount; }
        std::uint32_t GetPendingSignalCount() const { return m_pendingSignalCount; }

    protected:
        // Wakes every sleeper without granting anything, as a spurious wake-up
        // would. Lets tests prove that Wait does not return without a grant.
        void WakeWithoutGrant();

    private:
        std::condition_variable m_condition;
        std::uint32_t m_waiterCount = 0;
        std::uint32_t m_pendingSignalCount = 0;
    };
}
