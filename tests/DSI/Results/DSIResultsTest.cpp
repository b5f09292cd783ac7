/*
 * Exercises what a statement hands back after execution: the result list and its cursor, the
 * iterator an executor gives out over that list, row-count results, a result set's fetch position
 * and long-data lengths, and the flags a data engine takes from its environment. The executor
 * tests put a list they own into ResultsOnlyExecutor and then call base-class methods that work
 * from GetResults(). Refused calls are compared by message key through KeyOf, or by exception
 * type. The data engine test runs on the statement fixture, while the others build what they need
 * in the test body.
 */
#include "DSI/StatementTestSupport.h"

#include "DSI/Properties/DSIStmtProperties.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

namespace Drovo::DSI::StatementTest
{
    namespace
    {
        // An executor whose results a test sets directly.
        class ResultsOnlyExecutor : public IQueryExecutor
        {
        public:
            void CancelExecute() override {}
            void ClearCancel() override {}
            void PopulateParameters(IParameterRegistrar&) override {}
            void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
            void FinishPushedParamData() override {}
            void Execute(Support::IWarningListener*, IParameterSetIter*, IParameterSetIter*,
                         IParameterSetStatusSet*) override
            {
            }
            // The methods under test that this class does not override see the test's list through
            // here. Null means that there is no list at all, which is a different case from an
            // empty one.
            IResults* GetResults() override { return m_results; }
            std::uint16_t GetNumParams() override { return 0; }

            // Borrowed, not deleted here, so the list must live for as long as the executor is
            // used with it.
            IResults* m_results = nullptr;
        };

        // Gives a text that is no message key when the call returns normally, so a comparison with
        // an expected key fails readably. Exceptions outside ErrorException pass through and fail
        // the test themselves.
        std::string KeyOf(const std::function<void()>& in_call)
        {
            try
            {
                in_call();
            }
            catch (const Support::ErrorException& in_exception)
            {
                return Narrow(in_exception.GetMessageKeyOrText());
            }
            return "<nothing raised>";
        }

        TEST(QueryExecutorTest, PrepareMetadataIsNullWithoutAResultSet)
        {
            // Three states are tried in turn on one executor: no list, an empty list, and a list
            // that holds just a row count. None of them has columns to describe.
            ResultsOnlyExecutor executor;
            EXPECT_EQ(nullptr, executor.GetPrepareMetadata());

            DSIResults results;
            executor.m_results = &results;
            EXPECT_EQ(nullptr, executor.GetPrepareMetadata());

            // The list takes ownership of the raw pointer, so the test has no delete for it.
            results.AddResult(new DSIFixedRowCountResult(3));
            EXPECT_EQ(nullptr, executor.GetPrepareMetadata());
            // The block supplies the two variables that the call takes by reference. No parameter
            // data is pending, and the executor does not override this method, so the inherited
            // answer is an exception.
            EXPECT_THROW(
                {
                    std::uint64_t set = 0;
                    std::uint16_t parameter = 0;
                    executor.GetNextPushedParamRequested(set, parameter);
                },
                Support::InvalidOperationException);
        }

        TEST(QueryExecutorTest, ResultsIteratorWalksEachResultOnceWithoutOwningThem)
        {
            ResultsOnlyExecutor executor;
            // An iterator is handed out even while m_results is null. It then reports no count and
            // no results, so callers need no null check on the iterator itself.
            Support::AutoPtr<ResultsIterator> none = executor.GetResultsIterator();
            std::uint16_t count = 99;
            EXPECT_FALSE(none->GetResultCount(count));
            EXPECT_EQ(nullptr, none->NextResult(nullptr, nullptr, nullptr));

            DSIResults results;
            IResult* first = new DSIFixedRowCountResult(1);
            IResult* second = new DSIFixedRowCountResult(2);
            results.AddResult(first);
            results.AddResult(second);
            executor.m_results = &results;
            {
                // The inner scope destroys the iterator before the last check. Had it owned the
                // results, the list would be left with dangling entries.
                Support::AutoPtr<ResultsIterator> iterator = executor.GetResultsIterator();
                EXPECT_TRUE(iterator->GetResultCount(count));
                EXPECT_EQ(2u, count);
                EXPECT_EQ(first, iterator->NextResult(nullptr, nullptr, nullptr));
                EXPECT_EQ(second, iterator->NextResult(nullptr, nullptr, nullptr));
                // After the second result the iterator answers null, which is the end mark for a
                // caller's loop.
                EXPECT_EQ(nullptr, iterator->NextResult(nullptr, nullptr, nullptr));
            }
            EXPECT_EQ(2u, results.GetResultCount());
        }

