/*
 * Sends a transaction statement as its own job and waits for that job to end. The begin, commit
 * and rollback methods differ only in the text they give Run, which wraps it in a fresh context
 * and passes it to ExecuteQuery. There the job is named, BuildJobConfiguration fills in the
 * statement and its settings, and the request is submitted and polled. The session links separate
 * calls: the id from each answer is handed to StoreSession, and the settings and session checks
 * are read again for the next request.
 */
#include "Driver/DataEngine/QueryEngine/V2/Clients/KTransactionClient.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/Utils/DriverUtils.h"

namespace Drovo::Kevra::QueryEngine::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KTransactionClient";
        // CreateUuidWithoutDashes names query jobs; transaction jobs carry the bare identifier.
        constexpr std::size_t QUERY_JOB_PREFIX_LENGTH = 10;

        using namespace CorvalynApi::V3;
    }

    KTransactionClient::KTransactionClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                                           KSessionState* in_sessionState,
                                           Support::SharedRef<KClientManager> in_clientManager)
        : KAbstractQueryClient(in_log, in_settings, in_sessionState, std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KTransactionClient::~KTransactionClient() = default;

    KResponsePtr KTransactionClient::ExecuteDryRun(KQueryContext&)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteDryRun", "unused");
        return KResponsePtr();
    }

    void KTransactionClient::BeginTransaction()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BeginTransaction", "unused");
        Run("begin transaction;");
    }

    void KTransactionClient::CommitTransaction()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CommitTransaction", "unused");
        Run("commit transaction;");
    }

    void KTransactionClient::RollbackTransaction()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "RollbackTransaction", "unused");
        Run("rollback transaction;");
    }

    // The result of ExecuteQuery is dropped, so a caller of the transaction methods learns of a
    // failure only through an exception. The context is local and lives just until polling has
    // ended.
    void KTransactionClient::Run(const char* in_statement)
    {
        KQueryContext context(in_statement, m_settings);
        ExecuteQuery(context);
    }

    KResponsePtr KTransactionClient::ExecuteQuery(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteQuery", "unused");
        KJobsInsertRequest request(m_log, m_settings->m_catalog);
        std::string jobId;
        CreateUuidWithoutDashes(jobId);
        // Erasing from position 0 cannot throw: a name shorter than the prefix would simply leave
        // an empty id.
        jobId.erase(0, QUERY_JOB_PREFIX_LENGTH);
        Support::AutoPtr<KJobReference> reference(new KJobReference());
        reference->SetProjectId(m_settings->m_catalog).SetJobId(jobId);
        // With no session location known, the field is left off the job reference altogether.
        if (!m_settings->m_sessionLocation.empty())
        {
            reference->SetLocation(m_settings->m_sessionLocation);
        }
        KJobsInsertRequestBody& body = request.GetRequestBody();
        // The body belongs to the request, so the reference and the configuration must both be in
        // it before Submit. The local reference is given up here and must not be used afterwards.
        body.SetJobReference(std::move(reference));
        BuildJobConfiguration(io_context, body);

        KJobsInsertResponse response(m_log, request);
        // Last check before the job exists at the service; a cancel seen here leaves no job
        // behind.
        ThrowIfCancelled(io_context);
        Submit(request, response, io_context);
        // Stored before polling, so the session id is already handed over if PollJob throws.
        StoreSession(response.GetSessionId());
        // PollJob gets nothing but the context, so the answered job id and location have to be
        // published first.
        PublishJob(io_context, *io_context.current, response.GetJobId(), response.GetLocation());
        return PollJob(io_context);
    }

    void KTransactionClient::BuildJobConfiguration(const KQueryContext& in_context, KJobsInsertRequestBody& io_body)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BuildJobConfiguration", "unused");
        Support::AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
        configuration->SetDryRun(false);
        Support::AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
        query->SetQuery(in_context.query)
            .SetUseQueryCache(in_context.useQueryCache)
            .SetUseLegacySql(in_context.useLegacySql)
            .SetCreateSession(MustCreateSession());
        if (!in_context.defaultDataset.empty())
        {
            query->SetDefaultDataset(Support::AutoPtr<KDatasetReference>(
                new KDatasetReference(m_settings->m_catalog, in_context.defaultDataset)));
        }
        if (HasQueryProperties())
        {
            BuildQueryPropertiesConfig(*query);
        }
        if (!m_settings->m_kmsKeyName.empty())
        {
            query->SetDestinationEncryptionConfiguration(
                Support::AutoPtr<KEncryptionConfiguration>(new KEncryptionConfiguration(m_settings->m_kmsKeyName)));
        }
        // The query must be complete by now, since ownership passes to the configuration here and
        // then to the body.
        configuration->SetQuery(std::move(query));
        io_body.SetConfiguration(std::move(configuration));
    }
}
