// Children of fork that connect while two parent threads connect with the trace at 3, through the
// Corvalyn driver library against the emulator, on both roads: through the unixODBC driver manager
// and straight into the driver library. With the trace at 3 every connect lists the stack of an
// exception it raises, and the listing holds the C library's loader lock; a child forked inside a
// listing once found that lock held for ever and its first connect never ended. Each fork is
// paced by the driver's step hooks: one parent thread is held inside a listing's module walk, and
// let go once the fork has begun. The children are waited for with a bound that only detects one
// that hangs.
//
// The whole case runs in a process of its own (threadsafe death-test style), so that the driver
// library is loaded there for the first time and reads the trace setting.
#include "CorvalynLibrary/DriverSteps.h"
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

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
    constexpr int LISTING_FORK_CHILDREN = 50;
    constexpr const char* LISTING_STEP = "StackListing_ListModules";
    constexpr const char* LISTING_FORK_BEGUN_STEP = "ForkPrepare_TakeProcessLocks";
    // Only detect a child that hangs, or a driver that never lists a stack.
    constexpr std::chrono::seconds LISTING_CHILD_BOUND(120);
    constexpr std::chrono::seconds LISTING_HOLD_BOUND(120);

    // The entry points a connect goes through: the driver manager's or the driver library's own.
    struct ListingForkCalls
    {
        SQLRETURN (*m_allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        SQLRETURN (*m_setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
        SQLRETURN(*m_driverConnect)
        (SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
        SQLRETURN (*m_disconnect)(SQLHDBC);
        SQLRETURN (*m_freeHandle)(SQLSMALLINT, SQLHANDLE);
    };

    // An environment, a connection with in_connection, and their release: true when all worked.
    bool ListingForkConnect(const ListingForkCalls& in_calls, const std::string& in_connection)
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
            connected =
                SQL_SUCCEEDED(in_calls.m_driverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)) &&
                SQL_SUCCEEDED(in_calls.m_disconnect(connection));
            connected = SQL_SUCCEEDED(in_calls.m_freeHandle(SQL_HANDLE_DBC, connection)) && connected;
        }
        return SQL_SUCCEEDED(in_calls.m_freeHandle(SQL_HANDLE_ENV, environment)) && connected;
    }

    // Holds every listing that reaches its module walk while a hold is wanted, until Release: one
    // held listing is where a fork lands; the others are held too, so that the child connects
    // without contending with the parent's threads for the trace file.
    class ListingHold
    {
    public:
        // On the step's watch thread, while the listing thread waits.
        void AtListing()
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

        // Whether a listing was held.
        bool Want()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wanted = true;
            return m_changed.wait_for(lock, LISTING_HOLD_BOUND, [this] { return m_held; });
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

    // A parent thread that connects until told to stop; its listings may be held. It calls the
    // driver library itself: the driver manager's own locks are no business of the driver's, and a
    // parent thread inside one at fork would strand it in the child.
    class ListingConnector
    {
    public:
        ListingConnector(ListingHold& io_hold, const ListingForkCalls& in_calls, std::string in_connection)
            : m_watch(LISTING_STEP, [&io_hold] { io_hold.AtListing(); })
        {
            m_thread = std::thread(
                [this, in_calls, connection = std::move(in_connection)]
                {
                    m_watch.Attach();
                    while (!m_stop.load())
                    {
                        m_failures += ListingForkConnect(in_calls, connection) ? 0 : 1;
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

    // Forks while a parent thread is held inside a listing; the child connects through in_calls.
    // Counts a child that hung or failed.
    void ListingForkOneChild(ListingHold& io_hold, const ListingForkCalls& in_calls, const std::string& in_connection,
                             int& io_hung, int& io_failed)
    {
        DrovoTest::DriverStepWatch begun(LISTING_FORK_BEGUN_STEP, [&io_hold] { io_hold.Release(); });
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
                    _exit(ListingForkConnect(in_calls, in_connection) ? 0 : 1);
                }
                begun.Detach();
                // A fork that never recorded its start does not hold the listing for ever.
                io_hold.Release();
            });
        forker.join();
        if (child <= 0)
        {
            ++io_failed;
            return;
        }
        // The parent's threads stop at their next listing while the child connects; the next fork
        // lands inside one of those.
        const bool heldAgain = io_hold.Want();
        int status = 0;
        if (!DrovoTest::WaitForChild(child, status, LISTING_CHILD_BOUND))
        {
            ++io_hung;
        }
        else if (!WIFEXITED(status) || (0 != WEXITSTATUS(status)))
        {
            ++io_failed;
        }
        io_failed += heldAgain ? 0 : 1;
    }

    template <typename TFunction>
    TFunction ListingForkDriverExport(void* in_library, const char* in_name)
    {
        return reinterpret_cast<TFunction>(dlsym(in_library, in_name));
    }

    // The case's own process: the trace at 3 before the driver library is loaded, two parent
    // threads connecting, and the children of both roads. Exits 0 when no child hung or failed.
    [[noreturn]] void ListingForkInOwnProcess(const std::string& in_traceFile, const std::string& in_connection)
    {
        // With the l flag each trace line is written under the trace's lock, which fork takes: a
        // listing let go once the fork has begun waits for its next line inside the loader's lock
        // until the process is copied, unless fork waited for the listing first.
        ::setenv("TR4CE", ("3l:" + in_traceFile).c_str(), 1);
        const ListingForkCalls managerCalls{&SQLAllocHandle, &SQLSetEnvAttr, &SQLDriverConnect, &SQLDisconnect,
                                            &SQLFreeHandle};
        // The driver manager loads the library now, and keeps it while the connectors connect.
        SQLHANDLE keeper = SQL_NULL_HANDLE;
        SQLHANDLE keeperConnection = SQL_NULL_HANDLE;
        std::string keeperText = in_connection;
        if ((SQL_SUCCESS != SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &keeper)) ||
            !SQL_SUCCEEDED(
                SQLSetEnvAttr(keeper, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, keeper, &keeperConnection)) ||
            !SQL_SUCCEEDED(SQLDriverConnect(keeperConnection, nullptr, reinterpret_cast<SQLCHAR*>(keeperText.data()),
                                            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        {
            std::fprintf(stderr, "the first connect failed\n");
            std::_Exit(1);
        }
        void* library = dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (nullptr == library)
        {
            std::fprintf(stderr, "the driver manager has not loaded the driver\n");
            std::_Exit(1);
        }
        using AllocHandle = decltype(ListingForkCalls::m_allocHandle);
        using SetEnvAttr = decltype(ListingForkCalls::m_setEnvAttr);
        using DriverConnect = decltype(ListingForkCalls::m_driverConnect);
        using Disconnect = decltype(ListingForkCalls::m_disconnect);
        using FreeHandle = decltype(ListingForkCalls::m_freeHandle);
        const ListingForkCalls driverCalls{ListingForkDriverExport<AllocHandle>(library, "SQLAllocHandle"),
                                           ListingForkDriverExport<SetEnvAttr>(library, "SQLSetEnvAttr"),
                                           ListingForkDriverExport<DriverConnect>(library, "SQLDriverConnect"),
                                           ListingForkDriverExport<Disconnect>(library, "SQLDisconnect"),
                                           ListingForkDriverExport<FreeHandle>(library, "SQLFreeHandle")};
        const struct
        {
            const char* m_name;
            const ListingForkCalls& m_calls;
        } roads[] = {
            {"through the driver manager", managerCalls},
            {"into the driver library", driverCalls},
        };

        ListingHold hold;
        ListingConnector first(hold, driverCalls, in_connection);
        ListingConnector second(hold, driverCalls, in_connection);
        bool allWell = true;
        for (const auto& road : roads)
        {
            int notHeld = 0;
            int hung = 0;
            int failed = 0;
            // One child that hangs fails the road; the next would only wait out the bound again.
            notHeld += hold.Want() ? 0 : 1;
            for (int index = 0; (index < LISTING_FORK_CHILDREN) && (0 == hung); ++index)
            {
                ListingForkOneChild(hold, road.m_calls, in_connection, hung, failed);
            }
            std::fprintf(stderr, "%s: %d children, %d forks outside a listing, %d hung, %d failed\n", road.m_name,
                         LISTING_FORK_CHILDREN, notHeld, hung, failed);
            allWell = allWell && (0 == notHeld) && (0 == hung) && (0 == failed);
        }
        hold.Release();
        const int connectFailures = first.Stop() + second.Stop();
        std::fprintf(stderr, "parent connects that failed: %d\n", connectFailures);
        SQLDisconnect(keeperConnection);
        SQLFreeHandle(SQL_HANDLE_DBC, keeperConnection);
        SQLFreeHandle(SQL_HANDLE_ENV, keeper);
        dlclose(library);
        std::fflush(stderr);
        std::_Exit((allWell && (0 == connectFailures)) ? 0 : 1);
    }

    class ForkDuringStackListingEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    };

    TEST_F(ForkDuringStackListingEndToEndTest, ChildrenForkedInsideAListingConnectOnBothRoads)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const DrovoTest::TempDir folder;
        EXPECT_EXIT(ListingForkInOwnProcess(folder.Path("trace"), ServiceAccountConnection()),
                    ::testing::ExitedWithCode(0), "");
    }
}
