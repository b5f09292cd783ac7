#pragma once
// The service logic behind the HTTP server: routing, the bearer check, the REST resources, the
// token endpoints, the journal and the scripted faults. It never sees a socket, so tests and the
// request fuzzer drive it directly.
//
// Thread safety: Handle may run on many server threads at once. Jobs, tokens, faults and the
// journal each sit under m_mutex; SQL runs under the store's own lock.

#include "Emulator/Crypto.h"
#include "Emulator/Emulator.h"
#include "Emulator/Store.h"
#include "Emulator/Wire.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace Drovo::Emulator
{

    class JsonOut;

    struct JobError
    {
        int status = 400;
        std::string reason;
        std::string message;
    };

    struct Job
    {
        std::string project;
        std::string jobId;
        std::string location;
        std::string query;
        std::string statementType;
        std::shared_ptr<const ResultSet> result;
        std::optional<std::int64_t> affectedRows;
        std::string dmlCountName;
        std::string ddlOperation;
        std::optional<TableRef> ddlTarget;
        std::optional<TableRef> destination; // where SELECT results live (named or anonymous)
        std::vector<std::string> children;   // in execution order
        std::string parentJobId;
        std::optional<JobError> error;
        unsigned pollsLeft = 0;
        std::string sessionId;
        std::int64_t createdMs = 0;
        std::uint64_t sequence = 0;
    };

    struct Session
    {
        std::string location;
    };

    class Service
    {
    public:
        explicit Service(Options options);

        /// Set once the server is bound: the URLs the answers and checks use.
        void SetBaseUrl(const std::string& baseUrl);
        const std::string& BaseUrl() const { return m_baseUrl; }
        const Options& Settings() const { return m_options; }
        Store& Data() { return m_store; }

        /// Generates the service-account key and writes its key file.
        void MakeServiceAccountKey();

        WireReply Handle(const WireRequest& request);

        std::string IssueAccessToken();
        void ExpireAccessTokens();
        std::vector<JournalEntry> Journal(std::optional<Route> route) const;
        void ClearJournal();
        void AddFault(Route route, Fault fault);
        void ClearFaults();
        /// A scripted silence (Delay, StallStream, StallMidBody) is beginning: counted, waiters woken.
        void NoteSilence();
        /// Waits until `count` silences have begun since ClearFaults; false after `timeout`.
        bool WaitForSilence(std::size_t count, std::chrono::milliseconds timeout);
        void SetRunningPolls(unsigned polls);
        static Route RouteOf(const std::string& method, const std::vector<std::string>& segments);

        // For the storage read API, which serves the same data and tokens on its own port.
        /// The refusal message for an Authorization value ("Bearer <token>"), or nullopt when the
        /// token was issued here and has not expired.
        std::optional<std::string> CheckAuthorization(std::string_view authorization);
        /// The fault planned for this call of `route`, counting the call.
        std::optional<Fault> TakeFault(Route route);
        void Record(JournalEntry entry);
        /// The rows of a table: the result a job keeps as its anonymous destination, else the stored
        /// table (or generated one) as SELECT * answers it. Throws ServiceError (404) when missing.
        std::shared_ptr<const ResultSet> ReadTable(const TableRef& table);
        std::size_t ReadBlockRows() const { return m_readBlockRows; }
        void SetReadBlockRows(std::size_t rows);
        void SetTokenLifetime(std::chrono::seconds lifetime);

    private:
        struct Parsed
        {
            std::string method;
            std::string path;
            std::vector<std::string> segments; // decoded, after "corvalyn/v2" for REST
            Pairs query;
            Pairs headers;
            std::string body;
        };
        struct RunRequest
        {
            std::string project;
            std::string jobId;
            std::string location;
            std::string query;
            bool dryRun = false;
            bool createSession = false;
            std::string defaultProject;
            std::string defaultDataset;
            std::string sessionId;
            std::vector<Parameter> parameters;
            std::optional<TableRef> destination;
        };
        struct PlannedFault
        {
            Fault fault;
            std::uint64_t base = 0;
        };

        WireReply Dispatch(Route route, const Parsed& request);
        std::optional<std::string> CheckBearer(const Parsed& request);

        // REST resources (Rest.cpp)
        WireReply JobsQuery(const Parsed& request);
        // The answer of jobs.query for a job that ran (or runs) already.
        WireReply QueryAnswer(const std::shared_ptr<Job>& job, std::size_t maxRows);
        WireReply JobsInsert(const Parsed& request);
        WireReply GetQueryResults(const Parsed& request);
        WireReply JobsGet(const Parsed& request);
        WireReply JobsCancel(const Parsed& request);
        WireReply JobsList(const Parsed& request);
        WireReply DatasetsInsert(const Parsed& request);
        WireReply DatasetsList(const Parsed& request);
        WireReply ProjectsList(const Parsed& request);
        WireReply RoutinesList(const Parsed& request);
        WireReply TablesList(const Parsed& request);
        WireReply TablesGet(const Parsed& request);
        std::shared_ptr<Job> Submit(const RunRequest& run, std::string& sessionId, bool& script,
                                    std::optional<Outcome>& dryRun);
        std::shared_ptr<Job> RunStatement(const RunRequest& run, const std::string& sql, const std::string& jobId,
                                          const std::string& sessionId, const std::string& parent);
        std::shared_ptr<Job> FindJob(const std::string& project, const std::string& jobId,
                                     std::string_view location) const;
        void WriteJob(JsonOut& out, const Job& job, bool inList);
        std::string WritePage(JsonOut& out, const Job& job, std::size_t maxRows, std::size_t offset);
        std::string NewJobId();
        void Remember(const std::shared_ptr<Job>& job); // under m_mutex
        Job Snapshot(const std::shared_ptr<Job>& job) const;

        // A token valid for lifetimeSeconds from now.
        std::string IssueAccessToken(std::int64_t lifetimeSeconds);

        // Token endpoints (Auth.cpp)
        WireReply Token(const Parsed& request);
        WireReply StsToken(const Parsed& request);
        WireReply Consent(const Parsed& request);
        WireReply GrantJwtBearer(const Pairs& form);
        // The confidential client with its secret, or the public client without one.
        bool IsKnownClient(const Pairs& form) const;
        bool IsPublicClient(const Pairs& form) const;
        WireReply GrantRefreshToken(const Pairs& form);
        WireReply GrantAuthorizationCode(const Pairs& form);
        WireReply TokenAnswer(bool withRefreshToken);

        Options m_options;
        std::string m_baseUrl;
        Store m_store;
        PKeyPtr m_serviceAccountKey;

        std::mutex m_runMutex; // statements run one at a time (transactions span jobs)
        mutable std::mutex m_mutex;
        std::condition_variable m_silenceBegun; // with m_mutex
        std::size_t m_silences = 0;
        std::map<std::string, std::chrono::steady_clock::time_point> m_accessTokens;
        std::set<std::string> m_refreshTokens;
        struct AuthCode
        {
            std::string clientId;
            std::string redirectUri;
            std::string challenge;
            std::string challengeMethod;
            std::chrono::steady_clock::time_point expiry;
        };
        std::map<std::string, AuthCode> m_authCodes;
        std::map<std::string, std::shared_ptr<Job>> m_jobs; // key: project + "\n" + job id
        // jobs.query requestIds seen within their window: the job the first request made, and
        // what it asked, so that a repeat answers that job instead of running the statement again.
        struct QueryRequest
        {
            std::string project;
            std::string jobId;
            std::string fingerprint;
            std::chrono::steady_clock::time_point seen;
        };
        std::mutex m_requestMutex; // taken before m_runMutex: a repeat waits for its first run
        std::map<std::string, QueryRequest> m_queryRequests; // key: project + "\n" + requestId
        std::deque<std::string> m_jobOrder;                 // top-level job keys, oldest first
        std::map<std::string, Session> m_sessions;
        std::string m_transactionSession; // the session holding the open transaction
        std::uint64_t m_jobSequence = 0;
        unsigned m_runningPolls = 0;
        std::vector<JournalEntry> m_journal;
        std::map<Route, std::uint64_t> m_calls;
        std::map<Route, std::vector<PlannedFault>> m_faults;
        std::atomic<std::size_t> m_readBlockRows;
        std::atomic<std::int64_t> m_tokenLifetimeSeconds;
    };

} // namespace Drovo::Emulator
