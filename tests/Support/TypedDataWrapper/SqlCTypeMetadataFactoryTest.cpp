/*
 * Checks the factory that builds and resets the metadata describing ODBC C types. One table lists
 * what each standard C type should report, and ExpectDefaults compares a metadata object with a
 * row of it. The creation test and the reset test walk the same table, so a changed row affects
 * both. The remaining tests give the factory other utilities or a subclass: the utilities decide
 * which codes count as custom, and the factory's virtual methods decide how those are made. The
 * factory is handed a plain pointer to its utilities, so each test that passes one to the
 * constructor declares the utilities first.
 */
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

#include "CTypesTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CTypesTest;

namespace
{
    // Each family is one bit, so a type can belong to several at once: SQL_C_TIME is DATETIME |
    // TIMEPART, that is 64 + 128 = 192.
    enum Family : unsigned
    {
        NO_FAMILY = 0,
        CHARACTER = 1,
        WIDE = 2,
        BINARY = 4,
        EXACT = 8,
        INTEGER = 16,
        APPROXIMATE = 32,
        DATETIME = 64,
        TIMEPART = 128,
        INTERVAL = 256
    };

    // Folds the ten type predicates into one mask. Comparing the whole mask for equality catches a
    // family that is set wrongly as well as one that is missing. The LOB flag has no enumerator
    // and adds 512; no row of the table contains that bit, so a type that reports itself as LOB
    // fails the comparison.
    unsigned FamiliesOf(const SqlCTypeMetadata& in_metadata)
    {
        return (in_metadata.IsCharacterType() ? CHARACTER : 0u) | (in_metadata.IsWideCharacterType() ? WIDE : 0u) |
               (in_metadata.IsBinaryType() ? BINARY : 0u) | (in_metadata.IsExactNumericType() ? EXACT : 0u) |
               (in_metadata.IsIntegerType() ? INTEGER : 0u) |
               (in_metadata.IsApproximateNumericType() ? APPROXIMATE : 0u) |
               (in_metadata.IsDateTimeType() ? DATETIME : 0u) | (in_metadata.HasTimePart() ? TIMEPART : 0u) |
               (in_metadata.IsIntervalType() ? INTERVAL : 0u) | (in_metadata.IsLOBType() ? 512u : 0u);
    }

    // One expected row. The rows are filled by position, so the order of these fields and the
    // order of the values in Defaults() must change together.
    struct DefaultsCase
    {
        std::int16_t m_cType;
        // The rows give this as a plain number instead of a ZIV_ constant, so renumbering those
        // constants makes the tests fail.
        std::int32_t m_zivType;
        std::int32_t m_radix;
        unsigned m_families;
        // Size in octets. It is 0 in exactly those rows whose m_isFixedLength is false.
        std::uint64_t m_fixedSize;
        // Length and interval leading precision share one getter, so the interval rows hold 2 here
        // while SQL_C_GUID holds 16.
        std::uint64_t m_length;
        std::int16_t m_precision;
        std::int16_t m_scale;
        bool m_isFixedLength;
    };

