// The socket layer on 127.0.0.1 only: start-up, errors, options, resolution of address texts,
// TCP connect and accept, the racing connect, the loop-back pair, readiness waits, watch sets,
// UDP echo, local pipes, select sets and the address classes.
#include <gtest/gtest.h>

#include "Tools/sock.h"
#include "Tools/sock_impl.h"
#include "Tools/swatch.h"
#include "ToolsTestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Runs in_body in a child whose standard error stays out of the test's output; its exit status.
    int EndsProcess(const std::function<void()>& in_body)
    {
        // The child writes its standard error into this folder, so the folder has to live until
        // RunInChild has handed back the exit status. The callers below expect 7, the status of a
        // failed assertion in the layer.
        DrovoTest::TempFolder folder;
        return DrovoTest::RunInChild(in_body, folder.Path() + "/stderr.txt");
    }

    // Brackets each test between sock_init and sock_exit, because a call such as sock_recv outside
    // that bracket ends the process. Sockets handed to Keep are closed at the end even when an
    // ASSERT leaves the test early.
    class SockTest : public ::testing::Test
    {
    protected:
        void SetUp() override { sock_init(); }
        void TearDown() override
        {
            // The sockets go first and sock_exit last, while the layer is still started. A test
            // that closes a kept socket itself must also take it out of m_sockets, or this loop
            // closes the same number a second time.
            for (const SOCKET fd : m_sockets)
            {
                sock_close(fd);
            }
            sock_exit();
        }

        // Closed at the end of the test.
        SOCKET Keep(SOCKET in_socket)
        {
            // INVALID_SOCKET is passed through without being recorded, so a test can wrap the
            // opening call in Keep and check the result afterwards.
            if (INVALID_SOCKET != in_socket)
            {
                m_sockets.push_back(in_socket);
            }
            return in_socket;
        }

        // A listener on 127.0.0.1 and the port it got.
        SOCKET Listen(int32_t& out_port)
        {
            // Port 0 lets the system pick a free port, which sock_addr then reads back; the null
            // pointers and the size 0 stand for the parts not wanted. The checks are EXPECT and
            // not ASSERT because an ASSERT cannot be used in a function that returns a value.
            const SOCKET listener = Keep(sock_bind("127.0.0.1", 0));
            EXPECT_NE(INVALID_SOCKET, listener);
            out_port = 0;
            EXPECT_EQ(0, sock_addr(listener, nullptr, &out_port, nullptr, 0));
            EXPECT_NE(0, out_port);
            return listener;
        }

        // A connected pair of sockets, closed at the end of the test.
        void Pair(SOCKET (&out_pair)[2])
        {
            // A failed ASSERT leaves only this helper, not the test that called it. Callers
            // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with two
            // unset sockets.
            ASSERT_EQ(0, sock_pair(out_pair));
            Keep(out_pair[0]);
            Keep(out_pair[1]);
        }

        // A port on 127.0.0.1 that nothing listens on.
        int32_t RefusingPort()
        {
            // The system hands out a port, and the listener is closed again at once so that a
            // connection to that port is refused. It does not go through Keep, as it must be gone
            // before the caller connects.
            int32_t port = 0;
            const SOCKET listener = sock_bind("127.0.0.1", 0);
            sock_addr(listener, nullptr, &port, nullptr, 0);
            sock_close(listener);
            return port;
        }

        // fcntl fails with EBADF when the number names no open descriptor. The answer holds only
        // until the next descriptor is opened, since the system hands freed numbers out again.
        static bool IsClosed(int in_fd) { return (-1 == fcntl(in_fd, F_GETFD)) && (EBADF == errno); }

        std::vector<SOCKET> m_sockets;
    };

    // Uses the steady clock, which a change of the system time does not move. Parts of a
    // millisecond are dropped: 999.9 ms gives 999.
    std::int64_t ElapsedMs(std::chrono::steady_clock::time_point in_start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - in_start)
            .count();
    }
}

// ---- Start-up and errors ------------------------------------------------------------------------

TEST(SockStartUp, UseBeforeStartUpAndAnUnbalancedExitEndTheProcess)
{
    // A plain TEST and not TEST_F: the fixture would have started the layer already, and the child
    // would inherit that start-up instead of beginning with none.
    DrovoTest::TempFolder folder;
    const std::string log = folder.Path() + "/stderr.txt";
    // Nested start-ups: one exit leaves the layer started, the third one is unbalanced.
    EXPECT_EQ(7, DrovoTest::RunInChild(
                     [] {
                         sock_init();
                         sock_init();
                         sock_exit();
                         char byte = 0;
                         // The two start-ups and one exit leave a count of 1, so this call is
                         // still allowed and merely fails on the descriptor -1. The next exit
                         // brings the count to 0, and the one after it has no start-up left to
                         // undo.
                         sock_recv(-1, &byte, 1);
                         sock_exit();
                         sock_exit();
                     },
                     log));
    EXPECT_NE(std::string::npos, DrovoTest::ReadFile(log).find("g_initCount"));
    EXPECT_EQ(7, DrovoTest::RunInChild(
                     [] {
                         char byte = 0;
                         sock_recv(-1, &byte, 1);
                     },
                     log));
    EXPECT_NE(std::string::npos, DrovoTest::ReadFile(log).find("Assertion failed: g_initCount"));
}

