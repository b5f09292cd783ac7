// The storage read API through the generated stub over TLS, as the driver reads it: a finished
// query's destination table as Avro blocks, decoded with Avro C and compared with the REST pages
// of the same job, and the refusals and scripted faults a reader must meet.
#include "EmulatorFixture.h"

#include "Emulator/Crypto.h"
#include "Emulator/Schema.h"

#include <ombrix/cloud/corvalyn/storage/v1/storage.grpc.pb.h>

#include <avro.h>
#include <grpcpp/grpcpp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        namespace storage = ombrix::cloud::corvalyn::storage::v1;
        using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

        // The block size that TearDown puts back. The service is shared, so a size of 2 or 3 set
        // by one test would otherwise reach the next.
        constexpr std::size_t kDefaultBlockRows = 10000;

        // --- Avro values back into the REST text forms -------------------------------------------

        // A decimal's unscaled big-endian two's-complement bytes as decimal text at `scale`, with
        // trailing zeros of the fraction dropped (the REST side shows the value as it was stored).
        std::string DecimalText(const unsigned char* bytes, std::size_t size, unsigned scale)
        {
            // A copy, because both the negation and the division below overwrite the bytes.
            std::vector<unsigned char> magnitude(bytes, bytes + size);
            // The top bit of the first byte is the sign. The size is tested first, so an empty
            // value is read as zero and not through bytes[0].
            bool negative = size > 0 && (bytes[0] & 0x80);
            if (negative)
            {
                // Negates by inverting each byte and adding one, starting at the last byte. For FF
                // FE the last byte becomes 01 + 1 = 02 without a carry and the first becomes 00,
                // which gives the magnitude 2.
                unsigned carry = 1;
                for (std::size_t i = size; i-- > 0;)
                {
                    // The cast drops the high bits that ~ sets when it widens the byte to int;
                    // with them the carry would be wrong.
                    unsigned next = static_cast<unsigned char>(~magnitude[i]) + carry;
                    magnitude[i] = static_cast<unsigned char>(next);
                    carry = next >> 8;
                }
            }
            std::string digits;
            // Long division by ten, repeated until all bytes are zero. Each pass yields one digit.
            // A value of zero runs no pass and leaves the digits empty, which the padding below
            // takes care of.
            while (std::any_of(magnitude.begin(), magnitude.end(), [](unsigned char b) { return b != 0; }))
            {
                unsigned remainder = 0;
                for (unsigned char& b : magnitude)
                {
                    // The remainder is at most 9, so this is at most 9 * 256 + 255 = 2559, and a
                    // tenth of it, 255, still fits the byte.
                    unsigned next = remainder * 256 + b;
                    b = static_cast<unsigned char>(next / 10);
                    remainder = next % 10;
                }
                // The lowest digit comes out first, so each new one goes to the front.
                digits.insert(digits.begin(), static_cast<char>('0' + remainder));
            }
            // Pads with zeros until one digit stands before the point. The digit 5 at scale 9 gets
            // nine zeros and becomes 0.000000005; the empty digits of zero become ten zeros and
            // end as "0". It also keeps the subtraction below from wrapping around.
            if (digits.size() <= scale)
                digits.insert(digits.begin(), scale + 1 - digits.size(), '0');
            // For 12345.6789 at scale 9 the digits are 12345678900000: the first five are the
            // whole part, and 678900000 loses its zeros to become 6789.
            std::string text = digits.substr(0, digits.size() - scale);
            std::string fraction = digits.substr(digits.size() - scale);
            while (!fraction.empty() && fraction.back() == '0')
                fraction.pop_back();
            // A whole number has no fraction left at this point and gets no decimal point.
            if (!fraction.empty())
                text += "." + fraction;
            return (negative ? "-" : "") + text;
        }

        // Microseconds since midnight as HH:MM:SS. 49530123456 is 49530 seconds and 123456
        // microseconds, which gives 13:45:30.123456. The input is expected to be zero or more.
        std::string TimeText(std::int64_t micros)
        {
            char text[32];
            std::int64_t seconds = micros / 1000000;
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                          static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
            std::string out = text;
            // A whole second has no fraction at all; any other value gets six digits, zeros at the
            // end included.
            if (micros % 1000000 != 0)
            {
                // The buffer can be used again because its first text was already copied into out.
                std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micros % 1000000));
                out += text;
            }
            return out;
        }

        // Declared ahead because the three functions call each other: a record renders its slots,
        // a slot its value, and a value of type STRUCT is a record again.
        void RenderValue(Writer& out, const rapidjson::Value& field, avro_value_t& value);

        // Writes what follows the key "v" for one column: an array for a REPEATED field, null or
        // the value for a union, and the bare value otherwise. The ASSERT macros need a void
        // function and leave only that function, so a caller goes on after a failure in here.
        void RenderSlot(Writer& out, const rapidjson::Value& field, avro_value_t& slot)
        {
            // Decided from the REST schema and before the union test, since a repeated column is a
            // plain Avro array. RapidJSON asserts on a member that is absent, so every field
            // passed in must have a mode.
            if (std::string(field["mode"].GetString()) == "REPEATED")
            {
                std::size_t count = 0;
                ASSERT_EQ(0, avro_value_get_size(&slot, &count));
                out.StartArray();
                for (std::size_t i = 0; i < count; ++i)
                {
                    avro_value_t element;
                    ASSERT_EQ(0, avro_value_get_by_index(&slot, i, &element, nullptr));
                    // Elements are wrapped as {"v": ...} like columns are, so the tags red and
                    // green become [{"v":"red"},{"v":"green"}].
                    out.StartObject();
                    out.Key("v");
                    // Elements go straight to RenderValue. Through RenderSlot they would meet the
                    // REPEATED mode of the same field again and be taken for arrays.
                    RenderValue(out, field, element);
                    out.EndObject();
                }
                out.EndArray();
                return;
            }
            // A nullable column is a union of null and its type. A REQUIRED one, such as id, has
            // no union and falls through to the last line.
            if (avro_value_get_type(&slot) == AVRO_UNION)
            {
                int branch = -1;
                ASSERT_EQ(0, avro_value_get_discriminant(&slot, &branch));
                // Branch 0 is null because the schema lists "null" first, a shape that the first
                // test of the storage reads checks.
                if (branch == 0)
                {
                    out.Null();
                    return;
                }
                avro_value_t value;
                ASSERT_EQ(0, avro_value_get_current_branch(&slot, &value));
                RenderValue(out, field, value);
                return;
            }
            RenderValue(out, field, slot);
        }

        // Builds {"f":[{"v":...},...]} for a row or a nested STRUCT. Fields and Avro values are
        // matched by position and not by name, so the REST schema and the Avro schema must list
        // the columns in the same order.
        void RenderRecord(Writer& out, const rapidjson::Value& fields, avro_value_t& record)
        {
            out.StartObject();
            out.Key("f");
            out.StartArray();
            for (rapidjson::SizeType i = 0; i < fields.Size(); ++i)
            {
                avro_value_t slot;
                ASSERT_EQ(0, avro_value_get_by_index(&record, i, &slot, nullptr));
                out.StartObject();
                out.Key("v");
                RenderSlot(out, fields[i], slot);
                out.EndObject();
            }
            out.EndArray();
            out.EndObject();
        }

        // Turns one non-null value into its REST text. The REST schema picks the branch, and the
        // Avro getter then reports an error if the block carries another Avro type for that
        // column.
        void RenderValue(Writer& out, const rapidjson::Value& field, avro_value_t& value)
        {
            // The REST schema can say INTEGER or RECORD where the branches test for INT64 and
            // STRUCT, so the name is brought to one form first.
            std::string type = StandardTypeName(field["type"].GetString());
            // Scalars are written as JSON strings, numbers and booleans included. The length is
            // passed along, so a NUL inside a text does not cut it short.
            auto text = [&out](const std::string& s)
            {
                out.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
            };
            // Shared by INT64, TIME and TIMESTAMP, the types that travel as an Avro long.
            std::int64_t number = 0;
            if (type == "STRUCT")
            {
                // NULL members of the STRUCT need no care here, since RenderRecord sends each one
                // through RenderSlot.
                RenderRecord(out, field["fields"], value);
            }
            else if (type == "INT64")
            {
                ASSERT_EQ(0, avro_value_get_long(&value, &number));
                text(std::to_string(number));
            }
            else if (type == "FLOAT64")
            {
                double d = 0;
                ASSERT_EQ(0, avro_value_get_double(&value, &d));
                text(DoubleText(d));
            }
            else if (type == "NUMERIC" || type == "BIGNUMERIC")
            {
                const void* bytes = nullptr;
                std::size_t size = 0;
                ASSERT_EQ(0, avro_value_get_bytes(&value, &bytes, &size));
                // The Avro type is plain bytes, which may have any length, so the fixed width is
                // checked by hand: 16 bytes for NUMERIC and 32 for BIGNUMERIC.
                ASSERT_EQ(type == "NUMERIC" ? 16u : 32u, size);
                // The scale is that of the type, 9 or 38 digits, even where the column holds
                // fewer. A NUMERIC 1 therefore arrives as 1000000000 and DecimalText drops the
                // zeros.
                text(DecimalText(static_cast<const unsigned char*>(bytes), size, type == "NUMERIC" ? 9 : 38));
            }
            else if (type == "BOOL")
            {
                int flag = 0;
                ASSERT_EQ(0, avro_value_get_boolean(&value, &flag));
                text(flag ? "true" : "false");
            }
            else if (type == "BYTES")
            {
                const void* bytes = nullptr;
                std::size_t size = 0;
                ASSERT_EQ(0, avro_value_get_bytes(&value, &bytes, &size));
                // The view is built with the size, because the bytes may contain NULs.
                text(Base64Encode(std::string_view(static_cast<const char*>(bytes), size)));
            }
            else if (type == "DATE")
            {
                std::int32_t days = 0;
                // Days since 1970-01-01 in an Avro int, so the long getter used for TIME and
                // TIMESTAMP does not fit.
                ASSERT_EQ(0, avro_value_get_int(&value, &days));
                text(DateText(days));
            }
            else if (type == "TIME")
            {
                ASSERT_EQ(0, avro_value_get_long(&value, &number));
                text(TimeText(number));
            }
            else if (type == "TIMESTAMP")
            {
                // The block counts microseconds while the REST text counts seconds:
                // 1705326330123456 is shown as 1.705326330123456E9.
                ASSERT_EQ(0, avro_value_get_long(&value, &number));
                text(TimestampText(number));
            }
            else // STRING, GEOGRAPHY, JSON, INTERVAL, DATETIME
            {
                const char* chars = nullptr;
                std::size_t size = 0;
                // These types are carried as text already, so the text in the block has to equal
                // the REST text character for character.
                ASSERT_EQ(0, avro_value_get_string(&value, &chars, &size));
                ASSERT_GE(size, 1u); // Avro C counts the terminating NUL
                text(std::string(chars, size - 1));
            }
        }

        // Decodes row blocks with the session's schema, as the driver's cache does.
        class AvroReader
        {
        public:
            // Builds three things, each from the one before: the schema, the value class for it,
            // and one row of that class. EXPECT is used because the ASSERT macros return from the
            // function, which a constructor does not allow.
            explicit AvroReader(const std::string& schemaText)
            {
                EXPECT_EQ(0, avro_schema_from_json_length(schemaText.data(), schemaText.size(), &m_schema))
                    << avro_strerror();
                m_iface = avro_generic_class_from_schema(m_schema);
                avro_generic_value_new(m_iface, &m_row);
            }
            ~AvroReader()
            {
                // Released in the reverse order of their making: the row first, then its class,
                // then the schema.
                avro_value_decref(&m_row);
                avro_value_iface_decref(m_iface);
                avro_schema_decref(m_schema);
            }
            // The object owns its Avro handles, and a copy would release them a second time.
            AvroReader(const AvroReader&) = delete;
            AvroReader& operator=(const AvroReader&) = delete;

            /// Calls `each` with every row of the block; the rows must use the block's bytes exactly.
            void ForEachRow(const std::string& bytes, std::int64_t rows, const std::function<void(avro_value_t&)>& each)
            {
                // The reader works on the caller's bytes without copying them, so the string has
                // to outlive the loop.
                avro_reader_t reader = avro_reader_memory(bytes.data(), static_cast<std::int64_t>(bytes.size()));
                std::size_t used = 0;
                for (std::int64_t i = 0; i < rows; ++i)
                {
                    // Each pass decodes into the same m_row, so the callback must take what it
                    // needs before it returns.
                    ASSERT_EQ(0, avro_value_read(reader, &m_row)) << avro_strerror();
                    std::size_t size = 0;
                    // The size the row takes when it is encoded. Adding these up tells how much of
                    // the block the rows account for.
                    avro_value_sizeof(&m_row, &size);
                    used += size;
                    each(m_row);
                }
                avro_reader_free(reader);
                // The row count and the bytes come from separate members of the response, and this
                // ties them together. Bytes left over after the last row fail here, and so does a
                // block of no rows that still has bytes.
                EXPECT_EQ(bytes.size(), used) << "a block holds its rows back to back, nothing else";
            }

        private:
            avro_schema_t m_schema = nullptr;
            avro_value_iface_t* m_iface = nullptr;
            avro_value_t m_row{};
        };

        // --- The client side ----------------------------------------------------------------------

        struct Block
        {
            // The encoded rows as sent, without a schema; they can only be read with the schema of
            // the session.
            std::string bytes;
            // The count the service states, not one found by decoding. ForEachRow reads this many
            // rows and then checks them against the bytes.
            std::int64_t rows = 0;
        };

        // A file that cannot be opened gives an empty string and no error at this point.
        std::string ReadFile(const std::filesystem::path& path)
        {
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }

        // One stub and channel for all tests, made on the first call and kept until the program
        // ends. The shared emulator's CA file and endpoint are read only then, so they must not
        // change afterwards.
        storage::CorvalynRead::Stub& Stub()
        {
            static std::unique_ptr<storage::CorvalynRead::Stub> stub = []
            {
                grpc::SslCredentialsOptions tls;
                // Makes the emulator's authority the root for this channel; gRPC would use its
                // default roots if this were left empty.
                tls.pem_root_certs = ReadFile(SharedEmulator().CaFile());
                return storage::CorvalynRead::NewStub(
                    grpc::CreateChannel(SharedEmulator().ReadApiEndpoint(), grpc::SslCredentials(tls)));
            }();
            return *stub;
        }

        // Wraps the two storage calls and the way from a query to its table, so that a test reads
        // as query, Open, Read, compare. The service is shared between tests, while the token is
        // issued anew for each one.
        class StorageReadTest : public EmulatorTest
        {
        protected:
            void SetUp() override
            {
                EmulatorTest::SetUp();
                // Issued after the base class has set up, and used by Open and Read whenever a
                // test passes no token of its own.
                m_token = Service().IssueAccessToken();
            }
            void TearDown() override
            {
                Service().SetReadBlockRows(kDefaultBlockRows);
                EmulatorTest::TearDown();
            }

            /// An empty token is the test's; an empty routing table is the table asked for.
            grpc::Status Open(const std::string& table, storage::ReadSession& session, const std::string& token = {},
                              const std::string& routingTable = {}, storage::DataFormat format = storage::AVRO)
            {
                // A context serves a single call in gRPC, so each call makes its own.
                grpc::ClientContext context;
                // Sent as an authorization header with the Bearer scheme. gRPC sends such call
                // credentials only over a secure channel.
                context.set_credentials(grpc::AccessTokenCredentials(token.empty() ? m_token : token));
                // Repeats the table of the request as metadata. The service compares the two and
                // answers INVALID_ARGUMENT if they differ, which a test provokes through
                // routingTable.
                context.AddMetadata("x-ombr-request-params",
                                    "read_session.table=" + (routingTable.empty() ? table : routingTable));
                storage::CreateReadSessionRequest request;
                request.set_parent("projects/demo-project");
                // With at most one stream, reading streams(0) reads the whole result.
                request.set_max_stream_count(1);
                storage::ReadSession& asked = *request.mutable_read_session();
                asked.set_table(table);
                asked.set_data_format(format);
                // Puts the column names into the schema as displayName, which is what the tests
                // look columns up by.
                asked.mutable_read_options()->mutable_avro_serialization_options()->set_enable_display_name_attribute(
                    true);
                return Stub().CreateReadSession(&context, request, &session);
            }

            // Appends the blocks to the caller's vector and does not clear it. Blocks that arrived
            // before an error stay there, which is how a test sees what came through before a cut.
            grpc::Status Read(const std::string& stream, std::vector<Block>& blocks, std::int64_t offset = 0,
                              const std::string& token = {})
            {
                grpc::ClientContext context;
                context.set_credentials(grpc::AccessTokenCredentials(token.empty() ? m_token : token));
                context.AddMetadata("x-ombr-request-params", "read_stream=" + stream);
                storage::ReadRowsRequest request;
                request.set_read_stream(stream);
                // Counted in rows from the start of the stream: offset 2 on a four-row result
                // leaves the last two.
                request.set_offset(offset);
                std::unique_ptr<grpc::ClientReader<storage::ReadRowsResponse>> reader =
                    Stub().ReadRows(&context, request);
                storage::ReadRowsResponse response;
                // Read returns false at the normal end and on an error alike; only the status from
                // Finish tells them apart.
                while (reader->Read(&response))
                    blocks.push_back({response.avro_rows().serialized_binary_rows(), response.row_count()});
                return reader->Finish();
            }

            /// Runs a query through REST and returns its answer and the table jobs.get names as its
            /// destination, as "projects/{p}/datasets/{d}/tables/{t}".
            std::string Destination(const std::string& sql, rapidjson::Document& answer)
            {
                // Fills answer with the REST reply, whose schema and rows the tests compare
                // against later. The failure check is an EXPECT because the ASSERT macros cannot
                // be used in a function that returns a value.
                Answer query = Query(sql);
                EXPECT_EQ(200, query.status) << query.body;
                answer = query.Json();
                std::string job = At(answer, "jobReference.jobId");
                // The query reply names only the job, so the destination table is fetched from the
                // job resource in a second request.
                rapidjson::Document resource =
                    m_client->Get(Rest("projects/demo-project/jobs/" + job + "?prettyPrint=false")).Json();
                // A member that is absent puts its <missing> text into the path, and the session
                // request then fails with a path that shows which part was not there.
                return "projects/" + At(resource, "configuration.query.destinationTable.projectId") + "/datasets/" +
                       At(resource, "configuration.query.destinationTable.datasetId") + "/tables/" +
                       At(resource, "configuration.query.destinationTable.tableId");
            }

            /// The decoded rows of the blocks in the REST form, one JSON text per row.
            static std::vector<std::string> RenderRows(const storage::ReadSession& session,
                                                       const std::vector<Block>& blocks, const rapidjson::Value& fields)
            {
                std::vector<std::string> rows;
                // A session has one schema for all its blocks, so a single reader serves them all.
                AvroReader reader(session.avro_schema().schema());
                for (const Block& block : blocks)
                {
                    reader.ForEachRow(block.bytes, block.rows,
                                      [&](avro_value_t& row)
                                      {
                                          // A fresh buffer and writer for each row, since a
                                          // RapidJSON writer produces one complete document.
                                          rapidjson::StringBuffer buffer;
                                          Writer out(buffer);
                                          RenderRecord(out, fields, row);
                                          rows.emplace_back(buffer.GetString(), buffer.GetSize());
                                      });
                }
                return rows;
            }

            // Takes the stated counts in order of arrival. A message without rows shows up as 0
            // and is not skipped.
            static std::vector<std::int64_t> RowCounts(const std::vector<Block>& blocks)
            {
                std::vector<std::int64_t> counts;
                for (const Block& block : blocks)
                    counts.push_back(block.rows);
                return counts;
            }

            // The valid token of the running test; the journal test also compares it with the
            // header the service received.
            std::string m_token;
        };

        // Compact text with the members in the order the document holds them, so a comparison by
        // text also compares that order.
        std::string JsonText(const rapidjson::Value& value)
        {
            rapidjson::StringBuffer buffer;
            Writer out(buffer);
            value.Accept(out);
            return {buffer.GetString(), buffer.GetSize()};
        }

        // Every column of every service type, NULLs and edge values included, read both ways.
        TEST_F(StorageReadTest, ReadsAFinishedQueryResultWithTheValuesTheRestPagesShow)
        {
            rapidjson::Document answer;
            // Rows are compared by index further down, so the order has to be fixed.
            std::string table = Destination("SELECT * FROM `demo-project.demo.all_types` ORDER BY id", answer);
            EXPECT_EQ(0u, table.find("projects/demo-project/datasets/"));
            storage::ReadSession session;
            grpc::Status opened = Open(table, session);
            ASSERT_TRUE(opened.ok()) << opened.error_message();
            EXPECT_EQ(table, session.table());
            EXPECT_EQ(storage::AVRO, session.data_format());
            // One stream was asked for and the result has rows, so there must be exactly one.
            ASSERT_EQ(1, session.streams_size());
            EXPECT_EQ(session.name() + "/streams/0", session.streams(0).name());

            // A reference into answer, which therefore has to stay alive and unchanged for the
            // rest of the test.
            const rapidjson::Value& fields = answer["schema"]["fields"];
            rapidjson::Document schema;
            schema.Parse(session.avro_schema().schema().c_str());
            ASSERT_FALSE(schema.HasParseError()) << session.avro_schema().schema();
            // Must hold before the loop below, which uses one index for both arrays.
            ASSERT_EQ(fields.Size(), schema["fields"].Size());
            for (rapidjson::SizeType i = 0; i < fields.Size(); ++i)
                EXPECT_EQ(At(fields[i], "name"), At(schema["fields"][i], "displayName"));
            // The shapes the driver's cache walks, by column name.
            auto typeOf = [&schema](const std::string& column)
            {
                // Looks for the column by displayName and gives its type back as JSON text. A
                // column that is not there gives <missing>, which fails as an ordinary mismatch.
                for (const rapidjson::Value& field : schema["fields"].GetArray())
                {
                    if (column == field["displayName"].GetString())
                        return JsonText(field["type"]);
                }
                return std::string("<missing>");
            };
            // Compared as exact text. The REQUIRED id is a bare long, the nullable columns are
            // unions with null in front, and the REPEATED tags are an array without a null branch.
            // DATETIME is the one date or time type that travels as a string.
            const std::pair<const char*, const char*> shapes[] = {
                {"id", R"("long")"},
                {"legacy_int", R"(["null","long"])"},
                {"f64", R"(["null","double"])"},
                {"num", R"(["null",{"type":"bytes","logicalType":"decimal","precision":38,"scale":9}])"},
                {"bignum", R"(["null",{"type":"bytes","logicalType":"decimal","precision":77,"scale":38}])"},
                {"flag", R"(["null","boolean"])"},
                {"raw", R"(["null","bytes"])"},
                {"day", R"(["null",{"type":"int","logicalType":"date"}])"},
                {"clock", R"(["null",{"type":"long","logicalType":"time-micros"}])"},
                {"moment", R"(["null",{"type":"string","logicalType":"datetime"}])"},
                {"stamp", R"(["null",{"type":"long","logicalType":"timestamp-micros"}])"},
                {"place", R"(["null","string"])"},
                {"doc", R"(["null","string"])"},
                {"tags", R"({"type":"array","items":"string"})"},
            };
            for (const auto& [column, shape] : shapes)
                EXPECT_EQ(shape, typeOf(column)) << column;
            // Only the beginning is compared, because the name of the record and its members
            // follow.
            EXPECT_EQ(0u, typeOf("point").find(R"(["null",{"type":"record",)")) << typeOf("point");

            std::vector<Block> blocks;
            grpc::Status read = Read(session.streams(0).name(), blocks);
            ASSERT_TRUE(read.ok()) << read.error_message();
            std::vector<std::string> rows = RenderRows(session, blocks, fields);
            const rapidjson::Value& restRows = answer["rows"];
            // Checked before the loop, which indexes the decoded rows by the REST row count. It
            // also shows that the REST answer held the complete result in one page.
            ASSERT_EQ(restRows.Size(), rows.size());
            for (rapidjson::SizeType i = 0; i < restRows.Size(); ++i)
            {
                // The row is parsed again so that values are compared and not text; RapidJSON
                // ignores the order of object members when it compares.
                rapidjson::Document decoded;
                decoded.Parse(rows[i].c_str());
                EXPECT_TRUE(decoded == restRows[i]) << "storage: " << rows[i] << "\nREST:    " << JsonText(restRows[i]);
            }
        }

        // A few values checked as the raw Avro values the driver's cells take.
        TEST_F(StorageReadTest, CarriesDatesTimesAndTimestampsAsTheirEpochCounts)
        {
            rapidjson::Document answer;
            // Rows 1 and 2 have no NULL in these three columns, which the code below relies on
            // when it takes the union's branch without asking which one it is.
            std::string table = Destination(
                "SELECT day, clock, stamp FROM `demo-project.demo.all_types` WHERE id IN (1, 2) ORDER BY id", answer);
            storage::ReadSession session;
            ASSERT_TRUE(Open(table, session).ok());
            std::vector<Block> blocks;
            ASSERT_TRUE(Read(session.streams(0).name(), blocks).ok());
            std::vector<std::array<std::int64_t, 3>> values;
            AvroReader reader(session.avro_schema().schema());
            for (const Block& block : blocks)
            {
                reader.ForEachRow(block.bytes, block.rows,
                                  [&values](avro_value_t& row)
                                  {
                                      std::array<std::int64_t, 3> cells{};
                                      for (std::size_t i = 0; i < 3; ++i)
                                      {
                                          // The slot is the union and value its current branch;
                                          // the getters need the branch.
                                          avro_value_t slot, value;
                                          avro_value_get_by_index(&row, i, &slot, nullptr);
                                          avro_value_get_current_branch(&slot, &value);
                                          // The date is an Avro int and the other two columns are
                                          // longs, so they need different getters. The days are
                                          // widened to fit the shared array.
                                          if (i == 0)
                                          {
                                              std::int32_t days = 0;
                                              avro_value_get_int(&value, &days);
                                              cells[i] = days;
                                          }
                                          else
                                          {
                                              avro_value_get_long(&value, &cells[i]);
                                          }
                                      }
                                      values.push_back(cells);
                                  });
            }
            // The numbers of the first row agree with each other: 19737 days are 1705276800
            // seconds, and the 49530 seconds of the time of day bring them to 1705326330. The
            // second row has a timestamp before 1970, which makes its count negative.
            ASSERT_EQ(2u, values.size());
            // 2024-01-15, 13:45:30.123456, 2024-01-15 13:45:30.123456 UTC
            EXPECT_EQ((std::array<std::int64_t, 3>{19737, 49530123456, 1705326330123456}), values[0]);
            // 1970-01-01, 00:00:00, 1969-12-31 23:59:59 UTC
            EXPECT_EQ((std::array<std::int64_t, 3>{0, 0, -1000000}), values[1]);
        }

        TEST_F(StorageReadTest, StreamsBlocksOfTheSetSizeAndStartsAtTheOffset)
        {
            rapidjson::Document answer;
            std::string table = Destination("SELECT id FROM `demo-project.demo.all_types` ORDER BY id", answer);
            // Four rows in blocks of three give one block of 3 and a last one of 1.
            Service().SetReadBlockRows(3);
            storage::ReadSession session;
            ASSERT_TRUE(Open(table, session).ok());
            std::vector<Block> blocks;
            ASSERT_TRUE(Read(session.streams(0).name(), blocks).ok());
            EXPECT_EQ((std::vector<std::int64_t>{3, 1}), RowCounts(blocks));
            std::vector<std::string> all = RenderRows(session, blocks, answer["schema"]["fields"]);
            EXPECT_EQ((std::vector<std::string>{R"({"f":[{"v":"1"}]})", R"({"f":[{"v":"2"}]})", R"({"f":[{"v":"3"}]})",
                                                R"({"f":[{"v":"4"}]})"}),
                      all);

            std::vector<Block> rest;
            // Reads the same stream a second time, so a stream is not used up by its first
            // reading. The two remaining rows arrive in one block: blocks are counted from the
            // offset and do not keep the limits of the first reading, which would give 1 and 1.
            ASSERT_TRUE(Read(session.streams(0).name(), rest, 2).ok());
            EXPECT_EQ((std::vector<std::int64_t>{2}), RowCounts(rest));
            // Compared with the tail of the first reading, so a wrong starting row would show even
            // though the count is right.
            EXPECT_EQ((std::vector<std::string>{all[2], all[3]}),
                      RenderRows(session, rest, answer["schema"]["fields"]));
        }

        TEST_F(StorageReadTest, GeneratedTablesStreamTheRowsTheRestPagesShow)
        {
            rapidjson::Document answer;
            std::string table = Destination("SELECT * FROM `demo-project.bench.rows_5`", answer);
            // A query that takes a whole table names that table as its destination, so the session
            // is opened on the generated table itself.
            EXPECT_EQ("projects/demo-project/datasets/bench/tables/rows_5", table);
            // Five rows in blocks of two also test a last block that is not full.
            Service().SetReadBlockRows(2);
            storage::ReadSession session;
            grpc::Status opened = Open(table, session);
            ASSERT_TRUE(opened.ok()) << opened.error_message();
            std::vector<Block> blocks;
            ASSERT_TRUE(Read(session.streams(0).name(), blocks).ok());
            EXPECT_EQ((std::vector<std::int64_t>{2, 2, 1}), RowCounts(blocks));
            std::vector<std::string> rows = RenderRows(session, blocks, answer["schema"]["fields"]);
            ASSERT_EQ(5u, rows.size());
            // Compared as text, so the order of members has to agree here as well as the values.
            for (rapidjson::SizeType i = 0; i < 5; ++i)
                EXPECT_EQ(JsonText(answer["rows"][i]), rows[i]);
        }

        TEST_F(StorageReadTest, AnEmptyResultHasASessionWithoutStreams)
        {
            rapidjson::Document answer;
            // No id is below zero, so the query succeeds with columns but no rows.
            std::string table = Destination("SELECT id, label FROM `demo-project.demo.all_types` WHERE id < 0", answer);
            storage::ReadSession session;
            ASSERT_TRUE(Open(table, session).ok());
            // A reader has to look at the number of streams before it takes streams(0).
            EXPECT_EQ(0, session.streams_size());
            // The schema is still sent, so the columns of an empty result are known.
            EXPECT_NE(std::string::npos, session.avro_schema().schema().find("\"displayName\":\"label\""));
        }

        TEST_F(StorageReadTest, RefusesBadTokensMissingSessionsAndMalformedRequests)
        {
            rapidjson::Document answer;
            const std::string table = Destination("SELECT id FROM `demo-project.demo.all_types`", answer);
            storage::ReadSession open;
            // A session that works is opened first. The reading cases start from it, so each of
            // them is refused for its own reason alone.
            ASSERT_TRUE(Open(table, open).ok());
            const std::string stream = open.streams(0).name();

            struct Case
            {
                const char* name;
                // Kept as a function so that the call is made inside the loop, under its trace,
                // and not while the table is built.
                std::function<grpc::Status()> call;
                grpc::StatusCode code;
            };
            // The lambdas hold references to these two, so they are declared before the table and
            // shared by its cases.
            storage::ReadSession session;
            std::vector<Block> blocks;
            // Each row spoils one thing and leaves the rest valid. Offset 5 lies beyond the four
            // rows of the result, and the letter x added to the session name gives a name of the
            // right shape that belongs to no session.
            const Case cases[] = {
                {"an unknown token opening a session", [&] { return Open(table, session, "ya29.not-issued"); },
                 grpc::StatusCode::UNAUTHENTICATED},
                {"an unknown token reading rows", [&] { return Read(stream, blocks, 0, "ya29.not-issued"); },
                 grpc::StatusCode::UNAUTHENTICATED},
                {"a stream of no session", [&] { return Read(open.name() + "x/streams/0", blocks); },
                 grpc::StatusCode::NOT_FOUND},
                {"an offset beyond the rows", [&] { return Read(stream, blocks, 5); }, grpc::StatusCode::OUT_OF_RANGE},
                {"a missing table",
                 [&] { return Open("projects/demo-project/datasets/demo/tables/no_such_table", session); },
                 grpc::StatusCode::NOT_FOUND},
                {"the result of no job",
                 [&] { return Open("projects/demo-project/datasets/_anonymous/tables/anon_nojob", session); },
                 grpc::StatusCode::NOT_FOUND},
                {"a table path of another shape", [&] { return Open("demo-project.demo.all_types", session); },
                 grpc::StatusCode::INVALID_ARGUMENT},
                {"the Arrow format", [&] { return Open(table, session, {}, {}, storage::ARROW); },
                 grpc::StatusCode::INVALID_ARGUMENT},
                {"routing metadata naming another table",
                 [&] { return Open(table, session, {}, "projects/p/datasets/d/tables/t"); },
                 grpc::StatusCode::INVALID_ARGUMENT},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                // Read appends, so blocks from an earlier case would otherwise count against this
                // one.
                blocks.clear();
                grpc::Status status = c.call();
                EXPECT_EQ(c.code, status.error_code()) << status.error_message();
                // A refused read must not deliver rows before its error. For the cases that only
                // open a session this holds anyway.
                EXPECT_TRUE(blocks.empty());
            }
        }

        TEST_F(StorageReadTest, ScriptedFaultsShapeTheSessionAndTheStream)
        {
            rapidjson::Document answer;
            // The query runs before any fault is added, so the scripted failures meet only the
            // storage calls.
            const std::string table = Destination("SELECT id FROM `demo-project.demo.all_types`", answer);
            struct Case
            {
                const char* name;
                Route route;
                Fault::Kind kind;
                // A gRPC status number: 14 is UNAVAILABLE, 13 INTERNAL and 7 PERMISSION_DENIED.
                // For StallStream it also picks the ending: with 0 the rest of the rows follow the
                // pause, with 14 the stream ends in that error.
                int status;
                grpc::StatusCode openCode;
                // Not looked at when opening the session is expected to fail, because there is no
                // stream to read then.
                grpc::StatusCode readCode;
                // Rows in each message received, in order; an empty message counts as 0, as in {2,
                // 0, 2}.
                std::vector<std::int64_t> rowCounts;
            };
            const Case cases[] = {
                {"UNAVAILABLE on open",
                 Route::CreateReadSession,
                 Fault::Kind::Status,
                 14,
                 grpc::StatusCode::UNAVAILABLE,
                 grpc::StatusCode::OK,
                 {}},
                {"PERMISSION_DENIED on open",
                 Route::CreateReadSession,
                 Fault::Kind::Status,
                 7,
                 grpc::StatusCode::PERMISSION_DENIED,
                 grpc::StatusCode::OK,
                 {}},
                {"a refused token on read",
                 Route::ReadRows,
                 Fault::Kind::Unauthorized,
                 0,
                 grpc::StatusCode::OK,
                 grpc::StatusCode::UNAUTHENTICATED,
                 {}},
                {"a stream cut after one block",
                 Route::ReadRows,
                 Fault::Kind::CutStream,
                 13,
                 grpc::StatusCode::OK,
                 grpc::StatusCode::INTERNAL,
                 {2}},
                {"an empty message after one block",
                 Route::ReadRows,
                 Fault::Kind::EmptyBlock,
                 0,
                 grpc::StatusCode::OK,
                 grpc::StatusCode::OK,
                 {2, 0, 2}},
                {"a stall after one block, then the rest",
                 Route::ReadRows,
                 Fault::Kind::StallStream,
                 0,
                 grpc::StatusCode::OK,
                 grpc::StatusCode::OK,
                 {2, 2}},
                {"a stall after one block, then a cut",
                 Route::ReadRows,
                 Fault::Kind::StallStream,
                 14,
                 grpc::StatusCode::OK,
                 grpc::StatusCode::UNAVAILABLE,
                 {2}},
            };
            // Four rows now make two blocks, so a fault after one block falls in the middle of the
            // stream.
            Service().SetReadBlockRows(2);
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                // Removes what an earlier case may have left behind, so one fault at most is
                // waiting.
                Service().ClearFaults();
                Fault fault;
                fault.kind = c.kind;
                fault.status = c.status;
                // The fault acts after the first block. It is set for every case, though the kinds
                // that refuse a call outright deliver no block.
                fault.blocks = 1;
                fault.delay = (Fault::Kind::StallStream == c.kind) ? std::chrono::milliseconds(300)
                                                                    : std::chrono::milliseconds(0);
                Service().AddFault(c.route, fault);
                storage::ReadSession session;
                grpc::Status opened = Open(table, session);
                EXPECT_EQ(c.openCode, opened.error_code()) << opened.error_message();
                if (!opened.ok())
                {
                    EXPECT_EQ("Scripted failure of storage.createReadSession", opened.error_message());
                    // Leaves only this case; without a session the checks on the stream have
                    // nothing to read.
                    continue;
                }
                std::vector<Block> blocks;
                const auto start = std::chrono::steady_clock::now();
                grpc::Status read = Read(session.streams(0).name(), blocks);
                // Only a lower limit is checked, so a slow machine cannot fail it. For the cases
                // without a stall the delay is zero and the check passes by itself.
                EXPECT_GE(std::chrono::steady_clock::now() - start, fault.delay) << "the silence is kept";
                EXPECT_EQ(c.readCode, read.error_code()) << read.error_message();
                // Compared even when the read failed, since the blocks sent before the cut have to
                // arrive.
                EXPECT_EQ(c.rowCounts, RowCounts(blocks));
            }
        }

        // The pairing of route, kind and status is judged when the fault is added, so a wrong
        // script fails in the test that wrote it and not as a fault that never happens.
        TEST_F(StorageReadTest, FaultsThatCannotApplyToARouteAreRefused)
        {
            struct Case
            {
                Route route;
                Fault::Kind kind;
                int status;
            };
            // Several rows differ in a single point from faults accepted in the test above:
            // CutStream on ReadRows is taken with status 13 but refused with 0, and EmptyBlock and
            // StallStream are taken on ReadRows but refused on CreateReadSession.
            const Case cases[] = {
                {Route::CreateReadSession, Fault::Kind::Status, 500}, // an HTTP status, not a gRPC code
                {Route::ReadRows, Fault::Kind::CutStream, 0},
                {Route::CreateReadSession, Fault::Kind::CutStream, 14},
                {Route::CreateReadSession, Fault::Kind::EmptyBlock, 0},
                {Route::ReadRows, Fault::Kind::TruncatedBody, 0},
                {Route::JobsQuery, Fault::Kind::EmptyBlock, 0},
                {Route::CreateReadSession, Fault::Kind::StallStream, 0},
                {Route::GetQueryResults, Fault::Kind::StallStream, 0},
                {Route::ReadRows, Fault::Kind::StallMidBody, 0},
                {Route::ReadRows, Fault::Kind::RewindToken, 0},
            };
            for (const Case& c : cases)
            {
                // Names the route only, so for routes listed more than once the kind has to be
                // found from the order of the rows.
                SCOPED_TRACE(RouteName(c.route));
                Fault fault;
                fault.kind = c.kind;
                fault.status = c.status;
                // The exception has to come from AddFault itself; no request is sent here.
                EXPECT_THROW(Service().AddFault(c.route, fault), std::invalid_argument);
            }
        }

        TEST_F(StorageReadTest, JournalsEachCallWithItsMetadataRequestAndStatus)
        {
            rapidjson::Document answer;
            const std::string table = Destination("SELECT id FROM `demo-project.demo.all_types`", answer);
            // Destination has made REST calls of its own. They are cleared away here, or the last
            // check of this test would find them.
            Service().ClearJournal();
            storage::ReadSession session;
            ASSERT_TRUE(Open(table, session).ok());
            std::vector<Block> blocks;
            ASSERT_TRUE(Read(session.streams(0).name(), blocks).ok());

            std::vector<JournalEntry> opens = Service().Journal(Route::CreateReadSession);
            // Must hold before the first entry is used, and shows that one call leaves exactly one
            // entry.
            ASSERT_EQ(1u, opens.size());
            // The path of a gRPC call is the full service name followed by the method name.
            EXPECT_EQ("/ombrix.cloud.corvalyn.storage.v1.CorvalynRead/CreateReadSession", opens[0].path);
            EXPECT_EQ("read_session.table=" + table, opens[0].Header("x-ombr-request-params"));
            EXPECT_EQ("Bearer " + m_token, opens[0].Header("authorization"));
            // The request is kept as JSON with camel-case member names, and the comparison is by
            // text, so the order of the members matters too.
            EXPECT_EQ("{\"parent\":\"projects/demo-project\",\"readSession\":{\"table\":\"" + table +
                          "\",\"dataFormat\":\"AVRO\",\"readOptions\":{\"avroSerializationOptions\":{"
                          "\"enableDisplayNameAttribute\":true}}},\"maxStreamCount\":1}",
                      opens[0].body);
            // A gRPC status, where 0 means OK; storage entries do not carry an HTTP 200.
            EXPECT_EQ(0, opens[0].status);

            std::vector<JournalEntry> reads = Service().Journal(Route::ReadRows);
            ASSERT_EQ(1u, reads.size());
            EXPECT_EQ("read_stream=" + session.streams(0).name(), reads[0].Header("x-ombr-request-params"));
            // The offset is written out although it is zero, so an entry shows where a read began.
            EXPECT_EQ("{\"readStream\":\"" + session.streams(0).name() + "\",\"offset\":0}", reads[0].body);
            EXPECT_EQ(0, reads[0].status);
            // Storage calls are not REST calls.
            EXPECT_TRUE(Service().Journal(Route::AnyRest).empty());
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
