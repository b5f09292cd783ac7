// The debug record of the ordered locks each thread holds, against which every take of such a
// lock, and every unregistration of a process-wide one, is checked (the rules are at the top of
// Support/ProcessLocks.h). Ordered locks are the registered process-wide locks and the handles'
// own locks of the kinds the table ranks; only the lock types that know their entry call these,
// and only in debug builds (no NDEBUG). The header is light so that CriticalSection.h may include
// it.
#ifndef DROVO_SUPPORT_LOCKORDERCHECK_H
#define DROVO_SUPPORT_LOCKORDERCHECK_H

#include <cstdint>

namespace Drovo::Support
{
    // What the order check knows of a lock: a name (a text of static lifetime) and its rank in
    // DROVO_PROCESS_LOCK_RANKS. A process-wide lock's registration (ProcessLock) is one; the locks
    // of one kind that every handle owns share one entry of their kind (HandleLockKind).
    class LockOrderEntry
    {
    public:
        constexpr LockOrderEntry(const char* in_name, std::uint8_t in_rank, bool in_isHandleLock) noexcept
            : m_name(in_name), m_rank(in_rank), m_isHandleLock(in_isHandleLock)
        {
        }

        const char* GetName() const noexcept { return m_name; }
        std::uint8_t GetRankNumber() const noexcept { return m_rank; }
        // A handle's own lock: those of one handle rank may be taken under one another (in the
        // order their row gives, which the check does not see).
        bool IsHandleLock() const noexcept { return m_isHandleLock; }

    private:
        const char* m_name;
        std::uint8_t m_rank;
        bool m_isHandleLock;
    };

    namespace LockOrderCheck
    {
        // Before a blocking take: aborts, naming both locks, when the thread holds an ordered lock
        // of a later rank, or of this rank unless both are handle locks.
        void Taking(const LockOrderEntry& in_lock) noexcept;
        // After a take that did not block (a try that succeeded): recorded, not checked.
        void Taken(const LockOrderEntry& in_lock) noexcept;
        void Released(const LockOrderEntry& in_lock) noexcept;
    }
}

#endif
