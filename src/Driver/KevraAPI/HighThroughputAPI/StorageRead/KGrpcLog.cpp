/*
 * Hands gRPC's log lines and the module's own to one function, kept in an atomic pointer so that
 * threads can log while another replaces it.
 */
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcLog.h"

#include <grpc/support/log.h>

#include <atomic>
#include <cstring>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        std::atomic<KStorageReadLogFunction> s_log{nullptr};

        const char* BaseName(const char* in_file)
        {
            if (nullptr == in_file)
            {
                return "";
            }
            // The result points into in_file, with nothing copied: "src/core/call.cc" gives
            // "call.cc", and a name without a slash comes back whole.
            const char* slash = std::strrchr(in_file, '/');
            return (nullptr == slash) ? in_file : slash + 1;
        }

        KStorageReadLogLevel LevelOf(gpr_log_severity in_severity)
        {
            switch (in_severity)
            {
            case GPR_LOG_SEVERITY_DEBUG:
                return KStorageReadLogLevel::Debug;
            case GPR_LOG_SEVERITY_INFO:
                return KStorageReadLogLevel::Info;
            case GPR_LOG_SEVERITY_ERROR:
                return KStorageReadLogLevel::Error;
            }
            // A severity outside the three enumerators counts as an error.
            return KStorageReadLogLevel::Error;
        }

        // Runs on whatever thread gRPC logs from.
        void WriteGrpcLine(gpr_log_func_args* in_args)
        {
            // Loaded once, so the null test and the call see the same function even when
            // RouteGrpcLog replaces it in between.
            const KStorageReadLogFunction log = s_log.load(std::memory_order_acquire);
            if ((nullptr == log) || (nullptr == in_args))
            {
                return;
            }
            log(LevelOf(in_args->severity), BaseName(in_args->file), in_args->line,
                (nullptr == in_args->message) ? "" : in_args->message);
        }
    }

    void RouteGrpcLog(KStorageReadLogFunction in_log) noexcept
    {
        // Stored before the hook is set, so the first line to reach WriteGrpcLine already finds
        // it; a null in_log drops gRPC's lines.
        s_log.store(in_log, std::memory_order_release);
        gpr_set_log_function(&WriteGrpcLine);
    }

    void LogModuleLine(KStorageReadLogLevel in_level, const char* in_file, std::int32_t in_line,
                       const char* in_message) noexcept
    {
        const KStorageReadLogFunction log = s_log.load(std::memory_order_acquire);
        if (nullptr != log)
        {
            log(in_level, BaseName(in_file), in_line, in_message);
        }
    }
}
