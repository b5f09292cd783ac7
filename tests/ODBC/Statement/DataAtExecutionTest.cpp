// Data at execution through the statement: SQLExecDirect and SQLExecute with parameters bound as
// SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC answer SQL_NEED_DATA; SQLParamData names each
// parameter (values converted ahead first, then character and binary transfers) and SQLPutData
// supplies the value in pieces; the last SQLParamData runs the execution. Calls out of sequence
// are HY010 and keep the sequence; errors while supplying data and SQLCancel end it.
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/FakeStoreStatementTest.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IParamSource.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "Support/AttributeData.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/DataStore/EchoQueryExecutor.h"
#include "TestSupport/LineLogger.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DrovoTest::EchoQueryExecutor;
        using Support::AutoPtr;
        using Value = EchoQueryExecutor::Value;

        // Values are compared with the executor's record as raw bytes, so an expected integer is
        // built from its in-memory form: 7 becomes its four bytes in the byte order of the machine
        // the test runs on, and no order is written into the expectations.
        std::string Int32Bytes(std::int32_t in_value)
        {
            return std::string(reinterpret_cast<const char*>(&in_value), sizeof(in_value));
        }

        // Each preparation goes through the hook set in SetUp, which makes an EchoQueryExecutor
        // and keeps a plain pointer to it, so a test drives the ODBC calls on m_statement and then
        // reads in m_executor->m_sets what reached the data store. Members the hook reads, such as
        // m_paramCount, have to be set before ExecDirect or Prepare.
        class DataAtExecutionTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                FakeStoreStatementTest::SetUp();
                // The hook captures the fixture, not the values, so m_paramCount is read when a
                // statement is prepared. A test can therefore change it after SetUp.
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring&)
                {
                    // The executor gets the address of the fixture's counter, so a test can still
                    // read the number of discards when the executor that made them is gone.
                    auto executor = std::make_unique<EchoQueryExecutor>(in_connection, m_paramCount, &m_discards);
                    // The pointer is taken before release() hands the object over to the returned
                    // AutoPtr. m_executor owns nothing and must not be deleted here; it is good
                    // only as long as the new owner keeps the executor.
                    m_executor = executor.get();
                    return AutoPtr<DSI::IQueryExecutor>(executor.release());
                };
            }

            // The text has one marker whatever m_paramCount says: the number of parameters comes
            // from the executor, so tests with two or four parameters use the same text. The
            // buffer is local and gone on return, often with SQL_NEED_DATA, so the rest of the
            // sequence has to run without it.
            SQLRETURN ExecDirect()
            {
                std::u16string text = u"INSERT t VALUES (?)";
                return m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
            }

            // Prepares the same text as ExecDirect for the tests that go on with SQLExecute. The
            // cast relies on SQLWCHAR being 16 bits wide, like char16_t.
            SQLRETURN Prepare()
            {
                std::u16string text = u"INSERT t VALUES (?)";
                return m_statement->SQLPrepareW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
            }

            // in_token has two uses: for a value at execution it is the token SQLParamData hands
            // back, for a bound value it is the buffer itself. It and in_lengths are read at
            // execution, so the caller's variables must outlive the sequence. The assertion
            // returns from this helper only; after a failed bind the calling test is marked as
            // failed but runs on.
            void Bind(SQLUSMALLINT in_parameter, SQLSMALLINT in_cType, SQLSMALLINT in_sqlType, SQLULEN in_size,
                      SQLPOINTER in_token, SQLLEN* in_lengths, SQLLEN in_bufferLength = 0)
            {
                ASSERT_EQ(SQL_SUCCESS,
                          m_statement->SQLBindParameter(in_parameter, SQL_PARAM_INPUT, in_cType, in_sqlType, in_size, 0,
                                                        in_token, in_bufferLength, in_lengths))
                    << Diag();
            }

            // A null out_token is accepted, and the tests pass one where the order of the
            // parameters is not in question.
            SQLRETURN ParamData(SQLPOINTER* out_token) { return m_statement->SQLParamData(out_token); }

            // SQLPutData takes a non-const pointer, hence the cast. The length is in bytes, also
            // for wide text; for fixed-size C types the tests pass 0, since the type gives the
            // size.
            SQLRETURN Put(const void* in_data, SQLLEN in_length)
            {
                return m_statement->SQLPutData(const_cast<void*>(in_data), in_length);
            }

            // Sends the length as SQL_NTS, so the piece ends at the first null character. Text
            // that may hold one, or a piece cut out of a longer string, needs Put with a byte
            // count.
            SQLRETURN PutText(const std::string& in_text) { return Put(in_text.data(), SQL_NTS); }

            std::string State() { return StatementState(); }

            // The first record's state and message, for failure output.
            std::string Diag()
            {
                // Five characters of SQLSTATE and the terminator.
                SQLWCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLWCHAR message[512] = {};
                SQLSMALLINT length = 0;
                m_statement->GetDiagManager().SQLGetDiagRecW(1, state, &native, message, 512, &length);
                std::string text = State() + " ";
                for (SQLSMALLINT i = 0; i < length; ++i)
                {
                    // Each UTF-16 unit is narrowed to one char, which keeps ASCII messages
                    // readable; other characters come out garbled, which matters little in failure
                    // output.
                    text.push_back(static_cast<char>(message[i]));
                }
                return text;
            }

            // The statement is back where an execution can start again: a new SQLExecute (or
            // SQLExecDirect) asks for data from the beginning.
            void ExpectSequenceEnded() { EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE)) << Diag(); }

            // Handed to the executor at preparation; a test with more than one parameter sets it
            // before that.
            std::uint16_t m_paramCount = 1;
            // Counts over all executors of a test. The tests of abandoned sequences expect exactly
            // 1, so a sequence dropped twice would show as well as one not dropped.
            int m_discards = 0;
            // Not owned, and replaced whenever the hook makes a new executor; null until the first
            // preparation.
            EchoQueryExecutor* m_executor = nullptr;
        };

        // Each SQLParamData closes the parameter before it and names the next. The first has
        // nothing to close and names parameter 1, the second closes it and names parameter 2, and
        // the third closes that one, finds nothing left to ask for and executes.
        TEST_F(DataAtExecutionTest, TwoParametersAreAskedForInTurnAndTheLastParamDataExecutes)
        {
            m_paramCount = 2;
            char tokenA = 'a';
            char tokenB = 'b';
            SQLLEN lengthA = SQL_DATA_AT_EXEC;
            // The second way to mark a value at execution, with the length announced: the macro
            // gives -100 - 100 = -200, where SQL_DATA_AT_EXEC is -2. Only three bytes are sent
            // later, so the announced length is not held against the data.
            SQLLEN lengthB = SQL_LEN_DATA_AT_EXEC(100);
            Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 100, &tokenA, &lengthA);
            Bind(2, SQL_C_DEFAULT, SQL_LONGVARCHAR, 1000, &tokenB, &lengthB);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << Diag();
            EXPECT_EQ(&tokenA, token);
            EXPECT_EQ(SQL_SUCCESS, PutText("hello, "));
            EXPECT_EQ(SQL_SUCCESS, PutText("world"));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << Diag();
            EXPECT_EQ(&tokenB, token);
            EXPECT_EQ(SQL_SUCCESS, Put("xyz", 3));
            ASSERT_EQ(SQL_SUCCESS, ParamData(&token)) << Diag();

            ASSERT_EQ(1u, m_executor->m_sets.size());
            // The two pieces of parameter 1 arrive joined, with nothing between them, and
            // parameter 2 keeps its own value.
            EXPECT_EQ((std::vector<Value>{"hello, world", "xyz"}), m_executor->m_sets[0]);
            // The answer is a result set of the values.
            SQLSMALLINT columns = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns));
            EXPECT_EQ(2, columns);
        }

        // The text is five UTF-16 units: one each for the first three characters and two for the
        // last. The unit left over at the end of the first piece has to be kept until the next
        // SQLPutData brings its other half.
        TEST_F(DataAtExecutionTest, WideTextIsTranscodedPieceByPieceAcrossACharacterSplitBetweenPieces)
        {
            // The surrogate pair of the last character is split over two pieces.
            const std::u16string text = u"a\u00F1\u20AC\U0001F600";
            char token = 'w';
            SQLLEN length = SQL_DATA_AT_EXEC;
            Bind(1, SQL_C_WCHAR, SQL_VARCHAR, 100, &token, &length);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            // With a single parameter there is no token to tell apart, so none is asked for.
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            // Lengths are bytes: four units are 8 bytes and end with the high surrogate. The
            // second piece is the 2 bytes of the low surrogate.
            EXPECT_EQ(SQL_SUCCESS, Put(text.data(), 4 * sizeof(char16_t)));
            EXPECT_EQ(SQL_SUCCESS, Put(text.data() + 4, 1 * sizeof(char16_t)));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();

            // The characters take 1 + 2 + 3 + 4 = 10 bytes in UTF-8. Had each piece been converted
            // alone, the last four bytes could not have come out right.
            EXPECT_EQ(std::vector<Value>{std::string("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80")}, m_executor->m_sets[0]);
        }

        // Every case runs on the same binding, so the loop also shows that neither a good nor a
        // refused value leaves digits behind for the next execution.
        TEST_F(DataAtExecutionTest, HexadecimalTextIsDecodedPieceByPiece)
        {
            // The application may cut its text anywhere, inside a pair too; trailing spaces end
            // the text, half a pair at its end is refused.
            const struct
            {
                // In the second case the pairs 1B and ff are both cut between pieces, so a digit
                // waits for its partner from one SQLPutData to the next; the result is the same
                // three bytes as in the first case.
                std::vector<std::string> m_pieces;
                // Empty when the value is accepted, otherwise the SQLSTATE expected from the
                // closing SQLParamData.
                std::string m_state;
            } cases[] = {
                {{"0a1B", "ff"}, ""},
                {{"0a1", "B", "f", "f   "}, ""},
                {{"0a", "1"}, "22018"},
            };
            char token = 'h';
            SQLLEN length = SQL_DATA_AT_EXEC;
            Bind(1, SQL_C_CHAR, SQL_VARBINARY, 10, &token, &length);
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.m_pieces.size());
                ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
                ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
                for (const std::string& piece : c.m_pieces)
                {
                    // The pieces succeed in the refused case too: after "0a" and "1" the missing
                    // digit could still follow.
                    EXPECT_EQ(SQL_SUCCESS, PutText(piece)) << piece;
                }
                if (c.m_state.empty())
                {
                    ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
                    EXPECT_EQ(std::vector<Value>{std::string("\x0a\x1b\xff", 3)}, m_executor->m_sets[0]);
                }
                else
                {
                    // Only this call says that no more data comes, so only here is the single
                    // digit known to be half a pair.
                    EXPECT_EQ(SQL_ERROR, ParamData(nullptr));
                    EXPECT_EQ(c.m_state, State());
                }
                // The next round calls SQLExecDirect again, so the result set of a good case has
                // to be closed first. SQL_CLOSE leaves the parameter bound.
                ExpectSequenceEnded();
            }
        }

        // The limit has to be counted over all pieces of a value and in whole characters: the six
        // bytes of the text are three characters, which a count of bytes would refuse for a size
        // of 3.
        TEST_F(DataAtExecutionTest, AUtf8ColumnSizeCountsCharactersNotBytes)
        {
            // Three two-byte characters fill VARCHAR(3), the last cut between two pieces; a
            // fourth is one too many.
            char token = 'u';
            SQLLEN length = SQL_DATA_AT_EXEC;
            Bind(1, SQL_C_CHAR, SQL_VARCHAR, 3, &token, &length);
            const std::string text = "\xC3\xB1\xC3\xB1\xC3\xB1";

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            // Five bytes are two whole characters and the first byte of the third; the single byte
            // that follows completes it and must not count as a fourth character.
            EXPECT_EQ(SQL_SUCCESS, Put(text.data(), 5));
            EXPECT_EQ(SQL_SUCCESS, Put(text.data() + 5, 1));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            EXPECT_EQ(std::vector<Value>{text}, m_executor->m_sets[0]);
            // Closes the result set of the first execution so that the same binding can be
            // executed again.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE)) << Diag();

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            EXPECT_EQ(SQL_SUCCESS, Put(text.data(), 6));
            // The column is full after the first piece, and the excess is reported by the
            // SQLPutData that brings it, not by the SQLParamData that would have closed the value.
            EXPECT_EQ(SQL_ERROR, Put("a", 1));
            EXPECT_EQ("22001", State());
        }

        // SQLBindParameter is called directly because the Bind helper asserts success. No
        // statement text has been prepared at this point, so the refusal depends on the binding's
        // arguments alone.
        TEST_F(DataAtExecutionTest, APrecisionAboveNineIsRefusedWhenBoundNeverLater)
        {
            SQL_TIMESTAMP_STRUCT value{2024, 1, 2, 3, 4, 5, 0};
            SQLLEN length = 0;
            // The argument after the column size of 30 is the number of decimal digits, 12 here;
            // the column size itself is not what is wrong.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                                               SQL_TYPE_TIMESTAMP, 30, 12, &value, 0, &length));
            EXPECT_EQ("HY104", State());
            // Ten digits of fractional seconds are just over the limit for an interval too. The
            // buffer does not match SQL_C_DOUBLE, which has no effect as the value is never
            // executed.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_INTERVAL_SECOND, 5,
                                                               10, &value, 0, &length));
            EXPECT_EQ("HY104", State());
        }

        // The three rows cover a bound value, one at execution and a null. Only row 2 causes a
        // question, so a single SQLPutData completes the whole array.
        TEST_F(DataAtExecutionTest, EveryParameterSetOfAnArrayIsAskedForAndRowsProcessedShowsTheRow)
        {
            SQLULEN processed = 0;
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
            // The 0 in the second place is filler. If it were read in place of the supplied value,
            // the second set would hold 0 and not 2.
            SQLINTEGER values[3] = {1, 0, 3};
            SQLLEN lengths[3] = {0, SQL_DATA_AT_EXEC, SQL_NULL_DATA};
            Bind(1, SQL_C_SLONG, SQL_INTEGER, 0, values, lengths);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            // The token is the pointer that was bound, the start of the array, not the address of
            // the second element. The application learns which row is meant from the processed
            // count, which already includes the row being asked for.
            EXPECT_EQ(values, token);
            EXPECT_EQ(2u, processed);
            const SQLINTEGER two = 2;
            EXPECT_EQ(SQL_SUCCESS, Put(&two, 0));
            ASSERT_EQ(SQL_SUCCESS, ParamData(&token)) << Diag();

            // Sets are in row order and each has one value; the null indicator of row 3 arrives as
            // an empty optional.
            EXPECT_EQ((std::vector<std::vector<Value>>{{Int32Bytes(1)}, {Int32Bytes(2)}, {std::nullopt}}),
                      m_executor->m_sets);
            EXPECT_EQ(3u, processed);
        }

        // Parameters 1 and 2 are text, 3 and 4 integers, so the questions come in the order 3, 4,
        // 1, 2. The recorded set is in parameter order all the same, which is why the expectation
        // at the end reads differently from the sequence of calls.
        TEST_F(DataAtExecutionTest, NullDefaultAndEmptyValuesArriveAsSuch)
        {
            m_paramCount = 4;
            char tokens[4] = {'n', 'e', 'd', 'i'};
            SQLLEN lengths[4] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
            Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 10, &tokens[0], &lengths[0]);
            Bind(2, SQL_C_DEFAULT, SQL_VARCHAR, 10, &tokens[1], &lengths[1]);
            Bind(3, SQL_C_LONG, SQL_INTEGER, 0, &tokens[2], &lengths[2]);
            Bind(4, SQL_C_LONG, SQL_INTEGER, 0, &tokens[3], &lengths[3]);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            // Converted ahead first: the integers.
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&tokens[2], token);
            // The default marker travels in the length alone, with no data pointer; the executor
            // records it as the text DEFAULT.
            EXPECT_EQ(SQL_SUCCESS, Put(nullptr, SQL_DEFAULT_PARAM));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&tokens[3], token);
            // For an integer a null pointer with length 0 means a null value, as the last entry of
            // the expected set shows.
            EXPECT_EQ(SQL_SUCCESS, Put(nullptr, 0));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&tokens[0], token);
            EXPECT_EQ(SQL_SUCCESS, Put(nullptr, SQL_NULL_DATA));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&tokens[1], token);
            // A valid pointer with length 0 is an empty string, not a null. The call is needed
            // even so: a value with no SQLPutData at all would leave the sequence out of order.
            EXPECT_EQ(SQL_SUCCESS, Put("", 0));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();

            EXPECT_EQ((std::vector<Value>{std::nullopt, "", "DEFAULT", std::nullopt}), m_executor->m_sets[0]);
        }

        // One parameter and the pieces sent for it. The list must not be empty, since the test
        // takes its last element as the failing call.
        struct SupplyErrorCase
        {
            // Becomes part of the test's name, so it has to be unique among the cases and made of
            // characters GoogleTest accepts there.
            const char* m_name;
            SQLSMALLINT m_cType;
            SQLSMALLINT m_sqlType;
            SQLULEN m_size;
            // The pieces SQLPutData sends; the last one fails with m_state.
            std::vector<std::pair<const char*, SQLLEN>> m_pieces;
            // The SQLSTATE expected from the failing call.
            const char* m_state;
        };

        class DataAtExecutionErrorTest : public DataAtExecutionTest,
                                         public ::testing::WithParamInterface<SupplyErrorCase>
        {
        };

        // Runs the prepared statement twice: the first run is broken by the last piece, the second
        // succeeds. As the second uses the same preparation and binding, it shows that the error
        // ended only the sequence.
        TEST_P(DataAtExecutionErrorTest, ASupplyErrorEndsTheSequenceAndTheStatementCanRunAgain)
        {
            const SupplyErrorCase& c = GetParam();
            // Its address serves as the token in every case, and its value is the data sent in the
            // second run of the integer case.
            std::int32_t number = 7;
            SQLLEN length = SQL_DATA_AT_EXEC;
            ASSERT_EQ(SQL_SUCCESS, Prepare()) << Diag();
            Bind(1, c.m_cType, c.m_sqlType, c.m_size, &number, &length);
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            // All pieces but the last have to succeed. Writing the test as i + 1 < size leaves the
            // loop out for cases with a single piece.
            for (std::size_t i = 0; i + 1 < c.m_pieces.size(); ++i)
            {
                ASSERT_EQ(SQL_SUCCESS, Put(c.m_pieces[i].first, c.m_pieces[i].second)) << Diag();
            }
            EXPECT_EQ(SQL_ERROR, Put(c.m_pieces.back().first, c.m_pieces.back().second));
            EXPECT_EQ(c.m_state, State());
            ExpectSequenceEnded();
            // The failed sequence was dropped once. SQLFreeStmt just before must not add a second
            // discard.
            EXPECT_EQ(1, m_discards);

            // The prepared statement runs again from the start (S2): nothing of the abandoned
            // sequence reaches the data store.
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            if (SQL_C_LONG == c.m_cType)
            {
                ASSERT_EQ(SQL_SUCCESS, Put(&number, 0));
            }
            else
            {
                // Two bytes fit the smallest text column among the cases, which has size 4.
                ASSERT_EQ(SQL_SUCCESS, Put("ab", 2));
            }
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            // An exact match: had "abc" of the overlong case survived the error, the value would
            // not be "ab" alone. at() throws if no set arrived, where an index would read past the
            // end.
            EXPECT_EQ((std::vector<Value>{SQL_C_LONG == c.m_cType ? Int32Bytes(7) : std::string("ab")}),
                      m_executor->m_sets.at(0));
        }

        // A null or default value stands alone, so data before or after it is an error. Four bytes
        // are a complete integer, and a second piece fails even at the right size. The column of
        // size 4 holds "abc", but 3 + 2 = 5 characters are one too many. The length -7 is none of
        // the special values, such as -1 for null, -3 for terminated text or -5 for the default.
        INSTANTIATE_TEST_SUITE_P(
            Cases, DataAtExecutionErrorTest,
            ::testing::Values(
                SupplyErrorCase{"DataAfterNull", SQL_C_DEFAULT, SQL_VARCHAR, 10, {{nullptr, SQL_NULL_DATA}, {"x", 1}},
                                "HY020"},
                SupplyErrorCase{"NullAfterData", SQL_C_DEFAULT, SQL_VARCHAR, 10, {{"x", 1}, {nullptr, SQL_NULL_DATA}},
                                "HY020"},
                SupplyErrorCase{"DataAfterDefault", SQL_C_DEFAULT, SQL_VARCHAR, 10,
                                {{nullptr, SQL_DEFAULT_PARAM}, {"x", 1}}, "HY020"},
                SupplyErrorCase{"IntegerInTwoPieces", SQL_C_LONG, SQL_INTEGER, 0, {{"abcd", 4}, {"abcd", 4}}, "HY019"},
                SupplyErrorCase{"OneByteOverTheColumn", SQL_C_DEFAULT, SQL_VARCHAR, 4, {{"abc", 3}, {"de", 2}}, "22001"},
                SupplyErrorCase{"NegativeLength", SQL_C_DEFAULT, SQL_VARCHAR, 10, {{"abc", -7}}, "HY090"},
                SupplyErrorCase{"NullPointerWithLength", SQL_C_DEFAULT, SQL_VARCHAR, 10, {{nullptr, 3}}, "HY009"}),
            [](const ::testing::TestParamInfo<SupplyErrorCase>& in_info) { return std::string(in_info.param.m_name); });

        // Walks through the states after SQL_NEED_DATA and tries wrong calls in each. Unlike an
        // error of the data itself, a wrong call must leave the state and the data already
        // received as they were, so the sequence is completed at the end without starting again.
        TEST_F(DataAtExecutionTest, CallsOutOfSequenceAreRefusedAndTheSequenceGoesOn)
        {
            char token = 't';
            SQLLEN length = SQL_DATA_AT_EXEC;
            ASSERT_EQ(SQL_SUCCESS, Prepare());
            Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 10, &token, &length);
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute());

            // S8: SQLPutData before SQLParamData.
            EXPECT_EQ(SQL_ERROR, Put("x", 1));
            EXPECT_EQ("HY010", State());
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            // S9: SQLParamData again without data.
            EXPECT_EQ(SQL_ERROR, ParamData(nullptr));
            EXPECT_EQ("HY010", State());
            ASSERT_EQ(SQL_SUCCESS, Put("x", 1));

            // S10: the calls that need a finished statement.
            SQLSMALLINT columns = 0;
            SQLLEN rows = 0;
            SQLULEN value = 0;
            char buffer[4] = {};
            // This refusal is what makes ExpectSequenceEnded a valid check: SQL_CLOSE succeeds
            // only when no data is being waited for.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFreeStmt(SQL_CLOSE));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLCloseCursor());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(1, SQL_C_CHAR, buffer, 4, nullptr));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLNumResultCols(&columns));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLRowCount(&rows));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLGetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr));
            EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
            EXPECT_EQ("HY010", State());
            // The two attributes are refused with different states: changing the cursor type gives
            // HY011, changing the row array size gives HY010. One common check for all attributes
            // would not satisfy both.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLSetStmtAttrW(SQL_ATTR_CURSOR_TYPE,
                                                              reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0));
            EXPECT_EQ("HY011", State());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            EXPECT_EQ("HY010", State());

            EXPECT_EQ(SQL_SUCCESS, Put("y", 1));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            // Exactly one x: the piece refused before the first SQLParamData was not kept,
            // otherwise this would be "xxy", and the piece accepted before the refused calls was
            // not lost.
            EXPECT_EQ(std::vector<Value>{"xy"}, m_executor->m_sets.at(0));
        }

        // The two flags are independent, and the instantiation below runs all four combinations.
        struct CancelCase
        {
            const char* m_name;
            // True for SQLPrepare and SQLExecute, false for SQLExecDirect. It decides where the
            // cancel leads: back to the prepared statement or to one without a text.
            bool m_prepared;
            // Data sent before the cancel (S10) or not (S9).
            bool m_afterData;
        };

        class DataAtExecutionCancelTest : public DataAtExecutionTest, public ::testing::WithParamInterface<CancelCase>
        {
        };

        // Cancels one sequence and completes another on the same statement. The parameter is bound
        // only once, so the second sequence also shows that the binding outlives SQLCancel.
        TEST_P(DataAtExecutionCancelTest, CancelEndsTheSequenceAndDropsWhatWasSent)
        {
            const CancelCase& c = GetParam();
            char token = 't';
            SQLLEN length = SQL_DATA_AT_EXEC;
            if (c.m_prepared)
            {
                ASSERT_EQ(SQL_SUCCESS, Prepare());
                Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 10, &token, &length);
                ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute());
            }
            else
            {
                Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 10, &token, &length);
                ASSERT_EQ(SQL_NEED_DATA, ExecDirect());
            }
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            if (c.m_afterData)
            {
                // Sent so that it could turn up in the second execution if the cancel did not drop
                // it.
                ASSERT_EQ(SQL_SUCCESS, Put("lost", 4));
            }
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
            ExpectSequenceEnded();
            // One discard is expected in all cases, also where no data had been sent yet.
            EXPECT_EQ(1, m_discards);

            if (c.m_prepared)
            {
                // S2: the prepared statement can be executed again.
                ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute());
            }
            else
            {
                // S1: executing needs a statement text again.
                EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
                EXPECT_EQ("HY010", State());
                // The refused SQLExecute must not get in the way of a direct execution, which
                // brings its own text.
                ASSERT_EQ(SQL_NEED_DATA, ExecDirect());
            }
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            ASSERT_EQ(SQL_SUCCESS, Put("kept", 4));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            // Only the second value; a leftover of the cancelled sequence would read "lostkept".
            EXPECT_EQ(std::vector<Value>{"kept"}, m_executor->m_sets.at(0));
        }

        INSTANTIATE_TEST_SUITE_P(Cases, DataAtExecutionCancelTest,
                                 ::testing::Values(CancelCase{"DirectBeforeData", false, false},
                                                   CancelCase{"DirectAfterData", false, true},
                                                   CancelCase{"PreparedBeforeData", true, false},
                                                   CancelCase{"PreparedAfterData", true, true}),
                                 [](const ::testing::TestParamInfo<CancelCase>& in_info)
                                 { return std::string(in_info.param.m_name); });
    }
}

