// An HTTP proxy for tests on 127.0.0.1 (or ::1) that knows only CONNECT: it records each tunnel asked of
// it (the target "host:port", and the status it answered), can require Basic credentials (407
// otherwise), and resolves the target's host itself: "localhost", "127.0.0.1" and the names it is
// given stand for 127.0.0.1, any other name is answered with 502. So a name only this proxy knows
// is reached through it or not at all. Tunnels relay bytes both ways until one side closes, or
// until the proxy is destroyed, which ends every tunnel and joins its threads.
#ifndef DROVO_TESTS_TESTSUPPORT_CONNECTPROXY_H
#define DROVO_TESTS_TESTSUPPORT_CONNECTPROXY_H

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DrovoTest
{
    class ConnectProxy
    {
    public:
        struct Tunnel
        {
            std::string target;
            int status = 0;
        };

        enum class Loopback
        {
            IPv4,
            IPv6
        };

        // Listens on a free port of 127.0.0.1, or of ::1; throws std::runtime_error when it
        // cannot. Its tunnels lead to 127.0.0.1 either way.
        explicit ConnectProxy(std::vector<std::string> in_ownNames = {}, Loopback in_loopback = Loopback::IPv4);
        ~ConnectProxy();
        ConnectProxy(const ConnectProxy&) = delete;
        ConnectProxy& operator=(const ConnectProxy&) = delete;

        int Port() const { return m_port; }
        // "127.0.0.1:<port>", or "[::1]:<port>".
        std::string Address() const;

        // From now on a CONNECT without "Proxy-Authorization: Basic <user:password in base64>"
        // is answered 407.
        void RequireCredentials(const std::string& in_user, const std::string& in_password);

        // Every CONNECT asked so far, in the order they came.
        std::vector<Tunnel> Tunnels() const;
        void ClearTunnels();

        // "Basic " and the base64 text of "user:password".
        static std::string BasicCredentials(const std::string& in_user, const std::string& in_password);

    private:
        void Accept();
        void Serve(int in_client);
        void Relay(int in_client, int in_upstream);
        bool Resolves(const std::string& in_host) const;

        std::vector<std::string> m_ownNames;
        Loopback m_loopback = Loopback::IPv4;
        int m_listener = -1;
        int m_stop = -1; // an eventfd: readable once the proxy stops
        int m_port = 0;
        mutable std::mutex m_lock;
        std::string m_requiredCredentials;
        std::vector<Tunnel> m_tunnels;
        std::vector<std::thread> m_connections;
        std::thread m_acceptor;
    };
}

#endif
