#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperChannel.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // gRPC's codes, as the driver reads them.
        constexpr std::int32_t CANCELLED = 1;
        constexpr std::int32_t UNAVAILABLE = 14;

        // The helper's descriptors are moved above the ones it is given, so that placing one never
        // overwrites the other.
        constexpr int ABOVE_HELPER_FDS = 10;

        std::string ModulePath()
        {
            Dl_info info{};
            if ((0 == ::dladdr(reinterpret_cast<void*>(&OpenHelperChannel), &info)) || (nullptr == info.dli_fname))
            {
                return std::string();
            }
            return info.dli_fname;
        }

        std::string HelperPath(const std::string& in_modulePath)
        {
            const std::size_t slash = in_modulePath.rfind('/');
            return (std::string::npos == slash) ? std::string()
                                                : in_modulePath.substr(0, slash + 1) + Wire::HELPER_FILE;
        }

        std::string SystemError(const char* in_what, int in_error)
        {
            return std::string(in_what) + ": " + std::strerror(in_error);
        }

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
                const std::string modulePath = ModulePath();
                const std::string helperPath = HelperPath(modulePath);
                if (helperPath.empty())
                {
                    Broken("the storage read module's folder is unknown, so its helper cannot be found");
                    return false;
                }
                int call[2] = {-1, -1};
                int cancel[2] = {-1, -1};
                if (0 != ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, call))
                {
                    Broken(SystemError("the storage read helper's socket could not be made", errno));
                    return false;
                }
                UniqueFd callOwn(call[0]);
                UniqueFd callHelper(call[1]);
                if (0 != ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cancel))
                {
                    Broken(SystemError("the storage read helper's socket could not be made", errno));
                    return false;
                }
                UniqueFd cancelOwn(cancel[0]);
                UniqueFd cancelHelper(cancel[1]);
                UniqueFd callHigh(::fcntl(callHelper.Get(), F_DUPFD_CLOEXEC, ABOVE_HELPER_FDS));
                UniqueFd cancelHigh(::fcntl(cancelHelper.Get(), F_DUPFD_CLOEXEC, ABOVE_HELPER_FDS));
                if ((callHigh.Get() < 0) || (cancelHigh.Get() < 0))
                {
                    Broken(SystemError("the storage read helper's socket could not be placed", errno));
                    return false;
                }

                posix_spawn_file_actions_t actions;
                posix_spawnattr_t attributes;
                ::posix_spawn_file_actions_init(&actions);
                ::posix_spawnattr_init(&attributes);
                // Only its two sockets and the standard error reach the helper: nothing of the
                // application's (a pipe it waits to see closed, a lock) is held open by it. Its
                // signals start as a new program's, whatever this thread blocks or handles.
                ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                ::posix_spawn_file_actions_adddup2(&actions, callHigh.Get(), Wire::HELPER_CALL_FD);
                ::posix_spawn_file_actions_adddup2(&actions, cancelHigh.Get(), Wire::HELPER_CANCEL_FD);
                ::posix_spawn_file_actions_addclosefrom_np(&actions, Wire::HELPER_CANCEL_FD + 1);
                sigset_t none;
                sigset_t all;
                sigemptyset(&none);
                sigfillset(&all);
                ::posix_spawnattr_setsigmask(&attributes, &none);
                ::posix_spawnattr_setsigdefault(&attributes, &all);
                ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
                std::string program = helperPath;
                std::string module = modulePath;
                char* const arguments[] = {program.data(), module.data(), nullptr};
                pid_t helper = 0;
                const int spawned = ::posix_spawn(&helper, helperPath.c_str(), &actions, &attributes, arguments, environ);
                ::posix_spawnattr_destroy(&attributes);
                ::posix_spawn_file_actions_destroy(&actions);
                if (0 != spawned)
                {
                    Broken(SystemError(("the storage read helper " + helperPath + " could not be started").c_str(),
                                       spawned));
                    return false;
                }
                // The helper's first process ends as soon as it has detached.
                int status = 0;
                while ((::waitpid(helper, &status, 0) < 0) && (EINTR == errno))
                {
                }
                callHelper.Reset();
                cancelHelper.Reset();
                callHigh.Reset();
                cancelHigh.Reset();

                m_call.Reset(callOwn.Release());
                {
                    std::lock_guard<std::mutex> guard(m_cancelLock);
                    m_cancel.Reset(cancelOwn.Release());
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

            // Sends a call that has no answer.
            void Tell(Wire::Writer& io_ask)
            {
                if (!Wire::Send(m_call.Get(), io_ask.Frame()))
                {
                    Broken("the storage read helper has ended");
                }
            }

            // Sends a call and waits for its answer, in m_answer.
            bool Ask(Wire::Writer& io_ask) const
            {
                if (!Wire::Send(m_call.Get(), io_ask.Frame()) || !Wire::Receive(m_call.Get(), m_answer))
                {
                    Broken("the storage read helper has ended");
                    return false;
                }
                return true;
            }

            void TellCancel(Wire::Kind in_kind) noexcept
            {
                std::lock_guard<std::mutex> guard(m_cancelLock);
                if (m_cancel.Get() < 0)
                {
                    return;
                }
                const char frame[] = {1, 0, 0, 0, static_cast<char>(in_kind)};
                Wire::Send(m_cancel.Get(), std::string_view(frame, sizeof(frame)));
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
            // Written by the driving thread as the helper starts, used by any thread's cancel.
            std::mutex m_cancelLock;
            UniqueFd m_cancel;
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

    bool HelperIsThere() noexcept
    {
        try
        {
            const std::string path = HelperPath(ModulePath());
            return !path.empty() && (0 == ::access(path.c_str(), X_OK));
        }
        catch (...)
        {
            return false;
        }
    }
}
