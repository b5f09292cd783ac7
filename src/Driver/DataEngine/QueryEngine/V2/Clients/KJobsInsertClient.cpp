/*
 * Runs a statement as a service job sent with jobs.insert, either as a dry run or to its end. Both
 * entry points go through DoJobsInsertRequest, which builds the body from the context and the
 * settings, submits it and records the job in the current record. ExecuteQuery then polls; a plain
 * statement is finalized from the polled page, while a script has its child jobs listed and the
 * first one not marked to skip becomes the current result. If the dataset for large results is
 * missing, it is created and the job is submitted once more.
 */
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsInsertClient.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsList.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KMessages.h"

#include <atomic>
#include <ctime>

namespace Drovo::Kevra::QueryEngine::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KJobsInsertClient";

        using namespace CorvalynApi::V3;

        // Tells apart the temporary tables this process names within one second.
        std::atomic<std::uint64_t> s_tableSerial{0};

        // A child job as the statement record the query engine keeps.
        KStatementInfo ToStatementInfo(KJobResultInfo&& in_job)
        {
            // Moves the strings and columns out of in_job, so the caller's element is spent
            // afterwards.
            KStatementInfo record;
            if (in_job.m_columns)
            {
                record.columns.reset(in_job.m_columns.release());
            }
            record.location = std::move(in_job.m_location);
            record.fetchWithHighThroughput = in_job.m_queryEngineFlag1;
            record.isDDL = in_job.m_isDdl;
            record.isDML = in_job.m_isDml;
            record.isScript = in_job.m_queryEngineFlag2;
            // ExecuteQuery passes over a child whose skip is set, unless it is the last one.
            record.skip = in_job.m_queryEngineFlag3;
            record.isRowCount = in_job.m_hasRowCount;
            record.jobId = std::move(in_job.m_jobId);
            record.rowCount = in_job.m_affectedRowCount;
            record.destinationTable = std::move(in_job.m_destinationTable);
            // A child of a script reads its destination table and expression flag from jobs.get.
            record.hasChildJobs = in_job.m_isScript;
            record.statementType = in_job.m_statementType;
            return record;
        }
    }

    KJobsInsertClient::KJobsInsertClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                                         KSessionState* in_sessionState,
                                         Support::SharedRef<KClientManager> in_clientManager)
        : KAbstractQueryClient(in_log, in_settings, in_sessionState, std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KJobsInsertClient::~KJobsInsertClient() = default;

    bool KJobsInsertClient::AreLargeResultsAllowed(const KQueryContext& in_context) const
    {
        // Judges the current record, so the answer can change when another record is made current.
        // The same test adds the destination table to the job and permits the second submission
        // after a missing dataset; the two must agree.
        const KStatementInfo& record = *in_context.current;
        return !record.isDDL && !record.isDML && !record.isScript && V1::UsesLargeResults(*m_settings);
    }

    std::shared_ptr<KJobsInsertResponse> KJobsInsertClient::DoJobsInsertRequest(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DoJobsInsertRequest", "unused");
        KStatementInfo& record = *io_context.current;
        // Clears the job id before anything is sent, so that a cancel arriving now is not aimed at
        // the job of an earlier submission. The location stays, because BuildJobReference reads
        // it.
        PublishJob(io_context, record, std::string(), record.location);

        KJobsInsertRequest request(m_log, m_settings->m_catalog);
        KJobsInsertRequestBody& body = request.GetRequestBody();
        BuildJobReference(io_context, body);
        BuildJobConfiguration(io_context, body);

        auto response = std::make_shared<KJobsInsertResponse>(m_log, request);
        // A cancel that came while the body was being built found no job id to send to the
        // service, so it has to be noticed here, before the job exists.
        ThrowIfCancelled(io_context);
        Submit(request, *response, io_context);
        // Must come before polling: from here on a cancel has a job to name.
        PublishJob(io_context, record, response->GetJobId(), response->GetLocation());
        record.hasChildJobs = response->IsScript();
        // Once a session id is stored, MustCreateSession turns false and later jobs carry the id
        // among their query properties instead.
        StoreSession(response->GetSessionId());
        return response;
    }

    void KJobsInsertClient::BuildJobReference(const KQueryContext& in_context, KJobsInsertRequestBody& io_body)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BuildJobReference", "unused");
        // The driver picks the id itself, which lets Submit read the job back when its answer was
        // lost. Each call makes a new one, so a second submission does not collide with the failed
        // first.
        std::string jobId;
        CreateUuidWithoutDashes(jobId);
        Support::AutoPtr<KJobReference> reference(new KJobReference());
        reference->SetProjectId(m_settings->m_catalog).SetJobId(jobId);
        // A location already known for the record wins. The configured session location counts
        // only for the job that creates the session; otherwise none is sent.
        const std::string& location = in_context.current->location;
        if (!location.empty())
        {
            reference->SetLocation(location);
        }
        else if (MustCreateSession() && !m_settings->m_sessionLocation.empty())
        {
            reference->SetLocation(m_settings->m_sessionLocation);
        }
        io_body.SetJobReference(std::move(reference));
    }

    void KJobsInsertClient::BuildJobConfiguration(KQueryContext& io_context, KJobsInsertRequestBody& io_body)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BuildJobConfiguration", "unused");
        Support::AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
        // The phase in the context alone makes this a dry run; ExecuteDryRun does not set it, so
        // its caller must have.
        configuration->SetDryRun(io_context.preparePhase);
        Support::AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
        query->SetQuery(io_context.query)
            .SetUseQueryCache(io_context.useQueryCache)
            .SetUseLegacySql(io_context.useLegacySql)
            .SetCreateSession(MustCreateSession());
        if (!io_context.defaultDataset.empty())
        {
            query->SetDefaultDataset(Support::AutoPtr<KDatasetReference>(
                new KDatasetReference(m_settings->m_catalog, io_context.defaultDataset)));
        }
        if (AreLargeResultsAllowed(io_context))
        {
            BuildDestinationTableConfig(io_context, *query);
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
        // The prepare phase enters here even when the statement is not known to have parameters,
        // since the dry run is what learns them; only the mode is written then. An execution adds
        // the values.
        if (!io_context.useLegacySql && (io_context.parameterized || io_context.preparePhase))
        {
            BuildQueryParametersConfig(io_context, *query);
        }
        configuration->SetQuery(std::move(query));
        io_body.SetConfiguration(std::move(configuration));
    }

    void KJobsInsertClient::BuildDestinationTableConfig(KQueryContext& io_context, KJobConfigurationQuery& io_query)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BuildDestinationTableConfig", "unused");
        io_query.SetAllowLargeResults(AreLargeResultsAllowed(io_context));
        // A table that already has this name has its contents replaced rather than appended to.
        io_query.SetWriteDisposition("WRITE_TRUNCATE");
        const std::time_t now = std::time(nullptr);
        // localtime_r fills this local struct, whereas localtime would share one static buffer
        // between threads.
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32] = {};
        const std::size_t length = std::strftime(stamp, sizeof(stamp), "%d_%m_%Y_%H_%M_%S_", &local);
        // At 14:07:09 on 5 March 2024 with the counter at 2, the name is "05_03_2024_14_07_09_3".
        // The stamp takes 20 characters, well within the buffer. A second submission gets a new
        // name, which replaces the first in the context.
        io_context.tempTableId = std::string(stamp, length) + std::to_string(++s_tableSerial);
        Support::AutoPtr<KTableReference> table(new KTableReference());
        table->SetProjectId(m_settings->m_catalog)
            .SetDatasetId(m_settings->m_largeResultsDatasetId)
            .SetTableId(io_context.tempTableId);
        io_query.SetDestinationTable(std::move(table));
    }

    void KJobsInsertClient::CreateDatasetForLargeResults(const KQueryContext& in_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CreateDatasetForLargeResults", "unused");
        KDatasetsInsertRequest request(m_log, m_settings->m_catalog);
        // Negative values are raised to 0 before the cast; -1 would otherwise become 4294967295
        // milliseconds.
        request.GetRequestBody()
            .SetDefaultTableExpirationMs(static_cast<std::uint32_t>(std::max(0, in_context.tempTableExpiration)))
            .SetDatasetReference(Support::AutoPtr<KDatasetReference>(
                new KDatasetReference(m_settings->m_catalog, m_settings->m_largeResultsDatasetId)));
        KHTTPResponse response(m_log, request);
        m_clientManager->ExecuteRetriable(request, response);
        // Success is judged by the answer itself: without a readable dataset id the creation
        // counts as failed and the job is not submitted again.
        std::string datasetId;
        if (response.HasParseError() || !KJson::ExtractString(response.GetDocument(), "datasetReference", "datasetId", datasetId))
        {
            DROVO_THROW(Support::MakeError(KMessage::JSONExtractNoDatasetId));
        }
        DEBUG_LOG(m_log, NS, CLASS, "CreateDatasetForLargeResults", "Dataset %s was created.", datasetId.c_str());
    }

    KResponsePtr KJobsInsertClient::ExecuteDryRun(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteDryRun", "unused");
        std::shared_ptr<KJobsInsertResponse> response;
        try
        {
            response = DoJobsInsertRequest(io_context);
        }
        catch (const KevraApiExceptions::KLargeResultsDatasetNotFoundException&)
        {
            // Without a destination table in the job, creating the dataset would not help, so the
            // original exception goes on unchanged.
            if (!AreLargeResultsAllowed(io_context))
            {
                throw;
            }
            CreateDatasetForLargeResults(io_context);
            // Runs outside the try block, so a dataset still missing now reaches the caller
            // instead of starting another round.
            response = DoJobsInsertRequest(io_context);
        }
        InitializeMetadata(io_context, response->GetDocument());
        return response;
    }

    KResponsePtr KJobsInsertClient::ExecuteQuery(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteQuery", "unused");
        KResponsePtr response;
        try
        {
            DoJobsInsertRequest(io_context);
            // Polling belongs inside the try block as well, because the missing dataset may be
            // reported only once the job runs.
            response = PollJob(io_context);
        }
        catch (const KevraApiExceptions::KLargeResultsDatasetNotFoundException&)
        {
            if (!AreLargeResultsAllowed(io_context))
            {
                throw;
            }
            CreateDatasetForLargeResults(io_context);
            DoJobsInsertRequest(io_context);
            response = PollJob(io_context);
        }

        KStatementInfo& main = io_context.main;
        // The submission set this flag on the current record, so the main record must have been
        // current when ExecuteQuery was called.
        if (!main.hasChildJobs)
        {
            io_context.MakeMainCurrent();
            return FinalizeExecute(io_context, std::move(response));
        }
        // The script's own page is dropped; what the caller gets comes from a child.
        response.reset();
        GetChildJobs(io_context);
        if (main.children.empty())
        {
            // Nothing of the script yields a result of its own: it reads as one statement
            // without a count.
            KStatementInfo parent;
            parent.isScript = true;
            parent.isRowCount = true;
            main.children.push_back(std::move(parent));
        }
        io_context.MakeChildCurrent(0);
        response = FinalizeExecute(io_context, KResponsePtr());
        // The flag is read after each child is finalized. With skip set on the first two of three
        // children, the cursor goes 0, 1, 2 and stops; if all are to be skipped, the last one
        // stays current. The size check keeps the index in range.
        while (io_context.current->skip && (*io_context.childCursor + 1 < main.children.size()))
        {
            io_context.MakeChildCurrent(*io_context.childCursor + 1);
            response = FinalizeExecute(io_context, KResponsePtr());
        }
        return response;
    }

    void KJobsInsertClient::GetChildJobs(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetChildJobs", "unused");
        KStatementInfo& main = io_context.main;
        // Collected locally and handed to the main record after the last page, so an exception
        // midway leaves its children as they were.
        std::vector<KStatementInfo> children;
        std::string pageToken;
        do
        {
            KJobsListRequest request(m_log, m_settings->m_catalog);
            request.AddQueryParameter("parentJobId", main.jobId);
            request.AddQueryParameter("projection", "full");
            // Limits the jobs in one page, not their total; with 0 the service picks the page
            // size.
            if (0 != m_settings->m_rowsFetchedPerBlock)
            {
                request.AddQueryParameter("maxResults", std::to_string(m_settings->m_rowsFetchedPerBlock));
            }
            if (!pageToken.empty())
            {
                request.AddQueryParameter("pageToken", pageToken);
            }
            KJobsListResponse response(m_log, request);
            if (!m_clientManager->ExecuteRetriable(request, response))
            {
                // Does not return, so the records below are taken only from a request that was
                // answered.
                ThrowNoAnswer(response);
            }
            std::vector<KJobResultInfo> page = response.TakeRecords();
            std::vector<KStatementInfo> records;
            records.reserve(page.size() + children.size());
            for (KJobResultInfo& job : page)
            {
                records.push_back(ToStatementInfo(std::move(job)));
            }
            // Each later page goes in front of those before it, while the order within a page is
            // kept: pages [c, d] and then [a, b] end as [a, b, c, d]. ExecuteQuery starts at index
            // 0, so this order decides which result comes first.
            for (KStatementInfo& earlier : children)
            {
                records.push_back(std::move(earlier));
            }
            children = std::move(records);
            pageToken = response.GetNextPageToken();
        } while (!pageToken.empty());
        main.children = std::move(children);
        // With no children the cursor is left alone, and ExecuteQuery puts in a placeholder
        // record.
        if (!main.children.empty())
        {
            io_context.childCursor = 0;
        }
    }
}
