/*
 * Exercises the statement base through its property store, its batch execution and the listener
 * that holds back warnings. The property tests read the defaults, then set limits and watch how
 * these bound other values. The batch tests send short command texts such as COUNT 5 or FAIL to a
 * test executor and walk the returned result entry by entry. The closing tests use the
 * intercepting listener and the batch result directly, and show the order they need: attach before
 * warnings are held, finish before the result is walked.
 */
#include "DSI/StatementTestSupport.h"

#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "DSI/Results/BatchResult.h"

#include <gtest/gtest.h>

namespace Drovo::DSI::StatementTest
{
    namespace
    {
        using Support::AttributeData;

        // Makes a value of the native unsigned type, which most statement properties use. Where a
        // call takes a raw pointer, the tests keep the returned AutoPtr in a local so that the
        // value outlives the call.
        Support::AutoPtr<AttributeData> Native(std::uint64_t in_value)
        {
            return AttributeData::MakeNewAttributeDataFromUIntNative(in_value);
        }

        // The key and first parameter of the DSIException raised by in_call.
        template <typename Call>
        std::pair<std::string, std::string> CaptureDSIException(Call in_call)
        {
            // Only DSIException is caught. An exception of another type passes through and fails
            // the test by itself.
            try
            {
                in_call();
            }
            catch (const DSIException& in_exception)
            {
                const auto& parameters = in_exception.GetParameterTexts();
                // Some messages have no parameters, so the list is checked before its first
                // element is read.
                return {Narrow(in_exception.GetMessageKeyOrText()), parameters.empty() ? "" : Narrow(parameters[0])};
            }
            // Reached only when the call returned normally. The text matches no message key, so
            // the comparison fails and prints what went wrong.
            return {"<nothing raised>", ""};
        }

        using StatementPropertiesTest = StatementFixture;

        // The expected value is kept in 64 bits whatever the property's type, so that one table
        // can hold the 16-bit property next to the native ones.
        struct DefaultCase
        {
            std::int32_t m_key;
            Support::AttributeType m_type;
            std::uint64_t m_value;
        };

        // Reads each default by key and type, then copies the whole set, so that a property
        // missing from the table would show up in the count.
        TEST_F(StatementPropertiesTest, NewStatementHoldsEveryDefault)
        {
            constexpr DefaultCase CASES[] = {{1, Support::ATTR_UINT_NATIVE, 0},
                                             {2, Support::ATTR_UINT_NATIVE, 0},
                                             {3, Support::ATTR_UINT_NATIVE, 0},
                                             {4, Support::ATTR_UINT16, 0},
                                             {5, Support::ATTR_UINT_NATIVE, 1},
                                             {6, Support::ATTR_UINT_NATIVE, 1},
                                             {100, Support::ATTR_UINT_NATIVE, 4294967295u},
                                             {101, Support::ATTR_UINT_NATIVE, 0},
                                             {102, Support::ATTR_UINT_NATIVE, 0},
                                             {103, Support::ATTR_UINT_NATIVE, 0},
                                             {104, Support::ATTR_UINT_NATIVE, 0},
                                             {105, Support::ATTR_UINT_NATIVE, 0},
                                             {106, Support::ATTR_UINT_NATIVE, 0},
                                             {107, Support::ATTR_UINT_NATIVE, 0},
                                             {108, Support::ATTR_UINT_NATIVE, 0}};
            for (const DefaultCase& row : CASES)
            {
                const AttributeData* value = m_statement->GetProperty(row.m_key);
                ASSERT_NE(nullptr, value) << row.m_key;
                EXPECT_EQ(row.m_type, value->GetAttributeType()) << row.m_key;
                // The getter has to fit the stored type: key 4 is the one 16-bit value in the
                // table, the others are native.
                const std::uint64_t stored =
                    (Support::ATTR_UINT16 == row.m_type) ? value->GetUInt16Value() : value->GetUIntNativeValue();
                EXPECT_EQ(row.m_value, stored) << row.m_key;
            }
            DSIStmtPropertyMap copy;
            // An entry that is no statement property is put in first. CopyProperties must replace
            // the map's content: merging would give 16 entries and keep key 99.
            copy.emplace(99, Native(7));
            m_statement->CopyProperties(copy);
            EXPECT_EQ(15u, copy.size());
            EXPECT_EQ(0u, copy.count(99));
        }

