// How fast the emulator serves result pages: plain libcurl clients fetch pages of the generated
// table `bench.rows_<N>` in parallel over TLS, as the driver's fetch tasks do. The figure to
// watch is the "rows/s" counter; the emulator must stay well ahead of what the driver consumes.

#include "Emulator/Emulator.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

    // Also forms the table name, rows_2000000. It must be a multiple of kPageRows: the page count
    // is an integer division, here 200, and a remainder would be counted in rows/s but not
    // fetched.
    constexpr std::uint64_t kRows = 2'000'000;
    // Used three ways that have to agree: the emulator's page limit, maxResults in each request,
    // and the row offset inside the page token.
    constexpr std::uint64_t kPageRows = 10'000;

    // libcurl treats a return value other than the bytes offered as a write error and aborts, so
    // the full size is returned although the data is dropped.
    std::size_t Discard(char*, std::size_t size, std::size_t count, void* user)
    {
        *static_cast<std::size_t*>(user) += size * count;
        return size * count;
    }

    // libcurl may deliver one response in several calls, and the data is not NUL-terminated, hence
    // the append with an explicit length.
    std::size_t Keep(char* data, std::size_t size, std::size_t count, void* user)
    {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    // Construction order matters: the emulator must run before the schema is created, and the
    // token must be set before Post, because Configure puts it in the request header.
    struct Setup
    {
        std::filesystem::path folder;
        std::unique_ptr<Drovo::Emulator::Emulator> emulator;
        std::string token;
        std::string jobUrl;

        Setup()
        {
            folder = std::filesystem::temp_directory_path() / ("drovo-emulator-bench-" + std::to_string(::getpid()));
            Drovo::Emulator::Options options;
            options.certificateDirectory = folder;
            options.maxPageRows = kPageRows;
            emulator = std::make_unique<Drovo::Emulator::Emulator>(options);
            emulator->Start();
            emulator->Execute("bench-project", "CREATE SCHEMA `bench-project.bench`");
            token = emulator->IssueAccessToken();
            // One job over the generated table; its pages are then fetched by token.
            std::string body = "{\"query\":\"SELECT * FROM `bench-project.bench.rows_" + std::to_string(kRows) +
                               "`\",\"maxResults\":1}";
            std::string answer = Post(emulator->BaseUrl() + "/corvalyn/v2/projects/bench-project/queries", body);
            std::size_t at = answer.find("\"jobId\":\"");
            if (at == std::string::npos)
                throw std::runtime_error("no job: " + answer);
            // The 9 is the length of the searched text, "jobId":" with its quotes. With a match at
            // 20 and the closing quote at 32, the id starts at 29 and has 32 - 29 = 3 characters.
            std::string jobId = answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
            jobUrl = emulator->BaseUrl() + "/corvalyn/v2/projects/bench-project/queries/" + jobId;
        }
        ~Setup()
        {
            emulator->Stop();
            std::filesystem::remove_all(folder);
        }

        // Appending can change the list head, so headers is passed by reference. libcurl does not
        // copy the list: the caller must keep it until its last transfer ends, then free it.
        void Configure(CURL* curl, curl_slist*& headers) const
        {
            curl_easy_setopt(curl, CURLOPT_CAINFO, emulator->CaFile().c_str());
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
            // Keeps libcurl from using signals, which do not suit the multi-threaded fetches
            // below.
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        }

        std::string Post(const std::string& url, const std::string& body) const
        {
            CURL* curl = curl_easy_init();
            curl_slist* headers = nullptr;
            Configure(curl, headers);
            std::string answer;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            // Makes the request a POST. libcurl keeps only the pointer, so body must outlive
            // curl_easy_perform.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
            curl_easy_perform(curl);
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            return answer;
        }
    };

    // Built on the first call, which comes before the timed loop. Repeated calls of the benchmark
    // function and both client counts share one emulator and job, and a run filtered to BM_StartUp
    // does not create it.
    Setup& Shared()
    {
        static Setup setup;
        return setup;
    }

    // Fetches all pages of the table with `clients` parallel connections (keep-alive, one per client).
    void BM_PagesOverTls(benchmark::State& state)
    {
        Setup& setup = Shared();
        const int clients = static_cast<int>(state.range(0));
        std::uint64_t pages = kRows / kPageRows;
        std::uint64_t rows = 0;
        std::uint64_t bytes = 0;
        for (auto _ : state)
        {
            std::atomic<std::uint64_t> next{0};
            std::atomic<std::uint64_t> fetchedBytes{0};
            std::atomic<bool> failed{false};
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c)
            {
                threads.emplace_back(
                    [&]
                    {
                        // Handles are made anew in each iteration, so its time includes starting
                        // the threads and one TLS handshake or more per client.
                        CURL* curl = curl_easy_init();
                        curl_slist* headers = nullptr;
                        setup.Configure(curl, headers);
                        std::size_t received = 0;
                        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
                        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
                        // The shared counter gives each page to exactly one thread, so faster
                        // clients take more pages. Each thread stops at its first number past the
                        // end.
                        for (std::uint64_t page; (page = next.fetch_add(1)) < pages;)
                        {
                            // The first page is asked for without a token; page 3 asks for
                            // page-30000, its first row's offset.
                            std::string url = setup.jobUrl + "?prettyPrint=false&timeoutMs=300000&maxResults=" +
                                              std::to_string(kPageRows) +
                                              (page ? "&pageToken=page-" + std::to_string(page * kPageRows) : "");
                            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                            long status = 0;
                            // An HTTP error still counts as CURLE_OK, so the status is checked
                            // too. The comma expression reads it only after a completed transfer.
                            if (curl_easy_perform(curl) != CURLE_OK ||
                                (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200))
                            {
                                failed = true;
                            }
                        }
                        fetchedBytes += received;
                        curl_slist_free_all(headers);
                        curl_easy_cleanup(curl);
                    });
            }
            // The threads use this iteration's locals by reference, so all must be joined before
            // the results are read or the locals go out of scope.
            for (auto& thread : threads)
                thread.join();
            if (failed)
            {
                state.SkipWithError("a page fetch failed");
                break;
            }
            rows += kRows;
            bytes += fetchedBytes;
        }
        state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
        state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    }
    // Real time is needed for the rates: the main thread mostly waits in join, so its own CPU time
    // would make them far too high.
    BENCHMARK(BM_PagesOverTls)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

    // Start-up: certificates, the demo seed and, with the argument 1, a service-account key (an RSA
    // key generation, the slowest part). Stopping is not timed.
    void BM_StartUp(benchmark::State& state)
    {
        auto folder = std::filesystem::temp_directory_path() / ("drovo-emulator-start-" + std::to_string(::getpid()));
        for (auto _ : state)
        {
            Drovo::Emulator::Options options;
            options.certificateDirectory = folder;
            if (state.range(0))
                options.serviceAccountKeyFile = folder / "service-account.json";
            options.seedFile = DROVO_EMULATOR_SEED;
            Drovo::Emulator::Emulator emulator(options);
            emulator.Start();
            // Stop is called explicitly inside the pause, because the emulator goes out of scope
            // only after timing has resumed.
            state.PauseTiming();
            emulator.Stop();
            state.ResumeTiming();
        }
        std::filesystem::remove_all(folder);
    }
    BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // Initialised here, before client threads exist, which is why this program has its own main
    // instead of BENCHMARK_MAIN.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
