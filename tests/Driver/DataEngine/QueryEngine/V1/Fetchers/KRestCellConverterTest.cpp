/*
 * Runs the REST cell converter over cell texts and compares the outcome with fixed texts and
 * numbers or with a slower reference parser. Tests enter it at two levels: the static To...
 * functions take a bare text and return a value, while Retrieve takes a cell, a column
 * description, a schema string and a typed holder that it fills. For the second path the fixture
 * builds the holder and the column, and the test then reads the holder's buffer through the
 * pointer type that matches its SQL type. Rejected input is expected to surface as an
 * ErrorException. The real-number parsing mode is static state outside the fixture, so the double
 * parsing test saves it before changing it.
 */
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"

#include "Driver/Utils/KDoubleValues.h"
#include "Support/EncodingType.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using Support::AutoPtr;

        // GoogleTest builds a new fixture object for each test, so the holders' metadata and the
        // converter are not carried from one test to the next.
        class KRestCellConverterTest : public ::testing::Test
        {
        protected:
            // The factory is handed a bare pointer to the metadata, so ownership stays in
            // m_metadata, which lives as long as the fixture. Letting the metadata go when this
            // method returns would leave a holder that still refers to it with a dangling pointer.
            AutoPtr<Support::SqlData> Holder(std::int16_t in_sqlType)
            {
                m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType));
                return m_dataFactory.CreateNewSqlData(m_metadata.back().Get());
            }

            // Builds the string from the buffer and its length instead of looking for a
            // terminator, so zero bytes inside binary data survive. The buffer must hold
            // characters or raw bytes; a numeric holder has to be read through its own type
            // instead.
            std::string Text(Support::SqlData& in_data)
            {
                return std::string(static_cast<const char*>(in_data.GetBuffer()), in_data.GetLength());
            }

            // With both flags left false the column describes a plain scalar. Setting either one
            // is how the tests below ask for a cell to be handled as nested JSON.
            KResultColumnInfo Column(CorvalynDatatype in_type, bool in_complex = false, bool in_repeated = false)
            {
                KResultColumnInfo column;
                column.dataType = KCVDatatype(in_type);
                column.isComplex = in_complex;
                column.isRepeated = in_repeated;
                return column;
            }

            // The text a character holder receives for in_cell.
            std::string AsText(std::string_view in_cell, const KResultColumnInfo& in_column, const std::string& in_schema)
            {
                AutoPtr<Support::SqlData> holder = Holder(Support::ODBC_SQL_VARCHAR);
                // The cell is passed by address because a null pointer stands for a missing cell.
                // The expectation on the result is non-fatal, so the text is still returned and
                // compared when it fails.
                EXPECT_FALSE(m_converter.Retrieve(&in_cell, in_column, in_schema, holder.Get(), 0, -1));
                return Text(*holder);
            }

            // Must stay declared above m_metadataFactory: members are initialised in declaration
            // order, and the factory's initialiser takes this object's address.
            Support::SqlDataTypeUtilities m_utilities;
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
            Support::SqlDataFactory m_dataFactory;
            std::vector<AutoPtr<Support::SqlTypeMetadata>> m_metadata;
            KRestCellConverter m_converter{nullptr};
        };

        TEST_F(KRestCellConverterTest, AMissingCellIsNullForEveryHolder)
        {
            for (const std::int16_t type : {Support::ODBC_SQL_VARCHAR, Support::ODBC_SQL_BIGINT, Support::ODBC_SQL_DOUBLE,
                                            Support::ODBC_SQL_TYPE_DATE, Support::ODBC_SQL_TYPE_TIMESTAMP,
                                            Support::ODBC_SQL_NUMERIC, Support::ODBC_SQL_BIT})
            {
                AutoPtr<Support::SqlData> holder = Holder(type);
                // The column stays a string column whatever the holder's type is, so a null cell
                // has to be settled without regard to whether the two types fit together.
                EXPECT_FALSE(m_converter.Retrieve(nullptr, Column(CV_STRING), "STRING", holder.Get(), 0, -1));
                EXPECT_TRUE(holder->IsNull()) << type;
            }
        }

        TEST_F(KRestCellConverterTest, DoubleTextsKeepTheServiceFormOrLeaveItToTheHolder)
        {
            struct Case
            {
                // An empty m_display means the converter offers no text of its own and the holder
                // is left to format the number.
                const char* m_text;
                bool m_complex;
                const char* m_display;
            };
            // The flag matters for exponent forms: "1.5E10" gives an empty text for a plain column
            // but "15000000000" inside a nested one, where the text goes straight into JSON and no
            // double holder will format it. "1.0" loses its fraction, and "-0.0" keeps its sign as
            // "-0".
            const Case cases[] = {{"1.0", false, "1"},         {"1.5", false, "1.5"},         {"1.5E10", false, ""},
                                  {"1.5E10", true, "15000000000"}, {"Infinity", false, "Infinity"}, {"NaN", true, "NaN"},
                                  {"-0.0", false, "-0"}};
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_display, KRestCellConverter::ToDoubleText(c.m_text, c.m_complex)) << c.m_text;
            }
            AutoPtr<Support::SqlData> holder = Holder(Support::ODBC_SQL_DOUBLE);
            const std::string_view cell = "-Infinity";
            m_converter.Retrieve(&cell, Column(CV_FLOAT64), "FLOAT64", holder.Get(), 0, -1);
            EXPECT_TRUE(std::isinf(*static_cast<double*>(holder->GetBuffer())));
            // The source text can be read only from the driver's own double holder, so this check
            // applies when the factory produced that type. It shows that the service's spelling
            // travels beside the binary value.
            if (auto* const doubleHolder = dynamic_cast<KDoubleSqlData*>(holder.Get()))
            {
                EXPECT_EQ("-Infinity", *doubleHolder->GetSourceText());
            }
        }

        // The quick parse of plain decimal texts gives the correctly rounded parser's value, bit for
        // bit, and every other text still goes to that parser.
        TEST_F(KRestCellConverterTest, DoubleTextsParseToTheCorrectlyRoundedValue)
        {
            // The mode is set through static functions and would otherwise carry over into
            // whatever runs later in the same process, so the previous value is kept for the last
            // statement of this test.
            const bool saved = Support::RealNumberConverter::UseCorrectlyRoundedStringToDouble();
            Support::RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(true);
            // The first group sits at the edges of the format. 9007199254740993 is 2^53 + 1,
            // halfway between two doubles, and rounds to the even neighbour 9007199254740992.
            // 1.7976931348623157e308 is the largest finite double, 2.2250738585072011e-308 lies
            // just under the smallest normal one, and 4.9406564584124654e-324 is the smallest
            // subnormal. 1e999 is beyond the range altogether.
            const char* const texts[] = {"0",
                                         "-0",
                                         "3.5",
                                         "0.1",
                                         "1e23",
                                         "8.98846567431158e307",
                                         "1.7976931348623157e308",
                                         "2.2250738585072011e-308",
                                         "4.9406564584124654e-324",
                                         "9007199254740993",
                                         "0.30000000000000004",
                                         "123456789012345678901234567890.123456789",
                                         "1.5E-5",
                                         "-1234.5e-2",
                                         "1e999",
                                         "-1e999",
                                         "Infinity",
                                         "-Infinity",
                                         "NaN",
                                         // Around the one-operation read: 2^53 and one above,
                                         // 19 and 20 significant digits, powers of ten up to
                                         // 22 and beyond, zeros before and after the point.
                                         "9007199254740992",
                                         "9007199254740993e-3",
                                         "1234567890123456789",
                                         "12345678901234567891",
                                         "4.5e22",
                                         "4.5e23",
                                         "1e-22",
                                         "17e-23",
                                         "00012.50",
                                         "0.000000000000000000000123",
                                         "-0.000",
                                         "0e400",
                                         "12345.25",
                                         "1000000.75",
                                         "-98765.4321",
                                         "1.E5",
                                         "1.",
                                         "2.5E+0005"};
            for (const char* text : texts)
            {
                SCOPED_TRACE(text);
                const double expected = Support::RealNumberConverter::ConvertStringToDouble(text, true);
                const double actual = KRestCellConverter::ToDouble(text);
                // NaN has many bit patterns, so here it is enough that both parsers return one of
                // them.
                if (std::isnan(expected))
                {
                    EXPECT_TRUE(std::isnan(actual));
                }
                else
                {
                    // Comparing bytes tells -0 from 0, which the == operator treats as equal, and
                    // allows no error in the last bit.
                    EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(double)));
                }
            }
            // Decimal texts of every length the one-operation read takes or leaves, bit for bit.
            std::mt19937_64 random(1214);
            // The generator has a fixed seed, so a rerun of the same build draws the same texts
            // and a failure can be reproduced from the one it prints.
            for (int i = 0; i < 20000; ++i)
            {
                // The random shift of 0 to 63 bits spreads the lengths from 1 to 20 digits.
                // Without it most numbers would have 19 or 20 digits and the short texts would
                // hardly be tried.
                const std::string digits = std::to_string(random() >> (random() % 64));
                // The range includes digits.size() itself, which stands for a text with no decimal
                // point.
                const std::size_t point = random() % (digits.size() + 1);
                std::string text = ((0 == random() % 2) ? "-" : "") + digits.substr(0, point);
                // Keeps a digit ahead of the point. With digits "123" and point 0 the text so far
                // is "" or "-", and it ends up as "0.123" or "-0.123".
                text = (text.empty() || ("-" == text)) ? text + "0" : text;
                text += (point < digits.size()) ? "." + digits.substr(point) : "";
                if (0 == random() % 3)
                {
                    // The remainder is 0 to 60, so the exponent runs from -30 to 30, past the
                    // limit of 22 on both sides. The cast to int comes before the subtraction
                    // because an unsigned value would wrap instead of going negative.
                    text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
                }
                const double expected = Support::RealNumberConverter::ConvertStringToDouble(text.c_str(), true);
                const double actual = KRestCellConverter::ToDouble(text);
                ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof(double))) << text;
            }
            // An exponent mark needs at least one digit after it, although "1." and "1.E5" above
            // are accepted without fraction digits. "12345678.9x" puts the stray character behind
            // a long digit run, so a parser that takes digits in bulk must still check that it
            // reached the end of the text.
            for (const char* bad : {"1.5x", "1e", "1e+", "1.5e3x", "12345678.9x"})
            {
                EXPECT_THROW(KRestCellConverter::ToDouble(bad), Support::ErrorException) << bad;
            }
            Support::RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(saved);
        }

        TEST_F(KRestCellConverterTest, TimestampsAreEpochSecondsAndDatetimesDigitRuns)
        {
            struct Case
            {
                const char* m_text;
                CorvalynDatatype m_type;
                const char* m_expected;
            };
            // The column type decides how a text is read: CV_TIMESTAMP as a decimal count of
            // seconds from 1970, CV_DATETIME as a calendar text. Negative counts run backwards, so
            // "-1.5" is 1.5 seconds before midnight, 23:59:58.500000 on the previous day. Rounding
            // is to whole microseconds with halves going away from zero: "5e-7" is half a
            // microsecond and becomes .000001, "-5E-7" becomes one microsecond before the epoch,
            // and "0.0000004" falls to zero.
            const Case cases[] = {
                {"-1.5", CV_TIMESTAMP, "1969-12-31 23:59:58.500000"},
                {"1.7E9", CV_TIMESTAMP, "2023-11-14 22:13:20.000000"},
                {"0.0000004", CV_TIMESTAMP, "1970-01-01 00:00:00.000000"},
                {"1600000000.123456", CV_TIMESTAMP, "2020-09-13 12:26:40.123456"},
                {"2024-02-03T04:05:06.000007", CV_DATETIME, "2024-02-03 04:05:06.000007"},
                {"2024-02-03T04:05:06", CV_DATETIME, "2024-02-03 04:05:06.000000"},
                // Fewer than six fraction digits keep their place value.
                {"2024-01-15T13:45:30.5", CV_DATETIME, "2024-01-15 13:45:30.500000"},
                {"2024-01-15T13:45:30.120", CV_DATETIME, "2024-01-15 13:45:30.120000"},
                // Microseconds of the last instant survive: a double would round them into year 10000.
                {"2.53402300799999999E11", CV_TIMESTAMP, "9999-12-31 23:59:59.999999"},
                {"1.705326330123456E9", CV_TIMESTAMP, "2024-01-15 13:45:30.123456"},
                {"-6.21355968E10", CV_TIMESTAMP, "0001-01-01 00:00:00.000000"},
                {"1.9999995E0", CV_TIMESTAMP, "1970-01-01 00:00:02.000000"},
                {"-1.0000004", CV_TIMESTAMP, "1969-12-31 23:59:59.000000"},
                // The forms a number may take: signs, lower-case and signed exponents, more digits than
                // a 64-bit integer holds, the seventh fraction digit rounding up into the next second.
                {"1.600000001000001E9", CV_TIMESTAMP, "2020-09-13 12:26:41.000001"},
                {"-1.600000001000001E9", CV_TIMESTAMP, "1919-04-20 11:33:18.999999"},
                {"5e-7", CV_TIMESTAMP, "1970-01-01 00:00:00.000001"},
                {"-5E-7", CV_TIMESTAMP, "1969-12-31 23:59:59.999999"},
                {"+12.25", CV_TIMESTAMP, "1970-01-01 00:00:12.250000"},
                {"0.9999995", CV_TIMESTAMP, "1970-01-01 00:00:01.000000"},
                {"-0.0", CV_TIMESTAMP, "1970-01-01 00:00:00.000000"},
                {"1.23456789012345678E9", CV_TIMESTAMP, "2009-02-13 23:31:30.123457"},
                {"1234567890123456789012e-10", CV_TIMESTAMP, "5882-03-11 00:30:12.345679"},
                {"1.7e+9", CV_TIMESTAMP, "2023-11-14 22:13:20.000000"},
                {"-1.7E9", CV_TIMESTAMP, "1916-02-18 01:46:40.000000"},
                {"86399.9999995", CV_TIMESTAMP, "1970-01-02 00:00:00.000000"},
                {"9.0000000000000000001E0", CV_TIMESTAMP, "1970-01-01 00:00:09.000000"},
                // Digit runs of eight and more, and the service's own form.
                {"1.600000001000001E9", CV_TIMESTAMP, "2020-09-13 12:26:41.000001"},
                {"1.60012345612345E9", CV_TIMESTAMP, "2020-09-14 22:44:16.123450"},
                {"1600000000.12345678", CV_TIMESTAMP, "2020-09-13 12:26:40.123457"},
                {"16000000001234567E-7", CV_TIMESTAMP, "2020-09-13 12:26:40.123457"},
                {"2.534023007999999994E11", CV_TIMESTAMP, "9999-12-31 23:59:59.999999"},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_expected, KRestCellConverter::ToTimestamp(c.m_text, KCVDatatype(c.m_type)).ToString(6, true))
                    << c.m_text;
            }
            // Year 10000, reached directly or by rounding, and the year 0 before 0001-01-01 are no
            // timestamp's.
            for (const char* outside : {"2.534023008E11", "2.534023007999999999E11", "-6.2135596801E10"})
            {
                // 2.534023007999999999E11 is 253402300799.9999999 seconds, which rounds up to
                // 253402300800, the first second of year 10000. The range therefore has to be
                // checked after rounding; the table above has 253402300799.9999994, which rounds
                // down and is accepted. -62135596801 is one second before the earliest timestamp
                // in that table.
                EXPECT_THROW(KRestCellConverter::ToTimestamp(outside, KCVDatatype(CV_TIMESTAMP)), Support::ErrorException)
                    << outside;
            }
        }

        // NUMERIC texts read straight into the value at scale 9 give what the exact numeric's own
        // parse and rescale give, sign, digits and scale alike; texts outside that form still parse
        // or raise as before.
        TEST_F(KRestCellConverterTest, NumericTextsReadOnceAtTheServiceScale)
        {
            // Several texts straddle the 64-bit limit once scaled by 10^9: 18446744073.709551615
            // becomes 18446744073709551615, the largest unsigned 64-bit integer, and the next text
            // is one more. "1.0000000001" has ten fraction digits, one beyond the scale, and the
            // long run of leading zeros adds digits without adding value.
            const char* const texts[] = {"1.07",          "-1.07",       "12345.6789",           "0.000000001",
                                         "-0.5",          "42",          "007.100",              "18446744073.709551615",
                                         "18446744073.709551616",        "-99999999999999999999999999999.999999999",
                                         "0",             "-0.000",      "1.5e3",                "1.",
                                         ".5",            "+3.25",       "1.0000000001",         "123456789012.123456789",
                                         "12345678901.23456789",         "1234567890.123456789", "18446744073.70955161",
                                         "98765432109876543.21",         "-12345678.87654321",   "00000000000000000001.5"};
            for (const char* text : texts)
            {
                SCOPED_TRACE(text);
                Support::ZIVExactNumericType expected(text, std::strlen(text), true);
                // Brings the reference to precision 38 and scale 9, the form ToNumeric returns.
                // Without this step a text such as "42" would keep its own scale and the exponents
                // below would differ.
                expected.Adjust(38, 9);
                const Support::ZIVExactNumericType value = KRestCellConverter::ToNumeric(KCVDatatype(CV_NUMERIC), text);
                // Text, exponent, precision and sign are compared beside plain equality, so a
                // result that is numerically right but held at a different scale is caught as
                // well.
                EXPECT_EQ(expected.ToString(), value.ToString());
                EXPECT_EQ(expected.GetExponent(), value.GetExponent());
                EXPECT_EQ(expected.GetPrecision(), value.GetPrecision());
                EXPECT_EQ(expected.IsNonNegative(), value.IsNonNegative());
                EXPECT_TRUE(expected == value);
            }
            // The empty text raises too; it is not taken as zero or as null.
            for (const char* bad : {"1.2.3", "1x", ""})
            {
                EXPECT_THROW(KRestCellConverter::ToNumeric(KCVDatatype(CV_NUMERIC), bad), Support::ErrorException)
                    << bad;
            }
        }

        TEST_F(KRestCellConverterTest, AShortDateIsReadLenientlyAndABadOneRaises)
        {
            // The year has only three digits, so the parts must be found by their separators.
            // Taking the first four characters as the year would give "999-".
            const Support::ZIVDate date = KRestCellConverter::ToDate("999-12-31");
            EXPECT_EQ(999, date.Year);
            EXPECT_EQ(12, date.Month);
            EXPECT_EQ(31, date.Day);
            EXPECT_EQ("2024-02-29", KRestCellConverter::ToDate("2024-02-29").ToString());
            // 2024 is a leap year and 2023 is not, so the day has to be checked against the month
            // and year, not merely against 31.
            EXPECT_THROW(KRestCellConverter::ToDate("2023-02-29"), Support::ErrorException);
        }

        TEST_F(KRestCellConverterTest, ScalarsFillTheirHoldersWithRangeChecks)
        {
            AutoPtr<Support::SqlData> big = Holder(Support::ODBC_SQL_BIGINT);
            // This is 2^53 + 1, which a double cannot hold. A conversion that went through double
            // would deliver 9007199254740992.
            const std::string_view large = "9007199254740993";
            m_converter.Retrieve(&large, Column(CV_INT64), "INT64", big.Get(), 0, -1);
            EXPECT_EQ(9007199254740993LL, *static_cast<std::int64_t*>(big->GetBuffer()));

            AutoPtr<Support::SqlData> narrow = Holder(Support::ODBC_SQL_INTEGER);
            // The same number exceeds 2147483647, the largest 32-bit integer, and must raise
            // instead of being cut down to its low bits.
            EXPECT_THROW(m_converter.Retrieve(&large, Column(CV_INT64), "INT64", narrow.Get(), 0, -1),
                         Support::ErrorException);

            AutoPtr<Support::SqlData> bit = Holder(Support::ODBC_SQL_BIT);
            // One holder serves both texts, with "true" first, so the second round also shows that
            // an earlier 1 is overwritten by 0.
            for (const auto& [text, expected] : {std::pair<std::string_view, int>{"true", 1}, {"false", 0}})
            {
                m_converter.Retrieve(&text, Column(CV_BOOL), "BOOL", bit.Get(), 0, -1);
                EXPECT_EQ(expected, *static_cast<std::uint8_t*>(bit->GetBuffer())) << text;
            }

            AutoPtr<Support::SqlData> numeric = Holder(Support::ODBC_SQL_NUMERIC);
            const std::string_view value = "-12.5";
            m_converter.Retrieve(&value, Column(CV_NUMERIC), "NUMERIC", numeric.Get(), 0, -1);
            // The buffer of a numeric holder is itself an exact numeric object, hence the cast.
            // The text "-12.5" comes back padded to nine fraction digits, the scale of the
            // column's type.
            EXPECT_EQ("-12.500000000", static_cast<Support::ZIVExactNumericType*>(numeric->GetBuffer())->ToString());

            AutoPtr<Support::SqlData> bytes = Holder(Support::ODBC_SQL_VARBINARY);
            // Base64 for the two bytes 00 and 01.
            const std::string_view encoded = "AAE=";
            m_converter.Retrieve(&encoded, Column(CV_BYTES), "BYTES", bytes.Get(), 0, -1);
            // The explicit length 2 is needed because the literal starts with a zero byte; without
            // it the expected string would be empty.
            EXPECT_EQ(std::string("\x00\x01", 2), Text(*bytes));

            AutoPtr<Support::SqlData> time = Holder(Support::ODBC_SQL_INTERVAL_DAY);
            // The text is still "-12.5" from the numeric case; an interval column read into a day
            // interval holder must raise on it.
            EXPECT_THROW(m_converter.Retrieve(&value, Column(CV_INTERVAL), "INTERVAL", time.Get(), 0, -1),
                         Support::ErrorException);
        }

        TEST_F(KRestCellConverterTest, NestedCellsAreDeliveredAsJsonWithTheirScalarsConverted)
        {
            // The {"v":...} wrappers stay as they are and only the scalars inside change: "true"
            // and "false" become "1" and "0".
            EXPECT_EQ(R"({"v":[{"v":"1"},{"v":"0"}]})",
                      AsText(R"({"v":[{"v":"true"},{"v":"false"}]})", Column(CV_BOOL, false, true), "BOOL"));
            // Inside JSON, bytes appear as hexadecimal text, so "AAE=" turns into "0x0001". A null
            // element remains a JSON null and is not turned into a string.
            EXPECT_EQ(R"({"v":[{"v":"0x0001"},{"v":null}]})",
                      AsText(R"({"v":[{"v":"AAE="},{"v":null}]})", Column(CV_BYTES, false, true), "BYTES"));

            // A record needs the full field description because its cells carry no names. The
            // entries of an "f" array are matched to "fields" by position, here t, then d, then s.
            const std::string schema =
                R"({"name":"r","type":"RECORD","mode":"NULLABLE","fields":[)"
                R"({"name":"t","type":"TIMESTAMP"},{"name":"d","type":"FLOAT64","mode":"REPEATED"},)"
                R"({"name":"s","type":"RECORD","mode":"REPEATED","fields":[{"name":"n","type":"NUMERIC"}]}]})";
            // The three entries exercise a scalar, a repeated scalar and a repeated record.
            // Converted in place, "-1.5" becomes a timestamp text, "1.5E10" is written out as
            // "15000000000", and the numeric "3" gains nine fraction digits one record level
            // further down, while the null beside it stays null.
            const std::string cell = R"({"v":{"f":[{"v":"-1.5"},{"v":[{"v":"1.5E10"},{"v":"2.0"}]},)"
                                     R"({"v":[{"v":{"f":[{"v":"3"}]}},{"v":{"f":[{"v":null}]}}]}]}})";
            EXPECT_EQ(R"({"v":{"f":[{"v":"1969-12-31 23:59:58.500000"},{"v":[{"v":"15000000000"},{"v":"2"}]},)"
                      R"({"v":[{"v":{"f":[{"v":"3.000000000"}]}},{"v":{"f":[{"v":null}]}}]}]}})",
                      AsText(cell, Column(CV_RECORD, true), schema));
        }

        TEST_F(KRestCellConverterTest, ANestedCellThatIsNotJsonRaises)
        {
            AutoPtr<Support::SqlData> holder = Holder(Support::ODBC_SQL_VARCHAR);
            // The text breaks off inside the array, so it is not complete JSON. The repeated flag
            // on the column is what makes the converter parse it instead of handing it over as a
            // plain string.
            const std::string_view cell = "{\"v\":[";
            // A try block is used instead of EXPECT_THROW because the message key and its
            // parameters are examined too. FAIL records the failure and returns from the test if
            // nothing was thrown.
            try
            {
                m_converter.Retrieve(&cell, Column(CV_STRING, false, true), "STRING", holder.Get(), 0, -1);
                FAIL() << "not JSON";
            }
            catch (const Support::ErrorException& e)
            {
                EXPECT_EQ(u"KJSONParsingFailedGeneral", e.GetMessageKeyOrText());
                // This has to be a fatal assertion, since the next line indexes element 0 and an
                // empty list would be read out of bounds.
                ASSERT_EQ(1u, e.GetParameterTexts().size());
                EXPECT_EQ(u"Error parsing repeated data.", e.GetParameterTexts()[0]);
            }
        }
    }
}
