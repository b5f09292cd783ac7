// Process-wide locks, their order, and fork. A child of fork has only the thread that forked; a
// lock that another thread of the parent held at that moment stays held in the child for ever, and
// what it guarded may be half changed. Every lock that more than one handle's calls share (the
// environment allocation lock, the environments' locks, the handle maps, the settings, the message
// store, the loggers and the trace, ...) is registered here with its rank, and fork takes them all
// before it copies the process, rank by rank in the order of DROVO_PROCESS_LOCK_RANKS below: the
// child finds each one free, with a consistent state behind it, and the parent goes on as before.
//
// The rank table is the driver's lock order (the rules that are not ranks are in
// Support/LockOrder.h). A thread that holds an ordered lock takes only ordered locks of later
// ranks; locks of one rank are never nested, but that the handles' own locks of one rank may be
// (a connection's, a statement's or a descriptor's), in the order of their kinds' places, and two
// locks of one kind only where the kind allows it, in address order. Ordered locks
// are the registered ones and the handles' own locks, which are not registered (fork takes none)
// but made with their kind (HandleLockKind). Only fork takes registered locks of one rank
// together: it holds them all, in turn, while no other thread can take any of them and the
// forking thread takes nothing else (fork from inside the driver goes through posix_spawn, which
// runs no fork handler). A registered lock is destroyed (unregistered) only while its thread holds
// no ordered lock of the same or a later rank: fork claims a lock before it takes it, and its owner
// waits for the claim to end before the lock goes, so a fork that took this rank and waits for a
// later lock held by the destroying thread would never end.
//
// In debug builds (no NDEBUG) these rules are checked on every take of an ordered lock and every
// unregistration, against a record of the ordered locks each thread holds: a breach writes a line
// that names both locks and their ranks to standard error and aborts. Ordered locks are therefore
// taken only through types that know their entry: an OrderedMutex (a std::mutex with lock,
// try_lock and unlock, for std::lock_guard, std::unique_lock and std::condition_variable_any) or a
// CriticalSection (and so a ConditionVariable). Release builds neither record nor check.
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
// unregistered anywhere the rule above allows. Fork claims each lock as it takes it; a
// registration that ends while its lock is claimed waits for the fork to end (the lock is free
// then: its owner is destroying it). A lock registered while a fork takes the others is taken at
// the end of that fork's round. A lock must not be held by the thread that forks.
//
// A lock of an object is an OrderedMutex or CriticalSection member with a ProcessLock member
// declared after it; a lock of the process, made once and never destroyed, comes from
// MakeProcessMutex or MakeProcessSection, which register it for good.
//
// Fork holds every registered lock at once, so their number is bounded by construction: only
// objects of which a process holds a fixed number (the driver, its pools, the handle maps, the
// caches) register a lock of their own. Objects the application makes as many of as it likes
// (environments, loggers and their log files, one per connection) share one lock of the process per
// kind (log files: a fixed set of eight), made by MakeProcessSection: what fork holds does not grow.
// (ThreadSanitizer's deadlock detector stops a thread that holds 64 locks at once, and a fork
// from an application with a few hundred connections should not take a few hundred locks.)
//
// Also here: the fork generation, which every child of fork advances, so that an object can tell
// whether it was made in this process or inherited from a parent.
#ifndef DROVO_SUPPORT_PROCESSLOCKS_H
#define DROVO_SUPPORT_PROCESSLOCKS_H

#include "Support/LockOrderCheck.h"

#include <cstdint>
#include <mutex>

