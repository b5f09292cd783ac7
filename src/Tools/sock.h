// The socket layer of the Tools library: free functions over plain POSIX socket descriptors,
// C strings and integers. Start-up (sock_init / sock_exit, counted and nestable), one error
// convention, host-name resolution into address texts, TCP (listen, accept, connect, the racing
// connect, the loop-back pair), send and receive, readiness waits, socket options, address
// classes, UDP with IPv4 multicast and local named pipes.
//
// Errors: the thread's errno is the layer's one error slot. A function that creates or accepts a
// socket returns it, or -1 with errno set; a function that returns a count or status returns it
// (0 or more) on success and the getSockErr() status on failure: -2 when the error is "would
// block" (EAGAIN), else -1. The layer stores three codes of its own: EINVAL for a bad argument,
// ENOBUFS when host_ips ran out of room and ENAMETOOLONG when sock_addr cut a host name short.
//
// Every function of the connection, transfer, option, UDP, pipe and diagnostic groups first
// makes sure the layer is started: using it before sock_init ends the process (TABORT).
#ifndef DROVO_TOOLS_SOCK_H
#define DROVO_TOOLS_SOCK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/select.h>

struct addrinfo;

namespace Drovo::Support
{
    // A socket descriptor; -1 marks the absence of a socket.
    typedef int32_t SOCKET;
    constexpr SOCKET INVALID_SOCKET = -1;

    // The text of an IPv4 or IPv6 address with its NUL.
    constexpr size_t IPSTR_SIZE = 46;
    typedef char IPSTR[IPSTR_SIZE];

    // An IPv4 or IPv6 socket address (family, port in network order, address).
    union INxADDR
    {
        uint16_t family;
        unsigned char bytes[28];
    };

    // Socket kinds of sock_type; -1 is an invalid socket or any other kind.
    enum sock_type_t : int32_t
    {
        UDP4 = 0,
        UDP6 = 1,
        TCP4 = 2,
        TCP6 = 3
    };

    enum sock_opt : int32_t
    {
        SOCK_KEEPALIVE = 0,          // a positive value is also the seconds after which a silent peer is lost
        SOCK_NODELAY = 1,            // TCP_NODELAY
        SOCK_CORK = 2,               // TCP_CORK
        SOCK_NOWAIT = 3,             // non-blocking mode (set only)
        SOCK_EXCLOSE = 4,            // close on exec
        SOCK_RCVSIZE = 5,            // SO_RCVBUF
        SOCK_SNDSIZE = 6,            // SO_SNDBUF
        SOCK_ERRNO = 7,              // SO_ERROR
        SOCK_LINGER = 8,             // on when positive, the linger time in seconds
        SOCK_QUACK = 9,              // TCP_QUICKACK
        SOCK_REUSEADDR = 10,         // SO_REUSEADDR
        SOCK_IPV6ONLY = 11,          // IPV6_V6ONLY
        SOCK_MUCAST_LOOP = 12,       // IP_MULTICAST_LOOP, 0-255
        SOCK_MUCAST_TTL = 13,        // IP_MULTICAST_TTL, 0-255
        SOCK_LOOPBACK_FAST_PATH = 14 // no such control here: accepted and ignored
    };

    // Start-up; the calls nest. An unbalanced sock_exit ends the process.
    void sock_init();
    void sock_exit();

    // Errors.
    int32_t getSockErr();
    int32_t sock_errno();
    void sock_set_errno(int32_t in_code);
    int32_t sock_fail_close(SOCKET in_socket);
    // Writes the system's message (at most 512 characters; the buffer holds 512) and/or the code.
    void sock_last_error(char* out_text, int32_t* out_code);
    int32_t sock_error_string(int32_t in_code, char* out_errorString);

    // Names and addresses.
    addrinfo* GETADDRINFO(const char* in_node, const char* in_service, const addrinfo* in_hints);
    bool ai2ip(const INxADDR& in_address, IPSTR out_ip);
    void ininfo(const INxADDR& in_address, char* out_ipstr, int32_t* out_port);
    // Writes up to in_maxCount address texts of the host, separated by one space, into out_ips
    // (in_outputSize bytes, NUL included). Returns the number of addresses examined; when one did
    // not fit, errno is ENOBUFS and the text holds those that did.
    int32_t host_ips(const char* in_host, int32_t in_port, char* out_ips, size_t in_outputSize, uint32_t in_maxCount);

    // Connections.
    SOCKET sockit(int32_t in_family, int32_t in_type, int32_t in_protocol);
    SOCKET sock_bind(const char* in_host, int32_t in_port);
    SOCKET sock_accept(SOCKET in_listener);
    SOCKET sock_connect(const char* in_host, int32_t in_port, bool in_nowait);
    // Races a connection to every address of the host; the first that connects within the
    // time-out (seconds, 1 when 0) is returned in blocking mode, every other one is closed.
    SOCKET sock_connects(const char* in_host, int32_t in_port, int32_t in_timeoutSeconds);
    void sock_close(SOCKET in_socket);
    // A connected pair of loop-back TCP sockets: [0] the accepting end, [1] the connecting end.
    int32_t sock_pair(SOCKET* out_pair);

