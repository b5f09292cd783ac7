/*
 * Tests a response cache that steps through blocks of Avro-encoded rows and delivers each cell
 * into a typed SQL holder. The tests build a block, either with AvroBlockWriter or as hand-joined
 * Avro bytes, give the cache the block and its schema, move to a row and only then read cells.
 * Values are turned into text, so that the Avro road, the REST road and the block-wise decoding
 * can be compared with plain string checks. Columns, Avro schema and block bytes are tied together
 * by position alone, so their tables must keep the same order. Error cases are compared by message
 * key and, where it helps, by a part of the parameter text.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"

#include "AvroBlockWriter.h"
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Support/EncodingType.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using DrovoTest::AvroBlockWriter;
        using Support::AutoPtr;

        std::string KeyOf(const Support::ErrorException& in_error)
        {
            return in_error.GetMessageKeyOrText().GetAsUTF8();
        }

        // Joins the parameter texts with nothing between them. The tests only search this text for
        // a part, so the order and number of the parameters may vary as long as one of them holds
        // the searched words.
        std::string TextOf(const Support::ErrorException& in_error)
        {
            std::string text;
            for (const auto& parameter : in_error.GetParameterTexts())
            {
                text += parameter.GetAsUTF8();
            }
            return text;
        }

        // One column of a schema: its name, service type, and the Avro type of its field.
        struct ColumnShape
        {
            const char* m_name;
            CorvalynDatatype m_type;
            // Raw JSON that SchemaOf pastes in without quoting it. A plain type must therefore
            // bring its own quotes, as R"("long")" does, while unions and objects start with their
            // bracket or brace.
            std::string m_avroType;
        };

        // Writes each field with its displayName equal to its name, because the cache compares the
        // display name with the result column's name. Neither text is escaped, so a column name
        // with a quote or a backslash would break the JSON.
        std::string SchemaOf(const std::vector<ColumnShape>& in_columns)
        {
            std::string schema = R"({"type":"record","name":"__root__","fields":[)";
            for (std::size_t i = 0; i < in_columns.size(); ++i)
            {
                // The comma goes before each field but the first, which leaves none trailing and
                // makes an empty column list come out as "fields":[].
                schema += (0 == i) ? "" : ",";
                schema += std::string(R"({"name":")") + in_columns[i].m_name + R"(","type":)" +
                          in_columns[i].m_avroType + R"(,"displayName":")" + in_columns[i].m_name + "\"}";
            }
            return schema + "]}";
        }

        // Builds the result columns from the same shapes as SchemaOf, in the same order. Both must
        // be called with the same list, since the cache matches field i of the schema to column i.
        std::vector<KResultColumnInfo> ColumnsOf(const std::vector<ColumnShape>& in_columns)
        {
            std::vector<KResultColumnInfo> columns;
            for (const ColumnShape& shape : in_columns)
            {
                KResultColumnInfo column;
                column.name = shape.m_name;
                column.dataType = KCVDatatype(shape.m_type);
                // The SQL type follows from the name of the service type. It later decides which
                // holder Cell creates, and so which branch of Describe turns the value into text.
                column.sqlType = GetSqlTypeFromDatatypeName(column.dataType.ToString(), true);
                column.isRepeated = (CV_ARRAY == shape.m_type);
                // An array counts as both repeated and complex, a struct or record only as
                // complex.
                column.isComplex =
                    (CV_ARRAY == shape.m_type) || (CV_STRUCT == shape.m_type) || (CV_RECORD == shape.m_type);
                columns.push_back(column);
            }
            return columns;
        }

        // Gives the tests typed holders, a way to print what they contain, and the REST converter
        // as a second source of expected values.
        class KHighThroughputAPIResponseCacheTest : public ::testing::Test
        {
        protected:
            // The holder is created from a plain pointer to its metadata, so the metadata is kept
            // in m_metadata until the fixture ends. Growing the vector moves only the owning
            // pointers, not the metadata objects that earlier holders were created from.
            AutoPtr<Support::SqlData> Holder(std::int16_t in_sqlType)
            {
                m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType));
                return m_dataFactory.CreateNewSqlData(m_metadata.back().Get());
            }

            // The holder's value as text, by the holder's type.
            static std::string Describe(Support::SqlData& in_data)
            {
                // NULL is settled before the buffer is looked at, so the branches below may read
                // the buffer without a check of their own. A text column that really held "<null>"
                // would look the same here, so test data should not use it.
                if (in_data.IsNull())
                {
                    return "<null>";
                }
                const void* buffer = in_data.GetBuffer();
                // The metadata's type tells what the buffer holds, and each cast below relies on
                // the two agreeing. A new column type with a binary value needs its own case, or
                // it falls to the default and is printed as raw characters.
                switch (in_data.GetMetadata()->GetZIVType())
                {
                    case Support::ZIV_SQL_BINARY:
                    case Support::ZIV_SQL_VARBINARY:
                    case Support::ZIV_SQL_LONGVARBINARY:
                    {
                        std::string hex;
                        for (std::uint32_t i = 0; i < in_data.GetLength(); ++i)
                        {
                            // Room for two hex digits and the terminator. The two bytes 00 AB are
                            // printed as "00AB", with leading zeros kept so that each byte takes
                            // two places.
                            char digits[4];
                            std::snprintf(digits, sizeof digits, "%02X", static_cast<const std::uint8_t*>(buffer)[i]);
                            hex += digits;
                        }
                        return hex;
                    }
                    case Support::ZIV_SQL_NUMERIC:
                    case Support::ZIV_SQL_DECIMAL:
                        return static_cast<const Support::ZIVExactNumericType*>(buffer)->ToString();
                    case Support::ZIV_SQL_SBIGINT:
                        return std::to_string(*static_cast<const std::int64_t*>(buffer));
                    case Support::ZIV_SQL_DOUBLE:
                    {
                        char text[40];
                        // Seventeen significant digits are enough to tell any two doubles apart,
                        // so equal texts mean equal values. This is why 0.1 is expected as
                        // 0.10000000000000001.
                        std::snprintf(text, sizeof text, "%.17g", *static_cast<const double*>(buffer));
                        return text;
                    }
                    case Support::ZIV_SQL_TYPE_DATE:
                        return static_cast<const Support::ZIVDate*>(buffer)->ToString();
                    case Support::ZIV_SQL_TYPE_TIME:
                        // Nine fraction digits are printed whatever the value, so one microsecond
                        // after 01:02:03 shows as 01:02:03.000001000.
                        return static_cast<const Support::ZIVTime*>(buffer)->ToString(9, true);
                    case Support::ZIV_SQL_TYPE_TIMESTAMP:
                        return static_cast<const Support::ZIVTimestamp*>(buffer)->ToString(9, true);
                    case Support::ZIV_SQL_BIT:
                        return std::to_string(*static_cast<const std::uint8_t*>(buffer));
                    default:
                        // Character data is taken by its length and not up to a terminator, so an
                        // embedded zero byte would not cut it short.
                        return std::string(static_cast<const char*>(buffer), in_data.GetLength());
                }
            }

            // The current row's value of a column, delivered into a holder of the column's SQL type.
            std::string Cell(KHighThroughputAPIResponseCache& in_cache,
                             const std::vector<KResultColumnInfo>& in_columns, std::uint16_t in_column)
            {
                // A fresh holder is made for each read, so a value left over from an earlier cell
                // cannot make a check pass.
                AutoPtr<Support::SqlData> holder = Holder(in_columns[in_column].sqlType);
                // Offset 0 with the limit -1 asks for the whole value. The false result means that
                // nothing is left to fetch; with a limit shorter than the value the call returns
                // true, as LongValuesArriveInPieces checks.
                EXPECT_FALSE(in_cache.RetrieveDataFromCell(in_column, holder.Get(), 0, -1, in_columns[in_column]));
                return Describe(*holder);
            }

            // What the REST road delivers for a cell text of the column.
            std::string RestCell(const char* in_text, const KResultColumnInfo& in_column, const std::string& in_schema)
            {
                // Uses the same kind of holder and the same Describe as Cell, so a difference
                // between the two texts comes from the delivery and not from the printing.
                AutoPtr<Support::SqlData> holder = Holder(in_column.sqlType);
                const std::string_view text = (nullptr == in_text) ? std::string_view() : std::string_view(in_text);
                // A null in_text reaches the converter as a null pointer, which keeps it apart
                // from an empty text, for which a pointer to an empty view is passed.
                m_rest.Retrieve((nullptr == in_text) ? nullptr : &text, in_column, in_schema, holder.Get(), 0, -1);
                return Describe(*holder);
            }

            // The error a call raises, as key and parameter text.
            static std::pair<std::string, std::string> ErrorOf(const std::function<void()>& in_call)
            {
                try
                {
                    in_call();
                }
                catch (const Support::ErrorException& e)
                {
                    return {KeyOf(e), TextOf(e)};
                }
                return {"<none>", ""};
            }

            // Must stay declared before m_metadataFactory, which is given its address. Members are
            // built in this order and destroyed in the reverse one, so the utilities exist for as
            // long as the factory does.
            Support::SqlDataTypeUtilities m_utilities;
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
            Support::SqlDataFactory m_dataFactory;
            // Owns the metadata of the holders made by Holder. The holders themselves belong to
            // the test bodies and are gone before the fixture's members are destroyed.
            std::vector<AutoPtr<Support::SqlTypeMetadata>> m_metadata;
            KRestCellConverter m_rest{nullptr};
        };

        // The twelve fields of the record column. Their order is fixed by the indexes 0 to 11 in
        // FillEveryType and by the field list of REST_RECORD_SCHEMA, so a field added here must be
        // added in both places and in the expected record text. Each field is a union with null,
        // which is what allows the last one to be written as NULL.
        constexpr const char* RECORD_FIELDS =
            R"([{"name":"i","type":["null","long"]},{"name":"s","type":["null","string"]},)"
            R"({"name":"n","type":["null",{"type":"bytes","logicalType":"decimal","precision":38,"scale":9}]},)"
            R"({"name":"bn","type":["null",{"type":"bytes","logicalType":"decimal","precision":77,"scale":38}]},)"
            R"({"name":"ts","type":["null",{"type":"long","logicalType":"timestamp-micros"}]},)"
            R"({"name":"t","type":["null",{"type":"long","logicalType":"time-micros"}]},)"
            R"({"name":"d","type":["null",{"type":"int","logicalType":"date"}]},)"
            R"({"name":"dt","type":["null",{"type":"string","logicalType":"datetime"}]},)"
            R"({"name":"b","type":["null","boolean"]},{"name":"y","type":["null","bytes"]},)"
            R"({"name":"f","type":["null","double"]},{"name":"z","type":["null","long"]}])";

        // Fifteen columns whose positions are used as plain numbers elsewhere: FillEveryType
        // writes them by index, and the case table of the first test lists them in the same order.
        // The array at index 13 is the only one that is not a union with null, so it can be empty
        // but never NULL.
        const std::vector<ColumnShape> EVERY_TYPE = {
            {"b", CV_BOOL, R"(["null","boolean"])"},
            {"y", CV_BYTES, R"(["null","bytes"])"},
            {"d", CV_DATE, R"(["null",{"type":"int","logicalType":"date"}])"},
            {"dt", CV_DATETIME, R"(["null",{"type":"string","logicalType":"datetime"}])"},
            {"f", CV_FLOAT64, R"(["null","double"])"},
            {"i", CV_INT64, R"(["null","long"])"},
            {"n", CV_NUMERIC, R"(["null",{"type":"bytes","logicalType":"decimal","precision":38,"scale":9}])"},
            {"bn", CV_BIGNUMERIC, R"(["null",{"type":"bytes","logicalType":"decimal","precision":77,"scale":38}])"},
            {"s", CV_STRING, R"(["null","string"])"},
            {"g", CV_GEOGRAPHY, R"(["null","string"])"},
            {"j", CV_JSON, R"(["null","string"])"},
            {"t", CV_TIME, R"(["null",{"type":"long","logicalType":"time-micros"}])"},
            {"ts", CV_TIMESTAMP, R"(["null",{"type":"long","logicalType":"timestamp-micros"}])"},
            {"a", CV_ARRAY, R"({"type":"array","items":"long"})"},
            {"r", CV_STRUCT, std::string(R"(["null",{"type":"record","name":"r","fields":)") + RECORD_FIELDS + "}]"},
        };

        // The REST road's schema of the record column and of the array column.
        constexpr const char* REST_RECORD_SCHEMA =
            R"({"name":"r","type":"RECORD","mode":"NULLABLE","fields":[{"name":"i","type":"INT64"},)"
            R"({"name":"s","type":"STRING"},{"name":"n","type":"NUMERIC"},{"name":"bn","type":"BIGNUMERIC"},)"
            R"({"name":"ts","type":"TIMESTAMP"},{"name":"t","type":"TIME"},{"name":"d","type":"DATE"},)"
            R"({"name":"dt","type":"DATETIME"},{"name":"b","type":"BOOL"},{"name":"y","type":"BYTES"},)"
            R"({"name":"f","type":"FLOAT64"},{"name":"z","type":"INT64"}]})";

        // The largest usable exponent is 38, because the type ends at about 1.7 * 10^38 and 10^39
        // would overflow. For the same reason 15 * Pow10(37), which is 1.5 * 10^38, still fits.
        __int128 Pow10(int in_exponent)
        {
            __int128 value = 1;
            for (int i = 0; i < in_exponent; ++i)
            {
                value *= 10;
            }
            return value;
        }

        // One row of every type: the scalar values also fill the record's fields.
        void FillEveryType(avro_value_t& io_row)
        {
            // Present is used for the fields that are unions with null, and Field for the array,
            // which has no null branch to choose from.
            avro_value_t flag = AvroBlockWriter::Present(io_row, 0);
            avro_value_set_boolean(&flag, 1);
            // The length is given because the first byte is zero; without it the string would end
            // before it began.
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(io_row, 1), std::string("\x00\xAB", 2));
            avro_value_t date = AvroBlockWriter::Present(io_row, 2);
            // Avro dates count days from 1970-01-01. Day 18993 is 2022-01-01, so 19000 is
            // 2022-01-08.
            avro_value_set_int(&date, 19000);
            // Carries a single fraction digit, which checks that .5 is read as half a second and
            // not as five of some smaller unit.
            AvroBlockWriter::SetString(AvroBlockWriter::Present(io_row, 3), "2020-02-29T23:59:59.5");
            avro_value_t real = AvroBlockWriter::Present(io_row, 4);
            avro_value_set_double(&real, 0.1);
            avro_value_t integer = AvroBlockWriter::Present(io_row, 5);
            // This is -(2^53 + 1), the first whole number past the range that a double holds
            // exactly. A reader that went through a double would deliver a neighbouring number.
            avro_value_set_long(&integer, -9007199254740993LL);
            // The schema's scale is 9, so the unscaled -500000000 stands for -0.5. The negative
            // sign has to survive the 16-byte two's complement form.
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(io_row, 6), AvroBlockWriter::Decimal(-500000000, 16));
            // With scale 38 the unscaled 15 * 10^37 stands for 1.5. It is written 32 bytes wide,
            // twice the width used for the NUMERIC column.
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(io_row, 7),
                                      AvroBlockWriter::Decimal(15 * Pow10(37), 32));
            // Holds a two-byte UTF-8 character, quotes, a tab, a control byte and a backslash. As
            // a plain column it must arrive unchanged, whereas similar text inside the record
            // below has to be escaped.
            AvroBlockWriter::SetString(AvroBlockWriter::Present(io_row, 8), "h\xC3\xA9llo \"q\"\t\x01\\");
            AvroBlockWriter::SetString(AvroBlockWriter::Present(io_row, 9), "POINT(1 2)");
            AvroBlockWriter::SetString(AvroBlockWriter::Present(io_row, 10), R"({"a":1})");
            avro_value_t time = AvroBlockWriter::Present(io_row, 11);
            // Microseconds since midnight: 3723 seconds are 1 hour, 2 minutes and 3 seconds, and
            // the final 1 is a single microsecond.
            avro_value_set_long(&time, 3723000001);
            avro_value_t stamp = AvroBlockWriter::Present(io_row, 12);
            // Microseconds since 1970-01-01 UTC. The second 1600000000 is 2020-09-13 12:26:40,
            // which leaves 123456 as the fraction.
            avro_value_set_long(&stamp, 1600000000123456);
            avro_value_t array = AvroBlockWriter::Field(io_row, 13);
            for (const std::int64_t item : {1, 2})
            {
                avro_value_t element = AvroBlockWriter::Append(array);
                avro_value_set_long(&element, item);
            }
            // The record's fields are addressed by their position in RECORD_FIELDS, not by the
            // column positions used above, so the numbers start again at 0.
            avro_value_t record = AvroBlockWriter::Present(io_row, 14);
            avro_value_t field = AvroBlockWriter::Present(record, 0);
            avro_value_set_long(&field, 1);
            AvroBlockWriter::SetString(AvroBlockWriter::Present(record, 1), "x\"y\t\x01\\");
            // The unscaled 1500000000 is 1.5 at scale 9. Inside the record it is expected as
            // 1.500000000, with the zeros of the full scale.
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(record, 2), AvroBlockWriter::Decimal(1500000000, 16));
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(record, 3), AvroBlockWriter::Decimal(Pow10(38), 32));
            field = AvroBlockWriter::Present(record, 4);
            avro_value_set_long(&field, 1600000000123456);
            field = AvroBlockWriter::Present(record, 5);
            avro_value_set_long(&field, 3723000001);
            field = AvroBlockWriter::Present(record, 6);
            avro_value_set_int(&field, 19000);
            AvroBlockWriter::SetString(AvroBlockWriter::Present(record, 7), "2020-02-29T23:59:59");
            field = AvroBlockWriter::Present(record, 8);
            avro_value_set_boolean(&field, 1);
            AvroBlockWriter::SetBytes(AvroBlockWriter::Present(record, 9), std::string("\x00\xAB", 2));
            field = AvroBlockWriter::Present(record, 10);
            avro_value_set_double(&field, 0.1);
            // Leaves one field NULL inside a record that is present, which must render as
            // {"v":null} and not drop out of the list.
            AvroBlockWriter::SetNull(record, 11);
        }

        // Reads one row with a value in nearly every place and one row of NULLs. Each cell of the
        // first row is checked twice, against a fixed text and against the REST converter given
        // the service's own text for the same value, so a change that shifted both roads alike
        // would still be noticed.
        TEST_F(KHighThroughputAPIResponseCacheTest, EveryServiceTypeReadsAsOnTheRestRoad)
        {
            const std::vector<KResultColumnInfo> columns = ColumnsOf(EVERY_TYPE);
            AvroBlockWriter block(SchemaOf(EVERY_TYPE));
            block.AddRow(FillEveryType);
            block.AddRow(
                [](avro_value_t& io_row)
                {
                    // The bound is the number of columns in EVERY_TYPE. Index 13 is skipped
                    // because the array has no null branch; it is left without items instead.
                    for (std::size_t i = 0; i < 15; ++i)
                    {
                        if (13 != i)
                        {
                            AvroBlockWriter::SetNull(io_row, i);
                        }
                    }
                });

            KHighThroughputAPIResponseCache cache(nullptr, columns);
            // SetBlock receives a pointer into the writer's bytes, so the writer is kept in the
            // test body for as long as the cache is read.
            cache.SetBlock(block.Bytes().data(), block.Bytes().size(), block.Rows());
            cache.SetAvroSchema(SchemaOf(EVERY_TYPE));
            ASSERT_TRUE(cache.MoveToNextRow(true));

            // m_restText is the cell as the REST service writes it, m_schema the type name or, for
            // the record, its full schema. m_expected is the text that both roads must yield.
            struct Case
            {
                const char* m_restText;
                std::string m_schema;
                const char* m_expected;
            };
            // One entry per column, in the order of EVERY_TYPE. The input often differs in form
            // from the result: the base64 text AKs= decodes to the bytes 00 AB, and a timestamp
            // arrives as seconds with a fraction. Inside the record the scalars become JSON text,
            // where true is written as 1, bytes as 0x00AB, and date-times with six fraction
            // digits, because there the cache formats them and not Describe.
            const Case cases[] = {
                {"true", "BOOL", "1"},
                {"AKs=", "BYTES", "00AB"},
                {"2022-01-08", "DATE", "2022-01-08"},
                {"2020-02-29T23:59:59.500000", "DATETIME", "2020-02-29 23:59:59.500000000"},
                {"0.1", "FLOAT64", "0.10000000000000001"},
                {"-9007199254740993", "INT64", "-9007199254740993"},
                {"-0.5", "NUMERIC", "-0.500000000"},
                {"1.5", "BIGNUMERIC", "1.50000000000000000000000000000000000000"},
                {"h\xC3\xA9llo \"q\"\t\x01\\", "STRING", "h\xC3\xA9llo \"q\"\t\x01\\"},
                {"POINT(1 2)", "GEOGRAPHY", "POINT(1 2)"},
                {R"({"a":1})", "JSON", R"({"a":1})"},
                {"01:02:03.000001", "TIME", "01:02:03.000001000"},
                {"1600000000.123456", "TIMESTAMP", "2020-09-13 12:26:40.123456000"},
                {R"({"v":[{"v":"1"},{"v":"2"}]})", "INT64", R"({"v":[{"v":"1"},{"v":"2"}]})"},
                {R"({"v":{"f":[{"v":"1"},{"v":"x\"y\t\u0001\\"},{"v":"1.5"},{"v":"1"},{"v":"1600000000.123456"},)"
                 R"({"v":"01:02:03.000001"},{"v":"2022-01-08"},{"v":"2020-02-29T23:59:59"},{"v":"true"},)"
                 R"({"v":"AKs="},{"v":"0.1"},{"v":null}]}})",
                 REST_RECORD_SCHEMA,
                 R"({"v":{"f":[{"v":"1"},{"v":"x\"y\t\u0001\\"},{"v":"1.500000000"},)"
                 R"({"v":"1.00000000000000000000000000000000000000"},{"v":"2020-09-13 12:26:40.123456"},)"
                 R"({"v":"01:02:03.000001"},{"v":"2022-01-08"},{"v":"2020-02-29 23:59:59.000000"},{"v":"1"},)"
                 R"({"v":"0x00AB"},{"v":"0.1"},{"v":null}]}})"},
            };
            // The loop below indexes the case table by column number, so the test stops here if
            // the two lengths ever differ.
            ASSERT_EQ(columns.size(), std::size(cases));
            for (std::uint16_t i = 0; i < columns.size(); ++i)
            {
                // Reading through Cell also checks that the value came whole. The fixed text is
                // compared before the REST result, so a failure shows which of the two roads
                // moved.
                const std::string avro = Cell(cache, columns, i);
                EXPECT_EQ(cases[i].m_expected, avro) << columns[i].name;
                EXPECT_EQ(RestCell(cases[i].m_restText, columns[i], cases[i].m_schema), avro) << columns[i].name;
            }

            // Cells may be asked again, in any order.
            EXPECT_EQ("-9007199254740993", Cell(cache, columns, 5));

            // The second row is reached with the flag false, since it belongs to the block that is
            // already open.
            ASSERT_TRUE(cache.MoveToNextRow(false));
            for (std::uint16_t i = 0; i < columns.size(); ++i)
            {
                // An array without items is an empty list and not NULL, and GetCell must agree
                // with the delivered text on that difference.
                EXPECT_EQ((13 == i) ? R"({"v":[]})" : "<null>", Cell(cache, columns, i)) << columns[i].name;
                EXPECT_EQ(13 != i, cache.GetCell(i).IsNull());
            }
            EXPECT_FALSE(cache.MoveToNextRow(false));
        }

        // Covers both ways of handing over a block, through the slots and through SetBlock, and
        // the change from a used-up block to the next one under the same schema.
        TEST_F(KHighThroughputAPIResponseCacheTest, BlocksAreSteppedRowByRowAndOpenedByTheFlag)
        {
            // The first column may be NULL and the second may not, so each encoded row has a union
            // branch before the number but none before the text.
            const std::vector<ColumnShape> shapes = {{"i", CV_INT64, R"(["null","long"])"},
                                                   {"s", CV_STRING, R"("string")"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            // Builds a writer with one row per value, where the text repeats the number behind a #
            // sign. A row whose two cells came from different rows would show up as "1#2".
            const auto blockOf = [&](std::initializer_list<std::int64_t> in_values)
            {
                auto block = std::make_unique<AvroBlockWriter>(SchemaOf(shapes));
                for (const std::int64_t value : in_values)
                {
                    block->AddRow(
                        [value](avro_value_t& io_row)
                        {
                            avro_value_t field = AvroBlockWriter::Present(io_row, 0);
                            avro_value_set_long(&field, value);
                            AvroBlockWriter::SetString(AvroBlockWriter::Field(io_row, 1), "#" + std::to_string(value));
                        });
                }
                return block;
            };
            const auto first = blockOf({1, 2, 3});
            const auto second = blockOf({4});

            KHighThroughputAPIResponseCache cache(nullptr, columns);
            // Before a schema there is no row.
            EXPECT_FALSE(cache.MoveToNextRow(false));
            *cache.GetBlockDataSlot() = first->Bytes().data();
            *cache.GetBlockLengthSlot() = first->Bytes().size();
            *cache.GetBlockRowCountSlot() = first->Rows();
            // The block was put in through the slots before the schema was given, and its rows can
            // then be read without passing true.
            cache.SetAvroSchema(SchemaOf(shapes));
            std::vector<std::string> seen;
            while (cache.MoveToNextRow(false))
            {
                seen.push_back(Cell(cache, columns, 0) + Cell(cache, columns, 1));
            }
            // Asking again after the last row must give false once more instead of reading past
            // the block.
            EXPECT_FALSE(cache.MoveToNextRow(false));
            cache.SetBlock(second->Bytes().data(), second->Bytes().size(), second->Rows());
            // The second block was set after the schema, so the flag true opens it. The schema is
            // not given again and carries over from the first block.
            ASSERT_TRUE(cache.MoveToNextRow(true));
            seen.push_back(Cell(cache, columns, 0) + Cell(cache, columns, 1));
            EXPECT_FALSE(cache.MoveToNextRow(false));
            // The order shows that no row was skipped or read twice, neither inside the first
            // block nor at the change to the second.
            EXPECT_EQ((std::vector<std::string>{"1#1", "2#2", "3#3", "4#4"}), seen);

            // A block of no rows has none to give.
            cache.SetBlock(nullptr, 0, 0);
            EXPECT_FALSE(cache.MoveToNextRow(true));
        }

        // Feeds hand-made encodings to the reader to reach forms that the other tests do not
        // produce, and checks the JSON text that a nested value becomes.
        TEST_F(KHighThroughputAPIResponseCacheTest, NestedValuesRenderAsTheirJsonText)
        {
            struct Case
            {
                const char* m_avroType;
                // The Avro encoding of exactly one row with this single column, including the
                // branch number where the type is a union.
                std::string m_bytes;
                const char* m_expected;
            };
            // Avro writes whole numbers in zigzag form, so 1 takes the single byte 0x02 and 2 the
            // byte 0x04. The item being one byte long is what makes the byte size in the first
            // case 1.
            const std::string one = AvroBlockWriter::Long(1);
            const std::string two = AvroBlockWriter::Long(2);
            // In an Avro array a count comes before each run of items and a zero count ends it; a
            // negative count is followed by the run's size in bytes. The third case reads as
            // branch 1, true, two items, branch 1 with "a", branch 0 for null, end. In the fourth,
            // -1 is one microsecond before 1970, and the eight bytes are the double infinity with
            // its lowest byte first.
            const Case cases[] = {
                // Items of one array in two Avro blocks, the second in the form with its byte size.
                {R"({"type":"array","items":"long"})",
                 AvroBlockWriter::Long(1) + one + AvroBlockWriter::Long(-1) + AvroBlockWriter::Long(1) + two +
                     AvroBlockWriter::Long(0),
                 R"({"v":[{"v":"1"},{"v":"2"}]})"},
                {R"({"type":"array","items":"long"})", AvroBlockWriter::Long(0), R"({"v":[]})"},
                // A record field that is a record type itself, not a union with null.
                {R"(["null",{"type":"record","name":"o","fields":[{"name":"in","type":{"type":"record","name":"p",)"
                 R"("fields":[{"name":"x","type":"boolean"}]}},{"name":"l","type":{"type":"array","items":)"
                 R"({"type":"record","name":"q","fields":[{"name":"e","type":["null","string"]}]}}}]}])",
                 AvroBlockWriter::Long(1) + std::string(1, '\x01') + AvroBlockWriter::Long(2) +
                     AvroBlockWriter::Long(1) + AvroBlockWriter::Text("a") + AvroBlockWriter::Long(0) +
                     AvroBlockWriter::Long(0),
                 R"({"v":{"f":[{"v":{"f":[{"v":"1"}]}},{"v":[{"v":{"f":[{"v":"a"}]}},{"v":{"f":[{"v":null}]}}]}]}})"},
                // A required (non-union) field keeps its logical type.
                {R"(["null",{"type":"record","name":"o","fields":[{"name":"t","type":{"type":"long",)"
                 R"("logicalType":"timestamp-micros"}},{"name":"f","type":"double"}]}])",
                 AvroBlockWriter::Long(1) + AvroBlockWriter::Long(-1) +
                     std::string("\x00\x00\x00\x00\x00\x00\xF0\x7F", 8),
                 R"({"v":{"f":[{"v":"1969-12-31 23:59:59.999999"},{"v":"Infinity"}]}})"},
                // Escapes of texts: tab, a control byte, a quote, a backslash; UTF-8 passes.
                {R"({"type":"array","items":"string"})",
                 AvroBlockWriter::Long(1) + AvroBlockWriter::Text("\t\x01\"\\\xC3\xA9") + AvroBlockWriter::Long(0),
                 R"({"v":[{"v":"\t\u0001\"\\)"
                 "\xC3\xA9"
                 R"("}]})"},
            };
            for (const Case& c : cases)
            {
                // The column is declared as a struct even where the Avro type is an array. The
                // brackets in the result therefore come from the Avro type and not from the
                // declared service type.
                const std::vector<ColumnShape> shapes = {{"c", CV_STRUCT, std::string(c.m_avroType)}};
                const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
                KHighThroughputAPIResponseCache cache(nullptr, columns);
                cache.SetBlock(c.m_bytes.data(), c.m_bytes.size(), 1);
                cache.SetAvroSchema(SchemaOf(shapes));
                ASSERT_TRUE(cache.MoveToNextRow(true)) << c.m_avroType;
                EXPECT_EQ(c.m_expected, Cell(cache, columns, 0)) << c.m_avroType;
                // Bytes left over after the last row are an error in this reader, so a plain false
                // here also shows that the value was read to its exact end.
                EXPECT_FALSE(cache.MoveToNextRow(false)) << c.m_avroType;
            }
        }

        // A decimal arrives as big-endian two's complement of a varying width. Narrow values must
        // be widened with their sign, and values that are too wide or have too many digits must
        // raise an error.
        TEST_F(KHighThroughputAPIResponseCacheTest, DecimalsOfOtherWidthsAreSignExtendedOrRefused)
        {
            // The column is required, so the row bytes are just the length and the decimal, with
            // no union branch in front.
            const std::vector<ColumnShape> shapes = {
                {"n", CV_NUMERIC, R"({"type":"bytes","logicalType":"decimal","precision":38,"scale":9})"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            struct Case
            {
                // The bare two's complement bytes of the unscaled number; the length in front of
                // them is added in the loop.
                std::string m_value;
                const char* m_expected;
            };
            // 1500000000 fits in four bytes, so five bytes begin with 00, or with FF for its
            // negative. Zero in 17 bytes is refused although its value would fit, which shows that
            // the width is what counts there. 10^38 - 1 has 38 digits and passes, while 10^38 has
            // 39 and is refused even though its 16 bytes hold it.
            const Case cases[] = {
                {AvroBlockWriter::Decimal(1500000000, 5), "1.500000000"},
                {AvroBlockWriter::Decimal(-1500000000, 5), "-1.500000000"},
                {AvroBlockWriter::Decimal(-1, 16), "-0.000000001"},
                {AvroBlockWriter::Decimal(0, 17), "KAvroValueOutOfRange"},
                // Past the 38 digits of NUMERIC, refused as on the REST road.
                {AvroBlockWriter::Decimal(Pow10(38) - 1, 16), "99999999999999999999999999999.999999999"},
                {AvroBlockWriter::Decimal(-Pow10(38), 16), "ZIVNumericOutOfRangeError"},
            };
            for (const Case& c : cases)
            {
                // Avro writes strings and bytes alike, as a length and then the content, so Text
                // serves for the decimal too.
                const std::string bytes = AvroBlockWriter::Text(c.m_value);
                KHighThroughputAPIResponseCache cache(nullptr, columns);
                cache.SetBlock(bytes.data(), bytes.size(), 1);
                cache.SetAvroSchema(SchemaOf(shapes));
                ASSERT_TRUE(cache.MoveToNextRow(true));
                const auto [key, text] = ErrorOf([&] { EXPECT_EQ(c.m_expected, Cell(cache, columns, 0)); });
                // An expected text of letters is the error's key.
                EXPECT_EQ(std::isalpha(static_cast<unsigned char>(c.m_expected[0])) ? c.m_expected : "<none>", key)
                    << c.m_value.size();
            }
        }

        // Every NUMERIC image of up to 16 bytes reads as the general conversion of its bytes reads it:
        // the same digits, sign, scale and precision, at the 32-, 64-, 96- and 128-bit edges, at
        // every width the service may shorten a value to, and at the 38-digit limit.
        TEST_F(KHighThroughputAPIResponseCacheTest, NumericImagesReadAsTheGeneralConversionReadsThem)
        {
            const std::vector<ColumnShape> shapes = {
                {"n", CV_NUMERIC, R"({"type":"bytes","logicalType":"decimal","precision":38,"scale":9})"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            // The shifted number must already be 128 bits wide, because shifting an int by up to
            // 126 places would be undefined.
            const __int128 one = 1;
            // Small values around the places where the digit count or the byte width changes: 255
            // needs two bytes because of its sign bit, and -256 is the matching case below zero.
            std::vector<__int128> values = {0, 1, -1, 9, -10, 255, -256, 1000000000, -999999999};
            // 126 is the last usable power: 2^126 is about 8.5 * 10^37 and stays below the limit
            // of 38 digits, while 2^127 would not fit the type at all.
            for (const int bits : {31, 32, 63, 64, 95, 96, 120, 126})
            {
                for (const __int128 delta : {-1, 0, 1})
                {
                    values.push_back((one << bits) + delta);
                    // Mirrors the value above, so both signs meet the same edge. The two sides
                    // differ in width: -2^31 fits in four bytes, but +2^31 needs five.
                    values.push_back(-(one << bits) - delta);
                }
            }
            values.push_back(Pow10(38) - 1);
            values.push_back(-(Pow10(38) - 1));
            values.push_back(Pow10(37) + 12345);
            for (const __int128 value : values)
            {
                // The narrowest two's complement width that holds the value, and the full 16 bytes.
                std::size_t narrowest = 1;
                // Shifting out all but the sign bit of the tried width leaves 0 or -1 exactly when
                // the remaining bits only repeat the sign. For 255 one byte leaves 1, so the loop
                // goes on, and two bytes leave 0. At 16 bytes it stops without a test, since that
                // is the full width of the type.
                while ((narrowest < 16) && ((value >> (8 * narrowest - 1)) != 0) && ((value >> (8 * narrowest - 1)) != -1))
                {
                    ++narrowest;
                }
                // A value that already needs 16 bytes is simply checked twice with the same image.
                for (const std::size_t width : {narrowest, std::size_t{16}})
                {
                    const std::string image = AvroBlockWriter::Decimal(value, width);
                    // The reference result comes from the general conversion, called directly on
                    // the image with the schema's scale of 9, so it does not pass through the
                    // cache at all.
                    const Support::ZIVExactNumericType expected =
                        HighThroughputAPI::V2::KAvroNumeric::ToZIVExactNumeric(image, 2, 9);
                    const std::string bytes = AvroBlockWriter::Text(image);
                    KHighThroughputAPIResponseCache cache(nullptr, columns);
                    cache.SetBlock(bytes.data(), bytes.size(), 1);
                    cache.SetAvroSchema(SchemaOf(shapes));
                    ASSERT_TRUE(cache.MoveToNextRow(true));
                    // The holder is read directly instead of through Cell, because the text alone
                    // would not show a differing precision.
                    AutoPtr<Support::SqlData> holder = Holder(columns[0].sqlType);
                    cache.RetrieveDataFromCell(0, holder.Get(), 0, -1, columns[0]);
                    const auto& actual = *static_cast<const Support::ZIVExactNumericType*>(holder->GetBuffer());
                    const std::string label = expected.ToString() + " in " + std::to_string(width) + " bytes";
                    // The parts are compared one by one before the whole value, so that a failure
                    // names the part that differs.
                    EXPECT_EQ(expected.ToString(), actual.ToString()) << label;
                    EXPECT_EQ(expected.GetScale(), actual.GetScale()) << label;
                    EXPECT_EQ(expected.GetPrecision(), actual.GetPrecision()) << label;
                    EXPECT_EQ(expected.IsNonNegative(), actual.IsNonNegative()) << label;
                    EXPECT_TRUE(expected == actual) << label;
                }
            }
        }

        // Each schema is refused by SetAvroSchema itself, before a block has been given, so a
        // misfit is noticed ahead of the first row.
        TEST_F(KHighThroughputAPIResponseCacheTest, SchemasThatDoNotFitTheResultAreRefused)
        {
            const std::vector<ColumnShape> shapes = {{"Name", CV_STRING, R"(["null","string"])"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            // The key must match exactly, while m_text needs to occur only somewhere in the joined
            // parameter texts.
            struct Case
            {
                std::string m_schema;
                const char* m_key;
                const char* m_text;
            };
            // The display name must equal the column name exactly, so a change of case or a
            // trailing blank is refused. After that come a type that does not suit a STRING
            // column, too few and too many fields, an unknown type name and a schema that is no
            // record. The last two look inside nested types: one that contains itself, and a
            // decimal that gives no scale.
            const Case cases[] = {
                {R"({"type":"record","name":"r","fields":[{"name":"Name","type":"string","displayName":"name"}]})",
                 "KAvroColumnNameMismatch", ""},
                {R"({"type":"record","name":"r","fields":[{"name":"Name","type":"string","displayName":"Name "}]})",
                 "KAvroColumnNameMismatch", ""},
                {R"({"type":"record","name":"r","fields":[{"name":"x","type":"long","displayName":"Name"}]})",
                 "KHighThroughputApiError", "arrives as the Avro type long"},
                {R"({"type":"record","name":"r","fields":[]})", "KHighThroughputApiError",
                 "0 fields for 1 result columns"},
                {R"({"type":"record","name":"r","fields":[{"name":"a","type":"string"},{"name":"b","type":"string"}]})",
                 "KHighThroughputApiError", "2 fields for 1 result columns"},
                {R"({"type":"record","name":"r","fields":[{"name":"a","type":"nope"}]})", "KHighThroughputApiError",
                 "cannot be compiled"},
                {R"("string")", "KHighThroughputApiError", "not a record"},
                // A record type that holds itself would nest without end.
                {R"({"type":"record","name":"r","fields":[{"name":"a","type":["null",{"type":"record","name":"n",)"
                 R"("fields":[{"name":"next","type":["null","n"]}]}]}]})",
                 "KHighThroughputApiError", "nests deeper than"},
                {R"({"type":"record","name":"r","fields":[{"name":"a","type":{"type":"array","items":)"
                 R"({"type":"bytes","logicalType":"decimal","precision":38}}}]})",
                 "KHighThroughputApiError", "\"scale\""},
            };
            for (const Case& c : cases)
            {
                KHighThroughputAPIResponseCache cache(nullptr, columns);
                // No block is set here, so the error can only come from the schema check.
                const auto [key, text] = ErrorOf([&] { cache.SetAvroSchema(c.m_schema); });
                EXPECT_EQ(c.m_key, key) << c.m_schema;
                EXPECT_NE(std::string::npos, text.find(c.m_text)) << text;
            }

            // A field without a display name passes whatever its name.
            KHighThroughputAPIResponseCache cache(nullptr, columns);
            EXPECT_NO_THROW(
                cache.SetAvroSchema(R"({"type":"record","name":"r","fields":[{"name":"other","type":"string"}]})"));
        }

        // Feeds blocks that are cut short, too long, or wrongly encoded, and expects the same
        // error key for each, with a reason that tells where or why reading stopped.
        TEST_F(KHighThroughputAPIResponseCacheTest, BadBlocksAreErrorsNeverGarbage)
        {
            const std::vector<ColumnShape> shapes = {{"s", CV_STRING, R"(["null","string"])"},
                                                   {"i", CV_INT64, R"("long")"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            AvroBlockWriter block(SchemaOf(shapes));
            for (int row = 0; row < 2; ++row)
            {
                block.AddRow(
                    [](avro_value_t& io_row)
                    {
                        AvroBlockWriter::SetString(AvroBlockWriter::Present(io_row, 0), "text");
                        avro_value_t field = AvroBlockWriter::Field(io_row, 1);
                        // 2^40 is too large for 32 bits and takes six bytes when encoded, so a cut
                        // of one byte at the end of the block lands inside this number.
                        avro_value_set_long(&field, 1LL << 40);
                    });
            }
            const std::string& whole = block.Bytes();
            struct Case
            {
                std::string m_bytes;
                std::int64_t m_rows;
                const char* m_reason;
            };
            // A row takes 12 bytes: branch, length, four letters and six for the number. Half of
            // the block plus 3 bytes therefore ends after the first letter of row 2. Of the
            // hand-made rows, one names branch 5 of a union of two, one has the text length -1,
            // and one a length far beyond the block. The last has a number whose bytes all
            // announce another one, though ten bytes are enough for 64 bits.
            const Case cases[] = {
                {whole.substr(0, whole.size() - 1), 2, "ends inside a value (row 2 of 2)"},
                {whole.substr(0, whole.size() / 2 + 3), 2, "ends inside a value (row 2 of 2)"},
                {whole, 3, "(row 3 of 3)"},
                {whole + "\x02", 2, "1 bytes follow the block's 2 rows"},
                {AvroBlockWriter::Long(5) + AvroBlockWriter::Long(1), 1, "union branch index is out of range"},
                {AvroBlockWriter::Long(1) + AvroBlockWriter::Long(-1), 1, "negative length"},
                {AvroBlockWriter::Long(1) + AvroBlockWriter::Long(1LL << 40), 1, "ends inside a value"},
                {AvroBlockWriter::Long(0) + std::string(11, '\xFF'), 1, "longer than ten bytes"},
            };
            for (const Case& c : cases)
            {
                KHighThroughputAPIResponseCache cache(nullptr, columns);
                cache.SetBlock(c.m_bytes.data(), c.m_bytes.size(), c.m_rows);
                cache.SetAvroSchema(SchemaOf(shapes));
                // The whole reading loop is guarded, because the error may come at any row. Rows
                // delivered before it are still compared, so a damaged end must not spoil the rows
                // in front of it.
                const auto [key, text] = ErrorOf(
                    [&]
                    {
                        while (cache.MoveToNextRow(false))
                        {
                            EXPECT_EQ("text", Cell(cache, columns, 0));
                            EXPECT_EQ(std::to_string(1LL << 40), Cell(cache, columns, 1));
                        }
                    });
                EXPECT_EQ("KAvroBlockInvalid", key) << c.m_reason;
                EXPECT_NE(std::string::npos, text.find(c.m_reason)) << text;
            }
        }

        // Schemas with these types are accepted, and the error is raised only when a row leads the
        // reader to such a value. SetAvroSchema is called outside the guarded call, so an error
        // from it would fail the test.
        TEST_F(KHighThroughputAPIResponseCacheTest, TypesTheServiceNeverWritesAreRefusedWhenMet)
        {
            const std::vector<ColumnShape> shapes = {
                {"x", CV_FLOAT64, R"(["null","float"])"},
                {"r", CV_STRUCT, R"({"type":"array","items":{"type":"map","values":"long"}})"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            // The first row selects the float branch and carries its four bytes. The second has
            // NULL there and then an array with one item, an empty map. Reading stops at the map,
            // so the row does not need the array's closing zero.
            for (const std::string& bytes :
                 {AvroBlockWriter::Long(1) + std::string(4, '\0') + AvroBlockWriter::Long(0),
                  AvroBlockWriter::Long(0) + AvroBlockWriter::Long(1) + AvroBlockWriter::Long(0)})
            {
                KHighThroughputAPIResponseCache cache(nullptr, columns);
                cache.SetBlock(bytes.data(), bytes.size(), 1);
                cache.SetAvroSchema(SchemaOf(shapes));
                EXPECT_EQ("KAvroTypeUnknown", ErrorOf([&] { cache.MoveToNextRow(true); }).first);
            }
        }

        // A column whose type has no cell to hold it makes the constructor raise, so no cache with
        // a gap among its cells can come into being.
        TEST_F(KHighThroughputAPIResponseCacheTest, ColumnsWithoutACellFailTheConstruction)
        {
            for (const auto& [type, part] :
                 {std::pair{static_cast<CorvalynDatatype>(21), "Column 1.Reason: Data cell builder returned NULL."},
                  std::pair{CV_INVALID, "Type is : 0"}})
            {
                // The first column is valid and the second is not, which shows that the reported
                // column number counts from zero: the failing one is "Column 1".
                std::vector<KResultColumnInfo> columns(2);
                columns[0].dataType = KCVDatatype(CV_STRING);
                columns[1].dataType = KCVDatatype(type);
                const auto [key, text] = ErrorOf([&] { KHighThroughputAPIResponseCache cache(nullptr, columns); });
                EXPECT_EQ("KHighThroughputApiError", key);
                EXPECT_NE(std::string::npos, text.find(part)) << text;
            }
        }

        // A caller with a small buffer fetches a value by repeated calls with a growing offset.
        // The return value says whether more is left, for text and for binary data alike.
        TEST_F(KHighThroughputAPIResponseCacheTest, LongValuesArriveInPieces)
        {
            const std::vector<ColumnShape> shapes = {{"s", CV_STRING, R"("string")"}, {"y", CV_BYTES, R"("bytes")"}};
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            // Both columns are required, so the row is just two lengths with their contents and no
            // union branches.
            const std::string bytes =
                AvroBlockWriter::Text("abcdef") + AvroBlockWriter::Text(std::string("\x01\x02\x03", 3));
            KHighThroughputAPIResponseCache cache(nullptr, columns);
            cache.SetBlock(bytes.data(), bytes.size(), 1);
            cache.SetAvroSchema(SchemaOf(shapes));
            ASSERT_TRUE(cache.MoveToNextRow(true));
            std::string pieces;
            // With a limit of 4 the six letters come as "abcd" at offset 0, with more to follow,
            // and as "ef" at offset 4, with nothing left.
            for (std::uint64_t offset = 0; offset < 6; offset += 4)
            {
                AutoPtr<Support::SqlData> holder = Holder(columns[0].sqlType);
                const bool more = cache.RetrieveDataFromCell(0, holder.Get(), offset, 4, columns[0]);
                EXPECT_EQ(0 == offset, more);
                pieces += Describe(*holder);
            }
            EXPECT_EQ("abcdef", pieces);
            AutoPtr<Support::SqlData> binary = Holder(columns[1].sqlType);
            // Two of three bytes are asked for, so more must be reported and only 01 02 delivered.
            EXPECT_TRUE(cache.RetrieveDataFromCell(1, binary.Get(), 0, 2, columns[1]));
            EXPECT_EQ("0102", Describe(*binary));
        }

        // A row of a bulk block described as Describe describes the holder of the column's type.
        std::string DescribeBulk(const Support::BulkSourceLayout& in_block, std::uint64_t in_row,
                                 std::int16_t in_sqlType)
        {
            // A block has one of two layouts. In pairs, each row has its own pointer and length,
            // which suits values of varying size; otherwise the values and the lengths lie in
            // arrays that are walked with a stride.
            if (Support::BULK_LAYOUT_PAIRS == in_block.m_layoutKind)
            {
                const Support::BulkSourceValue& value = in_block.m_values[in_row];
                // The length field doubles as the NULL mark, so it has to be tested before it is
                // used as a size.
                return (Support::NULL_DATA_LENGTH == value.m_length)
                           ? "<null>"
                           : std::string(static_cast<const char*>(value.m_value),
                                         static_cast<std::size_t>(value.m_length));
            }
            // Strides are counted in bytes. The pointer is therefore cast to char before the row
            // offset is added; adding to an int64 pointer would go eight times too far.
            const std::int64_t length = *reinterpret_cast<const std::int64_t*>(
                reinterpret_cast<const char*>(in_block.m_lengths) + in_row * in_block.m_lengthStride);
            if (Support::NULL_DATA_LENGTH == length)
            {
                return "<null>";
            }
            const void* value = static_cast<const char*>(in_block.m_data) + in_row * in_block.m_dataStride;
            // The formats must stay equal to those of Describe, with 17 digits for doubles and
            // nine fraction digits for times, because the test compares the two texts directly.
            switch (in_sqlType)
            {
                case Support::ODBC_SQL_BIGINT:
                    return std::to_string(*static_cast<const std::int64_t*>(value));
                case Support::ODBC_SQL_DOUBLE:
                {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", *static_cast<const double*>(value));
                    return text;
                }
                case Support::ODBC_SQL_TYPE_DATE:
                    return static_cast<const Support::ZIVDate*>(value)->ToString();
                case Support::ODBC_SQL_TYPE_TIME:
                    return static_cast<const Support::ZIVTime*>(value)->ToString(9, true);
                case Support::ODBC_SQL_TYPE_TIMESTAMP:
                    return static_cast<const Support::ZIVTimestamp*>(value)->ToString(9, true);
                case Support::ODBC_SQL_NUMERIC:
                    return static_cast<const Support::ZIVExactNumericType*>(value)->ToString();
                default:
                    // An SQL type without a case yields a text that matches no expected value, so
                    // the test fails with the type number instead of reading the value wrongly.
                    return "<unexpected SQL type " + std::to_string(in_sqlType) + ">";
            }
        }

        // Reads the same block twice, row by row through one cache and in groups of rows through
        // another, and requires equal texts. The row-wise result serves as the reference, so only
        // two of its cells are checked against fixed texts.
        TEST_F(KHighThroughputAPIResponseCacheTest, RowsDecodedInBlocksHoldWhatRowByRowReadingDelivers)
        {
            using Setter = std::function<void(avro_value_t, int)>;
            // Each setter adds the row number to its base, so the values of a column differ from
            // row to row and a shifted row cannot go unnoticed.
            const auto setLong = [](std::int64_t in_base)
            {
                return Setter([in_base](avro_value_t io_value, int in_row)
                              { avro_value_set_long(&io_value, in_base + in_row); });
            };
            const auto setText = [](std::string in_base)
            {
                // The base text is captured by value, because the setter outlives the call that
                // made it. For the date-time column the row number becomes the fraction, so row 4
                // ends in 59.4 seconds.
                return Setter([in_base](avro_value_t io_value, int in_row)
                              { AvroBlockWriter::SetString(io_value, in_base + std::to_string(in_row)); });
            };
            // Pairs each column that can be decoded in blocks with the code that writes its
            // values. The position in this table is also the column's index in the schema, the
            // result columns and the expected rows.
            const std::pair<ColumnShape, Setter> table[] = {
                {{"d", CV_DATE, R"(["null",{"type":"int","logicalType":"date"}])"},
                 [](avro_value_t io_value, int in_row)
                 {
                     avro_value_set_int(&io_value, 19000 + in_row);
                 }},
                {{"dt", CV_DATETIME, R"(["null",{"type":"string","logicalType":"datetime"}])"},
                 setText("2020-02-29T23:59:59.")},
                {{"f", CV_FLOAT64, R"(["null","double"])"},
                 [](avro_value_t io_value, int in_row)
                 {
                     avro_value_set_double(&io_value, 0.1 * (in_row + 1));
                 }},
                {{"i", CV_INT64, R"(["null","long"])"}, setLong(-9007199254740993LL)},
                {{"n", CV_NUMERIC, R"(["null",{"type":"bytes","logicalType":"decimal","precision":38,"scale":9}])"},
                 [](avro_value_t io_value, int in_row)
                 {
                     // Written in five bytes, so block decoding also has to widen a short decimal
                     // with its sign.
                     AvroBlockWriter::SetBytes(io_value, AvroBlockWriter::Decimal(-500000000 + in_row, 5));
                 }},
                {{"bn", CV_BIGNUMERIC,
                  R"(["null",{"type":"bytes","logicalType":"decimal","precision":77,"scale":38}])"},
                 [](avro_value_t io_value, int in_row)
                 {
                     AvroBlockWriter::SetBytes(io_value, AvroBlockWriter::Decimal(15 * Pow10(37) + in_row, 32));
                 }},
                {{"s", CV_STRING, R"(["null","string"])"}, setText("h\xC3\xA9llo ")},
                {{"t", CV_TIME, R"(["null",{"type":"long","logicalType":"time-micros"}])"}, setLong(3723000001)},
                {{"ts", CV_TIMESTAMP, R"(["null",{"type":"long","logicalType":"timestamp-micros"}])"},
                 setLong(1600000000123456)},
            };
            std::vector<ColumnShape> shapes;
            for (const auto& [shape, setter] : table)
            {
                shapes.push_back(shape);
            }
            // A column that is not decoded in blocks is read past.
            shapes.push_back({"a", CV_ARRAY, R"({"type":"array","items":"long"})"});
            const std::vector<KResultColumnInfo> columns = ColumnsOf(shapes);
            std::vector<std::uint16_t> bound;
            for (std::uint16_t i = 0; i < std::size(table); ++i)
            {
                bound.push_back(i);
                // Asked of a cache that has neither block nor schema yet, so the answer must be
                // available as soon as the columns are known.
                EXPECT_TRUE(KHighThroughputAPIResponseCache(nullptr, columns).CanDecodeInBlocks(i)) << shapes[i].m_name;
            }
            KHighThroughputAPIResponseCache probe(nullptr, columns);
            // The table's size is also the index of the array column, which was appended after the
            // table's columns.
            EXPECT_FALSE(probe.CanDecodeInBlocks(std::size(table)));
            // Naming a column that cannot be decoded in blocks raises an error instead of giving
            // an empty or partial layout.
            EXPECT_EQ("KHighThroughputApiError",
                      ErrorOf([&] { probe.DecodeRows(1, {static_cast<std::uint16_t>(std::size(table))}); }).first);

            // Rows alternate values and NULLs.
            AvroBlockWriter block(SchemaOf(shapes));
            for (int row = 0; row < 5; ++row)
            {
                block.AddRow(
                    [&](avro_value_t& io_row)
                    {
                        for (std::size_t i = 0; i < std::size(table); ++i)
                        {
                            // Rows 1 and 3 are NULL in each column of the table, so NULL handling
                            // is met both inside a group of rows and at its edge.
                            if (1 == row % 2)
                            {
                                AvroBlockWriter::SetNull(io_row, i);
                            }
                            else
                            {
                                table[i].second(AvroBlockWriter::Present(io_row, i), row);
                            }
                        }
                        // The array is filled in each row, also in the NULL rows, so the reader
                        // has to step over real content to find the start of the next row.
                        avro_value_t array = AvroBlockWriter::Field(io_row, std::size(table));
                        avro_value_t item = AvroBlockWriter::Append(array);
                        avro_value_set_long(&item, row);
                    });
            }

            // Row by row.
            std::vector<std::vector<std::string>> expected;
            KHighThroughputAPIResponseCache rows(nullptr, columns);
            rows.SetBlock(block.Bytes().data(), block.Bytes().size(), block.Rows());
            rows.SetAvroSchema(SchemaOf(shapes));
            while (rows.MoveToNextRow(false))
            {
                expected.emplace_back();
                for (const std::uint16_t column : bound)
                {
                    expected.back().push_back(Cell(rows, columns, column));
                }
            }
            // The checks below index rows 1 and 4, so the test must stop here if there are fewer.
            ASSERT_EQ(5u, expected.size());
            EXPECT_EQ("<null>", expected[1][0]);
            // Position 6 is the text column s. Together with the NULL above, this shows that the
            // reference itself holds real values and that the comparison below is not one of
            // blanks.
            EXPECT_EQ("h\xC3\xA9llo 4", expected[4][6]);

            // In blocks of 2, 2 and 1 rows, then nothing.
            KHighThroughputAPIResponseCache blocks(nullptr, columns);
            blocks.SetBlock(block.Bytes().data(), block.Bytes().size(), block.Rows());
            blocks.SetAvroSchema(SchemaOf(shapes));
            std::size_t row = 0;
            // The last request asks for 9 rows when only 1 is left, so the cache has to cut it to
            // what remains.
            for (const std::uint64_t take : {2u, 2u, 9u})
            {
                const std::uint64_t unread = blocks.GetUnreadRows();
                EXPECT_EQ(5u - row, unread);
                // The layouts come back as a reference into what the cache returned, so each group
                // is compared in full before the next DecodeRows call. They follow the order of
                // bound, one per requested column.
                const std::vector<Support::BulkSourceLayout>& layouts = blocks.DecodeRows(take, bound);
                ASSERT_EQ(bound.size(), layouts.size());
                const std::uint64_t count = layouts.front().m_rowCount;
                EXPECT_EQ(std::min(take, unread), count);
                // The index r starts again with each group, as the layouts do, while row runs on
                // through the whole block to find the matching reference row.
                for (std::uint64_t r = 0; r < count; ++r, ++row)
                {
                    for (std::size_t c = 0; c < bound.size(); ++c)
                    {
                        EXPECT_EQ(expected[row][c], DescribeBulk(layouts[c], r, columns[bound[c]].sqlType))
                            << shapes[bound[c]].m_name << " row " << row;
                    }
                }
            }
            EXPECT_EQ(5u, row);
            EXPECT_EQ(0u, blocks.GetUnreadRows());
            // Both ways of reading share one position: after the groups have used up the rows,
            // stepping row by row finds none either.
            EXPECT_FALSE(blocks.MoveToNextRow(false));

            // A cut block is an error in blocks too.
            const std::string cut = block.Bytes().substr(0, block.Bytes().size() - 1);
            KHighThroughputAPIResponseCache broken(nullptr, columns);
            broken.SetBlock(cut.data(), cut.size(), block.Rows());
            broken.SetAvroSchema(SchemaOf(shapes));
            // The cut removes the last byte, which belongs to the array of row 5. The error must
            // come even though that column was not asked for, because the reader still has to pass
            // over it.
            EXPECT_EQ("KAvroBlockInvalid", ErrorOf([&] { broken.DecodeRows(5, bound); }).first);
        }
    }
}
