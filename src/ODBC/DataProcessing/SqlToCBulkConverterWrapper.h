// SqlToCBulkConverterWrapper: binds one bound result column to a bulk SQL-to-C converter, for
// results that fetch whole blocks of rows. Each block is converted straight into the
// application's bound arrays at the right row; lengths and indicators are then put in their ODBC
// form, and per-row warnings, errors and truncations are collected (truncations as cells, for
// one batched 01004 post by the cursor).
#ifndef DROVO_ODBC_DATAPROCESSING_SQLTOCBULKCONVERTERWRAPPER_H
#define DROVO_ODBC_DATAPROCESSING_SQLTOCBULKCONVERTERWRAPPER_H

#include "DSI/Interfaces/IBulkProcessor.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/IBulkConversionListener.h"

#include <sql.h>

#include <cstdint>
#include <set>
#include <vector>

namespace Drovo::Support
{
    class ISqlToCBulkConverter;
    struct BulkSourceLayout;
    class SqlCTypeMetadata;
    class SqlTypeMetadata;
    class TypeConversionInfo;
}

namespace Drovo::DSI
{
    class ISqlToCBulkConverterFactory;
}

namespace Drovo::ODBC
{
    // Where a block's values go: the bound arrays (bind offset applied) and their strides.
    struct BulkBinding
    {
        void* m_data = nullptr;
        std::int64_t m_bufferLength = 0;
        std::uint64_t m_dataStride = 0;
        SQLLEN* m_octetLengths = nullptr;
        SQLLEN* m_indicators = nullptr;
        std::uint64_t m_lengthStride = sizeof(SQLLEN);
    };

    class SqlToCBulkConverterWrapper final : public DSI::IBulkColumnConverter
    {
    public:
        // A type pair without a bulk converter raises InvalidTypeConversionException
        // (DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED, the SQL and C type names).
        SqlToCBulkConverterWrapper(std::uint16_t in_columnIndex, const Support::SqlTypeMetadata& in_sqlType,
                                   const Support::SqlCTypeMetadata& in_cType, const BulkBinding& in_binding,
                                   DiagManager& in_diagMgr, const Support::TypeConversionInfo& in_conversionInfo,
                                   DSI::ISqlToCBulkConverterFactory& in_factory);
        // Over a converter made elsewhere (never null).
        SqlToCBulkConverterWrapper(std::uint16_t in_columnIndex,
                                   Support::AutoPtr<Support::ISqlToCBulkConverter> in_converter,
                                   const BulkBinding& in_binding, DiagManager& in_diagMgr);
        ~SqlToCBulkConverterWrapper() override;

        SqlToCBulkConverterWrapper(const SqlToCBulkConverterWrapper&) = delete;
        SqlToCBulkConverterWrapper& operator=(const SqlToCBulkConverterWrapper&) = delete;

        // The next rowset: rows count from 1 again and nothing collected is kept.
        void Rebind(const BulkBinding& in_binding);
        std::uint16_t GetColumnIndex() const override { return m_columnIndex; }
        // Converts one block of source rows into the rows after those converted so far; the
        // number of rows converted.
        std::uint64_t ConvertBlock(const Support::BulkSourceLayout& in_block) override;
        bool TakesValueTexts() const override;

        const std::set<std::int64_t>& GetErrorRows() const { return m_listener.m_errorRows; }
        const std::set<std::int64_t>& GetWarningRows() const { return m_listener.m_warningRows; }
        // Appends the truncated cells in the order met and forgets them.
        void MoveTruncatedCells(std::vector<TruncationCell>& io_cells);

    private:
        // Collects results per row: string truncations as rows to post in one batch, anything
        // else posted at once with its row and column.
        class Listener : public Support::IBulkConversionListener
        {
        public:
            Listener(std::uint16_t in_column, std::uint64_t* in_row, DiagManager& in_diagMgr)
                : m_column(in_column), m_row(in_row), m_diagMgr(in_diagMgr)
            {
            }
            void Post(const Support::ConversionResult& in_result) override;
            std::uint64_t* GetCurrentRowNumber() override { return m_row; }
            void Reset();

            std::uint16_t m_column;
            std::uint64_t* m_row;
            DiagManager& m_diagMgr;
            std::set<std::int64_t> m_warningRows;
            std::set<std::int64_t> m_errorRows;
            std::vector<std::int64_t> m_truncatedRows;
        };

        // Puts the lengths of in_count rows from in_startRow in their ODBC form.
        void FixLengths(SQLLEN* in_lengths, std::uint64_t in_stride, std::uint64_t in_startRow, std::uint64_t in_count);

        Support::AutoPtr<Support::ISqlToCBulkConverter> m_converter;
        std::uint16_t m_columnIndex;
        BulkBinding m_binding;
        std::uint64_t m_currentRow = 1;
        std::uint64_t m_rowsConverted = 0;
        Listener m_listener;
        std::vector<SQLLEN> m_scratchLengths;
    };
}

#endif
