#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputAPI.h"

#include "DSI/Client/OperationCanceledException.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KGrpcLog.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Driver/Utils/KExponentialBackoff.h"
#include "Driver/Utils/KMessages.h"

#include "ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreReadsEnd(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreWritesBegin(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreWritesEnd(const char* in_file, int in_line);
#endif

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    namespace storage = ::ombrix::cloud::corvalyn::storage::v1;

    namespace
    {
        // The distribution's gRPC is not built for ThreadSanitizer: it hands buffers between its
        // threads through synchronisation the sanitizer cannot see, so the call code inlined here,
        // which copies them out on this thread, reads as racing with gRPC's threads. A
        // ThreadSanitizer build looks away for the length of one call into gRPC, nothing more.
        class GrpcCallScope
        {
        public:
#if defined(__SANITIZE_THREAD__)
            GrpcCallScope()
            {
                AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
                AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
            }
            ~GrpcCallScope()
            {
                AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
                AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
            }
#else
            GrpcCallScope() = default;
#endif
            GrpcCallScope(const GrpcCallScope&) = delete;
            GrpcCallScope& operator=(const GrpcCallScope&) = delete;
        };

        template <typename Call>
        auto InGrpc(Call&& in_call)
        {
            [[maybe_unused]] const GrpcCallScope scope;
            return in_call();
        }

        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPI";
        constexpr const char* ROUTING_KEY = "x-ombr-request-params";

        double SecondsSince(std::chrono::steady_clock::time_point in_start)
        {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - in_start).count();
        }

        // gRPC accepts only printable ASCII in a metadata value; other bytes (and "%" itself, so
        // that the form stays reversible) are percent-encoded. Plain ids pass unchanged.
        std::string MetadataValue(const std::string& in_text)
        {
            static constexpr char HEX[] = "0123456789ABCDEF";
            std::string value;
            value.reserve(in_text.size());
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if ((byte < 0x20) || (byte > 0x7E) || ('%' == c))
                {
                    value += '%';
                    value += HEX[byte >> 4];
                    value += HEX[byte & 0x0F];
                }
                else
                {
                    value += c;
                }
            }
            return value;
        }

        // A stream that ended this way lost its connection, not its data: it is opened again at
        // the next row. A reset stream reads as INTERNAL with the reset named in its message.
        bool IsResumable(const grpc::Status& in_status)
        {
            return (grpc::StatusCode::UNAVAILABLE == in_status.error_code()) ||
                   ((grpc::StatusCode::INTERNAL == in_status.error_code()) &&
                    (std::string::npos != in_status.error_message().find("RST_STREAM")));
        }

        // What ended a row stream for good, in ODBC's words: a connection lost (also after every
        // resumption failed) or an expired deadline; anything else is the service's own failure.
        Support::DiagState StateOfEndedStream(const grpc::Status& in_status)
        {
            if (IsResumable(in_status))
            {
                return Support::DIAG_COMM_LINK_FAILURE;
            }
            return (grpc::StatusCode::DEADLINE_EXCEEDED == in_status.error_code()) ? Support::DIAG_TIMEOUT_EXPIRED
                                                                                   : Support::DIAG_GENERAL_ERROR;
        }

        [[noreturn]] void ThrowTimedOut(const std::string& in_text)
        {
            DROVO_THROW(Support::ErrorException(Support::DIAG_TIMEOUT_EXPIRED, K_COMPONENT_ID,
                                                RowOf(KMessage::OperationTimedOut).Key(),
                                                std::vector<Support::drovo_wstring>{Support::drovo_wstring(in_text)}));
        }

        grpc::ChannelArguments ToGrpcArguments(const KChannelArguments& in_arguments)
        {
            grpc::ChannelArguments arguments;
            for (const KChannelArgument& argument : in_arguments)
            {
                std::visit(
                    [&](const auto& in_value) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(in_value)>, std::string>)
                        {
                            arguments.SetString(argument.m_key, in_value);
                        }
                        else
                        {
                            arguments.SetInt(argument.m_key, in_value);
                        }
                    },
                    argument.m_value);
            }
            return arguments;
        }
    }

    // Cancels the stream's call when a wait for the next block outlasts the time-out. One thread,
    // started at the first wait, sleeps until the armed deadline; the reader arms it before each
    // read and disarms it after. The expiry runs without the watchdog's lock.
    class KHighThroughputAPI::Watchdog
    {
    public:
        explicit Watchdog(std::function<void()> in_onExpiry) : m_onExpiry(std::move(in_onExpiry)) {}

        ~Watchdog()
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
            {
                m_thread.join();
            }
        }

        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;

        void Arm(std::uint32_t in_timeoutMs)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_thread.joinable())
            {
                m_thread = std::thread([this] { Run(); });
            }
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(in_timeoutMs);
            // A fired watchdog stays fired: the call it cancelled cannot deliver any more.
            m_armed = true;
            m_wake.notify_all();
        }

        void Disarm()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_armed = false;
        }

        bool Fired() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_fired;
        }

    private:
        void Run()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_stop)
            {
                if (!m_armed)
                {
                    m_wake.wait(lock);
                    continue;
                }
                m_wake.wait_until(lock, m_deadline);
                if (!m_stop && m_armed && (std::chrono::steady_clock::now() >= m_deadline))
                {
                    m_armed = false;
                    m_fired = true;
                    lock.unlock();
                    m_onExpiry();
                    lock.lock();
                }
            }
        }

        std::function<void()> m_onExpiry;
        mutable std::mutex m_lock;
        std::condition_variable m_wake;
        std::chrono::steady_clock::time_point m_deadline;
        bool m_armed = false;
        bool m_fired = false;
        bool m_stop = false;
        std::thread m_thread;
    };

    // The channel and the state of the two calls. The contexts are replaced by the driving thread
    // and cancelled by TryCancel (and the watchdog) from any thread: m_contextLock guards the two
    // pointers. Members are destroyed in reverse order: the watchdog's thread first, the reader
    // before its context, the calls before the channel.
    struct KHighThroughputAPI::Grpc
    {
        std::shared_ptr<grpc::Channel> m_channel;
        // The root certificates m_channel trusts.
        std::string m_roots;
        std::unique_ptr<storage::CorvalynRead::Stub> m_stub;
        storage::ReadSession m_session;
        storage::ReadRowsRequest m_rowsRequest;
        storage::ReadRowsResponse m_response;
        std::mutex m_contextLock;
        std::unique_ptr<grpc::ClientContext> m_sessionContext;
        std::unique_ptr<grpc::ClientContext> m_rowsContext;
        std::unique_ptr<grpc::ClientReader<storage::ReadRowsResponse>> m_reader;
        std::unique_ptr<Watchdog> m_watchdog;

        void CancelRows()
        {
            std::lock_guard<std::mutex> guard(m_contextLock);
            if (m_rowsContext)
            {
                InGrpc([&] { m_rowsContext->TryCancel(); });
            }
        }

        // Ends the row stream. A stream that was not read to its end is cancelled first: Finish
        // would otherwise wait for the service to send all remaining rows.
        grpc::Status FinishReader()
        {
            {
                std::lock_guard<std::mutex> guard(m_contextLock);
                if (m_rowsContext)
                {
                    m_rowsContext->TryCancel();
                }
            }
            grpc::Status status = InGrpc([&] { return m_reader->Finish(); });
            m_reader.reset();
            return status;
        }
    };

    KHighThroughputAPI::KHighThroughputAPI(Support::ILogger* in_log, std::string in_accessToken,
                                           std::string in_certificatesPath)
        : m_log(in_log), m_accessToken(std::move(in_accessToken)), m_certificatesPath(std::move(in_certificatesPath)),
          m_grpc(std::make_unique<Grpc>())
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHighThroughputAPI", "unused");
        RouteGrpcLogToDriverLog();
        Grpc* const grpc = m_grpc.get();
        m_grpc->m_watchdog = std::make_unique<Watchdog>([grpc] { grpc->CancelRows(); });
    }

    KHighThroughputAPI::~KHighThroughputAPI()
    {
        if (m_sessionOpen)
        {
            ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "CloseReadSession", "unused");
            m_sessionOpen = false;
            if (m_grpc->m_reader)
            {
                m_grpc->FinishReader();
            }
        }
    }

    KChannelArguments KHighThroughputAPI::ChannelArguments(const std::string& in_userAgent) const
    {
        return BaseChannelArguments(in_userAgent);
    }

    bool KHighThroughputAPI::CreateReadSession(const std::string& in_project, const std::string& in_dataset,
                                               const std::string& in_table, const std::string& in_userAgent)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CreateReadSession", "unused");
        if (!MakeChannel(in_userAgent))
        {
            SetStatus(HTAPI_CERTS_BAD_FILEPATH, std::string());
            return false;
        }
        Grpc& g = *m_grpc;
        if (g.m_reader)
        {
            g.FinishReader();
        }
        g.m_session.Clear();
        g.m_rowsRequest.Clear();
        g.m_response.Clear();
        m_rowsDelivered = 0;
        return InitializeReadSession(in_project,
                                     "projects/" + in_project + "/datasets/" + in_dataset + "/tables/" + in_table);
    }

    bool KHighThroughputAPI::MakeChannel(const std::string& in_userAgent)
    {
        // Read at every session: the roots a channel trusts are always the file's current ones.
        const std::optional<std::string> roots = ReadTrustedCertificates(m_certificatesPath);
        if (!roots)
        {
            return false;
        }
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "SSL file read is done.");
        Grpc& g = *m_grpc;
        if (g.m_stub && (*roots == g.m_roots))
        {
            return true;
        }
        std::shared_ptr<grpc::Channel> channel;
        std::unique_lock<std::mutex> slotLock;
        if (m_channelSlot)
        {
            slotLock = std::unique_lock<std::mutex>(m_channelSlot->m_lock);
            if (*roots == m_channelSlot->m_roots)
            {
                channel = std::static_pointer_cast<grpc::Channel>(m_channelSlot->m_channel);
            }
        }
        if (!channel)
        {
            grpc::SslCredentialsOptions tls;
            tls.pem_root_certs = *roots;
            channel = InGrpc([&] {
                return grpc::CreateCustomChannel(GetTarget(), grpc::SslCredentials(tls),
                                                 ToGrpcArguments(ChannelArguments(in_userAgent)));
            });
            if (m_channelSlot)
            {
                m_channelSlot->m_channel = channel;
                m_channelSlot->m_roots = *roots;
            }
        }
        g.m_channel = std::move(channel);
        g.m_roots = *roots;
        g.m_stub = storage::CorvalynRead::NewStub(g.m_channel);
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "Stub %08lx",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(g.m_stub.get())));
        return true;
    }

    void KHighThroughputAPI::Connect(const std::string& in_userAgent)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Connect", "unused");
        if (MakeChannel(in_userAgent))
        {
            // Asks the channel to connect on gRPC's own threads; the answer is not waited for.
            InGrpc([&] { return m_grpc->m_channel->GetState(true); });
        }
    }

    bool KHighThroughputAPI::InitializeReadSession(const std::string& in_project, const std::string& in_tablePath)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeReadSession", "unused");
        Grpc& g = *m_grpc;
        storage::CreateReadSessionRequest request;
        request.set_parent("projects/" + in_project);
        request.set_max_stream_count(1);
        storage::ReadSession* session = request.mutable_read_session();
        session->set_table(in_tablePath);
        session->set_data_format(storage::AVRO);
        session->mutable_read_options()->mutable_avro_serialization_options()->set_enable_display_name_attribute(true);

        KExponentialBackoff backoff(m_log);
        backoff.m_timeoutMs = m_timeoutMs;
        backoff.Start();
        for (unsigned retries = 0;; ++retries)
        {
            auto context = std::make_unique<grpc::ClientContext>();
            context->set_credentials(grpc::AccessTokenCredentials(m_accessToken));
            context->AddMetadata(ROUTING_KEY, MetadataValue("read_session.table=" + in_tablePath));
            if (0 != m_timeoutMs)
            {
                context->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(m_timeoutMs));
            }
            grpc::ClientContext* const call = context.get();
            {
                std::lock_guard<std::mutex> guard(g.m_contextLock);
                g.m_sessionContext = std::move(context);
            }
            if (m_cancelled.load())
            {
                // TryCancel came before the call had a context to cancel.
                call->TryCancel();
            }
            g.m_session.Clear();
            const grpc::Status status =
                InGrpc([&] { return g.m_stub->CreateReadSession(call, request, &g.m_session); });
            SetStatus(static_cast<HighThroughputStatusCode>(status.error_code()), status.error_message());
            INFO_LOG(m_log, NS, CLASS, "InitializeReadSession", "Created read session. Message: %s",
                     status.error_message().c_str());
            if (status.ok())
            {
                INFO_LOG(m_log, NS, CLASS, "InitializeReadSession", "Read session name: %s",
                         g.m_session.name().c_str());
                m_sessionOpen = true;
                return true;
            }
            ThrowIfCancelledOrTimedOut("opening the read session");
            if (grpc::StatusCode::DEADLINE_EXCEEDED == status.error_code())
            {
                ThrowTimedOut("the storage read API did not open the read session within " +
                              std::to_string(m_timeoutMs) + " ms.");
            }
            const std::int64_t delay = (grpc::StatusCode::UNAVAILABLE == status.error_code()) && (retries < MAX_RETRIES)
                                           ? backoff.NextDelay()
                                           : -1;
            if (delay < 0)
            {
                m_sessionOpen = false;
                return false;
            }
            WARNING_LOG(m_log, NS, CLASS, "InitializeReadSession", "Read session unavailable; asking again in %lld ms.",
                        static_cast<long long>(delay));
            if (!WaitBeforeRetry(delay))
            {
                ThrowIfCancelledOrTimedOut("opening the read session");
            }
        }
    }

    bool KHighThroughputAPI::WaitBeforeRetry(std::int64_t in_delayMs)
    {
        std::unique_lock<std::mutex> lock(m_waitLock);
        return !m_waitWake.wait_for(lock, std::chrono::milliseconds(in_delayMs), [this] { return m_cancelled.load(); });
    }

    void KHighThroughputAPI::ThrowIfCancelledOrTimedOut(const char* in_what) const
    {
        if (m_cancelled.load())
        {
            DROVO_THROW(DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
        }
        if (m_grpc->m_watchdog->Fired())
        {
            ThrowTimedOut(std::string("the storage read API sent nothing for ") + std::to_string(m_timeoutMs) +
                          " ms while " + in_what + ".");
        }
    }

    bool KHighThroughputAPI::PrepareRowRequest()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PrepareRowRequest", "unused");
        if (HT_CANCELLED == GetStatusCode())
        {
            return false;
        }
        Grpc& g = *m_grpc;
        if (0 == g.m_session.streams_size())
        {
            SetStatus(HTAPI_READDATA_NO_DATA, std::string());
            return true;
        }
        g.m_rowsRequest.set_read_stream(g.m_session.streams(0).name());
        OpenRowStream(0);
        SetStatus(HTAPI_READROWS_SUCCESS, std::string());
        return true;
    }

    void KHighThroughputAPI::OpenRowStream(std::int64_t in_offset)
    {
        Grpc& g = *m_grpc;
        g.m_reader.reset();
        g.m_rowsRequest.set_offset(in_offset);
        auto context = std::make_unique<grpc::ClientContext>();
        context->set_credentials(grpc::AccessTokenCredentials(m_accessToken));
        context->AddMetadata(ROUTING_KEY, MetadataValue("read_stream=" + g.m_rowsRequest.read_stream()));
        grpc::ClientContext* const call = context.get();
        {
            std::lock_guard<std::mutex> guard(g.m_contextLock);
            g.m_rowsContext = std::move(context);
        }
        if (m_cancelled.load())
        {
            call->TryCancel();
        }
        g.m_reader = InGrpc([&] { return g.m_stub->ReadRows(call, g.m_rowsRequest); });
    }

    bool KHighThroughputAPI::ReadDataBlock(const char*& out_data, std::uint64_t& out_length,
                                           std::int64_t& out_rowCount)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        Grpc& g = *m_grpc;
        const auto start = std::chrono::steady_clock::now();
        // A message without rows carries nothing to decode; the stream's end alone ends the read.
        do
        {
            if (0 != m_timeoutMs)
            {
                g.m_watchdog->Arm(m_timeoutMs);
            }
            const bool read = InGrpc([&] { return g.m_reader->Read(&g.m_response); });
            g.m_watchdog->Disarm();
            if (!read)
            {
                return false;
            }
            if (g.m_response.row_count() < 0)
            {
                DROVO_THROW(KHighThroughputApiErrorException("A row block reported a negative row count."));
            }
        } while (0 == g.m_response.row_count());
        DEBUG_LOG(m_log, NS, CLASS, "ReadDataBlock", "reading data block took %f seconds.", SecondsSince(start));
        // A block whose rows are not Avro holds no row bytes.
        const std::string& rows = g.m_response.avro_rows().serialized_binary_rows();
        out_data = rows.data();
        out_length = rows.size();
        out_rowCount = g.m_response.row_count();
        return true;
    }

    std::int32_t KHighThroughputAPI::GetNextDataBlock(const char*& out_data, std::uint64_t& out_length,
                                                      std::int64_t& out_rowCount)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNextDataBlock", "unused");
        const std::int32_t code = GetStatusCode();
        if (!m_sessionOpen || (HTAPI_READDATA_NO_DATA == code) || !m_grpc->m_reader)
        {
            return code;
        }
        KExponentialBackoff backoff(m_log);
        backoff.m_timeoutMs = m_timeoutMs;
        backoff.Start();
        for (unsigned retries = 0;; ++retries)
        {
            if (ReadDataBlock(out_data, out_length, out_rowCount))
            {
                m_rowsDelivered += out_rowCount;
                SetStatus(HTAPI_READDATA_SUCCESS, std::string());
                return HTAPI_READDATA_SUCCESS;
            }
            const grpc::Status status = InGrpc([&] { return m_grpc->m_reader->Finish(); });
            m_grpc->m_reader.reset();
            SetStatus(static_cast<HighThroughputStatusCode>(status.error_code()), status.error_message());
            if (status.ok())
            {
                break;
            }
            ThrowIfCancelledOrTimedOut("waiting for the next row block");
            const std::int64_t delay = (IsResumable(status) && (retries < MAX_RETRIES)) ? backoff.NextDelay() : -1;
            if (delay < 0)
            {
                const std::string text = GetStatusText();
                INFO_LOG(m_log, NS, CLASS, "GetNextDataBlock", "Read failed. Status: %s", text.c_str());
                DROVO_THROW(KHighThroughputApiErrorException(text, StateOfEndedStream(status)));
            }
            WARNING_LOG(m_log, NS, CLASS, "GetNextDataBlock",
                        "The row stream broke off (%s); resuming at row %lld in %lld ms.",
                        status.error_message().c_str(), static_cast<long long>(m_rowsDelivered),
                        static_cast<long long>(delay));
            if (!WaitBeforeRetry(delay))
            {
                ThrowIfCancelledOrTimedOut("waiting for the next row block");
            }
            OpenRowStream(m_rowsDelivered);
        }
        TRACE_LOG(m_log, NS, CLASS, "GetNextDataBlock", "No rows remaining.");
        SetStatus(HTAPI_READDATA_NO_DATA, std::string());
        return HTAPI_READDATA_NO_DATA;
    }

    void KHighThroughputAPI::TryCancel()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "TryCancel", "unused");
        {
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_cancelled.store(true);
        }
        m_waitWake.notify_all();
        {
            std::lock_guard<std::mutex> guard(m_grpc->m_contextLock);
            if (m_grpc->m_rowsContext)
            {
                InGrpc([&] { m_grpc->m_rowsContext->TryCancel(); });
            }
            if (m_grpc->m_sessionContext)
            {
                InGrpc([&] { m_grpc->m_sessionContext->TryCancel(); });
            }
        }
        SetStatus(HT_CANCELLED, std::string());
    }

    void KHighThroughputAPI::CloseReadSession()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CloseReadSession", "unused");
        m_sessionOpen = false;
        if (m_grpc->m_reader)
        {
            m_grpc->FinishReader();
        }
    }

    const std::string& KHighThroughputAPI::GetAvroSchema() const
    {
        return m_grpc->m_session.avro_schema().schema();
    }

    std::int32_t KHighThroughputAPI::GetStatusCode() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        return m_status.GetValue();
    }

    std::string KHighThroughputAPI::GetStatusMessage() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        return m_status.GetMessage();
    }

    std::string KHighThroughputAPI::GetStatusText() const
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        std::string text;
        m_status.GetName(text);
        return text;
    }

    void KHighThroughputAPI::SetStatus(HighThroughputStatusCode in_code, std::string in_message)
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status = KHighThroughputStatus(in_code, std::move(in_message));
    }
}
