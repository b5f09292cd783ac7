// Routes of SQLGetInfo information types (and environment attributes) to the data-store
// driver's and environment's properties. A connection answers an information type from the first
// level that knows it: the driver route, the environment route, the connection-property route
// (DSIConnProperties::GetInfoPropertyKey), then its own cache.
#ifndef DROVO_ODBC_CONNECTION_INFOPROPERTYROUTES_H
#define DROVO_ODBC_CONNECTION_INFOPROPERTYROUTES_H

#include <cstdint>

namespace Drovo::ODBC
{
    // The data-store driver property answering an information type; false (output untouched)
    // when the driver does not answer it.
    bool GetDriverPropertyForInfoType(std::int32_t in_infoType, std::int32_t& out_property);

    // The data-store environment property behind an information type or environment attribute.
    bool GetEnvironmentPropertyForCode(std::int32_t in_code, std::int32_t& out_property);
}

#endif
