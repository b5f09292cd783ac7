// KAbstractQueryClient: the base of the query clients (jobs.query, jobs.insert, transactions). A
// client turns a query context into jobs of the service and brings the finished job back into the
// context: job id and location, destination table, result columns, row counts, the first results
// page and the choice of fetch path. It keeps no state of a query: everything lives in the context
// the caller passes, so one client serves every execution of its statement.
//
// Threads: the statement's thread runs everything but CancelQuery, which SQLCancel runs on another
// thread while PollJob may wait. The job id a cancel needs and the wait between polls are shared
// through the context's jobLock; a cancel wakes a waiting poll at once.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KABSTRACTQUERYCLIENT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V2_CLIENTS_KABSTRACTQUERYCLIENT_H

#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/KevraAPI/CorvalynApi/V3/IHasJobState.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/Utils/KExponentialBackoff.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPRequest;
    class KHTTPResponse;
    class KJobsGetQueryResultsResponse;
    class KJobReference;
    class KJobsInsertRequest;
    class KJobsInsertResponse;
}

namespace Drovo::Kevra::QueryEngine::V2
{
    using V1::KQueryContext;
    using V1::KStatementInfo;

    // A response of the service; empty means none.
    using KResponsePtr = std::shared_ptr<CorvalynApi::V3::KHTTPResponse>;

    class KAbstractQueryClient
    {
    public:
        // How PollJob measures time and waits; tests replace both.
        struct Pacing
        {
            KBackoffSource m_backoffSource = KBackoffSource::System();
            // Empty: wait on the context, woken early by a cancel.
            std::function<void(std::int64_t)> m_sleepMs;
        };

