// A client started by a test, as the end-to-end suites start isql or pyodbc: prints each path the
// driver resolves in the environment it inherits from the test, "what<TAB>path" a line.
#include "DriverSupport/MachinePathRows.h"

#include <iostream>

int main()
{
    for (const auto& [what, path] : DrovoTest::ResolvedMachinePaths(true))
    {
        std::cout << what << '\t' << path << '\n';
    }
    return 0;
}