// The lock order: ROW(rank, why it sits there), first to last. The ranks of the handles' own
// locks register no lock (they are not process-wide, and fork takes none of them): each such lock
// is made with its kind (HandleLockKind below), which names its rank, and debug builds check its
// takes as they check a registered lock's. The kinds, and which rank each has, are listed in
// ODBC/Driver/HandleLockKinds.h.
#define DROVO_PROCESS_LOCK_RANKS(ROW)                                                                                  \
    ROW(EnvironmentAllocation,                                                                                         \
        "Taken only by the allocation and release of environments, which make and destroy the driver under it; "       \
        "fork takes it first of the registered locks, so that a child never finds an environment or the driver half "  \
        "made")                                                                                                        \
    ROW(DriverSingleton,                                                                                               \
        "The driver's lazy holder: the driver is made under it, from under the environment allocation lock, and "      \
        "its making takes the locks that follow")                                                                      \
    ROW(SharedSingletons,                                                                                              \
        "The shared singletons, made and destroyed by the driver's and the setup's start and end, which take the "     \
        "locks that follow")                                                                                           \
    ROW(SettingChanges,                                                                                                \
        "A setting's change: SetSetting and listener registration hold it while the listeners run, so a setting "      \
        "is never changed while any other driver lock is held")                                                        \
    ROW(EnvironmentConnections,                                                                                        \
        "The environments' connection lists (one lock for all environments): a connection is made under it, and "      \
        "nothing that waits on the service runs under it (an environment's SQLEndTran ends its connections outside "   \
        "it, and a freed connection is destroyed outside it)")                                                         \
    ROW(ConnectionHandle,                                                                                              \
        "Not process-wide: the locks of a connection that its calls take before any of its statements' locks, its "    \
        "entry-point lock first")                                                                                      \
    ROW(StatementHandle,                                                                                               \
        "Not process-wide: a statement's own locks, its entry-point lock first, and the locks of its connection that " \
        "are taken around a statement's (the statement list, walked to tell every statement of a transaction's end, "  \
        "and the attributes, which tell the statements' attributes) or under them (the transaction manager, which a "  \
        "statement's call takes to begin a transaction, and which lets go before the statements are told of an end). " \
        "Handle locks of one rank nest only in the order of their kinds' places (ODBC/Driver/HandleLockKinds.h)")      \
    ROW(DescriptorHandle,                                                                                              \
        "Not process-wide: an explicit descriptor's own lock, taken under its statements' (a statement's own "         \
        "descriptors share the statement lock). SQLCopyDesc takes a statement's lock before an explicit "              \
        "descriptor's, and two locks of one kind in address order")                                                    \
    ROW(ConnectionLeaves,                                                                                              \
        "Not process-wide: the locks of a connection that its statements' and descriptors' calls take under their "    \
        "own, and under which no handle lock is taken")                                                                \
    ROW(EnvironmentTransactions,                                                                                       \
        "The environments' counts of open transactions (one lock for all), kept by the connections' transaction "      \
        "managers under their connection's and statements' locks")                                                     \
    ROW(EnvironmentAttributes,                                                                                         \
        "The environments' attributes (one lock for all), read under the connection lists' lock by a connection as "   \
        "it is made and under the handles' locks by connection and statement calls")                                   \
    ROW(StorageReadGate,                                                                                               \
        "The storage read module's gate, the driver's own, lent to the module as it loads: gRPC's start, the start "   \
        "of the broker of the module's helper processes, and the module's record of its helpers and their sockets "   \
        "run under it, taken with a handle's locks at most held; under it only gRPC's log lines take locks (the "      \
        "logging ones). Registered as the driver loads, before any thread can reach the module: every fork holds it "  \
        "and runs the module's fork entries under it, so that a child never finds gRPC half started or that record "   \
        "half changed")                                                                                                \
    ROW(Loaders,                                                                                                       \
        "Held across dlopen and the making of what is loaded (the storage read module, the Avro library, the "         \
        "security library, the setup view, unixODBC's installer library), which may take any lock that follows. "     \
        "Fork takes them all, so that a child never finds a library half loaded (the C library runs fork handlers "   \
        "without its own lock, so a library may register one as it loads while a fork waits here)")                   \
    ROW(MemoryManagerSingleton,                                                                                        \
        "The data-store memory manager's lazy holder: the manager is made under it and reads settings and traces")     \
    ROW(DataStore,                                                                                                     \
        "The data-store driver's lock and the data-store environments' (one for all), and their warning listeners")    \
    ROW(Diagnostics,                                                                                                   \
        "The environments' diagnostics (one lock for all; the other handles' are not process-wide), which load "       \
        "message texts under their lock")                                                                              \
    ROW(ProductCaches,                                                                                                 \
        "The product identity's caches, its driver-wide settings and its file-name-safe driver name; under it "        \
        "only the product's own locks, the settings, the library's location, the trace and what follows")              \
    ROW(Product, "The product identity's main lock")                                                                   \
    ROW(ProductModule, "The product identity's module handle")                                                         \
    ROW(MessageManager,                                                                                                \
        "The message store, which reads the message folder setting before it takes its lock, then its cache")          \
    ROW(MessageCache, "The message store's cache of loaded texts")                                                     \
    ROW(OuterLeaf,                                                                                                     \
        "Leaves under which one leaf is taken: the platform's (the socket layer starts under it) and the log files' "  \
        "prefix (made from a setting)")                                                                                \
    ROW(OpenSslWrapperSingleton,                                                                                       \
        "The OpenSSL wrapper's lazy holder, held across dlopen of the OpenSSL libraries and the reading of the "       \
        "settings file's name; the platform, which owns the holder, ends it under its own lock")                       \
    ROW(Leaf,                                                                                                          \
        "Leaves, under which nothing but the library's location and logging is taken: the settings table (listeners "  \
        "are told after it is let go), the handle maps and handle generator, the C data pools, the memory manager "    \
        "(its waits sleep on it), the swap files' size, the socket layer's start-up, the waits of releases for "       \
        "counted calls, the thread pool, the trusted certificates files and the UUID clock")                           \
    ROW(ModuleLocation,                                                                                                \
        "The library's location, found once by the configuration reader and by the support layer, under the "          \
        "settings table's lock; under it only the trace writes")                                                       \
    ROW(Logging, "The log publisher; lines are written from under every lock above")                                   \
    ROW(Loggers, "The loggers' lock (one for all): a message takes its file target under it and writes outside it "    \
        "(the event-trace target writes under it); a target is made, and an old one destroyed, outside it")            \
    ROW(LogFiles, "The log files' locks (a fixed set, one per file): a finished line's write, the size check and "     \
        "a rotation; and the event log's registration, taken under the loggers'")                                      \
    ROW(StringConversion, "The SQLWCHAR string converter's lock, under which a failed conversion is traced")           \
    ROW(StackListing,                                                                                                  \
        "A stack listing, from its first frame to its last module, inside which the C library's loader lock is "       \
        "held; taken from under any lock above (an exception is listed where it is raised), never with the trace's "   \
        "start, which a listing finds done; re-entrant for a fatal report begun inside a listing")                     \
    ROW(TraceStart, "The trace's start, made by the first line traced, from under any lock above")                     \
    ROW(Trace, "The trace's tag and writes and the step sockets; the masking of the written line is taken under them") \
    ROW(MaskedSecrets, "The registry of secrets that every written line masks")                                        \
    ROW(Innermost,                                                                                                     \
        "Locks under which nothing at all is taken: the pools of ICU converters, the log files refused to their "      \
        "owner, the default collation and the setup's count of its dialogs' works")

