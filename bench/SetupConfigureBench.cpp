// One configure request (ConfigDSN, ODBC_CONFIG_DSN, no window) changing one value of a data source
// in an odbc.ini of 10,000 entries, as unixODBC's installer calls the driver's setup: the CPU of
// each request (getrusage, the whole process) and the bytes it read. DROVO_BENCH_DRIVER, when set,
// names another build of the driver library, so that two builds are compared with the same program
// and file; DROVO_BENCH_ENTRIES another number of entries.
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

    // An entry as a data source of the driver holds it: the driver, some ten settings.
    std::string Entry(int in_number)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "DSN%05d", in_number);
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
        const std::string name = "DSN" + std::to_string(10000 + entries / 2).substr(1);
        std::string attributes = "DSN=" + name + '\0' + "Description=round " + std::to_string(round) + '\0' + '\0';
        const long long readBefore = DrovoTest::BytesReadSoFar();
        const double before = CpuSeconds();
        const BOOL done = configDsn(nullptr, ODBC_CONFIG_DSN, "Corvalyn ODBC Driver", attributes.c_str());
        const double after = CpuSeconds();
        const long long read = DrovoTest::BytesReadSoFar() - readBefore;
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
        std::printf("request %d: %.3f s of CPU, %lld bytes read (%.1f times the file)\n", round, after - before, read,
                    static_cast<double>(read) / static_cast<double>(size));
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median: %.3f s of CPU per request\n", seconds[seconds.size() / 2]);
    std::filesystem::remove_all(folder);
    return 0;
}
