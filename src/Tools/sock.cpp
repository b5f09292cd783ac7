// The core of the socket layer: start-up, errors, resolution, TCP, transfers and options.
#include "Tools/sock.h"

#include "Tools/sock_impl.h"
#include "Tools/swatch.h"
#include "Tools/tools.h"
#include "Support/ProcessLocks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The lock is a function-local static, so it is made on the first call, whichever static
        // initialiser or thread makes that call, and the reference stays the same afterwards.
        Support::OrderedMutex& StartUpLock()
        {
            static Support::OrderedMutex& s_lock =
                Support::MakeProcessMutex("socket start-up", Support::ProcessLockRank::Leaf);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_startUpLockAtLoad = StartUpLock();

        // Calls of sock_init not yet matched by sock_exit. It is read and changed only under
        // StartUpLock, and while it is zero AssertInitialized stops the entry points that call it.
        size_t g_initCount = 0;

        // Chooses the system call and the argument type with which sock_setopt and sock_getopt
        // handle a row. Only the INT, BYTE and LINGER kinds use the row's level and option; the
        // others carry zeros there.
        enum OptionKind : int32_t
        {
            OPT_INT,
            OPT_BYTE,
            OPT_LINGER,
            OPT_NOWAIT,
            OPT_CLOEXEC,
            OPT_UNAVAILABLE
        };

        struct OptionRow
        {
            const char* m_name;
            int m_level;
            int m_option;
            OptionKind m_kind;
        };

        // Bounds every lookup in the table below. Raising it without adding a row leaves a zeroed
        // row at the end, with a null name and the kind OPT_INT.
        constexpr int32_t OPTION_COUNT = 15;
        // Indexed by the numeric value of sock_opt, so the rows must stand in the order of that
        // enumeration: a row moved or inserted on one side only makes an option set a different
        // one without any error.
        const OptionRow s_options[OPTION_COUNT] = {
            {"KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, OPT_INT},
            {"NODELAY", IPPROTO_TCP, TCP_NODELAY, OPT_INT},
            {"CORK", IPPROTO_TCP, TCP_CORK, OPT_INT},
            {"NOWAIT", 0, 0, OPT_NOWAIT},
            {"EXCLOSE", 0, 0, OPT_CLOEXEC},
            {"RCVSIZE", SOL_SOCKET, SO_RCVBUF, OPT_INT},
            {"SNDSIZE", SOL_SOCKET, SO_SNDBUF, OPT_INT},
            {"ERRNO", SOL_SOCKET, SO_ERROR, OPT_INT},
            {"LINGER", SOL_SOCKET, SO_LINGER, OPT_LINGER},
            {"QUACK", IPPROTO_TCP, TCP_QUICKACK, OPT_INT},
            {"REUSEADDR", SOL_SOCKET, SO_REUSEADDR, OPT_INT},
            {"IPV6ONLY", IPPROTO_IPV6, IPV6_V6ONLY, OPT_INT},
            {"MUCAST_LOOP", IPPROTO_IP, IP_MULTICAST_LOOP, OPT_BYTE},
            {"MUCAST_TTL", IPPROTO_IP, IP_MULTICAST_TTL, OPT_BYTE},
            {"LOOPBACK_FAST_PATH", 0, 0, OPT_UNAVAILABLE},
        };

        // getaddrinfo reports its own codes; the layer's error slot holds errno values.
        int32_t EaiToErrno(int in_code)
        {
            // Has to run before anything else can touch errno, because one of the codes takes its
            // meaning from there.
            switch (in_code)
            {
            case EAI_SYSTEM:
                // EAI_SYSTEM says the cause is in errno. EIO stands in when errno is zero, so that
                // a failed lookup is never reported as error 0.
                return (0 != errno) ? errno : EIO;
            case EAI_AGAIN:
                return EAGAIN;
            case EAI_MEMORY:
                return ENOMEM;
            case EAI_FAMILY:
                return EAFNOSUPPORT;
            // This code and the one for EAI_SERVICE are the two that make host_ips ask again for
            // UDP, so changing either mapping also changes that retry.
            case EAI_SOCKTYPE:
                return ESOCKTNOSUPPORT;
            case EAI_SERVICE:
                return EPROTONOSUPPORT;
            case EAI_BADFLAGS:
                return EINVAL;
            // Everything else, an unknown host name (EAI_NONAME) among it, is reported as an
            // unreachable host.
            default:
                return EHOSTUNREACH;
            }
        }

        const char* OrNull(const char* in_text)
        {
            // A null pointer given to %s is undefined behaviour, so trace calls pass optional
            // texts through here.
            return (nullptr == in_text) ? "<NULL>" : in_text;
        }

        int64_t Milliseconds()
        {
            // The steady clock does not jump when the system time is set, so deadlines and
            // durations hold. Its starting point is arbitrary: only differences between two
            // readings mean anything.
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        // Waits for a connect that an interrupted connect() left running, then reads its outcome.
        int FinishInterruptedConnect(SOCKET in_socket)
        {
            // POLLOUT is reported when the connect ends, whether it succeeded or failed, so the
            // poll only says that there is an outcome to read. The wait has no limit of its own;
            // it ends when the kernel finishes or gives up the connect.
            pollfd entry{in_socket, POLLOUT, 0};
            int rc = 0;
            do
            {
                rc = poll(&entry, 1, -1);
            } while ((rc < 0) && (EINTR == errno));
            if (rc < 0)
            {
                return -1;
            }
            int error = 0;
            socklen_t length = sizeof(error);
            // SO_ERROR holds the result of the finished connect: 0 for success, else its errno,
            // for example ECONNREFUSED.
            if ((0 != getsockopt(in_socket, SOL_SOCKET, SO_ERROR, &error, &length)) || (0 != error))
            {
                // A nonzero error is the connect's own; otherwise getsockopt itself failed and
                // errno already says why.
                errno = (0 != error) ? error : errno;
                return -1;
            }
            return 0;
        }

        // Only IPv4 and IPv6 addresses have a text and a port (a local socket has neither).
        bool IsInternet(const INxADDR& in_address)
        {
            // sock_addr and sock_peer ask this before ininfo, because ininfo and ai2ip read every
            // family other than AF_INET as an IPv6 address.
            return (AF_INET == in_address.family) || (AF_INET6 == in_address.family);
        }

        // The socket address of an address text and a port.
        bool MakeAddress(const char* in_ip, int32_t in_port, INxADDR& out_address, socklen_t& out_length)
        {
            std::memset(&out_address, 0, sizeof(out_address));
            sockaddr_in v4{};
            if (1 == inet_pton(AF_INET, in_ip, &v4.sin_addr))
            {
                v4.sin_family = AF_INET;
                // The cast keeps the low 16 bits of the port, so the range must be checked
                // earlier; sock_bind gets that check from host_ips.
                v4.sin_port = htons(static_cast<uint16_t>(in_port));
                std::memcpy(&out_address, &v4, sizeof(v4));
                // The length is that of the family's own structure, not of INxADDR, since it is
                // what bind is given along with the address.
                out_length = sizeof(v4);
                return true;
            }
            sockaddr_in6 v6{};
            if (1 == inet_pton(AF_INET6, in_ip, &v6.sin6_addr))
            {
                v6.sin6_family = AF_INET6;
                v6.sin6_port = htons(static_cast<uint16_t>(in_port));
                std::memcpy(&out_address, &v6, sizeof(v6));
                out_length = sizeof(v6);
                return true;
            }
            errno = EINVAL;
            return false;
        }
    }

    namespace Impl
    {
        void AssertInitialized()
        {
            // Takes the start-up lock on each call, so it must not be called by code that already
            // holds that lock; sock_init and sock_exit test the counter themselves.
            std::lock_guard guard(StartUpLock());
            if (0 == g_initCount)
            {
                TABORT("Assertion failed: %s", "g_initCount");
            }
        }

        bool ToSocketAddress(const char* in_ip, int32_t in_port, INxADDR& out_address, socklen_t& out_length)
        {
            return MakeAddress(in_ip, in_port, out_address, out_length);
        }

        // The first address of the host as text; false unless exactly one was found.
        bool OneAddress(const char* in_host, int32_t in_port, IPSTR out_ip)
        {
            // The limit of 1 makes host_ips stop after the first address, so a host with several
            // addresses also counts as one here. A result of 0 (nothing found) or -1 (bad port)
            // gives false.
            return 1 == host_ips(in_host, in_port, out_ip, IPSTR_SIZE, 1);
        }
    }

    using Impl::AssertInitialized;

    // ---- Start-up -------------------------------------------------------------------------

    void sock_init()
    {
        std::lock_guard guard(StartUpLock());
        // One more increment from the largest value would wrap the count to zero, and a started
        // layer would look as if it had never been started.
        if (static_cast<size_t>(-1) == g_initCount)
        {
            TABORT("Assertion failed: %s", "g_initCount != (size_t)-1");
        }
        ++g_initCount;
    }

    // Undoes one sock_init, so the layer stays usable until the last user has left. A call too
    // many is stopped before the unsigned count wraps from zero to its largest value.
    void sock_exit()
    {
        std::lock_guard guard(StartUpLock());
        if (0 == g_initCount)
        {
            TABORT("Assertion failed: %s", "g_initCount");
        }
        --g_initCount;
    }

    // ---- Errors ---------------------------------------------------------------------------

    int32_t getSockErr()
    {
        // Turns errno into the layer's return codes: -2 when the call would have blocked, -1 for
        // any other error, 0 when errno is zero. A recv that fails with EAGAIN thus gives -2, one
        // with ECONNRESET gives -1. errno is read first and put back after the trace, so the
        // caller can still ask sock_errno for the cause.
        const int32_t code = errno;
        DROVO_TR4CE(4, "err = %d ", code);
        errno = code;
        if ((EAGAIN == code) || (EWOULDBLOCK == code))
        {
            return -2;
        }
        return (0 != code) ? -1 : 0;
    }

    int32_t sock_errno()
    {
        return errno;
    }

    void sock_set_errno(int32_t in_code)
    {
        errno = in_code;
    }

    // Closes a socket on a failure path while keeping the errno of the failure, which the close or
    // its trace could replace. It returns -1 in every case, so that callers can return its result
    // directly, and an invalid socket is simply passed over.
    int32_t sock_fail_close(SOCKET in_socket)
    {
        if (INVALID_SOCKET != in_socket)
        {
            const int32_t code = sock_errno();
            sock_close(in_socket);
            sock_set_errno(code);
        }
        return -1;
    }

    // Writes at most 511 characters and a terminator, so the caller's buffer must hold 512 bytes;
    // no size is passed to check that. Returns the length without the terminator and leaves the
    // error state as it was.
    int32_t sock_error_string(int32_t in_code, char* out_errorString)
    {
        if (nullptr == out_errorString)
        {
            TABORT("Assertion failed: %s", "out_errorString");
        }
        const SavedErrorState saved;
        char scratch[512];
        // GNU strerror_r may return a static text instead of filling the buffer.
        const char* text = strerror_r(in_code, scratch, sizeof(scratch));
        // The length is taken from the text returned, not from scratch, which may never have been
        // written. The limit of 511 is what keeps the terminator inside a 512-byte output.
        const size_t length = strnlen(text, 511);
        std::memmove(out_errorString, text, length);
        out_errorString[length] = '\0';
        saved.Restore();
        return static_cast<int32_t>(length);
    }

    // Either output may be null. The error is only read, not cleared: errno is set again at the
    // end, so a second call reports the same one.
    void sock_last_error(char* out_text, int32_t* out_code)
    {
        if ((nullptr == out_text) && (nullptr == out_code))
        {
            return;
        }
        const int32_t code = sock_errno();
        if (nullptr != out_code)
        {
            *out_code = code;
        }
        if (nullptr != out_text)
        {
            sock_error_string(code, out_text);
        }
        errno = code;
    }

    // ---- Names and addresses --------------------------------------------------------------

    addrinfo* GETADDRINFO(const char* in_node, const char* in_service, const addrinfo* in_hints)
    {
        // getaddrinfo needs a node or a service. A list returned from here belongs to the caller,
        // who must release it with freeaddrinfo; null means failure, with the cause in errno.
        if ((nullptr == in_node) && (nullptr == in_service))
        {
            TABORT("Assertion failed: %s", "in_node || in_service");
        }
        addrinfo* list = nullptr;
        // Cleared so that a value left by an earlier call is not taken for the cause when the
        // lookup reports EAI_SYSTEM.
        errno = 0;
        const int rc = getaddrinfo(in_node, in_service, in_hints, &list);
        if (0 != rc)
        {
            // Converted before the trace call, which could change the errno that EaiToErrno reads.
            const int32_t code = EaiToErrno(rc);
            DROVO_TR4CE(1, "node=%s svc=%s >%d %s", OrNull(in_node), OrNull(in_service), rc, gai_strerror(rc));
            sock_set_errno(code);
            return nullptr;
        }
        // The text walks the whole list and allocates, so it is built only when the trace level
        // will show it.
        if (drovo_trace_verbosity() >= 1)
        {
            const std::string text = AddrInfoToString(list);
            DROVO_TR4CE(1, "node=%s svc=%s > %s:", OrNull(in_node), OrNull(in_service), text.c_str());
        }
        return list;
    }

    // Returns true on failure and false on success, the reverse of what the name suggests to a
    // reader; callers abort or give up on true. The output must hold IPSTR_SIZE characters. A
    // family that is neither IPv4 nor IPv6 takes the second branch and is then turned down by
    // inet_ntop.
    bool ai2ip(const INxADDR& in_address, IPSTR out_ip)
    {
        if (nullptr == out_ip)
        {
            TABORT("Assertion failed: %s", "out_ip");
        }
        const void* bytes = nullptr;
        int32_t count = 0;
        sockaddr_in v4;
        sockaddr_in6 v6;
        if (AF_INET == in_address.family)
        {
            // Copied into a local of the right type rather than read through a cast pointer, which
            // would break the aliasing rules.
            std::memcpy(&v4, &in_address, sizeof(v4));
            bytes = &v4.sin_addr;
            count = 4;
        }
        else
        {
            std::memcpy(&v6, &in_address, sizeof(v6));
            bytes = &v6.sin6_addr;
            count = 16;
        }
        if (nullptr == inet_ntop(in_address.family, bytes, out_ip, IPSTR_SIZE))
        {
            DROVO_TR4CE(1, "inet_ntop(%d, %p, out_ip, %u) failed:", in_address.family, bytes,
                        static_cast<unsigned>(IPSTR_SIZE));
            drovo_tdump(1, __func__, __FILE__, __LINE__, bytes, count, "inx_addr(&in_addr)");
            return true;
        }
        return false;
    }

    // Either output may be null and is then skipped. The text needs room for IPSTR_SIZE
    // characters, and the port is given in host byte order. The address must be IPv4 or IPv6,
    // since any other family fails the conversion to text.
    void ininfo(const INxADDR& in_address, char* out_ipstr, int32_t* out_port)
    {
        if ((nullptr != out_ipstr) && ai2ip(in_address, out_ipstr))
        {
            TABORT("Assertion failed: %s", "!ai2ip(*xp, out_ipstr)");
        }
        if (nullptr != out_port)
        {
            uint16_t port = 0;
            if (AF_INET == in_address.family)
            {
                sockaddr_in v4;
                std::memcpy(&v4, &in_address, sizeof(v4));
                port = v4.sin_port;
            }
            else
            {
                sockaddr_in6 v6;
                std::memcpy(&v6, &in_address, sizeof(v6));
                port = v6.sin6_port;
            }
            *out_port = ntohs(port);
        }
    }

    // Writes the addresses of a host as text separated by single spaces. The result is the number
    // of addresses examined, not written: when the buffer is too small it still counts those left
    // out, and errno is ENOBUFS. 0 means that nothing was found, -1 that an argument was out of
    // range.
    int32_t host_ips(const char* in_host, int32_t in_port, char* out_ips, size_t in_outputSize, uint32_t in_maxCount)
    {
        if ((nullptr == out_ips) || (0 == in_outputSize) || (in_port < 0) || (in_port > 65535))
        {
            sock_set_errno(EINVAL);
            return -1;
        }
        out_ips[0] = '\0';
        // No host is not an error: the list is empty and errno is 0, so a caller that turns this
        // into a failure has no cause to show.
        if ((nullptr == in_host) || ('\0' == in_host[0]))
        {
            errno = 0;
            return 0;
        }

        // A numeric address needs no resolver. sock_connects_with relies on this path when it
        // hands each address it has found to sock_connect, so none of them is looked up a second
        // time. The port is 0 because only the text is used.
        INxADDR literal;
        socklen_t literalLength = 0;
        if (MakeAddress(in_host, 0, literal, literalLength))
        {
            // The canonical text goes through a scratch array: the caller's stated size is the limit.
            IPSTR text;
            if (ai2ip(literal, text))
            {
                return 0;
            }
            if (std::strlen(text) >= in_outputSize)
            {
                DROVO_TR4CE(1, "Output buffer overflow after returning %u IPs", 0u);
                sock_set_errno(ENOBUFS);
                return 1;
            }
            std::memcpy(out_ips, text, std::strlen(text) + 1);
            errno = 0;
            return 1;
        }

        addrinfo hints{};
        // Both families are asked for, but a single socket type: without one, getaddrinfo would
        // list each address once for every type and the count would be too high.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        char service[8];
        const char* serviceText = nullptr;
        // Port 0 is passed as no service at all. Any other port is sent as digits, and
        // AI_NUMERICSERV keeps the resolver from searching the service names.
        if (in_port > 0)
        {
            std::snprintf(service, sizeof(service), "%hu", static_cast<unsigned short>(in_port));
            serviceText = service;
            hints.ai_flags |= AI_NUMERICSERV;
        }
        addrinfo* list = GETADDRINFO(in_host, serviceText, &hints);
        // The resolver rejected the socket type or the service for TCP, so the same question is
        // put once more for UDP. Other failures, such as an unknown host, are not retried.
        if ((nullptr == list) && ((ESOCKTNOSUPPORT == errno) || (EPROTONOSUPPORT == errno)))
        {
            hints.ai_socktype = SOCK_DGRAM;
            hints.ai_protocol = IPPROTO_UDP;
            list = GETADDRINFO(in_host, serviceText, &hints);
        }
        if (nullptr == list)
        {
            return 0;
        }

        // used is the length of the text so far without its terminator; it stays below
        // in_outputSize, so the subtraction in the loop cannot wrap.
        size_t used = 0;
        uint32_t examined = 0;
        bool overflowed = false;
        for (const addrinfo* curr = list; (nullptr != curr) && (examined < in_maxCount); curr = curr->ai_next)
        {
            INxADDR address;
            std::memset(&address, 0, sizeof(address));
            // The copy is limited to the smaller of both sizes, and the rest of the cleared
            // structure stays zero.
            std::memcpy(&address, curr->ai_addr, std::min<size_t>(curr->ai_addrlen, sizeof(address)));
            IPSTR ip;
            if (ai2ip(address, ip))
            {
                TABORT("Assertion failed: %s", "!ai2ip(*(INxADDR*)curr->ai_addr, ip)");
            }
            ++examined;
            const size_t separator = (0 == used) ? 0 : 1;
            const size_t length = std::strlen(ip);
            if (!overflowed && (length + separator < in_outputSize - used))
            {
                if (0 != separator)
                {
                    out_ips[used++] = ' ';
                }
                std::memcpy(out_ips + used, ip, length);
                used += length;
                out_ips[used] = '\0';
            }
            else
            {
                if (!overflowed)
                {
                    DROVO_TR4CE(1, "Output buffer overflow after returning %u IPs", examined - 1);
                }
                // Once one address has not fitted, no later one is written even if it is shorter,
                // so the output is always an unbroken beginning of the resolver's list. The loop
                // goes on only to count and trace the rest.
                overflowed = true;
                DROVO_TR4CE(1, "No space to return '%s'", ip);
            }
        }
        out_ips[used] = '\0';
        freeaddrinfo(list);
        DROVO_TR4CE(3, "host=%s port=%d > count=%u ips='%s' ", in_host, in_port, examined, out_ips);
        // Set last, because freeaddrinfo and the trace may change errno.
        errno = overflowed ? ENOBUFS : 0;
        return static_cast<int32_t>(examined);
    }

    // ---- Connections ----------------------------------------------------------------------

    SOCKET sockit(int32_t in_family, int32_t in_type, int32_t in_protocol)
    {
        // Created close-on-exec at once: a child started by another thread never inherits it.
        const SOCKET fd = socket(in_family, in_type | SOCK_CLOEXEC, in_protocol);
        if (INVALID_SOCKET == fd)
        {
            DROVO_TR4CE(2, "First WSASocket failed:");
            return INVALID_SOCKET;
        }
        // A socket that cannot be marked is not handed out: it is closed and the errno of the
        // failure is kept.
        if (0 != sock_setopt(fd, SOCK_EXCLOSE, 1))
        {
            return sock_fail_close(fd);
        }
        // The result is ignored on purpose: the table marks this option OPT_UNAVAILABLE, so the
        // call only traces and returns 0.
        sock_setopt(fd, SOCK_LOOPBACK_FAST_PATH, 1);
        return fd;
    }

    // Gives a listening TCP socket on one address of the host. Port 0 lets the kernel choose a
    // free port, which sock_addr reads back afterwards, as sock_pair does.
    SOCKET sock_bind(const char* in_host, int32_t in_port)
    {
        AssertInitialized();
        IPSTR ip;
        // This also checks that the port lies between 0 and 65535, before MakeAddress cuts it to
        // 16 bits.
        if (!Impl::OneAddress(in_host, in_port, ip))
        {
            return INVALID_SOCKET;
        }
        INxADDR address;
        socklen_t length = 0;
        if (!MakeAddress(ip, in_port, address, length))
        {
            return INVALID_SOCKET;
        }
        DROVO_TR4CE(2, "host=%s port=%d > ip=%s fam=%d addrlen=%d", in_host, in_port, ip, address.family,
                    static_cast<int>(length));
        const SOCKET fd = sockit(address.family, SOCK_STREAM, IPPROTO_TCP);
        if (INVALID_SOCKET == fd)
        {
            return INVALID_SOCKET;
        }
        // With IPV6ONLY off, a listener on "::" takes IPv4 clients as well. The option must be set
        // before bind, after which the kernel no longer lets it change.
        if ((AF_INET6 == address.family) && (0 != sock_setopt(fd, SOCK_IPV6ONLY, 0)))
        {
            return sock_fail_close(fd);
        }
        // The three steps run in this order and stop at the first that fails; failed names it for
        // the trace. SO_REUSEADDR comes before bind because bind is what consults it: it lets a
        // restarted server take its port again while old connections are still in TIME_WAIT.
        const char* failed = nullptr;
        if (0 != sock_setopt(fd, SOCK_REUSEADDR, 1))
        {
            failed = "sock_setopt(SOCK_REUSEADDR)";
        }
        else if (0 != bind(fd, reinterpret_cast<const sockaddr*>(&address), length))
        {
            failed = "bind";
        }
        else if (0 != listen(fd, SOMAXCONN))
        {
            failed = "listen";
        }
        if (nullptr != failed)
        {
            DROVO_TR4CE(1, "%s failed:", failed);
            return sock_fail_close(fd);
        }
        if (drovo_trace_verbosity() >= 1)
        {
            // The port the kernel chose is looked up for the trace only; callers have to ask
            // sock_addr themselves.
            int32_t port = in_port;
            if (0 == port)
            {
                sock_addr(fd, nullptr, &port, nullptr, 0);
            }
            DROVO_TR4CE(1, "host=%s port=%d > skt=%d ", in_host, port, fd);
        }
        return fd;
    }

    // Waits for a connection if the listener is blocking. The new socket is blocking whatever the
    // listener's mode, because accept4 does not pass that mode on under Linux.
    SOCKET sock_accept(SOCKET in_listener)
    {
        AssertInitialized();
        SOCKET fd = INVALID_SOCKET;
        do
        {
            fd = accept4(in_listener, nullptr, nullptr, SOCK_CLOEXEC);
            DROVO_TR4CE(3, "accept:%d ", fd);
        } while ((INVALID_SOCKET == fd) && (EINTR == errno));
        if (INVALID_SOCKET == fd)
        {
            // The failure comes back as a negative code and not always as INVALID_SOCKET: a
            // non-blocking listener without a waiting connection gives -2. Callers must therefore
            // test for a negative value, as sock_pair does.
            return getSockErr();
        }
        // Unlike in sock_connect, a failure here is ignored: the connection works without the
        // option, only with more delay for small writes.
        sock_setopt(fd, SOCK_NODELAY, 1);
        if (0 != sock_setopt(fd, SOCK_EXCLOSE, 1))
        {
            return sock_fail_close(fd);
        }
        sock_setopt(fd, SOCK_LOOPBACK_FAST_PATH, 1);
        DROVO_TR4CE(1, "asock=%d > skt=%d ", in_listener, fd);
        return fd;
    }

    // Connects to the first address of the host only; sock_connects tries them all. With in_nowait
    // the socket may come back while the connect is still running: the caller waits until it is
    // writable and then reads SOCK_ERRNO to learn the outcome.
    SOCKET sock_connect(const char* in_host, int32_t in_port, bool in_nowait)
    {
        AssertInitialized();
        DROVO_TR4CE(1, "host=%s port=%d nowait=%c", OrNull(in_host), in_port, in_nowait ? 'y' : 'n');
        IPSTR ip;
        if (!Impl::OneAddress(in_host, in_port, ip))
        {
            return INVALID_SOCKET;
        }
        char service[8];
        std::snprintf(service, sizeof(service), "%hu", static_cast<unsigned short>(in_port));
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        // The host is already numeric here, so this call only builds the socket address and never
        // goes to a name server.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* list = GETADDRINFO(ip, service, &hints);
        if (nullptr == list)
        {
            return INVALID_SOCKET;
        }
        const SOCKET fd = sockit(list->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (INVALID_SOCKET == fd)
        {
            freeaddrinfo(list);
            return INVALID_SOCKET;
        }
        if (0 != sock_setopt(fd, SOCK_NODELAY, 1))
        {
            TABORT("Assertion failed: %s", "!sock_setopt(fd, SOCK_NODELAY, 1)");
        }
        // Must come before connect, which would otherwise block until the connection is made or
        // refused.
        if (in_nowait && (0 != sock_setopt(fd, SOCK_NOWAIT, 1)))
        {
            TABORT("Assertion failed: %s", "!sock_setopt(fd, SOCK_NOWAIT, 1)");
        }
        int rc = connect(fd, list->ai_addr, list->ai_addrlen);
        if ((0 != rc) && (EINTR == errno))
        {
            // The connect goes on after an interruption; a non-blocking caller sees it under way.
            if (in_nowait)
            {
                // rc stays -1; this errno is what lets the test further down accept the connection
                // as under way.
                errno = EINPROGRESS;
            }
            else
            {
                rc = FinishInterruptedConnect(fd);
            }
        }
        // Saved here because freeaddrinfo and the trace may change errno, and both the decision
        // below and the caller need the connect's own value.
        const int32_t code = errno;
        freeaddrinfo(list);
        DROVO_TR4CE(1, "host=%s port=%d nowait=%c > %d ", in_host, in_port, in_nowait ? 'y' : 'n', rc);
        errno = code;
        if ((0 == rc) || (in_nowait && ((EINPROGRESS == code) || (EAGAIN == code))))
        {
            return fd;
        }
        return sock_fail_close(fd);
    }

    namespace Impl
    {
        // Starts a non-blocking connect to every address of the host at once and keeps the first
        // that succeeds; all the others are closed. in_wait does the waiting on the watch set, so
        // a caller can put another function in place of swatch_get. The socket returned is
        // blocking again, and errno gives the cause when there is none.
        SOCKET sock_connects_with(const char* in_host, int32_t in_port, int32_t in_timeoutSeconds,
                                  const SwatchWait& in_wait)
        {
            AssertInitialized();
            DROVO_TR4CE(1, "host=%s port=%d timeout=%d", OrNull(in_host), in_port, in_timeoutSeconds);
            constexpr size_t IPS_SIZE = 9999;
            std::vector<char> ips(IPS_SIZE);
            // A list too long for the buffer still gives a positive count, so the addresses that
            // did fit are tried.
            if (host_ips(in_host, in_port, ips.data(), IPS_SIZE, 999) <= 0)
            {
                return INVALID_SOCKET;
            }
            DROVO_TR4CE(2, "ips[%d]: %s", static_cast<int>(std::strlen(ips.data())), ips.data());
            // A plain pointer with no owner object: from here on, every way out of the function
            // has to pass swatch_free.
            swatch* set = nullptr;
            try
            {
                set = swatch_new();
            }
            catch (const std::bad_alloc&)
            {
                DROVO_TR4CE(1, "failed to ceate swatch");
                return INVALID_SOCKET;
            }

            std::vector<std::string> addresses;
            split(ips.data(), addresses, " ");
            for (const std::string& address : addresses)
            {
                // An address that cannot even start a connection is skipped: the others may still win.
                const SOCKET fd = sock_connect(address.c_str(), in_port, true);
                if (INVALID_SOCKET != fd)
                {
                    swatch_need(set, fd, SWATCH_WRITE);
                }
            }

            // A timeout of 0 means one second, not an endless wait, and a negative one puts the
            // deadline in the past, so nothing is waited for. The product is made in 64 bits
            // because a large number of seconds would overflow 32.
            const int64_t waitMs = static_cast<int64_t>((0 == in_timeoutSeconds) ? 1 : in_timeoutSeconds) * 1000;
            const int64_t deadline = Milliseconds() + waitMs;
            SOCKET result = INVALID_SOCKET;
            std::vector<SOCKET> ready;
            std::vector<SOCKET> writy;
            std::vector<SOCKET> pending;
            std::vector<std::pair<SOCKET, int32_t>> errors;
            bool failed = false;
            for (;;)
            {
                // The set is listed anew on each round, since connects that failed have left it.
                // An empty set means that no address is left to wait for, and the loop ends before
                // the deadline.
                swatch_list(set, pending);
                if (pending.empty())
                {
                    break;
                }
                // What is left is computed afresh, so several rounds together keep to the one
                // deadline. With 1500 ms left the wait is given 2 seconds, with 1000 ms exactly 1.
                const int64_t left = deadline - Milliseconds();
                if (left <= 0)
                {
                    break;
                }
                // The watch set waits in whole seconds: round up, the deadline decides.
                const int32_t seconds = static_cast<int32_t>((left + 999) / 1000);
                // Emptied before each wait: an entry kept from the round before would be closed a
                // second time, and its number may belong to another file by then.
                errors.clear();
                const int32_t rc = in_wait(set, seconds, ready, writy, &errors);
                if (rc < 0)
                {
                    failed = true;
                    break;
                }
                if (0 == rc)
                {
                    break;
                }
                // A connect that failed has left the set: it is closed here, the set never owns it.
                for (const auto& failedEntry : errors)
                {
                    sock_close(failedEntry.first);
                }
                // A refused connect also polls writable: only one whose connect succeeded is taken.
                for (const SOCKET fd : writy)
                {
                    // Reading SO_ERROR gives 0 for a connect that succeeded. Once a winner is set,
                    // the first half of the test is false and every other writable socket is
                    // closed, including those that connected just as well.
                    if ((INVALID_SOCKET == result) && (0 == sock_getopt(fd, SOCK_ERRNO)))
                    {
                        result = fd;
                    }
                    else
                    {
                        sock_close(fd);
                    }
                }
                if (INVALID_SOCKET != result)
                {
                    break;
                }
            }

            // Taken before the clean-up below, whose closes and traces may replace the cause.
            const int32_t code = errno;
            if (INVALID_SOCKET != result)
            {
                // The socket was made non-blocking only for the race; the caller gets a blocking
                // one, as from sock_connect without in_nowait.
                sock_setopt(result, SOCK_NOWAIT, 0);
                // The winner must leave the set before the set is listed again, or the loop below
                // would close it with the losers.
                swatch_del(set, result);
            }
            // Every connection still pending is released, also when the wait itself failed.
            swatch_list(set, pending);
            for (const SOCKET fd : pending)
            {
                sock_close(fd);
            }
            // Comes after the loop because the list of sockets still to be closed is read from the
            // set.
            swatch_free(set);
            DROVO_TR4CE(1, "host=%s port=%d timeout=%d > %d:", in_host, in_port, in_timeoutSeconds, result);
            if (failed)
            {
                errno = code;
                return INVALID_SOCKET;
            }
            if (INVALID_SOCKET == result)
            {
                // When the time simply ran out there may be no errno at all; the caller then gets
                // ETIMEDOUT instead of a failure with error 0.
                errno = (0 != code) ? code : ETIMEDOUT;
            }
            return result;
        }
    }

    // The timeout covers all the addresses together, not each of them, so a host with many dead
    // addresses takes no longer than one with a single address.
    SOCKET sock_connects(const char* in_host, int32_t in_port, int32_t in_timeoutSeconds)
    {
        return Impl::sock_connects_with(
            in_host, in_port, in_timeoutSeconds,
            swatch_get);
    }

    void sock_close(SOCKET in_socket)
    {
        // Lets clean-up code pass a socket that was never opened.
        if (INVALID_SOCKET == in_socket)
        {
            return;
        }
        DROVO_TR4CE(2, "skt=%d", in_socket);
        // A failed close is traced but not tried again: Linux has released the descriptor even
        // then, and a second close could hit one that another thread has just been given.
        if (0 != close(in_socket))
        {
            DROVO_TR4CE(1, "closesocket(%d) failed: %d", in_socket, errno);
        }
    }

    // Makes two connected TCP sockets through a listener that lives only for this call:
    // out_pair[0] is the accepted end, out_pair[1] the connecting one. Both are blocking and
    // belong to the caller. On failure the result is -1 and, unless out_pair is null, both entries
    // are INVALID_SOCKET.
    int32_t sock_pair(SOCKET* out_pair)
    {
        if (nullptr == out_pair)
        {
            sock_set_errno(EINVAL);
            return -1;
        }
        AssertInitialized();
        out_pair[0] = INVALID_SOCKET;
        out_pair[1] = INVALID_SOCKET;
        // Port 0 leaves the choice to the kernel, so that several pairs can be made at the same
        // time without clashing; sock_addr then tells which port it was.
        const SOCKET listener = sock_bind("localhost", 0);
        if (INVALID_SOCKET == listener)
        {
            return -1;
        }
        IPSTR ip;
        int32_t port = 0;
        if (0 != sock_addr(listener, ip, &port, nullptr, 0))
        {
            // sock_fail_close is used on the failure paths instead of sock_close, so that the
            // errno of the step that failed reaches the caller.
            sock_fail_close(listener);
            return -1;
        }
        if (0 == port)
        {
            TABORT("Assertion failed: %s", "port");
        }
        const int64_t started = Milliseconds();
        // Non-blocking, because this same thread still has to accept the other end. The connect
        // can complete before the accept, as the kernel queues it on the listener.
        const SOCKET connecting = sock_connect(ip, port, true);
        if (INVALID_SOCKET == connecting)
        {
            DROVO_TR4CE(1, "%d ", connecting);
            sock_fail_close(listener);
            return -1;
        }
        // Waits at most one second for the connecting end to become writable; both a timeout (0)
        // and an error (-1) give up the pair.
        if (sock_ready(connecting, 1, 1) <= 0)
        {
            DROVO_TR4CE(1, "sock_ready(pair[1], 1, 1) > rc:");
            sock_fail_close(connecting);
            sock_fail_close(listener);
            return -1;
        }
        DROVO_TR4CE(2, "unpipe writy:%d after %.6f secs", connecting,
                    static_cast<double>(Milliseconds() - started) / 1000.0);
        const SOCKET accepted = sock_accept(listener);
        if (accepted < 0)
        {
            DROVO_TR4CE(1, "%d ", accepted);
            sock_fail_close(connecting);
            sock_fail_close(listener);
            return -1;
        }
        // Only the connecting end was made non-blocking, so only that one is set back.
        if (0 != sock_setopt(connecting, SOCK_NOWAIT, 0))
        {
            TABORT("Assertion failed: %s", "!sock_setopt(pair[1], SOCK_NOWAIT, 0)");
        }
        sock_close(listener);
        // The outputs are filled in only after everything has succeeded, so a caller never sees
        // half a pair.
        out_pair[0] = accepted;
        out_pair[1] = connecting;
        return 0;
    }

    // ---- Input and output -----------------------------------------------------------------

    int32_t sock_recv(SOCKET in_socket, void* out_buffer, int32_t in_size)
    {
        AssertInitialized();
        ssize_t rc = 0;
        do
        {
            // A negative size is taken as 0; cast directly to size_t it would become a huge length
            // and allow a write past the buffer.
            rc = recv(in_socket, out_buffer, static_cast<size_t>(std::max(in_size, 0)), 0);
            DROVO_TR4CE(3, "skt=%d size=%d: %d ", in_socket, in_size, static_cast<int>(rc));
        } while ((rc < 0) && (EINTR == errno));
        if (rc > 0)
        {
            drovo_tdump(3, __func__, __FILE__, __LINE__, out_buffer, static_cast<int32_t>(rc), "buf");
        }
        DROVO_TR4CE(2, "skt=%d size=%d > %d ", in_socket, in_size, static_cast<int>(rc));
        // 0 means that the peer has ended its side of the connection (or that the size was 0), -2
        // that a non-blocking socket has no data yet, and -1 any other error. The count can be
        // smaller than in_size, so a caller that needs an exact amount has to loop.
        return (rc < 0) ? getSockErr() : static_cast<int32_t>(rc);
    }

    int32_t sock_peek(SOCKET in_socket, void* out_buffer, int32_t in_size, bool in_nowait)
    {
        AssertInitialized();
        ssize_t rc = 0;
        do
        {
            // MSG_PEEK leaves the bytes in the queue for the next sock_recv. MSG_DONTWAIT makes
            // this one call non-blocking without changing the socket's own mode, and an empty
            // queue then gives -2.
            rc = recv(in_socket, out_buffer, static_cast<size_t>(std::max(in_size, 0)),
                      MSG_PEEK | (in_nowait ? MSG_DONTWAIT : 0));
            DROVO_TR4CE(3, "recv skt=%d size=%d nowait=%c > %d ", in_socket, in_size, in_nowait ? 'y' : 'n',
                        static_cast<int>(rc));
        } while ((rc < 0) && (EINTR == errno));
        if (rc > 0)
        {
            drovo_tdump(4, __func__, __FILE__, __LINE__, out_buffer, static_cast<int32_t>(rc), "buf");
        }
        DROVO_TR4CE(2, "< skt=%d size=%d > %d ", in_socket, in_size, static_cast<int>(rc));
        return (rc < 0) ? getSockErr() : static_cast<int32_t>(rc);
    }

    // Makes a single transfer, tried again only after an interruption. On a non-blocking socket it
    // may take less than in_size, and the caller sends the rest; a full send buffer gives -2.
    int32_t sock_send(SOCKET in_socket, const void* in_data, int32_t in_size)
    {
        AssertInitialized();
        ssize_t rc = 0;
        do
        {
            // A peer that has gone must give an error, not end the process with SIGPIPE.
            rc = send(in_socket, in_data, static_cast<size_t>(std::max(in_size, 0)), MSG_NOSIGNAL);
            DROVO_TR4CE(4, "skt=%d size=%d: %d ", in_socket, in_size, static_cast<int>(rc));
        } while ((rc < 0) && (EINTR == errno));
        if (rc > 0)
        {
            drovo_tdump(4, __func__, __FILE__, __LINE__, in_data, static_cast<int32_t>(rc), "buf");
        }
        DROVO_TR4CE(3, "skt=%d size=%d > %d ", in_socket, in_size, static_cast<int>(rc));
        return (rc < 0) ? getSockErr() : static_cast<int32_t>(rc);
    }

    // Sends the chunks in order, one sock_send for each, and returns the sum of the bytes taken.
    int32_t sock_sendv(SOCKET in_socket, int32_t in_count, const sock_chunk* in_chunks)
    {
        AssertInitialized();
        int32_t total = 0;
        for (int32_t i = 0; i < in_count; ++i)
        {
            const int32_t sent = sock_send(in_socket, in_chunks[i].data, in_chunks[i].length);
            if (sent < 0)
            {
                return sent;
            }
            total += sent;
            // A short send ends the loop, since going on with the next chunk would leave a gap in
            // the stream. With chunks of 100 and 50 bytes and only 60 taken from the first, the
            // result is 60 and the second is not tried.
            if (sent < in_chunks[i].length)
            {
                break;
            }
        }
        return total;
    }

    // Mode 0 waits until the socket is readable, any other mode until it is writable. The result
    // is 1 when ready, 0 when the time ran out and -1 on error. poll also reports a socket with an
    // error or a hang-up as ready, so 1 does not promise that the next transfer succeeds.
    int32_t sock_ready(SOCKET in_socket, int32_t in_mode, int32_t in_waitSeconds)
    {
        AssertInitialized();
        // poll, not select: a descriptor above FD_SETSIZE must not write past an fd_set.
        pollfd entry{in_socket, static_cast<short>(((0 == in_mode) ? POLLIN : POLLOUT) | POLLPRI), 0};
        // A negative wait lasts until something happens, and 0 only looks. The product is made in
        // 64 bits and capped: 3000000 seconds would be 3000000000 ms, more than an int holds, and
        // becomes INT_MAX.
        const int timeout =
            (in_waitSeconds < 0) ? -1 : static_cast<int>(std::min<int64_t>(int64_t(in_waitSeconds) * 1000, INT_MAX));
        int rc = 0;
        do
        {
            // Reset for each attempt, so that an errno left from before is not mistaken for the
            // cause. An interrupted wait starts again with the full timeout.
            errno = 0;
            rc = poll(&entry, 1, timeout);
        } while ((rc < 0) && (EINTR == errno));
        DROVO_TR4CE(2, "< skt=%d mode=%c wait=%d > %d ", in_socket, (0 == in_mode) ? 'r' : 'w', in_waitSeconds, rc);
        return (rc < 0) ? -1 : rc;
    }

    // ---- Options and queries --------------------------------------------------------------

    namespace Impl
    {
        // Splits the time after which a dead peer should be noticed into the idle time before the
        // first probe and the gap between the ten probes that sock_setopt asks for.
        void KeepAliveTimes(int32_t in_seconds, int32_t& out_firstMs, int32_t& out_intervalMs)
        {
            const int64_t total = static_cast<int64_t>(in_seconds) * 1000;
            if (total > 10000)
            {
                // Ten probes one second apart use up the last 10 seconds: 60 gives a first probe
                // after 50000 ms and 1000 ms between probes, 60 seconds in all. The cap matters
                // only for times beyond some 24 days, whose milliseconds would not fit in 32 bits.
                out_firstMs = static_cast<int32_t>(std::min<int64_t>(total - 10000, INT32_MAX));
                out_intervalMs = 1000;
            }
            else
            {
                // Too short for one-second gaps, so the time is cut into 11 equal parts, the idle
                // time and ten intervals: 5 seconds give 5000 / 11 = 454 ms for each. The smallest
                // value handed out is 1 ms, never 0.
                const int32_t each = static_cast<int32_t>(total / 11);
                out_firstMs = (0 == each) ? 1 : each;
                out_intervalMs = out_firstMs;
            }
        }
    }

    // Returns 0 when the option was set, else the code of getSockErr with the cause in errno. How
    // the value is read depends on the option: a switch, a size, a number of seconds or a byte.
    int32_t sock_setopt(SOCKET in_socket, sock_opt in_option, int32_t in_value)
    {
        AssertInitialized();
        const uint32_t option = static_cast<uint32_t>(in_option);
        // The unsigned casts catch negative numbers with the same comparison. The multicast values
        // are sent as a single byte, where 256 would turn into 0, so anything above 255 is
        // refused.
        if ((option >= OPTION_COUNT) ||
            (((SOCK_MUCAST_LOOP == in_option) || (SOCK_MUCAST_TTL == in_option)) &&
             (static_cast<uint32_t>(in_value) > 255)))
        {
            sock_set_errno(EINVAL);
            return getSockErr();
        }
        errno = 0;
        const OptionRow& row = s_options[option];
        int rc = 0;
        switch (row.m_kind)
        {
        case OPT_UNAVAILABLE:
            DROVO_TR4CE(2, "%s(%d): unimpl", row.m_name, in_value);
            // Reported as success, so that callers can ask for the option without knowing whether
            // the platform has it.
            return 0;
        case OPT_LINGER:
        {
            linger value{};
            // A positive value turns lingering on for that many seconds; zero or a negative one
            // turns it off.
            value.l_onoff = (in_value > 0) ? 1 : 0;
            value.l_linger = static_cast<uint16_t>(in_value);
            rc = setsockopt(in_socket, row.m_level, row.m_option, &value, sizeof(value));
            break;
        }
        case OPT_NOWAIT:
        {
            int value = in_value;
            // FIONBIO takes a pointer to an int: nonzero makes the socket non-blocking, 0 blocking
            // again.
            rc = ioctl(in_socket, FIONBIO, &value);
            break;
        }
        case OPT_CLOEXEC:
        {
            // The flags are read first and only the one bit is changed, so that any other
            // descriptor flag is kept.
            const int flags = fcntl(in_socket, F_GETFD);
            rc = (flags < 0) ? -1
                             : fcntl(in_socket, F_SETFD, (0 != in_value) ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
            break;
        }
        case OPT_BYTE:
        {
            const unsigned char value = static_cast<unsigned char>(in_value);
            rc = setsockopt(in_socket, row.m_level, row.m_option, &value, sizeof(value));
            break;
        }
        case OPT_INT:
        {
            const int value = in_value;
            rc = setsockopt(in_socket, row.m_level, row.m_option, &value, sizeof(value));
            break;
        }
        }
        // For keep-alive the value is more than a switch: when positive, it is also the number of
        // seconds after which a dead peer should be noticed. The times are set only once
        // SO_KEEPALIVE itself has been accepted.
        if ((SOCK_KEEPALIVE == in_option) && (in_value > 0) && (0 == rc))
        {
            // The kernel counts keep-alive times in whole seconds; ten probes as on other platforms.
            int32_t firstMs = 0;
            int32_t intervalMs = 0;
            Impl::KeepAliveTimes(in_value, firstMs, intervalMs);
            // Rounded up to whole seconds and at least 1, because the kernel refuses 0. For 60
            // seconds this gives 50 and 1. For 5 seconds, 454 ms becomes 1 for both, so the peer
            // is given up after about 11 seconds rather than 5.
            const int idle = std::max(1, (firstMs + 999) / 1000);
            const int interval = std::max(1, (intervalMs + 999) / 1000);
            const int count = 10;
            rc = setsockopt(in_socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
            if (0 == rc)
            {
                rc = setsockopt(in_socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
            }
            if (0 == rc)
            {
                rc = setsockopt(in_socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
            }
        }
        // Kept across the trace, because getSockErr below derives the return value from errno.
        const int32_t code = errno;
        DROVO_TR4CE(4, "skt=%d opt=%s val=%d > %d ", in_socket, row.m_name, in_value, rc);
        errno = code;
        return (0 != rc) ? getSockErr() : 0;
    }

    // Returns the option's value, or a negative code on failure. SOCK_ERRNO differs from the
    // others: reading it clears the socket's pending error, so it can be asked only once for each
    // outcome.
    int32_t sock_getopt(SOCKET in_socket, sock_opt in_option)
    {
        AssertInitialized();
        const uint32_t option = static_cast<uint32_t>(in_option);
        if ((INVALID_SOCKET == in_socket) || (option >= OPTION_COUNT))
        {
            sock_set_errno(EINVAL);
            return -1;
        }
        const OptionRow& row = s_options[option];
        switch (row.m_kind)
        {
        case OPT_UNAVAILABLE:
            DROVO_TR4CE(2, "%s: unimplemented", row.m_name);
            return 0;
        case OPT_NOWAIT:
            // FIONBIO can only set the mode, so there is nothing to ask with here, and the query
            // is refused.
            sock_set_errno(EINVAL);
            return -1;
        case OPT_CLOEXEC:
        {
            const int flags = fcntl(in_socket, F_GETFD);
            return (flags < 0) ? getSockErr() : (0 != (flags & FD_CLOEXEC) ? 1 : 0);
        }
        case OPT_LINGER:
        {
            linger value{};
            socklen_t length = sizeof(value);
            if (0 != getsockopt(in_socket, row.m_level, row.m_option, &value, &length))
            {
                DROVO_TR4CE(1, "LINGER:");
                return getSockErr();
            }
            // Gives the seconds in the form sock_setopt takes them; 0 stands both for lingering
            // switched off and for a linger time of zero.
            return (0 != value.l_onoff) ? value.l_linger : 0;
        }
        case OPT_BYTE:
        case OPT_INT:
        {
            int value = 0;
            socklen_t length = sizeof(value);
            if (0 != getsockopt(in_socket, row.m_level, row.m_option, &value, &length))
            {
                return getSockErr();
            }
            // The kernel may answer with a single byte for options that take one. The returned
            // length tells which form it was, and in that case only that byte of value is used.
            return (1 == length) ? static_cast<unsigned char>(value & 0xFF) : value;
        }
        }
        return 0;
    }

    // Does something only on a corked socket: without TCP_CORK this layer holds nothing back, and
    // the result is 0. If corking again fails, the data has gone out, but the caller gets the
    // error and the socket stays uncorked.
    int32_t sock_flush(SOCKET in_socket)
    {
        AssertInitialized();
        const int32_t corked = sock_getopt(in_socket, SOCK_CORK);
        if (corked < 0)
        {
            return corked;
        }
        if (0 != corked)
        {
            // Uncorking pushes out what the kernel holds back; then cork again.
            const int32_t rc = sock_setopt(in_socket, SOCK_CORK, 0);
            if (0 != rc)
            {
                return rc;
            }
            return sock_setopt(in_socket, SOCK_CORK, 1);
        }
        return 0;
    }

    // The unsigned cast makes a negative number fail the same test as one past the end, so any
    // integer can be passed.
    const char* sock_opt_name(int32_t in_option)
    {
        return (static_cast<uint32_t>(in_option) < OPTION_COUNT) ? s_options[in_option].m_name : "invalid sock_opt";
    }

    // Takes the results of sock_type, -1 for its failure included.
    const char* sock_type_name(int32_t in_type)
    {
        switch (in_type)
        {
        case UDP4:
            return "UDP4";
        case UDP6:
            return "UDP6";
        case TCP4:
            return "TCP4";
        case TCP6:
            return "TCP6";
        case -1:
            return "INVALID";
        default:
            return "UNKNOWN";
        }
    }

    // Combines the socket's type with the family of its local address. A local (AF_UNIX) socket,
    // or a type other than stream and datagram, gives -1 just like a failed query.
    int32_t sock_type(SOCKET in_socket)
    {
        AssertInitialized();
        if (INVALID_SOCKET == in_socket)
        {
            return -1;
        }
        int type = 0;
        socklen_t length = sizeof(type);
        sockaddr_storage address{};
        socklen_t addressLength = sizeof(address);
        if ((0 != getsockopt(in_socket, SOL_SOCKET, SO_TYPE, &type, &length)) ||
            (0 != getsockname(in_socket, reinterpret_cast<sockaddr*>(&address), &addressLength)))
        {
            return -1;
        }
        const bool v4 = AF_INET == address.ss_family;
        const bool v6 = AF_INET6 == address.ss_family;
        if (SOCK_STREAM == type)
        {
            return v4 ? TCP4 : (v6 ? TCP6 : -1);
        }
        if (SOCK_DGRAM == type)
        {
            return v4 ? UDP4 : (v6 ? UDP6 : -1);
        }
        return -1;
    }

    // Gives the socket's own address; every output may be null. out_ip needs room for IPSTR_SIZE
    // characters. The name is looked up only when out_name is given and in_nameSize is above 0,
    // and that lookup may have to wait for a name server.
    int32_t sock_addr(SOCKET in_socket, char* out_ip, int32_t* out_port, char* out_name, int32_t in_nameSize)
    {
        if (in_nameSize < 0)
        {
            TABORT("Assertion failed: %s", "size >= 0");
        }
        AssertInitialized();
        IPSTR localIp;
        char* ip = (nullptr != out_ip) ? out_ip : localIp;
        INxADDR address;
        std::memset(&address, 0, sizeof(address));
        socklen_t length = sizeof(address);
        if (0 != getsockname(in_socket, reinterpret_cast<sockaddr*>(&address), &length))
        {
            return -1;
        }
        // Refused before ininfo, which would read the bytes of any other family as an IPv6 address
        // and abort when the conversion fails.
        if (!IsInternet(address))
        {
            sock_set_errno(EAFNOSUPPORT);
            return -1;
        }
        int32_t port = 0;
        ininfo(address, ip, &port);
        if (nullptr != out_port)
        {
            *out_port = port;
        }
        DROVO_TR4CE(1, "ip=%s port=%d", ip, port);
        errno = 0;
        int32_t result = 0;
        if ((nullptr != out_name) && (in_nameSize > 0))
        {
            out_name[0] = '\0';
            // A wildcard address stands for all interfaces and has no name of its own, so the
            // machine's host name is used for it instead of a reverse lookup.
            if ((0 != std::strcmp(ip, "::")) && (0 != std::strcmp(ip, "0.0.0.0")))
            {
                const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, out_name,
                                           static_cast<socklen_t>(in_nameSize), nullptr, 0, 0);
                if (0 != rc)
                {
                    DROVO_TR4CE(1, "getnameinfo(%s) > %d", ip, rc);
                    // Only the name is missing at this point: the result is -1, but the address
                    // and the port already written remain valid.
                    sock_set_errno(EaiToErrno(rc));
                    result = -1;
                }
            }
            else
            {
                char host[1024];
                if (0 != gethostname(host, sizeof(host) - 1))
                {
                    DROVO_TR4CE(1, "gethostname(%p, %zu) failed:", static_cast<void*>(host), sizeof(host) - 1);
                    return -1;
                }
                // gethostname need not end a name that it had to cut, so the last byte is set
                // here.
                host[sizeof(host) - 1] = '\0';
                DROVO_TR4CE(2, "hostname=\"%s\"", host);
                addrinfo hints{};
                hints.ai_flags = AI_CANONNAME | AI_PASSIVE;
                hints.ai_family = AF_UNSPEC;
                addrinfo* list = GETADDRINFO(host, nullptr, &hints);
                if (nullptr == list)
                {
                    return -1;
                }
                INxADDR first;
                std::memset(&first, 0, sizeof(first));
                std::memcpy(&first, list->ai_addr, std::min<size_t>(list->ai_addrlen, sizeof(first)));
                ininfo(first, ip, nullptr);
                const char* canonical = (nullptr != list->ai_canonname) ? list->ai_canonname : host;
                DROVO_TR4CE(2, "GETADDRINFO: aip=%p %d fam=%d type=%d proto=%d ip=%s name=\"%s\"",
                            static_cast<void*>(list), list->ai_flags, list->ai_family, list->ai_socktype,
                            list->ai_protocol, ip, canonical);
                const size_t nameLength = std::strlen(canonical);
                // A name without room for its terminator is cut rather than refused: with a size
                // of 8, "db1.example" becomes "db1.exa". The result stays 0, and only errno,
                // ENAMETOOLONG, tells that something is missing.
                if (nameLength >= static_cast<size_t>(in_nameSize))
                {
                    std::memcpy(out_name, canonical, static_cast<size_t>(in_nameSize) - 1);
                    out_name[in_nameSize - 1] = '\0';
                    freeaddrinfo(list);
                    // Set after freeaddrinfo, which might change errno.
                    sock_set_errno(ENAMETOOLONG);
                }
                else
                {
                    std::memcpy(out_name, canonical, nameLength + 1);
                    freeaddrinfo(list);
                }
            }
        }
        const int32_t code = errno;
        DROVO_TR4CE(2, "< skt=%d > ip=%s port=%d name=%s > %d ", in_socket, ip, port,
                    ((nullptr != out_name) && (in_nameSize > 0)) ? out_name : "", result);
        errno = code;
        return result;
    }

    // Gives the address of the other end; every output may be null. A socket that is not connected
    // fails with -1 and ENOTCONN.
    int32_t sock_peer(SOCKET in_socket, char* out_ip, int32_t* out_port, char* out_name, int32_t in_nameSize)
    {
        AssertInitialized();
        INxADDR address;
        std::memset(&address, 0, sizeof(address));
        socklen_t length = sizeof(address);
        if (0 != getpeername(in_socket, reinterpret_cast<sockaddr*>(&address), &length))
        {
            return getSockErr();
        }
        if (!IsInternet(address))
        {
            sock_set_errno(EAFNOSUPPORT);
            return -1;
        }
        ininfo(address, out_ip, out_port);
        if ((nullptr != out_name) && (in_nameSize > 0))
        {
            // NI_NAMEREQD makes a peer without a name an error; without it, getnameinfo would
            // return the address as text and pass it off as a name.
            const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, out_name,
                                       static_cast<socklen_t>(in_nameSize), nullptr, 0, NI_NAMEREQD | NI_NOFQDN);
            if (0 != rc)
            {
                // The address and the port have already been written and stay valid; only the name
                // is emptied. A name server that fails for the moment (EAI_AGAIN) becomes EAGAIN
                // and so gives -2, the other lookup failures -1.
                out_name[0] = '\0';
                sock_set_errno(EaiToErrno(rc));
                return getSockErr();
            }
            // NI_NOFQDN shortens only names of the local domain, so the rest is cut at the first
            // dot here: "db1.example.com" becomes "db1".
            char* dot = std::strchr(out_name, '.');
            if (nullptr != dot)
            {
                *dot = '\0';
            }
        }
        return 0;
    }

    // ---- Diagnostics ----------------------------------------------------------------------

    std::string AddrInfoToString(const addrinfo* in_list)
    {
        // Ends the recursion: each entry holds the text of the one after it in its Next field, and
        // the last shows <NULL> there.
        if (nullptr == in_list)
        {
            return "<NULL>";
        }
        static const char s_digits[] = "0123456789ABCDEF";
        std::string hex;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in_list->ai_addr);
        for (socklen_t i = 0; (nullptr != bytes) && (i < in_list->ai_addrlen); ++i)
        {
            hex.push_back(s_digits[bytes[i] & 0x0F]);
            hex.push_back(s_digits[bytes[i] >> 4]);
        }
        const bool hasName = nullptr != in_list->ai_canonname;
        // Built before the loop, so that a second pass over the format does not walk the rest of
        // the list again.
        const std::string next = AddrInfoToString(in_list->ai_next);
        std::vector<char> text(128);
        for (;;)
        {
            // snprintf returns the length the whole text needs even when it was cut, so a second
            // pass is enough: a text of 200 characters does not fit in 128, the buffer grows to
            // 201, and the next pass succeeds.
            const int length = std::snprintf(
                text.data(), text.size(),
                "{ Flags=%d Family=%d SockType=%d Protocol=%d AddrLen=%zu Addr=%s CanonName=%s%s%s Next=%s }",
                in_list->ai_flags, in_list->ai_family, in_list->ai_socktype, in_list->ai_protocol,
                static_cast<size_t>(in_list->ai_addrlen), hex.c_str(), hasName ? "\"" : "",
                hasName ? in_list->ai_canonname : "<NULL>", hasName ? "\"" : "", next.c_str());
            if ((length >= 0) && (static_cast<size_t>(length) < text.size()))
            {
                return std::string(text.data(), static_cast<size_t>(length));
            }
            // The extra byte is for the terminator. A negative result gives no length to go by, so
            // the buffer is doubled instead.
            text.resize((length >= 0) ? static_cast<size_t>(length) + 1 : text.size() * 2);
        }
    }
}