        // One candidate value for a property and whether a new statement, with its limits still at
        // their defaults, accepts it.
        struct SupportCase
        {
            std::int32_t m_key;
            std::uint64_t m_value;
            bool m_supported;
        };

        TEST_F(StatementPropertiesTest, ValuesAreCheckedAgainstTheLimitsWithDefaults)
        {
            // Rows sit on both sides of a bound. Key 5 takes 0 and 1 but not 2, and key 1 takes
            // 4294967295 but not 4294967296, the first being the number key 100 holds by default.
            // Keys 2, 3 and 6 accept even the largest 64-bit value.
            constexpr SupportCase CASES[] = {
                {5, 0, true},          {5, 1, true},           {5, 2, false},           {108, 1, true},
                {108, 2, false},       {1, 4294967295u, true}, {1, 4294967296u, false}, {2, UINT64_MAX, true},
                {3, UINT64_MAX, true}, {6, 0, true},           {6, UINT64_MAX, true}};
            for (const SupportCase& row : CASES)
            {
                // IsValueSupported gets a raw pointer, so this local owns the value for the length
                // of the check.
                Support::AutoPtr<AttributeData> value(Native(row.m_value));
                EXPECT_EQ(row.m_supported, m_statement->IsValueSupported(row.m_key, value.Get()))
                    << row.m_key << " " << row.m_value;
            }
        }

        TEST_F(StatementPropertiesTest, SetLimitsBoundTheRowsetSizeAndGiveTheNearestValue)
        {
            // Both limits are 10, so the allowed range is the single value 10.
            m_statement->SetProperty(DSI_STMT_ROWSET_SIZE_MAX_LIMIT, Native(10));
            m_statement->SetProperty(DSI_STMT_ROWSET_SIZE_MIN_LIMIT, Native(10));
            Support::AutoPtr<AttributeData> ten(Native(10));
            Support::AutoPtr<AttributeData> twenty(Native(20));
            EXPECT_TRUE(m_statement->IsValueSupported(DSI_STMT_ROWSET_SIZE, ten.Get()));
            EXPECT_FALSE(m_statement->IsValueSupported(DSI_STMT_ROWSET_SIZE, twenty.Get()));
            // With equal limits no nearest value is offered: 20 is refused and the answer is null,
            // although 10 would be accepted. Callers must handle null here.
            EXPECT_EQ(nullptr, m_statement->GetNearestSupportedValue(DSI_STMT_ROWSET_SIZE, twenty.Get()));

            // Raising only the upper limit opens the range 10 to 50. Now 60 is brought down to 50
            // and 5 is brought up to 10.
            m_statement->SetProperty(DSI_STMT_ROWSET_SIZE_MAX_LIMIT, Native(50));
            Support::AutoPtr<AttributeData> sixty(Native(60));
            Support::AutoPtr<AttributeData> five(Native(5));
            // The returned value is put into an AutoPtr at once, so that it is released when the
            // test ends.
            Support::AutoPtr<AttributeData> high(
                m_statement->GetNearestSupportedValue(DSI_STMT_ROWSET_SIZE, sixty.Get()));
            Support::AutoPtr<AttributeData> low(
                m_statement->GetNearestSupportedValue(DSI_STMT_ROWSET_SIZE, five.Get()));
            // Both results are read through below, so a null has to stop the test here.
            ASSERT_FALSE(high.IsNull());
            ASSERT_FALSE(low.IsNull());
            EXPECT_EQ(50u, high->GetUIntNativeValue());
            EXPECT_EQ(10u, low->GetUIntNativeValue());
            // 20 now lies inside 10 to 50 and needs no replacement, so null is also the answer for
            // a value that is already supported.
            EXPECT_EQ(nullptr, m_statement->GetNearestSupportedValue(DSI_STMT_ROWSET_SIZE, twenty.Get()));
            // A property without limits has no nearest value.
            EXPECT_EQ(nullptr, m_statement->GetNearestSupportedValue(DSI_STMT_RETRIEVE_DATA, sixty.Get()));
        }

