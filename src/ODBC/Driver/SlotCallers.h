// SlotCallers: calls counted in a handle-map slot's activity word (ActivityWord.h) for an object
// that is not a task container (an explicitly allocated descriptor), so that its deletion can
// wait for them. The word keeps the slot's generation in its high half; below it, a release bit
// and the count of calls. A call counts itself only while the word has the generation it found
// and no release has begun; a deletion withdraws the handle, then Release turns later calls away
// and waits until none is counted. The wait sleeps on one driver-wide lock that nothing is taken
// under (a leaf of the lock order); Release must not be called under a lock a counted call may
// wait for.
#ifndef DROVO_ODBC_DRIVER_SLOTCALLERS_H
#define DROVO_ODBC_DRIVER_SLOTCALLERS_H

#include "ODBC/Task/ActivityWord.h"

namespace Drovo::ODBC::SlotCallers
{
    // True when the call was counted: the word had in_found's generation and no release began.
    // Nothing else is touched.
    bool Enter(const ActivityRef& in_found) noexcept;

    // Ends a call Enter counted on io_word.
    void Leave(ActivityWord& io_word) noexcept;

    // Turns every later Enter away and waits until no call is counted.
    void Release(ActivityWord& io_word);

    // After a release whose deletion was refused: calls are counted again.
    void Reopen(ActivityWord& io_word) noexcept;

    // A call counted for as long as this lives.
    class Call
    {
    public:
        Call() = default;
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call() { End(); }

        bool Begin(const ActivityRef& in_found) noexcept
        {
            End();
            if (Enter(in_found))
            {
                m_word = in_found.m_word;
            }
            return nullptr != m_word;
        }

        void End() noexcept
        {
            if (nullptr != m_word)
            {
                Leave(*m_word);
                m_word = nullptr;
            }
        }

    private:
        ActivityWord* m_word = nullptr;
    };
}

#endif
