/*
 * Checks where the answer to an ODBC information type comes from when GetInfoProperty is given a
 * connection and a ConnectionInfoValues. The tests build the local values on the driver of a fake
 * stack, ask for one type at a time and compare the returned attribute by type and value, or by
 * address where the source matters. Types that the connection, the driver or the environment
 * answers come back as that level's own property object; the others come from the local table or
 * give null. The last test covers the lookups that turn codes into names and needs no stack.
 */
#include "ODBC/Connection/ConnectionInfoValues.h"

#include "DSI/Properties/DSIConnProperties.h"

#include "../ConnectionSettings/OdbcInfoTestSupport.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

using Drovo::ODBC::ConnectionInfoValues;
using Drovo::ODBC::GetInfoProperty;
using Drovo::Support::AttributeData;
using Drovo::Support::AttributeType;

namespace
{
    class ConnectionInfoValuesTest : public ::testing::Test
    {
    protected:
        // GoogleTest builds a new fixture for each test, so driver properties changed in one test
        // do not reach the next.
        Drovo::ODBC::InfoTestSupport::FakeStack m_stack;
    };
}

TEST_F(ConnectionInfoValuesTest, OwnTableAnswersFixedValuesWithTheirTypes)
{
    ConnectionInfoValues local(&m_stack.m_driver);
    struct Case
    {
        std::uint16_t m_infoType;
        AttributeType m_type;
        // 64 bits wide, so that signed 32-bit, unsigned 32-bit and 16-bit answers all compare
        // without loss of sign or range.
        std::int64_t m_value;
    };
    const Case cases[] = {
        {SQL_SCROLL_OPTIONS, Drovo::Support::ATTR_UINT32, SQL_SO_FORWARD_ONLY},
        {SQL_FETCH_DIRECTION, Drovo::Support::ATTR_INT32, SQL_FD_FETCH_NEXT},
        {SQL_LOCK_TYPES, Drovo::Support::ATTR_INT32, 2},
        {SQL_ODBC_API_CONFORMANCE, Drovo::Support::ATTR_INT16, SQL_OAC_LEVEL2},
        {SQL_POS_OPERATIONS, Drovo::Support::ATTR_INT32, 0},
        {SQL_POSITIONED_STATEMENTS, Drovo::Support::ATTR_INT32, 0},
        {SQL_SCROLL_CONCURRENCY, Drovo::Support::ATTR_INT32, SQL_SCCO_READ_ONLY},
        {SQL_STATIC_SENSITIVITY, Drovo::Support::ATTR_INT32, 3},
        {SQL_ODBC_SAG_CLI_CONFORMANCE, Drovo::Support::ATTR_INT16, 0},
    };
    for (const Case& c : cases)
    {
        const AttributeData* value = GetInfoProperty(&m_stack.m_connection, local, c.m_infoType);
        // Fatal, because the next lines dereference the pointer; the streamed info type tells
        // which row failed.
        ASSERT_NE(nullptr, value) << c.m_infoType;
        ASSERT_EQ(c.m_type, value->GetAttributeType()) << c.m_infoType;
        // The getter has to match the stored type, which is why the type is asserted first. INT32
        // is the fall-through branch, so a row with a further type needs its own branch here.
        const std::int64_t number = (Drovo::Support::ATTR_UINT32 == c.m_type)  ? value->GetUInt32Value()
                                    : (Drovo::Support::ATTR_INT16 == c.m_type) ? value->GetInt16Value()
                                                                               : value->GetInt32Value();
        EXPECT_EQ(c.m_value, number) << c.m_infoType;
    }

    // Asked apart from the table because the answer is text, and the rows above hold numbers.
    const AttributeData* needLong = GetInfoProperty(&m_stack.m_connection, local, SQL_NEED_LONG_DATA_LEN);
    ASSERT_NE(nullptr, needLong);
    ASSERT_EQ(Drovo::Support::ATTR_WSTRING, needLong->GetAttributeType());
    EXPECT_EQ("N", needLong->GetWStringValue()->GetAsUTF8());
}

TEST_F(ConnectionInfoValuesTest, GetDataExtensionsFollowsDriverProperty12)
{
    struct Case
    {
        std::int16_t m_property;
        std::uint32_t m_expected;
    };
    // 15 is 1 + 2 + 4 + 8, so property value 1 yields four flags, while 0 leaves the single flag
    // 4.
    const Case cases[] = {
        {1, 15u},
        {0, 4u},
    };
    for (const Case& c : cases)
    {
        // The property is set before the values object is built, and each row builds a new one, so
        // the result does not depend on whether the driver is read at construction or at lookup.
        m_stack.m_driver.SetProperty(12, AttributeData::MakeNewAttributeDataFromInt16(c.m_property));
        ConnectionInfoValues local(&m_stack.m_driver);
        const AttributeData* value = GetInfoProperty(&m_stack.m_connection, local, SQL_GETDATA_EXTENSIONS);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(Drovo::Support::ATTR_UINT32, value->GetAttributeType());
        EXPECT_EQ(c.m_expected, value->GetUInt32Value());
    }
    // A null driver is accepted and gives the same answer as property value 0. Get is called
    // directly here, without going through the connection.
    ConnectionInfoValues withoutDriver(nullptr);
    EXPECT_EQ(4u, withoutDriver.Get(SQL_GETDATA_EXTENSIONS)->GetUInt32Value());
}

