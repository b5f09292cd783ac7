// A process that calls exit(0) while three of its threads are inside driver calls (a connect, an
// execution and a fetch), through the unixODBC driver manager: what CallsAtExitEndToEndTest starts.
// Each call is held at a step inside the driver until the exit handlers have run the driver's
// static destruction: the handler this program registers before the driver is loaded runs after
// every one the driver registers, lets the calls go on and waits for them to return, so that they
// run on whatever the exit left of the driver, as a reading thread does when its process exits.
// The connect completes then, and the driver manager asks the driver for its functions: unixODBC
// calls through a null pointer when that question fails.
//
// Usage: corvalyn_calls_at_exit_child <connection string> <query>
// Exit status: 0, the exit's own; 2 when the calls could not be set up; anything else is what the
// calls made of the exit (7 is the driver's abort; the sanitizers have their own).
#include "CorvalynLibrary/DriverSteps.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    constexpr int CALL_COUNT = 3;
    // Only detects a call that never reaches its step or never returns; nothing waits on time.
    constexpr std::chrono::seconds HELD_BOUND(120);

    // Never destroyed: the calls and the exit handler use it while the exit runs.
    struct HeldCalls
    {
        std::mutex m_lock;
        std::condition_variable m_changed;
        int m_inside = 0;
        int m_ended = 0;
        bool m_go = false;
    };

    HeldCalls& Held()
    {
        static HeldCalls* const s_held = new HeldCalls;
        return *s_held;
    }

    [[noreturn]] void Fail(const std::string& in_what)
    {
        std::fprintf(stderr, "calls-at-exit child: %s\n", in_what.c_str());
        std::_Exit(2);
    }

    void Check(SQLRETURN in_result, const char* in_what)
    {
        if (!SQL_SUCCEEDED(in_result))
        {
            Fail(in_what);
        }
    }

    // At the call's step, on the step watch's thread: the call waits there until the exit lets it go.
    void HoldCall()
    {
        HeldCalls& held = Held();
        std::unique_lock<std::mutex> lock(held.m_lock);
        ++held.m_inside;
        held.m_changed.notify_all();
        held.m_changed.wait(lock, [&] { return held.m_go; });
    }

    void EndCall()
    {
        HeldCalls& held = Held();
        const std::lock_guard<std::mutex> lock(held.m_lock);
        ++held.m_ended;
        held.m_changed.notify_all();
    }

    // Registered first, so run last: after the driver's static destruction.
    void LetTheCallsGo()
    {
        HeldCalls& held = Held();
        std::unique_lock<std::mutex> lock(held.m_lock);
        held.m_go = true;
        held.m_changed.notify_all();
        if (!held.m_changed.wait_for(lock, HELD_BOUND, [&] { return CALL_COUNT == held.m_ended; }))
        {
            std::fprintf(stderr, "calls-at-exit child: the calls did not return\n");
        }
    }

    // in_call on a thread of its own, held the first time the driver records in_step on it.
    void StartHeldCall(const char* in_step, std::function<void()> in_call)
    {
        auto once = std::make_shared<std::atomic<bool>>(false);
        // Never deleted: its thread answers the held call while the exit runs.
        auto* watch = new DrovoTest::DriverStepWatch(in_step,
                                                     [once]
                                                     {
                                                         if (!once->exchange(true))
                                                         {
                                                             HoldCall();
                                                         }
                                                     });
        std::thread(
            [watch, call = std::move(in_call)]
            {
                watch->Attach();
                call();
                watch->Detach();
                EndCall();
            })
            .detach();
    }

    SQLHANDLE Allocate(SQLSMALLINT in_type, SQLHANDLE in_parent)
    {
        SQLHANDLE handle = SQL_NULL_HANDLE;
        Check(SQLAllocHandle(in_type, in_parent, &handle), "SQLAllocHandle");
        return handle;
    }

    SQLCHAR* Text(const std::string& in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str()));
    }

    SQLRETURN Connect(SQLHDBC in_connection, const std::string& in_settings)
    {
        return SQLDriverConnect(in_connection, nullptr, Text(in_settings), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
    }
}

int main(int argc, char** argv)
{
    if (3 != argc)
    {
        Fail("usage: corvalyn_calls_at_exit_child <connection string> <query>");
    }
    if (0 != std::atexit(LetTheCallsGo))
    {
        Fail("atexit");
    }
    const std::string settings = argv[1];
    const std::string query = argv[2];

    SQLHENV environment = Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    Check(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), "SQLSetEnvAttr");
    // Connected before the exit: the driver is loaded and has made what its calls use.
    SQLHDBC connected = Allocate(SQL_HANDLE_DBC, environment);
    Check(Connect(connected, settings), "SQLDriverConnect");
    SQLHSTMT fetching = Allocate(SQL_HANDLE_STMT, connected);
    Check(SQLExecDirect(fetching, Text(query), SQL_NTS), "SQLExecDirect");
    SQLHSTMT executing = Allocate(SQL_HANDLE_STMT, connected);
    SQLHDBC connecting = Allocate(SQL_HANDLE_DBC, environment);

    StartHeldCall("Connecting_SQLDriverConnect", [=] { Connect(connecting, settings); });
    StartHeldCall("SetCancelable_SQLExecDirect", [=] { SQLExecDirect(executing, Text(query), SQL_NTS); });
    StartHeldCall("SetCancelable_SQLFetch",
                  [=]
                  {
                      SQLFetch(fetching);
                      SQLCHAR cell[256];
                      SQLLEN length = 0;
                      SQLGetData(fetching, 1, SQL_C_CHAR, cell, sizeof(cell), &length);
                  });

    HeldCalls& held = Held();
    std::unique_lock<std::mutex> lock(held.m_lock);
    if (!held.m_changed.wait_for(lock, HELD_BOUND, [&] { return CALL_COUNT == held.m_inside; }))
    {
        Fail("the calls did not reach their steps");
    }
    lock.unlock();
    std::exit(0);
}
