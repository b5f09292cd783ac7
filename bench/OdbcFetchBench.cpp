// How fast an ODBC application reads a large result through unixODBC and the Corvalyn driver:
// `SELECT * FROM bench.rows_<N>` (INT64, FLOAT64, STRING, DATE, TIMESTAMP, NUMERIC) from the
// emulator over TLS, read the four ways applications read:
//
//   a  every column bound as text (SQL_C_CHAR), one row per SQLFetch
//   b  every column bound as text, column-wise arrays of 1,000 rows
//   c  one row per SQLFetch, every cell through SQLGetData as text
//   d  column-wise arrays of 1,000 rows in native C types (SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_TYPE_DATE,
//      SQL_C_TYPE_TIMESTAMP; STRING and NUMERIC as text, as most applications read them)
//
// on both roads: the REST pages (an activation threshold no result reaches) and the storage read API
// (the default threshold: a result of more than three pages reads Avro row blocks over gRPC). Mode
// f is the fixed cost of one short session: load the driver through the driver manager, connect
// with the service-account sign-in, SELECT 1, fetch, disconnect.
//
// Every case runs in a fresh process of corvalyn_odbc_fetch_client (OdbcFetchClient.cpp, which
// links the driver manager and nothing else), so peak RSS is the case's own and the fixed cost
// includes loading the libraries. The emulator runs in this process's child, so CPU time and
// memory are the client's alone (driver manager, driver and application). Printed per case:
// rows/s, client CPU seconds per million rows (fetching threads included), peak RSS and the time
// from SQLExecDirect to the first SQLFetch returning; for f, CPU and wall milliseconds of the whole
// process next to those of a process that does nothing ("floor").
//
// Comparing drivers: every --driver (or DROVO_BENCH_DRIVER: a path, or label=path,label=path) is run
// for every case; with --runs N the drivers take turns case by case (--order interleaved, the
// default; the order reversed on every other run), so that a busy machine weighs on all of them
// alike. The summary gives medians with
// (min-max), and with two drivers or more, each driver's figures against the first's paired by run:
// the median of the per-run ratios, an interval of that median and the count of runs it did better. DROVO_BENCH_WRAP (e.g. "perf record -g -o /tmp/c.data --") prefixes every child, for
// profiles. --settings adds connection settings to every case, "{driver}" in them standing for the
// driver's label (LogLevel=6;LogPath=/tmp/logs/{driver} gives each driver a log folder of its own) and
// "{fresh}" for an empty folder of each case's own under TMPDIR, removed when the case ends
// (LogLevel=6;LogPath={fresh}: no run appends to another's log).
// --threads 1,2,4 runs each reading case with that many threads, each reading the whole result on a
// connection of its own at the same time; rows/s is then of all the threads' rows together.
//
//   corvalyn_odbc_fetch_bench [--rows 1M,10M] [--roads rest,storage] [--modes abcdf] [--runs N]
//                             [--driver label=path]... [--order interleaved|grouped]
//                             [--settings "Key=value;..."] [--threads 1,2,4]

