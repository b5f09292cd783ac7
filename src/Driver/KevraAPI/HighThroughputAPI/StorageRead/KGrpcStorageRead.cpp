// The storage read module: the gRPC channel of the storage read API behind IKStorageReadChannel,
// and the module's one export. What a call means (retries, time-outs, errors in ODBC's terms) is
// the driver's; this file only speaks gRPC.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcFork.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcLog.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperChannel.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include "ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/version_info.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreReadsEnd(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreWritesBegin(const char* in_file, int in_line);
extern "C" void AnnotateIgnoreWritesEnd(const char* in_file, int in_line);
#endif

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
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

        std::string Text(std::string_view in_view)
        {
            return std::string(in_view);
        }


        // A failure of this module's own (out of memory, a refused argument) as the status the
        // driver reads: UNKNOWN with what went wrong.
        constexpr std::int32_t MODULE_FAILURE = static_cast<std::int32_t>(grpc::StatusCode::UNKNOWN);

        std::string CurrentFailure()
        {
            try
            {
                throw;
            }
            catch (const std::exception& in_error)
            {
                return std::string("the storage read module failed: ") + in_error.what();
            }
            catch (...)
            {
                return "the storage read module failed";
            }
        }

        // The storage read API cannot serve this process now: its threads cannot start
        // (KStorageReadThreads.h), or gRPC cannot be started here.
        constexpr std::int32_t NO_ROOM = static_cast<std::int32_t>(grpc::StatusCode::RESOURCE_EXHAUSTED);

        // How long a call's own bound waits past its deadline for gRPC's answer, and then for the
        // call to end once cancelled: gRPC's timers end a call at its deadline, but where gRPC could
        // not start its timer thread they never do.
        constexpr std::chrono::milliseconds PAST_DEADLINE(500);
        constexpr std::chrono::milliseconds AFTER_CANCEL(2000);

        constexpr std::int32_t NOT_HERE = static_cast<std::int32_t>(grpc::StatusCode::UNAVAILABLE);
        constexpr const char* NOT_HERE_TEXT =
            "this storage read channel was made by the process this one was forked from, whose gRPC cannot "
            "serve a child of fork: connect anew in the child";

        // Whether this process's gRPC runs (its threads are then counted in what the kernel shows).
        // A child of fork inherits it, but never reaches gRPC (Foreign).
        constinit std::atomic<bool> s_grpcKept{false};

        // Empty when the threads a session needs can start here now; else why not. Where a gRPC
        // channel is to be made, the room for all of gRPC's threads is judged from the kernel's
        // counts: the event engine a channel takes ends with the process's last channel, and the
        // next channel makes a new one, with its pool and timer. Before gRPC first runs, one thread
        // is also started, once: a filter that refuses new threads, or no memory for a stack,
        // shows in no count. Over a channel made, only what a session adds.
        std::string GrpcThreadShortfall(bool in_channelMade)
        {
            const bool running = s_grpcKept.load(std::memory_order_acquire);
            if (running && in_channelMade)
            {
                return StorageReadThreadShortfall(STORAGE_READ_SESSION_THREADS);
            }
            std::string why = StorageReadThreadShortfall();
            if (why.empty() && !running)
            {
                const int refused = Support::ProveThreadRoom(1);
                if (0 != refused)
                {
                    why = "the threads the storage read API needs cannot start in this process (" +
                          Support::DescribeThreadRefusal(refused) + ")";
                }
            }
            return why;
        }

        // The connection of a channel and of the channels made beside it. gRPC, and the connection's
        // gRPC channel, are started at the first read session that finds room for gRPC's threads in
        // this process, right after that judgement and never before: gRPC started short of its
        // threads goes on without them for the process's life (KStorageReadThreads.h), and a gRPC
        // channel whose threads were counted but never started waits for them for ever as it ends
        // (its event engine's timer and pool). Until then each session is refused with the reason,
        // and a later one tries again. The lock is taken before the module's gate (KGrpcFork.h),
        // which gRPC's start takes under it, and never under that gate.
        class KGrpcConnection
        {
        public:
            explicit KGrpcConnection(const KStorageReadChannelSettings& in_settings)
                : m_target(Text(in_settings.m_target)),
                  m_roots(Text(in_settings.m_rootCertificates))
            {
                for (std::size_t i = 0; i < in_settings.m_argumentCount; ++i)
                {
                    const KStorageReadArgument& argument = in_settings.m_arguments[i];
                    m_arguments.push_back(
                        {Text(argument.m_key), argument.m_isText, Text(argument.m_text), argument.m_number});
                }
            }

            KGrpcConnection(const KGrpcConnection&) = delete;
            KGrpcConnection& operator=(const KGrpcConnection&) = delete;

            // gRPC's channel, made now when it was not yet, by a caller that has just found room for
            // its threads (GrpcThreadShortfall); null, with out_why, when it cannot be made.
            std::shared_ptr<grpc::Channel> Channel(std::string& out_why)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_channel)
                {
                    return m_channel;
                }
                if (!KeepGrpcForTheProcess())
                {
                    out_why = "gRPC cannot be started in this process";
                    return nullptr;
                }
                s_grpcKept.store(true, std::memory_order_release);
                grpc::ChannelArguments arguments;
                for (const KeptArgument& argument : m_arguments)
                {
                    if (argument.m_isText)
                    {
                        arguments.SetString(argument.m_key, argument.m_text);
                    }
                    else
                    {
                        arguments.SetInt(argument.m_key, argument.m_number);
                    }
                }
                grpc::SslCredentialsOptions tls;
                tls.pem_root_certs = m_roots;
                m_channel = grpc::CreateCustomChannel(m_target, grpc::SslCredentials(tls), arguments);
                return m_channel;
            }

            bool HasChannel()
            {
                std::lock_guard<std::mutex> guard(m_lock);
                return nullptr != m_channel;
            }

        private:
            struct KeptArgument
            {
                std::string m_key;
                bool m_isText;
                std::string m_text;
                std::int32_t m_number;
            };

            std::mutex m_lock;
            const std::string m_target;
            const std::string m_roots;
            std::vector<KeptArgument> m_arguments;
            std::shared_ptr<grpc::Channel> m_channel;
        };

        // A read session call's own state, apart from the channel's: a call that gRPC does not end
        // even once cancelled is let go of whole (its queue, its answer), never freed under it.
        struct KSessionCall
        {
            grpc::CompletionQueue m_queue;
            storage::ReadSession m_session;
            grpc::Status m_status;
            std::unique_ptr<grpc::ClientAsyncResponseReader<storage::ReadSession>> m_answer;
        };

        // What a channel of the process this one was forked from held of gRPC: its end would call
        // into the inherited gRPC, which waits for ever or crashes there (KGrpcFork.h). It is kept,
        // never freed, on a list the process reaches to its end.
        struct KAbandonedGrpc
        {
            std::shared_ptr<KGrpcConnection> m_connection;
            std::unique_ptr<storage::CorvalynRead::Stub> m_stub;
            std::unique_ptr<grpc::ClientContext> m_sessionContext;
            std::unique_ptr<grpc::ClientContext> m_rowsContext;
            std::unique_ptr<grpc::ClientReader<storage::ReadRowsResponse>> m_reader;
            KAbandonedGrpc* m_next = nullptr;
        };
        constinit std::atomic<KAbandonedGrpc*> s_abandoned{nullptr};

        // The channel and the state of its two calls. The contexts are replaced by the driving
        // thread and cancelled from any thread: m_contextLock guards the two pointers and the
        // cancel flag. Members are destroyed in reverse order: the reader before its context, the
        // calls before the channel.
        class KGrpcStorageReadChannel final : public IKStorageReadChannel
        {
        public:
            explicit KGrpcStorageReadChannel(const KStorageReadChannelSettings& in_settings)
                : m_connection(std::make_shared<KGrpcConnection>(in_settings))
            {
            }

            // Calls of their own over another channel's connection.
            explicit KGrpcStorageReadChannel(std::shared_ptr<KGrpcConnection> in_connection)
                : m_connection(std::move(in_connection))
            {
            }

            ~KGrpcStorageReadChannel() override
            {
                if (Foreign())
                {
                    try
                    {
                        auto* kept = new KAbandonedGrpc{std::move(m_connection), std::move(m_stub),
                                                        std::move(m_sessionContext), std::move(m_rowsContext),
                                                        std::move(m_reader)};
                        kept->m_next = s_abandoned.load();
                        while (!s_abandoned.compare_exchange_weak(kept->m_next, kept))
                        {
                        }
                    }
                    catch (...)
                    {
                        // Out of memory: they are let go of, never ended.
                        new (&m_connection) std::shared_ptr<KGrpcConnection>(nullptr);
                        (void)m_stub.release();
                        (void)m_sessionContext.release();
                        (void)m_rowsContext.release();
                        (void)m_reader.release();
                    }
                    return;
                }
                CloseRowStream();
            }

            KGrpcStorageReadChannel(const KGrpcStorageReadChannel&) = delete;
            KGrpcStorageReadChannel& operator=(const KGrpcStorageReadChannel&) = delete;

            KStorageReadStatus CreateReadSession(const KStorageReadSessionRequest& in_request,
                                                 KStorageReadSession& out_session) noexcept override
            {
                if (Foreign())
                {
                    return Keep(NOT_HERE, NOT_HERE_TEXT);
                }
                try
                {
                    // Each session judges the room its calls need once (all of gRPC's where it
                    // does not run yet), before anything of gRPC is made for it: a limit reached
                    // since the last one reads as a refusal that names it, which the driver meets
                    // with REST pages, never as a call or a close that waits for ever.
                    std::string why = GrpcThreadShortfall(m_connection->HasChannel());
                    if (why.empty())
                    {
                        (void)Ready(why);
                    }
                    if (!why.empty())
                    {
                        return Keep(NO_ROOM, std::string(STORAGE_READ_NO_ROOM) + why);
                    }
                    storage::CreateReadSessionRequest request;
                    request.set_parent(Text(in_request.m_parent));
                    request.set_max_stream_count(1);
                    storage::ReadSession* session = request.mutable_read_session();
                    session->set_table(Text(in_request.m_table));
                    session->set_data_format(storage::AVRO);
                    session->mutable_read_options()->mutable_avro_serialization_options()->set_enable_display_name_attribute(
                        true);
                    grpc::ClientContext* const call = Install(m_sessionContext, NewContext(in_request.m_call));
                    auto asked = std::make_unique<KSessionCall>();
                    InGrpc(
                        [&]
                        {
                            asked->m_answer = m_stub->AsyncCreateReadSession(call, request, &asked->m_queue);
                            asked->m_answer->Finish(&asked->m_session, &asked->m_status, asked.get());
                        });
                    const Answer answer = AwaitAnswer(*asked, *call, in_request.m_call.m_timeoutMs);
                    if (Answer::Abandoned == answer)
                    {
                        // gRPC still holds the call's state: it is never freed.
                        (void)asked.release();
                    }
                    if (Answer::Given != answer)
                    {
                        return Keep(grpc::StatusCode::DEADLINE_EXCEEDED,
                                    "the storage read API did not answer within " +
                                        std::to_string(in_request.m_call.m_timeoutMs) +
                                        " ms, and gRPC did not end the call at its deadline");
                    }
                    m_session = std::move(asked->m_session);
                    const grpc::Status status = asked->m_status;
                    if (status.ok())
                    {
                        out_session.m_name = m_session.name();
                        out_session.m_avroSchema = m_session.avro_schema().schema();
                        out_session.m_streamCount = m_session.streams_size();
                        out_session.m_firstStream =
                            (0 == m_session.streams_size()) ? std::string_view() : m_session.streams(0).name();
                    }
                    return Keep(status.error_code(), status.error_message());
                }
                catch (...)
                {
                    return Keep(MODULE_FAILURE, CurrentFailure());
                }
            }

            void OpenRowStream(std::string_view in_stream, std::int64_t in_offset,
                               const KStorageReadCallOptions& in_call) noexcept override
            {
                if (Foreign())
                {
                    m_failure = NOT_HERE_TEXT;
                    return;
                }
                try
                {
                    m_failure.clear();
                    if (m_reader)
                    {
                        CloseRowStream();
                    }
                    if (!m_stub)
                    {
                        // Rows are read only of a session this channel made.
                        m_failure = "the storage read module has no read session to read rows of";
                        return;
                    }
                    m_rowsRequest.set_read_stream(Text(in_stream));
                    m_rowsRequest.set_offset(in_offset);
                    grpc::ClientContext* const call = Install(m_rowsContext, NewContext(in_call));
                    m_reader = InGrpc([&] { return m_stub->ReadRows(call, m_rowsRequest); });
                }
                catch (...)
                {
                    // ReadRows answers false at once and FinishRowStream reports this.
                    m_failure = CurrentFailure();
                }
            }

            bool ReadRows(KStorageReadBlock& out_block) noexcept override
            {
                if (Foreign())
                {
                    return false;
                }
                if (!m_reader || !m_failure.empty())
                {
                    return false;
                }
                try
                {
                    if (!InGrpc([&] { return m_reader->Read(&m_response); }))
                    {
                        return false;
                    }
                    // A message whose rows are not Avro holds no row bytes.
                    out_block.m_rows = m_response.avro_rows().serialized_binary_rows();
                    out_block.m_rowCount = m_response.row_count();
                    return true;
                }
                catch (...)
                {
                    m_failure = CurrentFailure();
                    return false;
                }
            }

            KStorageReadStatus FinishRowStream() noexcept override
            {
                if (Foreign())
                {
                    return Keep(NOT_HERE, NOT_HERE_TEXT);
                }
                try
                {
                    if (!m_failure.empty())
                    {
                        CloseRowStream();
                        return Keep(MODULE_FAILURE, m_failure);
                    }
                    if (!m_reader)
                    {
                        return Keep(MODULE_FAILURE, "the storage read module has no row stream to finish");
                    }
                    const grpc::Status status = InGrpc([&] { return m_reader->Finish(); });
                    m_reader.reset();
                    return Keep(status.error_code(), status.error_message());
                }
                catch (...)
                {
                    m_reader.reset();
                    return Keep(MODULE_FAILURE, CurrentFailure());
                }
            }

            // Finish would otherwise wait for the service to send every remaining row.
            void CloseRowStream() noexcept override
            {
                if (Foreign())
                {
                    return;
                }
                if (!m_reader)
                {
                    return;
                }
                CancelRowStream();
                try
                {
                    InGrpc([&] { return m_reader->Finish(); });
                }
                catch (...)
                {
                    // The stream is dropped all the same.
                }
                m_reader.reset();
            }

            bool HasRowStream() const noexcept override { return nullptr != m_reader; }

            const std::shared_ptr<KGrpcConnection>& Connection() const noexcept { return m_connection; }

            void CancelRowStream() noexcept override
            {
                if (Foreign())
                {
                    return;
                }
                std::lock_guard<std::mutex> guard(m_contextLock);
                if (m_rowsContext)
                {
                    InGrpc([&] { m_rowsContext->TryCancel(); });
                }
            }

            void Cancel() noexcept override
            {
                if (Foreign())
                {
                    return;
                }
                std::lock_guard<std::mutex> guard(m_contextLock);
                m_cancelled = true;
                for (grpc::ClientContext* context : {m_sessionContext.get(), m_rowsContext.get()})
                {
                    if (nullptr != context)
                    {
                        InGrpc([&] { context->TryCancel(); });
                    }
                }
            }

            // Nothing of gRPC is made ahead of the first session: the room for its threads is
            // judged there, and only then is gRPC (its event engine, its channel) made. A channel
            // made ahead, while the application took the room before the first fetch, had threads
            // counted that never started, and its close, a pool's recycle or the process's exit
            // then waited for them for ever.
            void Connect() noexcept override {}

        private:
            // A channel in a process gRPC does not serve was made before the fork, by the parent.
            static bool Foreign() noexcept { return !GrpcServesThisProcess(); }

            // Whether the calls have their stub (made with the connection's gRPC channel at the
            // first session that found room for it); false with out_why when they cannot yet.
            bool Ready(std::string& out_why)
            {
                if (!m_stub)
                {
                    const std::shared_ptr<grpc::Channel> channel = m_connection->Channel(out_why);
                    if (!channel)
                    {
                        return false;
                    }
                    m_stub = storage::CorvalynRead::NewStub(channel);
                }
                return true;
            }

            enum class Answer
            {
                Given,
                // The bound passed: the call was cancelled and has ended.
                TimedOut,
                // The bound passed and the call did not end even once cancelled.
                Abandoned
            };

            // Waits for the session call's answer, bounded by the call's own deadline even where
            // gRPC's timers do not run: past it the call is cancelled, and a call that does not end
            // even then is let go of (its context is then never freed, nor is io_call by the
            // caller).
            Answer AwaitAnswer(KSessionCall& io_call, grpc::ClientContext& io_context, std::uint32_t in_timeoutMs)
            {
                void* tag = nullptr;
                bool ok = false;
                const auto bound = (0 == in_timeoutMs)
                                       ? std::chrono::system_clock::time_point::max()
                                       : std::chrono::system_clock::now() + std::chrono::milliseconds(in_timeoutMs) +
                                             PAST_DEADLINE;
                const auto drain = [&]
                {
                    io_call.m_queue.Shutdown();
                    while (InGrpc([&] { return io_call.m_queue.Next(&tag, &ok); }))
                    {
                    }
                };
                if (grpc::CompletionQueue::GOT_EVENT ==
                    InGrpc([&] { return io_call.m_queue.AsyncNext(&tag, &ok, bound); }))
                {
                    drain();
                    return Answer::Given;
                }
                InGrpc([&] { io_context.TryCancel(); });
                const auto ending = std::chrono::system_clock::now() + AFTER_CANCEL;
                if (grpc::CompletionQueue::GOT_EVENT ==
                    InGrpc([&] { return io_call.m_queue.AsyncNext(&tag, &ok, ending); }))
                {
                    drain();
                    // An answer that came as the bound passed stands.
                    return (grpc::StatusCode::CANCELLED == io_call.m_status.error_code()) ? Answer::TimedOut
                                                                                          : Answer::Given;
                }
                std::lock_guard<std::mutex> guard(m_contextLock);
                if (m_sessionContext.get() == &io_context)
                {
                    (void)m_sessionContext.release();
                }
                return Answer::Abandoned;
            }

            static std::unique_ptr<grpc::ClientContext> NewContext(const KStorageReadCallOptions& in_call)
            {
                auto context = std::make_unique<grpc::ClientContext>();
                context->set_credentials(grpc::AccessTokenCredentials(Text(in_call.m_accessToken)));
                context->AddMetadata(Text(in_call.m_routingKey), Text(in_call.m_routingValue));
                if (0 != in_call.m_timeoutMs)
                {
                    context->set_deadline(std::chrono::system_clock::now() +
                                          std::chrono::milliseconds(in_call.m_timeoutMs));
                }
                return context;
            }

            // Makes in_context the call's current one; after Cancel, a new call is cancelled before it
            // starts.
            grpc::ClientContext* Install(std::unique_ptr<grpc::ClientContext>& io_slot,
                                         std::unique_ptr<grpc::ClientContext> in_context)
            {
                std::lock_guard<std::mutex> guard(m_contextLock);
                io_slot = std::move(in_context);
                if (m_cancelled)
                {
                    InGrpc([&] { io_slot->TryCancel(); });
                }
                return io_slot.get();
            }

            KStorageReadStatus Keep(grpc::StatusCode in_code, std::string in_message)
            {
                return Keep(static_cast<std::int32_t>(in_code), std::move(in_message));
            }

            KStorageReadStatus Keep(std::int32_t in_code, std::string in_message)
            {
                m_statusMessage = std::move(in_message);
                return KStorageReadStatus{in_code, m_statusMessage};
            }

            std::shared_ptr<KGrpcConnection> m_connection;
            std::unique_ptr<storage::CorvalynRead::Stub> m_stub;
            storage::ReadSession m_session;
            storage::ReadRowsRequest m_rowsRequest;
            storage::ReadRowsResponse m_response;
            std::string m_statusMessage;
            // What failed in this module while the row stream was read; reported by FinishRowStream.
            std::string m_failure;
            std::mutex m_contextLock;
            bool m_cancelled = false;
            std::unique_ptr<grpc::ClientContext> m_sessionContext;
            std::unique_ptr<grpc::ClientContext> m_rowsContext;
            std::unique_ptr<grpc::ClientReader<storage::ReadRowsResponse>> m_reader;
        };

        // gRPC tears itself down when its last user lets go. After a channel ends, that user is
        // often gRPC's own subchannel, let go on one of gRPC's threads, and from there the
        // teardown is handed to a detached thread: it may still be joining gRPC's threads while
        // the process exits and OpenSSL's clean-up at exit has run, and a thread ended after that
        // clean-up never frees its OpenSSL state (its random generators). Held from the first
        // channel to the process's end (KeepGrpcForTheProcess), gRPC never starts that teardown,
        // so nothing of gRPC runs or ends behind the application's back at exit; its threads wait
        // idle. A child of fork never uses it: a helper process serves its channels (KGrpcFork.h).
        IKStorageReadChannel* OpenChannel(const KStorageReadChannelSettings& in_settings) noexcept
        {
            try
            {
                // gRPC itself starts at the channel's first call that finds room for its threads.
                if (!GrpcServesThisProcess())
                {
                    return OpenHelperChannel(in_settings);
                }
                return new KGrpcStorageReadChannel(in_settings);
            }
            catch (...)
            {
                return nullptr;
            }
        }

        IKStorageReadChannel* OpenChannelBeside(const IKStorageReadChannel& in_beside) noexcept
        {
            try
            {
                if (!GrpcServesThisProcess())
                {
                    // A channel of the process this one was forked from is never called into.
                    return OpenHelperChannelBeside(in_beside);
                }
                // Every channel the driver holds in a process gRPC serves was made here.
                return new KGrpcStorageReadChannel(static_cast<const KGrpcStorageReadChannel&>(in_beside).Connection());
            }
            catch (...)
            {
                return nullptr;
            }
        }

        constexpr KStorageReadModule MODULE{STORAGE_READ_MODULE_ABI, GRPC_CPP_VERSION_STRING,
                                            &RouteGrpcLog,           &OpenChannel,
                                            &OpenChannelBeside,      &ServesThisProcess,
                                            &AttachHost,             &PrepareFork,
                                            &ParentAfterFork,        &ChildAfterFork};
    }
}

extern "C" __attribute__((visibility("default"))) const Drovo::Kevra::HighThroughputAPI::KStorageReadModule*
KevraStorageReadModule() noexcept
{
    return &Drovo::Kevra::HighThroughputAPI::StorageRead::MODULE;
}
