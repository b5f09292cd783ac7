// KJobsInsertClient: runs a statement as a job created with jobs.insert: parameterized standard
// SQL, scripts, and queries that write large results to a temporary destination table. It creates
// the large-results dataset when the service reports it missing and then repeats the job once,
// polls the job to its end and, for a script, lists the child jobs and makes the first child that
// yields a result current. Every request gets a new job id and, with large results, a new table.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KJOBSINSERTCLIENT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KJOBSINSERTCLIENT_H

#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsInsertRequestBody;
    class KJobsInsertResponse;
    class KJobConfigurationQuery;
}

namespace Drovo::Kevra::QueryEngine::V2
{
    class KJobsInsertClient : public KAbstractQueryClient
    {
    public:
        KJobsInsertClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                          KSessionState* in_sessionState,
                          Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        ~KJobsInsertClient() override;

        KResponsePtr ExecuteDryRun(KQueryContext& io_context) override;
        KResponsePtr ExecuteQuery(KQueryContext& io_context) override;

        // Never empty: a request the service did not answer raises "KEmptyJobResponse".
        std::shared_ptr<CorvalynApi::V3::KJobsInsertResponse> DoJobsInsertRequest(KQueryContext& io_context);
        void BuildJobReference(const KQueryContext& in_context, CorvalynApi::V3::KJobsInsertRequestBody& io_body);
        void BuildJobConfiguration(KQueryContext& io_context, CorvalynApi::V3::KJobsInsertRequestBody& io_body);
        void BuildDestinationTableConfig(KQueryContext& io_context, CorvalynApi::V3::KJobConfigurationQuery& io_query);
        // datasets.insert of the large-results dataset; "KJSONExtractNoDatasetId" when the answer
        // names no dataset.
        void CreateDatasetForLargeResults(const KQueryContext& in_context);
        // The script's child jobs, in execution order, into the main record; the cursor on the first.
        void GetChildJobs(KQueryContext& io_context);

        // Large results may go to a destination table for the current record.
        bool AreLargeResultsAllowed(const KQueryContext& in_context) const;
    };
}

#endif