        // Checks the message key together with its first parameter, which names the property the
        // caller asked for.
        TEST_F(StatementPropertiesTest, FailuresCarryTheirKeysAndTheProperty)
        {
            // Key 4 holds a 16-bit value by default, yet a native one gets past the type check.
            // The first failure below therefore comes from the missing limits and not from the
            // type.
            Support::AutoPtr<AttributeData> native(Native(1));
            EXPECT_EQ(std::make_pair(std::string("DSIStmtPropLimitNotFound"), std::string("4")),
                      CaptureDSIException([&] { m_statement->IsValueSupported(4, native.Get()); }));
            EXPECT_EQ(std::make_pair(std::string("DSIStmtPropNotFound"), std::string("99")),
                      CaptureDSIException([&] { m_statement->GetProperty(99); }));
            EXPECT_EQ(std::make_pair(std::string("CustomPropNotFound"), std::string("1234")),
                      CaptureDSIException([&] { m_statement->GetCustomProperty(1234); }));
            // Key 5 is an ordinary statement property, but the custom accessors do not find it:
            // they do not fall back to the ordinary ones.
            EXPECT_EQ(std::make_pair(std::string("CustomPropNotFound"), std::string("5")),
                      CaptureDSIException([&] { m_statement->SetCustomProperty(5, Native(1)); }));
            // A value of another type fails in the type check, before the limits are looked at.
            Support::AutoPtr<AttributeData> small(AttributeData::MakeNewAttributeDataFromUInt16(1));
            // The 16-bit type is the one key 4 itself stores, and it is still refused: limits are
            // checked on native values only.
            EXPECT_THROW(m_statement->IsValueSupported(4, small.Get()), Support::ErrorException);
            // The helper above returns only texts, so the diagnostic state needs a catch of its
            // own.
            try
            {
                m_statement->GetCustomProperty(1);
            }
            catch (const DSIException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT, in_exception.GetDiagState());
            }
        }

        TEST_F(StatementPropertiesTest, SetPropertyReplacesAndInsertsWithoutChecks)
        {
            // Replaces a default. The next call uses key 500, which no default has, with a signed
            // negative value, to show that neither the key nor the type is checked.
            m_statement->SetProperty(DSI_STMT_MAX_ROWS, Native(77));
            m_statement->SetProperty(500, AttributeData::MakeNewAttributeDataFromInt32(-3));
            EXPECT_EQ(77u, m_statement->GetProperty(DSI_STMT_MAX_ROWS)->GetUIntNativeValue());
            EXPECT_EQ(-3, m_statement->GetProperty(500)->GetInt32Value());
        }

        // The batch: one row per case, the texts and what MoveNext and the entries give back.
        struct BatchEntry
        {
            // For an entry with errors the two fields after this one keep their starting values,
            // false and 0.
            BatchMoveResult m_move;
            // False for a row count that the executor could not tell, as for the text UNKNOWN.
            bool m_known;
            std::uint64_t m_count;
            // Only the first message key is kept, which is enough to tell the failure cases apart.
            std::string m_firstError;
        };

        using BatchTest = StatementFixture;