        TEST(DSIResultsTest, NextStopsPastTheEndAndResetReturnsToTheFirst)
        {
            DSIResults results;
            IResult* only = new DSIFixedRowCountResult(1);
            results.AddResult(only);
            std::uintptr_t type = 0;
            // The result was added without a type, so there is none to report and the call answers
            // false.
            EXPECT_FALSE(results.GetCurrentResultType(type));
            // The cursor already stands on the first result, so with one result Next moves past
            // the end. A second call answers false again, and the current result is null until
            // Reset.
            EXPECT_FALSE(results.Next());
            EXPECT_FALSE(results.Next());
            EXPECT_EQ(nullptr, results.GetCurrentResult());
            results.Reset();
            EXPECT_EQ(only, results.GetCurrentResult());

            Support::AutoPtr<IResult> typed(new DSIFixedRowCountResult(2));
            results.AddResult(typed, 7);
            // Handing over an AutoPtr empties it, so the result has one owner, the list.
            EXPECT_TRUE(typed.IsNull());
            // Reset left the cursor at index 0. Next moves to index 1, the result added with type
            // 7.
            EXPECT_TRUE(results.Next());
            EXPECT_TRUE(results.GetCurrentResultType(type));
            EXPECT_EQ(7u, type);

            // Index 5 is outside a list of two. The call is ignored without an exception and the
            // count stays 2.
            results.RemoveResult(5);
            EXPECT_EQ(2u, results.GetResultCount());
            results.RemoveResult(0);
            EXPECT_EQ(1u, results.GetResultCount());
            results.ClearResults();
            EXPECT_EQ(0u, results.GetResultCount());
            EXPECT_EQ(nullptr, results.GetCurrentResult());
        }

        TEST(DSIResultsTest, ListConstructorTakesTheResultsOver)
        {
            std::vector<IResult*> list{new DSIFixedRowCountResult(1), new DSIFixedRowCountResult(2)};
            DSIResults results(list);
            // The constructor empties the caller's vector, so the same pointers are not left in
            // two places for deletion.
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(2u, results.GetResultCount());
        }

        TEST(RowCountResultTest, KnownAndUnknownCounts)
        {
            // UINT64_MAX is the mark for an unknown count, not a number of rows.
            DSIFixedRowCountResult unknown(UINT64_MAX);
            std::uint64_t count = 5;
            EXPECT_FALSE(unknown.HasRowCount());
            EXPECT_FALSE(unknown.TryGetRowCount(count));
            // The 5 set beforehand is still there: a failed TryGetRowCount leaves its output
            // alone.
            EXPECT_EQ(5u, count);

            DSIFixedRowCountResult known(42);
            EXPECT_TRUE(known.HasRowCount());
            EXPECT_TRUE(known.TryGetRowCount(count));
            EXPECT_EQ(42u, count);
            // GetRowCount throws even though the count is known to be 42. TryGetRowCount is the
            // call that delivers it.
            EXPECT_THROW(known.GetRowCount(), Support::InvalidOperationException);

            // The same mark passed to the setter turns a known count back into an unknown one.
            known.SetRowCount(UINT64_MAX);
            EXPECT_FALSE(known.TryGetRowCount(count));
            known.SetRowCount(3, true);
            EXPECT_TRUE(known.TryGetRowCount(count));
            EXPECT_EQ(3u, count);
            EXPECT_EQ(RESULT_ROW_COUNT, known.GetResultType());
            EXPECT_EQ(nullptr, known.GetSelectColumns());
            EXPECT_FALSE(known.IsPositionable());
        }

        TEST(RowCountResultTest, CursorAndDataOperationsAreRefused)
        {
            DSIFixedRowCountResult result(1);
            // Seven calls share this key. BulkFetch and MarkCell, at the end of the test, are
            // refused with keys of their own.
            const std::string refused = "CannotPerformCursorOrDataRetrievalOperationOnRowCountResult";
            EXPECT_EQ(refused, KeyOf([&] { result.Move(1, 0); }));
            EXPECT_EQ(refused, KeyOf([&] { result.CloseCursor(); }));
            EXPECT_EQ(refused, KeyOf([&] { result.SetDataNeeded(0, true); }));
            EXPECT_EQ(refused, KeyOf([&] { result.GetDataNeeded(0); }));
            EXPECT_EQ(refused, KeyOf([&] { result.SetCursorType(0); }));
            EXPECT_EQ(refused, KeyOf([&] { result.SetFetchRowsetSize(1); }));
            // The typed zero selects the unsigned overload of RetrieveData. The signed one is
            // covered by LengthFormOfRetrieveData.
            EXPECT_EQ(refused, KeyOf([&] { result.RetrieveData(0, nullptr, std::uint64_t{0}, 10); }));
            EXPECT_EQ("FuncNotSupported", KeyOf([&] { result.BulkFetch(1, nullptr); }));
            EXPECT_EQ("CellmarkingNotSupported", KeyOf([&] { result.MarkCell(0, 0); }));
        }