    // The table is built on the first call and returned by reference, so callers share one list
    // and must not depend on changing it.
    const std::vector<DefaultsCase>& Defaults()
    {
        // Paired codes such as SQL_C_DATE and SQL_C_TYPE_DATE have a row each with equal
        // expectations apart from the code, because the metadata must report the code it was asked
        // for. Interval types that contain seconds expect precision and scale 6; the other
        // intervals expect 0 for both.
        static const std::vector<DefaultsCase> s_cases = {
            {SQL_C_CHAR, 0, 0, CHARACTER, 0, 1, 1, 0, false},
            {SQL_C_WCHAR, 2, 0, WIDE, 0, 0, 0, 0, false},
            {SQL_C_BINARY, 3, 0, BINARY, 0, 1, 1, 0, false},
            {SQL_C_BIT, 1, 0, NO_FAMILY, 1, 0, 0, 0, true},
            {SQL_C_NUMERIC, 4, 10, EXACT, 19, 38, 38, 0, true},
            {SQL_C_STINYINT, 5, 0, INTEGER, 1, 0, 0, 0, true},
            {SQL_C_TINYINT, 5, 0, INTEGER, 1, 0, 0, 0, true},
            {SQL_C_UTINYINT, 6, 0, INTEGER, 1, 0, 0, 0, true},
            {SQL_C_SBIGINT, 8, 0, INTEGER, 8, 0, 0, 0, true},
            {SQL_C_UBIGINT, 9, 0, INTEGER, 8, 0, 0, 0, true},
            {SQL_C_SSHORT, 10, 0, INTEGER, 2, 0, 0, 0, true},
            {SQL_C_SHORT, 10, 0, INTEGER, 2, 0, 0, 0, true},
            {SQL_C_USHORT, 11, 0, INTEGER, 2, 0, 0, 0, true},
            {SQL_C_SLONG, 13, 0, INTEGER, 4, 0, 0, 0, true},
            {SQL_C_LONG, 13, 0, INTEGER, 4, 0, 0, 0, true},
            {SQL_C_ULONG, 14, 0, INTEGER, 4, 0, 0, 0, true},
            {SQL_C_FLOAT, 16, 2, APPROXIMATE, 4, 24, 24, 0, true},
            {SQL_C_DOUBLE, 17, 2, APPROXIMATE, 8, 53, 53, 0, true},
            {SQL_C_DATE, 18, 0, DATETIME, 6, 0, 0, 0, true},
            {SQL_C_TYPE_DATE, 18, 0, DATETIME, 6, 0, 0, 0, true},
            {SQL_C_TIME, 19, 0, DATETIME | TIMEPART, 6, 0, 0, 0, true},
            {SQL_C_TYPE_TIME, 19, 0, DATETIME | TIMEPART, 6, 0, 0, 0, true},
            {SQL_C_TIMESTAMP, 20, 0, DATETIME | TIMEPART, 16, 0, 6, 6, true},
            {SQL_C_TYPE_TIMESTAMP, 20, 0, DATETIME | TIMEPART, 16, 0, 6, 6, true},
            {SQL_C_GUID, 34, 0, NO_FAMILY, 16, 16, 16, 0, true},
            {SQL_C_DEFAULT, 35, 0, NO_FAMILY, 0, 0, 0, 0, false},
            {SQL_C_INTERVAL_YEAR, 32, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_MONTH, 30, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY, 21, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_HOUR, 25, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_MINUTE, 28, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_SECOND, 31, 0, INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_YEAR_TO_MONTH, 33, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY_TO_HOUR, 22, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY_TO_MINUTE, 23, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_DAY_TO_SECOND, 24, 0, INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_HOUR_TO_MINUTE, 26, 0, INTERVAL, 28, 2, 0, 0, true},
            {SQL_C_INTERVAL_HOUR_TO_SECOND, 27, 0, INTERVAL, 28, 2, 6, 6, true},
            {SQL_C_INTERVAL_MINUTE_TO_SECOND, 29, 0, INTERVAL, 28, 2, 6, 6, true},
        };
        return s_cases;
    }

    void ExpectDefaults(const DefaultsCase& in_case, const SqlCTypeMetadata& in_metadata, EncodingType in_charEncoding)
    {
        // The callers loop over the table, so without the type name in the trace a failure would
        // not tell which row it came from.
        SCOPED_TRACE(SqlCDataTypeUtilities().GetStringForCType(in_case.m_cType).GetAsUTF8());
        EXPECT_EQ(in_case.m_cType, in_metadata.GetCType());
        EXPECT_EQ(in_case.m_zivType, in_metadata.GetZIVType());
        EXPECT_EQ(in_case.m_radix, in_metadata.GetNumPrecRadix());
        EXPECT_EQ(in_case.m_families, FamiliesOf(in_metadata));
        EXPECT_EQ(in_case.m_fixedSize, in_metadata.GetFixedOctetLength());
        EXPECT_EQ(in_case.m_length, in_metadata.GetLengthOrIntervalPrecision());
        EXPECT_EQ(in_case.m_precision, in_metadata.GetPrecision());
        EXPECT_EQ(in_case.m_scale, in_metadata.GetScale());
        EXPECT_EQ(in_case.m_isFixedLength, in_metadata.IsFixedLength());
        // Only SQL_C_CHAR follows the factory's encoding. The other types, SQL_C_BINARY and the
        // numeric ones included, are expected to report the driver manager encoding.
        const EncodingType expected =
            (SQL_C_CHAR == in_case.m_cType) ? in_charEncoding : drovo_wstring::GetDriverManagerEncoding();
        EXPECT_EQ(expected, in_metadata.GetEncoding());
        // This expectation is asked of base utilities instead of being stored in the row, so it
        // fits only metadata from a factory that uses the base rules for custom types.
        EXPECT_EQ(SqlCDataTypeUtilities().GetCTypeMetadataFlag(in_case.m_cType), in_metadata.IsCustomCType());
    }

    // Calls 0x4001 its own; everything else as the base.
    class CustomUtilities : public SqlCDataTypeUtilities
    {
    public:
        // Exactly one code is custom, so the neighbouring 0x4002 can serve as the counterexample
        // in the tests.
        bool IsCustomCType(std::int16_t in_cType) const override { return 0x4001 == in_cType; }
    };

