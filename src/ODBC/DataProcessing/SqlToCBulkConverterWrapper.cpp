/*
 * Drives a bulk converter over successive blocks of one column and keeps the position in the
 * application's arrays between blocks. ConvertBlock offsets the bound pointers by the rows already
 * done, lets the converter write there, then has FixLengths divide the result between length and
 * indicator arrays. The converter and FixLengths both report through the listener, which reads the
 * row number from the wrapper's m_currentRow by pointer. Rebind has to come before each new
 * rowset, since positions and collected rows otherwise carry on from the previous one.
 */
#include "ODBC/DataProcessing/SqlToCBulkConverterWrapper.h"

#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidTypeConversionException.h"
#include "Support/SQLState.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <sqlext.h>

namespace Drovo::ODBC
{
    namespace
    {
        // The stride counts bytes, not SQLLEN elements, so that lengths inside row structures can
        // be reached too: with stride 24, row 2 lies 48 bytes after the base.
        SQLLEN& LengthAt(SQLLEN* in_base, std::uint64_t in_stride, std::uint64_t in_row)
        {
            return *reinterpret_cast<SQLLEN*>(reinterpret_cast<std::uint8_t*>(in_base) + in_stride * in_row);
        }

        // A null base stays null whatever the offset, so callers can still recognise an unbound
        // array after advancing.
        SQLLEN* Advance(SQLLEN* in_base, std::uint64_t in_bytes)
        {
            return (nullptr == in_base)
                       ? nullptr
                       : reinterpret_cast<SQLLEN*>(reinterpret_cast<std::uint8_t*>(in_base) + in_bytes);
        }

        // Only a truncation with the standard message can join the batch; a preformatted text or
        // another message key would lose its own wording there, so it is posted individually.
        bool IsPlainTruncation(const Support::ConversionResult& in_result)
        {
            return (Support::CONV_STRING_RIGHT_TRUNCATION == in_result.GetConversionState()) &&
                   !in_result.IsPreformatted() &&
                   (in_result.GetMessageKey() == Support::drovo_wstring(u"StrRightTrunc"));
        }

        Support::AutoPtr<Support::ISqlToCBulkConverter>
        MakeConverter(const Support::SqlTypeMetadata& in_sqlType, const Support::SqlCTypeMetadata& in_cType,
                      const Support::TypeConversionInfo& in_conversionInfo,
                      DSI::ISqlToCBulkConverterFactory& in_factory)
        {
            Support::AutoPtr<Support::ISqlToCBulkConverter> converter =
                in_factory.Create(in_sqlType, in_cType, nullptr);
            // An empty pointer is the factory's answer for a type pair it cannot convert; it
            // becomes an exception here so that the delegating constructor receives a usable
            // converter.
            if (!converter)
            {
                DROVO_THROW(Support::InvalidTypeConversionException(
                    Support::SupportError(Support::DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED),
                    std::vector<Support::drovo_wstring>{in_conversionInfo.GetNameStringForTypeMetadata(in_sqlType),
                                                        in_conversionInfo.GetNameStringForTypeMetadata(in_cType)}));
            }
            return converter;
        }
    }

    void SqlToCBulkConverterWrapper::Listener::Post(const Support::ConversionResult& in_result)
    {
        // The number is read at the time of the post, so whoever moves m_currentRow decides which
        // row the result is charged to.
        const std::int64_t row = static_cast<std::int64_t>(*m_row);
        if (IsPlainTruncation(in_result))
        {
            m_truncatedRows.push_back(row);
            m_warningRows.insert(row);
            return;
        }
        // A true result from Check files the row under errors, otherwise under warnings. Both are
        // sets, so several results for one row count once.
        if (in_result.Check(&m_diagMgr, m_column, row, false))
        {
            m_errorRows.insert(row);
        }
        else
        {
            m_warningRows.insert(row);
        }
    }

    void SqlToCBulkConverterWrapper::Listener::Reset()
    {
        m_warningRows.clear();
        m_errorRows.clear();
        m_truncatedRows.clear();
    }

    SqlToCBulkConverterWrapper::SqlToCBulkConverterWrapper(std::uint16_t in_columnIndex,
                                                           const Support::SqlTypeMetadata& in_sqlType,
                                                           const Support::SqlCTypeMetadata& in_cType,
                                                           const BulkBinding& in_binding, DiagManager& in_diagMgr,
                                                           const Support::TypeConversionInfo& in_conversionInfo,
                                                           DSI::ISqlToCBulkConverterFactory& in_factory)
        : SqlToCBulkConverterWrapper(in_columnIndex, MakeConverter(in_sqlType, in_cType, in_conversionInfo, in_factory),
                                     in_binding, in_diagMgr)
    {
    }

    // Column indexes count from 0 but diagnostics from 1, hence the increment. The listener keeps
    // the address of m_currentRow inside this object, so the wrapper must stay at its place in
    // memory while the converter uses it.
    SqlToCBulkConverterWrapper::SqlToCBulkConverterWrapper(std::uint16_t in_columnIndex,
                                                           Support::AutoPtr<Support::ISqlToCBulkConverter> in_converter,
                                                           const BulkBinding& in_binding, DiagManager& in_diagMgr)
        : m_converter(std::move(in_converter)), m_columnIndex(in_columnIndex), m_binding(in_binding),
          m_listener(static_cast<std::uint16_t>(in_columnIndex + 1), &m_currentRow, in_diagMgr)
    {
        DROVO_ASSERT(m_converter);
    }

    SqlToCBulkConverterWrapper::~SqlToCBulkConverterWrapper() = default;

