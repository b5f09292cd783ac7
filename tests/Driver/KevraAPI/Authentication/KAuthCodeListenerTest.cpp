// The sign-in redirect listener over real loopback sockets: the redirect it accepts, what it
// answers to anything else, and that no wait is without limit (a silent client, a browser that
// never comes, a cancellation).
#include "Driver/KevraAPI/Authentication/KAuthCodeListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

namespace Drovo::Kevra::Test
{
    namespace
    {
        using namespace std::chrono_literals;
        using Verdict = KAuthCodeListener::KRequestVerdict;

        const std::string STATE = "st-8f2";

        // A connected client socket of the listener; closed when it goes.
        class Client
        {
        public:
            explicit Client(std::uint16_t in_port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
            {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(in_port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                EXPECT_EQ(0, ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
            }
            ~Client() { ::close(m_fd); }

            void Send(const std::string& in_text) const
            {
                EXPECT_EQ(static_cast<ssize_t>(in_text.size()), ::send(m_fd, in_text.data(), in_text.size(), 0));
            }

            // Everything until the listener closes the connection.
            std::string ReadAll() const
            {
                std::string text;
                char buffer[512];
                ssize_t count = 0;
                while ((count = ::recv(m_fd, buffer, sizeof(buffer), 0)) > 0)
                {
                    text.append(buffer, static_cast<std::size_t>(count));
                }
                return text;
            }

        private:
            int m_fd;
        };

        // Runs Listen on its own thread; the test fails instead of hanging if it never returns.
        std::future<void> StartListening(KAuthCodeListener& io_listener)
        {
            return std::async(std::launch::async, [&io_listener] { io_listener.Listen(); });
        }

        std::string Outcome(std::future<void>& io_listening)
        {
            if (std::future_status::ready != io_listening.wait_for(30s))
            {
                ADD_FAILURE() << "Listen did not return";
                std::abort();
            }
            try
            {
                io_listening.get();
                return "ok";
            }
            catch (const std::exception& in_error)
            {
                return in_error.what();
            }
        }
    }

    TEST(KAuthCodeListenerTest, TheRepliesAreTheDesignedBytes)
    {
        EXPECT_EQ(231u, KAuthCodeListener::SUCCESS_REPLY.size());
        EXPECT_EQ(132u, KAuthCodeListener::SUCCESS_REPLY.size() -
                            KAuthCodeListener::SUCCESS_REPLY.find("\r\n\r\n") - 4);
        EXPECT_EQ(95u, KAuthCodeListener::BAD_REQUEST_REPLY.size() -
                           KAuthCodeListener::BAD_REQUEST_REPLY.find("\r\n\r\n") - 4);
    }

    TEST(KAuthCodeListenerTest, OnlyTheRedirectOfThisSignInCarriesACode)
    {
        struct Case
        {
            const char* m_line;
            Verdict m_verdict;
            const char* m_code;
        };
        const Case cases[] = {
            {"GET /?state=st-8f2&code=abc&scope=x HTTP/1.1", Verdict::kOk, "abc"},
            {"GET /?code=xyz&state=st-8f2 HTTP/1.1", Verdict::kOk, "xyz"},
            // The code is decoded: the exchange encodes it again.
            {"GET /?code=4%2Fabc+d&state=st%2D8f2 HTTP/1.0", Verdict::kOk, "4/abc d"},
            // The right state without a code: the user declined.
            {"GET /?state=st-8f2&error=access_denied HTTP/1.1", Verdict::kRefused, ""},
            {"GET /?state=st-8f2&code=&scope=x HTTP/1.1", Verdict::kRefused, ""},
            // Not this sign-in's redirect.
            {"GET /?code=abc HTTP/1.1", Verdict::kBad, ""},
            {"GET /?code=abc&state=other HTTP/1.1", Verdict::kBad, ""},
            {"GET /?code=abc&state=st-8f2&state=st-8f2 HTTP/1.1", Verdict::kBad, ""},
            {"GET /?code=a&code=b&state=st-8f2 HTTP/1.1", Verdict::kBad, ""},
            {"GET /favicon.ico HTTP/1.1", Verdict::kBad, ""},
            {"POST /?code=abc&state=st-8f2 HTTP/1.1", Verdict::kBad, ""},
            {"GET /?code=abc&state=st-8f2", Verdict::kBad, ""},
            {"GET /?code=%zz&state=st-8f2 HTTP/1.1", Verdict::kBad, ""},
            {"", Verdict::kBad, ""},
        };
        for (const Case& c : cases)
        {
            std::string code = "left over";
            EXPECT_EQ(c.m_verdict, KAuthCodeListener::ParseRequestLine(c.m_line, STATE, code)) << c.m_line;
            EXPECT_EQ(c.m_code, code) << c.m_line;
        }
    }

    TEST(KAuthCodeListenerTest, TheRedirectIsAnsweredAndEndsTheWaitWithTheCode)
    {
        KAuthCodeListener listener(nullptr, STATE);
        std::future<void> listening = StartListening(listener);
        // A stray request first (a browser's icon request): answered 400, the wait goes on.
        {
            Client stray(listener.GetPort());
            stray.Send("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
            EXPECT_EQ(std::string(KAuthCodeListener::BAD_REQUEST_REPLY), stray.ReadAll());
        }
        // The request line may arrive in pieces.
        Client browser(listener.GetPort());
        browser.Send("GET /?code=4%2Fq&state=st-8f2");
        browser.Send(" HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(std::string(KAuthCodeListener::SUCCESS_REPLY), browser.ReadAll());
        EXPECT_EQ("ok", Outcome(listening));
        EXPECT_EQ("4/q", listener.GetAuthCode());
    }

    TEST(KAuthCodeListenerTest, ADeclinedSignInEndsTheWait)
    {
        KAuthCodeListener listener(nullptr, STATE);
        std::future<void> listening = StartListening(listener);
        Client browser(listener.GetPort());
        browser.Send("GET /?error=access_denied&state=st-8f2 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(std::string(KAuthCodeListener::BAD_REQUEST_REPLY), browser.ReadAll());
        EXPECT_EQ("No auth code returned from Ombrix.", Outcome(listening));
        EXPECT_EQ("", listener.GetAuthCode());
    }

    // Before: a connected client that sent nothing kept the listener in its receive for ever, and a
    // sign-in that never came reported a socket shut-down failure.
    TEST(KAuthCodeListenerTest, ASilentClientIsDroppedAndTheSignInTimesOut)
    {
        KListenerLimits limits;
        limits.m_signIn = 600ms;
        limits.m_receive = 100ms;
        KAuthCodeListener listener(nullptr, STATE, limits);
        std::future<void> listening = StartListening(listener);
        Client silent(listener.GetPort());
        EXPECT_EQ(std::string(KAuthCodeListener::BAD_REQUEST_REPLY), silent.ReadAll());
        const std::string outcome = Outcome(listening);
        EXPECT_NE(std::string::npos, outcome.find("sign-in timed out")) << outcome;
    }

    // Before: the listener served one connection at a time, each up to its receive limit, so a few
    // idle local connections held the browser's redirect back by that limit each.
    TEST(KAuthCodeListenerTest, IdleConnectionsDoNotDelayTheRedirect)
    {
        KListenerLimits limits;
        limits.m_signIn = 60s;
        limits.m_receive = 3s;
        KAuthCodeListener listener(nullptr, STATE, limits);
        std::future<void> listening = StartListening(listener);
        Client idle1(listener.GetPort());
        Client idle2(listener.GetPort());
        Client idle3(listener.GetPort());
        const auto start = std::chrono::steady_clock::now();
        Client browser(listener.GetPort());
        browser.Send("GET /?code=fast&state=st-8f2 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(std::string(KAuthCodeListener::SUCCESS_REPLY), browser.ReadAll());
        EXPECT_EQ("ok", Outcome(listening));
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.m_receive);
        EXPECT_EQ("fast", listener.GetAuthCode());
        // The idle ones were answered when the wait ended, not left open.
        EXPECT_EQ("", idle1.ReadAll());
    }

    TEST(KAuthCodeListenerTest, ACancelEndsTheWaitAtOnceAndOutlivesTheListener)
    {
        std::shared_ptr<KSignInCancel> cancel;
        {
            KAuthCodeListener listener(nullptr, STATE);
            cancel = listener.GetCancel();
            std::future<void> listening = StartListening(listener);
            cancel->Cancel();
            EXPECT_EQ("The sign-in was cancelled.", Outcome(listening));
        }
        cancel->Cancel();
    }

    TEST(KAuthCodeListenerTest, EachListenerHasItsOwnLoopbackPortThatNoOtherSocketMayShare)
    {
        KAuthCodeListener first(nullptr, STATE);
        KAuthCodeListener second(nullptr, STATE);
        EXPECT_NE(0, first.GetPort());
        EXPECT_NE(0, second.GetPort());
        EXPECT_NE(first.GetPort(), second.GetPort());

        // Another socket cannot bind the port, whatever it asks for itself.
        const int other = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ASSERT_EQ(0, ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(first.GetPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(0, ::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
        ::close(other);
    }
}
