/*
 * Runs a subclass's DoExecute on a std::thread and keeps its start, end and join in step. Start
 * creates the thread, which passes through StartThreadFunction into Execute; Execute calls
 * DoExecute, clears the running flag and then tells the listener. The lock guards the thread
 * handle and both flags, but is not held while DoExecute runs, while the listener is called or
 * while Join waits. Each successful Start needs a Join before the next Start.
 */
#include "Support/Threading/Thread.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/Threading/ThreadRoom.h"
#include "Tools/trace.h"

#include <system_error>
#include <unistd.h>

namespace Drovo::Support
{
    namespace
    {
        // Takes the line from the caller because __LINE__ written here would name this helper
        // instead of the place that failed.
        [[noreturn]] void ThrowThreadError(const char* in_function, std::int32_t in_line, const char* in_expression,
                                           SupportMessage in_key)
        {
            Impl::TraceThrowSite(in_function, __FILE__, in_line, in_expression);
            ThrowProductException(MakeProductError(in_key));
        }

        // A thread refused: the message names the limit that refused it (ThreadRoom.h).
        [[noreturn]] void ThrowNoThread(const char* in_function, std::int32_t in_line, const std::system_error& in_error)
        {
            Impl::TraceThrowSite(in_function, __FILE__, in_line,
                                 "MakeProductError(SupportMessage::ThreadCreationFailed, {reason})");
            ThrowProductException(MakeProductError(
                SupportMessage::ThreadCreationFailed,
                {drovo_wstring::CreateFromUTF8(DescribeThreadRefusal(in_error.code().value()))}));
        }
    }

    Thread::Thread(IThreadCompletionListener* in_listener) : m_listener(in_listener) {}

    Thread::~Thread()
    {
        // The subclass part is already destroyed here, so DoExecute can no longer be dispatched to
        // it; a subclass has to join earlier.
        Join();
    }

    void Thread::Start()
    {
        CriticalSectionLock lock(m_lock);
        if (m_isRunning)
        {
            ThrowThreadError("Drovo::Support::Thread::Start", __LINE__,
                             "MakeProductError(SupportMessage::ThreadAlreadyStarted)",
                             SupportMessage::ThreadAlreadyStarted);
        }
        // DoExecute has ended but nobody has joined. Assigning over a joinable std::thread would
        // terminate the process, so Start, Join, Start works while Start, Start does not.
        if (m_thread.joinable())
        {
            Impl::SyncAssertionFailed("Drovo::Support::Thread::Start", __FILE__, __LINE__, "!m_thread");
        }

        try
        {
            m_thread = std::thread(&Thread::StartThreadFunction, this);
        }
        catch (const std::system_error& e)
        {
            ThrowNoThread("Drovo::Support::Thread::Start", __LINE__, e);
        }
        // Execute clears the flag under the same lock, so it is always set
        // first, even when the new thread ends at once.
        m_isRunning = true;
    }

    void Thread::Join()
    {
        // Takes over the handle so that the wait happens outside the lock. Execute needs that lock
        // to clear m_isRunning, so waiting with it held would deadlock.
        std::thread joined;
        {
            CriticalSectionLock lock(m_lock);
            if (m_isJoining || !m_thread.joinable())
            {
                return;
            }
            m_isJoining = true;
            joined = std::move(m_thread);
        }

        try
        {
            joined.join();
        }
        catch (const std::system_error& e)
        {
            // Joining from the thread itself, or a thread the system lost.
            drovo_abort("Drovo::Support::Thread::Join", __FILE__, __LINE__, "std::thread::join() failed: %s", e.what());
        }

        CriticalSectionLock lock(m_lock);
        m_isJoining = false;
    }

    bool Thread::IsRunning()
    {
        CriticalSectionLock lock(m_lock);
        return m_isRunning;
    }

    void Thread::Execute()
    {
        try
        {
            DoExecute();
        }
        catch (...)
        {
            // The exception stops here, since one leaving a std::thread's function terminates the
            // process. Join does not report it; the trace is its only sign.
            if (!drovo_trace_is_off())
            {
                try
                {
                    Impl::TraceException("Drovo::Support::Thread::Execute", __FILE__, __LINE__,
                                         ErrorException::GetCurrentExceptionAsErrorException(0));
                }
                catch (...)
                {
                    drovo_trace(1, "Drovo::Support::Thread::Execute", __FILE__, __LINE__,
                                "DROVO_ERROR_TRACE(ErrorException::GetCurrentExceptionAsErrorException()) threw!");
                }
            }
        }

        {
            CriticalSectionLock lock(m_lock);
            m_isRunning = false;
        }
        // Also reached after DoExecute threw. IsRunning is already false, yet Join still waits
        // until this callback returns.
        if (m_listener)
        {
            m_listener->OnThreadCompleted();
        }
    }

    unsigned Thread::StartThreadFunction(Thread* in_thread)
    {
        if (!in_thread)
        {
            Impl::SyncAssertionFailed("Drovo::Support::Thread::StartThreadFunction", __FILE__, __LINE__, "in_thread");
        }
        in_thread->Execute();
        return 0;
    }

    void Thread::StartDetachedThread(void (*in_function)(void*), void* in_argument)
    {
        try
        {
            // Detached before the temporary dies, as destroying a joinable std::thread terminates
            // the process. The argument must stay valid for as long as the function uses it.
            std::thread(in_function, in_argument).detach();
        }
        catch (const std::system_error& e)
        {
            ThrowNoThread("Drovo::Support::Thread::StartDetachedThread", __LINE__, e);
        }
    }

    std::uint32_t Thread::GetCurrentThreadID()
    {
        return static_cast<std::uint32_t>(::gettid());
    }
}
