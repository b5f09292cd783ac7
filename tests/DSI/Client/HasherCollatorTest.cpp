// Hashing and three-way comparison under the binary collation (trailing blanks ignored, prefixes
// first), the fixed-size and exact-numeric hashers, and the hasher chosen for each column type.
#include "DSI/Client/DSIBinaryCollation.h"
#include "DSI/Client/DSIBinaryCollator.h"
#include "DSI/Client/DSIHasherFactory.h"
#include "DSI/Client/DSIHashers.h"
#include "DSI/Client/ICollator.h"
#include "DSI/Client/IHasher.h"
#include "DSI/Results/DSIColumn.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Drovo::DSI;
using namespace Drovo::Support;

namespace
{
    // Feeds small literal values to collators and hashers and checks how the results relate to
    // each other, since no exact hash is expected except for null input, which must give back the
    // seed. Comparison results pass through the sign reduction first, so a collator may return any
    // negative or positive number. The factory tests go the whole way from a SQL type code through
    // a result set column to the hasher it hands out. Lengths are byte counts throughout, also for
    // UTF-16 text.
    int Sign(int in_value)
    {
        return (in_value > 0) - (in_value < 0);
    }

    using DrovoTest::Wide;

    TEST(DSIBinaryCollator, OrdersTrimmedBytes)
    {
        struct Case
        {
            std::string m_left;
            std::string m_right;
            int m_order;
        };
        // The last row holds only if bytes compare as unsigned: 0x80 is 128 and sorts after 0x7f,
        // which is 127, while as a signed char it would be -128 and sort first.
        const Case cases[] = {
            {"abc", "abc   ", 0}, {"abc", "abc\t", 0}, {"abc \t ", "abc", 0}, {" abc", "abc", -1}, {"ab", "abc", -1},
            {"abc", "ab", 1},     {"abd", "abc", 1},   {"", "   ", 0},        {"a", "", 1},        {"\x80", "\x7f", 1},
        };
        SharedRef<DSIBinaryCollation> collation(new DSIBinaryCollation());
        AutoPtr<ICollator> narrow = collation->CreateCollator(ENC_UTF8);
        AutoPtr<ICollator> wide = collation->CreateCollator(ENC_UTF16_LE);
        for (const Case& row : cases)
        {
            EXPECT_EQ(row.m_order,
                      Sign(narrow->Compare(row.m_left.data(), static_cast<std::uint32_t>(row.m_left.size()),
                                           row.m_right.data(), static_cast<std::uint32_t>(row.m_right.size()))))
                << "'" << row.m_left << "' '" << row.m_right << "'";
            // The lone 0x80 byte is not valid UTF-8, so that row runs through the narrow collator
            // only. Reading m_left[0] is fine for the row with an empty left side, as std::string
            // yields the terminating null there.
            if ('\x80' != row.m_left[0])
            {
                const std::u16string left = Wide(row.m_left);
                const std::u16string right = Wide(row.m_right);
                EXPECT_EQ(row.m_order, Sign(wide->Compare(left.data(), static_cast<std::uint32_t>(left.size() * 2),
                                                          right.data(), static_cast<std::uint32_t>(right.size() * 2))))
                    << "wide '" << row.m_left << "' '" << row.m_right << "'";
            }
        }
    }

    TEST(DSIBinaryHasher, CharacterHashIgnoresTrailingBlanksOnly)
    {
        SharedRef<DSIBinaryCollation> collation(new DSIBinaryCollation());
        AutoPtr<IHasher> hasher = collation->CreateHasher(ENC_UTF8);
        auto hash = [&](const std::string& in_text)
        {
            return hasher->Hash(in_text.data(), static_cast<std::uint32_t>(in_text.size()));
        };
        EXPECT_EQ(hash("abc"), hash("abc  "));
        EXPECT_EQ(hash("abc"), hash("abc\t"));
        EXPECT_NE(hash("abc"), hash(" abc"));
        EXPECT_NE(hash("abc"), hash("abd"));

        hasher->SetSeed(7);
        // The length of 12 has no effect once the pointer is null.
        EXPECT_EQ(7u, hasher->Hash(nullptr, 12));
        // The seed has to reach the hash of real data too: the same three bytes under seeds 7 and
        // 8 must differ.
        const std::uint64_t seeded = hash("abc");
        hasher->SetSeed(8);
        EXPECT_NE(seeded, hash("abc"));

        DSIBinaryHasher binary;
        EXPECT_NE(binary.Hash("abc", 3), binary.Hash("abc ", 4));
    }