namespace Drovo::Support
{
    class CriticalSection;
    class ProcessLock;
    struct ProcessLockActions;

#define DROVO_PROCESS_LOCK_RANK_ENUMERATOR(in_rank, in_why) in_rank,
    enum class ProcessLockRank : std::uint8_t
    {
        DROVO_PROCESS_LOCK_RANKS(DROVO_PROCESS_LOCK_RANK_ENUMERATOR)
    };
#undef DROVO_PROCESS_LOCK_RANK_ENUMERATOR

    inline constexpr std::uint8_t PROCESS_LOCK_RANK_COUNT = static_cast<std::uint8_t>(ProcessLockRank::Innermost) + 1;

    // The rank's name and its reason, from the table.
    const char* GetProcessLockRankName(ProcessLockRank in_rank) noexcept;
    const char* GetProcessLockRankReason(ProcessLockRank in_rank) noexcept;

    enum class ProcessLockAtFork : std::uint8_t
    {
        TakenAndReleased,
        TakenAndRemadeInChild,
        RemadeInChild,
    };

    // A std::mutex whose takes the lock-order check sees once a ProcessLock registers it.
    class OrderedMutex
    {
    public:
        OrderedMutex() = default;
        OrderedMutex(const OrderedMutex&) = delete;
        OrderedMutex& operator=(const OrderedMutex&) = delete;

        void lock()
        {
#ifndef NDEBUG
            if (nullptr != m_orderEntry)
            {
                LockOrderCheck::Taking(*m_orderEntry, this);
            }
#endif
            m_mutex.lock();
        }

        bool try_lock()
        {
            const bool taken = m_mutex.try_lock();
#ifndef NDEBUG
            if (taken && (nullptr != m_orderEntry))
            {
                LockOrderCheck::Taken(*m_orderEntry, this);
            }
#endif
            return taken;
        }

        void unlock()
        {
#ifndef NDEBUG
            if (nullptr != m_orderEntry)
            {
                LockOrderCheck::Released(*m_orderEntry, this);
            }
#endif
            m_mutex.unlock();
        }

    private:
        friend class ProcessLock;
        friend struct ProcessLockActions;

        std::mutex m_mutex;
        // The registration, while there is one (written by ProcessLock alone).
        const LockOrderEntry* m_orderEntry = nullptr;
    };

    // The registration of one process-wide lock, from construction to destruction. in_name is a
    // text of static lifetime that names the lock in tests and in the order check's failures.
    class ProcessLock : public LockOrderEntry
    {
    public:
        using Action = void (*)(void*) noexcept;

