/*
 * Pins the contents of the driver's fixed tables: function lists, SQLSTATE pairs, attribute types,
 * catalog functions, code names and property routes, along with the text of connection strings and
 * the process-wide load state. Most tests call static or free functions directly and need no
 * handle or connection. Each table is probed with known entries and usually with a value outside
 * it, since unknown input is answered differently from table to table: by an exception, a null, a
 * fixed text, false or the input itself. Some tests also sweep a whole range of ids, so an entry
 * added by accident is noticed.
 */
#include "ODBC/Attributes/ConnectionAttributesInfo.h"
#include "ODBC/Attributes/StatementAttributesInfo.h"
#include "ODBC/CInterface/DriverLoadState.h"
#include "ODBC/CatalogFunctions/CatalogFunctionInfo.h"
#include "ODBC/Connection/InfoPropertyRoutes.h"
#include "ODBC/Connection/ODBCFunctionsHelper.h"
#include "ODBC/ConnectionSettings/ConnectionStringWriter.h"
#include "ODBC/ODBCDiagnostics/ODBCCodeNames.h"
#include "ODBC/ODBCDiagnostics/SQLStateTranslator.h"
#include "ODBC/Task/AsyncConfig.h"

#include "Support/Exceptions/SupportExceptions.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace Drovo::ODBC;
using namespace Drovo::Support;

namespace
{
    // Comparing the key keeps a test independent of locale and message wording.
    std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
    }
}

TEST(AsyncConfigTest, EveryFunctionButTheTwoCountsMayRunAsynchronously)
{
    // MAX_ID is itself a valid id, hence the inclusive bound.
    for (std::int32_t id = AsyncConfig::MIN_ID; id <= AsyncConfig::MAX_ID; ++id)
    {
        const bool expected = (ASYNC_SQLNUMPARAMS != id) && (ASYNC_SQLNUMRESULTCOLS != id);
        EXPECT_EQ(expected, AsyncConfig::IsAsyncAllowed(id)) << id;
    }
    EXPECT_TRUE(AsyncConfig::IsAsyncAllowed(ASYNC_SQLEXECDIRECT));
    EXPECT_TRUE(AsyncConfig::IsAsyncAllowed(ASYNC_SQLFETCH));
    EXPECT_TRUE(AsyncConfig::IsAsyncAllowed(ASYNC_SQLTABLES));

    // The setting is shared by the whole process, so it is switched back to true below; otherwise
    // a later check in the same run would find SQLTables barred.
    AsyncConfig::AllowAsync(ASYNC_SQLTABLES, false);
    EXPECT_FALSE(AsyncConfig::IsAsyncAllowed(ASYNC_SQLTABLES));
    AsyncConfig::AllowAsync(ASYNC_SQLTABLES, true);
    EXPECT_TRUE(AsyncConfig::IsAsyncAllowed(ASYNC_SQLTABLES));

    // An id out of range is an assertion failure and not an answer of false. EXPECT_DEATH runs the
    // call in a child process and matches its error output against a regular expression, which is
    // why the parentheses are escaped.
    EXPECT_DEATH(AsyncConfig::IsAsyncAllowed(32), "\\(MIN_ID <= in_functionID\\) && \\(in_functionID <= MAX_ID\\)");
    EXPECT_DEATH(AsyncConfig::AllowAsync(-1, true), "Assertion Failed");
}

