// kevra_storage_read_helper: serves the storage read channel of a process where gRPC cannot
// (KHelperChannel.h). It is a new program, so its gRPC starts whole: it loads the module named on its
// command line, makes one channel from the settings of the first frame, and answers every call that
// comes on its call socket, in order, while a thread of its own carries out the cancels that come on
// the other. It ends when the call socket closes: the channel's end, or the end of the process that
// started it.
//
// Usage (by the module only): kevra_storage_read_helper <module path>, with the call socket as
// descriptor 3 and the cancel socket as 4.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::Kevra::HighThroughputAPI;
    namespace Wire = StorageRead::Wire;

    constexpr int CALLS = Wire::HELPER_CALL_FD;
    constexpr int CANCELS = Wire::HELPER_CANCEL_FD;

    KStorageReadCallOptions ReadCall(Wire::Reader& io_ask)
    {
        KStorageReadCallOptions call;
        call.m_accessToken = io_ask.Text();
        call.m_routingKey = io_ask.Text();
        call.m_routingValue = io_ask.Text();
        call.m_timeoutMs = static_cast<std::uint32_t>(io_ask.Number());
        return call;
    }

    bool Answer(Wire::Writer& io_answer)
    {
        return Wire::Send(CALLS, io_answer.Frame());
    }

    bool AnswerStatus(Wire::Kind in_kind, const KStorageReadStatus& in_status)
    {
        Wire::Writer answer(in_kind);
        answer.Number(in_status.m_code);
        answer.Text(in_status.m_message);
        return Answer(answer);
    }

    // One call of the channel; false when the caller has gone or sent what no module sends.
    bool Serve(IKStorageReadChannel& io_channel, std::string_view in_frame)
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
            return Answer(answer);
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
            return Answer(answer);
        }
        case Wire::Kind::Finish:
            return AnswerStatus(Wire::Kind::Finish, io_channel.FinishRowStream());
        case Wire::Kind::Close:
            io_channel.CloseRowStream();
            return true;
        case Wire::Kind::HasRows:
        {
            Wire::Writer answer(Wire::Kind::HasRows);
            answer.Number(io_channel.HasRowStream() ? 1 : 0);
            return Answer(answer);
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

int main(int argc, char** argv)
{
    if (2 != argc)
    {
        std::fprintf(stderr, "%s is started by the Corvalyn ODBC driver's storage read module only\n",
                     (0 < argc) ? argv[0] : "kevra_storage_read_helper");
        return 2;
    }
    // Detached at once: the process that started this one waits only for this first process, and
    // nothing is left for the application to reap.
    const pid_t detached = ::fork();
    if (0 != detached)
    {
        ::_exit((0 < detached) ? 0 : 1);
    }

    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto entry = (nullptr == library)
                           ? nullptr
                           : reinterpret_cast<KStorageReadModuleEntry>(::dlsym(library, STORAGE_READ_MODULE_ENTRY));
    const KStorageReadModule* module = (nullptr == entry) ? nullptr : entry();
    std::string frame;
    if ((nullptr == module) || (STORAGE_READ_MODULE_ABI != module->m_abi) || !Wire::Receive(CALLS, frame))
    {
        return 1;
    }
    // gRPC's lines would reach the application's standard error: they are dropped, and what fails
    // reaches the driver as the status of its call.
    module->m_routeLog(nullptr);
    std::unique_ptr<IKStorageReadChannel> channel = OpenChannel(*module, frame);
    Wire::Writer opened(Wire::Kind::Open);
    opened.Number(channel ? 1 : 0);
    if (!Answer(opened) || !channel)
    {
        return 0;
    }

    std::thread cancels(
        [&channel]
        {
            std::string cancel;
            while (Wire::Receive(CANCELS, cancel))
            {
                if (Wire::Kind::CancelRows == static_cast<Wire::Kind>(cancel[0]))
                {
                    channel->CancelRowStream();
                }
                else if (Wire::Kind::Cancel == static_cast<Wire::Kind>(cancel[0]))
                {
                    channel->Cancel();
                }
            }
            // The caller has gone: a call it left waiting ends now.
            channel->Cancel();
        });
    while (Wire::Receive(CALLS, frame) && Serve(*channel, frame))
    {
    }
    ::shutdown(CANCELS, SHUT_RDWR);
    cancels.join();
    channel.reset();
    // Nothing this process holds outlives it, and the clean-ups at exit (gRPC's, c-ares', OpenSSL's)
    // would only race gRPC's idle threads: the helper ends here, as a process killed would.
    std::fflush(stderr);
    ::_exit(0);
}