TEST_F(SockTest, WouldBlockIsTheStatusMinusTwoAndOtherErrorsMinusOne)
{
    // getSockErr turns errno into the layer's result, so that a caller can tell "try again later"
    // (-2) from a real failure (-1). It leaves errno as it was: sock_errno still gives the full
    // code afterwards.
    errno = EAGAIN;
    EXPECT_EQ(-2, getSockErr());
    EXPECT_EQ(EAGAIN, sock_errno());
    errno = ECONNRESET;
    EXPECT_EQ(-1, getSockErr());
    EXPECT_EQ(ECONNRESET, sock_errno());
    errno = 0;
    EXPECT_EQ(0, getSockErr());

    char text[512];
    int32_t code = 0;
    sock_set_errno(ECONNREFUSED);
    sock_last_error(text, &code);
    EXPECT_EQ(ECONNREFUSED, code);
    EXPECT_STREQ(strerror(ECONNREFUSED), text);
}

TEST_F(SockTest, OptionAndTypeNames)
{
    EXPECT_STREQ("KEEPALIVE", sock_opt_name(SOCK_KEEPALIVE));
    EXPECT_STREQ("LOOPBACK_FAST_PATH", sock_opt_name(SOCK_LOOPBACK_FAST_PATH));
    // Numbers outside the options give a fixed text and no null pointer, so the result can be
    // printed unchecked. For the types below there are two such texts: INVALID for -1 and UNKNOWN
    // for a number like 5.
    EXPECT_STREQ("invalid sock_opt", sock_opt_name(15));
    EXPECT_STREQ("invalid sock_opt", sock_opt_name(-1));
    EXPECT_STREQ("TCP6", sock_type_name(TCP6));
    EXPECT_STREQ("INVALID", sock_type_name(-1));
    EXPECT_STREQ("UNKNOWN", sock_type_name(5));
}

// ---- Options --------------------------------------------------------------------------------

TEST_F(SockTest, BadOptionsAndValuesAreRefusedWithEinval)
{
    const SOCKET fd = Keep(udp_open(UDP4));
    ASSERT_NE(INVALID_SOCKET, fd);
    errno = 0;
    EXPECT_EQ(-1, sock_setopt(fd, static_cast<sock_opt>(15), 1));
    EXPECT_EQ(EINVAL, errno);
    // A TTL is one byte in the IP header, so 255 is the largest that fits. 256 is refused and not
    // cut down to 0, while 255 is taken and reads back unchanged.
    EXPECT_EQ(-1, sock_setopt(fd, SOCK_MUCAST_TTL, 256));
    EXPECT_EQ(-1, sock_setopt(fd, SOCK_MUCAST_LOOP, -1));
    EXPECT_EQ(0, sock_setopt(fd, SOCK_MUCAST_TTL, 255));
    EXPECT_EQ(255, sock_getopt(fd, SOCK_MUCAST_TTL));
    // Non-blocking mode can be set but not read.
    EXPECT_EQ(-1, sock_getopt(fd, SOCK_NOWAIT));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, sock_getopt(INVALID_SOCKET, SOCK_RCVSIZE));
    // The loop-back fast path does not exist here: accepted, reads as 0.
    EXPECT_EQ(0, sock_setopt(fd, SOCK_LOOPBACK_FAST_PATH, 1));
    EXPECT_EQ(0, sock_getopt(fd, SOCK_LOOPBACK_FAST_PATH));
}

