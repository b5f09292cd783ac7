#pragma once
// Re-entrant mutual-exclusion lock and its scoped guard. The owning thread may
// Enter again and must Leave as often as it entered. Take locks through
// CriticalSectionLock so that they are released on every exit path, and in
// the driver's lock order (Support/LockOrder.h).
//
// The section is a plain mutex with its owner and depth beside it: the first
// Enter of a thread takes the mutex, a nested one only counts. A statement
// call takes its statement's section once per call, so the uncontended first
// Enter is what matters; a plain mutex takes fewer instructions there than a
// recursive one (the atomic operation of the lock itself remains), and
// ThreadSanitizer still sees every acquisition (its lock-order checks stay in
// force). Only the owner ever writes its own id into m_owner and
// clears it before it lets the mutex go, so a thread that reads its own id
// there is the owner, and one that reads anything else is not: the owner word
// needs no ordering of its own, only atomicity.

#include "Support/LockOrderCheck.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Drovo::Support
{
    class CriticalSection
    {
    public:
        CriticalSection() = default;
        // A handle's own lock of the kind in_kind, whose takes the order check sees (debug builds).
        explicit CriticalSection(const LockOrderEntry& in_kind) : m_orderEntry(&in_kind) {}
        CriticalSection(const CriticalSection&) = delete;
        CriticalSection& operator=(const CriticalSection&) = delete;

        // No thread may hold or wait for the section then.
        virtual ~CriticalSection() = default;

        // Blocks until the calling thread holds the section.
        void Enter() { Take(true); }

        // Releases one level of the calling thread's hold.
        void Leave() { Give(true); }

    protected:
        // Holds the section when no other thread does (or it is already the caller's); never
        // blocks.
        bool TryEnterSection()
        {
            const std::thread::id self = std::this_thread::get_id();
            if (m_owner.load(std::memory_order_relaxed) == self)
            {
                ++m_depth;
                return true;
            }
            if (!m_mutex.try_lock())
            {
                return false;
            }
#ifndef NDEBUG
            if (nullptr != m_orderEntry)
            {
                LockOrderCheck::Taken(*m_orderEntry, this);
            }
#endif
            Own(self);
            return true;
        }

        // For a wait that lets the mutex go while it sleeps: the caller holds the section, at any
        // depth; afterwards it still holds the mutex but is no longer the owner. The depth to
        // restore is returned.
        std::uint32_t DisownForWait()
        {
            const std::uint32_t depth = m_depth;
            m_depth = 0;
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
            return depth;
        }

        // After such a wait, with the mutex held again: the caller owns the section at in_depth.
        void OwnAfterWait(std::uint32_t in_depth)
        {
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
            m_depth = in_depth;
        }

        std::mutex m_mutex;

    private:
        friend class ProcessLock;
        friend struct ProcessLockActions;

        // Enter and Leave; fork takes and releases a process-wide section without the order check.
        void Take(bool in_checked)
        {
            const std::thread::id self = std::this_thread::get_id();
            if (m_owner.load(std::memory_order_relaxed) == self)
            {
                ++m_depth;
                return;
            }
#ifndef NDEBUG
            if (in_checked && (nullptr != m_orderEntry))
            {
                LockOrderCheck::Taking(*m_orderEntry, this);
            }
#else
            static_cast<void>(in_checked);
#endif
            m_mutex.lock();
            Own(self);
        }

        void Give(bool in_checked)
        {
            if (0 == --m_depth)
            {
                m_owner.store(std::thread::id(), std::memory_order_relaxed);
#ifndef NDEBUG
                if (in_checked && (nullptr != m_orderEntry))
                {
                    LockOrderCheck::Released(*m_orderEntry, this);
                }
#else
                static_cast<void>(in_checked);
#endif
                m_mutex.unlock();
            }
        }

        void Own(std::thread::id in_self)
        {
            m_owner.store(in_self, std::memory_order_relaxed);
            m_depth = 1;
        }

        std::atomic<std::thread::id> m_owner{};
        // Written only by the owner, under the mutex.
        std::uint32_t m_depth = 0;
        // The registration of a process-wide section while there is one (written by ProcessLock
        // alone), or a handle lock's kind: its takes are order-checked in debug builds.
        const LockOrderEntry* m_orderEntry = nullptr;
    };

    class CriticalSectionLock
    {
    public:
        explicit CriticalSectionLock(CriticalSection& io_section) : m_section(&io_section) { m_section->Enter(); }

        CriticalSectionLock(const CriticalSectionLock&) = delete;
        CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

        ~CriticalSectionLock() { m_section->Leave(); }

    private:
        CriticalSection* m_section;
    };
}
