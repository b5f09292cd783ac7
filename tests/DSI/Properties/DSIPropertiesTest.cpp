/*
 * Checks the lookup tables behind connection and statement properties: names, value types,
 * defaults, limit pairs and the routes from ODBC attribute and information type codes to property
 * keys. The calls are static and the tests share no state, so they can run in any order. Bad input
 * is answered in three ways: asking for the type of an ALL key raises a runtime_error, a key
 * outside the table trips an assertion that ends the process, and a code without a route returns
 * false and leaves the output as it was.
 */
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIStmtProperties.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace Drovo::DSI;
using namespace Drovo::Support;

TEST(DSIConnPropertiesTest, NamesAndKeysCoverTheWholeNumbering)
{
    EXPECT_EQ(drovo_wstring("DSI_CONN_ALL"), DSIConnProperties::GetPropertyName(DSI_CONN_ALL));
    EXPECT_EQ(drovo_wstring("DSI_CONN_WIDE_STRING_DATA_ENCODING"), DSIConnProperties::GetPropertyName(186));
    EXPECT_EQ(drovo_wstring("DSI_CONN_CURRENT_CATALOG"), DSIConnProperties::GetPropertyName(22));
    EXPECT_EQ(drovo_wstring("DSI_CONN_SQL92_GRANT"), DSIConnProperties::GetPropertyName(159));
    EXPECT_EQ(186, DSI_CONN_MAX);

    // The keys must be dense and in ascending order: entry i holds i + 1, so the list runs from 1
    // at index 0 to 186 at index 185, which is DSI_CONN_MAX. Adding a property means changing the
    // maximum and both counts here.
    const std::vector<std::int32_t>& keys = DSIConnProperties::GetAllPropertyKeys();
    ASSERT_EQ(186u, keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ(static_cast<std::int32_t>(i + 1), keys[i]);
        // Every key has a name of its own, spelled after the prefix.
        EXPECT_TRUE(DSIConnProperties::GetPropertyName(keys[i]).StartsWith(drovo_wstring("DSI_CONN_")));
    }
    // 187 is the first number past the maximum. The assertion ends the process, so the call has to
    // run inside a death test.
    EXPECT_DEATH(DSIConnProperties::GetPropertyName(187), "Assertion Failed");
}

TEST(DSIConnPropertiesTest, TypesOfASampleOfKeys)
{
    const std::pair<std::int32_t, AttributeType> cases[] = {
        {DSI_CONN_ACCESSIBLE_PROCEDURES, ATTR_WSTRING},
        {DSI_CONN_ADVANCED_CURSOR_TYPES, ATTR_UINT16},
        {DSI_CONN_ANSI_APP, ATTR_INT32},
        {DSI_CONN_QUIET_MODE, ATTR_UINT_NATIVE},
        {DSI_CONN_CURSOR_SENSITIVITY, ATTR_UINT_NATIVE},
        {DSI_CONN_ODBC_SQL_CONFORMANCE, ATTR_INT16},
        {DSI_CONN_REFRESH_MODEL, ATTR_INT16},
        {DSI_CONN_AUTOCOMMIT, ATTR_UINT32},
        {DSI_CONN_TXN_CAPABLE, ATTR_UINT16},
        {DSI_CONN_DRIVER_VER, ATTR_WSTRING},
        {DSI_CONN_STOP_ON_ERROR, ATTR_UINT32},
        {DSI_CONN_WIDE_STRING_DATA_ENCODING, ATTR_INT16},
    };
    for (const auto& testCase : cases)
    {
        EXPECT_EQ(testCase.second, DSIConnProperties::GetPropertyType(testCase.first)) << testCase.first;
    }
    // Caught by hand because the text is compared too; EXPECT_THROW would check only the exception
    // type.
    try
    {
        DSIConnProperties::GetPropertyType(DSI_CONN_ALL);
        ADD_FAILURE() << "DSI_CONN_ALL has a type";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Drovo::DSI::DSIConnProperties::GetPropertyType(): DSI_CONN_ALL does not have a type!", e.what());
    }
    EXPECT_DEATH(DSIConnProperties::GetPropertyType(187), "in_property <= DSI_CONN_MAX");
}

