// The execution road through the statement: SQLExecDirect and SQLPrepare/SQLExecute on a data
// store that answers fixed results, result description, bound columns with row arrays, SQLGetData
// in parts, several results, row counts, row limits, closing cursors and cancelling from another
// thread.
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/FakeStoreStatementTest.h"

#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IParamSource.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/StatementStateExecuted.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/EchoQueryExecutor.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/DataStore/TableQueryExecutor.h"
#include "TestSupport/Gate.h"
#include "TestSupport/LineLogger.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DrovoTest::TableColumn;
        using DrovoTest::TableQueryExecutor;
        using DrovoTest::TableResult;
        using Support::AutoPtr;

        // Three rows of an integer, a text and a double; the second row's text is NULL.
        TableResult People()
        {
            // The third value is a row count. It matters for results without columns, so it stays
            // 0 here; tests that need a count pass an empty column list, as in {{}, {}, 5}.
            return TableResult{{{"ID", SQL_INTEGER}, {"NAME", SQL_VARCHAR}, {"SCORE", SQL_DOUBLE}},
                               {{"1", "ada", "1.5"}, {"2", std::nullopt, "2.5"}, {"3", "grace hopper", "3.5"}},
                               0};
        }

        // Fixture in which the results come from m_tables and not from the statement text. A test
        // fills m_tables first, then prepares or executes, and can reach the executor built for it
        // through m_executor.
        class ExecutionRoadTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                FakeStoreStatementTest::SetUp();
                // The hook runs at each prepare and reads m_tables and m_onExecute at that moment.
                // Both must therefore be filled before Prepare or ExecDirect; a later change does
                // not reach an executor that has already been built.
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring& in_sql)
                {
                    m_lastSql = in_sql.GetAsUTF8();
                    auto executor = std::make_unique<TableQueryExecutor>(in_connection, m_tables);
                    executor->m_onExecute = m_onExecute;
                    // The callback counts into the fixture, so the number survives the change from
                    // one executor to the next. Tests that execute more than once have to reset it
                    // themselves.
                    executor->m_onCursorClosed = [this]() { ++m_cursorCloses; };
                    // The raw pointer is taken before release() hands ownership to the AutoPtr.
                    // The fixture only observes the executor: the pointer follows the latest
                    // prepare and must not be deleted here.
                    m_executor = executor.get();
                    return AutoPtr<DSI::IQueryExecutor>(executor.release());
                };
            }

            SQLRETURN ExecDirect(const std::u16string& in_text)
            {
                // The ODBC signature wants a mutable character pointer, so the call gets a local
                // copy and not the caller's constant string. The string's own terminator is what
                // makes SQL_NTS valid.
                std::u16string text = in_text;
                return m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
            }

            // The length is passed on unchanged, so a test can also hand over an invalid one and
            // see how the statement refuses it.
            SQLRETURN Prepare(const std::u16string& in_text, SQLINTEGER in_length = SQL_NTS)
            {
                std::u16string text = in_text;
                return m_statement->SQLPrepareW(reinterpret_cast<SQLWCHAR*>(text.data()), in_length);
            }

            // Reads diagnostic record 1 and narrows it character by character, which suits ASCII
            // text only. It mainly serves to explain a failed assertion in the test output.
            std::string FirstMessage()
            {
                SQLWCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLWCHAR message[512] = {};
                SQLSMALLINT length = 0;
                m_statement->GetDiagManager().SQLGetDiagRecW(1, state, &native, message, 512, &length);
                std::string text;
                for (SQLSMALLINT i = 0; i < length; ++i)
                {
                    text.push_back(static_cast<char>(message[i]));
                }
                return text;
            }

            std::string FirstState() { return StatementState(); }

            // Prepares a call with in_markers parameters whose output values in_write produces, as a
            // data store does, during the execution; binds nothing itself.
            void PrepareCall(std::uint16_t in_markers, std::function<void(DSI::IParameterSetIter&)> in_write)
            {
                // The result has no columns and a row count of 1. With a count of 0 the execution
                // would answer SQL_NO_DATA, and the tests below could not expect SQL_SUCCESS.
                m_tables = {TableResult{{}, {}, 1}};
                // Automatic filling of the IPD is turned off before the prepare, so the parameter
                // descriptions come from the SQLBindParameter calls the tests make afterwards.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ENABLE_AUTO_IPD,
                                                                    reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0));
                ASSERT_EQ(SQL_SUCCESS, Prepare(u"CALL p"));
                // An ASSERT macro returns from this helper only, not from the test that called it,
                // so a test continues with its own steps even after a failure here.
                ASSERT_NE(nullptr, m_executor);
                // The marker count and the output callback belong to the executor, which exists
                // only once Prepare has run. Another Prepare would build a new executor without
                // them, so tests go straight on to binding and SQLExecute.
                m_executor->m_numParams = in_markers;
                m_executor->m_onOutput = std::move(in_write);
            }

            SQLSMALLINT ColumnCount()
            {
                // Starting at -1 makes a count that was never written differ from a real count of
                // 0. EXPECT is used because ASSERT cannot return from a function that has a
                // result.
                SQLSMALLINT count = -1;
                EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&count));
                return count;
            }

            // The results of the next prepared statement, in the order in which SQLMoreResults
            // walks them.
            std::vector<TableResult> m_tables;
            // Called by the executor during its execution. It stays empty unless a test has to
            // hold the execution at that point.
            std::function<void()> m_onExecute;
            // Not owned; refers to the executor of the latest successful prepare.
            TableQueryExecutor* m_executor = nullptr;
            std::int32_t m_cursorCloses = 0;
            // The text the data store received last. A prepare that is refused before it reaches
            // the data store leaves it as it was, which a test below relies on.
            std::string m_lastSql;
        };

        // Three rows are read with a row array of two, so the fetches give two rows, then one,
        // then none. The test follows the count, the status array and the bound buffers through
        // all three.
        TEST_F(ExecutionRoadTest, ExecDirectDescribesAndFetchesColumnWiseRowsets)
        {
            m_tables = {People()};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people")) << FirstMessage();
            EXPECT_EQ("SELECT people", m_lastSql);
            EXPECT_EQ(3, ColumnCount());

            SQLWCHAR name[16] = {};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLDescribeColW(2, name, 16, &nameLength, &type, nullptr, nullptr, nullptr));
            EXPECT_EQ(4, nameLength);
            EXPECT_EQ(SQL_VARCHAR, type);

            SQLINTEGER ids[2] = {};
            SQLLEN idLengths[2] = {};
            char names[2][8] = {};
            SQLLEN nameLengths[2] = {};
            SQLUSMALLINT statuses[2] = {};
            SQLULEN fetched = 0;
            // The row array size, the status and count pointers and the bindings are all set after
            // the execution. They take effect with the next fetch, so the open cursor need not be
            // executed again.
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), idLengths));
            // Column-wise binding steps through the array by the buffer length for character data.
            // The 8 is both the room for one value and the distance from names[0] to names[1].
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, SQL_C_CHAR, names, 8, nameLengths));

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
            EXPECT_EQ(2u, fetched);
            EXPECT_EQ(1, ids[0]);
            EXPECT_EQ(2, ids[1]);
            EXPECT_STREQ("ada", names[0]);
            EXPECT_EQ(3, nameLengths[0]);
            // The NULL text of row 2 is visible only in the length array. The row itself still
            // counts as fetched, and the fetch stays a plain SQL_SUCCESS.
            EXPECT_EQ(SQL_NULL_DATA, nameLengths[1]);
            EXPECT_EQ(SQL_ROW_SUCCESS, statuses[0]);

            // "grace hopper" does not fit 8 bytes: cut, with its full length and a 01004 for row 1.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetchScroll(SQL_FETCH_NEXT, 0));
            EXPECT_EQ(1u, fetched);
            EXPECT_EQ(3, ids[0]);
            // Eight bytes hold seven characters and the terminator, so "grace hopper" is cut to
            // "grace h". The length array reports 12, the length before the cut, from which an
            // application can tell how much it lost.
            EXPECT_STREQ("grace h", names[0]);
            EXPECT_EQ(12, nameLengths[0]);
            EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, statuses[0]);
            // The second fetch finds only one row for an array of two. The unused slot is marked
            // SQL_ROW_NOROW, so the status left from the first rowset cannot be taken for a row.
            EXPECT_EQ(SQL_ROW_NOROW, statuses[1]);
            EXPECT_EQ("01004", FirstState());

            // Reaching the end sets the count to 0 and marks the slots as empty, but the cursor
            // stays open. That is why the first SQLCloseCursor succeeds and only the second one
            // fails with 24000.
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
            EXPECT_EQ(0u, fetched);
            EXPECT_EQ(SQL_ROW_NOROW, statuses[0]);
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLCloseCursor());
            EXPECT_EQ("24000", FirstState());
        }

        // SQLExtendedFetch takes SQL_ROWSET_SIZE rows and reports into its own arguments; the
        // statement attributes of SQLFetchScroll stay untouched.
        TEST_F(ExecutionRoadTest, ExtendedFetchUsesTheRowsetSizeAndItsOwnCountAndStatuses)
        {
            m_tables = {People()};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people"));
            SQLINTEGER ids[2] = {};
            SQLLEN idLengths[2] = {};
            // The value 99 is neither a row status nor a count this test could produce, so any
            // write by SQLExtendedFetch to these two shows up in the checks after the loop.
            SQLUSMALLINT attributeStatuses[2] = {99, 99};
            SQLULEN attributeFetched = 99;
            // SQL_ROWSET_SIZE is a different attribute from SQL_ATTR_ROW_ARRAY_SIZE. The latter is
            // left alone here, so a rowset of two rows shows that the right one is used.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_STATUS_PTR, attributeStatuses, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROWS_FETCHED_PTR, &attributeFetched, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), idLengths));

            // What one call must return: its result, the row count, the first bound ID and the
            // status of the second slot.
            struct Step
            {
                SQLRETURN m_result;
                SQLULEN m_rows;
                SQLINTEGER m_firstId;
                SQLUSMALLINT m_secondStatus;
            };
            // Three rows in rowsets of two give 2, 1 and 0 rows. The first ID is 1, then 3, and it
            // is still 3 in the last step because a fetch without rows leaves the bound buffer
            // alone.
            const Step steps[] = {{SQL_SUCCESS, 2, 1, SQL_ROW_SUCCESS},
                                  {SQL_SUCCESS, 1, 3, SQL_ROW_NOROW},
                                  {SQL_NO_DATA, 0, 3, SQL_ROW_NOROW}};
            for (const Step& step : steps)
            {
                // Both are reset for every step, so a value left by the previous call cannot
                // satisfy the checks of this one.
                SQLULEN rows = 99;
                SQLUSMALLINT statuses[2] = {99, 99};
                EXPECT_EQ(step.m_result, m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, &rows, statuses))
                    << FirstMessage();
                EXPECT_EQ(step.m_rows, rows);
                EXPECT_EQ(step.m_firstId, ids[0]);
                EXPECT_EQ(step.m_secondStatus, statuses[1]);
            }
            EXPECT_EQ(99u, attributeFetched);
            EXPECT_EQ(99, attributeStatuses[0]);
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
        }

        // One cursor is read by one fetch family: mixing them is a function sequence error that
        // leaves the cursor where it was.
        TEST_F(ExecutionRoadTest, ExtendedFetchAndFetchDoNotMixOnOneCursor)
        {
            m_tables = {People()};
            SQLULEN rows = 0;
            SQLUSMALLINT statuses[1] = {};
            SQLINTEGER id = 0;
            SQLLEN length = 0;

            // First direction: the cursor is opened with SQLExtendedFetch, and both SQLFetch and
            // SQLFetchScroll are then refused.
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, &rows, statuses));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch());
            EXPECT_EQ("HY010", FirstState());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetchScroll(SQL_FETCH_NEXT, 0));
            EXPECT_EQ("HY010", FirstState());
            // Reading ID 1 after two refused calls shows that the cursor is still on its first row
            // and that the row can still be read.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_SLONG, &id, 0, &length));
            EXPECT_EQ(1, id);
            // The count and status pointers may be null. The ID read next is 2 and not 4, so the
            // refused fetches did not use up any rows.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, nullptr, nullptr));
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_SLONG, &id, 0, &length));
            EXPECT_EQ(2, id);
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());

            // The second direction needs a new execution, because the fetch family belongs to the
            // cursor and the new cursor has not been read yet.
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, &rows, statuses));
            EXPECT_EQ("HY010", FirstState());
            // The same family still works after the refusal and moves to row 2, the next one in
            // order.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_SLONG, &id, 0, &length));
            EXPECT_EQ(2, id);
        }

        // The data store hears of every cursor the application closes, whatever the state it
        // closes from; a cursor that ends by moving to the next result is not closed by the
        // application.
        TEST_F(ExecutionRoadTest, ClosingTheCursorTellsTheDataStoreExecutor)
        {
            // One way of leaving a result: m_before brings the statement into the wanted state,
            // m_close is the call under test, and m_closes is how often the data store must hear
            // of it.
            struct Case
            {
                const char* m_name;
                std::vector<TableResult> m_tables;
                std::function<void(Statement&)> m_before;
                std::function<SQLRETURN(Statement&)> m_close;
                std::int32_t m_closes;
            };
            const auto closeCursor = [](Statement& s) { return s.SQLCloseCursor(); };
            const auto freeClose = [](Statement& s) { return s.SQLFreeStmt(SQL_CLOSE); };
            const auto nothing = [](Statement&) {};
            const auto fetch = [](Statement& s) { EXPECT_EQ(SQL_SUCCESS, s.SQLFetch()); };
            const auto extendedFetch = [](Statement& s)
            { EXPECT_EQ(SQL_SUCCESS, s.SQLExtendedFetch(SQL_FETCH_NEXT, 0, nullptr, nullptr)); };
            // The names use the statement states of ODBC: S4 is executed without a result set, S5
            // has an open cursor, S6 has been fetched with SQLFetch, S7 with SQLExtendedFetch. The
            // S4 case shows that SQLFreeStmt(SQL_CLOSE) is passed on even when the result is only
            // a row count.
            const Case cases[] = {
                {"S5 close", {People()}, nothing, closeCursor, 1},
                {"S6 close", {People()}, fetch, closeCursor, 1},
                {"S7 close", {People()}, extendedFetch, closeCursor, 1},
                {"S6 free", {People()}, fetch, freeClose, 1},
                {"S4 free", {TableResult{{}, {}, 5}}, nothing, freeClose, 1},
                {"more results", {People(), TableResult{{}, {}, 5}}, nothing,
                 [](Statement& s) { return s.SQLMoreResults(); }, 0},
            };
            for (const Case& c : cases)
            {
                m_tables = c.m_tables;
                // The count is reset before the execution and compared before the final clean-up.
                // The clean-up may close a result itself and would otherwise be added to the case.
                m_cursorCloses = 0;
                ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people")) << c.m_name;
                c.m_before(*m_statement);
                EXPECT_EQ(SQL_SUCCESS, c.m_close(*m_statement)) << c.m_name;
                EXPECT_EQ(c.m_closes, m_cursorCloses) << c.m_name;
                // Leaves the statement ready for the next case. After "more results" the second
                // result is still current, while in the other cases the statement has already been
                // closed, so the return value is not checked.
                m_statement->SQLFreeStmt(SQL_CLOSE);
            }
        }

        // The output value of parameter in_number in the set the iterator is on: text, an integer,
        // or NULL when in_value is empty.
        void WriteOutput(DSI::IParameterSetIter& io_sets, std::uint16_t in_number,
                         const std::optional<std::string>& in_text, std::int32_t in_integer = 0)
        {
            // The sources are asked for again on every call because they belong to the set the
            // iterator is on at that moment. The iterator must already have moved to a set before
            // this is called.
            std::vector<DSI::IParamSource*> sources;
            io_sets.GetCurrentParameterSet()->GetParameters(sources);
            for (DSI::IParamSource* source : sources)
            {
                // Parameters are matched by their number and not by their place in the list, so
                // the order in which the set returns them does not matter.
                if (in_number != source->GetParameterNumber())
                {
                    continue;
                }
                Support::SqlData* holder = source->GetSqlDataForOutput();
                // The null flag is written for a value as well as for a NULL, so what the holder
                // said before has no influence. For a NULL nothing else is written.
                holder->SetNull(!in_text.has_value());
                if (!in_text)
                {
                    return;
                }
                // For a holder that is not character data the text only says that there is a
                // value, and in_integer supplies it: ("", 42) writes 42. The buffer is treated as
                // a 32-bit integer, so callers may use this only for SQL_INTEGER parameters.
                if (!holder->GetMetadata()->IsCharacterType())
                {
                    *static_cast<std::int32_t*>(holder->GetBuffer()) = in_integer;
                    return;
                }
                // The text is first brought into the encoding of the holder. The length set below
                // is therefore the number of encoded bytes, which can be larger than the number of
                // characters.
                const std::string bytes =
                    Support::drovo_wstring(*in_text).GetAsAnsiString(holder->GetMetadata()->GetEncoding());
                holder->SetLength(static_cast<std::uint32_t>(bytes.size()));
                std::memcpy(holder->GetBuffer(), bytes.data(), bytes.size());
            }
        }

        // A set's values reach the application's buffers once the data store moves past the set,
        // character values piecewise (cut, with the full length and 01004), others through their
        // converter.
        TEST_F(ExecutionRoadTest, OutputParametersReachTheBoundBuffersWhenTheDataStoreMovesOn)
        {
            // Room for five characters and the terminator, so "hello world" has to be cut to
            // "hello" while its length is reported as 11.
            char text[6] = {};
            SQLLEN textLength = 0;
            SQLINTEGER number = 0;
            SQLLEN numberIndicator = 0;
            // Starts as true, so the test also fails if the callback never runs and the comparison
            // inside it never happens.
            bool writtenBeforeTheMove = true;
            PrepareCall(2,
                        [&](DSI::IParameterSetIter& io_sets)
                        {
                            // The loop runs until MoveNext answers false. Even with a single set
                            // that last call is needed, because moving past the set is what
                            // delivers its values.
                            while (io_sets.MoveNext())
                            {
                                WriteOutput(io_sets, 1, "hello world");
                                WriteOutput(io_sets, 2, "", 42);
                                // Looks at the application's buffers after the set was written and
                                // before the iterator moves. Both must still be empty at this
                                // point.
                                writtenBeforeTheMove = (0 != text[0]) || (0 != number);
                            }
                        });
            // SQL_C_DEFAULT takes the C type from the SQL type: character data for SQL_VARCHAR,
            // and a 32-bit integer for the SQL_INTEGER bound next.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_VARCHAR, 16, 0,
                                                                 text, sizeof(text), &textLength));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(2, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0,
                                                                 &number, 0, &numberIndicator));
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLExecute()) << FirstMessage();
            EXPECT_EQ("01004", FirstState());
            EXPECT_FALSE(writtenBeforeTheMove);
            EXPECT_STREQ("hello", text);
            EXPECT_EQ(11, textLength);
            EXPECT_EQ(42, number);
        }

        // Three sets of column-wise arrays: each set's value lands in its own row, and a set in
        // which the data store writes nothing reads NULL, not the value of the set before.
        TEST_F(ExecutionRoadTest, EachParameterSetWritesItsOwnRow)
        {
            // The -1 is a value the data store never writes, so a row that was skipped or written
            // in the wrong place can be told from a delivered one.
            SQLINTEGER numbers[3] = {-1, -1, -1};
            SQLLEN indicators[3] = {};
            PrepareCall(1,
                        [&](DSI::IParameterSetIter& io_sets)
                        {
                            // The sets get 10, 20 and 30. The second is left out on purpose, and
                            // if the holder kept its content between sets, row 2 would show the 10
                            // of the set before.
                            std::int32_t value = 10;
                            while (io_sets.MoveNext())
                            {
                                if (20 != value)
                                {
                                    WriteOutput(io_sets, 1, "", value);
                                }
                                value += 10;
                            }
                        });
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            // The default C type has no size of its own: the buffer length is the array's stride.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0,
                                                                 numbers, sizeof(SQLINTEGER), indicators));
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
            EXPECT_EQ(10, numbers[0]);
            // Only the indicator is checked for the second row, because a NULL is reported there
            // and says nothing about the content of the number.
            EXPECT_EQ(SQL_NULL_DATA, indicators[1]);
            EXPECT_EQ(30, numbers[2]);
        }

        // An output value truncated in one set (after an ignored row) makes that set a success with
        // information, and the 01004 record names its application row.
        TEST_F(ExecutionRoadTest, ASetWhoseOutputValueIsTruncatedSucceedsWithInfo)
        {
            char texts[3][6] = {};
            SQLLEN lengths[3] = {};
            // The application has three rows, but the middle one is ignored. The data store
            // therefore sees two sets, and its second set belongs to application row 3.
            SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
            SQLUSMALLINT statuses[3] = {99, 99, 99};
            PrepareCall(1,
                        [&](DSI::IParameterSetIter& io_sets)
                        {
                            const char* values[2] = {"fits", "hello world"};
                            // The callback takes exactly two sets and then expects the end, which
                            // proves that the ignored row is not offered to the data store. Asking
                            // for the end also delivers the second set.
                            for (const char* value : values)
                            {
                                ASSERT_TRUE(io_sets.MoveNext());
                                WriteOutput(io_sets, 1, value);
                            }
                            EXPECT_FALSE(io_sets.MoveNext());
                        });
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_OPERATION_PTR, operations, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_STATUS_PTR, statuses, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0,
                                                                 texts, sizeof(texts[0]), lengths));
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLExecute()) << FirstMessage();
            EXPECT_EQ("01004", FirstState());
            // Reads the row number of the first diagnostic record. It must be 3, the application's
            // row, and not 2, the position of the set as the data store counts it.
            SQLLEN row = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->GetDiagManager().SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
            EXPECT_EQ(3, row);
            EXPECT_STREQ("fits", texts[0]);
            // The second value lands in texts[2], so the write position also follows the
            // application's rows and leaves a gap for the ignored one.
            EXPECT_STREQ("hello", texts[2]);
            EXPECT_EQ(11, lengths[2]);
            EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[0]);
            EXPECT_EQ(SQL_PARAM_UNUSED, statuses[1]);
            // The warning marks only the set it belongs to. The first set stays a plain success
            // although the call as a whole returns SQL_SUCCESS_WITH_INFO.
            EXPECT_EQ(SQL_PARAM_SUCCESS_WITH_INFO, statuses[2]);
        }

        // Runs the combinations of value buffer and indicator that cannot deliver a number, and
        // checks which of them are errors. The bindings themselves are accepted; the errors come
        // from SQLExecute.
        TEST_F(ExecutionRoadTest, OutputParametersFollowTheNullAndBufferRules)
        {
            // A combination of bound pointers, the value the data store writes and the expected
            // outcome. m_indicatorAfter is compared only when an indicator is bound.
            struct Case
            {
                const char* m_name;
                bool m_hasBuffer;
                bool m_hasIndicator;
                SQLLEN m_indicatorBefore;
                std::optional<std::string> m_value;
                SQLRETURN m_result;
                const char* m_state;
                SQLLEN m_indicatorAfter;
            };
            // A NULL needs an indicator to be reported, otherwise 22002 follows. A missing buffer
            // is accepted when the indicator holds SQL_NULL_DATA before the execution, even though
            // the data store writes a value; with neither pointer the result is HY090.
            const Case cases[] = {
                {"NULL into an indicator", true, true, 0, std::nullopt, SQL_SUCCESS, "", SQL_NULL_DATA},
                {"NULL without indicator", true, false, 0, std::nullopt, SQL_ERROR, "22002", 0},
                {"no buffer, indicator says NULL", false, true, SQL_NULL_DATA, "", SQL_SUCCESS, "", SQL_NULL_DATA},
                {"no buffer, no indicator", false, false, 0, "", SQL_ERROR, "HY090", 0},
            };
            for (const Case& c : cases)
            {
                // Bindings outlive an execution, and this round's variables are new. The old
                // binding is dropped first, so that no call can use the address of a variable from
                // the previous round.
                m_statement->SQLFreeStmt(SQL_RESET_PARAMS);
                SQLINTEGER number = 7;
                SQLLEN indicator = c.m_indicatorBefore;
                PrepareCall(1,
                            [&](DSI::IParameterSetIter& io_sets)
                            {
                                while (io_sets.MoveNext())
                                {
                                    WriteOutput(io_sets, 1, c.m_value, 5);
                                }
                            });
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_INTEGER, 0,
                                                                     0, c.m_hasBuffer ? &number : nullptr, 0,
                                                                     c.m_hasIndicator ? &indicator : nullptr))
                    << c.m_name;
                EXPECT_EQ(c.m_result, m_statement->SQLExecute()) << c.m_name;
                // An empty expected state means that no diagnostic record was left by the
                // execution.
                EXPECT_EQ(c.m_state, FirstState()) << c.m_name;
                if (c.m_hasIndicator)
                {
                    EXPECT_EQ(c.m_indicatorAfter, indicator) << c.m_name;
                }
                // No case has both a buffer and a value to put into it, so the number must still
                // be the 7 it started with and never the 5 the data store wrote.
                EXPECT_EQ(7, number) << c.m_name;
            }
        }

        // An input-output parameter bound without indicator keeps its input when the data store
        // returns nothing for it.
        TEST_F(ExecutionRoadTest, AnInputOutputValueTheDataStoreDoesNotReturnStaysAsBound)
        {
            SQLINTEGER number = 7;
            PrepareCall(1,
                        [&](DSI::IParameterSetIter& io_sets)
                        {
                            // The data store walks past the set without writing to it. Were the
                            // untouched value treated as a NULL, the missing indicator would make
                            // the execution fail with 22002, as in the test above.
                            while (io_sets.MoveNext())
                            {
                            }
                        });
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_INPUT_OUTPUT, SQL_C_DEFAULT, SQL_INTEGER,
                                                                 0, 0, &number, 0, nullptr));
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
            EXPECT_EQ(7, number);
        }

        // With row-wise binding the application gives the addresses inside the first structure,
        // and the statement finds the later rows by adding the size of the structure.
        TEST_F(ExecutionRoadTest, RowWiseBindingWritesEachRowAtItsStride)
        {
            m_tables = {People()};
            // Values and lengths of one row lie next to each other. The two columns differ in type
            // and size, so a wrong stride would show in at least one of them.
            struct Row
            {
                SQLINTEGER m_id;
                SQLLEN m_idLength;
                double m_score;
                SQLLEN m_scoreLength;
            } rows[3] = {};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people"));
            // The bind type is the distance in bytes between two rows. It must be the full size of
            // the structure, padding included, so it is taken from sizeof and not added up from
            // the members.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_BIND_TYPE,
                                                                reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0));
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            // Value and length pointers both refer to row 0 and move by the same stride. For row 2
            // the ID is therefore written at the address of rows[0].m_id plus twice sizeof(Row).
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, &rows[0].m_id, 0, &rows[0].m_idLength));
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLBindCol(3, SQL_C_DOUBLE, &rows[0].m_score, 0, &rows[0].m_scoreLength));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(i + 1, rows[i].m_id);
                // The scores are 1.5, 2.5 and 3.5, so row i must hold 1.5 + i.
                EXPECT_DOUBLE_EQ(1.5 + i, rows[i].m_score);
            }
        }

        TEST_F(ExecutionRoadTest, GetDataReadsCharacterDataInPiecesAfterALengthProbe)
        {
            m_tables = {TableResult{{{"TEXT", SQL_VARCHAR}, {"N", SQL_INTEGER}}, {{"abcdefghij", "7"}}, 0}};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT text")) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());

            // Four bytes give three characters and a terminator per call. The ten characters of
            // the value therefore arrive as 3, 3, 3 and 1.
            char piece[4] = {};
            SQLLEN length = 0;
            // A zero buffer only probes: the value is read from its start afterwards.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLGetData(1, SQL_C_CHAR, piece, 0, &length));
            // Only the call that delivers the rest of the value returns SQL_SUCCESS; the ones
            // before it report that more is left. The statement remembers the position between the
            // calls, so their order matters.
            const std::vector<std::pair<SQLRETURN, std::string>> expected = {{SQL_SUCCESS_WITH_INFO, "abc"},
                                                                             {SQL_SUCCESS_WITH_INFO, "def"},
                                                                             {SQL_SUCCESS_WITH_INFO, "ghi"},
                                                                             {SQL_SUCCESS, "j"}};
            for (const auto& [result, text] : expected)
            {
                EXPECT_EQ(result, m_statement->SQLGetData(1, SQL_C_CHAR, piece, sizeof(piece), &length));
                EXPECT_EQ(text, std::string(piece));
            }
            // Once the value has been read to its end, a further call answers SQL_NO_DATA and does
            // not start again from the beginning.
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLGetData(1, SQL_C_CHAR, piece, sizeof(piece), &length));

            SQLINTEGER number = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(2, SQL_C_SLONG, &number, 0, &length));
            EXPECT_EQ(7, number);
            // A number is delivered whole by the first call, so a second call on the same column
            // already finds nothing left.
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLGetData(2, SQL_C_SLONG, &number, 0, &length));
            // The result has two columns, so column 3 is an invalid descriptor index and gives
            // 07009.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(3, SQL_C_SLONG, &number, 0, &length));
            EXPECT_EQ("07009", FirstState());
        }

        TEST_F(ExecutionRoadTest, MoreResultsWalksRowCountsAndResultSets)
        {
            // A row count, a result set and another row count, so that each kind of result follows
            // the other.
            m_tables = {TableResult{{}, {}, 5}, People(), TableResult{{}, {}, 2}};
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"BATCH"));
            EXPECT_EQ(0, ColumnCount());
            SQLLEN count = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
            EXPECT_EQ(5, count);
            // The current result is a row count and has no cursor, so a fetch is refused with
            // 24000. The later results stay reachable.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch());
            EXPECT_EQ("24000", FirstState());

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults());
            EXPECT_EQ(3, ColumnCount());
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            // Only one of the three rows has been fetched. Moving on gives up the remaining rows
            // and needs no SQLCloseCursor first.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults());
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
            EXPECT_EQ(2, count);
            // After the last result the statement is no longer executed, so a row count can no
            // longer be asked for and SQLRowCount answers HY010.
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLRowCount(&count));
            EXPECT_EQ("HY010", FirstState());
        }

        TEST_F(ExecutionRoadTest, AStatementThatTouchedNoRowsAnswersNoData)
        {
            m_tables = {TableResult{{}, {}, 0}};
            // SQL_NO_DATA is no failure here: the statement ran and touched no rows. The row count
            // stays available and is 0, which the starting value of -1 tells from a count that was
            // not written.
            EXPECT_EQ(SQL_NO_DATA, ExecDirect(u"UPDATE nothing"));
            SQLLEN count = -1;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
            EXPECT_EQ(0, count);
        }

        // A prepared statement keeps its description of the columns through any number of
        // executions. The test leaves the result in three different ways and asks for the
        // description again each time.
        TEST_F(ExecutionRoadTest, PreparedSelectStillDescribesItsColumnsAfterTheCursorCloses)
        {
            m_tables = {People()};
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT people")) << FirstMessage();
            // The columns are already known after the prepare, before anything has been executed.
            EXPECT_EQ(3, ColumnCount());
            // Each entry is one way to leave the only result. The first two close the cursor, and
            // SQLMoreResults ends it by finding no further result, hence the SQL_NO_DATA accepted
            // below.
            const std::vector<std::pair<std::string, std::function<SQLRETURN()>>> closers = {
                {"SQLCloseCursor",
                 [&]
                 {
                     return m_statement->SQLCloseCursor();
                 }},
                {"SQLFreeStmt(SQL_CLOSE)",
                 [&]
                 {
                     return m_statement->SQLFreeStmt(SQL_CLOSE);
                 }},
                {"SQLMoreResults", [&]
                 {
                     return m_statement->SQLMoreResults();
                 }}};
            for (const auto& [name, close] : closers)
            {
                // The same prepared statement is executed again without a new prepare. This works
                // only if the previous round really returned the statement to its prepared state.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << name << " " << FirstState();
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << name;
                EXPECT_TRUE(SQL_SUCCEEDED(close()) || (SQL_NO_DATA == close())) << name;
                EXPECT_EQ(3, ColumnCount()) << name;
                SQLWCHAR column[8] = {};
                SQLSMALLINT length = 0;
                EXPECT_EQ(SQL_SUCCESS,
                          m_statement->SQLDescribeColW(1, column, 8, &length, nullptr, nullptr, nullptr, nullptr))
                    << name;
                // The first column is called "ID", so its name has two characters. This checks the
                // description itself and not just the number of columns.
                EXPECT_EQ(2, length) << name;
            }
            // One execution for each way of closing, all on the executor of the single prepare.
            // Asking for the column count and the names must not execute anything.
            EXPECT_EQ(3, m_executor->m_executions);
        }

        TEST_F(ExecutionRoadTest, ABadLengthInAnotherPrepareKeepsThePreparedStatement)
        {
            m_tables = {People()};
            ASSERT_EQ(SQL_SUCCESS, Prepare(u"SELECT people"));
            // The length -7 is neither SQL_NTS nor a possible number of characters. It has to be
            // refused before the earlier statement is given up.
            EXPECT_EQ(SQL_ERROR, Prepare(u"SELECT other", -7));
            EXPECT_EQ("HY090", FirstState());
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstState();
            // Shows two things: the refused text never reached the data store, and the execution
            // that succeeded belongs to the first prepare.
            EXPECT_EQ("SELECT people", m_lastSql);
        }

        TEST_F(ExecutionRoadTest, TheRowLimitEndReportsNoRowsLikeEveryOtherEnd)
        {
            m_tables = {People()};
            SQLUSMALLINT statuses[2] = {99, 99};
            SQLULEN fetched = 99;
            // The data store has three rows but the limit allows two. With a row array of two the
            // first fetch uses up the limit exactly, and the second fetch meets the limit while
            // the data store still has a row.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0));
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(u"SELECT people"));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(2u, fetched);
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
            // The end caused by the limit must look like the end of the data: a count of 0 and
            // both slots marked as empty, not the values left by the first fetch.
            EXPECT_EQ(0u, fetched);
            EXPECT_EQ(SQL_ROW_NOROW, statuses[0]);
            EXPECT_EQ(SQL_ROW_NOROW, statuses[1]);
        }

        TEST_F(ExecutionRoadTest, AnExecutedStateWithoutAQueryManagerIsRefused)
        {
            try
            {
                // Nothing has been prepared on this statement, so it has no query manager to hand
                // to the state. The constructor must throw, and the line after it is reached only
                // when it does not.
                StatementStateExecuted state(m_statement.get());
                FAIL() << "an executed state was made without a query manager";
            }
            catch (const ODBCInternalException& in_error)
            {
                // The message key is compared because the type of the exception alone does not say
                // which internal error it was.
                EXPECT_EQ("InvalidQueryMgr", in_error.GetMessageKeyOrText().GetAsUTF8());
            }
        }

        TEST_F(ExecutionRoadTest, OutOfMemoryInPrepareIsMemAllocErr)
        {
            // Replaces the hook of the fixture for this test. No executor is made, so m_executor
            // stays null and must not be used here.
            m_script.m_onPrepare = [](DSI::IConnection&, const Support::drovo_wstring&) -> AutoPtr<DSI::IQueryExecutor>
            {
                // The exception leaves the data store in the middle of the prepare. The statement
                // has to catch it and turn it into SQL_ERROR with HY001, since a C++ exception
                // must not pass an ODBC call.
                throw std::bad_alloc();
            };
            EXPECT_EQ(SQL_ERROR, Prepare(u"SELECT people"));
            EXPECT_EQ("HY001", FirstState());
        }

        TEST_F(ExecutionRoadTest, CancelFromAnotherThreadReachesTheRunningExecution)
        {
            m_tables = {People()};
            DrovoTest::Gate gate;
            // The hook stops the execution inside the data store, so the cancel call certainly
            // meets a running statement and does not depend on timing.
            m_onExecute = [&gate]
            {
                gate.Pass();
            };
            // The thread has to exist before the execution starts, because ExecDirect keeps this
            // thread busy until the gate opens. It waits for the execution to arrive, cancels, and
            // opens the gate last; opening earlier would let the execution finish before the
            // cancel.
            std::thread canceller(
                [&]
                {
                    gate.AwaitWaiting(1);
                    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
                    gate.Open();
                });
            const SQLRETURN result = ExecDirect(u"SELECT people");
            // Joined before any assertion that can return from the test. Destroying a thread that
            // is still joinable would end the whole program.
            canceller.join();
            // The data store only counts the cancel and finishes its work, so the execution is
            // still expected to succeed.
            EXPECT_TRUE(SQL_SUCCEEDED(result));
            ASSERT_NE(nullptr, m_executor);
            EXPECT_EQ(1, m_executor->m_cancels.load());
        }

        TEST_F(ExecutionRoadTest, StatementTextIsLoggedAtDebugOnly)
        {
            // A logger at the given level; the text of a literal must not reach INFO.
            class LevelLogger : public DrovoTest::LineLogger
            {
            public:
                // The level is fixed for each logger and answered through GetLogLevel, so one
                // class serves both runs of the loop.
                explicit LevelLogger(Support::LogLevel in_level) : m_level(in_level) {}
                Support::LogLevel GetLogLevel() const override { return m_level; }

            private:
                Support::LogLevel m_level;
            };
            m_tables = {People()};
            // Each level is paired with whether the statement text is expected in the log: not at
            // INFO, but at DEBUG.
            for (const auto& [level, logged] : std::vector<std::pair<Support::LogLevel, bool>>{
                     {Support::LOG_INFO, false}, {Support::LOG_DEBUG, true}})
            {
                LevelLogger logger(level);
                // The script only holds a pointer to this local logger. It is set back to null at
                // the end of the round, before the logger goes out of scope.
                m_script.m_log = &logger;
                {
                    // A statement made directly, not through the connection. The connection must
                    // be told about it by hand, here and again with NotifyStatementFreed after the
                    // inner block has destroyed it, so that its count of statements stays right.
                    Statement statement(Driver::GetDriver()->GenerateStatementHandle(), m_connection.get());
                    m_connection->GetStateManager().NotifyStatementAllocated();
                    // The literal is an unusual word that can come into the log only with the
                    // statement text, so finding it proves that the text was written.
                    std::u16string text = u"SELECT 'hunter2'";
                    EXPECT_TRUE(
                        SQL_SUCCEEDED(statement.SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS)));
                    EXPECT_EQ(logged, logger.AnyLineContains("hunter2")) << level;
                    statement.SQLCloseCursor();
                }
                m_connection->GetStateManager().NotifyStatementFreed(1);
                m_script.m_log = nullptr;
            }
        }
        // The connection may let fewer (bit 0x1) or more (bit 0x2) bound parameters through than
        // the statement has markers; otherwise the markers count and a missing binding is 07002.
        TEST_F(ExecutionRoadTest, TheParameterCountValidationSettingDecidesHowManyParametersAreSent)
        {
            // The bits of the setting, the number of markers and bound parameters, and the
            // outcome: the result, how many parameters the data store received, and whether the
            // mismatch was logged.
            struct Case
            {
                std::uint32_t m_bits;
                std::uint16_t m_markers;
                SQLUSMALLINT m_bound;
                SQLRETURN m_result;
                std::uint16_t m_sent;
                bool m_logged;
            };
            // With three markers and two bindings only bit 0x1 lets the call through, with 2 sent.
            // With one marker and two bindings, 0x0 sends 1 and drops the other, while 0x2 sends
            // both. Equal numbers send 2 and log nothing, even with both bits set.
            const Case cases[] = {
                {0x0, 3, 2, SQL_ERROR, 0, false},  {0x1, 3, 2, SQL_SUCCESS, 2, true},
                {0x2, 3, 2, SQL_ERROR, 0, false},  {0x0, 1, 2, SQL_SUCCESS, 1, false},
                {0x2, 1, 2, SQL_SUCCESS, 2, true}, {0x3, 2, 2, SQL_SUCCESS, 2, false},
            };
            m_tables = {People()};
            for (const Case& c : cases)
            {
                DrovoTest::LineLogger logger;
                m_script.m_log = &logger;
                {
                    Statement statement(Driver::GetDriver()->GenerateStatementHandle(), m_connection.get());
                    m_connection->GetStateManager().NotifyStatementAllocated();
                    // The setting belongs to the connection, which all cases share. It is put back
                    // to 0 at the end of the round, while the statement still exists.
                    statement.GetDSIConnection().SetProperty(
                        DSI::DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT,
                        Support::AttributeData::MakeNewAttributeDataFromUInt32(c.m_bits));
                    // The default C type passes the conversion check; the data store reads no value.
                    char values[2][8] = {"a", "b"};
                    // Values and lengths are bound by address and read only at the execution, so
                    // both arrays have to stay alive until SQLExecute has returned.
                    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
                    // Parameter numbers start at 1 and the arrays at 0, hence the i - 1 for the
                    // value and its length.
                    for (SQLUSMALLINT i = 1; i <= c.m_bound; ++i)
                    {
                        ASSERT_EQ(SQL_SUCCESS, statement.SQLBindParameter(i, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR,
                                                                          8, 0, values[i - 1], 8, &lengths[i - 1]));
                    }
                    // The data store describes no parameters: the IPD keeps the application's records.
                    ASSERT_EQ(SQL_SUCCESS, statement.SQLSetStmtAttrW(SQL_ATTR_ENABLE_AUTO_IPD,
                                                                     reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0));
                    std::u16string text = u"SELECT people WHERE ?";
                    ASSERT_EQ(SQL_SUCCESS, statement.SQLPrepareW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
                    ASSERT_NE(nullptr, m_executor);
                    // The executor's marker count is set by hand after the prepare and decides the
                    // case. The single question mark in the text has no influence on it.
                    m_executor->m_numParams = c.m_markers;
                    EXPECT_EQ(c.m_result, statement.SQLExecute()) << c.m_bits << " " << c.m_markers;
                    // After a refused execution there is no cursor to close and no number of sent
                    // parameters to compare.
                    if (SQL_SUCCESS == c.m_result)
                    {
                        EXPECT_EQ(c.m_sent, m_executor->m_sentParams) << c.m_bits << " " << c.m_markers;
                        statement.SQLCloseCursor();
                    }
                    // Looks for a part of the log message about a mismatch that was let through.
                    // Cases that are refused, or that follow the marker count, must not write it.
                    EXPECT_EQ(c.m_logged, logger.AnyLineContains("despite query demanding")) << c.m_bits;
                    statement.GetDSIConnection().SetProperty(DSI::DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT,
                                                             Support::AttributeData::MakeNewAttributeDataFromUInt32(0));
                }
                m_connection->GetStateManager().NotifyStatementFreed(1);
                m_script.m_log = nullptr;
            }
        }

        // One bound input parameter of each source family, as the data store receives it: the
        // converted bytes or the diagnostic of a refused value.
        TEST_F(ExecutionRoadTest, BoundParametersReachTheDataStoreConverted)
        {
            const SQLGUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
            // The value bytes run from the lowest to the highest: 0x30 * 256 + 0x39 = 12288 + 57 =
            // 12345. The sign 1 means positive, and the scale stays 0 from the initialisation.
            SQL_NUMERIC_STRUCT numeric{};
            numeric.sign = 1;
            numeric.val[0] = 0x39; // 12345
            numeric.val[1] = 0x30;
            const std::int32_t four = 4;
            // Copies the memory of a value into a string, so that numbers, structures and texts
            // can share one member in the table of cases.
            const auto bytesOf = [](const auto& in_value)
            { return std::string(reinterpret_cast<const char*>(&in_value), sizeof(in_value)); };
            // m_value holds the raw bytes the application binds, and m_received the bytes the data
            // store must get. An empty m_received means a NULL when m_state is empty too, and
            // otherwise a value refused before it reached the data store.
            struct Case
            {
                const char* m_name;
                SQLSMALLINT m_cType;
                SQLSMALLINT m_sqlType;
                SQLULEN m_columnSize;
                SQLSMALLINT m_digits;
                std::string m_value;
                SQLLEN m_indicator;
                std::optional<std::string> m_received;
                std::string m_state;
            } cases[] = {
                {"text to integer", SQL_C_CHAR, SQL_INTEGER, 10, 0, "42", SQL_NTS, bytesOf(std::int32_t{42}), ""},
                {"hex text to binary", SQL_C_CHAR, SQL_VARBINARY, 4, 0, "0A1B", SQL_NTS, std::string("\x0A\x1B"), ""},
                {"odd hex text", SQL_C_CHAR, SQL_VARBINARY, 4, 0, "ABC", SQL_NTS, std::nullopt, "22018"},
                // Three characters of UTF-8 take up to twelve bytes; thirteen never fit.
                {"text too long", SQL_C_CHAR, SQL_VARCHAR, 3, 0, "abcdefghijklm", SQL_NTS, std::nullopt, "22001"},
                {"bit", SQL_C_BIT, SQL_BIT, 1, 0, std::string(1, '\x01'), 1, std::string(1, '\x01'), ""},
                {"bit of two", SQL_C_BIT, SQL_INTEGER, 10, 0, std::string(1, '\x02'), 1, std::nullopt, "22003"},
                {"numeric", SQL_C_NUMERIC, SQL_VARCHAR, 20, 0, bytesOf(numeric), sizeof(numeric), std::string("12345"),
                 ""},
                {"numeric too wide", SQL_C_NUMERIC, SQL_NUMERIC, 4, 0, bytesOf(numeric), sizeof(numeric), std::nullopt,
                 "22003"},
                {"guid", SQL_C_GUID, SQL_VARCHAR, 36, 0, bytesOf(guid), sizeof(guid),
                 std::string("12345678-9ABC-DEF0-0123-456789ABCDEF"), ""},
                {"binary image", SQL_C_BINARY, SQL_INTEGER, 10, 0, bytesOf(four), 4, bytesOf(four), ""},
                {"binary of the wrong size", SQL_C_BINARY, SQL_INTEGER, 10, 0, "abc", 3, std::nullopt, "22003"},
                {"null", SQL_C_CHAR, SQL_INTEGER, 10, 0, "1", SQL_NULL_DATA, std::nullopt, ""},
            };
            // The refused values show one limit each: "ABC" has half a byte too many, a bit can
            // only be 0 or 1, 12345 has five digits for a precision of 4, and three bytes cannot
            // be the image of a four-byte integer.
            for (const Case& c : cases)
            {
                m_tables = {TableResult{{}, {}, 1}};
                // Copies are bound because SQLBindParameter takes mutable pointers and the case is
                // constant. They live until the end of the round and so past the execution that
                // reads them.
                std::string value = c.m_value;
                SQLLEN indicator = c.m_indicator;
                // Removes the binding of the previous round, whose value and indicator no longer
                // exist.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_RESET_PARAMS)) << c.m_name;
                ASSERT_EQ(SQL_SUCCESS,
                          m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, c.m_cType, c.m_sqlType, c.m_columnSize,
                                                        c.m_digits, value.data(),
                                                        static_cast<SQLLEN>(value.size()), &indicator))
                    << c.m_name << " " << FirstState();
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ENABLE_AUTO_IPD,
                                                                    reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0));
                ASSERT_EQ(SQL_SUCCESS, Prepare(u"UPDATE people")) << c.m_name;
                m_executor->m_numParams = 1;
                // Both settings belong to the executor that this round's Prepare has just made, so
                // they have to be repeated for every case.
                m_executor->m_recordParameters = true;
                const SQLRETURN result = m_statement->SQLExecute();
                if (c.m_state.empty())
                {
                    ASSERT_EQ(SQL_SUCCESS, result) << c.m_name << " " << FirstState() << " " << FirstMessage();
                    ASSERT_EQ(1u, m_executor->m_receivedSets.size()) << c.m_name;
                    // A NULL is still a received parameter: the set has one entry, and that entry
                    // is empty. This differs from a parameter that was not sent at all.
                    ASSERT_EQ(1u, m_executor->m_receivedSets[0].size()) << c.m_name;
                    EXPECT_EQ(c.m_received, m_executor->m_receivedSets[0][0]) << c.m_name;
                }
                else
                {
                    EXPECT_EQ(SQL_ERROR, result) << c.m_name;
                    EXPECT_EQ(c.m_state, FirstState()) << c.m_name;
                }
                // Ends the result of this round so that the next Prepare finds no open one. After
                // a refused value there may be nothing to close, so the return value is not
                // checked.
                m_statement->SQLFreeStmt(SQL_CLOSE);
            }
        }

        // The echo data store, which may post a warning of its own for one of its parameter sets
        // once every set has run.
        class WarningEchoQueryExecutor : public DrovoTest::EchoQueryExecutor
        {
        public:
            WarningEchoQueryExecutor(DSI::IConnection& in_connection, std::int64_t in_warnedSet)
                : EchoQueryExecutor(in_connection, 2), m_warnedSet(in_warnedSet)
            {
            }

            void Execute(Support::IWarningListener* in_listener, DSI::IParameterSetIter* in_input,
                         DSI::IParameterSetIter* in_output, DSI::IParameterSetStatusSet* in_status) override
            {
                // The echo runs all sets first and records their statuses. The warning therefore
                // arrives after the fact and has to be matched to a set that has already finished.
                EchoQueryExecutor::Execute(in_listener, in_input, in_output, in_status);
                // Set numbers start at 1, so 0 is free to mean that no warning is wanted.
                if (0 != m_warnedSet)
                {
                    // The number given is the data store's own count of sets, which leaves out
                    // ignored rows. The -1 stands for no particular column and comes back
                    // unchanged in the diagnostic record.
                    in_listener->PostPreformattedWarning(Support::DIAG_GENERAL_WARNING, 0,
                                                         Support::drovo_wstring(u"set warning"), m_warnedSet, -1);
                }
            }

        private:
            std::int64_t m_warnedSet;
        };

        // Fixture for the status array of parameter sets. It uses the echo data store in place of
        // fixed tables and compares all diagnostic records, not only the first.
        class ParameterStatusTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                FakeStoreStatementTest::SetUp();
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring&)
                {
                    // m_warnedSet is read when the statement is prepared, so a test has to set it
                    // before SQLExecDirect.
                    return AutoPtr<DSI::IQueryExecutor>(new WarningEchoQueryExecutor(in_connection, m_warnedSet));
                };
            }

            std::vector<TestSupport::Diagnostic> Records()
            {
                return TestSupport::Diagnostics(m_statement->GetDiagManager());
            }

            std::int64_t m_warnedSet = 0;
        };

        // Three parameter sets (an ignored row among them in some cases): parameter 1 is a double
        // sent as SQL_INTEGER (1.5 drops its fraction, 01S07), parameter 2 text sent as SQL_INTEGER
        // ("x" is no number, 22018). A set that ran with a warning, the ODBC layer's or the data
        // store's, reports SQL_PARAM_SUCCESS_WITH_INFO in the application's status array; records
        // name the application row.
        TEST_F(ParameterStatusTest, ASetThatRanWithAWarningReportsSuccessWithInfo)
        {
            constexpr SQLUSMALLINT GO = SQL_PARAM_PROCEED;
            constexpr SQLUSMALLINT SKIP = SQL_PARAM_IGNORE;
            constexpr SQLUSMALLINT OK = SQL_PARAM_SUCCESS;
            constexpr SQLUSMALLINT INFO = SQL_PARAM_SUCCESS_WITH_INFO;
            // m_operations, m_doubles, m_texts and m_statuses have one entry for each application
            // row, ignored rows included. m_dataStoreWarnedSet counts only the rows that are sent.
            // A record names its state, application row and parameter.
            struct Case
            {
                const char* m_name;
                bool m_rowWise;
                std::vector<SQLUSMALLINT> m_operations;
                std::vector<double> m_doubles;
                std::vector<std::string> m_texts;
                std::int64_t m_dataStoreWarnedSet;
                SQLRETURN m_result;
                std::vector<SQLUSMALLINT> m_statuses;
                std::vector<TestSupport::Diagnostic> m_records;
            };
            // In the last case row 2 is ignored, so the data store's set 2 is application row 3,
            // and the record and the status must both say so. The ignored rows carry values that
            // would give diagnostics of their own (7.5 and "y"), which shows that they are not
            // converted.
            const Case cases[] = {
                {"all clean", false, {GO, GO, GO}, {1, 2, 3}, {"1", "2", "3"}, 0, SQL_SUCCESS, {OK, OK, OK}, {}},
                {"fraction dropped in set 1, set 3 fails",
                 false,
                 {GO, GO, GO},
                 {1.5, 2, 3},
                 {"1", "2", "x"},
                 0,
                 SQL_SUCCESS_WITH_INFO,
                 {INFO, OK, SQL_PARAM_ERROR},
                 {{"01S07", 1, 1}, {"22018", 3, 2}}},
                {"a warning alone makes the call succeed with information",
                 false,
                 {GO, GO, GO},
                 {1, 2.25, 3},
                 {"1", "2", "3"},
                 0,
                 SQL_SUCCESS_WITH_INFO,
                 {OK, INFO, OK},
                 {{"01S07", 2, 1}}},
                {"row-wise, an ignored row before the warned set",
                 true,
                 {GO, SKIP, GO, GO},
                 {1, 7.5, 1.5, 3},
                 {"1", "y", "2", "x"},
                 0,
                 SQL_SUCCESS_WITH_INFO,
                 {OK, SQL_PARAM_UNUSED, INFO, SQL_PARAM_ERROR},
                 {{"01S07", 3, 1}, {"22018", 4, 2}}},
                {"the data store's warning for its set 2, an ignored row between",
                 false,
                 {GO, SKIP, GO, GO},
                 {1, 7.5, 2, 3},
                 {"x", "y", "2", "3"},
                 2,
                 SQL_SUCCESS_WITH_INFO,
                 {SQL_PARAM_ERROR, SQL_PARAM_UNUSED, INFO, OK},
                 {{"22018", 1, 2}, {"01000", 3, -1}}},
            };
            for (const Case& c : cases)
            {
                m_warnedSet = c.m_dataStoreWarnedSet;
                const std::size_t count = c.m_operations.size();
                std::vector<SQLUSMALLINT> operations = c.m_operations;
                // Filled with 99, which is no parameter status, so a row whose status is never
                // written fails the comparison.
                std::vector<SQLUSMALLINT> statuses(count, 99);
                SQLULEN processed = 0;
                // The previous round's buffers are gone, so its bindings are dropped before new
                // ones are made. The attributes set below replace the array pointers of that
                // round.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_RESET_PARAMS));
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE,
                                                                    reinterpret_cast<SQLPOINTER>(count), 0));
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_OPERATION_PTR, operations.data(), 0));
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0));
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));

                // One row for row-wise binding. The column-wise cases use the separate arrays
                // below, filled with the same values, so both layouts describe the same sets.
                struct Set
                {
                    double m_double;
                    char m_text[4];
                    SQLLEN m_textLength;
                };
                std::vector<Set> rows(count);
                std::vector<double> doubles = c.m_doubles;
                std::vector<std::array<char, 4>> texts(count);
                std::vector<SQLLEN> textLengths(count, SQL_NTS);
                for (std::size_t i = 0; i < count; ++i)
                {
                    rows[i].m_double = c.m_doubles[i];
                    std::snprintf(rows[i].m_text, sizeof(rows[i].m_text), "%s", c.m_texts[i].c_str());
                    rows[i].m_textLength = SQL_NTS;
                    std::snprintf(texts[i].data(), texts[i].size(), "%s", c.m_texts[i].c_str());
                }
                // Row-wise binding is chosen by giving the size of the structure as the bind type;
                // column-wise binding has its own constant.
                const SQLULEN bindType = c.m_rowWise ? sizeof(Set) : SQL_PARAM_BIND_BY_COLUMN;
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_BIND_TYPE,
                                                                    reinterpret_cast<SQLPOINTER>(bindType), 0));
                // The double has no length array, which is allowed for a fixed-size value that is
                // not NULL. The address is that of the first row in either layout.
                ASSERT_EQ(SQL_SUCCESS,
                          m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_INTEGER, 0, 0,
                                                        c.m_rowWise ? &rows[0].m_double : doubles.data(), 0, nullptr))
                    << c.m_name;
                // The buffer length of 4 is the size of one text in both layouts. Column-wise it
                // is also the distance between two texts, which is why they are kept in arrays of
                // exactly four characters.
                ASSERT_EQ(SQL_SUCCESS,
                          m_statement->SQLBindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0,
                                                        c.m_rowWise ? static_cast<SQLPOINTER>(rows[0].m_text)
                                                                    : static_cast<SQLPOINTER>(texts[0].data()),
                                                        4, c.m_rowWise ? &rows[0].m_textLength : textLengths.data()))
                    << c.m_name;

                std::u16string text = u"INSERT t VALUES (?, ?)";
                // One failing set does not fail the call as long as others ran: the result is
                // SQL_SUCCESS_WITH_INFO, and the status array tells the sets apart.
                EXPECT_EQ(c.m_result, m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))
                    << c.m_name;
                EXPECT_EQ(c.m_statuses, statuses) << c.m_name;
                // The processed count covers all rows of the array, including ignored and failed
                // ones: four rows with one ignored and one failed still give 4.
                EXPECT_EQ(count, processed) << c.m_name;
                // Compares the whole list, so a missing, additional or reordered record fails the
                // case as well as a wrong row number.
                EXPECT_EQ(c.m_records, Records()) << c.m_name;
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE)) << c.m_name;
            }
        }
    }
}
