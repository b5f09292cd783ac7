#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperChannel.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // gRPC's codes, as the driver reads them.
        constexpr std::int32_t CANCELLED = 1;
        constexpr std::int32_t UNAVAILABLE = 14;

        class UniqueFd
        {
        public:
            UniqueFd() = default;
            explicit UniqueFd(int in_fd) : m_fd(in_fd) {}
            ~UniqueFd() { Reset(); }
            UniqueFd(const UniqueFd&) = delete;
            UniqueFd& operator=(const UniqueFd&) = delete;
            int Get() const noexcept { return m_fd; }
            int Release() noexcept { return std::exchange(m_fd, -1); }
            void Reset(int in_fd = -1) noexcept
            {
                if (0 <= m_fd)
                {
                    ::close(m_fd);
                }
                m_fd = in_fd;
            }

        private:
            int m_fd = -1;
        };

        class KHelperChannel final : public IKStorageReadChannel
        {
        public:
            explicit KHelperChannel(const KStorageReadChannelSettings& in_settings)
                : m_target(in_settings.m_target),
                  m_roots(in_settings.m_rootCertificates)
            {
                for (std::size_t i = 0; i < in_settings.m_argumentCount; ++i)
                {
                    const KStorageReadArgument& argument = in_settings.m_arguments[i];
                    m_arguments.push_back(
                        Argument{std::string(argument.m_key), argument.m_isText, std::string(argument.m_text),
                                 argument.m_number});
                }
            }

            // Its own helper, with the settings of another's: nothing is shared but them.
            KHelperChannel(const KHelperChannel& in_beside)
                : m_target(in_beside.m_target),
                  m_roots(in_beside.m_roots),
                  m_arguments(in_beside.m_arguments)
            {
            }

            KHelperChannel& operator=(const KHelperChannel&) = delete;

            // Both sockets close here: the helper ends its calls and itself.
            ~KHelperChannel() override = default;

            KStorageReadStatus CreateReadSession(const KStorageReadSessionRequest& in_request,
                                                 KStorageReadSession& out_session) noexcept override
            {
                try
                {
                    if (const std::optional<KStorageReadStatus> refusal = Refusal())
                    {
                        return *refusal;
                    }
                    Wire::Writer ask(Wire::Kind::Session);
                    ask.Text(in_request.m_parent);
                    ask.Text(in_request.m_table);
                    WriteCall(ask, in_request.m_call);
                    if (!Ask(ask))
                    {
                        return Broken();
                    }
                    Wire::Reader answer(m_answer);
                    const std::int32_t code = static_cast<std::int32_t>(answer.Number());
                    const std::string_view message = answer.Text();
                    m_sessionName = answer.Text();
                    m_schema = answer.Text();
                    const std::int32_t streams = static_cast<std::int32_t>(answer.Number());
                    m_firstStream = answer.Text();
                    if (!answer.Whole())
                    {
                        return Broken("the storage read helper answered a frame cut short");
                    }
                    if (0 == code)
                    {
                        out_session.m_name = m_sessionName;
                        out_session.m_avroSchema = m_schema;
                        out_session.m_streamCount = streams;
                        out_session.m_firstStream = m_firstStream;
                    }
                    return Keep(code, std::string(message));
                }
                catch (...)
                {
                    return Keep(UNAVAILABLE, "the storage read helper could not be asked: out of memory");
                }
            }

            void OpenRowStream(std::string_view in_stream, std::int64_t in_offset,
                               const KStorageReadCallOptions& in_call) noexcept override
            {
                try
                {
                    if (Refusal())
                    {
                        // ReadRows answers false at once and FinishRowStream tells why.
                        return;
                    }
                    Wire::Writer ask(Wire::Kind::OpenRows);
                    ask.Text(in_stream);
                    ask.Number(in_offset);
                    WriteCall(ask, in_call);
                    Tell(ask);
                }
                catch (...)
                {
                    Broken("the storage read helper could not be asked: out of memory");
                }
            }

            bool ReadRows(KStorageReadBlock& out_block) noexcept override
            {
                try
                {
                    if (!m_failure.empty() || (m_call.Get() < 0))
                    {
                        return false;
                    }
                    Wire::Writer ask(Wire::Kind::Rows);
                    if (!Ask(ask))
                    {
                        return false;
                    }
                    Wire::Reader answer(m_answer);
                    const bool more = (0 != answer.Number());
                    out_block.m_rows = answer.Text();
                    out_block.m_rowCount = answer.Number();
                    if (!answer.Whole())
                    {
                        Broken("the storage read helper answered a frame cut short");
                        return false;
                    }
                    // The rows are a view into the answer, which stays until the next call.
                    return more;
                }
                catch (...)
                {
                    Broken("the storage read helper could not be asked: out of memory");
                    return false;
                }
            }

            KStorageReadStatus FinishRowStream() noexcept override
            {
                try
                {
                    if (!m_failure.empty() || (m_call.Get() < 0))
                    {
                        return (m_cancelled.load() && m_failure.empty()) ? Keep(CANCELLED, "the call was cancelled")
                                                                          : Broken();
                    }
                    Wire::Writer ask(Wire::Kind::Finish);
                    if (!Ask(ask))
                    {
                        return Broken();
                    }
                    Wire::Reader answer(m_answer);
                    const std::int32_t code = static_cast<std::int32_t>(answer.Number());
                    const std::string message(answer.Text());
                    return answer.Whole() ? Keep(code, message)
                                          : Broken("the storage read helper answered a frame cut short");
                }
                catch (...)
                {
                    return Keep(UNAVAILABLE, "the storage read helper could not be asked: out of memory");
                }
            }

            void CloseRowStream() noexcept override
            {
                if (m_failure.empty() && (0 <= m_call.Get()))
                {
                    try
                    {
                        Wire::Writer ask(Wire::Kind::Close);
                        Tell(ask);
                    }
                    catch (...)
                    {
                        Broken("the storage read helper could not be asked: out of memory");
                    }
                }
            }

            bool HasRowStream() const noexcept override
            {
                if (!m_failure.empty() || (m_call.Get() < 0))
                {
                    return false;
                }
                try
                {
                    Wire::Writer ask(Wire::Kind::HasRows);
                    if (!Ask(ask))
                    {
                        return false;
                    }
                    Wire::Reader answer(m_answer);
                    return 0 != answer.Number();
                }
                catch (...)
                {
                    return false;
                }
            }

            void CancelRowStream() noexcept override { TellCancel(Wire::Kind::CancelRows); }

            void Cancel() noexcept override
            {
                m_cancelled.store(true);
                TellCancel(Wire::Kind::Cancel);
            }

            void Connect() noexcept override
            {
                try
                {
                    if (!Refusal())
                    {
                        Wire::Writer ask(Wire::Kind::Connect);
                        Tell(ask);
                    }
                }
                catch (...)
                {
                    // The first call starts the helper and reports what fails.
                }
            }

        private:
            struct Argument
            {
                std::string m_key;
                bool m_isText;
                std::string m_text;
                std::int32_t m_number;
            };

            static void WriteCall(Wire::Writer& io_ask, const KStorageReadCallOptions& in_call)
            {
                io_ask.Text(in_call.m_accessToken);
                io_ask.Text(in_call.m_routingKey);
                io_ask.Text(in_call.m_routingValue);
                io_ask.Number(in_call.m_timeoutMs);
            }

            // Nothing when the helper serves this channel (started at its first call); else what the
            // call answers: after a cancel of the channel a later call is cancelled before it
            // starts, as in-process; once the helper has failed, why.
            std::optional<KStorageReadStatus> Refusal()
            {
                if (m_cancelled.load())
                {
                    return Keep(CANCELLED, "the call was cancelled");
                }
                if (!m_failure.empty() || ((m_call.Get() < 0) && !Start()))
                {
                    return KStorageReadStatus{UNAVAILABLE, m_failure};
                }
                return std::nullopt;
            }

            bool Start()
            {
                std::string why;
                const int channel = ConnectHelperChannel(why);
                if (channel < 0)
                {
                    Broken(why);
                    return false;
                }
                m_call.Reset(channel);
                {
                    std::lock_guard<std::mutex> guard(m_cancelLock);
                    m_cancel = channel;
                }

                Wire::Writer open(Wire::Kind::Open);
                open.Text(m_target);
                open.Text(m_roots);
                open.Number(static_cast<std::int64_t>(m_arguments.size()));
                for (const Argument& argument : m_arguments)
                {
                    open.Text(argument.m_key);
                    open.Number(argument.m_isText ? 1 : 0);
                    open.Text(argument.m_text);
                    open.Number(argument.m_number);
                }
                if (!Ask(open))
                {
                    return false;
                }
                Wire::Reader answer(m_answer);
                if (0 == answer.Number())
                {
                    Broken("the storage read helper could not make its channel to " + m_target);
                    return false;
                }
                if (m_cancelled.load())
                {
                    // A cancel that came while the helper started found no socket to tell it.
                    TellCancel(Wire::Kind::Cancel);
                }
                return true;
            }

            // Sends a frame whole: the calls and the cancels share the socket.
            bool Send(std::string_view in_frame) const
            {
                std::lock_guard<std::mutex> guard(m_cancelLock);
                return Wire::Send(m_call.Get(), in_frame);
            }

            // Sends a call that has no answer.
            void Tell(Wire::Writer& io_ask)
            {
                if (!Send(io_ask.Frame()))
                {
                    Broken("the storage read helper has ended");
                }
            }

            // Sends a call and waits for its answer, in m_answer.
            bool Ask(Wire::Writer& io_ask) const
            {
                if (!Send(io_ask.Frame()) || !Wire::Receive(m_call.Get(), m_answer))
                {
                    Broken("the storage read helper has ended");
                    return false;
                }
                return true;
            }

            void TellCancel(Wire::Kind in_kind) noexcept
            {
                std::lock_guard<std::mutex> guard(m_cancelLock);
                if (m_cancel < 0)
                {
                    return;
                }
                const char frame[] = {1, 0, 0, 0, static_cast<char>(in_kind)};
                Wire::Send(m_cancel, std::string_view(frame, sizeof(frame)));
            }

            KStorageReadStatus Broken(std::string in_why = "the storage read helper has ended") const
            {
                if (m_failure.empty())
                {
                    m_failure = std::move(in_why);
                }
                return KStorageReadStatus{UNAVAILABLE, m_failure};
            }

            KStorageReadStatus Keep(std::int32_t in_code, std::string in_message)
            {
                m_statusMessage = std::move(in_message);
                return KStorageReadStatus{in_code, m_statusMessage};
            }

            const std::string m_target;
            const std::string m_roots;
            std::vector<Argument> m_arguments;
            UniqueFd m_call;
            // The socket's number for any thread's cancel (m_call owns it), written by the driving
            // thread as the helper starts; the lock keeps each frame whole on the socket.
            mutable std::mutex m_cancelLock;
            int m_cancel = -1;
            std::atomic<bool> m_cancelled{false};
            // The last answer; the views the driver holds point into it until the next call.
            mutable std::string m_answer;
            std::string m_statusMessage;
            std::string m_sessionName;
            std::string m_schema;
            std::string m_firstStream;
            // Why the helper no longer serves this channel; every later call answers with it.
            mutable std::string m_failure;
        };
    }

    IKStorageReadChannel* OpenHelperChannel(const KStorageReadChannelSettings& in_settings) noexcept
    {
        try
        {
            return new KHelperChannel(in_settings);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    IKStorageReadChannel* OpenHelperChannelBeside(const IKStorageReadChannel& in_beside) noexcept
    {
        try
        {
            const auto* beside = dynamic_cast<const KHelperChannel*>(&in_beside);
            return (nullptr == beside) ? nullptr : new KHelperChannel(*beside);
        }
        catch (...)
        {
            return nullptr;
        }
    }
}
