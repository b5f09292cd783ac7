/*
 * Checks the state a query keeps while it runs: what the constructor takes from the connection
 * settings, and how the job records behave when a statement is run again. The tests stand in for a
 * run by filling the fields by hand, then call the context's methods and read the fields back.
 * `current` ties the records together: it starts at `main`, MakeChildCurrent points it at a child,
 * and ClearJob returns it to `main`. Results borrow column lists by raw pointer, so several checks
 * compare addresses, not contents.
 */
#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        TEST(KQueryContextTest, TakesTheTextAndCopiesTheSettingsItSends)
        {
            // Declared before the context because the context keeps this object's address as well
            // as copies of single values, so the settings must outlive it.
            KConnectionSettings settings(true);
            settings.m_defaultDataset = "ds";
            // Dialect 0 is the one that turns into `useLegacySql` being true below.
            settings.m_sqlDialect = 0;
            settings.m_useQueryCache = false;
            settings.m_timeoutMs = 10000;
            settings.m_rowsFetchedPerBlock = 500;
            settings.m_largeResultsTempTableExpirationTime = 60000;

            KQueryContext context("SELECT 1", &settings);

            EXPECT_EQ("SELECT 1", context.query);
            // `current` points at a member of the context itself, so it is good only while this
            // context exists at this address.
            EXPECT_EQ(&context.main, context.current);
            EXPECT_EQ(&settings, context.settings);
            EXPECT_EQ("ds", context.defaultDataset);
            EXPECT_TRUE(context.useLegacySql);
            EXPECT_FALSE(context.useQueryCache);
            EXPECT_EQ(10000, context.timeoutMs);
            EXPECT_EQ(500, context.rowsPerBlock);
            EXPECT_EQ(60000, context.tempTableExpiration);
            EXPECT_FALSE(context.preparePhase);
            EXPECT_FALSE(context.cancelled.load());
            EXPECT_EQ(0u, context.numParams);
            // A count of -1 means no row count is known, which keeps it apart from a job that
            // really has 0 rows.
            EXPECT_EQ(-1, context.main.rowCount);
            EXPECT_EQ(0u, context.main.columns->GetColumnCount());
            EXPECT_FALSE(context.childCursor.has_value());
        }

        TEST(KQueryContextTest, SettingsBeyondThe32BitRangeAreClampedNotWrapped)
        {
            KConnectionSettings settings(true);
            // Wrapped into a signed 32-bit field, 0xFFFFFFFF would become -1 and 0x80000000 the
            // lowest negative number. Both must stop at 0x7FFFFFFF, which is 2147483647.
            settings.m_timeoutMs = 0xFFFFFFFFu;
            settings.m_rowsFetchedPerBlock = 0x80000000u;

            const KQueryContext context("q", &settings);

            EXPECT_EQ(0x7FFFFFFF, context.timeoutMs);
            EXPECT_EQ(0x7FFFFFFF, context.rowsPerBlock);
        }

        TEST(KQueryContextTest, ClearingTheJobForgetsEveryJobResultButKeepsTheClassification)
        {
            KConnectionSettings settings(true);
            KQueryContext context("INSERT INTO t VALUES (1)", &settings);
            // These two flags describe the statement text, which a new run does not change, so
            // they must survive ClearJob. The fields set after them belong to one job and must go.
            context.main.isDML = true;
            context.main.isRowCount = true;
            context.main.jobId = "job_1";
            context.main.location = "EU";
            context.main.rowCount = 7;
            context.main.hasChildJobs = true;
            context.main.fetchWithHighThroughput = true;
            context.main.destinationTable = MetadataEngine::V1::KTableIdentifier("p", "d", "t");
            context.main.children.resize(2);
            // Leaves `current` pointing into `children`. ClearJob empties that list, so it has to
            // move `current` back to `main` or the pointer would dangle.
            context.MakeChildCurrent(1);
            context.firstPageJson = "{}";

            context.ClearJob();

            EXPECT_EQ(&context.main, context.current);
            EXPECT_FALSE(context.childCursor.has_value());
            EXPECT_TRUE(context.main.jobId.empty());
            EXPECT_TRUE(context.main.location.empty());
            EXPECT_EQ(-1, context.main.rowCount);
            EXPECT_FALSE(context.main.hasChildJobs);
            EXPECT_FALSE(context.main.fetchWithHighThroughput);
            EXPECT_TRUE(context.main.destinationTable.GetTableId().empty());
            EXPECT_TRUE(context.main.children.empty());
            EXPECT_TRUE(context.firstPageJson.empty());
            EXPECT_TRUE(context.main.isDML);
            EXPECT_TRUE(context.main.isRowCount);
        }

        TEST(KQueryContextTest, ChildRecordsKeepTheirColumnListsWhenTheListGrows)
        {
            KConnectionSettings settings(true);
            KQueryContext context("q", &settings);
            context.main.children.resize(1);
            // Taken as a result would hold it: a bare pointer that does not keep the list alive.
            DSI::DSIResultSetColumns* borrowed = context.main.children[0].columns.get();

            // Growing from 1 to 64 records can move the records to new storage. The borrowed
            // pointer stays good because a record holds its column list through a pointer, not
            // inside itself.
            context.main.children.resize(64);
            context.MakeChildCurrent(0);

            EXPECT_EQ(borrowed, context.current->columns.get());
            EXPECT_EQ(0u, context.childCursor.value());
            // With 64 children the valid indexes are 0 to 63, so 64 is the first one to be
            // refused.
            EXPECT_THROW(context.MakeChildCurrent(64), std::out_of_range);
        }

        // Before the next parameter set's job, the finished job's columns and children move aside
        // for the results that borrow them, and the job serial tells its first page was replaced.
        TEST(KQueryContextTest, AFinishedJobKeepsItsColumnsAndChildrenForItsResults)
        {
            KConnectionSettings settings(true);
            KQueryContext context("q", &settings);
            context.main.isDML = true;
            context.main.children.resize(2);
            const DSI::DSIResultSetColumns* columns = context.main.columns.get();
            const DSI::DSIResultSetColumns* childColumns = context.main.children[1].columns.get();
            const std::uint64_t serial = context.jobSerial;

            // Has to come before ClearJob, which empties the children and resets the record that
            // the results still borrow from.
            context.KeepJobForResults();
            context.ClearJob();

            ASSERT_EQ(1u, context.earlierJobs.size());
            // Equal addresses show that the list was handed over and not copied; a copy would
            // leave the results with a pointer to a destroyed list.
            EXPECT_EQ(columns, context.earlierJobs[0].columns.get());
            ASSERT_EQ(2u, context.earlierJobs[0].children.size());
            EXPECT_EQ(childColumns, context.earlierJobs[0].children[1].columns.get());
            ASSERT_NE(nullptr, context.main.columns);
            // The old list is still alive in `earlierJobs`, so a different address proves that
            // `main` received a list of its own.
            EXPECT_NE(columns, context.main.columns.get());
            EXPECT_TRUE(context.main.children.empty());
            EXPECT_TRUE(context.main.isDML);
            EXPECT_NE(serial, context.jobSerial);
        }

        TEST(KQueryContextTest, LargeResultsNeedTheFlagAndADataset)
        {
            struct Case
            {
                bool allow;
                const char* dataset;
                bool expected;
            };
            // The third row shows that naming a dataset is not enough by itself: "ds" without the
            // flag still gives false.
            for (const Case& c : {Case{false, "", false}, Case{true, "", false}, Case{false, "ds", false},
                                  Case{true, "ds", true}})
            {
                KConnectionSettings settings(true);
                settings.m_allowLargeResults = c.allow;
                settings.m_largeResultsDatasetId = c.dataset;
                EXPECT_EQ(c.expected, UsesLargeResults(settings)) << c.allow << " '" << c.dataset << "'";
            }
        }
    }
}
