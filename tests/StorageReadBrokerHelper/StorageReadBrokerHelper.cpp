// A stand-in for the storage read helper that the broker's tests (KHelperBrokerTest) have the
// broker start: it reports how it began on its control socket (descriptor 3), one message of
// NUL-separated records: "pid N", "arg A" for each argument, "cwd C", "fd N TARGET" for each open
// descriptor, "status LINE" for the lines of /proc/self/status that name its identity, signals and
// privileges,
// and "env ENTRY" for each entry of its environment. Then it answers each message with the same
// bytes, and exits 0 once the control socket closes. Built without the sanitizers, whose runtime
// would take signal handlers and descriptors of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <dirent.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace
{
    constexpr int CONTROL = 3;

    void Record(std::string& io_report, const std::string& in_record)
    {
        io_report += in_record;
        io_report += '\0';
    }

    std::string Report(int in_argc, char** in_argv)
    {
        std::string report;
        Record(report, "pid " + std::to_string(::getpid()));
        for (int i = 0; i < in_argc; ++i)
        {
            Record(report, std::string("arg ") + in_argv[i]);
        }
        char folder[PATH_MAX] = {};
        Record(report, std::string("cwd ") + ((nullptr != ::getcwd(folder, sizeof(folder))) ? folder : "?"));
        if (DIR* const listing = ::opendir("/proc/self/fd"))
        {
            const int own = ::dirfd(listing);
            while (const dirent* const entry = ::readdir(listing))
            {
                if (('.' == entry->d_name[0]) || (std::to_string(own) == entry->d_name))
                {
                    continue;
                }
                char target[PATH_MAX] = {};
                const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                const ssize_t size = ::readlink(link.c_str(), target, sizeof(target) - 1);
                Record(report, std::string("fd ") + entry->d_name + " " + ((0 < size) ? target : "?"));
            }
            ::closedir(listing);
        }
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
        {
            for (const char* const field : {"Uid:", "Gid:", "Groups:", "SigBlk:", "SigIgn:", "SigCgt:", "CapPrm:",
                                            "CapBnd:", "NoNewPrivs:", "Seccomp:"})
            {
                if (0 == line.rfind(field, 0))
                {
                    Record(report, "status " + line);
                }
            }
        }
        for (char** entry = environ; (nullptr != entry) && (nullptr != *entry); ++entry)
        {
            Record(report, std::string("env ") + *entry);
        }
        return report;
    }
}

int main(int argc, char** argv)
{
    const std::string report = Report(argc, argv);
    if (::send(CONTROL, report.data(), report.size(), MSG_NOSIGNAL) < 0)
    {
        std::fprintf(stderr, "the broker's test helper could not report: %s\n", std::strerror(errno));
        return 1;
    }
    char message[4096];
    for (;;)
    {
        const ssize_t got = ::recv(CONTROL, message, sizeof(message), 0);
        if (0 == got)
        {
            return 0;
        }
        if (got < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            return 1;
        }
        if (::send(CONTROL, message, static_cast<std::size_t>(got), MSG_NOSIGNAL) < 0)
        {
            return 1;
        }
    }
}
