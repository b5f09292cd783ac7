// The rest of the socket layer: address classes, networks, UDP with multicast, local named pipes
// (Unix-domain stream sockets: duplex, connection-oriented and local only, as the pipes they
// stand for), select sets and a socket dump.
#include "Tools/sock.h"

#include "Tools/sock_impl.h"
#include "Tools/tools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Drovo::Support
{
    using Impl::AssertInitialized;

    namespace
    {
        // The twelve bytes compared are the fixed front of ::ffff:a.b.c.d, ten zeros and two 0xFF.
        // The last four bytes hold the IPv4 address, which Normalize takes out.
        bool IsMappedV4(const in6_addr& in_address)
        {
            static const unsigned char s_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
            return 0 == std::memcmp(in_address.s6_addr, s_prefix, sizeof(s_prefix));
        }

        // ::ffff:a.b.c.d becomes a.b.c.d.
        void Normalize(INxADDR& io_address)
        {
            // The IPv6 form is copied out first because the result is written over the same union.
            // Clearing the union before the shorter IPv4 form goes in keeps IPv6 bytes from
            // staying behind it. The port moves over unchanged, as both forms hold it in network
            // order.
            sockaddr_in6 v6;
            std::memcpy(&v6, &io_address, sizeof(v6));
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = v6.sin6_port;
            std::memcpy(&v4.sin_addr, v6.sin6_addr.s6_addr + 12, 4);
            std::memset(&io_address, 0, sizeof(io_address));
            std::memcpy(&io_address, &v4, sizeof(v4));
        }

        bool ParseV4(const char* in_text, uint32_t& out_address)
        {
            in_addr address{};
            if (1 != inet_pton(AF_INET, in_text, &address))
            {
                return false;
            }
            out_address = ntohl(address.s_addr);
            return true;
        }

        bool IsV6Multicast(const char* in_text)
        {
            in6_addr address{};
            return (1 == inet_pton(AF_INET6, in_text, &address)) && (0xFF == address.s6_addr[0]);
        }

        // The longest entry in_cidr can use: 45 address characters, the slash and a prefix of two
        // digits make 48.
        constexpr size_t MAX_NETWORK_TEXT = 48;
    }

    // ---- Addresses and networks -----------------------------------------------------------

    int32_t inx_parse(const char* in_text, char* out_ipstr)
    {
        AssertInitialized();
        // Emptied before the first return, so a caller that gets kind 0 finds an empty text and
        // not an old one.
        if (nullptr != out_ipstr)
        {
            out_ipstr[0] = '\0';
        }
        if (nullptr == in_text)
        {
            return 0;
        }
        INxADDR address;
        socklen_t length = 0;
        int32_t kind = 0;
        // A numeric address is settled here without the resolver. Other text goes to getaddrinfo,
        // so a host name also gets a kind, and the call may then wait for a name lookup.
        if (Impl::ToSocketAddress(in_text, 0, address, length))
        {
            kind = (AF_INET == address.family) ? 1 : 2;
        }
        else
        {
            addrinfo* list = nullptr;
            if ((0 != getaddrinfo(in_text, nullptr, nullptr, &list)) || (nullptr == list))
            {
                return 0;
            }
            std::memset(&address, 0, sizeof(address));
            // Just the first entry of the list counts, so a host with addresses of both families
            // gets the kind of the one the resolver puts first. The copy is limited to the size of
            // the union and must come before the list is freed.
            std::memcpy(&address, list->ai_addr, std::min<size_t>(list->ai_addrlen, sizeof(address)));
            freeaddrinfo(list);
            kind = (AF_INET == address.family) ? 1 : ((AF_INET6 == address.family) ? 2 : 0);
            if (0 == kind)
            {
                return 0;
            }
        }
        if (2 == kind)
        {
            sockaddr_in6 v6;
            std::memcpy(&v6, &address, sizeof(v6));
            if (IsMappedV4(v6.sin6_addr))
            {
                Normalize(address);
                kind = 3;
            }
        }
        // A true result from ai2ip counts as failure here and ends the process, since the address
        // was already accepted as IPv4 or IPv6.
        if ((nullptr != out_ipstr) && ai2ip(address, out_ipstr))
        {
            TABORT("Assertion failed: %s", "!ai2ip(*xp, out_ipstr)");
        }
        return kind;
    }

    // Works on address text alone and looks up no names, so a host name gives false. The layer
    // need not be started for it.
    bool inx_is_mucast(const char* in_text)
    {
        uint32_t address = 0;
        bool result = false;
        if ((nullptr != in_text) && ParseV4(in_text, address))
        {
            result = 0xE0000000u == (address & 0xF0000000u);
            if (!result && (drovo_trace_verbosity() >= 4))
            {
                // Turned back to network order so that the dump shows the bytes in the order in
                // which the address is written.
                const uint32_t networkOrder = htonl(address);
                drovo_tdump(4, __func__, __FILE__, __LINE__, &networkOrder, 4, "inx");
            }
        }
        else if (nullptr != in_text)
        {
            // IPv6 groups are the ff00::/8 block.
            result = IsV6Multicast(in_text);
        }
        return result;
    }

    int32_t inx_is_loopback(const char* in_text)
    {
        return ((nullptr != in_text) && ((0 == std::strcmp(in_text, "::1")) || (0 == std::strcmp(in_text, "127.0.0.1"))))
                   ? 1
                   : 0;
    }

    bool in_cidr(const char* in_address, const char* in_network)
    {
        AssertInitialized();
        bool result = false;
        // Holds the 45 characters the scan may store and the NUL; the two numbers must change
        // together.
        char network[46] = {0};
        unsigned prefix = 0;
        uint32_t address = 0;
        uint32_t base = 0;
        // A prefix of 0 is the whole IPv4 space and 32 the one address: both are networks.
        if ((nullptr != in_address) && (nullptr != in_network) &&
            (2 == std::sscanf(in_network, "%45[0-9.:]/%u", network, &prefix)) && (prefix <= 32) &&
            ParseV4(in_address, address) && ParseV4(network, base))
        {
            const uint32_t mask = (0 == prefix) ? 0u : (0xFFFFFFFFu << (32 - prefix));
            result = (address & mask) == (base & mask);
        }
        DROVO_TR4CE(3, "%s %s: %u", (nullptr != in_address) ? in_address : "<NULL>",
                    (nullptr != in_network) ? in_network : "<NULL>", result ? 1u : 0u);
        return result;
    }

    // A missing list means no restriction, while a list that has entries but no match refuses the
    // address. An entry that can't be read as an IPv4 network matches nothing and does not stop
    // the search.
    bool in_cidrs(const char* in_address, const char* in_list, const char* in_separators)
    {
        AssertInitialized();
        if ((nullptr == in_list) || ('\0' == in_list[0]))
        {
            return true;
        }
        std::vector<std::string> networks;
        split(in_list, networks, (nullptr != in_separators) ? in_separators : "");
        for (const std::string& network : networks)
        {
            if (network.size() > MAX_NETWORK_TEXT)
            {
                // No network is written that long: such an entry matches nothing.
                DROVO_TR4CE(3, "%s %s: %u", in_address, network.c_str(), 0u);
                continue;
            }
            const bool match = in_cidr(in_address, network.c_str());
            if (match)
            {
                return true;
            }
        }
        DROVO_TR4CE(1, "%s not in %s", (nullptr != in_address) ? in_address : "<NULL>", in_list);
        return false;
    }

    // ---- UDP ------------------------------------------------------------------------------

    SOCKET udp_open(int32_t in_type)
    {
        AssertInitialized();
        // Another kind is treated as a programming error and ends the process; it is not reported
        // through errno.
        if ((UDP4 != in_type) && (UDP6 != in_type))
        {
            TABORT("Assertion failed: %s", "type == UDP4 || type == UDP6");
        }
        return sockit((UDP4 == in_type) ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    }

    // The host must resolve to exactly one address, whose family decides between a UDP4 and a UDP6
    // socket. A group address is also joined, so the socket can receive what is sent to the group.
    // Once the socket exists, each failure leaves through sock_fail_close so that the descriptor
    // is not leaked.
    SOCKET udp_bind(const char* in_host, int32_t in_port)
    {
        AssertInitialized();
        IPSTR ip;
        INxADDR address;
        socklen_t length = 0;
        if (!Impl::OneAddress(in_host, in_port, ip) || !Impl::ToSocketAddress(ip, in_port, address, length))
        {
            return INVALID_SOCKET;
        }
        const SOCKET fd = udp_open((AF_INET == address.family) ? UDP4 : UDP6);
        if (INVALID_SOCKET == fd)
        {
            return INVALID_SOCKET;
        }
        // Address reuse is looked at when the socket is bound, so the option has to be set before
        // bind.
        if ((0 != sock_setopt(fd, SOCK_REUSEADDR, 1)) ||
            (0 != bind(fd, reinterpret_cast<const sockaddr*>(&address), length)))
        {
            return sock_fail_close(fd);
        }
        // Binding to a group address does not subscribe to the group; the membership has to be
        // requested separately.
        if (inx_is_mucast(ip))
        {
            if (AF_INET == address.family)
            {
                ip_mreq request{};
                inet_pton(AF_INET, ip, &request.imr_multiaddr);
                // No particular interface is named, so the system chooses the one on which the
                // group is joined.
                request.imr_interface.s_addr = htonl(INADDR_ANY);
                if (0 != setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)))
                {
                    DROVO_TR4CE(1, "setsockopt(usock, IPPROTO_IP, IP_ADD_MEMBERSHIP) failed :");
                    return sock_fail_close(fd);
                }
                // These two affect what this socket sends to a group: members on the same host get
                // a copy too, and a datagram is dropped after 15 hops.
                if ((0 != sock_setopt(fd, SOCK_MUCAST_LOOP, 1)) || (0 != sock_setopt(fd, SOCK_MUCAST_TTL, 15)))
                {
                    return sock_fail_close(fd);
                }
            }
            else
            {
                // The IPv6 group is joined on the default interface, with the IPv6 forms of the
                // loop-back and hop-limit options.
                ipv6_mreq request{};
                inet_pton(AF_INET6, ip, &request.ipv6mr_multiaddr);
                request.ipv6mr_interface = 0;
                const int loop = 1;
                const int hops = 15;
                if ((0 != setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request))) ||
                    (0 != setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop))) ||
                    (0 != setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops))))
                {
                    DROVO_TR4CE(1, "setsockopt(usock, IPPROTO_IPV6, IPV6_JOIN_GROUP) failed :");
                    return sock_fail_close(fd);
                }
            }
        }
        DROVO_TR4CE(2, "%s %d -> %d:", in_host, in_port, fd);
        return fd;
    }

    // Takes one datagram per call. If it is longer than in_size, the rest is lost, and the next
    // call returns the next datagram. A result of 0 is an empty datagram or a size of 0, not an
    // end of stream. out_ip may be null in the traces here, but out_port is required.
    int32_t udp_recv(SOCKET in_socket, void* out_buffer, int32_t in_size, char* out_ip, int32_t* out_port)
    {
        AssertInitialized();
        if (nullptr == out_port)
        {
            TABORT("Assertion failed: %s", "out_port");
        }
        INxADDR sender;
        std::memset(&sender, 0, sizeof(sender));
        ssize_t rc = 0;
        do
        {
            // recvfrom overwrites the length with the sender's actual size, so it is set again for
            // each try.
            socklen_t length = sizeof(sender);
            // A negative size counts as 0; cast directly to size_t it would become a huge length.
            rc = recvfrom(in_socket, out_buffer, static_cast<size_t>(std::max(in_size, 0)), 0,
                          reinterpret_cast<sockaddr*>(&sender), &length);
        } while ((rc < 0) && (EINTR == errno));
        DROVO_TR4CE(2, "< skt=%d size=%d > %d ", in_socket, in_size, static_cast<int>(rc));
        if (rc < 0)
        {
            return getSockErr();
        }
        ininfo(sender, out_ip, out_port);
        DROVO_TR4CE(2, "ip=%s port=%d", (nullptr != out_ip) ? out_ip : "", *out_port);
        drovo_tdump(3, __func__, __FILE__, __LINE__, out_buffer, static_cast<int32_t>(rc), "buf");
        return static_cast<int32_t>(rc);
    }

    // The host is resolved again on every call, so a name may cost a lookup per datagram, while an
    // address text avoids depending on one. As in udp_bind, exactly one address must be found.
    int32_t udp_send(SOCKET in_socket, const void* in_data, int32_t in_size, const char* in_host, int32_t in_port)
    {
        AssertInitialized();
        IPSTR ip;
        INxADDR address;
        socklen_t length = 0;
        if (!Impl::OneAddress(in_host, in_port, ip) || !Impl::ToSocketAddress(ip, in_port, address, length))
        {
            return -1;
        }
        ssize_t rc = 0;
        do
        {
            rc = sendto(in_socket, in_data, static_cast<size_t>(std::max(in_size, 0)), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
        } while ((rc < 0) && (EINTR == errno));
        // getSockErr reads errno to tell "would block" (-2) from other errors (-1), so the value
        // from sendto is kept across the trace.
        const int32_t code = errno;
        DROVO_TR4CE(2, "skt=%d to=%s:%d size=%d > %d ", in_socket, ip, in_port, in_size, static_cast<int>(rc));
        errno = code;
        return (rc < 0) ? getSockErr() : static_cast<int32_t>(rc);
    }

    // ---- Named pipes ----------------------------------------------------------------------

    struct pipe_handle
    {
        // Set in a server end only, and kept for the life of the handle so that pipe_accept can be
        // called again.
        int m_listener = -1;
        // The descriptor that carries the data. A client end has it from the start; a server end
        // has -1 here until pipe_accept succeeds.
        int m_connection = -1;
        std::string m_path; // the server end removes its name when closed
    };

    // The user id in the name gives each user a separate folder. A folder that already exists is
    // no error at mkdir, but it must then pass the same checks as a new one. An empty result means
    // failure, with errno set.
    std::string pipe_folder()
    {
        const std::string folder = "/tmp/drovo-pipes-" + std::to_string(geteuid()) + "/";
        if ((0 != mkdir(folder.c_str(), 0700)) && (EEXIST != errno))
        {
            return std::string();
        }
        // Another user must not be able to own, read or plant names in the folder.
        struct stat facts{};
        // lstat looks at the name itself, so a symbolic link is refused even if it leads to a good
        // folder. Any permission for group or others refuses it as well: mode 0750 leaves 050
        // after the mask.
        if ((0 != lstat(folder.c_str(), &facts)) || !S_ISDIR(facts.st_mode) || (facts.st_uid != geteuid()) ||
            (0 != (facts.st_mode & 077)))
        {
            errno = EPERM;
            return std::string();
        }
        return folder;
    }

    namespace
    {
        bool PipeAddress(const char* in_name, sockaddr_un& out_address, std::string& out_path)
        {
            if ((nullptr == in_name) || ('\0' == in_name[0]))
            {
                errno = EINVAL;
                return false;
            }
            if ('/' == in_name[0])
            {
                out_path = in_name;
            }
            else
            {
                const std::string folder = pipe_folder();
                if (folder.empty())
                {
                    return false;
                }
                out_path = folder + in_name;
            }
            std::memset(&out_address, 0, sizeof(out_address));
            out_address.sun_family = AF_UNIX;
            // The terminating NUL must fit too. On Linux sun_path has 108 bytes, so a path may
            // have 107 characters; with the folder "/tmp/drovo-pipes-1000/" taking 22, a bare name
            // may have 85.
            if (out_path.size() >= sizeof(out_address.sun_path))
            {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(out_address.sun_path, out_path.c_str(), out_path.size() + 1);
            return true;
        }
    }

    namespace
    {
        // The server end binds and listens on the name; the client end connects to it.
        pipe_handle* OpenPipe(const char* in_name, bool in_isServer)
        {
            AssertInitialized();
            sockaddr_un address;
            std::string path;
            if (!PipeAddress(in_name, address, path))
            {
                return nullptr;
            }
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
            {
                return nullptr;
            }
            const sockaddr* target = reinterpret_cast<const sockaddr*>(&address);
            int rc = 0;
            if (in_isServer)
            {
                // The order matters. The name exists only after bind, so chmod can't come earlier,
                // and no client can connect before listen, so access is already narrowed to the
                // owner by then. A name that already exists makes bind fail.
                rc = ((0 != bind(fd, target, sizeof(address))) || (0 != chmod(path.c_str(), 0600)) ||
                      (0 != listen(fd, SOMAXCONN)))
                         ? -1
                         : 0;
            }
            else
            {
                do
                {
                    rc = connect(fd, target, sizeof(address));
                } while ((0 != rc) && (EINTR == errno));
            }
            if (0 != rc)
            {
                // close may change errno, so the code that explains the failure is put back after
                // it.
                const int32_t code = errno;
                close(fd);
                errno = code;
                return nullptr;
            }
            // Created only after every system call has succeeded, so the failure paths above have
            // just a descriptor to give back. From here the handle owns the descriptor, and the
            // caller ends both with pipe_close.
            pipe_handle* handle = new pipe_handle();
            (in_isServer ? handle->m_listener : handle->m_connection) = fd;
            if (in_isServer)
            {
                handle->m_path = path;
            }
            DROVO_TR4CE(1, "path:%s -> handle:%p", path.c_str(), static_cast<void*>(handle));
            return handle;
        }

        // One read or write on the pipe's connection; -1 with errno on failure.
        template <typename Transfer>
        int32_t PipeTransfer(pipe_handle* in_pipe, int32_t in_size, Transfer in_transfer)
        {
            AssertInitialized();
            // A server end that has not yet accepted a client gives ENOTCONN, while a null handle
            // or a negative size gives EINVAL.
            if ((nullptr == in_pipe) || (in_pipe->m_connection < 0) || (in_size < 0))
            {
                sock_set_errno(((nullptr == in_pipe) || (in_size < 0)) ? EINVAL : ENOTCONN);
                return -1;
            }
            ssize_t rc = 0;
            do
            {
                // A single transfer, repeated only when a signal interrupted it. It may move fewer
                // bytes than asked, so a caller that needs them all has to loop on the count.
                rc = in_transfer(in_pipe->m_connection, static_cast<size_t>(in_size));
            } while ((rc < 0) && (EINTR == errno));
            return (rc < 0) ? -1 : static_cast<int32_t>(rc);
        }
    }

    pipe_handle* pipe_bind(const char* in_name)
    {
        return OpenPipe(in_name, true);
    }

    int32_t pipe_accept(pipe_handle* io_pipe)
    {
        AssertInitialized();
        if ((nullptr == io_pipe) || (io_pipe->m_listener < 0))
        {
            sock_set_errno(EINVAL);
            return -1;
        }
        int fd = -1;
        do
        {
            fd = accept4(io_pipe->m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        } while ((fd < 0) && (EINTR == errno));
        // A failed wait leaves the present client connected, because its descriptor is closed only
        // after a new one has arrived.
        if (fd < 0)
        {
            return -1;
        }
        // The pipe serves one client at a time: a new client replaces the one before.
        if (io_pipe->m_connection >= 0)
        {
            close(io_pipe->m_connection);
        }
        io_pipe->m_connection = fd;
        return 0;
    }

    pipe_handle* pipe_connect(const char* in_name)
    {
        return OpenPipe(in_name, false);
    }

    // Tells how many bytes can be read now without waiting. A result of 0 does not show whether
    // the other end is still there; a pipe_read with a size above 0 that returns 0 does. Unlike
    // the transfers, a null handle gives ENOTCONN here.
    int32_t pipe_avail(pipe_handle* in_pipe)
    {
        AssertInitialized();
        if ((nullptr == in_pipe) || (in_pipe->m_connection < 0))
        {
            sock_set_errno(ENOTCONN);
            return -1;
        }
        int waiting = 0;
        if (0 != ioctl(in_pipe->m_connection, FIONREAD, &waiting))
        {
            return -1;
        }
        return waiting;
    }

    int32_t pipe_read(pipe_handle* in_pipe, void* out_buffer, int32_t in_size)
    {
        return PipeTransfer(in_pipe, in_size,
                            [out_buffer](int in_fd, size_t in_count) { return read(in_fd, out_buffer, in_count); });
    }

    int32_t pipe_write(pipe_handle* in_pipe, const void* in_data, int32_t in_size)
    {
        // A reader that has gone gives an error, not SIGPIPE.
        return PipeTransfer(in_pipe, in_size, [in_data](int in_fd, size_t in_count) {
            return send(in_fd, in_data, in_count, MSG_NOSIGNAL);
        });
    }

    void pipe_close(pipe_handle* in_pipe)
    {
        if (nullptr == in_pipe)
        {
            return;
        }
        // Taken before the closing calls and restored at the end, so that clean-up after a failure
        // does not replace the error the caller is about to read.
        const SavedErrorState saved;
        if (in_pipe->m_connection >= 0)
        {
            close(in_pipe->m_connection);
        }
        // Only a server end has a listener, so a client that closes never removes the server's
        // name. The handle is deleted below and must not be used again.
        if (in_pipe->m_listener >= 0)
        {
            close(in_pipe->m_listener);
            unlink(in_pipe->m_path.c_str());
        }
        delete in_pipe;
        saved.Restore();
    }

    // ---- Select sets ----------------------------------------------------------------------

    void CheckFDSet(const fd_set* in_toCheck, SOCKET in_maxSocket)
    {
        if (INVALID_SOCKET == in_maxSocket)
        {
            TABORT("Assertion failed: %s", "INVALID_SOCKET != MaxSocket");
        }
        // Checked before the loop, because FD_ISSET is defined only for descriptors from 0 to
        // FD_SETSIZE - 1.
        if ((in_maxSocket < 0) || (in_maxSocket >= FD_SETSIZE))
        {
            TABORT("Assertion failed: %s", "MaxSocket < FD_SETSIZE");
        }
        // Looks for members above the stated maximum, which select would ignore. With a maximum of
        // 5, any member from 6 upwards ends the process.
        for (SOCKET fd = in_maxSocket + 1; fd < FD_SETSIZE; ++fd)
        {
            if (FD_ISSET(fd, in_toCheck))
            {
                TABORT("Assertion failed: %s", "in_toCheck member <= MaxSocket");
            }
        }
    }

    int32_t get_fds(const fd_set* in_source, SOCKET in_maxSocket, fd_set* out_destination)
    {
        if (nullptr == in_source)
        {
            TABORT("Assertion failed: %s", "fds");
        }
        if (nullptr == out_destination)
        {
            TABORT("Assertion failed: %s", "fdv");
        }
        CheckFDSet(in_source, in_maxSocket);
        // The whole set is copied, whatever the maximum. The result is the number of members, not
        // the highest one: the set {3, 5} with maximum 5 gives 2.
        std::memcpy(out_destination, in_source, sizeof(fd_set));
        int32_t count = 0;
        for (SOCKET fd = 0; fd <= in_maxSocket; ++fd)
        {
            count += FD_ISSET(fd, in_source) ? 1 : 0;
        }
        return count;
    }

    int32_t clr_fds(const fd_set* in_remove, SOCKET in_maxSocket, fd_set* io_set)
    {
        if (nullptr == in_remove)
        {
            TABORT("Assertion failed: %s", "src");
        }
        if (nullptr == io_set)
        {
            TABORT("Assertion failed: %s", "dst");
        }
        CheckFDSet(in_remove, in_maxSocket);
        int32_t count = 0;
        // Runs over the full range because in_maxSocket describes in_remove only, and io_set may
        // have higher members. Removing {5} with maximum 5 from {3, 5, 9} leaves {3, 9} and
        // returns 2, the number that remain.
        for (SOCKET fd = 0; fd < FD_SETSIZE; ++fd)
        {
            if (FD_ISSET(fd, io_set))
            {
                if ((fd <= in_maxSocket) && FD_ISSET(fd, in_remove))
                {
                    FD_CLR(fd, io_set);
                }
                else
                {
                    ++count;
                }
            }
        }
        return count;
    }

    // ---- Diagnostics ----------------------------------------------------------------------

    void sock_dump(FILE* io_stream, SOCKET in_first, SOCKET in_last)
    {
        AssertInitialized();
        FILE* stream = (nullptr != io_stream) ? io_stream : stderr;
        SOCKET last = in_last;
        if (INVALID_SOCKET == last)
        {
            // A new descriptor gets the lowest free number, so a short-lived socket shows how far
            // the unbroken run of open descriptors reaches. With 0 to 6 open, the probe is 7 and
            // the dump ends there.
            const SOCKET probe = udp_open(UDP4);
            if (INVALID_SOCKET == probe)
            {
                std::fputs("sock_dump(): Failed to create socket\n", stream);
                return;
            }
            last = probe;
            sock_close(probe);
        }
        // Descriptors are numbered one by one here.
        for (SOCKET fd = std::max(in_first, 0); fd <= last; ++fd)
        {
            IPSTR ip = "?";
            int32_t port = 0;
            char name[256] = "?";
            // A descriptor that is closed or is not a socket fails here but still gets its line,
            // with question marks in place of what could not be found.
            if (0 != sock_addr(fd, ip, &port, name, sizeof(name)))
            {
                if ('\0' == ip[0])
                {
                    std::strcpy(ip, "?");
                }
                std::strcpy(name, "?");
            }
            std::fprintf(stream, "%3u: ", static_cast<unsigned>(fd));
            std::fprintf(stream, "%s:%d %s >", ip, port, ('\0' != name[0]) ? name : "?");
            IPSTR peerIp = "?";
            int32_t peerPort = 0;
            char peerName[256] = "?";
            // Failure is normal for a socket without a peer, such as a listener, and does not stop
            // the dump.
            if (0 != sock_peer(fd, peerIp, &peerPort, peerName, sizeof(peerName)))
            {
                std::strcpy(peerName, "?");
            }
            std::fprintf(stream, "> %s:%d %s\n", peerIp, peerPort, ('\0' != peerName[0]) ? peerName : "?");
        }
    }
}

namespace Drovo
{
    using Support::inx_parse;

    namespace
    {
        // Fills all 46 bytes and leaves no NUL, which is how GetLengthToCopy and IsValid recognise
        // the invalid value. Such Data must not be handed to code that expects a C string.
        void FillInvalid(Support::IPSTR out_data)
        {
            std::memset(out_data, 0xCD, Support::IPSTR_SIZE);
        }
    }

    IP::IP()
    {
        FillInvalid(Data);
    }

    IP::IP(const char* in_address, bool in_validate, int32_t in_allowedTypes)
    {
        *this = FromHostnameOrIP(in_address, in_validate, (0 == in_allowedTypes) ? 3 : in_allowedTypes);
    }

    size_t IP::GetLengthToCopy(const char* in_address)
    {
        if (nullptr == in_address)
        {
            return 0;
        }
        const size_t length = strnlen(in_address, Support::IPSTR_SIZE);
        return (length < Support::IPSTR_SIZE) ? length + 1 : 0;
    }

    void IP::Set(const char* in_address)
    {
        // Setting the object from its own Data changes nothing, and memcpy must not be given
        // overlapping ranges.
        if (in_address == Data)
        {
            return;
        }
        const size_t length = GetLengthToCopy(in_address);
        if (0 == length)
        {
            DROVO_TR4CE(3, "Special case, source address isn't null-terminated or too long.");
            FillInvalid(Data);
            return;
        }
        // Only the text and its NUL are copied; the bytes behind keep their former values. Compare
        // two addresses as strings, not over the whole array.
        std::memcpy(Data, in_address, length);
    }

    bool IP::IsValid() const
    {
        return 0 != GetLengthToCopy(Data);
    }

    IP IP::FromHostnameOrIP(const char* in_address, bool in_validate, int32_t in_allowedTypes)
    {
        if ((in_allowedTypes < 0) || (in_allowedTypes > 3))
        {
            TABORT("Invalid in_allowedTypes=%d!", in_allowedTypes);
        }
        IP result;
        // The text is stored as given, so a host name stays a host name. Without validation, text
        // that is null or too long gives an invalid object and no exception.
        result.Set(in_address);
        if (in_validate)
        {
            if (0 == GetLengthToCopy(in_address))
            {
                throw std::runtime_error("Invalid address! Either not null terminated, or too long.");
            }
            if (((1 == in_allowedTypes) || (2 == in_allowedTypes)) && (inx_parse(in_address, nullptr) != in_allowedTypes))
            {
                throw std::runtime_error("Invalid address for expected type!");
            }
        }
        return result;
    }

    int32_t IP::GetKind(char* out_ipstr) const
    {
        // inx_parse reads Data as a C string, so the invalid value, which has no NUL, has to be
        // turned away first. In that case out_ipstr is left untouched.
        if (0 == GetLengthToCopy(Data))
        {
            return 0;
        }
        return inx_parse(Data, out_ipstr);
    }
}
