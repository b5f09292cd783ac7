// KTransactionClient: the connection's client for "begin transaction;", "commit transaction;" and
// "rollback transaction;", each a jobs.insert job polled to its end in the connection's session.
// It sends no dry runs. Each operation builds and drops its own context.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KTRANSACTIONCLIENT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KTRANSACTIONCLIENT_H

#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsInsertRequestBody;
}

namespace Drovo::Kevra::QueryEngine::V2
{
    class KTransactionClient : public KAbstractQueryClient
    {
    public:
        KTransactionClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                           KSessionState* in_sessionState,
                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        ~KTransactionClient() override;

        // Sends nothing; always empty.
        KResponsePtr ExecuteDryRun(KQueryContext& io_context) override;
        KResponsePtr ExecuteQuery(KQueryContext& io_context) override;

        void BeginTransaction();
        void CommitTransaction();
        void RollbackTransaction();

        void BuildJobConfiguration(const KQueryContext& in_context, CorvalynApi::V3::KJobsInsertRequestBody& io_body);

    private:
        void Run(const char* in_statement);
    };
}

#endif
