// A child of fork reads a large result through its storage read helper; its parent reads the same
// result in-process over its own (warm) gRPC channel. The emulator runs in a process of its own, so
// that neither side's CPU counts its work. Each case reads bench.rows_<N>:
//   ParentInProcess: rows/s and CPU per row of the parent (its gRPC threads included).
//   ChildThroughHelper: a new child each iteration, which reads a small result first, then the
//     measured read: rows/s, and CPU per row of the child and of its helper together. It also
//     reports the CPU its helper spent before the measured read began (its start, the small read,
//     the session and the first block).
// Both are measured from the first block on, once the channel (and the helper) serve.
// Run it pinned apart from other work, e.g. taskset -c 4-7, on a Release build without sanitizers.
#include "DSI/Core/DSIDriverServices.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"
#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"
#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"
#include "Emulator/Emulator.h"
#include "TestSupport/LineLogger.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::Kevra;
    using namespace Drovo::Kevra::HighThroughputAPI;

    constexpr std::int64_t ROWS = 300000;

    struct Service
    {
        std::string m_endpoint;
        std::string m_roots;
        std::string m_token;
        int m_keepAlive = -1;
    };

    Service s_service;

    // The emulator in a child process started before anything else, so that it shares nothing with
    // the readers; it ends when the pipe closes at this process's end.
    Service StartService()
    {
        int answer[2];
        int keep[2];
        if ((0 != ::pipe(answer)) || (0 != ::pipe(keep)))
        {
            throw std::runtime_error("no pipes");
        }
        const pid_t emulator = ::fork();
        if (0 == emulator)
        {
            ::close(answer[0]);
            ::close(keep[1]);
            const std::filesystem::path folder =
                std::filesystem::temp_directory_path() / ("drovo-storage-fork-bench-" + std::to_string(::getpid()));
            Drovo::Emulator::Options options;
            options.certificateDirectory = folder;
            options.seedFile = DROVO_EMULATOR_SEED;
            Drovo::Emulator::Emulator service(options);
            service.Start();
            const std::string text =
                service.ReadApiEndpoint() + "\n" + service.CaFile().string() + "\n" + service.IssueAccessToken() + "\n";
            (void)!::write(answer[1], text.data(), text.size());
            ::close(answer[1]);
            char byte = 0;
            while (0 < ::read(keep[0], &byte, 1))
            {
            }
            service.Stop();
            std::filesystem::remove_all(folder);
            std::_Exit(0);
        }
        ::close(answer[1]);
        ::close(keep[0]);
        std::string text;
        char buffer[4096];
        for (ssize_t got = 0; 0 < (got = ::read(answer[0], buffer, sizeof(buffer)));)
        {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(answer[0]);
        std::istringstream lines(text);
        Service service;
        std::getline(lines, service.m_endpoint);
        std::getline(lines, service.m_roots);
        std::getline(lines, service.m_token);
        service.m_keepAlive = keep[1];
        if (service.m_token.empty())
        {
            throw std::runtime_error("the emulator did not start");
        }
        return service;
    }

    std::unique_ptr<IKHighThroughputAPI> Client()
    {
        auto uris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
        uris->SetReadApiUri(s_service.m_endpoint);
        return std::make_unique<V3::KHighThroughputAPI>(nullptr, s_service.m_token, s_service.m_roots, uris, nullptr);
    }

    // Reads bench.rows_<in_rows> whole: the rows read (-1 when the session failed).
    std::int64_t Read(std::int64_t in_rows)
    {
        auto api = Client();
        if (!api->CreateReadSession("demo-project", "bench", "rows_" + std::to_string(in_rows), "bench") ||
            !api->PrepareRowRequest())
        {
            return -1;
        }
        std::int64_t total = 0;
        const char* data = nullptr;
        std::uint64_t length = 0;
        std::int64_t rows = 0;
        while (HTAPI_READDATA_SUCCESS == api->GetNextDataBlock(data, length, rows))
        {
            total += rows;
        }
        return total;
    }

    double ProcessCpuSeconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    double WallSeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // A process's user and system CPU so far, from the kernel's record.
    double CpuSecondsOf(pid_t in_process)
    {
        std::ifstream stat("/proc/" + std::to_string(in_process) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t close = text.rfind(')');
        if (std::string::npos == close)
        {
            return 0.0;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        // Fields from the state (3rd): utime is the 14th, stime the 15th.
        for (int index = 3; (index <= 15) && (fields >> field); ++index)
        {
            if (14 == index)
            {
                user = std::stoull(field);
            }
            else if (15 == index)
            {
                system = std::stoull(field);
            }
        }
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // The driver log of a child, where the module names its helper.
    class LogServices : public Drovo::DSI::IDSIDriverServices
    {
    public:
        LogServices() { Drovo::DSI::DSIDriverServices::Install(this); }
        ~LogServices() override { Drovo::DSI::DSIDriverServices::Install(nullptr); }
        Drovo::Support::ILogger* GetDriverLog() override { return &m_log; }
        Drovo::Support::SharedRef<Drovo::Support::IMessageSource> GetMessageSource() override { return nullptr; }
        std::string GetModuleDirectory() override { return std::string(); }

        // The helper named last: the one of the newest channel.
        pid_t Helper() const
        {
            static const std::string NAME = "storage read helper (process ";
            for (auto line = m_log.m_lines.rbegin(); line != m_log.m_lines.rend(); ++line)
            {
                const std::size_t at = line->find(NAME);
                if (std::string::npos != at)
                {
                    return static_cast<pid_t>(std::stol(line->substr(at + NAME.size())));
                }
            }
            return 0;
        }

        DrovoTest::LineLogger m_log;
    };

    // A read of ROWS rows measured from its first block on (the channel and the helper are up by
    // then): the rows after the first block, the wall and CPU time they took, and the helper's CPU
    // up to the first block and after it.
    struct Figures
    {
        std::int64_t m_rows = -1;
        double m_wall = 0.0;
        double m_cpu = 0.0;
        double m_helperStartCpu = 0.0;
        double m_helperCpu = 0.0;
    };

    Figures ReadMeasured(const LogServices* in_services)
    {
        Figures figures;
        auto api = Client();
        if (!api->CreateReadSession("demo-project", "bench", "rows_" + std::to_string(ROWS), "bench") ||
            !api->PrepareRowRequest())
        {
            return figures;
        }
        const char* data = nullptr;
        std::uint64_t length = 0;
        std::int64_t rows = 0;
        if (HTAPI_READDATA_SUCCESS != api->GetNextDataBlock(data, length, rows))
        {
            return figures;
        }
        const std::int64_t first = rows;
        const pid_t helper = (nullptr == in_services) ? 0 : in_services->Helper();
        figures.m_helperStartCpu = (0 == helper) ? 0.0 : CpuSecondsOf(helper);
        const double wall0 = WallSeconds();
        const double cpu0 = ProcessCpuSeconds();
        std::int64_t total = first;
        while (HTAPI_READDATA_SUCCESS == api->GetNextDataBlock(data, length, rows))
        {
            total += rows;
        }
        figures.m_cpu = ProcessCpuSeconds() - cpu0;
        figures.m_wall = WallSeconds() - wall0;
        figures.m_helperCpu = (0 == helper) ? 0.0 : CpuSecondsOf(helper) - figures.m_helperStartCpu;
        figures.m_rows = (ROWS == total) ? total - first : -1;
        return figures;
    }

    void Report(benchmark::State& io_state, std::int64_t in_rows, double in_cpu)
    {
        io_state.counters["rows/s"] = benchmark::Counter(static_cast<double>(in_rows), benchmark::Counter::kIsRate);
        io_state.counters["cpu_ns/row"] = in_cpu * 1e9 / static_cast<double>(in_rows);
    }

    void ParentInProcess(benchmark::State& io_state)
    {
        // Warm: the module, gRPC and its threads are up before the first timed read.
        if (10 != Read(10))
        {
            io_state.SkipWithError("the warm-up read failed");
            return;
        }
        double cpu = 0.0;
        std::int64_t rows = 0;
        for (auto _ : io_state)
        {
            const Figures figures = ReadMeasured(nullptr);
            if (figures.m_rows < 0)
            {
                io_state.SkipWithError("a read came short");
                return;
            }
            io_state.SetIterationTime(figures.m_wall);
            cpu += figures.m_cpu;
            rows += figures.m_rows;
        }
        Report(io_state, rows, cpu);
    }

    // One child of this process (whose gRPC it cannot use): a small read first, as a child's first
    // use of the driver, then the measured read through a helper.
    Figures ReadInAChild()
    {
        int report[2];
        if (0 != ::pipe(report))
        {
            return {};
        }
        const pid_t child = ::fork();
        if (0 == child)
        {
            ::close(report[0]);
            Figures figures;
            {
                LogServices services;
                if (10 == Read(10))
                {
                    figures = ReadMeasured(&services);
                }
            }
            (void)!::write(report[1], &figures, sizeof(figures));
            std::_Exit(0);
        }
        ::close(report[1]);
        Figures figures;
        if (sizeof(figures) != ::read(report[0], &figures, sizeof(figures)))
        {
            figures.m_rows = -1;
        }
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return figures;
    }

    void ChildThroughHelper(benchmark::State& io_state)
    {
        if (10 != Read(10))
        {
            io_state.SkipWithError("the parent's read failed");
            return;
        }
        double cpu = 0.0;
        double helperCpu = 0.0;
        double helperStart = 0.0;
        std::int64_t rows = 0;
        std::int64_t children = 0;
        for (auto _ : io_state)
        {
            const Figures figures = ReadInAChild();
            if (figures.m_rows < 0)
            {
                io_state.SkipWithError("a child's read came short");
                return;
            }
            io_state.SetIterationTime(figures.m_wall);
            cpu += figures.m_cpu + figures.m_helperCpu;
            helperCpu += figures.m_helperCpu;
            helperStart += figures.m_helperStartCpu;
            rows += figures.m_rows;
            ++children;
        }
        Report(io_state, rows, cpu);
        io_state.counters["helper_cpu_ns/row"] = helperCpu * 1e9 / static_cast<double>(rows);
        io_state.counters["helper_cpu_until_read_ms"] = helperStart * 1e3 / static_cast<double>(children);
    }
}

BENCHMARK(ParentInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(ChildThroughHelper)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    s_service = StartService();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(s_service.m_keepAlive);
    int status = 0;
    ::wait(&status);
    return 0;
}
