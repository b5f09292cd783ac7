// A TCP listener on 127.0.0.1 that takes connections and never answers: the kernel completes each
// connection into the listen queue, and nothing reads or writes. A client waiting on it waits until
// its own time-out, its cancellation, or the end of this object (the queued connections are reset).
#ifndef DROVO_TESTS_TESTSUPPORT_SILENTLISTENER_H
#define DROVO_TESTS_TESTSUPPORT_SILENTLISTENER_H

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DrovoTest
{
    class SilentListener
    {
    public:
        SilentListener()
        {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_socket < 0)
            {
                return;
            }
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            if ((0 != ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address))) ||
                (0 != ::listen(m_socket, 64)) ||
                (0 != ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length)))
            {
                Close();
                return;
            }
            m_port = ntohs(address.sin_port);
        }

        ~SilentListener() { Close(); }

        SilentListener(const SilentListener&) = delete;
        SilentListener& operator=(const SilentListener&) = delete;

        bool IsListening() const { return m_socket >= 0; }
        int Port() const { return m_port; }
        std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

        // Stops listening: the connections still queued are reset.
        void Close()
        {
            if (m_socket >= 0)
            {
                ::close(m_socket);
                m_socket = -1;
            }
        }

    private:
        int m_socket = -1;
        int m_port = 0;
    };
}

#endif