        // Reads a result to its end and turns each step into a plain record. The walk uses the
        // result up, so a test calls it once for each batch.
        std::vector<BatchEntry> Walk(IBatchResult& io_result)
        {
            std::vector<BatchEntry> entries;
            // A result starts in front of its first entry, so MoveNext is needed before anything
            // can be read. An empty batch ends the loop at once.
            for (BatchMoveResult move = io_result.MoveNext(); NO_MORE_RESULTS != move; move = io_result.MoveNext())
            {
                BatchEntry entry{move, false, 0, ""};
                if (ROW_COUNT_RESULT == move)
                {
                    // The return value tells whether the count is known. The tests expect the
                    // count to stay 0 when it is not.
                    entry.m_known = io_result.GetCurrentRowCount(entry.m_count);
                    EXPECT_TRUE(io_result.GetCurrentErrors().empty());
                }
                else
                {
                    const ErrorList& errors = io_result.GetCurrentErrors();
                    EXPECT_FALSE(errors.empty());
                    // EXPECT_FALSE does not stop the function, and front() on an empty list is
                    // undefined, so emptiness is tested again.
                    entry.m_firstError = errors.empty() ? "" : Narrow(errors.front().GetMessageKeyOrText());
                }
                entries.push_back(entry);
            }
            // Asking again after the end must give the same answer and not start over.
            EXPECT_EQ(NO_MORE_RESULTS, io_result.MoveNext());
            return entries;
        }

        // One batch: the texts to run and the entries that walking the result should give, in
        // order.
        struct BatchCase
        {
            const char* m_name;
            std::vector<const char*> m_texts;
            // The fields of each tuple follow the order of BatchEntry: the move, whether the count
            // is known, the count and the first error key.
            std::vector<std::tuple<BatchMoveResult, bool, std::uint64_t, std::string>> m_expected;
        };

        TEST_F(BatchTest, EachTextBecomesARowCountOrItsErrors)
        {
            // Each text gives exactly one entry, whatever happens to it. TWO yields one error and
            // not two counts, and SELECT yields an error because a batch cannot carry a result
            // set. In the last case COUNT 3 still runs after FAIL, as stopping on errors has not
            // been switched on.
            const BatchCase CASES[] = {
                {"empty", {}, {}},
                {"counts", {"COUNT 5", "UNKNOWN"}, {{ROW_COUNT_RESULT, true, 5, ""}, {ROW_COUNT_RESULT, false, 0, ""}}},
                {"warning", {"WARN"}, {{ERROR_RESULT, false, 0, "TestWarning"}}},
                {"failure", {"FAIL"}, {{ERROR_RESULT, false, 0, "TestFailure"}}},
                {"result set", {"SELECT"}, {{ERROR_RESULT, false, 0, "ExecuteBatchResultSet"}}},
                {"parameters", {"PARAM"}, {{ERROR_RESULT, false, 0, "ExecuteBatchParameters"}}},
                {"error status", {"STATUS4"}, {{ERROR_RESULT, false, 0, "ExecuteBatchUnknownError"}}},
                {"no result", {"NONE"}, {{ERROR_RESULT, false, 0, "ExecuteBatchNoResults"}}},
                {"two results", {"TWO"}, {{ERROR_RESULT, false, 0, "ExecuteBatchMultipleResults"}}},
                {"middle fails",
                 {"COUNT 1", "FAIL", "COUNT 3"},
                 {{ROW_COUNT_RESULT, true, 1, ""},
                  {ERROR_RESULT, false, 0, "TestFailure"},
                  {ROW_COUNT_RESULT, true, 3, ""}}},
            };
            for (const BatchCase& row : CASES)
            {
                std::vector<drovo_wstring> texts;
                for (const char* text : row.m_texts)
                {
                    texts.emplace_back(text);
                }
                Support::AutoPtr<IBatchResult> result = m_statement->ExecuteBatch(texts);
                // Even a batch without texts must return a result object, one that simply has no
                // entries.
                ASSERT_FALSE(result.IsNull()) << row.m_name;
                const std::vector<BatchEntry> entries = Walk(*result);
                // The loop below indexes both lists with the same number, so their sizes have to
                // agree first.
                ASSERT_EQ(row.m_expected.size(), entries.size()) << row.m_name;
                for (std::size_t index = 0; index < entries.size(); ++index)
                {
                    EXPECT_EQ(std::get<0>(row.m_expected[index]), entries[index].m_move) << row.m_name << index;
                    EXPECT_EQ(std::get<1>(row.m_expected[index]), entries[index].m_known) << row.m_name << index;
                    EXPECT_EQ(std::get<2>(row.m_expected[index]), entries[index].m_count) << row.m_name << index;
                    EXPECT_EQ(std::get<3>(row.m_expected[index]), entries[index].m_firstError) << row.m_name << index;
                }
                // The handle's own listener is back after every batch.
                EXPECT_EQ(&m_listener, m_statement->GetWarningListener()) << row.m_name;
            }
            // The warnings and errors of all these batches went into the result entries, and none
            // reached the handle's own listener.
            EXPECT_TRUE(m_listener.m_keys.empty());
        }

