/*
 * Checks which holder SqlDataFactory builds for a type's metadata and how that holder then
 * behaves. The fixture turns a SQL type code into a SqlTypeMetadata, hands its raw pointer to the
 * factory, and the tests look at the returned SqlData through dynamic_cast. Fixed-size types must
 * get an inline holder whatever the buffer ownership, while character and binary types get an
 * owned or an attached one. Further tests cover initial values, growth, refused calls, the driver
 * hook that is consulted before the standard holders, and the objects UtilityFactory creates.
 */
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlVarLengthAttachedType.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"
#include "Support/TypedDataWrapper/UtilityFactory.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Drovo::Support;
using Drovo::Support::Test::ExpectThrowsKey;

namespace
{
    // Small enough that an owned holder starts with exactly this length and capacity. A declared
    // length of 1000 starts at 256 instead, as the growth test shows.
    constexpr std::uint64_t CHARACTER_LENGTH = 40;

    // The holder is the inline holder of T, its buffer is its value and its length one value.
    template <typename T>
    testing::AssertionResult IsInline(SqlData& in_data)
    {
        // The cast also accepts classes derived from the inline holder, which the driver hook test
        // relies on for DriverDoubleHolder.
        auto* holder = dynamic_cast<SqlFixedLengthType<T>*>(&in_data);
        if (nullptr == holder)
        {
            return testing::AssertionFailure() << "not the inline holder of the expected value type";
        }
        if (in_data.GetBuffer() != static_cast<void*>(&holder->GetValue()))
        {
            return testing::AssertionFailure() << "GetBuffer is not the inline value";
        }
        if (sizeof(T) != in_data.GetLength())
        {
            return testing::AssertionFailure() << "length " << in_data.GetLength() << ", value size " << sizeof(T);
        }
        return testing::AssertionSuccess();
    }

    using InlineCheck = testing::AssertionResult (*)(SqlData&);

    // One row of the expected mapping: the SQL code and signedness go in, the ZIV type and the
    // holder's shape come out.
    struct HolderCase
    {
        std::int16_t m_sqlType;
        // Set only for the second row of the four integer codes -6, 5, 4 and -5, where it selects
        // a different ZIV type and value type.
        bool m_isUnsigned;
        std::int32_t m_zivType;
        // Null for the character and binary types, whose holder follows the buffer ownership.
        InlineCheck m_inlineCheck;
        // Byte length written out as a number, so it does not follow sizeof(T). It is not read for
        // rows whose check is null.
        std::uint32_t m_length;
    };