TEST(ODBCFunctionsHelperTest, Odbc3BitmapHoldsExactlyTheImplementedFunctions)
{
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    // Starting with every bit set shows that the function clears the bits of functions it does not
    // support, and does not rely on a zeroed buffer.
    std::memset(bitmap, 0xFF, sizeof(bitmap));
    ODBCFunctionsHelper::GetFunctionsODBC3(bitmap);

    std::size_t count = 0;
    const std::uint16_t* supported = ODBCFunctionsHelper::GetSupportedList(count);
    ASSERT_EQ(57u, count);
    std::size_t bitsSet = 0;
    for (SQLUSMALLINT id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16u - 1; ++id)
    {
        // Checked both ways: a listed id must have its bit, and an unlisted one must not.
        const bool listed = std::find(supported, supported + count, id) != supported + count;
        EXPECT_EQ(listed, SQL_FUNC_EXISTS(bitmap, id) == SQL_TRUE) << id;
        bitsSet += SQL_FUNC_EXISTS(bitmap, id) == SQL_TRUE ? 1 : 0;
    }
    // With 57 entries in the list and 57 bits set, no id can be listed twice, because a duplicate
    // would set the same bit again.
    EXPECT_EQ(57u, bitsSet);

    const SQLUSMALLINT present[] = {SQL_API_SQLFETCHSCROLL, SQL_API_SQLEXECDIRECT, SQL_API_SQLGETDIAGREC,
                                    SQL_API_SQLEXTENDEDFETCH};
    // SQLDataSources and SQLDrivers belong to the driver manager; the library exports neither.
    const SQLUSMALLINT absent[] = {SQL_API_SQLERROR,           SQL_API_SQLSETPOS,       SQL_API_SQLCANCELHANDLE,
                                   SQL_API_SQLBULKOPERATIONS,  SQL_API_SQLBINDPARAM,    SQL_API_SQLALLOCHANDLESTD,
                                   SQL_API_SQLSETSCROLLOPTIONS, SQL_API_SQLDATASOURCES, SQL_API_SQLDRIVERS};
    for (SQLUSMALLINT id : present)
    {
        EXPECT_EQ(SQL_TRUE, SQL_FUNC_EXISTS(bitmap, id)) << id;
    }
    for (SQLUSMALLINT id : absent)
    {
        EXPECT_EQ(SQL_FALSE, SQL_FUNC_EXISTS(bitmap, id)) << id;
    }
}

TEST(ODBCFunctionsHelperTest, Odbc2ArrayAndSingleQueries)
{
    SQLUSMALLINT array[100];
    // Each element becomes 65535, which is neither SQL_TRUE nor SQL_FALSE, so an element the
    // function leaves unwritten fails the check in the loop below.
    std::memset(array, 0xFF, sizeof(array));
    ODBCFunctionsHelper::GetFunctionsODBC2(array);
    // The ODBC 2.x array reports SQLError as present although its bit is clear in the ODBC 3
    // bitmap. The two answers come from different sets and must not be merged.
    EXPECT_EQ(SQL_TRUE, array[SQL_API_SQLERROR]);
    EXPECT_EQ(SQL_TRUE, array[SQL_API_SQLEXECDIRECT]);
    EXPECT_EQ(SQL_TRUE, array[SQL_API_SQLTRANSACT]);
    EXPECT_EQ(SQL_FALSE, array[SQL_API_SQLSETPOS]);
    EXPECT_EQ(SQL_FALSE, array[SQL_API_SQLDATASOURCES]);
    EXPECT_EQ(SQL_FALSE, array[SQL_API_SQLDRIVERS]);
    EXPECT_EQ(SQL_FALSE, array[0]);
    std::size_t setCount = 0;
    for (SQLUSMALLINT value : array)
    {
        EXPECT_TRUE((SQL_TRUE == value) || (SQL_FALSE == value));
        // SQL_TRUE is 1 and SQL_FALSE is 0, so the sum is the number of functions reported.
        setCount += value;
    }
    // 39 implemented ids below 100 and the 13 ODBC 2.x ids not already among them.
    EXPECT_EQ(52u, setCount);

    struct Case
    {
        std::uint16_t m_id;
        std::int32_t m_version;
        std::uint16_t m_expected;
    };
    // SQLError is reported for either version when asked for singly, unlike in the ODBC 3 bitmap.
    // SQLSetPos and SQLBulkOperations are denied here as well.
    const Case cases[] = {
        {SQL_API_SQLSETPOS, SQL_OV_ODBC3, SQL_FALSE},      {SQL_API_SQLFETCHSCROLL, SQL_OV_ODBC3, SQL_TRUE},
        {SQL_API_SQLERROR, SQL_OV_ODBC3, SQL_TRUE},        {SQL_API_SQLERROR, SQL_OV_ODBC2, SQL_TRUE},
        {SQL_API_SQLPARAMOPTIONS, SQL_OV_ODBC3, SQL_TRUE}, {SQL_API_SQLBULKOPERATIONS, SQL_OV_ODBC2, SQL_FALSE},
    };
    for (const Case& testCase : cases)
    {
        // 99 is not a possible answer, so a call that fails to write its result is caught.
        std::uint16_t answer = 99;
        ODBCFunctionsHelper::GetFunction(testCase.m_id, answer, testCase.m_version);
        EXPECT_EQ(testCase.m_expected, answer) << testCase.m_id;
    }
}