        TEST_F(BatchTest, StopOnErrorLeavesTheRestUnexecuted)
        {
            // The switch is set on the connection, not on the statement, so the statement has to
            // ask its connection when it runs a batch.
            m_connection->SetProperty(DSI_CONN_STOP_ON_ERROR, AttributeData::MakeNewAttributeDataFromUInt32(1));
            Support::AutoPtr<IBatchResult> result =
                m_statement->ExecuteBatch({drovo_wstring("COUNT 1"), drovo_wstring("FAIL"), drovo_wstring("COUNT 3")});
            // One entry for COUNT 1 and one for FAIL. The text that was not run leaves no entry
            // behind.
            EXPECT_EQ(2u, Walk(*result).size());
            EXPECT_EQ((std::vector<std::string>{"COUNT 1", "FAIL"}), m_commands.m_executed);
        }

        TEST_F(BatchTest, LateDiagnosticsGoToTheEarlierListenerBeforeTheNextText)
        {
            Support::AutoPtr<IBatchResult> result =
                m_statement->ExecuteBatch({drovo_wstring("LATE"), drovo_wstring("COUNT 2")});
            const std::vector<BatchEntry> entries = Walk(*result);
            ASSERT_EQ(2u, entries.size());
            // WARN turns its entry into an error, but the warning from LATE does not: the entry
            // stays a row count and the warning goes to the handle's listener instead.
            EXPECT_EQ(ROW_COUNT_RESULT, entries[0].m_move);
            EXPECT_EQ((std::vector<std::string>{"LateWarning"}), m_listener.m_keys);
        }

        TEST_F(BatchTest, StreamingExecutorsFinishAfterExecuteAndBatchesRepeat)
        {
            m_commands.m_mode = EXECUTION_MODE_STREAMING;
            // The second round runs on the same statement, so anything the first batch left
            // behind, such as an executor or a listener, would show here.
            for (int round = 0; round < 2; ++round)
            {
                Support::AutoPtr<IBatchResult> result = m_statement->ExecuteBatch({drovo_wstring("COUNT 4")});
                const std::vector<BatchEntry> entries = Walk(*result);
                ASSERT_EQ(1u, entries.size());
                EXPECT_EQ(4u, entries[0].m_count);
            }
            EXPECT_EQ(&m_listener, m_statement->GetWarningListener());
        }

