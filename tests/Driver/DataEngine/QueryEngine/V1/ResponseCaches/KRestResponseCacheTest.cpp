/*
 * Tests the cache that turns a JSON page of query results into rows that are walked and read cell
 * by cell. A cache is prepared with Reset, then fed either in one go through ParseWhole or
 * piecewise through AppendChunk followed by ParseReceived, and finally drained by ReadAll, which
 * makes plain rows to compare. Several cases share one page text and its expected rows, so both
 * ways of feeding are held to the same outcome. The page token stays in the cache on the first way
 * and goes to a sink on the second.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KRestResponseCache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using Row = std::vector<std::optional<std::string>>;

        // A second delivery of the same token would leave m_token unchanged, so m_sets is what
        // reveals it.
        class TokenSink : public IKPageTokenSink
        {
        public:
            bool HasPageToken() override { return m_token.has_value(); }
            void SetPageToken(std::string_view in_token) override
            {
                m_token = std::string(in_token);
                ++m_sets;
            }
            std::optional<std::string> m_token;
            int m_sets = 0;
        };

        std::vector<KResultColumnInfo> Columns(std::size_t in_count)
        {
            return std::vector<KResultColumnInfo>(in_count);
        }

        // Leaves the cursor past the last row. A false GetCell becomes nullopt, so a JSON null and
        // a cell that the row lacks look the same here, while an empty string stays a value.
        std::vector<Row> ReadAll(KRestResponseCache& io_cache, std::uint16_t in_columns)
        {
            std::vector<Row> rows;
            while (io_cache.MoveToNextRow())
            {
                Row row;
                for (std::uint16_t c = 0; c < in_columns; ++c)
                {
                    std::string_view text;
                    // The text is copied into the row, so the result does not depend on how long
                    // the view stays valid.
                    row.push_back(io_cache.GetCell(c, text) ? std::optional<std::string>(std::string(text))
                                                            : std::nullopt);
                }
                rows.push_back(row);
            }
            return rows;
        }

        const std::string PAGE = R"({"kind":"corvalyn#getQueryResultsResponse","schema":{"fields":[{"name":"a"}]},)"
                                 R"("totalRows":"7","pageToken":"tok-2","jobComplete":true,"rows":[)"
                                 R"({"f":[{"v":"1"},{"v":"x\"y"}]},)"
                                 R"({"f":[{"v":null},{"v":""}]},)"
                                 R"({"f":[{"v":"3"},{"v":"\u00e9"}]}]})";
        const std::vector<Row> PAGE_ROWS = {Row{"1", "x\"y"}, Row{std::nullopt, ""}, Row{"3", "\xC3\xA9"}};

        TEST(KRestResponseCacheTest, AWholePageGivesItsRowsTokenAndTotal)
        {
            const auto columns = Columns(2);
            KRestResponseCache cache(nullptr, columns, true);
            cache.Reset(100);
            cache.ParseWhole(PAGE);
            EXPECT_TRUE(cache.IsDone());
            EXPECT_EQ("tok-2", cache.GetPageToken());
            EXPECT_EQ(7, cache.GetTotalRows());
            EXPECT_EQ(PAGE_ROWS, ReadAll(cache, 2));
        }

        TEST(KRestResponseCacheTest, APageSplitAtAnyByteGivesTheSameRowsAndTheTokenOnce)
        {
            const auto columns = Columns(2);
            KRestResponseCache cache(nullptr, columns, true);
            // The first cut visits every position inside the page, including the middle of an
            // escape, of a key and of the token. The first and last chunks are never empty.
            for (std::size_t split = 1; split < PAGE.size(); ++split)
            {
                // Starts at split, so the first round of each inner loop appends an empty middle
                // chunk, which must change nothing.
                for (std::size_t second = split; second < PAGE.size(); second += 17)
                {
                    TokenSink sink;
                    // One cache serves all rounds, so Reset has to clear whatever the previous
                    // split left behind. The capacity of 2 is also one less than the rows of the
                    // page.
                    cache.Reset(2);
                    cache.AppendChunk(PAGE.data(), split);
                    cache.ParseReceived(&sink);
                    cache.AppendChunk(PAGE.data() + split, second - split);
                    cache.ParseReceived(&sink);
                    cache.AppendChunk(PAGE.data() + second, PAGE.size() - second);
                    cache.ParseReceived(&sink);
                    ASSERT_TRUE(cache.IsDone()) << split << " " << second;
                    ASSERT_EQ(PAGE_ROWS, ReadAll(cache, 2)) << split << " " << second;
                    ASSERT_EQ(std::optional<std::string>("tok-2"), sink.m_token);
                    ASSERT_EQ(1, sink.m_sets);
                    ASSERT_TRUE(cache.GetPageToken().empty()) << "the token went to the sink";
                }
            }
        }

        TEST(KRestResponseCacheTest, RowsAreCutFromTheBufferAsSoonAsTheNextRowStarts)
        {
            const auto columns = Columns(2);
            KRestResponseCache cache(nullptr, columns, true);
            cache.Reset(0);
            // The 4 covers {"f" of the third row, so the chunk ends right after that key and
            // before its colon.
            const std::size_t cut = PAGE.find(R"({"f":[{"v":"3")") + 4;
            cache.AppendChunk(PAGE.data(), cut);
            TokenSink sink;
            cache.ParseReceived(&sink);
            EXPECT_EQ(2u, cache.GetCompletedRows());
            // The buffer holds undecoded JSON, so the search is for x\"y with its backslash, as
            // the first row spells it.
            EXPECT_EQ(std::string::npos, cache.GetBuffer().find("x\\\"y")) << cache.GetBuffer();
            // The head and the open row's key remain.
            const std::string tail = R"("jobComplete":true,"rows":[{"f")";
            // Guards the subtraction below, which would wrap around if the buffer were shorter
            // than the tail.
            ASSERT_LE(tail.size(), cache.GetBuffer().size());
            EXPECT_EQ(tail, cache.GetBuffer().substr(cache.GetBuffer().size() - tail.size()));
            EXPECT_FALSE(cache.IsDone());
        }

        TEST(KRestResponseCacheTest, ComplexCellsAreKeptAsTheirJsonTextWithStandardSqlAndAsTheFirstScalarWithLegacy)
        {
            const std::string array = R"({"v":[{"v":"1"},{"v":"2"}]})";
            const std::string record = R"({"v":{"f":[{"v":"a"},{"v":null}]}})";
            const std::string nested = R"({"v":{"f":[{"v":[{"v":{"f":[{"v":"p"}]}},{"v":{"f":[{"v":"q"}]}}]},{"v":"s"}]}})";
            const std::string page = R"({"rows":[{"f":[)" + array + "," + record + "," + nested + R"(,{"v":"tail"}]}]})";
            struct Case
            {
                bool m_standard;
                Row m_row;
            };
            // With standard SQL the kept text includes the cell's own {"v":...} wrapper, whereas
            // the plain cell gives just tail. With legacy, nested goes down through record, array
            // and record to p, and its later values q and s are dropped.
            const Case cases[] = {{true, Row{array, record, nested, "tail"}}, {false, Row{"1", "a", "p", "tail"}}};
            const auto columns = Columns(4);
            for (const Case& c : cases)
            {
                KRestResponseCache cache(nullptr, columns, c.m_standard);
                cache.Reset(1);
                cache.ParseWhole(page);
                EXPECT_EQ(std::vector<Row>{c.m_row}, ReadAll(cache, 4)) << c.m_standard;
            }
        }

        TEST(KRestResponseCacheTest, MoreRowsThanTheCapacityAndShortRowsAreServed)
        {
            // Capacity 0 and 1 for a page of three rows; the second row has one cell of two.
            const std::string page = R"({"rows":[{"f":[{"v":"1"},{"v":"a"}]},{"f":[{"v":"2"}]},{"f":[{"v":"3"},{"v":"c"}]}]})";
            const auto columns = Columns(2);
            // The capacity is a hint and not a limit: all three rows are expected with either
            // value.
            for (std::uint64_t capacity : {0u, 1u})
            {
                KRestResponseCache cache(nullptr, columns, true);
                cache.Reset(capacity);
                cache.ParseWhole(page);
                EXPECT_EQ((std::vector<Row>{Row{"1", "a"}, Row{"2", std::nullopt}, Row{"3", "c"}}), ReadAll(cache, 2))
                    << capacity;
                std::string_view text;
                EXPECT_FALSE(cache.GetCell(0, text)) << "after the last row";
            }
        }

        TEST(KRestResponseCacheTest, APageWithoutRowsOrCutShortServesWhatWasComplete)
        {
            const auto columns = Columns(1);
            KRestResponseCache cache(nullptr, columns, true);
            cache.Reset(10);
            cache.ParseWhole(R"({"totalRows":"0","jobComplete":true})");
            EXPECT_TRUE(cache.IsDone());
            EXPECT_FALSE(cache.MoveToNextRow());

            // Garbage after the first complete row: that row is served, nothing else.
            cache.Reset(10);
            // The second row closes its braces but is followed by x, and it is not served either.
            // IsDone stays false, which tells this page from one that ended properly.
            cache.ParseWhole(R"({"rows":[{"f":[{"v":"1"}]},{"f":[{"v":"2"}]}x,{"f":[{"v":"3"}]}]})");
            EXPECT_FALSE(cache.IsDone());
            EXPECT_EQ(std::vector<Row>{Row{"1"}}, ReadAll(cache, 1));
        }

        TEST(KRestResponseCacheTest, AReusedCacheStartsEmpty)
        {
            const auto columns = Columns(2);
            KRestResponseCache cache(nullptr, columns, true);
            cache.Reset(3);
            cache.ParseWhole(PAGE);
            ASSERT_TRUE(cache.MoveToNextRow());
            // Reset comes while a row is current and the token is set, so it must drop the
            // position and the token as well as the rows.
            cache.Reset(3);
            std::string_view text;
            EXPECT_FALSE(cache.GetCell(0, text));
            EXPECT_FALSE(cache.MoveToNextRow());
            EXPECT_TRUE(cache.GetPageToken().empty());
            cache.ParseWhole(PAGE);
            EXPECT_EQ(PAGE_ROWS, ReadAll(cache, 2));
        }
    }
}
