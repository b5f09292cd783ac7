// KJobsQueryClient: runs a statement with one jobs.query request. A job that finishes within the
// request's wait comes back with its first results page; a longer one is polled. Used for DDL,
// DML and plain queries that write no large results.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KJOBSQUERYCLIENT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KJOBSQUERYCLIENT_H

#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsQueryResponse;
}

namespace Drovo::Kevra::QueryEngine::V2
{
    class KJobsQueryClient : public KAbstractQueryClient
    {
    public:
        KJobsQueryClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                         KSessionState* in_sessionState,
                         Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        ~KJobsQueryClient() override;

        KResponsePtr ExecuteDryRun(KQueryContext& io_context) override;
        KResponsePtr ExecuteQuery(KQueryContext& io_context) override;

        // Sends the context's statement; never empty: a request the service did not answer
        // raises "KEmptyJobResponse" with its message.
        std::shared_ptr<CorvalynApi::V3::KJobsQueryResponse> DoJobsQueryRequest(KQueryContext& io_context);
    };
}

#endif
