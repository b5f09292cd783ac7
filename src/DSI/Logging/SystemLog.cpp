/*
 * Maps event-trace levels to syslog priorities and passes records to the process-wide syslog
 * connection.
 */
#include "DSI/Logging/SystemLog.h"

#include <syslog.h>

namespace Drovo::DSI::SystemLog
{

    namespace
    {

        int ToPriority(std::uint8_t in_eventLevel)
        {
            switch (in_eventLevel)
            {
                case 1:
                    return LOG_CRIT;
                case 2:
                    return LOG_ERR;
                case 3:
                    return LOG_WARNING;
                default:
                    return LOG_INFO;
            }
        }

    } // namespace

    void Open(const char* in_identity)
    {
        openlog(in_identity, LOG_PID, LOG_USER);
    }

    void Close()
    {
        closelog();
    }

    bool Write(std::uint8_t in_eventLevel, const char* in_record)
    {
        const int priority = ToPriority(in_eventLevel);
        // A mask of 0 reads the current mask without changing it; syslog() itself reports nothing
        // when it drops a record.
        if (0 == (setlogmask(0) & LOG_MASK(priority)))
        {
            return false;
        }
        // The fixed "%s" keeps percent signs in the record literal.
        syslog(priority, "%s", in_record);
        return true;
    }

} // namespace Drovo::DSI::SystemLog
