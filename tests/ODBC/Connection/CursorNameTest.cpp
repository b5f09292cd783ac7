// SQLSetCursorName runs under the statement's locks and checks the names of the connection's
// other statements. It must not wait for the connection's statement-list lock, which is held
// while statements are asked about their cursors (and destroyed) when the connection ends them.
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/Connection/Connection.h"
#include "Support/CriticalSection.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;

    std::vector<SQLWCHAR> Wide(const std::u16string& in_text)
    {
        std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
        text.push_back(0);
        return text;
    }

    TEST(CursorNameTest, NamesAreCheckedWithoutTheStatementListLock)
    {
        SQLHANDLE environment = nullptr;
        SQLHANDLE connection = nullptr;
        SQLHANDLE first = nullptr;
        SQLHANDLE second = nullptr;
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment));
        ASSERT_EQ(SQL_SUCCESS,
                  EP::SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
        std::vector<SQLWCHAR> connectionString = Wide(u"DRIVER={Drovo Test};DATABASE=Warehouse");
        ASSERT_TRUE(SQL_SUCCEEDED(EP::SQLDriverConnectW(connection, nullptr, connectionString.data(), SQL_NTS, nullptr,
                                                        0, nullptr, SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, connection, &first));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, connection, &second));
        Drovo::ODBC::Connection* object = Drovo::ODBC::LookupConnection(connection, "test");
        ASSERT_NE(nullptr, object);

        // Another thread holds the statement-list lock until the names are set.
        std::promise<void> held;
        std::promise<void> namesSet;
        std::atomic<bool> released{false};
        std::thread holder(
            [&]
            {
                Drovo::Support::CriticalSectionLock lock(object->GetStatementsLock());
                held.set_value();
                // A safety net, not a pause: a name that waits for this lock fails the test instead
                // of hanging it.
                namesSet.get_future().wait_for(std::chrono::seconds(60));
                released = true;
            });
        held.get_future().wait();
        std::vector<SQLWCHAR> name = Wide(u"orders");
        const SQLRETURN named = EP::SQLSetCursorNameW(first, name.data(), SQL_NTS);
        const SQLRETURN duplicate = EP::SQLSetCursorNameW(second, name.data(), SQL_NTS);
        const bool whileHeld = !released;
        namesSet.set_value();
        holder.join();

        EXPECT_TRUE(whileHeld);
        EXPECT_EQ(SQL_SUCCESS, named);
        EXPECT_EQ(SQL_ERROR, duplicate);
        SQLWCHAR state[6] = {};
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetDiagRecW(SQL_HANDLE_STMT, second, 1, state, nullptr, nullptr, 0, nullptr));
        EXPECT_EQ(std::u16string(u"3C000"), std::u16string(state, state + 5));

        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, second));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, first));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLDisconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}
