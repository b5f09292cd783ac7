// Every cell of the SQL-to-C table converts one value exactly as the connection's bulk converter of
// the same pair converts a block of one row: same bytes in the target, same length, same result
// (key, state and information values), on a shared table of values and two buffer sizes.
// The three C LONG cells without a bulk builder (CHAR, NUMERIC and DECIMAL to C LONG) convert as
// their C SLONG twins.
#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "Support/TypedDataWrapper/Conversions/CharacterSqlTypes.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/IBulkConversionListener.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCConverterTestSupport.h"
#include "Support/TypedDataWrapper/TypedTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using namespace Drovo::Support;

namespace
{
    // Larger than the largest capacity tested, 64, so filler bytes remain behind the target and
    // show a write past its end. It also serves as the distance between rows in a block.
    constexpr std::size_t BUFFER_SIZE = 96;

    // What one conversion left behind.
    struct Outcome
    {
        std::array<unsigned char, BUFFER_SIZE> m_bytes{};
        std::int64_t m_length = 0;
        // These starting values stand for a conversion that reported nothing. Both paths share
        // them, so two silent conversions compare equal, while a result on just one side shows up
        // as a difference.
        std::string m_key = "none";
        int m_state = -1;
        std::int32_t m_overflowInfo = -1;
        std::int32_t m_truncationInfo = -1;

        // A null result leaves the defaults in place, which is how a conversion without a warning
        // or error is recorded.
        void Take(const ConversionResult* in_result)
        {
            if (nullptr != in_result)
            {
                m_key = in_result->GetMessageKey().GetAsUTF8();
                m_state = static_cast<int>(in_result->GetConversionState());
                m_overflowInfo = in_result->GetOverflowInfo();
                m_truncationInfo = in_result->GetFractionalTruncationInfo();
            }
        }
    };

    // Gives a bulk conversion's posted result the same form as the single converter's returned
    // one. If several are posted, the last replaces the earlier ones.
    class LastResultListener : public IBulkConversionListener
    {
    public:
        // Keeps a clone, since the reference is not owned here and the result is read after
        // Convert has returned.
        void Post(const ConversionResult& in_result) override { m_result.Attach(in_result.Clone()); }
        // Hands out the address of the counter so that the converter can advance it in place.
        std::uint64_t* GetCurrentRowNumber() override { return &m_row; }

        AutoPtr<ConversionResult> m_result;
        // Rows count from 1, so after a block of two rows the counter stands at 3, which
        // ConvertValueTexts checks.
        std::uint64_t m_row = 1;
    };

    class SqlToCSingleAndBulkTest : public DataStoreFixture
    {
    protected:
        SqlToCSingleAndBulkTest() : DataStoreFixture(true) {}

        // Converts into the outcome's own bytes. The target keeps pointing at that local buffer
        // after the return, so a caller should go on using only the target's metadata. What the
        // converter posts to the warnings listener is not compared; the outcome holds just the
        // returned result.
        Outcome ConvertSingle(SqlData& io_source, SqlCData& io_target)
        {
            Outcome outcome;
            // A filler other than zero makes untouched bytes visible. ConvertBulk uses the same
            // value, so the arrays can be compared over their full size.
            outcome.m_bytes.fill(0xCC);
            io_target.SetBuffer(outcome.m_bytes.data());
            Drovo::Support::Test::RecordingListener warnings;
            AutoPtr<ISqlToCConverter> converter =
                m_connection->GetSqlConverterFactory()->CreateNewSqlToCConverter(&io_source, &io_target, &warnings);
            AutoPtr<ConversionResult> result = converter->Convert(io_source, io_target);
            // Read after Convert, because the conversion is what sets the length on the target.
            outcome.m_length = static_cast<std::int64_t>(io_target.GetConvertedLength());
            outcome.Take(result.Get());
            return outcome;
        }

