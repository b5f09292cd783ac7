// One configure request (ConfigDSN, ODBC_CONFIG_DSN, no window) changing one value of a data source
// the file holds, in the middle of an odbc.ini of 10,000 entries, as unixODBC's installer calls the
// driver's setup: the CPU of each request (getrusage, the whole process), the bytes it read and the
// most memory the process held during it (its peak resident size, reset before each request). A
// name the file lacks would cost the request only an entry added at the end. DROVO_BENCH_DRIVER,
// when set, names another build of the driver library, so that two builds are compared with the same
// program and file; DROVO_BENCH_ENTRIES another number of entries.
#include "TestSupport/BytesRead.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <odbcinst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    double CpuSeconds()
    {
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // The name of the entry in_number.
    std::string EntryName(int in_number)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "DSN%05d", in_number);
        return name;
    }

    // The peak resident size of the process since the last ResetPeakMemory, in bytes (-1 where the
    // kernel does not tell).
    long long PeakMemory()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
        {
            if (line.starts_with("VmHWM:"))
            {
                return std::atoll(line.c_str() + 6) * 1024;
            }
        }
        return -1;
    }

    // Makes the peak resident size the present one (Linux 4.0 and later).
    bool ResetPeakMemory()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        return static_cast<bool>(clear);
    }

    // An entry as a data source of the driver holds it: the driver, some ten settings.
    std::string Entry(int in_number)
    {
        const std::string text = EntryName(in_number);
        const char* name = text.c_str();
        return std::string("[") + name + "]\nDriver=Corvalyn ODBC Driver\nCatalog=project-" + (name + 3) +
               "\nDescription=Data source " + name + "\nOAuthMechanism=0\nTimeout=300\nLogLevel=0\n"
               "AllowLargeResults=0\nUseQueryCache=1\nMaxThreads=4\nRowsFetchedPerBlock=100000\n\n";
    }
}

int main()
{
    const char* other = std::getenv("DROVO_BENCH_DRIVER");
    const std::string library = ((nullptr != other) && ('\0' != *other)) ? other : DROVO_CORVALYN_LIBRARY;
    const char* count = std::getenv("DROVO_BENCH_ENTRIES");
    const int entries = (nullptr != count) ? std::max(1, std::atoi(count)) : 10000;

    char folderTemplate[] = "/tmp/drovo-setup-bench-XXXXXX";
    if (nullptr == mkdtemp(folderTemplate))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    std::ofstream(folder + "/odbcinst.ini") << "[Corvalyn ODBC Driver]\nDriver=" << library << "\nSetup=" << library
                                            << "\n";
    {
        std::ofstream ini(folder + "/odbc.ini", std::ios::binary);
        for (int entry = 0; entry < entries; ++entry)
        {
            ini << Entry(entry);
        }
    }
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);

    void* driver = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    using ConfigDsnFunction = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
    const auto configDsn =
        (nullptr == driver) ? nullptr : reinterpret_cast<ConfigDsnFunction>(dlsym(driver, "ConfigDSN"));
    if (nullptr == configDsn)
    {
        std::fprintf(stderr, "cannot load ConfigDSN from %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    const std::size_t size = std::filesystem::file_size(folder + "/odbc.ini");
    std::printf("%s\nodbc.ini: %d entries, %zu bytes\n", library.c_str(), entries, size);
    std::vector<double> seconds;
    for (int round = 0; round < 5; ++round)
    {
        const std::string name = EntryName(entries / 2);
        std::string attributes = "DSN=" + name + '\0' + "Description=round " + std::to_string(round) + '\0' + '\0';
        const bool peakReset = ResetPeakMemory();
        const long long memoryBefore = PeakMemory();
        const long long readBefore = DrovoTest::BytesReadSoFar();
        const double before = CpuSeconds();
        const BOOL done = configDsn(nullptr, ODBC_CONFIG_DSN, "Corvalyn ODBC Driver", attributes.c_str());
        const double after = CpuSeconds();
        const long long read = DrovoTest::BytesReadSoFar() - readBefore;
        const long long peak = PeakMemory();
        if (!done)
        {
            DWORD code = 0;
            char message[1024] = {};
            WORD length = 0;
            SQLInstallerError(1, &code, message, sizeof(message), &length);
            std::fprintf(stderr, "the request failed: %lu %s\n", static_cast<unsigned long>(code), message);
            return 1;
        }
        seconds.push_back(after - before);
        std::printf("request %d: %.3f s of CPU, %lld bytes read (%.1f times the file)", round, after - before, read,
                    static_cast<double>(read) / static_cast<double>(size));
        if (peakReset && (peak >= 0) && (memoryBefore >= 0))
        {
            // What the request held above what the process held before it.
            std::printf(", peak memory %.1f MiB above the %.1f MiB before it (%.1f times the file)",
                        static_cast<double>(peak - memoryBefore) / 1048576.0, static_cast<double>(memoryBefore) / 1048576.0,
                        static_cast<double>(peak - memoryBefore) / static_cast<double>(size));
        }
        std::printf("\n");
        // The value landed in the entry the file holds.
        std::ifstream written(folder + "/odbc.ini", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("[" + name + "]");
        const std::size_t next = text.find("\n[", at);
        if ((std::string::npos == at) ||
            (text.substr(at, next - at).find("Description=round " + std::to_string(round) + "\n") == std::string::npos) ||
            (text.find("[" + name + "]", at + 1) != std::string::npos))
        {
            std::fprintf(stderr, "the request did not change the entry %s in its place\n", name.c_str());
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median: %.3f s of CPU per request\n", seconds[seconds.size() / 2]);
    std::filesystem::remove_all(folder);
    return 0;
}
