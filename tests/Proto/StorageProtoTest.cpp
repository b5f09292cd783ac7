// The storage read API's field numbers and method names are the wire contract with the service:
// a renumbered field would still compile and silently read nothing.
#include <ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h>

#include <gtest/gtest.h>

namespace
{
namespace storage = ombrix::cloud::corvalyn::storage::v1;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

struct FieldCase
{
    const Descriptor* message;
    const char* field;
    int number;
    FieldDescriptor::Type type;
};

TEST(StorageProtoTest, FieldsKeepTheirWireNumbersAndTypes)
{
    const Descriptor* session = storage::ReadSession::descriptor();
    const FieldCase cases[] = {
        {storage::CreateReadSessionRequest::descriptor(), "parent", 1, FieldDescriptor::TYPE_STRING},
        {storage::CreateReadSessionRequest::descriptor(), "read_session", 2, FieldDescriptor::TYPE_MESSAGE},
        {storage::CreateReadSessionRequest::descriptor(), "max_stream_count", 3, FieldDescriptor::TYPE_INT32},
        {storage::CreateReadSessionRequest::descriptor(), "preferred_min_stream_count", 4, FieldDescriptor::TYPE_INT32},
        {session, "name", 1, FieldDescriptor::TYPE_STRING},
        {session, "data_format", 3, FieldDescriptor::TYPE_ENUM},
        {session, "avro_schema", 4, FieldDescriptor::TYPE_MESSAGE},
        {session, "table", 6, FieldDescriptor::TYPE_STRING},
        {session, "read_options", 8, FieldDescriptor::TYPE_MESSAGE},
        {session, "streams", 10, FieldDescriptor::TYPE_MESSAGE},
        {storage::ReadSession::TableReadOptions::descriptor(), "avro_serialization_options", 4, FieldDescriptor::TYPE_MESSAGE},
        {storage::AvroSerializationOptions::descriptor(), "enable_display_name_attribute", 1, FieldDescriptor::TYPE_BOOL},
        {storage::AvroSchema::descriptor(), "schema", 1, FieldDescriptor::TYPE_STRING},
        {storage::ReadStream::descriptor(), "name", 1, FieldDescriptor::TYPE_STRING},
        {storage::ReadRowsRequest::descriptor(), "read_stream", 1, FieldDescriptor::TYPE_STRING},
        {storage::ReadRowsRequest::descriptor(), "offset", 2, FieldDescriptor::TYPE_INT64},
        {storage::ReadRowsResponse::descriptor(), "avro_rows", 3, FieldDescriptor::TYPE_MESSAGE},
        {storage::ReadRowsResponse::descriptor(), "row_count", 6, FieldDescriptor::TYPE_INT64},
        {storage::AvroRows::descriptor(), "serialized_binary_rows", 1, FieldDescriptor::TYPE_BYTES},
    };
    for (const FieldCase& c : cases)
    {
        SCOPED_TRACE(c.message->full_name() + "." + c.field);
        const FieldDescriptor* field = c.message->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->number(), c.number);
        EXPECT_EQ(field->type(), c.type);
    }
    EXPECT_TRUE(session->FindFieldByName("streams")->is_repeated());
    EXPECT_EQ(session->FindFieldByName("avro_schema")->containing_oneof()->name(), "schema");
    EXPECT_EQ(storage::ReadRowsResponse::descriptor()->FindFieldByName("avro_rows")->containing_oneof()->name(), "rows");
}

TEST(StorageProtoTest, DataFormatValues)
{
    EXPECT_EQ(storage::DATA_FORMAT_UNSPECIFIED, 0);
    EXPECT_EQ(storage::AVRO, 1);
    EXPECT_EQ(storage::ARROW, 2);
}

TEST(StorageProtoTest, ServiceMethodsAndStreaming)
{
    const google::protobuf::ServiceDescriptor* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(storage::CorvalynRead::service_full_name());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->full_name(), "ombrix.cloud.corvalyn.storage.v1.CorvalynRead");
    const google::protobuf::MethodDescriptor* create = service->FindMethodByName("CreateReadSession");
    const google::protobuf::MethodDescriptor* read = service->FindMethodByName("ReadRows");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(create->client_streaming());
    EXPECT_FALSE(create->server_streaming());
    EXPECT_EQ(create->output_type(), storage::ReadSession::descriptor());
    EXPECT_FALSE(read->client_streaming());
    EXPECT_TRUE(read->server_streaming());
    EXPECT_EQ(read->output_type(), storage::ReadRowsResponse::descriptor());
}

TEST(StorageProtoTest, FileHasAPackageQualifiedPath)
{
    // A bare "storage.proto" could clash with a host application's own descriptors.
    EXPECT_EQ(storage::ReadSession::descriptor()->file()->name(), "ombrix/cloud/corvalyn/storage/v1/storage.proto");
}
}  // namespace
