/*
 * Gives the step tests a live TCP peer and a temporary STEP variable to point at it. The socket
 * listens before the constructor returns, so a client can connect even if the serving thread has
 * not reached accept yet. That thread fills the list of received texts without a lock, and the
 * list is read only after the thread has been joined.
 */
#ifndef DROVO_TESTS_STEPHOSTSUPPORT_H
#define DROVO_TESTS_STEPHOSTSUPPORT_H

// A pacing host on 127.0.0.1 for the step-channel tests: it accepts one connection, reads
// NUL-terminated step texts and answers each with the next byte of its script; when the script
// runs out it closes the connection. Every wait is bounded, so a fault cannot hang a test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace StepTest
{
    class LoopbackHost
    {
    public:
        // Port 0 lets the kernel pick a free port, which getsockname then reads back for Port. A
        // fixed port may already be taken, so check IsListening before relying on the host. An
        // empty script binds and listens but starts no thread, so nothing is ever accepted.
        explicit LoopbackHost(std::vector<unsigned char> in_answers, int in_port = 0) : m_answers(std::move(in_answers))
        {
            m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(in_port));
            m_ok = (0 == bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address))) &&
                   (0 == listen(m_listener, 4));
            socklen_t length = sizeof(address);
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
            if (m_ok && !m_answers.empty())
            {
                m_thread = std::thread([this] { Serve(); });
            }
        }

        // The thread uses m_listener and the other members, so it is joined before the socket is
        // closed. If nobody connects, this can take the five seconds of the accept wait.
        ~LoopbackHost()
        {
            if (m_thread.joinable())
            {
                m_thread.join();
            }
            close(m_listener);
        }

        bool IsListening() const { return m_ok; }
        int Port() const { return m_port; }

        // Waits for the host to finish (connection closed or nobody connected in time).
        std::vector<std::string> Received()
        {
            if (m_thread.joinable())
            {
                m_thread.join();
            }
            return m_received;
        }

    private:
        static bool WaitReadable(int in_fd, int in_millis)
        {
            pollfd entry{in_fd, POLLIN, 0};
            return 1 == poll(&entry, 1, in_millis);
        }

        // Texts arrive byte by byte and are cut at each NUL, so how TCP splits the data does not
        // matter. With the script {0, 7} the second text is answered with 7 and the loop ends. A
        // text still without its NUL when the peer closes is dropped.
        void Serve()
        {
            if (!WaitReadable(m_listener, 5000))
            {
                return;
            }
            const int peer = accept(m_listener, nullptr, nullptr);
            if (-1 == peer)
            {
                return;
            }
            std::string text;
            std::size_t answered = 0;
            while ((answered < m_answers.size()) && WaitReadable(peer, 5000))
            {
                char c = 0;
                if (1 != recv(peer, &c, 1, 0))
                {
                    break;
                }
                if ('\0' != c)
                {
                    text += c;
                    continue;
                }
                m_received.push_back(text);
                text.clear();
                const unsigned char answer = m_answers[answered++];
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that would end the test process.
                send(peer, &answer, 1, MSG_NOSIGNAL);
            }
            close(peer);
        }

        std::vector<unsigned char> m_answers;
        std::vector<std::string> m_received;
        int m_listener = -1;
        int m_port = 0;
        bool m_ok = false;
        std::thread m_thread;
    };

    // Sets (or removes) "STEP" for its scope.
    class ScopedStepEnv
    {
    public:
        explicit ScopedStepEnv(const char* in_value)
        {
            if (const char* old = getenv("STEP"))
            {
                m_old = old;
            }
            if (nullptr == in_value)
            {
                unsetenv("STEP");
            }
            else
            {
                setenv("STEP", in_value, 1);
            }
        }
        ~ScopedStepEnv()
        {
            if (m_old)
            {
                setenv("STEP", m_old->c_str(), 1);
            }
            else
            {
                unsetenv("STEP");
            }
        }

    private:
        // Empty when STEP was not set, which keeps "unset" apart from "set to an empty text" on
        // restore. It is a copy, because setenv may invalidate the pointer getenv returned.
        std::optional<std::string> m_old;
    };
}

#endif
