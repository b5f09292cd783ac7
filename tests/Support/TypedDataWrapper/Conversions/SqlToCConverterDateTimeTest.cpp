/*
 * Converts timestamp, GUID and text values into C buffers and checks the bytes, the converted
 * length, the null mark and the returned result. A fixture builds a source value and a target
 * holder over one shared buffer, then asks the converter factory for a converter and runs it; one
 * test takes its creator straight from the family's table instead. Precision, capacity and flags
 * reach the conversion through the metadata and the factory, so they are set before converting. A
 * null result means that nothing was posted, while a non-null one can accompany a value that was
 * still written.
 */
#include "Support/TypedDataWrapper/Conversions/SqlToCConverter.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"

#include "Support/IConversionFlagsSource.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCConverterTestSupport.h"
#include "Support/TypedDataWrapper/TypedTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>

namespace Drovo::Support
{
    namespace
    {
        // A flags source with one switch: the constructor's value answers both questions about
        // fraction zeros, and the other flags stay off.
        class FixedFlags : public IConversionFlagsSource
        {
        public:
            explicit FixedFlags(bool in_keepFractionZero) : m_keep(in_keepFractionZero) {}

            bool KeepNumStringLeadingZero() override { return false; }
            bool TruncateNumStringZero() override { return false; }
            bool PadLeadingIntervalField() override { return false; }
            bool KeepTimestampStringFractionZero() override { return m_keep; }
            bool KeepTimeStringFractionZero() override { return m_keep; }

        private:
            bool m_keep;
        };

        // Values and C buffers as the statement builds them, converted through the converter
        // factory's table.
        class SqlToCConverterDateTimeTest : public SqlToCTest::ConverterFixture
        {
        protected:
            // Filling with a nonzero pattern lets a test prove that nothing was written by finding
            // 0xCC in the first byte. GoogleTest builds a new fixture for each test, so no bytes
            // carry over between tests.
            void SetUp() override { m_buffer.fill(0xCC); }

            // Builds a timestamp source whose precision sits in the metadata, apart from the
            // value. The metadata goes into a member because the data is created from its raw
            // pointer and is used after this function returns; a second call replaces that member.
            AutoPtr<SqlData> Timestamp(const ZIVTimestamp& in_value, std::int16_t in_precision)
            {
                m_sourceMetadata =
                    m_metadataFactory.CreateNewSqlTypeMetadata(SQL_TYPE_TIMESTAMP, false, ZIV_BUFFER_OWNED);
                m_sourceMetadata->SetPrecision(in_precision);
                AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(m_sourceMetadata.Get());
                // A cast to a reference throws std::bad_cast if the factory made another type, so
                // a wrong mapping fails here and not in a later comparison.
                dynamic_cast<SqlFixedLengthType<ZIVTimestamp>&>(*data).GetValue() = in_value;
                return data;
            }

            // A C holder over the test's buffer with in_length as the application's octet length.
            AutoPtr<SqlCData> Target(std::int16_t in_cType, std::int64_t in_length)
            {
                // The holder writes into m_buffer, so in_length must not exceed its 64 bytes. Date
                // and timestamp targets pass 0, since their structures have a fixed size and are
                // written in spite of it.
                AutoPtr<SqlCData> target(new SqlCData(&m_cFactory, in_cType));
                target->GetMetadata()->SetOctetLength(in_length);
                target->SetBuffer(m_buffer.data());
                target->SetBufferLength(static_cast<std::uint64_t>(in_length));
                return target;
            }

            // Asks the factory for a new converter on each call, so a flags source set between two
            // calls takes effect in the second.
            AutoPtr<ConversionResult> Convert(SqlData& io_source, SqlCData& io_target)
            {
                AutoPtr<ISqlToCConverter> converter =
                    m_converters.CreateNewSqlToCConverter(&io_source, &io_target, &m_warnings);
                return converter->Convert(io_source, io_target);
            }

            // Reads up to the first zero byte, so it may be used only after a conversion that
            // wrote a terminator; the 0xCC filling contains none.
            std::string Text() const { return std::string(reinterpret_cast<const char*>(m_buffer.data())); }

            AutoPtr<SqlTypeMetadata> m_sourceMetadata;
            // Shared by all targets of a test: a later conversion overwrites what an earlier one
            // wrote.
            std::array<unsigned char, 64> m_buffer{};
        };

