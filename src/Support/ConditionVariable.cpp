#include "Support/ConditionVariable.h"

#include <chrono>
#include <limits>

namespace Drovo::Support
{
    // The caller holds m_mutex exactly as a CriticalSectionLock took it; the
    // wait releases it while sleeping and takes it back before returning.

    void ConditionVariable::Wait()
    {
        ++m_waiterCount;
        do
        {
            m_condition.wait(m_mutex);
        } while (0 == m_pendingSignalCount);
        --m_waiterCount;
        --m_pendingSignalCount;
    }

    bool ConditionVariable::Wait(std::int32_t in_milliseconds)
    {
        const std::uint32_t milliseconds = static_cast<std::uint32_t>(in_milliseconds);
        if ((0 == milliseconds) || (std::numeric_limits<std::uint32_t>::max() == milliseconds))
        {
            Wait();
            return true;
        }

        // One deadline for the whole wait: a spurious wake-up resumes the wait
        // for the time that is left, never for the full time again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        ++m_waiterCount;
        while (0 == m_pendingSignalCount)
        {
            if (std::cv_status::timeout == m_condition.wait_until(m_mutex, deadline))
            {
                if (0 == m_pendingSignalCount)
                {
                    --m_waiterCount;
                    return false;
                }
                // A grant arrived while the time ran out: take it, so that no
                // grant outlives its waiter and releases a later Wait.
                break;
            }
        }
        --m_waiterCount;
        --m_pendingSignalCount;
        return true;
    }

    void ConditionVariable::NotifyOne()
    {
        if (m_waiterCount > m_pendingSignalCount)
        {
            ++m_pendingSignalCount;
        }
        m_condition.notify_one();
    }

    void ConditionVariable::NotifyAll()
    {
        m_pendingSignalCount = m_waiterCount;
        m_condition.notify_all();
    }

    void ConditionVariable::WakeWithoutGrant()
    {
        m_condition.notify_all();
    }
}
