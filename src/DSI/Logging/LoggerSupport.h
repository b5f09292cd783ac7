// What the file and system-log loggers do alike, kept apart from either class so that neither
// has to derive from the other.
#ifndef DROVO_DSI_LOGGERSUPPORT_H
#define DROVO_DSI_LOGGERSUPPORT_H

#include "Support/ILogger.h"

#include <string>

namespace Drovo::Support
{
    class ErrorException;
}

namespace Drovo::DSI::LoggerSupport
{

    // A call is admitted when the logger's level is at least the call's and the logger's namespace is
    // a byte prefix of the call's (a null namespace reads as empty).
    bool IsAdmitted(Support::LogLevel in_loggerLevel, const std::string& in_loggerNamespace,
                    Support::LogLevel in_callLevel, const char* in_callNamespace);

    // The exception's message in UTF-8: in in_locale through the installed driver's message source,
    // else in the exception's own text.
    std::string ExceptionText(Support::ErrorException& in_exception, const std::string& in_locale);

} // namespace Drovo::DSI::LoggerSupport

#endif