namespace Drovo::ODBC
{
    namespace
    {
        using Request = EchoQueryExecutor::Request;
        using Events = std::vector<std::string>;

        // A data store whose execution starts before the transfers arrive and requests them in its
        // own order, from a script.
        class StreamingDataAtExecutionTest : public DataAtExecutionTest
        {
        protected:
            // The logger is put in the script before the base SetUp runs. The hook has to be set
            // after it, because the base sets its own and would overwrite this one.
            void SetUp() override
            {
                m_script.m_log = &m_log;
                DataAtExecutionTest::SetUp();
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring&)
                {
                    auto executor = std::make_unique<EchoQueryExecutor>(in_connection, m_paramCount, &m_discards);
                    // Read at preparation, so a test can choose the mode after SetUp. Without
                    // MakeStreaming the executor gets neither the requests nor the event list, and
                    // m_events stays empty.
                    if (m_isStreaming)
                    {
                        executor->MakeStreaming(m_requests, &m_events);
                    }
                    m_executor = executor.get();
                    return Support::AutoPtr<DSI::IQueryExecutor>(executor.release());
                };
            }

            bool m_isStreaming = true;
            // Each entry is a set and a parameter, both counted from 1: {1, 2} asks for parameter
            // 2 of set 1 and is logged as "Request 1/2". Has to be filled before the statement is
            // prepared.
            std::vector<Request> m_requests;
            // What the data store's executors were told, across executions (streaming only).
            Events m_events;
            // Catches the driver's log lines, which carry the detail behind a general error that
            // the SQLSTATE does not.
            DrovoTest::LineLogger m_log;
        };

