/*
 * Replays JSON answers to a KTotalRowsWatcher piece by piece and checks which row totals it passes
 * to its callback. The first test is a table of bodies, and TotalsSeenInChunks runs each of them
 * at several chunk sizes, so the outcome may not depend on where the text is cut. The second test
 * reaches the watching through KHTTPResponse, pushing one byte at a time into its write callback
 * over two attempts.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KTotalRowsWatcher.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        // What a watcher hands on for in_body arriving in chunks of in_chunk bytes (the body so far
        // after each), and how many times.
        std::vector<std::uint64_t> TotalsSeenInChunks(const std::string& in_body, std::size_t in_chunk)
        {
            std::vector<std::uint64_t> seen;
            KTotalRowsWatcher watcher([&seen](std::uint64_t in_total) { seen.push_back(in_total); });
            std::string body;
            for (std::size_t at = 0; at < in_body.size(); at += in_chunk)
            {
                // The watcher gets the whole body so far, not just the new piece. append stops at
                // the end of in_body, so the last chunk may be short: 10 bytes in chunks of 7
                // arrive as 7 and then 10.
                body.append(in_body, at, in_chunk);
                watcher.Arrived(body);
            }
            return seen;
        }

        TEST(KTotalRowsWatcherTest, OnlyTheTopLevelCountAheadOfTheRowsIsHandedOnWhateverTheChunks)
        {
            struct Case
            {
                const char* what;
                std::string body;
                // Without a value the callback must not run at all, which is different from
                // handing on a zero.
                std::optional<std::uint64_t> total;
            };
            // The first body has a schema field whose name is the text totalRows ahead of the real
            // member, so matching the bare word is not enough. 18446744073709551615 is 2^64 - 1,
            // the last value std::uint64_t holds; one more must give nothing rather than wrap to
            // 0.
            const Case cases[] = {
                {"a page as the service writes it",
                 R"({"kind":"corvalyn#queryResponse","jobReference":{"projectId":"p","jobId":"j"},"jobComplete":true,)"
                 R"("schema":{"fields":[{"name":"totalRows","type":"INT64"}]},"totalRows":"1000000",)"
                 R"("pageToken":"t","rows":[{"f":[{"v":"1"}]}]})",
                 1000000},
                {"spaces around the tokens", " {\n \"totalRows\" : \"42\" ,\r\n\t\"rows\" : [] }", 42},
                {"the largest count", R"({"totalRows":"18446744073709551615","rows":[]})", 18446744073709551615ull},
                {"a count past 64 bits", R"({"totalRows":"18446744073709551616","rows":[]})", std::nullopt},
                {"nested members of the same name",
                 R"({"statistics":{"totalRows":"7","query":{"totalRows":"8"}},"list":[{"totalRows":"9"}],"rows":[]})",
                 std::nullopt},
                {"the rows first", R"({"rows":[{"f":[{"v":"totalRows"}]}],"totalRows":"5"})", std::nullopt},
                {"a count inside a text", R"({"note":"a \"totalRows\":\"5\" \\","rows":[]})", std::nullopt},
                {"an escaped name", R"({"total\u0052ows":"5","rows":[]})", std::nullopt},
                {"a name holding it", R"({"xtotalRows":"5","totalRowsx":"6","rows":[]})", std::nullopt},
                {"a value of another member", R"({"note":"totalRows","value":"5"})", std::nullopt},
                {"a number, not a text", R"({"totalRows":5,"rows":[]})", std::nullopt},
                {"not digits", R"({"totalRows":"12a","rows":[]})", std::nullopt},
                {"a sign", R"({"totalRows":"-1","rows":[]})", std::nullopt},
                {"empty", R"({"totalRows":"","rows":[]})", std::nullopt},
                {"an array answer", R"([{"totalRows":"5"}])", std::nullopt},
                {"an error page", "<html>totalRows \"5\"</html>", std::nullopt},
            };
            for (const Case& c : cases)
            {
                // Chunks of 1 cut inside every longer token, chunks of 7 put the cuts at uneven
                // places, and the full size delivers everything in a single call.
                for (const std::size_t chunk : {std::size_t(1), std::size_t(7), c.body.size()})
                {
                    const std::vector<std::uint64_t> seen = TotalsSeenInChunks(c.body, chunk);
                    if (c.total)
                    {
                        // Comparing the whole vector also catches a total that is handed on twice.
                        EXPECT_EQ(std::vector<std::uint64_t>{*c.total}, seen) << c.what << ", chunks of " << chunk;
                    }
                    else
                    {
                        EXPECT_TRUE(seen.empty()) << c.what << ", chunks of " << chunk;
                    }
                }
            }
        }

        // The count goes out once per response: a retried attempt's answer names the same job.
        TEST(KTotalRowsWatcherTest, AResponseHandsTheCountOnOnceOverItsAttemptsAndAWatcherThatThrowsIsHarmless)
        {
            // Nothing is sent to this address; the test plays the transport by calling the write
            // callback itself.
            KHTTPResponse response(nullptr, "https://127.0.0.1/", "queries");
            std::vector<std::uint64_t> seen;
            response.WatchTotalRows(
                [&seen](std::uint64_t in_total)
                {
                    seen.push_back(in_total);
                    // Thrown after the count is stored, so the test can see both that the watcher
                    // ran and that its exception does not get out of the write callback.
                    throw std::runtime_error("the watcher's own failure");
                });
            const std::string body = R"({"totalRows":"300","rows":[{"f":[{"v":"1"}]}]})";
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                response.Reset();
                for (const char c : body)
                {
                    // The callback returns the number of bytes it took. Anything but 1 here would
                    // mean that the watcher's exception had disturbed the transfer.
                    ASSERT_EQ(1u, KHTTPResponse::GetWriteCallback()(const_cast<char*>(&c), 1, 1,
                                                                    &response.GetDataSink()));
                }
                // Equal to one copy of the body on the second pass too, so Reset has dropped the
                // first attempt's text.
                EXPECT_EQ(body, response.GetBody());
            }
            EXPECT_EQ(std::vector<std::uint64_t>{300}, seen);
        }
    }
}
