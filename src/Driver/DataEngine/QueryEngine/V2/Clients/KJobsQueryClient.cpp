#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsQueryClient.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/Utils/DriverUtils.h"

namespace Drovo::Kevra::QueryEngine::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KJobsQueryClient";
        constexpr std::uint64_t REQUEST_WAIT_MS = 10000;
        // How long the service recognises a requestId after the first request carrying it: a
        // repeat within the window answers the job the first one made, a later one runs the
        // statement again.
        constexpr std::int64_t REQUEST_ID_WINDOW_MS = 15 * 60 * 1000;

        using namespace CorvalynApi::V3;
    }

    KJobsQueryClient::KJobsQueryClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                                       KSessionState* in_sessionState,
                                       Support::SharedRef<KClientManager> in_clientManager)
        : KAbstractQueryClient(in_log, in_settings, in_sessionState, std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KJobsQueryClient::~KJobsQueryClient() = default;

    std::shared_ptr<KJobsQueryResponse> KJobsQueryClient::DoJobsQueryRequest(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DoJobsQueryRequest", "unused");
        KStatementInfo& record = *io_context.current;
        // A new job: nothing of the previous one may be read or cancelled from now on.
        PublishJob(io_context, record, std::string(), record.location);

        KJobsQueryRequest request(m_log, m_settings->m_catalog);
        const bool createSession = MustCreateSession();
        KJobsQueryRequestBody& body = request.GetRequestBody();
        body.SetQuery(io_context.query)
            .SetDryRun(io_context.preparePhase)
            .SetMaxResults(static_cast<std::uint64_t>(std::max(0, io_context.rowsPerBlock)))
            .SetUseLegacySql(io_context.useLegacySql)
            .SetTimeoutMs(static_cast<std::uint64_t>(KApiClient::ServiceWaitMs(m_settings->m_timeoutMs, REQUEST_WAIT_MS)));
        if (!io_context.preparePhase)
        {
            // One id per execution, kept by every re-send of this request: a re-send after an
            // answer that was lost or spoiled can then never run the statement a second time.
            body.SetRequestId(CreateUuid());
        }
        body.SetUseQueryCache(io_context.useQueryCache)
            .SetCreateSession(createSession);
        std::string location = record.location;
        if (MustCreateSession() && !m_settings->m_sessionLocation.empty())
        {
            location = m_settings->m_sessionLocation;
        }
        if (!location.empty())
        {
            body.SetLocation(location);
        }
        if (!io_context.defaultDataset.empty())
        {
            body.SetDefaultDataset(
                Support::AutoPtr<KDatasetReference>(new KDatasetReference(m_settings->m_catalog, io_context.defaultDataset)));
        }
        if (HasQueryProperties())
        {
            BuildQueryPropertiesConfig(body);
        }
        if (!io_context.useLegacySql && (io_context.parameterized || io_context.preparePhase))
        {
            BuildQueryParametersConfig(io_context, body);
        }

        auto response = std::make_shared<KJobsQueryResponse>(m_log, request);
        WatchForLargeResult(io_context, *response);
        ThrowIfCancelled(io_context);
        if (!request.GetRequestBody().GetRequestId().empty())
        {
            // Every re-send, by the retry loop or after a lost answer, must reach the service
            // while it still knows the id; later, a statement that may change data is not sent
            // again and reports that it may have run.
            const std::int64_t firstSendMs = NowMs();
            request.SetResendCheck(
                [this, &io_context, firstSendMs](const std::string& in_lastFailure)
                {
                    if (NowMs() - firstSendMs < REQUEST_ID_WINDOW_MS)
                    {
                        return;
                    }
                    RaiseIfStatementMayHaveRun(
                        io_context,
                        Support::drovo_wstring(in_lastFailure +
                                               " The request was not sent again: 15 minutes have passed since it was "
                                               "first sent, and the service would no longer recognise the repeat."));
                });
        }
        try
        {
            Submit(request, *response);
        }
        catch (const Support::ErrorException& e)
        {
            RaiseIfAnswerTimedOut(io_context, e);
            if (!IsConnectionLost(e) || request.GetRequestBody().GetRequestId().empty())
            {
                throw;
            }
            // The answer was lost, not necessarily the statement: the service answers a re-send
            // of the same request id with the job the first one made.
            DEBUG_LOG(m_log, NS, CLASS, "DoJobsQueryRequest", "The answer was lost; sending the request again.");
            ThrowIfCancelled(io_context);
            const std::vector<Support::drovo_wstring>& texts = e.GetParameterTexts();
            request.CheckResend((texts.empty() ? e.GetMessageKeyOrText() : texts.front()).GetAsUTF8());
            response = std::make_shared<KJobsQueryResponse>(m_log, request);
            WatchForLargeResult(io_context, *response);
            try
            {
                Submit(request, *response);
            }
            catch (const Support::ErrorException& again)
            {
                RaiseIfAnswerTimedOut(io_context, again);
                if (IsConnectionLost(again))
                {
                    RaiseIfStatementMayHaveRun(io_context, again);
                }
                throw;
            }
        }
        PublishJob(io_context, record, response->GetJobId(), response->GetLocation());
        record.hasChildJobs = false;
        StoreSession(response->GetSessionId());
        return response;
    }

    KResponsePtr KJobsQueryClient::ExecuteDryRun(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteDryRun", "unused");
        std::shared_ptr<KJobsQueryResponse> response = DoJobsQueryRequest(io_context);
        InitializeMetadata(io_context, response->GetDocument());
        return response;
    }

    KResponsePtr KJobsQueryClient::ExecuteQuery(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteQuery", "unused");
        KResponsePtr page = DoJobsQueryRequest(io_context);
        if (!static_cast<KJobsQueryResponse&>(*page).IsJobComplete())
        {
            page = PollJob(io_context);
        }
        io_context.MakeMainCurrent();
        return FinalizeExecute(io_context, std::move(page));
    }
}
