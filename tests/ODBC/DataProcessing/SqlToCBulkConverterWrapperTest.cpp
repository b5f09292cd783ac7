// The bulk wrapper's placement of blocks in the bound arrays and its ODBC form of lengths and
// indicators: NULL rows with separate, shared or missing indicator arrays.
#include "ODBC/DataProcessing/SqlToCBulkConverterWrapper.h"

#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

#include "ODBC/ODBCDiagTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::drovo_wstring;

        // Copies 4-byte values of a strided block and writes each row's length, SQL_NULL_DATA for a
        // NULL row, advancing the listener's row as it goes (as the bulk converters do).
        class CopyingConverter : public Support::ISqlToCBulkConverter
        {
        public:
            // Row numbers start at 0 for each call, so a block lands after the previous one just
            // when the caller passes target and length pointers already moved to that block's
            // first row. The buffer length argument is ignored, since the copy is fixed at four
            // bytes.
            std::uint64_t Convert(const Support::BulkSourceLayout& in_source, void* io_target, std::int64_t,
                                  std::int64_t in_targetStride, std::int64_t* io_lengths, std::int64_t in_lengthStride,
                                  Support::IBulkConversionListener* in_listener) override
            {
                for (std::uint64_t row = 0; row < in_source.m_rowCount; ++row)
                {
                    // Strides count bytes, hence the casts to a byte pointer before the addition:
                    // row 1 with a stride of 8 reads the second 64-bit length.
                    const std::int64_t length = *reinterpret_cast<const std::int64_t*>(
                        reinterpret_cast<const std::uint8_t*>(in_source.m_lengths) + row * in_source.m_lengthStride);
                    std::int64_t& slot = *reinterpret_cast<std::int64_t*>(reinterpret_cast<std::uint8_t*>(io_lengths) +
                                                                          row * in_lengthStride);
                    if (Support::NULL_DATA_LENGTH == length)
                    {
                        // A NULL row gets its marker in the length slot and no write to the
                        // target, so whatever the target held before stays there.
                        slot = SQL_NULL_DATA;
                    }
                    else
                    {
                        std::memcpy(static_cast<std::uint8_t*>(io_target) + row * in_targetStride,
                                    static_cast<const std::uint8_t*>(in_source.m_data) + row * in_source.m_dataStride,
                                    4);
                        slot = 4;
                    }
                    // Runs for NULL rows as well; skipping them would leave the listener's number
                    // behind the row being converted.
                    ++*in_listener->GetCurrentRowNumber();
                }
                return in_source.m_rowCount;
            }
            bool WritesIndicators() const override { return true; }
        };

        class SqlToCBulkConverterWrapperTest : public TestSupport::PlatformTest
        {
        protected:
            // A block of three values, the second NULL.
            Support::BulkSourceLayout Block()
            {
                // The braces zero whatever fields are not assigned below.
                Support::BulkSourceLayout block{};
                block.m_layoutKind = Support::BULK_LAYOUT_STRIDED;
                block.m_rowCount = 3;
                // The layout points into the fixture's arrays without copying them, so a test can
                // shift m_data and m_lengths to describe a later part of the same rows.
                block.m_data = m_values;
                block.m_dataStride = 4;
                block.m_lengths = m_lengths;
                block.m_lengthStride = 8;
                return block;
            }

            // Each wrapper gets its own converter but reports to the fixture's m_diags, so records
            // of two wrappers in one test end up in the same manager.
            SqlToCBulkConverterWrapper Wrap(const BulkBinding& in_binding)
            {
                return SqlToCBulkConverterWrapper(
                    0, Support::AutoPtr<Support::ISqlToCBulkConverter>(new CopyingConverter()), in_binding, m_diags);
            }

            // The 0 in the middle is a filler: the length beside it marks the row NULL, and the
            // converter does not copy it.
            std::int32_t m_values[3] = {11, 0, 33};
            std::int64_t m_lengths[3] = {4, Support::NULL_DATA_LENGTH, 4};
            std::int32_t m_target[4] = {};
            SQLLEN m_octets[4] = {};
            SQLLEN m_indicators[4] = {};
            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diags{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
        };

        TEST_F(SqlToCBulkConverterWrapperTest, NullRowsTakeTheirIndicatorWhereverTheArraysAre)
        {
            // m_shared wins over m_indicators when the binding is built: it makes both pointers
            // name the length array.
            struct Case
            {
                const char* m_name;
                bool m_octets;
                bool m_indicators;
                bool m_shared;
                std::vector<SQLLEN> m_expectedOctets;
                std::vector<SQLLEN> m_expectedIndicators;
            };
            // The converter writes one value per row, here 4, SQL_NULL_DATA, 4. With separate
            // arrays that has to be split into lengths 4, 0, 4 and indicators 0, SQL_NULL_DATA, 0.
            // A shared array, or an indicator array alone, keeps the single mixed form.
            const std::vector<Case> cases = {
                {"separate", true, true, false, {4, 0, 4}, {0, SQL_NULL_DATA, 0}},
                {"shared", true, true, true, {4, SQL_NULL_DATA, 4}, {4, SQL_NULL_DATA, 4}},
                {"indicators only", false, true, false, {0, 0, 0}, {4, SQL_NULL_DATA, 4}},
            };
            for (const Case& test : cases)
            {
                // The arrays belong to the fixture and survive from case to case. Without the
                // reset the lengths 4 left by the earlier cases would fail the last one, which
                // expects zeros in the unbound length array.
                std::memset(m_octets, 0, sizeof(m_octets));
                std::memset(m_indicators, 0, sizeof(m_indicators));
                BulkBinding binding;
                binding.m_data = m_target;
                binding.m_bufferLength = 4;
                binding.m_dataStride = 4;
                binding.m_octetLengths = test.m_octets ? m_octets : nullptr;
                binding.m_indicators = test.m_shared ? m_octets : (test.m_indicators ? m_indicators : nullptr);
                SqlToCBulkConverterWrapper wrapper = Wrap(binding);
                EXPECT_EQ(3u, wrapper.ConvertBlock(Block())) << test.m_name;
                const SQLLEN* indicators = test.m_shared ? m_octets : m_indicators;
                for (std::size_t row = 0; row < 3; ++row)
                {
                    EXPECT_EQ(test.m_expectedOctets[row], m_octets[row]) << test.m_name << " row " << row;
                    EXPECT_EQ(test.m_expectedIndicators[row], indicators[row]) << test.m_name << " row " << row;
                }
                // Rows 1 and 3 are compared, but not the NULL row, whose target slot the converter
                // leaves alone.
                EXPECT_EQ(11, m_target[0]) << test.m_name;
                EXPECT_EQ(33, m_target[2]) << test.m_name;
                EXPECT_TRUE(wrapper.GetErrorRows().empty()) << test.m_name;
            }
        }

        TEST_F(SqlToCBulkConverterWrapperTest, ANullRowWithoutIndicatorIsA22002ErrorForItsRow)
        {
            BulkBinding binding;
            binding.m_data = m_target;
            binding.m_bufferLength = 4;
            binding.m_dataStride = 4;
            binding.m_octetLengths = m_octets;
            SqlToCBulkConverterWrapper wrapper = Wrap(binding);
            // The count stays 3: the missing indicator is an error of one row and does not stop
            // the block.
            EXPECT_EQ(3u, wrapper.ConvertBlock(Block()));
            // Error rows count from 1, so the NULL at array index 1 is reported as row 2.
            EXPECT_EQ(std::set<std::int64_t>{2}, wrapper.GetErrorRows());
            // Has to come before the second wrapper below, which shares m_diags. It is an ASSERT
            // because the reads that follow need record 1 to exist.
            ASSERT_EQ(1, m_diags.GetRecordCount());
            // Five characters of SQLSTATE and the terminator.
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLWCHAR message[128] = {};
            m_diags.SQLGetDiagRecW(1, state, &native, message, 128, &length);
            EXPECT_EQ(u"22002", TestSupport::Wide(state));
            SQLLEN row = 0;
            m_diags.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
            EXPECT_EQ(2, row);

            // Without any length array the scratch lengths carry the same check.
            SqlToCBulkConverterWrapper bare = Wrap(BulkBinding{m_target, 4, 4, nullptr, nullptr, sizeof(SQLLEN)});
            EXPECT_EQ(3u, bare.ConvertBlock(Block()));
            EXPECT_EQ(std::set<std::int64_t>{2}, bare.GetErrorRows());
        }

        TEST_F(SqlToCBulkConverterWrapperTest, ASecondBlockFillsTheRowsAfterTheFirst)
        {
            BulkBinding binding;
            binding.m_data = m_target;
            binding.m_bufferLength = 4;
            binding.m_dataStride = 4;
            binding.m_octetLengths = m_octets;
            binding.m_indicators = m_indicators;
            SqlToCBulkConverterWrapper wrapper = Wrap(binding);
            Support::BulkSourceLayout first = Block();
            first.m_rowCount = 2;
            Support::BulkSourceLayout second = Block();
            // Data and length pointers move together, so that the value 33 keeps its own length
            // and not that of the first row.
            second.m_data = &m_values[2];
            second.m_lengths = &m_lengths[2];
            second.m_rowCount = 1;
            EXPECT_EQ(2u, wrapper.ConvertBlock(first));
            EXPECT_EQ(1u, wrapper.ConvertBlock(second));
            // The wrapper remembers how many rows it has placed. After a first block of two, row 0
            // of the second block goes to index 2 of the target, length and indicator arrays
            // alike.
            EXPECT_EQ(11, m_target[0]);
            EXPECT_EQ(33, m_target[2]);
            EXPECT_EQ(SQL_NULL_DATA, m_indicators[1]);
            EXPECT_EQ(4, m_octets[2]);
            EXPECT_EQ(0, m_indicators[2]);

            // Rebinding starts over at the first row even with the same binding: 33 now replaces
            // the 11 at index 0 instead of landing at index 3.
            wrapper.Rebind(binding);
            EXPECT_EQ(1u, wrapper.ConvertBlock(second));
            EXPECT_EQ(33, m_target[0]);
        }
    }
}
