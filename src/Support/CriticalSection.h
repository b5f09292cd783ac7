#pragma once
// Re-entrant mutual-exclusion lock and its scoped guard. The owning thread may
// Enter again and must Leave as often as it entered. Take locks through
// CriticalSectionLock so that they are released on every exit path, and in
// the driver's lock order (Support/LockOrder.h).

#include <mutex>

namespace Drovo::Support
{
    class CriticalSection
    {
    public:
        CriticalSection() = default;
        CriticalSection(const CriticalSection&) = delete;
        CriticalSection& operator=(const CriticalSection&) = delete;

        // No thread may hold or wait for the section then.
        virtual ~CriticalSection() = default;

        // Blocks until the calling thread holds the section.
        void Enter() { m_mutex.lock(); }

        // Releases one level of the calling thread's hold.
        void Leave() { m_mutex.unlock(); }

    protected:
        std::recursive_mutex m_mutex;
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
