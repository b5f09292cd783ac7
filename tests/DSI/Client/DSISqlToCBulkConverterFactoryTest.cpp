// The connection's bulk SQL-to-C converter factory: the table's shape (no builder outside the
// supported pairs, the holes inside full rows), dispatch of 60 and 61 to their ranges, SQL_C_DEFAULT
// resolution, the four character-copy classes chosen by encodings and code-unit width, values
// copied at build time, flag questions that fail, a block of integers converted into a bound
// character array, and the factory kept per connection.
#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using namespace Drovo::Support;

namespace
{
    using Ident1 = SqlToCBulkConverter<CharToCharIdentEncCvtFunctor<1>, 0>;
    using Ident2 = SqlToCBulkConverter<CharToCharIdentEncCvtFunctor<2>, 0>;
    using Ident4 = SqlToCBulkConverter<CharToCharIdentEncCvtFunctor<4>, 0>;
    using Transcoding = SqlToCBulkConverter<CharToFromWCharCvtFunctor, 0>;
    using FloatToDouble = SqlToCBulkConverter<SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_DOUBLE, void>, 0>;
    using DoubleToDouble = SqlToCBulkConverter<SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_DOUBLE, void>, 0>;

    class BulkListener : public IBulkConversionListener
    {
    public:
        // The row stored is the one being converted, because the converter moves the counter on
        // after each row. Only the message key is kept, as text, so the tests do not depend on the
        // wording of messages.
        void Post(const ConversionResult& in_result) override
        {
            m_postedRows.push_back(m_row);
            m_postedKeys.push_back(in_result.GetMessageKey().GetAsUTF8());
        }
        // Hands out the address of the listener's own counter. The converter writes through it, so
        // the listener has to live for the whole Convert call.
        std::uint64_t* GetCurrentRowNumber() override { return &m_row; }

        // Starts at 1, so posted rows are one-based unless a test sets another start.
        // IntegerBlockIntoABoundCharacterArray starts at 11 to show that the converter adds to the
        // given value instead of resetting it.
        std::uint64_t m_row = 1;
        std::vector<std::uint64_t> m_postedRows;
        std::vector<std::string> m_postedKeys;
    };

    // Records the order of the flag questions of the driver-wide source and of the connection.
    class FlagLog
    {
    public:
        void Add(const std::string& in_entry) { m_entries.push_back(in_entry); }
        std::vector<std::string> m_entries;
    };

    // Answers true to each question and logs it with the prefix "driver". The prefix is what tells
    // these entries apart from those of RecordingConnection in the shared log.
    class RecordingDriverFlags : public IConversionFlagsSource
    {
    public:
        explicit RecordingDriverFlags(FlagLog& io_log) : m_log(io_log) {}
        // The driver-wide answers are the opposite of what the tests set on the connection, so
        // a kept driver answer shows in the text.
        bool KeepNumStringLeadingZero() override { return Answer("driver KeepNumStringLeadingZero", true); }
        bool TruncateNumStringZero() override { return Answer("driver TruncateNumStringZero", true); }
        bool PadLeadingIntervalField() override { return Answer("driver PadLeadingIntervalField", true); }
        bool KeepTimestampStringFractionZero() override
        {
            return Answer("driver KeepTimestampStringFractionZero", true);
        }
        bool KeepTimeStringFractionZero() override { return Answer("driver KeepTimeStringFractionZero", true); }

    private:
        // Logs the question before the answer is returned, so the order of entries in the log is
        // the order in which the questions were asked.
        bool Answer(const char* in_question, bool in_answer)
        {
            m_log.Add(in_question);
            return in_answer;
        }
        // Only a reference is held, so the log must be declared before this object and outlive it.
        FlagLog& m_log;
    };

    // Logs each flag question with the prefix "connection" and then lets TestConnection answer.
    // The answers therefore still follow the properties set on the connection, and the recording
    // changes no result.
    class RecordingConnection : public TestConnection
    {
    public:
        RecordingConnection(IEnvironment* in_environment, FlagLog& io_log)
            : TestConnection(in_environment), m_log(io_log)
        {
        }
        bool KeepNumStringLeadingZero() override
        {
            m_log.Add("connection KeepNumStringLeadingZero");
            return TestConnection::KeepNumStringLeadingZero();
        }
        bool TruncateNumStringZero() override
        {
            m_log.Add("connection TruncateNumStringZero");
            return TestConnection::TruncateNumStringZero();
        }
        bool PadLeadingIntervalField() override
        {
            m_log.Add("connection PadLeadingIntervalField");
            return TestConnection::PadLeadingIntervalField();
        }
        bool KeepTimestampStringFractionZero() override
        {
            m_log.Add("connection KeepTimestampStringFractionZero");
            return TestConnection::KeepTimestampStringFractionZero();
        }
        bool KeepTimeStringFractionZero() override
        {
            m_log.Add("connection KeepTimeStringFractionZero");
            return TestConnection::KeepTimeStringFractionZero();
        }

    private:
        FlagLog& m_log;
    };

    // Gives each test a connection and that connection's factory, with short helpers to build
    // metadata, create converters and convert one value.
    class DSISqlToCBulkConverterFactoryTest : public DataStoreFixture
    {
    protected:
        DSISqlToCBulkConverterFactoryTest() : DataStoreFixture(true) {}

        // The base SetUp has to come first, because the factory is fetched through m_connection.
        void SetUp() override
        {
            DataStoreFixture::SetUp();
            m_factory = m_connection->GetSqlToCBulkConverterFactory();
        }

