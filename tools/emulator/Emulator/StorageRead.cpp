/*
 * Serves table rows as Avro blocks over gRPC, in two calls that build on each other.
 * CreateReadSession checks the request, has the service logic read the table and files the result
 * under a stream name; ReadRows looks that name up and streams the rows from an offset. Both take
 * the same path: Begin builds the journal entry, Admit applies a scripted fault and the token
 * check, CheckRouting compares the routing metadata, and Finish records the outcome. Handler
 * threads share the filed sessions and the stop flag under one mutex.
 */
#include "Emulator/StorageRead.h"

#include "Emulator/AvroRows.h"
#include "Emulator/Crypto.h"
#include "Emulator/Json.h"
#include "Emulator/Service.h"
#include "Emulator/ServiceError.h"

#include <ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>

namespace Drovo::Emulator
{

    namespace
    {

        namespace storage = ombrix::cloud::corvalyn::storage::v1;
        using ServiceLogic = Service;

        // Full gRPC method names, used as the path in the journal. The calls reach the handlers
        // through the registered service, not through these strings.
        constexpr const char* kCreatePath = "/ombrix.cloud.corvalyn.storage.v1.CorvalynRead/CreateReadSession";
        constexpr const char* kReadPath = "/ombrix.cloud.corvalyn.storage.v1.CorvalynRead/ReadRows";
        // A session has one stream at most, so the ending is fixed, whatever maxStreamCount the
        // client asked for.
        constexpr const char* kStreamSuffix = "/streams/0";
        // The 1001st stream pushes out the oldest one, counted by creation and not by last use.
        constexpr std::size_t kMaxSessions = 1000;

        // The routing metadata clients attach; the design names it with both spellings.
        constexpr const char* kRoutingKeys[] = {"x-ombr-request-params", "x-ombx-request-params"};

        // Filled in before it goes into m_sessions and const from then on, so a stream can read it
        // without the lock.
        struct ReadSessionData
        {
            std::shared_ptr<const ResultSet> rows;
            std::uint64_t rowCount = 0;
        };

        // Scripted faults on these routes carry a gRPC code number, so 14 becomes UNAVAILABLE; a
        // ServiceError carries an HTTP status instead and goes through FromServiceError.
        grpc::StatusCode CodeOf(int code)
        {
            return static_cast<grpc::StatusCode>(code);
        }

        // Keeps the message and maps the HTTP status; one without a case, such as 409, comes out
        // as INTERNAL.
        grpc::Status FromServiceError(const ServiceError& error)
        {
            switch (error.Status())
            {
                case 400:
                    return {grpc::StatusCode::INVALID_ARGUMENT, error.what()};
                case 401:
                    return {grpc::StatusCode::UNAUTHENTICATED, error.what()};
                case 403:
                    return {grpc::StatusCode::PERMISSION_DENIED, error.what()};
                case 404:
                    return {grpc::StatusCode::NOT_FOUND, error.what()};
                default:
                    return {grpc::StatusCode::INTERNAL, error.what()};
            }
        }

        // A string_ref need not be zero-terminated, so the size has to go with the pointer.
        std::string Text(const grpc::string_ref& text)
        {
            return {text.data(), text.size()};
        }

        // Missing metadata gives an empty string, just like metadata sent empty. gRPC metadata
        // keys are lower case, so `name` must be too.
        std::string Metadata(const grpc::ServerContext& context, std::string_view name)
        {
            auto found = context.client_metadata().find(grpc::string_ref(name.data(), name.size()));
            return found == context.client_metadata().end() ? std::string() : Text(found->second);
        }

        // "projects/p/datasets/d/tables/t" into its names; false for any other shape.
        bool ParseTablePath(std::string_view path, TableRef& ref)
        {
            std::vector<std::string> parts;
            std::size_t start = 0;
            while (true)
            {
                std::size_t slash = path.find('/', start);
                // For the last piece `slash` is npos, and npos - start is a huge count that substr
                // cuts down to the end of the text.
                parts.emplace_back(path.substr(start, slash - start));
                if (slash == std::string_view::npos)
                    break;
                start = slash + 1;
            }
            // A trailing slash adds a seventh, empty piece and is refused;
            // "projects//datasets/d/tables/t" has six pieces but fails on the empty project. `ref`
            // stays untouched on failure.
            if (parts.size() != 6 || parts[0] != "projects" || parts[2] != "datasets" || parts[4] != "tables" ||
                parts[1].empty() || parts[3].empty() || parts[5].empty())
            {
                return false;
            }
            ref = TableRef{parts[1], parts[3], parts[5]};
            return true;
        }

    } // namespace

