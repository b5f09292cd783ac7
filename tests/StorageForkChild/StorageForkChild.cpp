// The process that reads over the storage read API and then forks, for StorageReadForkEndToEndTest:
// a program of its own, so that each fork copies the driver and gRPC and little else, while the
// emulator answers from the test's process. The parent reads a large result through the unixODBC
// driver manager, then either frees every handle, keeps its connection with a result half read, or
// keeps a thread inside a fetch that the emulator leaves waiting on its row stream; or
// ("rest-only") it reads that result over REST pages and frees its handles, without gRPC. It forks at
// once, or later: after it has read a result over REST pages to its end and ten seconds have passed
// (gRPC's threads have gone idle by then; children forked so waited for ever in their first call,
// while children forked at once crashed). Every child connects anew and reads a large result; the
// first child also forks a grandchild, which does the same.
// Children are waited for with a bound that only detects one that hangs. The parent then reads on:
// the rest of its half-read result, and a large result on a new connection.
//
// With "exit" for the handles it only reads, frees its handles and exits, with the sanitizers' checks
// at exit.
//
// Usage: corvalyn_storage_fork_child <connection string> <freed|held|fetching|rest-only|exit> <at-once|later>
//        <children> [<rows of the large result: 1000 (default), 300000>]
// Standard output: "children forked=<n> hung=<n> failed=<n> in-sanitizer=<n>" and
// "parent failed=<n>". Why a read failed goes to standard error. Exit status: 0 when every child
// and every read of the parent succeeded (but children that wait for ever inside the sanitizer's
// runtime, which TestSupport/ChildProcess.h tells apart, so long as one child read); 1 otherwise;
// 2 when the run could not be set up.
#include "CorvalynLibrary/DriverSteps.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ProcessTable.h"
#include "TestSupport/UserNamespaceMap.h"

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Only detect a child that hangs, or a fetch that never starts.
    constexpr std::chrono::seconds CHILD_BOUND(120);
    constexpr std::chrono::seconds STEP_BOUND(120);
    std::int64_t LARGE_ROWS = 1000;
    std::string LARGE = "SELECT * FROM `demo-project.bench.rows_1000`";
    // How long "later" waits before it forks.
    constexpr std::chrono::seconds LATER(10);
    // Pages of 100 rows: a result of 1000 rows is large; of 150 rows in pages of 1000, small.
    constexpr const char* STORAGE_SETTINGS = "RowsFetchedPerBlock=100;";
    constexpr const char* REST_SETTINGS = "RowsFetchedPerBlock=1000;HTAPI_ActivationThreshold=1000000;";
    constexpr const char* SMALL = "SELECT * FROM `demo-project.bench.rows_150`";
    // The rows the half-read result and the waiting fetch take before the fork.
    constexpr std::int64_t HALF_READ = 100;

    [[noreturn]] void Fail(const char* in_what)
    {
        std::fprintf(stderr, "storage fork child: %s\n", in_what);
        std::fflush(stderr);
        std::_Exit(2);
    }

    SQLCHAR* Text(const std::string& in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str()));
    }

    void Report(const char* in_what, SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length);
        std::fprintf(stderr, "[%d] %s failed: %s %s\n", static_cast<int>(getpid()), in_what,
                     reinterpret_cast<char*>(state), reinterpret_cast<char*>(message));
        std::fflush(stderr);
    }

    // A connection of its own environment.
    struct Connection
    {
        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;

        bool Open(const std::string& in_connection)
        {
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)))
            {
                return false;
            }
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
            if (!SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, Text(in_connection), SQL_NTS, nullptr, 0, nullptr,
                                                SQL_DRIVER_NOPROMPT)))
            {
                Report("SQLDriverConnect", SQL_HANDLE_DBC, m_dbc);
                return false;
            }
            return true;
        }

        void Close()
        {
            if (SQL_NULL_HDBC != m_dbc)
            {
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
                m_dbc = SQL_NULL_HDBC;
            }
            if (SQL_NULL_HENV != m_env)
            {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
                m_env = SQL_NULL_HENV;
            }
        }
    };

    // Fetches up to in_most rows (all when negative); the rows fetched, or -1 after a failure.
    std::int64_t FetchRows(SQLHSTMT in_stmt, std::int64_t in_most = -1)
    {
        std::int64_t rows = 0;
        while ((in_most < 0) || (rows < in_most))
        {
            const SQLRETURN fetched = SQLFetch(in_stmt);
            if (SQL_NO_DATA == fetched)
            {
                break;
            }
            if (!SQL_SUCCEEDED(fetched))
            {
                Report("SQLFetch", SQL_HANDLE_STMT, in_stmt);
                return -1;
            }
            ++rows;
        }
        return rows;
    }

    // Executes in_sql on a new statement of in_connection; null after a failure.
    SQLHSTMT Execute(const Connection& in_connection, const std::string& in_sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, in_connection.m_dbc, &stmt);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text(in_sql), SQL_NTS)))
        {
            Report("SQLExecDirect", SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return SQL_NULL_HSTMT;
        }
        return stmt;
    }

    // Whether a new connection with in_connection read in_sql whole: in_rows rows.
    bool ReadWhole(const std::string& in_connection, const std::string& in_sql, std::int64_t in_rows)
    {
        Connection connection;
        bool read = false;
        if (connection.Open(in_connection))
        {
            if (const SQLHSTMT stmt = Execute(connection, in_sql))
            {
                const std::int64_t rows = FetchRows(stmt);
                read = (in_rows == rows);
                if (!read && (0 <= rows))
                {
                    std::fprintf(stderr, "[%d] read %lld rows of %lld\n", static_cast<int>(getpid()),
                                 static_cast<long long>(rows), static_cast<long long>(in_rows));
                }
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            }
        }
        connection.Close();
        return read;
    }

    // A child's life: its own read, and for the first child a grandchild that reads in turn.
    [[noreturn]] void RunChild(const std::string& in_storage, bool in_forkAgain)
    {
        bool passed = ReadWhole(in_storage, LARGE, LARGE_ROWS);
        if (in_forkAgain)
        {
            const pid_t grandchild = fork();
            if (0 == grandchild)
            {
                std::_Exit(ReadWhole(in_storage, LARGE, LARGE_ROWS) ? 0 : 1);
            }
            DrovoTest::ForkChildEnds ends;
            passed = (0 < grandchild) && ends.Wait(grandchild, CHILD_BOUND) && passed;
        }
        // The inherited handles and threads are the parent's: nothing of the process is run down.
        std::_Exit(passed ? 0 : 1);
    }

    using DriverFetchFunction = SQLRETURN (*)(SQLHSTMT);

    // ---- The application's own reaping, and helpers that cannot start ----

    // The helper processes that serve the descendants of in_app: its broker's children, and any
    // helper program that was left to in_app to reap.
    std::vector<pid_t> HelpersOf(pid_t in_app)
    {
        std::vector<pid_t> helpers;
        const pid_t broker = DrovoTest::BrokerOf(in_app);
        for (const pid_t child : DrovoTest::ChildrenOf(in_app))
        {
            if (DrovoTest::IsHelperProgram(child))
            {
                helpers.push_back(child);
            }
        }
        if (0 != broker)
        {
            for (const pid_t child : DrovoTest::ChildrenOf(broker))
            {
                helpers.push_back(child);
            }
        }
        return helpers;
    }

    // Whether in_process ends within in_bound (which only detects one that does not).
    bool Ends(pid_t in_process, std::chrono::seconds in_bound)
    {
        const int ending = static_cast<int>(syscall(SYS_pidfd_open, in_process, 0));
        if (ending < 0)
        {
            return ESRCH == errno;
        }
        pollfd one{ending, POLLIN, 0};
        const int ready = poll(&one, 1, static_cast<int>(in_bound.count() * 1000));
        close(ending);
        return 0 < ready;
    }

    constexpr int WORKERS = 3;
    // How long the background child of the "background" run lives after its read.
    constexpr int BACKGROUND_LIFE_SECONDS = 20;

    // The workers of an application that reaps its own children (PID 1, or a child subreaper):
    // the first keeps a channel open (a result half read), forks a grandchild that outlives it,
    // and ends with _exit; the others read a large result whole and end with _exit, or are killed.
    // The application's wait() must return its workers and the grandchild left to it, and nothing
    // else; no zombie is left; the first worker's helper ends while the grandchild lives. With
    // in_lookAtHelpers false (in a PID namespace of its own, whose process ids /proc does not
    // show), the helpers are not looked at.
    int RunReapingWorkers(const std::string& in_storage, bool in_lookAtHelpers)
    {
        const pid_t app = getpid();
        int failed = 0;
        int report[2] = {-1, -1};
        int hold[2] = {-1, -1};
        if ((0 != pipe(report)) || (0 != pipe(hold)))
        {
            Fail("no pipe");
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::vector<pid_t> mine;
        const pid_t first = fork();
        if (0 == first)
        {
            close(report[0]);
            close(hold[1]);
            // Two results open at once, on two channels: one helper serves both.
            Connection connection;
            const SQLHSTMT stmt = connection.Open(in_storage) ? Execute(connection, LARGE) : SQL_NULL_HSTMT;
            if ((SQL_NULL_HSTMT == stmt) || (HALF_READ != FetchRows(stmt, HALF_READ)))
            {
                std::_Exit(1);
            }
            const SQLHSTMT second = Execute(connection, LARGE);
            if ((SQL_NULL_HSTMT == second) || (HALF_READ != FetchRows(second, HALF_READ)))
            {
                std::_Exit(1);
            }
            std::vector<pid_t> sent = in_lookAtHelpers ? HelpersOf(app) : std::vector<pid_t>();
            const pid_t grandchild = fork();
            if (0 == grandchild)
            {
                char byte = 0;
                while ((read(hold[0], &byte, 1) < 0) && (EINTR == errno))
                {
                }
                std::_Exit(0);
            }
            sent.insert(sent.begin(), grandchild);
            const ssize_t size = static_cast<ssize_t>(sent.size() * sizeof(pid_t));
            // As Python's workers end: os._exit, with the handles and the channel open.
            std::_Exit((size == write(report[1], sent.data(), static_cast<std::size_t>(size))) ? 0 : 1);
        }
        close(report[1]);
        close(hold[0]);
        mine.push_back(first);
        pid_t got[64] = {};
        ssize_t size = 0;
        while (((size = read(report[0], got, sizeof(got))) < 0) && (EINTR == errno))
        {
        }
        close(report[0]);
        const std::size_t count = (0 < size) ? static_cast<std::size_t>(size) / sizeof(pid_t) : 0;
        if (0 == count)
        {
            Fail("the first worker did not report");
        }
        const pid_t grandchild = got[0];
        mine.push_back(grandchild);
        int kept = 0;
        if (in_lookAtHelpers && (2 != count))
        {
            std::fprintf(stderr, "the first worker had %d helpers for its two results, not one\n",
                         static_cast<int>(count) - 1);
            ++failed;
        }
        for (std::size_t i = 1; i < count; ++i)
        {
            // Its helper ends with it, though the grandchild lives on.
            if (!Ends(got[i], CHILD_BOUND))
            {
                std::fprintf(stderr, "helper %d outlived its worker: %s\n", static_cast<int>(got[i]),
                             DrovoTest::CommandOf(got[i]).c_str());
                ++kept;
            }
        }
        close(hold[1]);

        std::fflush(stdout);
        std::fflush(stderr);
        for (int index = 1; index < WORKERS; ++index)
        {
            const pid_t worker = fork();
            if (0 == worker)
            {
                const bool read = ReadWhole(in_storage, LARGE, LARGE_ROWS);
                if (read && (WORKERS - 1 == index))
                {
                    raise(SIGKILL);
                }
                std::_Exit(read ? 0 : 1);
            }
            mine.push_back(worker);
        }

        int workers = 0;
        int others = 0;
        for (;;)
        {
            int status = 0;
            const pid_t ended = wait(&status);
            if (ended < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                break;
            }
            const auto at = std::find(mine.begin(), mine.end(), ended);
            if (mine.end() == at)
            {
                std::fprintf(stderr, "wait() returned %d, not a worker\n", static_cast<int>(ended));
                ++others;
                continue;
            }
            ++workers;
            const bool killed = (mine.back() == ended);
            const bool right = killed ? (WIFSIGNALED(status) && (SIGKILL == WTERMSIG(status)))
                                      : (WIFEXITED(status) && (0 == WEXITSTATUS(status)));
            if (!right)
            {
                std::fprintf(stderr, "worker %d ended with status %d\n", static_cast<int>(ended), status);
                ++failed;
            }
        }
        // Nothing of any kind is left to reap (a child that signals nothing at its end included).
        siginfo_t zombie{};
        const int zombies =
            ((0 == waitid(P_ALL, 0, &zombie, WEXITED | WNOHANG | WNOWAIT | __WALL)) && (0 != zombie.si_pid)) ? 1 : 0;
        std::printf("reaped workers=%d of %d others=%d failed=%d kept=%d zombies=%d\n", workers,
                    static_cast<int>(mine.size()), others, failed, kept, zombies);
        std::fflush(stdout);
        return ((static_cast<int>(mine.size()) == workers) && (0 == others) && (0 == failed) && (0 == kept) &&
                (0 == zombies))
                   ? 0
                   : 1;
    }

    // Makes this process PID 1 of a PID namespace of its own (in a user namespace, as an ordinary
    // account can): false, with the reason on standard error, where namespaces are refused. Run
    // before any thread starts.
    bool BecomePidOne()
    {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (0 != unshare(CLONE_NEWUSER | CLONE_NEWPID))
        {
            std::fprintf(stderr, "user and PID namespaces are refused here: %s\n", std::strerror(errno));
            return false;
        }
        if (!DrovoTest::MapOwnIds(uid, gid))
        {
            std::fprintf(stderr, "the user namespace's ids could not be mapped\n");
            return false;
        }
        return true;
    }

    // Forks the process that is PID 1 of the new namespace, waits for it, and ends as it did.
    void RunAsPidOne(const std::function<int()>& in_run)
    {
        std::fflush(stdout);
        const pid_t one = fork();
        if (0 == one)
        {
            std::_Exit((1 == getpid()) ? in_run() : 2);
        }
        int status = 0;
        while ((waitpid(one, &status, 0) < 0) && (EINTR == errno))
        {
        }
        std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }

    // Reads a large result on a thread of its own on which every clone that signals SIGCHLD at its
    // end is answered EAGAIN (and clone3 ENOSYS, so that its callers fall back to clone): that read
    // starts gRPC; then that thread's fork fails, and the broker made after it (which signals
    // nothing at its end) inherits the filter, so that every helper it starts fails as under a
    // process limit. The application's other threads fork as before.
    bool ReadOnAThreadThatCannotFork(const std::string& in_storage)
    {
        bool read = false;
        std::thread([&read, &in_storage] {
            sock_filter code[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
                BPF_STMT(BPF_ALU | BPF_AND | BPF_K, CSIGNAL),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGCHLD, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
            if ((0 != prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ||
                (0 != syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program)))
            {
                std::fprintf(stderr, "no seccomp filter: %s\n", std::strerror(errno));
                return;
            }
            read = ReadWhole(in_storage, LARGE, LARGE_ROWS);
            const pid_t refused = fork();
            if (0 == refused)
            {
                std::_Exit(0);
            }
            if (0 < refused)
            {
                std::fprintf(stderr, "a fork under the filter was not refused\n");
                read = false;
            }
        }).join();
        return read;
    }

    // The forks of the "ppoll" run, the workers' among them.
    constexpr int PPOLL_FORKS = 20;

    // Refuses ppoll (ENOSYS) to this thread and to every process it forks or clones from here on:
    // the broker made at its next fork, which cannot wait, and the workers, which read over REST
    // pages (poll is still allowed).
    bool RefusePpoll()
    {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ppoll, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
        if ((0 != prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ||
            (0 != syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program)))
        {
            std::fprintf(stderr, "no seccomp filter: %s\n", std::strerror(errno));
            return false;
        }
        return true;
    }

    // The brokers of in_app not seen before (each counted in io_brokers, its pid in io_last),
    // each waited for until it has ended, so that the next fork finds it ended.
    void CountEndedBroker(pid_t in_app, pid_t& io_last, int& io_brokers)
    {
        const pid_t broker = DrovoTest::BrokerOf(in_app);
        if ((0 == broker) || (io_last == broker))
        {
            return;
        }
        ++io_brokers;
        io_last = broker;
        if (!Ends(broker, CHILD_BOUND))
        {
            Fail("a broker that cannot wait did not end");
        }
    }

    // A helper that cannot start: every worker reads its large result whole over REST pages.
    int RunWorkersWithoutHelper(const std::string& in_storage, const std::string& in_fault,
                                const std::string& in_module)
    {
        const pid_t app = getpid();
        if (("ppoll" == in_fault) && !RefusePpoll())
        {
            Fail("ppoll cannot be refused here");
        }
        // The application's first fork makes the broker (where a refused fork has not).
        const pid_t first = fork();
        if (0 == first)
        {
            std::_Exit(0);
        }
        int firstStatus = 0;
        while ((0 < first) && (waitpid(first, &firstStatus, 0) < 0) && (EINTR == errno))
        {
        }
        if (first < 0)
        {
            Fail("the first fork failed");
        }
        const pid_t broker = DrovoTest::BrokerOf(app);
        // Under the filter, each fork until the workers' is one the broker's end is seen before: a
        // broker made again would be seen at the next.
        pid_t lastBroker = 0;
        int brokers = 0;
        if ("ppoll" == in_fault)
        {
            CountEndedBroker(app, lastBroker, brokers);
            for (int forks = 1; forks < PPOLL_FORKS - (WORKERS - 1); ++forks)
            {
                const pid_t child = fork();
                if (0 == child)
                {
                    std::_Exit(0);
                }
                int status = 0;
                while ((0 < child) && (waitpid(child, &status, 0) < 0) && (EINTR == errno))
                {
                }
                if (child < 0)
                {
                    Fail("a fork under the filter failed");
                }
                CountEndedBroker(app, lastBroker, brokers);
            }
        }
        if ("stopped" == in_fault)
        {
            if (0 == broker)
            {
                Fail("no broker was started");
            }
            kill(broker, SIGSTOP);
        }
        else if ("killed" == in_fault)
        {
            // Killed as the out-of-memory killer does, and seen dead before the next fork: that
            // fork's preparation reaps it and starts another.
            if ((0 == broker) || (0 != kill(broker, SIGKILL)) || !Ends(broker, CHILD_BOUND))
            {
                Fail("the broker could not be killed");
            }
        }
        else if ("exit1" == in_fault)
        {
            // The module is gone from its folder: a helper cannot load it, and exits with 1.
            if (0 != unlink(in_module.c_str()))
            {
                Fail("the module could not be removed");
            }
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::vector<pid_t> workers;
        for (int index = 0; index < WORKERS - 1; ++index)
        {
            const pid_t worker = fork();
            if (0 == worker)
            {
                std::_Exit(ReadWhole(in_storage, LARGE, LARGE_ROWS) ? 0 : 1);
            }
            workers.push_back(worker);
        }
        DrovoTest::ForkChildEnds ends;
        for (const pid_t worker : workers)
        {
            ends.Wait(worker, CHILD_BOUND);
        }
        if ("stopped" == in_fault)
        {
            kill(broker, SIGCONT);
        }
        if ("ppoll" == in_fault)
        {
            CountEndedBroker(app, lastBroker, brokers);
        }
        // Nothing is left to reap: a broker that ended was reaped by the driver.
        siginfo_t zombie{};
        const int zombies =
            ((0 == waitid(P_ALL, 0, &zombie, WEXITED | WNOHANG | WNOWAIT | __WALL)) && (0 != zombie.si_pid)) ? 1 : 0;
        std::printf("children forked=%d hung=%d failed=%d in-sanitizer=%d zombies=%d brokers=%d\n",
                    static_cast<int>(workers.size()), ends.m_hung, ends.m_failed, ends.m_inSanitizer, zombies, brokers);
        std::fflush(stdout);
        return ((0 == ends.m_hung) && (0 == ends.m_failed) &&
                (ends.m_inSanitizer < static_cast<int>(workers.size())) && (0 == zombies) && (brokers <= 1))
                   ? 0
                   : 1;
    }
    // ---- A child that closes the descriptors it inherited and opens its own ----

    // The numbers open in this process above the standard three.
    std::vector<int> OpenNumbers()
    {
        std::vector<int> numbers;
        DIR* folder = opendir("/proc/self/fd");
        if (nullptr == folder)
        {
            Fail("no /proc/self/fd");
        }
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder))
        {
            const int number = std::atoi(entry->d_name);
            if ((2 < number) && (own != number))
            {
                numbers.push_back(number);
            }
        }
        closedir(folder);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // The application's own objects in every number up to in_highest, as a daemon's child opens
    // them once it has closed what it inherited: TCP connections to a listener of its own ("tcp"),
    // or socket pairs of both kinds. Every end is in out_fds.
    void FillWithOwnObjects(bool in_tcp, int in_highest, std::vector<int>& out_fds)
    {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        int listener = -1;
        if (in_tcp)
        {
            listener = socket(AF_INET, SOCK_STREAM, 0);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Above the numbers to fill: only connections take them.
            const int above = fcntl(listener, F_DUPFD, in_highest + 1);
            close(listener);
            listener = above;
            if ((listener < 0) || (0 != bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address))) ||
                (0 != listen(listener, 64)) ||
                (0 != getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size)))
            {
                Fail("no listener");
            }
        }
        bool sequenced = true;
        while (out_fds.empty() || (*std::max_element(out_fds.begin(), out_fds.end()) < in_highest))
        {
            int pair[2] = {-1, -1};
            if (in_tcp)
            {
                pair[0] = socket(AF_INET, SOCK_STREAM, 0);
                if ((pair[0] < 0) || (0 != connect(pair[0], reinterpret_cast<sockaddr*>(&address), sizeof(address))) ||
                    ((pair[1] = accept(listener, nullptr, nullptr)) < 0))
                {
                    Fail("no TCP connection");
                }
            }
            else if (0 != socketpair(AF_UNIX, sequenced ? SOCK_SEQPACKET : SOCK_STREAM, 0, pair))
            {
                Fail("no socket pair");
            }
            sequenced = !sequenced;
            out_fds.push_back(pair[0]);
            out_fds.push_back(pair[1]);
        }
        if (0 <= listener)
        {
            out_fds.push_back(listener);
        }
    }

    // The bytes waiting to be read on in_fds: whatever was written into one end of the application's
    // objects waits at the other.
    long BytesWaiting(const std::vector<int>& in_fds)
    {
        long waiting = 0;
        for (const int fd : in_fds)
        {
            int count = 0;
            if ((0 == ioctl(fd, FIONREAD, &count)) && (0 < count))
            {
                waiting += count;
            }
        }
        return waiting;
    }

    // The rows a new connection with in_connection read of a large result; -1 after a failure.
    std::int64_t RowsRead(const std::string& in_connection)
    {
        Connection connection;
        std::int64_t rows = -1;
        if (connection.Open(in_connection))
        {
            if (const SQLHSTMT stmt = Execute(connection, LARGE))
            {
                rows = FetchRows(stmt);
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            }
        }
        connection.Close();
        return rows;
    }

    // A child of the application (which has read over the storage read API: gRPC is up, and the
    // broker is made at this fork) that takes back the descriptors it inherited, as in_layout says, and reads a large result:
    // "closed" closes every descriptor above 2; "tcp" and "pair" then fill those numbers with TCP
    // connections or socket pairs of its own; "dup2" puts a socket pair's end onto every number it
    // inherited; "after-helper-closed" and "after-helper-pair" read first (through its helper),
    // then close and fill. It prints "layout=<l> first=<rows> rows=<rows> seconds=<s>
    // waiting=<bytes>": the bytes its own objects received, which must be 0.
    int RunDescriptorLayout(const std::string& in_storage, const std::string& in_layout)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (0 == child)
        {
            const bool afterHelper = (0 == in_layout.rfind("after-helper-", 0));
            const std::int64_t first = afterHelper ? RowsRead(in_storage) : 0;
            const std::vector<int> inherited = OpenNumbers();
            const int highest = inherited.empty() ? 3 : inherited.back();
            std::vector<int> own;
            if ("dup2" == in_layout)
            {
                int pair[2] = {-1, -1};
                if (0 != socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair))
                {
                    Fail("no socket pair");
                }
                for (const int number : inherited)
                {
                    dup2(pair[0], number);
                }
                own = inherited;
                own.push_back(pair[0]);
                own.push_back(pair[1]);
            }
            else
            {
                for (const int number : inherited)
                {
                    close(number);
                }
                if (("closed" != in_layout) && ("after-helper-closed" != in_layout))
                {
                    FillWithOwnObjects("tcp" == in_layout, highest, own);
                }
            }
            const auto start = std::chrono::steady_clock::now();
            const std::int64_t rows = RowsRead(in_storage);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long waiting = BytesWaiting(own);
            std::printf("layout=%s first=%lld rows=%lld seconds=%.1f waiting=%ld\n", in_layout.c_str(),
                        static_cast<long long>(first), static_cast<long long>(rows), seconds, waiting);
            std::fflush(stdout);
            std::_Exit(((LARGE_ROWS == rows) && (!afterHelper || (LARGE_ROWS == first)) && (0 == waiting)) ? 0 : 1);
        }
        DrovoTest::ForkChildEnds ends;
        ends.Wait(child, CHILD_BOUND);
        std::printf("children forked=1 hung=%d failed=%d in-sanitizer=%d\n", ends.m_hung, ends.m_failed,
                    ends.m_inSanitizer);
        std::fflush(stdout);
        return ((0 == ends.m_hung) && (0 == ends.m_failed)) ? 0 : 1;
    }
}