    TEST(FixedSizeHashers, NullHashesToTheSeedAndValuesByTheirBytes)
    {
        IntegerTypeHasher<4> integer;
        integer.SetSeed(42);
        // Null input is exempt from the length check that the death test below triggers: 0 is not
        // 4, yet the seed comes back.
        EXPECT_EQ(42u, integer.Hash(nullptr, 0));
        const std::int32_t one = 1;
        const std::int32_t two = 2;
        EXPECT_EQ(integer.Hash(&one, 4), integer.Hash(&one, 4));
        EXPECT_NE(integer.Hash(&one, 4), integer.Hash(&two, 4));

        FixedLenTypeHasher<ZIVDate> date;
        // No seed was set here, so the result also fixes the default seed at 0.
        EXPECT_EQ(0u, date.Hash(nullptr, 99));
        const ZIVDate first(2024, 2, 29);
        const ZIVDate second(2024, 3, 1);
        EXPECT_NE(date.Hash(&first, sizeof(first)), date.Hash(&second, sizeof(second)));

        ExactNumericHasher numeric;
        const ZIVExactNumericType a("1.5", true);
        const ZIVExactNumericType b("1.50", true);
        const ZIVExactNumericType c("1.05", true);
        // 1.5 and 1.50 are the same number written with different scales. Equal values must hash
        // equally, or a hash lookup would miss one of them.
        EXPECT_EQ(numeric.Hash(&a, sizeof(a)), numeric.Hash(&b, sizeof(b)));
        EXPECT_NE(numeric.Hash(&a, sizeof(a)), numeric.Hash(&c, sizeof(c)));
        EXPECT_EQ(0u, numeric.Hash(nullptr, 68));
    }

    TEST(FixedSizeHashersDeathTest, WrongLengthIsFatal)
    {
        const std::int64_t value = 5;
        IntegerTypeHasher<4> integer;
        // EXPECT_DEATH runs the call in a child process and looks for the text in its error
        // output, so the test program itself survives.
        EXPECT_DEATH(integer.Hash(&value, 8), "Invalid length for IntegerTypeHasher");
    }

    class HasherFactoryTest : public ::testing::Test
    {
    protected:
        // The local column is gone when this returns, so the hasher has to work without it. The
        // result is null for a type that has no hasher.
        AutoPtr<IHasher> HasherFor(std::int16_t in_sqlType, bool in_unsigned = false)
        {
            AutoPtr<SqlTypeMetadata> type = m_factory.CreateNewSqlTypeMetadata(in_sqlType, in_unsigned);
            AutoPtr<DSIColumnMetadata> metadata(new DSIColumnMetadata());
            DSIResultSetColumn column(type, metadata);
            return column.GetHasher(9);
        }

        // Must stay declared before m_factory, which stores or uses its address during
        // construction; members are built in declaration order.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_factory{&m_utilities, ENC_UTF8, ENC_UTF16_LE};
    };

    TEST_F(HasherFactoryTest, EachTypeGetsItsHasher)
    {
        struct Case
        {
            std::int16_t m_sqlType;
            std::uint32_t m_length; // 0: no hasher expected
        };
        // ODBC type codes: VARCHAR, WVARCHAR, BIT, TINYINT, SMALLINT, INTEGER, BIGINT, VARBINARY,
        // NUMERIC, DATE, TIME, TIMESTAMP, GUID, INTERVAL DAY, INTERVAL DAY TO SECOND, REAL, FLOAT,
        // DOUBLE.
        const Case cases[] = {{12, 3}, {-9, 6},  {-7, 1},  {-6, 1},   {5, 2},   {4, 4},    {-5, 8}, {-3, 5}, {2, 68},
                              {91, 6}, {92, 12}, {93, 16}, {-11, 20}, {103, 8}, {110, 24}, {7, 0},  {6, 0},  {8, 0}};
        for (const Case& row : cases)
        {
            AutoPtr<IHasher> hasher = HasherFor(row.m_sqlType);
            EXPECT_EQ(0 != row.m_length, !hasher.IsNull()) << row.m_sqlType;
            if (!hasher.IsNull())
            {
                // Getting 9 back shows that the seed given to GetHasher arrived in the hasher.
                EXPECT_EQ(9u, hasher->Hash(nullptr, row.m_length)) << row.m_sqlType;
            }
        }
        const std::u16string text = u"key  ";
        AutoPtr<IHasher> wide = HasherFor(-9);
        // The text is five UTF-16 units, or 10 bytes, and its first 6 bytes are "key", so the two
        // trailing blanks must be dropped as two-byte units.
        EXPECT_EQ(wide->Hash(text.data(), 6), wide->Hash(text.data(), 10));
    }
}
