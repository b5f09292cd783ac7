// The process that forks inside a stack listing, for ForkDuringStackListingEndToEndTest: a program
// of its own, so that each fork copies the driver and little else, and the emulator answers from
// the test's process. With the trace at 3 every connect lists the stack of an exception it raises,
// and the listing holds the C library's loader lock; a child forked inside a listing once found
// that lock held for ever and its first connect never ended. Two threads connect straight into the
// driver library; each fork is paced by the driver's step hooks: one of them is held inside a
// listing's module walk, and let go once the fork has begun; the other is held where its connect
// begins until the fork is over. Left to run, that one could be inside OpenSSL at the fork (a
// handshake or a signing holds OpenSSL's random generator's lock): OpenSSL's locks are not made
// whole in a fork child (seen: a child's signing waiting for ever on that lock), and no driver can
// take them around fork. Each child connects on one road, through the unixODBC driver manager or
// straight into the driver library, and is waited for with a bound that only detects one that
// hangs.
//
// The parent's threads go on connecting while the process is copied: in a build with a sanitizer
// a child may find a lock of the sanitizer's runtime held for ever (TestSupport/ChildProcess.h).
// Such a child is told apart by where it waits or spins and counted on its own line.
//
// Usage: corvalyn_listing_fork_child <connection string> <trace file> <children per road>
// Standard output, one line per road and one for the parent's connects:
//   road <name> forked=<n> outside=<n> hung=<n> failed=<n> in-sanitizer=<n>
//   parent failed=<n>
// Why a connect failed goes to standard error. Exit status: 0 when no child hung or failed, none
// was forked outside a listing and every parent connect worked; 1 otherwise; 2 when the run could
// not be set up.
#include "CorvalynLibrary/DriverSteps.h"
#include "TestSupport/ChildProcess.h"

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    constexpr const char* LISTING_STEP = "StackListing_ListModules";
    constexpr const char* CONNECT_STEP = "Connecting_SQLDriverConnect";
    constexpr const char* FORK_BEGUN_STEP = "ForkPrepare_TakeProcessLocks";
    // Only detect a child that hangs, or a driver that never lists a stack.
    constexpr std::chrono::seconds CHILD_BOUND(120);
    constexpr std::chrono::seconds HOLD_BOUND(120);

    [[noreturn]] void Fail(const char* in_what)
    {
        std::fprintf(stderr, "listing-fork child: %s\n", in_what);
        std::fflush(stderr);
        std::_Exit(2);
    }

    // The entry points a connect goes through: the driver manager's or the driver library's own.
    struct ConnectCalls
    {
        SQLRETURN (*m_allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        SQLRETURN (*m_setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
        SQLRETURN(*m_driverConnect)
        (SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
        SQLRETURN (*m_disconnect)(SQLHDBC);
        SQLRETURN (*m_freeHandle)(SQLSMALLINT, SQLHANDLE);
        SQLRETURN(*m_getDiagRec)
        (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
    };

    // Why a call on in_handle failed, on the standard error: a failed connect tells its cause.
    void Report(const ConnectCalls& in_calls, SQLSMALLINT in_type, SQLHANDLE in_handle, const char* in_call)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                in_calls.m_getDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length)))
        {
            std::fprintf(stderr, "%d: %s failed without a diagnostic\n", static_cast<int>(getpid()), in_call);
            return;
        }
        std::fprintf(stderr, "%d: %s failed: %s %s\n", static_cast<int>(getpid()), in_call,
                     reinterpret_cast<const char*>(state), reinterpret_cast<const char*>(message));
    }

    // An environment, a connection with in_connection, and their release: true when all worked.
    bool Connect(const ConnectCalls& in_calls, const std::string& in_connection)
    {
        SQLHANDLE environment = SQL_NULL_HANDLE;
        if (SQL_SUCCESS != in_calls.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))
        {
            return false;
        }
        bool connected = false;
        SQLHANDLE connection = SQL_NULL_HANDLE;
        if (SQL_SUCCEEDED(in_calls.m_setEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
            SQL_SUCCEEDED(in_calls.m_allocHandle(SQL_HANDLE_DBC, environment, &connection)))
        {
            std::string text = in_connection;
            connected = SQL_SUCCEEDED(in_calls.m_driverConnect(connection, nullptr,
                                                               reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
            if (!connected)
            {
                Report(in_calls, SQL_HANDLE_DBC, connection, "SQLDriverConnect");
            }
            else if (!SQL_SUCCEEDED(in_calls.m_disconnect(connection)))
            {
                Report(in_calls, SQL_HANDLE_DBC, connection, "SQLDisconnect");
                connected = false;
            }
            connected = SQL_SUCCEEDED(in_calls.m_freeHandle(SQL_HANDLE_DBC, connection)) && connected;
        }
        return SQL_SUCCEEDED(in_calls.m_freeHandle(SQL_HANDLE_ENV, environment)) && connected;
    }

    // Holds a connecting thread at its step while a hold is wanted, until Release: where it is when
    // a fork lands. Between forks both threads are held too, so that the child connects without
    // contending with them for the trace file.
    class StepHold
    {
    public:
        // On the step's watch thread, while the connecting thread waits.
        void AtStep()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_wanted)
            {
                return;
            }
            const unsigned generation = m_generation;
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this, generation] { return generation != m_generation; });
        }

        // Whether the thread was held.
        bool Want()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wanted = true;
            return m_changed.wait_for(lock, HOLD_BOUND, [this] { return m_held; });
        }

        void Release()
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_wanted = false;
            m_held = false;
            ++m_generation;
            m_changed.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_wanted = false;
        bool m_held = false;
        unsigned m_generation = 0;
    };

    // A parent thread that connects until told to stop; it may be held at in_step. It calls the
    // driver library itself: the driver manager's own locks are no business of the driver's, and a
    // parent thread inside one at fork would strand it in the child.
    class Connector
    {
    public:
        Connector(StepHold& io_hold, const char* in_step, const ConnectCalls& in_calls, std::string in_connection)
            : m_watch(in_step, [&io_hold] { io_hold.AtStep(); })
        {
            m_thread = std::thread(
                [this, in_calls, connection = std::move(in_connection)]
                {
                    m_watch.Attach();
                    while (!m_stop.load())
                    {
                        m_failures += Connect(in_calls, connection) ? 0 : 1;
                    }
                    m_watch.Detach();
                });
        }

        // The number of connects that failed.
        int Stop()
        {
            m_stop.store(true);
            m_thread.join();
            return m_failures;
        }

    private:
        DrovoTest::DriverStepWatch m_watch;
        std::atomic<bool> m_stop{false};
        int m_failures = 0;
        std::thread m_thread;
    };

    // The children of one road, by how they ended.
    struct RoadCounts
    {
        int m_forked = 0;
        int m_outside = 0;
        int m_hung = 0;
        int m_failed = 0;
        int m_inSanitizer = 0;
    };

    // Where the two connecting threads are held: one inside a listing, the other where its connect
    // begins.
    struct ConnectorHolds
    {
        StepHold m_listing;
        StepHold m_connect;

        // Whether both were held. The connect's first: the thread to be held inside a listing needs
        // nothing of the other's, while the other, on its way to its connect, could raise and list.
        bool Want()
        {
            const bool connect = m_connect.Want();
            return m_listing.Want() && connect;
        }

        void Release()
        {
            m_listing.Release();
            m_connect.Release();
        }
    };

    // Forks while one parent thread is held inside a listing and the other where its connect
    // begins; the child connects through in_calls.
    void ForkOneChild(ConnectorHolds& io_holds, const ConnectCalls& in_calls, const std::string& in_connection,
                      RoadCounts& io_counts)
    {
        // The listing is let go once the fork has begun: fork waits until no thread is inside one.
        DrovoTest::DriverStepWatch begun(FORK_BEGUN_STEP, [&io_holds] { io_holds.m_listing.Release(); });
        pid_t child = -1;
        std::thread forker(
            [&]
            {
                begun.Attach();
                child = fork();
                if (0 == child)
                {
                    // The watch's thread is the parent's: the child's steps go nowhere.
                    begun.Detach();
                    _exit(Connect(in_calls, in_connection) ? 0 : 1);
                }
                begun.Detach();
                // The fork is over; a fork that never recorded its start does not hold the listing
                // for ever either.
                io_holds.Release();
            });
        forker.join();
        if (child <= 0)
        {
            ++io_counts.m_failed;
            return;
        }
        ++io_counts.m_forked;
        // The parent's threads stop again while the child connects; the next fork lands there.
        const bool heldAgain = io_holds.Want();
        int status = 0;
        switch (DrovoTest::WaitForForkChild(child, status, CHILD_BOUND))
        {
            case DrovoTest::ForkChildEnd::Ended:
                io_counts.m_failed += (WIFEXITED(status) && (0 == WEXITSTATUS(status))) ? 0 : 1;
                break;
            case DrovoTest::ForkChildEnd::Hung:
                ++io_counts.m_hung;
                break;
            case DrovoTest::ForkChildEnd::WaitsInSanitizerRuntime:
                ++io_counts.m_inSanitizer;
                break;
        }
        io_counts.m_outside += heldAgain ? 0 : 1;
    }

    template <typename TFunction>
    TFunction DriverExport(void* in_library, const char* in_name)
    {
        const auto function = reinterpret_cast<TFunction>(dlsym(in_library, in_name));
        if (nullptr == function)
        {
            Fail("the driver library lacks an entry point");
        }
        return function;
    }
}

