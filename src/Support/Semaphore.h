#pragma once
// Counting semaphore with a maximum count of 2147483647. May be used from any
// thread without a lock.

#include <semaphore.h>

#include <cstdint>

namespace Drovo::Support
{
    class Semaphore
    {
    public:
        static constexpr std::uint32_t MAX_COUNT = 2147483647u;

        // Count 0.
        Semaphore();

        // Throws SupportException (DV_ERR_SEM_MAX_VALUE) above MAX_COUNT and
        // (DV_ERR_SEM_INIT) when the system refuses to create the semaphore.
        explicit Semaphore(std::uint32_t in_initialCount);

        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;

        ~Semaphore();

        // Adds one; throws SupportException (DV_ERR_SEM_MAX_VALUE) and leaves the
        // count unchanged when it is already at MAX_COUNT.
        void Up();

        // Waits without time limit for a positive count and takes one.
        bool Down();

        // Waits at most in_milliseconds (against a deadline fixed on entry); true
        // only when a count was taken. -1 waits without limit, 0 does not wait.
        bool TimedDown(std::int32_t in_milliseconds);

        // Takes one without waiting; true when taken.
        bool TryDown();

    private:
        void Initialize(std::uint32_t in_initialCount);

        sem_t m_semaphore;
        bool m_isInitialized = false;
    };
}
