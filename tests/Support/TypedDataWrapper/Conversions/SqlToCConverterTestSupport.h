// Helpers of the SQL-to-C converter tests: standard metadata for a ZIV SQL or C code, source values
// written from text into the holder of any SQL type, and what one conversion produced.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTERTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTERTESTSUPPORT_H

#include "Support/AutoPtr.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include "Support/TypedDataWrapper/TypedTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Support::SqlToCTest
{
    // The factories a conversion through the converter factory needs: narrow text in UTF-8, wide
    // text in UTF-16LE, the platform started once per suite.
    class ConverterFixture : public ::testing::Test
    {
    protected:
        // Members are constructed in the order they are declared, not in the order written here.
        // Each utilities object must therefore stay declared above the factory that takes its
        // address, or the factory would receive an object not yet constructed.
        ConverterFixture() : m_metadataFactory(&m_utilities, ENC_UTF8, ENC_UTF16_LE), m_cFactory(&m_cUtilities) {}

        // GoogleTest runs this before it constructs the first fixture of the suite, so the
        // platform is already up when the factories are built.
        static void SetUpTestSuite() { Platform::InitializePlatform(false, Platform::ODBC); }
        // Runs after the last fixture of the suite is destroyed, so no factory or converter held
        // by a fixture outlives the platform.
        static void TearDownTestSuite() { Platform::UninitializePlatform(); }

        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_metadataFactory;
        SqlDataFactory m_dataFactory;
        SqlCDataTypeUtilities m_cUtilities;
        SqlCTypeMetadataFactory m_cFactory;
        SqlConverterFactory m_converters;
        Support::Test::RecordingListener m_warnings;
    };

    // The ODBC SQL type and signedness of a ZIV SQL code 39..78.
    inline std::pair<std::int16_t, bool> OdbcSqlType(std::int32_t in_zivType)
    {
        // The position is the ZIV code minus ZIV_SQL_CHAR, so the order must follow the ZIV codes
        // exactly: 39 gives entry 0, SQL_CHAR, and 78 gives entry 39, SQL_GUID. A code put in or
        // left out would shift every type after it.
        static constexpr std::array<std::int16_t, 40> TYPES = {SQL_CHAR,
                                                               SQL_VARCHAR,
                                                               SQL_LONGVARCHAR,
                                                               SQL_WCHAR,
                                                               SQL_WVARCHAR,
                                                               SQL_WLONGVARCHAR,
                                                               SQL_BIT,
                                                               SQL_BINARY,
                                                               SQL_VARBINARY,
                                                               SQL_LONGVARBINARY,
                                                               SQL_NUMERIC,
                                                               SQL_DECIMAL,
                                                               SQL_TINYINT,
                                                               SQL_TINYINT,
                                                               SQL_SMALLINT,
                                                               SQL_SMALLINT,
                                                               SQL_INTEGER,
                                                               SQL_INTEGER,
                                                               SQL_BIGINT,
                                                               SQL_BIGINT,
                                                               SQL_REAL,
                                                               SQL_FLOAT,
                                                               SQL_DOUBLE,
                                                               SQL_TYPE_DATE,
                                                               SQL_TYPE_TIME,
                                                               SQL_TYPE_TIMESTAMP,
                                                               SQL_INTERVAL_DAY,
                                                               SQL_INTERVAL_DAY_TO_HOUR,
                                                               SQL_INTERVAL_DAY_TO_MINUTE,
                                                               SQL_INTERVAL_DAY_TO_SECOND,
                                                               SQL_INTERVAL_HOUR,
                                                               SQL_INTERVAL_HOUR_TO_MINUTE,
                                                               SQL_INTERVAL_HOUR_TO_SECOND,
                                                               SQL_INTERVAL_MINUTE,
                                                               SQL_INTERVAL_MINUTE_TO_SECOND,
                                                               SQL_INTERVAL_MONTH,
                                                               SQL_INTERVAL_SECOND,
                                                               SQL_INTERVAL_YEAR,
                                                               SQL_INTERVAL_YEAR_TO_MONTH,
                                                               SQL_GUID};
        // ODBC has one SQL code for both signs of an integer, which is why SQL_TINYINT to
        // SQL_BIGINT each stand twice in the table. This flag is what keeps the two apart; it is
        // false for everything that is not an integer.
        const bool isUnsigned = (ZIV_SQL_UTINYINT == in_zivType) || (ZIV_SQL_USMALLINT == in_zivType) ||
                                (ZIV_SQL_UINTEGER == in_zivType) || (ZIV_SQL_UBIGINT == in_zivType);
        // There is no range check. A code below ZIV_SQL_CHAR gives a negative difference, which
        // the cast turns into a huge index, so callers must keep to SQL source codes.
        return {TYPES[static_cast<std::size_t>(in_zivType - ZIV_SQL_CHAR)], isUnsigned};
    }

    // The ODBC C type of a ZIV C code 0..34; TINYINT, SHORT and LONG give their signed twins, whose
    // metadata the caller then marks with the plain code.
    inline std::int16_t OdbcCType(std::int32_t in_zivType)
    {
        // The position is the ZIV C code itself. SQL_C_STINYINT stands at 5 and 7, SQL_C_SSHORT at
        // 10 and 12, SQL_C_SLONG at 13 and 15, so the ODBC code alone cannot lead back to the ZIV
        // code.
        static constexpr std::array<std::int16_t, 35> TYPES = {SQL_C_CHAR,
                                                               SQL_C_BIT,
                                                               SQL_C_WCHAR,
                                                               SQL_C_BINARY,
                                                               SQL_C_NUMERIC,
                                                               SQL_C_STINYINT,
                                                               SQL_C_UTINYINT,
                                                               SQL_C_STINYINT,
                                                               SQL_C_SBIGINT,
                                                               SQL_C_UBIGINT,
                                                               SQL_C_SSHORT,
                                                               SQL_C_USHORT,
                                                               SQL_C_SSHORT,
                                                               SQL_C_SLONG,
                                                               SQL_C_ULONG,
                                                               SQL_C_SLONG,
                                                               SQL_C_FLOAT,
                                                               SQL_C_DOUBLE,
                                                               SQL_C_TYPE_DATE,
                                                               SQL_C_TYPE_TIME,
                                                               SQL_C_TYPE_TIMESTAMP,
                                                               SQL_C_INTERVAL_DAY,
                                                               SQL_C_INTERVAL_DAY_TO_HOUR,
                                                               SQL_C_INTERVAL_DAY_TO_MINUTE,
                                                               SQL_C_INTERVAL_DAY_TO_SECOND,
                                                               SQL_C_INTERVAL_HOUR,
                                                               SQL_C_INTERVAL_HOUR_TO_MINUTE,
                                                               SQL_C_INTERVAL_HOUR_TO_SECOND,
                                                               SQL_C_INTERVAL_MINUTE,
                                                               SQL_C_INTERVAL_MINUTE_TO_SECOND,
                                                               SQL_C_INTERVAL_MONTH,
                                                               SQL_C_INTERVAL_SECOND,
                                                               SQL_C_INTERVAL_YEAR,
                                                               SQL_C_INTERVAL_YEAR_TO_MONTH,
                                                               SQL_C_GUID};
        // The C codes start at 0, so unlike in OdbcSqlType nothing is subtracted. Codes above 34
        // lie outside the array and must not be passed.
        return TYPES[static_cast<std::size_t>(in_zivType)];
    }

    // The standard metadata of a ZIV SQL code, with room for 64 characters and wide intervals.
    inline AutoPtr<SqlTypeMetadata> MakeSourceMetadata(SqlTypeMetadataFactory& in_factory, std::int32_t in_zivType)
    {
        const std::pair<std::int16_t, bool> type = OdbcSqlType(in_zivType);
        AutoPtr<SqlTypeMetadata> metadata = in_factory.CreateNewSqlTypeMetadata(type.first, type.second);
        // The single upper bound is enough for the character types because they are the lowest SQL
        // source codes. The binary types need both bounds, since BIT lies between the two groups.
        if ((in_zivType <= ZIV_SQL_WLONGVARCHAR) ||
            ((ZIV_SQL_BINARY <= in_zivType) && (in_zivType <= ZIV_SQL_LONGVARBINARY)))
        {
            // Long enough for every shared sample; the longest text, the sentence about the fox,
            // has 43 characters.
            metadata->SetLengthOrIntervalPrecision(64);
        }
        else if ((ZIV_SQL_INTERVAL_DAY <= in_zivType) && (in_zivType <= ZIV_SQL_INTERVAL_YEAR_TO_MONTH))
        {
            // For intervals the same setter takes the digits of the leading field. ODBC's default
            // of 2 would be too small for samples such as "-100 23" or "123456"; 9 holds them all.
            metadata->SetLengthOrIntervalPrecision(9);
        }
        // The remaining types keep what the factory gave them. A test that depends on precision or
        // scale sets it on the returned metadata, as the time text test does.
        return metadata;
    }

    // The standard metadata of a ZIV C code with an application buffer of in_octetLength bytes.
    inline AutoPtr<SqlCTypeMetadata> MakeTargetMetadata(const SqlCTypeMetadataFactory& in_factory,
                                                        std::int32_t in_zivType, std::int64_t in_octetLength)
    {
        AutoPtr<SqlCTypeMetadata> metadata = in_factory.CreateNewSqlCTypeMetadata(OdbcCType(in_zivType));
        // Overrides the code that follows from the ODBC type. It matters for the plain TINYINT,
        // SHORT and LONG, which OdbcCType can only express as their signed twins; for the others
        // it repeats the same code.
        metadata->SetZIVType(in_zivType);
        // This is the capacity in bytes, not characters, so a wide target holds half as many
        // UTF-16 units as the number passed in.
        metadata->SetOctetLength(in_octetLength);
        return metadata;
    }

    // T selects the holder class and must match it exactly. Storing an int where the column keeps
    // a std::int16_t does not convert: the reference cast throws std::bad_cast. This is why
    // StoreText casts every parsed number to the column's own type.
    template <typename T>
    void Store(SqlData& io_data, const T& in_value)
    {
        dynamic_cast<SqlFixedLengthType<T>&>(io_data).GetValue() = in_value;
    }

    // Fills a variable-length holder. The length is given in bytes, also for wide text, and must
    // fit in 32 bits.
    inline void StoreBytes(SqlData& io_data, const void* in_bytes, std::size_t in_length)
    {
        // The length goes first, and the buffer is asked for only afterwards, so that the copy
        // goes to the buffer that belongs to the new length.
        io_data.SetLength(static_cast<std::uint32_t>(in_length));
        // An empty value still gets its length of 0 but no copy. The source pointer may then be
        // null, which memcpy does not allow even for zero bytes.
        if (0 != in_length)
        {
            std::memcpy(io_data.GetBuffer(), in_bytes, in_length);
        }
    }

    // UTF-8 text as UTF-16 (little-endian on this platform).
    inline std::u16string Utf16(const std::string& in_text)
    {
        // Decodes one code point per round. The input must be well-formed UTF-8: neither the
        // continuation bytes nor the length of the rest is checked, so a sequence cut short at the
        // end would be read past the text.
        std::u16string wide;
        for (std::size_t i = 0; i < in_text.size();)
        {
            const unsigned char lead = static_cast<unsigned char>(in_text[i]);
            // The lead byte alone tells the length of the sequence: 0x41 gives 1, 0xC3 gives 2,
            // 0xE2 gives 3 and 0xF0 gives 4.
            const std::size_t count = (lead < 0x80) ? 1 : (lead < 0xE0) ? 2 : (lead < 0xF0) ? 3 : 4;
            // Shifting 0x7F right by the count leaves just the payload bits of the lead byte:
            // 0x1F, 0x0F or 0x07. A single byte is taken whole, as its mask would drop a valid
            // bit.
            std::uint32_t point = (1 == count) ? lead : (lead & (0x7F >> count));
            for (std::size_t k = 1; k < count; ++k)
            {
                // Each further byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
                // and then to 0x20AC, the euro sign.
                point = (point << 6) | (static_cast<unsigned char>(in_text[i + k]) & 0x3F);
            }
            i += count;
            if (point >= 0x10000)
            {
                // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 here;
                // its upper ten bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give
                // 0xDE00.
                point -= 0x10000;
                wide.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
                wide.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
            }
            else
            {
                // The shared character samples are all ASCII, so they come through here, one unit
                // for each byte.
                wide.push_back(static_cast<char16_t>(point));
            }
        }
        return wide;
    }

    // Writes the value that in_text spells into a holder of in_zivType. Wide text is written as
    // UTF-16LE from the UTF-8 text; binary values take the text's bytes.
    inline void StoreText(SqlData& io_data, std::int32_t in_zivType, const std::string& in_text)
    {
        // Each case names the value class its column type keeps, as Store requires. A new SQL type
        // needs a case here, an entry in OdbcSqlType and samples in SampleTexts.
        switch (in_zivType)
        {
            case ZIV_SQL_WCHAR:
            case ZIV_SQL_WVARCHAR:
            case ZIV_SQL_WLONGVARCHAR:
            {
                const std::u16string wide = Utf16(in_text);
                // The length is doubled because StoreBytes counts bytes: "42" is two units and is
                // stored as four bytes.
                StoreBytes(io_data, wide.data(), wide.size() * 2);
                return;
            }
            case ZIV_SQL_CHAR:
            case ZIV_SQL_VARCHAR:
            case ZIV_SQL_LONGVARCHAR:
            case ZIV_SQL_BINARY:
            case ZIV_SQL_VARBINARY:
            case ZIV_SQL_LONGVARBINARY:
                // Takes the size from the string and not from a terminator, so binary values may
                // hold zero bytes.
                StoreBytes(io_data, in_text.data(), in_text.size());
                return;
            case ZIV_SQL_BIT:
            case ZIV_SQL_UTINYINT:
                // BIT and unsigned TINYINT share the 8-bit holder. The cast does not check the
                // range, so "300" would be stored as 44; the text has to fit the type. Text that
                // is not a number makes std::stoul throw.
                Store(io_data, static_cast<std::uint8_t>(std::stoul(in_text)));
                return;
            case ZIV_SQL_STINYINT:
                Store(io_data, static_cast<std::int8_t>(std::stol(in_text)));
                return;
            case ZIV_SQL_SSMALLINT:
                Store(io_data, static_cast<std::int16_t>(std::stol(in_text)));
                return;
            case ZIV_SQL_USMALLINT:
                Store(io_data, static_cast<std::uint16_t>(std::stoul(in_text)));
                return;
            case ZIV_SQL_SINTEGER:
                Store(io_data, static_cast<std::int32_t>(std::stol(in_text)));
                return;
            case ZIV_SQL_UINTEGER:
                Store(io_data, static_cast<std::uint32_t>(std::stoul(in_text)));
                return;
            case ZIV_SQL_SBIGINT:
                // The 64-bit types need the long long parsers, because long has only 32 bits on
                // some platforms and the extreme samples would then throw std::out_of_range.
                Store(io_data, static_cast<std::int64_t>(std::stoll(in_text)));
                return;
            case ZIV_SQL_UBIGINT:
                Store(io_data, static_cast<std::uint64_t>(std::stoull(in_text)));
                return;
            case ZIV_SQL_REAL:
                // Beyond the single range the value becomes an infinity or a denormal, as a column holds it.
                Store(io_data, std::strtof(in_text.c_str(), nullptr));
                return;
            case ZIV_SQL_FLOAT:
            case ZIV_SQL_DOUBLE:
                // SQL_FLOAT is a double-precision type in ODBC, so it shares the holder of DOUBLE
                // and not that of REAL. strtod also reads "nan" and "inf", which the samples use.
                Store(io_data, std::strtod(in_text.c_str(), nullptr));
                return;
            case ZIV_SQL_NUMERIC:
            case ZIV_SQL_DECIMAL:
                Store(io_data, ZIVExactNumericType(in_text, true));
                return;
            case ZIV_SQL_TYPE_DATE:
                Store(io_data, ZIVDate(in_text.c_str(), in_text.size(), false));
                return;
            case ZIV_SQL_TYPE_TIME:
                Store(io_data, ZIVTime(in_text.c_str(), in_text.size(), false));
                return;
            case ZIV_SQL_TYPE_TIMESTAMP:
                Store(io_data, ZIVTimestamp(in_text.c_str(), in_text.size(), false));
                return;
            case ZIV_SQL_GUID:
                Store(io_data, ZIVGuid(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_DAY:
            case ZIV_SQL_INTERVAL_HOUR:
            case ZIV_SQL_INTERVAL_MINUTE:
            case ZIV_SQL_INTERVAL_MONTH:
            case ZIV_SQL_INTERVAL_YEAR:
                // One value class serves all five single-field types and is built from the number
                // alone. "5" looks the same for days and for years; the unit is known only from
                // the column's type.
                Store(io_data, ZIVSingleFieldInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_SECOND:
                // Seconds are the one single-field interval with a class of its own, as the
                // samples carry a fraction, for example "5.250000".
                Store(io_data, ZIVSecondInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                Store(io_data, ZIVYearMonthInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                Store(io_data, ZIVDayHourInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                Store(io_data, ZIVDayMinuteInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                Store(io_data, ZIVDaySecondInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                Store(io_data, ZIVHourMinuteInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                Store(io_data, ZIVHourSecondInterval(in_text, true));
                return;
            case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                Store(io_data, ZIVMinuteSecondInterval(in_text, true));
                return;
            default:
                // Fails loudly for C codes and for SQL codes without a sample holder, so that a
                // test cannot go on with a value that was never written.
                throw std::invalid_argument("no value holder for this type");
        }
    }

    // A shared table of source texts per SQL type: main values, boundaries, text that does not
    // convert, and values too long for small targets.
    inline std::vector<std::string> SampleTexts(std::int32_t in_zivType)
    {
        // All six character types share one list, since the text is the same whatever the width.
        // It holds spellings for numeric, date, time, interval and GUID targets, and "abc" for
        // text that fits none of them. The first entry matters: the test over all cells uses only
        // that one.
        if ((in_zivType <= ZIV_SQL_WLONGVARCHAR))
        {
            return {"42",
                    "  -1.5  ",
                    "0.5",
                    "300",
                    "abc",
                    "",
                    "1e3",
                    "NaN",
                    "-inf",
                    "2024-01-02 10:11:12.123456",
                    "10:11:12",
                    "2020-01-02",
                    "3 04:05:06.5",
                    "-7",
                    "12345678-9abc-def0-1234-56789abcdef0",
                    "The quick brown fox jumps over the lazy dog"};
        }
        switch (in_zivType)
        {
            case ZIV_SQL_BIT:
                return {"0", "1"};
            case ZIV_SQL_BINARY:
            case ZIV_SQL_VARBINARY:
            case ZIV_SQL_LONGVARBINARY:
                // The first value is empty, so a test that takes only the front entry converts a
                // zero-length binary. The entries are built from C strings, so a zero byte inside
                // one would cut it short.
                return {"", "\x01\x02\xAB", "0123456789abcdefghijklmnopqrstuvwxyz"};
            case ZIV_SQL_NUMERIC:
            case ZIV_SQL_DECIMAL:
                // Most values sit on or just past an integer limit: 127 and 128 for signed 8 bits,
                // 255 and 256 for unsigned, 2147483648 and -2147483649 on either side of signed 32
                // bits. The values of 20 digits and more do not fit in 64 bits.
                return {"0",
                        "0.5",
                        "-0.5",
                        "1",
                        "-1.25",
                        "127",
                        "128",
                        "255",
                        "256",
                        "-129",
                        "32768",
                        "65536",
                        "2147483648",
                        "-2147483649",
                        "4294967296",
                        "123456789012345678901234567890.123456789",
                        "-99999999999999999999",
                        "100000000000000000000",
                        "1.5"};
            case ZIV_SQL_STINYINT:
                return {"0", "1", "-1", "127", "-128"};
            case ZIV_SQL_UTINYINT:
                return {"0", "1", "128", "255"};
            case ZIV_SQL_SSMALLINT:
                // The type's own extremes, with values around the 8-bit limits: 128 fits an
                // unsigned byte but not a signed one, and -129 fits neither.
                return {"0", "-1", "127", "128", "-129", "32767", "-32768"};
            case ZIV_SQL_USMALLINT:
                return {"0", "255", "256", "65535"};
            case ZIV_SQL_SINTEGER:
                return {"0", "-1", "32768", "-32769", "2147483647", "-2147483648", "99", "1000000000"};
            case ZIV_SQL_UINTEGER:
                return {"0", "65536", "4294967295", "99"};
            case ZIV_SQL_SBIGINT:
                // Both ends of the signed 64-bit range, a ten-digit number that still fits 32
                // bits, and an eleven-digit one that does not.
                return {"0", "-1", "9223372036854775807", "-9223372036854775808", "1000000000", "99999999999"};
            case ZIV_SQL_UBIGINT:
                return {"0", "18446744073709551615", "4294967296", "99"};
            case ZIV_SQL_REAL:
            case ZIV_SQL_FLOAT:
            case ZIV_SQL_DOUBLE:
                // REAL and the double types read this list differently. 3.5e38 and 1e300 are
                // finite doubles but become infinity as a float, and 1e-40 is an ordinary double
                // but a denormal float.
                return {"0",           "0.5",   "-1.5", "1",   "127.9", "3.5e38", "1e-40", "123456789.125",
                        "-2147483649", "1e300", "nan",  "inf", "-inf",  "1e20"};
            case ZIV_SQL_TYPE_DATE:
                return {"2024-01-02", "1999-12-31"};
            case ZIV_SQL_TYPE_TIME:
                return {"10:11:12", "00:00:00", "23:59:59"};
            case ZIV_SQL_TYPE_TIMESTAMP:
                // The three cover a full six-digit fraction, a midnight value whose time part is
                // zero, so that a date target loses nothing, and a short fraction on the last
                // second of a year.
                return {"2024-01-02 10:11:12.123456", "2024-01-02 00:00:00", "1999-12-31 23:59:59.5"};
            case ZIV_SQL_GUID:
                return {"12345678-9abc-def0-1234-56789abcdef0"};
            case ZIV_SQL_INTERVAL_DAY:
            case ZIV_SQL_INTERVAL_HOUR:
            case ZIV_SQL_INTERVAL_MINUTE:
            case ZIV_SQL_INTERVAL_MONTH:
            case ZIV_SQL_INTERVAL_YEAR:
                // "123456" has six leading digits and therefore depends on the leading precision
                // of 9 that MakeSourceMetadata sets.
                return {"5", "-12", "123456", "0", "100"};
            case ZIV_SQL_INTERVAL_SECOND:
                return {"5.250000", "-12", "123456.123456", "0"};
            case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                // In "-100-11" the first minus is the sign and the second the separator. The value
                // is minus 100 years and 11 months, with 11 the largest month field.
                return {"2-03", "-100-11"};
            case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                return {"2 03", "-100 23"};
            case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                return {"2 03:04", "-100 23:59"};
            case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                // The second value has every trailing field at its maximum, 23:59:59, below a
                // negative leading field of three digits.
                return {"2 03:04:05.500000", "-100 23:59:59.123456"};
            case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                return {"3:04", "-100:59"};
            case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                return {"3:04:05.500000", "-100:59:59.250000"};
            case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                return {"4:05.500000", "-1000:59.123000"};
            default:
                // Unlike StoreText this does not throw for an unknown type. Calling front() on the
                // empty list is undefined, so callers must ask only for SQL source types.
                return {};
        }
    }
}

#endif