    // Each row runs once per buffer ownership. Different codes may share a value type, as 6 and 8
    // both hold a double, or even a ZIV type, as 9 and 91 both give ZIV_SQL_TYPE_DATE.
    const HolderCase HOLDER_CASES[] = {
        {1, false, ZIV_SQL_CHAR, nullptr, 0},
        {12, false, ZIV_SQL_VARCHAR, nullptr, 0},
        {-1, false, ZIV_SQL_LONGVARCHAR, nullptr, 0},
        {-8, false, ZIV_SQL_WCHAR, nullptr, 0},
        {-9, false, ZIV_SQL_WVARCHAR, nullptr, 0},
        {-10, false, ZIV_SQL_WLONGVARCHAR, nullptr, 0},
        {-2, false, ZIV_SQL_BINARY, nullptr, 0},
        {-3, false, ZIV_SQL_VARBINARY, nullptr, 0},
        {-4, false, ZIV_SQL_LONGVARBINARY, nullptr, 0},
        {-7, false, ZIV_SQL_BIT, &IsInline<std::uint8_t>, 1},
        {-6, false, ZIV_SQL_STINYINT, &IsInline<std::int8_t>, 1},
        {-6, true, ZIV_SQL_UTINYINT, &IsInline<std::uint8_t>, 1},
        {5, false, ZIV_SQL_SSMALLINT, &IsInline<std::int16_t>, 2},
        {5, true, ZIV_SQL_USMALLINT, &IsInline<std::uint16_t>, 2},
        {4, false, ZIV_SQL_SINTEGER, &IsInline<std::int32_t>, 4},
        {4, true, ZIV_SQL_UINTEGER, &IsInline<std::uint32_t>, 4},
        {-5, false, ZIV_SQL_SBIGINT, &IsInline<std::int64_t>, 8},
        {-5, true, ZIV_SQL_UBIGINT, &IsInline<std::uint64_t>, 8},
        {7, false, ZIV_SQL_REAL, &IsInline<float>, 4},
        {6, false, ZIV_SQL_FLOAT, &IsInline<double>, 8},
        {8, false, ZIV_SQL_DOUBLE, &IsInline<double>, 8},
        {2, false, ZIV_SQL_NUMERIC, &IsInline<ZIVExactNumericType>, 68},
        {3, false, ZIV_SQL_DECIMAL, &IsInline<ZIVExactNumericType>, 68},
        {91, false, ZIV_SQL_TYPE_DATE, &IsInline<ZIVDate>, 6},
        {9, false, ZIV_SQL_TYPE_DATE, &IsInline<ZIVDate>, 6},
        {92, false, ZIV_SQL_TYPE_TIME, &IsInline<ZIVTime>, 12},
        {93, false, ZIV_SQL_TYPE_TIMESTAMP, &IsInline<ZIVTimestamp>, 16},
        {-11, false, ZIV_SQL_GUID, &IsInline<ZIVGuid>, 20},
        {101, false, ZIV_SQL_INTERVAL_YEAR, &IsInline<ZIVSingleFieldInterval>, 8},
        {102, false, ZIV_SQL_INTERVAL_MONTH, &IsInline<ZIVSingleFieldInterval>, 8},
        {103, false, ZIV_SQL_INTERVAL_DAY, &IsInline<ZIVSingleFieldInterval>, 8},
        {104, false, ZIV_SQL_INTERVAL_HOUR, &IsInline<ZIVSingleFieldInterval>, 8},
        {105, false, ZIV_SQL_INTERVAL_MINUTE, &IsInline<ZIVSingleFieldInterval>, 8},
        {106, false, ZIV_SQL_INTERVAL_SECOND, &IsInline<ZIVSecondInterval>, 12},
        {107, false, ZIV_SQL_INTERVAL_YEAR_TO_MONTH, &IsInline<ZIVYearMonthInterval>, 12},
        {108, false, ZIV_SQL_INTERVAL_DAY_TO_HOUR, &IsInline<ZIVDayHourInterval>, 12},
        {109, false, ZIV_SQL_INTERVAL_DAY_TO_MINUTE, &IsInline<ZIVDayMinuteInterval>, 16},
        {110, false, ZIV_SQL_INTERVAL_DAY_TO_SECOND, &IsInline<ZIVDaySecondInterval>, 24},
        {111, false, ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, &IsInline<ZIVHourMinuteInterval>, 12},
        {112, false, ZIV_SQL_INTERVAL_HOUR_TO_SECOND, &IsInline<ZIVHourSecondInterval>, 20},
        {113, false, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, &IsInline<ZIVMinuteSecondInterval>, 16},
    };

    // A driver's own DOUBLE holder, supplied through the custom hook.
    class DriverDoubleHolder : public SqlFixedLengthType<double>
    {
    public:
        using SqlFixedLengthType<double>::SqlFixedLengthType;
    };

    // Answers the hook for two ZIV types and records every request, so a test can see both what
    // was asked and in which order.
    class DriverDataFactory : public SqlDataFactory
    {
    public:
        AutoPtr<SqlData> CreateNewCustomSqlData(SqlTypeMetadata* in_metadata) override
        {
            // Recorded before the decision, so types the hook declines are listed as well.
            m_asked.push_back(in_metadata);
            const std::int32_t type = in_metadata->GetZIVType();
            if ((ZIV_SQL_DOUBLE == type) || (ZIV_SQL_CUSTOM == type))
            {
                return AutoPtr<SqlData>(new DriverDoubleHolder(in_metadata));
            }
            // A null pointer means the hook has no holder of its own; the factory then goes on to
            // the standard one, as the SQL FLOAT case below shows.
            return AutoPtr<SqlData>();
        }

        // Plain pointers that own nothing. They are compared while the test's AutoPtrs still keep
        // the metadata alive.
        std::vector<SqlTypeMetadata*> m_asked;
    };

    class SqlDataFactoryTest : public ::testing::Test
    {
    protected:
        // The metadata factory is given the address of m_utilities, so that member has to be
        // declared, and thereby constructed, before it.
        SqlDataFactoryTest() : m_metadataFactory(&m_utilities, ENC_UTF8, ENC_UTF16_LE) {}

