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
    // of one kind that every handle owns share one entry of their kind (HandleLockKind), which also
    // holds the kind's place within its rank and whether two locks of the kind may nest.
    class LockOrderEntry
    {
    public:
        // A process-wide lock: never nested with another of its rank.
        constexpr LockOrderEntry(const char* in_name, std::uint8_t in_rank) noexcept
            : m_name(in_name), m_rank(in_rank), m_place(0), m_isHandleLock(false), m_nestsInAddressOrder(false)
        {
        }

        // A kind of handle lock: taken under the handle locks of its rank whose places come first;
        // with in_nestsInAddressOrder, also under locks of its own kind at lower addresses (two
        // handles of one kind, taken together in address order).
        constexpr LockOrderEntry(const char* in_name, std::uint8_t in_rank, std::uint8_t in_place,
                                 bool in_nestsInAddressOrder) noexcept
            : m_name(in_name), m_rank(in_rank), m_place(in_place), m_isHandleLock(true),
              m_nestsInAddressOrder(in_nestsInAddressOrder)
        {
        }

        const char* GetName() const noexcept { return m_name; }
        std::uint8_t GetRankNumber() const noexcept { return m_rank; }
        std::uint8_t GetPlace() const noexcept { return m_place; }
        bool IsHandleLock() const noexcept { return m_isHandleLock; }
        bool NestsInAddressOrder() const noexcept { return m_nestsInAddressOrder; }

    private:
        const char* m_name;
        std::uint8_t m_rank;
        std::uint8_t m_place;
        bool m_isHandleLock;
        bool m_nestsInAddressOrder;
    };

    namespace LockOrderCheck
    {
        // Before a blocking take of the lock at in_lock: aborts, naming both locks, when the thread
        // holds an ordered lock of a later rank, or of this rank unless both are handle locks and
        // the held one comes first (an earlier place, or the same kind at a lower address where the
        // kind nests).
        void Taking(const LockOrderEntry& in_entry, const void* in_lock) noexcept;
        // After a take that did not block (a try that succeeded): recorded, not checked.
        void Taken(const LockOrderEntry& in_entry, const void* in_lock) noexcept;
        void Released(const LockOrderEntry& in_entry, const void* in_lock) noexcept;
    }
}

#endif
