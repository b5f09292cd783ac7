/*
 * Converts one result column's value in a single step, without chunks: the whole value is
 * retrieved into a holder, then converted into the application's target. The holder is created
 * once from the column's metadata and reused for each row, so its null flag is cleared before each
 * retrieval. SetTarget must supply a target before ConvertFixedWidthType runs, as the converter is
 * made for that pair of holder and target.
 */
#include "ODBC/DataProcessing/FixedWidthCellConverter.h"

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IResult.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::ODBC
{
    // Column numbers start at 1 while the result's columns start at 0, so column 1 is stored as 0.
    FixedWidthCellConverter::FixedWidthCellConverter(DSI::IConnection& in_connection, DSI::IResult& in_result,
                                                     DiagManager& in_diagMgr, std::uint16_t in_columnNumber)
        : m_result(in_result), m_diagMgr(in_diagMgr), m_column(static_cast<std::uint16_t>(in_columnNumber - 1)),
          m_dsiConnection(in_connection)
    {
        DSI::IColumns* columns = in_result.GetSelectColumns();
        DROVO_ASSERT((nullptr != columns) && (m_column < columns->GetColumnCount()));
        m_sqlData = in_connection.GetSqlDataFactory()->CreateNewSqlData(columns->GetColumn(m_column)->GetMetadata());
    }

    FixedWidthCellConverter::~FixedWidthCellConverter() = default;

    // Each non-null target gets a new converter, even if the C type is unchanged; null keeps the
    // previous target and converter.
    void FixedWidthCellConverter::SetTarget(Support::SqlCData* in_target)
    {
        if (nullptr == in_target)
        {
            return;
        }
        m_target = in_target;
        m_converter =
            m_dsiConnection.GetSqlConverterFactory()->CreateNewSqlToCConverter(m_sqlData.Get(), in_target, &m_diagMgr);
        m_targetCType = in_target->GetCType();
    }

    ConvertResult FixedWidthCellConverter::ConvertFixedWidthType(SQLLEN* out_length, SQLLEN* out_indicator,
                                                                 std::uint64_t in_row)
    {
        DROVO_ASSERT((nullptr != m_target) && m_converter);
        m_sqlData->SetNull(false);
        const std::int64_t total = m_result.RetrieveData(m_column, m_sqlData.Get(), std::int64_t{0}, std::int64_t{-1});
        DROVO_ASSERT((SQL_NO_TOTAL == total) || (total >= 0));
        // The total is unknown if the result says so or reports more than the holder received: a
        // total of 10 with 4 bytes held gives SQL_NO_TOTAL, while 4 with 4 gives the converted
        // length.
        const bool noTotal = (SQL_NO_TOTAL == total) || (total > static_cast<std::int64_t>(m_sqlData->GetLength()));
        m_target->SetNull(false);
        m_target->SetConvertedLength(0);
        Support::AutoPtr<Support::ConversionResult> result = m_converter->Convert(*m_sqlData, *m_target);
        if (result)
        {
            // Diagnostics carry the 1-based column number again.
            result->Check(&m_diagMgr, m_column + 1, static_cast<std::int64_t>(in_row), true);
        }
        // Written before the indicator, so that SQL_NULL_DATA wins when both pointers name the
        // same variable.
        if (nullptr != out_length)
        {
            *out_length = noTotal ? SQL_NO_TOTAL : static_cast<SQLLEN>(m_target->GetConvertedLength());
        }
        // A NULL needs an indicator to be reported, hence the separate return code without one.
        // For other values the indicator is left untouched.
        if (m_target->IsNull())
        {
            if (nullptr == out_indicator)
            {
                return CONVERT_NULL_WITHOUT_INDICATOR;
            }
            *out_indicator = SQL_NULL_DATA;
        }
        return CONVERT_DONE;
    }
}