TEST(SQLStateTranslatorTest, MapsOdbc3StatesToOdbc2)
{
    // Replacing HY with S1 is not enough: HY111 becomes S1111, but HY024 falls back to the general
    // S1000, and 42S02 becomes S0002. States such as 01004 come out as they went in.
    const std::pair<const char*, const char*> cases[] = {
        {"HY000", "S1000"},
        {"42S02", "S0002"},
        {"42000", "37000"},
        {"07009", "S1002"},
        {"07005", "24000"},
        {"22018", "22005"},
        {"HY001", "S1001"},
        {"HY111", "S1111"},
        {"HYC00", "S1C00"},
        {"HYT01", "S1T01"},
        {"01001", "01000"},
        {"HY024", "S1000"},
        {"01004", "01004"},
        {"IM008", "IM008"},
        // Not keys: unchanged.
        {"40002", "40002"},
        {"HY108", "HY108"},
        {"XX123", "XX123"},
    };
    for (const auto& testCase : cases)
    {
        EXPECT_STREQ(testCase.second, SQLStateTranslator::ToODBC2State(SQLState(testCase.first)).GetState())
            << testCase.first;
    }

    // Every pair is an ODBC 3.x state mapped to itself or to an ODBC 2.x state of five characters.
    for (std::size_t i = 0; i < SQLStateTranslator::MAP_SIZE; ++i)
    {
        const char* odbc3 = nullptr;
        const char* odbc2 = nullptr;
        SQLStateTranslator::GetPair(i, odbc3, odbc2);
        EXPECT_EQ(5u, std::strlen(odbc3));
        EXPECT_EQ(5u, std::strlen(odbc2));
        // Looking up the first half must give the second. Were a state listed twice with different
        // targets, one of the two rows would fail here.
        EXPECT_STREQ(odbc2, SQLStateTranslator::ToODBC2State(SQLState(odbc3)).GetState());
        // HY is the ODBC 3.x class whose ODBC 2.x counterpart is S1, so it must not appear on the
        // ODBC 2.x side of a pair.
        EXPECT_NE(0, std::strncmp(odbc2, "HY", 2)) << odbc3;
    }
}

TEST(SQLStateTranslatorTest, OriginsAndNamedStates)
{
    // The IM class is defined by ODBC itself, while HY belongs to the ISO standard, so one state
    // of each is tried.
    EXPECT_STREQ("ODBC 3.0", SQLStateTranslator::GetClassOrigin(SQLState("IM002")));
    EXPECT_STREQ("ISO 9075", SQLStateTranslator::GetClassOrigin(SQLState("HY000")));
    EXPECT_STREQ("S1000", SQLStateTranslator::GetODBC2GeneralError().GetState());
    EXPECT_STREQ("01000", SQLStateTranslator::GetGeneralWarning().GetState());
}

TEST(AttributesInfoTest, ConnectionAttributeTypesAndSets)
{
    // The expected type also fixes the width of a value: ATTR_UINT32 and ATTR_INT32 are 32 bits
    // wide, while the native type is kept apart from them. Changing a row changes how the
    // attribute's value has to be read.
    const std::pair<std::int32_t, AttributeType> cases[] = {
        {117, ATTR_UINT32},  {10001, ATTR_UINT32}, {10014, ATTR_UINT32},  {1209, ATTR_UINT32},     {113, ATTR_UINT32},
        {101, ATTR_UINT32},  {102, ATTR_UINT32},   {103, ATTR_UINT32},    {112, ATTR_UINT32},      {116, ATTR_UINT32},
        {108, ATTR_UINT32},  {107, ATTR_UINT32},   {4, ATTR_UINT_NATIVE}, {111, ATTR_UINT_NATIVE}, {115, ATTR_INT32},
        {109, ATTR_WSTRING}, {106, ATTR_WSTRING},
    };
    for (const auto& testCase : cases)
    {
        EXPECT_TRUE(ConnectionAttributesInfo::IsODBCAttribute(testCase.first));
        EXPECT_EQ(testCase.second, ConnectionAttributesInfo::GetAttributeType(testCase.first)) << testCase.first;
    }
    for (std::int32_t attribute : {117, 4, 10014, 116})
    {
        EXPECT_TRUE(ConnectionAttributesInfo::IsLocalAttribute(attribute)) << attribute;
    }
    EXPECT_FALSE(ConnectionAttributesInfo::IsLocalAttribute(101));
    EXPECT_TRUE(ConnectionAttributesInfo::IsReadOnlyAttribute(10001));
    EXPECT_TRUE(ConnectionAttributesInfo::IsReadOnlyAttribute(1209));
    EXPECT_FALSE(ConnectionAttributesInfo::IsReadOnlyAttribute(102));

    EXPECT_FALSE(ConnectionAttributesInfo::IsODBCAttribute(122));
    // EXPECT_THROW would check only the type of the exception. Catching it by hand lets the key
    // and state be compared too, and ADD_FAILURE reports a call that returns.
    try
    {
        ConnectionAttributesInfo::GetAttributeType(122);
        ADD_FAILURE() << "attribute 122 has a type";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("UnknownAttribute", KeyOf(e));
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
    }
}

