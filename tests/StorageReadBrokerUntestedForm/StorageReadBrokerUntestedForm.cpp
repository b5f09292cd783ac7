// The broker built as on a processor whose form of it has not run in the tests (every one but
// x86_64): the driver builds there (KBrokerProgram.h), and asked to start a broker it starts none,
// says why, and lets go of the broker's socket, so that the children of that fork, which find the
// socket's other end closed and the parent's note on it, read large results over REST pages with one
// WARNING. Exit status 0 when so, else 1 with what went otherwise on standard error.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerProgram.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#if DROVO_BROKER_FORM_TESTED
#error "this check is built as on a processor without a tested form of the broker"
#endif

int main()
{
    using namespace Drovo::Kevra::HighThroughputAPI::StorageRead;
    int pair[2] = {-1, -1};
    if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair))
    {
        std::fprintf(stderr, "socketpair: %s\n", std::strerror(errno));
        return 1;
    }
    HelperBroker broker;
    std::string why;
    const bool started = StartHelperBroker(pair[1], "/no/helper", "/no/module.so", broker, &why);
    const bool closed = (::fcntl(pair[1], F_GETFD) < 0) && (EBADF == errno);
    char byte = 0;
    const ssize_t got = ::recv(pair[0], &byte, 1, MSG_DONTWAIT);
    const std::string expected = "this processor has no tested form of it";
    if (started || (broker.m_pid != -1) || (expected != why) || !closed || (0 != got))
    {
        std::fprintf(stderr, "started=%d pid=%d why=\"%s\" socket closed=%d peer read=%zd\n", started ? 1 : 0,
                     static_cast<int>(broker.m_pid), why.c_str(), closed ? 1 : 0, got);
        return 1;
    }
    return 0;
}