TEST_F(SockTest, OptionsReachTheSocket)
{
    const SOCKET fd = Keep(sockit(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_NE(INVALID_SOCKET, fd);
    // Sockets never leak into a started program.
    EXPECT_EQ(1, sock_getopt(fd, SOCK_EXCLOSE));
    EXPECT_EQ(0, sock_setopt(fd, SOCK_NODELAY, 1));
    // Any value but 0 counts as on; the test does not depend on which one the system reports.
    EXPECT_NE(0, sock_getopt(fd, SOCK_NODELAY));
    EXPECT_EQ(0, sock_setopt(fd, SOCK_LINGER, 7));
    EXPECT_EQ(7, sock_getopt(fd, SOCK_LINGER));
    EXPECT_EQ(0, sock_setopt(fd, SOCK_LINGER, 0));
    EXPECT_EQ(0, sock_getopt(fd, SOCK_LINGER));
    EXPECT_EQ(0, sock_setopt(fd, SOCK_NOWAIT, 1));
    // The flag is looked up with fcntl because the layer refuses to read SOCK_NOWAIT back, as the
    // test of bad options shows.
    EXPECT_NE(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, sock_setopt(fd, SOCK_NOWAIT, 0));
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, sock_getopt(fd, SOCK_ERRNO));
    // Corking holds data back; flushing pushes it out and keeps the cork.
    EXPECT_EQ(0, sock_setopt(fd, SOCK_CORK, 1));
    EXPECT_EQ(0, sock_flush(fd));
    EXPECT_EQ(1, sock_getopt(fd, SOCK_CORK));
}

// One number of seconds is split into a wait before the first probe and an interval between
// probes. The rows fit two patterns: 30 s gives 30 - 10 = 20 s and then 1 s steps, while 5 s gives
// 5000 / 11 = 454 ms for both. At 11 s the two meet, as 11 - 10 = 1 s and 11000 / 11 = 1000 ms.
TEST_F(SockTest, KeepAliveSecondsBecomeTheProbeTimes)
{
    struct Case
    {
        int32_t m_seconds;
        int32_t m_firstMs;
        int32_t m_intervalMs;
        // What the socket itself reports. TCP_KEEPIDLE and TCP_KEEPINTVL hold whole seconds and do
        // not take 0, so 454 ms and 909 ms both have to arrive as 1.
        int m_idleSeconds;
        int m_intervalSeconds;
    };
    const Case cases[] = {{30, 20000, 1000, 20, 1}, {5, 454, 454, 1, 1}, {10, 909, 909, 1, 1}, {11, 1000, 1000, 1, 1}};
    for (const Case& c : cases)
    {
        int32_t first = 0;
        int32_t interval = 0;
        // Called directly because the milliseconds cannot be seen from outside: the socket options
        // only show seconds.
        Impl::KeepAliveTimes(c.m_seconds, first, interval);
        EXPECT_EQ(c.m_firstMs, first) << c.m_seconds;
        EXPECT_EQ(c.m_intervalMs, interval) << c.m_seconds;

        const SOCKET fd = Keep(sockit(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_EQ(0, sock_setopt(fd, SOCK_KEEPALIVE, c.m_seconds));
        // Reads back as on or off, not as the seconds that were set; those are found in the two
        // TCP options below.
        EXPECT_EQ(1, sock_getopt(fd, SOCK_KEEPALIVE));
        int idle = 0;
        // Receives TCP_KEEPINTVL, the seconds between two probes, not a number of probes.
        int probes = 0;
        socklen_t length = sizeof(int);
        ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length));
        ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &probes, &length));
        EXPECT_EQ(c.m_idleSeconds, idle) << c.m_seconds;
        EXPECT_EQ(c.m_intervalSeconds, probes) << c.m_seconds;
    }
}

// ---- Names and addresses ----------------------------------------------------------------------

TEST_F(SockTest, HostIpsOfAddressTextsAndBadArguments)
{
    char ips[64];
    EXPECT_EQ(1, host_ips("127.0.0.1", 0, ips, sizeof(ips), 10));
    EXPECT_STREQ("127.0.0.1", ips);
    EXPECT_EQ(0, errno);
    // The text that comes back is the short standard form of the address and not a copy of the
    // input: "0:0::1" becomes "::1".
    EXPECT_EQ(1, host_ips("0:0::1", 80, ips, sizeof(ips), 10));
    EXPECT_STREQ("::1", ips);
    // No name is not an error: the count is 0 and the buffer is emptied, so a caller never reads
    // what an earlier call left there. The -1 is kept for bad arguments, such as port 70000, which
    // is above 65535, a null buffer or a size of 0.
    EXPECT_EQ(0, host_ips(nullptr, 0, ips, sizeof(ips), 10));
    EXPECT_STREQ("", ips);
    EXPECT_EQ(0, host_ips("", 0, ips, sizeof(ips), 10));
    EXPECT_EQ(-1, host_ips("127.0.0.1", 70000, ips, sizeof(ips), 10));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, host_ips("127.0.0.1", 0, nullptr, 10, 10));
    EXPECT_EQ(-1, host_ips("127.0.0.1", 0, ips, 0, 10));
}

TEST_F(SockTest, HostIpsNeverWritesPastTheStatedSize)
{
    // Exactly the stated size on the heap, so that any write beyond it is caught.
    std::unique_ptr<char[]> small(new char[5]);
    errno = 0;
    EXPECT_EQ(1, host_ips("127.0.0.1", 0, small.get(), 5, 1));
    EXPECT_EQ(ENOBUFS, errno);
    EXPECT_STREQ("", small.get());

    std::unique_ptr<char[]> exact(new char[10]);
    EXPECT_EQ(1, host_ips("127.0.0.1", 0, exact.get(), 10, 1));
    EXPECT_EQ(0, errno);
    EXPECT_STREQ("127.0.0.1", exact.get());
}