#include "OdbcBenchSupport.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double Seconds(Clock::duration in_duration)
    {
        return std::chrono::duration<double>(in_duration).count();
    }

    double CpuSeconds(const rusage& in_usage)
    {
        return static_cast<double>(in_usage.ru_utime.tv_sec + in_usage.ru_stime.tv_sec) +
               static_cast<double>(in_usage.ru_utime.tv_usec + in_usage.ru_stime.tv_usec) / 1e6;
    }

    struct Driver
    {
        std::string m_label;
        std::string m_path;
    };

    struct Road
    {
        const char* m_name;
        const char* m_settings;
    };

    constexpr Road ROADS[] = {{"rest", "HTAPI_ActivationThreshold=1000000000;"}, {"storage", ""}};

    struct Case
    {
        std::uint64_t m_rows = 0; // 0 for the fixed cost
        const Road* m_road = nullptr;
        char m_mode = 'f';
        const Driver* m_driver = nullptr;
        int m_threads = 1;

        // The case without its driver: what the drivers' runs are paired by.
        std::string Shape() const
        {
            std::ostringstream name;
            if ('f' == m_mode)
            {
                name << "fixed cost     ";
            }
            else
            {
                const std::string rows = (0 == m_rows % 1000000) ? std::to_string(m_rows / 1000000) + "M"
                                                                  : std::to_string(m_rows / 1000) + "k";
                name << std::left << std::setw(5) << rows << std::setw(8) << m_road->m_name << m_mode;
                if (1 != m_threads)
                {
                    name << " x" << m_threads;
                }
            }
            return name.str();
        }

        std::string Name() const { return Shape() + "  " + m_driver->m_label; }
    };

    // What one child measured; the parent adds the child's peak RSS and, for the fixed cost, its whole
    // CPU time and wall time (exec, library loading and exit included).
    struct Sample
    {
        double m_rowsPerSecond = 0;
        double m_cpuPerMillion = 0;
        double m_firstRowMs = 0;
        double m_peakRssMiB = 0;
        double m_cpuMs = 0;
        double m_wallMs = 0;
    };

    std::vector<std::string> SplitList(const std::string& in_text, char in_separator)
    {
        std::vector<std::string> parts;
        std::istringstream stream(in_text);
        std::string part;
        while (std::getline(stream, part, in_separator))
        {
            if (!part.empty())
            {
                parts.push_back(part);
            }
        }
        return parts;
    }

    // Runs corvalyn_odbc_fetch_client, found beside this program, with `in_arguments` (under
    // DROVO_BENCH_WRAP, if set).
    Sample Spawn(const std::vector<std::string>& in_arguments)
    {
        std::vector<std::string> command;
        if (const char* wrap = std::getenv("DROVO_BENCH_WRAP"))
        {
            command = SplitList(wrap, ' ');
        }
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        {
            throw std::runtime_error("/proc/self/exe");
        }
        std::string client(self);
        client = client.substr(0, client.rfind('/') + 1) + "corvalyn_odbc_fetch_client";
        command.push_back(client);
        command.insert(command.end(), in_arguments.begin(), in_arguments.end());
        std::vector<char*> argv;
        for (std::string& each : command)
        {
            argv.push_back(each.data());
        }
        argv.push_back(nullptr);

        int output[2];
        if (0 != pipe(output))
        {
            throw std::runtime_error("pipe");
        }
        // posix_spawn rather than fork: the child must not pay for copying this process's mappings.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        posix_spawn_file_actions_addclose(&actions, output[1]);
        const Clock::time_point start = Clock::now();
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (0 != spawned)
        {
            close(output[0]);
            throw std::runtime_error(std::string("cannot start ") + argv[0]);
        }
        std::string text;
        char buffer[512];
        ssize_t count = 0;
        while ((count = read(output[0], buffer, sizeof buffer)) > 0)
        {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        close(output[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || (0 != WEXITSTATUS(status)))
        {
            throw std::runtime_error("the case " + in_arguments.at(0) + " failed");
        }
        Sample sample;
        sample.m_wallMs = Seconds(Clock::now() - start) * 1e3;
        sample.m_cpuMs = CpuSeconds(usage) * 1e3;
        sample.m_peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        unsigned long long rows = 0;
        double wall = 0;
        double cpu = 0;
        double first = 0;
        const std::size_t at = text.find("figures ");
        if ((std::string::npos != at) &&
            (4 == std::sscanf(text.c_str() + at, "figures %llu %lf %lf %lf", &rows, &wall, &cpu, &first)))
        {
            sample.m_rowsPerSecond = static_cast<double>(rows) / wall;
            sample.m_cpuPerMillion = cpu / (static_cast<double>(rows) / 1e6);
            sample.m_firstRowMs = first * 1e3;
        }
        return sample;
    }

    std::string Range(std::vector<double> in_values, const char* in_format)
    {
        std::sort(in_values.begin(), in_values.end());
        const std::size_t n = in_values.size();
        const double median = (0 == n % 2) ? (in_values[n / 2 - 1] + in_values[n / 2]) / 2 : in_values[n / 2];
        char text[96];
        if (1 == n)
        {
            std::snprintf(text, sizeof text, in_format, median);
            return text;
        }
        const std::string format = std::string(in_format) + " (" + in_format + "-" + in_format + ")";
        std::snprintf(text, sizeof text, format.c_str(), median, in_values.front(), in_values.back());
        return text;
    }

    std::uint64_t ParseRows(const std::string& in_text)
    {
        char* end = nullptr;
        const double value = std::strtod(in_text.c_str(), &end);
        const double scale = ('M' == *end) ? 1e6 : (('k' == *end) ? 1e3 : 1);
        return static_cast<std::uint64_t>(value * scale);
    }

    // The median of per-run ratios of one driver's figure to the first driver's, the interval of that
    // median from the ratios' order statistics (no assumption on their distribution: the narrowest
    // that covers it with at least 95%, or min-max with its own coverage when the runs are too few),
    // and in how many runs the driver did better.
    std::string PairedRatio(const std::vector<double>& in_first, const std::vector<double>& in_other,
                            bool in_higherIsBetter)
    {
        std::vector<double> ratios;
        int better = 0;
        for (std::size_t run = 0; run < std::min(in_first.size(), in_other.size()); ++run)
        {
            if (in_first[run] <= 0)
            {
                continue;
            }
            ratios.push_back(in_other[run] / in_first[run]);
            better += in_higherIsBetter ? (in_other[run] > in_first[run]) : (in_other[run] < in_first[run]);
        }
        const std::size_t n = ratios.size();
        if (0 == n)
        {
            return "-";
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = (0 == n % 2) ? (ratios[n / 2 - 1] + ratios[n / 2]) / 2 : ratios[n / 2];
        // With X ~ Binomial(n, 1/2), the interval [r(k), r(n+1-k)] of the sorted ratios (from 1) covers
        // the median with 1 - 2 P(X <= k - 1): the largest k that keeps P(X <= k - 1) within 2.5%, and
        // at least 1 (min-max).
        std::size_t k = 1;
        double term = std::pow(0.5, static_cast<double>(n)); // P(X = 0)
        double tail = term;                                  // P(X <= k - 1)
        for (std::size_t next = 2; (2 * next) <= (n + 1); ++next)
        {
            term = term * static_cast<double>(n - (next - 2)) / static_cast<double>(next - 1); // P(X = next - 1)
            if ((tail + term) > 0.025)
            {
                break;
            }
            tail += term;
            k = next;
        }
        const double coverage = 1 - 2 * tail;
        const double low = ratios[k - 1];
        const double high = ratios[n - k];
        char text[128];
        std::snprintf(text, sizeof text, "%.3f [%.3f-%.3f, %.0f%%] %d/%zu better", median, low, high,
                      coverage * 100, better, n);
        return text;
    }

    struct Options
    {
        std::vector<std::uint64_t> m_rows{1000000};
        std::vector<const Road*> m_roads{&ROADS[0], &ROADS[1]};
        std::string m_modes = "abcdf";
        int m_runs = 1;
        bool m_interleaved = true;
        std::vector<Driver> m_drivers;
        std::string m_settings;
        std::vector<int> m_threads{1};
    };

    void ReplaceAll(std::string& io_text, std::string_view in_place, const std::string& in_by)
    {
        for (std::size_t at = io_text.find(in_place); std::string::npos != at;
             at = io_text.find(in_place, at + in_by.size()))
        {
            io_text.replace(at, in_place.size(), in_by);
        }
    }

    // An empty folder of one case's own ("{fresh}" in --settings), removed when the case ends: a log
    // written run after run into one folder grows by gigabytes and rotates inside the timed span.
    class FreshFolder
    {
    public:
        FreshFolder()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string((nullptr != tmp) && ('\0' != *tmp) ? tmp : "/tmp") + "/fetch-case-XXXXXX";
            if (nullptr == mkdtemp(pattern.data()))
            {
                throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
            }
            m_path = pattern;
        }
        ~FreshFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
        FreshFolder(const FreshFolder&) = delete;
        FreshFolder& operator=(const FreshFolder&) = delete;

        const std::string& Path() const { return m_path; }

    private:
        std::string m_path;
    };

    // in_settings with every "{driver}" replaced by in_label and every "{fresh}" by in_fresh, ended
    // by ";".
    std::string SettingsFor(std::string in_settings, const std::string& in_label, const std::string& in_fresh)
    {
        ReplaceAll(in_settings, "{driver}", in_label);
        ReplaceAll(in_settings, "{fresh}", in_fresh);
        if (!in_settings.empty() && (';' != in_settings.back()))
        {
            in_settings += ';';
        }
        return in_settings;
    }

    void AddDrivers(const std::string& in_list, std::vector<Driver>& io_drivers)
    {
        for (const std::string& each : SplitList(in_list, ','))
        {
            const std::size_t equals = each.find('=');
            io_drivers.push_back((std::string::npos == equals)
                                     ? Driver{"driver" + std::to_string(io_drivers.size() + 1), each}
                                     : Driver{each.substr(0, equals), each.substr(equals + 1)});
        }
    }

    Options ParseOptions(int argc, char** argv)
    {
        Options options;
        for (int at = 1; at < argc; ++at)
        {
            const std::string name = argv[at];
            if (at + 1 >= argc)
            {
                throw std::runtime_error("missing value after " + name);
            }
            const std::string value = argv[++at];
            if ("--rows" == name)
            {
                options.m_rows.clear();
                for (const std::string& each : SplitList(value, ','))
                {
                    options.m_rows.push_back(ParseRows(each));
                }
            }
            else if ("--roads" == name)
            {
                options.m_roads.clear();
                for (const Road& road : ROADS)
                {
                    if (std::string::npos != value.find(road.m_name))
                    {
                        options.m_roads.push_back(&road);
                    }
                }
            }
            else if ("--modes" == name)
            {
                options.m_modes = value;
            }
            else if ("--runs" == name)
            {
                options.m_runs = std::max(1, std::atoi(value.c_str()));
            }
            else if ("--order" == name)
            {
                options.m_interleaved = ("grouped" != value);
            }
            else if ("--driver" == name)
            {
                AddDrivers(value, options.m_drivers);
            }
            else if ("--settings" == name)
            {
                options.m_settings = value;
            }
            else if ("--threads" == name)
            {
                options.m_threads.clear();
                for (const std::string& each : SplitList(value, ','))
                {
                    options.m_threads.push_back(std::max(1, std::atoi(each.c_str())));
                }
            }
            else
            {
                throw std::runtime_error("unknown option " + name);
            }
        }
        if (options.m_drivers.empty())
        {
            const char* fromEnvironment = std::getenv("DROVO_BENCH_DRIVER");
            AddDrivers(fromEnvironment ? fromEnvironment : "this=" DROVO_CORVALYN_LIBRARY, options.m_drivers);
        }
        return options;
    }

    // Every case of every run, drivers taking turns within a case (interleaved, in reverse order on
    // every other run) or each driver's runs one after the other (grouped).
    std::vector<Case> PlanCases(const Options& in_options)
    {
        std::vector<Case> shapes;
        for (const char mode : in_options.m_modes)
        {
            if ('f' == mode)
            {
                shapes.push_back(Case{0, &ROADS[1], 'f', nullptr});
                continue;
            }
            for (const std::uint64_t rows : in_options.m_rows)
            {
                for (const Road* road : in_options.m_roads)
                {
                    for (const int threads : in_options.m_threads)
                    {
                        shapes.push_back(Case{rows, road, mode, nullptr, threads});
                    }
                }
            }
        }
        std::vector<Case> plan;
        const std::size_t drivers = in_options.m_drivers.size();
        const std::size_t outer = in_options.m_interleaved ? 1 : drivers;
        const std::size_t inner = in_options.m_interleaved ? drivers : 1;
        for (std::size_t group = 0; group < outer; ++group)
        {
            for (int run = 0; run < in_options.m_runs; ++run)
            {
                for (const Case& shape : shapes)
                {
                    for (std::size_t turn = 0; turn < inner; ++turn)
                    {
                        // Every other run the turns go the other way round (ABBA), so that no driver
                        // always follows the same one.
                        const std::size_t at = (0 == run % 2) ? turn : (inner - 1 - turn);
                        Case each = shape;
                        each.m_driver = &in_options.m_drivers[group + at];
                        plan.push_back(each);
                    }
                }
            }
        }
        return plan;
    }

    int RunParent(const Options& in_options)
    {
        DrovoBench::EmulatorProcess emulator;
        const std::vector<Case> plan = PlanCases(in_options);
        std::map<std::string, std::vector<Sample>> samples; // by case name, in the order of first appearance
        std::vector<std::string> order;
        const bool fresh = std::string::npos != in_options.m_settings.find("{fresh}");
        for (const Case& each : plan)
        {
            std::optional<FreshFolder> folder;
            if (fresh)
            {
                folder.emplace();
            }
            const std::string connection =
                "Driver=" + each.m_driver->m_path + ";Catalog=demo-project;" + emulator.m_settings +
                each.m_road->m_settings +
                SettingsFor(in_options.m_settings, each.m_driver->m_label, folder ? folder->Path() : std::string());
            const std::string name = each.Name();
            Sample sample;
            if ('f' == each.m_mode)
            {
                sample = Spawn({"f", connection});
                const Sample floor = Spawn({"idle"});
                std::printf("%-28s CPU %7.1f ms  wall %7.1f ms  (floor: CPU %.1f ms  wall %.1f ms)  peak RSS %.0f MiB\n",
                            name.c_str(), sample.m_cpuMs, sample.m_wallMs, floor.m_cpuMs, floor.m_wallMs,
                            sample.m_peakRssMiB);
            }
            else
            {
                sample = Spawn({std::string(1, each.m_mode), std::to_string(each.m_rows), connection,
                                std::to_string(each.m_threads)});
                std::printf("%-28s %10.0f rows/s  CPU %.3f s per 1M rows  first row %6.1f ms  peak RSS %.0f MiB\n",
                            name.c_str(), sample.m_rowsPerSecond, sample.m_cpuPerMillion, sample.m_firstRowMs,
                            sample.m_peakRssMiB);
            }
            std::fflush(stdout);
            if (0 == samples.count(name))
            {
                order.push_back(name);
            }
            samples[name].push_back(sample);
        }

        std::printf("\nsummary: median (min–max) of %d run(s)\n", in_options.m_runs);
        std::printf("%-28s %-34s %-26s %-26s %s\n", "case", "rows/s", "CPU s per 1M rows", "first row ms",
                    "peak RSS MiB");
        for (const std::string& name : order)
        {
            std::vector<double> rate, cpu, first, rss, fixedCpu, fixedWall;
            for (const Sample& each : samples[name])
            {
                rate.push_back(each.m_rowsPerSecond);
                cpu.push_back(each.m_cpuPerMillion);
                first.push_back(each.m_firstRowMs);
                rss.push_back(each.m_peakRssMiB);
                fixedCpu.push_back(each.m_cpuMs);
                fixedWall.push_back(each.m_wallMs);
            }
            if (0 == name.rfind("fixed", 0))
            {
                std::printf("%-28s CPU ms %s  wall ms %s  peak RSS MiB %s\n", name.c_str(),
                            Range(fixedCpu, "%.1f").c_str(), Range(fixedWall, "%.1f").c_str(),
                            Range(rss, "%.0f").c_str());
                continue;
            }
            std::printf("%-28s %-34s %-26s %-26s %s\n", name.c_str(), Range(rate, "%.0f").c_str(),
                        Range(cpu, "%.3f").c_str(), Range(first, "%.1f").c_str(), Range(rss, "%.0f").c_str());
        }
        if (in_options.m_drivers.size() > 1)
        {
            const std::string& first = in_options.m_drivers.front().m_label;
            std::printf("\npaired by run, against %s: median of the per-run ratios [interval of that median, its "
                        "coverage], runs in which the driver did better\n",
                        first.c_str());
            std::vector<std::string> shapes;
            for (const Case& each : plan)
            {
                if (shapes.end() == std::find(shapes.begin(), shapes.end(), each.Shape()))
                {
                    shapes.push_back(each.Shape());
                }
            }
            for (const std::string& shape : shapes)
            {
                const bool fixed = (0 == shape.rfind("fixed", 0));
                const auto figure = [&](const std::string& in_label, double Sample::*in_member)
                {
                    std::vector<double> values;
                    for (const Sample& each : samples[shape + "  " + in_label])
                    {
                        values.push_back(each.*in_member);
                    }
                    return values;
                };
                for (std::size_t at = 1; at < in_options.m_drivers.size(); ++at)
                {
                    const std::string& label = in_options.m_drivers[at].m_label;
                    if (fixed)
                    {
                        std::printf("%-28s CPU ms %s  wall ms %s\n", (shape + "  " + label).c_str(),
                                    PairedRatio(figure(first, &Sample::m_cpuMs), figure(label, &Sample::m_cpuMs), false)
                                        .c_str(),
                                    PairedRatio(figure(first, &Sample::m_wallMs), figure(label, &Sample::m_wallMs),
                                                false)
                                        .c_str());
                        continue;
                    }
                    std::printf("%-28s rows/s %s  CPU per 1M rows %s\n", (shape + "  " + label).c_str(),
                                PairedRatio(figure(first, &Sample::m_rowsPerSecond),
                                            figure(label, &Sample::m_rowsPerSecond), true)
                                    .c_str(),
                                PairedRatio(figure(first, &Sample::m_cpuPerMillion),
                                            figure(label, &Sample::m_cpuPerMillion), false)
                                    .c_str());
                }
            }
        }
        return 0;
    }
}

int main(int argc, char** argv)
{
    try
    {
        return RunParent(ParseOptions(argc, argv));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "corvalyn_odbc_fetch_bench: %s\n", error.what());
        return 1;
    }
}
