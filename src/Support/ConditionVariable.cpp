#include "Support/ConditionVariable.h"

#include <chrono>
#include <limits>

namespace Drovo::Support
{
    // The caller holds the section, at any depth. A wait lets the mutex go while
    // it sleeps, so the section's owner is cleared for that time and restored,
    // with its depth, once the mutex is held again: the notifier, whatever depth
    // the waiter held, can always take the section.
    namespace
    {
        class WaitHold
        {
        public:
            explicit WaitHold(std::mutex& io_mutex) : m_lock(io_mutex, std::adopt_lock) {}
            ~WaitHold() { m_lock.release(); }
            std::unique_lock<std::mutex>& Get() { return m_lock; }

        private:
            std::unique_lock<std::mutex> m_lock;
        };
    }

    void ConditionVariable::Wait()
    {
        ++m_waiterCount;
        const std::uint32_t depth = DisownForWait();
        {
            WaitHold hold(m_mutex);
            do
            {
                m_condition.wait(hold.Get());
            } while (0 == m_pendingSignalCount);
        }
        OwnAfterWait(depth);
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
        const std::uint32_t depth = DisownForWait();
        bool granted = true;
        {
            WaitHold hold(m_mutex);
            while (0 == m_pendingSignalCount)
            {
                if (std::cv_status::timeout == m_condition.wait_until(hold.Get(), deadline))
                {
                    // A grant that arrived while the time ran out is taken, so that no
                    // grant outlives its waiter and releases a later Wait.
                    granted = (0 != m_pendingSignalCount);
                    break;
                }
            }
        }
        OwnAfterWait(depth);
        if (!granted)
        {
            --m_waiterCount;
            return false;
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
