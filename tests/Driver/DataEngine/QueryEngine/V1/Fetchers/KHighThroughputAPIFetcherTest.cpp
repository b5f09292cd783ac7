// The high-throughput fetcher over a scripted storage read client and the real response cache: a
// result of one INT64 column whose row blocks are hand-encoded (zig-zag varints). Covers the order
// of blocks, the empty result, a stream or session that fails (its error on the fetch that needed
// the rows and on every later one) and StopFetching at each stage.
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KHighThroughputAPIFetcher.h"

#include "DSI/Interfaces/IBulkProcessor.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        // Its one long field must agree with the INT64 column the fixture builds. GetAvroSchema
        // hands out a reference to this text, so it has to live longer than any stream; a
        // namespace constant does.
        const std::string SCHEMA =
            R"({"type":"record","name":"__root__","fields":[{"name":"n","type":"long","displayName":"n"}]})";

        // One step of the scripted stream: a block of small values, or a failure of the stream.
        struct Step
        {
            // Each value must lie in 0..63, because GetNextDataBlock encodes it as a single byte.
            std::vector<int> values;
            // When set, the values are ignored and the read that reaches this step throws.
            bool fails = false;
        };

        // Plays back its steps one per GetNextDataBlock call and logs the calls the tests care
        // about. The log belongs to the fixture, not to the stream, so it can still be read
        // whatever the fetcher does with the client that owns this stream.
        class ScriptedStream : public HighThroughputAPI::IKHighThroughputAPI
        {
        public:
            ScriptedStream(std::int32_t in_sessionCode, std::deque<Step> in_steps, std::vector<std::string>& io_calls)
                : m_sessionCode(in_sessionCode), m_steps(std::move(in_steps)), m_calls(io_calls)
            {
            }

            // The session opens exactly when the scripted code is HT_OK. The attempt is logged
            // either way, so a test can see that a refused session is not tried again.
            bool CreateReadSession(const std::string&, const std::string&, const std::string&,
                                   const std::string&) override
            {
                m_calls.push_back("CreateReadSession");
                return HT_OK == m_sessionCode;
            }
            // Left out of the log on purpose of counting: the expected call lists name sessions,
            // block reads, cancels and closes, and an entry here would break them.
            bool PrepareRowRequest() override { return true; }
            std::int32_t GetNextDataBlock(const char*& out_data, std::uint64_t& out_length,
                                          std::int64_t& out_rowCount) override
            {
                // Logged before the script is looked at, so the read that finds the end, or the
                // failure, counts as well.
                m_calls.push_back("GetNextDataBlock");
                if (m_steps.empty())
                {
                    return HTAPI_READDATA_NO_DATA;
                }
                // Copied before the pop, which destroys the front element. Popping before the
                // throw also means that a read after a failure would get the next step, so a
                // fetcher that wrongly reads on is noticed.
                const Step step = m_steps.front();
                m_steps.pop_front();
                if (step.fails)
                {
                    throw HighThroughputAPI::V2::KHighThroughputApiErrorException(
                        "Error: { code: UNAVAILABLE, message: cut }");
                }
                // The block is built in a member because out_data points into it. The pointer
                // holds until the next call rebuilds the block or the stream is destroyed.
                m_block.clear();
                for (const int value : step.values)
                {
                    // 5 becomes the byte 10. From 64 on the product reaches 128, whose high bit
                    // tells a varint decoder that another byte follows, so one byte would no
                    // longer be a whole value.
                    m_block += static_cast<char>(2 * value); // zig-zag varint of 0..63
                }
                out_data = m_block.data();
                out_length = m_block.size();
                out_rowCount = static_cast<std::int64_t>(step.values.size());
                return HTAPI_READDATA_SUCCESS;
            }
            void TryCancel() override { m_calls.push_back("TryCancel"); }
            void CloseReadSession() override { m_calls.push_back("CloseReadSession"); }
            const std::string& GetAvroSchema() const override { return SCHEMA; }
            const std::string& GetCertificatesPath() const override { return m_none; }
            // The same code that decides whether the session opens, so a refused session and the
            // reason read afterwards agree.
            std::int32_t GetStatusCode() const override { return m_sessionCode; }
            std::string GetStatusMessage() const override { return "no session"; }
            std::string GetStatusText() const override { return m_none; }
            const std::string& GetTarget() const override { return m_none; }
            void SetAccessToken(const std::string&) override {}
            void SetTokenRenewer(HighThroughputAPI::KTokenRenewer) override {}
            void SetTimeoutMs(std::uint32_t) override {}

        private:
            std::int32_t m_sessionCode;
            std::deque<Step> m_steps;
            std::vector<std::string>& m_calls;
            std::string m_block;
            // Backs the getters that return a reference; returning a temporary string there would
            // leave the caller with a dangling reference.
            std::string m_none;
        };

        // A rowset of the one column, collecting the values of each block it is handed.
        class CollectingRowset : public DSI::IBulkProcessor, public DSI::IBulkColumnConverter
        {
        public:
            std::size_t GetColumnCount() const override { return 1; }
            // The object is the processor and its single column at once, so the index does not
            // matter.
            DSI::IBulkColumnConverter& GetColumn(std::size_t) override { return *this; }
            std::uint16_t GetColumnIndex() const override { return 0; }
            // Appends the block's values without looking at lengths, so it suits blocks without
            // NULLs. It reports all the block's rows as converted.
            std::uint64_t ConvertBlock(const Support::BulkSourceLayout& in_block) override
            {
                const auto* values = static_cast<const std::int64_t*>(in_block.m_data);
                for (std::uint64_t row = 0; row < in_block.m_rowCount; ++row)
                {
                    // The stride is in bytes while values is indexed in 8-byte steps: with a
                    // stride of 16, row 3 is at byte 48 and so at index 6. This needs a stride
                    // that is a multiple of 8.
                    m_values.push_back(values[row * in_block.m_dataStride / sizeof(std::int64_t)]);
                }
                return in_block.m_rowCount;
            }

            // Grows over all the blocks and BulkFetch calls made with this rowset; nothing clears
            // it in between.
            std::vector<std::int64_t> m_values;
        };

        // Builds fetchers over scripted streams and reads them through one shared INT64 holder.
        // GoogleTest makes a new fixture for each test, so m_calls starts empty, but all fetchers
        // of one test write to the same log.
        class KHighThroughputAPIFetcherTest : public ::testing::Test
        {
        protected:
            KHighThroughputAPIFetcherTest()
            {
                KResultColumnInfo column;
                column.name = "n";
                column.dataType = KCVDatatype(CV_INT64);
                column.sqlType = Support::ODBC_SQL_BIGINT;
                m_columns.push_back(column);
                // The metadata comes first because the holder is created from it.
                m_metadata = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_BIGINT);
                m_holder = m_dataFactory.CreateNewSqlData(m_metadata.Get());
            }

            // The fetcher owns the client and the client owns the stream, while the stream keeps a
            // reference to m_calls. The fetcher must therefore not outlive the fixture.
            std::unique_ptr<KHighThroughputAPIFetcher> Fetcher(std::deque<Step> in_steps,
                                                               std::int32_t in_sessionCode = HT_OK)
            {
                return std::make_unique<KHighThroughputAPIFetcher>(
                    nullptr,
                    std::make_unique<KHighThroughputAPIClient>(
                        nullptr, std::make_unique<ScriptedStream>(in_sessionCode, std::move(in_steps), m_calls), "p",
                        "d", "t"),
                    m_columns);
            }

            // The values of the rows until the fetcher reports the end.
            std::vector<std::int64_t> ReadAll(KHighThroughputAPIFetcher& in_fetcher)
            {
                std::vector<std::int64_t> values;
                // A new fetcher stands before its first row, so a move comes before each value is
                // read.
                while (in_fetcher.MoveToNextRow())
                {
                    values.push_back(Value(in_fetcher));
                }
                return values;
            }

            // Needs a current row, that is, a MoveToNextRow that returned true. The holder is
            // overwritten by the next retrieval, which is why the value is returned by copy.
            std::int64_t Value(KHighThroughputAPIFetcher& in_fetcher)
            {
                EXPECT_FALSE(in_fetcher.RetrieveDataFromCell(0, m_holder.Get(), 0, -1));
                return *static_cast<const std::int64_t*>(m_holder->GetBuffer());
            }

            static std::string ErrorOf(KHighThroughputAPIFetcher& in_fetcher)
            {
                try
                {
                    in_fetcher.MoveToNextRow();
                }
                catch (const Support::ErrorException& in_error)
                {
                    return in_error.GetMessageKeyOrText().GetAsUTF8();
                }
                return "<none>";
            }

            std::vector<std::string> m_calls;
            std::vector<KResultColumnInfo> m_columns;
            Support::SqlDataTypeUtilities m_utilities;
            // Takes the address of m_utilities, which must stay declared above it because members
            // are initialised in declaration order.
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
            Support::SqlDataFactory m_dataFactory;
            Support::AutoPtr<Support::SqlTypeMetadata> m_metadata;
            Support::AutoPtr<Support::SqlData> m_holder;
        };

        TEST_F(KHighThroughputAPIFetcherTest, BlocksAreReadOneAtATimeInStreamOrderUntilTheStreamEnds)
        {
            struct Case
            {
                const char* name;
                std::deque<Step> steps;
                std::vector<std::int64_t> values;
            };
            const Case cases[] = {
                {"no stream", {}, {}},
                {"one block", {{{5, 6, 7}}}, {5, 6, 7}},
                {"three blocks", {{{1}}, {{2, 3}}, {{4}}}, {1, 2, 3, 4}},
            };
            for (const Case& c : cases)
            {
                // The cases share the fixture's log, and the count below is per fetcher.
                m_calls.clear();
                std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher(c.steps);
                EXPECT_EQ(c.values, ReadAll(*fetcher)) << c.name;
                // The end is final: no further read of the stream.
                EXPECT_FALSE(fetcher->MoveToNextRow()) << c.name;
                // One session, one read per block and one read that finds the end: three blocks
                // give 1 + 3 + 1 = 5 calls. The extra move above must not add a sixth.
                EXPECT_EQ(c.steps.size() + 2, m_calls.size()) << c.name;
            }
        }

        TEST_F(KHighThroughputAPIFetcherTest, ABlockIsReadOnlyWhenThePreviousOneIsUsedUp)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher({{{1, 2}}, {{3}}});
            ASSERT_TRUE(fetcher->MoveToNextRow());
            ASSERT_TRUE(fetcher->MoveToNextRow());
            // Both rows of the first block are used up, yet the second block has not been asked
            // for: the read waits for the move that needs it.
            EXPECT_EQ((std::vector<std::string>{"CreateReadSession", "GetNextDataBlock"}), m_calls);
            ASSERT_TRUE(fetcher->MoveToNextRow());
            EXPECT_EQ(3, Value(*fetcher));
            EXPECT_EQ(3u, m_calls.size());
        }

        TEST_F(KHighThroughputAPIFetcherTest, AFailedStreamFailsTheFetchThatNeedsTheMissingRowsAndEveryLaterOne)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher({{{1, 2}}, {{}, true}, {{3}}});
            ASSERT_TRUE(fetcher->MoveToNextRow());
            ASSERT_TRUE(fetcher->MoveToNextRow());
            EXPECT_EQ(2, Value(*fetcher));
            EXPECT_EQ("KHighThroughputApiError", ErrorOf(*fetcher));
            // Never the end of the data: the result was cut, not complete.
            EXPECT_EQ("KHighThroughputApiError", ErrorOf(*fetcher));
        }

        TEST_F(KHighThroughputAPIFetcherTest, ASessionThatCannotOpenFailsTheFirstFetchAndEveryLaterOne)
        {
            // The scripted block stays unread, because the session is refused before any read.
            std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher({{{1}}}, HT_PERMISSION_DENIED);
            EXPECT_EQ("KAuthFailStorageAPI", ErrorOf(*fetcher));
            EXPECT_EQ("KAuthFailStorageAPI", ErrorOf(*fetcher));
            // One call for two failed fetches: the second repeats the stored error without opening
            // or reading again.
            EXPECT_EQ(std::vector<std::string>{"CreateReadSession"}, m_calls);
        }

        TEST_F(KHighThroughputAPIFetcherTest, StopFetchingCancelsAnOpenSessionOnceAndLeavesTheCurrentBlockReadable)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> idle = Fetcher({{{1}}});
            idle->StopFetching();
            idle->StopFetching();
            // After a stop, a fetcher that never started reports the end instead of opening its
            // session now.
            EXPECT_FALSE(idle->MoveToNextRow());
            EXPECT_TRUE(m_calls.empty()) << "nothing opened, nothing cancelled";

            std::unique_ptr<KHighThroughputAPIFetcher> reading = Fetcher({{{1, 2}}, {{3}}});
            ASSERT_TRUE(reading->MoveToNextRow());
            reading->StopFetching();
            reading->StopFetching();
            // Row 2 was already in memory when the fetcher was stopped, so it is still served. The
            // block holding 3 was not, so the move after it returns false.
            ASSERT_TRUE(reading->MoveToNextRow());
            EXPECT_EQ(2, Value(*reading));
            EXPECT_FALSE(reading->MoveToNextRow());
            // The full list shows that the second StopFetching neither cancels nor closes again.
            EXPECT_EQ((std::vector<std::string>{"CreateReadSession", "GetNextDataBlock", "TryCancel",
                                                "CloseReadSession"}),
                      m_calls);
        }

        TEST_F(KHighThroughputAPIFetcherTest, AnInterruptCancelsTheCallsOfTheStorageReadClientAndClosesNothing)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> reading = Fetcher({{{1, 2}}, {{3}}});
            ASSERT_TRUE(reading->MoveToNextRow());
            // Another thread's cancel: the call in flight ends; the reader's thread closes the session.
            std::thread([&] { reading->Interrupt(); }).join();
            // The join above orders the other thread's log entry before this read, so m_calls
            // needs no lock.
            EXPECT_EQ((std::vector<std::string>{"CreateReadSession", "GetNextDataBlock", "TryCancel"}), m_calls);
            reading->StopFetching();
            // Just the last call is checked, which leaves open whether the stop cancels a second
            // time.
            EXPECT_EQ("CloseReadSession", m_calls.back());
        }

        TEST_F(KHighThroughputAPIFetcherTest, RowsetsAreFilledAcrossBlocksAndContinueWhereRowByRowReadingStopped)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher({{{1, 2}}, {{3}}, {{4, 5, 6}}});
            ASSERT_TRUE(fetcher->IsBulkFetchSupported({0}));
            ASSERT_TRUE(fetcher->MoveToNextRow());
            EXPECT_EQ(1, Value(*fetcher));
            CollectingRowset rowset;
            // The reader stands on row 1, so the rowset takes 2 from the first block, 3 from the
            // second and 4 and 5 from the third. The next call gets the single row left, 6, and
            // the one after it gets 0, the end.
            EXPECT_EQ(4u, fetcher->BulkFetch(4, &rowset));
            EXPECT_EQ((std::vector<std::int64_t>{2, 3, 4, 5}), rowset.m_values);
            EXPECT_EQ(1u, fetcher->BulkFetch(4, &rowset));
            EXPECT_EQ(0u, fetcher->BulkFetch(4, &rowset));
            EXPECT_EQ(6, rowset.m_values.back());
        }

        TEST_F(KHighThroughputAPIFetcherTest, ARowsetThatNeedsRowsOfAFailedStreamFails)
        {
            std::unique_ptr<KHighThroughputAPIFetcher> fetcher = Fetcher({{{1, 2}}, {{}, true}});
            CollectingRowset rowset;
            // The first block holds exactly the two rows asked for, so the failing step is not
            // needed yet and this call succeeds.
            EXPECT_EQ(2u, fetcher->BulkFetch(2, &rowset));
            EXPECT_THROW(fetcher->BulkFetch(2, &rowset), Support::ErrorException);
            EXPECT_THROW(fetcher->BulkFetch(2, &rowset), Support::ErrorException);
            // Row-by-row reading meets the same stored error as the rowsets did.
            EXPECT_EQ("KHighThroughputApiError", ErrorOf(*fetcher));
        }
    }
}
