// The HTTP side: cpp-httplib serves the service logic over TLS. This is the only translation
// unit that includes the server library.

#include "Emulator/Emulator.h"

#include "Emulator/Crypto.h"
#include "Emulator/Service.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"
#include "Emulator/StorageRead.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

namespace Drovo::Emulator
{

    // Joins the service logic to its two servers: HTTP requests are translated in Serve and
    // answered by m_service, and m_storage works on the same service object. A non-null m_server
    // means started. Neither it nor m_thread is guarded by a lock, so Start and Stop must not run
    // at the same time on different threads.
    class Emulator::Impl
    {
    public:
        explicit Impl(Options options) : m_service(std::move(options)), m_storage(m_service) {}
        // The accept thread must be joined before its members go away; destroying a joinable
        // std::thread ends the process.
        ~Impl() { Stop(); }

        void Start();
        void Stop();
        void Serve(const httplib::Request& request, httplib::Response& response);
        // Sleeps for `delay` and returns true, or returns false as soon as Stop has begun.
        bool WaitUnlessStopping(std::chrono::milliseconds delay);
        void LoadSeed();

        // Declared before m_storage, which is constructed from it and must be destroyed first.
        Service m_service;
        StorageReadServer m_storage;
        std::unique_ptr<httplib::Server> m_server;
        std::thread m_thread;
        // 0 before the first Start, -1 after a failed bind. Stop leaves the last value in place.
        int m_port = 0;
        // Guards m_stopping and pairs with m_stopSignal.
        std::mutex m_stopMutex;
        std::condition_variable m_stopSignal;
        bool m_stopping = false;
        // Set once the accept loop has returned, not while it runs. It lets Start give up waiting
        // when the loop ends at once.
        std::atomic<bool> m_listening{false};
    };

