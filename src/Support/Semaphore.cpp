/*
 * Wraps an unnamed POSIX semaphore and turns its failures into exceptions or a false result. Both
 * constructors go through Initialize; after that Up adds to the count and the Down family takes
 * from it, with TimedDown passing -1 to Down and 0 to TryDown. The count lives in the system
 * semaphore alone, and the waits retry when a signal interrupts them.
 */
#include "Support/Semaphore.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/SupportError.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace Drovo::Support
{
    // Up keeps no count of its own and relies on sem_post refusing at the system's limit. If that
    // limit were higher, the count could pass MAX_COUNT unnoticed.
    static_assert(SEM_VALUE_MAX == Semaphore::MAX_COUNT, "the system semaphore must share our maximum");

    namespace
    {
        // The line comes from the caller, so the trace points at the failing check and not at this
        // helper.
        [[noreturn]] void ThrowMaxValue(const char* in_function, int in_line)
        {
            Impl::TraceThrowSite(in_function, __FILE__, in_line, "SupportException((DV_ERR_SEM_MAX_VALUE))");
            ThrowSupportException(SupportException(SupportError(DV_ERR_SEM_MAX_VALUE)));
        }

        // An absolute deadline on the monotonic clock, in_milliseconds from now.
        timespec DeadlineAfter(std::uint32_t in_milliseconds)
        {
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += static_cast<time_t>(in_milliseconds / 1000u);
            deadline.tv_nsec += static_cast<long>(in_milliseconds % 1000u) * 1000000L;
            // Both parts are below one second, so one carry is enough. With 1500 ms added to 10 s
            // and 700000000 ns, the sum is 11 s and 1200000000 ns, which becomes 12 s and
            // 200000000 ns. sem_clockwait rejects a nanosecond part of 1000000000 or more.
            if (deadline.tv_nsec >= 1000000000L)
            {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            return deadline;
        }
    }

    Semaphore::Semaphore()
    {
        Initialize(0);
    }

    Semaphore::Semaphore(std::uint32_t in_initialCount)
    {
        Initialize(in_initialCount);
    }

    void Semaphore::Initialize(std::uint32_t in_initialCount)
    {
        if (in_initialCount > MAX_COUNT)
        {
            ThrowMaxValue("Drovo::Support::Semaphore::Semaphore", __LINE__);
        }
        // The 0 in the middle shares the semaphore between the threads of this process only.
        if (0 != sem_init(&m_semaphore, 0, in_initialCount))
        {
            const drovo_wstring message = GetLastErrorText();
            Impl::TraceThrowSite("Drovo::Support::Semaphore::Semaphore", __FILE__, __LINE__,
                                 "SupportException((DV_ERR_SEM_INIT), DRN_LOCALIZABLE_STRING_VEC1((message)))");
            ThrowSupportException(SupportException(SupportError(DV_ERR_SEM_INIT), std::vector<drovo_wstring>{message}));
        }
        m_isInitialized = true;
    }

    Semaphore::~Semaphore()
    {
        if (m_isInitialized)
        {
            // A constructor that throws runs no destructor, so this meets only a semaphore that
            // sem_init created.
            sem_destroy(&m_semaphore);
            m_isInitialized = false;
        }
    }

    void Semaphore::Up()
    {
        // The system refuses (EOVERFLOW) to pass its maximum, which is ours.
        if (0 != sem_post(&m_semaphore))
        {
            ThrowMaxValue("Drovo::Support::Semaphore::Up", __LINE__);
        }
    }

    bool Semaphore::Down()
    {
        // An interrupted sem_wait has taken nothing, so it is simply called again.
        while ((0 != sem_wait(&m_semaphore)) && (EINTR == errno))
        {
        }
        return true;
    }

    bool Semaphore::TimedDown(std::int32_t in_milliseconds)
    {
        if (-1 == in_milliseconds)
        {
            return Down();
        }
        if (0 == in_milliseconds)
        {
            return TryDown();
        }
        // A signal interrupting the wait resumes it against the same deadline.
        const timespec deadline = DeadlineAfter(static_cast<std::uint32_t>(in_milliseconds));
        for (;;)
        {
            // The clock must be the one DeadlineAfter read. Being monotonic, it keeps changes of
            // the wall-clock time from stretching or shortening the wait.
            if (0 == sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &deadline))
            {
                return true;
            }
            if (EINTR != errno)
            {
                return false;
            }
        }
    }

    bool Semaphore::TryDown()
    {
        for (;;)
        {
            if (0 == sem_trywait(&m_semaphore))
            {
                return true;
            }
            // A count of zero reports EAGAIN and ends here with false.
            if (EINTR != errno)
            {
                return false;
            }
        }
    }
}