        TEST_F(SqlToCConverterDateTimeTest, TimestampToTextUsesTheSourcePrecisionAndTheFlags)
        {
            // The fraction is zero but the precision is 3, so only the flag decides whether ".000"
            // appears.
            AutoPtr<SqlData> source = Timestamp(ZIVTimestamp(2024, 1, 2, 3, 4, 5, 0), 3);
            AutoPtr<SqlCData> target = Target(SQL_C_CHAR, 64);

            // Without a flags source every flag is off: the zero fraction is hidden.
            AutoPtr<ConversionResult> result = Convert(*source, *target);
            EXPECT_TRUE(result.IsNull());
            EXPECT_EQ("2024-01-02 03:04:05", Text());
            // The length leaves out the terminator: 10 characters of date, a space and 8 of time.
            EXPECT_EQ(19u, target->GetConvertedLength());
            EXPECT_FALSE(target->IsNull());

            FixedFlags keep(true);
            // The factory is given the address of a local object, which must stay alive during the
            // conversion that follows.
            m_converters.SetConversionFlagsSource(&keep);
            result = Convert(*source, *target);
            EXPECT_TRUE(result.IsNull());
            EXPECT_EQ("2024-01-02 03:04:05.000", Text());
            // The 19 characters from before plus ".000".
            EXPECT_EQ(23u, target->GetConvertedLength());
        }

        TEST_F(SqlToCConverterDateTimeTest, TheLastPostedResultIsReturned)
        {
            AutoPtr<SqlData> source = Timestamp(ZIVTimestamp(2024, 1, 2, 3, 4, 5, 0), 0);
            // One byte short: the text has 19 characters and its terminator needs a twentieth. The
            // conversion refuses and leaves the buffer alone.
            AutoPtr<SqlCData> tooSmall = Target(SQL_C_CHAR, 19);
            AutoPtr<ConversionResult> result = Convert(*source, *tooSmall);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ("NumericValOutOfRange", result->GetMessageKey().GetAsUTF8());
            EXPECT_EQ(19u, tooSmall->GetConvertedLength());
            EXPECT_EQ(0xCC, m_buffer[0]);

            // A date cannot hold 03:04:05, so the loss is posted as a truncation, yet the date
            // itself is written.
            AutoPtr<SqlCData> date = Target(SQL_C_TYPE_DATE, 0);
            result = Convert(*source, *date);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ("FractionalTrunc", result->GetMessageKey().GetAsUTF8());
            // Three two-byte fields: year, month and day.
            EXPECT_EQ(6u, date->GetConvertedLength());
            CDateStruct written{};
            // Copying the bytes out avoids reading a structure through a pointer into a plain byte
            // array.
            std::memcpy(&written, m_buffer.data(), sizeof(written));
            EXPECT_EQ(2024, written.year);
            EXPECT_EQ(2, written.day);
        }

        // A null source is no error: no result comes back, the target is marked null and the
        // buffer keeps its filling.
        TEST_F(SqlToCConverterDateTimeTest, NullSourceOnlyMarksTheTarget)
        {
            AutoPtr<SqlData> source = Timestamp(ZIVTimestamp(2024, 1, 2, 3, 4, 5, 0), 0);
            source->SetNull(true);
            AutoPtr<SqlCData> target = Target(SQL_C_CHAR, 64);
            AutoPtr<ConversionResult> result = Convert(*source, *target);
            EXPECT_TRUE(result.IsNull());
            EXPECT_TRUE(target->IsNull());
            EXPECT_EQ(0xCC, m_buffer[0]);

            // The next value clears the mark again.
            source->SetNull(false);
            // The result is not needed here, only the effect on the target's null mark.
            Convert(*source, *target);
            EXPECT_FALSE(target->IsNull());
        }