        // Metadata with only what the factory and builders read.
        SqlTypeMetadata Source(std::int32_t in_zivType, EncodingType in_encoding = ENC_UTF8)
        {
            // The metadata is tied to the connection's metadata factory. The owner of that factory
            // is the driver-wide source of flag answers, which
            // DriverWideAnswersComeFirstAndTheConnectionsAreKept replaces.
            SqlTypeMetadata meta(m_connection->GetTypeMetadataFactory());
            meta.SetZIVType(in_zivType);
            meta.SetEncoding(in_encoding);
            return meta;
        }
        // Describes the bound C side. The declared length is the size in bytes of one target
        // element, and character copies keep it as their limit. It stays 0 where a test has no use
        // for it.
        static SqlCTypeMetadata Target(std::int32_t in_zivType, EncodingType in_encoding = ENC_UTF8,
                                       std::int64_t in_declaredLength = 0)
        {
            SqlCTypeMetadata meta(0, false);
            meta.SetZIVType(in_zivType);
            meta.SetEncoding(in_encoding);
            meta.SetOctetLength(in_declaredLength);
            return meta;
        }

        // Shortcut with no third argument for the factory. The result is null when the pair has no
        // builder, so callers check IsNull before using it.
        AutoPtr<ISqlToCBulkConverter> Create(const SqlTypeMetadata& in_source, const SqlCTypeMetadata& in_target)
        {
            return m_factory->Create(in_source, in_target, nullptr);
        }

        // Converts one value through the converter into a narrow text target of 32 bytes.
        static std::string ConvertOne(ISqlToCBulkConverter& io_converter, const void* in_value, std::int64_t in_length)
        {
            // Zero initialisation leaves both strides at 0. That is enough for one row, because
            // there is no second row to step to. Blocks of several strided rows have to set them.
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_STRIDED;
            layout.m_rowCount = 1;
            layout.m_data = in_value;
            layout.m_lengths = &in_length;
            char buffer[32] = {};
            std::int64_t slot = 0;
            BulkListener listener;
            io_converter.Convert(layout, buffer, sizeof(buffer), sizeof(buffer), &slot, 8, &listener);
            // Text that was cut short or refused would post a condition, so a wrong buffer size
            // shows here and not just as a different string.
            EXPECT_TRUE(listener.m_postedRows.empty());
            // The indicator slot gives the length of the text. A negative slot, as written for
            // NULL, becomes an empty string instead of a huge unsigned length.
            return std::string(buffer, static_cast<std::size_t>(slot < 0 ? 0 : slot));
        }

        // Stores the flag as an unsigned 32-bit attribute, the type the flag questions accept.
        // FlagQuestionsThatFailLeaveNoConverter stores a signed one on purpose and gets an
        // exception.
        void SetFlag(DSIConnection& io_connection, std::int32_t in_key, std::uint32_t in_value)
        {
            io_connection.SetProperty(in_key, AutoPtr<AttributeData>(new AttributeData(in_value)));
        }

        // Borrowed from the connection, which returns the same pointer on each call. The fixture
        // must not delete it.
        DSISqlToCBulkConverterFactory* m_factory = nullptr;
    };

    // Checks one direction only: where IsBulkCell says no, the factory must have no builder. That
    // the supported pairs do have one is left to the next test.
    TEST_F(DSISqlToCBulkConverterFactoryTest, NoBuilderOutsideTheSupportedPairs)
    {
        for (std::int32_t sqlType = 39; sqlType <= 80; ++sqlType)
        {
            // The C codes run on to 40, past the last code 34 used in the next test, so the area
            // beyond the supported columns is asked about too.
            for (std::int32_t cType = 0; cType <= 40; ++cType)
            {
                if (!Drovo::DSI::Impl::IsBulkCell(sqlType, cType))
                {
                    EXPECT_FALSE(m_factory->HasBuilder(sqlType, cType)) << sqlType << " x " << cType;
                }
            }
        }
    }

    // Builds each supported pair twice and counts the pairs, so a missing builder, a shared
    // converter and a change in the size of the table all show up.
    TEST_F(DSISqlToCBulkConverterFactoryTest, EverySupportedPairBuildsAnIndependentConverter)
    {
        int built = 0;
        for (std::int32_t sqlType = 39; sqlType <= 80; ++sqlType)
        {
            for (std::int32_t cType = 0; cType < 35; ++cType)
            {
                if (!Drovo::DSI::Impl::IsBulkCell(sqlType, cType))
                {
                    continue;
                }
                SCOPED_TRACE(std::to_string(sqlType) + " x " + std::to_string(cType));
                SqlTypeMetadata source = Source(sqlType);
                // One target has to suit all pairs: the UTF-16 encoding and the 32 bytes matter to
                // text targets, the leading precision of 2 to interval targets.
                SqlCTypeMetadata target = Target(cType, ENC_UTF16_LE, 32);
                target.SetLengthOrIntervalPrecision(2);
                AutoPtr<ISqlToCBulkConverter> first = Create(source, target);
                AutoPtr<ISqlToCBulkConverter> second = Create(source, target);
                ASSERT_FALSE(first.IsNull());
                ASSERT_FALSE(second.IsNull());
                // Both converters are alive at this point, so different addresses prove different
                // objects. If the first had been released, the second could have been given the
                // same address.
                EXPECT_NE(first.Get(), second.Get());
                EXPECT_TRUE(first->WritesIndicators());
                ++built;
            }
        }
        // The loop alone would also pass if IsBulkCell refused everything. The fixed count rules
        // that out, and it has to be changed together with the set of supported pairs.
        EXPECT_EQ(884, built);
    }

