// The encoding in which ANSI diagnostics are produced follows the handle's connection.
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/Connection/Connection.h"
#include "Support/AttributeData.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;
    using Drovo::ODBC::CInterfaceUtilities;
    using Drovo::Support::drovo_wstring;
    using Drovo::Support::EncodingType;

    // Sets the encoding on the data store's connection before connecting, then asks for the
    // encoding of four handles: the connection and its statement must give the connection's, while
    // the environment and an unknown handle must fall back to the process's.
    TEST(HandleAnsiEncodingTest, ConnectionStatementAndUnknownHandles)
    {
        SQLHANDLE environment = nullptr;
        SQLHANDLE connection = nullptr;
        SQLHANDLE statement = nullptr;
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment));
        // ODBC requires the version to be declared before a connection can be allocated on the
        // environment.
        ASSERT_EQ(SQL_SUCCESS,
                  EP::SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));

        // The data store reports an ANSI encoding other than the process's; connecting adopts it.
        const EncodingType processEncoding = drovo_wstring::GetAppCharEncoding();
        // Whatever the process uses, this differs from it: UTF-8 gives UTF-16 LE, and anything
        // else gives UTF-8. With equal values the checks below could not tell the connection's
        // encoding from the fallback.
        const EncodingType other =
            (Drovo::Support::ENC_UTF8 == processEncoding) ? Drovo::Support::ENC_UTF16_LE : Drovo::Support::ENC_UTF8;
        Drovo::ODBC::Connection* object = Drovo::ODBC::LookupConnection(connection, "test");
        ASSERT_NE(nullptr, object);
        // This has to precede the connect call, which is when the driver picks the value up.
        object->GetDSIConnection().SetProperty(
            Drovo::DSI::DSI_CONN_APP_CHAR_ENCODING,
            Drovo::Support::AttributeData::MakeNewAttributeDataFromInt16(static_cast<std::int16_t>(other)));
        std::u16string text = u"DRIVER={Drovo Test};DATABASE=Warehouse";
        std::vector<SQLWCHAR> input(text.begin(), text.end());
        // The length is passed as SQL_NTS, so the text needs its own terminator; the range copied
        // from the string leaves it out.
        input.push_back(0);
        ASSERT_TRUE(SQL_SUCCEEDED(EP::SQLDriverConnectW(connection, nullptr, input.data(), SQL_NTS, nullptr, 0, nullptr,
                                                        SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));

        EXPECT_EQ(other, CInterfaceUtilities::GetHandleAnsiEncoding(SQL_HANDLE_DBC, connection, "test"));
        EXPECT_EQ(other, CInterfaceUtilities::GetHandleAnsiEncoding(SQL_HANDLE_STMT, statement, "test"));
        EXPECT_EQ(processEncoding, CInterfaceUtilities::GetHandleAnsiEncoding(SQL_HANDLE_ENV, environment, "test"));
        // The address of a local variable is non-null but was never handed out as a handle.
        int unknown = 0;
        EXPECT_EQ(processEncoding, CInterfaceUtilities::GetHandleAnsiEncoding(SQL_HANDLE_STMT, &unknown, "test"));

        // Children go before parents: ODBC refuses to free a connection that is still connected,
        // or an environment that still has one.
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, statement));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLDisconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}
