#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperChannel.h"

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcLog.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KKeptDescriptor.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // gRPC's codes, as the driver reads them.
        constexpr std::int32_t CANCELLED = 1;
        constexpr std::int32_t UNKNOWN = 2;
        constexpr std::int32_t DEADLINE_EXCEEDED = 4;
        constexpr std::int32_t UNAVAILABLE = 14;
        // The refusal for want of threads (KStorageReadThreads.h).
        constexpr std::int32_t RESOURCE_EXHAUSTED = 8;

        std::string SystemError(const char* in_what, int in_error)
        {
            return std::string(in_what) + ": " + std::strerror(in_error);
        }

        // How a wait on the helper ended.
        enum class Outcome
        {
            Ready,
            // The helper's end closed (or failed): the helper has ended.
            Ended,
            // Cancel: the channel's calls are over.
            Cancelled,
            // CancelRowStream for the row stream being read.
            RowsCancelled,
            // The call's own deadline passed.
            TimedOut
        };

        Deadline DeadlineIn(std::uint32_t in_timeoutMs)
        {
            return (0 == in_timeoutMs) ? Deadline()
                                       : Deadline(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(in_timeoutMs));
        }

        // The driving thread makes every call and alone reads and writes the socket; the cancels
        // come from any thread and touch only the atomics, the wake descriptor and (Cancel) the
        // socket's shutdown, under m_socketLock. Every wait on the helper is one Wait: the socket, the
        // wake descriptor the cancels write to, and the call's deadline; so a helper that is stopped,
        // stalls or never answers holds a call no longer than a service that does the same would.
        // The rows arrive without being asked for: ReadRows takes the next frame of the stream.
        class KHelperChannel final : public IKStorageReadChannel
        {
        public:
            explicit KHelperChannel(const KStorageReadChannelSettings& in_settings)
                : m_target(in_settings.m_target),
                  m_roots(in_settings.m_rootCertificates)
            {
                MakeWake();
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
                MakeWake();
            }

            KHelperChannel& operator=(const KHelperChannel&) = delete;

            // The socket closes here: the helper ends the channel's calls.
            ~KHelperChannel() override = default;

            KStorageReadStatus CreateReadSession(const KStorageReadSessionRequest& in_request,
                                                 KStorageReadSession& out_session) noexcept override
            {
                try
                {
                    const Deadline deadline = DeadlineIn(in_request.m_call.m_timeoutMs);
                    if (const std::optional<KStorageReadStatus> refusal =
                            Refusal(deadline, in_request.m_call.m_timeoutMs))
                    {
                        return *refusal;
                    }
                    const std::int64_t number = ++m_lastNumber;
                    Wire::Writer ask(Wire::Kind::Session);
                    ask.Number(number);
                    ask.Text(in_request.m_parent);
                    ask.Text(in_request.m_table);
                    WriteCall(ask, in_request.m_call);
                    Queue(ask);
                    for (;;)
                    {
                        std::string_view frame;
                        const Outcome outcome = NextFrame(deadline, 0, frame);
                        if (Outcome::Ready != outcome)
                        {
                            return Lost(outcome, in_request.m_call.m_timeoutMs);
                        }
                        Wire::Reader answer(frame);
                        // Rows of a stream the driver closed, and the answer to a question it
                        // stopped waiting for, are passed over.
                        if ((Wire::Kind::Session != answer.What()) || (number != answer.Number()))
                        {
                            continue;
                        }
                        const std::int32_t code = static_cast<std::int32_t>(answer.Number());
                        const std::string_view message = answer.Text();
                        m_sessionName = answer.Text();
                        m_schema = answer.Text();
                        const std::int32_t streams = static_cast<std::int32_t>(answer.Number());
                        m_firstStream = answer.Text();
                        if (!answer.Whole())
                        {
                            return Broken(UNKNOWN, "the storage read helper answered a frame cut short");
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
                }
                catch (...)
                {
                    return Keep(UNAVAILABLE, "the storage read helper could not be asked: out of memory");
                }
            }

            void OpenRowStream(std::string_view in_stream, std::int64_t in_offset,
                               const KStorageReadCallOptions& in_call) noexcept override
            {
                CloseRowStream();
                // The stream is the channel's from here, whatever follows: ReadRows answers false at
                // once when it could not be asked for, and FinishRowStream tells why.
                m_stream = ++m_lastNumber;
                m_readingStream.store(m_stream);
                m_streamEnd.reset();
                try
                {
                    if (const std::optional<KStorageReadStatus> refusal =
                            Refusal(DeadlineIn(in_call.m_timeoutMs), in_call.m_timeoutMs))
                    {
                        m_streamEnd = Ending{refusal->m_code, std::string(refusal->m_message)};
                        return;
                    }
                    Wire::Writer ask(Wire::Kind::OpenRows);
                    ask.Number(m_stream);
                    ask.Text(in_stream);
                    ask.Number(in_offset);
                    WriteCall(ask, in_call);
                    Queue(ask);
                    SendWhatGoes();
                }
                catch (...)
                {
                    m_streamEnd = Ending{UNAVAILABLE, "the storage read helper could not be asked: out of memory"};
                }
            }

            bool ReadRows(KStorageReadBlock& out_block) noexcept override
            {
                try
                {
                    if ((0 == m_stream) || m_streamEnd)
                    {
                        return false;
                    }
                    // A cancelled call delivers nothing more, though blocks it sent before are here.
                    const Outcome cancelled = m_cancelled.load()                       ? Outcome::Cancelled
                                              : (m_stream == m_rowsCancelled.load()) ? Outcome::RowsCancelled
                                                                                     : Outcome::Ready;
                    for (;;)
                    {
                        std::string_view frame;
                        const Outcome outcome =
                            (Outcome::Ready != cancelled) ? cancelled : NextFrame(Deadline(), m_stream, frame);
                        if (Outcome::Ready != outcome)
                        {
                            const KStorageReadStatus lost = Lost(outcome, 0);
                            m_streamEnd = Ending{lost.m_code, std::string(lost.m_message)};
                            return false;
                        }
                        Wire::Reader answer(frame);
                        const Wire::Kind kind = answer.What();
                        if (((Wire::Kind::Rows != kind) && (Wire::Kind::End != kind)) ||
                            (m_stream != answer.Number()))
                        {
                            continue;
                        }
                        if (Wire::Kind::End == kind)
                        {
                            const std::int32_t code = static_cast<std::int32_t>(answer.Number());
                            const std::string_view message = answer.Text();
                            m_streamEnd = answer.Whole()
                                              ? Ending{code, std::string(message), true}
                                              : Ending{UNKNOWN, "the storage read helper answered a frame cut short"};
                            return false;
                        }
                        out_block.m_rowCount = answer.Number();
                        out_block.m_rows = answer.Text();
                        if (!answer.Whole())
                        {
                            const KStorageReadStatus broken =
                                Broken(UNKNOWN, "the storage read helper answered a frame cut short");
                            m_streamEnd = Ending{broken.m_code, std::string(broken.m_message)};
                            return false;
                        }
                        // The rows are a view into the frames received, which stay until the next call.
                        return true;
                    }
                }
                catch (...)
                {
                    m_streamEnd = Ending{UNAVAILABLE, "the storage read helper could not be read: out of memory"};
                    return false;
                }
            }

            KStorageReadStatus FinishRowStream() noexcept override
            {
                try
                {
                    if (0 == m_stream)
                    {
                        return Keep(UNKNOWN, "the storage read module has no row stream to finish");
                    }
                    if (!m_streamEnd)
                    {
                        // Asked before the stream's end: as in-process, the rest is not waited for.
                        CloseRowStream();
                        return Keep(CANCELLED, "the row stream was closed before its end");
                    }
                    Ending end = std::move(*m_streamEnd);
                    // A stream that did not come to its End on the helper's side is dropped there.
                    if (!end.m_fromHelper)
                    {
                        DropStream();
                    }
                    m_stream = 0;
                    m_streamEnd.reset();
                    return Keep(end.m_code, std::move(end.m_message));
                }
                catch (...)
                {
                    return Keep(UNAVAILABLE, "the storage read helper could not be asked: out of memory");
                }
            }

            void CloseRowStream() noexcept override
            {
                if (0 == m_stream)
                {
                    return;
                }
                if (!m_streamEnd || !m_streamEnd->m_fromHelper)
                {
                    DropStream();
                }
                m_stream = 0;
                m_streamEnd.reset();
            }

            // The driver's own record: a helper that has gone leaves the stream there to be read to
            // its error, never taken for one that ended.
            bool HasRowStream() const noexcept override { return 0 != m_stream; }

            void CancelRowStream() noexcept override
            {
                m_rowsCancelled.store(m_readingStream.load());
                Wake();
            }

            void Cancel() noexcept override
            {
                m_cancelled.store(true);
                Wake();
                std::lock_guard<std::mutex> guard(m_socketLock);
                const int socket = m_socket.Proven();
                if (0 <= socket)
                {
                    // The helper reads the end of the socket and cancels the channel's calls; a wait of
                    // this side wakes at once.
                    ::shutdown(socket, SHUT_RDWR);
                }
            }

            void Connect() noexcept override
            {
                try
                {
                    if (!m_failure.empty() || m_cancelled.load())
                    {
                        return;
                    }
                    if (!m_socket.IsKept())
                    {
                        // Nothing is waited for: a helper on its way (asked for now, if need be) is
                        // waited for by the first call, within that call's bounds.
                        HelperWait ahead;
                        ahead.m_withoutWaiting = true;
                        std::string why;
                        if ((HelperAnswer::Serves != AwaitHelper(ahead, why)) ||
                            Start(Deadline(std::chrono::steady_clock::now()), 0))
                        {
                            return;
                        }
                    }
                    Wire::Writer ask(Wire::Kind::Connect);
                    Queue(ask);
                    SendWhatGoes();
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

            struct Ending
            {
                std::int32_t m_code;
                std::string m_message;
                // The helper sent the stream's End: nothing of it is left there.
                bool m_fromHelper = false;
            };

            // A pipe, not an eventfd: every eventfd shares one inode, and the number must be proven
            // to be this channel's before each use (KKeptDescriptor.h).
            void MakeWake()
            {
                int wake[2] = {-1, -1};
                if (0 != ::pipe2(wake, O_CLOEXEC | O_NONBLOCK))
                {
                    throw std::system_error(errno, std::generic_category(), "pipe2");
                }
                m_wakeRead.Reset(KeptDescriptor::Of(wake[0]));
                m_wakeWrite.Reset(KeptDescriptor::Of(wake[1]));
                if (!m_wakeRead.IsKept() || !m_wakeWrite.IsKept())
                {
                    throw std::system_error(EBADF, std::generic_category(), "pipe2");
                }
            }

            static void WriteCall(Wire::Writer& io_ask, const KStorageReadCallOptions& in_call)
            {
                io_ask.Text(in_call.m_accessToken);
                io_ask.Text(in_call.m_routingKey);
                io_ask.Text(in_call.m_routingValue);
                io_ask.Number(in_call.m_timeoutMs);
            }

            // Nothing when the helper serves this channel (waited for, or started, at its first call,
            // within in_deadline); else what the call answers: after a cancel of the channel a later
            // call is cancelled before it starts, as in-process; once the helper has failed, why.
            std::optional<KStorageReadStatus> Refusal(const Deadline& in_deadline, std::uint32_t in_timeoutMs)
            {
                if (m_cancelled.load())
                {
                    return Keep(CANCELLED, "the call was cancelled");
                }
                if (!m_failure.empty())
                {
                    return KStorageReadStatus{m_failureCode, m_failure};
                }
                if (!m_socket.IsKept())
                {
                    return Start(in_deadline, in_timeoutMs);
                }
                return std::nullopt;
            }

            // Waits for the process's helper (starting it when there is none) within the call's
            // bounds, as the channel's other waits are bounded: its deadline and Cancel; then sends
            // the helper the channel's settings, whose answer is read before the first answer a call
            // waits for. What the call answers when the helper does not serve: a time-out or a cancel
            // leaves the helper starting for the next call.
            std::optional<KStorageReadStatus> Start(const Deadline& in_deadline, std::uint32_t in_timeoutMs)
            {
                HelperWait wait;
                wait.m_deadline = in_deadline;
                wait.m_cancel = &m_cancelled;
                wait.m_wake = m_wakeRead.Proven();
                HelperAnswer answer = HelperAnswer::Unavailable;
                std::string why;
                const int socket = ConnectHelperChannel(wait, answer, why);
                if (socket < 0)
                {
                    switch (answer)
                    {
                        case HelperAnswer::TimedOut:
                            return Keep(DEADLINE_EXCEEDED, "the storage read helper did not start within " +
                                                               std::to_string(in_timeoutMs) + " ms");
                        case HelperAnswer::Cancelled:
                            return Keep(CANCELLED, "the call was cancelled");
                        case HelperAnswer::Serves:
                        case HelperAnswer::Starting:
                        case HelperAnswer::Unavailable:
                            break;
                    }
                    return Broken(UNAVAILABLE, std::move(why));
                }
                const KeptDescriptor kept = KeptDescriptor::Of(socket);
                const int flags = ::fcntl(socket, F_GETFL);
                if (!kept.IsKept() || (flags < 0) || (0 != ::fcntl(socket, F_SETFL, flags | O_NONBLOCK)))
                {
                    const int error = errno;
                    ::close(socket);
                    return Broken(UNAVAILABLE,
                                  SystemError("the storage read helper's socket could not be set up", error));
                }
                {
                    std::lock_guard<std::mutex> guard(m_socketLock);
                    m_socket.Reset(kept);
                    if (m_cancelled.load())
                    {
                        // A cancel that came while the helper started found no socket to end.
                        ::shutdown(socket, SHUT_RDWR);
                    }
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
                Queue(open);
                SendWhatGoes();
                return std::nullopt;
            }

            void Queue(Wire::Writer& io_frame)
            {
                const std::string& frame = io_frame.Frame();
                if (m_outSent == m_outbox.size())
                {
                    m_outbox.clear();
                    m_outSent = 0;
                }
                m_outbox.append(frame);
            }

            // Asks the helper to drop the row stream; its End is passed over when it comes.
            void DropStream() noexcept
            {
                if (!m_failure.empty() || m_cancelled.load() || !m_socket.IsKept())
                {
                    return;
                }
                try
                {
                    Wire::Writer close(Wire::Kind::Close);
                    close.Number(m_stream);
                    Queue(close);
                    SendWhatGoes();
                }
                catch (...)
                {
                    Broken(UNAVAILABLE, "the storage read helper could not be asked: out of memory");
                }
            }

            // Sends what the socket takes now; the rest goes with the next wait.
            void SendWhatGoes()
            {
                const Outcome outcome = Flush();
                if (Outcome::Ended == outcome)
                {
                    HelperEnded();
                }
            }

            Outcome Flush()
            {
                while (m_outSent < m_outbox.size())
                {
                    const int socket = m_socket.Proven();
                    if (socket < 0)
                    {
                        return SocketLost();
                    }
                    const ssize_t sent = ::send(socket, m_outbox.data() + m_outSent,
                                                m_outbox.size() - m_outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (0 <= sent)
                    {
                        m_outSent += static_cast<std::size_t>(sent);
                        continue;
                    }
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    if ((EAGAIN == errno) || (EWOULDBLOCK == errno))
                    {
                        return Outcome::Ready;
                    }
                    return EndOfSocket();
                }
                return Outcome::Ready;
            }

            // The socket's end or failure, seen by this side: the helper has ended, unless this
            // side's cancel shut the socket.
            Outcome EndOfSocket() const
            {
                return m_cancelled.load() ? Outcome::Cancelled : Outcome::Ended;
            }

            // The next frame the helper sent, a view into m_inbox until the next call; what is
            // queued to send goes out meanwhile. in_stream names the row stream whose cancel ends
            // the wait (0: none).
            Outcome NextFrame(const Deadline& in_deadline, std::int64_t in_stream, std::string_view& out_frame)
            {
                for (;;)
                {
                    std::size_t need = sizeof(std::uint32_t);
                    if (need <= m_inEnd - m_inBegin)
                    {
                        std::uint32_t length = 0;
                        std::memcpy(&length, m_inbox.data() + m_inBegin, sizeof(length));
                        if ((0 == length) || (Wire::MOST_FRAME < length))
                        {
                            Broken(UNKNOWN, "the storage read helper sent a frame of " + std::to_string(length) +
                                                " bytes");
                            return Outcome::Ended;
                        }
                        const std::size_t whole = sizeof(length) + length;
                        if (whole <= m_inEnd - m_inBegin)
                        {
                            out_frame = std::string_view(m_inbox.data() + m_inBegin + sizeof(length), length);
                            m_inBegin += whole;
                            Wire::Reader frame(out_frame);
                            if (Wire::Kind::Open == frame.What())
                            {
                                if (!Opened(frame))
                                {
                                    return Outcome::Ended;
                                }
                                continue;
                            }
                            return Outcome::Ready;
                        }
                        need = whole;
                    }
                    if (0 < m_inBegin)
                    {
                        // The frames handed out are done with (a new call has begun): the part of
                        // the next one moves to the front, never more than a frame.
                        std::memmove(m_inbox.data(), m_inbox.data() + m_inBegin, m_inEnd - m_inBegin);
                        m_inEnd -= m_inBegin;
                        m_inBegin = 0;
                    }
                    const std::size_t room = std::max(need, m_inEnd + INBOX_READ);
                    if (m_inbox.size() < room)
                    {
                        m_inbox.resize(room);
                    }
                    const Outcome sent = Flush();
                    if (Outcome::Ready != sent)
                    {
                        return Settle(sent);
                    }
                    const int socket = m_socket.Proven();
                    if (socket < 0)
                    {
                        return Settle(SocketLost());
                    }
                    const ssize_t got =
                        ::recv(socket, m_inbox.data() + m_inEnd, m_inbox.size() - m_inEnd, MSG_DONTWAIT);
                    if (0 < got)
                    {
                        m_inEnd += static_cast<std::size_t>(got);
                        continue;
                    }
                    if ((got < 0) && (EINTR == errno))
                    {
                        continue;
                    }
                    if ((0 == got) || ((EAGAIN != errno) && (EWOULDBLOCK != errno)))
                    {
                        return Settle(EndOfSocket());
                    }
                    const short events = POLLIN | ((m_outSent < m_outbox.size()) ? POLLOUT : 0);
                    const Outcome waited = Wait(events, in_deadline, in_stream);
                    if (Outcome::Ready != waited)
                    {
                        return Settle(waited);
                    }
                }
            }

            // The one wait of the channel: until the socket is ready for in_events, a cancel (of the
            // channel, or of in_stream's rows) or the deadline.
            Outcome Wait(short in_events, const Deadline& in_deadline, std::int64_t in_stream)
            {
                for (;;)
                {
                    if (m_cancelled.load())
                    {
                        return Outcome::Cancelled;
                    }
                    if ((0 != in_stream) && (in_stream == m_rowsCancelled.load()))
                    {
                        return Outcome::RowsCancelled;
                    }
                    int timeout = -1;
                    if (in_deadline)
                    {
                        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            *in_deadline - std::chrono::steady_clock::now());
                        if (left.count() <= 0)
                        {
                            return Outcome::TimedOut;
                        }
                        timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
                    }
                    pollfd waits[2] = {{m_socket.Proven(), in_events, 0}, {m_wakeRead.Proven(), POLLIN, 0}};
                    if (waits[0].fd < 0)
                    {
                        return SocketLost();
                    }
                    const int ready = ::poll(waits, 2, timeout);
                    if (ready < 0)
                    {
                        if (EINTR == errno)
                        {
                            continue;
                        }
                        Broken(UNKNOWN, SystemError("the storage read helper's socket could not be waited on", errno));
                        return Outcome::Ended;
                    }
                    if (0 != waits[1].revents)
                    {
                        // Taken off, then the flags above tell whether this wait is the one woken.
                        char drained[64];
                        (void)!::read(waits[1].fd, drained, sizeof(drained));
                        continue;
                    }
                    if (0 != waits[0].revents)
                    {
                        return Outcome::Ready;
                    }
                }
            }

            // Records what the end of a wait means for the channel: an ended helper is the
            // channel's failure for good.
            Outcome Settle(Outcome in_outcome)
            {
                if ((Outcome::Ended == in_outcome) && m_failure.empty())
                {
                    HelperEnded();
                }
                return in_outcome;
            }

            // The helper's first answer: whether it made the channel, and its process id.
            bool Opened(Wire::Reader& io_answer)
            {
                const bool made = (0 != io_answer.Number());
                const std::int64_t helper = io_answer.Number();
                if (!io_answer.Whole() || !made)
                {
                    NotServed("the storage read helper could not make its channel to " + m_target);
                    return false;
                }
                m_helper = static_cast<pid_t>(helper);
                const std::string line =
                    "the storage read helper (process " + std::to_string(m_helper) + ") serves a channel to " + m_target;
                LogModuleLine(KStorageReadLogLevel::Info, __FILE__, __LINE__, line.c_str());
                return true;
            }

            void HelperEnded()
            {
                if (0 == m_helper)
                {
                    // It never served: as a helper that cannot start.
                    NotServed("the storage read helper ended before it served the channel");
                    return;
                }
                // "process N ended: killed by signal 9", when the helper's end is known.
                const std::string end = HelperEndOf(m_socket.Proven());
                const std::size_t why = end.find(" ended");
                Broken(UNKNOWN, "the storage read helper (process " + std::to_string(m_helper) + ") ended" +
                                    ((std::string::npos == why) ? std::string(" while it served the channel")
                                                                : end.substr(why + 6)));
            }

            // What a call answers when its wait ended without its answer.
            KStorageReadStatus Lost(Outcome in_outcome, std::uint32_t in_timeoutMs)
            {
                switch (in_outcome)
                {
                case Outcome::Cancelled:
                    return Keep(CANCELLED, "the call was cancelled");
                case Outcome::RowsCancelled:
                    return Keep(CANCELLED, "the row call was cancelled");
                case Outcome::TimedOut:
                    return Keep(DEADLINE_EXCEEDED, "the storage read helper did not answer within " +
                                                       std::to_string(in_timeoutMs) + " ms");
                case Outcome::Ended:
                case Outcome::Ready:
                    break;
                }
                return KStorageReadStatus{m_failureCode, m_failure};
            }

            // The helper no longer serves this channel: every later call answers why. Its socket
            // closes, so that the helper ends the channel's calls too.
            // A channel the helper did not serve. Where this process has no room for a session's
            // threads, the helper (held to the same limits: its cgroup, its user's count) could
            // not start the channel's: the refusal names the limit, and the driver reads REST
            // pages, as where its own judgement finds no room.
            KStorageReadStatus NotServed(std::string in_why)
            {
                const std::string room = StorageReadThreadShortfall(STORAGE_READ_SESSION_THREADS);
                if (room.empty())
                {
                    return Broken(UNAVAILABLE, std::move(in_why));
                }
                return Broken(RESOURCE_EXHAUSTED, std::string(STORAGE_READ_NO_ROOM) + in_why + ": " + room);
            }

            KStorageReadStatus Broken(std::int32_t in_code, std::string in_why)
            {
                if (m_failure.empty())
                {
                    m_failure = std::move(in_why);
                    m_failureCode = in_code;
                    std::lock_guard<std::mutex> guard(m_socketLock);
                    m_socket.Reset();
                }
                return KStorageReadStatus{m_failureCode, m_failure};
            }

            KStorageReadStatus Keep(std::int32_t in_code, std::string in_message)
            {
                m_statusMessage = std::move(in_message);
                return KStorageReadStatus{in_code, m_statusMessage};
            }

            void Wake() noexcept
            {
                const int wake = m_wakeWrite.Proven();
                if (0 <= wake)
                {
                    const char one = 1;
                    (void)!::write(wake, &one, sizeof(one));
                }
            }

            // The channel's socket no longer holds what the helper serves: this process closed it
            // (or the application took its number). Nothing is sent there; the channel is over.
            Outcome SocketLost()
            {
                if (m_failure.empty())
                {
                    Broken(UNKNOWN, "the storage read helper's socket (descriptor " +
                                        std::to_string(m_socket.Number()) +
                                        ") was closed by this process, or that number holds another object now");
                }
                return Outcome::Ended;
            }

            // What recv asks for at least: a few blocks' worth, so that a stream costs few calls.
            static constexpr std::size_t INBOX_READ = std::size_t{1} << 20;

            const std::string m_target;
            const std::string m_roots;
            std::vector<Argument> m_arguments;
            // Written by the driving thread; Cancel shuts it down from any thread.
            std::mutex m_socketLock;
            OwnedDescriptor m_socket;
            // The cancels write to it; the waits read it. Made once, closed at the end.
            OwnedDescriptor m_wakeRead;
            OwnedDescriptor m_wakeWrite;
            std::atomic<bool> m_cancelled{false};
            // The row stream being read, and the one CancelRowStream last named.
            std::atomic<std::int64_t> m_readingStream{0};
            std::atomic<std::int64_t> m_rowsCancelled{0};
            pid_t m_helper = 0;
            // Numbers of the questions (sessions and row streams) asked so far.
            std::int64_t m_lastNumber = 0;
            // The open row stream (0: none) and, once it has ended or was lost, how.
            std::int64_t m_stream = 0;
            std::optional<Ending> m_streamEnd;
            // Frames to send, m_outSent of them sent; frames received, [m_inBegin, m_inEnd) unread.
            std::string m_outbox;
            std::size_t m_outSent = 0;
            std::vector<char> m_inbox;
            std::size_t m_inBegin = 0;
            std::size_t m_inEnd = 0;
            std::string m_statusMessage;
            std::string m_sessionName;
            std::string m_schema;
            std::string m_firstStream;
            // Why the helper no longer serves this channel; every later call answers with it.
            std::string m_failure;
            std::int32_t m_failureCode = UNAVAILABLE;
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
