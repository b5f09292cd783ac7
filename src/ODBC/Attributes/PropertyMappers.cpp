/*
 * Translates ODBC attribute and information-type numbers to data-store property numbers, and hands
 * out the two shared mapper objects that do it. Environment attributes and driver information
 * types are passed on to the connection's route functions; only the environment's information
 * types are looked up in a table here.
 */
#include "ODBC/Attributes/PropertyMappers.h"

#include "ODBC/Connection/InfoPropertyRoutes.h"

#include <sql.h>
#include <sqlext.h>

namespace Drovo::ODBC
{
    namespace
    {
        struct Route
        {
            std::int32_t m_code;
            std::int32_t m_property;
        };

        // The data-store environment's count of connections it allows.
        constexpr Route INFO_TYPE_TO_ENVIRONMENT[] = {
            {SQL_MAX_DRIVER_CONNECTIONS, 2},
        };
        static_assert(1 == sizeof(INFO_TYPE_TO_ENVIRONMENT) / sizeof(INFO_TYPE_TO_ENVIRONMENT[0]));
    }

    // The driver and environment-attribute routes are the connection's own tables, so both paths
    // always agree.
    bool EnvironmentPropertyMapper::MapEnvAttrToEnvProperty(std::int32_t in_attribute, std::int32_t& out_property) const
    {
        return GetEnvironmentPropertyForCode(in_attribute, out_property);
    }

    bool EnvironmentPropertyMapper::MapInfoTypeToEnvProperty(std::int32_t in_infoType, std::int32_t& out_property) const
    {
        // With SQL_MAX_DRIVER_CONNECTIONS the loop writes 2 and returns true; another code falls
        // through to false with out_property untouched.
        for (const Route& route : INFO_TYPE_TO_ENVIRONMENT)
        {
            if (route.m_code == in_infoType)
            {
                out_property = route.m_property;
                return true;
            }
        }
        return false;
    }

    bool DriverPropertyMapper::MapInfoTypeToDriverProperty(std::int32_t in_infoType, std::int32_t& out_property) const
    {
        return GetDriverPropertyForInfoType(in_infoType, out_property);
    }

    const EnvironmentPropertyMapper* GetEnvironmentPropertyMapper()
    {
        // The static is initialised once even when threads race to the first call. The object is
        // never deleted, so the pointer stays usable while other static objects are destroyed at
        // exit.
        static const EnvironmentPropertyMapper& s_mapper = *new const EnvironmentPropertyMapper();
        return &s_mapper;
    }

    const DriverPropertyMapper* GetDriverPropertyMapper()
    {
        static const DriverPropertyMapper& s_mapper = *new const DriverPropertyMapper();
        return &s_mapper;
    }
}