        // Keeps one converter while the target's octet length changes beneath it, to show that the
        // capacity is taken anew at each conversion and not frozen when the converter is made.
        TEST_F(SqlToCConverterDateTimeTest, CreatorsCopyTheMetadataIntoTheFunctor)
        {
            AutoPtr<SqlTypeMetadata> guid =
                m_metadataFactory.CreateNewSqlTypeMetadata(SQL_GUID, false, ZIV_BUFFER_OWNED);
            AutoPtr<SqlCData> holder = Target(SQL_C_CHAR, 40);
            SqlToCCreatorFunc creator = nullptr;
            // Searches the family's own table, so the creator can be called directly with chosen
            // metadata and without the factory.
            for (const SqlToCCreatorEntry& entry : GetBitBinaryDateTimeGuidToCCreators())
            {
                if ((ZIV_SQL_GUID == entry.m_sourceType) && (ZIV_C_CHAR == entry.m_targetType))
                {
                    creator = entry.m_creator;
                }
            }
            // A missing entry ends the test here, before the call through a null function pointer.
            ASSERT_NE(nullptr, creator);
            AutoPtr<ISqlToCConverter> converter = creator(guid.Get(), holder->GetMetadata(), nullptr);
            using GuidTextConverter = CapacityBoundSqlToCConverter<SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_CHAR, void>,
                                                                   std::tuple<std::int64_t>, 0>;
            // Pins the concrete converter type, the one whose capacity follows the holder in the
            // steps below.
            ASSERT_NE(nullptr, dynamic_cast<GuidTextConverter*>(converter.Get()));

            AutoPtr<SqlData> value = m_dataFactory.CreateNewSqlData(guid.Get());
            const std::uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
            dynamic_cast<SqlFixedLengthType<ZIVGuid>&>(*value).GetValue() = ZIVGuid::FromBytes(bytes);

            // Rebound to a buffer too small for the text and its terminator: nothing is written,
            // although the converter was made for 40 bytes.
            holder->GetMetadata()->SetOctetLength(36);
            // 36 bytes would hold the characters but not the terminator, and a GUID text is
            // refused rather than cut.
            AutoPtr<ConversionResult> result = converter->Convert(*value, *holder);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ("NumericValOutOfRange", result->GetMessageKey().GetAsUTF8());
            EXPECT_EQ(0xCC, m_buffer[0]);

            // Large enough again: the text is written.
            holder->GetMetadata()->SetOctetLength(37);
            // 37 is the smallest capacity that works: 32 hex digits, four hyphens and the
            // terminator.
            result = converter->Convert(*value, *holder);
            EXPECT_TRUE(result.IsNull());
            // The first three groups are stored with the low byte first, so 00 11 22 33 reads as
            // 33221100 and 44 55 as 5544. The last eight bytes keep their order.
            EXPECT_EQ("33221100-5544-7766-8899-AABBCCDDEEFF", Text());
            EXPECT_EQ(36u, holder->GetConvertedLength());
        }

        TEST_F(SqlToCConverterDateTimeTest, TextToTimestampTakesTheTargetPrecision)
        {
            AutoPtr<SqlTypeMetadata> varchar =
                m_metadataFactory.CreateNewSqlTypeMetadata(SQL_VARCHAR, false, ZIV_BUFFER_OWNED);
            // The declared maximum; the 26 characters actually used are set separately as the
            // data's length.
            varchar->SetLengthOrIntervalPrecision(64);
            AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(varchar.Get());
            const std::string text = "2024-02-01 10:20:30.123456";
            source->SetLength(static_cast<std::uint32_t>(text.size()));
            // No terminator is copied, because the length set before marks where the text ends.
            std::memcpy(source->GetBuffer(), text.data(), text.size());

            AutoPtr<SqlCData> target = Target(SQL_C_TYPE_TIMESTAMP, 0);
            // Three digits keep .123 of .123456. The other 456 microseconds are dropped and cause
            // the truncation post.
            target->GetMetadata()->SetPrecision(3);
            AutoPtr<ConversionResult> result = Convert(*source, *target);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ("FractionalTrunc", result->GetMessageKey().GetAsUTF8());
            // Six two-byte fields from year to second, then a four-byte fraction.
            EXPECT_EQ(16u, target->GetConvertedLength());
            CTimestampStruct written{};
            std::memcpy(&written, m_buffer.data(), sizeof(written));
            // The fraction counts nanoseconds, so 123 milliseconds are 123000000.
            EXPECT_EQ(123000000u, written.fraction);
            EXPECT_EQ(30, written.second);
        }

        // Crosses six text types with four targets, 24 lookups, and then samples date, time and
        // GUID sources. Only the presence of a converter is checked; none is run.
        TEST_F(SqlToCConverterDateTimeTest, TheFactoryKnowsEveryPairOfTheFamily)
        {
            const std::int32_t textSources[] = {ZIV_SQL_CHAR,  ZIV_SQL_VARCHAR,  ZIV_SQL_LONGVARCHAR,
                                                ZIV_SQL_WCHAR, ZIV_SQL_WVARCHAR, ZIV_SQL_WLONGVARCHAR};
            for (const std::int32_t source : textSources)
            {
                for (const std::int32_t target : {ZIV_C_TYPE_DATE, ZIV_C_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP, ZIV_C_GUID})
                {
                    // The streamed pair names the failing combination, which the loop would
                    // otherwise hide.
                    EXPECT_TRUE(m_converters.HasConverter(source, target)) << source << " -> " << target;
                }
            }
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_DATE));
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP));
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_GUID, ZIV_C_WCHAR));
            // Pairs the family does not convert stay empty.
            EXPECT_FALSE(m_converters.HasConverter(ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIME));
            // Neither direction between date and time exists, although a time does convert to a
            // timestamp.
            EXPECT_FALSE(m_converters.HasConverter(ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_DATE));
        }
    }
}
