#pragma once
// A local stand-in for the Corvalyn service: its REST API, the OAuth 2.0 token endpoint, the
// sign-in page and the security token service, and on a port of its own the storage read API
// (gRPC), on 127.0.0.1 over TLS from a test authority that is made at start-up. Tests start one in-process on port 0; the corvalyn-emulator program wraps
// the same class. It answers what the driver sends and nothing more.
//
// Thread safety: every member may be called from any thread while the server runs. The journal
// and fault plan are shared with the server threads under their own locks. Start and stop are
// not re-entrant: call them from the owning thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Emulator
{

    /// The calls the emulator tells apart, for faults and journal queries.
    enum class Route
    {
        JobsQuery,       // POST projects/{p}/queries
        JobsInsert,      // POST projects/{p}/jobs
        GetQueryResults, // GET projects/{p}/queries/{job}
        JobsGet,         // GET projects/{p}/jobs/{job}
        JobsCancel,      // POST projects/{p}/jobs/{job}/cancel
        JobsList,        // GET projects/{p}/jobs
        DatasetsInsert,  // POST projects/{p}/datasets
        DatasetsList,    // GET projects/{p}/datasets
        ProjectsList,    // GET projects
        RoutinesList,    // GET projects/{p}/datasets/{d}/routines
        TablesList,      // GET projects/{p}/datasets/{d}/tables
        TablesGet,       // GET projects/{p}/datasets/{d}/tables/{t}
        Token,           // POST /token
        StsToken,        // POST /v1/token
        Consent,         // GET /o/oauth2/auth
        CreateReadSession, // storage read API (gRPC), unary
        ReadRows,          // storage read API (gRPC), server stream
        Unknown,
        AnyRest, // fault selector only: every REST call counts
    };

    const char* RouteName(Route route);

    struct Options
    {
        /// Folder that receives the test authority ("ca.pem"), the server certificate and key. Required
        /// with TLS; created when missing, also without TLS (where no authority is written).
        std::filesystem::path certificateDirectory;
        bool tls = true;
        /// Host names the server certificate names besides "localhost" and 127.0.0.1 (a name that
        /// only a test's proxy resolves, say).
        std::vector<std::string> extraServerNames;
        int port = 0; // 0: any free port
        /// Demo fixtures: a script in the emulator's SQL run at start-up. Empty: start with no data.
        std::filesystem::path seedFile;
        /// When set, a service-account key file (JSON, RSA key) is written there and its key is the one
        /// that signs acceptable jwt-bearer assertions.
        std::filesystem::path serviceAccountKeyFile;
        std::string serviceAccountEmail = "emulator@demo-project.iam.example.com";
        /// The "aud" a jwt-bearer assertion must carry; empty: the emulator's own token URL.
        std::string jwtAudience;
        /// A scope every token grant must name (assertion "scope" claim, STS "scope").
        std::string requiredScopeSuffix = "/auth/quorvane";
        std::string clientId = "emulator-client-id";
        std::string clientSecret = "emulator-client-secret";
        /// A client registered without a secret, as an installed application is: it sends no
        /// client_secret, and its code exchange must prove the PKCE challenge.
        std::string publicClientId = "emulator-public-client-id";
        std::string refreshToken = "emulator-refresh-token";
        std::string workforceAudience =
            "//iam.ombrixapis.com/locations/global/workforcePools/demo-pool/providers/demo-provider";
        std::string subjectToken = "emulator-subject-token";
        std::int64_t tokenLifetimeSeconds = 3600;
        std::string defaultLocation = "US";
        /// Largest page of rows, whatever maxResults asks for.
        std::size_t maxPageRows = 10000;
        /// Listings (datasets, tables, routines, projects) cap their pages here too.
        std::size_t maxListPage = 1000;
        /// Rows in one Avro block of a ReadRows stream (the last block may hold fewer).
        std::size_t readBlockRows = 10000;
        std::size_t serverThreads = 64;
        /// Jobs kept for polling, paging and listing; the oldest are forgotten beyond this.
        std::size_t maxJobs = 10000;
        /// How long a jobs.query `requestId` is remembered: a repeat within it answers the job the
        /// first request made instead of running the statement again.
        std::chrono::milliseconds requestIdWindow{std::chrono::minutes(15)};
        /// gzip pages for clients that accept it, as the real service does. Off by default: the
        /// benchmark measures the driver, not zlib.
        bool compressResponses = false;
    };

    /// One request as it arrived, for tests to assert what the driver sent. A storage read call is
    /// journalled with method "POST", the gRPC path ("/ombrix.cloud.corvalyn.storage.v1.CorvalynRead/
    /// ReadRows"), its metadata as headers, the request in proto3 JSON as body and the gRPC status code.
    struct JournalEntry
    {
        Route route = Route::Unknown;
        std::string method;
        std::string path;                                         // decoded, without the query
        std::vector<std::pair<std::string, std::string>> query;   // decoded, in the order sent
        std::vector<std::pair<std::string, std::string>> headers; // in the order sent
        std::string body;
        int status = 0; // the status answered
        std::chrono::system_clock::time_point time;

        std::string Header(std::string_view name) const; // case-insensitive, "" when absent
        std::string Query(std::string_view name) const;  // first value, "" when absent
        bool HasQuery(std::string_view name) const;
    };

    /// A scripted misbehaviour of one route. Calls are counted per route from the moment the fault is
    /// added: `call` 1 is the next call. The fault applies to `times` consecutive calls from there.
    /// On the storage read routes `status` is a gRPC status code (1 to 16) and `body`, when not empty,
    /// its message; they take Delay, Status, Unauthorized (UNAUTHENTICATED), and on ReadRows also
    /// CutStream, EmptyBlock and StallStream. StallMidBody, RewindToken and EchoRequest are for REST routes only. AddFault refuses
    /// other pairs with std::invalid_argument. A silence (Delay, StallStream, StallMidBody) ends early
    /// when the emulator stops, and on the storage routes when the client cancels the call.
    struct Fault
    {
        enum class Kind
        {
            Delay,         // answer normally after `delay`
            Status,        // answer `status` with `body`, or the service's error shape (with `reason`)
            TruncatedBody, // a 200 whose JSON stops half-way (complete HTTP message)
            NonJsonBody,   // a 200 whose body is an HTML page
            DropMidBody,   // the real answer, the connection closed half-way through the body
            Unauthorized,  // 401 with the service's error shape
            CutStream,     // ReadRows: `blocks` blocks, then the stream ends with `status`
            EmptyBlock,    // ReadRows: `blocks` blocks, then one message of row_count 0, then the rest
            StallStream,   // ReadRows: `blocks` blocks, then silence for `delay`, then the rest (or,
                           // with a `status` of 1 to 16, the stream ends with it: a read paused, then cut)
            StallMidBody,  // the real answer's headers and half its body, silence for `delay`, then
                           // the connection closes
            RewindToken,   // the real answer, its page token pointing back at the page just asked for
            EchoRequest,   // answer `status` with `body`, quoting the request's body as an
                           // endpoint that echoes what it was sent would: "{request}" stands for it
                           // as it arrived, "{request-decoded}" form-decoded ("%XX", "+" a blank),
                           // "{request-base64}" base64-encoded; each with "-json" before the "}"
                           // for the same text escaped for a JSON string, "-pyjson" as Python's
                           // json.dumps escapes it, "-gojson" as Go's encoding/json does, "-quote"
                           // percent-encoded keeping "/" (Python's quote())
        };
        Kind kind = Kind::Status;
        int status = 500;
        std::string reason; // errors[0].reason of the generated body
        std::string body;   // overrides the generated body when not empty
        std::chrono::milliseconds delay{0};
        unsigned call = 1;
        unsigned times = 1;
        unsigned blocks = 1; // CutStream, EmptyBlock, StallStream
        /// EchoRequest: headers added to the answer, their values with the placeholders of `body`
        /// (an endpoint that echoes the request into WWW-Authenticate, Set-Cookie, Location or a
        /// header of its own); a line end in a value is sent as a blank.
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    class Emulator
    {
    public:
        explicit Emulator(Options options);
        ~Emulator();
        Emulator(const Emulator&) = delete;
        Emulator& operator=(const Emulator&) = delete;

        /// Generates the certificates (and key file), loads the seed, binds 127.0.0.1 and serves.
        /// Throws std::runtime_error with the reason when any of it fails.
        void Start();
        void Stop();

        int Port() const;
        /// "https://localhost:<port>" (or http:// without TLS): REST, token, STS and sign-in base.
        std::string BaseUrl() const;
        std::string TokenUrl() const;    // BaseUrl() + "/token"
        std::string StsUrl() const;      // BaseUrl() + "/v1/token"
        std::string AccountsUrl() const; // BaseUrl(): the sign-in page is "/o/oauth2/auth"
        /// "localhost:<port>" of the storage read API: the READ_API endpoint setting (no scheme).
        std::string ReadApiEndpoint() const;
        int ReadApiPort() const;
        /// certificateDirectory / "ca.pem"; written only with TLS.
        std::filesystem::path CaFile() const;
        const Options& Settings() const;

        /// A fresh access token, as a grant would have issued it (for tests and benchmarks).
        std::string IssueAccessToken();
        /// Every access token issued so far is expired from now on.
        void ExpireAccessTokens();
        /// The lifetime of the access tokens issued from now on (at least 1 s), as `expires_in` says.
        void SetTokenLifetime(std::chrono::seconds lifetime);

        std::vector<JournalEntry> Journal() const;
        std::vector<JournalEntry> Journal(Route route) const;
        void ClearJournal();

        void AddFault(Route route, Fault fault);
        void ClearFaults();
        /// Waits until `count` scripted silences (Delay, StallStream, StallMidBody) have begun since
        /// ClearFaults, so that a test acts on a call only once the silence holds it; false after
        /// `timeout`.
        bool WaitForSilence(std::size_t count, std::chrono::milliseconds timeout);
        /// Jobs created from now on answer "jobComplete": false this many times before they are done.
        void SetRunningPolls(unsigned polls);
        /// Rows per Avro block of ReadRows streams opened from now on (at least 1).
        void SetReadBlockRows(std::size_t rows);

        /// Runs emulator SQL directly against the store (fixtures of a test), as project `project`.
        void Execute(const std::string& project, const std::string& sql);

        class Impl;

    private:
        std::unique_ptr<Impl> m_impl;
    };

} // namespace Drovo::Emulator
