// Fork while other threads are inside the driver, over the test data store: every lock that the
// calls of several handles share is free in the child, with the state behind it whole, and the
// child works with the driver (allocates and frees environments, reads an inherited environment).
// The other thread is held inside its call at one of the driver's steps; the child is waited for
// with a bound that only detects a child that hangs.
#include "DSI/Results/DSIColumnMetadata.h"
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/EntryPointsTestSupport.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
    namespace ForkEP = Drovo::ODBC::EntryPoints;

    class ForkEntryPointsTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            if (SQL_NULL_HANDLE != m_statement)
            {
                ForkEP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            }
            if (SQL_NULL_HANDLE != m_connection)
            {
                ForkEP::SQLDisconnect(m_connection);
                ForkEP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            }
            if (SQL_NULL_HANDLE != m_environment)
            {
                ForkEP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
            }
            EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver()) << "a test left an environment";
        }

    public:
        static SQLRETURN NewEnvironment(SQLHANDLE& out_environment)
        {
            return DrovoTest::NewEntryPointsEnvironment(out_environment);
        }

    protected:
        // An environment with a connection to the test data store and a statement with a result.
        void Open() { DrovoTest::OpenEntryPointsQuery(m_environment, m_connection, m_statement); }

        SQLHANDLE m_environment = SQL_NULL_HANDLE;
        SQLHANDLE m_connection = SQL_NULL_HANDLE;
        SQLHANDLE m_statement = SQL_NULL_HANDLE;
    };

    // Before: nothing but the driver's own release lock was made sound in the child; every other
    // lock that a thread of the parent held at fork stayed held there for ever.
    TEST_F(ForkEntryPointsTest, EveryProcessWideLockHeldByAnotherThreadIsFreeInTheChild)
    {
        ASSERT_NO_FATAL_FAILURE(Open());
        // The default collation is made when the first column is described.
        ASSERT_FALSE(Drovo::DSI::DSIColumnMetadata::GetDefaultCollation().IsNull());
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild({"environment allocation",
                                                           "shared singletons",
                                                           "setting changes",
                                                           "environments' connections",
                                                           "environments' transactions",
                                                           "environments' attributes",
                                                           "data-store environments",
                                                           "data-store driver",
                                                           "environments' diagnostics",
                                                           "message manager",
                                                           "message cache",
                                                           "settings",
                                                           "handle maps",
                                                           "handle generator",
                                                           "driver release wait",
                                                           "descriptor release wait",
                                                           "platform",
                                                           "trace start",
                                                           "trace tag",
                                                           "trace writes",
                                                           "test data store log",
                                                           "event log registration",
                                                           "string converter pools",
                                                           "driver singleton",
                                                           "OpenSSL wrapper singleton",
                                                           "default collation"});
    }

    // Fork holds every registered lock at once: their number must not grow with the handles an
    // application makes. Before: each environment registered five locks of its own, each
    // connection's logger two, so that a fork of an application with a few environments and
    // connections held more than ThreadSanitizer's deadlock detector allows a thread (64).
    TEST_F(ForkEntryPointsTest, TheLocksForkTakesDoNotGrowWithTheHandles)
    {
        ASSERT_NO_FATAL_FAILURE(Open());
        auto registeredNames = []
        {
            std::multiset<std::string> names;
            for (const Drovo::Support::ProcessLock* lock : DrovoTest::RegisteredProcessLocks())
            {
                names.insert(lock->GetName());
            }
            return names;
        };
        const std::multiset<std::string> withOne = registeredNames();
        constexpr int MORE = 3;
        SQLHANDLE environments[MORE] = {};
        SQLHANDLE connections[MORE] = {};
        SQLHANDLE statements[MORE] = {};
        for (int i = 0; i < MORE; ++i)
        {
            DrovoTest::OpenEntryPointsQuery(environments[i], connections[i], statements[i]);
        }
        const std::multiset<std::string> withMore = registeredNames();
        for (int i = MORE - 1; i >= 0; --i)
        {
            ForkEP::SQLFreeHandle(SQL_HANDLE_STMT, statements[i]);
            ForkEP::SQLDisconnect(connections[i]);
            ForkEP::SQLFreeHandle(SQL_HANDLE_DBC, connections[i]);
            ForkEP::SQLFreeHandle(SQL_HANDLE_ENV, environments[i]);
        }
        EXPECT_EQ(withOne, withMore) << "with one environment, connection and statement, and with " << (MORE + 1);
    }

    // The call held on another thread when the fork begins.
    enum class ForkHeldCallKind
    {
        FreeLastEnvironment,
        AllocateFirstEnvironment,
        FreeConnectionOfSharedEnvironment,
    };

    struct ForkCallCase
    {
        const char* m_name;
        ForkHeldCallKind m_kind;
        // Where the call holds the lock the case is about.
        const char* m_step;
    };

    // The child's own environment: made and freed.
    bool ForkChildAllocatesAndFreesAnEnvironment(SQLHANDLE& io_environment)
    {
        return (SQL_SUCCESS == ForkEntryPointsTest::NewEnvironment(io_environment)) &&
               (SQL_SUCCESS == ForkEP::SQLFreeHandle(SQL_HANDLE_ENV, io_environment));
    }

    // Before: the child blocked for ever in its own environment allocation (the environment
    // allocation lock was inherited locked), or in SQLGetEnvAttr on the environment that a thread
    // of the parent was freeing a connection of (pyodbc shares one environment among threads).
    TEST_F(ForkEntryPointsTest, AForkWhileAnotherThreadAllocatesOrFreesEnvironmentsOrConnectionsLeavesTheChildWorking)
    {
        const ForkCallCase cases[] = {
            {"the release of the last environment", ForkHeldCallKind::FreeLastEnvironment, "ReleaseDriver_TakeDriver"},
            {"the allocation of the first environment", ForkHeldCallKind::AllocateFirstEnvironment,
             "GetEnvironmentLock_SQLAllocHandle"},
            {"the free of a connection of an environment the child uses",
             ForkHeldCallKind::FreeConnectionOfSharedEnvironment, "GetEnvironmentLock_SQLFreeHandle"},
        };
        const DrovoTest::ForkStepKey key;
        for (const ForkCallCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            SQLHANDLE environment = SQL_NULL_HANDLE;
            SQLHANDLE connection = SQL_NULL_HANDLE;
            if (ForkHeldCallKind::AllocateFirstEnvironment != c.m_kind)
            {
                ASSERT_EQ(SQL_SUCCESS, NewEnvironment(environment));
            }
            if (ForkHeldCallKind::FreeConnectionOfSharedEnvironment == c.m_kind)
            {
                ASSERT_EQ(SQL_SUCCESS, ForkEP::SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
            }
            SQLRETURN called = SQL_ERROR;
            const auto call = [&]
            {
                switch (c.m_kind)
                {
                    case ForkHeldCallKind::FreeLastEnvironment:
                        called = ForkEP::SQLFreeHandle(SQL_HANDLE_ENV, environment);
                        return;
                    case ForkHeldCallKind::AllocateFirstEnvironment:
                        // One call: what the thread does after it may run while the process forks.
                        called = ForkEP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment);
                        return;
                    case ForkHeldCallKind::FreeConnectionOfSharedEnvironment:
                        called = ForkEP::SQLFreeHandle(SQL_HANDLE_DBC, connection);
                        return;
                }
            };
            std::optional<DrovoTest::ForkHeldCall> held;
            bool wasHeld = false;
            EXPECT_TRUE(DrovoTest::ForkWhileHeld(
                key,
                [&]
                {
                    held.emplace(key, c.m_step, call);
                    wasHeld = held->IsHeld();
                },
                [&] { held->Release(); },
                [&]
                {
                    SQLHANDLE own = SQL_NULL_HANDLE;
                    SQLINTEGER version = 0;
                    const bool shared = (ForkHeldCallKind::FreeConnectionOfSharedEnvironment != c.m_kind) ||
                                        ((SQL_SUCCESS == ForkEP::SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                                                               &version, 0, nullptr)) &&
                                         (SQL_OV_ODBC3 == version));
                    return shared && ForkChildAllocatesAndFreesAnEnvironment(own);
                }))
                << "the child could not use the driver";
            held->Join();
            held.reset();
            EXPECT_TRUE(wasHeld) << "the call never reached " << c.m_step;
            EXPECT_EQ(SQL_SUCCESS, called);
            if (ForkHeldCallKind::FreeLastEnvironment != c.m_kind)
            {
                EXPECT_EQ(SQL_SUCCESS, ForkEP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
            }
            EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver());
        }
    }
}