        AutoPtr<SqlTypeMetadata> Metadata(std::int16_t in_sqlType, bool in_isUnsigned = false,
                                          ZIVBufferOwnership in_ownership = ZIV_BUFFER_OWNED)
        {
            AutoPtr<SqlTypeMetadata> metadata =
                m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType, in_isUnsigned, in_ownership);
            // Only these types take their buffer size from the metadata; the fixed-size ones keep
            // the length the metadata factory gave them.
            if (metadata->IsAnyCharacterType() || metadata->IsBinaryType())
            {
                metadata->SetLengthOrIntervalPrecision(CHARACTER_LENGTH);
            }
            return metadata;
        }

        // Casting to a reference throws std::bad_cast when the holder has another value type, so a
        // wrong T fails the test instead of misreading bytes. The reference points into the holder
        // and ends with it.
        template <typename T>
        T& ValueOf(SqlData& in_data)
        {
            return dynamic_cast<SqlFixedLengthType<T>&>(in_data).GetValue();
        }

        // Members are destroyed in reverse order, so the utilities also outlive the metadata
        // factory that points at them.
        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_metadataFactory;
        SqlDataFactory m_factory;
    };
}

TEST_F(SqlDataFactoryTest, EverySqlTypeGetsItsHolder)
{
    for (const HolderCase& row : HOLDER_CASES)
    {
        // Inline rows must give the same result in both passes; only rows with a null check split
        // into an owned and an attached holder.
        for (const ZIVBufferOwnership ownership : {ZIV_BUFFER_OWNED, ZIV_BUFFER_ATTACHED})
        {
            SCOPED_TRACE(testing::Message() << "SQL type " << row.m_sqlType << (row.m_isUnsigned ? " unsigned" : "")
                                            << " ownership " << ownership);
            AutoPtr<SqlTypeMetadata> metadata = Metadata(row.m_sqlType, row.m_isUnsigned, ownership);
            // Settles the SQL to ZIV mapping first, so that a later failure points at the data
            // factory and not at the metadata.
            ASSERT_EQ(row.m_zivType, metadata->GetZIVType());

            // The holder keeps referring to the metadata it was given. Declared after it, the
            // holder is destroyed first at the end of each pass.
            AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
            ASSERT_FALSE(data.IsNull());
            EXPECT_EQ(metadata.Get(), data->GetMetadata());
            // This asks the holder whether its value is NULL, while the check on data itself asks
            // whether the AutoPtr is empty. A new holder counts as not NULL.
            EXPECT_FALSE(data->IsNull());

            if (nullptr != row.m_inlineCheck)
            {
                EXPECT_TRUE(row.m_inlineCheck(*data));
                // IsInline already compared the length with sizeof(T). Comparing with the literal
                // as well catches a value struct whose own size changes, such as
                // ZIVExactNumericType no longer taking 68 bytes.
                EXPECT_EQ(row.m_length, data->GetLength());
            }
            else if (ZIV_BUFFER_OWNED == ownership)
            {
                auto* owned = dynamic_cast<SqlVarLengthOwnedType*>(data.Get());
                ASSERT_NE(nullptr, owned);
                EXPECT_EQ(CHARACTER_LENGTH, data->GetLength());
                EXPECT_EQ(CHARACTER_LENGTH, owned->GetCapacity());
                EXPECT_NE(nullptr, data->GetBuffer());
            }
            else
            {
                // The metadata declares 40 here too, but an attached holder reports no buffer and
                // length 0 until AttachBuffer is called.
                EXPECT_NE(nullptr, dynamic_cast<SqlVarLengthAttachedType*>(data.Get()));
                EXPECT_EQ(nullptr, data->GetBuffer());
                EXPECT_EQ(0u, data->GetLength());
            }
        }
    }
}

