// The system log (syslog) behind the event-trace logger. Kept apart because
// <syslog.h> defines LOG_WARNING, LOG_INFO and LOG_DEBUG as macros, which
// collide with the logging levels of this system.
#ifndef DROVO_DSI_SYSTEMLOG_H
#define DROVO_DSI_SYSTEMLOG_H

#include <cstdint>

namespace Drovo::DSI::SystemLog
{

    // Opens the system log under the identity (kept by pointer: pass a literal).
    void Open(const char* in_identity);
    void Close();

    // Writes one record at the priority of an event-trace level (1 critical,
    // 2 error, 3 warning, anything else informational); false when the system
    // log's mask does not take that priority.
    bool Write(std::uint8_t in_eventLevel, const char* in_record);

} // namespace Drovo::DSI::SystemLog

#endif