TEST_F(SockTest, AddrInfoToStringWritesEachByteLowDigitFirst)
{
    EXPECT_EQ("<NULL>", AddrInfoToString(nullptr));
    // Two raw bytes stand in for a socket address; ai_addrlen of 2 keeps the reading inside them.
    // Each byte is written with its low digit first: 0x1F becomes "F1" and 0xA0 becomes "0A",
    // together "F10A".
    unsigned char bytes[2] = {0x1F, 0xA0};
    addrinfo info{};
    info.ai_family = AF_INET;
    info.ai_socktype = SOCK_STREAM;
    info.ai_protocol = IPPROTO_TCP;
    info.ai_addrlen = 2;
    info.ai_addr = reinterpret_cast<sockaddr*>(bytes);
    // ai_canonname is a pointer to non-const char, so it needs an array and cannot point at a
    // string literal.
    char name[] = "host";
    info.ai_canonname = name;
    EXPECT_EQ("{ Flags=0 Family=2 SockType=1 Protocol=6 AddrLen=2 Addr=F10A CanonName=\"host\" Next=<NULL> }",
              AddrInfoToString(&info));
}

// ---- TCP ------------------------------------------------------------------------------------

TEST_F(SockTest, ConnectAcceptAndExchangeBytes)
{
    int32_t port = 0;
    const SOCKET listener = Listen(port);
    EXPECT_EQ(TCP4, sock_type(listener));
    // Connecting before anyone accepts works in a single thread: the system completes the
    // connection for the listening socket and queues it until sock_accept takes it.
    const SOCKET client = Keep(sock_connect("127.0.0.1", port, false));
    ASSERT_NE(INVALID_SOCKET, client);
    const SOCKET server = Keep(sock_accept(listener));
    ASSERT_GE(server, 0);

    EXPECT_EQ(5, sock_send(client, "hello", 5));
    char buffer[16] = {0};
    // Peeking leaves the bytes in the socket, which is why the sock_recv after it still gets all
    // 5.
    EXPECT_EQ(5, sock_peek(server, buffer, sizeof(buffer), false));
    EXPECT_EQ(5, sock_recv(server, buffer, sizeof(buffer)));
    EXPECT_EQ("hello", std::string(buffer, 5));

    const sock_chunk chunks[] = {{"ab", 2}, {"cde", 3}};
    // The result is the total over the chunks, 2 + 3 = 5.
    EXPECT_EQ(5, sock_sendv(server, 2, chunks));
    std::string received;
    // TCP keeps no message borders, so the 5 bytes may come in several pieces. The ASSERT_GT ends
    // the loop when the peer closes (0) or a read fails (below 0), where it would otherwise spin
    // for ever.
    while (received.size() < 5)
    {
        const int32_t count = sock_recv(client, buffer, sizeof(buffer));
        ASSERT_GT(count, 0);
        received.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ("abcde", received);

    IPSTR ip;
    int32_t peerPort = 0;
    EXPECT_EQ(0, sock_peer(client, ip, &peerPort, nullptr, 0));
    EXPECT_STREQ("127.0.0.1", ip);
    EXPECT_EQ(port, peerPort);

    // A peer that has closed reads as 0.
    sock_close(client);
    // The client was closed by hand so that the server sees the end of the stream. It has to leave
    // the list too, or TearDown would close that number again.
    m_sockets.erase(std::find(m_sockets.begin(), m_sockets.end(), client));
    EXPECT_EQ(0, sock_recv(server, buffer, sizeof(buffer)));
}

TEST_F(SockTest, ReadinessWaitsTimeOutAndSeeData)
{
    SOCKET pair[2];
    ASSERT_NO_FATAL_FAILURE(Pair(pair));
    const auto start = std::chrono::steady_clock::now();
    // The second argument chooses the direction, 0 for reading and 1 for writing, and the third is
    // the limit in seconds. Nothing has been sent yet, so this wait runs its full second; the
    // bounds of 900 and 5000 ms leave room for coarse timers and a busy machine.
    EXPECT_EQ(0, sock_ready(pair[0], 0, 1));
    const std::int64_t elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(0, sock_ready(pair[0], 0, 0));
    EXPECT_GT(sock_ready(pair[1], 1, 0), 0);

    char byte = 0;
    // With true as the last argument the peek does not wait: an empty socket answers -2 at once,
    // although the socket itself is in blocking mode.
    EXPECT_EQ(-2, sock_peek(pair[0], &byte, 1, true));
    EXPECT_EQ(1, sock_send(pair[1], "x", 1));
    EXPECT_GT(sock_ready(pair[0], 0, -1), 0);
    EXPECT_EQ(1, sock_recv(pair[0], &byte, 1));
    EXPECT_EQ('x', byte);
    // Both ends are blocking; the pair works both ways.
    EXPECT_EQ(0, fcntl(pair[1], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(1, sock_send(pair[0], "y", 1));
    EXPECT_EQ(1, sock_recv(pair[1], &byte, 1));
    EXPECT_EQ('y', byte);
    EXPECT_EQ(-1, sock_pair(nullptr));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(SockTest, ConnectToAPortNobodyListensOnFails)
{
    const int32_t port = RefusingPort();
    errno = 0;
    EXPECT_EQ(INVALID_SOCKET, sock_connect("127.0.0.1", port, false));
    EXPECT_EQ(ECONNREFUSED, errno);
    EXPECT_EQ(INVALID_SOCKET, sock_connects("127.0.0.1", port, 1));
    EXPECT_EQ(INVALID_SOCKET, sock_bind(nullptr, 0));
}

TEST_F(SockTest, RacingConnectReturnsABlockingConnection)
{
    int32_t port = 0;
    const SOCKET listener = Listen(port);
    const SOCKET client = Keep(sock_connects("127.0.0.1", port, 2));
    ASSERT_NE(INVALID_SOCKET, client);
    // A connection handed back in non-blocking mode would make the caller's reads return early
    // instead of waiting for data, so the flag must be off by the time the socket is returned.
    EXPECT_EQ(0, fcntl(client, F_GETFL) & O_NONBLOCK);
    const SOCKET server = Keep(sock_accept(listener));
    ASSERT_GE(server, 0);
    EXPECT_EQ(2, sock_send(client, "ok", 2));
    char buffer[2];
    EXPECT_EQ(2, sock_recv(server, buffer, 2));
}

TEST_F(SockTest, RacingConnectClosesItsPendingSocketsWhenTheWaitFails)
{
    int32_t port = 0;
    Listen(port);
    std::vector<SOCKET> pending;
    // The wait is a parameter here, so the test can put in one that fails. It notes which sockets
    // are being watched, while the set still exists, and then reports -1 with ENOMEM.
    const SOCKET result = Impl::sock_connects_with(
        "127.0.0.1", port, 2,
        [&pending](swatch* io_set, int32_t, std::vector<SOCKET>&, std::vector<SOCKET>&,
                   std::vector<std::pair<SOCKET, int32_t>>*) {
            swatch_list(io_set, pending);
            errno = ENOMEM;
            return -1;
        });
    EXPECT_EQ(INVALID_SOCKET, result);
    // The error of the wait must survive the clean-up: closing the pending sockets may not replace
    // it.
    EXPECT_EQ(ENOMEM, errno);
    // One address text gives one attempt. Without this check an empty list would let the loop
    // below pass without looking at anything.
    ASSERT_EQ(1u, pending.size());
    for (const SOCKET fd : pending)
    {
        EXPECT_TRUE(IsClosed(fd)) << fd;
    }
}

// ---- Watch sets -----------------------------------------------------------------------------

TEST_F(SockTest, AnEmptyWatchSetAnswersAtOnce)
{
    swatch* set = swatch_new();
    // Filled beforehand to show that swatch_get empties both lists even when it has nothing to
    // wait for. The limit of 60 seconds, against the 5 allowed below, shows that it did not wait.
    std::vector<SOCKET> ready{1, 2};
    std::vector<SOCKET> writy{3};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, swatch_get(set, 60, ready, writy, nullptr));
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(writy.empty());
    swatch_free(set);
    swatch_free(nullptr);
}

TEST_F(SockTest, OneShotNeedsFireOnceAndSteadySocketsStay)
{
    SOCKET pair[2];
    ASSERT_NO_FATAL_FAILURE(Pair(pair));
    // The unread byte makes pair[0] readable, and its empty send buffer makes it writable, so a
    // single wait can report both. The byte is never read in this test, and the later rounds rely
    // on that.
    ASSERT_EQ(1, sock_send(pair[1], "x", 1));

    swatch* set = swatch_new();
    std::vector<SOCKET> ready;
    std::vector<SOCKET> writy;
    // Registering again replaces the need.
    swatch_need(set, pair[0], SWATCH_WRITE);
    swatch_need(set, pair[0], SWATCH_READ | SWATCH_WRITE);
    std::vector<SOCKET> listed;
    swatch_list(set, listed);
    EXPECT_EQ(std::vector<SOCKET>{pair[0]}, listed);
    // The result counts sockets, not events: it is 1 although the socket stands in both lists.
    EXPECT_EQ(1, swatch_get(set, 1, ready, writy, nullptr));
    EXPECT_EQ(std::vector<SOCKET>{pair[0]}, ready);
    EXPECT_EQ(std::vector<SOCKET>{pair[0]}, writy);
    swatch_list(set, listed);
    EXPECT_TRUE(listed.empty());
    // The byte is still waiting, yet nothing is reported: the need was used up by the wait before,
    // and the set is empty.
    EXPECT_EQ(0, swatch_get(set, 0, ready, writy, nullptr));
    EXPECT_TRUE(ready.empty());

    // A steady socket is reported on every wait and stays.
    swatch_add(set, pair[0], true);
    EXPECT_TRUE(has_steady(set, pair[0]));
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(1, swatch_get(set, 1, ready, writy, nullptr));
        EXPECT_EQ(std::vector<SOCKET>{pair[0]}, ready);
        EXPECT_TRUE(writy.empty());
    }
    swatch_del(set, pair[0]);
    EXPECT_FALSE(has_steady(set, pair[0]));
    swatch_list(set, listed);
    EXPECT_TRUE(listed.empty());
    swatch_free(set);
}

TEST_F(SockTest, ErrorConditionsAreReportedApartAndLeaveTheSet)
{
    SOCKET pair[2];
    ASSERT_NO_FATAL_FAILURE(Pair(pair));
    swatch* set = swatch_new();
    swatch_add(set, pair[0], false);
    swatch_add(set, pair[1], false);
    // Both ends are shut down in both directions because a TCP socket reports POLLHUP only once
    // its sending and its receiving side are closed.
    ASSERT_EQ(0, shutdown(pair[0], SHUT_RDWR));
    ASSERT_EQ(0, shutdown(pair[1], SHUT_RDWR));
    std::vector<SOCKET> ready;
    std::vector<SOCKET> writy;
    std::vector<std::pair<SOCKET, int32_t>> errors;
    // Sockets with an error count towards the result, here 2, while ready and writy stay empty. A
    // caller that passes a list for errors has to look there before it takes an empty ready list
    // for a timeout.
    EXPECT_EQ(2, swatch_get(set, 1, ready, writy, &errors));
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(writy.empty());
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(pair[0], errors[0].first);
    EXPECT_NE(0, errors[0].second & POLLHUP);
    std::vector<SOCKET> listed;
    swatch_list(set, listed);
    EXPECT_TRUE(listed.empty());
    swatch_free(set);
}

TEST_F(SockTest, AWaitWithoutLimitEndsWithTheEvent)
{
    SOCKET pair[2];
    ASSERT_NO_FATAL_FAILURE(Pair(pair));
    swatch* set = swatch_new();
    swatch_need(set, pair[0], SWATCH_READ);
    // The byte may arrive before or during the wait; either way the socket stays readable until it
    // is read, so the event cannot be missed. The thread uses pair by reference and is joined
    // before the test ends.
    std::thread writer([&pair] { sock_send(pair[1], "z", 1); });
    std::vector<SOCKET> ready;
    std::vector<SOCKET> writy;
    EXPECT_EQ(1, swatch_get(set, -1, ready, writy, nullptr));
    writer.join();
    EXPECT_EQ(std::vector<SOCKET>{pair[0]}, ready);
    swatch_free(set);
}

TEST_F(SockTest, InvalidRegistrationsEndTheProcess)
{
    EXPECT_EQ(7, EndsProcess([] {
                  swatch* set = swatch_new();
                  swatch_add(set, INVALID_SOCKET, true);
              }));
    EXPECT_EQ(7, EndsProcess([] {
                  swatch* set = swatch_new();
                  // Descriptor 0 serves as a valid number; no wait follows, so it is not read
                  // from. The process ends at the second call, because a steady socket may not
                  // also have a one-shot need.
                  swatch_add(set, 0, true);
                  swatch_need(set, 0, SWATCH_READ);
              }));
}

// ---- Addresses and networks ---------------------------------------------------------------------

TEST_F(SockTest, AddressKinds)
{
    IPSTR ip;
    // The results are kinds: 1 for IPv4, 2 for IPv6, 3 for an IPv4 address mapped into IPv6 and 0
    // for no address. A mapped address is written out in its plain IPv4 form.
    EXPECT_EQ(3, inx_parse("::ffff:10.0.0.1", ip));
    EXPECT_STREQ("10.0.0.1", ip);
    EXPECT_EQ(2, inx_parse("::1", ip));
    EXPECT_STREQ("::1", ip);
    EXPECT_EQ(1, inx_parse("127.0.0.1", nullptr));
    EXPECT_EQ(0, inx_parse("", ip));
    EXPECT_STREQ("", ip);
    EXPECT_TRUE(inx_is_mucast("239.1.2.3"));
    EXPECT_TRUE(inx_is_mucast("224.0.0.1"));
    EXPECT_FALSE(inx_is_mucast("10.0.0.1"));
    EXPECT_TRUE(inx_is_mucast("ff02::1"));
    EXPECT_FALSE(inx_is_mucast("::1"));
    EXPECT_EQ(1, inx_is_loopback("::1"));
    EXPECT_EQ(1, inx_is_loopback("127.0.0.1"));
    EXPECT_EQ(0, inx_is_loopback("127.0.0.2"));
    EXPECT_EQ(0, inx_is_loopback(nullptr));
}

TEST_F(SockTest, NetworkMembership)
{
    struct Case
    {
        const char* m_address;
        const char* m_network;
        bool m_match;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.0.0.0/8", true},      {"10.1.2.3", "10.0.0.0/32", false},
        {"10.1.2.3", "::1/8", false},          {"10.1.2.3", "11.0.0.0/8", false},
        {"192.168.1.5", "192.168.0.0/16", true}, {"192.168.1.5", "192.168.1.4/31", true},
        {"10.0.0.1", "10.0.0.1/32", true},     {"10.0.0.2", "10.0.0.1/32", false},
        {"8.8.8.8", "0.0.0.0/0", true},        {"10.1.2.3", "10.0.0.0/33", false},
        {"10.1.2.3", "10.0.0.0", false},       {"::1", "::1/8", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_match, in_cidr(c.m_address, c.m_network)) << c.m_address << " " << c.m_network;
    }
    EXPECT_TRUE(in_cidrs("192.168.1.5", "10.0.0.0/8, 192.168.0.0/16", ", "));
    EXPECT_FALSE(in_cidrs("192.168.1.5", "10.0.0.0/8,,172.16.0.0/12", ", "));
    // A null or empty list means no restriction, so every address passes. A caller that wants to
    // shut everyone out cannot do so with an empty list.
    EXPECT_TRUE(in_cidrs("192.168.1.5", nullptr, ","));
    EXPECT_TRUE(in_cidrs("192.168.1.5", "", ","));
    EXPECT_FALSE(in_cidrs("192.168.1.5", "192.168.000000000000000000000000000000000000000000001.0/16", ","));
}

TEST_F(SockTest, AddressHolder)
{
    Drovo::IP ip;
    EXPECT_FALSE(ip.IsValid());
    ip.Set("127.0.0.1");
    EXPECT_TRUE(ip.IsValid());
    EXPECT_STREQ("127.0.0.1", ip.Data);
    // Source and target are the same buffer here; the text must come through unharmed.
    ip.Set(ip.Data);
    EXPECT_STREQ("127.0.0.1", ip.Data);
    EXPECT_EQ(1, ip.GetKind(nullptr));

    const std::string tooLong(60, '1');
    ip.Set(tooLong.c_str());
    EXPECT_FALSE(ip.IsValid());
    // A text that does not fit leaves the holder invalid, with this byte first, and is not cut
    // short. The cast is needed where char is signed: the byte then reads as -51 and would not
    // equal the int 205.
    EXPECT_EQ(static_cast<char>(0xCD), ip.Data[0]);
    EXPECT_EQ(0, ip.GetKind(nullptr));
    EXPECT_THROW(Drovo::IP::FromHostnameOrIP(tooLong.c_str(), true, 0), std::runtime_error);

    EXPECT_STREQ("::1", Drovo::IP::FromHostnameOrIP("::1", true, 2).Data);
    // The last argument limits the kinds accepted: ::1 passes with 2 and 3 and throws with 1. An
    // address of the wrong kind is an exception the caller can catch, while a value such as 4 is a
    // mistake in the call and ends the process.
    EXPECT_THROW(Drovo::IP::FromHostnameOrIP("::1", true, 1), std::runtime_error);
    EXPECT_NO_THROW(Drovo::IP::FromHostnameOrIP("::1", true, 3));
    EXPECT_NO_THROW(Drovo::IP("127.0.0.1", true, 0));
    EXPECT_EQ(7, EndsProcess([] { Drovo::IP::FromHostnameOrIP("::1", true, 4); }));
}

// ---- UDP ------------------------------------------------------------------------------------

TEST_F(SockTest, UdpEcho)
{
    const SOCKET server = Keep(udp_bind("127.0.0.1", 0));
    ASSERT_NE(INVALID_SOCKET, server);
    EXPECT_EQ(UDP4, sock_type(server));
    int32_t port = 0;
    ASSERT_EQ(0, sock_addr(server, nullptr, &port, nullptr, 0));
    const SOCKET client = Keep(udp_open(UDP4));
    ASSERT_NE(INVALID_SOCKET, client);

    // The client was never bound; the system gives it a port at this first send. The server learns
    // that port from udp_recv and answers to it.
    EXPECT_EQ(4, udp_send(client, "ping", 4, "127.0.0.1", port));
    char buffer[16];
    IPSTR sender;
    int32_t senderPort = 0;
    ASSERT_EQ(4, udp_recv(server, buffer, sizeof(buffer), sender, &senderPort));
    EXPECT_EQ("ping", std::string(buffer, 4));
    EXPECT_STREQ("127.0.0.1", sender);
    EXPECT_NE(0, senderPort);

    EXPECT_EQ(4, udp_send(server, buffer, 4, sender, senderPort));
    IPSTR from;
    int32_t fromPort = 0;
    ASSERT_EQ(4, udp_recv(client, buffer, sizeof(buffer), from, &fromPort));
    EXPECT_EQ("ping", std::string(buffer, 4));
    EXPECT_EQ(port, fromPort);
    // No multicast group for a unicast address.
    EXPECT_EQ(1, sock_getopt(server, SOCK_MUCAST_TTL));
}

TEST_F(SockTest, UdpOnAMulticastGroupJoinsIt)
{
    const SOCKET group = Keep(udp_bind("239.1.2.3", 0));
    if (INVALID_SOCKET == group)
    {
        GTEST_SKIP() << "no multicast-capable interface here: " << strerror(errno);
    }
    EXPECT_EQ(1, sock_getopt(group, SOCK_MUCAST_LOOP));
    EXPECT_EQ(15, sock_getopt(group, SOCK_MUCAST_TTL));
}

TEST_F(SockTest, UdpOfAnotherKindEndsTheProcess)
{
    EXPECT_EQ(7, EndsProcess([] { udp_open(TCP4); }));
}

// ---- Pipes ----------------------------------------------------------------------------------

TEST_F(SockTest, PipesCarryBytesBothWays)
{
    const std::string folder = pipe_folder();
    ASSERT_FALSE(folder.empty());
    struct stat facts{};
    ASSERT_EQ(0, lstat(folder.c_str(), &facts));
    EXPECT_EQ(0700u, facts.st_mode & 0777u);

    // The process number keeps two runs of the tests at the same time from asking for the same
    // name.
    const std::string name = "sock-test-" + std::to_string(getpid());
    pipe_handle* server = pipe_bind(name.c_str());
    ASSERT_NE(nullptr, server);
    EXPECT_EQ(nullptr, pipe_bind(name.c_str())) << "a name is served once";
    pipe_handle* client = pipe_connect(name.c_str());
    ASSERT_NE(nullptr, client);
    // The client is already connected at this point: its connection waits in the server's queue,
    // which lets one thread play both ends.
    EXPECT_EQ(0, pipe_accept(server));

    // A local stream queues the bytes at the other end before the write returns.
    EXPECT_EQ(5, pipe_write(client, "hello", 5));
    char buffer[8];
    EXPECT_EQ(5, pipe_avail(server));
    EXPECT_EQ(5, pipe_read(server, buffer, sizeof(buffer)));
    EXPECT_EQ("hello", std::string(buffer, 5));
    EXPECT_EQ(0, pipe_avail(server));
    EXPECT_EQ(3, pipe_write(server, "abc", 3));
    EXPECT_EQ(3, pipe_read(client, buffer, 3));
    EXPECT_EQ("abc", std::string(buffer, 3));

    pipe_close(client);
    EXPECT_EQ(0, pipe_read(server, buffer, sizeof(buffer)));
    pipe_close(server);
    EXPECT_NE(0, access((folder + name).c_str(), F_OK)) << "the name goes with its server";
    EXPECT_EQ(nullptr, pipe_connect(name.c_str()));
    EXPECT_EQ(-1, pipe_avail(nullptr));
    pipe_close(nullptr);
}

// ---- Select sets and the dump -------------------------------------------------------------------

TEST_F(SockTest, SelectSets)
{
    fd_set all;
    FD_ZERO(&all);
    for (const int fd : {4, 8, 12, 16})
    {
        FD_SET(fd, &all);
    }
    fd_set copy;
    // The limit is the highest descriptor itself and not one more, as select would want it: 16 is
    // counted with a limit of 16. copy is not cleared first, so get_fds has to set all of it that
    // is looked at below.
    EXPECT_EQ(4, get_fds(&all, 16, &copy));
    fd_set remove;
    FD_ZERO(&remove);
    FD_SET(8, &remove);
    FD_SET(12, &remove);
    EXPECT_EQ(2, clr_fds(&remove, 12, &copy));
    EXPECT_TRUE(FD_ISSET(4, &copy));
    EXPECT_FALSE(FD_ISSET(8, &copy));
    EXPECT_FALSE(FD_ISSET(12, &copy));
    EXPECT_TRUE(FD_ISSET(16, &copy));
    // 16 is in the set and lies above the limit of 15, which ends the process.
    EXPECT_EQ(7, EndsProcess([&all] { CheckFDSet(&all, 15); }));
    EXPECT_EQ(7, EndsProcess([&all] { CheckFDSet(&all, INVALID_SOCKET); }));
}

TEST_F(SockTest, DumpListsTheSockets)
{
    int32_t port = 0;
    const SOCKET listener = Listen(port);
    DrovoTest::TempFolder folder;
    const std::string path = folder.Path() + "/dump.txt";
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, out);
    // First and last descriptor are the same, so the dump covers just the listener. A listener has
    // no peer, which is why the far side is expected as "?:0 ?".
    sock_dump(out, listener, listener);
    // The text may still sit in the stream's buffer; closing writes it out before the file is
    // read.
    std::fclose(out);
    const std::string text = DrovoTest::ReadFile(path);
    EXPECT_NE(std::string::npos, text.find("127.0.0.1:" + std::to_string(port))) << text;
    EXPECT_NE(std::string::npos, text.find("> ?:0 ?")) << text;
}
