// Type descriptors: field sizes imposed by kind, the layout checks of both constructors, the
// shared layouts of every standard type, the per-column descriptor of character and binary
// types, and the refusals of non-standard and out-of-range types.
#include "DSI/Client/TypeDescriptor.h"

#include "DSI/DSITestSupport.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

using namespace Drovo::DSI;
using namespace Drovo::Support;

namespace
{
    // "kind@offset:size" per field in stored order, then "/" and the type size.
    std::string Describe(const TypeDescriptor& in_descriptor)
    {
        std::string text;
        // Entries follow the descriptor's own field order and keep a space before the slash, so
        // one uint32 field with type size 0 reads "5@0:4 /0".
        for (const Field& field : in_descriptor.GetFields())
        {
            text += std::to_string(field.m_type) + "@" + std::to_string(field.m_offset) + ":" +
                    std::to_string(field.m_size) + " ";
        }
        return text + "/" + std::to_string(in_descriptor.GetTypeSize());
    }

    // The runtime_error text the call raised, or "" when it raised nothing.
    std::string ErrorOf(const std::function<void()>& in_call)
    {
        try
        {
            in_call();
        }
        catch (const std::runtime_error& in_error)
        {
            // Just runtime_error and classes derived from it are turned into text; an exception of
            // another kind passes through and fails the calling test.
            return in_error.what();
        }
        // The empty string stands for success, which lets a table row hold either the expected
        // message or "" for an accepted layout.
        return "";
    }

    // Messages are compared whole, so a change of wording in the class has to be repeated here.
    const std::string OVERLAP = "Drovo::TypeDescriptor::TypeDescriptor(): Fields overlap.";
    const std::string VAR_BYTES_LAST =
        "Drovo::TypeDescriptor::TypeDescriptor(): Only highest-offset field may be of type FIELD_VAR_BYTES.";
    // The size message differs between the list form and the one-field form, so a test that
    // expects it also shows which constructor refused the layout.
    const std::string LIST_TOO_SMALL = "Drovo::TypeDescriptor::TypeDescriptor(const std::vector<Field>&, size_t): "
                                       "in_typeSize non-zero and too small for given field(s).";
    const std::string ONE_TOO_SMALL = "Drovo::TypeDescriptor::TypeDescriptor(const Field&, size_t): "
                                      "in_typeSize non-zero and too small for given field.";
    const std::string NON_STANDARD = "Drovo::TypeDescriptor::GetDescriptorForStandardType(): Non-standard type given.";
    const std::string INVALID_ZIV = "Drovo::TypeDescriptor::GetDescriptorForStandardType(): Invalid ZIVType.";

    TEST(TypeDescriptorField, KindFixesSizeExceptForByteKinds)
    {
        // One row gives the kind passed in, the size the field must end up with and the column
        // type the kind maps to.
        struct Row
        {
            std::uint32_t m_type;
            std::uint32_t m_size;
            std::uint32_t m_colType;
        };
        // Kinds 0 to 9 have a size of their own, while 10 and 11 keep the 99 that the caller
        // passes.
        constexpr Row ROWS[] = {{0, 1, 1}, {1, 1, 6}, {2, 2, 2}, {3, 2, 7},  {4, 4, 3},   {5, 4, 8},
                                {6, 8, 4}, {7, 8, 9}, {8, 8, 5}, {9, 4, 10}, {10, 99, 0}, {11, 99, 0}};
        for (const Row& row : ROWS)
        {
            SCOPED_TRACE(row.m_type);
            // The size 99 is wrong for the fixed kinds on purpose: kind 5 must come out as 4, not
            // 99. The offset 3 suits no multi-byte kind, yet it has to be kept as given, because a
            // field does no alignment check.
            EXPECT_EQ(row.m_size, Field(row.m_type, 3, 99).m_size);
            EXPECT_EQ(3u, Field(row.m_type, 3, 99).m_offset);
            EXPECT_EQ(row.m_colType, Field::FieldTypeToColType(row.m_type));
        }
    }

