// A gate that test threads stop at until the test opens it. It counts the threads that arrived
// and how many waited at once, so that a test can wait for a step to be reached instead of
// sleeping and hoping.
#ifndef DROVO_TESTS_TESTSUPPORT_GATE_H
#define DROVO_TESTS_TESTSUPPORT_GATE_H

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace DrovoTest
{
    class Gate
    {
    public:
        // Lets every thread at the gate, and every later one, through.
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_changed.notify_all();
        }

        // Counts the arrival, then waits until the gate is open.
        void Pass()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_arrived;
            ++m_waiting;
            m_mostWaiting = std::max(m_mostWaiting, m_waiting);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_waiting;
        }

        // Returns once in_count threads have arrived.
        void AwaitArrivals(int in_count)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_arrived >= in_count; });
        }

        int Arrivals()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_arrived;
        }

        // The largest number of threads that were at the gate at once.
        int MostWaiting()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_mostWaiting;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_open = false;
        int m_arrived = 0;
        int m_waiting = 0;
        int m_mostWaiting = 0;
    };
}

#endif