// Dates start at 1 January 1900 and not at an all-zero date, which would have no valid month or
// day; the other types looked at here start at zero.
TEST_F(SqlDataFactoryTest, NewHoldersHoldTheInitialValues)
{
    AutoPtr<SqlTypeMetadata> date = Metadata(91);
    AutoPtr<SqlData> dateData = m_factory.CreateNewSqlData(date.Get());
    EXPECT_EQ("1900-01-01", ValueOf<ZIVDate>(*dateData).ToString());

    AutoPtr<SqlTypeMetadata> timestamp = Metadata(93);
    AutoPtr<SqlData> timestampData = m_factory.CreateNewSqlData(timestamp.Get());
    EXPECT_TRUE(ValueOf<ZIVTimestamp>(*timestampData) == ZIVTimestamp(1900, 1, 1, 0, 0, 0, 0));

    AutoPtr<SqlTypeMetadata> time = Metadata(92);
    AutoPtr<SqlData> timeData = m_factory.CreateNewSqlData(time.Get());
    EXPECT_TRUE(ValueOf<ZIVTime>(*timeData) == ZIVTime(0, 0, 0, 0));

    AutoPtr<SqlTypeMetadata> numeric = Metadata(2);
    AutoPtr<SqlData> numericData = m_factory.CreateNewSqlData(numeric.Get());
    EXPECT_TRUE(ValueOf<ZIVExactNumericType>(*numericData).IsZero());
    EXPECT_EQ(0, ValueOf<ZIVExactNumericType>(*numericData).GetScale());

    AutoPtr<SqlTypeMetadata> interval = Metadata(110);
    AutoPtr<SqlData> intervalData = m_factory.CreateNewSqlData(interval.Get());
    const ZIVDaySecondInterval& daySecond = ValueOf<ZIVDaySecondInterval>(*intervalData);
    // One sum covers the five fields, and the sign is kept apart from them, so it needs its own
    // check.
    EXPECT_EQ(0u, daySecond.Day + daySecond.Hour + daySecond.Minute + daySecond.Second + daySecond.Fraction);
    EXPECT_FALSE(daySecond.IsNegative);

    AutoPtr<SqlTypeMetadata> guid = Metadata(-11);
    AutoPtr<SqlData> guidData = m_factory.CreateNewSqlData(guid.Get());
    EXPECT_TRUE(ValueOf<ZIVGuid>(*guidData) == ZIVGuid());

    AutoPtr<SqlTypeMetadata> bigint = Metadata(-5);
    AutoPtr<SqlData> bigintData = m_factory.CreateNewSqlData(bigint.Get());
    EXPECT_EQ(0, ValueOf<std::int64_t>(*bigintData));
}

// Covers both directions: bytes written through GetBuffer show up in the typed value, and a typed
// assignment shows up in the bytes.
TEST_F(SqlDataFactoryTest, InlineValueIsReadAndWrittenInPlace)
{
    AutoPtr<SqlTypeMetadata> integer = Metadata(4);
    AutoPtr<SqlData> integerData = m_factory.CreateNewSqlData(integer.Get());
    const std::int32_t written = -123456;
    std::memcpy(integerData->GetBuffer(), &written, sizeof(written));
    EXPECT_EQ(written, ValueOf<std::int32_t>(*integerData));

    AutoPtr<SqlTypeMetadata> timestamp = Metadata(93);
    AutoPtr<SqlData> timestampData = m_factory.CreateNewSqlData(timestamp.Get());
    // A leap day and a nine-digit fraction give the fields distinct, non-default values, so a
    // field that is lost or moved changes the bytes.
    const ZIVTimestamp value(2024, 2, 29, 23, 59, 58, 123456789);
    ValueOf<ZIVTimestamp>(*timestampData) = value;
    // GetLength is 16 for a timestamp, so the whole struct is compared.
    EXPECT_EQ(0, std::memcmp(&value, timestampData->GetBuffer(), timestampData->GetLength()));
}

// The two calls fail differently: SetLength is silently ignored, because the size follows from the
// type, while AttachBuffer throws.
TEST_F(SqlDataFactoryTest, InlineHolderIgnoresSetLengthAndRefusesAttachBuffer)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(-5);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    // Kept to prove afterwards that the refused attach did not redirect the holder.
    void* const buffer = data->GetBuffer();

    data->SetLength(1000);
    EXPECT_EQ(8u, data->GetLength());

    // Its 16 bytes differ from the 8 of a BIGINT, so an attach that took effect would show in the
    // length as well as in the pointer.
    char foreign[16] = {};
    const std::vector<std::string> parameters = ExpectThrowsKey<InvalidOperationException>(
        [&] { data->AttachBuffer(foreign, sizeof(foreign)); }, "InvalidOperation",
        {"AttachBuffer", "Support/TypedDataWrapper/SqlData"});
    // Guards the index below. The third parameter must parse as a positive number.
    ASSERT_EQ(3u, parameters.size());
    EXPECT_GT(std::stoi(parameters[2]), 0);
    EXPECT_EQ(buffer, data->GetBuffer());
    EXPECT_EQ(8u, data->GetLength());
}