    // An unsupported pair gives a null converter and no exception. Only resolving SQL_C_DEFAULT
    // for a type without a default throws, as DefaultCTypeUsesTheSourcesDefaultCell shows.
    TEST_F(DSISqlToCBulkConverterFactoryTest, HolesInsideFullRowsYieldNoConverter)
    {
        struct Pair
        {
            std::int32_t m_sql;
            std::int32_t m_c;
        };
        // Most of these source types do have converters for other C types, so the lookup has to
        // test the single cell and not just the row. The last two pairs use bare C codes, 36 and
        // 37.
        const Pair holes[] = {{ZIV_SQL_CHAR, ZIV_C_LONG},
                              {ZIV_SQL_WVARCHAR, ZIV_C_LONG},
                              {ZIV_SQL_NUMERIC, ZIV_C_LONG},
                              {ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE_TO_SECOND},
                              {ZIV_SQL_INTERVAL_MINUTE, ZIV_C_TINYINT},
                              {ZIV_SQL_BINARY, ZIV_C_SLONG},
                              {ZIV_SQL_VARBINARY, ZIV_C_BIT},
                              {ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIME},
                              {ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_DATE},
                              {ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_MONTH},
                              {ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_SLONG},
                              {ZIV_SQL_DOUBLE, ZIV_C_GUID},
                              {ZIV_SQL_NOTYPE, ZIV_C_CHAR},
                              {ZIV_SQL_CUSTOM, ZIV_C_BINARY},
                              {ZIV_SQL_CHAR, 36},
                              {ZIV_SQL_CHAR, 37}};
        for (const Pair& pair : holes)
        {
            SCOPED_TRACE(std::to_string(pair.m_sql) + " x " + std::to_string(pair.m_c));
            EXPECT_TRUE(Create(Source(pair.m_sql), Target(pair.m_c)).IsNull());
        }
        // Custom type codes beyond the tables read nothing outside them.
        EXPECT_TRUE(Create(Source(81), Target(ZIV_C_CHAR)).IsNull());
        EXPECT_TRUE(Create(Source(ZIV_SQL_DOUBLE), Target(90)).IsNull());
    }