TEST_F(ConnectionInfoValuesTest, DataSourceNameAppearsAfterConnectAndIsReplaced)
{
    ConnectionInfoValues local(&m_stack.m_driver);
    // Until a name is set the type has no answer at all: null, not an empty string.
    EXPECT_EQ(nullptr, GetInfoProperty(&m_stack.m_connection, local, SQL_DATA_SOURCE_NAME));

    local.SetDataSourceName(Drovo::Support::drovo_wstring(u"Sales"));
    const AttributeData* first = GetInfoProperty(&m_stack.m_connection, local, SQL_DATA_SOURCE_NAME);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("Sales", first->GetWStringValue()->GetAsUTF8());

    // The value is looked up again after the second call; the pointer in first is not used past
    // this point.
    local.SetDataSourceName(Drovo::Support::drovo_wstring(u"Marketing"));
    EXPECT_EQ("Marketing",
              GetInfoProperty(&m_stack.m_connection, local, SQL_DATA_SOURCE_NAME)->GetWStringValue()->GetAsUTF8());
}

TEST_F(ConnectionInfoValuesTest, DataStoreLevelsAnswerBeforeTheOwnTable)
{
    ConnectionInfoValues local(&m_stack.m_driver);
    // A local value for a type the data-store connection answers is never seen.
    local.Set(SQL_TXN_CAPABLE, AttributeData::MakeNewAttributeDataFromInt16(99));
    const AttributeData* txn = GetInfoProperty(&m_stack.m_connection, local, SQL_TXN_CAPABLE);
    ASSERT_NE(nullptr, txn);
    // Compares addresses: the answer must be the connection's own property object, not an equal
    // copy. The lambda translates the information type into the property key, which
    // GetInfoPropertyKey hands back through its second argument.
    EXPECT_EQ(m_stack.m_connection.GetProperty(
                  []
                  {
                      std::int32_t key = 0;
                      Drovo::DSI::DSIConnProperties::GetInfoPropertyKey(SQL_TXN_CAPABLE, key);
                      return key;
                  }()),
              txn);

    // Driver level: SQL_DRIVER_ODBC_VER is the driver's property 4.
    EXPECT_EQ(m_stack.m_driver.GetProperty(4), GetInfoProperty(&m_stack.m_connection, local, SQL_DRIVER_ODBC_VER));
    // Environment level: SQL_ACTIVE_CONNECTIONS is the environment's property 2.
    EXPECT_EQ(m_stack.m_environment.GetProperty(2),
              GetInfoProperty(&m_stack.m_connection, local, SQL_ACTIVE_CONNECTIONS));
}

TEST_F(ConnectionInfoValuesTest, UnknownInfoTypeGivesNull)
{
    ConnectionInfoValues local(&m_stack.m_driver);
    EXPECT_EQ(nullptr, GetInfoProperty(&m_stack.m_connection, local, 9999));
}

TEST_F(ConnectionInfoValuesTest, EnvironmentAttributeCodesAreNotInformationTypes)
{
    // 10001 is SQL_CURSOR_SENSITIVITY as an information type and SQL_ATTR_OUTPUT_NTS as an
    // environment attribute: the answer must not be the environment's output-NTS property.
    ConnectionInfoValues local(&m_stack.m_driver);
    const AttributeData* sensitivity = GetInfoProperty(&m_stack.m_connection, local, SQL_CURSOR_SENSITIVITY);
    // Identity with the environment's property is all that is ruled out; what the lookup does
    // return is left open.
    EXPECT_NE(m_stack.m_environment.GetProperty(1), sensitivity);
}

TEST(ConnectionInfoNamesTest, InfoTypeAndAttributeNames)
{
    struct InfoCase
    {
        std::uint32_t m_type;
        const char* m_name;
    };
    // The last two rows show that a code without a name gives a fixed text instead of null, up to
    // the largest 32-bit value.
    const InfoCase infoCases[] = {
        {0, "SQL_ACTIVE_CONNECTIONS"},      {32, "SQL_MAX_SCHEMA_NAME_LEN"},   {39, "SQL_OWNER_TERM"},
        {41, "SQL_CATALOG_NAME_SEPARATOR"}, {81, "SQL_GETDATA_EXTENSIONS"},    {10000, "SQL_XOPEN_CLI_YEAR"},
        {9999, "Unknown InfoType"},         {0xFFFFFFFFu, "Unknown InfoType"},
    };
    for (const InfoCase& c : infoCases)
    {
        EXPECT_STREQ(c.m_name, Drovo::ODBC::GetInfoTypeName(c.m_type)) << c.m_type;
    }

    struct AttrCase
    {
        std::int32_t m_attribute;
        const char* m_name;
    };
    // Attributes and information types are separate number ranges: 0 is SQL_ATTR_QUERY_TIMEOUT
    // here but SQL_ACTIVE_CONNECTIONS in the table above.
    const AttrCase attrCases[] = {
        {0, "SQL_ATTR_QUERY_TIMEOUT"},   {102, "SQL_ATTR_AUTOCOMMIT"}, {117, "SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE"},
        {10014, "SQL_ATTR_METADATA_ID"}, {5, "Unknown Attribute"},
    };
    for (const AttrCase& c : attrCases)
    {
        EXPECT_STREQ(c.m_name, Drovo::ODBC::GetAttributeName(c.m_attribute)) << c.m_attribute;
    }
}
