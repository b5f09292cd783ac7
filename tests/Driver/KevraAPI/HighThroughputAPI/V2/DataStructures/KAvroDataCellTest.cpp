/*
 * These tests pin down the cells that each hold one typed Avro column value and the conversions
 * from raw Avro values to driver types. The first half covers cell objects: the builder's choice
 * of class, reuse and reset of the held value, and moves. The rest mostly feeds static converters
 * with raw microseconds, days, texts and byte strings, and compares the printed result. Limits are
 * tested on both sides, so the last accepted value and the first refused one are both fixed.
 * Refusals of out-of-range numbers and overlong decimals are checked by message key, not just by
 * exception type.
 */
#include "Driver/KevraAPI/HighThroughputAPI/V2/DataStructures/KAvroDataCell.h"

#include "Driver/KevraAPI/Exceptions/KevraApiException.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    namespace
    {
        // Takes ints because a value such as 0xAB does not fit a signed char and would be a
        // narrowing error in a char list. Appending byte by byte also keeps zero bytes, which a C
        // string literal would end at.
        std::string Bytes(std::initializer_list<int> in_bytes)
        {
            std::string bytes;
            for (const int byte : in_bytes)
            {
                bytes.push_back(static_cast<char>(byte));
            }
            return bytes;
        }

        // Reduces an error to its key, so tests can tell a range refusal from another
        // ErrorException.
        std::string KeyOf(const Support::ErrorException& in_error)
        {
            return in_error.GetMessageKeyOrText().GetAsUTF8();
        }

        TEST(KAvroDataCellTest, TheBuilderPicksTheCellOfTheServiceType)
        {
            struct Case
            {
                CorvalynDatatype m_type;
                // A reference because std::type_info cannot be copied; the objects typeid refers
                // to live until the program ends.
                const std::type_info& m_cell;
            };
            const Case cases[] = {
                {CV_BOOL, typeid(KAvroBool)},       {CV_BOOLEAN, typeid(KAvroBool)},
                {CV_BYTES, typeid(KAvroBytes)},     {CV_DATE, typeid(KAvroDate)},
                {CV_FLOAT64, typeid(KAvroDouble)},  {CV_INT64, typeid(KAvroLong)},
                {CV_TIME, typeid(KAvroLong)},       {CV_TIMESTAMP, typeid(KAvroLong)},
                {CV_NUMERIC, typeid(KAvroNumeric)}, {CV_BIGNUMERIC, typeid(KAvroBigNumeric)},
                {CV_DATETIME, typeid(KAvroString)}, {CV_STRUCT, typeid(KAvroString)},
                {CV_JSON, typeid(KAvroString)},
            };
            for (const Case& c : cases)
            {
                QueryEngine::V1::KResultColumnInfo column;
                column.dataType = KCVDatatype(c.m_type);
                const std::unique_ptr<KAvroDataCell> cell = KAvroDataCell::BuildDefaultAvroCell(column);
                // Must be an ASSERT, since the next lines dereference the cell.
                ASSERT_NE(nullptr, cell) << c.m_type;
                EXPECT_EQ(c.m_cell, typeid(*cell)) << c.m_type;
                // Several service types share a class, for example CV_INT64, CV_TIME and
                // CV_TIMESTAMP all give KAvroLong, so the cell itself has to remember which one it
                // was built for.
                EXPECT_EQ(c.m_type, cell->GetType());
                EXPECT_FALSE(cell->IsNull());
            }

            QueryEngine::V1::KResultColumnInfo column;
            column.dataType = KCVDatatype(static_cast<CorvalynDatatype>(21));
            // The builder has two failure results: a null pointer for this type value and an
            // exception for CV_INVALID. Callers have to handle both.
            EXPECT_EQ(nullptr, KAvroDataCell::BuildDefaultAvroCell(column));
            column.dataType = KCVDatatype(CV_INVALID);
            EXPECT_THROW(KAvroDataCell::BuildDefaultAvroCell(column), KevraApiExceptions::KAvroInvalidCVTypeException);
        }

        TEST(KAvroDataCellTest, ValuesAreReplacedInPlaceAndResetToTheTypeDefault)
        {
            KAvroString text(CV_STRING);
            // Long enough to need a heap buffer. The equal pointers below then show that the
            // shorter text was written into that buffer and not into a new one.
            text.SetText("a longer text than fits a small string");
            const char* storage = text.GetValue().data();
            text.SetText("short");
            EXPECT_EQ("short", text.GetValue());
            EXPECT_EQ(storage, text.GetValue().data());
            text.ResetValue();
            EXPECT_EQ("", text.GetValue());

            KAvroLong number(CV_INT64);
            number.SetValue(std::int64_t{7});
            number.SetNull(true);
            EXPECT_TRUE(number.IsNull());
            number.ResetValue();
            EXPECT_EQ(0, number.GetValue());

            KAvroLong moved(std::move(number));
            EXPECT_EQ(CV_INT64, moved.GetType());
            // Moving from a cell marks the source as CV_INVALID, so a moved-from cell can be
            // recognised by its type.
            EXPECT_EQ(CV_INVALID, number.GetType());

            // A getter of another kind is the variant's error, not a wrong value.
            KAvroBool flag(CV_BOOL);
            // The setter accepts an integer on a boolean cell without complaint; the mismatch only
            // surfaces when the value is read.
            flag.SetValue(std::int64_t{1});
            EXPECT_THROW(flag.GetValue(), std::bad_variant_access);
        }

        TEST(KAvroDataCellTest, TimesAndTimestampsComeFromMicroseconds)
        {
            struct Case
            {
                std::int64_t m_micros;
                const char* m_text;
            };
            // The last case is 3723 seconds plus 1 microsecond: 3600 + 2 * 60 + 3 gives 01:02:03,
            // and the remainder prints as .000001.
            const Case times[] = {
                {0, "00:00:00.000000"}, {86399999999, "23:59:59.999999"}, {3723000001, "01:02:03.000001"}};
            for (const Case& c : times)
            {
                EXPECT_EQ(c.m_text, KAvroLong::ToZIVTime(c.m_micros).ToString(6, true)) << c.m_micros;
            }
            // Values before the epoch must round down to the second: -1 is second -1 plus 999999
            // microseconds. Rounding toward zero would leave second 0 with a negative fraction.
            const Case stamps[] = {
                {0, "1970-01-01 00:00:00.000000"},
                {-1, "1969-12-31 23:59:59.999999"},
                {1600000000123456, "2020-09-13 12:26:40.123456"},
                {-17987443200000000, "1400-01-01 00:00:00.000000"},
                // The REST road reads years before 1400 too; so does this one.
                {-17987443200000001, "1399-12-31 23:59:59.999999"},
                {-62135596800000000, "0001-01-01 00:00:00.000000"},
                {253402300799999999, "9999-12-31 23:59:59.999999"},
            };
            for (const Case& c : stamps)
            {
                EXPECT_EQ(c.m_text, KAvroLong::ToZIVTimestamp(c.m_micros).ToString(6, true)) << c.m_micros;
            }
        }

        TEST(KAvroDataCellTest, ValuesOutsideTheServiceRangesAreRefusedNotWrapped)
        {
            // Most entries lie one step past a limit: 86400000000 is a full day in microseconds,
            // and -719163 is the day before 0001-01-01. The extreme integers check that the range
            // test itself does not overflow.
            const std::function<void()> refused[] = {
                [] { KAvroLong::ToZIVTime(-1); },
                [] { KAvroLong::ToZIVTime(86400000000); },
                [] { KAvroLong::ToZIVTimestamp(253402300800000000); },
                [] { KAvroLong::ToZIVTimestamp(-62135596800000001); },
                [] { KAvroLong::ToZIVTimestamp(INT64_MIN); },
                [] { KAvroDate::ToZIVDate(INT32_MAX); },
                [] { KAvroDate::ToZIVDate(-719163); },
            };
            for (std::size_t i = 0; i < std::size(refused); ++i)
            {
                try
                {
                    refused[i]();
                    // Not fatal, so the remaining cases still run.
                    ADD_FAILURE() << "case " << i << " converted";
                }
                catch (const Support::ErrorException& e)
                {
                    EXPECT_EQ("KAvroValueOutOfRange", KeyOf(e)) << i;
                }
            }
        }

        TEST(KAvroDataCellTest, DatesAndDatetimeTexts)
        {
            // Days count from 1970-01-01: 18993 days reach 2022-01-01, and 7 more give 2022-01-08.
            EXPECT_EQ("2022-01-08", KAvroDate::ToZIVDate(19000).ToString());
            EXPECT_EQ("1969-12-31", KAvroDate::ToZIVDate(-1).ToString());

            struct Case
            {
                const char* m_text;
                const char* m_expected;
            };
            // Fraction digits count from the left, so ".1" is 100000000 nanoseconds and not 1.
            // Printing nine digits makes a misplaced digit visible.
            const Case cases[] = {
                {"2020-02-29T23:59:59", "2020-02-29 23:59:59.000000000"},
                {"2020-02-29T23:59:59.1", "2020-02-29 23:59:59.100000000"},
                {"2020-02-29T23:59:59.123456", "2020-02-29 23:59:59.123456000"},
                // More digits than microseconds keep their place value, not turned into zero.
                {"2020-02-29T23:59:59.1234567", "2020-02-29 23:59:59.123456700"},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_expected, KAvroString::ToZIVTimestamp(c.m_text).ToString(9, true)) << c.m_text;
            }
            // A date with nothing after the separator is an error, not midnight.
            EXPECT_THROW(KAvroString::ToZIVTimestamp("2020-02-29T"), Support::ErrorException);
            EXPECT_THROW(KAvroString::ToZIVTimestamp(""), Support::ErrorException);
        }

        TEST(KAvroDataCellTest, BytesReadAsUpperCaseHex)
        {
            KAvroBytes bytes(CV_BYTES);
            std::string text;
            bytes.ToHexString(text);
            EXPECT_EQ("0x", text);
            bytes.SetBytes(Bytes({0x00, 0xAB}));
            // The hex text is appended, so a caller that reuses a string must clear it first. The
            // leading zero byte still prints as "00".
            text = "prefix:";
            bytes.ToHexString(text);
            EXPECT_EQ("prefix:0x00AB", text);
        }

        TEST(KAvroDataCellTest, DecimalsAreSignExtendedUpToTheirWidthAndRefusedBeyondIt)
        {
            struct Case
            {
                std::string m_bytes;
                // Width in words of 8 bytes: 2 words hold up to 16 bytes, 4 words up to 32.
                std::uint8_t m_words;
                const char* m_expected;
            };
            // Bytes are big-endian two's complement, and the top bit of the first byte fills the
            // missing ones. 0xFF 0x00 is therefore -256, which at scale 9 is -0.000000256, while
            // 0x7F stays +127. The 16-byte minimum has 39 digits, one more than the precision of
            // 38 reported below, so the conversion is bounded by byte width and not by precision.
            const Case cases[] = {
                {std::string(16, '\xFF'), 2, "-0.000000001"},
                {std::string(16, '\0'), 2, "0.000000000"},
                {Bytes({0x01, 0x00}), 2, "0.000000256"},
                {Bytes({0xFF, 0x00}), 2, "-0.000000256"},
                {Bytes({0x80}), 2, "-0.000000128"},
                {Bytes({0x7F}), 2, "0.000000127"},
                {"", 2, "0.000000000"},
                // The most negative value of the width has a magnitude of the full width.
                {Bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 2,
                 "-170141183460469231731687303715.884105728"},
                {std::string(31, '\xFF') + "\xFE", 4, "-0.00000000000000000000000000000000000002"},
                {Bytes({0x01}), 4, "0.00000000000000000000000000000000000001"},
            };
            for (const Case& c : cases)
            {
                const std::int16_t scale = (KAvroNumeric::BIGNUMERIC_WORDS == c.m_words) ? 38 : 9;
                EXPECT_EQ(c.m_expected, KAvroNumeric::ToZIVExactNumeric(c.m_bytes, c.m_words, scale).ToString())
                    << c.m_bytes.size() << " bytes";
            }

            // Length alone decides here: 17 zero bytes would still mean 0 and 33 bytes of 0xFF
            // would mean -1, yet both are refused because they exceed 16 and 32 bytes.
            for (const auto& [bytes, words] : {std::pair{std::string(17, '\0'), KAvroNumeric::NUMERIC_WORDS},
                                               std::pair{std::string(33, '\xFF'), KAvroNumeric::BIGNUMERIC_WORDS}})
            {
                try
                {
                    KAvroNumeric::ToZIVExactNumeric(bytes, words, 9);
                    ADD_FAILURE() << bytes.size() << " bytes converted";
                }
                catch (const Support::ErrorException& e)
                {
                    EXPECT_EQ("KAvroValueOutOfRange", KeyOf(e));
                }
            }

            KAvroNumeric numeric(CV_NUMERIC);
            EXPECT_EQ(KAvroNumeric::NUMERIC_WORDS, numeric.GetWordCount());
            EXPECT_EQ(38u, numeric.GetPrecision());
            EXPECT_EQ(9u, numeric.GetScale());
            numeric.SetBytes(std::string(16, '\xFF'));
            // The cell supplies its own word count and scale, so the result matches the static
            // call with 2 words and scale 9.
            EXPECT_EQ("-0.000000001", numeric.ConvertToZIVExactNumeric().ToString());
            EXPECT_TRUE(numeric.IsNegative());
            KAvroBigNumeric big(CV_BIGNUMERIC);
            EXPECT_EQ(KAvroNumeric::BIGNUMERIC_WORDS, big.GetWordCount());
            EXPECT_EQ(77u, big.GetPrecision());
            EXPECT_EQ(38u, big.GetScale());
        }
    }
}
