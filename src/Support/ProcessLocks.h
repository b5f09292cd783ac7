// Process-wide locks and fork. A child of fork has only the thread that forked; a lock that another
// thread of the parent held at that moment stays held in the child for ever, and what it guarded
// may be half changed. Every lock that more than one handle's calls share (the environment
// allocation lock, the environments' locks, the handle maps, the settings, the message store, the
// loggers and the trace, ...) is registered here with its rank, and fork takes them all before it
// copies the process, in the driver's lock order (Support/LockOrder.h): the child finds each one
// free, with a consistent state behind it, and the parent goes on as before.
//
// What fork does with a lock:
// - TakenAndReleased: taken before fork, released after it in the parent and in the child (a
//   plain mutex or a critical section; the child's thread is the forking thread, whose id the
//   section's owner word holds).
// - TakenAndRemadeInChild: taken before fork, released after it, and made anew in the child,
//   for a lock with a condition variable beside it, whose waiters do not exist in the child.
// - RemadeInChild: not taken before fork, made anew in the child, for a lock held across a call
//   that may itself need fork's own lock (dlopen of a library that registers fork handlers); the
//   state it guards must be published atomically at its end, so the child sees it whole or not.
//
// Registration costs a lock that fork never waits under, so a lock may be registered and
// unregistered anywhere. Fork claims each lock as it takes it; a registration that ends while its
// lock is claimed waits for the fork to end (the lock is free then: its owner is destroying it).
// A lock registered while a fork takes the others is taken at the end of that fork's round.
// A lock must not be held by the thread that forks (fork from inside the driver goes through
// posix_spawn, which runs no fork handler).
//
// Also here: the fork generation, which every child of fork advances, so that an object can tell
// whether it was made in this process or inherited from a parent.
#ifndef DROVO_SUPPORT_PROCESSLOCKS_H
#define DROVO_SUPPORT_PROCESSLOCKS_H

#include <cstdint>
#include <mutex>

namespace Drovo::Support
{
    class CriticalSection;

    // The order in which fork takes the process-wide locks: that of LockOrder.h. Locks that code
    // nests have different ranks; locks of one rank are never nested (or only as fork takes them).
    enum class ProcessLockRank : std::uint8_t
    {
        // The driver is made and destroyed under the first, the shared singletons (also by the
        // setup) under the second.
        EnvironmentAllocation,
        SharedSingletons,
        SettingChanges,
        EnvironmentConnections,
        EnvironmentTransactions,
        EnvironmentAttributes,
        DataStore,
        Diagnostics,
        // The product identity's caches (its driver-wide settings and its file-name-safe driver
        // name, never nested), then its main lock, then its module handle's lock.
        ProductCaches,
        Product,
        ProductModule,
        MessageManager,
        MessageCache,
        // Leaves under which one other leaf is taken: the platform's (the socket layer starts
        // under it) and the log files' prefix (made from a setting).
        OuterLeaf,
        Leaf,
        // Where the driver library lies, found once; taken under the settings' lock.
        ModuleLocation,
        Logging,
        // A logger's lock, under which lines are written from under nearly every other lock; it
        // takes only its target's, the string conversions', the trace's and the masking's.
        Loggers,
        // The log files' locks and the event log's registration, taken under a logger's.
        LogFiles,
        // The SQLWCHAR converter's lock, which may trace a failed conversion.
        StringConversion,
        // The trace's start, which the first line traced from under any lock may make.
        TraceStart,
        Trace,
        // Taken by the masking of every written line, under the loggers' and the trace's locks.
        MaskedSecrets,
        // Locks under which nothing at all is taken (the pools of string converters, the log
        // files refused to their owner), taken under any other.
        Innermost,
    };

    inline constexpr std::uint8_t PROCESS_LOCK_RANK_COUNT =
        static_cast<std::uint8_t>(ProcessLockRank::Innermost) + 1;

    enum class ProcessLockAtFork : std::uint8_t
    {
        TakenAndReleased,
        TakenAndRemadeInChild,
        RemadeInChild,
    };

    // The registration of one process-wide lock, from construction to destruction. in_name is a
    // text of static lifetime that names the lock in tests.
    class ProcessLock
    {
    public:
        using Action = void (*)(void*) noexcept;

        ProcessLock(const char* in_name, ProcessLockRank in_rank, std::mutex& io_lock);
        ProcessLock(const char* in_name, ProcessLockRank in_rank, CriticalSection& io_lock);
        // A plain lock with what fork does with it: made anew in the child (over the old one, which
        // a thread of the parent may hold) for the kinds that remake.
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork, std::mutex& io_lock);
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                    CriticalSection& io_lock);
        // A lock with state of its own: in_take and in_release take and release it; in_remake
        // (for the two kinds that remake) makes it anew in the child.
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork, void* io_object,
                    Action in_take, Action in_release, Action in_remake);
        ~ProcessLock();

        ProcessLock(const ProcessLock&) = delete;
        ProcessLock& operator=(const ProcessLock&) = delete;

        const char* GetName() const { return m_name; }
        ProcessLockRank GetRank() const { return m_rank; }
        ProcessLockAtFork GetAtFork() const { return m_atFork; }
        // As fork does (for tests); RemadeInChild locks are taken and released too.
        void Take() noexcept { m_take(m_object); }
        void Release() noexcept { m_release(m_object); }
        // What fork does after the copy, in the parent or the child.
        void AfterFork(bool in_child) noexcept;

        // Runs in_visit(lock, in_context) for every lock registered now, under the registry's lock
        // (for tests: in_visit registers and unregisters nothing).
        static void VisitAll(void (*in_visit)(ProcessLock&, void*), void* in_context);

        struct Node;

    private:
        const char* m_name;
        ProcessLockRank m_rank;
        ProcessLockAtFork m_atFork;
        void* m_object;
        Action m_take;
        Action m_release;
        Action m_remake;
        // The registry's record of the lock (never freed; used again after the lock goes).
        Node* m_node;
    };

    // 0 in the process that loaded the driver; one more in each generation of fork children.
    std::uint64_t GetForkGeneration() noexcept;
}

#endif
