/*
 * Tests the result sets and the list that holds them, without contacting a service. Columns are
 * added to the query context first, because a result set builds its column descriptions from them
 * when it is constructed. A scripted result set then hands out scripted fetchers, and both write
 * to counters that show when a fetcher was made, stopped or interrupted. The remaining cases cover
 * the results that need no fetcher here and the order in which a list of results is walked.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResults.h"

#include "DSI/Results/DSIColumn.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Driver/Utils/KColumnHelper.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        // Serves in_rows rows and records what the result set asked of it.
        class ScriptedFetcher : public IKQueryResultsFetcher
        {
        public:
            ScriptedFetcher(int in_rows, int* io_stops) : m_rows(in_rows), m_stops(io_stops) {}
            // Whoever owns the fetcher must call StopFetching before destroying it; a count still
            // at zero fails the test.
            ~ScriptedFetcher() override { EXPECT_GT(*m_stops, 0) << "destroyed while running"; }
            // With two rows the comparisons are 0 < 2, 1 < 2 and 2 < 2, so the third call is the
            // first to return false.
            bool MoveToNextRow() override { return m_served++ < m_rows; }
            bool RetrieveDataFromCell(std::uint16_t, Support::SqlData*, std::uint64_t, std::int64_t) override
            {
                return false;
            }
            void StopFetching() override { ++*m_stops; }
            void Interrupt() override { ++*m_interrupts; }

            static inline int s_noInterrupts = 0;
            // Points at a shared dummy until a counter is assigned, so Interrupt can always write
            // through it.
            int* m_interrupts = &s_noInterrupts;

        private:
            int m_rows;
            int m_served = 0;
            int* m_stops;
        };

        // Replaces only the making of the fetcher, so moving, closing and cancelling run through
        // the code of KResultSet. The counters sit here and not in the fetcher, so they add up
        // over every fetcher that this result set makes.
        class ScriptedResultSet : public KResultSet
        {
        public:
            ScriptedResultSet(const KConnectionSettings* in_settings, KQueryContext* in_context, int in_rows)
                : KResultSet(nullptr, Support::SharedRef<CorvalynApi::V3::KClientManager>(), in_settings, in_context),
                  m_rows(in_rows)
            {
            }
            int m_made = 0;
            int m_stops = 0;
            int m_interrupts = 0;

        protected:
            std::unique_ptr<IKQueryResultsFetcher> MakeRestFetcher() override
            {
                ++m_made;
                auto fetcher = std::make_unique<ScriptedFetcher>(m_rows, &m_stops);
                // Set before the fetcher is handed over, since a cancel that is already pending
                // interrupts it during InitializeFetcher and has to be counted here.
                fetcher->m_interrupts = &m_interrupts;
                return fetcher;
            }

        private:
            int m_rows;
        };

        class KResultSetsTest : public ::testing::Test
        {
        protected:
            KResultSetsTest() : m_settings(true), m_context("SELECT 1", &m_settings) {}

            // A column of the service type in_type (as the column helper names it) on the main record.
            void AddColumn(const char* in_name, const char* in_type, std::int16_t in_sqlType, bool in_nested)
            {
                // The SQL type and the service type name are given separately: the first ends up
                // in sqlType of the column description, the second decides its dataType.
                Support::AutoPtr<Support::SqlTypeMetadata> type = m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType);
                type->SetSqlTypeName(Support::drovo_wstring(in_type));
                type->SetTypeName(Support::drovo_wstring(in_type));
                Support::AutoPtr<DSI::DSIColumnMetadata> metadata(new MetadataEngine::V1::KColumnMetadata());
                metadata->m_name = Support::drovo_wstring(in_name);
                // The cast holds because the object was created as a KColumnMetadata just above.
                // One argument sets both flags, so a nested column here is also a repeated one.
                static_cast<MetadataEngine::V1::KColumnMetadata&>(*metadata).m_isNested = in_nested;
                static_cast<MetadataEngine::V1::KColumnMetadata&>(*metadata).m_isRepeated = in_nested;
                Support::AutoPtr<DSI::IColumn> column(new DSI::DSIResultSetColumn(type, metadata));
                m_context.main.columns->AddColumn(column);
            }

            // Declared before m_context, which receives its address, so it is constructed earlier
            // and destroyed later. The same order links m_utilities and m_metadataFactory.
            KConnectionSettings m_settings;
            KQueryContext m_context;
            Support::SqlDataTypeUtilities m_utilities;
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
        };

        TEST_F(KResultSetsTest, AResultSetDescribesItsColumnsAndFetchesThroughOneFetcherMadeAtTheFirstRow)
        {
            AddColumn("id", "INT64", SQL_BIGINT, false);
            AddColumn("tags", "ARRAY", SQL_VARCHAR, true);
            {
                ScriptedResultSet result(&m_settings, &m_context, 2);

                ASSERT_EQ(2u, result.GetColumnInfos().size());
                EXPECT_EQ("id", result.GetColumnInfos()[0].name);
                EXPECT_EQ(CV_INT64, result.GetColumnInfos()[0].dataType.GetValue());
                EXPECT_EQ(SQL_BIGINT, result.GetColumnInfos()[0].sqlType);
                EXPECT_FALSE(result.GetColumnInfos()[0].isComplex);
                EXPECT_TRUE(result.GetColumnInfos()[1].isComplex);
                EXPECT_TRUE(result.GetColumnInfos()[1].isRepeated);
                EXPECT_FALSE(result.HasRowCount());
                // Describing the columns must not start a fetch; the fetcher appears with the
                // first Move, and the two further calls reuse it.
                EXPECT_EQ(0, result.m_made);

                EXPECT_TRUE(result.Move(DSI::DSI_DIR_NEXT, 0));
                EXPECT_TRUE(result.Move(DSI::DSI_DIR_NEXT, 0));
                EXPECT_FALSE(result.Move(DSI::DSI_DIR_NEXT, 0));
                EXPECT_EQ(1, result.m_made);
                result.CloseCursor();
                EXPECT_EQ(1, result.m_stops);
            }
            // Added after the first result set is gone. The type name is looked up during
            // construction, so an unknown one throws there and not at the first row.
            AddColumn("bad", "NO_SUCH_TYPE", SQL_VARCHAR, false);
            EXPECT_THROW(ScriptedResultSet(&m_settings, &m_context, 0), std::out_of_range);
        }

        TEST_F(KResultSetsTest, ACancelOfTheContextReachesTheFetcherWhileItLivesAndNeverAfter)
        {
            AddColumn("id", "INT64", SQL_BIGINT, false);
            ScriptedResultSet result(&m_settings, &m_context, 3);
            // Runs the hooks by hand, as a cancel would, without setting the cancelled flag. That
            // keeps the two ways in which a cancel reaches a fetcher apart.
            m_context.cancelHooks.RunAll();
            EXPECT_EQ(0, result.m_interrupts) << "no fetcher yet";

            ASSERT_TRUE(result.Move(DSI::DSI_DIR_NEXT, 0));
            m_context.cancelHooks.RunAll();
            EXPECT_EQ(1, result.m_interrupts);

            // A replaced fetcher is stopped and no longer reached (ASan would see a hook that
            // outlived it).
            result.InitializeFetcher();
            EXPECT_EQ(2, result.m_made);
            EXPECT_EQ(1, result.m_stops);
            m_context.cancelHooks.RunAll();
            // The count goes from 1 to 2; a hook left over from the replaced fetcher would have
            // added another.
            EXPECT_EQ(2, result.m_interrupts) << "only the current fetcher is reached";

            // A cancel that came while the fetcher was being made reaches it at once.
            m_context.cancelled.store(true);
            result.InitializeFetcher();
            EXPECT_EQ(3, result.m_interrupts);
            m_context.cancelled.store(false);
        }

        TEST_F(KResultSetsTest, TheSchemaOnlyResultHasOneRowWithTheSchemaText)
        {
            AddColumn("SCHEMA", "STRING", SQL_VARCHAR, false);
            const std::string schema = R"({"fields":[{"name":"n","type":"INTEGER"}]})";
            KSchemaOnlyResultSet result(nullptr, m_context.main.columns.get(), schema);
            Support::AutoPtr<Support::SqlTypeMetadata> type = m_metadataFactory.CreateNewSqlTypeMetadata(SQL_VARCHAR);
            Support::SqlDataFactory dataFactory;
            Support::AutoPtr<Support::SqlData> holder = dataFactory.CreateNewSqlData(type.Get());

            ASSERT_TRUE(result.Move(DSI::DSI_DIR_NEXT, 0));
            // The schema is 42 bytes long, well below the 1024 passed here, and one call delivers
            // all of it. It returns false although the retrieval succeeded, so the result must not
            // be read as a success flag.
            EXPECT_FALSE(result.RetrieveData(0, holder.Get(), std::uint64_t{0}, std::int64_t{1024}));
            // The string is built from the reported length, so no terminator in the buffer is
            // needed and a wrong length shows up as a difference.
            EXPECT_EQ(schema, std::string(static_cast<const char*>(holder->GetBuffer()), holder->GetLength()));
            EXPECT_FALSE(result.Move(DSI::DSI_DIR_NEXT, 0));
            EXPECT_EQ(m_context.main.columns.get(), result.GetSelectColumns());

            KPlaceholderResult placeholder(m_context.main.columns.get());
            EXPECT_EQ(m_context.main.columns.get(), placeholder.GetSelectColumns());
            EXPECT_FALSE(placeholder.Move(DSI::DSI_DIR_NEXT, 0));
            EXPECT_FALSE(placeholder.HasRowCount());
        }

        TEST_F(KResultSetsTest, ResultsOfAStatementWithoutChildJobsHaveNoNext)
        {
            KResults results(nullptr, &m_context, nullptr);
            results.AddResult(new KPlaceholderResult(m_context.main.columns.get()));
            // Next reports whether there is a further result. The false leaves the list as it was,
            // with its one result still counted until ResetResults empties it.
            EXPECT_FALSE(results.Next());
            EXPECT_EQ(1u, results.GetResultCount());
            results.ResetResults();
            EXPECT_EQ(0u, results.GetResultCount());
        }

        // The results of the parameter sets of an array execution follow one another.
        TEST_F(KResultSetsTest, ResultsOfParameterSetsAreWalkedInOrder)
        {
            KResults results(nullptr, &m_context, nullptr);
            // A separate column object, so the two placeholders can be told apart by the address
            // that GetSelectColumns returns.
            DSI::DSIResultSetColumns second(true);
            results.AddResult(new KPlaceholderResult(m_context.main.columns.get()));
            results.AddResult(new KPlaceholderResult(&second));
            // The first result is current without a call to Next, so two results take one
            // successful Next and then a false one.
            EXPECT_EQ(m_context.main.columns.get(), results.GetCurrentResult()->GetSelectColumns());
            ASSERT_TRUE(results.Next());
            EXPECT_EQ(&second, results.GetCurrentResult()->GetSelectColumns());
            EXPECT_FALSE(results.Next());
            // second is declared after results and is therefore destroyed before it. Emptying the
            // list here drops the placeholder that was given its address while second still
            // exists.
            results.ResetResults();
        }
    }
}