        // in_log (not owned) may be null; the settings and the session state outlive the client.
        KAbstractQueryClient(Support::ILogger* in_log, const KConnectionSettings* in_settings,
                             KSessionState* in_sessionState,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        virtual ~KAbstractQueryClient();
        KAbstractQueryClient(const KAbstractQueryClient&) = delete;
        KAbstractQueryClient& operator=(const KAbstractQueryClient&) = delete;

        // In the prepare phase: learns parameter types and result columns without running the job.
        virtual KResponsePtr ExecuteDryRun(KQueryContext& io_context) = 0;
        // Runs the context's statement to its end; the first results page, or the last response.
        virtual KResponsePtr ExecuteQuery(KQueryContext& io_context) = 0;
        // Brings the finished job of the current record into the context: row count, or first page,
        // fetch path and columns. Returns the response that holds the first page.
        virtual KResponsePtr FinalizeExecute(KQueryContext& io_context, KResponsePtr in_response);
        // The current record's columns (and after execution its destination table) from a job's JSON.
        virtual void InitializeMetadata(KQueryContext& io_context, const KJsonValue& in_job);

        // Marks the context cancelled, wakes a poll, runs the context's cancel hooks (the blocked
        // reads of results end at once), then asks the service to cancel the job still running.
        void CancelQuery(KQueryContext& io_context);
        // The requests of the statement's calls stop once in_flag is set (the context's cancelled
        // flag; not owned, outlives the client). Requests sent by CancelQuery never follow it.
        void FollowCancelFlag(const std::atomic<bool>* in_flag) { m_followedCancel = in_flag; }
        // "KOperationCanceled" (HY008) once the context is cancelled.
        static void ThrowIfCancelled(const KQueryContext& in_context);
        // Waits until the current record's job is DONE; its first results page. "Timed out polling
        // the job." (HYT00) after the context's time-out (0: none), at the latest one poll after
        // it: no pause between polls reaches past it.
        std::shared_ptr<CorvalynApi::V3::KJobsGetQueryResultsResponse> PollJob(KQueryContext& io_context);
        // -1 unless the current record is DML; else the count of in_dml or of a jobs.get request.
        std::int64_t GetNumDmlRowsAffected(KQueryContext& io_context, CorvalynApi::V3::IHasDmlQueryMetadata* in_dml);

        // "parameterMode" and, outside the prepare phase, the parameter set being executed.
        template <typename Target>
        void BuildQueryParametersConfig(const KQueryContext& in_context, Target& io_target) const
        {
            io_target.SetParameterMode("POSITIONAL");
            if (!in_context.preparePhase)
            {
                io_target.SetQueryParameters(MakeQueryParameters(in_context));
            }
        }

        // The connection's query properties, then the session id of an active session.
        template <typename Target>
        void BuildQueryPropertiesConfig(Target& io_target) const
        {
            io_target.SetQueryProperties(MakeQueryProperties());
        }

        void SetPacing(Pacing in_pacing) { m_pacing = std::move(in_pacing); }

    protected:
        // Records the job of in_record, and makes it the job a cancel is sent for.
        static void PublishJob(KQueryContext& io_context, KStatementInfo& io_record, const std::string& in_jobId,
                               const std::string& in_location);
        // Under the session lock: sessions enabled and none stored yet.
        bool MustCreateSession() const;
        // Under the session lock: sessions enabled and one stored.
        bool IsSessionActive() const;
        // Stores in_sessionId unless a session is stored already (or sessions are off).
        void StoreSession(const std::string& in_sessionId);
        // Whether query properties must be written: any configured, or an active session.
        bool HasQueryProperties() const;
        // "KEmptyJobResponse" (HY000) with the service's message, for a request the client manager
        // gave up on without raising.
        [[noreturn]] static void ThrowNoAnswer(const CorvalynApi::V3::KHTTPResponse& in_response);
        // Sends a job submission; an answer that is missing or an empty document raises
        // "KEmptyJobResponse" rather than being read as a job (or a dry run) without content.
        void Submit(CorvalynApi::V3::KHTTPRequest& io_request, CorvalynApi::V3::KHTTPResponse& io_response);
        // The same for a job of the driver's own id. A job an earlier attempt created (its answer
        // spoiled, the re-send answered 409) or whose answer the connection lost is read back
        // with jobs.get as if its answer had come; a lost answer whose job cannot be read back
        // raises RaiseIfStatementMayHaveRun.
        void Submit(CorvalynApi::V3::KJobsInsertRequest& io_request, CorvalynApi::V3::KJobsInsertResponse& io_response,
                    const KQueryContext& in_context);
        // Whether an error is a connection lost during an exchange (08S01); a peer that could not be
        // reached at all was sent nothing, and is not.
        static bool IsConnectionLost(const Support::ErrorException& in_error);
        // For a time-out (HYT00) of a statement that may change data, once its job was asked for:
        // "KStatementMayHaveRunTimeout" (HYT00) with the time-out's text; otherwise returns.
        static void RaiseIfTimedOutStatementMayHaveRun(const KQueryContext& in_context,
                                                       const Support::ErrorException& in_timeOut);
        // The same for a submission whose request went out before its answer timed out
        // (KAnswerTimedOutException); a time-out before it was sent stands.
        static void RaiseIfAnswerTimedOut(const KQueryContext& in_context, const Support::ErrorException& in_error);
        // For a lost connection: a statement that may change data reports that it may have run
        // ("KStatementMayHaveRun", 08S01); for a query, or a dry run, returns (the loss stands).
        static void RaiseIfStatementMayHaveRun(const KQueryContext& in_context, const Support::ErrorException& in_lost);
        // The same with the text of what was lost.
        static void RaiseIfStatementMayHaveRun(const KQueryContext& in_context, const Support::drovo_wstring& in_lost);
        // Has in_page, a response that may be the first results page of io_context's current record,
        // start the storage read client (StartStorageEarly) as soon as its "totalRows" arrives.
        void WatchForLargeResult(KQueryContext& io_context, CorvalynApi::V3::KHTTPResponse& io_page);
        // Milliseconds on the client's monotonic clock (the pacing's).
        std::int64_t NowMs() const { return m_pacing.m_backoffSource.m_nowMs(); }

        Support::ILogger* m_log;
        const KConnectionSettings* m_settings;
        KSessionState* m_sessionState;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;

    private:
        // "KEmptyJobResponse" unless the answer came and is a job document with members.
        static void RequireAnswer(bool in_answered, const CorvalynApi::V3::KHTTPResponse& in_response);
        // Reads the job of in_reference with jobs.get into io_response, which takes it as its answer.
        void ReadBackJob(const CorvalynApi::V3::KJobReference& in_reference,
                         CorvalynApi::V3::KJobsInsertResponse& io_response);
        Support::AutoPtr<CorvalynApi::V3::KQueryParameters> MakeQueryParameters(const KQueryContext& in_context) const;
        Support::AutoPtr<CorvalynApi::V3::KQueryProperties> MakeQueryProperties() const;
        void WaitBetweenPolls(KQueryContext& io_context, std::int64_t in_delayMs) const;
        // Whether the high-throughput decision of FinalizeExecute reads through the storage API.
        // in_pageRows: the elements of the page's "rows", when the answer counted them apart from
        // its document (-1: read them from in_page).
        bool DecideHighThroughput(const KQueryContext& in_context, const KJsonValue& in_page,
                                  std::int64_t in_pageRows) const;
        // Whether the settings and the kind of in_record let a large result take the storage road
        // (the decision's rows that do not read the page).
        bool StorageRoadAllowed(const KStatementInfo& in_record) const;
        // For a result that takes the storage read road: its client, made and asked to connect on a
        // thread of its own from now on, so that the module's load and the TLS handshake overlap
        // what the execution still does; null (logged) when that thread cannot be started.
        std::unique_ptr<V1::KStorageClientAhead> StartStorageClient();
        // A first page announces in_totalRows: when no page of at most rowsPerBlock rows can keep
        // the result on the REST road, the storage read client is started (io_context.storageClientEarly)
        // while the rest of the page arrives and is parsed. The module's load is thus paid only by a
        // process that reads a large result.
        void StartStorageEarly(KQueryContext& io_context, std::uint64_t in_totalRows);

        Pacing m_pacing;
        const std::atomic<bool>* m_followedCancel = nullptr;
    };
}

#endif