int main(int argc, char** argv)
{
    if (4 != argc)
    {
        Fail("usage: corvalyn_listing_fork_child <connection string> <trace file> <children per road>");
    }
    const std::string connection = argv[1];
    const int children = std::atoi(argv[3]);
    if (children <= 0)
    {
        Fail("the children per road must be a positive number");
    }
    // Before the driver library is loaded, which reads it once. With the l flag each trace line is
    // written under the trace's lock, which fork takes: a listing let go once the fork has begun
    // waits for its next line inside the loader's lock until the process is copied, unless fork
    // waited for the listing first.
    if (0 != ::setenv("TR4CE", ("3l:" + std::string(argv[2])).c_str(), 1))
    {
        Fail("setenv");
    }
    const ConnectCalls managerCalls{&SQLAllocHandle, &SQLSetEnvAttr, &SQLDriverConnect,
                                    &SQLDisconnect,  &SQLFreeHandle, &SQLGetDiagRec};
    // The driver manager loads the library now, and keeps it while the connectors connect.
    SQLHANDLE keeper = SQL_NULL_HANDLE;
    SQLHANDLE keeperConnection = SQL_NULL_HANDLE;
    std::string keeperText = connection;
    if ((SQL_SUCCESS != SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &keeper)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(keeper, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, keeper, &keeperConnection)))
    {
        Fail("the driver manager's handles could not be made");
    }
    if (!SQL_SUCCEEDED(SQLDriverConnect(keeperConnection, nullptr, reinterpret_cast<SQLCHAR*>(keeperText.data()),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    {
        Report(managerCalls, SQL_HANDLE_DBC, keeperConnection, "SQLDriverConnect");
        Fail("the first connect failed");
    }
    void* const library = dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (nullptr == library)
    {
        Fail("the driver manager has not loaded the driver");
    }
    using AllocHandle = decltype(ConnectCalls::m_allocHandle);
    using SetEnvAttr = decltype(ConnectCalls::m_setEnvAttr);
    using DriverConnect = decltype(ConnectCalls::m_driverConnect);
    using Disconnect = decltype(ConnectCalls::m_disconnect);
    using FreeHandle = decltype(ConnectCalls::m_freeHandle);
    using GetDiagRec = decltype(ConnectCalls::m_getDiagRec);
    const ConnectCalls driverCalls{DriverExport<AllocHandle>(library, "SQLAllocHandle"),
                                   DriverExport<SetEnvAttr>(library, "SQLSetEnvAttr"),
                                   DriverExport<DriverConnect>(library, "SQLDriverConnect"),
                                   DriverExport<Disconnect>(library, "SQLDisconnect"),
                                   DriverExport<FreeHandle>(library, "SQLFreeHandle"),
                                   DriverExport<GetDiagRec>(library, "SQLGetDiagRec")};
    const struct
    {
        const char* m_name;
        const ConnectCalls& m_calls;
    } roads[] = {
        {"manager", managerCalls},
        {"library", driverCalls},
    };

    ConnectorHolds holds;
    Connector first(holds.m_listing, LISTING_STEP, driverCalls, connection);
    Connector second(holds.m_connect, CONNECT_STEP, driverCalls, connection);
    bool allWell = true;
    for (const auto& road : roads)
    {
        RoadCounts counts;
        counts.m_outside += holds.Want() ? 0 : 1;
        // One child that hangs fails the road; the next would only wait out the bound again.
        for (int index = 0; (index < children) && (0 == counts.m_hung); ++index)
        {
            ForkOneChild(holds, road.m_calls, connection, counts);
        }
        std::printf("road %s forked=%d outside=%d hung=%d failed=%d in-sanitizer=%d\n", road.m_name, counts.m_forked,
                    counts.m_outside, counts.m_hung, counts.m_failed, counts.m_inSanitizer);
        std::fflush(stdout);
        // A road none of whose children connected proves nothing.
        allWell = allWell && (children == counts.m_forked) && (0 == counts.m_outside) && (0 == counts.m_hung) &&
                  (0 == counts.m_failed) && (counts.m_inSanitizer < counts.m_forked);
    }
    holds.Release();
    const int connectFailures = first.Stop() + second.Stop();
    std::printf("parent failed=%d\n", connectFailures);
    SQLDisconnect(keeperConnection);
    SQLFreeHandle(SQL_HANDLE_DBC, keeperConnection);
    SQLFreeHandle(SQL_HANDLE_ENV, keeper);
    dlclose(library);
    std::fflush(stdout);
    std::fflush(stderr);
    // As the run's counts are all it is for: the exit handlers and the leak check at exit have cases
    // of their own (CallsAtExitEndToEndTest), and the connectors' step watches still read.
    std::_Exit((allWell && (0 == connectFailures)) ? 0 : 1);
}