    // Equal encodings give a plain copy whose class depends on the code-unit width, and different
    // encodings give the transcoding class. The SQL and C types do not decide it: CHAR to WCHAR
    // with Latin-1 on both sides is still a one-byte copy.
    TEST_F(DSISqlToCBulkConverterFactoryTest, CharacterCopiesChooseTheirClassByEncodings)
    {
        struct Case
        {
            std::int32_t m_sql;
            std::int32_t m_c;
            EncodingType m_source;
            EncodingType m_target;
            int m_expected; // 1, 2, 4: identity width; 0: transcoding
        };
        // Equal width is not enough for a plain copy. UTF-16LE to UTF-16BE has two bytes on both
        // sides, and UTF-8 to Latin-1 has one, yet both must transcode because the bytes differ in
        // meaning.
        const Case cases[] = {
            {ZIV_SQL_VARCHAR, ZIV_C_CHAR, ENC_UTF8, ENC_UTF8, 1},
            {ZIV_SQL_CHAR, ZIV_C_WCHAR, ENC_LATIN1, ENC_LATIN1, 1},
            {ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_LE, 2},
            {ZIV_SQL_WLONGVARCHAR, ZIV_C_CHAR, ENC_UTF16_BE, ENC_UTF16_BE, 2},
            {ZIV_SQL_WVARCHAR, ZIV_C_WCHAR, ENC_UTF32_LE, ENC_UTF32_LE, 4},
            {ZIV_SQL_LONGVARCHAR, ZIV_C_CHAR, ENC_UTF32_BE, ENC_UTF32_BE, 4},
            {ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF32_LE, 0},
            {ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_BE, 0},
            {ZIV_SQL_VARCHAR, ZIV_C_CHAR, ENC_UTF8, ENC_LATIN1, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.m_sql) + " x " + std::to_string(c.m_c) + " from " +
                         std::to_string(c.m_source) + " to " + std::to_string(c.m_target));
            AutoPtr<ISqlToCBulkConverter> converter =
                Create(Source(c.m_sql, c.m_source), Target(c.m_c, c.m_target, 64));
            ASSERT_FALSE(converter.IsNull());
            ISqlToCBulkConverter* raw = converter.Get();
            // Each line compares two truth values, so the four together demand that the expected
            // cast succeeds and the other three fail. For an expected 2, only the Ident2 cast may
            // return a pointer.
            EXPECT_EQ(1 == c.m_expected, nullptr != dynamic_cast<Ident1*>(raw));
            EXPECT_EQ(2 == c.m_expected, nullptr != dynamic_cast<Ident2*>(raw));
            EXPECT_EQ(4 == c.m_expected, nullptr != dynamic_cast<Ident4*>(raw));
            EXPECT_EQ(0 == c.m_expected, nullptr != dynamic_cast<Transcoding*>(raw));
            EXPECT_TRUE(converter->WritesIndicators());
        }
    }

    // The limit is read from the metadata when the converter is built. Later changes to the
    // metadata and a larger element length in the Convert call must not widen it.
    TEST_F(DSISqlToCBulkConverterFactoryTest, IdentityCopyKeepsTheElementLengthItWasBuiltWith)
    {
        SqlCTypeMetadata target = Target(ZIV_C_CHAR, ENC_UTF8, 4);
        AutoPtr<ISqlToCBulkConverter> converter = Create(Source(ZIV_SQL_VARCHAR), target);
        ASSERT_FALSE(converter.IsNull());
        // Changed after the build on purpose. A converter that kept a reference to the metadata
        // would now see 64 and copy all six characters.
        target.SetOctetLength(64);

        const char text[] = "abcdef";
        const std::int64_t length = 6;
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_STRIDED;
        layout.m_rowCount = 1;
        layout.m_data = text;
        layout.m_lengths = &length;
        char buffer[64];
        // Filling with 'x' makes the terminator visible: the string comparison with "abc" below
        // can only hold if the converter itself wrote a zero at index 3.
        std::memset(buffer, 'x', sizeof(buffer));
        std::int64_t slot = 0;
        BulkListener listener;
        // The caller's element length is larger; the copy holds to the 4 bytes it was built with.
        EXPECT_EQ(1u, converter->Convert(layout, buffer, 64, 64, &slot, 8, &listener));
        // The slot reports the full source length of 6, not the 3 characters written, so an
        // application can tell how much was cut off. The truncation is also posted for row 1.
        EXPECT_EQ(6, slot);
        EXPECT_STREQ("abc", buffer);
        EXPECT_EQ((std::vector<std::uint64_t>{1}), listener.m_postedRows);
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, TranscodingCopyConvertsEveryRowOfAPairsBlock)
    {
        AutoPtr<ISqlToCBulkConverter> converter =
            Create(Source(ZIV_SQL_VARCHAR, ENC_UTF8), Target(ZIV_C_WCHAR, ENC_UTF16_LE, 32));
        ASSERT_NE(nullptr, dynamic_cast<Transcoding*>(converter.Get()));
        // The accented letter takes two bytes in UTF-8, so these are 6 bytes but 5 characters. In
        // UTF-16 they become 5 code units, hence the 10 bytes expected in the first slot.
        const char first[] = "h\xC3\xA9llo";
        const char second[] = "ab";
        // In this layout each row brings its own pointer and length, so no strides are needed. The
        // middle row is NULL and has no data pointer, so its length must be checked before the
        // data is touched.
        const BulkSourceValue rows[] = {{first, 6}, {nullptr, NULL_DATA_LENGTH}, {second, 2}};
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_PAIRS;
        layout.m_rowCount = 3;
        layout.m_values = rows;
        // Sixteen code units are 32 bytes, which matches both the element length and the stride
        // passed to Convert.
        char16_t target[3][16];
        std::int64_t slots[3] = {0, 0, 0};
        BulkListener listener;
        EXPECT_EQ(3u, converter->Convert(layout, target, 32, 32, slots, 8, &listener));
        EXPECT_EQ(10, slots[0]);
        EXPECT_EQ(std::u16string(u"h\u00E9llo"), std::u16string(target[0]));
        // A NULL row is reported through its indicator alone and still counts among the 3
        // converted rows. Its target element is not compared, because the array was never
        // initialised.
        EXPECT_EQ(-1, slots[1]);
        EXPECT_EQ(4, slots[2]);
        EXPECT_EQ(std::u16string(u"ab"), std::u16string(target[2]));
        EXPECT_TRUE(listener.m_postedRows.empty());
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, WideTextEncodingByFamily)
    {
        // The target asks for UTF-32LE. BIT, binary, interval and GUID sources write in the driver
        // manager's wide encoding all the same; exact numerics, doubles and dates follow the target.
        const std::int64_t dmWidth = EncodingInfo::GetNumBytesInCodeUnit(drovo_wstring::GetDriverManagerEncoding());
        const std::uint8_t bitOne = 1;
        // Binary data becomes two hexadecimal digits per byte, so this single byte is expected as
        // 2 characters.
        const std::uint8_t bytes[] = {0xAB};
        const ZIVExactNumericType five(std::int32_t{5});
        const double two = 2.0;
        const ZIVSingleFieldInterval threeYears(3, false);
        const std::uint8_t tail[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        const ZIVGuid guid(0x01234567u, 0x89AB, 0xCDEF, tail);
        // Only the length of the text is compared, not its content: m_characters times the
        // code-unit width must equal the slot.
        struct Case
        {
            std::int32_t m_sql;
            const void* m_value;
            std::int64_t m_length;
            std::int64_t m_characters;
            bool m_followsTarget;
        };
        const Case cases[] = {
            {ZIV_SQL_BIT, &bitOne, 1, 1, false},
            {ZIV_SQL_VARBINARY, bytes, 1, 2, false},
            {ZIV_SQL_INTERVAL_YEAR, &threeYears, sizeof(threeYears), 1, false},
            {ZIV_SQL_GUID, &guid, sizeof(guid), 36, false},
            {ZIV_SQL_NUMERIC, &five, sizeof(five), 1, true},
            {ZIV_SQL_DOUBLE, &two, sizeof(two), 1, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_sql);
            SqlTypeMetadata source = Source(c.m_sql);
            source.SetLengthOrIntervalPrecision(2);
            // The buffer has ample room: the longest text, a GUID of 36 characters, takes 144
            // bytes at four bytes each, so nothing can be cut off and disturb the lengths.
            AutoPtr<ISqlToCBulkConverter> converter = Create(source, Target(ZIV_C_WCHAR, ENC_UTF32_LE, 400));
            ASSERT_FALSE(converter.IsNull());
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_STRIDED;
            layout.m_rowCount = 1;
            layout.m_data = c.m_value;
            layout.m_lengths = &c.m_length;
            char buffer[400] = {};
            std::int64_t slot = 0;
            BulkListener listener;
            converter->Convert(layout, buffer, sizeof(buffer), sizeof(buffer), &slot, 8, &listener);
            EXPECT_TRUE(listener.m_postedRows.empty());
            // A numeric of one character must give 4 bytes in UTF-32. A GUID gives 36 times the
            // driver manager's width, so 72 bytes when that is 2. Where the driver manager itself
            // uses 4-byte units, both groups give the same lengths and the test cannot tell them
            // apart.
            EXPECT_EQ(c.m_characters * (c.m_followsTarget ? 4 : dmWidth), slot);
        }
    }

    // The target declares only 2 bytes, yet all 6 bytes of the structure must arrive. For a
    // fixed-size C type the declared length does not limit the copy.
    TEST_F(DSISqlToCBulkConverterFactoryTest, DateToDateCopiesTheDateStructure)
    {
        AutoPtr<ISqlToCBulkConverter> converter =
            Create(Source(ZIV_SQL_TYPE_DATE), Target(ZIV_C_TYPE_DATE, ENC_UTF8, 2));
        ASSERT_FALSE(converter.IsNull());
        // Year, month and day as three 16-bit fields, which is the layout that the byte comparison
        // at the end relies on.
        const std::uint16_t date[3] = {2024, 1, 31};
        const std::int64_t length = sizeof(date);
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_STRIDED;
        layout.m_rowCount = 1;
        layout.m_data = date;
        layout.m_lengths = &length;
        std::uint16_t target[3] = {0, 0, 0};
        std::int64_t slot = 0;
        BulkListener listener;
        converter->Convert(layout, target, 6, 6, &slot, 8, &listener);
        EXPECT_EQ(6, slot);
        EXPECT_EQ(0, std::memcmp(date, target, sizeof(date)));
    }

    // FLOAT and DOUBLE lie on either side of the split between the two range factories. An index
    // that is off by one there would fetch a neighbour's builder, which the check of the concrete
    // class reveals.
    TEST_F(DSISqlToCBulkConverterFactoryTest, RangesMeetBetween60And61)
    {
        AutoPtr<ISqlToCBulkConverter> fromFloat = Create(Source(ZIV_SQL_FLOAT), Target(ZIV_C_DOUBLE));
        AutoPtr<ISqlToCBulkConverter> fromDouble = Create(Source(ZIV_SQL_DOUBLE), Target(ZIV_C_DOUBLE));
        if (!fromFloat.IsNull())
        {
            EXPECT_NE(nullptr, dynamic_cast<FloatToDouble*>(fromFloat.Get()));
        }
        if (!fromDouble.IsNull())
        {
            EXPECT_NE(nullptr, dynamic_cast<DoubleToDouble*>(fromDouble.Get()));
        }
        // Ties the two ways of asking together: Create returns a converter exactly when HasBuilder
        // says there is one. This also covers a null result, for which the class checks above are
        // skipped.
        EXPECT_EQ(m_factory->HasBuilder(ZIV_SQL_FLOAT, ZIV_C_DOUBLE), !fromFloat.IsNull());
        EXPECT_EQ(m_factory->HasBuilder(ZIV_SQL_DOUBLE, ZIV_C_DOUBLE), !fromDouble.IsNull());
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, DefaultCTypeUsesTheSourcesDefaultCell)
    {
        using DayToHour =
            SqlToCBulkConverter<SqlToCFunctor<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR, void>, 0>;
        SqlTypeMetadata source = Source(ZIV_SQL_INTERVAL_DAY_TO_HOUR);
        SqlCTypeMetadata target = Target(ZIV_C_DEFAULT);
        // Deliberately different from the default of 2, so that the checks below can tell which of
        // the two precisions the builder used.
        target.SetLengthOrIntervalPrecision(5);
        AutoPtr<ISqlToCBulkConverter> byDefault = Create(source, target);
        ASSERT_FALSE(byDefault.IsNull());
        // The builder still sees SQL_C_DEFAULT: the default leading precision, not the target's.
        auto* converter = dynamic_cast<DayToHour*>(byDefault.Get());
        ASSERT_NE(nullptr, converter);
        EXPECT_EQ(2u, converter->GetFunctor().GetTargetLeadingPrecision());

        // Same metadata, only the type is now named explicitly. The cell and the class stay the
        // same, but the leading precision now comes from the target and is 5.
        target.SetZIVType(ZIV_C_INTERVAL_DAY_TO_HOUR);
        AutoPtr<ISqlToCBulkConverter> explicitType = Create(source, target);
        EXPECT_EQ(5u, dynamic_cast<DayToHour*>(explicitType.Get())->GetFunctor().GetTargetLeadingPrecision());

        // A type without a default C type fails through Create.
        EXPECT_ANY_THROW(Create(Source(ZIV_SQL_NOTYPE), Target(ZIV_C_DEFAULT)));
    }

    // A leading field beyond the target's leading precision is an interval field overflow in a
    // bound array too, for the default C type (leading precision 2) as for an explicit one.
    TEST_F(DSISqlToCBulkConverterFactoryTest, IntervalLeadingFieldBeyondTheTargetPrecisionOverflows)
    {
        // The first value has a two-digit and the second a three-digit day field. As hours they
        // are 12 * 24 + 4 = 292 and 123 * 24 + 4 = 2956, so three and four digits.
        const ZIVDayHourInterval values[] = {ZIVDayHourInterval(12, 4, false), ZIVDayHourInterval(123, 4, false)};
        const std::int64_t lengths[] = {sizeof(ZIVDayHourInterval), sizeof(ZIVDayHourInterval)};
        struct Case
        {
            std::int32_t m_cType;
            std::uint64_t m_leadingPrecision;
            std::vector<std::uint64_t> m_overflowRows;
        };
        // The default type ignores the 9 and uses 2, so 123 days overflow while 12 fit. With
        // precision 1 both rows overflow. For hours, precision 4 holds both 292 and 2956, while
        // precision 3 holds only 292, so row 2 is posted.
        const Case cases[] = {
            {ZIV_C_DEFAULT, 9, {2}},
            {ZIV_C_INTERVAL_DAY_TO_HOUR, 2, {2}},
            {ZIV_C_INTERVAL_DAY_TO_SECOND, 1, {1, 2}},
            {ZIV_C_INTERVAL_HOUR, 4, {}},
            {ZIV_C_INTERVAL_HOUR, 3, {2}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_cType);
            SCOPED_TRACE(c.m_leadingPrecision);
            SqlTypeMetadata source = Source(ZIV_SQL_INTERVAL_DAY_TO_HOUR);
            // Three digits on the source side make 123 days a legal source value, so an overflow
            // can only come from the target's precision.
            source.SetLengthOrIntervalPrecision(3);
            SqlCTypeMetadata target = Target(c.m_cType);
            target.SetLengthOrIntervalPrecision(c.m_leadingPrecision);
            AutoPtr<ISqlToCBulkConverter> converter = Create(source, target);
            ASSERT_FALSE(converter.IsNull());
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_STRIDED;
            layout.m_rowCount = 2;
            layout.m_data = values;
            // With two rows the strides matter: they are the distances in bytes from one value,
            // and from one length, to the next.
            layout.m_dataStride = sizeof(ZIVDayHourInterval);
            layout.m_lengths = lengths;
            layout.m_lengthStride = sizeof(std::int64_t);
            SQL_INTERVAL_STRUCT targets[2] = {};
            std::int64_t slots[2] = {0, 0};
            BulkListener listener;
            // An overflowing row does not stop the block. The return value counts both rows, even
            // when both of them posted an error.
            EXPECT_EQ(2u, converter->Convert(layout, targets, sizeof(SQL_INTERVAL_STRUCT), sizeof(SQL_INTERVAL_STRUCT),
                                             slots, 8, &listener));
            EXPECT_EQ(c.m_overflowRows, listener.m_postedRows);
            for (const std::string& key : listener.m_postedKeys)
            {
                EXPECT_EQ("IntervalFieldOverflow", key);
            }
            // 28 bytes is the size of SQL_INTERVAL_STRUCT with 32-bit fields. The slot of the
            // second row is filled even in the cases where that row overflowed.
            EXPECT_EQ(28, slots[1]);
        }
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, IntegerBlockIntoABoundCharacterArray)
    {
        // Six bytes per element leave room for five digits and the terminator, so 123456 is one
        // byte too long.
        AutoPtr<ISqlToCBulkConverter> converter = Create(Source(ZIV_SQL_SINTEGER), Target(ZIV_C_CHAR, ENC_UTF8, 6));
        ASSERT_FALSE(converter.IsNull());
        const std::int32_t values[] = {42, 0, -7, 123456};
        // The second row is NULL because of its length. The 0 stored in values for that row must
        // not be converted.
        const std::int64_t lengths[] = {4, NULL_DATA_LENGTH, 4, 4};
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_STRIDED;
        layout.m_rowCount = 4;
        layout.m_data = values;
        layout.m_dataStride = sizeof(std::int32_t);
        layout.m_lengths = lengths;
        layout.m_lengthStride = sizeof(std::int64_t);
        char target[4][6];
        std::memset(target, 'x', sizeof(target));
        std::int64_t slots[4] = {0, 0, 0, 0};
        BulkListener listener;
        // A start other than 1 shows that row numbers continue from the caller's count: the four
        // rows are 11 to 14.
        listener.m_row = 11;
        EXPECT_EQ(4u, converter->Convert(layout, target, 6, 6, slots, 8, &listener));
        EXPECT_STREQ("42", target[0]);
        EXPECT_EQ(2, slots[0]);
        EXPECT_EQ(-1, slots[1]);
        // The fill byte is still there, so a NULL row leaves its target element alone and only its
        // slot changes.
        EXPECT_EQ('x', target[1][0]);
        EXPECT_STREQ("-7", target[2]);
        EXPECT_EQ(2, slots[2]);
        // Six digits do not fit beside the terminator: an error for row 14, nothing usable written.
        EXPECT_EQ((std::vector<std::uint64_t>{14}), listener.m_postedRows);
        // The counter has moved on by one for each row, the NULL row and the failed row included:
        // 11 + 4 = 15.
        EXPECT_EQ(15u, listener.m_row);
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, FlagQuestionsThatFailLeaveNoConverter)
    {
        // A flag property of the wrong value type: the text builders that ask it fail, the others
        // are unaffected.
        m_connection->SetProperty(DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO,
                                  AttributeData::MakeNewAttributeDataFromInt32(1));
        // Each check is tied to the presence of a builder. Without one, Create returns null before
        // a flag is asked for, and no exception could be expected.
        if (m_factory->HasBuilder(ZIV_SQL_NUMERIC, ZIV_C_CHAR))
        {
            // The exception has to leave Create itself. Flags are read while the converter is
            // built, so the error comes before any row is converted.
            EXPECT_THROW(Create(Source(ZIV_SQL_NUMERIC), Target(ZIV_C_CHAR, ENC_UTF8, 16)), InvalidOperationException);
        }
        if (m_factory->HasBuilder(ZIV_SQL_DECIMAL, ZIV_C_WCHAR))
        {
            EXPECT_THROW(Create(Source(ZIV_SQL_DECIMAL), Target(ZIV_C_WCHAR, ENC_UTF16_LE, 16)),
                         InvalidOperationException);
        }
        m_connection->SetProperty(DSI_CONN_PAD_LEADING_INTERVAL_FIELD, AttributeData::MakeNewAttributeDataFromInt32(1));
        if (m_factory->HasBuilder(ZIV_SQL_INTERVAL_DAY, ZIV_C_CHAR))
        {
            EXPECT_THROW(Create(Source(ZIV_SQL_INTERVAL_DAY), Target(ZIV_C_CHAR, ENC_UTF8, 16)),
                         InvalidOperationException);
        }
        // Both properties are still of the wrong type here. An interval copied to an interval
        // structure produces no text, so its builder never reads them and succeeds.
        EXPECT_FALSE(Create(Source(ZIV_SQL_INTERVAL_DAY), Target(ZIV_C_INTERVAL_DAY)).IsNull());
    }

    // Each case sets flags on a connection, builds a text converter from that connection's factory
    // and compares the text for one value.
    TEST_F(DSISqlToCBulkConverterFactoryTest, TextFlagsComeFromTheConnectionWhenBuilt)
    {
        // The arguments are the unscaled number and the scale: 25 with scale 2 is 0.25. The zero
        // below also has scale 2, so it can appear as "0", ".00" or "0.00" depending on the flags.
        const ZIVExactNumericType quarter(std::int32_t{25}, std::int16_t{2});
        const ZIVExactNumericType zeroScale2(std::int32_t{0}, std::int16_t{2});
        const ZIVTime halfPast(12, 30, 5, 0);
        // The fraction is in nanoseconds: 5000000 is 5 milliseconds, which gives ".005" at three
        // digits.
        const ZIVTime withMillis(12, 30, 5, 5000000);
        const ZIVSingleFieldInterval fiveDays(5, false);
        const ZIVSingleFieldInterval minusFiveDays(5, true);
        struct Case
        {
            std::int32_t m_sql;
            // Pairs of property key and value, set before the converter is built. An empty list
            // tests the connection's defaults.
            std::vector<std::pair<std::int32_t, std::uint32_t>> m_flags;
            const void* m_value;
            std::int64_t m_length;
            const char* m_expected;
        };
        // With no flags, 0.25 loses its leading zero and a zero loses its fraction. A value of 2
        // for the leading-zero property does not switch it on. The time flag matters only for an
        // all-zero fraction, since ".005" stays even with 0. Interval padding fills up to the
        // leading precision of 4, and the minus sign comes on top of it: "-0005".
        const Case cases[] = {
            {ZIV_SQL_NUMERIC, {}, &quarter, sizeof(quarter), ".25"},
            {ZIV_SQL_NUMERIC, {{DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 1}}, &quarter, sizeof(quarter), "0.25"},
            {ZIV_SQL_DECIMAL, {{DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 2}}, &quarter, sizeof(quarter), ".25"},
            {ZIV_SQL_NUMERIC, {}, &zeroScale2, sizeof(zeroScale2), "0"},
            {ZIV_SQL_NUMERIC,
             {{DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 1}, {DSI_CONN_TRUNCATE_NUMSTRING_ZERO, 0}},
             &zeroScale2,
             sizeof(zeroScale2),
             "0.00"},
            {ZIV_SQL_DECIMAL,
             {{DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 0}, {DSI_CONN_TRUNCATE_NUMSTRING_ZERO, 0}},
             &zeroScale2,
             sizeof(zeroScale2),
             ".00"},
            {ZIV_SQL_TYPE_TIME,
             {{DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO, 1}},
             &halfPast,
             sizeof(halfPast),
             "12:30:05.000"},
            {ZIV_SQL_TYPE_TIME, {{DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO, 0}}, &halfPast, sizeof(halfPast), "12:30:05"},
            // A time ignores the timestamp property.
            {ZIV_SQL_TYPE_TIME,
             {{DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO, 0}, {DSI_CONN_KEEP_TIMESTAMPSTRING_FRACTION_ZERO, 1}},
             &halfPast,
             sizeof(halfPast),
             "12:30:05"},
            {ZIV_SQL_TYPE_TIME,
             {{DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO, 0}},
             &withMillis,
             sizeof(withMillis),
             "12:30:05.005"},
            {ZIV_SQL_INTERVAL_DAY, {{DSI_CONN_PAD_LEADING_INTERVAL_FIELD, 0}}, &fiveDays, sizeof(fiveDays), "5"},
            {ZIV_SQL_INTERVAL_DAY, {{DSI_CONN_PAD_LEADING_INTERVAL_FIELD, 1}}, &fiveDays, sizeof(fiveDays), "0005"},
            {ZIV_SQL_INTERVAL_DAY,
             {{DSI_CONN_PAD_LEADING_INTERVAL_FIELD, 1}},
             &minusFiveDays,
             sizeof(minusFiveDays),
             "-0005"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_expected) + " from SQL type " + std::to_string(c.m_sql));
            // A new connection for each case keeps the flags of one case from reaching the next.
            AutoPtr<TestConnection> connection(new TestConnection(m_environment.Get()));
            for (const auto& flag : c.m_flags)
            {
                SetFlag(*connection, flag.first, flag.second);
            }
            // The source metadata still belongs to the fixture's connection, on which this test
            // sets no flags. The expected texts therefore show that the flags come from the
            // connection that owns the converter factory.
            SqlTypeMetadata source = Source(c.m_sql);
            if (ZIV_SQL_TYPE_TIME == c.m_sql)
            {
                // Three fraction digits, which is why a kept zero fraction reads ".000".
                source.SetPrecision(3);
            }
            if (ZIV_SQL_INTERVAL_DAY == c.m_sql)
            {
                // Sets the width used for padding: 5 days become "0005" with the padding flag on.
                source.SetLengthOrIntervalPrecision(4);
            }
            SqlCTypeMetadata target = Target(ZIV_C_CHAR, ENC_UTF8, 32);
            // The target's leading precision changes nothing in interval text.
            target.SetLengthOrIntervalPrecision(2);
            AutoPtr<ISqlToCBulkConverter> converter =
                connection->GetSqlToCBulkConverterFactory()->Create(source, target, nullptr);
            ASSERT_FALSE(converter.IsNull());
            EXPECT_EQ(c.m_expected, ConvertOne(*converter, c.m_value, c.m_length));
        }
    }

    // Both conversions run after the flag has changed, so the only difference between the two
    // converters is the moment they were built. The first must keep the old answer and the second
    // must have the new one.
    TEST_F(DSISqlToCBulkConverterFactoryTest, FlagsAreFrozenWhenTheConverterIsBuilt)
    {
        const ZIVExactNumericType quarter(std::int32_t{25}, std::int16_t{2});
        AutoPtr<ISqlToCBulkConverter> before = Create(Source(ZIV_SQL_NUMERIC), Target(ZIV_C_CHAR, ENC_UTF8, 32));
        SetFlag(*m_connection, DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 1);
        AutoPtr<ISqlToCBulkConverter> after = Create(Source(ZIV_SQL_NUMERIC), Target(ZIV_C_CHAR, ENC_UTF8, 32));
        EXPECT_EQ(".25", ConvertOne(*before, &quarter, sizeof(quarter)));
        EXPECT_EQ("0.25", ConvertOne(*after, &quarter, sizeof(quarter)));
    }

    // A builder asks the driver-wide source first and the connection second, and the second
    // answers win. Both sources write to one log, which shows the order, and they answer
    // differently, which shows whose answer was used.
    TEST_F(DSISqlToCBulkConverterFactoryTest, DriverWideAnswersComeFirstAndTheConnectionsAreKept)
    {
        FlagLog log;
        RecordingDriverFlags driverFlags(log);
        AutoPtr<RecordingConnection> connection(new RecordingConnection(m_environment.Get(), log));
        SqlTypeMetadataFactory* metadataFactory = connection->GetTypeMetadataFactory();
        IConversionFlagsSource* previousOwner = metadataFactory->GetOwner();
        // The metadata factory now points to a local object. The earlier owner is remembered so
        // that it can be put back at the end of the test.
        metadataFactory->SetOwner(&driverFlags);
        // All three flags are set to 0 because the driver-wide source answers true. With equal
        // answers the resulting text could not show which one was kept.
        SetFlag(*connection, DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, 0);
        SetFlag(*connection, DSI_CONN_TRUNCATE_NUMSTRING_ZERO, 0);
        SetFlag(*connection, DSI_CONN_PAD_LEADING_INTERVAL_FIELD, 0);

        SqlTypeMetadata numeric(metadataFactory);
        numeric.SetZIVType(ZIV_SQL_NUMERIC);
        const ZIVExactNumericType zeroScale2(std::int32_t{0}, std::int16_t{2});
        AutoPtr<ISqlToCBulkConverter> numericText =
            connection->GetSqlToCBulkConverterFactory()->Create(numeric, Target(ZIV_C_CHAR, ENC_UTF8, 32), nullptr);
        // All driver questions come before any connection question; the two are not asked in turn
        // for each flag. The comparison also fails if a question is repeated or added.
        EXPECT_EQ((std::vector<std::string>{"driver KeepNumStringLeadingZero", "driver TruncateNumStringZero",
                                            "connection KeepNumStringLeadingZero", "connection TruncateNumStringZero"}),
                  log.m_entries);
        // The fraction is kept and there is no leading zero, as the connection's two zeros demand.
        // Truncation, as the driver-wide source answers, would have dropped the fraction.
        EXPECT_EQ(".00", ConvertOne(*numericText, &zeroScale2, sizeof(zeroScale2)));

        log.m_entries.clear();
        SqlTypeMetadata interval(metadataFactory);
        interval.SetZIVType(ZIV_SQL_INTERVAL_HOUR);
        // With a precision of 3, padding would give "007". The "7" expected below thus proves that
        // the connection's 0 replaced the driver-wide true.
        interval.SetLengthOrIntervalPrecision(3);
        AutoPtr<ISqlToCBulkConverter> intervalText =
            connection->GetSqlToCBulkConverterFactory()->Create(interval, Target(ZIV_C_CHAR, ENC_UTF8, 32), nullptr);
        EXPECT_EQ((std::vector<std::string>{"driver PadLeadingIntervalField", "connection PadLeadingIntervalField"}),
                  log.m_entries);
        const ZIVSingleFieldInterval sevenHours(7, false);
        EXPECT_EQ("7", ConvertOne(*intervalText, &sevenHours, sizeof(sevenHours)));

        // Builders that format nothing ask nothing.
        log.m_entries.clear();
        // The converter is dropped at once, as only the log matters here. The same interval that
        // asked for padding as text asks for nothing when the target is an integer.
        connection->GetSqlToCBulkConverterFactory()->Create(interval, Target(ZIV_C_SLONG), nullptr);
        EXPECT_TRUE(log.m_entries.empty());
        // Puts the earlier owner back, so that the connection's metadata factory does not keep
        // pointing to driverFlags when that local object goes away.
        metadataFactory->SetOwner(previousOwner);
    }

    using DSISqlToCBulkConverterFactoryDeathTest = DSISqlToCBulkConverterFactoryTest;

    // The suite name ends in DeathTest because GoogleTest runs such suites before the others, when
    // fewer threads are likely to exist.
    TEST_F(DSISqlToCBulkConverterFactoryDeathTest, RangeFactoryRefusesATypeBelowItsStart)
    {
        // In this style the child process starts the test binary afresh and runs only this test,
        // so the fixture is set up again in the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Built directly and not taken from m_factory, which would choose the range by type and
        // never pass FLOAT to this one.
        DSISqlToCBulkConverterFactoryHighRange highRange(*m_connection);
        // Create runs in the child process, so its abort does not end the test run. The pattern is
        // the text of the failed condition, so renaming either of its two names means changing it
        // here as well.
        EXPECT_DEATH(highRange.Create(Source(ZIV_SQL_FLOAT), Target(ZIV_C_DOUBLE), nullptr),
                     "sourceType >= StartSqlType");
    }

    // A connection returns the same factory each time, and two connections never share one.
    // Sharing would mix up their flags, because builders take the flags from the connection the
    // factory belongs to.
    TEST_F(DSISqlToCBulkConverterFactoryTest, FactoryIsKeptPerConnection)
    {
        EXPECT_NE(nullptr, m_factory);
        EXPECT_EQ(m_factory, m_connection->GetSqlToCBulkConverterFactory());
        // The second connection lives beside the fixture's own, so the two factories exist at the
        // same time and their addresses can be compared meaningfully.
        AutoPtr<TestConnection> other(new TestConnection(m_environment.Get()));
        DSISqlToCBulkConverterFactory* otherFactory = other->GetSqlToCBulkConverterFactory();
        EXPECT_NE(m_factory, otherFactory);
        EXPECT_EQ(otherFactory, other->GetSqlToCBulkConverterFactory());
    }
}
