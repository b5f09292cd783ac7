/*
 * Translates ODBC information types and environment codes into property numbers through two
 * constant tables, keeping no state. Both public lookups hand their table to one linear search, so
 * they share its contract: true with the property written, or false with the output left as the
 * caller had it.
 */
#include "ODBC/Connection/InfoPropertyRoutes.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

namespace Drovo::ODBC
{
    namespace
    {
        struct Route
        {
            std::int32_t m_code;
            std::int32_t m_property;
        };

        constexpr Route DRIVER_ROUTES[] = {
            {SQL_ACTIVE_ENVIRONMENTS, 1},       {SQL_ASYNC_DBC_FUNCTIONS, 28}, {SQL_ASYNC_MODE, 2},
            {SQL_DRIVER_ODBC_VER, 4},           {SQL_FILE_USAGE, 6},           {SQL_ODBC_INTERFACE_CONFORMANCE, 11},
            {SQL_STANDARD_CLI_CONFORMANCE, 13}, {SQL_XOPEN_CLI_YEAR, 16},
        };
        // Ties the count to the table, so a route added or dropped does not compile until this
        // number changes too.
        static_assert(8 == sizeof(DRIVER_ROUTES) / sizeof(DRIVER_ROUTES[0]));

        // SQL_ATTR_OUTPUT_NTS, SQL_ATTR_ODBC_VERSION, and the ODBC 3.8 application key and private
        // driver location (203, 204), which unixODBC does not name.
        constexpr Route ENVIRONMENT_ROUTES[] = {
            {SQL_ATTR_OUTPUT_NTS, 1},
            {SQL_ATTR_ODBC_VERSION, 3},
            {203, 5},
            {204, 6},
        };
        static_assert(4 == sizeof(ENVIRONMENT_ROUTES) / sizeof(ENVIRONMENT_ROUTES[0]));

        // N is deduced from the table, so tables of different lengths share this search. Code 203
        // in ENVIRONMENT_ROUTES matches the third row and gives property 5.
        template <std::size_t N>
        bool Find(const Route (&in_routes)[N], std::int32_t in_code, std::int32_t& out_property)
        {
            for (const Route& route : in_routes)
            {
                if (route.m_code == in_code)
                {
                    out_property = route.m_property;
                    return true;
                }
            }
            return false;
        }
    }

    bool GetDriverPropertyForInfoType(std::int32_t in_infoType, std::int32_t& out_property)
    {
        return Find(DRIVER_ROUTES, in_infoType, out_property);
    }

    bool GetEnvironmentPropertyForCode(std::int32_t in_code, std::int32_t& out_property)
    {
        return Find(ENVIRONMENT_ROUTES, in_code, out_property);
    }
}
