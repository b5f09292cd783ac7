// Parallel clients, as the driver's fetch tasks and catalog pools are: jobs, pages and listings
// from several connections at once.

#include "EmulatorFixture.h"

#include <latch>
#include <thread>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        using ConcurrencyTest = EmulatorTest;

        // Each client works on tables of its own size, so an answer or page that belonged to
        // another client's job would carry the wrong total.
        TEST_F(ConcurrencyTest, ParallelClientsEachSeeTheirOwnJobsAndPages)
        {
            constexpr int kClients = 6;
            std::latch start(kClients);
            // One slot per thread, sized before any thread starts, so the threads write without a
            // lock.
            std::vector<std::string> failures(kClients);
            std::vector<std::thread> threads;
            std::string token = Service().IssueAccessToken();
            for (int c = 0; c < kClients; ++c)
            {
                // The index is captured by value because the loop changes it while threads run;
                // the rest is shared by reference and outlives them thanks to the joins.
                threads.emplace_back(
                    [&, c]
                    {
                        // A curl easy handle must not be used by two threads at once, so each
                        // thread has its own client.
                        Client client(Service());
                        client.SetToken(token);
                        // Nobody sends a request until all six clients exist, which makes the
                        // calls overlap.
                        start.arrive_and_wait();
                        for (int round = 0; round < 5; ++round)
                        {
                            // Unique per client and round: client 0 uses 100 to 104, client 5 uses
                            // 600 to 604. The number is both the table's name and its expected row
                            // count.
                            std::string n = std::to_string(100 * (c + 1) + round);
                            Answer job = client.Post(Rest("projects/demo-project/queries?prettyPrint=false"),
                                                     "{\"query\":\"SELECT * FROM `demo-project.bench.rows_" + n +
                                                         "`\",\"maxResults\":40}");
                            auto json = job.Json();
                            // Gives up here because the page request needs this answer's job id.
                            if (At(json, "totalRows") != n)
                            {
                                failures[c] = "job: " + job.body.substr(0, 200);
                                return;
                            }
                            Answer page =
                                client.Get(Rest("projects/demo-project/queries/" + At(json, "jobReference.jobId") +
                                                "?prettyPrint=false&maxResults=40&pageToken=page-40"));
                            // Token page-40 skips the 40 rows already returned, so the page starts
                            // with value 41.
                            if (At(page.Json(), "rows.0.f.0.v") != "41")
                                failures[c] = "page: " + page.body.substr(0, 200);
                            Answer listing =
                                client.Get(Rest("projects/demo-project/datasets/sales/tables?maxResults=0"));
                            if (listing.status != 200)
                                failures[c] = "listing: " + listing.body;
                        }
                    });
            }
            for (auto& thread : threads)
                thread.join();
            for (int c = 0; c < kClients; ++c)
                EXPECT_EQ("", failures[c]) << "client " << c;
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