// Attributes and information types are separate number spaces that lead to one set of keys. Code
// 10001 is DSI_CONN_AUTO_IPD as an attribute but DSI_CONN_CURSOR_SENSITIVITY as an information
// type, while attribute 109 and information type 16 both lead to the current catalog.
TEST(DSIConnPropertiesTest, RoutesFromAttributesAndInfoTypes)
{
    std::int32_t key = -1;
    EXPECT_TRUE(DSIConnProperties::GetInfoPropertyKey(16, key));
    EXPECT_EQ(DSI_CONN_CURRENT_CATALOG, key);
    // Both lookups should give the same key, so it is reset; otherwise the second could pass on
    // the value left by the first.
    key = -1;
    EXPECT_TRUE(DSIConnProperties::GetAttributePropertyKey(109, key));
    EXPECT_EQ(DSI_CONN_CURRENT_CATALOG, key);

    const std::pair<std::int32_t, std::int32_t> attributeCases[] = {
        {101, DSI_CONN_ACCESS_MODE},
        {122, DSI_CONN_CONNECTION_STRING},
        {10001, DSI_CONN_AUTO_IPD},
        {107, DSI_CONN_TRANSLATE_OPTION},
    };
    for (const auto& testCase : attributeCases)
    {
        EXPECT_TRUE(DSIConnProperties::GetAttributePropertyKey(testCase.first, key));
        EXPECT_EQ(testCase.second, key);
    }
    // Information type codes must not be mistaken for property keys: code 158 leads to
    // DSI_CONN_SQL92_GRANT, whose own key is 159, and code 159 leads to another property.
    const std::pair<std::int32_t, std::int32_t> infoCases[] = {
        {1, DSI_CONN_MAX_CONCURRENT_ACTIVITIES},
        {20, DSI_CONN_ACCESSIBLE_PROCEDURES},
        {10001, DSI_CONN_CURSOR_SENSITIVITY},
        {10022, DSI_CONN_MAX_ASYNC_CONCURRENT_STATEMENTS},
        {158, DSI_CONN_SQL92_GRANT},
        {159, DSI_CONN_SQL92_NUMERIC_VALUE_FUNCTIONS},
        {173, DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS},
    };
    for (const auto& testCase : infoCases)
    {
        EXPECT_TRUE(DSIConnProperties::GetInfoPropertyKey(testCase.first, key));
        EXPECT_EQ(testCase.second, key);
    }

    // Not routed: the output stays as it was.
    for (std::int32_t code : {0, 2, 105, 999, 10002, -1})
    {
        // 12345 lies far above DSI_CONN_MAX and so cannot be a key; a lookup that wrote to its
        // output would be noticed.
        key = 12345;
        EXPECT_FALSE(DSIConnProperties::GetAttributePropertyKey(code, key)) << code;
        EXPECT_EQ(12345, key);
    }
    for (std::int32_t code : {0, 2, 3, 77, 174, 9999})
    {
        key = 12345;
        EXPECT_FALSE(DSIConnProperties::GetInfoPropertyKey(code, key)) << code;
        EXPECT_EQ(12345, key);
    }

    // No two information types share a key.
    std::set<std::int32_t> infoKeys;
    // The set keeps each key once, so two codes with the same key would leave it smaller than the
    // number of routes. A route at 20000 or above would not be visited and needs a higher bound
    // here.
    for (std::int32_t code = 0; code < 20000; ++code)
    {
        if (DSIConnProperties::GetInfoPropertyKey(code, key))
        {
            infoKeys.insert(key);
        }
    }
    EXPECT_EQ(DSIConnProperties::INFO_ROUTE_COUNT, infoKeys.size());
}

