// gRPC writes its own log lines to stderr, which is the application's, not the driver's. When the
// driver loads the storage read module it takes them over: each line goes, with its level, file
// base name and line number, to the function the driver gave, which writes it to the driver log.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCLOG_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCLOG_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // Thread-safe; a later call replaces the function.
    void RouteGrpcLog(KStorageReadLogFunction in_log) noexcept;

    // A line of the module's own to the same function (dropped while there is none).
    void LogModuleLine(KStorageReadLogLevel in_level, const char* in_file, std::int32_t in_line,
                       const char* in_message) noexcept;
}

#endif
