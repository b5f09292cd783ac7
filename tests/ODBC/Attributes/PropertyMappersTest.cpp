// The translations from ODBC environment attributes and information types to data-store
// properties.
#include "ODBC/Attributes/PropertyMappers.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <utility>

namespace Drovo::ODBC
{
    namespace
    {
        using Pair = std::pair<std::int32_t, std::int32_t>;

        // Runs each number a mapper should know through it, then offers numbers that belong to the
        // other mapper, to the other method or to neither, and expects false for those.
        TEST(PropertyMappersTest, EachMapAnswersItsOwnNumbersOnly)
        {
            const EnvironmentPropertyMapper& environment = *GetEnvironmentPropertyMapper();
            const DriverPropertyMapper& driver = *GetDriverPropertyMapper();
            // A second call has to hand out the same object, not an equal copy, so the address is
            // compared.
            EXPECT_EQ(&environment, GetEnvironmentPropertyMapper());

            const Pair attributes[] = {{SQL_ATTR_OUTPUT_NTS, 1}, {SQL_ATTR_ODBC_VERSION, 3}, {203, 5}, {204, 6}};
            for (const auto& [attribute, property] : attributes)
            {
                // Starts at a value that no row expects, so a mapper that returns true without
                // writing the property fails the second check.
                std::int32_t out = -1;
                EXPECT_TRUE(environment.MapEnvAttrToEnvProperty(attribute, out)) << attribute;
                EXPECT_EQ(property, out) << attribute;
            }
            const Pair driverInfo[] = {
                {SQL_ACTIVE_ENVIRONMENTS, 1},       {SQL_ASYNC_DBC_FUNCTIONS, 28}, {SQL_ASYNC_MODE, 2},
                {SQL_DRIVER_ODBC_VER, 4},           {SQL_FILE_USAGE, 6},           {SQL_ODBC_INTERFACE_CONFORMANCE, 11},
                {SQL_STANDARD_CLI_CONFORMANCE, 13}, {SQL_XOPEN_CLI_YEAR, 16},
            };
            for (const auto& [infoType, property] : driverInfo)
            {
                std::int32_t out = -1;
                EXPECT_TRUE(driver.MapInfoTypeToDriverProperty(infoType, out)) << infoType;
                EXPECT_EQ(property, out) << infoType;
                // The environment does not answer the driver's information types.
                std::int32_t untouched = 77;
                EXPECT_FALSE(environment.MapInfoTypeToEnvProperty(infoType, untouched)) << infoType;
                EXPECT_EQ(77, untouched);
            }
            std::int32_t out = -1;
            // This information type sits on the environment's side: it maps to 2 here, and the
            // driver mapper refuses it below.
            EXPECT_TRUE(environment.MapInfoTypeToEnvProperty(SQL_MAX_DRIVER_CONNECTIONS, out));
            EXPECT_EQ(2, out);

            // Numbers in no map leave the out argument alone.
            std::int32_t untouched = 42;
            EXPECT_FALSE(driver.MapInfoTypeToDriverProperty(SQL_MAX_DRIVER_CONNECTIONS, untouched));
            EXPECT_FALSE(driver.MapInfoTypeToDriverProperty(SQL_DBMS_NAME, untouched));
            EXPECT_FALSE(environment.MapEnvAttrToEnvProperty(SQL_ATTR_CONNECTION_POOLING, untouched));
            EXPECT_FALSE(environment.MapEnvAttrToEnvProperty(SQL_MAX_DRIVER_CONNECTIONS, untouched));
            // The attribute is known to MapEnvAttrToEnvProperty, which gave 3 for it above, yet is
            // refused here. Attributes and information types are separate number spaces, so a
            // lookup in one must not fall through to the other.
            EXPECT_FALSE(environment.MapInfoTypeToEnvProperty(SQL_ATTR_ODBC_VERSION, untouched));
            EXPECT_EQ(42, untouched);
        }
    }
}
