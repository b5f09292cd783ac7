/*
 * Compares the bytes made from table values, written as hex, with expected strings. The first
 * tests call the decimal and timestamp converters directly, and the next ones ask a row encoder
 * for its schema and hand it rows to refuse or encode. The last two take two routes to the same
 * bytes, one through text and one from integers or generated rows, and require them to agree. No
 * emulator is started and each test builds its own inputs.
 */
#include "Emulator/AvroRows.h"

#include "Emulator/AvroBinary.h"
#include "Emulator/Store.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        // Two lowercase digits per byte, so 0xfe gives "fe". The loop reads unsigned chars because
        // a negative char would shift to a negative index into the digit table.
        std::string Hex(const std::string& bytes)
        {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string out;
            for (unsigned char c : bytes)
            {
                out.push_back(kDigits[c >> 4]);
                out.push_back(kDigits[c & 15]);
            }
            return out;
        }

        Field Column(const std::string& name, const std::string& type, const std::string& mode = "NULLABLE",
                     std::vector<Field> members = {})
        {
            Field field;
            field.name = name;
            field.type = type;
            field.mode = mode;
            field.fields = std::move(members);
            return field;
        }

        // The width is the exact number of bytes expected, so hex has twice as many digits.
        struct DecimalCase
        {
            const char* text;
            unsigned scale;
            std::size_t width;
            const char* hex; // nullptr: refused
        };

        TEST(AvroRowsTest, DecimalsBecomeBigEndianTwosComplementAtTheirScale)
        {
            // Each result is the value times 10^scale, sign-extended to the width. 1.5 at scale 9
            // is 1500000000, which is 59682f00 after leading zeros. -2 at scale 38 is -2*10^38,
            // past the 16-byte limit of about 1.7*10^38, hence its 32 bytes. 1e40 at scale 9 would
            // need 10^49 and is refused.
            const DecimalCase cases[] = {
                {"0", 9, 16, "00000000000000000000000000000000"},
                {"-0.000", 9, 16, "00000000000000000000000000000000"},
                {"1.5", 9, 16, "00000000000000000000000059682f00"},
                {"-1.5", 9, 16, "ffffffffffffffffffffffffa697d100"},
                {"-0.000000001", 9, 16, "ffffffffffffffffffffffffffffffff"},
                {"+12", 9, 16, "000000000000000000000002cb417800"},
                {"1e-05", 9, 16, "00000000000000000000000000002710"},
                {"2.5E3", 9, 16, "000000000000000000000246139ca800"},
                // Digits beyond the scale round half away from zero.
                {"0.0000000015", 9, 16, "00000000000000000000000000000002"},
                {"-0.0000000015", 9, 16, "fffffffffffffffffffffffffffffffe"},
                {"0.0000000014", 9, 16, "00000000000000000000000000000001"},
                {"-2", 38, 32, "ffffffffffffffffffffffffffffffff698966af4af2770becebbb8000000000"},
                // The largest magnitudes of 16 bytes: 2^127 - 1 and -2^127 at scale 0.
                {"170141183460469231731687303715884105727", 0, 16, "7fffffffffffffffffffffffffffffff"},
                {"-170141183460469231731687303715884105728", 0, 16, "80000000000000000000000000000000"},
                {"170141183460469231731687303715884105728", 0, 16, nullptr},
                {"1e40", 9, 16, nullptr},
                {"", 9, 16, nullptr},
                {"abc", 9, 16, nullptr},
                {"1.5x", 9, 16, nullptr},
                {"1e", 9, 16, nullptr},
            };
            for (const DecimalCase& c : cases)
            {
                SCOPED_TRACE(c.text);
                std::string bytes;
                bool encoded = EncodeDecimal(c.text, c.scale, c.width, bytes);
                // For a refused text just the return value counts; what is left in bytes is not
                // checked.
                if (!c.hex)
                {
                    EXPECT_FALSE(encoded);
                    continue;
                }
                ASSERT_TRUE(encoded);
                EXPECT_EQ(c.hex, Hex(bytes));
            }
        }

        struct TimestampCase
        {
            const char* text;
            bool valid;
            std::int64_t micros;
        };

        TEST(AvroRowsTest, TimestampTextsBecomeExactMicroseconds)
        {
            // Seconds times 10^6 must be exact: 1.0E-7 is a tenth of a microsecond and is refused,
            // where a decimal would be rounded. The 18 digits of 2.53402300799999999E11 are more
            // than a double can hold, so a conversion through floating point would fail here.
            // 9.3E12 seconds is 9.3*10^18 microseconds, above the 64-bit maximum of about
            // 9.22*10^18.
            const TimestampCase cases[] = {
                {"0.0E0", true, 0},
                {"1.705326330123456E9", true, 1705326330123456},
                {"1700000000.123456", true, 1700000000123456},
                {"1.7E9", true, 1700000000000000},
                {"-1.0E0", true, -1000000},
                {"-1.0E-6", true, -1},
                {"2.53402300799999999E11", true, 253402300799999999},
                {"1.0E-7", false, 0}, // not a whole microsecond
                {"9.3E12", false, 0}, // beyond 64 bits of microseconds
                {"2024-01-15", false, 0},
                {"", false, 0},
            };
            for (const TimestampCase& c : cases)
            {
                SCOPED_TRACE(c.text);
                std::int64_t micros = 0;
                EXPECT_EQ(c.valid, TimestampMicros(c.text, micros));
                if (c.valid)
                {
                    EXPECT_EQ(c.micros, micros);
                }
            }
        }

        TEST(AvroRowsTest, SchemaNamesEveryFieldValidlyAndKeepsTheColumnNameAsDisplayName)
        {
            // The first two names collide on purpose: each of the three symbols becomes an
            // underscore, so both turn into count___ and the second gains _2. A leading digit gets
            // an underscore in front, and the nested column shows that members of a record are
            // renamed too.
            AvroRowEncoder encoder({Column("count(*)", "INT64"), Column("count[*]", "INT64", "REQUIRED"),
                                    Column("1st", "STRING"),
                                    Column("inner record", "RECORD", "REPEATED", {Column("x y", "INT64")})});
            rapidjson::Document schema;
            schema.Parse(encoder.SchemaText().c_str());
            // Must stop the test on failure, since the lookups below need a parsed object.
            ASSERT_FALSE(schema.HasParseError());
            const rapidjson::Value& fields = schema["fields"];
            ASSERT_EQ(4u, fields.Size());
            EXPECT_STREQ("count___", fields[0]["name"].GetString());
            EXPECT_STREQ("count(*)", fields[0]["displayName"].GetString());
            EXPECT_STREQ("count____2", fields[1]["name"].GetString()); // made unique
            EXPECT_STREQ("long", fields[1]["type"].GetString());       // REQUIRED: no union
            EXPECT_STREQ("_1st", fields[2]["name"].GetString());
            const rapidjson::Value& array = fields[3]["type"];
            EXPECT_STREQ("array", array["type"].GetString());
            EXPECT_STREQ("record", array["items"]["type"].GetString());
            EXPECT_STREQ("x_y", array["items"]["fields"][0]["name"].GetString());
        }

        TEST(AvroRowsTest, RowsThatDoNotFitTheirColumnsAreRefusedNamingTheColumn)
        {
            AvroRowEncoder encoder({Column("n", "INT64", "REQUIRED"), Column("when", "DATE")});
            const char* rows[] = {
                R"({"f":[{"v":null},{"v":null}]})",        // null in a REQUIRED column
                R"({"f":[{"v":"1.5"},{"v":null}]})",       // not an INT64
                R"({"f":[{"v":"1"},{"v":"2024-13-01"}]})", // not a DATE
                R"({"f":[{"v":"1"}]})",                    // a cell missing
                "not json",
            };
            for (const char* row : rows)
            {
                SCOPED_TRACE(row);
                std::string out;
                EXPECT_THROW(encoder.AppendRow(row, out), std::runtime_error);
            }
            // The encoder that has just refused five rows is used again, so a refusal must leave
            // nothing behind in it. The REQUIRED column n writes its value with no branch byte
            // before it.
            std::string out;
            encoder.AppendRow(R"({"f":[{"v":"-1"},{"v":"1970-01-02"}]})", out);
            // zig-zag -1 is 01; the union's branch 1 is 02, then day 1 as 02.
            EXPECT_EQ("010202", Hex(out));
        }

        TEST(AvroRowsTest, LongsAreZigZagVarintsAndDecimalsSignExtendToTheirWidth)
        {
            // Zig-zag maps n to 2n, or to -2n-1 when negative, and the result is written seven
            // bits a byte, lowest first, with the high bit set on all but the last. So 63 becomes
            // 126 in one byte, while 64 becomes 128 and needs two, 80 01. The 64-bit limits take
            // ten bytes.
            const std::pair<std::int64_t, const char*> longs[] = {
                {0, "00"},
                {-1, "01"},
                {1, "02"},
                {63, "7e"},
                {-64, "7f"},
                {64, "8001"},
                {8191, "fe7f"},
                {8192, "808001"},
                {std::numeric_limits<std::int64_t>::max(), "feffffffffffffffff01"},
                {std::numeric_limits<std::int64_t>::min(), "ffffffffffffffffff01"},
            };
            for (const auto& [value, hex] : longs)
            {
                SCOPED_TRACE(value);
                std::string out = "x";
                AvroBinary::AppendLong(out, value);
                EXPECT_EQ(std::string("78") + hex, Hex(out)); // appended after what was there
            }
            // Each decimal needs 17 bytes here: one for the length and 16 for the value.
            char buffer[64];
            for (std::int64_t unscaled : {std::int64_t{1'500'000'000}, std::int64_t{-1'500'000'000}, std::int64_t{0}})
            {
                SCOPED_TRACE(unscaled);
                std::string viaText;
                // The exponent undoes the scale: "1500000000e-9" is 1.5, which at scale 9 is
                // 1500000000 again, so both routes encode the same unscaled number.
                ASSERT_TRUE(EncodeDecimal(std::to_string(unscaled) + "e-9", 9, 16, viaText));
                char* end = AvroBinary::Decimal(buffer, unscaled, 16);
                EXPECT_EQ("20" + Hex(viaText), Hex(std::string(buffer, end))); // length 16, then the bytes
            }
        }

        TEST(AvroRowsTest, GeneratedRowsEncodeExactlyAsTheirRestTextsDo)
        {
            // Ranges where varints, names and decimals change width, up to the largest generated table.
            const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
                {0, 9}, {60, 8}, {8188, 8}, {36520, 8}, {1'048'570, 10}, {99'999'990, 10}};
            AvroRowEncoder encoder(Store::GeneratedSchema());
            // The ranges straddle the steps: 60 to 67 crosses 64, 8188 to 8195 crosses 8192, and
            // the last ends at 99999999.
            for (const auto& [first, count] : ranges)
            {
                SCOPED_TRACE(first);
                std::string text = "[";
                Store::AppendGeneratedRows(text, first, count);
                text.push_back(']');
                // Both outputs start with the same text, so a route that cleared or overwrote its
                // output would show.
                std::string viaText = "prefix";
                // Checking the row count first keeps two equally short outputs from passing as
                // equal.
                ASSERT_EQ(count, encoder.AppendRows(text, viaText));
                std::string direct = "prefix";
                Store::AppendGeneratedAvroRows(direct, first, count);
                EXPECT_EQ(Hex(viaText), Hex(direct));
            }
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
