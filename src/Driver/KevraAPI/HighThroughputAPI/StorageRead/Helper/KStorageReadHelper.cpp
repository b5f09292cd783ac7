// One channel of the helper (KHelperBroker.cpp): the channel is made from the settings of the first
// frame, and every call that comes on its socket is answered, in order, while a thread of its own
// reads the socket and carries out the cancels at once. It ends when the socket closes: the
// channel's end, or the end of the process it serves.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KStorageReadHelper.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::Kevra::HighThroughputAPI;
    namespace Wire = StorageRead::Wire;


    KStorageReadCallOptions ReadCall(Wire::Reader& io_ask)
    {
        KStorageReadCallOptions call;
        call.m_accessToken = io_ask.Text();
        call.m_routingKey = io_ask.Text();
        call.m_routingValue = io_ask.Text();
        call.m_timeoutMs = static_cast<std::uint32_t>(io_ask.Number());
        return call;
    }

    bool Answer(int in_fd, Wire::Writer& io_answer)
    {
        return Wire::Send(in_fd, io_answer.Frame());
    }

    bool AnswerStatus(int in_fd, Wire::Kind in_kind, const KStorageReadStatus& in_status)
    {
        Wire::Writer answer(in_kind);
        answer.Number(in_status.m_code);
        answer.Text(in_status.m_message);
        return Answer(in_fd, answer);
    }

    // One call of the channel; false when the caller has gone or sent what no module sends.
    bool Serve(int in_fd, IKStorageReadChannel& io_channel, std::string_view in_frame)
    {
        Wire::Reader ask(in_frame);
        switch (ask.What())
        {
        case Wire::Kind::Session:
        {
            KStorageReadSessionRequest request;
            request.m_parent = ask.Text();
            request.m_table = ask.Text();
            request.m_call = ReadCall(ask);
            if (!ask.Whole())
            {
                return false;
            }
            KStorageReadSession session;
            const KStorageReadStatus status = io_channel.CreateReadSession(request, session);
            Wire::Writer answer(Wire::Kind::Session);
            answer.Number(status.m_code);
            answer.Text(status.m_message);
            answer.Text(session.m_name);
            answer.Text(session.m_avroSchema);
            answer.Number(session.m_streamCount);
            answer.Text(session.m_firstStream);
            return Answer(in_fd, answer);
        }
        case Wire::Kind::OpenRows:
        {
            const std::string_view stream = ask.Text();
            const std::int64_t offset = ask.Number();
            const KStorageReadCallOptions call = ReadCall(ask);
            if (!ask.Whole())
            {
                return false;
            }
            io_channel.OpenRowStream(stream, offset, call);
            return true;
        }
        case Wire::Kind::Rows:
        {
            KStorageReadBlock block;
            const bool more = io_channel.ReadRows(block);
            Wire::Writer answer(Wire::Kind::Rows);
            answer.Number(more ? 1 : 0);
            answer.Text(more ? block.m_rows : std::string_view());
            answer.Number(more ? block.m_rowCount : 0);
            return Answer(in_fd, answer);
        }
        case Wire::Kind::Finish:
            return AnswerStatus(in_fd, Wire::Kind::Finish, io_channel.FinishRowStream());
        case Wire::Kind::Close:
            io_channel.CloseRowStream();
            return true;
        case Wire::Kind::HasRows:
        {
            Wire::Writer answer(Wire::Kind::HasRows);
            answer.Number(io_channel.HasRowStream() ? 1 : 0);
            return Answer(in_fd, answer);
        }
        case Wire::Kind::Connect:
            io_channel.Connect();
            return true;
        default:
            return false;
        }
    }

    // The channel from the first frame's settings; null when it cannot be made.
    std::unique_ptr<IKStorageReadChannel> OpenChannel(const KStorageReadModule& in_module, std::string_view in_frame)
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
}

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Helper
{
    void ServeChannel(const KStorageReadModule& in_module, int in_fd)
    {
        std::string frame;
        std::unique_ptr<IKStorageReadChannel> channel;
        if (Wire::Receive(in_fd, frame))
        {
            channel = OpenChannel(in_module, frame);
        }
        Wire::Writer opened(Wire::Kind::Open);
        opened.Number(channel ? 1 : 0);
        if (!Answer(in_fd, opened) || !channel)
        {
            ::close(in_fd);
            return;
        }

        // The calls, in order, for this thread; the cancels are carried out as they come.
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<std::string> calls;
        bool ended = false;
        std::thread reader(
            [&]
            {
                std::string next;
                while (Wire::Receive(in_fd, next))
                {
                    const auto kind = static_cast<Wire::Kind>(next.empty() ? '\0' : next[0]);
                    if (Wire::Kind::CancelRows == kind)
                    {
                        channel->CancelRowStream();
                    }
                    else if (Wire::Kind::Cancel == kind)
                    {
                        channel->Cancel();
                    }
                    else
                    {
                        const std::lock_guard<std::mutex> guard(lock);
                        calls.push_back(std::move(next));
                        arrived.notify_one();
                    }
                }
                // The caller has gone: a call it left waiting ends now.
                channel->Cancel();
                const std::lock_guard<std::mutex> guard(lock);
                ended = true;
                arrived.notify_one();
            });
        for (;;)
        {
            std::unique_lock<std::mutex> guard(lock);
            arrived.wait(guard, [&] { return ended || !calls.empty(); });
            if (calls.empty())
            {
                break;
            }
            frame = std::move(calls.front());
            calls.pop_front();
            guard.unlock();
            if (!Serve(in_fd, *channel, frame))
            {
                break;
            }
        }
        ::shutdown(in_fd, SHUT_RDWR);
        reader.join();
        channel.reset();
        ::close(in_fd);
    }
}