TEST(DSIStmtPropertiesTest, NamesTypesAndDefaults)
{
    EXPECT_EQ(drovo_wstring("DSI_STMT_ALL"), DSIStmtProperties::GetPropertyName(DSI_STMT_ALL));
    EXPECT_EQ(drovo_wstring("DSI_STMT_NOSCAN"), DSIStmtProperties::GetPropertyName(DSI_STMT_NOSCAN));
    EXPECT_EQ(16u, DSIStmtProperties::GetPropNameMap().GetEntries().size());

    EXPECT_EQ(ATTR_UINT16, DSIStmtProperties::GetPropertyType(DSI_STMT_ADVANCED_CURSOR_TYPES));
    EXPECT_EQ(ATTR_UINT_NATIVE, DSIStmtProperties::GetPropertyType(DSI_STMT_ROWSET_SIZE_MIN_LIMIT));
    EXPECT_THROW(DSIStmtProperties::GetPropertyType(DSI_STMT_ALL), std::runtime_error);

    // DSI_STMT_ALL has a name but no type, so it cannot have a default: the loop below would throw
    // on it.
    const DSIStmtProperties::DefaultMap& defaults = DSIStmtProperties::GetDefaults();
    ASSERT_EQ(15u, defaults.size());
    // This is 2^32 - 1, the largest value that fits in 32 unsigned bits, although the property
    // itself has native width.
    EXPECT_EQ(4294967295u, defaults.at(DSI_STMT_MAX_LENGTH_MAX_LIMIT)->GetUIntNativeValue());
    EXPECT_EQ(1u, defaults.at(DSI_STMT_ROWSET_SIZE)->GetUIntNativeValue());
    EXPECT_EQ(1u, defaults.at(DSI_STMT_RETRIEVE_DATA)->GetUIntNativeValue());
    EXPECT_EQ(0u, defaults.at(DSI_STMT_ADVANCED_CURSOR_TYPES)->GetUInt16Value());
    for (const auto& entry : defaults)
    {
        // Each default has the type the property declares.
        EXPECT_EQ(DSIStmtProperties::GetPropertyType(entry.first), entry.second->GetAttributeType());
    }

    EXPECT_EQ(13u, DSIStmtProperties::GetCheckedPropertyIds().size());
    // The two bad keys fail at different steps of the lookup. For 7 the search stops at an entry
    // with another key, while for 200 it runs off the end of the entries. The backslashes keep the
    // parentheses literal in the pattern.
    EXPECT_DEATH(DSIStmtProperties::GetPropertyName(7), "Assertion Failed: it->first == in_key");
    EXPECT_DEATH(DSIStmtProperties::GetPropertyName(200), "Assertion Failed: m_entries.end\\(\\) != it");
}

TEST(DSIStmtPropertiesTest, LimitsAndAttributeRoutes)
{
    std::int32_t maxLimit = -1;
    std::int32_t minLimit = -1;
    EXPECT_TRUE(DSIStmtProperties::LookupLimitProperties(DSI_STMT_ROWSET_SIZE, maxLimit, minLimit));
    EXPECT_EQ(DSI_STMT_ROWSET_SIZE_MAX_LIMIT, maxLimit);
    EXPECT_EQ(DSI_STMT_ROWSET_SIZE_MIN_LIMIT, minLimit);
    // A property without a limit pair is answered with false, so a caller has to test the result
    // before using the two outputs.
    EXPECT_FALSE(DSIStmtProperties::LookupLimitProperties(DSI_STMT_RETRIEVE_DATA, maxLimit, minLimit));

    const std::pair<std::int32_t, std::int32_t> routes[] = {
        {0, DSI_STMT_QUERY_TIMEOUT}, {1, DSI_STMT_MAX_ROWS},       {2, DSI_STMT_NOSCAN},
        {3, DSI_STMT_MAX_LENGTH},    {11, DSI_STMT_RETRIEVE_DATA},
    };
    for (const auto& route : routes)
    {
        // Starts at -1 for each route, so a key from the round before cannot satisfy the check.
        std::int32_t property = -1;
        EXPECT_TRUE(DSIStmtProperties::MapODBCAttribute(route.first, property));
        EXPECT_EQ(route.second, property);
    }
    std::int32_t untouched = 77;
    EXPECT_FALSE(DSIStmtProperties::MapODBCAttribute(9, untouched));
    EXPECT_EQ(77, untouched);
}
