// A gate that test threads wait at until the test opens it, so that a test can hold a call at a
// known point, see that it is there, and let it go on: no sleeps, no guessed timings. It counts
// the callers that arrived, those waiting now and the most that ever waited at once. Every
// member may be called from any thread.
#ifndef DROVO_TESTS_TESTSUPPORT_GATE_H
#define DROVO_TESTS_TESTSUPPORT_GATE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace DrovoTest
{
    class Gate
    {
    public:
        // Closed unless told otherwise.
        explicit Gate(bool in_open = false) : m_open(in_open) {}

        Gate(const Gate&) = delete;
        Gate& operator=(const Gate&) = delete;

        // Lets every waiting caller, and every later one, pass.
        void Open();
        // Later callers wait again; those already past are not affected.
        void Close();

        // Waits while the gate is closed.
        void Pass();

        // Wait until at least in_count callers have arrived in all, or wait at the gate now.
        void AwaitArrived(std::int32_t in_count);
        void AwaitWaiting(std::int32_t in_count);
        // As AwaitWaiting, giving up after in_limit (a bound against a hung test, not a pace):
        // true when they wait.
        bool AwaitWaitingFor(std::int32_t in_count, std::chrono::milliseconds in_limit);

        std::int32_t Arrived();
        std::int32_t Waiting();
        std::int32_t MaxWaiting();

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_open;
        std::int32_t m_arrived = 0;
        std::int32_t m_waiting = 0;
        std::int32_t m_maxWaiting = 0;
    };
}

#endif
