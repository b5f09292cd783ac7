// Where a test's driver looks for the machine's files and the account's: in the test process's own
// folder alone, never at the machine's own (/etc/drovo, /etc/odbc.ini, ...) or in the account's
// home, from the test process as from a client it starts, even after a test left every variable
// that names them unset.
#include "DriverSupport/MachinePathRows.h"

#include "DrovoMachinePathsChild.h"
#include "TestSupport/MachineEnvironment.h"
#include "TestSupport/OdbcInst.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    // A test that forgets: as a TearDown does that unsets the variables its test set. Left so, the
    // next test's driver would take the machine's own key.
    TEST(MachinePathsTest, AVariableLeftUnsetNamesTheMachinesOwnFile)
    {
        for (const DrovoTest::MachineVariable& variable : DrovoTest::MACHINE_VARIABLES)
        {
            ::unsetenv(variable.m_name);
        }
        EXPECT_EQ(std::string(Drovo::DriverSupport::DS_MACHINE_KEY_FILE),
                  Drovo::DriverSupport::DSEncryptionUtils::GetMachineKeyFilePath());
    }

    // In a run of the suite, this case follows the one above.
    TEST(MachinePathsTest, EveryPathTheDriverResolvesLiesInTheTestsFolderForTheTestAndTheClientsItStarts)
    {
        std::vector<std::pair<std::string, std::string>> rows = DrovoTest::ResolvedMachinePaths(false);
        const std::size_t ownRows = rows.size();
        // Started as the end-to-end suites start their clients.
        const std::string report = DrovoTest::RunShell(std::string("'") + DROVO_MACHINE_PATHS_CHILD + "' 2>&1");
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);)
        {
            const std::size_t tab = line.find('\t');
            rows.emplace_back("client's " + line.substr(0, tab),
                              (std::string::npos == tab) ? std::string() : line.substr(tab + 1));
        }
        // The client's rows add the configuration file.
        ASSERT_EQ(ownRows + ownRows + 1, rows.size()) << report;
        const std::string folder = DrovoTest::MachineFolder() + "/";
        for (const auto& [what, path] : rows)
        {
            EXPECT_EQ(0u, path.rfind(folder, 0)) << "the " << what << " is " << path << ", not in " << folder;
        }
    }
}