    // Makes 0x4001 as a 12-byte fixed type and sets SQL_C_DOUBLE up by itself.
    class CustomFactory : public SqlCTypeMetadataFactory
    {
    public:
        explicit CustomFactory(SqlCDataTypeUtilities* in_utilities) : SqlCTypeMetadataFactory(in_utilities) {}

        // The result tells the factory who is responsible for the defaults. False leaves the type
        // to the standard defaults; true means the hook has finished, and whatever it did not set
        // stays unset.
        bool SetupCustomTypeDefaults(SqlCTypeMetadata& io_typeMetadata) const override
        {
            if (SQL_C_DOUBLE != io_typeMetadata.GetCType())
            {
                return false;
            }
            io_typeMetadata.SetZIVType(ZIV_C_DOUBLE);
            // Deliberately unlike the standard 53, so a test can tell which side supplied the
            // precision.
            io_typeMetadata.SetPrecision(15);
            return true;
        }

        // Reached for codes that the utilities report as custom. The caller receives ownership of
        // the new metadata.
        AutoPtr<SqlCTypeMetadata> CreateNewCustomSqlCTypeMetadata(std::int16_t in_cType) const override
        {
            AutoPtr<SqlCTypeMetadata> metadata(new SqlCTypeMetadata(in_cType, true));
            metadata->SetZIVType(ZIV_C_CUSTOM);
            metadata->SetFixedOctetLength(12);
            return metadata;
        }
    };
}

TEST(SqlCTypeMetadataFactoryTest, EveryStandardCTypeGetsItsDefaults)
{
    SqlCDataTypeUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    // Until SetEncoding is called, the factory reports the application's character encoding.
    EXPECT_EQ(drovo_wstring::GetAppCharEncoding(), factory.GetEncoding());
    for (const DefaultsCase& testCase : Defaults())
    {
        AutoPtr<SqlCTypeMetadata> metadata = factory.CreateNewSqlCTypeMetadata(testCase.m_cType);
        // This has to stop the test, since the next line dereferences the pointer.
        ASSERT_FALSE(metadata.IsNull());
        ExpectDefaults(testCase, *metadata, factory.GetEncoding());
        // Default values must not count as explicitly set ones, even where they are not zero, as
        // with the precision 38 of SQL_C_NUMERIC.
        EXPECT_TRUE(metadata->IsDefaultPrecision());
        EXPECT_TRUE(metadata->IsDefaultIntervalPrecision());
    }
}

TEST(SqlCTypeMetadataFactoryTest, CharacterTypeTakesTheFactoryEncoding)
{
    SqlCDataTypeUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    // The change must reach SQL_C_CHAR alone; the wide and binary types below keep the driver
    // manager encoding.
    factory.SetEncoding(ENC_LATIN1);
    EXPECT_EQ(ENC_LATIN1, factory.CreateNewSqlCTypeMetadata(SQL_C_CHAR)->GetEncoding());
    EXPECT_EQ(drovo_wstring::GetDriverManagerEncoding(), factory.CreateNewSqlCTypeMetadata(SQL_C_WCHAR)->GetEncoding());
    EXPECT_EQ(drovo_wstring::GetDriverManagerEncoding(),
              factory.CreateNewSqlCTypeMetadata(SQL_C_BINARY)->GetEncoding());
}

TEST(SqlCTypeMetadataFactoryTest, ResetRestoresTheDefaultsInPlace)
{
    SqlCDataTypeUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    for (const DefaultsCase& testCase : Defaults())
    {
        AutoPtr<SqlCTypeMetadata> metadata = factory.CreateNewSqlCTypeMetadata(testCase.m_cType);
        // None of the numbers set here occurs as the expected value of its field in any row: no
        // precision is 3, no scale 2, no length 77 and no fixed size 99. A field that the reset
        // forgets therefore shows up for every type.
        metadata->SetPrecision(3);
        metadata->SetScale(2);
        metadata->SetLengthOrIntervalPrecision(77);
        metadata->SetFixedOctetLength(99);
        // Flags are inverted instead of set to a constant, so they are wrong for fixed and
        // variable types alike.
        metadata->SetFixedLength(!testCase.m_isFixedLength);
        metadata->SetEncoding(ENC_UTF32_BE);
        metadata->SetLOBType(true);
        metadata->SetCharacterType(!metadata->IsCharacterType());
        metadata->SetIntervalType(!metadata->IsIntervalType());
        // The same object is reset through a reference. Its C type is not among the values changed
        // above and selects the defaults to restore.
        factory.ResetTypeMetadata(*metadata);
        ExpectDefaults(testCase, *metadata, factory.GetEncoding());
    }
}