        // Presents the same source value as a block of one row and records the outcome in the form
        // ConvertSingle uses, so the two can be compared field by field.
        Outcome ConvertBulk(SqlData& io_source, const SqlCTypeMetadata& in_target)
        {
            Outcome outcome;
            outcome.m_bytes.fill(0xCC);
            AutoPtr<ISqlToCBulkConverter> converter =
                m_connection->GetSqlToCBulkConverterFactory()->Create(*io_source.GetMetadata(), in_target, nullptr);
            if (converter.IsNull())
            {
                // A fatal assertion cannot be used in a function that returns a value, so the
                // failure is recorded and the function leaves before the null converter is used.
                ADD_FAILURE() << "no bulk converter";
                return outcome;
            }
            // The layout stores this variable's address, so it must live until Convert has
            // returned.
            const std::int64_t sourceLength = static_cast<std::int64_t>(io_source.GetLength());
            // Value-initialised, so layout fields that are not set below are zero or null.
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_STRIDED;
            layout.m_rowCount = 1;
            layout.m_data = io_source.GetBuffer();
            layout.m_lengths = &sourceLength;
            LastResultListener listener;
            // BUFFER_SIZE is the step from one row's target to the next, separate from the
            // capacity a value may fill; the size of the integer is the step between length slots.
            converter->Convert(layout, outcome.m_bytes.data(), GetTargetCapacity(in_target), BUFFER_SIZE,
                               &outcome.m_length, sizeof(std::int64_t), &listener);
            outcome.Take(listener.m_result.Get());
            return outcome;
        }

        // A block of two rows of values' own texts, in_text then NULL: the first row's outcome, the
        // second row's slot in out_nullSlot.
        Outcome ConvertValueTexts(ISqlToCBulkConverter& io_converter, const std::string& in_text,
                                  std::int64_t in_capacity, std::int64_t& out_nullSlot)
        {
            std::array<unsigned char, 2 * BUFFER_SIZE> bytes;
            // Filled for both rows, so the check at the end can prove that the NULL row's half was
            // not written.
            bytes.fill(0xCC);
            // A NULL value is given as a null pointer together with NULL_DATA_LENGTH in place of a
            // size.
            const BulkSourceValue values[] = {{in_text.data(), static_cast<std::int64_t>(in_text.size())},
                                              {nullptr, NULL_DATA_LENGTH}};
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_VALUE_TEXTS;
            layout.m_rowCount = 2;
            layout.m_values = values;
            // -77 is neither a valid length nor the NULL mark -1, so a slot the converter failed
            // to write is noticed.
            std::int64_t slots[2] = {-77, -77};
            LastResultListener listener;
            // The return value counts the NULL row too: two rows in, two rows done.
            EXPECT_EQ(2u, io_converter.Convert(layout, bytes.data(), in_capacity, BUFFER_SIZE, slots,
                                                sizeof(std::int64_t), &listener));
            EXPECT_EQ(3u, listener.m_row);
            Outcome outcome;
            // Copies the first row's 96 bytes, filler included, so they compare directly with an
            // outcome of ConvertBulk.
            std::copy(bytes.begin(), bytes.begin() + BUFFER_SIZE, outcome.m_bytes.begin());
            outcome.m_length = slots[0];
            outcome.Take(listener.m_result.Get());
            out_nullSlot = slots[1];
            // The NULL row's target is left alone.
            EXPECT_TRUE(std::all_of(bytes.begin() + BUFFER_SIZE, bytes.end(),
                                    [](unsigned char in_byte) { return 0xCC == in_byte; }));
            return outcome;
        }
    };

    // C LONG has no bulk builder for these sources; it converts as C SLONG.
    bool IsLongWithoutBulkBuilder(std::int32_t in_sql, std::int32_t in_c)
    {
        return (ZIV_C_LONG == in_c) &&
               ((ZIV_SQL_CHAR == in_sql) || (ZIV_SQL_NUMERIC == in_sql) || (ZIV_SQL_DECIMAL == in_sql));
    }

