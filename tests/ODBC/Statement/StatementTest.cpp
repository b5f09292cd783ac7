// The statement object on a connection of a small data store: allocation and freeing with the
// implicit descriptors in the driver's maps, the answers of the allocated state, cursor names,
// the call protocol (cleared diagnostics, exception capture, warnings) and cancellation.
#include "ODBC/Statement/Statement.h"

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Core/DSIStatement.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/CatalogFunctions/CatalogFunctionUtilities.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ExplicitAppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Statement/StatementStateAllocated.h"
#include "ODBC/Task/ODBCTask.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/Variant.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "ODBC/TestDataStore/TestDataStore.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/Gate.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::AutoPtr;
        using Support::drovo_wstring;
        using Support::ErrorException;

        using DrovoTest::Wide;

        // Views the string's own storage as SQLWCHAR, which relies on SQLWCHAR being two bytes
        // wide. No copy is made, so the string must outlive the ODBC call that receives the
        // pointer. The data ends in a zero unit, which lets SetCursorName pass SQL_NTS as the
        // length.
        SQLWCHAR* Text(std::u16string& io_text)
        {
            return reinterpret_cast<SQLWCHAR*>(io_text.data());
        }

        using DrovoTest::DataStoreScript;

        // Builds the chain driver, environment, connection and statement on a fake data store. The
        // objects point at one another with raw pointers, so the order of the members and the
        // order of TearDown matter: a statement must go before its connection, and the connection
        // before its environment.
        class StatementTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                // Statement and descriptor handles come from the driver, so without it the rest of
                // the setup would be pointless. The fatal assertion ends SetUp here.
                ASSERT_NE(nullptr, Driver::GetDriver());
                AutoPtr<DSI::IEnvironment> dsiEnvironment = DSI::DSIDriverSingleton::GetInstance()->CreateEnvironment();
                // The raw pointer is read before the move below hands ownership to the
                // Environment. The fake connection still needs it afterwards.
                DSI::IEnvironment* dsiEnvironmentPointer = dsiEnvironment.Get();
                m_environment = std::make_unique<Environment>(std::move(dsiEnvironment));
                // The fake connection works on the fixture's own script. That is why a test can
                // change m_script after SetUp and see the effect, or read counters that the data
                // store has written.
                m_connection = std::make_unique<Connection>(
                    *m_environment,
                    AutoPtr<DSI::IConnection>(new DrovoTest::FakeConnection(dsiEnvironmentPointer, m_script)));
            }

            void TearDown() override
            {
                // Statements go first because freeing them gives their descriptor handles back to
                // the driver and ends their bookkeeping on the connection. Both must still exist
                // at that point.
                m_statements.clear();
                m_connection.reset();
                m_environment.reset();
                if (Driver::HasDriver())
                {
                    // TakeDriver hands over ownership and reset destroys the driver, so handles
                    // and descriptors left in its maps do not carry over into the next test.
                    Driver::TakeDriver().reset();
                }
                PlatformTest::TearDown();
            }

            // Creates a statement under a fresh driver handle. The returned reference stays valid
            // when m_statements grows, because the vector moves the owning pointers and not the
            // statements. It dies with m_statements.clear(). The statement is not put on the
            // connection's own list; a test that needs this calls AddStatement itself.
            Statement& Allocate()
            {
                void* handle = Driver::GetDriver()->GenerateStatementHandle();
                m_handles.push_back(handle);
                m_statements.push_back(std::make_unique<Statement>(handle, m_connection.get()));
                return *m_statements.back();
            }

            // ODBC numbers diagnostic records from 1. With no record the answer is an empty
            // string, so a table of cases can write "" for success.
            static std::string FirstState(Statement& in_statement) { return StateOf(in_statement, 1); }

            // Searches the records by SQLSTATE, for tests where the position of the record does
            // not matter.
            static bool HasState(Statement& in_statement, const std::string& in_state)
            {
                for (SQLSMALLINT record = 1; record <= in_statement.GetDiagManager().GetRecordCount(); ++record)
                {
                    if (in_state == StateOf(in_statement, record))
                    {
                        return true;
                    }
                }
                return false;
            }

            // Reads one record's SQLSTATE as narrow text. Reading diagnostics goes to the
            // diagnostics manager directly and not through a statement call, so the records are
            // still there for the next check.
            static std::string StateOf(Statement& in_statement, SQLSMALLINT in_record)
            {
                // Five characters and a terminator.
                SQLWCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLWCHAR message[512] = {};
                SQLSMALLINT length = 0;
                // SQL_NO_DATA is the one answer treated as "no such record". A message too long
                // for the buffer gives a warning code instead, and the state is still used.
                if (SQL_NO_DATA ==
                    in_statement.GetDiagManager().SQLGetDiagRecW(in_record, state, &native, message, 512, &length))
                {
                    return "";
                }
                std::string result;
                for (const SQLWCHAR unit : state)
                {
                    if (0 != unit)
                    {
                        // SQLSTATE characters are plain ASCII, so narrowing the unit loses
                        // nothing. The terminator is skipped by the test above.
                        result.push_back(static_cast<char>(unit));
                    }
                }
                return result;
            }

            // Asks for the name through the public ODBC call. Like other statement calls this one
            // starts by clearing the diagnostics, so a test must check the state of an earlier
            // call before it comes here.
            static std::string CursorName(Statement& in_statement)
            {
                SQLWCHAR name[64] = {};
                SQLSMALLINT length = 0;
                // A name longer than 63 characters would come back cut, with
                // SQL_SUCCESS_WITH_INFO, and fail this check. Below, length can therefore be taken
                // as the number of characters in the buffer.
                EXPECT_EQ(SQL_SUCCESS, in_statement.SQLGetCursorNameW(name, 64, &length));
                return drovo_wstring(std::u16string(reinterpret_cast<char16_t*>(name), length)).GetAsUTF8();
            }

            // The wide copy is a local that lives until the call returns. SQL_NTS makes the
            // statement find the end of the name by its terminator.
            static SQLRETURN SetCursorName(Statement& in_statement, const char* in_name)
            {
                std::u16string name = Wide(in_name);
                return in_statement.SQLSetCursorNameW(Text(name), SQL_NTS);
            }

            // Shared with the fake connection. It is declared first and so destroyed last, after
            // the objects that use it.
            DataStoreScript m_script;
            std::unique_ptr<Environment> m_environment;
            std::unique_ptr<Connection> m_connection;
            // Kept beside the statements because the generated cursor name is built from the
            // handle value, which a test needs to work out the expected name.
            std::vector<void*> m_handles;
            std::vector<std::unique_ptr<Statement>> m_statements;
        };

        // ResolveCatalogParameter has three outcomes here: a given catalog is returned as it is, a
        // null one becomes the current catalog, and that catalog is escaped when the last argument
        // says it will be read as a pattern.
        TEST_F(StatementTest, NullCatalogArgumentTakesTheCurrentCatalogEscapedWhenItIsAPattern)
        {
            Statement& statement = Allocate();
            // The name holds both ODBC wildcards, an underscore and a percent sign, so an
            // unescaped one would match other catalogs when used as a pattern.
            m_connection->GetDSIConnection().SetProperty(
                DSI::DSI_CONN_CURRENT_CATALOG,
                Support::AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"sales_2026%")));
            // The escape is read from the connection and not written into the test, so the
            // expected text follows what the driver reports to applications.
            const Support::AttributeData* escape = m_connection->GetInfoProperty(SQL_SEARCH_PATTERN_ESCAPE);
            ASSERT_NE(nullptr, escape);
            const std::u16string e = escape->GetWStringValue()->GetAsPlatformWString();

            EXPECT_EQ(u"given",
                      CInterfaceUtilities::ResolveCatalogParameter(0, statement, drovo_wstring(u"given"), true)
                          .GetAsPlatformWString());
            // With the pattern flag off the name is compared literally, and escape characters
            // would make it a different name.
            EXPECT_EQ(u"sales_2026%", CInterfaceUtilities::ResolveCatalogParameter(5, statement, drovo_wstring(), false)
                                          .GetAsPlatformWString());
            // With a backslash as the escape, sales_2026% becomes sales\_2026\%.
            EXPECT_EQ(u"sales" + e + u"_2026" + e + u"%",
                      CInterfaceUtilities::ResolveCatalogParameter(0, statement, drovo_wstring(), true)
                          .GetAsPlatformWString());

            // With SQL_ATTR_METADATA_ID on, a null catalog stays null.
            ASSERT_EQ(SQL_SUCCESS,
                      statement.SQLSetStmtAttrW(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
            EXPECT_TRUE(CInterfaceUtilities::ResolveCatalogParameter(0, statement, drovo_wstring(), true).IsNull());
        }

        // The order of the two steps matters. Doubling the escapes after the wildcards would also
        // double the ones just added: a_b would become a\_b and then a\\_b, where the underscore
        // is a wildcard again. In the right order \_% first becomes \\_% and then \\\_\%.
        TEST(CatalogFunctionUtilitiesTest, PatternEscapingDoublesEscapesBeforeEscapingWildcards)
        {
            struct Case
            {
                std::u16string m_text;
                std::u16string m_expected;
            };
            const Case cases[] = {
                {u"plain", u"plain"},     {u"a_b", u"a\\_b"}, {u"100%", u"100\\%"}, {u"back\\slash", u"back\\\\slash"},
                {u"\\_%", u"\\\\\\_\\%"}, {u"", u""},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_expected, CatalogFunctionUtilities::EscapePattern(c.m_text, u"\\"));
            }
            // A different escape shows that the backslash is not built in: a_%# becomes a_%## and
            // then a#_#%##.
            EXPECT_EQ(u"a#_#%##", CatalogFunctionUtilities::EscapePattern(u"a_%#", u"#"));
        }

        TEST_F(StatementTest, NewStatementHasGeneratedCursorNameImplicitDescriptorsAndNoCursor)
        {
            Statement& statement = Allocate();
            // The generated name is the prefix SQL_CUR followed by the handle's address in
            // decimal. Handles in use at the same time differ, and so do the names.
            const std::string expected = "SQL_CUR" + std::to_string(reinterpret_cast<std::uintptr_t>(m_handles.back()));

            EXPECT_EQ(expected, CursorName(statement));
            // The constructor passes the name on to the data store once. Reading it back through
            // SQLGetCursorNameW, as the line above has done, adds no second entry.
            ASSERT_EQ(1U, m_script.m_cursorNames.size());
            EXPECT_EQ(expected, m_script.m_cursorNames[0]);
            EXPECT_FALSE(statement.HasOpenCursor());
            EXPECT_FALSE(statement.IsPrepared());
            EXPECT_EQ(nullptr, statement.GetQueryManager());
            // Until the application sets a descriptor of its own, the current ARD and APD are the
            // implicit ones.
            EXPECT_EQ(statement.GetImplicitARD(), statement.GetARD());
            EXPECT_EQ(statement.GetImplicitAPD(), statement.GetAPD());
            EXPECT_TRUE(statement.GetARD()->IsRowDescriptor());
            EXPECT_FALSE(statement.GetAPD()->IsRowDescriptor());

            Driver* driver = Driver::GetDriver();
            // The descriptors must be reachable by handle, because an application that reads
            // SQL_ATTR_APP_ROW_DESC gets a handle and passes it back to the driver. Application
            // descriptors are looked up in their own map, the IPD and IRD through the general
            // lookup.
            EXPECT_EQ(statement.GetImplicitARD(), driver->GetAppDescriptor(statement.GetImplicitARD()->GetHandle()));
            EXPECT_EQ(statement.GetImplicitAPD(), driver->GetAppDescriptor(statement.GetImplicitAPD()->GetHandle()));
            EXPECT_NE(nullptr, driver->GetDescriptor(statement.GetDescriptorHandle(STMT_DESC_IPD)));
            EXPECT_NE(nullptr, driver->GetDescriptor(statement.GetDescriptorHandle(STMT_DESC_IRD)));
        }

        TEST_F(StatementTest, FreeingAStatementGivesBackItsDescriptorHandles)
        {
            Statement& statement = Allocate();
            // The handles are copied out first, because the statement can no longer be asked for
            // them once it is destroyed.
            std::vector<SQLHANDLE> handles;
            for (const StatementDescriptorKind kind : {STMT_DESC_ARD, STMT_DESC_APD, STMT_DESC_IRD, STMT_DESC_IPD})
            {
                handles.push_back(statement.GetDescriptorHandle(kind));
            }
            // Destroys the statement. From here on the reference above must not be used.
            m_statements.clear();

            for (SQLHANDLE handle : handles)
            {
                // A handle that still resolved would lead the driver to a destroyed descriptor.
                EXPECT_EQ(nullptr, Driver::GetDriver()->GetDescriptor(handle));
            }
        }

        // C++ runs no destructor for an object whose constructor throws. Descriptors registered
        // before the data store refused must therefore be released by the members already built or
        // by the constructor itself.
        TEST_F(StatementTest, FailedDataStoreStatementLeavesNoDescriptorBehind)
        {
            m_script.m_failCreateStatement = true;
            void* handle = Driver::GetDriver()->GenerateStatementHandle();
            // The constructor is called directly and not through Allocate, so no entry is left in
            // m_handles or m_statements for an object that never came to exist.
            EXPECT_THROW(Statement(handle, m_connection.get()), ErrorException);

            // The next descriptor handle is free for a new statement, which builds normally.
            m_script.m_failCreateStatement = false;
            Statement& statement = Allocate();
            EXPECT_NE(nullptr, Driver::GetDriver()->GetDescriptor(statement.GetDescriptorHandle(STMT_DESC_IPD)));
        }

        // One call that a freshly allocated statement must refuse. The name appears in failure
        // messages, since a lambda cannot be told apart there.
        struct RefusedCall
        {
            const char* m_name;
            std::function<SQLRETURN(Statement&)> m_call;
            const char* m_sqlState;
        };

        // Calls that need a prepared statement or a result get the sequence error HY010, and those
        // that need an open cursor get 24000. Bad arguments have states of their own. The calls
        // run one after another on the same statement, so a refusal that moved the statement out
        // of the allocated state would show up in the entries after it.
        TEST_F(StatementTest, AllocatedStateRefusesCallsOutOfSequence)
        {
            // Static storage lets the lambdas use these targets without a capture. They are shared
            // by the entries and their contents are not checked.
            static SQLLEN s_length = 0;
            static SQLSMALLINT s_small = 0;
            static SQLULEN s_unsigned = 0;
            static SQLPOINTER s_pointer = nullptr;
            static char s_buffer[16] = {};
            const std::vector<RefusedCall> cases = {
                {"SQLExecute", [](Statement& s) { return s.SQLExecute(); }, "HY010"},
                {"SQLFetch", [](Statement& s) { return s.SQLFetch(); }, "HY010"},
                {"SQLFetchScroll", [](Statement& s) { return s.SQLFetchScroll(SQL_FETCH_NEXT, 0); }, "HY010"},
                {"SQLExtendedFetch",
                 [](Statement& s) { return s.SQLExtendedFetch(SQL_FETCH_NEXT, 0, &s_unsigned, nullptr); }, "HY010"},
                {"SQLGetData",
                 [](Statement& s) { return s.SQLGetData(1, SQL_C_CHAR, s_buffer, sizeof(s_buffer), &s_length); },
                 "HY010"},
                {"SQLNumParams", [](Statement& s) { return s.SQLNumParams(&s_small); }, "HY010"},
                {"SQLNumResultCols", [](Statement& s) { return s.SQLNumResultCols(&s_small); }, "HY010"},
                {"SQLRowCount", [](Statement& s) { return s.SQLRowCount(&s_length); }, "HY010"},
                {"SQLSetPos", [](Statement& s) { return s.SQLSetPos(1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }, "HY010"},
                {"SQLColAttributeW",
                 [](Statement& s) { return s.SQLColAttributeW(1, SQL_DESC_COUNT, nullptr, 0, nullptr, &s_length); },
                 "HY010"},
                {"SQLDescribeColW",
                 [](Statement& s)
                 { return s.SQLDescribeColW(1, nullptr, 0, nullptr, &s_small, &s_unsigned, &s_small, &s_small); },
                 "HY010"},
                {"SQLDescribeParam",
                 [](Statement& s) { return s.SQLDescribeParam(1, &s_small, &s_unsigned, &s_small, &s_small); },
                 "HY010"},
                {"SQLParamData", [](Statement& s) { return s.SQLParamData(&s_pointer); }, "HY010"},
                {"SQLPutData", [](Statement& s) { return s.SQLPutData(s_buffer, 1); }, "HY010"},
                {"SQLCloseCursor", [](Statement& s) { return s.SQLCloseCursor(); }, "24000"},
                {"SQLGetStmtAttrW(ROW_NUMBER)",
                 [](Statement& s) { return s.SQLGetStmtAttrW(SQL_ATTR_ROW_NUMBER, &s_unsigned, 0, nullptr); }, "24000"},
                {"SQLFreeStmt(4)", [](Statement& s) { return s.SQLFreeStmt(4); }, "HY092"},
                {"SQLBindCol(0)",
                 [](Statement& s) { return s.SQLBindCol(0, SQL_C_CHAR, s_buffer, sizeof(s_buffer), &s_length); },
                 "HYC00"},
                {"SQLBindCol(bad type)",
                 [](Statement& s) { return s.SQLBindCol(1, 12345, s_buffer, sizeof(s_buffer), &s_length); }, "HYC00"},
                // A negative buffer length is refused before the state is asked.
                {"SQLBindCol(length -1)",
                 [](Statement& s) { return s.SQLBindCol(1, SQL_C_CHAR, s_buffer, -1, &s_length); }, "HY090"},
                {"SQLBindParameter(length -1)",
                 [](Statement& s) {
                     return s.SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, s_buffer, -1,
                                               &s_length);
                 },
                 "HY090"},
                {"SQLGetData(length -1)",
                 [](Statement& s) { return s.SQLGetData(1, SQL_C_CHAR, s_buffer, -1, &s_length); }, "HY090"},
                {"SQLExecDirectW(length 0)",
                 [](Statement& s)
                 {
                     // The text is a local of the lambda so that the buffer lives through the
                     // call. The statement text itself is valid, which leaves the length as the
                     // reason for the refusal.
                     std::u16string text = Wide("SELECT 1");
                     return s.SQLExecDirectW(Text(text), 0);
                 },
                 "HY090"},
                {"SQLExecDirectW(length -5)",
                 [](Statement& s)
                 {
                     // A negative length is allowed only as SQL_NTS, which is -3, so -5 is refused
                     // like 0.
                     std::u16string text = Wide("SELECT 1");
                     return s.SQLExecDirectW(Text(text), -5);
                 },
                 "HY090"},
            };

            Statement& statement = Allocate();
            for (const RefusedCall& entry : cases)
            {
                EXPECT_EQ(SQL_ERROR, entry.m_call(statement)) << entry.m_name;
                EXPECT_EQ(entry.m_sqlState, FirstState(statement)) << entry.m_name;
                // Exactly one record also proves that the record of the entry before it was
                // cleared when this call began.
                EXPECT_EQ(1U, statement.GetDiagManager().GetRecordCount()) << entry.m_name;
                EXPECT_FALSE(statement.HasOpenCursor()) << entry.m_name;
            }
        }

        // These calls are valid without a prepared statement and have nothing to do. The SQLFetch
        // near the end is still refused with HY010, which shows that none of them moved the
        // statement on.
        TEST_F(StatementTest, AllocatedStateAnswersWithoutChangingState)
        {
            Statement& statement = Allocate();
            // Having no further result is reported as SQL_NO_DATA, not as an error, and leaves no
            // diagnostic record that would need clearing.
            EXPECT_EQ(SQL_NO_DATA, statement.SQLMoreResults());
            EXPECT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_CLOSE));
            EXPECT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_UNBIND));
            EXPECT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_RESET_PARAMS));
            EXPECT_EQ(SQL_SUCCESS, statement.SQLCancel());

            // A transaction end keeps the diagnostics of the call before it.
            EXPECT_EQ(SQL_ERROR, statement.SQLFetch());
            EXPECT_EQ(SQL_SUCCESS, statement.EndTransaction(SQL_COMMIT, false, 1));
            EXPECT_EQ("HY010", FirstState(statement));
            EXPECT_FALSE(statement.HasOpenCursor());
        }

        // SQLBindCol writes into the ARD, so its SQL_DESC_COUNT field shows the effect of binding
        // and unbinding.
        TEST_F(StatementTest, BindColumnAndUnbindThroughTheARD)
        {
            Statement& statement = Allocate();
            char buffer[16] = {};
            SQLLEN length = 0;
            ASSERT_EQ(SQL_SUCCESS, statement.SQLBindCol(2, SQL_C_CHAR, buffer, sizeof(buffer), &length));
            SQLSMALLINT count = 0;
            statement.GetARD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            // The count is the highest bound column number, not the number of bound columns:
            // column 2 alone gives 2.
            EXPECT_EQ(2, count);

            // A null buffer unbinds without looking at the type.
            ASSERT_EQ(SQL_SUCCESS, statement.SQLBindCol(2, 12345, nullptr, 0, nullptr));
            statement.GetARD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            // The count drops from 2 to 0 and not to 1, because column 1 was never bound. The type
            // 12345 would be refused with HYC00 if a buffer were given.
            EXPECT_EQ(0, count);

            ASSERT_EQ(SQL_SUCCESS, statement.SQLBindCol(3, SQL_C_LONG, buffer, 4, &length));
            // SQL_UNBIND empties the ARD at once, taking the count from 3 to 0 without a call for
            // the single column.
            ASSERT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_UNBIND));
            statement.GetARD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            EXPECT_EQ(0, count);
        }

        // SQL_CUR and SQLCUR are reserved for generated names. The check looks at the start of the
        // name and respects case, so MY_SQL_CUR and sql_cur1 pass while SQL_CURSOR1 does not.
        TEST_F(StatementTest, CursorNamesSetReadAndReservedPrefixes)
        {
            struct Case
            {
                const char* m_name;
                SQLRETURN m_result;
                const char* m_sqlState;
            };
            const Case cases[] = {
                {"SQL_CURSOR1", SQL_ERROR, "34000"}, {"SQLCURX", SQL_ERROR, "34000"}, {"MY_SQL_CUR", SQL_SUCCESS, ""},
                {"sql_cur1", SQL_SUCCESS, ""},       {"Orders", SQL_SUCCESS, ""},
            };
            Statement& statement = Allocate();
            // Holds the last accepted name, at first the generated one. A refused name must leave
            // it in place, which the end of the loop checks.
            std::string current = CursorName(statement);
            for (const Case& entry : cases)
            {
                EXPECT_EQ(entry.m_result, SetCursorName(statement, entry.m_name)) << entry.m_name;
                // Checked before CursorName below, whose call clears the diagnostics.
                EXPECT_EQ(entry.m_sqlState, FirstState(statement)) << entry.m_name;
                if (SQL_SUCCESS == entry.m_result)
                {
                    current = entry.m_name;
                }
                EXPECT_EQ(current, CursorName(statement)) << entry.m_name;
            }
        }

        // Cursor names must be unique within a connection. The comparison goes over the statements
        // the connection knows, so both must be on its list first.
        TEST_F(StatementTest, DuplicateCursorNameOnTheSameConnectionIsRefused)
        {
            Statement& first = Allocate();
            Statement& second = Allocate();
            // release gives up the fixture's ownership, so the connection now holds the statement.
            // The object does not move, and the references taken above stay valid.
            m_connection->AddStatement(m_statements[0].release());
            m_connection->AddStatement(m_statements[1].release());
            // Drops the empty owners left behind by release, which no longer point at a statement.
            m_statements.clear();

            ASSERT_EQ(SQL_SUCCESS, SetCursorName(first, "Orders"));
            EXPECT_EQ(SQL_ERROR, SetCursorName(second, "Orders"));
            EXPECT_EQ("3C000", FirstState(second));
            // The refused call must not have stored the name before it found the duplicate.
            EXPECT_NE("Orders", CursorName(second));
            // Names that differ in case count as different, in line with the case-sensitive prefix
            // check.
            EXPECT_EQ(SQL_SUCCESS, SetCursorName(second, "orders"));
        }

        TEST_F(StatementTest, TruncatedCursorNameIsAWarningWithTheFullLength)
        {
            Statement& statement = Allocate();
            ASSERT_EQ(SQL_SUCCESS, SetCursorName(statement, "LongCursorName"));
            // Room for four characters and the terminator, so LongCursorName is cut to Long.
            SQLWCHAR name[5] = {};
            SQLSMALLINT length = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, statement.SQLGetCursorNameW(name, 5, &length));
            // The length is that of the full name, 14 characters, and not of the part returned. An
            // application uses it to size a second buffer.
            EXPECT_EQ(14, length);
            EXPECT_TRUE(HasState(statement, "01004"));
            // The string is read up to its terminator, so this also checks that the cut name was
            // terminated inside the buffer.
            EXPECT_EQ(u"Long", std::u16string(reinterpret_cast<char16_t*>(name)));

            // The next call starts with clean diagnostics.
            EXPECT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_CLOSE));
            EXPECT_EQ(0, statement.GetDiagManager().GetRecordCount());
        }

        // An ODBC entry point is called from C, so no exception may leave it. The hook throws from
        // inside the data store, below the statement. An ErrorException keeps its own state,
        // bad_alloc becomes HY001, and other exceptions become HY000, including a thrown int that
        // has no common base class.
        TEST_F(StatementTest, ExceptionsOfAnyKindBecomeDiagnosticRecords)
        {
            struct Case
            {
                const char* m_name;
                std::function<void()> m_throw;
                const char* m_sqlState;
            };
            const Case cases[] = {
                {"ErrorException",
                 []()
                 {
                     throw ErrorException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::ODBC_ERROR,
                                          drovo_wstring(u"SqlTypeNotSupported"));
                 },
                 "HYC00"},
                {"bad_alloc", []() { throw std::bad_alloc(); }, "HY001"},
                {"runtime_error", []() { throw std::runtime_error("disk on fire"); }, "HY000"},
                {"int", []() { throw 42; }, "HY000"},
            };
            Statement& statement = Allocate();
            for (const Case& entry : cases)
            {
                // The fake data store runs this function when the statement hands it a cursor
                // name, so the throw happens in the middle of SQLSetCursorNameW.
                m_script.m_onSetCursorName = entry.m_throw;
                EXPECT_EQ(SQL_ERROR, SetCursorName(statement, "Orders")) << entry.m_name;
                EXPECT_EQ(entry.m_sqlState, FirstState(statement)) << entry.m_name;
                EXPECT_EQ(1U, statement.GetDiagManager().GetRecordCount()) << entry.m_name;
            }
            // With the hook removed the same name is accepted, so the failed calls have left
            // neither a lock held nor a half-set name in the way.
            m_script.m_onSetCursorName = nullptr;
            EXPECT_EQ(SQL_SUCCESS, SetCursorName(statement, "Orders"));
        }

        // For exceptions without a SQLSTATE of their own, the text is what tells the user the
        // cause, so it must reach the diagnostic message.
        TEST_F(StatementTest, GeneralErrorCarriesTheExceptionText)
        {
            Statement& statement = Allocate();
            m_script.m_onSetCursorName = []()
            {
                throw std::runtime_error("disk on fire");
            };
            ASSERT_EQ(SQL_ERROR, SetCursorName(statement, "Orders"));
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR message[512] = {};
            SQLSMALLINT length = 0;
            // SQL_SUCCESS rules out a cut message, so length is the number of characters in the
            // buffer and can be used to build the string below.
            ASSERT_EQ(SQL_SUCCESS, statement.GetDiagManager().SQLGetDiagRecW(1, state, &native, message, 512, &length));
            const std::u16string text(reinterpret_cast<char16_t*>(message), length);
            // A search and not a comparison, because the driver may put text of its own around the
            // message of the exception.
            EXPECT_NE(std::u16string::npos, text.find(u"disk on fire")) << drovo_wstring(text).GetAsUTF8();
        }

        // A cancel with no call running has two effects: the diagnostics are cleared and a request
        // is noted. The next call drops that request, so a late cancel cannot end work that began
        // after it.
        TEST_F(StatementTest, IdleCancelClearsDiagnosticsAndIsForgottenByTheNextCall)
        {
            Statement& statement = Allocate();
            ASSERT_EQ(SQL_ERROR, statement.SQLFetch());
            ASSERT_EQ(1U, statement.GetDiagManager().GetRecordCount());

            EXPECT_EQ(SQL_SUCCESS, statement.SQLCancel());
            EXPECT_EQ(0U, statement.GetDiagManager().GetRecordCount());
            EXPECT_TRUE(statement.IsCancelRequested());
            // Nothing runs, so the data store is not told.
            EXPECT_EQ(0, m_script.m_statementCancels);
            // Outside a cancelable call a pending cancel does not end anything.
            EXPECT_NO_THROW(statement.CheckAndThrowCanceledOperation());

            // This call finds the pending request, resets it and tells the data store once to
            // clear its own cancel state.
            EXPECT_EQ(SQL_NO_DATA, statement.SQLMoreResults());
            EXPECT_FALSE(statement.IsCancelRequested());
            EXPECT_EQ(1, m_script.m_statementClearCancels);
            EXPECT_EQ(SQL_NO_DATA, statement.SQLMoreResults());
            // Nothing was pending any more, so the second call does not reach the data store and
            // the counter stays at 1.
            EXPECT_EQ(1, m_script.m_statementClearCancels);
        }

        // The counterpart of the idle cancel: with asynchronous execution enabled the record of
        // the refused SQLFetch is still there after SQLCancel. The application may not have read
        // it yet.
        TEST_F(StatementTest, CancelKeepsDiagnosticsWhenAsynchronousExecutionIsOn)
        {
            Statement& statement = Allocate();
            statement.SetAsyncEnabled(true);
            ASSERT_EQ(SQL_ERROR, statement.SQLFetch());
            EXPECT_EQ(SQL_SUCCESS, statement.SQLCancel());
            EXPECT_EQ(1U, statement.GetDiagManager().GetRecordCount());
        }

        // Holds a SQLSetCursorNameW call inside the data store and cancels it from a second
        // thread. The cancel has to wait, and the call finishes with its name set.
        TEST_F(StatementTest, CancelWaitsForANonCancelableCall)
        {
            Statement& statement = Allocate();
            DrovoTest::Gate gate;
            // Captures the gate by reference, so both threads must be joined before this scope
            // ends.
            m_script.m_onSetCursorName = [&]()
            {
                gate.Pass();
            };

            std::thread worker([&]() { EXPECT_EQ(SQL_SUCCESS, SetCursorName(statement, "Orders")); });
            // Waits until the worker is stopped inside the data store. Starting the cancel earlier
            // could let it run against an idle statement, where it returns at once.
            gate.AwaitWaiting(1);
            // Written by the canceller and read here while it may still be running, hence atomic.
            std::atomic<bool> cancelReturned{false};
            std::thread canceller(
                [&]()
                {
                    EXPECT_EQ(SQL_SUCCESS, statement.SQLCancel());
                    cancelReturned = true;
                });
            // The cancel waits on the cancel lock held by SQLSetCursorName until it is released.
            EXPECT_FALSE(cancelReturned.load());
            // Must come before the joins. The worker waits for the gate and the canceller for the
            // worker, so joining first would block for good.
            gate.Open();
            worker.join();
            canceller.join();
            EXPECT_TRUE(cancelReturned.load());
            // The pending cancel did not undo the call: the name given by the worker is in place.
            EXPECT_EQ("Orders", CursorName(statement));
        }

        // Integer attributes travel in the pointer argument itself when set and through a
        // pointed-to SQLULEN when read.
        TEST_F(StatementTest, AttributesAreSetAndReadThroughTheStatement)
        {
            Statement& statement = Allocate();
            ASSERT_EQ(SQL_SUCCESS,
                      statement.SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(25), 0));
            SQLULEN value = 0;
            ASSERT_EQ(SQL_SUCCESS, statement.SQLGetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr));
            EXPECT_EQ(25U, value);

            SQLHANDLE handle = nullptr;
            ASSERT_EQ(SQL_SUCCESS, statement.SQLGetStmtAttrW(SQL_ATTR_APP_ROW_DESC, &handle, 0, nullptr));
            // Descriptor attributes report the driver's handle and not the address of the C++
            // object.
            EXPECT_EQ(statement.GetImplicitARD()->GetHandle(), handle);
        }

        // One explicit descriptor serves as ARD and APD of the first statement and as ARD of the
        // second. When it is freed, each of these three uses must fall back to the statement's
        // implicit descriptor, or the statement would keep a pointer to a deleted object.
        TEST_F(StatementTest, FreeingAnExplicitDescriptorRevertsEveryStatementUsingIt)
        {
            Statement& first = Allocate();
            Statement& second = Allocate();
            Driver* driver = Driver::GetDriver();
            void* handle = driver->GenerateDescriptorHandle();
            auto* shared = new ExplicitAppDescriptor(handle, nullptr, nullptr, m_connection.get());
            // SQLSetStmtAttrW receives a handle and has to turn it into a descriptor, so the
            // descriptor must be registered before it can be set.
            driver->RegisterAppDescriptor(handle, shared);

            ASSERT_EQ(SQL_SUCCESS, first.SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, handle, 0));
            ASSERT_EQ(SQL_SUCCESS, first.SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, handle, 0));
            ASSERT_EQ(SQL_SUCCESS, second.SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, handle, 0));
            EXPECT_EQ(shared, first.GetARD());
            EXPECT_EQ(shared, first.GetAPD());
            EXPECT_EQ(shared, second.GetARD());

            // The handle is withdrawn before the object is deleted, so it cannot resolve to a
            // destroyed descriptor in between.
            driver->UnregisterAppDescriptor(handle);
            delete shared;

            EXPECT_EQ(first.GetImplicitARD(), first.GetARD());
            EXPECT_EQ(first.GetImplicitAPD(), first.GetAPD());
            EXPECT_EQ(second.GetImplicitARD(), second.GetARD());
            SQLHANDLE reported = nullptr;
            ASSERT_EQ(SQL_SUCCESS, second.SQLGetStmtAttrW(SQL_ATTR_APP_ROW_DESC, &reported, 0, nullptr));
            // The handle shown to the application must change as well. Reporting the freed handle
            // would invite its use.
            EXPECT_EQ(second.GetImplicitARD()->GetHandle(), reported);
        }

        // The descriptor must remember the statement until its last use there has ended. If
        // putting back the APD removed the link, deleting the descriptor would leave the statement
        // with a dangling ARD.
        TEST_F(StatementTest, DescriptorStillInUseAsTheOtherKindKeepsTellingTheStatement)
        {
            Statement& statement = Allocate();
            Driver* driver = Driver::GetDriver();
            void* handle = driver->GenerateDescriptorHandle();
            auto* shared = new ExplicitAppDescriptor(handle, nullptr, nullptr, m_connection.get());
            driver->RegisterAppDescriptor(handle, shared);

            ASSERT_EQ(SQL_SUCCESS, statement.SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, handle, 0));
            ASSERT_EQ(SQL_SUCCESS, statement.SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, handle, 0));
            // Putting the APD back must not forget that the descriptor is still the ARD.
            ASSERT_EQ(SQL_SUCCESS, statement.SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, nullptr, 0));
            // A null handle brings back the implicit descriptor for that one role, and the ARD is
            // not touched.
            EXPECT_EQ(statement.GetImplicitAPD(), statement.GetAPD());
            EXPECT_EQ(shared, statement.GetARD());

            driver->UnregisterAppDescriptor(handle);
            delete shared;
            EXPECT_EQ(statement.GetImplicitARD(), statement.GetARD());
        }

        // DropDescriptor accepts an explicit descriptor that is in use as the ARD or APD. The
        // implicit ARD is refused even though it is the current one, since there would be nothing
        // to fall back to.
        TEST_F(StatementTest, DroppingADescriptorTheStatementDoesNotUseIsAnInternalError)
        {
            Statement& statement = Allocate();
            EXPECT_THROW(statement.DropDescriptor(statement.GetImplicitARD()), ErrorException);
            void* handle = Driver::GetDriver()->GenerateDescriptorHandle();
            ExplicitAppDescriptor unused(handle, nullptr, nullptr, m_connection.get());
            EXPECT_THROW(statement.DropDescriptor(&unused), ErrorException);
            // The descriptor lives on the stack, so its handle is withdrawn by hand before the
            // object goes out of scope.
            Driver::GetDriver()->UnregisterAppDescriptor(handle);
        }

        // The classification is a static function and needs no statement. The second loop makes
        // sure that ordinary statement attributes are not taken for cursor attributes.
        TEST_F(StatementTest, CursorAttributesAreNamed)
        {
            for (const SQLINTEGER attribute :
                 {SQL_ATTR_CURSOR_TYPE, SQL_ATTR_CONCURRENCY, SQL_ATTR_SIMULATE_CURSOR, SQL_ATTR_USE_BOOKMARKS,
                  SQL_ATTR_CURSOR_SENSITIVITY, SQL_ATTR_CURSOR_SCROLLABLE})
            {
                EXPECT_TRUE(Statement::IsCursorAttribute(attribute)) << attribute;
            }
            for (const SQLINTEGER attribute : {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_METADATA_ID})
            {
                EXPECT_FALSE(Statement::IsCursorAttribute(attribute)) << attribute;
            }
        }

        // An empty state in the table stands for success. The first entry binds an output with no
        // buffer and length 10 under SQL_C_DEFAULT and is accepted, while the next test shows the
        // same call refused when SQL_C_CHAR is named.
        TEST_F(StatementTest, BindParameterChecksTypesAndOutputBuffers)
        {
            struct Case
            {
                const char* m_name;
                SQLSMALLINT m_ioType;
                SQLSMALLINT m_cType;
                SQLSMALLINT m_sqlType;
                bool m_hasBuffer;
                SQLLEN m_bufferLength;
                const char* m_sqlState;
            };
            const Case cases[] = {
                {"output default type without buffer", SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_VARCHAR, false, 10, ""},
                {"input default type", SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, true, 16, ""},
                {"date to bit", SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_BIT, true, 6, "07006"},
                {"unknown C type", SQL_PARAM_INPUT, 12345, SQL_VARCHAR, true, 10, "HY003"},
                {"unknown SQL type", SQL_PARAM_INPUT, SQL_C_CHAR, 12345, true, 10, "HY004"},
            };
            Statement& statement = Allocate();
            char buffer[32] = {};
            SQLLEN length = 0;
            for (const Case& entry : cases)
            {
                // The entries bind parameter 1 again and again, so a refused bind must not stand
                // in the way of the next one.
                const SQLRETURN result =
                    statement.SQLBindParameter(1, entry.m_ioType, entry.m_cType, entry.m_sqlType, 10, 0,
                                               entry.m_hasBuffer ? buffer : nullptr, entry.m_bufferLength, &length);
                EXPECT_EQ(std::string(entry.m_sqlState).empty() ? SQL_SUCCESS : SQL_ERROR, result) << entry.m_name;
                EXPECT_EQ(entry.m_sqlState, FirstState(statement)) << entry.m_name;
            }
        }

        // A null buffer with a length other than zero is a contradiction for character data, which
        // gives HY009. Length 0 is accepted, and for SQL_C_LONG the length 10 is ignored because
        // the type has a fixed size.
        TEST_F(StatementTest, OutputCharacterParameterNeedsABufferWhenItHasALength)
        {
            Statement& statement = Allocate();
            const Support::TypeConversionInfo* conversions = m_connection->GetDSIConnection().GetTypeConversionInfo();
            // Without these two conversions the bind would be refused for the conversion and would
            // not get as far as the buffer check.
            if (!conversions->CanConvertCToSql(SQL_C_CHAR, SQL_VARCHAR) ||
                !conversions->CanConvertCToSql(SQL_C_LONG, SQL_INTEGER))
            {
                GTEST_SKIP() << "no C-to-SQL converters in this build";
            }
            SQLLEN length = 0;
            EXPECT_EQ(SQL_ERROR, statement.SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                            nullptr, 10, &length));
            EXPECT_EQ("HY009", FirstState(statement));
            EXPECT_EQ(SQL_SUCCESS, statement.SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                              nullptr, 0, &length));
            EXPECT_EQ(SQL_SUCCESS, statement.SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 10, 0,
                                                              nullptr, 10, &length));
        }

        // Which argument becomes the precision depends on the type. For SQL_DECIMAL it is the
        // column size 18, with the digits 4 as the scale. For a timestamp it is the
        // fractional-second digits 3, while the column size 23 is the display length. The interval
        // likewise takes its 5 from the digits.
        TEST_F(StatementTest, BindParameterDescribesTheParameterInTheIPD)
        {
            struct Case
            {
                SQLSMALLINT m_sqlType;
                SQLULEN m_columnSize;
                SQLSMALLINT m_decimalDigits;
                SQLSMALLINT m_precision;
                SQLSMALLINT m_scale;
            };
            const Case cases[] = {
                {SQL_DECIMAL, 18, 4, 18, 4},
                {SQL_TYPE_TIMESTAMP, 23, 3, 3, -1},
                {SQL_INTERVAL_DAY_TO_SECOND, 10, 5, 5, -1},
            };
            Statement& statement = Allocate();
            char buffer[64] = {};
            SQLLEN length = 0;
            for (const Case& entry : cases)
            {
                ASSERT_EQ(SQL_SUCCESS, statement.SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_DEFAULT, entry.m_sqlType,
                                                                  entry.m_columnSize, entry.m_decimalDigits, buffer,
                                                                  sizeof(buffer), &length))
                    << entry.m_sqlType << " " << FirstState(statement);
                // The IPD describes the parameter as the data source sees it, so the SQL type and
                // its precision are looked up here and the buffer address further down in the APD.
                ImplParamDescriptor& ipd = *statement.GetIPD();
                SQLSMALLINT type = 0;
                SQLSMALLINT precision = 0;
                ipd.GetNonStringField(1, SQL_DESC_CONCISE_TYPE, &type);
                ipd.GetNonStringField(1, SQL_DESC_PRECISION, &precision);
                EXPECT_EQ(entry.m_sqlType, type);
                EXPECT_EQ(entry.m_precision, precision) << entry.m_sqlType;
                // A negative scale in the table means that the scale is not compared for this
                // type.
                if (entry.m_scale >= 0)
                {
                    SQLSMALLINT scale = 0;
                    ipd.GetNonStringField(1, SQL_DESC_SCALE, &scale);
                    EXPECT_EQ(entry.m_scale, scale) << entry.m_sqlType;
                }
                SQLPOINTER data = nullptr;
                statement.GetAPD()->GetNonStringField(1, SQL_DESC_DATA_PTR, &data);
                EXPECT_EQ(static_cast<SQLPOINTER>(buffer), data);
            }
        }

        // A bind writes to two descriptors, the APD and the IPD. When it fails halfway, the record
        // it began must be removed from both, or the statement would seem to have a third
        // parameter.
        TEST_F(StatementTest, FailedParameterBindLeavesNoNewRecord)
        {
            Statement& statement = Allocate();
            char buffer[16] = {};
            SQLLEN length = 0;
            ASSERT_EQ(SQL_SUCCESS, statement.SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 10, 0,
                                                              buffer, 16, &length));
            ASSERT_EQ(SQL_SUCCESS, statement.SQLBindParameter(2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 10, 0,
                                                              buffer, 16, &length));

            // Fractional-second digits no timestamp can have fail after the records were started.
            EXPECT_EQ(SQL_ERROR, statement.SQLBindParameter(3, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, 23,
                                                            50, buffer, 16, &length));
            SQLSMALLINT count = 0;
            statement.GetAPD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            // Still 2: the record begun for parameter 3 is gone and the two earlier bindings are
            // intact.
            EXPECT_EQ(2, count);
            statement.GetIPD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            EXPECT_EQ(2, count);

            // SQL_RESET_PARAMS empties the APD and keeps the IPD.
            ASSERT_EQ(SQL_SUCCESS, statement.SQLFreeStmt(SQL_RESET_PARAMS));
            statement.GetAPD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            EXPECT_EQ(0, count);
            statement.GetIPD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
            // What is known of the parameters outlives the reset, while the buffers they were
            // bound to do not.
            EXPECT_EQ(2, count);
        }

        TEST_F(StatementTest, AttributeCallsLogTheAttributeNameAndUnknownOnesStillRun)
        {
            Statement& statement = Allocate();
            TestDataStore::RecordingLogger& logger = TestDataStore::GetLogger();
            // Setting up the fixture and allocating the statement may have logged lines of their
            // own, so the log is emptied just before the calls under test.
            logger.ClearLines();

            ASSERT_EQ(SQL_SUCCESS,
                      statement.SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            SQLULEN value = 0;
            // SQL_ATTR_KEYSET_SIZE has no name in the log table; the attributes still see it (and
            // refuse it as an attribute the data store does not know).
            const SQLRETURN result = statement.SQLGetStmtAttrW(SQL_ATTR_KEYSET_SIZE, &value, 0, nullptr);

            const std::vector<std::string> lines = logger.GetLines();
            // Compares whole lines, so the attribute's name and its number must both be right.
            const auto has = [&lines](const std::string& in_line)
            {
                return std::find(lines.begin(), lines.end(), in_line) != lines.end();
            };
            EXPECT_TRUE(has("SQLSetStmtAttrW: entrance"));
            EXPECT_TRUE(has("SQLSetStmtAttrW: Attribute: SQL_ATTR_ROW_ARRAY_SIZE (27)"));
            EXPECT_TRUE(has("SQLGetStmtAttrW: Attribute: Unknown Attribute (8)"));
            EXPECT_TRUE(has("SQLGetStmtAttrW: entrance"));
            EXPECT_EQ(SQL_ERROR, result);
            // Reading the log is not a statement call, so the record of SQLGetStmtAttrW is still
            // present.
            EXPECT_EQ("HY092", FirstState(statement));
        }

        // A task that does nothing. It exists to be installed in a statement and stay pending
        // there, with no timing to control.
        class IdleTask : public ODBCTaskBase
        {
        public:
            IdleTask() : ODBCTaskBase(SQL_API_SQLEXECUTE) {}
            void Run() override {}
        };

        // A pending task counts the statement as asynchronous on its connection. Freeing the
        // statement must take that count back, or the connection would go on refusing attribute
        // changes for a statement that no longer exists.
        TEST_F(StatementTest, FreeingAStatementWithAPendingTaskEndsItsAsynchronousCount)
        {
            Statement& statement = Allocate();
            {
                // The block ends the lock on the statement's task container before the connection
                // is called and before the statement is destroyed.
                ODBCTaskContainer::Locked state(statement);
                state.Install(std::make_unique<IdleTask>());
            }
            // The connection refuses attribute changes while a child statement runs asynchronously.
            EXPECT_EQ(SQL_ERROR,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0));

            // The same attribute call that was refused above succeeds after this, which shows that
            // the count is back at zero.
            m_statements.clear();
            EXPECT_EQ(SQL_SUCCESS,
                      m_connection->SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0));
        }

        TEST_F(StatementTest, StatementOfAnAsynchronousConnectionStartsAsynchronous)
        {
            // Must come before Allocate, because a new statement takes over the connection's
            // setting when it is built.
            m_connection->SetStatementAsyncEnabled(true);
            Statement& statement = Allocate();
            SQLULEN value = 0;
            ASSERT_EQ(SQL_SUCCESS, statement.SQLGetStmtAttrW(SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
            EXPECT_EQ(static_cast<SQLULEN>(SQL_ASYNC_ENABLE_ON), value);
            EXPECT_TRUE(statement.IsAsyncEnabled());
        }

        // Reaches the shared operations that only later states call.
        class ProbeState : public StatementStateAllocated
        {
        public:
            using StatementState::DoColAttributeOnlyCount;
            using StatementState::GetEffectiveCatalogFunctionId;
            using StatementStateAllocated::StatementStateAllocated;
        };

        // Keeps a null argument apart from an empty one. SQLTables treats the two differently, as
        // the table of cases below shows.
        Support::Variant Arg(const char16_t* in_text)
        {
            return Support::Variant(nullptr == in_text ? drovo_wstring() : drovo_wstring(in_text));
        }

        // The arguments are catalog, schema, table and table type. A lone "%" with the others
        // empty selects another function: 1 for the catalog, 2 for the schema, 3 for the table
        // type. The type may be null or filled in the first two forms, but a null name argument or
        // an additional value keeps the id at 0. So do identifier arguments, and an id other than
        // 0 passes through.
        TEST(StatementCatalogIdTest, SQLTablesSpecialArgumentsSelectTheirOwnFunction)
        {
            struct Case
            {
                std::int32_t m_id;
                const char16_t* m_arguments[4];
                bool m_isMetadataId;
                std::int32_t m_expected;
            };
            const Case cases[] = {
                {0, {u"%", u"", u"", u""}, false, 1},      {0, {u"%", u"", u"", nullptr}, false, 1},
                {0, {u"", u"%", u"", u"TABLE"}, false, 2}, {0, {u"", u"", u"", u"%"}, false, 3},
                {0, {u"%", u"", u"", u""}, true, 0},       {0, {u"%", nullptr, u"", u""}, false, 0},
                {0, {nullptr, u"", u"", u"%"}, false, 0},  {0, {u"%", u"dbo", u"", u""}, false, 0},
                {0, {u"", u"", u"T", u"%"}, false, 0},     {5, {u"%", u"", u"", u""}, false, 5},
            };
            for (const Case& entry : cases)
            {
                std::vector<Support::Variant> arguments;
                for (const char16_t* argument : entry.m_arguments)
                {
                    arguments.push_back(Arg(argument));
                }
                EXPECT_EQ(entry.m_expected,
                          ProbeState::GetEffectiveCatalogFunctionId(entry.m_id, arguments, entry.m_isMetadataId))
                    << "case with expected " << entry.m_expected;
            }
        }

        TEST_F(StatementTest, ColumnCountOnlyAnswersCountAndZeroWithoutResult)
        {
            Statement& statement = Allocate();
            // The state object is used directly and not through the statement, so its exceptions
            // reach the test instead of turning into diagnostic records.
            ProbeState probe(&statement);
            SQLSMALLINT length = 0;
            // Starts at -1 so that the expected 0 can only come from the call.
            SQLLEN count = -1;
            EXPECT_EQ(SQL_SUCCESS, probe.DoColAttributeOnlyCount(SQL_DESC_COUNT, &length, &count).m_returnCode);
            EXPECT_EQ(8, length);
            EXPECT_EQ(0, count);
            try
            {
                probe.DoColAttributeOnlyCount(SQL_DESC_NAME, &length, &count);
                // Reached only when nothing was thrown. The try block is used in place of
                // EXPECT_THROW because the diagnostic state of the exception is checked as well.
                ADD_FAILURE() << "SQL_DESC_NAME was answered";
            }
            catch (const ErrorException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT, in_exception.GetDiagState());
            }
        }
    }
}