namespace
{
    // Started by the broker as the storage read helper program (a copy of this program under that
    // name): a helper of another build, whose first word names the next version of the wire. It
    // waits for the module to let go of it.
    int ActAsHelperOfAnotherWire()
    {
        namespace Wire = Drovo::Kevra::HighThroughputAPI::StorageRead::Wire;
        char ready[Wire::READY_WORD_SIZE] = {Drovo::Kevra::HighThroughputAPI::StorageRead::HELPER_READY};
        const std::uint32_t version = Wire::VERSION + 1;
        std::memcpy(ready + 1, &version, sizeof(version));
        constexpr int CONTROL = Drovo::Kevra::HighThroughputAPI::StorageRead::HELPER_SOCKET_FD;
        if (static_cast<ssize_t>(sizeof(ready)) != send(CONTROL, ready, sizeof(ready), MSG_NOSIGNAL))
        {
            return 1;
        }
        char word[16];
        while ((0 < recv(CONTROL, word, sizeof(word), 0)) || (EINTR == errno))
        {
        }
        return 0;
    }
}

int main(int argc, char** argv)
{
    // A copy of this program in a driver's folder, under the helper program's name.
    const std::string self = (0 < argc) ? argv[0] : "";
    if (self.substr(self.rfind('/') + 1) == Drovo::Kevra::HighThroughputAPI::StorageRead::Wire::HELPER_FILE)
    {
        return ActAsHelperOfAnotherWire();
    }
    const std::string mode = (2 < argc) ? argv[2] : "";
    // "pid1": the application is PID 1 of its own namespaces (made before any thread starts).
    if (("pid1" == mode) && !BecomePidOne())
    {
        return 3;
    }
    if (("pid1" == mode) || ("subreaper" == mode) || ("cannot-start" == mode) || ("descriptors" == mode))
    {
        if ((3 > argc) || ((("cannot-start" == mode) || ("descriptors" == mode)) && (4 > argc)))
        {
            Fail("usage: corvalyn_storage_fork_child <connection string> <pid1|subreaper|cannot-start|descriptors> "
                 "[<stopped|killed|eagain|exit1|wire|ppoll> [<module path>] | <layout>]");
        }
        const std::string storage = std::string(argv[1]) + STORAGE_SETTINGS;
        const auto run = [&]
        {
            // The application's own read: it holds gRPC, and its workers are served by helpers.
            const bool eagain = ("cannot-start" == mode) && (std::string("eagain") == argv[3]);
            if (!(eagain ? ReadOnAThreadThatCannotFork(storage) : ReadWhole(storage, LARGE, LARGE_ROWS)))
            {
                Fail("the application's read failed");
            }
            if ("cannot-start" == mode)
            {
                return RunWorkersWithoutHelper(storage, argv[3], (4 < argc) ? argv[4] : "");
            }
            if ("descriptors" == mode)
            {
                return RunDescriptorLayout(storage, argv[3]);
            }
            return RunReapingWorkers(storage, "pid1" != mode);
        };
        if ("pid1" == mode)
        {
            RunAsPidOne(run);
        }
        if (("subreaper" == mode) && (0 != prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)))
        {
            Fail("not a child subreaper");
        }
        return run();
    }
    if ((5 != argc) && (6 != argc))
    {
        Fail("usage: corvalyn_storage_fork_child <connection string> "
             "<freed|held|fetching|rest-only|exit|child-exit|background> "
             "<at-once|later> <children>");
    }
    const std::string base = argv[1];
    const std::string handles = argv[2];
    const bool later = (std::string("later") == argv[3]);
    const int children = std::atoi(argv[4]);
    if (6 == argc)
    {
        LARGE_ROWS = std::atoll(argv[5]);
        LARGE = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(LARGE_ROWS) + "`";
    }
    const std::string storage = base + STORAGE_SETTINGS;
    int parentFailed = 0;

    Connection first;
    // "rest-only": the parent reads over REST pages alone before the fork, and gRPC is not used.
    if (!first.Open(("rest-only" == handles) ? base + REST_SETTINGS : storage))
    {
        Fail("the parent could not connect");
    }
    SQLHSTMT firstRead = Execute(first, LARGE);
    if ((SQL_NULL_HSTMT == firstRead) || (LARGE_ROWS != FetchRows(firstRead)))
    {
        Fail("the parent's first read failed");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, firstRead);
    if ("exit" == handles)
    {
        // Only the read and the process's ordinary exit, where the leak check runs. A process that
        // never forks has no process of the driver's: no child, and a wait of every kind answers
        // ECHILD.
        first.Close();
        int status = 0;
        const pid_t waited = waitpid(-1, &status, WNOHANG | __WALL);
        const int waitError = errno;
        std::printf("processes of the driver=%zu wait=%s\nparent failed=0\n",
                    DrovoTest::ChildrenOf(getpid()).size(),
                    (waited < 0) ? ((ECHILD == waitError) ? "ECHILD" : std::strerror(waitError))
                                 : std::to_string(waited).c_str());
        return 0;
    }
    if ("background" == handles)
    {
        // An application that forks a background child and exits: the child points its standard
        // streams at /dev/null, reads through its helper and lives on a while; "app 2>&1 | cat"
        // must end with the application, whatever the driver made for the child.
        first.Close();
        std::printf("background child=");
        std::fflush(stdout);
        const pid_t child = fork();
        if (0 == child)
        {
            const int null = open("/dev/null", O_RDWR);
            for (int standard = 0; standard < 3; ++standard)
            {
                dup2(null, standard);
            }
            close(null);
            const bool whole = ReadWhole(storage, LARGE, LARGE_ROWS);
            std::this_thread::sleep_for(std::chrono::seconds(BACKGROUND_LIFE_SECONDS));
            std::_Exit(whole ? 0 : 1);
        }
        std::printf("%d\n", static_cast<int>(child));
        return (0 < child) ? 0 : 1;
    }
    if ("child-exit" == handles)
    {
        // A child reads through its helper and ends with exit(), where the leak check runs; so
        // does the parent, after it.
        first.Close();
        std::fflush(stdout);
        const pid_t child = fork();
        if (0 == child)
        {
            std::exit(ReadWhole(storage, LARGE, LARGE_ROWS) ? 0 : 1);
        }
        DrovoTest::ForkChildEnds ends;
        ends.Wait(child, CHILD_BOUND);
        std::printf("children forked=1 hung=%d failed=%d in-sanitizer=%d\nparent failed=0\n", ends.m_hung,
                    ends.m_failed, ends.m_inSanitizer);
        return ((0 == ends.m_hung) && (0 == ends.m_failed)) ? 0 : 1;
    }

    SQLHSTMT held = SQL_NULL_HSTMT;
    std::thread fetcher;
    SQLRETURN fetched = SQL_SUCCESS;
    DrovoTest::DriverStepWatch cancelable("SetCancelable_SQLFetch");
    if (("freed" == handles) || ("rest-only" == handles))
    {
        first.Close();
    }
    else
    {
        held = Execute(first, LARGE);
        if ((SQL_NULL_HSTMT == held) || (HALF_READ != FetchRows(held, HALF_READ)))
        {
            Fail("the parent's half read failed");
        }
        if ("fetching" == handles)
        {
            // The driver's own SQLFetch on its own handle, as the driver manager would call it: the
            // free below comes from another thread while the fetch waits.
            void* library = dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
            const auto fetch =
                (nullptr == library) ? nullptr : reinterpret_cast<DriverFetchFunction>(dlsym(library, "SQLFetch"));
            SQLHANDLE driverStmt = SQL_NULL_HSTMT;
            if ((nullptr == fetch) ||
                !SQL_SUCCEEDED(SQLGetInfo(first.m_dbc, SQL_DRIVER_HSTMT, &(driverStmt = held), sizeof(driverStmt),
                                          nullptr)))
            {
                Fail("the driver's SQLFetch is not there");
            }
            fetcher = std::thread(
                [&, fetch, driverStmt]
                {
                    cancelable.Attach();
                    fetched = fetch(driverStmt);
                    cancelable.Detach();
                });
            if (!cancelable.WaitFor(STEP_BOUND))
            {
                Fail("the fetch never began");
            }
        }
    }
    if (later)
    {
        if (!ReadWhole(base + REST_SETTINGS, SMALL, 150))
        {
            Fail("the parent's read over REST failed");
        }
        std::this_thread::sleep_for(LATER);
    }

    pid_t forked[64] = {};
    const int count = std::min(children, 64);
    for (int index = 0; index < count; ++index)
    {
        forked[index] = fork();
        if (0 == forked[index])
        {
            RunChild(storage, 0 == index);
        }
    }
    DrovoTest::ForkChildEnds ends;
    int made = 0;
    for (int index = 0; index < count; ++index)
    {
        if (0 < forked[index])
        {
            ++made;
            ends.Wait(forked[index], CHILD_BOUND);
        }
    }

    if ("fetching" == handles)
    {
        // The parent's free ends its waiting fetch.
        SQLFreeHandle(SQL_HANDLE_STMT, held);
        held = SQL_NULL_HSTMT;
        fetcher.join();
        if (SQL_ERROR != fetched)
        {
            std::fprintf(stderr, "the waiting fetch answered %d\n", static_cast<int>(fetched));
            ++parentFailed;
        }
    }
    else if (SQL_NULL_HSTMT != held)
    {
        const std::int64_t rest = FetchRows(held);
        if (LARGE_ROWS - HALF_READ != rest)
        {
            std::fprintf(stderr, "the half-read result went on with %lld rows\n", static_cast<long long>(rest));
            ++parentFailed;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, held);
    }
    first.Close();
    parentFailed += ReadWhole(storage, LARGE, LARGE_ROWS) ? 0 : 1;

    std::printf("children forked=%d hung=%d failed=%d in-sanitizer=%d\nparent failed=%d\n", made, ends.m_hung,
                ends.m_failed, ends.m_inSanitizer, parentFailed);
    std::fflush(stdout);
    // A child that waits for ever inside the sanitizer's runtime (TestSupport/ChildProcess.h) is
    // counted on its own, not held against the driver, so long as another one read.
    return ((count == made) && (0 == ends.m_hung) && (0 == ends.m_failed) && (ends.m_inSanitizer < made) &&
            (0 == parentFailed))
               ? 0
               : 1;
}
