/*
 * Runs an HTTP CONNECT proxy on a loopback port inside the test process. One thread accepts
 * clients and gives each its own thread, which reads the request head, settles on a status,
 * records it, answers, and on 200 passes bytes both ways between the client and a port on
 * 127.0.0.1. The stop eventfd is polled beside the sockets and never read, so one write by the
 * destructor wakes all the threads that wait on it. One mutex guards the required credentials, the
 * tunnel records and the list of connection threads.
 */
#include "TestSupport/ConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace DrovoTest
{
    namespace
    {
        // Tested before each read, not after: a head one byte short of the limit can still grow by
        // a full 4096-byte buffer, to 20479 bytes.
        constexpr std::size_t MAX_REQUEST_HEAD = 16 * 1024;

        // Waits until in_fd has in_events or the proxy stops; false when it stopped first.
        bool WaitFor(int in_fd, short in_events, int in_stop)
        {
            pollfd fds[2] = {{in_fd, in_events, 0}, {in_stop, POLLIN, 0}};
            while (true)
            {
                const int ready = ::poll(fds, 2, -1);
                if (ready < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    return false;
                }
                // Stop is looked at first, so it wins even when in_fd is ready too.
                if (0 != fds[1].revents)
                {
                    return false;
                }
                // The timeout is infinite, so in_fd must have an event here. It may be a hang-up
                // or an error instead of in_events, which the caller's next recv or send then
                // reports.
                return true;
            }
        }

        // Sends all of in_size, however many partial sends that takes; false on stop or a send
        // error. A size of zero gives true without waiting.
        bool SendAll(int in_fd, const char* in_data, std::size_t in_size, int in_stop)
        {
            while (in_size > 0)
            {
                if (!WaitFor(in_fd, POLLOUT, in_stop))
                {
                    return false;
                }
                // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; a SIGPIPE would
                // by default end the whole test process.
                const ssize_t sent = ::send(in_fd, in_data, in_size, MSG_NOSIGNAL);
                if (sent < 0)
                {
                    if ((EINTR == errno) || (EAGAIN == errno))
                    {
                        continue;
                    }
                    return false;
                }
                in_data += sent;
                in_size -= static_cast<std::size_t>(sent);
            }
            return true;
        }

        bool SendText(int in_fd, const std::string& in_text, int in_stop)
        {
            return SendAll(in_fd, in_text.data(), in_text.size(), in_stop);
        }

        std::string Lower(std::string in_text)
        {
            // The lambda takes unsigned char because tolower is undefined for negative values,
            // which a plain char above 127 can be.
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return in_text;
        }

        std::string Trimmed(const std::string& in_text)
        {
            const std::size_t first = in_text.find_first_not_of(" \t\r\n");
            if (std::string::npos == first)
            {
                return std::string();
            }
            // For "  ab " first is 2 and the last kept index is 3, so the length is 3 - 2 + 1 = 2.
            return in_text.substr(first, in_text.find_last_not_of(" \t\r\n") - first + 1);
        }
    }

    ConnectProxy::ConnectProxy(std::vector<std::string> in_ownNames, Loopback in_loopback)
        : m_ownNames(std::move(in_ownNames)), m_loopback(in_loopback)
    {
        const bool v6 = (Loopback::IPv6 == m_loopback);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if ((m_stop < 0) || (m_listener < 0))
        {
            throw std::runtime_error("the proxy cannot make its sockets");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        auto* const bound = v6 ? reinterpret_cast<sockaddr*>(&address6) : reinterpret_cast<sockaddr*>(&address);
        socklen_t length = v6 ? sizeof(address6) : sizeof(address);
        // The port was left zero, so bind lets the system pick a free one; getsockname then writes
        // it back into the same address struct.
        if ((0 != ::bind(m_listener, bound, length)) || (0 != ::listen(m_listener, 64)) ||
            (0 != ::getsockname(m_listener, bound, &length)))
        {
            ::close(m_listener);
            ::close(m_stop);
            throw std::runtime_error(v6 ? "the proxy cannot listen on ::1" : "the proxy cannot listen on 127.0.0.1");
        }
        m_port = ntohs(v6 ? address6.sin6_port : address.sin_port);
        // Started last: the thread uses both descriptors, and a throw above leaves no thread to
        // join.
        m_acceptor = std::thread([this] { Accept(); });
    }

    ConnectProxy::~ConnectProxy()
    {
        const std::uint64_t one = 1;
        // An eventfd takes writes of exactly eight bytes, hence the 64-bit value.
        [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof(one));
        // Once the acceptor has ended, nothing adds to m_connections, so the swap below gets every
        // connection thread.
        m_acceptor.join();
        std::vector<std::thread> connections;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            // The threads are moved out so that they are joined without the lock; Serve takes
            // m_lock, and joining under it could deadlock.
            connections.swap(m_connections);
        }
        for (std::thread& connection : connections)
        {
            connection.join();
        }
        ::close(m_listener);
        ::close(m_stop);
    }

    std::string ConnectProxy::Address() const
    {
        // The brackets keep the colons of the IPv6 address apart from the one before the port.
        return ((Loopback::IPv6 == m_loopback) ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
    }

    void ConnectProxy::RequireCredentials(const std::string& in_user, const std::string& in_password)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Kept as the full header value, so Serve only compares strings. An empty user and
        // password still give "Basic Og==", which is not empty and so keeps the check on.
        m_requiredCredentials = BasicCredentials(in_user, in_password);
    }

    std::vector<ConnectProxy::Tunnel> ConnectProxy::Tunnels() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_tunnels;
    }

    void ConnectProxy::ClearTunnels()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Only the records go; tunnels that are open carry on.
        m_tunnels.clear();
    }

    // Base64 of "user:password", three bytes to four digits. User "a" and password "b" give bytes
    // 61 3A 62 hex, digit indexes 24, 19, 41, 34, and so "Basic YTpi"; with an empty password two
    // bytes are left and the result is "Basic YTo=".
    std::string ConnectProxy::BasicCredentials(const std::string& in_user, const std::string& in_password)
    {
        static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string pair = in_user + ":" + in_password;
        std::string encoded;
        for (std::size_t i = 0; i < pair.size(); i += 3)
        {
            const std::size_t left = pair.size() - i;
            // Going through unsigned char stops a byte above 127 from being sign-extended over the
            // upper bits of the group.
            std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(pair[i])) << 16;
            if (left > 1)
            {
                group |= static_cast<std::uint32_t>(static_cast<unsigned char>(pair[i + 1])) << 8;
            }
            if (left > 2)
            {
                group |= static_cast<unsigned char>(pair[i + 2]);
            }
            encoded += digits[(group >> 18) & 63];
            encoded += digits[(group >> 12) & 63];
            encoded += (left > 1) ? digits[(group >> 6) & 63] : '=';
            encoded += (left > 2) ? digits[group & 63] : '=';
        }
        return "Basic " + encoded;
    }

    // Exact, case-sensitive match with no name lookup. Serve calls it with m_lock held, so it must
    // not take that lock itself.
    bool ConnectProxy::Resolves(const std::string& in_host) const
    {
        return ("localhost" == in_host) || ("127.0.0.1" == in_host) ||
               (m_ownNames.end() != std::find(m_ownNames.begin(), m_ownNames.end(), in_host));
    }

    void ConnectProxy::Accept()
    {
        while (WaitFor(m_listener, POLLIN, m_stop))
        {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
            {
                continue;
            }
            const std::lock_guard<std::mutex> guard(m_lock);
            m_connections.emplace_back([this, client] { Serve(client); });
        }
    }

    void ConnectProxy::Serve(int in_client)
    {
        std::string head;
        char buffer[4096];
        while ((std::string::npos == head.find("\r\n\r\n")) && (head.size() < MAX_REQUEST_HEAD))
        {
            if (!WaitFor(in_client, POLLIN, m_stop))
            {
                ::close(in_client);
                return;
            }
            const ssize_t got = ::recv(in_client, buffer, sizeof(buffer), 0);
            if (got <= 0)
            {
                ::close(in_client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t headEnd = head.find("\r\n\r\n");
        const std::string firstLine = head.substr(0, head.find("\r\n"));
        std::string target;
        std::string authorization;
        if (0 == firstLine.rfind("CONNECT ", 0))
        {
            // For "CONNECT host:443 HTTP/1.1" the next space is at 16, so 8 characters are taken:
            // "host:443". Without a second space substr takes the rest of the line.
            target = firstLine.substr(8, firstLine.find(' ', 8) - 8);
        }
        // headEnd is where the last header line ends, so each find below succeeds. With no headers
        // start is already past headEnd and the loop is skipped. If the header is repeated, the
        // last one counts.
        for (std::size_t start = head.find("\r\n") + 2; (std::string::npos != headEnd) && (start < headEnd);)
        {
            const std::size_t end = head.find("\r\n", start);
            const std::string line = head.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if ((std::string::npos != colon) && ("proxy-authorization" == Lower(Trimmed(line.substr(0, colon)))))
            {
                authorization = Trimmed(line.substr(colon + 1));
            }
            start = end + 2;
        }
        // The last colon splits off the port, so "[::1]:443" gives host "[::1]" and port 443. A
        // missing or non-numeric port becomes 0 and is answered with 400.
        const std::size_t colon = target.rfind(':');
        const std::string host = (std::string::npos == colon) ? target : target.substr(0, colon);
        const int port = (std::string::npos == colon) ? 0 : std::atoi(target.c_str() + colon + 1);

        int status = 200;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            // The order decides the answer: a request without the right credentials gets 407 even
            // if its host is unknown.
            if ((std::string::npos == headEnd) || target.empty() || (port <= 0) || (port > 65535))
            {
                status = 400;
            }
            else if (!m_requiredCredentials.empty() && (authorization != m_requiredCredentials))
            {
                status = 407;
            }
            else if (!Resolves(host))
            {
                status = 502;
            }
            // Recorded before any answer is sent, so a test whose client has its reply already
            // finds the entry in Tunnels().
            m_tunnels.push_back({target, status});
        }
        int upstream = -1;
        if (200 == status)
        {
            upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            if ((upstream < 0) || (0 != ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address))))
            {
                status = 502;
            }
        }
        switch (status)
        {
            case 200:
                SendText(in_client, "HTTP/1.1 200 Connection established\r\n\r\n", m_stop);
                // Bytes the client sent after the request head belong to the tunnel.
                if (SendAll(upstream, head.data() + headEnd + 4, head.size() - headEnd - 4, m_stop))
                {
                    Relay(in_client, upstream);
                }
                break;
            case 407:
                SendText(in_client,
                         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n",
                         m_stop);
                break;
            default:
                SendText(in_client,
                         "HTTP/1.1 " + std::to_string(status) +
                             " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         m_stop);
                break;
        }
        if (upstream >= 0)
        {
            ::close(upstream);
        }
        ::close(in_client);
    }

    // Copies bytes both ways until either side ends or fails, or the proxy stops. It closes
    // nothing; Serve owns both sockets and closes them afterwards.
    void ConnectProxy::Relay(int in_client, int in_upstream)
    {
        char buffer[64 * 1024];
        pollfd fds[3] = {{in_client, POLLIN, 0}, {in_upstream, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (true)
        {
            fds[0].revents = fds[1].revents = fds[2].revents = 0;
            if (::poll(fds, 3, -1) < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return;
            }
            if (0 != fds[2].revents)
            {
                return;
            }
            for (int side = 0; side < 2; ++side)
            {
                if (0 == fds[side].revents)
                {
                    continue;
                }
                const ssize_t got = ::recv(fds[side].fd, buffer, sizeof(buffer), 0);
                // 1 - side is the opposite socket. A recv of 0, the end of one direction, ends the
                // whole tunnel.
                if ((got <= 0) || !SendAll(fds[1 - side].fd, buffer, static_cast<std::size_t>(got), m_stop))
                {
                    return;
                }
            }
        }
    }
}
