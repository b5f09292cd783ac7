#include "Support/ProcessLocks.h"

#include "Support/CriticalSection.h"
#include "Support/FirstUse.h"
#include "Support/Step/StepUtilities.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

namespace Drovo::Support
{
    // A registered lock as fork sees it. Nodes are never freed: fork walks them without a lock while
    // locks come and go, and a node whose lock went is used again for the next one.
    struct ProcessLock::Node
    {
        enum State : int
        {
            FREE,
            // Registered: fork may claim it.
            REGISTERED,
            // A fork is taking or holds the lock: its owner waits before it destroys it.
            CLAIMED,
        };

        std::atomic<int> m_state{FREE};
        // The lock's rank, read by fork before it claims the node.
        std::atomic<std::uint8_t> m_rank{0};
        // Written while the node is FREE, under the registry's lock, before it becomes REGISTERED;
        // read once it is claimed.
        ProcessLock* m_lock = nullptr;
        std::atomic<Node*> m_next{nullptr};
    };

    namespace
    {
        using Node = ProcessLock::Node;

        // Constant-initialised: locks register from other files' static initialisation. The lock
        // guards the allocation of nodes and the tests' visits; fork takes it last, when it holds
        // every registered lock, since its holder waits for nothing under it.
        constinit std::mutex s_registryLock;
        constinit std::atomic<Node*> s_first{nullptr};
        constinit Node* s_last = nullptr;
        constinit std::atomic<std::uint64_t> s_forkGeneration{0};

#define DROVO_PROCESS_LOCK_RANK_NAME(in_rank, in_why) #in_rank,
        constexpr const char* RANK_NAMES[] = {DROVO_PROCESS_LOCK_RANKS(DROVO_PROCESS_LOCK_RANK_NAME)};
#undef DROVO_PROCESS_LOCK_RANK_NAME
#define DROVO_PROCESS_LOCK_RANK_REASON(in_rank, in_why) in_why,
        constexpr const char* RANK_REASONS[] = {DROVO_PROCESS_LOCK_RANKS(DROVO_PROCESS_LOCK_RANK_REASON)};
#undef DROVO_PROCESS_LOCK_RANK_REASON
        static_assert(PROCESS_LOCK_RANK_COUNT == sizeof(RANK_NAMES) / sizeof(RANK_NAMES[0]));

        // The ordered locks one thread holds, in the order it took them, with where each lock is
        // (two handles' locks of one kind share their entry). A thread holds a few at a time; one
        // that holds more has lost its releases, which the check reports as well.
        struct HeldLock
        {
            const LockOrderEntry* m_entry;
            const void* m_lock;
        };

        struct HeldLocks
        {
            static constexpr int CAPACITY = 32;
            HeldLock m_locks[CAPACITY];
            int m_count;
        };

        // Trivial, so that it needs no construction or destruction in any thread, at any time.
        constinit thread_local HeldLocks t_held{};

        const char* RankNameOf(const LockOrderEntry& in_lock) noexcept
        {
            return GetProcessLockRankName(static_cast<ProcessLockRank>(in_lock.GetRankNumber()));
        }

