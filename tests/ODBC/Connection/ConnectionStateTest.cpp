// The connection's ODBC methods through its states C2 to C6: connecting in every way, browsing,
// disconnecting, transactions, handles of statements and descriptors, information, functions,
// native SQL and cursor names, on a scripted data store.
#include "ODBC/Connection/ConnectionState.h"
#include "ODBC/Connection/Connection.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Statement/Statement.h"
#include "Support/SQLState.h"

#include "ODBC/Connection/ScriptedDataStore.h"
#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using ConnectionTestSupport::Script;
        using ConnectionTestSupport::ScriptedConnection;
        using Support::AttributeData;
        using Support::AutoPtr;
        using Support::drovo_wstring;
        using Support::SQLState;

        // Widens character by character, which is right for the ASCII text used here but would not
        // decode UTF-8. The closing zero is what lets callers pass SQL_NTS as the length; the
        // vector must stay alive during the call.
        std::vector<SQLWCHAR> WideBuffer(const std::string& in_text)
        {
            std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
            text.push_back(0);
            return text;
        }

        // Builds a real Connection on a scripted data store for each test. Tests steer the data
        // store through m_script, call the ODBC methods directly on m_connection, and read back
        // the state, the diagnostics and the counters that the script keeps.
        class ConnectionStateTest : public TestSupport::PlatformTest
        {
        protected:
            // Also called in the middle of tests that loop over cases, each time after a TearDown.
            // The configuration files and environment variables come first so that they are in
            // place before the driver and the environment are created.
            void SetUp() override
            {
                PlatformTest::SetUp();
                // A private odbc.ini, so that no data source of the machine takes part.
                const char* root = std::getenv("DROVO_TEST_TMPDIR");
                // The process id keeps test processes that run at the same time out of each
                // other's folder.
                m_folder = std::filesystem::path((nullptr != root) ? root : "/tmp") /
                           ("connstate-" + std::to_string(::getpid()));
                std::filesystem::create_directories(m_folder);
                // The library path is mere text: the tests call the Connection object directly, so
                // nothing has to exist there.
                std::ofstream(m_folder / "odbcinst.ini") << "[Corvalyn]\nDriver=/nowhere/libcorvalyn.so\n";
                // Host=dsn-host is the value the SQLConnect test expects to find among the connect
                // settings, which proves that the data source entry was read.
                std::ofstream(m_folder / "odbc.ini") << "[ODBC]\n\n[Warehouse]\nDriver=Corvalyn\nHost=dsn-host\n";
                Save("ODBCSYSINI", m_folder.string());
                Save("ODBCINI", (m_folder / "odbc.ini").string());

                // A fatal failure in SetUp keeps the test body from running on a half-built
                // fixture.
                ASSERT_NE(nullptr, Driver::GetDriver());
                AutoPtr<DSI::IEnvironment> dsiEnvironment = DSI::DSIDriverSingleton::GetInstance()->CreateEnvironment();
                // Taken before the move on the next line, because afterwards the AutoPtr no longer
                // holds the object, and the scripted connection needs the pointer.
                DSI::IEnvironment* dsiEnvironmentPointer = dsiEnvironment.Get();
                m_environment = std::make_unique<Environment>(std::move(dsiEnvironment));
                // The data store shares m_script with the test: switches set after this line take
                // effect, and its counters can be read at once.
                m_dsi = new ScriptedConnection(dsiEnvironmentPointer, m_script);
                // The connection takes ownership of the scripted data store. m_dsi stays as a
                // plain pointer for the tests and is valid only as long as m_connection lives.
                m_connection = std::make_unique<Connection>(*m_environment, AutoPtr<DSI::IConnection>(m_dsi));
                // Routes warnings of the data store into the connection's diagnostics, where Has
                // can find them.
                m_dsi->SetWarningListener(&m_connection->GetDiagManager());
            }

            // Undoes SetUp in reverse and leaves the fixture ready for another SetUp, which the
            // looping tests rely on.
            void TearDown() override
            {
                // The connection goes before the environment it was built on. If it is still
                // connected, its destruction disconnects the data store and so still touches
                // m_script.
                m_connection.reset();
                m_environment.reset();
                // Takes the driver singleton out and destroys it, so that the next SetUp starts
                // with new handle maps and properties.
                if (Driver::HasDriver())
                {
                    Driver::TakeDriver().reset();
                }
                // Backwards, so that if one variable was saved twice, the oldest value is written
                // last and wins.
                for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved)
                {
                    // The flag separates a variable that was set to an empty text from one that
                    // did not exist; the latter is removed again.
                    if (saved->second.first)
                    {
                        ::setenv(saved->first.c_str(), saved->second.second.c_str(), 1);
                    }
                    else
                    {
                        ::unsetenv(saved->first.c_str());
                    }
                }
                // Needed for the repeated SetUp calls: entries left here would be restored again
                // on the next round.
                m_saved.clear();
                std::filesystem::remove_all(m_folder);
                PlatformTest::TearDown();
            }

            // Remembers the present value and then overwrites the variable; TearDown restores it.
            // The old text is copied, because setenv may invalidate the pointer that getenv
            // returned.
            void Save(const std::string& in_name, const std::string& in_value)
            {
                const char* old = std::getenv(in_name.c_str());
                m_saved.emplace_back(in_name, std::make_pair(nullptr != old, (nullptr != old) ? old : ""));
                ::setenv(in_name.c_str(), in_value.c_str(), 1);
            }

            ConnectionStateId State() { return m_connection->GetStateManager().GetCurrentState(); }
            bool Has(const char* in_state) { return m_connection->GetDiagManager().HasSQLState(SQLState(in_state)); }

            // The real buffer always has 512 characters, while in_bufferLength is only what the
            // driver is told. A test can thus provoke truncation by passing 8 and still read the
            // buffer without running past its end.
            SQLRETURN DriverConnect(const std::string& in_text, SQLUSMALLINT in_completion = SQL_DRIVER_NOPROMPT,
                                    SQLSMALLINT in_bufferLength = 512)
            {
                std::vector<SQLWCHAR> input = WideBuffer(in_text);
                m_output.assign(512, 0);
                // Set to -1 before the call, so that a length the driver did not write cannot be
                // mistaken for a result.
                m_outputLength = -1;
                return m_connection->SQLDriverConnectW(nullptr, input.data(), SQL_NTS, m_output.data(), in_bufferLength,
                                                       &m_outputLength, in_completion);
            }

            // Same buffer handling as DriverConnect. Each call clears the output, so a test that
            // compares two browse requests has to copy the first.
            SQLRETURN Browse(const std::string& in_text, SQLSMALLINT in_bufferLength = 512)
            {
                std::vector<SQLWCHAR> input = WideBuffer(in_text);
                m_output.assign(512, 0);
                m_outputLength = -1;
                return m_connection->SQLBrowseConnectW(input.data(), SQL_NTS, m_output.data(), in_bufferLength,
                                                       &m_outputLength);
            }

            // Uses a fixed user and password unless told otherwise, which is enough for data
            // stores whose script demands neither.
            SQLRETURN Connect(const std::string& in_dsn, const std::string& in_uid = "u",
                              const std::string& in_pwd = "p")
            {
                std::vector<SQLWCHAR> dsn = WideBuffer(in_dsn);
                std::vector<SQLWCHAR> uid = WideBuffer(in_uid);
                std::vector<SQLWCHAR> pwd = WideBuffer(in_pwd);
                return m_connection->SQLConnectW(dsn.data(), SQL_NTS, uid.data(), SQL_NTS, pwd.data(), SQL_NTS);
            }

            void SetConnectionProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
            {
                m_dsi->SetProperty(in_key, std::move(in_value));
            }

            // Makes the data store report full transaction support; without it the connection
            // answers SQL_TC_NONE. The tests call it before connecting.
            void MakeTransactional()
            {
                SetConnectionProperty(DSI::DSI_CONN_TXN_CAPABLE,
                                      AttributeData::MakeNewAttributeDataFromUInt16(SQL_TC_ALL));
            }

            SQLHANDLE Allocate(SQLSMALLINT in_type)
            {
                SQLHANDLE handle = nullptr;
                // A non-fatal check, because GoogleTest's fatal assertions need a function that
                // returns void. On failure the caller gets whatever was stored in the handle,
                // initially null.
                EXPECT_EQ(SQL_SUCCESS, m_connection->SQLAllocHandle(in_type, nullptr, &handle));
                return handle;
            }

            // Looks the handle up in the driver's map and gives null once the statement has been
            // freed, which the tests use to prove that a handle is dead.
            Statement* StatementOf(SQLHANDLE in_handle)
            {
                return Driver::GetDriver()->GetStatementHandleMap().GetStatement(in_handle);
            }

            std::filesystem::path m_folder;
            // Name, then whether the variable existed, then its old value.
            std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
            // Declared before m_connection, so it is destroyed after it; the data store still
            // counts calls while the connection is being torn down.
            Script m_script;
            std::unique_ptr<Environment> m_environment;
            // Not owned; m_connection deletes the object.
            ScriptedConnection* m_dsi = nullptr;
            std::unique_ptr<Connection> m_connection;
            std::vector<SQLWCHAR> m_output;
            SQLSMALLINT m_outputLength = -1;
        };

        // ---- connecting ----

        TEST_F(ConnectionStateTest, SQLConnectNeedsADataSourceNameBeforeAnySettingIsRead)
        {
            // An empty name is refused before the data store is involved, as the zero connect
            // count shows, and the state remains C2.
            EXPECT_EQ(SQL_ERROR, Connect(""));
            EXPECT_TRUE(Has("IM002"));
            EXPECT_EQ(0, m_script.m_connects);
            EXPECT_EQ(ConnectionStateId::C2, State());

            // The same connection object can be used after a refused attempt; no new handle is
            // needed.
            EXPECT_EQ(SQL_SUCCESS, Connect("Warehouse"));
            EXPECT_EQ(ConnectionStateId::C4, State());
            EXPECT_EQ("dsn-host",
                      m_script.m_lastConnectSettings.at(drovo_wstring(u"Host")).GetWStringValue().GetAsUTF8());
            const AttributeData* name = m_connection->GetInfoProperty(SQL_DATA_SOURCE_NAME);
            ASSERT_NE(nullptr, name);
        }

        TEST_F(ConnectionStateTest, SQLConnectWithARequiredSettingMissingFailsWithTheMissingKeys)
        {
            // Host comes from the odbc.ini entry, while nothing supplies Token. SQLConnect has no
            // way to ask for it, so the call fails before the data store is reached.
            m_script.m_required = {"Host", "Token"};
            EXPECT_EQ(SQL_ERROR, Connect("Warehouse"));
            EXPECT_TRUE(Has("08001"));
            EXPECT_EQ(0, m_script.m_connects);
            EXPECT_EQ(ConnectionStateId::C2, State());
        }

        TEST_F(ConnectionStateTest, ConnectFunctionsAreRefusedOnceConnected)
        {
            // The first connect moves the state to C4; from there all three connect functions
            // answer 08002.
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn};Host=h"));
            EXPECT_EQ(SQL_ERROR, Connect("Warehouse"));
            EXPECT_TRUE(Has("08002"));
            EXPECT_EQ(SQL_ERROR, DriverConnect("DRIVER={Corvalyn};Host=h"));
            EXPECT_TRUE(Has("08002"));
            EXPECT_EQ(SQL_ERROR, Browse("DRIVER={Corvalyn};Host=h"));
            EXPECT_TRUE(Has("08002"));
            // Still one: none of the refused calls got as far as the data store, and the existing
            // connection is untouched.
            EXPECT_EQ(1, m_script.m_connects);
            EXPECT_EQ(ConnectionStateId::C4, State());
        }

        // One row of the completion-mode table: what the application passes and what the dialog
        // can do, followed by the expected outcome.
        struct CompletionCase
        {
            const char* m_name;
            SQLUSMALLINT m_completion;
            // Whether the connection string carries PWD, the one setting the script requires in
            // this test.
            bool m_passwordGiven;
            bool m_canPrompt;
            // False stands for a user who cancels the dialog.
            bool m_dialogConfirms;
            SQLRETURN m_result;
            // SQLSTATEs that must be among the records; others may be present as well, since each
            // is looked up on its own.
            std::vector<const char*> m_states;
            // How often the dialog must have been shown, which tells a silent success from one
            // that asked the user.
            std::int32_t m_prompts;
            ConnectionStateId m_state;
        };

        // The rows show the rule: NOPROMPT never shows the dialog, COMPLETE shows it only when
        // something is missing, and PROMPT shows it even for a complete string. If no dialog is
        // possible, PROMPT still connects when nothing is missing; with the password missing the
        // call fails with IM008. A cancelled dialog returns SQL_NO_DATA and leaves C2.
        TEST_F(ConnectionStateTest, DriverConnectFollowsTheCompletionMode)
        {
            const CompletionCase cases[] = {
                {"noprompt, complete",
                 SQL_DRIVER_NOPROMPT,
                 true,
                 true,
                 true,
                 SQL_SUCCESS,
                 {},
                 0,
                 ConnectionStateId::C4},
                {"noprompt, password missing",
                 SQL_DRIVER_NOPROMPT,
                 false,
                 true,
                 true,
                 SQL_ERROR,
                 {"28000", "08001"},
                 0,
                 ConnectionStateId::C2},
                {"complete, no dialog possible",
                 SQL_DRIVER_COMPLETE,
                 false,
                 false,
                 true,
                 SQL_ERROR,
                 {"28000", "08001", "IM008"},
                 0,
                 ConnectionStateId::C2},
                {"complete required, no dialog possible",
                 SQL_DRIVER_COMPLETE_REQUIRED,
                 false,
                 false,
                 true,
                 SQL_ERROR,
                 {"IM008"},
                 0,
                 ConnectionStateId::C2},
                {"complete, dialog supplies the password",
                 SQL_DRIVER_COMPLETE,
                 false,
                 true,
                 true,
                 SQL_SUCCESS,
                 {},
                 1,
                 ConnectionStateId::C4},
                {"complete, nothing missing",
                 SQL_DRIVER_COMPLETE,
                 true,
                 true,
                 true,
                 SQL_SUCCESS,
                 {},
                 0,
                 ConnectionStateId::C4},
                {"prompt shows the dialog for a complete string",
                 SQL_DRIVER_PROMPT,
                 true,
                 true,
                 true,
                 SQL_SUCCESS,
                 {},
                 1,
                 ConnectionStateId::C4},
                {"prompt cancelled", SQL_DRIVER_PROMPT, true, true, false, SQL_NO_DATA, {}, 1, ConnectionStateId::C2},
                {"prompt without a dialog and nothing missing",
                 SQL_DRIVER_PROMPT,
                 true,
                 false,
                 true,
                 SQL_SUCCESS,
                 {},
                 0,
                 ConnectionStateId::C4},
                {"prompt without a dialog, password missing",
                 SQL_DRIVER_PROMPT,
                 false,
                 false,
                 true,
                 SQL_ERROR,
                 {"28000", "IM008"},
                 0,
                 ConnectionStateId::C2},
            };
            for (const CompletionCase& testCase : cases)
            {
                SCOPED_TRACE(testCase.m_name);
                TearDown();
                // Reset between TearDown and SetUp: destroying the previous row's connection may
                // still count a disconnect, and the new data store must start from zero.
                m_script = Script();
                SetUp();
                // Applied after SetUp and still effective, because the data store shares this
                // script.
                m_script.m_required = {"PWD"};
                m_script.m_canPrompt = testCase.m_canPrompt;
                m_script.m_dialogConfirms = testCase.m_dialogConfirms;
                // What the dialog fills in when it is shown and confirmed; it supplies the
                // password in the row that lacks one.
                m_script.m_dialogValues = {{"PWD", "typed"}};
                const std::string text =
                    std::string("DRIVER={Corvalyn};UID=me") + (testCase.m_passwordGiven ? ";PWD=given" : "");
                EXPECT_EQ(testCase.m_result, DriverConnect(text, testCase.m_completion));
                for (const char* state : testCase.m_states)
                {
                    EXPECT_TRUE(Has(state)) << state;
                }
                EXPECT_EQ(testCase.m_prompts, m_script.m_prompts);
                EXPECT_EQ(testCase.m_state, State());
                // The expected count follows from the state: a row that ends in C4 reached the
                // data store once, and a row that ends in C2 failed or was cancelled before that.
                EXPECT_EQ((ConnectionStateId::C4 == testCase.m_state) ? 1 : 0, m_script.m_connects);
            }
        }

        TEST_F(ConnectionStateTest, OutputStringIsWrittenBeforeAFailedConnectWhichLeavesTheDataStoreDisconnected)
        {
            m_script.m_failConnect = true;
            EXPECT_EQ(SQL_ERROR, DriverConnect("DRIVER={Corvalyn};Host=h"));
            // The output string is there although the call failed, so it must have been written
            // before the data store was asked. It gains a closing semicolon that the input did not
            // have.
            EXPECT_EQ("DRIVER={Corvalyn};Host=h;", DrovoTest::NarrowFrom(m_output.data()));
            EXPECT_EQ(1, m_script.m_connects);
            // The failed connect is followed by one disconnect, so the data store is not left half
            // connected.
            EXPECT_EQ(1, m_script.m_disconnects);
            EXPECT_EQ(ConnectionStateId::C2, State());
            const AttributeData* text = m_dsi->GetProperty(DSI::DSI_CONN_CONNECTION_STRING);
            ASSERT_NE(nullptr, text);
            // The property object still exists after the failure, but its text has been reset to
            // null, so no stale connection string can be read.
            EXPECT_TRUE(text->GetWStringValue()->IsNull());
        }

        // Runs the four ways into a data-store connect against a data store that refuses, and
        // expects the same clean-up from each: one connect, one disconnect and a null connection
        // string.
        TEST_F(ConnectionStateTest, EveryConnectRoadLeavesAFailedDataStoreDisconnected)
        {
            struct Case
            {
                const char* m_name;
                // The lambdas capture this and not the connection, so they reach the object that
                // SetUp has just rebuilt when they run inside the loop.
                std::function<SQLRETURN()> m_connect;
                // A browse that fails in its second step stays in C3, so the application can go on
                // browsing; the other roads end in C2.
                ConnectionStateId m_state;
            };
            const Case cases[] = {
                {"SQLConnect", [this]() { return Connect("Warehouse"); }, ConnectionStateId::C2},
                {"SQLDriverConnect", [this]() { return DriverConnect("DRIVER={Corvalyn}"); }, ConnectionStateId::C2},
                {"SQLBrowseConnect, complete at once", [this]() { return Browse("DRIVER={Corvalyn};UID=u;PWD=p"); },
                 ConnectionStateId::C2},
                {"SQLBrowseConnect, completed later",
                 [this]()
                 {
                     // Set inside the lambda because the loop replaces the script after the table
                     // has been built.
                     m_script.m_required = {"PWD"};
                     EXPECT_EQ(SQL_NEED_DATA, Browse("DRIVER={Corvalyn};UID=u"));
                     return Browse("PWD=p");
                 },
                 ConnectionStateId::C3},
            };
            for (const Case& testCase : cases)
            {
                SCOPED_TRACE(testCase.m_name);
                TearDown();
                m_script = Script();
                SetUp();
                // The failure switch must be set after SetUp and before the row's call; the script
                // has just been replaced with a default one.
                m_script.m_failConnect = true;
                EXPECT_EQ(SQL_ERROR, testCase.m_connect());
                EXPECT_EQ(1, m_script.m_connects);
                EXPECT_EQ(1, m_script.m_disconnects);
                EXPECT_EQ(testCase.m_state, State());
                const AttributeData* text = m_dsi->GetProperty(DSI::DSI_CONN_CONNECTION_STRING);
                ASSERT_NE(nullptr, text);
                EXPECT_TRUE(text->GetWStringValue()->IsNull());
            }
        }

        TEST_F(ConnectionStateTest, TruncatedOutputStringStillConnectsWithAWarning)
        {
            // The driver is told of 8 characters, so it writes 7 and a terminator: "DRIVER=".
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, DriverConnect("DRIVER={Corvalyn};Host=h", SQL_DRIVER_NOPROMPT, 8));
            EXPECT_TRUE(Has("01004"));
            EXPECT_EQ(ConnectionStateId::C4, State());
            EXPECT_EQ(std::string("DRIVER="), DrovoTest::NarrowFrom(m_output.data()));
            // The full length, not the truncated one: "DRIVER={Corvalyn};" has 18 characters,
            // "Host=h" has 6, and the added semicolon makes 25. An application can size its next
            // buffer from it.
            EXPECT_EQ(25, m_outputLength);
        }

        // The output string must carry the password, since an application may connect again with
        // it, whereas the log must show neither the password nor the user name. Both
        // SQLDriverConnect and SQLConnect are tried, as they receive the credentials in different
        // ways.
        TEST_F(ConnectionStateTest, PasswordReachesTheOutputStringButNeverALogLine)
        {
            EXPECT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn};UID=secretuser;PWD=s3cr3t-pw"));
            EXPECT_NE(std::string::npos, DrovoTest::NarrowFrom(m_output.data()).find("PWD=s3cr3t-pw"));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            EXPECT_EQ(SQL_SUCCESS, Connect("Warehouse", "secretuser", "an0ther-pw"));
            // Guards the three checks below, which would pass trivially on an empty log.
            ASSERT_FALSE(m_dsi->m_log.m_lines.empty());
            EXPECT_FALSE(m_dsi->m_log.AnyLineContains("s3cr3t-pw"));
            EXPECT_FALSE(m_dsi->m_log.AnyLineContains("an0ther-pw"));
            EXPECT_FALSE(m_dsi->m_log.AnyLineContains("secretuser"));
        }

        // ---- browsing ----

        TEST_F(ConnectionStateTest, BrowseAsksForWhatIsMissingThenConnects)
        {
            m_script.m_required = {"UID", "PWD"};
            EXPECT_EQ(SQL_NEED_DATA, Browse("DRIVER={Corvalyn};Host=h"));
            EXPECT_EQ(ConnectionStateId::C3, State());
            // Copied into a string of its own, because the next Browse call overwrites m_output.
            const std::string request = DrovoTest::NarrowFrom(m_output.data());
            EXPECT_NE(std::string::npos, request.find("UID")) << request;
            EXPECT_NE(std::string::npos, request.find("PWD")) << request;
            EXPECT_EQ(0, m_script.m_connects);

            // Attribute and information functions need the browse to end first.
            SQLUINTEGER value = 0;
            // Refused with HY010 in C3, although the same attribute functions can be used before
            // and after a browse.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr));
            EXPECT_TRUE(Has("HY010"));
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT, nullptr, 0));
            EXPECT_TRUE(Has("HY010"));

            // Input that answers nothing asks again.
            SQLWCHAR again[256] = {};
            SQLSMALLINT againLength = 0;
            EXPECT_EQ(SQL_NEED_DATA, Browse(""));
            // An empty answer leaves the set of missing keys as it was, so the request text is
            // identical.
            EXPECT_EQ(request, DrovoTest::NarrowFrom(m_output.data()));
            // A missing string is refused and the browse goes on.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLBrowseConnectW(nullptr, 0, again, 256, &againLength));
            EXPECT_TRUE(Has("HY000"));
            EXPECT_EQ(ConnectionStateId::C3, State());
            // One of two required keys is not enough: PWD is still missing, so the browse asks
            // again.
            EXPECT_EQ(SQL_NEED_DATA, Browse("UID=me"));
            EXPECT_EQ(ConnectionStateId::C3, State());

            EXPECT_EQ(SQL_SUCCESS, Browse("UID=me;PWD=pw"));
            EXPECT_EQ(ConnectionStateId::C4, State());
            // One connect after the whole exchange: the earlier steps were handled without the
            // data store.
            EXPECT_EQ(1, m_script.m_connects);
            EXPECT_EQ("pw", m_script.m_lastConnectSettings.at(drovo_wstring(u"PWD")).GetWStringValue().GetAsUTF8());
        }

        TEST_F(ConnectionStateTest, BrowseWithAWrongPasswordAsksForCredentialsAgain)
        {
            m_script.m_required = {"UID", "PWD"};
            // Makes the scripted data store check the password, so the browse is complete in form
            // but refused on connect.
            m_script.m_password = "right";
            ASSERT_EQ(SQL_NEED_DATA, Browse("DRIVER={Corvalyn};Host=h"));
            // A refused login is not an error for a browse: the call returns SQL_NEED_DATA with
            // 28000 in the diagnostics, so that the user can correct the entry.
            EXPECT_EQ(SQL_NEED_DATA, Browse("UID=me;PWD=wrong"));
            EXPECT_TRUE(Has("28000"));
            EXPECT_EQ(ConnectionStateId::C3, State());
            // The refused attempt was followed by a disconnect, which the retry below depends on
            // to start afresh.
            EXPECT_EQ(1, m_script.m_disconnects);
            const std::string request = DrovoTest::NarrowFrom(m_output.data());
            // PWD is asked for again although a value had been given; keeping the wrong one would
            // leave nothing to ask for.
            EXPECT_NE(std::string::npos, request.find("PWD")) << request;

            EXPECT_EQ(SQL_SUCCESS, Browse("UID=me;PWD=right"));
            EXPECT_EQ(ConnectionStateId::C4, State());
        }

        TEST_F(ConnectionStateTest, CompleteBrowseStringWithASmallBufferWaitsWithoutConnecting)
        {
            // Nothing is missing, yet the result string does not fit into 6 characters. The browse
            // then waits in C3 instead of connecting, unlike SQLDriverConnect, which connects and
            // only warns about truncation.
            EXPECT_EQ(SQL_NEED_DATA, Browse("DRIVER={Corvalyn};Host=h", 6));
            EXPECT_TRUE(Has("01004"));
            EXPECT_EQ(0, m_script.m_connects);
            EXPECT_EQ(ConnectionStateId::C3, State());
            // Disconnecting is the way out of an unfinished browse, and it succeeds although no
            // data store was connected.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            EXPECT_EQ(ConnectionStateId::C2, State());
        }

        // ---- refusals by state ----

        TEST_F(ConnectionStateTest, UnconnectedConnectionRefusesWhatNeedsAConnection)
        {
            EXPECT_EQ(SQL_ERROR, m_connection->SQLDisconnect());
            EXPECT_TRUE(Has("08003"));
            SQLHANDLE handle = nullptr;
            EXPECT_EQ(SQL_ERROR, m_connection->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &handle));
            EXPECT_TRUE(Has("08003"));
            EXPECT_EQ(SQL_ERROR, m_connection->SQLAllocHandle(SQL_HANDLE_DESC, nullptr, &handle));
            EXPECT_TRUE(Has("08003"));
            SQLUSMALLINT supported = 0;
            EXPECT_EQ(SQL_ERROR, m_connection->SQLGetFunctions(SQL_API_SQLCONNECT, &supported));
            EXPECT_TRUE(Has("HY010"));
            std::vector<SQLWCHAR> text = WideBuffer("SELECT 1");
            EXPECT_EQ(SQL_ERROR, m_connection->SQLNativeSqlW(text.data(), SQL_NTS, nullptr, 0, nullptr));
            EXPECT_TRUE(Has("08003"));
            // Most attributes can be set before connecting; the translation library is one that
            // needs an open connection.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_TRANSLATE_LIB, nullptr, 0));
            EXPECT_TRUE(Has("08003"));
            // Ending a transaction that never began does nothing.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
            EXPECT_EQ(0, m_script.m_commits);
        }

        // The packet size is accepted in C2 and refused with HY011 afterwards, as it has to be
        // settled before the connection is made.
        TEST_F(ConnectionStateTest, PacketSizeCannotChangeOnceConnected)
        {
            // Integer attributes travel in the pointer argument itself, hence the cast; no memory
            // is read at that address.
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(4096), 0));
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(8192), 0));
            EXPECT_TRUE(Has("HY011"));
        }

        // ---- information, functions, native SQL ----

        TEST_F(ConnectionStateTest, InformationFunctionsAndNativeSqlThroughTheConnection)
        {
            // Starts at 99, so that the 0 expected below can only come from the call.
            SQLUINTEGER notification = 99;
            SQLSMALLINT length = 0;
            // Some information is available without a connection; this call is made in C2.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetInfoW(SQL_ASYNC_NOTIFICATION, &notification, 0, &length));
            EXPECT_EQ(0u, notification);
            // The length is in bytes: 4 for a 32-bit value, even though the buffer length passed
            // in was 0, which fixed-size answers do not use.
            EXPECT_EQ(4, length);
            EXPECT_EQ(SQL_ERROR, m_connection->SQLGetInfoW(9999, &notification, 0, &length));
            EXPECT_TRUE(Has("HY096"));

            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            SQLWCHAR name[64] = {};
            // SQLGetInfoW takes its buffer length in bytes, so sizeof is right here. SQLNativeSqlW
            // further down counts characters and gets 64.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetInfoW(SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
            SQLUSMALLINT capable = 99;
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetInfoW(SQL_TXN_CAPABLE, &capable, sizeof(capable), &length));
            // The default script has no transaction support; the tests that need it call
            // MakeTransactional.
            EXPECT_EQ(SQL_TC_NONE, capable);

            SQLUSMALLINT supported = 99;
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetFunctions(SQL_API_SQLDRIVERCONNECT, &supported));
            EXPECT_EQ(SQL_TRUE, supported);
            SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
            // Fills one bit per function. SQL_FUNC_EXISTS looks up word id / 16 and bit id % 16:
            // SQL_API_SQLBROWSECONNECT is 55, so its bit is number 7 of word 3.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetFunctions(SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
            EXPECT_EQ(SQL_TRUE, SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBROWSECONNECT));
            // A clear bit is checked too, so a bitmap filled with ones would not pass.
            EXPECT_EQ(SQL_FALSE, SQL_FUNC_EXISTS(bitmap, SQL_API_SQLCANCELHANDLE));

            std::vector<SQLWCHAR> text = WideBuffer("SELECT {fn UCASE(x)} FROM t");
            SQLWCHAR out[64] = {};
            SQLINTEGER outLength = 0;
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLNativeSqlW(text.data(), SQL_NTS, out, 64, &outLength));
            // The escape sequence comes back unchanged; this call does no translation for the
            // scripted data store.
            EXPECT_EQ("SELECT {fn UCASE(x)} FROM t", DrovoTest::NarrowFrom(out));
            EXPECT_EQ(27, outLength);
            // A buffer of 7 holds 6 characters and the terminator, which cuts the 27-character
            // text to "SELECT" and yields a warning, not an error.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_connection->SQLNativeSqlW(text.data(), SQL_NTS, out, 7, &outLength));
            EXPECT_TRUE(Has("01004"));
            EXPECT_EQ("SELECT", DrovoTest::NarrowFrom(out));
        }

        // ---- autocommit and transactions ----

        TEST_F(ConnectionStateTest, AutocommitOffWithoutTransactions)
        {
            // Before connecting: refused, but remembered for after the connect.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            EXPECT_TRUE(Has("HYC00"));
            // The remembered request is tried again during the connect. As the data store cannot
            // do transactions, the connect still succeeds and autocommit stays on.
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            // The data store has no transactions: nothing is switched off.
            EXPECT_TRUE(m_connection->GetTransactionManager().IsAutoCommit());

            // A read-only data source accepts the request silently; a writable one refuses it.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            // Success here does not mean that the mode changed: on a read-only data source the
            // request has no effect.
            EXPECT_TRUE(m_connection->GetTransactionManager().IsAutoCommit());
            // Declares the data source writable. Now pretending would be dangerous for the
            // application, since changes it means to roll back would be permanent, so the same
            // request is refused.
            SetConnectionProperty(DSI::DSI_CONN_DATA_SOURCE_READ_ONLY,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"N")));
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            EXPECT_TRUE(Has("HYC00"));
        }

        // Shows that the request made before the first connect is kept for the life of the
        // connection object, not used up by one connect.
        TEST_F(ConnectionStateTest, DelayedAutocommitOffIsAppliedAfterEachConnect)
        {
            // Returns an error because transaction support is not known to exist yet, but the wish
            // is stored.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            MakeTransactional();
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            // The stored wish took effect because the data store was made transactional before the
            // connect.
            EXPECT_FALSE(m_connection->GetTransactionManager().IsAutoCommit());
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0));
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            // Still off: the ON request between the two connects was accepted, yet the remembered
            // OFF is applied again after the second connect.
            EXPECT_FALSE(m_connection->GetTransactionManager().IsAutoCommit());
        }

        // A disconnect must not decide silently over uncommitted work, so it is refused with 25000
        // until the application ends the transaction itself.
        TEST_F(ConnectionStateTest, OpenTransactionBlocksDisconnectUntilItEnds)
        {
            MakeTransactional();
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            // Stands for what executing a statement would do. No statement is allocated, which is
            // why the state later drops to C4 and not to C5.
            ASSERT_TRUE(m_connection->BeginTransactionIfNeeded(nullptr));
            EXPECT_EQ(1, m_script.m_begins);
            EXPECT_EQ(ConnectionStateId::C6, State());

            EXPECT_EQ(SQL_ERROR, m_connection->SQLDisconnect());
            // Exactly one record, so the refusal is reported once and not again by an outer layer.
            EXPECT_EQ(1u, m_connection->GetDiagManager().GetRecordCount());
            EXPECT_TRUE(Has("25000"));
            EXPECT_TRUE(m_connection->GetStateManager().IsConnected());

            // A completion type that ends nothing keeps the transaction blocking the disconnect.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLEndTran(SQL_HANDLE_DBC, 2));
            EXPECT_TRUE(Has("HY012"));
            EXPECT_EQ(SQL_ERROR, m_connection->SQLDisconnect());

            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
            EXPECT_EQ(1, m_script.m_commits);
            EXPECT_EQ(ConnectionStateId::C4, State());
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            EXPECT_EQ(ConnectionStateId::C2, State());
        }

        // The counterpart to the blocked disconnect: after a commit that failed, the application
        // may have no way to end the transaction, so the connection marks it suspended and lets
        // the disconnect through.
        TEST_F(ConnectionStateTest, FailedCommitLeavesASuspendedTransactionThatMayBeDisconnected)
        {
            MakeTransactional();
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            ASSERT_TRUE(m_connection->BeginTransactionIfNeeded(nullptr));
            // Set after the begin, so that the failure hits the commit alone.
            m_script.m_failCommit = true;
            EXPECT_EQ(SQL_ERROR, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
            EXPECT_TRUE(m_connection->GetTransactionManager().IsSuspended());
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            // The log line proves that the disconnect took the suspended path rather than finding
            // no transaction.
            EXPECT_TRUE(m_dsi->m_log.AnyLineContains("Allowing disconnect because connection is in suspended state"));
            // The manual-commit mode set during this connection ends with it. A request remembered
            // from before the connect would be different, but none was made here.
            EXPECT_TRUE(m_connection->GetTransactionManager().IsAutoCommit());
            EXPECT_EQ(ConnectionStateId::C2, State());
        }

        TEST_F(ConnectionStateTest, AutocommitOnCommitsTheOpenTransaction)
        {
            MakeTransactional();
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            ASSERT_TRUE(m_connection->BeginTransactionIfNeeded(nullptr));
            // The isolation level cannot change in the middle of a transaction; HY011 leaves the
            // transaction open for the next step.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(
                                     SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0));
            EXPECT_TRUE(Has("HY011"));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT,
                                                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0));
            // Switching autocommit on is itself the commit: no SQLEndTran is called in this test.
            EXPECT_EQ(1, m_script.m_commits);
            EXPECT_EQ(ConnectionStateId::C4, State());
        }

        // ---- counters ----

        TEST_F(ConnectionStateTest, StatementWaitingForDataBlocksAttributeChangesUntilItLeaves)
        {
            m_connection->OnChildStatementEnteringNeedData();
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
            EXPECT_TRUE(Has("HY010"));
            // The log line gives both counters separately, which tells a waiting statement from an
            // asynchronous one.
            EXPECT_TRUE(m_dsi->m_log.AnyLineContains("since 0 child statements are running asynchronously, and 1 child "
                                                     "statements are in a NEED DATA state."));
            // Must pair with the entering call; once the counter is back at 0, the same request
            // succeeds.
            m_connection->OnChildStatementExitingNeedData();
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
        }

        // Sends both leaving notices without an entering one. The counters must stop at 0: an
        // unsigned value that wrapped around would be huge, and attribute changes would then be
        // refused for good.
        TEST_F(ConnectionStateTest, CounterLeftAtZeroDoesNotWrapAndBlockAttributes)
        {
            m_connection->OnChildStatementExitingNeedData();
            m_connection->OnChildStatementFinishAsync();
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1), 0));
        }

        TEST_F(ConnectionStateTest, DestroyingAConnectedConnectionDisconnectsTheDataStore)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            // No SQLDisconnect is called; the destructor has to release the data store. The script
            // outlives the connection, so its counter can still be read.
            m_connection.reset();
            EXPECT_EQ(1, m_script.m_disconnects);
        }

        // ---- statements and descriptors ----

        TEST_F(ConnectionStateTest, StatementsMoveTheConnectionBetweenC4AndC5)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            SQLHANDLE first = Allocate(SQL_HANDLE_STMT);
            SQLHANDLE second = Allocate(SQL_HANDLE_STMT);
            ASSERT_NE(nullptr, StatementOf(first));
            EXPECT_EQ(m_connection.get(), StatementOf(first)->GetParentConnection());
            // C5 means at least one statement, so the second allocation does not change the state,
            // and neither does freeing the first of the two further down.
            EXPECT_EQ(ConnectionStateId::C5, State());

            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLFreeHandle(SQL_HANDLE_STMT, first));
            // Freeing removes the handle from the driver's map, so a later lookup gives null
            // instead of a dangling pointer.
            EXPECT_EQ(nullptr, StatementOf(first));
            EXPECT_EQ(ConnectionStateId::C5, State());
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLFreeHandle(SQL_HANDLE_STMT, second));
            EXPECT_EQ(ConnectionStateId::C4, State());

            // In C4 there is no statement to free.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLFreeHandle(SQL_HANDLE_STMT, second));
            EXPECT_TRUE(Has("HY000"));
            // A connection hands out statements and descriptors; an environment handle cannot be
            // allocated from it.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &first));
            EXPECT_TRUE(Has("HY000"));
        }

        // Statements need not be freed before a disconnect: the connection frees them itself, in
        // contrast to an open transaction, which blocks the call.
        TEST_F(ConnectionStateTest, DisconnectFreesTheStatementsAndTheirHandles)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            SQLHANDLE statement = Allocate(SQL_HANDLE_STMT);
            ASSERT_NE(nullptr, StatementOf(statement));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            EXPECT_EQ(ConnectionStateId::C2, State());
            EXPECT_FALSE(m_connection->HasStatements());
            // The freed statement is no longer reachable through its handle.
            EXPECT_EQ(nullptr, StatementOf(statement));
            EXPECT_EQ(1, m_script.m_disconnects);
        }

        TEST_F(ConnectionStateTest, ExplicitDescriptorsAreAllocatedAndFreedOnTheConnection)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            SQLHANDLE descriptor = Allocate(SQL_HANDLE_DESC);
            AppDescriptor* found = Driver::GetDriver()->GetAppDescriptor(descriptor);
            ASSERT_NE(nullptr, found);
            EXPECT_TRUE(found->IsExplicit());
            // Descriptors do not count towards the state; only statements move it to C5.
            EXPECT_EQ(ConnectionStateId::C4, State());

            SQLHANDLE statement = Allocate(SQL_HANDLE_STMT);
            // The descriptor a statement brings along belongs to that statement. It can be looked
            // up by handle, but freeing it through the connection is refused with HY017.
            SQLHANDLE implicitARD = StatementOf(statement)->GetImplicitARD()->GetHandle();
            EXPECT_EQ(SQL_ERROR, m_connection->SQLFreeHandle(SQL_HANDLE_DESC, implicitARD));
            EXPECT_TRUE(Has("HY017"));

            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLFreeHandle(SQL_HANDLE_DESC, descriptor));
            EXPECT_EQ(nullptr, Driver::GetDriver()->GetAppDescriptor(descriptor));
            // The handle is no longer known after the first free, so a second one is an ordinary
            // error and not a crash.
            EXPECT_EQ(SQL_ERROR, m_connection->SQLFreeHandle(SQL_HANDLE_DESC, descriptor));
            EXPECT_TRUE(Has("HY000"));

            // A descriptor outlives a disconnect and is released with the connection.
            descriptor = Allocate(SQL_HANDLE_DESC);
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            // Unlike the statements, which a disconnect frees, the descriptor is still found in
            // C2.
            EXPECT_NE(nullptr, Driver::GetDriver()->GetAppDescriptor(descriptor));
            m_connection.reset();
            EXPECT_EQ(nullptr, Driver::GetDriver()->GetAppDescriptor(descriptor));
        }

        // Covers the two rules for cursor names, unique within the connection and no longer than
        // the data store allows, and that a refused name leaves the old one in place.
        TEST_F(ConnectionStateTest, CursorNamesAreUniqueAndLimitedInLength)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            Statement& first = *StatementOf(Allocate(SQL_HANDLE_STMT));
            Statement& second = *StatementOf(Allocate(SQL_HANDLE_STMT));

            m_connection->SetCursorNameForStatement(drovo_wstring(u"orders"), first);
            EXPECT_EQ(drovo_wstring(u"orders"), first.GetCursorName());
            // The statement may take its own name again; names compare with their letter case.
            EXPECT_NO_THROW(m_connection->SetCursorNameForStatement(drovo_wstring(u"orders"), first));
            EXPECT_NO_THROW(m_connection->SetCursorNameForStatement(drovo_wstring(u"ORDERS"), second));
            try
            {
                m_connection->SetCursorNameForStatement(drovo_wstring(u"orders"), second);
                // Reached only if no exception came; it reports the failure without ending the
                // test.
                ADD_FAILURE() << "duplicate name accepted";
            }
            catch (const Support::ErrorException& e)
            {
                EXPECT_EQ(Support::DIAG_DUPLICATE_CURSOR_NAME, e.GetDiagState());
            }
            // The refused call changed nothing: the second statement keeps the name it had before.
            EXPECT_EQ(drovo_wstring(u"ORDERS"), second.GetCursorName());

            // Set after the connect and still obeyed, so the limit is read when a name is set.
            // With a limit of 5, "abcde" just fits and "abcdef" with 6 characters is refused.
            SetConnectionProperty(DSI::DSI_CONN_MAX_CURSOR_NAME_LEN, AttributeData::MakeNewAttributeDataFromUInt16(5));
            EXPECT_NO_THROW(m_connection->SetCursorNameForStatement(drovo_wstring(u"abcde"), first));
            try
            {
                m_connection->SetCursorNameForStatement(drovo_wstring(u"abcdef"), first);
                ADD_FAILURE() << "long name accepted";
            }
            catch (const Support::ErrorException& e)
            {
                EXPECT_EQ(Support::DIAG_INVALID_CURSOR_NAME, e.GetDiagState());
            }
            EXPECT_EQ(drovo_wstring(u"abcde"), first.GetCursorName());
        }

        // The states before C5 have no statement that could be executed, so their objects answer
        // SQL_INVALID_HANDLE.
        TEST_F(ConnectionStateTest, StatesWithoutStatementsRefuseExecution)
        {
            SQLWCHAR text[] = {'S', 0};
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            Statement& statement = *StatementOf(Allocate(SQL_HANDLE_STMT));
            for (ConnectionStateId state : {ConnectionStateId::C2, ConnectionStateId::C3, ConnectionStateId::C4})
            {
                // State objects are fetched by id and called directly. That bypasses the
                // connection's real state, which is C5 because a statement had to be allocated to
                // have an argument to pass.
                ConnectionState& object = ConnectionState::GetState(state);
                EXPECT_EQ(state, object.GetId());
                EXPECT_EQ(SQL_INVALID_HANDLE, object.SQLExecDirectW(*m_connection, statement, text, SQL_NTS));
                EXPECT_EQ(SQL_INVALID_HANDLE, object.SQLExecute(*m_connection, statement));
            }
        }

        TEST_F(ConnectionStateTest, ExecutionInManualCommitModeOpensATransaction)
        {
            MakeTransactional();
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            Statement& statement = *StatementOf(Allocate(SQL_HANDLE_STMT));
            ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
            // Switching to manual commit starts no transaction by itself; the state stays C5 until
            // something is executed.
            EXPECT_EQ(ConnectionStateId::C5, State());
            std::vector<SQLWCHAR> text = WideBuffer("SELECT 1");
            // The return code is deliberately not looked at: what counts is that the execution
            // began a transaction first.
            m_connection->SQLExecDirectW(statement, text.data(), SQL_NTS);
            EXPECT_EQ(1, m_script.m_begins);
            EXPECT_EQ(ConnectionStateId::C6, State());
            EXPECT_EQ(SQL_ERROR, m_connection->SQLDisconnect());
            EXPECT_TRUE(Has("25000"));
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_ROLLBACK));
            EXPECT_EQ(1, m_script.m_rollbacks);
            // C5 and not C4, since the statement survives the rollback. The disconnect below then
            // frees it.
            EXPECT_EQ(ConnectionStateId::C5, State());
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
            EXPECT_EQ(ConnectionStateId::C2, State());
        }

        // Checks how the log shows the arguments: a missing one as NULL, text in quotes with a
        // zero character escaped, and numbers bare. The log line is the subject, not the result of
        // the call.
        TEST_F(ConnectionStateTest, CatalogFunctionLineShowsEachArgumentByItsKind)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            Statement& statement = *StatementOf(Allocate(SQL_HANDLE_STMT));
            // The length 3 is given explicitly; built from the literal alone, the string would end
            // at the embedded zero and hold just "a".
            const std::vector<Support::Variant> arguments = {
                Support::Variant(), Support::Variant(drovo_wstring(std::u16string(u"a\0b", 3))),
                Support::Variant(std::int16_t{5}), Support::Variant(std::string("n"))};
            // 99 is no catalog function the connection knows, so the line names it Unknown; the
            // arguments are still listed.
            m_connection->ExecuteCatalogFunction(statement, 99, arguments);
            EXPECT_TRUE(m_dsi->m_log.AnyLineContains("ExecuteCatalogFunction: Unknown(NULL, \"a\\0b\", 5, \"n\")"));
            m_connection->ExecuteCatalogFunction(statement, 99, {});
            EXPECT_TRUE(m_dsi->m_log.AnyLineContains("ExecuteCatalogFunction: Unknown()"));
        }

        TEST_F(ConnectionStateTest, CancelReachesOnlyARunningConnectFunction)
        {
            // With nothing running there is nothing to cancel: the call succeeds, but the data
            // store is not told.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLCancelHandle());
            EXPECT_EQ(0, m_script.m_cancels);
            // The pending cancel is cleared before the next connection function.
            m_script.m_duringConnect = [this]()
            {
                EXPECT_EQ(SQL_SUCCESS, m_connection->SQLCancelHandle());
            };
            // Read here so that the checks below count just the connection functions that follow:
            // one clearing for the connect, a second for SQLGetConnectAttr.
            const std::int32_t clearedBefore = m_script.m_clearCancels;
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            EXPECT_EQ(clearedBefore + 1, m_script.m_clearCancels);
            EXPECT_EQ(1, m_script.m_cancels);
            SQLUINTEGER value = 0;
            m_connection->SQLGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr);
            EXPECT_EQ(clearedBefore + 2, m_script.m_clearCancels);
        }

        // Three settings whose outcome depends on more than the connection: the current catalog on
        // open cursors, asynchronous connection functions on the application's ODBC version, and
        // asynchronous execution on the statements it is handed down to.
        TEST_F(ConnectionStateTest, AttributeChangesThatDependOnTheConnectionsStatements)
        {
            ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
            Statement& first = *StatementOf(Allocate(SQL_HANDLE_STMT));

            // An open cursor keeps the catalog (and, in autocommit mode, makes the state C6).
            m_connection->NotifyCursorOpened();
            EXPECT_EQ(ConnectionStateId::C6, State());
            std::vector<SQLWCHAR> catalog = WideBuffer("other");
            EXPECT_EQ(SQL_ERROR, m_connection->SQLSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, catalog.data(), SQL_NTS));
            EXPECT_TRUE(Has("24000"));
            m_connection->NotifyCursorClosed();
            EXPECT_EQ(ConnectionStateId::C5, State());

            // Connection-level asynchronous functions need an ODBC 3.80 application.
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                                      reinterpret_cast<SQLPOINTER>(SQL_ASYNC_DBC_ENABLE_ON), 0));
            EXPECT_TRUE(Has("HY092"));

            // Asynchronous execution set on the connection reaches its statements, old and new.
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
            EXPECT_TRUE(m_connection->IsStatementAsyncEnabled());
            EXPECT_TRUE(first.IsAsyncEnabled());
            // Allocated after the attribute was set, so the value must come from the connection at
            // allocation, whereas the first statement had to be updated in place.
            Statement& second = *StatementOf(Allocate(SQL_HANDLE_STMT));
            EXPECT_TRUE(second.IsAsyncEnabled());
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                       SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_OFF), 0));
            EXPECT_FALSE(first.IsAsyncEnabled());
            EXPECT_FALSE(second.IsAsyncEnabled());
        }

        // When a commit comes through the environment and cursors are preserved, a new transaction
        // is begun at once, so the state stays C6. If either condition is missing, the connection
        // is left without a transaction.
        TEST_F(ConnectionStateTest, EndingThroughTheEnvironmentReopensATransactionForPreservedCursors)
        {
            struct Case
            {
                SQLSMALLINT m_origin;
                std::uint16_t m_behaviour;
                // Counts the begin made by the test itself, so 2 means that one more was started
                // after the commit and 1 that none was.
                std::int32_t m_begins;
                ConnectionStateId m_state;
            };
            const Case cases[] = {
                {SQL_HANDLE_ENV, SQL_CB_PRESERVE, 2, ConnectionStateId::C6},
                {SQL_HANDLE_ENV, SQL_CB_CLOSE, 1, ConnectionStateId::C5},
                {SQL_HANDLE_DBC, SQL_CB_PRESERVE, 1, ConnectionStateId::C5},
            };
            for (const Case& testCase : cases)
            {
                // Gives each row its own number: 12, 11 and 22, from the handle type as the tens
                // digit and the cursor behaviour as the units digit.
                SCOPED_TRACE(testCase.m_origin * 10 + testCase.m_behaviour);
                TearDown();
                m_script = Script();
                SetUp();
                MakeTransactional();
                // Set before the connect, like the transaction support, on the data store that
                // SetUp has just rebuilt.
                SetConnectionProperty(DSI::DSI_CONN_CURSOR_COMMIT_BEHAVIOR,
                                      AttributeData::MakeNewAttributeDataFromUInt16(testCase.m_behaviour));
                ASSERT_EQ(SQL_SUCCESS, DriverConnect("DRIVER={Corvalyn}"));
                // Keeps the connection at C5 once the transaction is over; without a statement the
                // rows that do not reopen would end in C4.
                Allocate(SQL_HANDLE_STMT);
                ASSERT_EQ(SQL_SUCCESS, m_connection->SQLSetConnectAttr(
                                           SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
                ASSERT_TRUE(m_connection->BeginTransactionIfNeeded(nullptr));
                // The connection is called directly with the origin as an argument, so no
                // environment call is needed to act out the first two rows.
                EXPECT_EQ(SQL_SUCCESS, m_connection->SQLEndTran(testCase.m_origin, SQL_COMMIT));
                EXPECT_EQ(1, m_script.m_commits);
                EXPECT_EQ(testCase.m_begins, m_script.m_begins);
                EXPECT_EQ(testCase.m_state, State());
            }
        }
    }
}
