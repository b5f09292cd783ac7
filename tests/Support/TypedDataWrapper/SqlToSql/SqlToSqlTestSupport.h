// Test helpers of the SQL-to-SQL conversions: holders of any SQL type made from a short text of
// their value, a converter factory that makes the converters exactly as the driver's would, the
// value of a holder shown as text, and a table-of-cases runner.
//
// Value texts: numbers and bits as decimal text; text types as the text (wide ones are stored in
// the holder's encoding); binary types as hexadecimal digits; DATE "Y-M-D", TIME "h:m:s.f",
// TIMESTAMP "Y-M-D h:m:s.f" (f in nanoseconds); intervals as their fields separated by "," from
// the leading one, the fraction last for the seconds types, with a leading "-" for a negative
// value ("-1,2" is DAY TO HOUR -1 day 2 hours); GUID as its 36-character text.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLTESTSUPPORT_H

#include "Support/IConversionFlagsSource.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/TypedTestSupport.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::Support::Test
{
    // The ODBC type and signedness of each ZIV SQL code 39..78.
    struct OdbcTypeOf
    {
        // Passed with the flag below to the metadata factory. Signed and unsigned integers share
        // one ODBC code, so the number alone would not tell ZIV 55 from 56: both are ODBC 4.
        std::int16_t m_odbcType;
        // True only in the four rows of unsigned integers. It is the argument for the factory, not
        // what the metadata reports: a CHAR is asked for with false here.
        bool m_isUnsigned;
    };

    // The code must lie in 39..78, because it is turned into an index without a check.
    // Fixture::Meta compares the type it gets back with the one it asked for, so a row out of
    // place shows up as a test failure.
    inline OdbcTypeOf GetOdbcTypeOf(std::int32_t in_zivType)
    {
        // The position in the table is the ZIV code minus 39, so rows may not be reordered or left
        // out. For example 56 gives index 17, which is {4, true}, the unsigned INTEGER.
        static const OdbcTypeOf TYPES[] = {
            {1, false},   {12, false},  {-1, false},  {-8, false},  {-9, false},  {-10, false}, {-7, false},
            {-2, false},  {-3, false},  {-4, false},  {2, false},   {3, false},   {-6, false},  {-6, true},
            {5, false},   {5, true},    {4, false},   {4, true},    {-5, false},  {-5, true},   {7, false},
            {6, false},   {8, false},   {91, false},  {92, false},  {93, false},  {103, false}, {108, false},
            {109, false}, {110, false}, {104, false}, {111, false}, {112, false}, {105, false}, {113, false},
            {102, false}, {106, false}, {101, false}, {107, false}, {-11, false}};
        return TYPES[in_zivType - ZIV_SQL_CHAR];
    }

    // Answers each flag query from its own field and counts the questions.
    class FlagsSource : public IConversionFlagsSource
    {
    public:
        // The five overrides differ only in the field they hand to Ask, so every query is counted,
        // whichever flag it is about.
        bool KeepNumStringLeadingZero() override { return Ask(m_keepLeadingZero); }
        bool TruncateNumStringZero() override { return Ask(m_truncateZero); }
        bool PadLeadingIntervalField() override { return Ask(m_padInterval); }
        bool KeepTimestampStringFractionZero() override { return Ask(m_keepTimestampZero); }
        bool KeepTimeStringFractionZero() override { return Ask(m_keepTimeZero); }

        // All flags start as false. A test sets the fields it needs on the fixture's m_flags
        // before it converts.
        bool m_keepLeadingZero = false;
        bool m_truncateZero = false;
        bool m_padInterval = false;
        bool m_keepTimestampZero = false;
        bool m_keepTimeZero = false;
        // Grows by one per query and is not reset here, so a test that wants the questions of one
        // step has to compare with the count before it.
        int m_questions = 0;

    private:
        // Counts first and then returns the field's value unchanged, which keeps the count
        // independent of the answer.
        bool Ask(bool in_answer)
        {
            ++m_questions;
            return in_answer;
        }
    };

    // A holder of a driver's own that keeps the length it was made with (SetLength is the base's,
    // which ignores the request): a target that cannot grow.
    class FixedHolder : public SqlData
    {
    public:
        // The metadata goes to the base as a bare pointer; the length is a number of bytes and is
        // not compared with the size of m_bytes, so a caller should stay within 64.
        FixedHolder(SqlTypeMetadata* in_metadata, std::uint32_t in_length) : SqlData(in_metadata)
        {
            // Written straight to the base's member, since a request through SetLength would be
            // ignored and the holder would not get its length.
            m_length = in_length;
        }
        // The storage is part of the object, so the address stays the same for the holder's whole
        // life.
        void* GetBuffer() override { return m_bytes; }
        // Starts as zeros, so a test can tell bytes that a conversion wrote from bytes it left
        // alone, as long as the written ones are not zero.
        unsigned char m_bytes[64] = {};
    };

    // Target attributes a case may set; -1 leaves the type's default.
    struct TargetSetup
    {
        // Meta applies a field only when it is 0 or more, so 0 is a real setting (no fractional
        // digits, for instance) and differs from the -1 that leaves the default.
        std::int32_t m_precision = -1;
        std::int32_t m_scale = -1;
        // Ends up in SetLengthOrIntervalPrecision, so for text and binary targets the same field
        // sets the column length.
        std::int64_t m_leadingPrecision = -1;
    };

    // For rows of a case table that need no attribute of their own: the target field comes before
    // the expected value there and so cannot just be left out.
    inline constexpr TargetSetup DEFAULTS{};

    // Exact(10, 2) asks for ten digits with two of them after the point. The leading precision
    // stays at -1.
    inline TargetSetup Exact(std::int32_t in_precision, std::int32_t in_scale)
    {
        return TargetSetup{in_precision, in_scale, -1};
    }

    // An interval's leading precision and, for the seconds types, its fractional precision.
    inline TargetSetup Leading(std::int64_t in_leadingPrecision, std::int32_t in_precision = -1)
    {
        // The values follow the order of the struct's members: precision, scale, leading
        // precision. Leading(3) leaves the fractional precision at its default, while Leading(3,
        // 0) asks for no fractional digits.
        return TargetSetup{in_precision, -1, in_leadingPrecision};
    }

    // Leaves the scale at the type's default, which suits date-times, where the precision is the
    // number of fractional digits.
    inline TargetSetup Precision(std::int32_t in_precision)
    {
        return TargetSetup{in_precision, -1, -1};
    }

    // One conversion of a table: the source (type, value text and, for intervals, date-times and
    // exact numbers, its precision), the target (type and attributes), the value expected in the
    // target ("" when it is not looked at) and the result expected ("" for none, else
    // "Key/info").
    struct SqlToSqlCase
    {
        // Both type fields hold ZIV codes (39..78), not ODBC numbers, because Meta looks them up
        // in the table of GetOdbcTypeOf.
        std::int32_t m_sourceType;
        std::string m_source;
        std::int32_t m_targetType;
        TargetSetup m_target;
        // Compared with the output of Show, so it must be written exactly as Show prints: binary
        // digits in upper case, date fields without padding, and the fraction of a time present
        // even when it is 0.
        std::string m_expected;
        std::string m_result;
        // Stands last and has a default, so rows whose source needs no precision can end after the
        // result.
        std::int32_t m_sourcePrecision = -1;
    };

    // Builds the whole conversion setup for a test and owns everything made with it. Meta, Holder,
    // Source, Target and Null create metadata and holders that stay in two vectors until the
    // fixture is destroyed, so tests can work with plain pointers and references. Convert runs one
    // conversion, Describe and Show turn its outcome into text, and Run does all of this for a
    // table.
    class SqlToSqlFixture : public ::testing::Test
    {
    protected:
        SqlToSqlFixture()
            : m_metadataFactory(&m_utilities, ENC_UTF8, ENC_UTF16_LE), m_info(&m_cUtilities, &m_utilities, &m_factory)
        {
            // Done in the body, when all members exist. The factory is given addresses of members,
            // so it depends on the fixture staying where it is.
            m_factory.SetConversionFlagsSource(&m_flags);
            m_factory.SetTypeConversionInfo(&m_info);
        }

        // Wide text is narrowed and widened by the platform's string converter.
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        // GoogleTest calls this before it destroys the fixture, so the holders and metadata in the
        // vectors are released after the platform has been shut down.
        void TearDown() override { Platform::UninitializePlatform(); }

        // Starts from the factory's defaults for the type and then overrides the attributes that
        // the setup names. The result belongs to m_metadata and must not be deleted by the caller.
        SqlTypeMetadata* Meta(std::int32_t in_zivType, const TargetSetup& in_setup = TargetSetup())
        {
            const OdbcTypeOf odbc = GetOdbcTypeOf(in_zivType);
            m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(odbc.m_odbcType, odbc.m_isUnsigned));
            SqlTypeMetadata* metadata = m_metadata.back().Get();
            // Ties the table in GetOdbcTypeOf to the factory's own mapping. The check does not
            // stop the test, so a wrong row is reported here and may cause further failures below.
            EXPECT_EQ(in_zivType, metadata->GetZIVType());
            if (in_setup.m_precision >= 0)
            {
                // Goes through the public setter, so its limits apply: a precision of 10 for a
                // TIMESTAMP throws instead of giving a holder.
                metadata->SetPrecision(static_cast<std::int16_t>(in_setup.m_precision));
            }
            if (in_setup.m_scale >= 0)
            {
                metadata->SetScale(static_cast<std::int16_t>(in_setup.m_scale));
            }
            if (in_setup.m_leadingPrecision >= 0)
            {
                // For intervals this is the number of digits of the leading field, where the
                // setter refuses more than 9; for a VARCHAR it is the length, where 10 is
                // accepted.
                metadata->SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(in_setup.m_leadingPrecision));
            }
            return metadata;
        }

        // The data object is made from the metadata it is given, so that metadata must outlive it.
        // Metadata from Meta does, because m_metadata is destroyed after m_values.
        SqlData& Holder(SqlTypeMetadata* in_metadata)
        {
            m_values.push_back(m_dataFactory.CreateNewSqlData(in_metadata));
            return *m_values.back();
        }

        SqlData& Target(std::int32_t in_zivType, const TargetSetup& in_setup = TargetSetup())
        {
            // Meta finishes all attributes before Holder runs, so the holder is created from the
            // final precision, scale and length and not from the defaults.
            return Holder(Meta(in_zivType, in_setup));
        }

        // Only the precision can be chosen for a source. A test that needs another attribute, such
        // as a scale, can build the metadata with Meta, pass it to Holder and then call Set.
        SqlData& Source(std::int32_t in_zivType, const std::string& in_value, std::int32_t in_precision = -1)
        {
            TargetSetup setup;
            setup.m_precision = in_precision;
            SqlData& data = Holder(Meta(in_zivType, setup));
            Set(data, in_value);
            return data;
        }

        // Stores no value, it only marks the holder as null. Run cannot express such a source,
        // since each of its rows goes through Set, which clears the null mark.
        SqlData& Null(std::int32_t in_zivType)
        {
            SqlData& data = Target(in_zivType);
            data.SetNull(true);
            return data;
        }

        // Makes a new converter on each call and gives it the fixture's one listener, so
        // m_listener gathers what is posted by all conversions of a test.
        AutoPtr<ISqlToSqlConverter> Converter(SqlData& in_source, SqlData& io_target)
        {
            return m_factory.CreateNewSqlToSqlConverter(&in_source, &io_target, &m_listener);
        }

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target)
        {
            // The converter is a temporary that is destroyed at the end of this statement. Only
            // the result, which the returned AutoPtr owns, is left for the caller.
            return Converter(in_source, io_target)->Convert(in_source, io_target);
        }

        // "Key/info" of a result, "" for none.
        static std::string Describe(const ConversionResult* in_result)
        {
            // No result object means that the conversion had nothing to report, which a case row
            // writes as an empty string.
            if (nullptr == in_result)
            {
                return "";
            }
            std::string text = in_result->GetMessageKey().GetAsUTF8();
            // The state decides which info number is meaningful. Overflows of numbers and of
            // interval fields both use the overflow info, fractional truncation has its own, and
            // any other state gives the key alone without a slash.
            switch (in_result->GetConversionState())
            {
                case CONV_NUMERIC_OUT_OF_RANGE:
                case CONV_INTERVAL_FIELD_OVERFLOW:
                    text += "/" + std::to_string(in_result->GetOverflowInfo());
                    break;
                case CONV_FRACTIONAL_TRUNCATION:
                    text += "/" + std::to_string(in_result->GetFractionalTruncationInfo());
                    break;
                default:
                    break;
            }
            return text;
        }

        // The bytes of a text holder as ASCII (wide code units narrowed; a unit that is no ASCII
        // character shows as '?').
        static std::string TextOf(SqlData& in_data)
        {
            // The length is in bytes, and the text is cut by it rather than at a terminator, so
            // embedded zero bytes stay visible in the result.
            const auto* bytes = static_cast<const std::uint8_t*>(in_data.GetBuffer());
            const std::uint32_t length = in_data.GetLength();
            const std::int32_t type = in_data.GetMetadata()->GetZIVType();
            if ((type < ZIV_SQL_WCHAR) || (type > ZIV_SQL_WLONGVARCHAR))
            {
                return std::string(reinterpret_cast<const char*>(bytes), length);
            }
            const std::uint32_t unit = UnitOf(in_data.GetMetadata()->GetEncoding());
            const bool bigEndian = (ENC_UTF16_BE == in_data.GetMetadata()->GetEncoding()) ||
                                   (ENC_UTF32_BE == in_data.GetMetadata()->GetEncoding());
            std::string text;
            // The condition asks for a whole unit, so odd bytes at the end are dropped: 5 bytes of
            // UTF-16 give two characters.
            for (std::uint32_t at = 0; at + unit <= length; at += unit)
            {
                std::uint32_t code = 0;
                for (std::uint32_t b = 0; b < unit; ++b)
                {
                    // Puts the bytes together by the encoding's order, independent of the
                    // machine's. 'A' in UTF-16 is 41 00 in little-endian order, with shifts 0 and
                    // 8, and 00 41 in big-endian order, with shifts 8 and 0; both give 65.
                    const std::uint32_t shift = bigEndian ? 8 * (unit - 1 - b) : 8 * b;
                    code |= std::uint32_t{bytes[at + b]} << shift;
                }
                text += (code < 128) ? static_cast<char>(code) : '?';
            }
            return text;
        }

        // Bytes per code unit. An encoding that is not one of the four wide ones counts as 1,
        // which covers UTF-8.
        static std::uint32_t UnitOf(EncodingType in_encoding)
        {
            return (ENC_UTF16_LE == in_encoding || ENC_UTF16_BE == in_encoding)   ? 2
                   : (ENC_UTF32_LE == in_encoding || ENC_UTF32_BE == in_encoding) ? 4
                                                                                  : 1;
        }

        // Stores a value text (see the file comment) in a holder of any type.
        static void Set(SqlData& io_data, const std::string& in_value)
        {
            const std::int32_t type = io_data.GetMetadata()->GetZIVType();
            void* buffer = io_data.GetBuffer();
            // A holder that was null before must not stay so, or the value stored below would not
            // count.
            io_data.SetNull(false);
            // Relies on the six text types having the lowest codes, 39 to 44. The switch below
            // therefore needs no text cases.
            if (type <= ZIV_SQL_WLONGVARCHAR)
            {
                // Lengths are in bytes: "abc" takes 3 in a VARCHAR and 6 in a WVARCHAR with the
                // fixture's UTF-16.
                const std::uint32_t unit = (type >= ZIV_SQL_WCHAR) ? UnitOf(io_data.GetMetadata()->GetEncoding()) : 1;
                io_data.SetLength(static_cast<std::uint32_t>(unit * in_value.size()));
                // Fetched again because setting the length may replace the storage. The pointer
                // taken at the top is used only by types whose size does not change.
                auto* bytes = static_cast<std::uint8_t*>(io_data.GetBuffer());
                // Clears the upper bytes of the wide units, as the loop below writes just one byte
                // per unit: 'A' becomes 41 00 in the fixture's UTF-16 little-endian.
                std::memset(bytes, 0, unit * in_value.size());
                for (std::size_t i = 0; i < in_value.size(); ++i)
                {
                    bytes[i * unit] = static_cast<std::uint8_t>(in_value[i]);
                }
                return;
            }
            switch (type)
            {
                case ZIV_SQL_BINARY:
                case ZIV_SQL_VARBINARY:
                case ZIV_SQL_LONGVARBINARY:
                {
                    // Two digits make one byte, so "0AFF" gives a length of 2 and the bytes 0A and
                    // FF. A single digit left at the end is ignored by both the length and the
                    // loop.
                    io_data.SetLength(static_cast<std::uint32_t>(in_value.size() / 2));
                    auto* bytes = static_cast<std::uint8_t*>(io_data.GetBuffer());
                    for (std::size_t i = 0; i + 1 < in_value.size(); i += 2)
                    {
                        bytes[i / 2] = static_cast<std::uint8_t>(std::stoul(in_value.substr(i, 2), nullptr, 16));
                    }
                    return;
                }
                // The text is parsed as a wider number and then cut to one byte with no range
                // check, so "2" is stored as it is even in a BIT, which lets a test use a value
                // other than 0 and 1.
                case ZIV_SQL_BIT:
                case ZIV_SQL_UTINYINT:
                    Store(buffer, static_cast<std::uint8_t>(std::stoul(in_value)));
                    return;
                // The cast chooses the overload of Store and so the number of bytes written. Text
                // that does not start with a number makes the std::sto functions throw, which
                // fails the test.
                case ZIV_SQL_STINYINT:
                    Store(buffer, static_cast<std::int8_t>(std::stol(in_value)));
                    return;
                case ZIV_SQL_SSMALLINT:
                    Store(buffer, static_cast<std::int16_t>(std::stol(in_value)));
                    return;
                case ZIV_SQL_USMALLINT:
                    Store(buffer, static_cast<std::uint16_t>(std::stoul(in_value)));
                    return;
                case ZIV_SQL_SINTEGER:
                    Store(buffer, static_cast<std::int32_t>(std::stol(in_value)));
                    return;
                case ZIV_SQL_UINTEGER:
                    Store(buffer, static_cast<std::uint32_t>(std::stoul(in_value)));
                    return;
                case ZIV_SQL_SBIGINT:
                    Store(buffer, static_cast<std::int64_t>(std::stoll(in_value)));
                    return;
                case ZIV_SQL_UBIGINT:
                    Store(buffer, static_cast<std::uint64_t>(std::stoull(in_value)));
                    return;
                case ZIV_SQL_REAL:
                    // Parsed directly as a float, which avoids rounding twice by way of a double.
                    // Unlike the std::sto functions, strtof and strtod do not throw and give 0 for
                    // text that is no number.
                    Store(buffer, std::strtof(in_value.c_str(), nullptr));
                    return;
                case ZIV_SQL_FLOAT:
                case ZIV_SQL_DOUBLE:
                    Store(buffer, std::strtod(in_value.c_str(), nullptr));
                    return;
                // Assigned to the object in the buffer rather than copied in as bytes, so the
                // holder must already contain a constructed ZIVExactNumericType.
                case ZIV_SQL_NUMERIC:
                case ZIV_SQL_DECIMAL:
                    *static_cast<ZIVExactNumericType*>(buffer) = ZIVExactNumericType(in_value, true);
                    return;
                case ZIV_SQL_TYPE_DATE:
                {
                    int year = 0;
                    unsigned month = 0;
                    unsigned day = 0;
                    // Fields that the text lacks keep their 0, and nothing checks the calendar, so
                    // a test can store an impossible date such as "2023-2-30". A leading minus is
                    // read as part of the year.
                    std::sscanf(in_value.c_str(), "%d-%u-%u", &year, &month, &day);
                    ZIVDate& date = *static_cast<ZIVDate*>(buffer);
                    date.Year = static_cast<std::int16_t>(year);
                    date.Month = static_cast<std::uint16_t>(month);
                    date.Day = static_cast<std::uint16_t>(day);
                    return;
                }
                case ZIV_SQL_TYPE_TIME:
                {
                    unsigned hour = 0;
                    unsigned minute = 0;
                    unsigned second = 0;
                    unsigned fraction = 0;
                    // The digits after the point are a plain count of nanoseconds, not a decimal
                    // fraction: "1:2:3.5" means 5 ns, and half a second is written
                    // "1:2:3.500000000".
                    std::sscanf(in_value.c_str(), "%u:%u:%u.%u", &hour, &minute, &second, &fraction);
                    ZIVTime& time = *static_cast<ZIVTime*>(buffer);
                    time.Hour = static_cast<std::uint16_t>(hour);
                    time.Minute = static_cast<std::uint16_t>(minute);
                    time.Second = static_cast<std::uint16_t>(second);
                    time.Fraction = fraction;
                    return;
                }
                case ZIV_SQL_TYPE_TIMESTAMP:
                {
                    int year = 0;
                    unsigned month = 0;
                    unsigned day = 0;
                    unsigned hour = 0;
                    unsigned minute = 0;
                    unsigned second = 0;
                    unsigned fraction = 0;
                    // A text with only the date part leaves the four time fields at 0, which is
                    // midnight.
                    std::sscanf(in_value.c_str(), "%d-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute, &second,
                                &fraction);
                    ZIVTimestamp& timestamp = *static_cast<ZIVTimestamp*>(buffer);
                    timestamp.Year = static_cast<std::int16_t>(year);
                    timestamp.Month = static_cast<std::uint16_t>(month);
                    timestamp.Day = static_cast<std::uint16_t>(day);
                    timestamp.Hour = static_cast<std::uint16_t>(hour);
                    timestamp.Minute = static_cast<std::uint16_t>(minute);
                    timestamp.Second = static_cast<std::uint16_t>(second);
                    timestamp.Fraction = fraction;
                    return;
                }
                case ZIV_SQL_GUID:
                    static_cast<ZIVGuid*>(buffer)->Set(in_value, true);
                    return;
                default:
                    // The interval types are the only codes of the 39..78 range without a case
                    // above, so they all arrive here.
                    SetInterval(io_data, in_value);
                    return;
            }
        }

        // A holder's value as text, in the form Set reads.
        static std::string Show(SqlData& in_data)
        {
            // The reverse of Set, with one form per value. Case tables compare strings, so any
            // change of format here changes what their expected texts must look like.
            const std::int32_t type = in_data.GetMetadata()->GetZIVType();
            const void* buffer = in_data.GetBuffer();
            // Large enough for the longest text printed into it: a timestamp with the widest value
            // in every field takes 47 characters.
            char text[64] = {};
            if (type <= ZIV_SQL_WLONGVARCHAR)
            {
                return TextOf(in_data);
            }
            switch (type)
            {
                case ZIV_SQL_BINARY:
                case ZIV_SQL_VARBINARY:
                case ZIV_SQL_LONGVARBINARY:
                {
                    std::string hex;
                    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
                    for (std::uint32_t i = 0; i < in_data.GetLength(); ++i)
                    {
                        // Always two upper-case digits, so the byte 10 shows as "0A" and an
                        // expected "0a" would not match.
                        std::snprintf(text, sizeof(text), "%02X", bytes[i]);
                        hex += text;
                    }
                    return hex;
                }
                case ZIV_SQL_BIT:
                case ZIV_SQL_UTINYINT:
                    // to_string has no overload for the small integer types, so the byte is
                    // promoted and printed as a number, not as a character.
                    return std::to_string(Load<std::uint8_t>(buffer));
                case ZIV_SQL_STINYINT:
                    return std::to_string(Load<std::int8_t>(buffer));
                case ZIV_SQL_SSMALLINT:
                    return std::to_string(Load<std::int16_t>(buffer));
                case ZIV_SQL_USMALLINT:
                    return std::to_string(Load<std::uint16_t>(buffer));
                case ZIV_SQL_SINTEGER:
                    return std::to_string(Load<std::int32_t>(buffer));
                case ZIV_SQL_UINTEGER:
                    return std::to_string(Load<std::uint32_t>(buffer));
                case ZIV_SQL_SBIGINT:
                    return std::to_string(Load<std::int64_t>(buffer));
                case ZIV_SQL_UBIGINT:
                    return std::to_string(Load<std::uint64_t>(buffer));
                case ZIV_SQL_REAL:
                    // Nine significant digits are enough to tell any two floats apart. The price
                    // is that 0.1 shows as "0.100000001", while 0.5, which is exact, stays "0.5".
                    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(Load<float>(buffer)));
                    return text;
                case ZIV_SQL_FLOAT:
                case ZIV_SQL_DOUBLE:
                    // Seventeen digits do the same for a double: 0.1 shows as
                    // "0.10000000000000001".
                    std::snprintf(text, sizeof(text), "%.17g", Load<double>(buffer));
                    return text;
                case ZIV_SQL_NUMERIC:
                case ZIV_SQL_DECIMAL:
                    return static_cast<const ZIVExactNumericType*>(buffer)->ToString();
                case ZIV_SQL_TYPE_DATE:
                {
                    const ZIVDate& date = *static_cast<const ZIVDate*>(buffer);
                    std::snprintf(text, sizeof(text), "%d-%u-%u", date.Year, date.Month, date.Day);
                    return text;
                }
                case ZIV_SQL_TYPE_TIME:
                {
                    const ZIVTime& time = *static_cast<const ZIVTime*>(buffer);
                    // Prints the nanosecond count without padding and always with the point, so
                    // 1:02:03 shows as "1:2:3.0".
                    std::snprintf(text, sizeof(text), "%u:%u:%u.%u", time.Hour, time.Minute, time.Second,
                                  time.Fraction);
                    return text;
                }
                case ZIV_SQL_TYPE_TIMESTAMP:
                {
                    const ZIVTimestamp& t = *static_cast<const ZIVTimestamp*>(buffer);
                    std::snprintf(text, sizeof(text), "%d-%u-%u %u:%u:%u.%u", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                                  t.Second, t.Fraction);
                    return text;
                }
                case ZIV_SQL_GUID:
                    return static_cast<const ZIVGuid*>(buffer)->ToString();
                default:
                    return ShowInterval(in_data);
            }
        }

        // Runs a table of cases; each failure names its row.
        void Run(const std::vector<SqlToSqlCase>& in_cases)
        {
            // Each row gets new holders, so no row sees the bytes or the null mark of an earlier
            // one. A failed check does not stop the loop, and the remaining rows still run.
            for (std::size_t row = 0; row < in_cases.size(); ++row)
            {
                const SqlToSqlCase& c = in_cases[row];
                // The trace lasts until the end of the iteration, so it also marks failures raised
                // inside Source, Target and Convert.
                SCOPED_TRACE("row " + std::to_string(row) + ": " + std::to_string(c.m_sourceType) + " '" + c.m_source +
                             "' to " + std::to_string(c.m_targetType));
                SqlData& source = Source(c.m_sourceType, c.m_source, c.m_sourcePrecision);
                SqlData& target = Target(c.m_targetType, c.m_target);
                AutoPtr<ConversionResult> result = Convert(source, target);
                EXPECT_EQ(c.m_result, Describe(result.Get()));
                // Demanded of every row, also of those that expect a truncation or overflow
                // result.
                EXPECT_FALSE(target.IsNull());
                // The value check is skipped for an empty expectation, so a conversion that should
                // produce an empty text needs a test of its own.
                if (!c.m_expected.empty())
                {
                    EXPECT_EQ(c.m_expected, Show(target));
                }
            }
        }

        // The members are built in this order and destroyed in reverse. This one comes first
        // because the metadata factory and m_info hold its address.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_metadataFactory;
        SqlDataFactory m_dataFactory;
        SqlConverterFactory m_factory;
        SqlCDataTypeUtilities m_cUtilities;
        TypeConversionInfo m_info;
        FlagsSource m_flags;
        // One listener for all converters of the test.
        RecordingListener m_listener;
        // Declared before m_values on purpose: the holders point to this metadata, and the later
        // member is destroyed first.
        std::vector<AutoPtr<SqlTypeMetadata>> m_metadata;
        std::vector<AutoPtr<SqlData>> m_values;

    private:
        template <typename T>
        static void Store(void* out_buffer, T in_value)
        {
            // Copies bytes, which is valid whatever the alignment and declared type of the buffer.
            // The buffer must have room for sizeof(T) bytes.
            std::memcpy(out_buffer, &in_value, sizeof(T));
        }

        // T has to be named by the caller and must be the type that Store used for the same ZIV
        // code, or the bytes would be read as another value.
        template <typename T>
        static T Load(const void* in_buffer)
        {
            T value;
            std::memcpy(&value, in_buffer, sizeof(T));
            return value;
        }

        // Intervals are their 32-bit fields, then the sign byte.
        static std::uint32_t IntervalFieldCount(std::int32_t in_type)
        {
            // The fraction counts as a field of its own: DAY TO SECOND has day, hour, minute,
            // second and fraction, which makes 5. The default covers the four types with two
            // fields: YEAR TO MONTH, DAY TO HOUR, HOUR TO MINUTE and SECOND, the last with its
            // fraction.
            switch (in_type)
            {
                case ZIV_SQL_INTERVAL_DAY:
                case ZIV_SQL_INTERVAL_HOUR:
                case ZIV_SQL_INTERVAL_MINUTE:
                case ZIV_SQL_INTERVAL_MONTH:
                case ZIV_SQL_INTERVAL_YEAR:
                    return 1;
                case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                    return 3;
                case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                    return 5;
                case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                    return 4;
                default:
                    return 2;
            }
        }

        // For "-1,2" as DAY TO HOUR the count is 2, the fields become 1 and 2 in bytes 0 to 7, and
        // byte 8 holds the sign, 1.
        static void SetInterval(SqlData& io_data, const std::string& in_value)
        {
            const std::uint32_t count = IntervalFieldCount(io_data.GetMetadata()->GetZIVType());
            auto* bytes = static_cast<std::uint8_t*>(io_data.GetBuffer());
            std::string text = in_value;
            const bool isNegative = !text.empty() && ('-' == text[0]);
            if (isNegative)
            {
                // The sign belongs to the whole interval, so it is removed before the fields are
                // parsed as unsigned numbers.
                text.erase(0, 1);
            }
            // Zeros stand for fields the text does not give: "5" as DAY TO HOUR is 5 days 0 hours.
            // Five is the largest count.
            std::uint32_t fields[5] = {};
            std::size_t at = 0;
            // Ends at the type's field count, so surplus fields are ignored, or at the end of the
            // text.
            for (std::uint32_t i = 0; (i < count) && (at < text.size()); ++i)
            {
                const std::size_t comma = text.find(',', at);
                // Without a further comma the length is a huge number, which substr cuts to the
                // rest of the text.
                fields[i] = static_cast<std::uint32_t>(std::stoul(text.substr(at, comma - at)));
                at = (std::string::npos == comma) ? text.size() : comma + 1;
            }
            // Copies only the fields the type has, since the sign byte follows directly after them
            // and not after the fifth.
            std::memcpy(bytes, fields, 4 * count);
            bytes[4 * count] = isNegative ? 1 : 0;
        }

        static std::string ShowInterval(SqlData& in_data)
        {
            const std::uint32_t count = IntervalFieldCount(in_data.GetMetadata()->GetZIVType());
            const auto* bytes = static_cast<const std::uint8_t*>(in_data.GetBuffer());
            std::uint32_t fields[5] = {};
            std::memcpy(fields, bytes, 4 * count);
            // The sign is shown even when all fields are 0, so a negative zero comes out as "-0,0"
            // and differs from "0,0".
            std::string text = (0 != bytes[4 * count]) ? "-" : "";
            for (std::uint32_t i = 0; i < count; ++i)
            {
                text += ((0 == i) ? "" : ",") + std::to_string(fields[i]);
            }
            return text;
        }
    };
}

#endif