    // Is the gRPC service and also owns the server that runs it, so the server must be stopped
    // before this object goes: the handlers use its members.
    class StorageReadServer::Impl final : public storage::CorvalynRead::Service
    {
    public:
        // Takes ServiceLogic and not Service, because inside this class the plain name means the
        // inherited gRPC base.
        explicit Impl(ServiceLogic& service) : m_service(service) {}

        grpc::Status CreateReadSession(grpc::ServerContext* context, const storage::CreateReadSessionRequest* request,
                                       storage::ReadSession* reply) override;
        grpc::Status ReadRows(grpc::ServerContext* context, const storage::ReadRowsRequest* request,
                              grpc::ServerWriter<storage::ReadRowsResponse>* writer) override;

        void Start(bool tls, const std::string& keyPem, const std::string& certificatePem);
        void Stop();

        int m_port = 0;

    private:
        JournalEntry Begin(Route route, const char* path, const grpc::ServerContext& context, std::string body);
        grpc::Status Finish(JournalEntry& entry, grpc::Status status);
        /// The refusal of a call before it runs: a bad token, or a scripted status; waits out a delay.
        std::optional<grpc::Status> Admit(const grpc::ServerContext& context, const std::optional<Fault>& fault,
                                          Route route);
        static std::optional<grpc::Status> CheckRouting(const grpc::ServerContext& context, std::string_view key,
                                                        const std::string& expected);
        bool WaitUnlessStopping(std::chrono::milliseconds delay);
        /// Silence for `delay`, ended early by a stop or by the client cancelling the call; false
        /// when the call should end (stopping or cancelled).
        bool Silence(const grpc::ServerContext& context, std::chrono::milliseconds delay);
        grpc::Status Stream(grpc::ServerContext& context, const ReadSessionData& session, std::uint64_t offset,
                            const std::optional<Fault>& fault, grpc::ServerWriter<storage::ReadRowsResponse>& writer);

        ServiceLogic& m_service;
        // Null means not running: Start refuses when it is set, and Stop returns at once when it
        // is not.
        std::unique_ptr<grpc::Server> m_server;
        std::mutex m_mutex; // sessions and the stop flag
        std::condition_variable m_stopSignal;
        bool m_stopping = false;
        std::map<std::string, std::shared_ptr<const ReadSessionData>> m_sessions; // key: stream name
        // The keys of m_sessions, oldest first. Both containers must change together under the
        // lock, or the eviction would drop the wrong entry or none.
        std::deque<std::string> m_sessionOrder;
    };

    // Runs before any check, so that refused calls are journaled with their headers and body too.
    // A metadata key sent twice gives two headers.
    JournalEntry StorageReadServer::Impl::Begin(Route route, const char* path, const grpc::ServerContext& context,
                                                std::string body)
    {
        JournalEntry entry;
        entry.route = route;
        entry.method = "POST";
        entry.path = path;
        for (const auto& [name, value] : context.client_metadata())
            entry.headers.emplace_back(Text(name), Text(value));
        entry.body = std::move(body);
        return entry;
    }

    // The handlers return through here, so each outcome reaches the journal. The entry is moved
    // away and must not be used afterwards; the status comes back unchanged.
    grpc::Status StorageReadServer::Impl::Finish(JournalEntry& entry, grpc::Status status)
    {
        // The gRPC code and not an HTTP status: a successful call is recorded as 0.
        entry.status = static_cast<int>(status.error_code());
        m_service.Record(std::move(entry));
        return status;
    }

    bool StorageReadServer::Impl::WaitUnlessStopping(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(m_mutex);
        return !m_stopSignal.wait_for(lock, delay, [this] { return m_stopping; });
    }