    TEST_F(SqlToCSingleAndBulkTest, EveryCellConvertsAsItsBulkConverter)
    {
        DSISqlToCBulkConverterFactory& bulk = *m_connection->GetSqlToCBulkConverterFactory();
        SqlTypeMetadataFactory& sqlFactory = *m_connection->GetTypeMetadataFactory();
        SqlCTypeMetadataFactory& cFactory = *m_connection->GetSqlCTypeMetadataFactory();
        SqlDataFactory& dataFactory = *m_connection->GetSqlDataFactory();
        // Both counters are checked at the end, so that loops that skip too much cannot pass
        // unnoticed.
        std::size_t cells = 0;
        std::size_t comparisons = 0;
        for (std::int32_t sql = FIRST_SQL_TO_C_SOURCE; sql <= LAST_SQL_TO_C_SOURCE; ++sql)
        {
            AutoPtr<SqlTypeMetadata> sourceMeta = SqlToCTest::MakeSourceMetadata(sqlFactory, sql);
            if (IsWideCharSqlType(sql))
            {
                sourceMeta->SetEncoding(ENC_UTF16_LE);
            }
            const std::vector<std::string> texts = SqlToCTest::SampleTexts(sql);
            // Without samples a type's cells would still be counted but nothing compared, so the
            // test stops here.
            ASSERT_FALSE(texts.empty()) << sql;
            for (std::int32_t c = 0; c < SQL_TO_C_COLUMN_COUNT; ++c)
            {
                if (!IsSqlToCCell(sql, c))
                {
                    continue;
                }
                ++cells;
                // The single conversion still runs with c itself; just the bulk side is switched
                // to C SLONG.
                const std::int32_t bulkC = IsLongWithoutBulkBuilder(sql, c) ? ZIV_C_SLONG : c;
                // Checks the exception list in both directions: the three listed cells must have
                // no builder and the other cells must have one.
                EXPECT_EQ(!IsLongWithoutBulkBuilder(sql, c), bulk.HasBuilder(sql, c)) << sql << " -> " << c;
                // The larger capacity gives values room, and the smaller one makes longer
                // character values get cut, so truncation results are compared as well.
                for (const std::int64_t capacity : {std::int64_t{64}, std::int64_t{3}})
                {
                    for (const std::string& text : texts)
                    {
                        // Built anew for each text and capacity, then read by both conversions, so
                        // they start from the same stored value.
                        AutoPtr<SqlData> source = dataFactory.CreateNewSqlData(sourceMeta.Get());
                        SqlToCTest::StoreText(*source, sql, text);
                        SqlCData target(&cFactory, SqlToCTest::OdbcCType(c));
                        target.GetMetadata()->SetZIVType(c);
                        target.GetMetadata()->SetOctetLength(capacity);
                        const Outcome single = ConvertSingle(*source, target);
                        AutoPtr<SqlCTypeMetadata> bulkTarget =
                            SqlToCTest::MakeTargetMetadata(cFactory, bulkC, capacity);
                        // Taken from the single target, since differing encodings would give
                        // different bytes for the same text.
                        bulkTarget->SetEncoding(target.GetMetadata()->GetEncoding());
                        const Outcome block = ConvertBulk(*source, *bulkTarget);
                        const std::string where = std::to_string(sql) + " -> " + std::to_string(c) + " \"" + text +
                                                  "\" capacity " + std::to_string(capacity);
                        // Compares all 96 bytes, so a stray write behind the value on one side
                        // counts as a difference too.
                        EXPECT_EQ(single.m_bytes, block.m_bytes) << where;
                        // A block reports a length it could not compute as SQL_NO_TOTAL.
                        EXPECT_EQ((single.m_length < 0) ? SQLTOC_NO_TOTAL : single.m_length, block.m_length) << where;
                        EXPECT_EQ(single.m_key, block.m_key) << where;
                        EXPECT_EQ(single.m_state, block.m_state) << where;
                        EXPECT_EQ(single.m_overflowInfo, block.m_overflowInfo) << where;
                        EXPECT_EQ(single.m_truncationInfo, block.m_truncationInfo) << where;
                        ++comparisons;
                    }
                }
            }
        }
        // An exact count: adding or removing a cell in the conversion table changes it, and this
        // number has to follow.
        EXPECT_EQ(887u, cells);
        // With two capacities, 887 cells give 1774 comparisons per sample text, so passing 5000
        // takes nearly three texts per cell on average.
        EXPECT_LT(5000u, comparisons);
    }
}

