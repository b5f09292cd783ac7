#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KHelperServe.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        constexpr int SOCKET_ROOM = 4 << 20;

        KStorageReadCallOptions ReadCall(Wire::Reader& io_ask)
        {
            KStorageReadCallOptions call;
            call.m_accessToken = io_ask.Text();
            call.m_routingKey = io_ask.Text();
            call.m_routingValue = io_ask.Text();
            call.m_timeoutMs = static_cast<std::uint32_t>(io_ask.Number());
            return call;
        }

        // The channel from the first frame's settings; null when it cannot be made.
        std::unique_ptr<IKStorageReadChannel> OpenChannel(const KStorageReadModule& in_module,
                                                          std::string_view in_frame)
        {
            Wire::Reader ask(in_frame);
            KStorageReadChannelSettings settings;
            settings.m_target = ask.Text();
            settings.m_rootCertificates = ask.Text();
            const std::int64_t count = ask.Number();
            std::vector<KStorageReadArgument> arguments;
            for (std::int64_t i = 0; ask.Whole() && (i < count); ++i)
            {
                KStorageReadArgument argument;
                argument.m_key = ask.Text();
                argument.m_isText = (0 != ask.Number());
                argument.m_text = ask.Text();
                argument.m_number = static_cast<std::int32_t>(ask.Number());
                arguments.push_back(argument);
            }
            if ((Wire::Kind::Open != ask.What()) || !ask.Whole())
            {
                return nullptr;
            }
            settings.m_arguments = arguments.data();
            settings.m_argumentCount = arguments.size();
            return std::unique_ptr<IKStorageReadChannel>(in_module.m_openChannel(settings));
        }

        // One channel's calls. The reading thread takes every frame off the socket: a Close acts at
        // once on the row stream being sent; the rest wait in m_asks for the serving thread, which
        // answers them in order.
        class KChannelServer
        {
        public:
            KChannelServer(IKStorageReadChannel& io_channel, int in_socket)
                : m_channel(io_channel),
                  m_socket(in_socket)
            {
            }

            KChannelServer(const KChannelServer&) = delete;
            KChannelServer& operator=(const KChannelServer&) = delete;

            ~KChannelServer()
            {
                if (m_reader.joinable())
                {
                    ::shutdown(m_socket, SHUT_RDWR);
                    m_reader.join();
                }
            }

            // Whether the reading thread started: at a limit on processes and threads it cannot,
            // and the channel is then not served (the driver, told so, reads REST pages).
            bool StartReader()
            {
                try
                {
                    m_reader = std::thread([this] { ReadAsks(); });
                    return true;
                }
                catch (const std::system_error&)
                {
                    return false;
                }
            }

            void Run()
            {
                try
                {
                    std::string ask;
                    while (NextAsk(ask) && Serve(ask))
                    {
                    }
                }
                catch (...)
                {
                    // Out of memory: the driver reads the socket's end as the helper's.
                }
                // A driver that sent what no driver sends is not served further; a reader still
                // waiting on the socket is freed.
                ::shutdown(m_socket, SHUT_RDWR);
                m_reader.join();
            }

        private:
            void ReadAsks()
            {
                std::string frame;
                while (Wire::Receive(m_socket, frame))
                {
                    Wire::Reader ask(frame);
                    if (Wire::Kind::Close == ask.What())
                    {
                        const std::int64_t stream = ask.Number();
                        std::lock_guard<std::mutex> guard(m_lock);
                        m_closedUpTo = std::max(m_closedUpTo, stream);
                        if (m_streaming == stream)
                        {
                            m_channel.CancelRowStream();
                        }
                        continue;
                    }
                    try
                    {
                        std::lock_guard<std::mutex> guard(m_lock);
                        m_asks.push_back(std::move(frame));
                    }
                    catch (...)
                    {
                        break;
                    }
                    m_wake.notify_one();
                }
                // The driver's end closed (or cancelled): a call it left waiting ends now.
                m_channel.Cancel();
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_ended = true;
                }
                m_wake.notify_one();
            }

            bool NextAsk(std::string& out_ask)
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_ended || !m_asks.empty(); });
                if (m_asks.empty())
                {
                    return false;
                }
                out_ask = std::move(m_asks.front());
                m_asks.pop_front();
                return true;
            }

            bool Serve(const std::string& in_frame)
            {
                Wire::Reader ask(in_frame);
                switch (ask.What())
                {
                case Wire::Kind::Session:
                    return ServeSession(ask);
                case Wire::Kind::OpenRows:
                    return ServeRows(ask);
                case Wire::Kind::Connect:
                    m_channel.Connect();
                    return true;
                case Wire::Kind::Open:
                case Wire::Kind::Rows:
                case Wire::Kind::End:
                case Wire::Kind::Close:
                    break;
                }
                return false;
            }

            bool ServeSession(Wire::Reader& io_ask)
            {
                const std::int64_t number = io_ask.Number();
                KStorageReadSessionRequest request;
                request.m_parent = io_ask.Text();
                request.m_table = io_ask.Text();
                request.m_call = ReadCall(io_ask);
                if (!io_ask.Whole())
                {
                    return false;
                }
                KStorageReadSession session;
                const KStorageReadStatus status = m_channel.CreateReadSession(request, session);
                Wire::Writer answer(Wire::Kind::Session);
                answer.Number(number);
                answer.Number(status.m_code);
                answer.Text(status.m_message);
                answer.Text(session.m_name);
                answer.Text(session.m_avroSchema);
                answer.Number(session.m_streamCount);
                answer.Text(session.m_firstStream);
                return Wire::Send(m_socket, answer.Frame());
            }

            // The blocks of the stream go out as they come: the driver reads them without asking,
            // and the socket's buffer is all that stands between the two.
            bool ServeRows(Wire::Reader& io_ask)
            {
                const std::int64_t number = io_ask.Number();
                const std::string_view stream = io_ask.Text();
                const std::int64_t offset = io_ask.Number();
                const KStorageReadCallOptions call = ReadCall(io_ask);
                if (!io_ask.Whole())
                {
                    return false;
                }
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (number <= m_closedUpTo)
                    {
                        // Dropped before it started: the driver waits for nothing of it.
                        return true;
                    }
                    m_streaming = number;
                }
                m_channel.OpenRowStream(stream, offset, call);
                {
                    // A Close that came while the call was being made found no call to cancel.
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (number <= m_closedUpTo)
                    {
                        m_channel.CancelRowStream();
                    }
                }
                bool sent = true;
                KStorageReadBlock block;
                while (sent && m_channel.ReadRows(block))
                {
                    Wire::Writer head(Wire::Kind::Rows);
                    head.Number(number);
                    head.Number(block.m_rowCount);
                    sent = Wire::SendWithTail(m_socket, head.HeadOf(block.m_rows.size()), block.m_rows);
                }
                if (!sent)
                {
                    m_channel.CloseRowStream();
                }
                const KStorageReadStatus status = sent ? m_channel.FinishRowStream() : KStorageReadStatus{};
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_streaming = 0;
                }
                if (!sent)
                {
                    return false;
                }
                Wire::Writer end(Wire::Kind::End);
                end.Number(number);
                end.Number(status.m_code);
                end.Text(status.m_message);
                return Wire::Send(m_socket, end.Frame());
            }

            IKStorageReadChannel& m_channel;
            const int m_socket;
            std::mutex m_lock;
            std::condition_variable m_wake;
            std::deque<std::string> m_asks;
            bool m_ended = false;
            // The row stream being sent (0: none) and the highest the driver dropped.
            std::int64_t m_streaming = 0;
            std::int64_t m_closedUpTo = 0;
            // Last: it reads the members above until it is joined.
            std::thread m_reader;
        };
    }

    void ServeChannel(const KStorageReadModule& in_module, int in_socket) noexcept
    {
        try
        {
            std::string frame;
            if (!Wire::Receive(in_socket, frame))
            {
                return;
            }
            std::unique_ptr<IKStorageReadChannel> channel = OpenChannel(in_module, frame);
            std::optional<KChannelServer> server;
            if (channel)
            {
                server.emplace(*channel, in_socket);
            }
            const bool serves = server && server->StartReader();
            Wire::Writer opened(Wire::Kind::Open);
            opened.Number(serves ? 1 : 0);
            opened.Number(static_cast<std::int64_t>(::getpid()));
            if (!Wire::Send(in_socket, opened.Frame()) || !serves)
            {
                return;
            }
            // Room for a few blocks in the socket: a block larger than the default room would cross
            // in several turns of both processes, each a wake-up. What the system allows at most is
            // taken; without it, the default.
            const int room = SOCKET_ROOM;
            (void)::setsockopt(in_socket, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
            server->Run();
        }
        catch (...)
        {
            // Out of memory: the driver reads the socket's end as the helper's.
        }
    }
}
