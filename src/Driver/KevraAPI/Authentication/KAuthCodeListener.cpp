/*
 * Waits on a loopback TCP port for the browser's sign-in redirect and takes the authorization code
 * out of its request line. The constructor binds and listens, so the port can be read before
 * Listen runs. Listen then polls the listening socket, the cancel descriptor and the open
 * connections from one thread, and passes each finished request line to ParseRequestLine. A
 * redirect with the right state leaves its code in m_authCode and ends the wait; a stray request
 * gets a 400 and the wait goes on. Cancelling, a redirect without a code, the time limit and a
 * failed system call end Listen with an exception.
 */
#include "Driver/KevraAPI/Authentication/KAuthCodeListener.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KClassifierVocabulary.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KAuthCodeListener";
        // Longer request lines are no redirect of ours.
        constexpr std::size_t MAX_REQUEST_LINE = 4096;

        using Clock = std::chrono::steady_clock;

        [[noreturn]] void Fail(const std::string& in_text)
        {
            throw std::runtime_error(in_text);
        }

        // Reads errno itself, so nothing that could change errno may run between the failed call
        // and this one. The system's text follows in brackets, as in "Failed to begin listening.
        // (Address already in use)".
        [[noreturn]] void FailWithErrno(const std::string& in_text)
        {
            throw std::runtime_error(in_text + " (" + std::error_code(errno, std::generic_category()).message() +
                                     ")");
        }

        // Resets the descriptor to -1, so a second call does nothing and cannot close a number the
        // system has meanwhile given to something else.
        void Close(int& io_fd) noexcept
        {
            if (io_fd >= 0)
            {
                ::close(io_fd);
                io_fd = -1;
            }
        }

        // Milliseconds left, in the form poll takes them. A deadline already past gives 0 and not
        // a negative number, which poll would read as "wait without limit"; a very long wait is
        // capped at INT32_MAX.
        int Remaining(Clock::time_point in_deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(in_deadline - Clock::now());
            return (left.count() <= 0) ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
        }

        void SendAll(int in_fd, std::string_view in_bytes) noexcept
        {
            while (!in_bytes.empty())
            {
                // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error
                // return; without it SIGPIPE could end the whole process.
                const ssize_t sent = ::send(in_fd, in_bytes.data(), in_bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0)
                {
                    if ((sent < 0) && (EINTR == errno))
                    {
                        continue;
                    }
                    // The reply is a courtesy to the browser: if it cannot be delivered, the rest
                    // is dropped and the caller is not told.
                    return;
                }
                in_bytes.remove_prefix(static_cast<std::size_t>(sent));
            }
        }

        // Query-value decoding: "%XX" and "+" for a blank; false for a malformed escape.
        bool Decode(std::string_view in_text, std::string& out_value)
        {
            out_value.clear();
            for (std::size_t i = 0; i < in_text.size(); ++i)
            {
                if ('%' == in_text[i])
                {
                    // Both hex digits must lie inside the text: "%41" (size 3, i = 0) passes and
                    // gives "A", while "%4" is malformed.
                    if (i + 2 >= in_text.size())
                    {
                        return false;
                    }
                    const int high = HexDigitValue(in_text[i + 1]);
                    const int low = HexDigitValue(in_text[i + 2]);
                    if ((high < 0) || (low < 0))
                    {
                        return false;
                    }
                    out_value += static_cast<char>((high << 4) | low);
                    i += 2;
                }
                else
                {
                    out_value += ('+' == in_text[i]) ? ' ' : in_text[i];
                }
            }
            return true;
        }
    }

    // Only a view is kept, so the text behind it has to live as long as this constant is used.
    const std::string_view KAuthCodeListener::SUCCESS_REPLY = ClassifierVocabulary::GetSignInReply();

    // Content-Length is written by hand and counts the 95 bytes after the blank line; a change to
    // the HTML needs a new count.
    const std::string_view KAuthCodeListener::BAD_REQUEST_REPLY =
        "HTTP/1.1 400 Bad Request\r\n"
        "Content-Length: 95\r\n"
        "Connection: close\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "\r\n"
        "<!DOCTYPE html><html><body>The request could not be understood by the server!</p></body></html>";

    KSignInCancel::KSignInCancel() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_fd < 0)
        {
            FailWithErrno("Could not start up socket environment.");
        }
    }

    KSignInCancel::~KSignInCancel()
    {
        Close(m_fd);
    }

    void KSignInCancel::Cancel() noexcept
    {
        const std::uint64_t one = 1;
        // An eventfd takes exactly eight bytes and adds them to its counter. The write can be
        // refused for a full counter, but then the descriptor is readable already, so the result
        // may be ignored.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof(one));
    }

    KAuthCodeListener::KAuthCodeListener(Support::ILogger* in_log, std::string in_state, KListenerLimits in_limits)
        : m_log(in_log), m_state(std::move(in_state)), m_limits(in_limits), m_cancel(std::make_shared<KSignInCancel>())
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KAuthCodeListener", "+++++ enter +++++");
        m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (m_listenSocket < 0)
        {
            FailWithErrno("Could not establish a listener.");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 lets the system pick a free port, which GetPort reads back afterwards.
        address.sin_port = 0;
        // Bound to the loopback address, so only programs on this machine can connect.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (0 != ::bind(m_listenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
        {
            // Close may overwrite errno, so it is saved for the message. The socket is closed by
            // hand because the destructor does not run when a constructor throws.
            const int error = errno;
            Close(m_listenSocket);
            errno = error;
            FailWithErrno("Could not establish a listener.");
        }
        if (0 != ::listen(m_listenSocket, SOMAXCONN))
        {
            const int error = errno;
            Close(m_listenSocket);
            errno = error;
            FailWithErrno("Failed to begin listening.");
        }
    }

    KAuthCodeListener::~KAuthCodeListener()
    {
        Close(m_listenSocket);
    }

    // Asks the socket for the port the system chose, in host byte order; 0 means that it could not
    // be read.
    std::uint16_t KAuthCodeListener::GetPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (0 != ::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length))
        {
            return 0;
        }
        return ntohs(address.sin_port);
    }

    KAuthCodeListener::KRequestVerdict KAuthCodeListener::ParseRequestLine(std::string_view in_line,
                                                                           const std::string& in_state,
                                                                           std::string& out_code)
    {
        const KRequestVerdict verdict = Judge(in_line, in_state, out_code);
        if (KRequestVerdict::kOk != verdict)
        {
            // Judge may have stored a code before it met the fault: "GET /?code=abc&state=wrong
            // HTTP/1.1" leaves "abc" behind. Clearing it here means a code reaches the caller only
            // together with kOk.
            out_code.clear();
        }
        return verdict;
    }

    // Takes "GET /?", the query up to the next blank, then "HTTP/1.". From "GET
    // /?code=a%2Bb&state=xyz HTTP/1.1" with the state "xyz" it gets the code "a+b" and answers
    // kOk. kRefused means the state was right but the code absent or empty; everything else is
    // kBad.
    KAuthCodeListener::KRequestVerdict KAuthCodeListener::Judge(std::string_view in_line, const std::string& in_state,
                                                                std::string& out_code)
    {
        out_code.clear();
        constexpr std::string_view PREFIX = "GET /?";
        if (0 != in_line.compare(0, PREFIX.size(), PREFIX))
        {
            return KRequestVerdict::kBad;
        }
        const std::size_t blank = in_line.find(' ', PREFIX.size());
        if ((std::string_view::npos == blank) || !in_line.substr(blank + 1).starts_with("HTTP/1."))
        {
            return KRequestVerdict::kBad;
        }
        std::string_view query = in_line.substr(PREFIX.size(), blank - PREFIX.size());
        bool stateMatches = false;
        bool hasCode = false;
        while (!query.empty())
        {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            // Without another "&" the pair is the whole rest and the query becomes empty, which
            // ends the loop.
            query = (std::string_view::npos == amp) ? std::string_view() : query.substr(amp + 1);
            const std::size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            std::string value;
            // Checked for every parameter, so a malformed escape spoils the request even under a
            // name that is otherwise ignored. A name without "=" has an empty value.
            if ((std::string_view::npos != equals) && !Decode(pair.substr(equals + 1), value))
            {
                return KRequestVerdict::kBad;
            }
            if ("state" == name)
            {
                // A second "state" is refused even when it matches, as is a second "code" below,
                // so the outcome never depends on which duplicate counts.
                if (stateMatches || (value != in_state))
                {
                    return KRequestVerdict::kBad;
                }
                stateMatches = true;
            }
            else if ("code" == name)
            {
                if (hasCode)
                {
                    return KRequestVerdict::kBad;
                }
                hasCode = true;
                out_code = std::move(value);
            }
        }
        // Comes before the look at the code: a request without the state must not end the sign-in
        // as kRefused, since any local program could send one.
        if (!stateMatches)
        {
            return KRequestVerdict::kBad;
        }
        return out_code.empty() ? KRequestVerdict::kRefused : KRequestVerdict::kOk;
    }

    namespace
    {
        // A connection whose request line has not come in full yet.
        struct PendingClient
        {
            // A plain number that closes nothing when the entry is copied or erased; Answer and
            // the destructor of PendingClients do the closing.
            int m_fd = -1;
            std::string m_received;
            Clock::time_point m_deadline;
        };

        // Closes every connection still open when Listen ends, however it ends.
        struct PendingClients
        {
            std::vector<PendingClient> m_clients;

            ~PendingClients()
            {
                for (PendingClient& client : m_clients)
                {
                    Close(client.m_fd);
                }
            }

            // Sends the reply, closes the connection and erases its entry. Later entries move down
            // by one, and references into m_clients must not be used afterwards.
            void Answer(std::size_t in_index, std::string_view in_reply)
            {
                PendingClient& client = m_clients[in_index];
                SendAll(client.m_fd, in_reply);
                ::shutdown(client.m_fd, SHUT_RDWR);
                Close(client.m_fd);
                m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(in_index));
            }
        };

        // Connections waited on at once; beyond this the oldest is answered first.
        constexpr std::size_t MAX_PENDING_CLIENTS = 32;
    }

    void KAuthCodeListener::Listen()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Listen", "+++++ enter +++++");
        // One deadline for the whole sign-in, fixed before the loop, so stray requests cannot
        // prolong it.
        const Clock::time_point deadline = Clock::now() + m_limits.m_signIn;
        // Every connection is served at once, each with its own receive limit: a local client
        // that connects and stays silent can delay the browser's redirect by nothing.
        PendingClients pending;
        std::vector<pollfd> fds;
        for (;;)
        {
            // The poll sleeps until the nearest deadline: with 120 seconds left for the sign-in
            // and 5 for one client, it wakes after 5 to drop that client.
            Clock::time_point wake = deadline;
            // Fixed layout: 0 is the listening socket, 1 the cancel descriptor, and client i sits
            // at i + 2.
            fds.assign({{m_listenSocket, POLLIN, 0}, {m_cancel->Descriptor(), POLLIN, 0}});
            for (const PendingClient& client : pending.m_clients)
            {
                wake = std::min(wake, client.m_deadline);
                fds.push_back({client.m_fd, POLLIN, 0});
            }
            if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), Remaining(wake)) < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                FailWithErrno("Waiting for the browser failed.");
            }
            // Looked at before the clients, so a cancel wins over a redirect that arrives in the
            // same round. The descriptor is not read here and therefore stays signalled, so a
            // cancel made before Listen starts counts too.
            if (0 != (fds[1].revents & POLLIN))
            {
                throw KSignInCancelledError("The sign-in was cancelled.");
            }

            // Newest last, so that the indexes of fds stay those of the clients polled.
            for (std::size_t i = pending.m_clients.size(); i-- > 0;)
            {
                // Any event counts, not just POLLIN: a hang-up or an error is also settled by the
                // recv below.
                if (0 == fds[i + 2].revents)
                {
                    continue;
                }
                PendingClient& client = pending.m_clients[i];
                char buffer[1024];
                // The accepted sockets are blocking, so MSG_DONTWAIT keeps one client from holding
                // up the loop.
                const ssize_t count = ::recv(client.m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
                if ((count < 0) && ((EINTR == errno) || (EAGAIN == errno) || (EWOULDBLOCK == errno)))
                {
                    continue;
                }
                if (count > 0)
                {
                    client.m_received.append(buffer, static_cast<std::size_t>(count));
                }
                const std::size_t end = client.m_received.find("\r\n");
                // Keep waiting only while the line is unfinished, the client still sends and the
                // limit holds. A line may come in pieces, "GET /?co" and then the rest, hence the
                // search over everything received.
                if ((std::string::npos == end) && (count > 0) && (client.m_received.size() <= MAX_REQUEST_LINE))
                {
                    continue;
                }
                // A whole request line, or a client that closed, failed or sent too much.
                std::string code;
                // Without a complete line an empty view is judged, which gives kBad and so the 400
                // reply.
                const KRequestVerdict verdict =
                    ParseRequestLine((std::string::npos == end) ? std::string_view()
                                                                : std::string_view(client.m_received).substr(0, end),
                                     m_state, code);
                if (KRequestVerdict::kOk == verdict)
                {
                    pending.Answer(i, SUCCESS_REPLY);
                    m_authCode = std::move(code);
                    return;
                }
                pending.Answer(i, BAD_REQUEST_REPLY);
                if (KRequestVerdict::kRefused == verdict)
                {
                    Fail("No auth code returned from Ombrix.");
                }
                // Not the redirect of this sign-in (a stray request, a foreign client): the
                // browser may still come.
                DEBUG_LOG(m_log, NS, CLASS, "Listen", "Answered a request that is not the sign-in's redirect.");
            }

            const Clock::time_point now = Clock::now();
            // Runs backwards because Answer erases the entry at i and would otherwise make the
            // loop skip its successor.
            for (std::size_t i = pending.m_clients.size(); i-- > 0;)
            {
                if (pending.m_clients[i].m_deadline <= now)
                {
                    DEBUG_LOG(m_log, NS, CLASS, "Listen", "Dropped a client that sent no request line in time.");
                    pending.Answer(i, BAD_REQUEST_REPLY);
                }
            }
            // Checked after the clients were read, so a redirect that arrived at the last moment
            // still succeeds.
            if (now >= deadline)
            {
                Fail("The sign-in timed out: no answer came from the browser within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limits.m_signIn).count()) +
                     " seconds.");
            }

            // New connections are taken last: they have no entry in fds yet and are polled from
            // the next round on.
            if (0 != (fds[0].revents & POLLIN))
            {
                const int client = ::accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                {
                    if ((EINTR == errno) || (ECONNABORTED == errno) || (EAGAIN == errno))
                    {
                        continue;
                    }
                    FailWithErrno("Failed to establish listener client.");
                }
                DEBUG_LOG(m_log, NS, CLASS, "Listen", "Found available socket.");
                if (pending.m_clients.size() >= MAX_PENDING_CLIENTS)
                {
                    // Entries are appended in order of arrival, so index 0 is the oldest; it makes
                    // room for the newcomer, which may be the browser.
                    pending.Answer(0, BAD_REQUEST_REPLY);
                }
                // The client's limit is cut to the sign-in's deadline, so no connection is still
                // pending when the time-out is raised.
                pending.m_clients.push_back(PendingClient{client, std::string(), std::min(deadline, now + m_limits.m_receive)});
            }
        }
    }
}
