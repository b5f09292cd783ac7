// The process-wide translations from ODBC numbers to data-store property numbers: environment
// attributes and information types answered by the data-store environment, and information
// types answered by the data-store driver. Read-only; any thread may look them up without a lock.
// A lookup that misses answers false and leaves the out argument as it was.
#ifndef DROVO_ODBC_ATTRIBUTES_PROPERTYMAPPERS_H
#define DROVO_ODBC_ATTRIBUTES_PROPERTYMAPPERS_H

#include <cstdint>

namespace Drovo::ODBC
{
    class EnvironmentPropertyMapper
    {
    public:
        // SQL_ATTR_OUTPUT_NTS, SQL_ATTR_ODBC_VERSION and the attributes 203 and 204.
        bool MapEnvAttrToEnvProperty(std::int32_t in_attribute, std::int32_t& out_property) const;
        // SQL_MAX_DRIVER_CONNECTIONS.
        bool MapInfoTypeToEnvProperty(std::int32_t in_infoType, std::int32_t& out_property) const;
    };

    class DriverPropertyMapper
    {
    public:
        bool MapInfoTypeToDriverProperty(std::int32_t in_infoType, std::int32_t& out_property) const;
    };

    const EnvironmentPropertyMapper* GetEnvironmentPropertyMapper();
    const DriverPropertyMapper* GetDriverPropertyMapper();
}

#endif