TEST_F(SqlDataFactoryTest, OwnedHolderKeepsItsBytesWhileGrowingPast64KiB)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(-4);
    // Replaces the 40 set by Metadata. The holder still starts at 256 bytes, not 1000, and
    // SetLength may then go far beyond the declared length.
    metadata->SetLengthOrIntervalPrecision(1000);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    ASSERT_EQ(256u, data->GetLength());

    // Grown as a value fetched in chunks: each chunk lands after the ones before.
    std::uint32_t written = 0;
    // The steps lie below, exactly at and above 64 KiB (65536). On the first pass nothing has been
    // written yet, so only the fill loop runs.
    for (const std::uint32_t length : {256u, 60000u, 65536u, 70000u, 300000u})
    {
        data->SetLength(length);
        ASSERT_EQ(length, data->GetLength());
        // Fetched again after each SetLength, since growing may move the bytes and leave an
        // earlier pointer dangling.
        auto* bytes = static_cast<std::uint8_t*>(data->GetBuffer());
        for (std::uint32_t i = 0; i < written; ++i)
        {
            // The pattern repeats every 251 bytes, which does not divide a power of two: byte 256
            // holds 5 and byte 65536 holds 25, not 0. Data shifted by such a block size is
            // therefore noticed.
            ASSERT_EQ(static_cast<std::uint8_t>(i % 251), bytes[i]) << "byte " << i << " after growing to " << length;
        }
        for (std::uint32_t i = written; i < length; ++i)
        {
            bytes[i] = static_cast<std::uint8_t>(i % 251);
        }
        written = length;
    }
}

// Mirror image of the inline holder: here AttachBuffer works and SetLength throws.
TEST_F(SqlDataFactoryTest, AttachedHolderPointsAtTheCallersBuffer)
{
    AutoPtr<SqlTypeMetadata> metadata = Metadata(12, false, ZIV_BUFFER_ATTACHED);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    ASSERT_EQ(nullptr, data->GetBuffer());

    char rowBuffer[] = "hello";
    // The array has six bytes; the length 5 leaves out the terminating zero.
    data->AttachBuffer(rowBuffer, 5);
    EXPECT_EQ(static_cast<void*>(rowBuffer), data->GetBuffer());
    EXPECT_EQ(5u, data->GetLength());

    ExpectThrowsKey<InvalidOperationException>([&] { data->SetLength(3); }, "InvalidOperation", {"SetLength"});
    // The refused SetLength must leave the attached length as it was.
    EXPECT_EQ(5u, data->GetLength());
}

TEST_F(SqlDataFactoryTest, UnknownAndCustomCodesAreRefused)
{
    // Creating metadata for an unmapped code succeeds with ZIV_SQL_NOTYPE; the refusal comes only
    // when a holder is requested.
    AutoPtr<SqlTypeMetadata> unknown = Metadata(0);
    ASSERT_EQ(ZIV_SQL_NOTYPE, unknown->GetZIVType());
    ExpectThrowsKey<SupportException>([&] { m_factory.CreateNewSqlData(unknown.Get()); }, "SQLTDWTypeNotSupported",
                                      {"ZIV_SQL_NOTYPE"});

    AutoPtr<SqlTypeMetadata> custom = Metadata(4);
    // Starts from a valid INTEGER and overwrites just the ZIV type. The plain factory has no
    // driver hook that answers it, so it throws.
    custom->SetZIVType(ZIV_SQL_CUSTOM);
    const std::vector<std::string> parameters = ExpectThrowsKey<SupportException>(
        [&] { m_factory.CreateNewSqlData(custom.Get()); }, "SQLTDWTypeNotSupported", {"ZIV_SQL_CUSTOM"});
    EXPECT_EQ(1u, parameters.size());
}

