// Shell commands and odbcinst registrations for the suites that load a driver library through the
// unixODBC driver manager.
#ifndef DROVO_TESTS_TESTSUPPORT_ODBCINST_H
#define DROVO_TESTS_TESTSUPPORT_ODBCINST_H

#include "TestSupport/MachineEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// Defined once in every test executable (TestSupport/SanitizerDefaults.cpp).
extern "C" const char* __tsan_default_suppressions();
#endif

namespace DrovoTest
{
    // What the command writes to its standard output; empty when it cannot be started.
    inline std::string RunShell(const std::string& in_command)
    {
        std::string output;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(in_command.c_str(), "r"), pclose);
        if (!pipe)
        {
            return output;
        }
        char buffer[4096];
        std::size_t read = 0;
        while (0 < (read = std::fread(buffer, 1, sizeof(buffer), pipe.get())))
        {
            output.append(buffer, read);
        }
        return output;
    }

    // The environment a client that was not built with the sanitizers needs to load a sanitized
    // driver, as a prefix of a shell command.
    inline std::string SanitizerPreload()
    {
#if defined(__SANITIZE_ADDRESS__)
        return "LD_PRELOAD=\"$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)\" "
               "ASAN_OPTIONS=detect_leaks=0 ";
#elif defined(__SANITIZE_THREAD__)
        // The client has none of the test executable's hooks: it reads the same suppressions from a file.
        const char* base = std::getenv("DROVO_TEST_TMPDIR");
        const std::string file =
            std::string((nullptr != base) ? base : "/tmp") + "/drovo_tsan_suppressions." + std::to_string(getpid());
        std::ofstream(file) << __tsan_default_suppressions();
        return "LD_PRELOAD=\"$(gcc -print-file-name=libtsan.so)\" TSAN_OPTIONS=\"$TSAN_OPTIONS suppressions=" + file +
               "\" ";
#else
        return "";
#endif
    }

    // The one folder of a process's odbcinst registrations: the driver manager keeps the path of
    // the first "odbcinst.ini" it reads for the life of the process, so every suite of a process
    // registers in the same folder, the one ODBCSYSINI names from the start (MachineEnvironment.h).
    inline std::string ProcessOdbcFolder()
    {
        return MachineFolder() + "/etc/odbc";
    }

    // Connection-string pairs ("Key=value;", a value in braces may hold ";") as odbc.ini entry
    // lines ("Key = value"), the braces dropped.
    inline std::string OdbcIniLines(const std::string& in_settings)
    {
        std::string lines;
        std::size_t start = 0;
        while (start < in_settings.size())
        {
            std::size_t end = in_settings.find(';', start);
            const std::size_t brace = in_settings.find('{', start);
            if ((std::string::npos != brace) && (brace < end))
            {
                end = in_settings.find(';', in_settings.find('}', brace));
            }
            std::string pair = in_settings.substr(start, end - start);
            std::erase(pair, '{');
            std::erase(pair, '}');
            const std::size_t equals = pair.find('=');
            if (std::string::npos != equals)
            {
                lines += pair.substr(0, equals) + " = " + pair.substr(equals + 1) + "\n";
            }
            start = (std::string::npos == end) ? in_settings.size() : end + 1;
        }
        return lines;
    }

    // "DSN=<in_name>;" after registering, through odbcinst, a data source of the driver in_driver
    // with the settings of in_settings (a connection string; a leading "Driver={…};" is dropped),
    // its template written into in_folder.
    inline std::string RegisterDataSource(const std::string& in_folder, const std::string& in_name,
                                          const std::string& in_driver, std::string in_settings)
    {
        const std::string driver = "Driver={" + in_driver + "};";
        if (0 == in_settings.find(driver))
        {
            in_settings.erase(0, driver.size());
        }
        const std::string entry = in_folder + "/" + in_name + ".tmpl";
        std::ofstream(entry) << "[" << in_name << "]\nDriver = " << in_driver << "\n" << OdbcIniLines(in_settings);
        RunShell("odbcinst -i -s -l -f '" + entry + "' 2>&1");
        return "DSN=" + in_name + ";";
    }

    // Makes in_folder afresh with empty "odbcinst.ini" and "odbc.ini", points the driver manager
    // at them (ODBCSYSINI, ODBCINI) and registers the driver entry and the user data source entry
    // with odbcinst. Returns what odbcinst said to the two registrations.
    inline std::string RegisterWithOdbcInst(const std::string& in_folder, const std::string& in_driverEntry,
                                            const std::string& in_dataSourceEntry)
    {
        RunShell("rm -rf '" + in_folder + "' && mkdir -p '" + in_folder + "'");
        std::ofstream(in_folder + "/odbcinst.ini") << "";
        std::ofstream(in_folder + "/odbc.ini") << "";
        std::ofstream(in_folder + "/driver.tmpl") << in_driverEntry;
        std::ofstream(in_folder + "/dsn.tmpl") << in_dataSourceEntry;
        setenv("ODBCSYSINI", in_folder.c_str(), 1);
        setenv("ODBCINI", (in_folder + "/odbc.ini").c_str(), 1);
        const std::string driver = RunShell("odbcinst -i -d -f '" + in_folder + "/driver.tmpl' 2>&1");
        const std::string dataSource = RunShell("odbcinst -i -s -l -f '" + in_folder + "/dsn.tmpl' 2>&1");
        return driver + dataSource;
    }
}

#endif
