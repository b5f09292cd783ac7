// What the benchmarks that connect through a data source share: odbcinst.ini and odbc.ini in a
// private folder (the driver, and a data source whose section holds the emulator's settings, one
// key a line; child processes inherit the folder through the environment), and the process's
// resident set size. DROVO_BENCH_DRIVER, when set, names another build of the driver library, to
// compare two builds with the same program and emulator.
#ifndef DROVO_BENCH_ODBCBENCHDATASOURCE_H
#define DROVO_BENCH_ODBCBENCHDATASOURCE_H

#include "TestSupport/OdbcInst.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace DrovoBench
{
    inline long ResidentKiB()
    {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        long resident = 0;
        statm >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    // Registers the data source in_name in in_folder (made if missing); returns in_folder.
    inline std::string RegisterBenchDataSource(const std::string& in_folder, const std::string& in_name,
                                               const std::string& in_settings)
    {
        std::filesystem::create_directories(in_folder);
        const char* other = std::getenv("DROVO_BENCH_DRIVER");
        const std::string driver = ((nullptr != other) && ('\0' != *other)) ? other : DROVO_CORVALYN_LIBRARY;
        std::ofstream(in_folder + "/odbcinst.ini") << "[Corvalyn]\nDriver = " << driver << "\n";
        std::ofstream dataSources(in_folder + "/odbc.ini");
        dataSources << "[ODBC]\nTrace = No\n\n[" << in_name << "]\nDriver = Corvalyn\nCatalog = demo-project\n";
        dataSources << DrovoTest::OdbcIniLines(in_settings);
        dataSources.close();
        setenv("ODBCSYSINI", in_folder.c_str(), 1);
        setenv("ODBCINI", (in_folder + "/odbc.ini").c_str(), 1);
        return in_folder;
    }
}

#endif