        // The data store asks for parameter 2 before parameter 1, and the application must be led
        // through them in that order, not in the order of binding.
        TEST_F(StreamingDataAtExecutionTest, TheExecutionStartsFirstAndTransfersComeInTheOrderItRequests)
        {
            m_paramCount = 2;
            m_requests = {{1, 2}, {1, 1}};
            char tokenA = 'a';
            char tokenB = 'b';
            SQLLEN lengthA = SQL_DATA_AT_EXEC;
            SQLLEN lengthB = SQL_LEN_DATA_AT_EXEC(10);
            Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 100, &tokenA, &lengthA);
            Bind(2, SQL_C_WCHAR, SQL_LONGVARCHAR, 100, &tokenB, &lengthB);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            // The execution and its first request happen inside SQLExecDirect, before the
            // application has called SQLParamData.
            EXPECT_EQ((Events{"Execute", "Request 1/2"}), m_events);
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << Diag();
            EXPECT_EQ(&tokenB, token);
            // Transcoded on the way.
            const std::u16string wide = u"b\u20AC";
            // One UTF-16 unit, 2 bytes, per piece; they become one and three bytes of UTF-8.
            EXPECT_EQ(SQL_SUCCESS, Put(wide.data(), sizeof(char16_t)));
            EXPECT_EQ(SQL_SUCCESS, Put(wide.data() + 1, sizeof(char16_t)));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << Diag();
            EXPECT_EQ(&tokenA, token);
            EXPECT_EQ(SQL_SUCCESS, PutText("a1"));
            EXPECT_EQ(SQL_SUCCESS, PutText("a2"));
            ASSERT_EQ(SQL_SUCCESS, ParamData(&token)) << Diag();

