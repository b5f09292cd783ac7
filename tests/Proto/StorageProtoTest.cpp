// The storage read API's field numbers and types are the wire contract with the service: a
// renumbered field would still compile and silently read nothing. Each case sets one field and
// reads the tag of its encoding back.
#include <ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
    namespace storage = ombrix::cloud::corvalyn::storage::v1;

    // The low three bits of a tag hold the wire type; only the two values that the cases below
    // expect are listed.
    enum WireType
    {
        Varint = 0,
        // Strings, bytes and embedded messages all share this type, so a field changed from one of
        // these to another would still pass the check.
        LengthDelimited = 2,
    };

    struct FieldCase
    {
        // Used only to label a failure; nothing checks it against the field that encode really
        // sets.
        const char* field;
        std::function<std::string()> encode; // a message with only that field set
        int number;
        WireType wireType;
    };

    // The tag of the first field of an encoded message (tags below 16 take one byte; larger ones two).
    int TagNumber(const std::string& bytes, int& wireType)
    {
        // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended into
        // the upper bits. at() throws on an empty string, so callers check for that first.
        unsigned tag = static_cast<unsigned char>(bytes.at(0));
        // A set top bit means that the tag goes on in the next byte, which carries the higher
        // seven bits. Field 16, length-delimited, is 0x82 0x01: 2 | (1 << 7) = 130, giving type 2
        // and number 16. A third byte is not read, so the result holds up to field 2047.
        if (tag & 0x80)
            tag = (tag & 0x7F) | (static_cast<unsigned>(static_cast<unsigned char>(bytes.at(1))) << 7);
        // For ReadSession.streams the tag byte is 0x52 = 82: 82 & 7 = 2 is the type, 82 >> 3 = 10
        // the number.
        wireType = static_cast<int>(tag & 7);
        return static_cast<int>(tag >> 3);
    }

    // Message has to be named at each call, since it cannot be deduced from a lambda passed as a
    // std::function.
    template <typename Message>
    std::string Encode(const std::function<void(Message&)>& set)
    {
        // Starts from an empty message, so the field that the setter touches is the only one
        // encoded and its tag comes first.
        Message message;
        set(message);
        return message.SerializeAsString();
    }

    TEST(StorageProtoTest, FieldsKeepTheirWireNumbersAndTypes)
    {
        using Request = storage::CreateReadSessionRequest;
        using Session = storage::ReadSession;
        // Scalars and strings get non-default values, because a field without presence tracking is
        // left out of the encoding at its default. For embedded messages the mutable_ call alone
        // marks the field present: an empty read_session encodes as 0x12 0x00, a tag and a zero
        // length.
        const FieldCase cases[] = {
            {"CreateReadSessionRequest.parent",
             [] { return Encode<Request>([](Request& m) { m.set_parent("projects/p"); }); }, 1, LengthDelimited},
            {"CreateReadSessionRequest.read_session",
             [] { return Encode<Request>([](Request& m) { m.mutable_read_session(); }); }, 2, LengthDelimited},
            {"CreateReadSessionRequest.max_stream_count",
             [] { return Encode<Request>([](Request& m) { m.set_max_stream_count(1); }); }, 3, Varint},
            {"CreateReadSessionRequest.preferred_min_stream_count",
             [] { return Encode<Request>([](Request& m) { m.set_preferred_min_stream_count(1); }); }, 4, Varint},
            {"ReadSession.name", [] { return Encode<Session>([](Session& m) { m.set_name("s"); }); }, 1,
             LengthDelimited},
            {"ReadSession.data_format",
             [] { return Encode<Session>([](Session& m) { m.set_data_format(storage::AVRO); }); }, 3, Varint},
            {"ReadSession.avro_schema", [] { return Encode<Session>([](Session& m) { m.mutable_avro_schema(); }); }, 4,
             LengthDelimited},
            {"ReadSession.table", [] { return Encode<Session>([](Session& m) { m.set_table("t"); }); }, 6,
             LengthDelimited},
            {"ReadSession.read_options", [] { return Encode<Session>([](Session& m) { m.mutable_read_options(); }); },
             8, LengthDelimited},
            {"ReadSession.streams", [] { return Encode<Session>([](Session& m) { m.add_streams(); }); }, 10,
             LengthDelimited},
            {"TableReadOptions.avro_serialization_options",
             []
             {
                 return Encode<Session::TableReadOptions>([](Session::TableReadOptions& m)
                                                          { m.mutable_avro_serialization_options(); });
             },
             4, LengthDelimited},
            {"AvroSerializationOptions.enable_display_name_attribute",
             []
             {
                 return Encode<storage::AvroSerializationOptions>([](storage::AvroSerializationOptions& m)
                                                                  { m.set_enable_display_name_attribute(true); });
             },
             1, Varint},
            {"AvroSchema.schema",
             [] { return Encode<storage::AvroSchema>([](storage::AvroSchema& m) { m.set_schema("{}"); }); }, 1,
             LengthDelimited},
            {"ReadStream.name",
             [] { return Encode<storage::ReadStream>([](storage::ReadStream& m) { m.set_name("s"); }); }, 1,
             LengthDelimited},
            {"ReadRowsRequest.read_stream",
             []
             { return Encode<storage::ReadRowsRequest>([](storage::ReadRowsRequest& m) { m.set_read_stream("s"); }); },
             1, LengthDelimited},
            {"ReadRowsRequest.offset",
             [] { return Encode<storage::ReadRowsRequest>([](storage::ReadRowsRequest& m) { m.set_offset(5); }); }, 2,
             Varint},
            {"ReadRowsResponse.avro_rows",
             []
             { return Encode<storage::ReadRowsResponse>([](storage::ReadRowsResponse& m) { m.mutable_avro_rows(); }); },
             3, LengthDelimited},
            {"ReadRowsResponse.row_count",
             [] { return Encode<storage::ReadRowsResponse>([](storage::ReadRowsResponse& m) { m.set_row_count(7); }); },
             6, Varint},
            {"AvroRows.serialized_binary_rows",
             []
             {
                 // The length is passed explicitly because the literal starts with a zero byte;
                 // without it the string would end there and be empty.
                 return Encode<storage::AvroRows>([](storage::AvroRows& m)
                                                  { m.set_serialized_binary_rows(std::string("\0\1", 2)); });
             },
             1, LengthDelimited},
        };
        for (const FieldCase& c : cases)
        {
            SCOPED_TRACE(c.field);
            std::string bytes = c.encode();
            // Must come before TagNumber, which would throw on an empty string. A failure here
            // ends the whole test, so later cases do not run.
            ASSERT_FALSE(bytes.empty());
            // No wire type is -1, so a value that TagNumber did not fill in cannot match.
            int wireType = -1;
            // This call also fills in wireType, so it has to precede the comparison below.
            EXPECT_EQ(TagNumber(bytes, wireType), c.number);
            EXPECT_EQ(wireType, c.wireType);
        }
    }

    TEST(StorageProtoTest, OneofsAndRepeatedStreamsReadBack)
    {
        // Unlike the tag checks above, this goes through a full serialize and parse, into a
        // separate object so that nothing set here can be mistaken for parsed data.
        storage::ReadSession session;
        session.mutable_avro_schema()->set_schema("{\"type\":\"record\"}");
        session.add_streams()->set_name("a");
        session.add_streams()->set_name("b");
        storage::ReadSession back;
        ASSERT_TRUE(back.ParseFromString(session.SerializeAsString()));
        EXPECT_EQ(back.schema_case(), storage::ReadSession::kAvroSchema);
        // Stops the test on a wrong count, as streams(1) below needs two elements.
        ASSERT_EQ(back.streams_size(), 2);
        // Looking at the second element also shows that the streams keep the order they were added
        // in.
        EXPECT_EQ(back.streams(1).name(), "b");

        storage::ReadRowsResponse response;
        response.mutable_avro_rows()->set_serialized_binary_rows(std::string("\0\2\4", 3));
        response.set_row_count(3);
        storage::ReadRowsResponse readBack;
        ASSERT_TRUE(readBack.ParseFromString(response.SerializeAsString()));
        EXPECT_EQ(readBack.rows_case(), storage::ReadRowsResponse::kAvroRows);
        // Both strings are built with a length of 3 and compared over all of it, so the leading
        // zero byte must survive the round trip too.
        EXPECT_EQ(readBack.avro_rows().serialized_binary_rows(), std::string("\0\2\4", 3));
        EXPECT_EQ(readBack.row_count(), 3);
    }

    TEST(StorageProtoTest, NamesOfTheServiceAndItsEnumeration)
    {
        // gRPC builds the request path of each method from this full name, so a changed package or
        // service name would compile but call a method the server does not know.
        EXPECT_STREQ(storage::CorvalynRead::service_full_name(), "ombrix.cloud.corvalyn.storage.v1.CorvalynRead");
        EXPECT_EQ(storage::ReadSession().GetTypeName(), "ombrix.cloud.corvalyn.storage.v1.ReadSession");
        // Enum values travel as their numbers, so these are as much a part of the contract as the
        // field numbers.
        EXPECT_EQ(storage::DATA_FORMAT_UNSPECIFIED, 0);
        EXPECT_EQ(storage::AVRO, 1);
        EXPECT_EQ(storage::ARROW, 2);
    }
} // namespace