    // The order matters: bind first, because the base URL needs the real port; then the
    // service-account key, the seed and the storage server; the accept loop last, so that the
    // first request served already sees the seeded data. Throws when already running or when a
    // step fails.
    void Emulator::Impl::Start()
    {
        const Options& options = m_service.Settings();
        if (m_server)
            throw std::runtime_error("the emulator is already running");
        std::string keyPem, certificatePem;
        if (options.tls)
        {
            if (options.certificateDirectory.empty())
                throw std::runtime_error("a certificate folder is required with TLS");
            ServerCredentials credentials = MakeServerCredentials(options.extraServerNames);
            WriteServerCredentials(credentials, options.certificateDirectory);
            // The storage server receives the same key and certificate as PEM text, so one
            // authority file covers both ports.
            keyPem = PrivateKeyPem(credentials.serverKey.get());
            certificatePem = CertificatePem(credentials.serverCertificate.get());
            // OpenSSL's context takes its own references to the certificate and key, so
            // `credentials` may end with this block.
            m_server =
                std::make_unique<httplib::SSLServer>(credentials.serverCertificate.get(), credentials.serverKey.get());
        }
        else
        {
            // No authority to write, but the folder still receives the service-account key.
            if (!options.certificateDirectory.empty())
                PreparePrivateFolder(options.certificateDirectory);
            m_server = std::make_unique<httplib::Server>();
        }
        // For TLS this is where a certificate or key that the server's context refused shows up.
        if (!m_server->is_valid())
            throw std::runtime_error("the TLS server could not be set up");
        std::size_t threads = options.serverThreads;
        // The server calls this when it starts listening and owns the queue it gets. A worker
        // stays with its connection while that is kept alive, so the thread count limits how many
        // clients are served at once.
        m_server->new_task_queue = [threads]
        {
            return new httplib::ThreadPool(threads);
        };
        // High enough that connections are not closed for the number of requests they carried; an
        // idle one is closed after 10 seconds.
        m_server->set_keep_alive_max_count(1000000);
        m_server->set_keep_alive_timeout(10);
        // The service waits for a slow client; the server's own default (5 s) cut TLS handshakes
        // and requests that clients built with a sanitizer, on a loaded machine, took longer to
        // finish (4-5 s handshakes were seen), and the driver then rightly reported a lost peer.
        m_server->set_read_timeout(120, 0);
        m_server->set_write_timeout(120, 0);
        m_server->set_tcp_nodelay(true);
        // 64 MiB, or 67108864 bytes; the server library refuses a larger body before Serve sees
        // it.
        m_server->set_payload_max_length(64 * 1024 * 1024);
        auto handler = [this](const httplib::Request& request, httplib::Response& response)
        {
            Serve(request, response);
        };
        m_server->Get(".*", handler);
        // The explicit Handler type picks the overload that reads the whole body into request.body
        // first, rather than the one that hands over a content reader.
        m_server->Delete(".*", httplib::Server::Handler(handler));
        m_server->Options(".*", handler);
        m_server->Post(".*", httplib::Server::Handler(handler));
        m_server->Put(".*", httplib::Server::Handler(handler));
        m_server->Patch(".*", httplib::Server::Handler(handler));
        // Catches what escapes Serve. The reply has a fixed text, so the exception's own message
        // does not reach the client.
        m_server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr)
            {
                response.status = 500;
                response.set_content(ErrorBody(500, "backendError", "Internal error"),
                                     "application/json; charset=UTF-8");
            });

        // Port 0 lets the system choose a free port. Both forms end in one failure test: a
        // requested port 8443 that is taken gives -1, and Start throws.
        m_port = options.port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                                   : (m_server->bind_to_port("127.0.0.1", options.port) ? options.port : -1);
        if (m_port <= 0)
        {
            m_server.reset();
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options.port));
        }
        // Uses the name localhost, which the server certificate lists, although the socket is
        // bound to 127.0.0.1.
        m_service.SetBaseUrl(std::string(options.tls ? "https" : "http") + "://localhost:" + std::to_string(m_port));
        try
        {
            if (!options.serviceAccountKeyFile.empty())
                m_service.MakeServiceAccountKey();
            LoadSeed();
            m_storage.Start(options.tls, keyPem, certificatePem);
        }
        catch (...)
        {
            // No accept thread exists yet, so dropping the server is enough; with m_server null
            // again, Start may be repeated and Stop does nothing.
            m_server.reset();
            throw;
        }
        {
            // A previous Stop left this true, which would make each delayed reply end early after
            // a restart.
            std::lock_guard lock(m_stopMutex);
            m_stopping = false;
        }
        m_listening = false;
        // The thread uses a plain pointer instead of reading m_server; Stop resets m_server only
        // after the join, so the pointer stays valid.
        m_thread = std::thread(
            [this, server = m_server.get()]
            {
                server->listen_after_bind();
                m_listening = true; // ended: nothing left to wait for
            });
        // The server library's stop() is a no-op until its accept loop runs: wait for it here, so that
        // a Stop() right after Start() cannot leave the loop running forever.
        while (!m_server->is_running() && !m_listening)
            std::this_thread::yield();
    }

    // Does nothing when not started, so it may be called repeatedly, and the destructor does so.
    // The waiting handlers are woken before the join, because the accept loop finishes only when
    // its workers have; otherwise Stop would last as long as the longest delay.
    void Emulator::Impl::Stop()
    {
        if (!m_server)
            return;
        m_storage.Stop();
        {
            // Set under the mutex so that a handler between testing the flag and falling asleep
            // cannot miss the signal.
            std::lock_guard lock(m_stopMutex);
            m_stopping = true;
        }
        m_stopSignal.notify_all();
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_server.reset();
    }

    // Runs the seed file's statements in order, each in a fresh default context. The first failure
    // stops the start; an unset file name means no seed.
    void Emulator::Impl::LoadSeed()
    {
        const Options& options = m_service.Settings();
        if (options.seedFile.empty())
            return;
        std::ifstream file(options.seedFile);
        if (!file)
            throw std::runtime_error("cannot read the seed file " + options.seedFile.string());
        std::stringstream text;
        text << file.rdbuf();
        std::size_t index = 0;
        try
        {
            for (const std::string& statement : SplitScript(text.str()))
            {
                // Counted before the run, so the error message numbers statements from 1.
                ++index;
                QueryContext context;
                m_service.Data().Run(context, statement);
            }
        }
        catch (const ServiceError& error)
        {
            throw std::runtime_error("seed statement " + std::to_string(index) + " failed: " + error.what());
        }
    }

    bool Emulator::Impl::WaitUnlessStopping(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(m_stopMutex);
        // wait_for returns the flag's final value, hence the negation. The predicate also covers
        // spurious wake-ups and a stop that came before the wait.
        return !m_stopSignal.wait_for(lock, delay, [this] { return m_stopping; });
    }

    // Copies the request into the service's own type, lets Handle decide the reply, then plays it
    // out, including the delays and broken deliveries it asks for. It runs on the server's worker
    // threads, several at a time.
    void Emulator::Impl::Serve(const httplib::Request& request, httplib::Response& response)
    {
        WireRequest wire;
        wire.method = request.method;
        wire.target = request.target;
        for (const auto& [name, value] : request.headers)
        {
            // The server library adds these itself; they were never on the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            wire.headers.emplace_back(name, value);
        }
        wire.body = request.body;
        WireReply reply = m_service.Handle(wire);
        // Noted before the wait, so that the silence is known when it begins and not when it is
        // over.
        if (reply.delay.count() > 0)
            m_service.NoteSilence();
        // When the emulator stops during the delay, the prepared reply is dropped for an empty 503
        // so that the worker is released quickly.
        if (reply.delay.count() > 0 && !WaitUnlessStopping(reply.delay))
        {
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        std::string contentType = reply.contentType;
        // The prefix test also matches "application/json; charset=UTF-8"; the parameter is dropped
        // for the comparison the library makes.
        if (m_service.Settings().compressResponses && contentType.rfind("application/json", 0) == 0)
        {
            contentType = "application/json"; // the type the server library compresses
        }
        if (reply.delivery == WireReply::Delivery::StallMidBody)
        {
            // The provider runs after Serve has returned, so the body is shared with the lambda
            // rather than referenced from `reply`.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const std::chrono::milliseconds stall = reply.stall;
            response.set_content_provider(body->size(), contentType,
                                          [this, body, stall](std::size_t offset, std::size_t, httplib::DataSink& sink)
                                          {
                                              // The headers announce the full size but only half
                                              // is sent, 50 of 101 bytes for instance, so the
                                              // client goes on waiting for the rest. A one-byte
                                              // body sends nothing.
                                              if (offset == 0 && body->size() > 1)
                                                  sink.write(body->data(), body->size() / 2);
                                              m_service.NoteSilence();
                                              // The result is not needed: whether the stall ran
                                              // out or the emulator is stopping, the connection is
                                              // given up next.
                                              WaitUnlessStopping(stall);
                                              return false; // silent, then the connection closes
                                          });
            return;
        }
        if (reply.delivery == WireReply::Delivery::DropMidBody)
        {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Like the stall above but without the wait: the client sees the connection end with
            // the announced length unfulfilled.
            response.set_content_provider(body->size(), contentType,
                                          [body](std::size_t offset, std::size_t, httplib::DataSink& sink)
                                          {
                                              if (offset == 0 && body->size() > 1)
                                                  sink.write(body->data(), body->size() / 2);
                                              return false; // the connection closes before the rest
                                          });
            return;
        }
        response.set_content(std::move(reply.body), contentType);
    }

    Emulator::Emulator(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
    Emulator::~Emulator() = default;
    void Emulator::Start()
    {
        m_impl->Start();
    }
    void Emulator::Stop()
    {
        m_impl->Stop();
    }
    int Emulator::Port() const
    {
        return m_impl->m_port;
    }
    std::string Emulator::BaseUrl() const
    {
        return m_impl->m_service.BaseUrl();
    }
    std::string Emulator::TokenUrl() const
    {
        return BaseUrl() + "/token";
    }
    std::string Emulator::StsUrl() const
    {
        return BaseUrl() + "/v1/token";
    }
    std::string Emulator::AccountsUrl() const
    {
        return BaseUrl();
    }
    // Host and port without a scheme, unlike BaseUrl.
    std::string Emulator::ReadApiEndpoint() const
    {
        return "localhost:" + std::to_string(ReadApiPort());
    }
    int Emulator::ReadApiPort() const
    {
        return m_impl->m_storage.Port();
    }
    // The file is written by a Start with TLS; without TLS this is just a path.
    std::filesystem::path Emulator::CaFile() const
    {
        return Settings().certificateDirectory / "ca.pem";
    }
    const Options& Emulator::Settings() const
    {
        return m_impl->m_service.Settings();
    }
    std::string Emulator::IssueAccessToken()
    {
        return m_impl->m_service.IssueAccessToken();
    }
    void Emulator::ExpireAccessTokens()
    {
        m_impl->m_service.ExpireAccessTokens();
    }
    std::vector<JournalEntry> Emulator::Journal() const
    {
        return m_impl->m_service.Journal(std::nullopt);
    }
    std::vector<JournalEntry> Emulator::Journal(Route route) const
    {
        return m_impl->m_service.Journal(route);
    }
    void Emulator::ClearJournal()
    {
        m_impl->m_service.ClearJournal();
    }
    void Emulator::AddFault(Route route, Fault fault)
    {
        m_impl->m_service.AddFault(route, std::move(fault));
    }
    void Emulator::ClearFaults()
    {
        m_impl->m_service.ClearFaults();
    }
    bool Emulator::WaitForSilence(std::size_t count, std::chrono::milliseconds timeout)
    {
        return m_impl->m_service.WaitForSilence(count, timeout);
    }
    void Emulator::SetRunningPolls(unsigned polls)
    {
        m_impl->m_service.SetRunningPolls(polls);
    }
    void Emulator::SetTokenLifetime(std::chrono::seconds lifetime)
    {
        m_impl->m_service.SetTokenLifetime(lifetime);
    }

    void Emulator::SetReadBlockRows(std::size_t rows)
    {
        m_impl->m_service.SetReadBlockRows(rows);
    }

    // Runs the statements one by one in the given project and stops at the first failure; the
    // statements before it have already run.
    void Emulator::Execute(const std::string& project, const std::string& sql)
    {
        for (const std::string& statement : SplitScript(sql))
        {
            QueryContext context;
            context.project = project;
            try
            {
                m_impl->m_service.Data().Run(context, statement);
            }
            catch (const ServiceError& error)
            {
                // Callers of the public class get a plain std::runtime_error with the same text
                // and need not know ServiceError.
                throw std::runtime_error(error.what());
            }
        }
    }

} // namespace Drovo::Emulator