    void SqlToCBulkConverterWrapper::Rebind(const BulkBinding& in_binding)
    {
        // m_currentRow is the row number for diagnostics, from 1; m_rowsConverted is the array
        // offset, from 0. Both start over together, while m_scratchLengths keeps its size for
        // reuse.
        m_currentRow = 1;
        m_rowsConverted = 0;
        m_listener.Reset();
        m_binding = in_binding;
    }

    std::uint64_t SqlToCBulkConverterWrapper::ConvertBlock(const Support::BulkSourceLayout& in_block)
    {
        const std::uint64_t count = in_block.m_rowCount;
        if (0 == count)
        {
            return 0;
        }
        // Saved before the conversion, because the converter can move m_currentRow through the
        // listener and FixLengths needs the block's first row again.
        const std::uint64_t startRow = m_currentRow;
        SQLLEN* lengths = nullptr;
        std::uint64_t lengthStride = m_binding.m_lengthStride;
        if (nullptr != m_binding.m_octetLengths)
        {
            lengths = Advance(m_binding.m_octetLengths, m_rowsConverted * m_binding.m_lengthStride);
        }
        else if (nullptr == m_binding.m_indicators)
        {
            // With neither array bound the converter still gets somewhere to write lengths,
            // because FixLengths must find the NULL values afterwards. This buffer is packed, so
            // its stride is one SQLLEN, and it is filled from its start for each block.
            if (m_scratchLengths.size() < count)
            {
                m_scratchLengths.resize(count);
            }
            lengths = m_scratchLengths.data();
            lengthStride = sizeof(SQLLEN);
        }
        else
        {
            // With indicators alone bound, the converter writes into them directly.
            lengths = Advance(m_binding.m_indicators, m_rowsConverted * m_binding.m_lengthStride);
        }
        // After 100 rows with a data stride of 8, the next block starts 800 bytes into the array.
        void* data = (nullptr == m_binding.m_data)
                         ? nullptr
                         : static_cast<std::uint8_t*>(m_binding.m_data) + m_binding.m_dataStride * m_rowsConverted;
        const std::uint64_t converted = m_converter->Convert(
            in_block, data, m_binding.m_bufferLength, static_cast<std::int64_t>(m_binding.m_dataStride),
            reinterpret_cast<std::int64_t*>(lengths), static_cast<std::int64_t>(lengthStride), &m_listener);
        // Must run before m_rowsConverted grows: FixLengths computes the array starts from it
        // again and compares them with the pointer used for the conversion.
        FixLengths(lengths, lengthStride, startRow, converted);
        m_rowsConverted += converted;
        return converted;
    }

    bool SqlToCBulkConverterWrapper::TakesValueTexts() const
    {
        // The answer depends on the bound buffer length, so it can change after Rebind.
        return m_converter->TakesValueTexts(m_binding.m_bufferLength);
    }

    // Pointer comparison tells which array the converter filled: the octet lengths, the indicators
    // or the scratch buffer. Each case needs different treatment of SQL_NULL_DATA.
    void SqlToCBulkConverterWrapper::FixLengths(SQLLEN* in_lengths, std::uint64_t in_stride, std::uint64_t in_startRow,
                                                std::uint64_t in_count)
    {
        // Every bulk converter of this system leaves final ODBC lengths; only where they go
        // remains to settle.
        SQLLEN* const octetLengths = Advance(m_binding.m_octetLengths, m_binding.m_lengthStride * m_rowsConverted);
        SQLLEN* const indicators = Advance(m_binding.m_indicators, m_binding.m_lengthStride * m_rowsConverted);
        if ((nullptr != octetLengths) && (in_lengths == octetLengths))
        {
            // One array serves both purposes, so a length or SQL_NULL_DATA already stands where
            // the application looks for it.
            if (indicators == octetLengths)
            {
                return;
            }
            if (nullptr != indicators)
            {
                // Separate arrays split the information: lengths {5, SQL_NULL_DATA} become lengths
                // {5, 0} with indicators {0, SQL_NULL_DATA}.
                for (std::uint64_t row = 0; row < in_count; ++row)
                {
                    SQLLEN& length = LengthAt(in_lengths, in_stride, row);
                    SQLLEN& indicator = LengthAt(indicators, m_binding.m_lengthStride, row);
                    if (SQL_NULL_DATA == length)
                    {
                        length = 0;
                        indicator = SQL_NULL_DATA;
                    }
                    else
                    {
                        indicator = 0;
                    }
                }
                return;
            }
        }
        else if ((nullptr != indicators) && (in_lengths == indicators))
        {
            return;
        }
        // Octet lengths without indicators, or no length array at all: a NULL value has nowhere
        // to be reported but as 22002 for its row.
        static const Support::ConversionResult& s_nullWithoutIndicator = *new const Support::ConversionResult(
            RowOf(ODBCMessage::NullIndPtrNotSupplied).Key(), false, Support::ODBC_ERROR,
            Support::SQLState(Support::DIAG_IND_VAR_REQUIRED), 0);
        // Rewound to the block's first row so that each post names the right one: in a block
        // starting at row 101, a NULL in the third place is reported for row 103. The loop ends
        // with m_currentRow just past the block.
        m_currentRow = in_startRow;
        for (std::uint64_t row = 0; row < in_count; ++row)
        {
            if (SQL_NULL_DATA == LengthAt(in_lengths, in_stride, row))
            {
                m_listener.Post(s_nullWithoutIndicator);
            }
            ++m_currentRow;
        }
    }

    void SqlToCBulkConverterWrapper::MoveTruncatedCells(std::vector<TruncationCell>& io_cells)
    {
        // Only the pending list is emptied, which keeps a second call from delivering the same
        // cells; the rows remain in m_warningRows.
        for (std::int64_t row : m_listener.m_truncatedRows)
        {
            io_cells.push_back(TruncationCell{row, m_listener.m_column});
        }
        m_listener.m_truncatedRows.clear();
    }
}
