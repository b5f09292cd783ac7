/*
 * Hands gRPC's log lines to the driver log. RouteGrpcLogToDriverLog installs WriteGrpcLine as
 * gRPC's log function, and gRPC then calls it for its lines. The driver log is looked up for each
 * line, so one installed after the routing still gets the lines that follow.
 */
#include "Driver/KevraAPI/HighThroughputAPI/V2/KGrpcLog.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Support/ILogger.h"

#include <grpc/support/log.h>

#include <cstring>
#include <mutex>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "gRPC";

        const char* BaseName(const char* in_file)
        {
            if (nullptr == in_file)
            {
                return "";
            }
            // Gives "c.cc" for "a/b/c.cc". The result points into in_file and is not a copy.
            const char* slash = std::strrchr(in_file, '/');
            return (nullptr == slash) ? in_file : slash + 1;
        }

        // Runs on whatever thread gRPC logs from; it must never throw into gRPC.
        void WriteGrpcLine(gpr_log_func_args* in_args)
        {
            Support::ILogger* log = DSI::DSIDriverServices::GetDriverLog();
            if ((nullptr == log) || (nullptr == in_args))
            {
                return;
            }
            const char* file = BaseName(in_args->file);
            const char* message = (nullptr == in_args->message) ? "" : in_args->message;
            // The file's base name takes the place of the function name. The message goes in as an
            // argument and not as the format, so percent signs in it print as they are.
            switch (in_args->severity)
            {
            case GPR_LOG_SEVERITY_DEBUG:
                DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, file, "%d: %s", in_args->line, message);
                break;
            case GPR_LOG_SEVERITY_INFO:
                INFO_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, file, "%d: %s", in_args->line, message);
                break;
            case GPR_LOG_SEVERITY_ERROR:
                ERROR_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, file, "%d: %s", in_args->line, message);
                break;
            }
        }
    }

    void RouteGrpcLogToDriverLog()
    {
        static std::once_flag s_routed;
        std::call_once(s_routed, [] { gpr_set_log_function(&WriteGrpcLine); });
    }
}