        [[noreturn]] void FailOrder(const char* in_what, const LockOrderEntry& in_lock,
                                    const LockOrderEntry& in_held) noexcept
        {
            // Straight to the standard error: the trace's own locks are registered ones.
            char line[512];
            const int length =
                std::snprintf(line, sizeof(line), "Lock order broken: '%s' (rank %s) %s while '%s' (rank %s) is held\n",
                              in_lock.GetName(), RankNameOf(in_lock), in_what, in_held.GetName(), RankNameOf(in_held));
            if (0 < length)
            {
                const ssize_t written = write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof(line) - 1));
                static_cast<void>(written);
            }
            std::abort();
        }

        // Whether a lock of in_entry at in_lock may be taken while in_held is held at in_heldLock.
        bool MayComeAfter(const LockOrderEntry& in_held, const void* in_heldLock, const LockOrderEntry& in_entry,
                          const void* in_lock) noexcept
        {
            if (in_held.GetRankNumber() != in_entry.GetRankNumber())
            {
                return in_held.GetRankNumber() < in_entry.GetRankNumber();
            }
            if (!in_held.IsHandleLock() || !in_entry.IsHandleLock())
            {
                return false;
            }
            if (&in_held != &in_entry)
            {
                return in_held.GetPlace() < in_entry.GetPlace();
            }
            // Two handles' locks of one kind: only where the kind allows it, the lower address first.
            return in_entry.NestsInAddressOrder() && (std::less<const void*>()(in_heldLock, in_lock));
        }

        // The held lock that in_entry's lock at in_lock may not come after, if any; in_entry itself
        // too, unless in_exceptItself.
        const LockOrderEntry* HeldNotBefore(const LockOrderEntry& in_entry, const void* in_lock,
                                            bool in_exceptItself) noexcept
        {
            for (int i = 0; i < t_held.m_count; ++i)
            {
                const HeldLock& held = t_held.m_locks[i];
                if (in_exceptItself && (held.m_entry == &in_entry))
                {
                    continue;
                }
                if (!MayComeAfter(*held.m_entry, held.m_lock, in_entry, in_lock))
                {
                    return held.m_entry;
                }
            }
            return nullptr;
        }

        // One round over the ranks: claims every registered lock of each rank in turn and takes
        // it; whether it claimed any.
        bool TakeRegistered() noexcept
        {
            bool claimed = false;
            for (std::uint8_t rank = 0; rank < PROCESS_LOCK_RANK_COUNT; ++rank)
            {
                for (Node* node = s_first.load(std::memory_order_acquire); nullptr != node;
                     node = node->m_next.load(std::memory_order_acquire))
                {
                    int registered = Node::REGISTERED;
                    if ((Node::REGISTERED != node->m_state.load(std::memory_order_relaxed)) ||
                        (rank != node->m_rank.load(std::memory_order_relaxed)) ||
                        !node->m_state.compare_exchange_strong(registered, Node::CLAIMED, std::memory_order_acquire))
                    {
                        continue;
                    }
                    ProcessLock& lock = *node->m_lock;
                    if (static_cast<std::uint8_t>(lock.GetRank()) != rank)
                    {
                        // The node went to another lock meanwhile: its rank's turn comes.
                        node->m_state.store(Node::REGISTERED, std::memory_order_release);
                        node->m_state.notify_all();
                        claimed = true;
                        continue;
                    }
                    claimed = true;
                    // Claimed all the same when fork does not take it: the child remakes it.
                    if (ProcessLockAtFork::RemadeInChild != lock.GetAtFork())
                    {
                        lock.Take();
                    }
                }
            }
            return claimed;
        }
    }

    namespace
    {
        // Under the registry's lock: whether a lock is registered that fork has not claimed.
        bool AnyUnclaimed() noexcept
        {
            for (Node* node = s_first.load(std::memory_order_acquire); nullptr != node;
                 node = node->m_next.load(std::memory_order_acquire))
            {
                if (Node::REGISTERED == node->m_state.load(std::memory_order_acquire))
                {
                    return true;
                }
            }
            return false;
        }
    }

    // What fork does with the locks of the two kinds: it takes and releases them as they are,
    // outside the order check, since it takes those of one rank together and its thread holds
    // nothing else.
    struct ProcessLockActions
    {
        static void TakeMutex(void* io_lock) noexcept { static_cast<OrderedMutex*>(io_lock)->m_mutex.lock(); }
        static void ReleaseMutex(void* io_lock) noexcept { static_cast<OrderedMutex*>(io_lock)->m_mutex.unlock(); }
        static void RemakeMutex(void* io_lock) noexcept { new (io_lock) OrderedMutex; }
        static void EnterSection(void* io_section) noexcept { static_cast<CriticalSection*>(io_section)->Take(false); }
        static void LeaveSection(void* io_section) noexcept { static_cast<CriticalSection*>(io_section)->Give(false); }
        static void RemakeSection(void* io_section) noexcept { new (io_section) CriticalSection; }
    };

    // The fork handlers.
    struct ProcessLockRegistry
    {
        static void Prepare() noexcept
        {
            // Where a test learns that a fork has begun and waits for the locks.
            StepUtilities::RecordStep("ForkPrepare_TakeProcessLocks");
            // A lock registered during a round is taken by the next one; its holder, by the lock
            // order, waits for no lock the fork holds. One registered after the last round (a lock
            // made at its first use, on another thread, and taken there at once) is found once the
            // registry's lock is held, which no registration passes: the rounds go on, so that no
            // lock the child could find held is left out.
            for (;;)
            {
                while (TakeRegistered())
                {
                }
                s_registryLock.lock();
                if (!AnyUnclaimed())
                {
                    return;
                }
                s_registryLock.unlock();
            }
        }

        // In the parent and, with in_child, in the child: the claimed locks go in the reverse order
        // of the ranks, and their owners may destroy them again.
        static void Release(bool in_child) noexcept
        {
            for (int rank = PROCESS_LOCK_RANK_COUNT - 1; rank >= 0; --rank)
            {
                for (Node* node = s_first.load(std::memory_order_acquire); nullptr != node;
                     node = node->m_next.load(std::memory_order_acquire))
                {
                    if ((Node::CLAIMED != node->m_state.load(std::memory_order_relaxed)) ||
                        (static_cast<int>(node->m_lock->GetRank()) != rank))
                    {
                        continue;
                    }
                    node->m_lock->AfterFork(in_child);
                    node->m_state.store(Node::REGISTERED, std::memory_order_release);
                    node->m_state.notify_all();
                }
            }
            s_registryLock.unlock();
        }

        static void Parent() noexcept { Release(false); }

        static void Child() noexcept
        {
            // First, before any hook of a lock can reach a first use another thread had begun.
            ForgetFirstUsesOfOtherThreads();
            s_forkGeneration.fetch_add(1, std::memory_order_relaxed);
            Release(true);
        }
    };

    namespace
    {
        // At load, before any lock can be held: fork runs the handlers from then on.
        const bool s_handlersRegistered = []
        {
            return 0 == pthread_atfork(&ProcessLockRegistry::Prepare, &ProcessLockRegistry::Parent,
                                       &ProcessLockRegistry::Child);
        }();
    }

    const char* GetProcessLockRankName(ProcessLockRank in_rank) noexcept
    {
        return RANK_NAMES[static_cast<std::uint8_t>(in_rank)];
    }

    const char* GetProcessLockRankReason(ProcessLockRank in_rank) noexcept
    {
        return RANK_REASONS[static_cast<std::uint8_t>(in_rank)];
    }

    void LockOrderCheck::Taking(const LockOrderEntry& in_entry, const void* in_lock) noexcept
    {
        if (const LockOrderEntry* const held = HeldNotBefore(in_entry, in_lock, false))
        {
            FailOrder("is taken", in_entry, *held);
        }
        Taken(in_entry, in_lock);
    }

    void LockOrderCheck::Taken(const LockOrderEntry& in_entry, const void* in_lock) noexcept
    {
        if (HeldLocks::CAPACITY == t_held.m_count)
        {
            FailOrder("is taken with too many others", in_entry, *t_held.m_locks[HeldLocks::CAPACITY - 1].m_entry);
        }
        t_held.m_locks[t_held.m_count++] = HeldLock{&in_entry, in_lock};
    }

    void LockOrderCheck::Released(const LockOrderEntry& in_entry, const void* in_lock) noexcept
    {
        // Most often the last one taken; a lock registered while its thread held it is not there.
        for (int i = t_held.m_count - 1; i >= 0; --i)
        {
            if ((&in_entry == t_held.m_locks[i].m_entry) && (in_lock == t_held.m_locks[i].m_lock))
            {
                for (int j = i + 1; j < t_held.m_count; ++j)
                {
                    t_held.m_locks[j - 1] = t_held.m_locks[j];
                }
                --t_held.m_count;
                return;
            }
        }
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, OrderedMutex& io_lock)
        : ProcessLock(in_name, in_rank, ProcessLockAtFork::TakenAndReleased, io_lock)
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, CriticalSection& io_lock)
        : ProcessLock(in_name, in_rank, ProcessLockAtFork::TakenAndReleased, io_lock)
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                             OrderedMutex& io_lock)
        : ProcessLock(in_name, in_rank, in_atFork, io_lock, &io_lock, &ProcessLockActions::RemakeMutex)
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                             CriticalSection& io_lock)
        : ProcessLock(in_name, in_rank, in_atFork, io_lock, &io_lock, &ProcessLockActions::RemakeSection)
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                             OrderedMutex& io_lock, void* io_object, Action in_remake)
        : ProcessLock(in_name, in_rank, in_atFork, &io_lock.m_orderEntry, &io_lock, &ProcessLockActions::TakeMutex,
                      &ProcessLockActions::ReleaseMutex, io_object, in_remake, ForkHooks())
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                             CriticalSection& io_lock, void* io_object, Action in_remake)
        : ProcessLock(in_name, in_rank, in_atFork, &io_lock.m_orderEntry, &io_lock, &ProcessLockActions::EnterSection,
                      &ProcessLockActions::LeaveSection, io_object, in_remake, ForkHooks())
    {
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork,
                             const LockOrderEntry** io_orderEntry, void* io_lock, Action in_take, Action in_release,
                             void* io_object, Action in_remake, const ForkHooks& in_hooks)
        : LockOrderEntry(in_name, static_cast<std::uint8_t>(in_rank)), m_atFork(in_atFork), m_orderEntry(io_orderEntry),
          m_lock(io_lock), m_object(io_object), m_take(in_take), m_release(in_release), m_remake(in_remake),
          m_hooks(in_hooks), m_node(nullptr)
    {
        *m_orderEntry = this;
        static_cast<void>(s_handlersRegistered);
        const std::lock_guard<std::mutex> guard(s_registryLock);
        Node* freeNode = nullptr;
        for (Node* node = s_first.load(std::memory_order_relaxed); nullptr != node;
             node = node->m_next.load(std::memory_order_relaxed))
        {
            const int state = node->m_state.load(std::memory_order_acquire);
            // Registered here already: a child of fork that makes again an object whose making a
            // thread of its parent had begun (Support/FirstUse.h) finds that thread's registration
            // of the same place, which must not be taken twice.
            if ((Node::REGISTERED == state) && (this == node->m_lock))
            {
                m_node = node;
                break;
            }
            if ((nullptr == freeNode) && (Node::FREE == state))
            {
                freeNode = node;
            }
        }
        if (nullptr == m_node)
        {
            m_node = freeNode;
        }
        if (nullptr == m_node)
        {
            // Registration never fails: a lock fork does not know of would break the child.
            m_node = new Node;
            if (nullptr == s_last)
            {
                s_first.store(m_node, std::memory_order_release);
            }
            else
            {
                s_last->m_next.store(m_node, std::memory_order_release);
            }
            s_last = m_node;
        }
        m_node->m_lock = this;
        m_node->m_rank.store(static_cast<std::uint8_t>(in_rank), std::memory_order_relaxed);
        m_node->m_state.store(Node::REGISTERED, std::memory_order_release);
    }

    ProcessLock::~ProcessLock()
    {
#ifndef NDEBUG
        if (const LockOrderEntry* const held = HeldNotBefore(*this, m_lock, true))
        {
            FailOrder("is unregistered", *this, *held);
        }
#endif
        *m_orderEntry = nullptr;
        // Without the registry's lock: a registration on another thread may wait for this fork.
        int state = Node::REGISTERED;
        while (!m_node->m_state.compare_exchange_weak(state, Node::FREE, std::memory_order_acq_rel))
        {
            if (Node::CLAIMED == state)
            {
                // A fork holds (or takes) the lock: it lets go when the process is copied.
                m_node->m_state.wait(Node::CLAIMED, std::memory_order_acquire);
            }
            state = Node::REGISTERED;
        }
    }

    ProcessLock::ProcessLock(const char* in_name, ProcessLockRank in_rank, OrderedMutex& io_lock,
                             const ForkHooks& in_hooks)
        : ProcessLock(in_name, in_rank, ProcessLockAtFork::TakenAndReleased, &io_lock.m_orderEntry, &io_lock,
                      &ProcessLockActions::TakeMutex, &ProcessLockActions::ReleaseMutex, &io_lock,
                      &ProcessLockActions::RemakeMutex, in_hooks)
    {
    }

    void ProcessLock::AfterFork(bool in_child) noexcept
    {
        const Action hook = in_child ? m_hooks.m_inChild : m_hooks.m_inParent;
        if (nullptr != hook)
        {
            hook(m_hooks.m_object);
        }
        switch (m_atFork)
        {
            case ProcessLockAtFork::TakenAndReleased:
                Release();
                return;
            case ProcessLockAtFork::TakenAndRemadeInChild:
                // The child's one thread is the one that took the lock: it lets go first, so that the
                // lock is seen free (ThreadSanitizer follows a child that has no other thread), then
                // the lock is made anew with its condition, whose waiters were the parent's threads.
                Release();
                if (in_child)
                {
                    m_remake(m_object);
                    *m_orderEntry = this;
                }
                return;
            case ProcessLockAtFork::RemadeInChild:
                if (in_child)
                {
                    m_remake(m_object);
                    *m_orderEntry = this;
                }
                return;
        }
    }

    void ProcessLock::VisitAll(void (*in_visit)(ProcessLock&, void*), void* in_context)
    {
        const std::lock_guard<std::mutex> guard(s_registryLock);
        for (Node* node = s_first.load(std::memory_order_acquire); nullptr != node;
             node = node->m_next.load(std::memory_order_acquire))
        {
            if (Node::FREE != node->m_state.load(std::memory_order_acquire))
            {
                in_visit(*node->m_lock, in_context);
            }
        }
    }

    namespace
    {
        // A lock of the process and its registration, never destroyed.
        template <typename TLock>
        struct ProcessWideLock
        {
            ProcessWideLock(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork)
                : m_entry(in_name, in_rank, in_atFork, m_lock)
            {
            }

            TLock m_lock;
            ProcessLock m_entry;
        };
    }

    OrderedMutex& MakeProcessMutex(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork)
    {
        return (new ProcessWideLock<OrderedMutex>(in_name, in_rank, in_atFork))->m_lock;
    }

    CriticalSection& MakeProcessSection(const char* in_name, ProcessLockRank in_rank, ProcessLockAtFork in_atFork)
    {
        return (new ProcessWideLock<CriticalSection>(in_name, in_rank, in_atFork))->m_lock;
    }

    std::uint64_t GetForkGeneration() noexcept
    {
        return s_forkGeneration.load(std::memory_order_relaxed);
    }
}
