// EventHandlerHelper: tells the data-store driver's optional event callback that a driver
// function starts (with the data-store object of its handle) and, from the destructor, that it
// ended. Without a callback, or when no start was sent, nothing is sent. The callback is the
// process's: the driver installs it once at start-up (SetEventHandler).
#ifndef DROVO_ODBC_TASK_EVENTHANDLERHELPER_H
#define DROVO_ODBC_TASK_EVENTHANDLERHELPER_H

#include <cstdint>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    // Codes passed to the callback.
    enum DriverEventCode : std::int32_t
    {
        EVENT_START_ENVIRONMENT_FUNCTION = 2,
        EVENT_START_CONNECTION_FUNCTION = 3,
        EVENT_START_STATEMENT_FUNCTION = 4,
        EVENT_END_FUNCTION = 5
    };

    // in_argument: the data-store object for a start, the function id for the end.
    // The same function type as the data-store driver's DSIEventHandler, which hands it over.
    using DriverEventHandler = void (*)(std::int32_t in_code, const void* in_argument);

    class EventHandlerHelper
    {
    public:
        explicit EventHandlerHelper(std::int32_t in_functionID) : m_functionID(in_functionID) {}
        // Sends the end notification; never throws (a failing callback is logged).
        ~EventHandlerHelper();

        EventHandlerHelper(const EventHandlerHelper&) = delete;
        EventHandlerHelper& operator=(const EventHandlerHelper&) = delete;

        // A null argument ends the process.
        void StartEnvironmentFunction(const void* in_environment);
        void StartConnectionFunction(const void* in_connection);
        void StartStatementFunction(const void* in_statement);

        static void SetEventHandler(DriverEventHandler in_handler);
        static DriverEventHandler GetEventHandler();

        // The driver's log, used by the asynchronous machinery; may be null.
        static void SetDriverLog(Support::ILogger* in_log);
        static Support::ILogger* GetDriverLog();

    private:
        void Start(DriverEventCode in_code, const void* in_argument);

        std::int32_t m_functionID;
        DriverEventHandler m_callback = nullptr;
    };
}

#endif
