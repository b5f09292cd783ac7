// The statement states against the rules an application and a driver manager rely on: what the
// end of a transaction does to cursors and prepared statements under each cursor commit and
// rollback behaviour, SQLCancel on an idle statement with an open cursor (ODBC 3 and ODBC 2),
// cursor names and cursor attributes once a statement is prepared or executed, SQLMoreResults
// beginning a due transaction and keeping the diagnostics header, cursor abandonment, row counts
// that SQLLEN cannot hold and a data store's refusal of a default parameter.
#include "ODBC/Statement/FakeStoreStatementTest.h"

#include "DSI/Exceptions/BadDefaultParamException.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "ODBC/Connection/ConnectionTransactionManager.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "Support/AttributeData.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/Variant.h"

#include "TestSupport/DataStore/TableQueryExecutor.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DrovoTest::TableQueryExecutor;
        using DrovoTest::TableResult;
        using Support::AttributeData;
        using Support::AutoPtr;

        // Three rows whose ID is 1, 2 and 3.
        TableResult Ids()
        {
            // The cells are text although the column is SQL_INTEGER; NextId reads them back as
            // numbers. The last field is the row count that Count fills, and it stays 0 for a
            // result with columns.
            return TableResult{{{"ID", SQL_INTEGER}}, {{"1"}, {"2"}, {"3"}}, 0};
        }

        // A result without columns, which is what an update answers: no cursor, only a row count.
        // The parameter is unsigned 64-bit so that a test can ask for more rows than SQLLEN can
        // hold.
        TableResult Count(std::uint64_t in_rows)
        {
            return TableResult{{}, {}, in_rows};
        }

        // Fixture whose data store answers from m_tables. A test fills m_tables and the hooks
        // first, then prepares or executes through the helpers, because the executor takes its
        // results and hooks at prepare time. The helpers call the statement object directly, so
        // the return codes and records seen are the statement's own.
        class StatementStateRulesTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                // The base builds the environment, connection and statement around m_script.
                // Nothing has been prepared by then, so installing m_onPrepare afterwards still
                // catches the first prepare of the test.
                FakeStoreStatementTest::SetUp();
                // Runs for each prepare, including the one inside SQLExecDirectW, and builds a new
                // executor from what the fixture holds at that moment. Changing m_tables later
                // does not touch a statement that is already prepared.
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring& in_sql)
                {
                    const std::string text = in_sql.GetAsUTF8();
                    // rfind with position 0 can match only at the start of the text: "UPDATE ids"
                    // gives 0 and answers Count(3), while "SELECT ids" or "BATCH" gives npos and
                    // answers m_tables. The match is case-sensitive.
                    auto executor = std::make_unique<TableQueryExecutor>(
                        in_connection, (0 == text.rfind("UPDATE", 0)) ? std::vector<TableResult>{Count(3)}
                                                                        : m_tables);
                    executor->m_onExecute = m_onExecute;
                    executor->m_onCancel = m_onCancel;
                    // Counts in the fixture rather than in the executor, so the number outlives
                    // the executor and adds up over several statements of one test.
                    executor->m_onCursorClosed = [this]() { ++m_cursorCloses; };
                    // Ownership passes from the unique_ptr to the AutoPtr the driver expects;
                    // after release the local pointer no longer deletes the executor.
                    return AutoPtr<DSI::IQueryExecutor>(executor.release());
                };
            }

            SQLRETURN ExecDirect(const std::u16string& in_text)
            {
                // The ODBC entry point takes a non-const pointer, so it gets a private copy.
                // SQL_NTS relies on the terminating zero that data() guarantees, and the cast
                // relies on SQLWCHAR being a 16-bit unit.
                std::u16string text = in_text;
                return m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
            }

            // Prepares without executing. Which answer a later SQLExecute gives is settled here,
            // since the m_onPrepare hook chooses between Count(3) and m_tables from this text.
            SQLRETURN Prepare(const std::u16string& in_text)
            {
                std::u16string text = in_text;
                return m_statement->SQLPrepareW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
            }

            // Returns the code unchecked, because the cursor name test needs refusals as well as
            // successes.
            SQLRETURN SetCursorName(const std::u16string& in_name)
            {
                std::u16string name = in_name;
                return m_statement->SQLSetCursorNameW(reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS);
            }

            std::string State() { return StatementState(); }

            // Fetches the next row and reads its ID; -1 when the fetch did not deliver a row.
            SQLINTEGER NextId()
            {
                // SQL_SUCCESS_WITH_INFO also counts as no row, so a test expecting an ID expects a
                // fetch without warnings too. The IDs are positive, so -1 cannot be mistaken for
                // one.
                if (SQL_SUCCESS != m_statement->SQLFetch())
                {
                    return -1;
                }
                SQLINTEGER id = 0;
                SQLLEN length = 0;
                // SQL_C_SLONG has a fixed size, so the buffer length of 0 is not used. EXPECT
                // rather than ASSERT is needed here, because ASSERT cannot be used in a function
                // that returns a value.
                EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_SLONG, &id, 0, &length));
                return id;
            }

            // Reads a header field, which is what record number 0 means. It suits only fields of
            // type SQLLEN, such as the two row counts; a narrower field would fill just part of
            // the value.
            SQLLEN HeaderField(SQLSMALLINT in_field)
            {
                // The tests expect -1, 0 and real counts from this helper, so -99 shows up as a
                // value that was never written.
                SQLLEN value = -99;
                EXPECT_EQ(SQL_SUCCESS, m_statement->GetDiagManager().SQLGetDiagFieldW(0, in_field, &value, 0, nullptr));
                return value;
            }

            // Sets the property on the data store's side of the connection, where the cursor
            // behaviours and the abandonment permission are kept. The value is moved in, so the
            // caller's pointer must not be used afterwards.
            void SetConnectionProperty(std::int32_t in_key, AutoPtr<AttributeData> in_value)
            {
                m_connection->GetDSIConnection().SetProperty(in_key, std::move(in_value));
            }

            // Both behaviours are set together so that a test never depends on a default for the
            // completion it does not look at.
            void SetCursorBehaviors(std::uint16_t in_commit, std::uint16_t in_rollback)
            {
                SetConnectionProperty(DSI::DSI_CONN_CURSOR_COMMIT_BEHAVIOR,
                                      AttributeData::MakeNewAttributeDataFromUInt16(in_commit));
                SetConnectionProperty(DSI::DSI_CONN_CURSOR_ROLLBACK_BEHAVIOR,
                                      AttributeData::MakeNewAttributeDataFromUInt16(in_rollback));
            }

            void AllowAbandonment()
            {
                SetConnectionProperty(DSI::DSI_CONN_ALLOW_CURSOR_ABANDONMENT,
                                      AttributeData::MakeNewAttributeDataFromUInt32(1));
            }

            // ODBC passes an integer attribute in the pointer argument itself, so the version is
            // cast to a pointer and nothing is dereferenced.
            void DeclareVersion(std::intptr_t in_version)
            {
                m_environment->GetAttributes().SetAttribute(SQL_ATTR_ODBC_VERSION,
                                                            reinterpret_cast<SQLPOINTER>(in_version), 0);
            }

            // Manual-commit mode on a data store that keeps (and counts) transactions.
            void ManualCommit()
            {
                // The fake store and the declared DSI property both have to offer transactions
                // before autocommit goes off. With autocommit off and no such support,
                // SQLMoreResults fails with HYC00, as a test below shows.
                m_script.m_keepsTransactions = true;
                DSI::DSIPropertyUtilities::SetTransactionSupport(&m_connection->GetDSIConnection(), DSI::DSI_TC_DML);
                m_connection->GetTransactionManager().SetAutoCommit(false);
            }

            // The answer to a text that does not start with UPDATE. Several entries make a batch
            // that SQLMoreResults walks through in order.
            std::vector<TableResult> m_tables{Ids()};
            // Both hooks are handed to the executor at prepare time, so a test sets them before it
            // prepares or executes. They may throw, which is how the tests make the data store
            // fail.
            std::function<void()> m_onExecute;
            std::function<void()> m_onCancel;
            std::int32_t m_cursorCloses = 0;
        };

        // How a statement is brought into the state a case starts from.
        enum class Start
        {
            PREPARED_SELECT,         // S3
            PREPARED_UPDATE,         // S2
            EXECUTED_DIRECT_UPDATE,  // S4, not prepared
            EXECUTED_PREPARED_UPDATE, // S4, prepared
            FETCHED_DIRECT_SELECT,   // S6, not prepared
            FETCHED_PREPARED_SELECT, // S6, prepared
        };

        // What the statement can do after the end of a transaction.
        enum class After
        {
            ALLOCATED,       // S1: nothing to execute, no cursor
            PREPARED,        // S2/S3: SQLExecute runs again, no cursor
            EXECUTED,        // S4: the row count is still there
            CURSOR_OPEN,     // S6: the next row comes
        };

        // m_behavior belongs to the completion being tested; the loop gives the other completion a
        // different one. m_after must hold for commit and rollback alike, since both run the same
        // table.
        struct EndCase
        {
            Start m_start;
            std::uint16_t m_behavior;
            After m_after;
        };

        TEST_F(StatementStateRulesTest, TheEndOfATransactionDoesToEachStateWhatTheCursorBehaviourSays)
        {
            // The pattern in the table: delete always leads to ALLOCATED, close drops the result
            // but keeps a prepared statement, and preserve changes nothing. A directly executed
            // statement has no prepared form to return to, so close takes it to ALLOCATED as well.
            // The 17 rows run once for commit and once for rollback, 34 ends in all.
            const EndCase cases[] = {
                {Start::PREPARED_SELECT, SQL_CB_DELETE, After::ALLOCATED},
                {Start::PREPARED_SELECT, SQL_CB_CLOSE, After::PREPARED},
                {Start::PREPARED_SELECT, SQL_CB_PRESERVE, After::PREPARED},
                {Start::PREPARED_UPDATE, SQL_CB_DELETE, After::ALLOCATED},
                {Start::PREPARED_UPDATE, SQL_CB_CLOSE, After::PREPARED},
                {Start::EXECUTED_DIRECT_UPDATE, SQL_CB_DELETE, After::ALLOCATED},
                {Start::EXECUTED_DIRECT_UPDATE, SQL_CB_CLOSE, After::ALLOCATED},
                {Start::EXECUTED_DIRECT_UPDATE, SQL_CB_PRESERVE, After::EXECUTED},
                {Start::EXECUTED_PREPARED_UPDATE, SQL_CB_DELETE, After::ALLOCATED},
                {Start::EXECUTED_PREPARED_UPDATE, SQL_CB_CLOSE, After::PREPARED},
                {Start::EXECUTED_PREPARED_UPDATE, SQL_CB_PRESERVE, After::EXECUTED},
                {Start::FETCHED_DIRECT_SELECT, SQL_CB_DELETE, After::ALLOCATED},
                {Start::FETCHED_DIRECT_SELECT, SQL_CB_CLOSE, After::ALLOCATED},
                {Start::FETCHED_DIRECT_SELECT, SQL_CB_PRESERVE, After::CURSOR_OPEN},
                {Start::FETCHED_PREPARED_SELECT, SQL_CB_DELETE, After::ALLOCATED},
                {Start::FETCHED_PREPARED_SELECT, SQL_CB_CLOSE, After::PREPARED},
                {Start::FETCHED_PREPARED_SELECT, SQL_CB_PRESERVE, After::CURSOR_OPEN},
            };
            // Each end is a new one: a statement is told of an end once.
            std::uint64_t endNumber = 0;
            for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK})
            {
                for (const EndCase& testCase : cases)
                {
                    // Names the round in a failure message by numbers. "commit start 4 behaviour
                    // 1" is FETCHED_DIRECT_SELECT, the fifth enumerator counted from 0, under
                    // SQL_CB_CLOSE.
                    const std::string name = std::string(SQL_COMMIT == completion ? "commit" : "rollback") +
                                             " start " + std::to_string(static_cast<int>(testCase.m_start)) +
                                             " behaviour " + std::to_string(testCase.m_behavior);
                    // The other completion's behaviour must not decide.
                    const std::uint16_t other = (SQL_CB_PRESERVE == testCase.m_behavior) ? SQL_CB_DELETE
                                                                                          : SQL_CB_PRESERVE;
                    // Take a commit under SQL_CB_CLOSE: rollback is given SQL_CB_PRESERVE. If the
                    // statement consulted the wrong property the cursor would survive and the
                    // round would fail. For SQL_CB_PRESERVE the other one is SQL_CB_DELETE, which
                    // would wipe the statement out.
                    if (SQL_COMMIT == completion)
                    {
                        SetCursorBehaviors(testCase.m_behavior, other);
                    }
                    else
                    {
                        SetCursorBehaviors(other, testCase.m_behavior);
                    }
                    // The rounds share one statement, and some end with a cursor open on row 2.
                    // Without this close the next prepare or execute would be refused with 24000.
                    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE)) << name;
                    // The fetched starts read row 1 here. That makes a later 2 proof that the same
                    // cursor went on, since a cursor opened anew would deliver 1 again.
                    switch (testCase.m_start)
                    {
                        case Start::PREPARED_SELECT:
                            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids")) << name;
                            break;
                        case Start::PREPARED_UPDATE:
                            ASSERT_EQ(SQL_SUCCESS, Prepare(u"UPDATE ids")) << name;
                            break;
                        case Start::EXECUTED_DIRECT_UPDATE:
                            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"UPDATE ids")) << name;
                            break;
                        case Start::EXECUTED_PREPARED_UPDATE:
                            ASSERT_EQ(SQL_SUCCESS, Prepare(u"UPDATE ids")) << name;
                            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << name;
                            break;
                        case Start::FETCHED_DIRECT_SELECT:
                            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids")) << name;
                            ASSERT_EQ(1, NextId()) << name;
                            break;
                        case Start::FETCHED_PREPARED_SELECT:
                            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids")) << name;
                            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << name;
                            ASSERT_EQ(1, NextId()) << name;
                            break;
                    }

                    // The number has to grow: a statement ignores an end whose number it has
                    // already been told, so a repeated one would leave the state untouched. The
                    // false asks for a close that does not keep the results.
                    EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(completion, false, ++endNumber)) << name;

                    // CURSOR_OPEN is the only outcome with a cursor. The statement and the
                    // connection's count must agree on that, or the connection would believe in a
                    // cursor that is gone.
                    const bool keepsCursor = (After::CURSOR_OPEN == testCase.m_after);
                    EXPECT_EQ(keepsCursor, m_statement->HasOpenCursor()) << name;
                    // The connection counts the cursors its statements hold.
                    EXPECT_EQ(keepsCursor, m_connection->GetStateManager().HasOpenCursors()) << name;
                    switch (testCase.m_after)
                    {
                        // HY010 from SQLExecute shows that the prepared statement itself was
                        // dropped, not just its result.
                        case After::ALLOCATED:
                            EXPECT_FALSE(m_statement->IsPrepared()) << name;
                            EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute()) << name;
                            EXPECT_EQ("HY010", State()) << name;
                            break;
                        case After::PREPARED:
                            EXPECT_TRUE(m_statement->IsPrepared()) << name;
                            // The fetch comes before the execute on purpose. Executing a SELECT
                            // opens a cursor, and a fetch after that would no longer show that the
                            // end of the transaction had removed the old result.
                            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch()) << name;
                            EXPECT_EQ("HY010", State()) << name;
                            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << name << " " << State();
                            break;
                        case After::EXECUTED:
                        {
                            // 3 is the count the m_onPrepare hook gives to any text starting with
                            // UPDATE. Reading it after the end shows that the result was kept.
                            SQLLEN rows = 0;
                            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rows)) << name;
                            EXPECT_EQ(3, rows) << name;
                            break;
                        }
                        case After::CURSOR_OPEN:
                            EXPECT_EQ(2, NextId()) << name;
                            break;
                    }
                }
            }
        }

        TEST_F(StatementStateRulesTest, ACloseThatKeepsTheResultsLeavesTheCursorForTheRowCount)
        {
            SetCursorBehaviors(SQL_CB_CLOSE, SQL_CB_CLOSE);
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            ASSERT_EQ(1, NextId());
            // The true keeps the results while the cursor closes. The statement therefore still
            // counts as executed, and a fetch reports 24000 for the missing cursor, not the HY010
            // of a statement without a result.
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_COMMIT, true, 1));
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch());
            EXPECT_EQ("24000", State());
            SQLLEN rows = 0;
            // Only the return code matters here: the row count call must still find a result to
            // ask. The number itself is not checked.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rows));
        }

        // A statement is told of each end once: by the connection's walk over its statements or,
        // first, at its own call that may begin a transaction; a call that began a transaction after
        // an end counts as told of it, and a later end still closes what it left.
        TEST_F(StatementStateRulesTest, AnEndTheStatementWasToldOfOrCountsAsToldOfChangesNothing)
        {
            SetCursorBehaviors(SQL_CB_CLOSE, SQL_CB_CLOSE);
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_COMMIT, false, 1));
            EXPECT_FALSE(m_statement->HasOpenCursor());

            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            // End number 1 was already told above, so the new cursor stays although the commit
            // behaviour is close.
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_COMMIT, false, 1));
            EXPECT_TRUE(m_statement->HasOpenCursor());
            // Moves the mark to 3 without closing anything. Ends 2 and 3 then count as old, even
            // though this statement never received them through EndTransaction.
            m_statement->NoteTransactionEndsTold(3);
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_ROLLBACK, false, 2));
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_ROLLBACK, false, 3));
            EXPECT_TRUE(m_statement->HasOpenCursor());
            // The cursor was not only kept but left in place: no row had been fetched, so the
            // first one comes now.
            EXPECT_EQ(1, NextId());

            // 4 lies above the mark of 3, so this end is new and the rollback behaviour closes the
            // cursor.
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(SQL_ROLLBACK, false, 4));
            EXPECT_FALSE(m_statement->HasOpenCursor());
        }

        TEST_F(StatementStateRulesTest, AnUnknownCompletionTypeIsAGeneralErrorAndChangesNothing)
        {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            ASSERT_EQ(1, NextId());
            // 7 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1). It must be refused before any
            // cursor is touched, which the fetch of row 2 at the end confirms.
            EXPECT_EQ(SQL_ERROR, m_statement->EndTransaction(7, false, 1));
            EXPECT_EQ("HY000", State());
            EXPECT_TRUE(m_statement->HasOpenCursor());
            EXPECT_EQ(2, NextId());
        }

        TEST_F(StatementStateRulesTest, CancelOfAnIdleODBC3StatementClosesTheCursorWithoutAWarning)
        {
            // As the driver manager does in its own states.
            DeclareVersion(SQL_OV_ODBC3);
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            ASSERT_EQ(1, NextId());
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
            // An empty state means there is no record at all, so the cursor was closed without any
            // notice to the application.
            EXPECT_EQ("", State());
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_FALSE(m_connection->GetStateManager().HasOpenCursors());
            // Abandonment is not allowed here, so a cursor left half open would make this call
            // fail with 24000.
            EXPECT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids")) << State();
        }

        TEST_F(StatementStateRulesTest, CancelOfAnIdleODBC2StatementClosesTheCursorWithAWarning)
        {
            // The declared version alone changes the answer: the cursor closes as it does under
            // ODBC 3, but the call returns SQL_SUCCESS_WITH_INFO and posts 01S05.
            DeclareVersion(SQL_OV_ODBC2);
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
            ASSERT_EQ(1, NextId());
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLCancel());
            EXPECT_EQ("01S05", State());
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_FALSE(m_connection->GetStateManager().HasOpenCursors());
            // The data store must hear of the close exactly once. A second notice, or none, would
            // show here even if the driver's own flags were right.
            EXPECT_EQ(1, m_cursorCloses);
            // The prepared statement stays: it runs again from its first row.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << State();
            EXPECT_EQ(1, NextId());
        }

        TEST_F(StatementStateRulesTest, CursorNamesAreFixedOnceAStatementHasExecuted)
        {
            EXPECT_EQ(SQL_SUCCESS, SetCursorName(u"first"));
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids"));
            // Preparing does not fix the name yet; a second name simply replaces the first.
            EXPECT_EQ(SQL_SUCCESS, SetCursorName(u"prepared"));

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
            // The cursor is open from the execution on, so the name is already fixed before the
            // first fetch.
            EXPECT_EQ(SQL_ERROR, SetCursorName(u"opened"));
            EXPECT_EQ("24000", State());
            ASSERT_EQ(1, NextId());
            EXPECT_EQ(SQL_ERROR, SetCursorName(u"fetched"));
            EXPECT_EQ("24000", State());

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
            // An update opens no cursor, yet the name is refused with the same 24000: having been
            // executed is enough.
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"UPDATE ids"));
            EXPECT_EQ(SQL_ERROR, SetCursorName(u"executed"));
            EXPECT_EQ("24000", State());

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
            EXPECT_EQ(SQL_SUCCESS, SetCursorName(u"closed"));
            // After the name the statement was made with, only the accepted names reached the data store.
            ASSERT_FALSE(m_script.m_cursorNames.empty());
            // The first entry is skipped because it is the name given when the statement was made;
            // the check for emptiness above keeps begin() + 1 valid. "opened", "fetched" and
            // "executed" must be missing, which shows that a refused name is stopped before the
            // data store.
            EXPECT_EQ(std::vector<std::string>({"first", "prepared", "closed"}),
                      std::vector<std::string>(m_script.m_cursorNames.begin() + 1, m_script.m_cursorNames.end()));
        }

        TEST_F(StatementStateRulesTest, CursorAttributesWaitWhilePreparedAndAreRefusedWhileExecuted)
        {
            struct Attribute
            {
                SQLINTEGER m_attribute;
                SQLULEN m_value;
            };
            // Each one set to the value it already holds, so only the state can refuse it.
            const Attribute cursorAttributes[] = {{SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
                                                  {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
                                                  {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF},
                                                  {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE}};
            // Each entry brings the statement into one state and names it for the messages. The
            // lambdas return void because ASSERT_EQ needs that; a failed ASSERT leaves only the
            // lambda, not the whole test.
            const std::vector<std::pair<std::string, std::function<void()>>> states = {
                {"S2", [&] { ASSERT_EQ(SQL_SUCCESS, Prepare(u"UPDATE ids")); }},
                {"S3", [&] { ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids")); }},
                {"S4", [&] { ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"UPDATE ids")); }},
                {"S5", [&] { ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids")); }},
                {"S6",
                 [&]
                 {
                     ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
                     ASSERT_EQ(1, NextId());
                 }}};
            for (const auto& [name, enter] : states)
            {
                // Closes the cursor of the round before. A statement prepared in that round may
                // remain, but the next entry replaces it with its own prepare or direct execution.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
                enter();
                // A prepared statement answers HY011, the attribute cannot be set now. Once
                // executed, with or without a cursor, the answer is 24000.
                const std::string expected = (("S2" == name) || ("S3" == name)) ? "HY011" : "24000";
                for (const Attribute& attribute : cursorAttributes)
                {
                    // Integer attributes travel in the pointer argument, so the value is cast and
                    // the length is 0.
                    EXPECT_EQ(SQL_ERROR, m_statement->SQLSetStmtAttrW(attribute.m_attribute,
                                                                      reinterpret_cast<SQLPOINTER>(attribute.m_value),
                                                                      0))
                        << name << " " << attribute.m_attribute;
                    EXPECT_EQ(expected, State()) << name << " " << attribute.m_attribute;
                }
                // Attributes that do not fix the cursor stay settable.
                EXPECT_EQ(SQL_SUCCESS,
                          m_statement->SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0))
                    << name << " " << State();
            }
            // The last state was entered by direct execution, so closing goes back to a statement
            // with nothing prepared. After a prepare the close would leave it prepared, and the
            // attribute below would still be refused with HY011.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
            // S1 takes them.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_CONCURRENCY,
                                                                reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0))
                << State();
        }

        TEST_F(StatementStateRulesTest, ExecuteWithoutAPrepareIsASequenceErrorEvenWithACursorOpen)
        {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            for (bool fetched : {false, true})
            {
                if (fetched)
                {
                    ASSERT_EQ(1, NextId());
                }
                // Direct execution leaves nothing for SQLExecute to run, and that is judged before
                // the open cursor: HY010, not 24000. A prepared statement with an open cursor gets
                // 24000 instead, as the test without abandonment shows.
                EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
                EXPECT_EQ("HY010", State()) << fetched;
            }
            // Neither refusal moved the cursor, so the row after the fetched one comes next.
            EXPECT_EQ(2, NextId());
        }

        TEST_F(StatementStateRulesTest, MoreResultsBeginsTheTransactionManualCommitOwes)
        {
            ManualCommit();
            // Three results allow two successful moves; the third call finds nothing more and
            // returns SQL_NO_DATA.
            m_tables = {Count(2), Ids(), Count(1)};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"BATCH"));
            // The direct execution on the statement object has begun nothing, so the transaction
            // is still due when SQLMoreResults is called. The count goes to 1 there and stays at 1
            // for the later calls, including the one that ends the batch.
            EXPECT_EQ(0, m_script.m_begins);
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << State();
            EXPECT_EQ(1, m_script.m_begins);
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << State();
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults()) << State();
            EXPECT_EQ(1, m_script.m_begins);
        }

        TEST_F(StatementStateRulesTest, MoreResultsWithoutTransactionsInManualCommitFailsAndKeepsTheResult)
        {
            m_tables = {Count(2), Ids()};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"BATCH"));
            // Manual-commit mode on a data store that offers no transactions.
            m_connection->GetTransactionManager().SetAutoCommit(false);
            // The missing transaction support is found before the statement leaves its current
            // result. Had it moved on first, the row count of 2 below would be lost.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLMoreResults());
            EXPECT_EQ("HYC00", State());
            SQLLEN rows = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rows));
            EXPECT_EQ(2, rows);
        }

        TEST_F(StatementStateRulesTest, TheDiagnosticsHeaderFollowsTheCurrentResult)
        {
            m_tables = {Count(2), Ids(), Count(7)};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"BATCH"));
            // The header is rewritten for each result: 2 for the first count, -1 for the SELECT,
            // whose rows are not counted, then 7. With a mere count as current result the cursor
            // row count is -1, and after the last result both fields fall back to 0.
            EXPECT_EQ(2, HeaderField(SQL_DIAG_ROW_COUNT));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults());
            EXPECT_EQ(-1, HeaderField(SQL_DIAG_ROW_COUNT));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults());
            EXPECT_EQ(7, HeaderField(SQL_DIAG_ROW_COUNT));
            EXPECT_EQ(-1, HeaderField(SQL_DIAG_CURSOR_ROW_COUNT));
            ASSERT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults());
            EXPECT_EQ(0, HeaderField(SQL_DIAG_ROW_COUNT));
            EXPECT_EQ(0, HeaderField(SQL_DIAG_CURSOR_ROW_COUNT));
        }

        TEST_F(StatementStateRulesTest, WithoutAbandonmentANewStatementLeavesTheOpenCursorAlone)
        {
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
            ASSERT_EQ(1, NextId());
            // Four ways to start something new on a statement whose cursor is open. It is
            // prepared, so SQLExecute too is refused for the cursor (24000) and not for a missing
            // prepare (HY010).
            const std::vector<std::pair<std::string, std::function<SQLRETURN()>>> calls = {
                {"SQLExecDirect", [&] { return ExecDirect(u"UPDATE ids"); }},
                {"SQLExecute", [&] { return m_statement->SQLExecute(); }},
                {"SQLPrepare", [&] { return Prepare(u"UPDATE ids"); }},
                {"SQLTables",
                 [&]
                 {
                     const Support::Variant empty(Support::drovo_wstring(u""));
                     return m_statement->ExecuteCatalogFunction(0, {empty, empty, empty, empty});
                 }}};
            for (const auto& [name, call] : calls)
            {
                EXPECT_EQ(SQL_ERROR, call()) << name;
                EXPECT_EQ("24000", State()) << name;
            }
            // Four refusals later the cursor still stands on row 1, so row 2 follows.
            EXPECT_EQ(2, NextId());
        }

        TEST_F(StatementStateRulesTest, WithAbandonmentANewStatementGivesUpTheOpenCursor)
        {
            // The only difference from the test before: with the permission set, the calls that
            // were refused there close the old cursor themselves.
            AllowAbandonment();
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
            ASSERT_EQ(1, NextId());

            // The prepared statement runs again from its first row.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << State();
            EXPECT_EQ(1, NextId());

            // Another text: the cursor goes, the update's count comes.
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"UPDATE ids")) << State();
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_FALSE(m_connection->GetStateManager().HasOpenCursors());
            SQLLEN rows = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rows));
            EXPECT_EQ(3, rows);

            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            ASSERT_EQ(1, NextId());
            // A prepare is enough to give up the cursor; it does not wait for the execution. The
            // earlier text is replaced, so the statement is prepared for the update.
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"UPDATE ids")) << State();
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_TRUE(m_statement->IsPrepared());
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << State();
        }

        TEST_F(StatementStateRulesTest, AFailureWhileAbandoningACursorLeavesNothingBehind)
        {
            AllowAbandonment();
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT ids"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
            ASSERT_EQ(1, NextId());
            // The fixture's hook is taken out so that the script's own refusal answers the next
            // prepare. Both are changed only after the cursor is open, as the first SELECT still
            // needs the hook.
            m_script.m_refusePrepare = true;
            m_script.m_onPrepare = nullptr;
            EXPECT_EQ(SQL_ERROR, ExecDirect(u"SELECT other"));
            EXPECT_EQ("HYC00", State());
            // The old cursor was given up before the new text failed, and it does not come back.
            // The earlier prepared SELECT is gone as well, so SQLExecute reports HY010 rather than
            // running it again.
            EXPECT_FALSE(m_statement->HasOpenCursor());
            EXPECT_FALSE(m_connection->GetStateManager().HasOpenCursors());
            EXPECT_FALSE(m_statement->IsPrepared());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
            EXPECT_EQ("HY010", State());
        }

        TEST_F(StatementStateRulesTest, ARowCountBeyondSQLLENIsReportedAsUnknownWithAWarning)
        {
            // The cast comes before the addition, so the sum is unsigned and cannot overflow. With
            // a 64-bit SQLLEN this is 9223372036854775807 + 1, the smallest count that no longer
            // fits.
            const std::uint64_t beyond = static_cast<std::uint64_t>(std::numeric_limits<SQLLEN>::max()) + 1;
            m_tables = {Count(beyond)};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"BIG"));
            SQLLEN rows = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLRowCount(&rows));
            // -1 is the ODBC answer for an unknown count. The value must not be cast blindly, as
            // that would turn it into a large negative number.
            EXPECT_EQ(-1, rows);
            EXPECT_EQ("01000", State());

            // The other side of the boundary: the largest value that fits is reported exactly and
            // without a warning.
            m_tables = {Count(static_cast<std::uint64_t>(std::numeric_limits<SQLLEN>::max()))};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"LARGEST"));
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rows));
            EXPECT_EQ(std::numeric_limits<SQLLEN>::max(), rows);
        }

        TEST_F(StatementStateRulesTest, ARowCountWithoutAnyResultIsAnInternalError)
        {
            // The data store answered no result at all, not even a count.
            m_tables = {};
            const SQLRETURN executed = ExecDirect(u"NOTHING");
            // How an execution without any result is reported is left open here; it only has to
            // not fail, so that SQLRowCount is asked on an executed statement.
            ASSERT_TRUE(SQL_SUCCEEDED(executed) || (SQL_NO_DATA == executed)) << State();
            SQLLEN rows = 0;
            EXPECT_EQ(SQL_ERROR, m_statement->SQLRowCount(&rows));
            EXPECT_EQ("HY000", State());
            // Without a pointer nothing is asked.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(nullptr));
        }

        TEST_F(StatementStateRulesTest, ADataStoreRefusingADefaultParameterIs07S01)
        {
            m_tables = {Count(1)};
            m_onExecute = []
            {
                // The exception carries the place of the refused parameter, row 1 and column 2.
                // They differ from each other and from the 0 the variables below start with, so
                // swapped or unset fields are noticed.
                throw DSI::BadDefaultParamException(
                    Support::LocalizableDiagnostic(Support::drovo_wstring(u"no default for this parameter"), 0), 1, 2);
            };
            EXPECT_EQ(SQL_ERROR, ExecDirect(u"CALL p"));
            // The data store's own exception type selects the SQLSTATE; a plain error would not
            // tell the application that the default parameter was the cause.
            EXPECT_EQ("07S01", State());
            SQLLEN row = 0;
            SQLINTEGER column = 0;
            m_statement->GetDiagManager().SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
            m_statement->GetDiagManager().SQLGetDiagFieldW(1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
            EXPECT_EQ(1, row);
            EXPECT_EQ(2, column);
        }

        TEST_F(StatementStateRulesTest, ACancelThatFailsWhileACallRunsLeavesItsRecord)
        {
            DrovoTest::Gate gate;
            // Holds the executing thread inside the data store until the gate opens, which gives
            // the other thread a call that is certainly still running.
            m_onExecute = [&gate] { gate.Pass(); };
            m_onCancel = []
            {
                DROVO_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                                    Support::drovo_wstring(u"GenErr1")));
            };
            // Both variables are written by the second thread and read only after join, which
            // orders the accesses, so no lock or atomic is needed.
            SQLRETURN cancelled = SQL_SUCCESS;
            std::string cancelState;
            std::thread canceller(
                [&]
                {
                    // Waits until the execution has reached the gate. A cancel sent earlier could
                    // meet an idle statement, which takes a different path: it closes a cursor
                    // instead of reaching the running call.
                    gate.AwaitWaiting(1);
                    cancelled = m_statement->SQLCancel();
                    // Read before the gate opens, while the executing thread is still held and
                    // cannot add to or clear the records.
                    cancelState = State();
                    gate.Open();
                });
            // Runs on the test's own thread and blocks in the gate until the cancel has failed.
            // The second thread must already exist by then, or nobody would open the gate.
            const SQLRETURN executed = ExecDirect(u"SELECT ids");
            canceller.join();
            EXPECT_EQ(SQL_ERROR, cancelled);
            EXPECT_EQ("HY000", cancelState);
            // The running call kept its own outcome; the failed cancel is among its records.
            EXPECT_EQ(SQL_SUCCESS, executed);
            EXPECT_EQ("HY000", State());
        }

        // SQLSetPos never works on the driver's forward-only cursors: before a fetch the cursor
        // state is wrong (24000); after one the position is (HY109), told apart by the message:
        // on a row the operation is refused, off the rows the position itself.
        TEST_F(StatementStateRulesTest, SetPosAfterAFetchIsAnInvalidCursorPosition)
        {
            const auto setPos = [this]() { return m_statement->SQLSetPos(1, SQL_POSITION, SQL_LOCK_NO_CHANGE); };
            // StatementState gives only the SQLSTATE, and both refusals after a fetch share HY109.
            // The native code is what separates them here.
            const auto nativeError = [this]()
            {
                SQLWCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLWCHAR message[512] = {};
                SQLSMALLINT length = 0;
                EXPECT_EQ(SQL_SUCCESS,
                          m_statement->GetDiagManager().SQLGetDiagRecW(1, state, &native, message, 512, &length));
                return native;
            };
            constexpr SQLINTEGER OPERATION_REFUSED = 1915;
            constexpr SQLINTEGER POSITION_REFUSED = 1906;

            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            // Executing opens the cursor but puts it on no row, so the cursor state is at fault
            // and not the position.
            EXPECT_EQ(SQL_ERROR, setPos());
            EXPECT_EQ("24000", State());

            ASSERT_EQ(1, NextId());
            EXPECT_EQ(SQL_ERROR, setPos());
            EXPECT_EQ("HY109", State());
            EXPECT_EQ(OPERATION_REFUSED, nativeError());
            // The refusal changes nothing: the cursor goes on from where it was.
            EXPECT_EQ(2, NextId());
            EXPECT_EQ(3, NextId());
            // The fetch after row 3 finds no more rows. The cursor is still open but stands behind
            // them, so the same SQLSTATE now comes with the other native code.
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
            EXPECT_EQ(SQL_ERROR, setPos());
            EXPECT_EQ("HY109", State());
            EXPECT_EQ(POSITION_REFUSED, nativeError());
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());

            // The same after SQLExtendedFetch.
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT ids"));
            SQLULEN rows = 0;
            // One element is enough because the rowset size has been left at its default of 1; a
            // larger rowset would need one status for each row.
            SQLUSMALLINT statuses[1] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, &rows, statuses));
            EXPECT_EQ(SQL_ERROR, setPos());
            EXPECT_EQ("HY109", State());
            EXPECT_EQ(OPERATION_REFUSED, nativeError());
            EXPECT_TRUE(m_statement->HasOpenCursor());
        }
    }
}