TEST(AttributesInfoTest, StatementAttributeTypesAndGroups)
{
    EXPECT_EQ(ATTR_UINT_NATIVE, StatementAttributesInfo::GetAttributeType(SQL_ATTR_CURSOR_SENSITIVITY));
    EXPECT_EQ(ATTR_UINT_NATIVE, StatementAttributesInfo::GetAttributeType(SQL_ROWSET_SIZE));
    EXPECT_EQ(ATTR_POINTER, StatementAttributesInfo::GetAttributeType(SQL_ATTR_ROWS_FETCHED_PTR));
    EXPECT_EQ(ATTR_POINTER, StatementAttributesInfo::GetAttributeType(SQL_ATTR_IMP_PARAM_DESC));
    // These are genuine ODBC attributes that the table leaves out, so a constant in the ODBC
    // headers does not imply an entry here.
    EXPECT_FALSE(StatementAttributesInfo::IsODBCAttribute(SQL_ATTR_KEYSET_SIZE));
    EXPECT_FALSE(StatementAttributesInfo::IsODBCAttribute(SQL_ATTR_FETCH_BOOKMARK_PTR));
    EXPECT_THROW(StatementAttributesInfo::GetAttributeType(SQL_ATTR_SIMULATE_CURSOR), ErrorException);

    // Each of the 31 attributes lives in exactly one place.
    std::size_t typed = 0;
    // The range starts below zero because SQL_ATTR_CURSOR_SENSITIVITY, one of the typed attributes
    // above, has a negative number.
    for (std::int32_t attribute = -10; attribute < 10020; ++attribute)
    {
        if (!StatementAttributesInfo::IsODBCAttribute(attribute))
        {
            EXPECT_FALSE(StatementAttributesInfo::IsLocalAttribute(attribute));
            continue;
        }
        ++typed;
        // Each bool adds 0 or 1. A sum of 0 would mean an attribute that no place holds, and 2 one
        // that is held twice.
        const int places = StatementAttributesInfo::IsLocalAttribute(attribute) +
                           StatementAttributesInfo::IsDSIAttribute(attribute) +
                           StatementAttributesInfo::IsDescriptorHeaderAttribute(attribute) +
                           StatementAttributesInfo::IsDescriptorHandleAttribute(attribute);
        EXPECT_EQ(1, places) << attribute;
    }
    // Also shows that the sweep was wide enough: an attribute numbered outside it would leave the
    // count short.
    EXPECT_EQ(StatementAttributesInfo::ATTRIBUTE_COUNT, typed);
    EXPECT_TRUE(StatementAttributesInfo::IsReadOnlyAttribute(SQL_ATTR_ROW_NUMBER));
    EXPECT_TRUE(StatementAttributesInfo::IsSubstitutableAttribute(SQL_ATTR_ROW_ARRAY_SIZE));
    EXPECT_FALSE(StatementAttributesInfo::IsSubstitutableAttribute(SQL_ATTR_USE_BOOKMARKS));
}

