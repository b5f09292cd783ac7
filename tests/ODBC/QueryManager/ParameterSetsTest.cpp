// Parameter sets of an execution: the runs of rows the application did not ignore, the mapping
// between its rows and the data store's set numbers, the status array with its one-way
// transitions, the processed count, and the split of parameters into input and output sets.
#include "ODBC/QueryManager/ParameterSets.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Exceptions/CallbackException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/QueryManager/ParameterSetBase.h"
#include "ODBC/QueryManager/ParameterSetStatusSet.h"

#include "ODBC/Descriptor/DescriptorTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <optional>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DSI::ParameterSetStatus;
        using TestSupport::AsPointer;

        // Short names for the ODBC row operations, so that the tables below read as a row pattern.
        constexpr SQLUSMALLINT GO = SQL_PARAM_PROCEED;
        constexpr SQLUSMALLINT SKIP = SQL_PARAM_IGNORE;

        class ParameterSetsTest : public TestSupport::DescriptorTest
        {
        protected:
            void SetUp() override
            {
                DescriptorTest::SetUp();
                m_apd = std::make_unique<ImplicitAppDescriptor>(AsPointer(12), &m_messages, nullptr, false,
                                                                m_statementLock, m_connection.get());
                m_ipd = std::make_unique<ImplParamDescriptor>(AsPointer(40), &m_messages, nullptr, m_statementLock,
                                                              m_connection.get());
            }
            // The descriptors were built on the connection and lock of the base fixture, so they
            // are released before it is torn down.
            void TearDown() override
            {
                m_apd.reset();
                m_ipd.reset();
                DescriptorTest::TearDown();
            }

            // SQL_ATTR_PARAMSET_SIZE and SQL_ATTR_PARAM_OPERATION_PTR (empty: none).
            ParameterSets Sets(SQLULEN in_size, const std::vector<SQLUSMALLINT>& in_operations = {})
            {
                // Copied into a member because the descriptor header keeps only a raw pointer to
                // the array; the argument may be a temporary that ends with the call.
                m_operations = in_operations;
                m_apd->GetHeader().m_arraySize = in_size;
                // No operations means a null pointer, under which every row proceeds.
                m_apd->GetHeader().m_arrayStatusPtr = m_operations.empty() ? nullptr : m_operations.data();
                return ParameterSets(*m_apd, true);
            }

            // Builds a status set over in_sets with a status array of one entry per application
            // row, ignored rows included. With in_withArray false the array exists but the
            // descriptor does not point to it. The next call refills the same array, so a test
            // checks one status set before it makes another.
            std::unique_ptr<ParameterSetStatusSet> StatusSet(const ParameterSets& in_sets, bool in_withArray = true)
            {
                // 99 is not an ODBC parameter status, so an entry that was never written stands
                // out. The array gets its size before its address is taken, since resizing could
                // move it.
                m_statuses.assign(in_sets.GetTotalNumParameterSets(), 99);
                m_ipd->GetHeader().m_arrayStatusPtr = in_withArray ? m_statuses.data() : nullptr;
                return std::make_unique<ParameterSetStatusSet>(*m_apd, *m_ipd, m_semantics, nullptr, in_sets);
            }

            std::vector<SQLUSMALLINT> m_operations;
            std::vector<SQLUSMALLINT> m_statuses;
            DSI::ODBCSemantics m_semantics;
            std::unique_ptr<AppDescriptor> m_apd;
            std::unique_ptr<ImplParamDescriptor> m_ipd;
        };

        struct ChunkCase
        {
            SQLULEN m_size;
            std::vector<SQLUSMALLINT> m_operations;
            // Expected runs as StartOffset, Count and DSIIOffset: the first row counted from 0,
            // the number of rows, and how many data-store sets come before the run.
            std::vector<ParameterSets::Chunk> m_chunks;
            std::size_t m_numSets;
        };

        TEST_F(ParameterSetsTest, IgnoredRowsSplitTheSetsIntoRuns)
        {
            // In the first case row 1 forms a run of its own; rows 4 and 5 form the next, at
            // offset 3 with 2 rows, after 1 earlier set, making 3 sets. Ignored rows at either end
            // add no empty run, and when every row is ignored no run is left.
            const ChunkCase cases[] = {
                {5, {GO, SKIP, SKIP, GO, GO}, {{0, 1, 0}, {3, 2, 1}}, 3},
                {4, {}, {{0, 4, 0}}, 4},
                {3, {SKIP, SKIP, SKIP}, {}, 0},
                {3, {GO, GO, SKIP}, {{0, 2, 0}}, 2},
                {4, {SKIP, GO, SKIP, GO}, {{1, 1, 0}, {3, 1, 1}}, 2},
                {0, {}, {}, 0},
            };
            for (const ChunkCase& c : cases)
            {
                const ParameterSets sets = Sets(c.m_size, c.m_operations);
                // Stops here on a wrong number of runs, because the loop below indexes both lists
                // by the same counter.
                ASSERT_EQ(c.m_chunks.size(), sets.GetChunks().size()) << c.m_size;
                for (std::size_t i = 0; i < c.m_chunks.size(); ++i)
                {
                    EXPECT_EQ(c.m_chunks[i].StartOffset, sets.GetChunks()[i].StartOffset);
                    EXPECT_EQ(c.m_chunks[i].Count, sets.GetChunks()[i].Count);
                    EXPECT_EQ(c.m_chunks[i].DSIIOffset, sets.GetChunks()[i].DSIIOffset);
                }
                EXPECT_EQ(c.m_numSets, sets.GetNumParameterSets());
                // The total keeps the ignored rows, unlike the number of sets checked just before.
                EXPECT_EQ(c.m_size, sets.GetTotalNumParameterSets());
            }
            // The descriptor still holds the array size 0 of the last case, yet one set is
            // expected: with false the count does not come from the descriptor.
            const ParameterSets none(*m_apd, false);
            EXPECT_EQ(1u, none.GetTotalNumParameterSets());
            EXPECT_EQ(1u, none.GetNumParameterSets()) << "a statement without parameters runs once";
        }

        TEST_F(ParameterSetsTest, DataStoreSetNumbersMapToApplicationRows)
        {
            const ParameterSets sets = Sets(5, {GO, SKIP, SKIP, GO, GO});
            // Set 2 is the first of the second run, which starts at row offset 3, so it is
            // application row 4. Both numbers count from 1.
            EXPECT_EQ(4u, sets.MapDSIIParameterSetToApplicationParameterSetStrict(2));
            EXPECT_EQ(5, sets.MapDSIIParameterSetToApplicationParameterSet(3));
            EXPECT_EQ(1, sets.MapDSIIParameterSetToApplicationParameterSet(1));
            // 0 and the unknown row number name no set and come back unchanged.
            EXPECT_EQ(0, sets.MapDSIIParameterSetToApplicationParameterSet(0));
            EXPECT_EQ(SQL_ROW_NUMBER_UNKNOWN,
                      sets.MapDSIIParameterSetToApplicationParameterSet(SQL_ROW_NUMBER_UNKNOWN));
            // There are only 3 sets, so set 4 has no row and the answer is unknown, not a guess
            // past the end.
            EXPECT_EQ(SQL_ROW_NUMBER_UNKNOWN, sets.MapDSIIParameterSetToApplicationParameterSet(4));
            // In this direction the row counts from 0 but the resulting set from 1: offset 4 is
            // the second row of the run at offset 3, which follows 1 earlier set, so it is set 3.
            EXPECT_EQ(3u, sets.MapApplicationParameterSetToDSIIParameterSet(4));
            EXPECT_EQ(1u, sets.MapApplicationParameterSetToDSIIParameterSet(0));

            // Made with false, the iterator yields application rows counted from 1 and steps over
            // the ignored rows 2 and 3.
            ParameterSets::Iterator iterator(sets, false);
            std::vector<std::size_t> rows;
            std::size_t row = 0;
            while (iterator.GetNextParameterSet(row))
            {
                rows.push_back(row);
            }
            EXPECT_EQ((std::vector<std::size_t>{1, 4, 5}), rows);
        }

        TEST_F(ParameterSetsTest, DiagnosticsOfADataStoreSetNameTheApplicationRow)
        {
            ParameterSets sets = Sets(5, {GO, SKIP, SKIP, GO, GO});
            DiagManager& diags = m_apd->GetDiagManager();
            // Has to be registered before the error is posted, so that row 3 of the record, a
            // data-store set number, can be turned into application row 5.
            diags.RegisterParameterSetMapper(&sets);
            diags.PostError(
                Support::ErrorException(Support::DIAG_GENERAL_ERROR, 1, Support::drovo_wstring(u"GenErr"), 3, 1));
            // The mapper is a local object while the diagnostics belong to the descriptor, so the
            // pointer is withdrawn before the test ends.
            diags.UnregisterParameterSetMapper(&sets);
            SQLLEN row = 0;
            ASSERT_EQ(SQL_SUCCESS, diags.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
            EXPECT_EQ(5, row);
        }

        struct TransitionCase
        {
            // Reports for one and the same set, in the order they arrive.
            std::vector<ParameterSetStatus> m_reports;
            SQLUSMALLINT m_entry;
            bool m_anySucceeded;
            bool m_anyFailed;
        };

        TEST_F(ParameterSetsTest, AStatusNeverLiftsAnErrorNorLowersAWarning)
        {
            using DSI::PARAM_SET_DIAG_UNAVAILABLE;
            using DSI::PARAM_SET_ERROR;
            using DSI::PARAM_SET_SUCCESS;
            using DSI::PARAM_SET_SUCCESS_WITH_INFO;
            using DSI::PARAM_SET_UNUSED;
            // An error stays, even against a later unused. Success with information holds against
            // a plain success. Diagnostics unavailable replaces a success and gives way to one,
            // and counts as succeeded. Unused or an error after a success takes that success back,
            // so AnySucceeded has to follow the current statuses and cannot simply stay true once
            // set.
            const TransitionCase cases[] = {
                {{PARAM_SET_SUCCESS}, SQL_PARAM_SUCCESS, true, false},
                {{PARAM_SET_SUCCESS_WITH_INFO, PARAM_SET_SUCCESS}, SQL_PARAM_SUCCESS_WITH_INFO, true, false},
                {{PARAM_SET_ERROR, PARAM_SET_SUCCESS}, SQL_PARAM_ERROR, false, true},
                {{PARAM_SET_ERROR, PARAM_SET_UNUSED}, SQL_PARAM_ERROR, false, true},
                {{PARAM_SET_SUCCESS, PARAM_SET_DIAG_UNAVAILABLE}, SQL_PARAM_DIAG_UNAVAILABLE, true, false},
                {{PARAM_SET_DIAG_UNAVAILABLE, PARAM_SET_SUCCESS}, SQL_PARAM_SUCCESS, true, false},
                {{PARAM_SET_SUCCESS, PARAM_SET_UNUSED}, SQL_PARAM_UNUSED, false, false},
                {{PARAM_SET_SUCCESS, PARAM_SET_ERROR}, SQL_PARAM_ERROR, false, true},
            };
            for (const TransitionCase& c : cases)
            {
                const ParameterSets sets = Sets(1);
                auto statuses = StatusSet(sets);
                // Building the status set has already replaced the 99 with unused, before any
                // report.
                EXPECT_EQ(SQL_PARAM_UNUSED, m_statuses[0]);
                for (const ParameterSetStatus report : c.m_reports)
                {
                    statuses->SetStatus(1, report);
                }
                EXPECT_EQ(c.m_entry, m_statuses[0]);
                EXPECT_EQ(c.m_anySucceeded, statuses->AnySucceeded());
                EXPECT_EQ(c.m_anyFailed, statuses->AnyFailed());
            }
        }

        // One step of an execution: a warning posted for a data-store set, or a status the data
        // store reports for it.
        struct SetEvent
        {
            // Signed because a warning may carry one of the special row numbers, which are
            // negative.
            std::int64_t m_set;
            // Empty for a posted warning, otherwise the status reported.
            std::optional<ParameterSetStatus> m_status;
        };

        SetEvent Warning(std::int64_t in_set)
        {
            return {in_set, std::nullopt};
        }

        SetEvent Status(std::int64_t in_set, ParameterSetStatus in_status)
        {
            return {in_set, in_status};
        }

        struct WarnedSetCase
        {
            const char* m_name;
            // One entry per application row; its size is also the number of rows of the case.
            std::vector<SQLUSMALLINT> m_operations;
            std::vector<SetEvent> m_events;
            // The array as the application sees it, by row, while the events above are numbered by
            // data-store set.
            std::vector<SQLUSMALLINT> m_array;
            std::size_t m_processed;
            bool m_anySucceeded;
            bool m_anyFailed;
        };

        TEST_F(ParameterSetsTest, ASetThatRanWithAWarningSucceedsWithInformation)
        {
            using DSI::PARAM_SET_DIAG_UNAVAILABLE;
            using DSI::PARAM_SET_ERROR;
            using DSI::PARAM_SET_SUCCESS;
            using DSI::PARAM_SET_UNUSED;
            constexpr SQLUSMALLINT OK = SQL_PARAM_SUCCESS;
            constexpr SQLUSMALLINT INFO = SQL_PARAM_SUCCESS_WITH_INFO;
            constexpr SQLUSMALLINT FAILED = SQL_PARAM_ERROR;
            constexpr SQLUSMALLINT UNUSED = SQL_PARAM_UNUSED;
            // With row 2 ignored, the warning of set 2 belongs to row 3, so the third entry
            // carries the information. A warning may come before or after the success it
            // qualifies, so it has to be remembered as well as applied. Unused drops set 3 again
            // and the processed count falls back to 1. In the last case only 2 sets exist, so a
            // warning for set 3 marks nothing, although the application has 3 rows.
            const WarnedSetCase cases[] = {
                {"warning before the success",
                 {GO, GO, GO},
                 {Warning(1), Status(1, PARAM_SET_SUCCESS), Status(2, PARAM_SET_SUCCESS), Status(3, PARAM_SET_ERROR)},
                 {INFO, OK, FAILED},
                 3, true, true},
                {"warning after the success",
                 {GO, GO, GO},
                 {Status(1, PARAM_SET_SUCCESS), Status(2, PARAM_SET_SUCCESS), Status(3, PARAM_SET_SUCCESS),
                  Warning(2)},
                 {OK, INFO, OK},
                 3, true, false},
                {"numbered by data-store set across an ignored row",
                 {GO, SKIP, GO, GO},
                 {Warning(2), Status(1, PARAM_SET_SUCCESS), Status(2, PARAM_SET_SUCCESS), Status(3, PARAM_SET_ERROR)},
                 {OK, UNUSED, INFO, FAILED},
                 4, true, true},
                {"an error is never lifted by a warning",
                 {GO, GO, GO},
                 {Warning(1), Status(1, PARAM_SET_ERROR), Status(1, PARAM_SET_SUCCESS), Warning(1)},
                 {FAILED, UNUSED, UNUSED},
                 1, false, true},
                {"a warned set the data store leaves unused stays unused",
                 {GO, GO, GO},
                 {Warning(3), Status(1, PARAM_SET_SUCCESS), Status(3, PARAM_SET_SUCCESS), Status(3, PARAM_SET_UNUSED)},
                 {OK, UNUSED, UNUSED},
                 1, true, false},
                {"diagnostics unavailable overrides the warning",
                 {GO, GO, GO},
                 {Status(1, PARAM_SET_DIAG_UNAVAILABLE), Warning(1), Status(2, PARAM_SET_SUCCESS), Warning(2),
                  Status(2, PARAM_SET_DIAG_UNAVAILABLE)},
                 {SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_DIAG_UNAVAILABLE, UNUSED},
                 2, true, false},
                {"rows outside the sets are no set's",
                 {GO, SKIP, GO},
                 {Warning(0), Warning(SQL_NO_ROW_NUMBER), Warning(SQL_ROW_NUMBER_UNKNOWN), Warning(3),
                  Status(1, PARAM_SET_SUCCESS), Status(2, PARAM_SET_SUCCESS)},
                 {OK, UNUSED, OK},
                 3, true, false},
            };
            for (const WarnedSetCase& c : cases)
            {
                const ParameterSets sets = Sets(c.m_operations.size(), c.m_operations);
                auto statuses = StatusSet(sets);
                for (const SetEvent& event : c.m_events)
                {
                    if (event.m_status)
                    {
                        // Only status events get here, and the table numbers those from 1, so the
                        // cast to unsigned loses nothing.
                        statuses->SetStatus(static_cast<std::uint64_t>(event.m_set), *event.m_status);
                    }
                    else
                    {
                        statuses->OnWarningPosted(event.m_set);
                    }
                }
                EXPECT_EQ(c.m_array, m_statuses) << c.m_name;
                // Counted in application rows, not sets: with row 2 ignored, an error in set 3
                // gives 4.
                EXPECT_EQ(c.m_processed, statuses->GetNumProcessedSets()) << c.m_name;
                EXPECT_EQ(c.m_anySucceeded, statuses->AnySucceeded()) << c.m_name;
                EXPECT_EQ(c.m_anyFailed, statuses->AnyFailed()) << c.m_name;
            }
        }

        // Registered as the diagnostics' row mapper, the status set numbers records by application
        // row and hears of warnings only: an error record of a set that then succeeds leaves it
        // a plain success.
        TEST_F(ParameterSetsTest, WarningsPostedDuringTheExecutionMarkTheirSet)
        {
            const ParameterSets sets = Sets(4, {GO, SKIP, GO, GO});
            auto statuses = StatusSet(sets);
            DiagManager& diags = m_apd->GetDiagManager();
            diags.RegisterParameterSetMapper(statuses.get());
            // Posted for data-store set 2, which is application row 3 because row 2 is ignored. No
            // status has been reported yet.
            diags.PostPreformattedWarning(Support::DIAG_FRACTIONAL_TRUNC, 0, Support::drovo_wstring(u"dropped"), 2, 1);
            diags.PostError(Support::DIAG_GENERAL_ERROR, 1, Support::drovo_wstring(u"GenErr"), 1, 2);
            diags.UnregisterParameterSetMapper(statuses.get());
            // The data store reports plain success for all three sets, so any difference between
            // them in the array can only come from what was posted before.
            for (std::uint64_t set = 1; set <= 3; ++set)
            {
                statuses->SetStatus(set, DSI::PARAM_SET_SUCCESS);
            }
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS_WITH_INFO,
                                                 SQL_PARAM_SUCCESS}),
                      m_statuses);
            SQLLEN rows[2] = {};
            // Record 1 is the error although it was posted after the warning: the records do not
            // come back in the order of posting.
            ASSERT_EQ(SQL_SUCCESS, diags.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &rows[0], 0, nullptr));
            ASSERT_EQ(SQL_SUCCESS, diags.SQLGetDiagFieldW(2, SQL_DIAG_ROW_NUMBER, &rows[1], 0, nullptr));
            EXPECT_EQ(1, rows[0]) << "the error of set 1";
            EXPECT_EQ(3, rows[1]) << "the warning of data-store set 2";

            // A warning once the execution is over is no set's.
            diags.PostPreformattedWarning(Support::DIAG_FRACTIONAL_TRUNC, 0, Support::drovo_wstring(u"dropped"), 1, 1);
            // The status set is no longer registered, so the late warning for set 1 does not turn
            // this entry into success with information.
            EXPECT_EQ(SQL_PARAM_SUCCESS, m_statuses[0]);
        }

        TEST_F(ParameterSetsTest, UnknownStatusesAreCallbackErrors)
        {
            const ParameterSets sets = Sets(1);
            auto statuses = StatusSet(sets);
            // 9 is not a status the set knows. The call must throw before it writes, which is why
            // the entry is still unused on the next line.
            EXPECT_THROW(statuses->SetStatus(1, static_cast<ParameterSetStatus>(9)), DSI::CallbackException);
            EXPECT_EQ(SQL_PARAM_UNUSED, m_statuses[0]);
            // Written straight into the application's array: GetStatus reads its answer from
            // there, so a foreign value is met on reading and is refused as well.
            m_statuses[0] = 42;
            EXPECT_THROW(statuses->GetStatus(1), DSI::CallbackException);
        }

        struct ProcessedCase
        {
            SQLULEN m_size;
            std::vector<SQLUSMALLINT> m_operations;
            // Entry i is reported for data-store set i + 1; sets beyond the end of the list get no
            // report.
            std::vector<ParameterSetStatus> m_statusBySet;
            std::vector<SQLUSMALLINT> m_array;
            std::size_t m_processed;
        };

        TEST_F(ParameterSetsTest, TheProcessedCountEndsAtTheLastSetTouched)
        {
            using DSI::PARAM_SET_ERROR;
            using DSI::PARAM_SET_SUCCESS;
            // The count runs to the row of the last reported set: 2 of 4 rows when only sets 1 and
            // 2 report. A trailing ignored row is added once the last set has succeeded, giving 3,
            // but not when that set failed, giving 2. When every row is ignored all 3 count as
            // processed without any report.
            const ProcessedCase cases[] = {
                {5,
                 {GO, SKIP, SKIP, GO, GO},
                 {PARAM_SET_SUCCESS, PARAM_SET_SUCCESS, PARAM_SET_SUCCESS},
                 {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS},
                 5},
                {3,
                 {GO, GO, SKIP},
                 {PARAM_SET_SUCCESS, PARAM_SET_SUCCESS},
                 {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED},
                 3},
                {3,
                 {GO, GO, SKIP},
                 {PARAM_SET_SUCCESS, PARAM_SET_ERROR},
                 {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED},
                 2},
                {4,
                 {},
                 {PARAM_SET_SUCCESS, PARAM_SET_SUCCESS},
                 {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED},
                 2},
                {3, {SKIP, SKIP, SKIP}, {}, {SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}, 3},
            };
            for (const ProcessedCase& c : cases)
            {
                const ParameterSets sets = Sets(c.m_size, c.m_operations);
                auto statuses = StatusSet(sets);
                // True only for the case in which every row is ignored.
                EXPECT_EQ(c.m_statusBySet.empty() && (0 == sets.GetNumParameterSets()), statuses->HasNoParameterSets());
                for (std::size_t i = 0; i < c.m_statusBySet.size(); ++i)
                {
                    statuses->SetStatus(i + 1, c.m_statusBySet[i]);
                }
                EXPECT_EQ(c.m_array, m_statuses);
                EXPECT_EQ(c.m_processed, statuses->GetNumProcessedSets());
            }
        }

        TEST_F(ParameterSetsTest, WithoutAnArrayStatusesAreKeptInsideUntilTheApplicationGivesOne)
        {
            const ParameterSets sets = Sets(2);
            auto statuses = StatusSet(sets, false);
            statuses->SetStatus(1, DSI::PARAM_SET_SUCCESS);
            EXPECT_EQ(DSI::PARAM_SET_SUCCESS, statuses->GetStatus(1));
            // Nothing may be written through a pointer the descriptor does not hold, so the array
            // still shows its filler while the status itself can be read back.
            EXPECT_EQ((std::vector<SQLUSMALLINT>{99, 99}), m_statuses);

            // The header must hold the new pointer before UpdateStatusArray is called, since the
            // descriptor is all that call is given.
            m_ipd->GetHeader().m_arrayStatusPtr = m_statuses.data();
            statuses->UpdateStatusArray(*m_ipd);
            // Reported after the switch, so this status goes to the new array, next to the one
            // carried over for set 1.
            statuses->SetStatus(2, DSI::PARAM_SET_ERROR);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR}), m_statuses)
                << "the new array starts with the statuses so far";
            EXPECT_TRUE(statuses->AnySucceeded());
            EXPECT_TRUE(statuses->AnyFailed());
        }

        TEST_F(ParameterSetsTest, ParametersSplitIntoAnInputAndAnOutputSet)
        {
            // Setting the type gives each parameter its record. No direction is set here, and
            // parameters 1 and 3 are later expected among the inputs, so input is the default.
            for (const SQLSMALLINT p : {1, 2, 3})
            {
                SQLSMALLINT type = SQL_INTEGER;
                ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(p, SQL_DESC_CONCISE_TYPE, AsPointer(type), 0));
            }
            ASSERT_EQ(SQL_SUCCESS, m_ipd->SQLSetDescFieldW(2, SQL_DESC_PARAMETER_TYPE, AsPointer(SQL_PARAM_OUTPUT), 0));
            InputParameterSet input(*m_ipd, 3);
            OutputParameterSet output(*m_ipd, 3);
            // Starts with a stale entry on purpose: GetParameters must replace what the vector
            // holds. Appending would give 3 entries here, and more when the vector is used again
            // for the outputs.
            std::vector<DSI::IParamSource*> sources{nullptr};
            input.GetParameters(sources);
            ASSERT_EQ(2u, sources.size());
            EXPECT_EQ(1, sources[0]->GetParameterNumber());
            EXPECT_EQ(3, sources[1]->GetParameterNumber());
            output.GetParameters(sources);
            ASSERT_EQ(1u, sources.size());
            EXPECT_EQ(2, sources[0]->GetParameterNumber());
            // The count is that of the statement's parameters, not of the members of the set,
            // which are 2 and 1.
            EXPECT_EQ(3, input.GetParameterCount());
            EXPECT_EQ(3, output.GetParameterCount());

            try
            {
                // The records are looked up while the set is being built, so a missing one is
                // reported by the constructor and not later, when the parameters are fetched.
                InputParameterSet missing(*m_ipd, 4);
                ADD_FAILURE() << "parameter 4 has no record";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(u"DescRecNotFound", in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
            }
        }
    }
}
