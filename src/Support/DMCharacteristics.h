// DMCharacteristics: the process-wide description of the driver manager that loaded the driver
// (its name and the path of its library), filled once from the process when the shared start-up
// installs it. The ODBC layer reports it at start-up; its absence means no start-up has run.
#ifndef DROVO_SUPPORT_DMCHARACTERISTICS_H
#define DROVO_SUPPORT_DMCHARACTERISTICS_H

#include <string>

namespace Drovo::Support
{
    class DMCharacteristics
    {
    public:
        // Looks at the libraries already loaded into the process; loads nothing.
        DMCharacteristics();

        // "unixODBC", or "unknown" when no known driver manager is loaded (a direct caller).
        const std::string& GetName() const { return m_name; }

        // The driver manager's library as the loader resolved it; empty when unknown.
        const std::string& GetPath() const { return m_path; }

    private:
        std::string m_name;
        std::string m_path;
    };
}

#endif