TEST_F(SqlDataFactoryTest, DriverHookIsAskedFirst)
{
    DriverDataFactory factory;

    AutoPtr<SqlTypeMetadata> doubleMeta = Metadata(8);
    AutoPtr<SqlData> doubleData = factory.CreateNewSqlData(doubleMeta.Get());
    // Only the cast to the driver's class tells the two holders apart, since SQL DOUBLE and SQL
    // FLOAT both pass IsInline<double>.
    ASSERT_NE(nullptr, dynamic_cast<DriverDoubleHolder*>(doubleData.Get()));
    // The subclass's value is still found through the base's recorded position.
    EXPECT_TRUE(IsInline<double>(*doubleData));

    AutoPtr<SqlTypeMetadata> floatMeta = Metadata(6);
    AutoPtr<SqlData> floatData = factory.CreateNewSqlData(floatMeta.Get());
    EXPECT_EQ(nullptr, dynamic_cast<DriverDoubleHolder*>(floatData.Get()));
    EXPECT_TRUE(IsInline<double>(*floatData));

    // A code the standard holders refuse is fine when the hook answers it.
    AutoPtr<SqlTypeMetadata> custom = Metadata(8);
    custom->SetZIVType(ZIV_SQL_CUSTOM);
    AutoPtr<SqlData> customData = factory.CreateNewSqlData(custom.Get());
    EXPECT_EQ(custom.Get(), customData->GetMetadata());

    // Each request reached the hook exactly once and in call order, including the FLOAT one it
    // declined.
    const std::vector<SqlTypeMetadata*> asked{doubleMeta.Get(), floatMeta.Get(), custom.Get()};
    EXPECT_EQ(asked, factory.m_asked);
}

// These are programming errors and not bad input, so the process ends instead of throwing.
// EXPECT_DEATH runs the call in a child process and matches the text against its error output.
TEST_F(SqlDataFactoryTest, BrokenInvariantsEndTheProcess)
{
    EXPECT_DEATH(m_factory.CreateNewSqlData(nullptr), "in_metadata");

    AutoPtr<SqlTypeMetadata> metadata = Metadata(4);
    // Puts a C type code where a SQL one belongs. Unlike ZIV_SQL_CUSTOM, which leads to an
    // exception, this value is fatal.
    metadata->SetZIVType(ZIV_C_SLONG);
    EXPECT_DEATH(m_factory.CreateNewSqlData(metadata.Get()), "Invalid enum value 13");
}

TEST(UtilityFactoryTest, CreatesTheProcessWideObjects)
{
    UtilityFactory factory;

    EXPECT_FALSE(factory.CreateSqlDataTypeUtilities().IsNull());
    EXPECT_FALSE(factory.CreateSqlCDataTypeUtilities().IsNull());
    EXPECT_FALSE(factory.CreateSqlCTypeMetadataFactory().IsNull());
    AutoPtr<SqlConverterFactory> converters = factory.CreateSqlConverterFactory();
    ASSERT_FALSE(converters.IsNull());
    EXPECT_EQ(nullptr, converters->GetConversionFlagsSource());

    AutoPtr<SqlTypeMetadataFactory> explicitEncodings = factory.CreateSqlTypeMetadataFactory(ENC_LATIN1, ENC_UTF16_BE);
    EXPECT_EQ(ENC_LATIN1, explicitEncodings->GetDefaultEncoding());
    EXPECT_EQ(ENC_UTF16_BE, explicitEncodings->GetWideEncoding());
    // A metadata factory made this way has no type utilities attached, whereas the one built
    // further down is given its own.
    EXPECT_EQ(nullptr, explicitEncodings->GetSqlDataTypeUtilities());

    // Without arguments the encodings come from the process-wide settings of drovo_wstring.
    AutoPtr<SqlTypeMetadataFactory> processEncodings = factory.CreateSqlTypeMetadataFactory();
    EXPECT_EQ(drovo_wstring::GetDatabaseCharEncoding(), processEncodings->GetDefaultEncoding());
    EXPECT_EQ(drovo_wstring::GetDatabaseWCharEncoding(), processEncodings->GetWideEncoding());

    SqlDataTypeUtilities utilities;
    SqlTypeMetadataFactory metadataFactory(&utilities, ENC_UTF8, ENC_UTF16_LE);
    AutoPtr<SqlTypeMetadata> metadata = metadataFactory.CreateNewSqlTypeMetadata(4);
    AutoPtr<SqlDataFactory> dataFactory = factory.CreateSqlDataFactory();
    // Uses the created factory end to end: code 4 must give an inline 32-bit integer.
    AutoPtr<SqlData> data = dataFactory->CreateNewSqlData(metadata.Get());
    EXPECT_TRUE(IsInline<std::int32_t>(*data));
}
