// The binary default collation (name, identifier, equality, what it hands out), its sort-key
// getters (byte order kept, no zero byte before the terminator, trailing blanks ignored by the
// collation's getter, cut keys, values rebuilt from keys) and the fixed texts of the metadata
// filters and the memory file.
#include "DSI/Client/DSIBinaryCollation.h"
#include "DSI/Client/DSIBinarySortKeyGetter.h"
#include "DSI/Client/ICollator.h"
#include "DSI/Client/IHasher.h"
#include "DSI/Client/ILikeMatcher.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "DSI/Memory/MemoryFile.h"

#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::DSI;
using namespace Drovo::Support;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Asks the getter for the length first, fills a buffer of that size, then shrinks it to the
    // count GetSortKey reports as written. The result therefore ends exactly at the terminator,
    // and comparing two results with EXPECT_EQ compares whole keys, terminator included.
    Bytes Key(const ISortKeyGetter& in_getter, const Bytes& in_value)
    {
        Bytes key(in_getter.GetSortKeyLength(in_value.data(), in_value.size()));
        key.resize(in_getter.GetSortKey(in_value.data(), in_value.size(), key.data(), key.size()));
        return key;
    }

    // Takes the characters without the string's own terminating zero, so a zero at the end of a
    // key comes from the getter and not from the input.
    Bytes Text(const std::string& in_text)
    {
        return Bytes(in_text.begin(), in_text.end());
    }

    // A collation with another identifier, to tell equality apart from identity.
    class OtherCollation : public ICollation
    {
    public:
        // Equality by address: this object equals only itself, whereas two separate
        // DSIBinaryCollation objects are expected to be equal.
        bool IsEqual(const ICollation& in_other) const override { return &in_other == this; }
        ZIVGuid GetIdentifier() const override { return ZIVGuid("00000000-0000-0000-0000-000000000001", true); }
        // The factories return empty pointers because the tests never collate, match or hash
        // through this class. GetName, CreateSortKeyGetter and GetFlag are left without an
        // override on purpose: the first test reads the base answers through them.
        AutoPtr<ICollator> CreateCollator(EncodingType) const override { return AutoPtr<ICollator>(); }
        AutoPtr<ILikeMatcher> CreateLikeMatcher(const void*, std::int32_t, const void*, std::int32_t,
                                                EncodingType) const override
        {
            return AutoPtr<ILikeMatcher>();
        }
        AutoPtr<IHasher> CreateHasher(EncodingType) const override { return AutoPtr<IHasher>(); }
    };

    TEST(DSIBinaryCollation, NameIdentifierAndEquality)
    {
        SharedRef<DSIBinaryCollation> first(new DSIBinaryCollation());
        // A second object of the same class, so that the IsEqual check below cannot pass by
        // comparing addresses.
        SharedRef<DSIBinaryCollation> second(new DSIBinaryCollation());
        SharedRef<OtherCollation> other(new OtherCollation());

        EXPECT_EQ(drovo_wstring(u"BINARY"), first->GetName());
        EXPECT_EQ("2AD49772-9E07-4671-8B5E-957A00EA36C7", first->GetIdentifier().ToString());
        EXPECT_TRUE(first->GetIdentifier().IsValid);
        EXPECT_TRUE(first->IsEqual(*second));
        EXPECT_FALSE(first->IsEqual(*other));
        EXPECT_TRUE(first->GetFlag());
        EXPECT_TRUE(DSIBinaryCollation::GetEmptyName().IsEmpty());

        // The base answers of an interface that does not override them.
        EXPECT_TRUE(other->GetName().IsEmpty());
        // A collation that does not override this has no getter to hand out, so callers must test
        // the pointer for null before they use it.
        EXPECT_TRUE(other->CreateSortKeyGetter().IsNull());
        EXPECT_FALSE(other->GetFlag());
    }

    TEST(DSIBinaryCollation, SortKeyGetterKeysBytesAsGiven)
    {
        SharedRef<DSIBinaryCollation> collation(new DSIBinaryCollation());
        AutoPtr<ISortKeyGetter> getter = collation->CreateSortKeyGetter();
        // Must stop the test here, since the next check dereferences the pointer.
        ASSERT_FALSE(getter.IsNull());
        // Trailing blanks count for the plain binary getter.
        EXPECT_NE(Key(*getter, Text("ab")), Key(*getter, Text("ab ")));
    }

    TEST(DSIBinarySortKeyGetter, KeysSortLikeTheBytes)
    {
        // Unsigned byte order with the shorter prefix first, including zero and high bytes.
        std::vector<Bytes> values = {{},
                                     {0x00},
                                     {0x00, 0x00},
                                     {0x00, 0x01},
                                     {0x01},
                                     {0x7F, 0xFF},
                                     {0x80},
                                     {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                     {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                     {0x80, 0x01},
                                     {0xFE},
                                     {0xFF},
                                     {0xFF, 0xFF, 0xFF}};
        // Guards the table itself: vectors of unsigned bytes compare lexicographically with the
        // shorter prefix first, which is the order the keys must reproduce. A new value has to go
        // in at its sorted place, and must not repeat a neighbour, because the key comparison
        // below is strict.
        ASSERT_TRUE(std::is_sorted(values.begin(), values.end()));

        DSIBinarySortKeyGetter getter;
        std::vector<std::string> keys;
        for (const Bytes& value : values)
        {
            // Even the empty value yields one byte, the terminator, so back() is valid here. The
            // values of seven and eight bytes that start with 0x80 differ only in a trailing zero
            // and sit on the two sides of the step in key length that the KeyLengths test shows.
            const Bytes key = Key(getter, value);
            ASSERT_EQ(0, key.back());
            // No zero byte before the terminator, so keys compare as C strings.
            ASSERT_EQ(key.end() - 1, std::find(key.begin(), key.end(), 0));
            // This constructor copies up to the first zero byte. The assertion above makes sure
            // that it is the terminator, so nothing of the key is lost.
            keys.emplace_back(reinterpret_cast<const char*>(key.data()));
        }
        for (std::size_t i = 1; i < keys.size(); ++i)
        {
            SCOPED_TRACE(i);
            // strcmp compares bytes as unsigned, so 0x7F sorts before 0x80 whatever the sign of
            // char. Checking neighbours is enough, as the order is transitive.
            EXPECT_LT(std::strcmp(keys[i - 1].c_str(), keys[i].c_str()), 0);
        }
    }

    TEST(DSIBinarySortKeyGetter, KeyLengths)
    {
        DSIBinarySortKeyGetter getter;
        struct Row
        {
            std::size_t m_valueLength;
            std::size_t m_keyLength;
        };
        // The rows fit the value length, plus one byte for each started group of seven, plus the
        // terminator: 7 gives 7 + 1 + 1 = 9, while 8 starts a second group and gives 8 + 2 + 1 =
        // 11. The empty value has no group and keeps only the terminator.
        constexpr Row ROWS[] = {{0, 1}, {1, 3}, {6, 8}, {7, 9}, {8, 11}, {14, 17}};
        for (const Row& row : ROWS)
        {
            SCOPED_TRACE(row.m_valueLength);
            const Bytes value(row.m_valueLength, 0x41);
            EXPECT_EQ(row.m_keyLength, getter.GetSortKeyLength(value.data(), value.size()));
            // Checks the count actually written, which must agree with the length announced on the
            // line above.
            EXPECT_EQ(row.m_keyLength, Key(getter, value).size());
        }
        EXPECT_EQ(Bytes{0}, Key(getter, Bytes{}));
    }

    TEST(DSIBinarySortKeyGetter, SmallBufferGetsAPrefixAndTheTerminator)
    {
        DSIBinarySortKeyGetter getter;
        const Bytes value = Text("abcdefghij");
        const Bytes full = Key(getter, value);
        // Filled with a value other than zero, so that a terminator that was not written would
        // show.
        Bytes cut(4, 0xEE);
        // The returned count includes the terminator: a buffer of four holds the first three bytes
        // of the full key and a zero. A cut key thus remains a valid C string.
        ASSERT_EQ(4u, getter.GetSortKey(value.data(), value.size(), cut.data(), cut.size()));
        EXPECT_EQ(Bytes(full.begin(), full.begin() + 3), Bytes(cut.begin(), cut.begin() + 3));
        EXPECT_EQ(0, cut[3]);
        // With no room even for the terminator, nothing is written and the count is zero.
        EXPECT_EQ(0u, getter.GetSortKey(value.data(), value.size(), nullptr, 0));
    }

    TEST(DSIBinaryCollationSortKeyGetter, TrailingBlanksDoNotChangeTheKey)
    {
        DSIBinaryCollationSortKeyGetter narrow(ENC_UTF8);
        EXPECT_EQ(Key(narrow, Text("ab")), Key(narrow, Text("ab  ")));
        // A tab counts as a blank too, but only at the end: the leading blank in the next check
        // changes the key.
        EXPECT_EQ(Key(narrow, Text("ab")), Key(narrow, Text("ab\t")));
        EXPECT_NE(Key(narrow, Text("ab")), Key(narrow, Text(" ab")));
        // A value of blanks alone is trimmed to nothing and gets the key of the empty value.
        EXPECT_EQ(Bytes{0}, Key(narrow, Text("   ")));
        // The announced length is that of the trimmed value, so it matches the key of "ab" and not
        // that of four bytes.
        EXPECT_EQ(narrow.GetSortKeyLength("ab  ", 4), Key(narrow, Text("ab")).size());

        // UTF-16 blanks are trimmed as whole code units.
        DSIBinaryCollationSortKeyGetter wide(ENC_UTF16_LE);
        const Bytes ab = {'a', 0, 'b', 0};
        const Bytes abBlank = {'a', 0, 'b', 0, ' ', 0};
        // The last byte is 0x20, the same as an ASCII blank, but the little-endian unit is 0x2000.
        // Trimming byte by byte would wrongly cut into this character.
        const Bytes abThenU2000 = {'a', 0, 'b', 0, 0x00, 0x20};
        EXPECT_EQ(Key(wide, ab), Key(wide, abBlank));
        EXPECT_NE(Key(wide, ab), Key(wide, abThenU2000));
    }

    TEST(DSIBinarySortKeyGetter, PropertiesOfTheKeys)
    {
        DSIBinarySortKeyGetter getter;
        EXPECT_FALSE(getter.GetSortKeyProperty(0));
        EXPECT_TRUE(getter.GetSortKeyProperty(1));
        EXPECT_TRUE(getter.CanRetrieveData());
    }

    TEST(DSIBinarySortKeyGetterDeathTest, UnknownPropertyIsFatal)
    {
        DSIBinarySortKeyGetter getter;
        // The call runs in a child process, so its abort does not end the test run; the text is
        // matched against what the child prints to standard error.
        EXPECT_DEATH(getter.GetSortKeyProperty(2), "Invalid Sort Key Property.");
        EXPECT_DEATH({ DSIBinaryCollationSortKeyGetter invalid(ENC_INVALID); }, "in_encoding != ENC_INVALID");
    }

    class SortKeyRetrieveTest : public ::testing::Test
    {
    protected:
        SortKeyRetrieveTest() : m_factory(&m_utilities, ENC_UTF8, ENC_UTF16_LE)
        {
            m_metadata = m_factory.CreateNewSqlTypeMetadata(-3); // SQL_VARBINARY
            // Longer than the ten-byte value used below, so the column length does not limit the
            // slices.
            m_metadata->SetLengthOrIntervalPrecision(64);
        }

        // Declared before the factory, whose constructor receives its address: members are built
        // in this order and destroyed in reverse.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_factory;
        AutoPtr<SqlTypeMetadata> m_metadata;
        DSIBinarySortKeyGetter m_getter;
    };

    TEST_F(SortKeyRetrieveTest, ValueComesBackFromItsKey)
    {
        const Bytes value = {0, 1, 2, 0x7F, 0x80, 0xFF, 0, 9, 8};
        const Bytes key = Key(m_getter, value);
        // Four bytes more than needed, so the returned count must be the length of the value and
        // not the size of the buffer.
        Bytes out(value.size() + 4, 0xEE);
        EXPECT_EQ(value.size(), m_getter.RetrieveData(key.data(), key.size(), out.data(), out.size()));
        EXPECT_EQ(value, Bytes(out.begin(), out.begin() + value.size()));
    }

    TEST_F(SortKeyRetrieveTest, HolderReceivesTheRequestedSlice)
    {
        const Bytes value = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
        const Bytes key = Key(m_getter, value);
        struct Row
        {
            std::size_t m_offset;
            std::int64_t m_maxSize;
            Bytes m_expected;
            bool m_more;
        };
        // A maximum of -1 means no limit, and m_more tells whether bytes remain after the slice.
        // Offset 2 with 3 bytes leaves 15 to 19, so true; with 8 bytes it ends exactly at the last
        // byte, so false. An offset at or past the end gives an empty slice, not an error.
        const Row rows[] = {
            {2, 3, {12, 13, 14}, true},
            {2, -1, {12, 13, 14, 15, 16, 17, 18, 19}, false},
            {2, 8, {12, 13, 14, 15, 16, 17, 18, 19}, false},
            {0, 100, value, false},
            {10, -1, {}, false},
            {12, 3, {}, false},
        };
        for (const Row& row : rows)
        {
            // Gives each row a number of its own: offset 2 with maximum 3 shows as 2003, and with
            // -1 as 1999.
            SCOPED_TRACE(row.m_offset * 1000 + row.m_maxSize);
            SqlVarLengthOwnedType holder(m_metadata.Get());
            // Starts as null so that the call has to clear the flag, even for an empty slice:
            // empty and null are different results.
            holder.SetNull(true);
            EXPECT_EQ(row.m_more, m_getter.RetrieveData(key.data(), key.size(), holder, row.m_offset, row.m_maxSize));
            EXPECT_FALSE(holder.IsNull());
            ASSERT_EQ(row.m_expected.size(), holder.GetLength());
            const auto* bytes = static_cast<const std::uint8_t*>(holder.GetBuffer());
            EXPECT_EQ(row.m_expected, Bytes(bytes, bytes + holder.GetLength()));
        }
    }

    TEST(DataStoreTexts, FilterAndMemoryFileTexts)
    {
        EXPECT_EQ(drovo_wstring(u"%"), PVMetadataFilterTexts::AnyCharacters());
        EXPECT_EQ(drovo_wstring(u"_"), PVMetadataFilterTexts::OneCharacter());
        EXPECT_EQ(drovo_wstring(u"%"), VLMetadataFilterTexts::AcceptAll());
        EXPECT_EQ(drovo_wstring(u","), VLMetadataFilterTexts::Separator());
        EXPECT_EQ(drovo_wstring(u", "), VLMetadataFilterTexts::LogJoiner());
        EXPECT_EQ(drovo_wstring(u"'"), VLMetadataFilterTexts::Quote());
        EXPECT_EQ("DSIMemAllocErr", MemoryFileTexts::MemAllocErrorKey());
        EXPECT_EQ("SwapReadError", MemoryFileTexts::SwapReadErrorKey());
        EXPECT_EQ("SwapSeekError", MemoryFileTexts::SwapSeekErrorKey());
        EXPECT_EQ("MemoryFile", MemoryFileTexts::LogClassName());
    }
}
