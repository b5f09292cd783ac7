// The step channel of the pacing host. The socket layer here is local: POSIX needs no start-up,
// but uses are still counted so that every open is matched by a close. Only loopback peers are
// ever connected: the channel exists for test hosts on the same machine, and an environment value
// must not be able to send the driver's step traffic to another host.
#include "Tools/step.h"

#include "Tools/tabort.h"
#include "Tools/trace.h"
#include "Support/ProcessLocks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace Drovo::Support
{
    namespace
    {
        // Guards the use counter and nothing else: connecting, sending and closing run outside it,
        // so a slow peer does not hold up other threads here. The function-local static makes the
        // mutex on first use, whichever start-up code asks first.
        Support::OrderedMutex& SocketLayerLock()
        {
            static Support::OrderedMutex& s_lock =
                Support::MakeProcessMutex("step sockets", Support::ProcessLockRank::Trace);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_socketLayerLockAtLoad = SocketLayerLock();

        int32_t s_socketUses = 0;

        // Counts one use before the connection is tried. The failure paths of step_open after this
        // point give it back; on success the channel owns it until step_close.
        void StepSocketInit()
        {
            std::lock_guard guard(SocketLayerLock());
            ++s_socketUses;
        }

        void StepSocketExit()
        {
            std::lock_guard guard(SocketLayerLock());
            // A count of zero here means a release without a matching StepSocketInit. That is an
            // error in the calling code, not a socket failure, so it goes to TABORT.
            if (s_socketUses <= 0)
            {
                TABORT("step socket layer released without a use");
            }
            --s_socketUses;
        }

        // Takes -1 as already closed. step_close depends on this, because step_exchange may have
        // closed the socket and stored -1 before the channel is freed.
        void StepSocketClose(int in_socket)
        {
            if (-1 == in_socket)
            {
                return;
            }
            if (0 != close(in_socket))
            {
                DROVO_TR4CE(1, "closesocket(%d) failed: %d", in_socket, errno);
            }
        }

        // Fills out_address with a loopback address for the host field; false for anything else.
        // No name is looked up: only "localhost" (or no host) and literal loopback addresses pass.
        bool ToLoopbackAddress(const char* in_host, int in_port, sockaddr_storage& out_address, socklen_t& out_length)
        {
            memset(&out_address, 0, sizeof(out_address));
            if ((nullptr == in_host) || ('\0' == in_host[0]) || (0 == strcmp(in_host, "localhost")))
            {
                in_host = "127.0.0.1";
            }
            sockaddr_in v4{};
            if (1 == inet_pton(AF_INET, in_host, &v4.sin_addr))
            {
                if (127 != (ntohl(v4.sin_addr.s_addr) >> 24))
                {
                    return false;
                }
                v4.sin_family = AF_INET;
                v4.sin_port = htons(static_cast<uint16_t>(in_port));
                memcpy(&out_address, &v4, sizeof(v4));
                out_length = sizeof(v4);
                return true;
            }
            sockaddr_in6 v6{};
            if (1 == inet_pton(AF_INET6, in_host, &v6.sin6_addr))
            {
                if (!IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr))
                {
                    return false;
                }
                v6.sin6_family = AF_INET6;
                v6.sin6_port = htons(static_cast<uint16_t>(in_port));
                memcpy(&out_address, &v6, sizeof(v6));
                out_length = sizeof(v6);
                return true;
            }
            return false;
        }

        // A blocking TCP connection with no-delay on, or -1.
        int StepSocketConnect(const char* in_host, int in_port)
        {
            DROVO_TR4CE(1, "host=%s port=%d nowait=%c", in_host ? in_host : "(null)", in_port, 'n');
            int result = -1;
            sockaddr_storage address;
            socklen_t length = 0;
            if (ToLoopbackAddress(in_host, in_port, address, length))
            {
                const int sock = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
                if (-1 != sock)
                {
                    const int on = 1;
                    // Steps are short texts that wait for an answer, so holding them back to fill
                    // a packet would only slow the host. The result is not checked, since the
                    // exchange also works without the option.
                    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                    int rc = 0;
                    do
                    {
                        rc = connect(sock, reinterpret_cast<const sockaddr*>(&address), length);
                    } while ((-1 == rc) && (EINTR == errno));
                    if (0 == rc)
                    {
                        result = sock;
                    }
                    else
                    {
                        StepSocketClose(sock);
                    }
                }
            }
            else
            {
                DROVO_TR4CE(1, "host=%s is not a loopback address; step channel refused", in_host ? in_host : "(null)");
            }
            DROVO_TR4CE(1, "host=%s port=%d nowait=%c > %d ", in_host ? in_host : "(null)", in_port, 'n', result);
            return result;
        }

        // Repeats send until the whole range is out, as one call may take only part: if 4 of 10
        // bytes go, the next call offers the other 6. After false, part of the text may already be
        // sent, so the connection cannot be used for another step.
        bool SendAll(int in_socket, const char* in_bytes, size_t in_length)
        {
            size_t sent = 0;
            while (sent < in_length)
            {
                // MSG_NOSIGNAL makes a closed peer show up as an error return; otherwise SIGPIPE
                // would by default end the process.
                const ssize_t rc = send(in_socket, in_bytes + sent, in_length - sent, MSG_NOSIGNAL);
                if (rc < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    return false;
                }
                sent += static_cast<size_t>(rc);
            }
            return true;
        }

        // Returns 1 with the byte, 0 when the peer has closed, or a negative value on error. No
        // timeout is set, so a silent host keeps the calling thread waiting here.
        ssize_t ReceiveOne(int in_socket, unsigned char* out_byte)
        {
            ssize_t rc = 0;
            do
            {
                rc = recv(in_socket, out_byte, 1, 0);
            } while ((rc < 0) && (EINTR == errno));
            return rc;
        }
    }

    void step_exchange(step_channel* io_channel, const char* in_text)
    {
        if ((nullptr == io_channel) || (-1 == io_channel->sock) || (nullptr == in_text))
        {
            return;
        }
        // Starts as a non-zero value, so only a zero byte really received can count as consent.
        unsigned char answer = 0xFF;
        const bool ok = SendAll(io_channel->sock, in_text, strlen(in_text) + 1) &&
                        (1 == ReceiveOne(io_channel->sock, &answer)) && (0 == answer);
        if (!ok)
        {
            StepSocketClose(io_channel->sock);
            // With -1 stored, later exchanges return at once and the thread runs on unpaced. The
            // memory and the counted use remain until step_close.
            io_channel->sock = -1;
        }
    }

    // Settles the name and port first, then counts the use, connects and allocates; a failure
    // undoes the steps already taken, the latest first. in_name alone opens nothing: STEP must be
    // set and not empty.
    step_channel* step_open(const char* in_name)
    {
        const char* value = getenv("STEP");
        if ((nullptr == value) || ('\0' == value[0]))
        {
            return nullptr;
        }

        // The fields are cut apart by writing NULs, which must not be done in the environment's
        // own string. A value longer than 998 characters is cut to that length.
        char copy[STEP_MAX_TEXT + 1];
        const size_t valueLength = strnlen(value, STEP_MAX_TEXT);
        memcpy(copy, value, valueLength);
        copy[valueLength] = '\0';

        // name:host:port, the later fields optional.
        char* nameField = copy;
        char* hostField = nullptr;
        char* portField = nullptr;
        if (char* colon = strchr(nameField, ':'))
        {
            *colon = '\0';
            hostField = colon + 1;
            if (char* second = strchr(hostField, ':'))
            {
                *second = '\0';
                portField = second + 1;
            }
        }
        // atoi gives 0 for text without a leading number, so a missing, non-numeric or
        // out-of-range port ends as the default: "abc" and "70000" both give 5305.
        int port = (nullptr == portField) ? 0 : atoi(portField);
        if ((port <= 0) || (port > 65535))
        {
            port = STEP_DEFAULT_PORT;
        }

        const char* channelName = ((nullptr != in_name) && ('\0' != in_name[0])) ? in_name : nameField;
        if ('\0' == channelName[0])
        {
            return nullptr;
        }

        StepSocketInit();
        const int sock = StepSocketConnect(hostField, port);
        if (-1 == sock)
        {
            StepSocketExit();
            return nullptr;
        }

        step_channel* channel = static_cast<step_channel*>(malloc(sizeof(step_channel)));
        if (nullptr == channel)
        {
            StepSocketClose(sock);
            StepSocketExit();
            return nullptr;
        }
        channel->sock = sock;
        // "@" + name + ":" always fits: the name is at most STEP_MAX_TEXT characters.
        const int written = snprintf(channel->prefix, sizeof(channel->prefix), "@%.*s:", STEP_MAX_TEXT, channelName);
        // snprintf returns the length it needed, so a result equal to the array size already means
        // a cut text. The prefix is then left empty, not half written.
        if ((written < 0) || (static_cast<size_t>(written) >= sizeof(channel->prefix)))
        {
            channel->prefix[0] = '\0';
        }
        return channel;
    }

    void step_close(step_channel* io_channel)
    {
        if (nullptr == io_channel)
        {
            return;
        }
        StepSocketClose(io_channel->sock);
        free(io_channel);
        StepSocketExit();
    }

    // The text goes out unchanged: the channel's prefix is not added here.
    void step_send(step_channel* io_channel, const char* in_text)
    {
        step_exchange(io_channel, in_text);
    }
}