    // Input and output.
    int32_t sock_recv(SOCKET in_socket, void* out_buffer, int32_t in_size);
    int32_t sock_peek(SOCKET in_socket, void* out_buffer, int32_t in_size, bool in_nowait);
    int32_t sock_send(SOCKET in_socket, const void* in_data, int32_t in_size);
    struct sock_chunk
    {
        const void* data;
        int32_t length;
    };
    int32_t sock_sendv(SOCKET in_socket, int32_t in_count, const sock_chunk* in_chunks);
    // Mode 0 readable, 1 writable; wait in seconds (-1 no limit, 0 poll). > 0 ready, 0 time-out, -1 error.
    int32_t sock_ready(SOCKET in_socket, int32_t in_mode, int32_t in_waitSeconds);

    // Options and queries.
    int32_t sock_setopt(SOCKET in_socket, sock_opt in_option, int32_t in_value);
    int32_t sock_getopt(SOCKET in_socket, sock_opt in_option);
    int32_t sock_flush(SOCKET in_socket);
    const char* sock_opt_name(int32_t in_option);
    const char* sock_type_name(int32_t in_type);
    int32_t sock_type(SOCKET in_socket);
    int32_t sock_addr(SOCKET in_socket, char* out_ip, int32_t* out_port, char* out_name, int32_t in_nameSize);
    int32_t sock_peer(SOCKET in_socket, char* out_ip, int32_t* out_port, char* out_name, int32_t in_nameSize);

    // "<NULL>" or the list as "{ Flags=... Next=... }".
    std::string AddrInfoToString(const addrinfo* in_list);

    // Addresses and networks. Kinds: 0 not an address, 1 IPv4, 2 IPv6, 3 IPv4 written as ::ffff:a.b.c.d.
    int32_t inx_parse(const char* in_text, char* out_ipstr);
    bool inx_is_mucast(const char* in_text);
    int32_t inx_is_loopback(const char* in_text);
    bool in_cidr(const char* in_address, const char* in_network);
    // True for a null or empty list, or when the address lies in one of its networks.
    bool in_cidrs(const char* in_address, const char* in_list, const char* in_separators);

    // UDP.
    SOCKET udp_open(int32_t in_type);
    SOCKET udp_bind(const char* in_host, int32_t in_port);
    int32_t udp_recv(SOCKET in_socket, void* out_buffer, int32_t in_size, char* out_ip, int32_t* out_port);
    int32_t udp_send(SOCKET in_socket, const void* in_data, int32_t in_size, const char* in_host, int32_t in_port);

    // Named pipes: local duplex byte streams over Unix-domain sockets. A bare name lives in the
    // user's private pipe folder; a name that starts with '/' is a path.
    struct pipe_handle;
    pipe_handle* pipe_bind(const char* in_name);
    // Waits for a client; 0 once one is connected, -1 with errno on failure.
    int32_t pipe_accept(pipe_handle* io_pipe);
    pipe_handle* pipe_connect(const char* in_name);
    int32_t pipe_avail(pipe_handle* in_pipe);
    int32_t pipe_read(pipe_handle* in_pipe, void* out_buffer, int32_t in_size);
    int32_t pipe_write(pipe_handle* in_pipe, const void* in_data, int32_t in_size);
    // Closes the pipe (a server end also removes its name); null does nothing.
    void pipe_close(pipe_handle* in_pipe);
    // The folder of bare pipe names ("/tmp/drovo-pipes-<uid>/"): created 0700, refused when it is
    // not the user's own private folder.
    std::string pipe_folder();

    // Select sets.
    int32_t get_fds(const fd_set* in_source, SOCKET in_maxSocket, fd_set* out_destination);
    int32_t clr_fds(const fd_set* in_remove, SOCKET in_maxSocket, fd_set* io_set);
    void CheckFDSet(const fd_set* in_toCheck, SOCKET in_maxSocket);

    // One line per socket descriptor from first to last (-1: up to the newest descriptor).
    void sock_dump(FILE* io_stream, SOCKET in_first, SOCKET in_last);
}

namespace Drovo
{
    // An address text, or the invalid value (Data filled with 0xCD).
    class IP
    {
    public:
        Support::IPSTR Data;

        IP();
        // Mask 0 passes 3 (either family).
        explicit IP(const char* in_address, bool in_validate = false, int32_t in_allowedTypes = 0);

        void Set(const char* in_address);
        // Validation throws std::runtime_error; masks: 0 no check, 1 IPv4, 2 IPv6, 3 either.
        static IP FromHostnameOrIP(const char* in_address, bool in_validate, int32_t in_allowedTypes);
        // The inx_parse kind of Data, 0 when Data is not terminated within 46 bytes.
        int32_t GetKind(char* out_ipstr) const;
        // The length with the NUL when one lies within the first 46 bytes, else 0.
        static size_t GetLengthToCopy(const char* in_address);
        bool IsValid() const;
    };
}

#endif