    TEST(TypeDescriptorField, KindAboveVarBytesIsRefused)
    {
        const std::string expected = "Drovo::Field::FieldTypeToColType(): Invalid Field type.";
        // Kind 11 is the last valid one, so 12 is the nearest value to refuse. Building a field
        // reports the same text as the direct mapping call, so a bad kind is stopped before any
        // descriptor sees it.
        EXPECT_EQ(expected, ErrorOf([] { Field(12, 0, 1); }));
        EXPECT_EQ(expected, ErrorOf([] { Field::FieldTypeToColType(12); }));
        // With all bits set the value would be -1 in a signed comparison and slip under an upper
        // bound, so the check has to be unsigned.
        EXPECT_EQ(expected, ErrorOf([] { Field::FieldTypeToColType(0xFFFFFFFFu); }));
    }

    TEST(TypeDescriptorLayout, FieldListsAreCheckedInOffsetOrder)
    {
        // An empty m_error means that the layout must be accepted.
        struct Row
        {
            const char* m_name;
            std::vector<Field> m_fields;
            std::size_t m_typeSize;
            std::string m_error;
        };
        // A uint32 at 0 fills bytes 0 to 3, so a uint8 at 3 overlaps it and one at 4 does not.
        // With a uint8 at 8 the layout ends at 9, so type size 9 passes and 8 fails. In the last
        // row 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and seem to end before the next
        // field.
        const Row rows[] = {
            {"uint32 then overlapping uint8", {{5, 0, 4}, {1, 3, 1}}, 0, OVERLAP},
            {"given out of offset order", {{1, 4, 1}, {5, 0, 4}}, 5, ""},
            {"adjacent fields", {{5, 0, 4}, {1, 4, 1}}, 5, ""},
            {"same offset twice", {{1, 2, 1}, {1, 2, 1}}, 0, OVERLAP},
            {"var bytes below another field", {{11, 0, 4}, {1, 4, 1}}, 0, VAR_BYTES_LAST},
            {"var bytes last", {{1, 0, 1}, {11, 1, 4}}, 0, ""},
            {"var bytes last, listed first", {{11, 1, 4}, {1, 0, 1}}, 0, ""},
            {"size covers the end", {{5, 0, 4}, {1, 8, 1}}, 9, ""},
            {"size one short of the end", {{5, 0, 4}, {1, 8, 1}}, 8, LIST_TOO_SMALL},
            {"size 0 is always accepted", {{5, 0, 4}, {10, 8, 1000}}, 0, ""},
            // Offset plus size past 2^32 must not wrap into an accepted layout.
            {"end beyond 32 bits overlaps", {{10, 0xFFFFFFF0u, 0x20}, {1, 0xFFFFFFFFu, 1}}, 0, OVERLAP},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.m_name);
            // The descriptor is dropped at once, since the outcome here is just whether the
            // constructor throws and with which text.
            EXPECT_EQ(row.m_error, ErrorOf([&] { TypeDescriptor(row.m_fields, row.m_typeSize); }));
        }
    }

    TEST(TypeDescriptorLayout, AcceptedListKeepsGivenOrderAndCallback)
    {
        int context = 0;
        // The validator is not called in this test, so an empty body is enough; what counts is
        // that the same one comes back.
        const TypeValidator validator = [](void*, const void*, std::size_t) {
        };
        // Both sizes of 9 give way to the kinds' own sizes, so the last byte used is 4 + 1 = 5 and
        // the type size 8 leaves three spare bytes.
        const TypeDescriptor descriptor({{1, 4, 9}, {5, 0, 9}}, 8, validator, &context);
        // The offset check must not reorder the stored list: the field at offset 4 was given first
        // and is still first, and the type size stays 8 instead of shrinking to 5.
        EXPECT_EQ("1@4:1 5@0:4 /8", Describe(descriptor));
        EXPECT_EQ(validator, descriptor.GetValidator());
        // The context comes back as the same address, so the descriptor keeps the pointer and not
        // a copy of the int.
        EXPECT_EQ(&context, descriptor.GetValidatorContext());
    }

    TEST(TypeDescriptorLayout, EmptyListIsRefused)
    {
        // Type size 0 switches the size check off, so an empty list needs a refusal of its own.
        EXPECT_EQ("Drovo::TypeDescriptor::TypeDescriptor(): in_fields is empty.",
                  ErrorOf([] { TypeDescriptor(std::vector<Field>(), 0); }));
    }

    TEST(TypeDescriptorLayout, OneFieldFormChecksOnlyTheSize)
    {
        // The field ends at 0 + 4 = 4, one byte past the given type size of 3.
        EXPECT_EQ(ONE_TOO_SMALL, ErrorOf([] { TypeDescriptor(Field(Field::FIELD_UINT32, 0, 4), 3); }));
        // The offset counts as well: one byte at offset 4 ends at 5, which a type size of 4 does
        // not cover.
        EXPECT_EQ(ONE_TOO_SMALL, ErrorOf([] { TypeDescriptor(Field(Field::FIELD_UINT8, 4, 1), 4); }));
        EXPECT_EQ("", ErrorOf([] { TypeDescriptor(Field(Field::FIELD_UINT32, 0, 4), 4); }));
        // Zero means that no type size is claimed. It is stored as 0 and not worked out as 4 from
        // the field.
        EXPECT_EQ("5@0:4 /0", Describe(TypeDescriptor(Field(Field::FIELD_UINT32, 0, 4), 0)));
    }

    class StandardDescriptorTest : public ::testing::Test
    {
    protected:
        StandardDescriptorTest() : m_factory(&m_utilities, ENC_UTF8, ENC_UTF16_LE) {}

        // A standard metadata whose ZIV code, length and encoding are then forced.
        AutoPtr<SqlTypeMetadata> Metadata(std::int32_t in_zivType, std::uint64_t in_length = 0,
                                          EncodingType in_encoding = ENC_UTF8)
        {
            // Every metadata starts as an ODBC integer, and forcing the ZIV code afterwards leaves
            // the SQL type at 4. The log test further down relies on that number.
            AutoPtr<SqlTypeMetadata> metadata = m_factory.CreateNewSqlTypeMetadata(ODBC_SQL_INTEGER);
            metadata->SetZIVType(in_zivType);
            metadata->SetLengthOrIntervalPrecision(in_length);
            metadata->SetEncoding(in_encoding);
            return metadata;
        }

        // The utilities must stay declared before the factory, which takes their address in the
        // constructor: members are built in this order and destroyed in reverse.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_factory;
    };

    TEST_F(StandardDescriptorTest, EveryStandardCodeHasItsHolderLayout)
    {
        // An int32, fourteen uint32 words from offset 4 to 56, a uint16 at 60 and two int8 at 64
        // and 65. The fields end at 66, and the type size is rounded up to 68.
        const std::string numeric = "4@0:4 5@4:4 5@8:4 5@12:4 5@16:4 5@20:4 5@24:4 5@28:4 5@32:4 5@36:4 "
                                    "5@40:4 5@44:4 5@48:4 5@52:4 5@56:4 3@60:2 0@64:1 0@65:1 /68";
        // The uint8 after the word ends at 5, and four-byte alignment brings the type size to 8;
        // the longer interval layouts are padded in the same way.
        const std::string single = "5@0:4 1@4:1 /8";
        const std::string twoWords = "5@0:4 5@4:4 1@8:1 /12";
        const std::string threeWords = "5@0:4 5@4:4 5@8:4 1@12:1 /16";
        // Length 10 at one byte per unit gives a ten-byte field, and type size 0 leaves the total
        // open.
        const std::string varTen = "11@0:10 /0";
        // Gaps come from alignment: the three uint16 of a time end at 6, so its uint32 starts at
        // 8, and the GUID fields end at 17 in a type of 20 bytes.
        const std::pair<std::int32_t, std::string> rows[] = {
            {ZIV_SQL_CHAR, varTen},
            {ZIV_SQL_VARCHAR, varTen},
            {ZIV_SQL_LONGVARCHAR, varTen},
            {ZIV_SQL_WCHAR, varTen},
            {ZIV_SQL_WVARCHAR, varTen},
            {ZIV_SQL_WLONGVARCHAR, varTen},
            {ZIV_SQL_BIT, "1@0:1 /1"},
            {ZIV_SQL_BINARY, varTen},
            {ZIV_SQL_VARBINARY, varTen},
            {ZIV_SQL_LONGVARBINARY, varTen},
            {ZIV_SQL_NUMERIC, numeric},
            {ZIV_SQL_DECIMAL, numeric},
            {ZIV_SQL_STINYINT, "0@0:1 /1"},
            {ZIV_SQL_UTINYINT, "1@0:1 /1"},
            {ZIV_SQL_SSMALLINT, "2@0:2 /2"},
            {ZIV_SQL_USMALLINT, "3@0:2 /2"},
            {ZIV_SQL_SINTEGER, "4@0:4 /4"},
            {ZIV_SQL_UINTEGER, "5@0:4 /4"},
            {ZIV_SQL_SBIGINT, "6@0:8 /8"},
            {ZIV_SQL_UBIGINT, "7@0:8 /8"},
            {ZIV_SQL_REAL, "9@0:4 /4"},
            {ZIV_SQL_FLOAT, "8@0:8 /8"},
            {ZIV_SQL_DOUBLE, "8@0:8 /8"},
            {ZIV_SQL_TYPE_DATE, "2@0:2 3@2:2 3@4:2 /6"},
            {ZIV_SQL_TYPE_TIME, "3@0:2 3@2:2 3@4:2 5@8:4 /12"},
            {ZIV_SQL_TYPE_TIMESTAMP, "2@0:2 3@2:2 3@4:2 3@6:2 3@8:2 3@10:2 5@12:4 /16"},
            {ZIV_SQL_INTERVAL_DAY, single},
            {ZIV_SQL_INTERVAL_DAY_TO_HOUR, twoWords},
            {ZIV_SQL_INTERVAL_DAY_TO_MINUTE, threeWords},
            {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "5@0:4 5@4:4 5@8:4 5@12:4 5@16:4 1@20:1 /24"},
            {ZIV_SQL_INTERVAL_HOUR, single},
            {ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, twoWords},
            {ZIV_SQL_INTERVAL_HOUR_TO_SECOND, "5@0:4 5@4:4 5@8:4 5@12:4 1@16:1 /20"},
            {ZIV_SQL_INTERVAL_MINUTE, single},
            {ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, threeWords},
            {ZIV_SQL_INTERVAL_MONTH, single},
            {ZIV_SQL_INTERVAL_SECOND, twoWords},
            {ZIV_SQL_INTERVAL_YEAR, single},
            {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, twoWords},
            {ZIV_SQL_GUID, "5@0:4 3@4:2 3@6:2 10@8:8 1@16:1 /20"},
        };
        // 78 - 39 + 1 = 40, so adding or dropping a row stops the build.
        static_assert(40 == std::size(rows), "one row per code from 39 to 78");
        for (std::size_t i = 0; i < std::size(rows); ++i)
        {
            const auto& [code, expected] = rows[i];
            SCOPED_TRACE(code);
            // Row i has to hold the code ZIV_SQL_CHAR + i. Together with the row count this proves
            // that no code is skipped or listed twice, so new rows must go in code order.
            ASSERT_EQ(static_cast<std::int32_t>(ZIV_SQL_CHAR + i), code);
            // The metadata is a temporary that dies at the end of this statement, while the
            // descriptor is read afterwards. Length 10 shows up just in the character and binary
            // layouts.
            const TypeDescriptor descriptor = TypeDescriptor::GetDescriptorForStandardType(*Metadata(code, 10));
            EXPECT_EQ(expected, Describe(descriptor));
            const bool isNumeric = (ZIV_SQL_NUMERIC == code) || (ZIV_SQL_DECIMAL == code);
            EXPECT_EQ(isNumeric, nullptr != descriptor.GetValidator());
        }
    }

    TEST_F(StandardDescriptorTest, ExactNumericValidatorChecksLengthAndSign)
    {
        const TypeDescriptor descriptor = TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_NUMERIC));
        // The cast selects the 32-bit integer constructor for the value.
        ZIVExactNumericType value(static_cast<std::int32_t>(-125));
        EXPECT_NO_THROW(descriptor.GetValidator()(descriptor.GetValidatorContext(), &value, sizeof(value)));

        unsigned char bytes[sizeof(ZIVExactNumericType)];
        // Working on a raw copy lets the test spoil one byte without going through the class.
        std::memcpy(bytes, &value, sizeof(bytes));
        // Byte 64 is the first of the two int8 fields in the numeric layout above.
        bytes[64] = 5; // neither 1 nor -1
        EXPECT_THROW(descriptor.GetValidator()(descriptor.GetValidatorContext(), bytes, sizeof(bytes)), ErrorException);
    }

    TEST_F(StandardDescriptorTest, CharacterSizeCountsCodeUnitBytes)
    {
        // A WVARCHAR(10) through the real factory set-up, in UTF-16.
        AutoPtr<SqlTypeMetadata> wide = m_factory.CreateNewSqlTypeMetadata(ODBC_SQL_WVARCHAR);
        wide->SetLengthOrIntervalPrecision(10);
        // The size below rests on this encoding, so the test stops here if the factory did not
        // apply its wide one.
        ASSERT_EQ(ENC_UTF16_LE, wide->GetEncoding());
        // Ten code units of two bytes give 20.
        EXPECT_EQ("11@0:20 /0", Describe(TypeDescriptor::GetDescriptorForStandardType(*wide)));

        // The encoding sets the unit size, not the type code: a plain CHAR in UTF-32 takes 10 * 4
        // = 40 bytes.
        EXPECT_EQ("11@0:40 /0",
                  Describe(TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_CHAR, 10, ENC_UTF32_LE))));
        // Length 0 is not refused; it yields a field of size 0.
        EXPECT_EQ("11@0:0 /0", Describe(TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_BINARY, 0))));
    }

    TEST_F(StandardDescriptorTest, NonStandardTypesAreRefused)
    {
        AutoPtr<SqlTypeMetadata> custom = Metadata(ZIV_SQL_SINTEGER);
        // The same code passes in the layout table, so the data source type alone causes this
        // refusal.
        custom->SetDataSourceType(7);
        EXPECT_EQ(NON_STANDARD, ErrorOf([&] { TypeDescriptor::GetDescriptorForStandardType(*custom); }));

        AutoPtr<SqlTypeMetadata> otherLayout = Metadata(ZIV_SQL_SINTEGER);
        // Even the value 0 counts as an extra attribute, because having one set is what makes the
        // type non-standard.
        otherLayout->SetExtraAttribute(0);
        EXPECT_EQ(NON_STANDARD, ErrorOf([&] { TypeDescriptor::GetDescriptorForStandardType(*otherLayout); }));
    }

    TEST_F(StandardDescriptorTest, CodeOutsideStandardRangeIsLoggedAndRefused)
    {
        // The services must outlive the calls below, since the log that they provide is read after
        // the loop.
        TestSupport::ScopedDriverServices services;
        // Besides the two special codes this tries 38, one below the first standard code, 39.
        for (std::int32_t code :
             {std::int32_t{ZIV_SQL_NOTYPE}, std::int32_t{ZIV_SQL_CUSTOM}, std::int32_t{ZIV_SQL_CHAR - 1}})
        {
            SCOPED_TRACE(code);
            EXPECT_EQ(INVALID_ZIV, ErrorOf([&] { TypeDescriptor::GetDescriptorForStandardType(*Metadata(code)); }));
            EXPECT_TRUE(
                services.GetLog().Contains(LOG_ERROR, "Invalid ZIVType " + std::to_string(code) + " (SQL type is: 4)"));
        }
        const auto records = services.GetLog().GetRecords();
        // One record per refused code and nothing more; the assertion also protects the index
        // below.
        ASSERT_EQ(3u, records.size());
        EXPECT_EQ("GetDescriptorForStandardType", records[0].m_function);
    }

    TEST_F(StandardDescriptorTest, LayoutsSharedByTypesAreEqualCopies)
    {
        const TypeDescriptor month = TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_INTERVAL_MONTH));
        const TypeDescriptor day = TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_INTERVAL_DAY));
        // Both interval types use the one-word layout "5@0:4 1@4:1", so their field lists compare
        // equal although each call returned its own descriptor.
        EXPECT_EQ(month.GetFields(), day.GetFields());
        // An int16, five uint16 and a uint32 make seven fields.
        EXPECT_EQ(7u,
                  TypeDescriptor::GetDescriptorForStandardType(*Metadata(ZIV_SQL_TYPE_TIMESTAMP)).GetFields().size());
    }
}
