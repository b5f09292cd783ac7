/*
 * Issues handles that are plain counter values cast to the handle type, not addresses of anything.
 * RemoveHandle queues a released value, and GenerateHandle takes from that queue, oldest first,
 * before it advances the counter. One lock guards both the queue and the counter.
 */
#include "ODBC/Driver/HandleGenerator.h"

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <utility>

namespace Drovo::ODBC
{
    namespace
    {

        template <typename THandle>
        std::uint64_t ToValue(THandle in_handle)
        {
            return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(in_handle));
        }

        template <typename THandle>
        THandle FromValue(std::uint64_t in_value)
        {
            return reinterpret_cast<THandle>(static_cast<std::uintptr_t>(in_value));
        }
    }

    template <typename THandle>
    void HandleGenerator<THandle>::Queue::Push(THandle in_value)
    {
        m_inputVec->push_back(in_value);
    }

    // Two vectors give first-in, first-out order without shifting elements. After pushes of 1, 2,
    // 3, the swap and reverse leave 3, 2, 1, so the back yields 1; a later 4 waits in the input
    // vector until 2 and 3 are gone.
    template <typename THandle>
    THandle HandleGenerator<THandle>::Queue::Pop()
    {
        if (m_outputVec->empty())
        {
            DROVO_ASSERT(!m_inputVec->empty());
            std::swap(m_inputVec, m_outputVec);
            std::reverse(m_outputVec->begin(), m_outputVec->end());
        }
        THandle result = m_outputVec->back();
        m_outputVec->pop_back();
        DROVO_ASSERT(result);
        return result;
    }

    template <typename THandle>
    HandleGenerator<THandle>::HandleGenerator(std::uint64_t in_maxHandle, std::uint64_t in_firstHandle)
        : m_maxHandle(in_maxHandle), m_nextHandle(in_firstHandle)
    {
    }

    template <typename THandle>
    THandle HandleGenerator<THandle>::GenerateHandle()
    {
        std::uint64_t value = 0;
        bool haveValue = true;
        {
            Support::CriticalSectionLock lock(m_lock);
            if (m_queue.IsEmpty())
            {
                // With first 1 and maximum 3, the counter stops at 4, and calls then fail until a
                // handle is released.
                value = m_nextHandle;
                // Wrap-around on purpose: with the largest bound every value is usable once.
                if (value == m_maxHandle + 1)
                {
                    haveValue = false;
                }
                else
                {
                    m_nextHandle = value + 1;
                }
            }
            else
            {
                value = ToValue(m_queue.Pop());
            }
        }
        // Zero is refused because it would read as a null handle.
        if (!haveValue || (0 == value))
        {
            DROVO_THROW(MakeError(ODBCMessage::TooManyHandles));
        }
        return FromValue<THandle>(value);
    }

    template <typename THandle>
    void HandleGenerator<THandle>::RemoveHandle(THandle in_handle)
    {
        DROVO_ASSERT(in_handle);
        Support::CriticalSectionLock lock(m_lock);
        // Values at or above the counter have not been issued yet.
        if (ToValue(in_handle) >= m_nextHandle)
        {
            DROVO_ABORT("Freeing handle %p that was never generated", static_cast<const void*>(in_handle));
        }
        m_queue.Push(in_handle);
    }

    // The member bodies live in this source file, so another handle type needs its own
    // instantiation here.
    template class HandleGenerator<void*>;
}
