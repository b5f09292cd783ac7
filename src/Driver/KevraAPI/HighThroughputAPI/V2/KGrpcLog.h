// gRPC writes its own log lines to stderr, which is the application's, not the driver's. Once per
// process, before the first storage read channel is made, the driver takes them over and writes
// each to the installed driver log under the class "gRPC" at the matching level (debug, info,
// error); while no driver log is installed the line is dropped.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KGRPCLOG_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KGRPCLOG_H

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    // Idempotent and thread-safe.
    void RouteGrpcLogToDriverLog();
}

#endif