TEST(CatalogFunctionInfoTest, NamesTablesAndPatternArguments)
{
    EXPECT_STREQ("SQLTables", CatalogFunctionInfo::GetCatalogFunctionName(CATALOG_TABLES));
    EXPECT_STREQ("SQLTables (table types)", CatalogFunctionInfo::GetCatalogFunctionName(3));
    EXPECT_STREQ("SQLGetTypeInfo", CatalogFunctionInfo::GetCatalogFunctionName(13));
    // The ids run from 0 to 13. Past the end the name lookup answers null, whereas the table id
    // lookup further down throws, so callers have to handle the two differently.
    EXPECT_EQ(nullptr, CatalogFunctionInfo::GetCatalogFunctionName(14));
    // Function ids and metadata table ids are the same numbers today, so renumbering one side
    // breaks this loop.
    for (std::int32_t id = 0; id < 14; ++id)
    {
        EXPECT_EQ(id, CatalogFunctionInfo::GetDSIMetadataTableIdForCatalogFunctionId(id));
    }
    for (std::int32_t id : {-1, 14})
    {
        try
        {
            CatalogFunctionInfo::GetDSIMetadataTableIdForCatalogFunctionId(id);
            ADD_FAILURE() << id;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("MetadataTableIDNotFoundForCatalogFunctionId", KeyOf(e));
        }
    }

    // Whether an argument is a pattern depends on the function as well as the argument: the table
    // name is one for SQLColumns but not for SQLColumnPrivileges.
    EXPECT_TRUE(CatalogFunctionInfo::IsPatternArgument(CATALOG_COLUMNS, ARG_TABLE_NAME));
    EXPECT_TRUE(CatalogFunctionInfo::IsPatternArgument(CATALOG_COLUMNS, ARG_COLUMN_NAME));
    EXPECT_FALSE(CatalogFunctionInfo::IsPatternArgument(CATALOG_COLUMNS, ARG_CATALOG_NAME));
    EXPECT_TRUE(CatalogFunctionInfo::IsPatternArgument(CATALOG_PROCEDURE_COLUMNS, ARG_PROCEDURE_NAME));
    EXPECT_FALSE(CatalogFunctionInfo::IsPatternArgument(CATALOG_COLUMN_PRIVILEGES, ARG_TABLE_NAME));
    // Empty means either a known function without pattern arguments or an unknown id such as 99,
    // so the result cannot be used to validate an id.
    EXPECT_TRUE(CatalogFunctionInfo::GetPatternArguments(CATALOG_FOREIGN_KEYS).empty());
    EXPECT_TRUE(CatalogFunctionInfo::GetPatternArguments(99).empty());
}

TEST(ODBCCodeNamesTest, NamesAndUnknownAnswers)
{
    EXPECT_STREQ("SQL_ACCESSIBLE_PROCEDURES", GetInfoTypeName(20));
    // Shared numbers keep the first name listed.
    EXPECT_STREQ("SQL_MAX_SCHEMA_NAME_LEN", GetInfoTypeName(32));
    // In the ODBC headers 39 is also SQL_SCHEMA_TERM and 42 is also SQL_QUALIFIER_TERM. The older
    // name wins for the first and the newer for the second, so reordering the list changes what is
    // reported.
    EXPECT_STREQ("SQL_OWNER_TERM", GetInfoTypeName(39));
    EXPECT_STREQ("SQL_CATALOG_TERM", GetInfoTypeName(42));
    EXPECT_STREQ("SQL_ACTIVE_STATEMENTS", GetInfoTypeName(1));
    // An unknown code gets a fixed text and not a null, so the answer can go straight into a
    // message.
    EXPECT_STREQ("Unknown InfoType", GetInfoTypeName(9999));

    EXPECT_STREQ("SQL_ATTR_ACCESS_MODE", GetConnectionAttributeName(101));
    EXPECT_STREQ("SQL_ATTR_RESET_CONNECTION", GetConnectionAttributeName(116));
    EXPECT_STREQ("Unknown Attribute", GetConnectionAttributeName(5));

    EXPECT_STREQ("SQL_ATTR_CONNECTION_POOLING", GetEnvironmentAttributeName(201));
    EXPECT_STREQ("SQL_ATTR_PRIVATE_DRIVER_LOCATION", GetEnvironmentAttributeName(204));
    EXPECT_STREQ("Unknown Attribute", GetEnvironmentAttributeName(205));

    EXPECT_STREQ("SQL_ATTR_APP_PARAM_DESC", GetStatementAttributeName(10011));
    EXPECT_STREQ("SQL_ROWSET_SIZE", GetStatementAttributeName(9));
    EXPECT_STREQ("Unknown Attribute", GetStatementAttributeName(SQL_ATTR_KEYSET_SIZE));

    EXPECT_STREQ("SQL_COLUMN_LENGTH", GetDescriptorFieldName(3));
    EXPECT_STREQ("SQL_DESC_MAXIMUM_SCALE", GetDescriptorFieldName(30));
    EXPECT_STREQ("SQL_DESC_DATA_SOURCE_TYPE", GetDescriptorFieldName(16385));
    EXPECT_STREQ("Unknown FieldIdentifier", GetDescriptorFieldName(7));
    EXPECT_STREQ("Unknown FieldIdentifier", GetDescriptorFieldName(16386));

    EXPECT_STREQ("SQL_DESC_DATA_PTR", GetStatementFieldName(1010));
    // Field 30 has a name as a descriptor field just above but none here, so the two lookups are
    // not interchangeable.
    EXPECT_STREQ("Unknown FieldIdentifier", GetStatementFieldName(30));
}

