#include "ODBC/CInterface/ConnectionTasks.h"

#include "ODBC/CInterface/DoTask.h"
#include "ODBC/Connection/Connection.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    void StartTaskNotification(EventHandlerHelper& io_events, Connection& in_connection)
    {
        StartConnectionTaskNotification(io_events, in_connection);
    }

    namespace TaskDispatchImpl
    {
        void LogLookupFailure(const char* in_functionName) noexcept
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName);
        }
    }
}