        TEST_F(BatchTest, QueriesAndResultsAreLogged)
        {
            // Translation through the connection's native SQL is on.
            m_driver->SetProperty(10, AttributeData::MakeNewAttributeDataFromInt32(1));
            Support::AutoPtr<IBatchResult> result = m_statement->ExecuteBatch({drovo_wstring("COUNT 9")});
            // The flags are joined with "or" over all records, so the order of the log lines and
            // any extra lines do not matter.
            bool sawTranslation = false;
            bool sawQuery = false;
            bool sawResult = false;
            for (const auto& record : m_log.GetRecords())
            {
                sawTranslation = sawTranslation || (record.m_text == "Query before IConnection::ToNativeSql: COUNT 9");
                sawQuery = sawQuery || (record.m_text == "Executing query: COUNT 9");
                // Statements are numbered from 0 in the log, and the known count 9 follows the
                // result kind in brackets.
                sawResult = sawResult || (record.m_text == "Result for statement 0 is KNOWN_ROWCOUNT(9)");
            }
            EXPECT_TRUE(sawTranslation);
            EXPECT_TRUE(sawQuery);
            EXPECT_TRUE(sawResult);
            // The text reaches the executor unchanged in this setup, even though it went through
            // translation first.
            EXPECT_EQ((std::vector<std::string>{"COUNT 9"}), m_commands.m_executed);
        }

        // Follows one warning before, during and after attachment. The handle's counters show at
        // each step whether a message was passed on or held back.
        TEST(InterceptingWarningListenerTest, PassesErrorsOnAndKeepsWarningsOnlyWhileAttached)
        {
            // Declared before the statement and the interceptor, so it is destroyed after both of
            // them.
            TestSupport::CountingWarningListener handle;
            // A statement is needed only for its listener slot here.
            class BareStatement : public DSIStatement
            {
            public:
                // The listener slot needs no connection, so null is passed.
                BareStatement() : DSIStatement(nullptr, false) {}
                Support::AutoPtr<IDataEngine> CreateDataEngine() override { return Support::AutoPtr<IDataEngine>(); }
            } statement;
            // The handle's listener has to be in place before the interceptor attaches, since that
            // is the listener to be put back later.
            statement.SetWarningListener(&handle);
            InterceptingWarningListener interceptor(&statement);

            // Not attached yet: the warning goes straight through and the handle counts 1.
            interceptor.PostWarning(Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"W"), -1, -1);
            EXPECT_EQ(1, handle.m_warnings);

            interceptor.Attach();
            EXPECT_EQ(&interceptor, statement.GetWarningListener());
            // Attached: this warning is held, so the handle stays at 1 warning, while the error on
            // the next line is passed on at once.
            interceptor.PostWarning(Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"W"), -1, -1);
            interceptor.PostError(Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"E"), -1, -1);
            EXPECT_EQ(1, handle.m_warnings);
            EXPECT_EQ(1, handle.m_errors);
            EXPECT_TRUE(interceptor.HasCapturedWarnings());

            // Detaching hands over the held warning, which takes the handle from 1 to 2, empties
            // the store and puts the handle's listener back.
            interceptor.Detach();
            EXPECT_EQ(2, handle.m_warnings);
            EXPECT_FALSE(interceptor.HasCapturedWarnings());
            EXPECT_EQ(&handle, statement.GetWarningListener());
        }

        TEST(BatchResultTest, ResultTextsAndTheEmptyResult)
        {
            EXPECT_STREQ("KNOWN_ROWCOUNT", ResultToString(KNOWN_ROWCOUNT));
            EXPECT_STREQ("UNKNOWN_ROWCOUNT", ResultToString(UNKNOWN_ROWCOUNT));
            EXPECT_STREQ("ERRORS", ResultToString(ERRORS));
            BatchResult empty;
            // A result is first filled and then walked. Finish ends the filling, and it is
            // required even when nothing was added.
            empty.Finish();
            EXPECT_EQ(NO_MORE_RESULTS, empty.MoveNext());
            EXPECT_EQ(NO_MORE_RESULTS, empty.MoveNext());
        }

        TEST(BatchResultDeathTest, WalkingBeforeFinishIsFatal)
        {
            BatchResult result;
            // MoveNext without Finish fails an assertion. The death test runs the call in a child
            // process, so this process goes on.
            EXPECT_DEATH(result.MoveNext(), "ADDING != m_addState");
        }
    }
}
