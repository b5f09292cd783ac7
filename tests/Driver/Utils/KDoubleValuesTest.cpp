/*
 * Checks how double values become text in an application's buffers, one value at a time and as
 * bound arrays. The fixture makes SQL values through the driver's factories, and its Convert
 * helper runs one conversion and reports the outcome, text and length. Buffers are filled
 * beforehand with a marker byte, so a conversion that must leave them alone can be told from one
 * that wrote. The bulk test uses the single conversion as its reference, so the two paths have to
 * agree on characters, lengths and posted results. The last tests check which type pairs get the
 * driver's own holder and converters.
 */
#include "Driver/Utils/KDoubleValues.h"
#include "Driver/Utils/Factories/KFactories.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/IBulkConversionListener.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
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
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Drovo::Support;

        // These are the numeric type codes of the ODBC headers. SQL and C types share a number
        // space in which 8 means double in both, so the prefix tells which side a constant belongs
        // to.
        constexpr std::int16_t SQL_DOUBLE_TYPE = 8;
        constexpr std::int16_t SQL_REAL_TYPE = 7;
        constexpr std::int16_t SQL_FLOAT_TYPE = 6;
        constexpr std::int16_t C_CHAR = 1;
        constexpr std::int16_t C_WCHAR = -8;
        constexpr std::int16_t C_DOUBLE = 8;
        constexpr std::int16_t C_SLONG = -16;
        constexpr std::int16_t C_NUMERIC = 2;

        // Sums up a conversion in the terms ODBC uses: complete, digits lost after the decimal
        // point, or a value whose whole part doesn't fit.
        enum class Outcome
        {
            Whole,
            Truncated,
            OutOfRange
        };

        // Owns all the metadata and values a test makes, so tests can work with plain pointers and
        // references until the test ends.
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

            // The returned pointer is borrowed from m_sqlValues. It stays valid when the vectors
            // grow, because they hold the owning pointers and not the objects themselves.
            SqlData* Sql(std::int16_t in_sqlType)
            {
                m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType));
                m_sqlValues.push_back(m_dataFactory.CreateNewSqlData(m_metadata.back().Get()));
                return m_sqlValues.back().Get();
            }

            // Makes a non-null double, optionally with the text it came from. When a text is
            // given, the conversion works from it and not from in_value: the cases below pair 0.0
            // with "1.1" and expect 1.1000000000000001.
            KDoubleSqlData& Double(double in_value, const char* in_text = nullptr)
            {
                // A cast to a reference throws std::bad_cast if the factory returns another class,
                // so a wrong holder stops the test here.
                auto& value = dynamic_cast<KDoubleSqlData&>(*Sql(SQL_DOUBLE_TYPE));
                value.SetNull(false);
                value.GetValue() = in_value;
                if (nullptr != in_text)
                {
                    std::string text = in_text;
                    value.SetSourceText(std::move(text));
                    // The string must be empty afterwards, which shows that the holder took over
                    // its contents instead of copying them.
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
                    // The wide tests decode little-endian UTF-16, so the encoding is set
                    // explicitly rather than left to a default.
                    target.GetMetadata()->SetEncoding(ENC_UTF16_LE);
                }
                // The 8 spare bytes keep buffer[0] readable even at capacity 0. The fill value
                // 0xAB can't begin any of the expected texts, so finding it later means nothing
                // was written.
                std::vector<unsigned char> buffer(in_capacity + 8, 0xAB);
                target.SetBuffer(buffer.data());
                // The converter is told only the real capacity, without the spare bytes.
                target.GetMetadata()->SetOctetLength(static_cast<std::int64_t>(in_capacity));
                // An arbitrary marker: if it is still there after the call, the converter did not
                // set a length.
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
                    // Stops at the terminator, or at the capacity if there is none, so a missing
                    // terminator can't make the loop run into the spare bytes.
                    for (std::size_t i = 0; (i < in_capacity) && (0 != buffer[i]); ++i)
                    {
                        out_text += static_cast<char>(buffer[i]);
                    }
                }
                else
                {
                    // Reads two bytes per character and keeps the low one, which is enough because
                    // the expected texts are pure ASCII. Only a pair of zero bytes ends the text,
                    // since the high byte of each ASCII character is zero too.
                    for (std::size_t i = 0; (i + 1 < in_capacity) && ((0 != buffer[i]) || (0 != buffer[i + 1])); i += 2)
                    {
                        out_text += static_cast<char>(buffer[i]);
                    }
                }
                // A null result means the conversion completed without a warning.
                if (!result)
                {
                    return Outcome::Whole;
                }
                // Every state other than out of range is counted as truncation here; the bulk test
                // compares the exact state.
                return (CONV_NUMERIC_OUT_OF_RANGE == result->GetConversionState()) ? Outcome::OutOfRange
                                                                                   : Outcome::Truncated;
            }

            // The order of these members matters. The factories are built with the addresses of
            // the utilities, which must therefore come first, and members are destroyed in
            // reverse, so the values go before the metadata they were created from.
            SqlDataTypeUtilities m_utilities;
            SqlTypeMetadataFactory m_metadataFactory;
            SqlCDataTypeUtilities m_cUtilities;
            SqlCTypeMetadataFactory m_cMetadataFactory;
            KSqlDataFactory m_dataFactory{nullptr};
            std::vector<AutoPtr<SqlTypeMetadata>> m_metadata;
            std::vector<AutoPtr<SqlData>> m_sqlValues;
        };

        // Each row gives a value, a buffer size and what must come out. The sizes sit on both
        // sides of the point where the result changes.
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
                // Length in bytes without the terminator. After truncation it is the length
                // actually written, and 12345 means it was not touched.
                std::uint64_t m_length;
            };
            const double inf = std::numeric_limits<double>::infinity();
            // 123.456 in 4 bytes keeps "123" and a terminator, which only loses a fraction; in 3
            // bytes the whole part no longer fits, so nothing is written. 1e+20 needs 5 characters
            // and a terminator, and since cutting an exponent would change the value, 5 bytes is
            // out of range rather than truncated. In wide text 0.25 needs 4 times 2 bytes plus 2,
            // so 10 bytes hold it, while 8 leave room for "0.2" with a length of 6.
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

        // Records what a bound-array conversion posts for its rows.
        class KDoubleBulkRecordingListener final : public IBulkConversionListener
        {
        public:
            void Post(const ConversionResult& in_result) override { m_states.push_back(in_result.GetConversionState()); }
            // The bulk converter counts rows through this pointer, starting from 1, so m_row shows
            // afterwards how far it got.
            std::uint64_t* GetCurrentRowNumber() override { return &m_row; }

            std::uint64_t m_row = 1;
            std::vector<ConversionState> m_states;
        };

        // A bound array of text receives, element by element, what a single bound buffer of the same
        // size receives: the same characters, lengths and results, NULL rows marked.
        TEST_F(KDoubleValuesTest, BoundArraysReceiveTheSingleValueTextsAndResults)
        {
            const double inf = std::numeric_limits<double>::infinity();
            // Covers whole numbers, fractions, exponent forms, negative zero, NaN and both
            // infinities, so that each kind of text meets each buffer size.
            const double values[] = {5.0,     123.456, 12345.0, 1e20,   -0.0,    std::nan(""), inf,
                                     -inf,    1.1,     0.25,    -1e-300, 2147483648.5, -7.125, 1e-17};
            // Runs from no room at all to ample room, with sizes in between that cut some texts
            // and refuse others.
            const std::uint64_t capacities[] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 25, 64};
            KSqlConverterFactory factory(nullptr);
            const AutoPtr<SqlTypeMetadata> doubleType = m_metadataFactory.CreateNewSqlTypeMetadata(SQL_DOUBLE_TYPE);
            for (const std::int16_t cType : {C_CHAR, C_WCHAR})
            {
                for (const std::uint64_t capacity : capacities)
                {
                    SqlCData bound(&m_cMetadataFactory, cType);
                    if (C_WCHAR == cType)
                    {
                        bound.GetMetadata()->SetEncoding(ENC_UTF16_LE);
                    }
                    bound.GetMetadata()->SetOctetLength(static_cast<std::int64_t>(capacity));
                    AutoPtr<ISqlToCBulkConverter> bulk =
                        factory.CreateNewCustomSqlToCBulkConverter(*doubleType, *bound.GetMetadata());
                    // Asserted because the pointer is used just below; the factory returns null
                    // for pairs it has no bulk converter for.
                    ASSERT_TRUE(bulk) << cType;

                    // One block: every value, then a NULL row.
                    const std::size_t rows = std::size(values) + 1;
                    std::vector<double> block(values, values + std::size(values));
                    block.push_back(0.0);
                    // Each source value is 8 bytes, the size of a double. The NULL row is marked
                    // only by its length, so the 0.0 stored for it must not appear in the output.
                    std::vector<std::int64_t> sourceLengths(std::size(values), 8);
                    sourceLengths.push_back(NULL_DATA_LENGTH);
                    // Elements are set further apart than their capacity, which leaves 8 bytes of
                    // gap: with a capacity of 3 the stride is 11 and the third element starts at
                    // byte 22. A converter that stepped by capacity would put its texts in the
                    // wrong places.
                    const std::size_t stride = capacity + 8;
                    std::vector<unsigned char> arrays(stride * rows, 0xAB);
                    std::vector<std::int64_t> lengths(rows, 12345);
                    KDoubleBulkRecordingListener listener;
                    // The return value counts every row of the block, including those that were
                    // refused, truncated or NULL.
                    EXPECT_EQ(rows, bulk->Convert(MakeStridedLayout(block.data(), sourceLengths.data(), rows),
                                                  arrays.data(), static_cast<std::int64_t>(capacity),
                                                  static_cast<std::int64_t>(stride), lengths.data(),
                                                  sizeof(std::int64_t), &listener));
                    // -1 is ODBC's SQL_NULL_DATA, the indicator an application looks for.
                    EXPECT_EQ(-1, lengths.back());
                    // The counter starts at 1 and moves once per row, so after 15 rows it stands
                    // at 16. Refused rows must advance it too, or later results would be posted
                    // against the wrong row.
                    ASSERT_EQ(rows + 1, listener.m_row);

                    // Index of the next posted state to be matched. States are expected in row
                    // order, one for each refused or truncated row and none for a complete one.
                    std::size_t posted = 0;
                    for (std::size_t row = 0; row < std::size(values); ++row)
                    {
                        SCOPED_TRACE(std::to_string(values[row]) + " into " + std::to_string(capacity) + " bytes of " +
                                     std::to_string(cType));
                        std::string text;
                        std::uint64_t length = 0;
                        // Converts the same value alone into a buffer of the same size; its
                        // outcome is what the array element is measured against.
                        const Outcome single = Convert(Double(values[row]), cType, capacity, text, length);
                        const unsigned char* element = arrays.data() + row * stride;
                        if (Outcome::OutOfRange == single)
                        {
                            // Asserted rather than expected, because the next line indexes the
                            // list and a missing post would read past its end.
                            ASSERT_LT(posted, listener.m_states.size());
                            EXPECT_EQ(CONV_NUMERIC_OUT_OF_RANGE, listener.m_states[posted++]);
                            // A refused row leaves its element as it was, and the loop goes on, as
                            // there is no text or length to compare.
                            EXPECT_EQ(0xAB, element[0]);
                            continue;
                        }
                        if (Outcome::Truncated == single)
                        {
                            ASSERT_LT(posted, listener.m_states.size());
                            EXPECT_EQ(CONV_FRACTIONAL_TRUNCATION, listener.m_states[posted++]);
                        }
                        EXPECT_EQ(static_cast<std::int64_t>(length), lengths[row]);
                        // Bytes per character, used both to step through the text and to size its
                        // terminator.
                        const std::size_t unit = (C_WCHAR == cType) ? 2 : 1;
                        std::string bulkText;
                        for (std::size_t i = 0; i < length; i += unit)
                        {
                            bulkText += static_cast<char>(element[i]);
                        }
                        EXPECT_EQ(text, bulkText);
                        // The terminator follows the text directly and is a full character wide,
                        // so wide text must end in two zero bytes. It is checked on truncated rows
                        // as well.
                        for (std::size_t i = 0; i < unit; ++i)
                        {
                            EXPECT_EQ(0, element[length + i]) << "terminator";
                        }
                    }
                    // Catches surplus posts, such as one for a complete row or for the NULL row.
                    EXPECT_EQ(posted, listener.m_states.size());
                }
            }
            // A bulk converter exists only for double to character text. Both double to C double
            // and real to text must give null.
            SqlCData other(&m_cMetadataFactory, C_DOUBLE);
            EXPECT_FALSE(factory.CreateNewCustomSqlToCBulkConverter(*doubleType, *other.GetMetadata()));
            const AutoPtr<SqlTypeMetadata> realType = m_metadataFactory.CreateNewSqlTypeMetadata(SQL_REAL_TYPE);
            SqlCData text(&m_cMetadataFactory, C_CHAR);
            EXPECT_FALSE(factory.CreateNewCustomSqlToCBulkConverter(*realType, *text.GetMetadata()));
        }

        // NULL is reported through the indicator alone: no result is returned and the
        // application's buffer keeps its old contents.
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

        // The text is set outside EXPECT_THROW, so the holder has to accept it unchecked; the
        // error may only come when the value is converted.
        TEST_F(KDoubleValuesTest, ATextThatIsNoNumberRaisesTheConversionError)
        {
            KDoubleSqlData& value = Double(0.0, "not a number");
            std::string text;
            std::uint64_t length = 0;
            EXPECT_THROW(Convert(value, C_CHAR, 32, text, length), ErrorException);
        }

        // SQL_FLOAT and SQL_REAL values don't get the driver's holder, so code that casts to
        // KDoubleSqlData must make sure the type is SQL_DOUBLE first.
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
                // The cast gives null both for no converter and for one of another class, so the
                // test only requires that the driver's own converter is used for exactly the
                // marked pairs.
                EXPECT_EQ(c.m_custom, nullptr != dynamic_cast<KDoubleToCConverter*>(custom.Get()))
                    << c.m_sqlType << " to " << c.m_cType;
            }
            // Checks that the utility factory hands out the driver's factories; without them the
            // holder and converter tested above would not be reached through it.
            KUtilityFactory utilities(nullptr);
            EXPECT_NE(nullptr, dynamic_cast<KSqlConverterFactory*>(utilities.CreateSqlConverterFactory().Get()));
            EXPECT_NE(nullptr, dynamic_cast<KSqlDataFactory*>(utilities.CreateSqlDataFactory().Get()));
        }
    }
}
