// Each source family of the SQL-to-C table, converted through the converter factory: a table of
// cases per family (main values, truncation, out of range and the faults mended in the
// conversions), then NULL sources and targets without a buffer for every cell.
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCConverterTestSupport.h"
#include "Support/TypedDataWrapper/TypedTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Convert presets the whole target buffer to this value, so a byte that still holds it
        // counts as not written. The checks can only tell the two apart where the converted value
        // would not itself put 0xCC at the tested position.
        constexpr unsigned char FILL = 0xCC;
        using Bytes = std::vector<unsigned char>;

        // Expected target bytes.
        Bytes Text(const std::string& in_text)
        {
            Bytes bytes(in_text.begin(), in_text.end());
            // The terminator belongs to the expected bytes but not to the expected length:
            // Text("42") compares three bytes, while its rows expect a length of 2.
            bytes.push_back(0);
            return bytes;
        }

        // Copies the object representation, so the expected bytes follow the byte order and layout
        // of the platform the test runs on. Padding is copied too, which is why the interval
        // helpers clear their structure before filling it in.
        template <typename T>
        Bytes Value(T in_value)
        {
            Bytes bytes(sizeof(T));
            std::memcpy(bytes.data(), &in_value, sizeof(T));
            return bytes;
        }

        Bytes Numeric(std::uint8_t in_precision, std::int8_t in_scale, bool in_positive, std::uint64_t in_value)
        {
            // Value-initialisation clears the whole magnitude array. The copy below fills just
            // eight bytes of it, and the higher bytes must be zero for the comparison with a
            // converted number to hold.
            CNumericStruct value{};
            value.precision = in_precision;
            value.scale = in_scale;
            value.sign = in_positive ? 1 : 0;
            // The magnitude in this ODBC structure is stored least significant byte first, so
            // copying the integer directly gives the right order on a little-endian platform: 255
            // becomes 0xFF followed by zeros. The sign is kept apart, 1 for positive and 0 for
            // negative, and never enters the magnitude.
            std::memcpy(value.val, &in_value, sizeof(in_value));
            return Value(value);
        }

        Bytes Date(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
        {
            return Value(CDateStruct{in_year, in_month, in_day});
        }

        Bytes Time(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second)
        {
            return Value(CTimeStruct{in_hour, in_minute, in_second});
        }

        // The fraction counts billionths of a second, as in the ODBC structure: the text ".123456"
        // is expected as 123456000. The interval helper below takes its fraction in a different
        // unit, so the two numbers cannot be exchanged.
        Bytes Timestamp(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day, std::uint16_t in_hour,
                        std::uint16_t in_minute, std::uint16_t in_second, std::uint32_t in_fraction)
        {
            return Value(CTimestampStruct{in_year, in_month, in_day, in_hour, in_minute, in_second, in_fraction});
        }

        // A day-second interval structure (zeroed first, as the conversions clear it).
        Bytes DaySecond(SQLINTERVAL in_type, bool in_negative, std::uint32_t in_day, std::uint32_t in_hour,
                        std::uint32_t in_minute, std::uint32_t in_second, std::uint32_t in_fraction)
        {
            CIntervalStruct value;
            // Value compares the complete structure, including padding and the part of the union
            // that the chosen fields do not cover. Without this clearing those bytes would be
            // indeterminate and an equal interval could fail the comparison.
            std::memset(&value, 0, sizeof(value));
            value.interval_type = in_type;
            value.interval_sign = in_negative ? SQL_TRUE : SQL_FALSE;
            value.intval.day_second.day = in_day;
            value.intval.day_second.hour = in_hour;
            value.intval.day_second.minute = in_minute;
            value.intval.day_second.second = in_second;
            // The rows give this fraction in millionths of a second: "12.5" seconds is expected as
            // second 12 and fraction 500000. The sign is held once for the whole interval, so the
            // fields themselves are unsigned.
            value.intval.day_second.fraction = in_fraction;
            return Value(value);
        }

        Bytes YearMonth(SQLINTERVAL in_type, bool in_negative, std::uint32_t in_year, std::uint32_t in_month)
        {
            CIntervalStruct value;
            // The year and month fields take up less of the union than the day-second fields do,
            // so the rest of it has to be zero before the whole structure is compared byte by
            // byte.
            std::memset(&value, 0, sizeof(value));
            value.interval_type = in_type;
            value.interval_sign = in_negative ? SQL_TRUE : SQL_FALSE;
            value.intval.year_month.year = in_year;
            value.intval.year_month.month = in_month;
            return Value(value);
        }

        // Used where a failed conversion is expected to leave a cleared structure: "123" to
        // INTERVAL DAY gives 28 zero bytes, so not even the interval type is set. That differs
        // from an untouched buffer, which would still show the fill.
        Bytes Zeros(std::size_t in_count)
        {
            return Bytes(in_count, 0);
        }

        // What a case expects of the target bytes.
        enum class Written
        {
            Exactly,   // the expected bytes, then the fill
            Untouched, // nothing at all
            Unchecked, // whatever the conversion chose to leave
        };

        // The tables initialise this as an aggregate, by position. Adding or moving a field
        // changes the meaning of the existing rows, so a new one belongs at the end with a
        // default. The defaulted tail lets a row stop as soon as it has nothing more to say.
        struct Case
        {
            const char* m_name;
            std::int32_t m_sql;
            std::int32_t m_c;
            // Becomes the octet length of the target. Rows with a fixed-size target such as SLONG
            // or DATE pass 0 and still expect the complete value, so those conversions must not
            // depend on it; for text and binary targets it decides where the value is cut.
            std::int64_t m_capacity;
            // Built from a string literal, so the value ends at the first zero byte. The binary
            // rows therefore use bytes such as 01 02 AB, without a zero among them.
            std::string m_source; // text of the value, or its bytes for character and binary sources
            Written m_written;
            // Read just for Written::Exactly; rows with another expectation leave it empty.
            Bytes m_bytes;
            // The length the target reports after the conversion, not the number of bytes written.
            // For a cut copy it is the full length: ten characters into a 4-byte binary target
            // expect 10.
            std::int64_t m_length;
            // Message key of the returned result. "none" stands for a conversion that returned no
            // result, which is how success without a diagnostic looks here.
            std::string m_key = "none";
            // Which of the two values is meant depends on m_key. In the rows, 300 to UTINYINT
            // gives overflow information 0 and -1 gives 1; a fraction cut from 1.5 gives
            // truncation information 1 and from -1.5 gives 0.
            std::int32_t m_info = -1; // the result's overflow or truncation information; -1: not checked
            // Left unset, the encoding that the metadata already carries stays in force; the same
            // goes for the target encoding below.
            std::optional<EncodingType> m_sourceEncoding = std::nullopt;
            std::optional<EncodingType> m_targetEncoding = std::nullopt;
            // Number of digits allowed in the leading field of an interval target. Five days
            // folded into hours make 120, which needs three digits: the row with precision 2
            // expects an overflow and the one with 3 expects none.
            std::optional<std::uint64_t> m_targetLeadingPrecision = std::nullopt;
        };

        struct Outcome
        {
            // Larger than the greatest capacity a row declares, which is 64, so a conversion that
            // runs a little past its capacity still lands inside the array, where Check can see
            // it.
            std::array<unsigned char, 96> m_buffer{};
            bool m_isNull = false;
            std::int64_t m_length = 0;
            std::string m_key = "none";
            // Both values stay at -1 when the conversion returns no result, so a row that expects
            // information fails if the diagnostic is absent.
            std::int32_t m_overflowInfo = -1;
            std::int32_t m_truncationInfo = -1;
        };

        // Supplies the two steps the tests share: Convert runs one case from text to outcome with
        // freshly made objects, and Check compares a table of cases with what Convert returns. The
        // factories and the warning listener come from the base fixture.
        class SqlToCConverterFamiliesTest : public SqlToCTest::ConverterFixture
        {
        protected:
            // Converts in_text of in_sql into a target of in_c; in_withBuffer false gives the target no
            // buffer at all.
            Outcome Convert(const Case& in_case, bool in_withBuffer = true, bool in_null = false)
            {
                AutoPtr<SqlTypeMetadata> sourceMeta = SqlToCTest::MakeSourceMetadata(m_metadataFactory, in_case.m_sql);
                // The encoding is put into the metadata before the data object is created from it
                // and before the text is stored, so the source is set up in the encoding the row
                // asks for.
                if (in_case.m_sourceEncoding)
                {
                    sourceMeta->SetEncoding(*in_case.m_sourceEncoding);
                }
                AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(sourceMeta.Get());
                SqlToCTest::StoreText(*source, in_case.m_sql, in_case.m_source);
                // Set after the text is stored, so a NULL source still holds a value underneath. A
                // conversion that ignored the NULL mark would then write that value and be
                // noticed.
                source->SetNull(in_null);

                Outcome outcome;
                outcome.m_buffer.fill(FILL);
                SqlCData target(&m_cFactory, SqlToCTest::OdbcCType(in_case.m_c));
                SqlCTypeMetadata& targetMeta = *target.GetMetadata();
                // The target is constructed from an ODBC C type, and the type code of the row is
                // then set explicitly, so that the metadata names exactly the column under test.
                targetMeta.SetZIVType(in_case.m_c);
                // Type, capacity, encoding and precision are all in place before the factory is
                // given the target, because the converter is made for this description of it.
                targetMeta.SetOctetLength(in_case.m_capacity);
                if (in_case.m_targetEncoding)
                {
                    targetMeta.SetEncoding(*in_case.m_targetEncoding);
                }
                if (in_case.m_targetLeadingPrecision)
                {
                    targetMeta.SetLengthOrIntervalPrecision(*in_case.m_targetLeadingPrecision);
                }
                // The conversion writes straight into the array of the outcome, which outlives the
                // target. A null pointer stands for a caller who wants the length and the
                // diagnostics without the data.
                target.SetBuffer(in_withBuffer ? outcome.m_buffer.data() : nullptr);
                // A marker that no row expects as its length. If the conversion fails to set the
                // length, the comparison in Check fails; for a NULL source the marker must survive
                // unchanged.
                target.SetConvertedLength(12345);

                AutoPtr<ISqlToCConverter> converter =
                    m_converters.CreateNewSqlToCConverter(source.Get(), &target, &m_warnings);
                AutoPtr<ConversionResult> result = converter->Convert(*source, target);
                outcome.m_isNull = target.IsNull();
                outcome.m_length = static_cast<std::int64_t>(target.GetConvertedLength());
                // No result means there is nothing to report, and the outcome then keeps its
                // defaults of "none" and -1.
                if (!result.IsNull())
                {
                    outcome.m_key = result->GetMessageKey().GetAsUTF8();
                    outcome.m_overflowInfo = result->GetOverflowInfo();
                    outcome.m_truncationInfo = result->GetFractionalTruncationInfo();
                }
                return outcome;
            }

            void Check(const std::vector<Case>& in_cases)
            {
                for (const Case& test : in_cases)
                {
                    // Adds the name of the row to each failure inside this pass of the loop;
                    // without it a failure would not tell which row of the table it belongs to.
                    SCOPED_TRACE(test.m_name);
                    const Outcome outcome = Convert(test);
                    EXPECT_FALSE(outcome.m_isNull);
                    EXPECT_EQ(test.m_length, outcome.m_length);
                    EXPECT_EQ(test.m_key, outcome.m_key);
                    if (-1 != test.m_info)
                    {
                        // The expected key picks the value to compare: FractionalTrunc rows look
                        // at the truncation information, the others at the overflow information. A
                        // row with a wrong key may therefore report a second failure here.
                        const bool truncation = ("FractionalTrunc" == test.m_key);
                        EXPECT_EQ(test.m_info, truncation ? outcome.m_truncationInfo : outcome.m_overflowInfo);
                    }
                    switch (test.m_written)
                    {
                        case Written::Exactly:
                        {
                            // Guards the copy below, which would otherwise read beyond the array
                            // for an overlong expectation. Being an ASSERT it leaves Check at
                            // once, so the rows after it are not run, whereas the EXPECT checks
                            // carry on.
                            ASSERT_LE(test.m_bytes.size(), outcome.m_buffer.size());
                            const Bytes written(outcome.m_buffer.begin(),
                                                outcome.m_buffer.begin() +
                                                    static_cast<std::ptrdiff_t>(test.m_bytes.size()));
                            EXPECT_EQ(test.m_bytes, written);
                            // One byte after the value must still hold the fill; further bytes are
                            // not examined. A value that filled the whole array would have no such
                            // byte, hence the condition.
                            if (test.m_bytes.size() < outcome.m_buffer.size())
                            {
                                EXPECT_EQ(FILL, outcome.m_buffer[test.m_bytes.size()]) << "written past the value";
                            }
                            break;
                        }
                        case Written::Untouched:
                            // The first byte stands for the whole buffer: a conversion that wrote
                            // only at a later position would not be noticed here.
                            EXPECT_EQ(FILL, outcome.m_buffer[0]);
                            break;
                        case Written::Unchecked:
                            break;
                    }
                }
            }
        };

        using W = Written;

        // Rows on reading text as a value: surrounding blanks are ignored, so "  -1.5  " gives -1
        // with a truncation. "inf" is accepted for DOUBLE but out of range for an integer, and
        // "abc" is an invalid character value that leaves the buffer alone. For BIT, "0.5" is cut
        // to 0, whereas "2" and blanks are refused.
        TEST_F(SqlToCConverterFamiliesTest, CharacterSources)
        {
            // Measures the room for the terminator: a capacity of 11 takes the ten characters
            // whole, and one of 10 keeps nine of them and reports a cut.
            const std::string tenBytes = "0123456789";
            const std::string wideAbcde = "abcde"; // stored as UTF-16LE
            // Expected for a capacity of 11 bytes, which holds five whole code units: four
            // characters and the terminator, ten bytes together. The eleventh byte must keep the
            // fill, since half a code unit is never written. The reported length is still 10, five
            // characters of two bytes.
            Bytes cutWide = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0};
            // Cuts between encodings fall on whole characters. Into 4 bytes of UTF-16 only "a" and
            // the terminator go, because the surrogate pair needs four more; the length is 2 + 4 +
            // 2 = 8. Three accented letters make 6 bytes of UTF-8, and 3 bytes hold one of them
            // with its terminator. The literal before "b" is split because a hex escape would
            // otherwise take the letter as another digit.
            Check({
                {"text to SLONG", ZIV_SQL_CHAR, ZIV_C_SLONG, 0, "42", W::Exactly, Value<std::int32_t>(42), 4},
                {"blanks and a fraction", ZIV_SQL_VARCHAR, ZIV_C_SLONG, 0, "  -1.5  ", W::Exactly,
                 Value<std::int32_t>(-1), 4, "FractionalTrunc", 0},
                {"positive fraction", ZIV_SQL_CHAR, ZIV_C_SSHORT, 0, "1.5", W::Exactly, Value<std::int16_t>(1), 2,
                 "FractionalTrunc", 1},
                {"C LONG as SLONG", ZIV_SQL_LONGVARCHAR, ZIV_C_LONG, 0, "-7", W::Exactly, Value<std::int32_t>(-7), 4},
                {"too large for UTINYINT",
                 ZIV_SQL_CHAR,
                 ZIV_C_UTINYINT,
                 0,
                 "300",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 0},
                {"negative for UTINYINT",
                 ZIV_SQL_CHAR,
                 ZIV_C_UTINYINT,
                 0,
                 "-1",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 1},
                {"infinity to an integer",
                 ZIV_SQL_CHAR,
                 ZIV_C_SLONG,
                 0,
                 "inf",
                 W::Unchecked,
                 {},
                 4,
                 "NumericValOutOfRange",
                 0},
                {"not a number text",
                 ZIV_SQL_CHAR,
                 ZIV_C_DOUBLE,
                 0,
                 "abc",
                 W::Untouched,
                 {},
                 8,
                 "InvalidCharValForCast"},
                {"infinity to DOUBLE", ZIV_SQL_CHAR, ZIV_C_DOUBLE, 0, "inf", W::Exactly, Value<double>(HUGE_VAL), 8},
                {"half to BIT", ZIV_SQL_CHAR, ZIV_C_BIT, 0, "0.5", W::Exactly, Value<std::uint8_t>(0), 1,
                 "FractionalTrunc", 0},
                {"two to BIT", ZIV_SQL_CHAR, ZIV_C_BIT, 0, "2", W::Untouched, {}, 1, "NumericValOutOfRange", 0},
                {"blanks to BIT", ZIV_SQL_CHAR, ZIV_C_BIT, 0, "   ", W::Untouched, {}, 1, "NumericValOutOfRange", 2},
                {"text to NUMERIC", ZIV_SQL_CHAR, ZIV_C_NUMERIC, 0, "12.5", W::Exactly, Numeric(38, 0, true, 12), 19,
                 "FractionalTrunc", 1},
                {"date with a time", ZIV_SQL_CHAR, ZIV_C_TYPE_DATE, 0, "2020-01-02 10:00:00", W::Exactly,
                 Date(2020, 1, 2), 6, "FractionalTrunc", 1},
                {"date escape", ZIV_SQL_CHAR, ZIV_C_TYPE_DATE, 0, "{d '2020-01-02'}", W::Exactly, Date(2020, 1, 2), 6},
                {"time with half a second", ZIV_SQL_CHAR, ZIV_C_TYPE_TIME, 0, "10:11:12.5", W::Exactly,
                 Time(10, 11, 12), 6, "FractionalTrunc", 1},
                {"timestamp", ZIV_SQL_CHAR, ZIV_C_TYPE_TIMESTAMP, 0, "2024-02-01 10:20:30.123456", W::Exactly,
                 Timestamp(2024, 2, 1, 10, 20, 30, 123456000), 16},
                {"interval literal", ZIV_SQL_CHAR, ZIV_C_INTERVAL_DAY_TO_SECOND, 0, "3 04:05:06.5", W::Exactly,
                 DaySecond(SQL_IS_DAY_TO_SECOND, false, 3, 4, 5, 6, 500000), 28},
                {"interval leading field too long", ZIV_SQL_CHAR, ZIV_C_INTERVAL_DAY, 0, "123", W::Exactly, Zeros(28),
                 28, "IntervalFieldOverflow", 0},
                {"binary cut", ZIV_SQL_CHAR, ZIV_C_BINARY, 4, tenBytes, W::Exactly, Bytes{'0', '1', '2', '3'}, 10,
                 "StrRightTrunc"},
                {"same encoding fits", ZIV_SQL_CHAR, ZIV_C_CHAR, 11, tenBytes, W::Exactly, Text(tenBytes), 10, "none",
                 -1, ENC_UTF8, ENC_UTF8},
                {"same encoding cut", ZIV_SQL_CHAR, ZIV_C_CHAR, 10, tenBytes, W::Exactly, Text("012345678"), 10,
                 "StrRightTrunc", -1, ENC_UTF8, ENC_UTF8},
                {"UTF-16 cut at a code unit", ZIV_SQL_WCHAR, ZIV_C_WCHAR, 11, wideAbcde, W::Exactly, cutWide, 10,
                 "StrRightTrunc", -1, ENC_UTF16_LE, ENC_UTF16_LE},
                // Below one code unit there is no room even for the terminator: nothing is written.
                {"UTF-16 into one byte",
                 ZIV_SQL_WCHAR,
                 ZIV_C_WCHAR,
                 1,
                 wideAbcde,
                 W::Untouched,
                 {},
                 10,
                 "StrRightTrunc",
                 -1,
                 ENC_UTF16_LE,
                 ENC_UTF16_LE},
                // The remaining length counts what the transcoder really produces: a surrogate pair
                // is four bytes, UTF-8 of an accented letter two.
                {"UTF-8 to UTF-16 with a surrogate pair", ZIV_SQL_VARCHAR, ZIV_C_WCHAR, 4,
                 "a\xF0\x9F\x98\x80"
                 "b",
                 W::Exactly, Bytes{'a', 0, 0, 0}, 8, "StrRightTrunc", -1, ENC_UTF8, ENC_UTF16_LE},
                {"UTF-16 to UTF-8", ZIV_SQL_WVARCHAR, ZIV_C_CHAR, 3, "\xC3\xA9\xC3\xA9\xC3\xA9", W::Exactly,
                 Bytes{0xC3, 0xA9, 0}, 6, "StrRightTrunc", -1, ENC_UTF16_LE, ENC_UTF8},
                {"UTF-16 into one byte of UTF-16BE",
                 ZIV_SQL_WCHAR,
                 ZIV_C_WCHAR,
                 1,
                 wideAbcde,
                 W::Untouched,
                 {},
                 10,
                 "StrRightTrunc",
                 -1,
                 ENC_UTF16_LE,
                 ENC_UTF16_BE},
                {"wide text to SSHORT", ZIV_SQL_WCHAR, ZIV_C_SSHORT, 0, "42", W::Exactly, Value<std::int16_t>(42), 2,
                 "none", -1, ENC_UTF16_LE},
                {"wide text that does not narrow",
                 ZIV_SQL_WCHAR,
                 ZIV_C_SLONG,
                 0,
                 "\xC4\x80",
                 W::Untouched,
                 {},
                 4,
                 "InvalidCharValForCast",
                 -1,
                 ENC_UTF16_LE},
            });
        }

        // Sources whose text has a fixed form are written whole or not at all: a date needs 11
        // bytes and a GUID 37, terminator included. One byte less is out of range with the buffer
        // untouched, not a cut as for character sources.
        TEST_F(SqlToCConverterFamiliesTest, BitBinaryDateTimeAndGuidSources)
        {
            // Hex text is cut by source byte: 4 bytes could hold three digits, but just "01" and
            // its terminator are written, so the fourth byte keeps the fill and the length stays
            // 6. A timestamp takes 16 bytes as binary; with 15 nothing is written and the reported
            // length is the 15 bytes of the buffer.
            Check({
                {"BIT as text", ZIV_SQL_BIT, ZIV_C_CHAR, 2, "1", W::Exactly, Text("1"), 1},
                {"BIT text without room", ZIV_SQL_BIT, ZIV_C_CHAR, 1, "1", W::Untouched, {}, 1, "NumericValOutOfRange"},
                {"BIT as SLONG", ZIV_SQL_BIT, ZIV_C_SLONG, 0, "1", W::Exactly, Value<std::int32_t>(1), 4},
                {"BIT as DOUBLE", ZIV_SQL_BIT, ZIV_C_DOUBLE, 0, "1", W::Exactly, Value<double>(1.0), 8},
                {"BIT as a day", ZIV_SQL_BIT, ZIV_C_INTERVAL_DAY, 0, "1", W::Exactly,
                 DaySecond(SQL_IS_DAY, false, 1, 0, 0, 0, 0), 28},
                {"BIT as a multi-field interval",
                 ZIV_SQL_BIT,
                 ZIV_C_INTERVAL_DAY_TO_SECOND,
                 0,
                 "1",
                 W::Unchecked,
                 {},
                 28,
                 "IntervalFieldOverflow"},
                {"binary as hex text", ZIV_SQL_VARBINARY, ZIV_C_CHAR, 7, "\x01\x02\xAB", W::Exactly, Text("0102AB"), 6},
                {"binary hex text cut at whole bytes", ZIV_SQL_BINARY, ZIV_C_CHAR, 4, "\x01\x02\xAB", W::Exactly,
                 Text("01"), 6, "StrRightTrunc"},
                {"binary copy cut", ZIV_SQL_LONGVARBINARY, ZIV_C_BINARY, 2, "\x01\x02\xAB", W::Exactly,
                 Bytes{0x01, 0x02}, 3, "StrRightTrunc"},
                {"date as text", ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, 11, "2024-01-02", W::Exactly, Text("2024-01-02"), 10},
                {"date text without room",
                 ZIV_SQL_TYPE_DATE,
                 ZIV_C_CHAR,
                 10,
                 "2024-01-02",
                 W::Untouched,
                 {},
                 10,
                 "NumericValOutOfRange"},
                {"date as timestamp", ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP, 0, "2024-01-02", W::Exactly,
                 Timestamp(2024, 1, 2, 0, 0, 0, 0), 16},
                {"time", ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIME, 0, "10:11:12", W::Exactly, Time(10, 11, 12), 6},
                {"timestamp as date", ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE, 0, "2024-01-02 10:11:12.123456",
                 W::Exactly, Date(2024, 1, 2), 6, "FractionalTrunc"},
                {"timestamp bytes without room",
                 ZIV_SQL_TYPE_TIMESTAMP,
                 ZIV_C_BINARY,
                 15,
                 "2024-01-02 10:11:12",
                 W::Untouched,
                 {},
                 15,
                 "NumericValOutOfRange"},
                {"GUID as text", ZIV_SQL_GUID, ZIV_C_CHAR, 37, "12345678-9abc-def0-1234-56789abcdef0", W::Exactly,
                 Text("12345678-9ABC-DEF0-1234-56789ABCDEF0"), 36},
                {"GUID text without room",
                 ZIV_SQL_GUID,
                 ZIV_C_CHAR,
                 36,
                 "12345678-9abc-def0-1234-56789abcdef0",
                 W::Untouched,
                 {},
                 36,
                 "NumericValOutOfRange"},
            });
        }

        // A number as text may lose fraction digits but not integer digits, so "123456789" into 5
        // bytes leaves the buffer untouched. Into BIT, 1.5 gives 1 with a truncation, as the whole
        // part decides whether the value fits.
        TEST_F(SqlToCConverterFamiliesTest, ExactNumericSources)
        {
            // The integer rows sit on the bounds: 127 is the last value a signed byte takes and
            // 128 the first it refuses; -2147483649 is one below the 32-bit range, which shows
            // that C LONG is treated as four bytes. Five days fit the leading field, while 100
            // needs three digits and overflows although no precision is set by the row.
            Check({
                // The fraction alone fits a 3-byte buffer: written without a leading zero.
                {"half into three bytes", ZIV_SQL_NUMERIC, ZIV_C_CHAR, 3, "0.5", W::Exactly, Text(".5"), 2},
                {"negative text", ZIV_SQL_DECIMAL, ZIV_C_CHAR, 64, "-1.25", W::Exactly, Text("-1.25"), 5},
                {"integer part without room",
                 ZIV_SQL_NUMERIC,
                 ZIV_C_CHAR,
                 5,
                 "123456789",
                 W::Untouched,
                 {},
                 5,
                 "NumericValOutOfRange"},
                {"STINYINT bound", ZIV_SQL_NUMERIC, ZIV_C_STINYINT, 0, "127", W::Exactly, Value<std::int8_t>(127), 1},
                {"STINYINT overflow",
                 ZIV_SQL_NUMERIC,
                 ZIV_C_STINYINT,
                 0,
                 "128",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 0},
                {"negative fraction", ZIV_SQL_DECIMAL, ZIV_C_SLONG, 0, "-1.25", W::Exactly, Value<std::int32_t>(-1), 4,
                 "FractionalTrunc", 0},
                {"C LONG as SLONG",
                 ZIV_SQL_DECIMAL,
                 ZIV_C_LONG,
                 0,
                 "-2147483649",
                 W::Unchecked,
                 {},
                 4,
                 "NumericValOutOfRange",
                 1},
                {"BIT from a fraction", ZIV_SQL_NUMERIC, ZIV_C_BIT, 0, "1.5", W::Exactly, Value<std::uint8_t>(1), 1,
                 "FractionalTrunc", 1},
                {"NUMERIC structure", ZIV_SQL_NUMERIC, ZIV_C_NUMERIC, 0, "255", W::Exactly, Numeric(38, 0, true, 255),
                 19},
                {"DOUBLE", ZIV_SQL_NUMERIC, ZIV_C_DOUBLE, 0, "-1.25", W::Exactly, Value<double>(-1.25), 8},
                {"a day", ZIV_SQL_NUMERIC, ZIV_C_INTERVAL_DAY, 0, "5", W::Exactly,
                 DaySecond(SQL_IS_DAY, false, 5, 0, 0, 0, 0), 28},
                {"too many days",
                 ZIV_SQL_NUMERIC,
                 ZIV_C_INTERVAL_DAY,
                 0,
                 "100",
                 W::Unchecked,
                 {},
                 28,
                 "IntervalFieldOverflow",
                 0},
            });
        }

        // The information values separate the reasons for a refusal: 255 to STINYINT is too large
        // and gives 0, -1 to ULONG or BIT is too small and gives 1, and text without room or an
        // interval of several fields gives 2.
        TEST_F(SqlToCConverterFamiliesTest, IntegerSources)
        {
            // Text "42" needs three bytes with its terminator, so a capacity of 2 is refused. The
            // largest 64-bit integer has no exact double; both the expected constant and the
            // conversion round to the nearest one, and no diagnostic is expected for that loss.
            Check({
                {"text", ZIV_SQL_SINTEGER, ZIV_C_CHAR, 3, "42", W::Exactly, Text("42"), 2},
                {"text without room",
                 ZIV_SQL_SINTEGER,
                 ZIV_C_CHAR,
                 2,
                 "42",
                 W::Unchecked,
                 {},
                 2,
                 "NumericValOutOfRange",
                 2},
                {"negative to ULONG",
                 ZIV_SQL_SINTEGER,
                 ZIV_C_ULONG,
                 0,
                 "-1",
                 W::Unchecked,
                 {},
                 4,
                 "NumericValOutOfRange",
                 1},
                {"too large for STINYINT",
                 ZIV_SQL_UTINYINT,
                 ZIV_C_STINYINT,
                 0,
                 "255",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 0},
                {"SBIGINT to DOUBLE", ZIV_SQL_SBIGINT, ZIV_C_DOUBLE, 0, "9223372036854775807", W::Exactly,
                 Value<double>(9223372036854775807.0), 8},
                {"USMALLINT to NUMERIC", ZIV_SQL_USMALLINT, ZIV_C_NUMERIC, 0, "65535", W::Exactly,
                 Numeric(38, 0, true, 65535), 19},
                {"negative to BIT",
                 ZIV_SQL_SINTEGER,
                 ZIV_C_BIT,
                 0,
                 "-1",
                 W::Untouched,
                 {},
                 1,
                 "NumericValOutOfRange",
                 1},
                {"one to BIT", ZIV_SQL_STINYINT, ZIV_C_BIT, 0, "1", W::Exactly, Value<std::uint8_t>(1), 1},
                {"days", ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_DAY, 0, "99", W::Exactly,
                 DaySecond(SQL_IS_DAY, false, 99, 0, 0, 0, 0), 28},
                {"too many days",
                 ZIV_SQL_SINTEGER,
                 ZIV_C_INTERVAL_DAY,
                 0,
                 "1000000000",
                 W::Unchecked,
                 {},
                 28,
                 "IntervalFieldOverflow",
                 0},
                {"UINTEGER to MINUTE TO SECOND",
                 ZIV_SQL_UINTEGER,
                 ZIV_C_INTERVAL_MINUTE_TO_SECOND,
                 0,
                 "99",
                 W::Untouched,
                 {},
                 28,
                 "IntervalFieldOverflow",
                 2},
            });
        }

        // NaN, the infinities and values next to a bound are the critical inputs here, since
        // converting a floating-point value that is out of range to an integer is undefined in
        // C++. A conversion has to test the value before it casts.
        TEST_F(SqlToCConverterFamiliesTest, ApproximateSources)
        {
            // 3.5e38 is above the largest float, about 3.4e38, so infinity is written and the
            // overflow still reported. 127.5 to STINYINT is out of range although its whole part,
            // 127, would fit. The seconds row splits 12.5 into second 12 and fraction 500000. The
            // NaN rows leave the information unchecked.
            Check({
                {"fraction to SLONG", ZIV_SQL_DOUBLE, ZIV_C_SLONG, 0, "1.5", W::Exactly, Value<std::int32_t>(1), 4,
                 "FractionalTrunc", 1},
                {"below SLONG",
                 ZIV_SQL_DOUBLE,
                 ZIV_C_SLONG,
                 0,
                 "-2147483649",
                 W::Unchecked,
                 {},
                 4,
                 "NumericValOutOfRange",
                 1},
                {"above FLOAT", ZIV_SQL_DOUBLE, ZIV_C_FLOAT, 0, "3.5e38", W::Exactly, Value<float>(HUGE_VALF), 4,
                 "NumericValOutOfRange", 0},
                {"half to BIT", ZIV_SQL_FLOAT, ZIV_C_BIT, 0, "0.5", W::Exactly, Value<std::uint8_t>(0), 1,
                 "FractionalTrunc"},
                {"fraction to STINYINT", ZIV_SQL_REAL, ZIV_C_STINYINT, 0, "2.75", W::Exactly, Value<std::int8_t>(2), 1,
                 "FractionalTrunc", 1},
                {"just above STINYINT",
                 ZIV_SQL_REAL,
                 ZIV_C_STINYINT,
                 0,
                 "127.5",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 0},
                {"seconds", ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_SECOND, 0, "12.5", W::Exactly,
                 DaySecond(SQL_IS_SECOND, false, 0, 0, 0, 12, 500000), 28},
                {"infinity to SLONG",
                 ZIV_SQL_FLOAT,
                 ZIV_C_SLONG,
                 0,
                 "inf",
                 W::Untouched,
                 {},
                 4,
                 "NumericValOutOfRange",
                 0},
                // An exponent is never cut: text that does not fit whole is out of range.
                {"exponent without room",
                 ZIV_SQL_DOUBLE,
                 ZIV_C_CHAR,
                 5,
                 "1e300",
                 W::Untouched,
                 {},
                 6,
                 "NumericValOutOfRange"},
                // NaN has no value in a BIT, an integer, a NUMERIC or an interval.
                {"NaN to BIT", ZIV_SQL_DOUBLE, ZIV_C_BIT, 0, "nan", W::Untouched, {}, 1, "NumericValOutOfRange"},
                {"NaN to SLONG", ZIV_SQL_DOUBLE, ZIV_C_SLONG, 0, "nan", W::Untouched, {}, 4, "NumericValOutOfRange"},
                {"NaN to NUMERIC", ZIV_SQL_REAL, ZIV_C_NUMERIC, 0, "nan", W::Untouched, {}, 19, "NumericValOutOfRange"},
                {"NaN to a day",
                 ZIV_SQL_FLOAT,
                 ZIV_C_INTERVAL_DAY,
                 0,
                 "nan",
                 W::Untouched,
                 {},
                 28,
                 "NumericValOutOfRange"},
            });
        }

        // Intervals of one kind are folded into another by multiplying up the fields: 100 days are
        // 144000 minutes, "2-03" is 2 * 12 + 3 = 27 months, and "-100:59" is 100 * 60 + 59 = 6059
        // minutes with the sign kept apart. At four digits the last exceeds its precision of 3.
        TEST_F(SqlToCConverterFamiliesTest, IntervalSources)
        {
            // 999999999 days are 86399999913600 seconds, far beyond 32 bits. For text, 13 bytes
            // hold "2 03:04:05.5" and its terminator, and the reported length is the 12 characters
            // written; 9 bytes cannot hold the whole seconds, so nothing is written and the length
            // is the full 17. The empty optionals in some rows only fill the two encoding fields
            // so that the leading precision can be given.
            Check({
                {"days as text", ZIV_SQL_INTERVAL_DAY, ZIV_C_CHAR, 64, "5", W::Exactly, Text("5"), 1},
                {"days as SLONG", ZIV_SQL_INTERVAL_DAY, ZIV_C_SLONG, 0, "-12", W::Exactly, Value<std::int32_t>(-12), 4},
                {"days above STINYINT",
                 ZIV_SQL_INTERVAL_DAY,
                 ZIV_C_STINYINT,
                 0,
                 "123456",
                 W::Unchecked,
                 {},
                 1,
                 "NumericValOutOfRange",
                 0},
                {"same interval", ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_DAY, 0, "5", W::Exactly,
                 DaySecond(SQL_IS_DAY, false, 5, 0, 0, 0, 0), 28},
                // Folding days into seconds needs 64 bits; the result exceeds any leading precision.
                {"days folded into seconds",
                 ZIV_SQL_INTERVAL_DAY,
                 ZIV_C_INTERVAL_SECOND,
                 0,
                 "999999999",
                 W::Unchecked,
                 {},
                 28,
                 "IntervalFieldOverflow",
                 0,
                 std::nullopt,
                 std::nullopt,
                 9},
                {"days folded into minutes", ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_MINUTE, 0, "100", W::Exactly,
                 DaySecond(SQL_IS_MINUTE, false, 0, 0, 144000, 0, 0), 28, "none", -1, std::nullopt, std::nullopt, 9},
                // A folded leading field longer than the target's leading precision is reported (22015)
                // and still written whole, with its sign.
                {"days folded into hours beyond the leading precision", ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_HOUR, 0,
                 "5", W::Exactly, DaySecond(SQL_IS_HOUR, false, 0, 120, 0, 0, 0), 28, "IntervalFieldOverflow", 0,
                 std::nullopt, std::nullopt, 2},
                {"days folded into hours within the leading precision", ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_HOUR, 0,
                 "5", W::Exactly, DaySecond(SQL_IS_HOUR, false, 0, 120, 0, 0, 0), 28, "none", -1, std::nullopt,
                 std::nullopt, 3},
                {"negative hours and minutes folded into minutes beyond the leading precision",
                 ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, ZIV_C_INTERVAL_MINUTE, 0, "-100:59", W::Exactly,
                 DaySecond(SQL_IS_MINUTE, true, 0, 0, 6059, 0, 0), 28, "IntervalFieldOverflow", 1, std::nullopt,
                 std::nullopt, 3},
                {"seconds text", ZIV_SQL_INTERVAL_DAY_TO_SECOND, ZIV_C_CHAR, 64, "2 03:04:05.500000", W::Exactly,
                 Text("2 03:04:05.500000"), 17},
                // Interval text keeps its whole fields; fraction digits may be cut.
                {"seconds text cut in the fraction", ZIV_SQL_INTERVAL_DAY_TO_SECOND, ZIV_C_CHAR, 13,
                 "2 03:04:05.500000", W::Exactly, Text("2 03:04:05.5"), 12, "FractionalTrunc", 1},
                {"seconds text without room for the whole seconds",
                 ZIV_SQL_INTERVAL_DAY_TO_SECOND,
                 ZIV_C_CHAR,
                 9,
                 "2 03:04:05.500000",
                 W::Untouched,
                 {},
                 17,
                 "NumericValOutOfRange"},
                {"years and months as months", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_MONTH, 0, "2-03",
                 W::Exactly, YearMonth(SQL_IS_MONTH, false, 0, 27), 28},
                {"years and months as text", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_C_CHAR, 64, "2-03", W::Exactly,
                 Text("2-03"), 4},
                {"seconds as NUMERIC", ZIV_SQL_INTERVAL_SECOND, ZIV_C_NUMERIC, 0, "5.250000", W::Exactly,
                 Numeric(38, 0, true, 5), 19, "FractionalTrunc", 1},
                {"same kind", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, ZIV_C_INTERVAL_HOUR_TO_MINUTE, 0, "-10:59", W::Exactly,
                 DaySecond(SQL_IS_HOUR_TO_MINUTE, true, 0, 10, 59, 0, 0), 28},
            });
        }

        // Every cell: a NULL source only marks the target; a target without a buffer gets the length
        // and the diagnostics of the conversion and no write.
        TEST_F(SqlToCConverterFamiliesTest, NullSourcesAndTargetsWithoutABufferInEveryCell)
        {
            // The source codes are walked from first to last inclusive, the target columns from
            // zero up to the count. Both ranges must stay contiguous, as pairs that form no cell
            // are filtered out below.
            for (std::int32_t sql = FIRST_SQL_TO_C_SOURCE; sql <= LAST_SQL_TO_C_SOURCE; ++sql)
            {
                for (std::int32_t c = 0; c < SQL_TO_C_COLUMN_COUNT; ++c)
                {
                    if (!IsSqlToCCell(sql, c))
                    {
                        continue;
                    }
                    for (const std::string& text : SqlToCTest::SampleTexts(sql))
                    {
                        // Just the types, capacity and text matter: the case goes directly to
                        // Convert, so its expected values are never read. The encodings stay as
                        // the metadata sets them.
                        const Case test{"", sql, c, 64, text, W::Unchecked, {}, 0};
                        // Names the cell and the sample text in each failure message, as these
                        // checks do not run through Check and its trace.
                        const std::string where =
                            std::to_string(sql) + " -> " + std::to_string(c) + " \"" + text + "\"";
                        const Outcome null = Convert(test, true, true);
                        EXPECT_TRUE(null.m_isNull) << where;
                        // The length marker set in Convert must still be there: a NULL source
                        // leaves the length alone as well as the buffer.
                        EXPECT_EQ(12345, null.m_length) << where;
                        EXPECT_EQ("none", null.m_key) << where;
                        EXPECT_EQ(FILL, null.m_buffer[0]) << where;

                        // The same case is converted twice with separate objects, once into a
                        // buffer and once without one, so the second run cannot borrow anything
                        // from the first.
                        const Outcome written = Convert(test);
                        const Outcome measured = Convert(test, false);
                        // Holds for each cell, including those where the first run cut the text:
                        // the length must not depend on whether a buffer is present.
                        EXPECT_EQ(written.m_length, measured.m_length) << where;
                        const bool isTextTarget = (ZIV_C_CHAR == c) || (ZIV_C_WCHAR == c) || (ZIV_C_BINARY == c);
                        // A right truncation depends on having a buffer to cut at, so for text and
                        // binary targets that key is exempt from the comparison. Every other
                        // outcome, such as an out of range number, must be reported the same way
                        // without a buffer.
                        if (!isTextTarget || ("StrRightTrunc" != written.m_key))
                        {
                            EXPECT_EQ(written.m_key, measured.m_key) << where;
                        }
                    }
                }
            }
        }

        // A converter kept across a rebind to a smaller buffer of the same C type never writes past
        // the new buffer; a larger buffer keeps the capacity the converter was made for.
        TEST_F(SqlToCConverterFamiliesTest, ARebindToASmallerBufferIsNeverWrittenPast)
        {
            struct Rebind
            {
                const char* m_name;
                std::int32_t m_sql;
                std::int32_t m_c;
                std::string m_text;
                Bytes m_written; // at 4 bytes
                std::string m_key;
            };
            // Each row takes a value that fits 32 bytes but not 4. Copies and hex text may be cut,
            // and keep their terminator within the four bytes where they have one; the digits of
            // an integer or an interval may not be, so those two rows expect a refusal instead.
            const Rebind cases[] = {
                {"same encoding", ZIV_SQL_VARCHAR, ZIV_C_CHAR, "0123456789", Text("012"), "StrRightTrunc"},
                {"binary", ZIV_SQL_VARBINARY, ZIV_C_BINARY, "0123456789", Bytes{'0', '1', '2', '3'}, "StrRightTrunc"},
                {"integer text", ZIV_SQL_SINTEGER, ZIV_C_CHAR, "-123456", Bytes{}, "NumericValOutOfRange"},
                {"binary as hex", ZIV_SQL_BINARY, ZIV_C_CHAR, "\x01\x02\x03", Text("01"), "StrRightTrunc"},
                {"interval text", ZIV_SQL_INTERVAL_DAY, ZIV_C_CHAR, "123456", Bytes{}, "NumericValOutOfRange"},
            };
            for (const Rebind& test : cases)
            {
                SCOPED_TRACE(test.m_name);
                // The objects are made here and not by Convert, because one converter has to live
                // through three conversions while the target changes beneath it.
                AutoPtr<SqlTypeMetadata> sourceMeta = SqlToCTest::MakeSourceMetadata(m_metadataFactory, test.m_sql);
                AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(sourceMeta.Get());
                SqlToCTest::StoreText(*source, test.m_sql, test.m_text);
                std::array<unsigned char, 64> buffer{};
                buffer.fill(FILL);
                SqlCData target(&m_cFactory, SqlToCTest::OdbcCType(test.m_c));
                // Gives source and target the same encoding, so the text row is a plain copy and
                // its cut can be counted in bytes.
                target.GetMetadata()->SetEncoding(sourceMeta->GetEncoding());
                target.GetMetadata()->SetOctetLength(32);
                target.SetBuffer(buffer.data());
                AutoPtr<ISqlToCConverter> converter =
                    m_converters.CreateNewSqlToCConverter(source.Get(), &target, &m_warnings);
                // The first conversion must succeed completely at 32 bytes. It shows that the
                // diagnostics below come from the smaller buffer and not from the value.
                EXPECT_TRUE(converter->Convert(*source, target).IsNull());

                // Wipes what the first conversion wrote; its leftover bytes would otherwise look
                // like a write past the smaller buffer.
                buffer.fill(FILL);
                // Only the declared length shrinks. The array behind it keeps its 64 bytes, so an
                // overrun stays within valid memory and can be seen.
                target.GetMetadata()->SetOctetLength(4);
                AutoPtr<ConversionResult> result = converter->Convert(*source, target);
                // Must be an ASSERT, since the next line reads the result; without one the test
                // ends here.
                ASSERT_FALSE(result.IsNull());
                EXPECT_EQ(test.m_key, result->GetMessageKey().GetAsUTF8());
                // For the two rows with no expected bytes this compares an empty range and is true
                // whatever the buffer holds. They rest on the message key and on the byte check
                // below.
                EXPECT_TRUE(std::equal(test.m_written.begin(), test.m_written.end(), buffer.begin()));
                // Index 4 is the first byte outside the declared buffer. The binary row fills all
                // four bytes before it, so it comes closest to the edge.
                EXPECT_EQ(FILL, buffer[4]) << "written past the rebound buffer";

                // Back to a larger buffer: the whole value again.
                buffer.fill(FILL);
                // Larger than the 32 bytes the converter was made for, and no larger than the
                // array. The absence of a result shows that the capacity of 4 did not stick to the
                // converter; the bytes themselves are not compared.
                target.GetMetadata()->SetOctetLength(64);
                EXPECT_TRUE(converter->Convert(*source, target).IsNull());
            }
        }

        // A negative length turned into an unsigned size would look like an enormous buffer, so a
        // conversion has to treat it as no room before it computes with it.
        TEST_F(SqlToCConverterFamiliesTest, ANegativeBufferLengthOffersNoRoom)
        {
            // The array behind the target is real, so a mistaken write shows up in its first byte.
            // Both copies still report the full length of 3 with a right truncation, whereas the
            // integer text is out of range and reports a length of 0.
            Check({
                {"narrow copy",
                 ZIV_SQL_CHAR,
                 ZIV_C_CHAR,
                 -5,
                 "abc",
                 W::Untouched,
                 {},
                 3,
                 "StrRightTrunc",
                 -1,
                 ENC_UTF8,
                 ENC_UTF8},
                {"binary copy", ZIV_SQL_VARBINARY, ZIV_C_BINARY, -5, "abc", W::Untouched, {}, 3, "StrRightTrunc"},
                {"integer text", ZIV_SQL_SINTEGER, ZIV_C_CHAR, -5, "42", W::Untouched, {}, 0, "NumericValOutOfRange"},
            });
        }
    }
}
