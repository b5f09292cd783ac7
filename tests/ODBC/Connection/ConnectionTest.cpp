// The connection object: connect step outcome, attribute and transaction methods framed with
// diagnostics on the handle.
#include "ODBC/Connection/Connection.h"

#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Environment/Environment.h"
#include "Support/SQLState.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::AttributeData;
        using Support::AutoPtr;
        using Support::drovo_wstring;
        using Support::SQLState;

        // Builds a real Environment and Connection on top of a scripted data store. The script is
        // shared by reference, so a test can change m_script after SetUp and the next Connect()
        // sees it. Tests reach the data store side through raw pointers to objects that the
        // environment and connection own.
        class ConnectionTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                m_script.m_acceptsConnect = true;
                m_script.m_answersSettings = true;
                m_script.m_canPrompt = false;
                m_script.m_dataSourceName = drovo_wstring(u"Warehouse");
                // Ownership passes to m_environment on the next line; the raw pointer is kept
                // because the data store connection needs its parent environment.
                m_dsiEnvironment = new DrovoTest::FakeEnvironment(&m_driver, &m_script);
                m_environment = std::make_unique<Environment>(AutoPtr<DSI::IEnvironment>(m_dsiEnvironment));
                m_dsi = new DrovoTest::FakeConnection(m_dsiEnvironment, m_script);
                // The connection is built on a reference to the environment, so the environment
                // has to exist first and outlive it.
                m_connection = std::make_unique<Connection>(*m_environment, AutoPtr<DSI::IConnection>(m_dsi));
            }

            void TearDown() override
            {
                // Reverse of SetUp: the connection goes while the environment it refers to is
                // still alive. The raw pointers m_dsi and m_dsiEnvironment must not be used after
                // this.
                m_connection.reset();
                m_environment.reset();
                PlatformTest::TearDown();
            }

            SQLRETURN Connect()
            {
                std::u16string text = u"DRIVER={Corvalyn};DATABASE=Warehouse";
                // SQLDriverConnectW takes a writable SQLWCHAR buffer, so the literal is copied
                // unit by unit instead of being cast.
                std::vector<SQLWCHAR> input(text.begin(), text.end());
                // SQL_NTS makes the callee look for the terminator, which the copy above does not
                // include.
                input.push_back(0);
                return m_connection->SQLDriverConnectW(nullptr, input.data(), SQL_NTS, nullptr, 0, nullptr,
                                                       SQL_DRIVER_NOPROMPT);
            }

            // Posts a record of the given kind to the connection's listener while it connects.
            void PostDuringConnect(bool in_isError)
            {
                // The flag is captured by value because the callback runs later, inside Connect().
                // The listener is looked up at that moment, so a test must call SetWarningListener
                // before it connects.
                m_script.m_onConnected = [in_isError](DrovoTest::FakeConnection& io_connection,
                                                      const DrovoTest::DataStoreScript::RequestMap&)
                {
                    Support::IWarningListener* listener = io_connection.GetWarningListener();
                    // A fatal assertion in a lambda leaves only the lambda, so the connect and the
                    // test's later checks still run.
                    ASSERT_NE(nullptr, listener);
                    if (in_isError)
                    {
                        listener->PostError(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, drovo_wstring(u"GenErr"),
                                            -1, -1);
                        // Exactly one record is posted per connect, either the error or the
                        // warning.
                        return;
                    }
                    listener->PostWarning(Support::DIAG_OPT_VAL_CHANGED, Support::ODBC_ERROR,
                                          drovo_wstring(u"OptAttrValChangedWarn"), -1, -1);
                };
            }

            // Declared before the objects that point to it: members are destroyed in reverse
            // order, so the script and the driver outlive them.
            DrovoTest::DataStoreScript m_script;
            DrovoTest::FakeDriver m_driver;
            // Not owned; m_environment holds it through its AutoPtr.
            DrovoTest::FakeEnvironment* m_dsiEnvironment = nullptr;
            std::unique_ptr<Environment> m_environment;
            // Not owned; m_connection holds it through its AutoPtr.
            DrovoTest::FakeConnection* m_dsi = nullptr;
            std::unique_ptr<Connection> m_connection;
        };

        TEST_F(ConnectionTest, NewConnectionHandsTheDataEncodingsToTheTypeMetadataFactory)
        {
            auto* dsi = new DrovoTest::FakeConnection(m_dsiEnvironment, m_script);
            // Fetched before ownership moves to the Connection. The pointer is used only while
            // that Connection, and with it the data store connection, is in scope.
            Support::SqlTypeMetadataFactory* factory = dsi->GetTypeMetadataFactory();
            ASSERT_NE(nullptr, factory);
            dsi->SetProperty(DSI::DSI_CONN_STRING_DATA_ENCODING,
                             AttributeData::MakeNewAttributeDataFromInt16(Support::ENC_UTF16_LE));
            dsi->SetProperty(DSI::DSI_CONN_WIDE_STRING_DATA_ENCODING,
                             AttributeData::MakeNewAttributeDataFromInt16(Support::ENC_UTF32_LE));
            // Shows that storing the properties alone changes nothing in the factory. Without this
            // check the last two expectations could pass on encodings the factory had from the
            // start.
            ASSERT_NE(Support::ENC_UTF16_LE, factory->GetDefaultEncoding());
            ASSERT_NE(Support::ENC_UTF32_LE, factory->GetWideEncoding());
            Connection connection(*m_environment, AutoPtr<DSI::IConnection>(dsi));
            EXPECT_EQ(Support::ENC_UTF16_LE, factory->GetDefaultEncoding());
            EXPECT_EQ(Support::ENC_UTF32_LE, factory->GetWideEncoding());
        }

        // In ODBC terms C2 is an allocated but unconnected connection and C4 a connected one
        // without statements, so a successful connect has to move straight from one to the other.
        TEST_F(ConnectionTest, SuccessfulConnectIsConnectedAndKeepsTheConnectionString)
        {
            EXPECT_EQ(ConnectionStateId::C2, m_connection->GetStateManager().GetCurrentState());
            EXPECT_EQ(SQL_SUCCESS, Connect());
            EXPECT_EQ(ConnectionStateId::C4, m_connection->GetStateManager().GetCurrentState());
            EXPECT_EQ(0, m_script.m_disconnects);
            // Each pair in the stored string ends with a separator, so the 36 characters passed in
            // come back as 37.
            EXPECT_EQ("DRIVER={Corvalyn};DATABASE=Warehouse;",
                      m_dsi->GetProperty(DSI::DSI_CONN_CONNECTION_STRING)->GetWStringValue()->GetAsUTF8());
            const AttributeData* name = m_connection->GetInfoProperty(SQL_DATA_SOURCE_NAME);
            ASSERT_NE(nullptr, name);
            EXPECT_EQ("Warehouse", name->GetWStringValue()->GetAsUTF8());
        }

        TEST_F(ConnectionTest, ConnectWithPostedRecordsSucceedsWithInfo)
        {
            // The callback posts to whatever listener the data store connection holds, so the
            // diagnostics of the handle are attached before connecting.
            m_dsi->SetWarningListener(&m_connection->GetDiagManager());
            PostDuringConnect(false);
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Connect());
            EXPECT_TRUE(m_connection->GetStateManager().IsConnected());
            // The diagnostics belong to m_connection, so the data store connection is not left
            // holding a pointer to them when the fixture is torn down.
            m_dsi->SetWarningListener(nullptr);
        }

        TEST_F(ConnectionTest, ConnectThatReturnsWithAnErrorRecordIsConnectedNotReportedFailed)
        {
            // Reporting SQL_ERROR here would leave the application believing that no session
            // exists while the data store holds one.
            m_dsi->SetWarningListener(&m_connection->GetDiagManager());
            PostDuringConnect(true);
            // An error record alone does not fail the connect: the data store returned normally,
            // so the result is the same as for a warning. Compare the next test, where the data
            // store's connect itself fails.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Connect());
            EXPECT_TRUE(m_connection->GetDiagManager().HasError());
            EXPECT_EQ(ConnectionStateId::C4, m_connection->GetStateManager().GetCurrentState());
            EXPECT_EQ(0, m_script.m_disconnects);
            m_dsi->SetWarningListener(nullptr);
        }

        TEST_F(ConnectionTest, FailedConnectDisconnectsTheDataStoreAndPostsTheError)
        {
            m_script.m_failConnect = true;
            EXPECT_EQ(SQL_ERROR, Connect());
            EXPECT_EQ(1, m_script.m_connects);
            // One attempt and one disconnect: the failed connect is not repeated, and the data
            // store is still told to let go of whatever it had opened.
            EXPECT_EQ(1, m_script.m_disconnects);
            EXPECT_TRUE(m_connection->GetDiagManager().HasError());
            // Back in the unconnected state, where the handle can be used for another connect.
            EXPECT_EQ(ConnectionStateId::C2, m_connection->GetStateManager().GetCurrentState());
            const AttributeData* text = m_dsi->GetProperty(DSI::DSI_CONN_CONNECTION_STRING);
            ASSERT_NE(nullptr, text);
            // The property exists but holds a null string, which differs from a missing property;
            // hence the pointer check first.
            EXPECT_TRUE(text->GetWStringValue()->IsNull());
            EXPECT_EQ(nullptr, m_connection->GetInfoProperty(SQL_DATA_SOURCE_NAME));
        }

        // The steps share one handle and their order matters, because each call starts by clearing
        // the records of the one before.
        TEST_F(ConnectionTest, AttributeMethodsAnswerWithReturnCodesAndRecords)
        {
            // Integer attributes travel in the pointer argument itself, so 1 is cast rather than
            // passed by address, and the length is unused.
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
            SQLUINTEGER value = 0;
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetConnectAttr(SQL_ATTR_METADATA_ID, &value, 0, nullptr));
            EXPECT_EQ(1u, value);

            // SQL_ATTR_RESET_CONNECTION can be set but not read, so the read is answered with
            // HY092, invalid attribute identifier.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLGetConnectAttr(SQL_ATTR_RESET_CONNECTION, &value, 0, nullptr));
            EXPECT_TRUE(m_connection->GetDiagManager().HasSQLState(SQLState("HY092")));

            // The next call clears what the last one posted.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_CURSOR_TYPE,
                                                      reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0));
            EXPECT_FALSE(m_connection->GetDiagManager().HasSQLState(SQLState("HY092")));

            // Without transaction support the request is refused (and remembered for the connect).
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            EXPECT_TRUE(m_connection->GetDiagManager().HasSQLState(SQLState("HYC00")));
            // The same request is repeated after the data store declares transaction support, so
            // the property is the only difference between the refusal and the success.
            m_dsi->SetProperty(DSI::DSI_CONN_TXN_CAPABLE, AttributeData::MakeNewAttributeDataFromUInt16(SQL_TC_ALL));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            EXPECT_FALSE(m_connection->GetTransactionManager().IsAutoCommit());
        }

        TEST_F(ConnectionTest, SettingAttributesWhileAStatementNeedsDataIsASequenceError)
        {
            // The notifications a statement would send are raised directly, so no statement has to
            // be allocated. They come in pairs, and each block lasts until its closing call.
            m_connection->OnChildStatementEnteringNeedData();
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
            EXPECT_TRUE(m_connection->GetDiagManager().HasSQLState(SQLState("HY010")));
            m_connection->OnChildStatementExitingNeedData();

            m_connection->OnChildStatementStartAsync();
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
            m_connection->OnChildStatementFinishAsync();
            // Succeeds only if both the need-data and the asynchronous block have been lifted.
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
        }

        TEST_F(ConnectionTest, EndTranWithoutTransactionMakesNoDataStoreCall)
        {
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_ROLLBACK));
            // Having nothing to end is not worth a warning either: both calls leave the
            // diagnostics empty.
            EXPECT_EQ(0u, m_connection->GetDiagManager().GetRecordCount());
        }

        TEST_F(ConnectionTest, UnconnectedReadOfAnAttributeWithoutValue)
        {
            // Only the attributes an application may set before connecting are simply absent.
            const std::pair<SQLINTEGER, SQLRETURN> cases[] = {
                {SQL_ATTR_ACCESS_MODE, SQL_NO_DATA}, {SQL_ATTR_LOGIN_TIMEOUT, SQL_NO_DATA},
                {SQL_ATTR_AUTOCOMMIT, SQL_NO_DATA},  {SQL_ATTR_CURRENT_CATALOG, SQL_ERROR},
                {SQL_ATTR_PACKET_SIZE, SQL_ERROR},   {SQL_ATTR_CONNECTION_TIMEOUT, SQL_ERROR},
            };
            for (const auto& testCase : cases)
            {
                // The data store has no value for the attribute's property.
                std::int32_t property = 0;
                // Maps the ODBC attribute to the data store's property key. A row without a
                // mapping would test nothing, so it stops the test.
                ASSERT_TRUE(DSI::DSIConnProperties::GetAttributePropertyKey(testCase.first, property))
                    << testCase.first;
                m_script.m_absentProperties.insert(property);
            }
            for (const auto& testCase : cases)
            {
                SQLWCHAR value[64] = {};
                SQLINTEGER length = 0;
                // The length argument counts bytes, not characters, which is why sizeof(value) is
                // passed. The buffer is large enough for integer attributes as well as for the
                // catalog string.
                const SQLRETURN result = m_connection->SQLGetConnectAttr(testCase.first, value, sizeof(value), &length);
                EXPECT_EQ(testCase.second, result) << testCase.first;
                // 08003, connection not open, must be present exactly when the row expects
                // SQL_ERROR. For SQL_ATTR_PACKET_SIZE both sides are true, for
                // SQL_ATTR_LOGIN_TIMEOUT both are false.
                EXPECT_EQ(SQL_ERROR == testCase.second, m_connection->GetDiagManager().HasSQLState(SQLState("08003")))
                    << testCase.first;
            }
        }
    }
}
