#include "Driver/Utils/KDoubleValues.h"
#include "Driver/Utils/Factories/KFactories.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Drovo::Support;

        constexpr std::int16_t SQL_DOUBLE_TYPE = 8;
        constexpr std::int16_t SQL_REAL_TYPE = 7;
        constexpr std::int16_t SQL_FLOAT_TYPE = 6;
        constexpr std::int16_t C_CHAR = 1;
        constexpr std::int16_t C_WCHAR = -8;
        constexpr std::int16_t C_DOUBLE = 8;
        constexpr std::int16_t C_SLONG = -16;
        constexpr std::int16_t C_NUMERIC = 2;

        enum class Outcome
        {
            Whole,
            Truncated,
            OutOfRange
        };

        class KDoubleValuesTest : public ::testing::Test
        {
        protected:
            KDoubleValuesTest()
                : m_metadataFactory(&m_utilities, ENC_UTF8, ENC_UTF16_LE), m_cMetadataFactory(&m_cUtilities)
            {
            }

            // Wide-character buffers are written through the platform's string converter.
            void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
            void TearDown() override { Platform::UninitializePlatform(); }

            SqlData* Sql(std::int16_t in_sqlType)
            {
                m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType));
                m_sqlValues.push_back(m_dataFactory.CreateNewSqlData(m_metadata.back().Get()));
                return m_sqlValues.back().Get();
            }

            KDoubleSqlData& Double(double in_value, const char* in_text = nullptr)
            {
                auto& value = dynamic_cast<KDoubleSqlData&>(*Sql(SQL_DOUBLE_TYPE));
                value.SetNull(false);
                value.GetValue() = in_value;
                if (nullptr != in_text)
                {
                    std::string text = in_text;
                    value.SetSourceText(std::move(text));
                    EXPECT_TRUE(text.empty());
                }
                return value;
            }

            // Converts into a buffer of in_capacity bytes; returns what happened and the text written.
            Outcome Convert(KDoubleSqlData& in_value, std::int16_t in_cType, std::uint64_t in_capacity,
                            std::string& out_text, std::uint64_t& out_length)
            {
                SqlCData target(&m_cMetadataFactory, in_cType);
                if (C_WCHAR == in_cType)
                {
                    target.GetMetadata()->SetEncoding(ENC_UTF16_LE);
                }
                std::vector<unsigned char> buffer(in_capacity + 8, 0xAB);
                target.SetBuffer(buffer.data());
                target.GetMetadata()->SetOctetLength(static_cast<std::int64_t>(in_capacity));
                target.SetConvertedLength(12345);
                KDoubleToCConverter converter(nullptr);
                const AutoPtr<ConversionResult> result = converter.Convert(in_value, target);
                out_length = target.GetConvertedLength();
                out_text.clear();
                if (0xAB == buffer[0])
                {
                    out_text = "<untouched>";
                }
                else if (C_CHAR == in_cType)
                {
                    for (std::size_t i = 0; (i < in_capacity) && (0 != buffer[i]); ++i)
                    {
                        out_text += static_cast<char>(buffer[i]);
                    }
                }
                else
                {
                    for (std::size_t i = 0; (i + 1 < in_capacity) && ((0 != buffer[i]) || (0 != buffer[i + 1])); i += 2)
                    {
                        out_text += static_cast<char>(buffer[i]);
                    }
                }
                if (!result)
                {
                    return Outcome::Whole;
                }
                return (CONV_NUMERIC_OUT_OF_RANGE == result->GetConversionState()) ? Outcome::OutOfRange
                                                                                   : Outcome::Truncated;
            }

            SqlDataTypeUtilities m_utilities;
            SqlTypeMetadataFactory m_metadataFactory;
            SqlCDataTypeUtilities m_cUtilities;
            SqlCTypeMetadataFactory m_cMetadataFactory;
            KSqlDataFactory m_dataFactory{nullptr};
            std::vector<AutoPtr<SqlTypeMetadata>> m_metadata;
            std::vector<AutoPtr<SqlData>> m_sqlValues;
        };

        TEST_F(KDoubleValuesTest, ValuesGoIntoCharacterBuffersWithTheirOdbcWarnings)
        {
            struct Case
            {
                double m_value;
                const char* m_source;
                std::int16_t m_cType;
                std::uint64_t m_capacity;
                Outcome m_outcome;
                const char* m_text;
                std::uint64_t m_length;
            };
            const double inf = std::numeric_limits<double>::infinity();
            const Case cases[] = {
                {5.0, nullptr, C_CHAR, 2, Outcome::Whole, "5", 1},
                {123.456, nullptr, C_CHAR, 4, Outcome::Truncated, "123", 3},
                {123.456, nullptr, C_CHAR, 3, Outcome::OutOfRange, "<untouched>", 12345},
                {12345.0, nullptr, C_CHAR, 4, Outcome::OutOfRange, "<untouched>", 12345},
                {1e20, nullptr, C_CHAR, 6, Outcome::Whole, "1e+20", 5},
                {1e20, nullptr, C_CHAR, 5, Outcome::OutOfRange, "<untouched>", 12345},
                {0.0, nullptr, C_CHAR, 0, Outcome::OutOfRange, "<untouched>", 12345},
                {std::nan(""), nullptr, C_CHAR, 10, Outcome::Whole, "NaN", 3},
                {inf, nullptr, C_CHAR, 10, Outcome::Whole, "INFINITY", 8},
                {-inf, nullptr, C_CHAR, 10, Outcome::Whole, "-INFINITY", 9},
                {0.0, "1.1", C_CHAR, 32, Outcome::Whole, "1.1000000000000001", 18},
                {0.0, "123.456", C_CHAR, 32, Outcome::Whole, "123.456", 7},
                {0.0, "0.1", C_CHAR, 32, Outcome::Whole, "0.1", 3},
                {0.25, nullptr, C_WCHAR, 8, Outcome::Truncated, "0.2", 6},
                {0.25, nullptr, C_WCHAR, 10, Outcome::Whole, "0.25", 8},
                {12345.0, nullptr, C_WCHAR, 8, Outcome::OutOfRange, "<untouched>", 12345},
            };
            for (const Case& c : cases)
            {
                std::string text;
                std::uint64_t length = 0;
                KDoubleSqlData& value = Double(c.m_value, c.m_source);
                EXPECT_EQ(c.m_outcome, Convert(value, c.m_cType, c.m_capacity, text, length)) << c.m_value;
                EXPECT_EQ(c.m_text, text) << c.m_value;
                EXPECT_EQ(c.m_length, length) << c.m_value;
            }
        }

        TEST_F(KDoubleValuesTest, ANullValueOnlySetsTheNullIndicator)
        {
            KDoubleSqlData& value = Double(1.0);
            value.SetNull(true);
            SqlCData target(&m_cMetadataFactory, C_CHAR);
            char buffer[8] = "keep";
            target.SetBuffer(buffer);
            target.GetMetadata()->SetOctetLength(sizeof(buffer));
            KDoubleToCConverter converter(nullptr);
            EXPECT_FALSE(converter.Convert(value, target));
            EXPECT_TRUE(target.IsNull());
            EXPECT_STREQ("keep", buffer);
        }

        TEST_F(KDoubleValuesTest, ATextThatIsNoNumberRaisesTheConversionError)
        {
            KDoubleSqlData& value = Double(0.0, "not a number");
            std::string text;
            std::uint64_t length = 0;
            EXPECT_THROW(Convert(value, C_CHAR, 32, text, length), ErrorException);
        }

        TEST_F(KDoubleValuesTest, OnlyDoubleValuesAreTheDriversHolders)
        {
            EXPECT_NE(nullptr, dynamic_cast<KDoubleSqlData*>(Sql(SQL_DOUBLE_TYPE)));
            EXPECT_EQ(nullptr, dynamic_cast<KDoubleSqlData*>(Sql(SQL_REAL_TYPE)));
            EXPECT_EQ(nullptr, dynamic_cast<KDoubleSqlData*>(Sql(SQL_FLOAT_TYPE)));
        }

        TEST_F(KDoubleValuesTest, OnlyDoubleToCharacterTypesUseTheDriversConverter)
        {
            KSqlConverterFactory factory(nullptr);
            struct Case
            {
                std::int16_t m_sqlType;
                std::int16_t m_cType;
                bool m_custom;
            };
            const Case cases[] = {{SQL_DOUBLE_TYPE, C_CHAR, true},     {SQL_DOUBLE_TYPE, C_WCHAR, true},
                                  {SQL_DOUBLE_TYPE, C_DOUBLE, false},  {SQL_DOUBLE_TYPE, C_SLONG, false},
                                  {SQL_DOUBLE_TYPE, C_NUMERIC, false}, {SQL_REAL_TYPE, C_CHAR, false},
                                  {SQL_FLOAT_TYPE, C_WCHAR, false}};
            for (const Case& c : cases)
            {
                SqlCData target(&m_cMetadataFactory, c.m_cType);
                const AutoPtr<ISqlToCConverter> custom =
                    factory.CreateNewCustomSqlToCConverter(Sql(c.m_sqlType), &target, nullptr);
                EXPECT_EQ(c.m_custom, nullptr != dynamic_cast<KDoubleToCConverter*>(custom.Get()))
                    << c.m_sqlType << " to " << c.m_cType;
            }
            KUtilityFactory utilities(nullptr);
            EXPECT_NE(nullptr, dynamic_cast<KSqlConverterFactory*>(utilities.CreateSqlConverterFactory().Get()));
            EXPECT_NE(nullptr, dynamic_cast<KSqlDataFactory*>(utilities.CreateSqlDataFactory().Get()));
        }
    }
}
