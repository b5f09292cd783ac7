// An application that reads a large result at a process or thread limit, for
// StorageReadLimitEndToEndTest: a program of its own, so that the limit is its alone and its gRPC
// starts (or not) at that limit, while the emulator answers from the test's process.
//
// Usage: corvalyn_storage_limit_child <connection string> <no-threads|nproc|pids>
//            <in-process|rest|child|application-fork|after-execute|child-after-execute> [room]
//   no-threads: no thread can start (a seccomp filter refuses every new thread with EAGAIN, as a
//               process limit does; any account).
//   nproc:      RLIMIT_NPROC a few processes above the count, in a user namespace of the program's
//               own, where the kernel counts only the namespace's processes against it (an ordinary
//               account; root's processes are not held to it).
//   pids:       the pids.max of a cgroup the test made (DROVO_TEST_PIDS_CGROUP, its folder), which the
//               program joins first: every task of the cgroup (the program, its broker, a child and
//               its helper) counts against it, whatever its account. in-process, rest and child only.
//   in-process: the program reads the large result at the limit (its first read: gRPC starts there).
//   after-execute: the program executes the large result without a limit (the storage read API's
//               road is chosen, its client started ahead), then sets its limit a few tasks above its
//               count before the first fetch: the application took the room meanwhile. Its close and
//               its exit must end all the same.
//   child-after-execute: the same in a forked child of the program, after the program's own read
//               (its gRPC runs: the child's helper serves the child, held to the limit with it); the
//               child ends by exit(), as an application's child does.
//   rest:       the same over REST pages only (an activation threshold no result reaches).
//   child:      the program reads the large result first, without a limit (its gRPC starts); then a
//               forked child reads it at the limit, the broker (made after that fork) and so the
//               child's helper held to the same limit.
//   application-fork (nproc only): the program reads the large result first, without a limit (its
//               gRPC starts, no broker: it has not forked); then it sets its RLIMIT_NPROC so that
//               exactly one more process fits and forks itself, as an application does: the fork
//               must succeed. The child, given room for a few threads of its own, reads the large
//               result (no broker could be made for its helper); the program reaps it
//               and reads on at its limit. First reported: "processes before=<n> after-read=<n>
//               after-reap=<n>", the processes of the program's user namespace at each step, then
//               the child's read as "child processes=<n, the child's first look> read ...", then
//               the program's.
// A fourth argument, with nproc or pids and in-process, child or an after-execute row, sets the room above
// the count instead of the row's own (a sweep of limits near the storage read API's needs).
// Standard output: "read rows=<n> state=<SQLSTATE or none> seconds=<s> closed=<s> message=<first
// diagnostic>" (the seconds from the execute to the read's end, the close included; from the start where
// the connect failed; closed: the statement's and the connection's close alone), or
// "reader hung", "reader killed by signal <n>", "the application's fork failed: <error>". Exit
// status: 0 when it reported; 3 when the limit cannot be made for this account or this kernel (the
// reason on standard output); 2 when the run could not be set up. The after-execute rows then say
// "exit from=<CLOCK_MONOTONIC ns>" as the process (or the child) begins its exit, and the child row
// "child exited seconds=<s>", from the child's exit to its end as its parent saw it: whoever runs the
// program times its exit from the same clock.
#include "TestSupport/ChildProcess.h"
#include "TestSupport/PidsCgroup.h"
#include "TestSupport/ProcessTable.h"
#include "TestSupport/ThreadRefusal.h"
#include "TestSupport/UserNamespaceMap.h"

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
    const std::string LARGE = "SELECT * FROM `demo-project.bench.rows_1000`";
    // Pages of 100 rows: 1000 rows are a large result.
    constexpr const char* STORAGE_SETTINGS = "RowsFetchedPerBlock=100;";
    constexpr const char* REST_SETTINGS = "RowsFetchedPerBlock=100;HTAPI_ActivationThreshold=1000000;";
    // Processes and threads above the count: room for the REST road's one thread, not for the
    // storage read API's; the program alone counts, so the room is exact.
    constexpr rlim_t ROOM = 1;
    // The same for a child, beside its parent's threads, whose count gRPC changes as it runs: room
    // for the child's REST road whatever the parent's gRPC does meanwhile, far below the storage
    // read API's.
    constexpr rlim_t CHILD_ROOM = 4;
    // Only detects a reader that hangs.
    constexpr std::chrono::seconds READER_BOUND(120);
    // The same for a child whose close or exit may hang (the after-execute rows): well past its
    // Timeout, within the bound its test gives the program.
    constexpr std::chrono::seconds CLOSING_READER_BOUND(40);

    // The program's RLIMIT_NPROC before any row set it.
    rlimit s_unlimited{};
    // The folder of the cgroup the program joined (the pids limit).
    std::string s_cgroup;

    [[noreturn]] void Fail(const std::string& in_what)
    {
        std::printf("storage limit child: %s\n", in_what.c_str());
        std::fflush(stdout);
        std::_Exit(2);
    }

    [[noreturn]] void CannotBeMade(const std::string& in_why)
    {
        std::printf("%s\n", in_why.c_str());
        std::fflush(stdout);
        std::_Exit(3);
    }

    SQLCHAR* Text(const std::string& in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str()));
    }

    std::string FirstDiagnostic(SQLSMALLINT in_type, SQLHANDLE in_handle, std::string& out_state)
    {
        SQLCHAR state[6] = {};
        SQLCHAR message[2048] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length)))
        {
            out_state = "none";
            return std::string();
        }
        out_state = reinterpret_cast<char*>(state);
        return reinterpret_cast<char*>(message);
    }

    // Reads the large result whole on a new connection: the report line. in_beforeFetch runs between
    // the execute and the first fetch.
    std::string Read(const std::string& in_connection, const std::function<void()>& in_beforeFetch = {})
    {
        auto start = std::chrono::steady_clock::now();
        auto closing = start;
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        std::string state = "none";
        std::string message;
        long long rows = 0;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Text(in_connection), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT)))
        {
            message = "SQLDriverConnect: " + FirstDiagnostic(SQL_HANDLE_DBC, dbc, state);
        }
        else
        {
            // The seconds are the large result's, which its Timeout bounds: not the driver's load
            // and the connect before it, which a loaded machine under the sanitizers stretches.
            start = std::chrono::steady_clock::now();
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            SQLRETURN done = SQLExecDirect(stmt, Text(LARGE), SQL_NTS);
            if (SQL_SUCCEEDED(done) && in_beforeFetch)
            {
                in_beforeFetch();
            }
            while (SQL_SUCCEEDED(done) && SQL_SUCCEEDED(done = SQLFetch(stmt)))
            {
                ++rows;
            }
            if (SQL_NO_DATA != done)
            {
                message = FirstDiagnostic(SQL_HANDLE_STMT, stmt, state);
            }
            closing = std::chrono::steady_clock::now();
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        const double closed = std::chrono::duration<double>(end - closing).count();
        char line[160];
        std::snprintf(line, sizeof(line), "read rows=%lld state=%s seconds=%.1f closed=%.1f message=", rows,
                      state.c_str(), seconds, closed);
        return line + message;
    }

    // Every new thread refused with EAGAIN, as a process limit refuses it (any account).
    void RefuseEveryThread()
    {
        if (!DrovoTest::RefuseNewThreadsOfThisThread())
        {
            CannotBeMade(std::string("no seccomp filter can be set here: ") + std::strerror(errno));
        }
    }

    void* Nothing(void*)
    {
        return nullptr;
    }

    // Whether one more thread can start now.
    bool ThreadStarts()
    {
        pthread_t thread;
        if (0 != pthread_create(&thread, nullptr, &Nothing, nullptr))
        {
            return false;
        }
        pthread_join(thread, nullptr);
        return true;
    }

    // The soft RLIMIT_NPROC of in_process (0: this one) set to in_limit; its hard limit stays.
    void HoldTo(pid_t in_process, rlim_t in_limit)
    {
        rlimit limit{};
        if (0 != prlimit(in_process, RLIMIT_NPROC, nullptr, &limit))
        {
            Fail(std::string("prlimit: ") + std::strerror(errno));
        }
        limit.rlim_cur = std::min(in_limit, limit.rlim_max);
        if (0 != prlimit(in_process, RLIMIT_NPROC, &limit, nullptr))
        {
            Fail(std::string("prlimit: ") + std::strerror(errno));
        }
    }

    // The cgroup's pids.max set to the tasks it counts now and in_room more.
    void HoldCgroupTo(rlim_t in_room)
    {
        const long current = DrovoTest::PidsCurrent(s_cgroup);
        std::string why;
        if ((current < 0) || !DrovoTest::HoldPids(s_cgroup, current + static_cast<long>(in_room), why))
        {
            Fail("the pids limit could not be set: " + why);
        }
    }

    // Joins the cgroup the test made for the pids limit (this process is single-threaded yet).
    void JoinTheTestsCgroup()
    {
        const char* const folder = std::getenv("DROVO_TEST_PIDS_CGROUP");
        std::string why;
        if ((nullptr == folder) || ('\0' == *folder) || !DrovoTest::JoinPidsCgroup(folder, why))
        {
            Fail("the pids limit's cgroup could not be joined: " + why);
        }
        s_cgroup = folder;
    }

    // Makes this process (single-threaded yet) the first of a user namespace of its own, in which
    // the kernel counts only the namespace's processes against RLIMIT_NPROC (Linux 5.14 on), and
    // checks that it does.
    void CountOnlyOwnProcesses()
    {
        if (0 == getuid())
        {
            CannotBeMade("root's processes are not held to RLIMIT_NPROC (the pids limit of a cgroup holds them)");
        }
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (0 != unshare(CLONE_NEWUSER))
        {
            CannotBeMade(std::string("this account cannot make a user namespace: ") + std::strerror(errno));
        }
        if (!DrovoTest::MapOwnIds(uid, gid))
        {
            CannotBeMade("the user namespace's ids could not be mapped");
        }
        rlimit before{};
        getrlimit(RLIMIT_NPROC, &before);
        // One process counted (this one): a limit of two lets one thread start.
        HoldTo(0, 2);
        const bool own = ThreadStarts();
        setrlimit(RLIMIT_NPROC, &before);
        if (!own)
        {
            CannotBeMade("this kernel counts every process of the account against RLIMIT_NPROC, across user "
                         "namespaces (before Linux 5.14): the count is not the program's own");
        }
    }

    // The threads of in_process.
    int ThreadsOf(pid_t in_process)
    {
        std::ifstream file("/proc/" + std::to_string(in_process) + "/status");
        std::string line;
        while (std::getline(file, line))
        {
            if (0 == line.rfind("Threads:", 0))
            {
                return std::atoi(line.c_str() + 8);
            }
        }
        return 0;
    }

    struct NamespaceCount
    {
        int m_processes = 0;
        // What RLIMIT_NPROC counts: every thread of every process.
        int m_tasks = 0;
    };

    // The processes of this process's user namespace (the program and what it started), and their
    // threads.
    NamespaceCount CountNamespace()
    {
        NamespaceCount count;
        struct stat own = {};
        if (0 != stat("/proc/self/ns/user", &own))
        {
            Fail(std::string("/proc/self/ns/user: ") + std::strerror(errno));
        }
        DIR* const processes = opendir("/proc");
        if (nullptr == processes)
        {
            Fail(std::string("/proc: ") + std::strerror(errno));
        }
        while (const dirent* const entry = readdir(processes))
        {
            const pid_t process = static_cast<pid_t>(std::atol(entry->d_name));
            struct stat space = {};
            // Another account's processes cannot be looked at, and are in no namespace of ours.
            if ((0 < process) && (0 == stat(("/proc/" + std::string(entry->d_name) + "/ns/user").c_str(), &space)) &&
                (space.st_dev == own.st_dev) && (space.st_ino == own.st_ino))
            {
                const int threads = ThreadsOf(process);
                if (0 < threads)
                {
                    ++count.m_processes;
                    count.m_tasks += threads;
                }
            }
        }
        closedir(processes);
        return count;
    }

    // CLOCK_MONOTONIC, which every process of the machine reads alike, in nanoseconds.
    long long MonotonicNow()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (static_cast<long long>(now.tv_sec) * 1000000000LL) + now.tv_nsec;
    }

    // A forked child reads at the limit (in_atLimit sets it in the child, and says what goes before
    // the child's read on its report line); its report line. A child
    // caught in the sanitizer's runtime by the fork (TestSupport/ChildProcess.h) is let go and
    // another one reads (three at most). in_beforeFetch, where given, runs in the child between its
    // execute and its first fetch (its limit then comes from it), and the child ends by exit(),
    // timed to its end: " child exited seconds=<s>" on its line.
    std::string ReadInChild(const std::string& in_connection, const std::function<std::string()>& in_atLimit,
                            const std::function<void()>& in_beforeFetch = {})
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            int report[2] = {-1, -1};
            if (0 != pipe2(report, O_CLOEXEC))
            {
                Fail("no pipe");
            }
            std::fflush(stdout);
            const pid_t child = fork();
            if (0 == child)
            {
                close(report[0]);
                // The limit first, then the read (the operands of + are not ordered).
                std::string line = in_atLimit();
                line += Read(in_connection, in_beforeFetch);
                if (!in_beforeFetch)
                {
                    (void)!write(report[1], line.data(), line.size());
                    std::_Exit(0);
                }
                // The exit of an application's child: the driver's and its libraries' handlers run.
                line += "\nexit from=" + std::to_string(MonotonicNow());
                (void)!write(report[1], line.data(), line.size());
                std::exit(0);
            }
            const int forkError = errno;
            close(report[1]);
            if (0 > child)
            {
                close(report[0]);
                return std::string("the application's fork failed: ") + std::strerror(forkError);
            }
            int status = 0;
            const DrovoTest::ForkChildEnd end =
                DrovoTest::WaitForForkChild(child, status, in_beforeFetch ? CLOSING_READER_BOUND : READER_BOUND);
            const long long ended = MonotonicNow();
            std::string line;
            char buffer[4096];
            for (ssize_t got = 0; 0 < (got = read(report[0], buffer, sizeof(buffer)));)
            {
                line.append(buffer, static_cast<std::size_t>(got));
            }
            close(report[0]);
            const std::size_t exiting = line.find("\nexit from=");
            if ((std::string::npos != exiting) && (DrovoTest::ForkChildEnd::Ended == end))
            {
                const long long from = std::atoll(line.c_str() + exiting + 11);
                char exited[64];
                std::snprintf(exited, sizeof(exited), " child exited seconds=%.1f",
                              static_cast<double>(ended - from) / 1e9);
                line = line.substr(0, exiting) + exited;
            }
            switch (end)
            {
                case DrovoTest::ForkChildEnd::Ended:
                    if (WIFSIGNALED(status))
                    {
                        return "reader killed by signal " + std::to_string(WTERMSIG(status));
                    }
                    return line;
                case DrovoTest::ForkChildEnd::Hung:
                    return "reader hung: " + line;
                case DrovoTest::ForkChildEnd::WaitsInSanitizerRuntime:
                    break;
            }
        }
        return "three readers in a row waited in the sanitizer's runtime";
    }

    // The application-fork row (see the usage): the process's exit status.
    int ForkAtTheLimit(const std::string& in_connection)
    {
        const int before = CountNamespace().m_processes;
        const std::string own = Read(in_connection);
        if (std::string::npos == own.find("rows=1000 state=none"))
        {
            Fail("the program's own read failed: " + own);
        }
        const NamespaceCount afterRead = CountNamespace();
        // Exactly one more process fits, for the application and for whatever the driver would
        // start from here on; its child is given room for a few threads of its own.
        const rlim_t limit = static_cast<rlim_t>(afterRead.m_tasks) + 1;
        HoldTo(0, limit);
        const pid_t broker = DrovoTest::BrokerOf(getpid());
        if (0 != broker)
        {
            HoldTo(broker, limit);
        }
        const auto atLimit = [limit]()
        {
            const int inChild = CountNamespace().m_processes;
            HoldTo(0, limit + CHILD_ROOM);
            return "processes=" + std::to_string(inChild) + " ";
        };
        const std::string child = ReadInChild(in_connection, atLimit);
        const int afterReap = CountNamespace().m_processes;
        std::printf("processes before=%d after-read=%d after-reap=%d\n", before, afterRead.m_processes, afterReap);
        std::printf("child %s\n", child.c_str());
        std::printf("%s\n", Read(in_connection).c_str());
        std::fflush(stdout);
        return 0;
    }
}

