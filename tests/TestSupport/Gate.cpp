/*
 * One mutex guards the flag and the counters, and one condition variable serves both callers held
 * in Pass and tests awaiting a count, so each waiter rechecks its own condition.
 */
#include "TestSupport/Gate.h"

#include <algorithm>

namespace DrovoTest
{
    void Gate::Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    void Gate::Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A caller that Open woke but that has not yet retaken the mutex keeps waiting.
        m_open = false;
    }

    void Gate::Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        ++m_waiting;
        // Passing an open gate counts too: a lone caller leaves a maximum of 1.
        m_maxWaiting = std::max(m_maxWaiting, m_waiting);
        // Must precede the wait, or a test awaiting this arrival would sleep on while the gate is
        // closed.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
        m_changed.notify_all();
    }

    void Gate::AwaitArrived(std::int32_t in_count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, in_count] { return m_arrived >= in_count; });
    }

    void Gate::AwaitWaiting(std::int32_t in_count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Unlike arrivals, this count falls again, so an opened gate can make the test miss it.
        m_changed.wait(lock, [this, in_count] { return m_waiting >= in_count; });
    }

    bool Gate::AwaitWaitingFor(std::int32_t in_count, std::chrono::milliseconds in_limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, in_limit, [this, in_count] { return m_waiting >= in_count; });
    }

    std::int32_t Gate::Arrived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived;
    }

    std::int32_t Gate::Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

    std::int32_t Gate::MaxWaiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxWaiting;
    }
}