            // Each parameter has one Push entry although it was sent in two pieces. The second
            // request comes only after the first transfer, and Finish only after the last.
            EXPECT_EQ((Events{"Execute", "Request 1/2", "Push 1/2", "Request 1/1", "Push 1/1", "Finish"}),
                      m_events);
            ASSERT_EQ(1u, m_executor->m_sets.size());
            // The set is in parameter order, whatever the order of the requests.
            EXPECT_EQ((std::vector<Value>{"a1a2", "b\xE2\x82\xAC"}), m_executor->m_sets[0]);
            SQLSMALLINT columns = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns));
            EXPECT_EQ(2, columns);
        }

        class DataAtExecutionModeTest : public StreamingDataAtExecutionTest,
                                        public ::testing::WithParamInterface<bool>
        {
        };

        // The same calls have to give the same questions and values in both modes. The number is
        // bound second but asked for first, because it must be converted before the execution,
        // while the text can be passed on as it comes.
        TEST_P(DataAtExecutionModeTest, ValuesConvertedAheadAreAskedForBeforeTransfers)
        {
            m_isStreaming = GetParam();
            m_paramCount = 2;
            // Used by the streaming mode only, and only for the text: the number is not a transfer
            // and cannot be requested.
            m_requests = {{1, 1}};
            char textToken = 't';
            char numberToken = 'n';
            SQLLEN textLength = SQL_DATA_AT_EXEC;
            SQLLEN numberLength = SQL_DATA_AT_EXEC;
            Bind(1, SQL_C_DEFAULT, SQL_LONGVARCHAR, 100, &textToken, &textLength);
            Bind(2, SQL_C_DOUBLE, SQL_INTEGER, 0, &numberToken, &numberLength);

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&numberToken, token);
            const double number = 42.0;
            EXPECT_EQ(SQL_SUCCESS, Put(&number, 0));
            // A streaming execution starts once the values converted ahead are in.
            EXPECT_EQ(Events{}, m_events);
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(&textToken, token);
            if (m_isStreaming)
            {
                EXPECT_EQ((Events{"Execute", "Request 1/1"}), m_events);
            }
            EXPECT_EQ(SQL_SUCCESS, PutText("long text"));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();

            ASSERT_EQ(1u, m_executor->m_sets.size());
            // The double 42.0 was converted to the column's type, so the data store receives the
            // four bytes of the integer 42.
            EXPECT_EQ((std::vector<Value>{"long text", Int32Bytes(42)}), m_executor->m_sets[0]);
        }

        INSTANTIATE_TEST_SUITE_P(Modes, DataAtExecutionModeTest, ::testing::Values(false, true),
                                 [](const ::testing::TestParamInfo<bool>& in_info)
                                 { return std::string(in_info.param ? "Streaming" : "Classic"); });

        // A streaming data store with no requests must not bring the application into a data
        // sequence: SQLExecDirect runs the execution to its end and returns SQL_SUCCESS, not
        // SQL_NEED_DATA.
        TEST_F(StreamingDataAtExecutionTest, WithoutValuesAtExecutionTheStatementRunsInOneCall)
        {
            char text[] = "bound";
            SQLLEN length = SQL_NTS;
            Bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, text, &length);

            ASSERT_EQ(SQL_SUCCESS, ExecDirect()) << Diag();
            EXPECT_EQ((Events{"Execute", "Finish"}), m_events);
            EXPECT_EQ(std::vector<Value>{"bound"}, m_executor->m_sets.at(0));
        }

        // Values of one parameter are asked for in row order. To reach the requested row 3 the
        // driver first has to ask for row 1, although the data store does not want it, and the
        // application's answer to that question is dropped.
        TEST_F(StreamingDataAtExecutionTest, ASetRequestedAheadCostsTheEarlierValuesOfItsParameter)
        {
            // Rows 1 and 3 are data at execution, row 2 is ignored: the data store's set 2 is row 3.
            SQLULEN processed = 0;
            // The ignored row is left out of the sets, so rows and sets are numbered differently:
            // row 1 is set 1 and row 3 is set 2.
            SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAM_OPERATION_PTR, operations, 0));
            char tokens[3][4] = {"r1", "r2", "r3"};
            // Row 2 is marked as data at execution too, yet it is never asked for, because its
            // operation says to ignore it.
            SQLLEN lengths[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
            Bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, tokens, lengths, sizeof(tokens[0]));
            // Set 2, which is row 3 of the application's array.
            m_requests = {{2, 1}};

            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            SQLPOINTER token = nullptr;
            // The token is the bound pointer; rows processed tells the row.
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(static_cast<void*>(tokens), token);
            EXPECT_EQ(1u, processed);
            EXPECT_EQ(SQL_SUCCESS, PutText("first"));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(&token));
            EXPECT_EQ(static_cast<void*>(tokens), token);
            // Jumps from 1 to 3: the count follows the application's rows and includes the ignored
            // one, where a count of sets would show 2.
            EXPECT_EQ(3u, processed);
            EXPECT_EQ(SQL_SUCCESS, PutText("third"));
            ASSERT_EQ(SQL_SUCCESS, ParamData(&token)) << Diag();

            // Row 1's value was never pushed: the data store did not ask for it.
            EXPECT_EQ((Events{"Execute", "Request 2/1", "Push 2/1", "Finish"}), m_events);
            // The placeholder "(not sent)" stands for the value of set 1 that the executor did not
            // receive. The ignored row has no set at all, so there are two and not three.
            EXPECT_EQ((std::vector<std::vector<Value>>{{"(not sent)"}, {"third"}}), m_executor->m_sets);
        }

        // A script with a request the driver cannot serve, and how far the application gets before
        // that request is reached.
        struct BadRequestCase
        {
            const char* m_name;
            std::vector<Request> m_requests;
            // The values the application gives before the execution stops: 0, SQLExecDirect
            // fails; otherwise the SQLParamData after the last of them.
            std::size_t m_valuesGiven;
            // The start of the logged message is enough, as the test looks for it anywhere within
            // a line.
            const char* m_logLine;
        };

        class StreamingBadRequestTest : public StreamingDataAtExecutionTest,
                                        public ::testing::WithParamInterface<BadRequestCase>
        {
        };

        // The driver has to check what the data store asks for before it turns to the application.
        // On a bad request it cancels the execution, drops the data and reports HY000, and the
        // same statement must then run with a proper script.
        TEST_P(StreamingBadRequestTest, ARequestThatCannotBeMetStopsTheExecutionWithAGeneralError)
        {
            const BadRequestCase& c = GetParam();
            // Parameter 1: text at execution in both rows; parameter 2: an integer converted ahead.
            m_paramCount = 2;
            m_requests = c.m_requests;
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            char tokens[2] = {'x', 'y'};
            SQLLEN textLengths[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
            SQLINTEGER numbers[2] = {1, 2};
            SQLLEN numberLengths[2] = {0, 0};
            Bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, tokens, textLengths, 1);
            Bind(2, SQL_C_SLONG, SQL_INTEGER, 0, numbers, numberLengths);

            if (0 == c.m_valuesGiven)
            {
                // The first request is checked while the execution starts, so the application is
                // not asked for data at all.
                EXPECT_EQ(SQL_ERROR, ExecDirect());
            }
            else
            {
                ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
                for (std::size_t i = 0; i < c.m_valuesGiven; ++i)
                {
                    ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr)) << Diag();
                    ASSERT_EQ(SQL_SUCCESS, PutText("v"));
                }
                // The values before it are accepted; this call closes the last of them, fetches
                // the next request and finds it bad.
                EXPECT_EQ(SQL_ERROR, ParamData(nullptr));
            }
            EXPECT_EQ("HY000", State());
            // The application sees only the general state, so the log line is what tells one bad
            // request from another.
            EXPECT_TRUE(m_log.AnyLineContains(std::string("LocateNextNeedDataParam: ") + c.m_logLine)) << c.m_logLine;
            // The data store's execution was cancelled and what it received dropped.
            ASSERT_GE(m_events.size(), 2u);
            // The order matters: the execution is stopped before its data is dropped. The size
            // check above keeps end() - 2 within the list.
            EXPECT_EQ((Events{"Cancel", "Discard"}),
                      Events(m_events.end() - 2, m_events.end()));
            EXPECT_EQ(1, m_discards);

            // The statement runs again.
            m_requests = {{1, 1}, {2, 1}};
            ASSERT_EQ(SQL_NEED_DATA, ExecDirect()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            ASSERT_EQ(SQL_SUCCESS, PutText("one"));
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            ASSERT_EQ(SQL_SUCCESS, PutText("two"));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            EXPECT_EQ((std::vector<std::vector<Value>>{{"one", Int32Bytes(1)}, {"two", Int32Bytes(2)}}),
                      m_executor->m_sets);
        }

        // Numbers must lie in 1 to 2 here, for sets and parameters alike, and parameter 2 is
        // refused as it was converted ahead. Sets of one parameter must rise. With {2, 1} the
        // application gives rows 1 and 2, so a later {1, 1} fails after two values; {1, 1} twice
        // fails after one.
        INSTANTIATE_TEST_SUITE_P(
            Cases, StreamingBadRequestTest,
            ::testing::Values(
                BadRequestCase{"ParameterZero", {{1, 0}}, 0,
                               "An invalid parameter number (0) was returned from "
                               "IQueryExecutor::GetNextPushedParamRequested."},
                BadRequestCase{"ParameterBeyondTheCount", {{1, 3}}, 0,
                               "An invalid parameter number (3) was returned"},
                BadRequestCase{"AParameterConvertedAhead", {{1, 2}}, 0, "An invalid parameter number (2) was returned"},
                BadRequestCase{"SetZero", {{0, 1}}, 0,
                               "An invalid parameter set number (0) was returned from "
                               "IQueryExecutor::GetNextPushedParamRequested."},
                BadRequestCase{"SetBeyondTheArray", {{3, 1}}, 0, "An invalid parameter set number (3) was returned"},
                BadRequestCase{"ASetGivenAlready", {{2, 1}, {1, 1}}, 2,
                               "DSII requested a param set out of order for parameter 1"},
                BadRequestCase{"TheSameSetTwice", {{1, 1}, {1, 1}}, 1,
                               "DSII requested a param set out of order for parameter 1"}),
            [](const ::testing::TestParamInfo<BadRequestCase>& in_info) { return std::string(in_info.param.m_name); });

        // The request is within the array but points to a bound value. The log shows the same text
        // as for a set given already, and as no value can be asked for, SQLExecDirect itself
        // fails.
        TEST_F(StreamingDataAtExecutionTest, ASetWhereTheParameterIsNotAtExecutionCannotBeRequested)
        {
            // Row 1 bound, row 2 at execution: a request for row 1 has no value to ask for.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
            char texts[2][4] = {"b1", "x"};
            SQLLEN lengths[2] = {SQL_NTS, SQL_DATA_AT_EXEC};
            Bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, texts, lengths, sizeof(texts[0]));
            m_requests = {{1, 1}};

            EXPECT_EQ(SQL_ERROR, ExecDirect());
            EXPECT_EQ("HY000", State());
            EXPECT_TRUE(m_log.AnyLineContains("DSII requested a param set out of order for parameter 1"));
        }

        // The streaming counterpart of the cancel test: here the data store is already executing
        // and has received data, so it must be told to stop as well.
        TEST_F(StreamingDataAtExecutionTest, CancelStopsTheDataStoresExecutionAndEndsTheSequence)
        {
            m_requests = {{1, 1}};
            char token = 't';
            SQLLEN length = SQL_DATA_AT_EXEC;
            ASSERT_EQ(SQL_SUCCESS, Prepare());
            Bind(1, SQL_C_DEFAULT, SQL_VARCHAR, 10, &token, &length);
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            ASSERT_EQ(SQL_SUCCESS, Put("lost", 4));

            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
            // The push is on record before any SQLParamData has closed the value, so the data
            // store had "lost" in hand when the cancel came. Cancel comes before Discard.
            EXPECT_EQ((Events{"Execute", "Request 1/1", "Push 1/1", "Cancel", "Discard"}), m_events);
            // The cancelled sequence cannot be continued; without one under way SQLParamData is
            // out of sequence.
            EXPECT_EQ(SQL_ERROR, ParamData(nullptr));
            EXPECT_EQ("HY010", State());

            // S2: executing again starts a new execution, which is not cancelled.
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << Diag();
            ASSERT_EQ(SQL_NEED_DATA, ParamData(nullptr));
            ASSERT_EQ(SQL_SUCCESS, Put("kept", 4));
            ASSERT_EQ(SQL_SUCCESS, ParamData(nullptr)) << Diag();
            EXPECT_EQ(std::vector<Value>{"kept"}, m_executor->m_sets.at(0));
            // The list runs on over both executions, so only its last entry is checked. It shows
            // that the second one reached its end and was not stopped by the earlier cancel.
            EXPECT_EQ("Finish", m_events.back());
        }
    }
}