namespace
{
    // The converters that take the values' own texts are the character targets whose text of every
    // value fits the target whole: INT64 to C CHAR in more than 20 bytes, DATE to C CHAR in more than
    // 10. For each, every value's text in a block gives the bytes and length the value gives, and a
    // NULL row SQL_NULL_DATA; every other cell and size refuses them.
    TEST_F(SqlToCSingleAndBulkTest, OnlyTargetsThatTheTextOfEveryValueFitsTakeValueTexts)
    {
        DSISqlToCBulkConverterFactory& bulk = *m_connection->GetSqlToCBulkConverterFactory();
        SqlTypeMetadataFactory& sqlFactory = *m_connection->GetTypeMetadataFactory();
        SqlCTypeMetadataFactory& cFactory = *m_connection->GetSqlCTypeMetadataFactory();
        SqlDataFactory& dataFactory = *m_connection->GetSqlDataFactory();
        // Entries are added in loop order, by source, then target, then falling capacity. The
        // final comparison depends on that order.
        std::vector<std::string> taking;
        std::size_t comparisons = 0;
        for (std::int32_t sql = FIRST_SQL_TO_C_SOURCE; sql <= LAST_SQL_TO_C_SOURCE; ++sql)
        {
            AutoPtr<SqlTypeMetadata> sourceMeta = SqlToCTest::MakeSourceMetadata(sqlFactory, sql);
            if (IsWideCharSqlType(sql))
            {
                sourceMeta->SetEncoding(ENC_UTF16_LE);
            }
            for (std::int32_t c = 0; c < SQL_TO_C_COLUMN_COUNT; ++c)
            {
                // The cells without a bulk builder are left out, as the assertion below requires a
                // converter for each remaining one.
                if (!IsSqlToCCell(sql, c) || IsLongWithoutBulkBuilder(sql, c))
                {
                    continue;
                }
                // The sizes sit on both sides of the two limits. The longest INT64 text,
                // -9223372036854775808, has 20 characters and needs 21 bytes with its terminator;
                // a date such as 2024-01-31 has 10 and needs 11.
                for (const std::int64_t capacity : {std::int64_t{64}, std::int64_t{21}, std::int64_t{20},
                                                    std::int64_t{11}, std::int64_t{10}})
                {
                    AutoPtr<SqlCTypeMetadata> target = SqlToCTest::MakeTargetMetadata(cFactory, c, capacity);
                    AutoPtr<ISqlToCBulkConverter> converter = bulk.Create(*sourceMeta, *target, nullptr);
                    ASSERT_FALSE(converter.IsNull()) << sql << " -> " << c;
                    // Asked with the same capacity that is later passed to Convert, because the
                    // answer depends on the size as well as on the pair of types.
                    if (!converter->TakesValueTexts(GetTargetCapacity(*target)))
                    {
                        continue;
                    }
                    // Recorded before the samples are run, so each accepting pair and size appears
                    // once however many texts follow.
                    taking.push_back(std::to_string(sql) + "->" + std::to_string(c) + "@" + std::to_string(capacity));
                    for (const std::string& text : SqlToCTest::SampleTexts(sql))
                    {
                        AutoPtr<SqlData> source = dataFactory.CreateNewSqlData(sourceMeta.Get());
                        SqlToCTest::StoreText(*source, sql, text);
                        // The ordinary conversion of the stored value supplies both the expected
                        // outcome and the text to hand over.
                        const Outcome value = ConvertBulk(*source, *target);
                        const std::string where =
                            taking.back() + " \"" + text + "\"";
                        if ("none" != value.m_key)
                        {
                            // No value of the service: an invalid date has no text to hand over.
                            EXPECT_EQ("DatetimeFieldOverflow", value.m_key) << where;
                            continue;
                        }
                        // A negative length would become a huge size in the cast that follows, so
                        // the test stops first.
                        ASSERT_LE(0, value.m_length) << where;
                        const std::string own(reinterpret_cast<const char*>(value.m_bytes.data()),
                                              static_cast<std::size_t>(value.m_length));
                        std::int64_t nullSlot = 0;
                        // The same converter object serves all samples of this pair and size, so
                        // it must carry nothing over from one block to the next.
                        const Outcome texts = ConvertValueTexts(*converter, own, GetTargetCapacity(*target), nullSlot);
                        EXPECT_EQ(value.m_bytes, texts.m_bytes) << where;
                        EXPECT_EQ(value.m_length, texts.m_length) << where;
                        EXPECT_EQ("none", texts.m_key) << where;
                        // -1 is the NULL mark; the slot held -77 beforehand, so the converter must
                        // have written it.
                        EXPECT_EQ(-1, nullSlot) << where;
                        ++comparisons;
                    }
                }
            }
        }
        // 57 drops out at 20 and 62 at 10, one byte below what their longest texts need with the
        // terminator.
        EXPECT_EQ((std::vector<std::string>{"57->0@64", "57->0@21", "62->0@64", "62->0@21", "62->0@20",
                                            "62->0@11"}), taking);
        // Samples that report a result are skipped above, so this makes sure enough of them were
        // really compared.
        EXPECT_LT(10u, comparisons);
    }
}
