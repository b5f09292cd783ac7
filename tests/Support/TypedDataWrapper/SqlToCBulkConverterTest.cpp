// The bulk converter's block loop over a small recording functor: slots of NULL rows and of
// lengths the functor cannot report, target and slot strides, a missing target, row numbering and
// the attribution of posted results, both source layouts, and the refusals of invalid and custom
// layout kinds.
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Reads a 32-bit integer. 7 posts a truncation warning; a negative value is reported as the
    // row's length (a length the functor cannot give); other values are written as 32-bit and
    // doubled, with length 4.
    struct RecordingFunctor
    {
        // The lengths go to a vector owned by the caller, which must outlive the functor. The
        // capacities stay inside and are read through the converter's GetFunctor.
        explicit RecordingFunctor(std::vector<std::int64_t>* io_seenLengths) : m_seenLengths(io_seenLengths) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener)
        {
            m_seenLengths->push_back(in_sourceLength);
            // On entry the length slot holds the target's capacity; the functor replaces it with
            // the length of the result.
            m_seenCapacities.push_back(*io_targetLength);
            std::int32_t value = 0;
            std::memcpy(&value, in_source, sizeof(value));
            // The third special value: it sets a length and then throws, so a test can see what a
            // half-finished row leaves behind.
            if (13 == value)
            {
                *io_targetLength = 2;
                throw std::runtime_error("broken source");
            }
            // A warning does not end the row. The 7 is still doubled to 14 and reported with
            // length 4.
            if (7 == value)
            {
                in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            }
            if (value < 0)
            {
                *io_targetLength = value;
                return;
            }
            *io_targetLength = 4;
            // The length has already been set, so a call without a target still reports it.
            if (nullptr != out_target)
            {
                const std::int32_t doubled = value * 2;
                std::memcpy(out_target, &doubled, sizeof(doubled));
            }
        }

        std::vector<std::int64_t>* m_seenLengths;
        std::vector<std::int64_t> m_seenCapacities;
    };

    // Stands in for the application's listener and owns the row counter that the converter
    // advances.
    class RowListener : public IBulkConversionListener
    {
    public:
        // Results carry no row number, so the row is whatever the counter says at this moment.
        // That is right only if the converter keeps the counter in step with each row.
        void Post(const ConversionResult& /* in_result */) override { m_postedRows.push_back(m_row); }
        std::uint64_t* GetCurrentRowNumber() override
        {
            ++m_rowNumberCalls;
            // Hands out the address and not a copy: the converter counts directly in m_row, and
            // the tests read it there afterwards.
            return &m_row;
        }

        std::uint64_t m_row = 1;
        int m_rowNumberCalls = 0;
        std::vector<std::uint64_t> m_postedRows;
    };

    using Converter = SqlToCBulkConverter<RecordingFunctor, 0>;

    class SqlToCBulkConverterTest : public ::testing::Test
    {
    protected:
        // Passes the address of m_seenLengths, which is declared before m_converter and therefore
        // outlives it.
        SqlToCBulkConverterTest() : m_converter(new Converter(&m_seenLengths)) {}

        // A strided layout over m_values / m_lengths.
        BulkSourceLayout Strided()
        {
            // Value initialization zeroes the members that this layout kind does not set.
            BulkSourceLayout layout{};
            layout.m_layoutKind = BULK_LAYOUT_STRIDED;
            // The row count and the pointers are taken from the vectors as they are now, so a test
            // that changes them has to call Strided again.
            layout.m_rowCount = m_values.size();
            layout.m_data = m_values.data();
            layout.m_dataStride = sizeof(std::int32_t);
            layout.m_lengths = m_lengths.data();
            layout.m_lengthStride = sizeof(std::int64_t);
            return layout;
        }

        std::vector<std::int64_t> m_seenLengths;
        AutoPtr<ISqlToCBulkConverter> m_converter;
        // Together with m_lengths each row plays a part: row 0 is plain, row 1 is NULL, row 2
        // posts a warning, row 3 reports an impossible length and row 4 has an odd source length.
        std::vector<std::int32_t> m_values{1, 2, 7, -3, 5};
        std::vector<std::int64_t> m_lengths{4, NULL_DATA_LENGTH, 4, 4, -5};
        RowListener m_listener;
    };

    TEST_F(SqlToCBulkConverterTest, StridedBlockWritesValuesLengthsAndIndicators)
    {
        std::vector<std::int32_t> target(5, 99);
        std::vector<std::int64_t> slots(5, 1234);
        m_listener.m_row = 41;
        // The arguments after the target are its element length and stride, then the slots and
        // their stride in bytes.
        const std::uint64_t count = m_converter->Convert(Strided(), target.data(), 4, 4, slots.data(), 8, &m_listener);

        EXPECT_EQ(5u, count);
        // Row 1 is NULL and gets -1, ODBC's SQL_NULL_DATA. In row 3 the functor left -3, which the
        // converter replaces with -4, SQL_NO_TOTAL.
        EXPECT_EQ((std::vector<std::int64_t>{4, -1, 4, -4, 4}), slots);
        // The NULL row keeps its old bytes.
        EXPECT_EQ((std::vector<std::int32_t>{2, 99, 14, 99, 10}), target);
        // Negative source lengths other than the NULL marker reach the functor unchanged.
        EXPECT_EQ((std::vector<std::int64_t>{4, 4, 4, -5}), m_seenLengths);
        // The counter ends one past the block: 41 + 5 rows, with the NULL row counted.
        EXPECT_EQ(46u, m_listener.m_row);
        // The value 7 is at index 2, so its warning belongs to row 41 + 2 = 43.
        EXPECT_EQ((std::vector<std::uint64_t>{43}), m_listener.m_postedRows);
        // The address is requested once per block, not once per row.
        EXPECT_EQ(1, m_listener.m_rowNumberCalls);
        EXPECT_TRUE(m_converter->WritesIndicators());
    }

    TEST_F(SqlToCBulkConverterTest, FunctorSeesTheElementLengthAsCapacity)
    {
        std::vector<std::int64_t> slots(5, 0);
        // 37 differs from the stride of 4, so the two cannot be mixed up unnoticed. There is no
        // target, so the odd size is never written to.
        m_converter->Convert(Strided(), nullptr, 37, 4, slots.data(), 8, &m_listener);
        const auto& functor = static_cast<Converter*>(m_converter.Get())->GetFunctor();
        // Four entries for five rows, because the functor is not called for the NULL row.
        EXPECT_EQ((std::vector<std::int64_t>{37, 37, 37, 37}), functor.m_seenCapacities);
    }

    TEST_F(SqlToCBulkConverterTest, RowWiseStridesAdvanceIndependently)
    {
        // One 24-byte row structure per row: value at 0, length/indicator at 16.
        struct Row
        {
            std::int32_t m_value;
            std::int32_t m_pad[3];
            std::int64_t m_indicator;
        };
        // The value -1 marks rows whose value is never written, and the zero indicators differ
        // from every expected result.
        std::vector<Row> rows(5, Row{-1, {0, 0, 0}, 0});
        // Both base pointers lie inside the first row and both strides are 24, so row i is reached
        // at i * 24 bytes from each of them.
        m_converter->Convert(Strided(), &rows[0].m_value, 4, sizeof(Row), &rows[0].m_indicator, sizeof(Row),
                             &m_listener);
        EXPECT_EQ(2, rows[0].m_value);
        EXPECT_EQ(-1, rows[1].m_indicator);
        EXPECT_EQ(14, rows[2].m_value);
        EXPECT_EQ(-4, rows[3].m_indicator);
        EXPECT_EQ(10, rows[4].m_value);
        EXPECT_EQ(4, rows[4].m_indicator);
    }

    // Values whose C layout is their own are copied block by block; every target byte, slot and
    // the row number end as the per-row functor leaves them, for column-wise and row-wise targets
    // and without a target.
    TEST(SqlToCBulkConverterSameLayout, BlockCopyLeavesWhatTheRowByRowCopyLeaves)
    {
        const double values[] = {1.5, -2.25, 0.0, 1e300, 7.0};
        // Holds a NULL row and a negative length that is not the NULL marker, which the block copy
        // has to treat as the functor does.
        const std::int64_t lengths[] = {8, NULL_DATA_LENGTH, 8, -5, 8};
        const BulkSourceLayout layout = MakeStridedLayout(values, lengths, 5);
        const SameLayoutCopyFunctor<8> functor;
        // Stride 8 packs the values without gaps, as in a column-wise array; stride 24 leaves 16
        // bytes between them that must not change.
        for (const std::int64_t targetStride : {std::int64_t{8}, std::int64_t{24}})
        {
            for (const bool withTarget : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "stride " << targetStride << (withTarget ? "" : ", no target"));
                // Sized for the wider stride in both passes. With stride 8 only the first 40 of
                // the 120 bytes are used, and the 0xAB filler reveals a write beyond them.
                std::vector<unsigned char> copied(5 * 24, 0xAB);
                std::vector<unsigned char> expected(5 * 24, 0xAB);
                // Ten entries for five rows: the slot stride of 16 bytes uses every second one,
                // and those between must stay 99.
                std::vector<std::int64_t> copiedSlots(10, 99);
                std::vector<std::int64_t> expectedSlots(10, 99);
                for (std::size_t row = 0; row < 5; ++row)
                {
                    std::int64_t& slot = expectedSlots[2 * row];
                    // Sets the capacity in the slot before the call, as the functor expects to
                    // find it there.
                    slot = 8;
                    // A NULL row only gets its indicator. The functor is skipped and the target
                    // bytes keep their filler.
                    if (NULL_DATA_LENGTH == lengths[row])
                    {
                        slot = -1;
                        continue;
                    }
                    // The expected result comes from calling the functor by hand for each row, so
                    // the test needs no separate description of how it treats -5.
                    functor(&values[row], lengths[row],
                            withTarget ? expected.data() + static_cast<std::size_t>(targetStride) * row : nullptr,
                            &slot, nullptr);
                }
                SqlToCBulkConverter<SameLayoutCopyFunctor<8>, 0> converter;
                RowListener listener;
                listener.m_row = 10;
                EXPECT_EQ(5u, converter.Convert(layout, withTarget ? copied.data() : nullptr, 8, targetStride,
                                                 copiedSlots.data(), 16, &listener));
                EXPECT_EQ(expected, copied);
                EXPECT_EQ(expectedSlots, copiedSlots);
                // The counter moves on by the five rows, from 10 to 15, even though they are
                // copied as a block.
                EXPECT_EQ(15u, listener.m_row);
                EXPECT_TRUE(listener.m_postedRows.empty());
            }
        }
    }

    TEST_F(SqlToCBulkConverterTest, NullTargetStillFillsTheSlots)
    {
        std::vector<std::int64_t> slots(5, 0);
        m_converter->Convert(Strided(), nullptr, 4, 4, slots.data(), 8, &m_listener);
        EXPECT_EQ((std::vector<std::int64_t>{4, -1, 4, -4, 4}), slots);
    }

    TEST_F(SqlToCBulkConverterTest, PairsLayoutConvertsLikeStrided)
    {
        std::vector<BulkSourceValue> pairs;
        for (std::size_t i = 0; i < m_values.size(); ++i)
        {
            // Each pair carries its own pointer and length, so the strided fields of the layout
            // stay zero. The pointers refer to m_values, which must not be resized before Convert
            // returns.
            pairs.push_back(BulkSourceValue{&m_values[i], m_lengths[i]});
        }
        BulkSourceLayout layout{};
        layout.m_layoutKind = BULK_LAYOUT_PAIRS;
        layout.m_rowCount = pairs.size();
        layout.m_values = pairs.data();
        std::vector<std::int32_t> target(5, 99);
        std::vector<std::int64_t> slots(5, 0);
        EXPECT_EQ(5u, m_converter->Convert(layout, target.data(), 4, 4, slots.data(), 8, &m_listener));
        EXPECT_EQ((std::vector<std::int64_t>{4, -1, 4, -4, 4}), slots);
        EXPECT_EQ((std::vector<std::int32_t>{2, 99, 14, 99, 10}), target);
        EXPECT_EQ(6u, m_listener.m_row);
        // The counter starts at 1 here, so the warning at index 2 is attributed to row 3.
        EXPECT_EQ((std::vector<std::uint64_t>{3}), m_listener.m_postedRows);
    }

    TEST_F(SqlToCBulkConverterTest, EmptyAndAllNullBlocks)
    {
        std::vector<std::int64_t> slots(5, 1234);
        BulkSourceLayout empty = Strided();
        empty.m_rowCount = 0;
        EXPECT_EQ(0u, m_converter->Convert(empty, nullptr, 4, 4, slots.data(), 8, &m_listener));
        // Nothing is written for zero rows, although the row counter is still requested once.
        EXPECT_EQ(1234, slots[0]);
        EXPECT_EQ(1u, m_listener.m_row);
        EXPECT_EQ(1, m_listener.m_rowNumberCalls);

        m_lengths.assign(5, NULL_DATA_LENGTH);
        EXPECT_EQ(5u, m_converter->Convert(Strided(), nullptr, 4, 4, slots.data(), 8, &m_listener));
        EXPECT_EQ(std::vector<std::int64_t>(5, -1), slots);
        // The functor never ran, yet the counter goes from 1 to 6, because NULL rows are counted
        // like others.
        EXPECT_TRUE(m_seenLengths.empty());
        EXPECT_EQ(6u, m_listener.m_row);
    }

    TEST_F(SqlToCBulkConverterTest, AThrowingRowStopsTheBlockThere)
    {
        m_values = {1, 13, 5};
        m_lengths = {4, 4, 4};
        std::vector<std::int32_t> target(3, 99);
        std::vector<std::int64_t> slots(3, 1234);
        // Row 10 succeeds and moves the counter to 11; the second row throws before it is moved
        // again.
        m_listener.m_row = 10;
        EXPECT_THROW(m_converter->Convert(Strided(), target.data(), 4, 4, slots.data(), 8, &m_listener),
                     std::runtime_error);
        // Rows before are final, the failing row keeps what the functor left, later rows are
        // untouched and the row number names the failing row.
        EXPECT_EQ((std::vector<std::int64_t>{4, 2, 1234}), slots);
        EXPECT_EQ((std::vector<std::int32_t>{2, 99, 99}), target);
        EXPECT_EQ(11u, m_listener.m_row);
    }

    TEST_F(SqlToCBulkConverterTest, InvalidLayoutKindsTouchNothing)
    {
        // None of these is a known layout. 0x7FFF is the last value below 0x8000, which the next
        // test uses as a custom kind.
        for (std::uint32_t kind : {0u, 3u, 0x7FFFu})
        {
            SCOPED_TRACE(kind);
            BulkSourceLayout layout = Strided();
            layout.m_layoutKind = kind;
            std::vector<std::int64_t> slots(5, 1234);
            try
            {
                m_converter->Convert(layout, nullptr, 4, 4, slots.data(), 8, &m_listener);
                // Reached only if Convert returns normally, which would otherwise let the test
                // pass without checking anything.
                ADD_FAILURE() << "no exception";
            }
            catch (const InvalidArgumentException& e)
            {
                EXPECT_EQ("InvalidArgument", e.GetMessage().GetMessageKey().GetAsUTF8());
                ASSERT_EQ(2u, e.GetParameterTexts().size());
                EXPECT_NE(std::string::npos, e.GetParameterTexts()[0].GetAsUTF8().find("SqlToCBulkConverter.h"));
            }
            // The kind has to be checked before the first row is handled, so that neither the
            // slots nor the counter change.
            EXPECT_EQ(std::vector<std::int64_t>(5, 1234), slots);
            EXPECT_EQ(1u, m_listener.m_row);
        }
    }

    TEST_F(SqlToCBulkConverterTest, CustomLayoutsGoToConvertCustomWhichRefuses)
    {
        for (std::uint32_t kind : {0x8000u, 0xFFFFFFFFu})
        {
            SCOPED_TRACE(kind);
            BulkSourceLayout layout = Strided();
            layout.m_layoutKind = kind;
            // Filled with the internal NULL marker on purpose: a rewrite of the slots after the
            // refusal would turn it into -1 and be noticed.
            std::vector<std::int64_t> slots(5, NULL_DATA_LENGTH);
            try
            {
                m_converter->Convert(layout, nullptr, 4, 4, slots.data(), 8, &m_listener);
                ADD_FAILURE() << "no exception";
            }
            catch (const InvalidOperationException& e)
            {
                ASSERT_EQ(3u, e.GetParameterTexts().size());
                EXPECT_EQ("SqlToCBulkConverter::ConvertCustom", e.GetParameterTexts()[0].GetAsUTF8());
            }
            // Nothing rewritten, no row numbering, and the converter stays usable.
            EXPECT_EQ(NULL_DATA_LENGTH, slots[0]);
            // Stricter than for an empty block, which does request the counter once.
            EXPECT_EQ(0, m_listener.m_rowNumberCalls);
        }
        std::vector<std::int64_t> slots(5, 0);
        // The same converter then handles a normal block, so the exception left no state behind in
        // it.
        EXPECT_EQ(5u, m_converter->Convert(Strided(), nullptr, 4, 4, slots.data(), 8, &m_listener));
    }

    TEST(SqlToCBulkConverterCustomSlots, InternalLengthsBecomeOdbcValues)
    {
        // The marker becomes -1, while a -1 that was already there becomes -4 and so cannot be
        // mistaken for NULL. The marker + 5 is kept, the marker + 6 becomes -4, and lengths from 0
        // upwards stay.
        std::vector<std::int64_t> slots{
            NULL_DATA_LENGTH, -1, NULL_DATA_LENGTH + 5, NULL_DATA_LENGTH + 6, -4, 0, 17, 99};
        // The count is 7 for eight entries, so the final 99 must not be touched.
        Impl::RewriteCustomSlots(7, slots.data(), 8);
        EXPECT_EQ((std::vector<std::int64_t>{-1, -4, NULL_DATA_LENGTH + 5, -4, -4, 0, 17, 99}), slots);

        std::vector<std::int64_t> untouched{NULL_DATA_LENGTH};
        // With a count of zero even the NULL marker in the first slot stays as it is.
        Impl::RewriteCustomSlots(0, untouched.data(), 8);
        EXPECT_EQ(NULL_DATA_LENGTH, untouched[0]);
    }

    TEST(SqlToCBulkConverterInterface, BaseDoesNotWriteIndicators)
    {
        // Overrides only Convert, so the answer below is the default of the interface.
        // SqlToCBulkConverter overrides it and answers true.
        struct Minimal : ISqlToCBulkConverter
        {
            std::uint64_t Convert(const BulkSourceLayout&, void*, std::int64_t, std::int64_t, std::int64_t*,
                                  std::int64_t, IBulkConversionListener*) override
            {
                return 0;
            }
        };
        Minimal minimal;
        EXPECT_FALSE(minimal.WritesIndicators());
    }
}
