// The storage read road's general failure: "KHighThroughputApiError" (HY000) with one text, the
// status text of a failed row stream or the message of a failed session, or the text of a cache
// that could not be set up. Raised by the storage read client, the high-throughput client and the
// high-throughput response cache. The same text under another state where ODBC has one for what
// happened: 08S01 when the connection to the storage read API was lost, HYT00 when its deadline
// expired.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPIERROREXCEPTION_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPIERROREXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

#include <string>
#include <vector>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    class KHighThroughputApiErrorException : public Support::ErrorException
    {
    public:
        explicit KHighThroughputApiErrorException(const std::string& in_text);
        KHighThroughputApiErrorException(const std::string& in_text, Support::DiagState in_state);
    };

    // The road's threads cannot start in this process (a process or thread limit, a filter that
    // refuses them), found before any row was delivered: the result can still be read over REST
    // pages, which need fewer (KResultSet). Reported as such where nothing catches it.
    class KNoThreadRoomException : public KHighThroughputApiErrorException
    {
    public:
        explicit KNoThreadRoomException(const std::string& in_text) : KHighThroughputApiErrorException(in_text) {}
    };
}

#endif
