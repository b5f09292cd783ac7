/*
 * Brackets a driver function with a start and an end notification to the process-wide callback. A
 * helper object lives for the length of the call: one of the Start methods reads the installed
 * callback, remembers it in the object and calls it, and the destructor sends the end to that same
 * callback. The callback and the driver's log sit in two atomic slots, so they can be replaced
 * while other threads read them.
 */
#include "ODBC/Task/EventHandlerHelper.h"

#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"

#include <atomic>
#include <cstdint>

namespace Drovo::ODBC
{
    namespace
    {
        // The slot is a local static, so it exists from its first use, even if that comes during
        // the initialisation of another file's statics.
        std::atomic<DriverEventHandler>& HandlerSlot()
        {
            static std::atomic<DriverEventHandler> s_handler{nullptr};
            return s_handler;
        }

        std::atomic<Support::ILogger*>& LogSlot()
        {
            static std::atomic<Support::ILogger*> s_log{nullptr};
            return s_log;
        }
    }

    EventHandlerHelper::~EventHandlerHelper()
    {
        // Null when no Start method ran or no callback was installed at that time, so an end is
        // not sent without a start.
        if (nullptr == m_callback)
        {
            return;
        }
        try
        {
            // The id travels in the pointer value itself: 11 arrives as address 11, to be cast
            // back and not dereferenced. Going through intptr_t widens it to pointer size first.
            m_callback(EVENT_END_FUNCTION, reinterpret_cast<const void*>(static_cast<std::intptr_t>(m_functionID)));
        }
        catch (...)
        {
            // An exception leaving a destructor would terminate the process, so it stops here.
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(GetDriverLog(), "Drovo::ODBC", "EventHandlerHelper",
                                             "~EventHandlerHelper");
        }
    }

    void EventHandlerHelper::Start(DriverEventCode in_code, const void* in_argument)
    {
        // Stored before the call, so a handler installed midway cannot receive an end whose start
        // went to its predecessor. If the callback throws here, the exception reaches the caller,
        // and the destructor still sends the end.
        m_callback = GetEventHandler();
        if (nullptr != m_callback)
        {
            m_callback(in_code, in_argument);
        }
    }

    void EventHandlerHelper::StartEnvironmentFunction(const void* in_environment)
    {
        DROVO_ASSERT(nullptr != in_environment);
        Start(EVENT_START_ENVIRONMENT_FUNCTION, in_environment);
    }

    void EventHandlerHelper::StartConnectionFunction(const void* in_connection)
    {
        DROVO_ASSERT(nullptr != in_connection);
        Start(EVENT_START_CONNECTION_FUNCTION, in_connection);
    }

    void EventHandlerHelper::StartStatementFunction(const void* in_statement)
    {
        DROVO_ASSERT(nullptr != in_statement);
        Start(EVENT_START_STATEMENT_FUNCTION, in_statement);
    }

    void EventHandlerHelper::SetEventHandler(DriverEventHandler in_handler)
    {
        HandlerSlot().store(in_handler);
    }

    DriverEventHandler EventHandlerHelper::GetEventHandler()
    {
        return HandlerSlot().load();
    }

    // Only the pointer is kept, so the log must outlive its use or be replaced by null first.
    void EventHandlerHelper::SetDriverLog(Support::ILogger* in_log)
    {
        LogSlot().store(in_log);
    }

    Support::ILogger* EventHandlerHelper::GetDriverLog()
    {
        return LogSlot().load();
    }
}
