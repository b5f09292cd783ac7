#pragma once
// A critical section that can also be taken without waiting, for the few callers that must never
// block on it (a cancel that meets a running call), and its scoped guard.

#include "Support/CriticalSection.h"

namespace Drovo::Support
{
    class TryableCriticalSection : public CriticalSection
    {
    public:
        using CriticalSection::CriticalSection;

        // Holds the section and answers true when no other thread holds it; never blocks.
        bool TryEnter() { return TryEnterSection(); }
    };

    // Holds the section when it was free (or already the caller's); Owns() tells which.
    class CriticalSectionTryLock
    {
    public:
        explicit CriticalSectionTryLock(TryableCriticalSection& io_section)
            : m_section(&io_section), m_owns(io_section.TryEnter())
        {
        }

        CriticalSectionTryLock(const CriticalSectionTryLock&) = delete;
        CriticalSectionTryLock& operator=(const CriticalSectionTryLock&) = delete;

        ~CriticalSectionTryLock()
        {
            if (m_owns)
            {
                m_section->Leave();
            }
        }

        bool Owns() const { return m_owns; }

    private:
        TryableCriticalSection* m_section;
        bool m_owns;
    };
}