TEST(InfoPropertyRoutesTest, DriverAndEnvironmentRoutes)
{
    const std::pair<std::int32_t, std::int32_t> driverCases[] = {{116, 1}, {10023, 28}, {10021, 2}, {77, 4},
                                                                 {84, 6},  {152, 11},   {166, 13},  {10000, 16}};
    for (const auto& testCase : driverCases)
    {
        // None of the expected properties is -1, so a route that returns true without writing the
        // property is caught.
        std::int32_t property = -1;
        EXPECT_TRUE(GetDriverPropertyForInfoType(testCase.first, property));
        EXPECT_EQ(testCase.second, property);
    }
    const std::pair<std::int32_t, std::int32_t> environmentCases[] = {{10001, 1}, {200, 3}, {203, 5}, {204, 6}};
    for (const auto& testCase : environmentCases)
    {
        std::int32_t property = -1;
        EXPECT_TRUE(GetEnvironmentPropertyForCode(testCase.first, property));
        EXPECT_EQ(testCase.second, property);
    }
    // A code without a route must leave the output alone. Both calls share this variable, so a
    // write by either one would disturb the 42.
    std::int32_t untouched = 42;
    EXPECT_FALSE(GetDriverPropertyForInfoType(16, untouched));
    EXPECT_FALSE(GetEnvironmentPropertyForCode(201, untouched));
    EXPECT_EQ(42, untouched);
}

TEST(ConnectionStringWriterTest, BrowseRequestEntries)
{
    // A leading star marks an optional entry, and the label follows the key after a colon. UID
    // with label User, optional, and the single value ? gives "*UID:User=?;".
    const std::vector<drovo_wstring> placeholder = {drovo_wstring(CS_UNKNOWN_VALUE)};
    EXPECT_EQ(drovo_wstring("*UID:User=?;"),
              WriteBrowseRequestEntry(drovo_wstring("UID"), drovo_wstring("User"), true, placeholder));
    // An empty label takes its colon with it, and a required entry has no star.
    EXPECT_EQ(drovo_wstring("UID=?;"),
              WriteBrowseRequestEntry(drovo_wstring("UID"), drovo_wstring(""), false, placeholder));
    // Several values are joined by commas inside braces, while a single one stands bare as above.
    EXPECT_EQ(drovo_wstring("Mode={a,b};"), WriteBrowseRequestEntry(drovo_wstring("Mode"), drovo_wstring(), false,
                                                                    {drovo_wstring("a"), drovo_wstring("b")}));
}

TEST(ConnectionStringWriterTest, ResultStringPutsDriverAndDsnFirst)
{
    // Deliberately out of order. The lower-case "dsn" is still recognised and keeps its spelling
    // in the output, so keys are matched without regard to case.
    const std::vector<std::pair<drovo_wstring, drovo_wstring>> settings = {
        {drovo_wstring("UID"), drovo_wstring("me")},
        {drovo_wstring("dsn"), drovo_wstring("Warehouse")},
        {drovo_wstring("Driver"), drovo_wstring("/lib/x.so")},
    };
    EXPECT_EQ(drovo_wstring("Driver=/lib/x.so;dsn=Warehouse;UID=me;"), WriteResultConnectionString(settings, true));
    // With false the driver entry is dropped altogether and the DSN moves to the front.
    EXPECT_EQ(drovo_wstring("dsn=Warehouse;UID=me;"), WriteResultConnectionString(settings, false));
}

TEST(DriverLoadStateTest, NotExitingWhileTestsRunAndLockIsShared)
{
    EXPECT_FALSE(IsProcessExiting());
    CriticalSection& lock = GetEnvironmentAllocationLock();
    // Callers exclude one another only if each call returns the same object, so the addresses are
    // compared.
    EXPECT_EQ(&lock, &GetEnvironmentAllocationLock());
    // Entering the lock shows that it is usable, and the guard releases it at the end of the scope
    // so that later tests can take it.
    CriticalSectionLock guard(lock);
}