int main(int argc, char** argv)
{
    if ((4 != argc) && (5 != argc))
    {
        Fail("usage: corvalyn_storage_limit_child <connection string> <no-threads|nproc|pids> "
             "<in-process|rest|child|application-fork|after-execute|child-after-execute> [room]");
    }
    const std::string limit = argv[2];
    const std::string road = argv[3];
    const bool roomGiven = (5 == argc);
    const rlim_t room = roomGiven ? static_cast<rlim_t>(std::strtoul(argv[4], nullptr, 10)) : ROOM;
    const std::string connection = argv[1] + std::string(("rest" == road) ? REST_SETTINGS : STORAGE_SETTINGS);
    if ("nproc" == limit)
    {
        CountOnlyOwnProcesses();
        // The sanitizer's leak check at exit needs a thread of its own: the limit is lifted first.
        getrlimit(RLIMIT_NPROC, &s_unlimited);
        std::atexit([] { setrlimit(RLIMIT_NPROC, &s_unlimited); });
    }
    else if ("pids" == limit)
    {
        if (("in-process" != road) && ("rest" != road) && ("child" != road) && ("after-execute" != road) &&
            ("child-after-execute" != road))
        {
            Fail(road + " is no row of the pids limit");
        }
        JoinTheTestsCgroup();
        std::atexit(
            []
            {
                std::string why;
                DrovoTest::HoldPids(s_cgroup, -1, why);
            });
    }
    if ("application-fork" == road)
    {
        if ("nproc" != limit)
        {
            Fail("application-fork is a row of the nproc limit only");
        }
        return ForkAtTheLimit(connection);
    }
    const bool afterExecute = ("after-execute" == road) || ("child-after-execute" == road);
    if (afterExecute && ("nproc" != limit) && ("pids" != limit))
    {
        Fail(road + " is a row of the nproc and pids limits only");
    }
    // By default room for the REST pages' threads beside what gRPC, already running, starts
    // meanwhile; less than a read session adds.
    const rlim_t roomAfterExecute = roomGiven ? room : CHILD_ROOM - 1;
    // The room taken between the execute and the first fetch: the tasks counted now, and a few
    // more. RLIMIT_NPROC holds each process of its own: this one, and in a child the helper that
    // serves it (started at the execute, beside the broker, under the same count).
    const bool inChild = ("child-after-execute" == road);
    const auto takeTheRoom = [&limit, roomAfterExecute, inChild]()
    {
        if ("pids" == limit)
        {
            HoldCgroupTo(roomAfterExecute);
            return;
        }
        const rlim_t most = static_cast<rlim_t>(CountNamespace().m_tasks) + roomAfterExecute;
        HoldTo(0, most);
        const pid_t broker = inChild ? DrovoTest::BrokerOf(getppid()) : 0;
        if (0 != broker)
        {
            HoldTo(broker, most);
            for (const pid_t helper : DrovoTest::ChildrenOf(broker))
            {
                HoldTo(helper, most);
            }
        }
    };
    if ("after-execute" == road)
    {
        std::printf("%s\n", Read(connection, takeTheRoom).c_str());
        std::printf("exit from=%lld\n", MonotonicNow());
        std::fflush(stdout);
        return 0;
    }
    if (("child" != road) && ("child-after-execute" != road))
    {
        if ("no-threads" == limit)
        {
            RefuseEveryThread();
        }
        else if ("pids" == limit)
        {
            HoldCgroupTo(room);
        }
        else
        {
            HoldTo(0, static_cast<rlim_t>(ThreadsOf(getpid())) + room);
        }
        std::printf("%s\n", Read(connection).c_str());
        std::fflush(stdout);
        return 0;
    }
    // The program's own read, without a limit: its gRPC serves it, and its children are served by
    // helpers that the broker starts.
    const std::string own = Read(connection);
    if (std::string::npos == own.find("rows=1000 state=none"))
    {
        Fail("the program's own read failed: " + own);
    }
    // A first fork makes the broker (right after that fork, in this process).
    const pid_t first = fork();
    if (0 == first)
    {
        std::_Exit(0);
    }
    int status = 0;
    waitpid(first, &status, 0);
    if ("child-after-execute" == road)
    {
        std::printf("%s\n", ReadInChild(connection, [] { return std::string(); }, takeTheRoom).c_str());
        std::printf("exit from=%lld\n", MonotonicNow());
        std::fflush(stdout);
        return 0;
    }
    rlim_t processes = 0;
    if ("nproc" == limit)
    {
        // The namespace's processes: this program's threads, the broker's; the child and its
        // helper come on top, and CHILD_ROOM beside them.
        const pid_t broker = DrovoTest::BrokerOf(getpid());
        processes = static_cast<rlim_t>(ThreadsOf(getpid()) + ((0 == broker) ? 0 : ThreadsOf(broker))) +
                    (roomGiven ? room : 2 + CHILD_ROOM);
        if (0 != broker)
        {
            HoldTo(broker, processes);
        }
    }
    const auto atLimit = [&limit, processes, roomGiven, room]()
    {
        if ("no-threads" == limit)
        {
            RefuseEveryThread();
        }
        else if ("pids" == limit)
        {
            // The cgroup counts the program, its broker and this child already: its helper and the
            // room come on top.
            HoldCgroupTo(roomGiven ? room : 1 + CHILD_ROOM);
        }
        else
        {
            HoldTo(0, processes);
        }
        return std::string();
    };
    std::printf("%s\n", ReadInChild(connection, atLimit).c_str());
    std::fflush(stdout);
    return 0;
}
