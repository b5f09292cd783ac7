/*
 * Carries a statement's job from its submission to the point where its rows can be read. Submit
 * sends the job and, when the outcome is unclear, reads it back by its id; PollJob repeats a
 * results request until the job is complete or the time runs out; FinalizeExecute obtains the
 * first page, chooses between REST pages and the storage read API, and fills in the metadata. The
 * state of the statement travels in the KQueryContext, whose current record must be set
 * beforehand. CancelQuery works on the same context from another thread, with jobLock guarding the
 * published job. PublishJob must precede PollJob, which takes the job id from the record.
 */
#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

#include "DSI/Client/OperationCanceledException.h"
#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"
#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGet.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Step/StepUtilities.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <chrono>
#include <exception>

namespace Drovo::Kevra::QueryEngine::V2
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KAbstractQueryClient";
        // How long the service itself waits for the job in each poll.
        constexpr std::int64_t POLL_WAIT_MS = 10000;

        using namespace CorvalynApi::V3;

        // Accepts only text that is a number from end to end and fits 64 bits: "42" gives 42,
        // while "42x" (parsing stops before the end), an empty text and "9223372036854775808" (one
        // above the maximum) all raise the parsing error that names in_what.
        std::int64_t ParseCount(const std::string& in_text, const char* in_what)
        {
            std::int64_t value = 0;
            const char* const end = in_text.data() + in_text.size();
            const auto [stop, error] = std::from_chars(in_text.data(), end, value);
            if ((std::errc() != error) || (stop != end))
            {
                DROVO_THROW(V1::KJSONParsingFailedGeneralException(in_what));
            }
            return value;
        }

        // Writes the value again without the white space of the received text: {"rows": []}
        // becomes {"rows":[]}.
        std::string CompactJson(const KJsonValue& in_value)
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>
                writer(buffer);
            in_value.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }
    }

    // The log, the settings and the session state are held as plain pointers, so they must outlive
    // the client; the client manager is held through a shared reference.
    KAbstractQueryClient::KAbstractQueryClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                                               KSessionState* in_sessionState,
                                               Support::SharedRef<KClientManager> in_clientManager)
        : m_log(in_log), m_settings(in_settings), m_sessionState(in_sessionState),
          m_clientManager(std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KAbstractQueryClient::~KAbstractQueryClient() = default;

    // Makes the job known to CancelQuery. The record is written without the lock, but the
    // context's copy needs it, because a cancel may read the id and the location from another
    // thread and must see both of the same job.
    void KAbstractQueryClient::PublishJob(KQueryContext& io_context, KStatementInfo& io_record,
                                          const std::string& in_jobId, const std::string& in_location)
    {
        io_record.jobId = in_jobId;
        io_record.location = in_location;
        std::lock_guard<std::mutex> lock(io_context.jobLock);
        io_context.runningJobId = in_jobId;
        io_context.runningLocation = in_location;
    }

    // Turns the cancel flag into an exception on the statement's own thread; CancelQuery itself
    // only sets the flag and wakes the waiter.
    void KAbstractQueryClient::ThrowIfCancelled(const KQueryContext& in_context)
    {
        if (in_context.cancelled.load())
        {
            DROVO_THROW(DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
        }
    }

    // Never returns. The service's own message is preferred; without one the text falls back to
    // the status, for instance "HTTP status 502".
    void KAbstractQueryClient::ThrowNoAnswer(const KHTTPResponse& in_response)
    {
        std::string message = in_response.GetApiError().GetMessage();
        if (message.empty())
        {
            message = "HTTP status " + std::to_string(in_response.GetStatusCode());
        }
        DROVO_THROW(Support::MakeError(KMessage::EmptyJobResponse, {Support::drovo_wstring::CreateFromUTF8(message)}));
    }

    void KAbstractQueryClient::RequireAnswer(bool in_answered, const KHTTPResponse& in_response)
    {
        // The order matters: the document is looked at only if there was an answer that parsed,
        // and its members are counted only once it is known to be an object. An empty object
        // counts as no answer too.
        if (!in_answered || in_response.HasParseError() || !in_response.GetDocument().IsObject() ||
            (0 == in_response.GetDocument().MemberCount()))
        {
            ThrowNoAnswer(in_response);
        }
    }

    void KAbstractQueryClient::Submit(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        io_request.FollowCancelFlag(m_followedCancel);
        RequireAnswer(m_clientManager->ExecuteRetriable(io_request, io_response), io_response);
    }

    // True only when the request may have reached the service although its answer was lost, which
    // is the case where reading the job back makes sense.
    bool KAbstractQueryClient::IsConnectionLost(const Support::ErrorException& in_error)
    {
        // A peer that could not be reached was sent nothing.
        return (Support::DIAG_COMM_LINK_FAILURE == in_error.GetDiagState()) &&
               (nullptr == dynamic_cast<const KevraApiExceptions::KPeerUnreachableException*>(&in_error));
    }

    // Replaces a time-out by an error saying that the statement may have run, but only for DML,
    // DDL and scripts outside the prepare phase. In every other case it returns normally, so the
    // caller must raise the first error itself: a timed-out SELECT keeps its plain time-out, a
    // timed-out UPDATE gets the new error.
    void KAbstractQueryClient::RaiseIfTimedOutStatementMayHaveRun(const KQueryContext& in_context,
                                                                  const Support::ErrorException& in_timeOut)
    {
        const KStatementInfo& record = *in_context.current;
        if ((Support::DIAG_TIMEOUT_EXPIRED != in_timeOut.GetDiagState()) || in_context.preparePhase ||
            !(record.isDML || record.isDDL || record.isScript))
        {
            return;
        }
        // The new message quotes the first parameter of the old error, or its key or text when it
        // has no parameters.
        const std::vector<Support::drovo_wstring>& texts = in_timeOut.GetParameterTexts();
        DROVO_THROW(Support::MakeError(KMessage::StatementMayHaveRunTimeout,
                                       {texts.empty() ? in_timeOut.GetMessageKeyOrText() : texts.front()}));
    }

    // Restricts the check to time-outs that struck while waiting for an answer; another error
    // returns to the caller untouched.
    void KAbstractQueryClient::RaiseIfAnswerTimedOut(const KQueryContext& in_context,
                                                     const Support::ErrorException& in_error)
    {
        if (nullptr != dynamic_cast<const KevraApiExceptions::KAnswerTimedOutException*>(&in_error))
        {
            RaiseIfTimedOutStatementMayHaveRun(in_context, in_error);
        }
    }

    // Only picks the text that describes the lost connection; the overload below decides whether
    // to raise.
    void KAbstractQueryClient::RaiseIfStatementMayHaveRun(const KQueryContext& in_context,
                                                          const Support::ErrorException& in_lost)
    {
        const std::vector<Support::drovo_wstring>& texts = in_lost.GetParameterTexts();
        RaiseIfStatementMayHaveRun(in_context, texts.empty() ? in_lost.GetMessageKeyOrText() : texts.front());
    }

    // Like the time-out variant, it returns normally for a statement that changes nothing or is
    // only being prepared, and the caller then has to raise its own error.
    void KAbstractQueryClient::RaiseIfStatementMayHaveRun(const KQueryContext& in_context,
                                                          const Support::drovo_wstring& in_lost)
    {
        const KStatementInfo& record = *in_context.current;
        if (in_context.preparePhase || !(record.isDML || record.isDDL || record.isScript))
        {
            return;
        }
        DROVO_THROW(Support::MakeError(KMessage::StatementMayHaveRun, {in_lost}));
    }

    // Sends the insert so that a lost answer does not lead to a second run of the statement. A
    // usable answer returns directly. When the response says that the job was created earlier, or
    // the connection was lost, the job is fetched by the id sent with the request and its document
    // takes the place of the insert's answer.
    void KAbstractQueryClient::Submit(KJobsInsertRequest& io_request, KJobsInsertResponse& io_response,
                                      const KQueryContext& in_context)
    {
        io_request.FollowCancelFlag(m_followedCancel);
        try
        {
            const bool answered = m_clientManager->ExecuteRetriable(io_request, io_response);
            if (!io_response.WasCreatedEarlier())
            {
                RequireAnswer(answered, io_response);
                return;
            }
        }
        catch (const Support::ErrorException& e)
        {
            // A dry run changes no data and leaves no job to ask for, so its error is passed on as
            // it is.
            if (io_request.GetRequestBody().GetConfiguration().IsDryRun())
            {
                throw;
            }
            // Has to come before the connection check, whose rethrow would otherwise let a
            // timed-out data change end as a plain time-out.
            RaiseIfAnswerTimedOut(in_context, e);
            if (!IsConnectionLost(e))
            {
                throw;
            }
            // The job id is ours: whether the job was made can be asked instead of guessed.
            const std::exception_ptr lost = std::current_exception();
            // Inside the inner handler a bare throw would raise the failure of the read-back. The
            // pointer saved above lets the first error, the lost connection, be raised instead
            // when the statement cannot have changed anything.
            try
            {
                ReadBackJob(io_request.GetRequestBody().GetJobReference(), io_response);
            }
            catch (const Support::ErrorException&)
            {
                RaiseIfStatementMayHaveRun(in_context, e);
                std::rethrow_exception(lost);
            }
            return;
        }
        // Reached only when the job was created earlier. It lies outside the try block, so a
        // failure of this read-back goes to the caller unchanged.
        ReadBackJob(io_request.GetRequestBody().GetJobReference(), io_response);
    }

    // Asks for the job with the location of its reference, if there is one, and lets io_response
    // adopt the document. The call goes to the general Submit overload, which does not read jobs
    // back, so this cannot recurse.
    void KAbstractQueryClient::ReadBackJob(const KJobReference& in_reference, KJobsInsertResponse& io_response)
    {
        DEBUG_LOG(m_log, NS, CLASS, "ReadBackJob", "Reading back job %s.", in_reference.GetJobId().c_str());
        KJobsGetRequest request(m_log, m_settings->m_catalog, in_reference.GetJobId());
        if (!in_reference.GetLocation().empty())
        {
            request.SetLocation(in_reference.GetLocation());
        }
        KHTTPResponse job(m_log, request);
        Submit(request, job);
        io_response.AdoptJob(job.GetDocument());
    }

    // Stops the statement locally first and then asks the service to cancel the job. The id and
    // location are copied under jobLock, and the network call runs without it, so a slow service
    // does not block PublishJob or the waiting poll.
    void KAbstractQueryClient::CancelQuery(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CancelQuery", "unused");
        std::string jobId;
        std::string location;
        {
            // The flag first: the statement's call stops waiting and its transfers stop, even when
            // the service no longer answers the cancel below.
            std::lock_guard<std::mutex> lock(io_context.jobLock);
            // Set while jobLock is held because WaitBetweenPolls tests the flag under the same
            // lock: otherwise the notification could fall between its test and its sleep and be
            // missed, and the pause would run to its full length.
            io_context.cancelled.store(true);
            jobId = io_context.runningJobId;
            location = io_context.runningLocation;
        }
        io_context.cancelWake.notify_all();
        io_context.cancelHooks.RunAll();
        // No id means that no job has been published yet, so there is nothing to name to the
        // service and the flag alone has to stop the statement.
        if (!jobId.empty())
        {
            DEBUG_LOG(m_log, NS, CLASS, "CancelQuery", "Cancelling job: %s.", jobId.c_str());
            KJobsCancelRequest request(m_log, m_settings->m_catalog, jobId);
            if (!location.empty())
            {
                request.SetLocation(location);
            }
            KHTTPResponse response(m_log, request);
            // Unlike the statement's own requests, this one is not given a cancel flag to follow,
            // so the cancel does not stop its own call. The result is not checked; the answer is
            // only logged.
            m_clientManager->ExecuteRetriable(request, response);
            DEBUG_LOG(m_log, NS, CLASS, "CancelQuery", "Cancel response: %s", response.GetBodyText().c_str());
        }
    }

    // Pauses for at most in_delayMs and ends early on a cancel. The predicate makes a flag that is
    // already set return at once and a spurious wake-up go on waiting. A sleep function set in
    // m_pacing replaces the wait entirely; a cancel is then noticed only when the function
    // returns.
    void KAbstractQueryClient::WaitBetweenPolls(KQueryContext& io_context, std::int64_t in_delayMs) const
    {
        if (m_pacing.m_sleepMs)
        {
            m_pacing.m_sleepMs(in_delayMs);
            return;
        }
        std::unique_lock<std::mutex> lock(io_context.jobLock);
        io_context.cancelWake.wait_for(lock, std::chrono::milliseconds(in_delayMs),
                                       [&io_context] { return io_context.cancelled.load(); });
    }

    // Asks for the first results page until the service reports the job complete, so the last poll
    // already brings the page that FinalizeExecute works on. It ends in one of three ways: the
    // complete response, a cancel, or an error, which includes the time-out.
    std::shared_ptr<KJobsGetQueryResultsResponse> KAbstractQueryClient::PollJob(KQueryContext& io_context)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PollJob", "unused");
        const KStatementInfo& record = *io_context.current;
        KJobsGetQueryResultsRequest request(m_settings->m_catalog, record.jobId, m_log);
        // The negative case is cut off before the cast: -1 would otherwise become
        // 18446744073709551615 rows.
        request.SetMaxResults(static_cast<std::uint64_t>(std::max(0, io_context.rowsPerBlock)));
        request.SetTimeoutMs(KApiClient::ServiceWaitMs(m_settings->m_timeoutMs, POLL_WAIT_MS));
        request.FollowCancelFlag(m_followedCancel);
        if (!record.location.empty())
        {
            request.SetLocation(record.location);
        }
        auto response = std::make_shared<KJobsGetQueryResultsResponse>(m_log, request);
        WatchForLargeResult(io_context, *response);

        const std::unique_ptr<KExponentialBackoff> backoff = CreateExponentialBackoff(m_log, m_pacing.m_backoffSource);
        backoff->Start();
        // This limit covers the whole loop, whereas POLL_WAIT_MS concerns the wait within a single
        // request.
        backoff->m_timeoutMs = io_context.timeoutMs;
        try
        {
            while (true)
            {
                // Checked at the top of each round, because a cancel ends the pause below early
                // without raising anything; this turns it into an exception before another request
                // is sent.
                ThrowIfCancelled(io_context);
                if (!m_clientManager->ExecuteRetriable(request, *response))
                {
                    ThrowNoAnswer(*response);
                }
                DEBUG_LOG(m_log, NS, CLASS, "PollJob", "Job state: %s.", response->GetJobState().ToString().c_str());
                if (response->IsJobComplete())
                {
                    return response;
                }
                // The job runs and a cancel now reaches it: a test host's point to cancel from.
                Support::StepUtilities::RecordStep("JobRunning_PollJob");
                const std::int64_t delay = backoff->NextDelay();
                // Thrown inside the try block on purpose, so that the handler below can replace it
                // for a statement that may still change data.
                if ((delay < 0) || backoff->IsTimedOut())
                {
                    DROVO_THROW(KOperationTimedOutException("Timed out polling the job."));
                }
                // The last pause ends at the time-out: one more poll, then the time-out is reported.
                WaitBetweenPolls(io_context, backoff->ClipToTimeLeft(delay));
            }
        }
        catch (const Support::ErrorException& e)
        {
            // The job exists and runs on: a data change that timed out here may yet be done.
            RaiseIfTimedOutStatementMayHaveRun(io_context, e);
            throw;
        }
    }

    // Decides whether the rows are read through the storage read API (true) or REST pages (false).
    // in_pageRows is the number of rows in the first page when they were kept as text and so are
    // missing from the document; a negative value means that the document's own array is counted.
    bool KAbstractQueryClient::DecideHighThroughput(const KQueryContext& in_context, const KJsonValue& in_page,
                                                    std::int64_t in_pageRows) const
    {
        if (m_settings->m_sslSettings.m_useSystemTrustStore)
        {
            TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "Using System Trust Store. Disabling HTAPI.");
            return false;
        }
        const KJsonValue* totalRows = in_page.IsObject() ? JsonMembers::Find(in_page, "totalRows") : nullptr;
        if (nullptr == totalRows)
        {
            TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "Total rows not reported in response. Disabling HTAPI.");
            return false;
        }
        const KJsonValue* rows = JsonMembers::Find(in_page, "rows");
        if ((nullptr == rows) || !rows->IsArray())
        {
            TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "No rows present in response. Disabling HTAPI.");
            return false;
        }
        // A missing total only rules out the storage road, but a total of the wrong type means a
        // malformed answer and is raised.
        if (!totalRows->IsString())
        {
            DROVO_THROW(V1::KJSONParsingFailedGeneralException("totalRows"));
        }
        const std::uint64_t total =
            static_cast<std::uint64_t>(ParseCount(std::string(totalRows->GetString(), totalRows->GetStringLength()),
                                                  "totalRows"));
        const std::uint64_t inPage = (in_pageRows >= 0) ? static_cast<std::uint64_t>(in_pageRows) : rows->Size();
        // The page already holds the whole result, so a second road would have nothing left to
        // read.
        if (inPage == total)
        {
            TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "No additional pages to fetch. Not activating HTAPI.");
            return false;
        }
        // With 10000 rows in the page and a threshold of 10, a total of 100000 stays on REST
        // pages, since 100000 >= 100000, while a total of 100001 goes on to the storage road.
        if (inPage * m_settings->m_htapiActivationThreshold >= total)
        {
            TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute",
                      "Fewer data pages than required for enabling HTAPI: %u (rows in first page) * %u "
                      "(HTAPI_MinResultsSize) >= %u (total rows).",
                      static_cast<unsigned>(inPage), static_cast<unsigned>(m_settings->m_htapiActivationThreshold),
                      static_cast<unsigned>(total));
            return false;
        }
        // Comes after the size checks because the question put to the process below may have to
        // wait for a helper, which a small result should not pay for.
        if (StorageRoadAllowed(*in_context.current))
        {
            // The room for the road's threads is judged once a result, at its first fetch, right
            // before anything of gRPC is made for it (the storage read module): the room the
            // application leaves can go between the execute and that fetch, and a judgement here
            // would only be made again there. Where it finds none, the result reads REST pages from
            // its first row, with one WARNING (KResultSet).
            // In a child of fork, the start of the helper that serves it is waited for within the
            // statement's time-out and its cancel.
            const HighThroughputAPI::StorageReadAnswer answer = HighThroughputAPI::StorageReadServesThisProcess(
                static_cast<std::uint32_t>(std::max(0, in_context.timeoutMs)), &in_context.cancelled);
            // Only RestPages leaves the switch and falls back with a warning. A cancel or a
            // time-out met while waiting ends the statement, since carrying on over REST would
            // ignore both.
            switch (answer.m_road)
            {
                case HighThroughputAPI::StorageReadRoad::Storage:
                    return true;
                case HighThroughputAPI::StorageReadRoad::Cancelled:
                    DROVO_THROW(
                        DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
                case HighThroughputAPI::StorageReadRoad::TimedOut:
                    DROVO_THROW(KOperationTimedOutException(answer.m_why.c_str()));
                case HighThroughputAPI::StorageReadRoad::RestPages:
                    break;
            }
            WARNING_LOG(m_log, NS, CLASS, "FinalizeExecute",
                        "This process is a child of fork of a process that used gRPC, which a child cannot use, "
                        "and no storage read helper can serve it (%s): the result is read over REST pages instead "
                        "of the storage read API.",
                        answer.m_why.c_str());
            return false;
        }
        TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "Using large results, but EnableHTAPI=0 in connection properties.");
        return false;
    }

    // False in a single case: a plain query that uses large results while m_enableHtapi is off.
    // Scripts, DDL and DML pass whatever the settings say, and so does a query without large
    // results.
    bool KAbstractQueryClient::StorageRoadAllowed(const KStatementInfo& in_record) const
    {
        return in_record.isScript || in_record.isDDL || in_record.isDML || !V1::UsesLargeResults(*m_settings) ||
               m_settings->m_enableHtapi;
    }

    // The callback keeps this client and the context by reference, so both must outlive the
    // transfers of io_page.
    void KAbstractQueryClient::WatchForLargeResult(KQueryContext& io_context, KHTTPResponse& io_page)
    {
        io_page.WatchTotalRows([this, &io_context](std::uint64_t in_totalRows)
                               { StartStorageEarly(io_context, in_totalRows); });
    }

    void KAbstractQueryClient::StartStorageEarly(KQueryContext& io_context, std::uint64_t in_totalRows)
    {
        const KStatementInfo& record = *io_context.current;
        // A client that was already started ends the matter here, so repeated reports of the total
        // start no second one. Without a positive rowsPerBlock the page has no known upper limit
        // and the estimate below cannot be made.
        if (io_context.storageClientEarly || record.isRowCount || io_context.preparePhase ||
            m_settings->m_sslSettings.m_useSystemTrustStore || !StorageRoadAllowed(record) ||
            (HighThroughputAPI::StorageReadRoad::Storage !=
             HighThroughputAPI::StorageReadServesThisProcess(0, nullptr, true).m_road) ||
            (io_context.rowsPerBlock <= 0))
        {
            return;
        }
        // The page holds at most rowsPerBlock rows; the REST road stays only when the page holds
        // them all, or when its rows times the threshold reach the total.
        const auto pageRows = static_cast<unsigned __int128>(io_context.rowsPerBlock);
        // With rowsPerBlock 10000 and a threshold of 10, a total of 50000 starts nothing (100000
        // >= 50000), but 200000 does. The real page can only hold fewer rows than assumed, which
        // makes the later decision lean further towards the storage road. The 128-bit product
        // cannot wrap.
        if ((pageRows >= in_totalRows) || (pageRows * m_settings->m_htapiActivationThreshold >= in_totalRows))
        {
            return;
        }
        // What starts ahead (the client, its trusted certificates read, the module loaded) makes
        // nothing of gRPC: that waits for the first fetch's judgement of the room for its threads.
        DEBUG_LOG(m_log, NS, CLASS, "StartStorageEarly",
                  "%llu total rows: the storage read client is started while the first page arrives.",
                  static_cast<unsigned long long>(in_totalRows));
        io_context.storageClientEarly = StartStorageClient();
    }

    // Takes the response of the completed job, or null when the first page has yet to be fetched,
    // and returns the response the result is based on. Along the way it records the chosen road,
    // keeps the page's text for REST reading and fills in the columns.
    KResponsePtr KAbstractQueryClient::FinalizeExecute(KQueryContext& io_context, KResponsePtr in_response)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FinalizeExecute", "unused");
        KStatementInfo& record = *io_context.current;
        // A statement that yields only a row count needs neither a page nor columns. The cast
        // gives null for a missing response or one without DML data, and GetNumDmlRowsAffected
        // then asks the service.
        if (record.isRowCount)
        {
            record.rowCount = GetNumDmlRowsAffected(io_context, dynamic_cast<IHasDmlQueryMetadata*>(in_response.get()));
            return in_response;
        }
        if (!in_response)
        {
            KJobsGetQueryResultsRequest request(m_settings->m_catalog, record.jobId, m_log);
            request.SetMaxResults(static_cast<std::uint64_t>(std::max(0, io_context.rowsPerBlock)));
            if (!record.location.empty())
            {
                request.SetLocation(record.location);
            }
            request.FollowCancelFlag(m_followedCancel);
            auto page = std::make_shared<KJobsGetQueryResultsResponse>(m_log, request);
            WatchForLargeResult(io_context, *page);
            if (!m_clientManager->ExecuteRetriable(request, *page))
            {
                ThrowNoAnswer(*page);
            }
            in_response = page;
        }
        const KJsonValue& page = in_response->GetDocument();
        if (!page.IsObject())
        {
            DROVO_THROW(V1::KJSONParsingFailedGeneralException("Error retrieving the first results page."));
        }
        const bool rowsAsText = in_response->KeepsRowsAsText();
        const bool highThroughput = DecideHighThroughput(io_context, page, rowsAsText ? in_response->GetRowCount() : -1);
        // Must be set before InitializeMetadata runs, which reads it to decide whether the job's
        // destination table has to be looked up.
        record.fetchWithHighThroughput = highThroughput;
        TRACE_LOG(m_log, NS, CLASS, "FinalizeExecute", "Fetch with HTAPI: %s", highThroughput ? "true" : "false");
        // A client started early is used if there is one. If that start failed, the pointer is
        // null and the next branch tries once more.
        if (highThroughput && io_context.storageClientEarly)
        {
            record.storageClient = std::move(io_context.storageClientEarly);
        }
        else if (highThroughput)
        {
            record.storageClient = StartStorageClient();
        }
        // A hint the page did not bear out (it held no rows): the client goes, the module stays.
        io_context.storageClientEarly.reset();
        if (!highThroughput)
        {
            // The answer's own text: its rows were left out of the document, for the fetcher parses
            // them once from this text.
            io_context.firstPageJson = rowsAsText ? in_response->TakeBodyText() : CompactJson(page);
        }
        InitializeMetadata(io_context, page);
        return in_response;
    }

    // Returns null when the client cannot be made, so callers must accept a record without one;
    // the statement itself does not fail because of it.
    std::unique_ptr<V1::KStorageClientAhead> KAbstractQueryClient::StartStorageClient()
    {
        try
        {
            return std::make_unique<V1::KStorageClientAhead>(m_log, *m_settings,
                                                             m_clientManager->GetCredentials().GetToken());
        }
        catch (const std::exception& e)
        {
            // Only a head start is lost: the first fetch makes the client and reports what fails.
            DEBUG_LOG(m_log, NS, CLASS, "FinalizeExecute", "The storage read client could not be made ahead: %s",
                      e.what());
            return nullptr;
        }
    }

    void KAbstractQueryClient::InitializeMetadata(KQueryContext& io_context, const KJsonValue& in_job)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeMetadata", "unused");
        const KColumnHelper helper = KColumnHelperFactory::CreateNewColumnHelper(m_log, *m_settings);
        KStatementInfo& record = *io_context.current;
        // A prepared statement has only a dry run to learn from. The target carries pointers to
        // the record's columns and to the context's parameter types and count, so these must stay
        // in place during the call, and no further request is sent.
        if (io_context.preparePhase)
        {
            KDryRunTarget target;
            target.m_isParameterizedQueryCandidate = io_context.parameterized;
            target.m_isDdl = record.isDDL;
            target.m_isDml = record.isDML;
            target.m_isScript = record.isScript;
            target.m_allowLargeResults = m_settings->m_allowLargeResults;
            target.m_largeResultsDatasetId = m_settings->m_largeResultsDatasetId;
            target.m_destinationProjectId = record.destinationTable.GetProjectId();
            target.m_destinationDatasetId = record.destinationTable.GetDatasetId();
            target.m_destinationTableId = record.destinationTable.GetTableId();
            target.m_columns = record.columns.get();
            target.m_parameterTypes = &io_context.parameterTypes;
            target.m_parameterCount = &io_context.numParams;
            helper.ExtractMetadataFromDryRun(target, in_job);
            return;
        }
        // The results page does not say which table holds the rows, but the storage road has to
        // read from that table, and a job with child jobs needs it as well. Other results keep the
        // table already in the record and save the request.
        if (record.fetchWithHighThroughput || record.hasChildJobs)
        {
            KJobsGetRequest request(m_log, m_settings->m_catalog, record.jobId);
            if (!record.location.empty())
            {
                request.SetLocation(record.location);
            }
            request.FollowCancelFlag(m_followedCancel);
            KJobsGetResponse response(m_log, request);
            if (!m_clientManager->ExecuteRetriable(request, response))
            {
                ThrowNoAnswer(response);
            }
            record.destinationTable = *response.GetDestinationTable();
            record.skip = response.IsExpressionEvaluation();
        }
        // Has to follow the lookup above, because the names of the destination table are handed to
        // the column extraction.
        helper.ExtractSchemaAsColumns(record.destinationTable.GetProjectId(), record.destinationTable.GetDatasetId(),
                                      record.destinationTable.GetTableId(), in_job, *record.columns);
        if (nullptr != m_log)
        {
            std::string bytes;
            KJson::ExtractString(in_job, "statistics", "query", "totalBytesProcessed", bytes);
            INFO_LOG(m_log, NS, CLASS, "InitializeMetadata", "Total bytes processed: %s", bytes.c_str());
        }
        if (!record.destinationTable.GetDatasetId().empty() && !record.destinationTable.GetTableId().empty())
        {
            DEBUG_LOG(m_log, NS, CLASS, "InitializeMetadata", "Table from which results will be retrieved: `%s.%s.%s`",
                      record.destinationTable.GetProjectId().c_str(), record.destinationTable.GetDatasetId().c_str(),
                      record.destinationTable.GetTableId().c_str());
        }
    }

    // Returns -1 for a statement that is not DML. Otherwise the count in the given answer is used,
    // and only if that is missing or empty is the job fetched.
    std::int64_t KAbstractQueryClient::GetNumDmlRowsAffected(KQueryContext& io_context, IHasDmlQueryMetadata* in_dml)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNumDmlRowsAffected", "unused");
        const KStatementInfo& record = *io_context.current;
        if (!record.isDML)
        {
            return -1;
        }
        if (nullptr != in_dml)
        {
            const std::string count = in_dml->GetNumDmlAffectedRows();
            if (!count.empty())
            {
                return ParseCount(count, "numDmlAffectedRows");
            }
        }
        KJobsGetRequest request(m_log, m_settings->m_catalog, record.jobId);
        if (!record.location.empty())
        {
            request.SetLocation(record.location);
        }
        request.FollowCancelFlag(m_followedCancel);
        KJobsGetResponse response(m_log, request);
        if (!m_clientManager->ExecuteRetriable(request, response))
        {
            ThrowNoAnswer(response);
        }
        // Here an empty count is no longer skipped: ParseCount rejects it, so the caller gets an
        // error rather than a made-up number.
        return ParseCount(response.GetNumDmlAffectedRows(), "numDmlAffectedRows");
    }

    // With sessions enabled, exactly one of this and IsSessionActive holds for a given state: this
    // one while no id is stored, the other once there is one. With sessions disabled both are
    // false. The lock is needed because the session state is shared with its other users.
    bool KAbstractQueryClient::MustCreateSession() const
    {
        Support::CriticalSectionLock lock(m_sessionState->m_lock);
        return m_sessionState->m_enableSession && m_sessionState->m_sessionId.empty();
    }

    bool KAbstractQueryClient::IsSessionActive() const
    {
        Support::CriticalSectionLock lock(m_sessionState->m_lock);
        return m_sessionState->m_enableSession && !m_sessionState->m_sessionId.empty();
    }

    void KAbstractQueryClient::StoreSession(const std::string& in_sessionId)
    {
        Support::CriticalSectionLock lock(m_sessionState->m_lock);
        // The first id wins: a later one is dropped, as is an empty one, so statements that follow
        // stay in the session already begun.
        if (!in_sessionId.empty() && m_sessionState->m_enableSession && m_sessionState->m_sessionId.empty())
        {
            m_sessionState->m_sessionId = in_sessionId;
        }
    }

    // Mirrors what MakeQueryProperties would add, so that a caller can tell beforehand whether its
    // list would be empty. The session lock is taken only if no properties are configured.
    bool KAbstractQueryClient::HasQueryProperties() const
    {
        return !m_settings->m_queryProperties.empty() || IsSessionActive();
    }

    // Builds the list in the order of parameterValues. Only a type and a value are set for each
    // entry, no name, so that order is what ties a value to its place in the statement.
    Support::AutoPtr<KQueryParameters> KAbstractQueryClient::MakeQueryParameters(const KQueryContext& in_context) const
    {
        Support::AutoPtr<KQueryParameters> parameters(new KQueryParameters());
        for (const V1::KParameterValue& entry : in_context.parameterValues)
        {
            const std::string& typeName = entry.first.ToString();
            // Values may be secrets: only their type and size reach the log.
            if (entry.second)
            {
                TRACE_LOG(m_log, NS, CLASS, "BuildQueryParametersConfig", "Adding parameter type %s with a value of %zu bytes",
                          typeName.c_str(), entry.second->size());
            }
            else
            {
                TRACE_LOG(m_log, NS, CLASS, "BuildQueryParametersConfig", "Adding parameter type %s with value: null",
                          typeName.c_str());
            }
            // A null entry leads to a value object holding an empty pointer, which keeps it apart
            // from an empty string. Each object is moved into the next larger one and must not be
            // used after that.
            Support::AutoPtr<KQueryParameterType> type(new KQueryParameterType());
            type->SetType(typeName);
            Support::AutoPtr<KQueryParameterValue> value(new KQueryParameterValue());
            // The context keeps its copy: a job repeated after creating the large-results dataset
            // sends the same values again.
            value->SetValue(entry.second ? Support::AutoPtr<std::string>(new std::string(*entry.second))
                                         : Support::AutoPtr<std::string>());
            Support::AutoPtr<KQueryParameter> parameter(new KQueryParameter());
            parameter->SetParameterType(std::move(type));
            parameter->SetParameterValue(std::move(value));
            parameters->AddParameter(std::move(parameter));
        }
        return parameters;
    }

    Support::AutoPtr<KQueryProperties> KAbstractQueryClient::MakeQueryProperties() const
    {
        Support::AutoPtr<KQueryProperties> properties(new KQueryProperties());
        for (const auto& [key, value] : m_settings->m_queryProperties)
        {
            properties->AddProperty(Support::AutoPtr<KQueryProperty>(new KQueryProperty(key, value)));
        }
        // The id is copied out so that the lock is held only for the copy and not while the
        // property is built. It stays empty when sessions are off or none has begun, and then no
        // session property is added.
        std::string sessionId;
        {
            Support::CriticalSectionLock lock(m_sessionState->m_lock);
            if (m_sessionState->m_enableSession)
            {
                sessionId = m_sessionState->m_sessionId;
            }
        }
        if (!sessionId.empty())
        {
            properties->AddProperty(Support::AutoPtr<KQueryProperty>(new KQueryProperty("session_id", sessionId)));
        }
        return properties;
    }
}
