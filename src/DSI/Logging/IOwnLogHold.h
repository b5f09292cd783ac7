// IOwnLogHold: a logger of one connection that opens the connection's own log as it connects (its
// own "LogLevel" and "LogPath", read then), after the connection's settings were read. A line about
// those settings (a WARNING that names a mistyped setting) is made before that log opens: such a
// logger holds it and writes it there too when it opens. The caller still writes the line as any
// other, where the logger stands when it is made.
#ifndef DROVO_DSI_IOWNLOGHOLD_H
#define DROVO_DSI_IOWNLOGHOLD_H

#include "Support/ILogger.h"

#include <string>

namespace Drovo::DSI
{
    class IOwnLogHold
    {
    public:
        virtual ~IOwnLogHold() = default;

        // in_text as a line at in_logLevel, with the names the line is written under.
        virtual void HoldUntilOwnLogOpens(Support::LogLevel in_logLevel, const char* in_namespace,
                                          const char* in_className, const char* in_functionName,
                                          const std::string& in_text) = 0;
    };
}

#endif