        TEST(SimpleResultSetTest, FetchPositionFollowsTheRowsetsAndCloseStartsOver)
        {
            TestResultSet resultSet;
            EXPECT_EQ(10u, resultSet.BulkFetch(10, nullptr));
            // The position is the zero-based index of the last row fetched: 10 rows from the start
            // end at 9, and 10 more end at 19.
            EXPECT_EQ(9, resultSet.GetCurrentRow());
            EXPECT_EQ(10u, resultSet.BulkFetch(10, nullptr));
            EXPECT_EQ(19, resultSet.GetCurrentRow());
            resultSet.CloseCursor();
            EXPECT_EQ(0, resultSet.GetCurrentRow());
            // Row 0 is reported both before a fetch and after fetching a single row, so
            // HasStartedFetch is what tells the two apart.
            EXPECT_FALSE(resultSet.HasStartedFetch());
            EXPECT_EQ(1, resultSet.m_closed);
            EXPECT_EQ(1u, resultSet.BulkFetch(1, nullptr));
            EXPECT_EQ(0, resultSet.GetCurrentRow());
        }

        TEST(SimpleResultSetTest, LengthFormOfRetrieveData)
        {
            Support::SqlDataTypeUtilities utilities;
            Support::SqlTypeMetadataFactory metadataFactory(&utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE);
            Support::SqlDataFactory dataFactory;
            // Type 12 is SQL_VARCHAR. The metadata is declared before the data that points to it,
            // so it is destroyed after it.
            Support::AutoPtr<Support::SqlTypeMetadata> metadata = metadataFactory.CreateNewSqlTypeMetadata(12);
            Support::AutoPtr<Support::SqlData> data = dataFactory.CreateNewSqlData(metadata.Get());
            data->SetLength(6);

            TestResultSet resultSet;
            resultSet.m_moreData = true;
            // While more data remains, the signed form returns this marker in place of a length.
            // Once nothing remains it returns the holder's length, here 6.
            EXPECT_EQ(RETRIEVE_MORE_DATA, resultSet.RetrieveData(0, data.Get(), std::int64_t{0}, 6));
            resultSet.m_moreData = false;
            EXPECT_EQ(6, resultSet.RetrieveData(0, data.Get(), std::int64_t{0}, 6));
            resultSet.m_nextIsNull = true;
            EXPECT_EQ(0, resultSet.RetrieveData(0, data.Get(), std::int64_t{0}, 6));
            // A negative offset is refused with an error and does not wrap round to a huge
            // unsigned one.
            EXPECT_EQ("NumberCastError", KeyOf([&] { resultSet.RetrieveData(0, data.Get(), std::int64_t{-1}, 6); }));
        }

        using DataEngineTest = StatementFixture;

        TEST_F(DataEngineTest, ODBCVersionAndClientInterfaceComeFromTheEnvironment)
        {
            struct Case
            {
                std::int32_t m_version;
                bool m_odbc3;
            };
            // The value 380 shows that the check is not equality with 3: versions from 3 upwards
            // in this table count as ODBC 3 behaviour, and 2 does not.
            for (const Case& row : {Case{2, false}, Case{3, true}, Case{380, true}})
            {
                m_environment->SetProperty(DSI_ENV_ODBC_VERSION,
                                           Support::AttributeData::MakeNewAttributeDataFromInt32(row.m_version));
                // The fixture's SetUp stored 0 here, so the 3 read back below can come only from
                // this call.
                m_environment->SetProperty(DSI_ENV_CLIENT_INTERFACE,
                                           Support::AttributeData::MakeNewAttributeDataFromInt32(3));
                // The engine is built after both properties are set, and anew for each row, so the
                // direct-execute flag starts out false every time.
                TestDataEngine engine(m_statement.get(), m_script);
                EXPECT_EQ(row.m_odbc3, engine.IsODBC3Behavior()) << row.m_version;
                EXPECT_EQ(3, engine.GetClientInterface());
                EXPECT_FALSE(engine.IsDirectExecute());
                engine.SetDirectExecute();
                EXPECT_TRUE(engine.IsDirectExecute());
                EXPECT_EQ(m_statement.get(), engine.GetParentStatement());
            }
        }
    }
}