        ProcessLock(const char* in_name, ProcessLockRank in_rank, OrderedMutex& io_lock);
        ProcessLock(const char* in_name, ProcessLockRank in_rank, CriticalSection& io_lock);
        // A plain lock with what fork does with it: made anew in the child (over the old one, which
        // a thread of the parent may hold) for the kinds that remake.
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork, OrderedMutex& io_lock);
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                    CriticalSection& io_lock);
        // A lock with state of its own beside it: fork takes and releases io_lock as above, and
        // in_remake (for the two kinds that remake) makes io_object anew in the child, io_lock
        // among it (a condition waited on under the lock, say, whose waiters were the parent's).
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork, OrderedMutex& io_lock,
                    void* io_object, Action in_remake);
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork, CriticalSection& io_lock,
                    void* io_object, Action in_remake);
        // A plain lock, taken and let go of by fork, that guards state which fork must act on:
        // m_prepared runs once fork has taken the lock, m_inParent or m_inChild after the copy,
        // before the lock is let go of (each with m_object).
        struct ForkHooks
        {
            void* m_object = nullptr;
            Action m_prepared = nullptr;
            Action m_inParent = nullptr;
            Action m_inChild = nullptr;
        };
        ProcessLock(const char* in_name, ProcessLockRank in_rank, OrderedMutex& io_lock, const ForkHooks& in_hooks);
        ~ProcessLock();

        ProcessLock(const ProcessLock&) = delete;
        ProcessLock& operator=(const ProcessLock&) = delete;

        ProcessLockRank GetRank() const { return static_cast<ProcessLockRank>(GetRankNumber()); }
        ProcessLockAtFork GetAtFork() const { return m_atFork; }
        // As fork does (for tests): outside the order check; RemadeInChild locks are taken and
        // released too.
        void Take() noexcept
        {
            m_take(m_lock);
            if (nullptr != m_hooks.m_prepared)
            {
                m_hooks.m_prepared(m_hooks.m_object);
            }
        }
        void Release() noexcept { m_release(m_lock); }
        // What fork does after the copy, in the parent or the child.
        void AfterFork(bool in_child) noexcept;

        // Runs in_visit(lock, in_context) for every lock registered now, under the registry's lock
        // (for tests: in_visit registers and unregisters nothing).
        static void VisitAll(void (*in_visit)(ProcessLock&, void*), void* in_context);

        struct Node;

    private:
        ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                    const LockOrderEntry** io_orderEntry, void* io_lock, Action in_take, Action in_release,
                    void* io_object, Action in_remake, const ForkHooks& in_hooks);

        ProcessLockAtFork m_atFork;
        // Where the lock's type looks for its registration; set again after a remade child.
        const LockOrderEntry** m_orderEntry;
        void* m_lock;
        void* m_object;
        Action m_take;
        Action m_release;
        Action m_remake;
        ForkHooks m_hooks;
        // The registry's record of the lock (never freed; used again after the lock goes).
        Node* m_node;
    };

    // The kind of a handle's own lock, one entry for all the handles' locks of that kind: not
    // process-wide, so neither registered nor taken by fork, but checked against the table in
    // debug builds as a registered lock is. Within its rank a kind has a place: a thread takes
    // the handle locks of one rank in the order of their places, and two locks of one kind only
    // where the kind says so, in address order. A constant of static lifetime, given to the lock
    // as it is made:
    //     inline constexpr Support::HandleLockKind STATEMENT_LOCK{"a statement's entry points",
    //                                                             Support::ProcessLockRank::StatementHandle, 2};
    //     Support::CriticalSection m_statementLock{STATEMENT_LOCK};
    class HandleLockKind : public LockOrderEntry
    {
    public:
        enum class SameKind : bool
        {
            NeverNested,
            NestedInAddressOrder,
        };

        constexpr HandleLockKind(const char* in_name, ProcessLockRank in_rank, std::uint8_t in_place,
                                 SameKind in_sameKind = SameKind::NeverNested) noexcept
            : LockOrderEntry(in_name, static_cast<std::uint8_t>(in_rank), in_place,
                             SameKind::NestedInAddressOrder == in_sameKind)
        {
        }
    };

    // A lock of the process, made at the first call of its place and never destroyed (a call may
    // still take it while the exit handlers run), registered for good:
    //     OrderedMutex& TheLock() { static OrderedMutex& s_lock = MakeProcessMutex("the lock", ...); ... }
    OrderedMutex& MakeProcessMutex(const char* in_name, ProcessLockRank in_rank,
                                   ProcessLockAtFork in_atFork = ProcessLockAtFork::TakenAndReleased);
    CriticalSection& MakeProcessSection(const char* in_name, ProcessLockRank in_rank,
                                        ProcessLockAtFork in_atFork = ProcessLockAtFork::TakenAndReleased);

    // 0 in the process that loaded the driver; one more in each generation of fork children.
    std::uint64_t GetForkGeneration() noexcept;
}

#endif
