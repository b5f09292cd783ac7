// The connection's bulk SQL-to-C converter factory: the table's shape (no builder outside the
// supported pairs, the holes inside full rows), dispatch of 60 and 61 to their ranges, SQL_C_DEFAULT
// resolution, the four character-copy classes chosen by encodings and code-unit width, values
// copied at build time, flag questions that fail, a block of integers converted into a bound
// character array, and the factory kept per connection.
#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"
#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/AttributeData.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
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
        void Post(const ConversionResult& /* in_result */) override { m_postedRows.push_back(m_row); }
        std::uint64_t* GetCurrentRowNumber() override { return &m_row; }

        std::uint64_t m_row = 1;
        std::vector<std::uint64_t> m_postedRows;
    };

    class DSISqlToCBulkConverterFactoryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            DrovoSettingReader::Clear();
            drovo_wstring::InitializeAppCharEncoding();
            m_driver.Attach(new TestDriver());
            m_environment.Attach(new TestEnvironment(m_driver.Get()));
            m_connection.Attach(new TestConnection(m_environment.Get()));
            m_factory = m_connection->GetSqlToCBulkConverterFactory();
        }

        void TearDown() override
        {
            m_connection.Reset();
            m_environment.Reset();
            m_driver.Reset();
        }

        // Metadata with only what the factory and builders read.
        SqlTypeMetadata Source(std::int32_t in_zivType, EncodingType in_encoding = ENC_UTF8)
        {
            SqlTypeMetadata meta(m_connection->GetTypeMetadataFactory());
            meta.SetZIVType(in_zivType);
            meta.SetEncoding(in_encoding);
            return meta;
        }
        static SqlCTypeMetadata Target(std::int32_t in_zivType, EncodingType in_encoding = ENC_UTF8,
                                       std::int64_t in_declaredLength = 0)
        {
            SqlCTypeMetadata meta(0, false);
            meta.SetZIVType(in_zivType);
            meta.SetEncoding(in_encoding);
            meta.SetOctetLength(in_declaredLength);
            return meta;
        }

        AutoPtr<ISqlToCBulkConverter> Create(const SqlTypeMetadata& in_source, const SqlCTypeMetadata& in_target)
        {
            return m_factory->Create(in_source, in_target, nullptr);
        }

        TempFolder m_registry;
        ScopedSettings m_settings;
        AutoPtr<TestDriver> m_driver;
        AutoPtr<TestEnvironment> m_environment;
        AutoPtr<TestConnection> m_connection;
        DSISqlToCBulkConverterFactory* m_factory = nullptr;
    };

    TEST_F(DSISqlToCBulkConverterFactoryTest, NoBuilderOutsideTheSupportedPairs)
    {
        for (std::int32_t sqlType = 39; sqlType <= 80; ++sqlType)
        {
            for (std::int32_t cType = 0; cType <= 40; ++cType)
            {
                if (!Drovo::DSI::Impl::IsBulkCell(sqlType, cType))
                {
                    EXPECT_FALSE(m_factory->HasBuilder(sqlType, cType)) << sqlType << " x " << cType;
                }
            }
        }
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, HolesInsideFullRowsYieldNoConverter)
    {
        struct Pair
        {
            std::int32_t m_sql;
            std::int32_t m_c;
        };
        const Pair holes[] = { { ZIV_SQL_CHAR, ZIV_C_LONG },         { ZIV_SQL_WVARCHAR, ZIV_C_LONG },
                               { ZIV_SQL_NUMERIC, ZIV_C_LONG },      { ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE_TO_SECOND },
                               { ZIV_SQL_INTERVAL_MINUTE, ZIV_C_TINYINT }, { ZIV_SQL_BINARY, ZIV_C_SLONG },
                               { ZIV_SQL_VARBINARY, ZIV_C_BIT },     { ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIME },
                               { ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_DATE }, { ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_MONTH },
                               { ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_SLONG }, { ZIV_SQL_DOUBLE, ZIV_C_GUID },
                               { ZIV_SQL_NOTYPE, ZIV_C_CHAR },       { ZIV_SQL_CUSTOM, ZIV_C_BINARY },
                               { ZIV_SQL_CHAR, 36 },                 { ZIV_SQL_CHAR, 37 } };
        for (const Pair& pair : holes)
        {
            SCOPED_TRACE(std::to_string(pair.m_sql) + " x " + std::to_string(pair.m_c));
            EXPECT_TRUE(Create(Source(pair.m_sql), Target(pair.m_c)).IsNull());
        }
        // Custom type codes beyond the tables read nothing outside them.
        EXPECT_TRUE(Create(Source(81), Target(ZIV_C_CHAR)).IsNull());
        EXPECT_TRUE(Create(Source(ZIV_SQL_DOUBLE), Target(90)).IsNull());
    }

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
        const Case cases[] = {
            { ZIV_SQL_VARCHAR, ZIV_C_CHAR, ENC_UTF8, ENC_UTF8, 1 },
            { ZIV_SQL_CHAR, ZIV_C_WCHAR, ENC_LATIN1, ENC_LATIN1, 1 },
            { ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_LE, 2 },
            { ZIV_SQL_WLONGVARCHAR, ZIV_C_CHAR, ENC_UTF16_BE, ENC_UTF16_BE, 2 },
            { ZIV_SQL_WVARCHAR, ZIV_C_WCHAR, ENC_UTF32_LE, ENC_UTF32_LE, 4 },
            { ZIV_SQL_LONGVARCHAR, ZIV_C_CHAR, ENC_UTF32_BE, ENC_UTF32_BE, 4 },
            { ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF32_LE, 0 },
            { ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_BE, 0 },
            { ZIV_SQL_VARCHAR, ZIV_C_CHAR, ENC_UTF8, ENC_LATIN1, 0 },
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.m_sql) + " x " + std::to_string(c.m_c) + " from " +
                         std::to_string(c.m_source) + " to " + std::to_string(c.m_target));
            AutoPtr<ISqlToCBulkConverter> converter = Create(Source(c.m_sql, c.m_source), Target(c.m_c, c.m_target, 64));
            ASSERT_FALSE(converter.IsNull());
            ISqlToCBulkConverter* raw = converter.Get();
            EXPECT_EQ(1 == c.m_expected,
                      nullptr != dynamic_cast<Ident1*>(raw));
            EXPECT_EQ(2 == c.m_expected,
                      nullptr != dynamic_cast<Ident2*>(raw));
            EXPECT_EQ(4 == c.m_expected,
                      nullptr != dynamic_cast<Ident4*>(raw));
            EXPECT_EQ(0 == c.m_expected,
                      nullptr != dynamic_cast<Transcoding*>(raw));
            EXPECT_TRUE(converter->WritesIndicators());
        }
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, IdentityCopyKeepsTheElementLengthItWasBuiltWith)
    {
        SqlCTypeMetadata target = Target(ZIV_C_CHAR, ENC_UTF8, 4);
        AutoPtr<ISqlToCBulkConverter> converter = Create(Source(ZIV_SQL_VARCHAR), target);
        ASSERT_FALSE(converter.IsNull());
        target.SetOctetLength(64);

        const char text[] = "abcdef";
        const std::int64_t length = 6;
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_STRIDED;
        layout.m_rowCount = 1;
        layout.m_data = text;
        layout.m_lengths = &length;
        char buffer[64];
        std::memset(buffer, 'x', sizeof(buffer));
        std::int64_t slot = 0;
        BulkListener listener;
        // The caller's element length is larger; the copy holds to the 4 bytes it was built with.
        EXPECT_EQ(1u, converter->Convert(layout, buffer, 64, 64, &slot, 8, &listener));
        EXPECT_EQ(6, slot);
        EXPECT_STREQ("abc", buffer);
        EXPECT_EQ((std::vector<std::uint64_t>{ 1 }), listener.m_postedRows);
    }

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
        EXPECT_EQ(m_factory->HasBuilder(ZIV_SQL_FLOAT, ZIV_C_DOUBLE), !fromFloat.IsNull());
        EXPECT_EQ(m_factory->HasBuilder(ZIV_SQL_DOUBLE, ZIV_C_DOUBLE), !fromDouble.IsNull());
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, DefaultCTypeUsesTheSourcesDefaultCell)
    {
        using DayToHour = SqlToCBulkConverter<SqlToCFunctor<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR, void>, 0>;
        SqlTypeMetadata source = Source(ZIV_SQL_INTERVAL_DAY_TO_HOUR);
        SqlCTypeMetadata target = Target(ZIV_C_DEFAULT);
        target.SetLengthOrIntervalPrecision(5);
        AutoPtr<ISqlToCBulkConverter> byDefault = Create(source, target);
        ASSERT_FALSE(byDefault.IsNull());
        // The builder still sees SQL_C_DEFAULT: the default leading precision, not the target's.
        auto* converter = dynamic_cast<DayToHour*>(byDefault.Get());
        ASSERT_NE(nullptr, converter);
        EXPECT_EQ(2u, converter->GetFunctor().GetTargetLeadingPrecision());

        target.SetZIVType(ZIV_C_INTERVAL_DAY_TO_HOUR);
        AutoPtr<ISqlToCBulkConverter> explicitType = Create(source, target);
        EXPECT_EQ(5u, dynamic_cast<DayToHour*>(explicitType.Get())->GetFunctor().GetTargetLeadingPrecision());

        // A type without a default C type fails through Create.
        EXPECT_ANY_THROW(Create(Source(ZIV_SQL_NOTYPE), Target(ZIV_C_DEFAULT)));
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, IntegerBlockIntoABoundCharacterArray)
    {
        AutoPtr<ISqlToCBulkConverter> converter = Create(Source(ZIV_SQL_SINTEGER), Target(ZIV_C_CHAR, ENC_UTF8, 6));
        ASSERT_FALSE(converter.IsNull());
        const std::int32_t values[] = { 42, 0, -7, 123456 };
        const std::int64_t lengths[] = { 4, NULL_DATA_LENGTH, 4, 4 };
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_STRIDED;
        layout.m_rowCount = 4;
        layout.m_data = values;
        layout.m_dataStride = sizeof(std::int32_t);
        layout.m_lengths = lengths;
        layout.m_lengthStride = sizeof(std::int64_t);
        char target[4][6];
        std::memset(target, 'x', sizeof(target));
        std::int64_t slots[4] = { 0, 0, 0, 0 };
        BulkListener listener;
        listener.m_row = 11;
        EXPECT_EQ(4u, converter->Convert(layout, target, 6, 6, slots, 8, &listener));
        EXPECT_STREQ("42", target[0]);
        EXPECT_EQ(2, slots[0]);
        EXPECT_EQ(-1, slots[1]);
        EXPECT_EQ('x', target[1][0]);
        EXPECT_STREQ("-7", target[2]);
        EXPECT_EQ(2, slots[2]);
        // Six digits do not fit beside the terminator: an error for row 14, nothing usable written.
        EXPECT_EQ((std::vector<std::uint64_t>{ 14 }), listener.m_postedRows);
        EXPECT_EQ(15u, listener.m_row);
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, FlagQuestionsThatFailLeaveNoConverter)
    {
        // A flag property of the wrong value type: the text builders that ask it fail, the others
        // are unaffected.
        m_connection->SetProperty(DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, new AttributeData(std::int32_t{ 1 }));
        if (m_factory->HasBuilder(ZIV_SQL_NUMERIC, ZIV_C_CHAR))
        {
            EXPECT_THROW(Create(Source(ZIV_SQL_NUMERIC), Target(ZIV_C_CHAR, ENC_UTF8, 16)), InvalidOperationException);
        }
        if (m_factory->HasBuilder(ZIV_SQL_DECIMAL, ZIV_C_WCHAR))
        {
            EXPECT_THROW(Create(Source(ZIV_SQL_DECIMAL), Target(ZIV_C_WCHAR, ENC_UTF16_LE, 16)),
                         InvalidOperationException);
        }
        m_connection->SetProperty(DSI_CONN_PAD_LEADING_INTERVAL_FIELD, new AttributeData(std::int32_t{ 1 }));
        if (m_factory->HasBuilder(ZIV_SQL_INTERVAL_DAY, ZIV_C_CHAR))
        {
            EXPECT_THROW(Create(Source(ZIV_SQL_INTERVAL_DAY), Target(ZIV_C_CHAR, ENC_UTF8, 16)),
                         InvalidOperationException);
        }
        EXPECT_FALSE(Create(Source(ZIV_SQL_INTERVAL_DAY), Target(ZIV_C_INTERVAL_DAY)).IsNull());
    }

    TEST_F(DSISqlToCBulkConverterFactoryTest, FactoryIsKeptPerConnection)
    {
        EXPECT_NE(nullptr, m_factory);
        EXPECT_EQ(m_factory, m_connection->GetSqlToCBulkConverterFactory());
        AutoPtr<TestConnection> other(new TestConnection(m_environment.Get()));
        DSISqlToCBulkConverterFactory* otherFactory = other->GetSqlToCBulkConverterFactory();
        EXPECT_NE(m_factory, otherFactory);
        EXPECT_EQ(otherFactory, other->GetSqlToCBulkConverterFactory());
    }
}