TEST(SqlCTypeMetadataFactoryTest, CodesWithoutDefaultsAreRefused)
{
    SqlCDataTypeUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    // 0x4000 and above are custom only when the utilities say so; the base utilities do not.
    for (std::int16_t code : {std::int16_t(0), std::int16_t(3), std::int16_t(100), std::int16_t(-29), std::int16_t(114),
                              std::int16_t(0x4000), std::int16_t(0x4001)})
    {
        // The codes 100 and 114 lie just outside the interval codes 101 to 113, and -29 lies just
        // below SQL_C_UTINYINT at -28, so the edges of the known ranges are covered.
        EXPECT_FALSE(factory.IsCustomType(code));
        // A plain try block is used because the exception's key and parameters are examined as
        // well as its type.
        try
        {
            factory.CreateNewSqlCTypeMetadata(code);
            ADD_FAILURE() << "no exception for " << code;
        }
        catch (const InvalidArgumentException& e)
        {
            EXPECT_EQ("InvalidArgumentParam", KeyOf(e)) << code;
            const std::vector<std::string> params = ParamsOf(e);
            // Must hold before the parameters are read by index.
            ASSERT_EQ(3u, params.size());
            EXPECT_EQ("io_typeMetadata", params[0]);
            EXPECT_EQ("Support/TypedDataWrapper/SqlCTypeMetadataFactory", params[1]);
            // Only the presence of the third parameter is checked, so its text may change freely.
            EXPECT_FALSE(params[2].empty());
        }
    }
}

TEST(SqlCTypeMetadataFactoryTest, BaseFactoryRefusesCustomTypes)
{
    CustomUtilities utilities;
    SqlCTypeMetadataFactory factory(&utilities);
    // The utilities alone settle whether a code is custom; the factory's ability to build it plays
    // no part.
    EXPECT_TRUE(factory.IsCustomType(0x4001));
    EXPECT_FALSE(factory.IsCustomType(0x4002));
    try
    {
        factory.CreateNewSqlCTypeMetadata(0x4001);
        ADD_FAILURE() << "no exception";
    }
    catch (const InvalidOperationException& e)
    {
        EXPECT_EQ("InvalidOperation", KeyOf(e));
        const std::vector<std::string> params = ParamsOf(e);
        ASSERT_EQ(3u, params.size());
        // The exception names the virtual method that refused, not the public method called here.
        // A factory that accepts custom codes has to override that method.
        EXPECT_EQ("SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata", params[0]);
    }
}

TEST(SqlCTypeMetadataFactoryTest, DriverFactoryMakesCustomTypesAndOverridesDefaults)
{
    CustomUtilities utilities;
    CustomFactory factory(&utilities);
    AutoPtr<SqlCTypeMetadata> custom = factory.CreateNewSqlCTypeMetadata(0x4001);
    EXPECT_EQ(ZIV_C_CUSTOM, custom->GetZIVType());
    EXPECT_EQ(12u, custom->GetFixedOctetLength());

    // The hook's answer replaces the standard defaults altogether, on creation and on reset.
    AutoPtr<SqlCTypeMetadata> dbl = factory.CreateNewSqlCTypeMetadata(SQL_C_DOUBLE);
    EXPECT_EQ(15, dbl->GetPrecision());
    // The standard size would be 8. It stays 0 because the hook returned true without setting it.
    EXPECT_EQ(0u, dbl->GetFixedOctetLength());
    EXPECT_FALSE(dbl->IsApproximateNumericType());
    // The hook never touches this flag, so finding it false after the reset shows that old values
    // are cleared and not merely overwritten by the hook.
    dbl->SetApproximateNumericType(true);
    factory.ResetTypeMetadata(*dbl);
    EXPECT_FALSE(dbl->IsApproximateNumericType());
    EXPECT_EQ(15, dbl->GetPrecision());

    // The hook returns false for SQL_C_FLOAT, so the standard precision 24 applies.
    EXPECT_EQ(24, factory.CreateNewSqlCTypeMetadata(SQL_C_FLOAT)->GetPrecision());
}

TEST(SqlCTypeMetadataFactoryTest, WithoutOwnUtilitiesTheProcessWideOnesAnswer)
{
    ScopedProcessWide<SqlCDataTypeUtilities> processWide;
    SqlCTypeMetadataFactory factory;
    // The getter reports only the factory's own utilities. It returns null here although the
    // creation below still finds utilities to ask.
    EXPECT_EQ(nullptr, factory.GetCDataTypeUtilities());
    EXPECT_EQ(ZIV_C_SLONG, factory.CreateNewSqlCTypeMetadata(SQL_C_LONG)->GetZIVType());

    CustomUtilities custom;
    // Own utilities set later take over at once: 0x4001 becomes custom for a factory that already
    // exists.
    factory.SetCDataTypeUtilities(&custom);
    EXPECT_EQ(&custom, factory.GetCDataTypeUtilities());
    EXPECT_TRUE(factory.IsCustomType(0x4001));
}
