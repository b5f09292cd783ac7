/*
 * Checks the JSON text that the request body classes build, without sending anything. Children are
 * filled first and then moved into their parent, which takes over their JSON at that moment, while
 * the getters go on reading the child object itself. Members come out in the order in which they
 * were first set, so the expected texts follow the setter calls above them and reordering those
 * calls breaks the comparison. Whole bodies are written with ToString; single elements go through
 * JsonOf, which wraps them in a scratch document and cuts the wrapper off again.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasetReference.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobConfiguration.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTableReference.h"

#include <gtest/gtest.h>

using namespace Drovo::Kevra::CorvalynApi::V3;
using Drovo::Support::AutoPtr;

namespace
{
    // The compact JSON of an element, through a document that takes its value.
    template <typename Element>
    std::string JsonOf(Element& io_element)
    {
        KRequestBodyDocument document;
        // The one-letter name keeps the wrapper at a fixed length: {"x": takes 5 characters and
        // the closing brace 1.
        document.AttachMember("x", io_element);
        std::string text;
        document.ToString(text);
        // Skips the 5 leading characters and drops the last one, so 6 go in all. An empty element
        // gives {"x":{}}, 8 characters long, and substr(5, 2) leaves {}. A longer member name
        // above would need both numbers changed.
        return text.substr(5, text.size() - 6);
    }

    // Builds one unnamed query parameter from a type and a value given as text. A null in_value
    // stands for SQL NULL and is kept apart from "", which is a real, empty string.
    AutoPtr<KQueryParameter> ScalarParameter(const std::string& in_type, const char* in_value)
    {
        AutoPtr<KQueryParameterType> type(new KQueryParameterType());
        type->SetType(in_type);
        AutoPtr<KQueryParameterValue> value(new KQueryParameterValue());
        // The null check has to come first, since constructing a std::string from a null pointer
        // is undefined. An empty AutoPtr is written as "value":null, a pointer to an empty string
        // as "value":"".
        value->SetValue(in_value ? AutoPtr<std::string>(new std::string(in_value)) : AutoPtr<std::string>());
        AutoPtr<KQueryParameter> parameter(new KQueryParameter());
        // Type before value here fixes the member order that the positional parameter test
        // compares.
        parameter->SetParameterType(std::move(type)).SetParameterValue(std::move(value));
        return parameter;
    }
}

TEST(RequestBodyTest, ABodyWithoutSettersIsAnEmptyObject)
{
    KJobsInsertRequestBody body;
    std::string text;
    body.ToString(text);
    EXPECT_EQ("{}", text);
}

TEST(RequestBodyTest, ASecondSettingKeepsThePositionOfTheFirst)
{
    KTableReference table;
    // The dataset id is set twice: d2 replaces d in the second place instead of being appended
    // behind tableId.
    table.SetProjectId("p").SetDatasetId("d").SetTableId("t").SetDatasetId("d2");
    EXPECT_EQ(R"({"projectId":"p","datasetId":"d2","tableId":"t"})", JsonOf(table));
    EXPECT_EQ("d2", table.GetDatasetId());

    KTableReference empty;
    EXPECT_EQ("{}", JsonOf(empty));
    // An id that was never set reads as an empty string, although the JSON leaves the member out
    // altogether.
    EXPECT_TRUE(empty.GetProjectId().empty() && empty.GetDatasetId().empty() && empty.GetTableId().empty());
}

TEST(RequestBodyTest, ScalarParametersArePositionalWithNullForSqlNull)
{
    KJobsQueryRequestBody body;
    AutoPtr<KQueryParameters> parameters(new KQueryParameters());
    // The order of the AddParameter calls is the order in the array, which is what matches
    // positional parameters to their question marks. Even the INT64 value travels as the text
    // "42".
    parameters->AddParameter(ScalarParameter("INT64", "42"));
    parameters->AddParameter(ScalarParameter("STRING", nullptr));
    parameters->AddParameter(ScalarParameter("STRING", ""));
    body.SetParameterMode("POSITIONAL");
    body.SetQueryParameters(std::move(parameters));
    std::string text;
    body.ToString(text);
    EXPECT_EQ(R"({"parameterMode":"POSITIONAL","queryParameters":[)"
              R"({"parameterType":{"type":"INT64"},"parameterValue":{"value":"42"}},)"
              R"({"parameterType":{"type":"STRING"},"parameterValue":{"value":null}},)"
              R"({"parameterType":{"type":"STRING"},"parameterValue":{"value":""}}]})",
              text);
}

TEST(RequestBodyTest, ArrayAndStructParametersNest)
{
    AutoPtr<KQueryParameterType> element(new KQueryParameterType());
    element->SetType("INT64");
    KQueryParameterType arrayType;
    // The element type is a complete type object of its own, so the same class describes both the
    // array and what it holds.
    arrayType.SetType("ARRAY").SetArrayType(std::move(element));
    EXPECT_EQ(R"({"type":"ARRAY","arrayType":{"type":"INT64"}})", JsonOf(arrayType));

    AutoPtr<KQueryParameterArrayValues> items(new KQueryParameterArrayValues());
    for (const char* v : {"1", "2"})
    {
        AutoPtr<KQueryParameterValue> item(new KQueryParameterValue());
        // Each item is again a full parameter value, so the array holds {"value":"1"} objects and
        // not bare texts.
        item->SetValue(AutoPtr<std::string>(new std::string(v)));
        items->AddValue(std::move(item));
    }
    KQueryParameterValue arrayValue;
    // Only the array values are set on this object, so no "value" member appears beside
    // "arrayValues".
    arrayValue.SetArrayValues(std::move(items));
    EXPECT_EQ(R"({"arrayValues":[{"value":"1"},{"value":"2"}]})", JsonOf(arrayValue));

    AutoPtr<KQueryParameterType> fieldType(new KQueryParameterType());
    fieldType->SetType("STRING");
    AutoPtr<KQueryParameterStructTypeType> field(new KQueryParameterStructTypeType());
    field->SetName("b").SetDescription("d").SetType(std::move(fieldType));
    AutoPtr<KQueryParameterStructTypes> fields(new KQueryParameterStructTypes());
    // A field joins the list as an object with its own name, so struct types form a JSON array.
    // Struct values, further down, form an object keyed by field name instead.
    fields->AddStructType(std::move(field));
    KQueryParameterType structType;
    structType.SetType("STRUCT").SetStructTypes(std::move(fields));
    EXPECT_EQ(R"({"type":"STRUCT","structTypes":[{"name":"b","description":"d","type":{"type":"STRING"}}]})",
              JsonOf(structType));

    // Members in the order of first setting, not in name order; a name set again keeps its place.
    KQueryParameterStructValues values;
    // Naming std::pair on the first entry fixes the element type of the list; the bare braces
    // after it are converted to that type.
    for (const auto& [name, text] : {std::pair{"z", "1"}, {"a", "2"}, {"z", "3"}})
    {
        AutoPtr<KQueryParameterValue> value(new KQueryParameterValue());
        value->SetValue(AutoPtr<std::string>(new std::string(text)));
        // The third round sets z again: its value goes from 1 to 3 while it stays ahead of a.
        values.SetValue(name, std::move(value));
    }
    EXPECT_EQ(R"({"z":{"value":"3"},"a":{"value":"2"}})", JsonOf(values));
}

TEST(RequestBodyTest, TextsAreEscapedAndUtf8IsKept)
{
    KQueryProperty property("k\"\\", std::string("v\t\x01\xc3\xa9"));
    EXPECT_EQ("{\"key\":\"k\\\"\\\\\",\"value\":\"v\\t\\u0001\xc3\xa9\"}", JsonOf(property));
}

TEST(RequestBodyTest, AChildChangedAfterAttachingLeavesTheParentAlone)
{
    AutoPtr<KTableReference> table(new KTableReference());
    table->SetProjectId("p").SetDatasetId("d").SetTableId("t");
    // Kept because the AutoPtr gives up the table in the move below; the parent then owns it, so
    // this pointer is good only as long as query lives.
    KTableReference* raw = table.get();
    AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
    query->SetDestinationTable(std::move(table));
    // A longer text would reallocate the child's field: the parent must hold its own copy.
    raw->SetProjectId(std::string(200, 'x'));
    raw->SetTableId("changed");
    EXPECT_EQ(R"({"destinationTable":{"projectId":"p","datasetId":"d","tableId":"t"}})", JsonOf(*query));
    // The getter sees the change that the JSON does not. A child altered after attaching therefore
    // leaves its parent with two differing answers, so children must be finished before they are
    // handed over.
    EXPECT_EQ("changed", query->GetDestinationTable().GetTableId());
}

TEST(RequestBodyTest, JobsQueryBodyHasTheSevenMembersInOrder)
{
    KJobsQueryRequestBody body;
    body.SetQuery("SELECT 1")
        .SetDryRun(false)
        .SetMaxResults(100000)
        .SetUseLegacySql(false)
        .SetTimeoutMs(10000)
        .SetUseQueryCache(true)
        .SetCreateSession(false);
    std::string text;
    body.ToString(text);
    EXPECT_EQ(R"({"query":"SELECT 1","dryRun":false,"maxResults":100000,"useLegacySql":false,)"
              R"("timeoutMs":10000,"useQueryCache":true,"createSession":false})",
              text);
    // A false that was set explicitly is written to the JSON, unlike a member that was never set,
    // yet both read as false here.
    EXPECT_FALSE(body.IsDryRun());
}

TEST(RequestBodyTest, JobsQueryBodyWithEveryOptionalMember)
{
    KJobsQueryRequestBody body;
    body.SetQuery("SELECT ?")
        .SetDryRun(true)
        .SetMaxResults(5)
        .SetUseLegacySql(false)
        .SetTimeoutMs(10000)
        .SetUseQueryCache(false)
        .SetCreateSession(true)
        .SetLocation("EU");
    body.SetDefaultDataset(AutoPtr<KDatasetReference>(new KDatasetReference("p", "d")));
    // Location was already set to EU in the chain above, so US takes over that place, ahead of
    // defaultDataset, which was attached in between.
    body.SetLocation("US");
    AutoPtr<KQueryProperties> properties(new KQueryProperties());
    properties->AddProperty(AutoPtr<KQueryProperty>(new KQueryProperty("a", "1")));
    properties->AddProperty(AutoPtr<KQueryProperty>(new KQueryProperty("session_id", "s1")));
    body.SetQueryProperties(std::move(properties));
    // The mode is set without any parameters, and no queryParameters member appears on its own
    // account.
    body.SetParameterMode("POSITIONAL");
    std::string text;
    body.ToString(text);
    EXPECT_EQ(R"({"query":"SELECT ?","dryRun":true,"maxResults":5,"useLegacySql":false,"timeoutMs":10000,)"
              R"("useQueryCache":false,"createSession":true,"location":"US",)"
              R"("defaultDataset":{"projectId":"p","datasetId":"d"},)"
              R"("connectionProperties":[{"key":"a","value":"1"},{"key":"session_id","value":"s1"}],)"
              R"("parameterMode":"POSITIONAL"})",
              text);
    EXPECT_TRUE(body.IsDryRun());
}

TEST(RequestBodyTest, JobsInsertBodyPutsTheReferenceBeforeTheConfiguration)
{
    KJobsInsertRequestBody body;
    AutoPtr<KJobReference> reference(new KJobReference());
    reference->SetProjectId("p").SetJobId("cvOdbcJob_1").SetLocation("EU");
    // The reference goes in before the configuration because the order of these two calls is the
    // order in the body.
    body.SetJobReference(std::move(reference));

    AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
    query->SetQuery("SELECT 1").SetUseQueryCache(true).SetUseLegacySql(false).SetCreateSession(false);
    query->SetDefaultDataset(AutoPtr<KDatasetReference>(new KDatasetReference("p", "d")));
    query->SetAllowLargeResults(true).SetWriteDisposition("WRITE_TRUNCATE");
    AutoPtr<KTableReference> destination(new KTableReference());
    destination->SetProjectId("p").SetDatasetId("_cvodbc_temp_tables").SetTableId("t1");
    query->SetDestinationTable(std::move(destination));
    query->SetDestinationEncryptionConfiguration(
        AutoPtr<KEncryptionConfiguration>(new KEncryptionConfiguration("projects/k")));
    AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
    // The query is complete by now, with its dataset, destination table and encryption key
    // attached. Building from the innermost object outwards matters, since a parent does not pick
    // up later changes to a child's JSON.
    configuration->SetDryRun(false).SetQuery(std::move(query));
    body.SetConfiguration(std::move(configuration));

    std::string text;
    body.ToString(text);
    EXPECT_EQ(R"({"jobReference":{"projectId":"p","jobId":"cvOdbcJob_1","location":"EU"},)"
              R"("configuration":{"dryRun":false,"query":{"query":"SELECT 1","useQueryCache":true,)"
              R"("useLegacySql":false,"createSession":false,"defaultDataset":{"projectId":"p","datasetId":"d"},)"
              R"("allowLargeResults":true,"writeDisposition":"WRITE_TRUNCATE",)"
              R"("destinationTable":{"projectId":"p","datasetId":"_cvodbc_temp_tables","tableId":"t1"},)"
              R"("destinationEncryptionConfiguration":{"kmsKeyName":"projects/k"}}}})",
              text);
    // Walks the nested objects rather than the text, showing that they stay reachable after three
    // moves into their parents.
    EXPECT_EQ("t1", body.GetConfiguration().GetQuery().GetDestinationTable().GetTableId());
}

TEST(RequestBodyTest, ADestinationTableNeverSetHasEmptyIds)
{
    KJobConfiguration configuration;
    // Neither a query nor a table was attached, yet the whole chain of getters can be called and
    // ends in an empty id, so callers can test for empty without checking each level first.
    EXPECT_TRUE(configuration.GetQuery().GetDestinationTable().GetTableId().empty());
    EXPECT_FALSE(configuration.IsDryRun());
}

TEST(RequestBodyTest, DatasetsInsertBodyKeepsTheOrderOfFirstSetting)
{
    KDatasetsInsertRequestBody body;
    body.SetDefaultTableExpirationMs(3600000);
    body.SetDatasetReference(AutoPtr<KDatasetReference>(new KDatasetReference("p", "d")));
    // The number comes out as JSON text, "7" and not 7, and replaces 3600000 in the first place
    // although the dataset reference was set in between.
    body.SetDefaultTableExpirationMs(7);
    std::string text;
    body.ToString(text);
    EXPECT_EQ(R"({"defaultTableExpirationMs":"7","datasetReference":{"projectId":"p","datasetId":"d"}})", text);

    std::string pretty;
    body.ToString(pretty, true);
    // Looks for just one line break with a four-space indent before a top-level member, so the
    // rest of the pretty layout is left open.
    EXPECT_NE(std::string::npos, pretty.find("\n    \"datasetReference\""));
}