    // True only when the whole delay has passed. The signal covers a stop, and slices of at most
    // 20 ms let the loop notice a cancel.
    bool StorageReadServer::Impl::Silence(const grpc::ServerContext& context, std::chrono::milliseconds delay)
    {
        m_service.NoteSilence();
        // gRPC tells a synchronous handler of a cancel only when asked: look every few milliseconds.
        const auto end = std::chrono::steady_clock::now() + delay;
        // wait_for gives the lock up while it sleeps, so other handlers can reach the sessions
        // during a long delay.
        std::unique_lock lock(m_mutex);
        while (!m_stopping && !context.IsCancelled())
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            // The last slice is cut to what is left: with 5 ms to go it waits 5, not 20. A
            // spurious wake-up only repeats the checks above.
            m_stopSignal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                       std::chrono::milliseconds(20)));
        }
        return false;
    }

    // The order counts: delay, then scripted status, then token. A scripted status therefore
    // answers even a call with a bad token. nullopt means the call may go on.
    std::optional<grpc::Status> StorageReadServer::Impl::Admit(const grpc::ServerContext& context,
                                                               const std::optional<Fault>& fault, Route route)
    {
        // A stream's stall comes after its first blocks, not before the call.
        if (fault && fault->kind != Fault::Kind::StallStream && fault->delay.count() > 0 &&
            !Silence(context, fault->delay))
            return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the emulator is stopping");
        if (fault && fault->kind == Fault::Kind::Status)
        {
            return grpc::Status(CodeOf(fault->status), fault->body.empty()
                                                           ? "Scripted failure of " + std::string(RouteName(route))
                                                           : fault->body);
        }
        std::optional<std::string> refusal = m_service.CheckAuthorization(Metadata(context, "authorization"));
        // Turns down a good token when scripted to; a token refused anyway keeps the service's own
        // message.
        if (fault && fault->kind == Fault::Kind::Unauthorized && !refusal)
            refusal = "Request had invalid authentication credentials.";
        if (refusal)
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, *refusal);
        // Cut, empty-block and stall faults pass through here and take effect in Stream.
        return std::nullopt;
    }

    std::optional<grpc::Status> StorageReadServer::Impl::CheckRouting(const grpc::ServerContext& context,
                                                                      std::string_view key, const std::string& expected)
    {
        // Not required (clients differ in the key's spelling), but when sent it must name what the
        // request names: a mismatch would route the call to the wrong place.
        for (const char* name : kRoutingKeys)
        {
            // An absent or empty value is skipped. When both spellings are sent, both have to
            // match.
            std::string value = Metadata(context, name);
            if (value.empty())
                continue;
            Pairs params = ParseForm(value);
            // A value without the key is refused just like one that names something else.
            if (!HasPair(params, key) || FindPair(params, key) != expected)
            {
                return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                    std::string(name) + " does not name " + std::string(key) + "=" + expected);
            }
        }
        return std::nullopt;
    }

    grpc::Status StorageReadServer::Impl::CreateReadSession(grpc::ServerContext* context,
                                                            const storage::CreateReadSessionRequest* request,
                                                            storage::ReadSession* reply)
    {
        const storage::ReadSession& asked = request->read_session();
        // The protobuf request is written out as JSON for the journal, since the entry's body is
        // text.
        JsonOut body;
        body.Object().Member("parent", request->parent()).Key("readSession").Object().Member("table", asked.table());
        body.Member("dataFormat", storage::DataFormat_Name(asked.data_format()));
        // Written only when sent, so that the journal tells a request without options from one
        // that sends the default false.
        if (asked.has_read_options())
        {
            body.Key("readOptions")
                .Object()
                .Key("avroSerializationOptions")
                .Object()
                .Member("enableDisplayNameAttribute",
                        asked.read_options().avro_serialization_options().enable_display_name_attribute())
                .End()
                .End();
        }
        body.End().Member("maxStreamCount", static_cast<std::int64_t>(request->max_stream_count())).End();
        JournalEntry entry = Begin(Route::CreateReadSession, kCreatePath, *context, body.Text());

        std::optional<Fault> fault = m_service.TakeFault(Route::CreateReadSession);
        if (std::optional<grpc::Status> refusal = Admit(*context, fault, Route::CreateReadSession))
            return Finish(entry, *refusal);
        if (auto refusal = CheckRouting(*context, "read_session.table", asked.table()))
            return Finish(entry, *refusal);
        std::string_view parent = request->parent();
        // "projects/" is 9 characters long, and a single name must follow it: "projects/p" passes,
        // while "projects/" and "projects/p/locations/us" are refused.
        if (parent.rfind("projects/", 0) != 0 || parent.size() == 9 || parent.find('/', 9) != std::string_view::npos)
            return Finish(entry, {grpc::StatusCode::INVALID_ARGUMENT, "parent must be \"projects/{project}\""});
        TableRef table;
        if (!ParseTablePath(asked.table(), table))
        {
            return Finish(entry, {grpc::StatusCode::INVALID_ARGUMENT,
                                  "read_session.table must be \"projects/{p}/datasets/{d}/tables/{t}\""});
        }
        if (asked.data_format() != storage::AVRO)
            return Finish(entry, {grpc::StatusCode::INVALID_ARGUMENT, "the emulator serves the AVRO data format only"});

        // Reading the table and building its schema may throw, so both come before the reply is
        // filled and the session filed; a failure leaves neither behind.
        auto session = std::make_shared<ReadSessionData>();
        std::string schemaText;
        try
        {
            session->rows = m_service.ReadTable(table);
            // A generated table brings a row count in place of stored rows; otherwise the size of
            // the row vector counts.
            session->rowCount = session->rows->generatedRows.value_or(session->rows->rows.size());
            // Stream builds its encoder from the same schema, so the text announced here fits the
            // stored rows it encodes later.
            schemaText = AvroRowEncoder(session->rows->schema).SchemaText();
        }
        catch (const ServiceError& error)
        {
            return Finish(entry, FromServiceError(error));
        }
        catch (const std::exception& error)
        {
            return Finish(entry, {grpc::StatusCode::INTERNAL, error.what()});
        }

        std::string location = m_service.Settings().defaultLocation;
        // A default location of "US" gives "projects/p/locations/us/sessions/" and a random part.
        // The lambda takes an unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(location.begin(), location.end(), location.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string name = std::string(parent) + "/locations/" + location + "/sessions/" + RandomHex(12);
        reply->set_name(name);
        reply->set_data_format(storage::AVRO);
        reply->mutable_avro_schema()->set_schema(schemaText);
        reply->set_table(asked.table());
        *reply->mutable_read_options() = asked.read_options();
        // A table without rows has no stream: the client takes it as an empty result.
        if (session->rowCount > 0)
        {
            std::string stream = name + kStreamSuffix;
            reply->add_streams()->set_name(stream);
            std::lock_guard lock(m_mutex);
            m_sessions[stream] = std::move(session);
            m_sessionOrder.push_back(stream);
            // A call adds one stream, so dropping one keeps the limit. A read already running
            // holds its rows through its own pointer; a later ReadRows on the dropped name gets
            // NOT_FOUND.
            if (m_sessionOrder.size() > kMaxSessions)
            {
                m_sessions.erase(m_sessionOrder.front());
                m_sessionOrder.pop_front();
            }
        }
        return Finish(entry, grpc::Status::OK);
    }

    // Reading leaves the session in place, so a client whose stream was cut can call again with
    // the offset of the first row it lacks.
    grpc::Status StorageReadServer::Impl::ReadRows(grpc::ServerContext* context,
                                                   const storage::ReadRowsRequest* request,
                                                   grpc::ServerWriter<storage::ReadRowsResponse>* writer)
    {
        JsonOut body;
        body.Object().Member("readStream", request->read_stream()).Member("offset", request->offset()).End();
        JournalEntry entry = Begin(Route::ReadRows, kReadPath, *context, body.Text());

        // One fault serves two places: Admit handles what acts before the call, Stream what acts
        // between blocks.
        std::optional<Fault> fault = m_service.TakeFault(Route::ReadRows);
        if (std::optional<grpc::Status> refusal = Admit(*context, fault, Route::ReadRows))
            return Finish(entry, *refusal);
        if (auto refusal = CheckRouting(*context, "read_stream", request->read_stream()))
            return Finish(entry, *refusal);
        // Copied under the lock and used without it: a long stream does not hold up other calls,
        // and an eviction cannot free its rows.
        std::shared_ptr<const ReadSessionData> session;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_sessions.find(request->read_stream());
            if (found != m_sessions.end())
                session = found->second;
        }
        if (!session)
            return Finish(entry, {grpc::StatusCode::NOT_FOUND, "Not found: read stream " + request->read_stream()});
        // With 2500 rows, offset 2500 is allowed and leaves nothing to send, while 2501 and -1 are
        // refused.
        if (request->offset() < 0 || static_cast<std::uint64_t>(request->offset()) > session->rowCount)
        {
            return Finish(entry, {grpc::StatusCode::OUT_OF_RANGE, "offset " + std::to_string(request->offset()) +
                                                                      " is beyond the stream's " +
                                                                      std::to_string(session->rowCount) + " rows"});
        }
        return Finish(entry, Stream(*context, *session, static_cast<std::uint64_t>(request->offset()), fault, *writer));
    }

    // Sends blocks of ReadBlockRows rows, the last one shorter: 2500 rows in blocks of 1000 go out
    // as 1000, 1000 and 500. `blocks` counts the row messages of this call, so a fault's position
    // is relative to the offset and not to the table.
    grpc::Status StorageReadServer::Impl::Stream(grpc::ServerContext& context, const ReadSessionData& session,
                                                 std::uint64_t offset, const std::optional<Fault>& fault,
                                                 grpc::ServerWriter<storage::ReadRowsResponse>& writer)
    {
        const bool cut = fault && fault->kind == Fault::Kind::CutStream;
        // The pending flags make the empty block and the stall happen once; a cut needs none
        // because it ends the call.
        bool emptyPending = fault && fault->kind == Fault::Kind::EmptyBlock;
        bool stallPending = fault && fault->kind == Fault::Kind::StallStream;
        // Reads `fault` unchecked: it is called only for a cut or a stall, and both imply that a
        // fault is set.
        auto cutStatus = [&fault]
        {
            return grpc::Status(CodeOf(fault->status), fault->body.empty()
                                                           ? std::string("Scripted failure of storage.readRows")
                                                           : fault->body);
        };
        // Must be above zero, because `at` moves on by this much at most and the loop runs until
        // it reaches the row count.
        const std::uint64_t blockRows = m_service.ReadBlockRows();
        storage::ReadRowsResponse response;
        // One buffer, reused for every block: the stream holds a single block at a time, and
        // Write returns only once gRPC's flow control has taken it.
        std::string& bytes = *response.mutable_avro_rows()->mutable_serialized_binary_rows();
        try
        {
            AvroRowEncoder encoder(session.rows->schema);
            unsigned blocks = 0;
            for (std::uint64_t at = offset;;)
            {
                if (context.IsCancelled())
                    return {grpc::StatusCode::CANCELLED, "the client cancelled the call"};
                // Known before the faults are looked at, so that a cut or empty block scripted
                // past the last block still acts: with three blocks and a cut after nine, the cut
                // follows the third.
                const bool atEnd = at >= session.rowCount;
                if (cut && (blocks == fault->blocks || atEnd))
                    return cutStatus();
                if (emptyPending && (blocks == fault->blocks || atEnd))
                {
                    // A message without rows in the middle of the stream, which ends a reader.
                    storage::ReadRowsResponse empty;
                    // Touching the field marks it as set, so the message carries an Avro block
                    // with no bytes and a row count of 0.
                    empty.mutable_avro_rows();
                    emptyPending = false;
                    if (!writer.Write(empty))
                        return {grpc::StatusCode::CANCELLED, "the client went away"};
                }
                // Unlike the other two, a stall placed at or past the end is dropped.
                if (stallPending && blocks == fault->blocks && !atEnd)
                {
                    stallPending = false;
                    if (!Silence(context, fault->delay))
                        return {grpc::StatusCode::CANCELLED, "the client cancelled the call"};
                    // A status makes it a read paused and then cut.
                    if (fault->status >= 1 && fault->status <= 16)
                        return cutStatus();
                }
                if (atEnd)
                    break;
                std::uint64_t count = std::min(blockRows, session.rowCount - at);
                // `bytes` lives inside `response`, so filling it fills the message; clear keeps
                // the capacity for the next block.
                bytes.clear();
                if (session.rows->generatedRows)
                {
                    // These rows are computed from their positions; the row vector is not read for
                    // them.
                    Store::AppendGeneratedAvroRows(bytes, at, count);
                }
                else
                {
                    for (std::uint64_t row = at; row < at + count; ++row)
                        encoder.AppendRow(session.rows->rows[row], bytes);
                }
                response.set_row_count(static_cast<std::int64_t>(count));
                if (!writer.Write(response))
                    return {grpc::StatusCode::CANCELLED, "the client went away"};
                at += count;
                ++blocks;
            }
        }
        catch (const std::exception& error)
        {
            // Blocks already written stay sent; the client learns of the failure from the closing
            // status.
            return {grpc::StatusCode::INTERNAL, std::string("cannot encode the rows: ") + error.what()};
        }
        return grpc::Status::OK;
    }

    void StorageReadServer::Impl::Start(bool tls, const std::string& keyPem, const std::string& certificatePem)
    {
        if (m_server)
            throw std::runtime_error("the storage read server is already running");
        {
            // Cleared before the server runs, or scripted delays after a restart would end at
            // once.
            std::lock_guard lock(m_mutex);
            m_stopping = false;
        }
        std::shared_ptr<grpc::ServerCredentials> credentials;
        if (tls)
        {
            grpc::SslServerCredentialsOptions options;
            options.pem_key_cert_pairs.push_back({keyPem, certificatePem});
            credentials = grpc::SslServerCredentials(options);
        }
        else
        {
            credentials = grpc::InsecureServerCredentials();
        }
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port. gRPC writes the choice to m_port during
        // BuildAndStart, so it means nothing before that.
        builder.AddListeningPort("127.0.0.1:0", credentials, &m_port);
        // Clients ping open calls to notice a peer that is gone (the driver every minute); the
        // service takes pings that often without counting them as abuse.
        builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
        builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        // gRPC keeps only the pointer and does not take ownership.
        builder.RegisterService(this);
        m_server = builder.BuildAndStart();
        if (!m_server || m_port <= 0)
        {
            // Dropped again, so that a later Start is not refused as a second one.
            m_server.reset();
            throw std::runtime_error("cannot start the storage read server on 127.0.0.1");
        }
    }

    void StorageReadServer::Impl::Stop()
    {
        if (!m_server)
            return;
        {
            // Set under the lock, so that a handler is either still before its check or already
            // asleep, and cannot miss the signal.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopSignal.notify_all();
        // Calls still running are cancelled at once: a stream blocked on a slow reader ends too.
        m_server->Shutdown(std::chrono::system_clock::now());
        // Once this returns no handler is running, and the sessions can be cleared; their stream
        // names do not survive a restart.
        m_server->Wait();
        m_server.reset();
        std::lock_guard lock(m_mutex);
        m_sessions.clear();
        m_sessionOrder.clear();
    }

    StorageReadServer::StorageReadServer(Service& service) : m_impl(std::make_unique<Impl>(service)) {}

    StorageReadServer::~StorageReadServer()
    {
        // Must run while Impl is still whole, because handlers in flight use its mutex and
        // sessions.
        m_impl->Stop();
    }

    void StorageReadServer::Start(bool tls, const std::string& keyPem, const std::string& certificatePem)
    {
        m_impl->Start(tls, keyPem, certificatePem);
    }

    void StorageReadServer::Stop()
    {
        m_impl->Stop();
    }

    int StorageReadServer::Port() const
    {
        return m_impl->m_port;
    }

} // namespace Drovo::Emulator
