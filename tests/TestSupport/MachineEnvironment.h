// The machine a test process sees. Every machine-wide path the driver resolves (the machine key,
// the machine hive, the system odbc.ini and odbcinst.ini, the driver's configuration file) and
// every path of the account (HOME and XDG_CONFIG_HOME: the user's key, hive and odbc.ini) is named
// by a variable, and each of them is pointed at this process's own folder under $DROVO_TEST_TMPDIR
// (the system temporary folder when unset): no test reads or writes the machine's own files or
// the account's, whether it sets the variable itself or forgets to. The test main points them
// before the first test; a child a test starts (isql, pyodbc, perl) inherits them.
// A variable unset or empty means the machine's own path to the driver (/etc/drovo/secret.key,
// ~/.odbc.ini, ...), so one that a test leaves unset or empty (a TearDown that unsets what it
// set) is pointed at the folder again before and after every test and test suite. A test that
// needs a value of its own sets it for as long as it needs it.
// The folder is made empty, with only the home folder in it: as on a stock machine, no machine
// key, no hive and no odbc.ini exist until a test makes them.
#ifndef DROVO_TESTS_TESTSUPPORT_MACHINEENVIRONMENT_H
#define DROVO_TESTS_TESTSUPPORT_MACHINEENVIRONMENT_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace DrovoTest
{
    struct MachineVariable
    {
        const char* m_name;
        // Where it points, under the process's folder.
        const char* m_place;
    };

    // The system odbc.ini and odbcinst.ini share ODBCSYSINI, which the driver manager reads once
    // per process (see ProcessOdbcFolder in OdbcInst.h, the same folder).
    inline constexpr MachineVariable MACHINE_VARIABLES[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"ODBCINI", "home/.odbc.ini"},
        {"OMBRIXCORVALYNODBCINI", "home/.ombrixcorvalynodbc.ini"},
        {"DROVO_MACHINE_KEY_FILE", "etc/drovo/secret.key"},
        {"DROVO_REGISTRY_DIR", "etc/drovo/registry"},
        {"ODBCSYSINI", "etc/odbc"},
    };

    // The folder of the process's test files.
    inline std::filesystem::path TestBaseFolder()
    {
        const char* base = std::getenv("DROVO_TEST_TMPDIR");
        const std::filesystem::path folder =
            ((nullptr != base) && ('\0' != base[0])) ? base : std::filesystem::temp_directory_path();
        return std::filesystem::absolute(folder).lexically_normal();
    }

    // The process's machine: a folder of the process, so that the processes of a parallel run
    // never share a key or a hive.
    inline std::string MachineFolder()
    {
        return (TestBaseFolder() / ("drovo_machine." + std::to_string(::getpid()))).string();
    }

    // Points every machine variable at the process's folder; with in_forgottenOnly, only those
    // unset or empty.
    inline void PointMachineVariables(bool in_forgottenOnly)
    {
        for (const MachineVariable& variable : MACHINE_VARIABLES)
        {
            const char* value = std::getenv(variable.m_name);
            if (!in_forgottenOnly || (nullptr == value) || ('\0' == value[0]))
            {
                ::setenv(variable.m_name, (MachineFolder() + "/" + variable.m_place).c_str(), 1);
            }
        }
    }

    // Makes the process's folder afresh (a folder a crashed process of the same number left is
    // not taken over) and points every machine variable at it.
    inline void MakeMachine()
    {
        const std::filesystem::path folder = MachineFolder();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "home");
        std::filesystem::permissions(folder / "home", std::filesystem::perms::owner_all);
        PointMachineVariables(false);
    }

    inline void RemoveMachine()
    {
        std::error_code ignored;
        std::filesystem::remove_all(MachineFolder(), ignored);
    }
}

#endif
