#include "ODBC/Cursor/ForwardOnlyCursor.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"

#include <algorithm>

namespace Drovo::ODBC
{
    namespace
    {
        std::uint64_t ReadMaxRows(DSI::IStatement& in_statement)
        {
            const Support::AttributeData* value = in_statement.GetProperty(DSI::DSI_STMT_MAX_ROWS);
            return (nullptr == value) ? 0 : static_cast<std::uint64_t>(value->GetUIntNativeValue());
        }
    }

    ForwardOnlyCursor::ForwardOnlyCursor(Statement& in_statement, DSI::IResult& in_result, DiagManager& in_diagMgr,
                                         bool in_bookmarksEnabled, bool in_restrictedGetData)
        : Cursor(in_statement, in_result, in_diagMgr, in_bookmarksEnabled, in_restrictedGetData)
    {
        Driver* driver = Driver::GetDriver();
        m_fetchScrollRestricted =
            (nullptr == driver) || driver->GetSemantics().IsForwardOnlyScrollRestricted(&m_dsiConnection);
        m_result.SetCursorType(DSI::DSI_FORWARD_ONLY);
        std::uint64_t limit = ReadMaxRows(m_statement.GetDSIStatement());
        const std::uint64_t semanticLimit =
            (nullptr == driver) ? 0 : driver->GetSemantics().GetRowLimit(&m_statement.GetDSIStatement());
        if ((0 != semanticLimit) && ((0 == limit) || (semanticLimit < limit)))
        {
            limit = semanticLimit;
            m_rowLimitFromSemantics = true;
        }
        m_rowLimit = limit;
    }

    ForwardOnlyCursor::~ForwardOnlyCursor() = default;

    SQLULEN ForwardOnlyCursor::GetCursorRow()
    {
        if (IN_RESULT_SET != m_location)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPosNoRow));
        }
        return m_rowsetStartRow;
    }

    void ForwardOnlyCursor::CheckForGetDataErrors(SQLUSMALLINT in_columnNumber)
    {
        if (m_rowsetRowCount >= 2)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPos, {}, 0, in_columnNumber));
        }
        Cursor::CheckForGetDataErrors(in_columnNumber);
    }

    std::uint64_t ForwardOnlyCursor::RegisterTruncatedCell(std::int64_t in_row, std::uint16_t in_column)
    {
        if (MAX_TRUNCATED_CELLS == m_truncatedCellCount)
        {
            PostPendingTruncationWarnings();
        }
        m_truncatedCells[m_truncatedCellCount] = TruncationCell{in_row, in_column};
        return ++m_truncatedCellCount;
    }

    void ForwardOnlyCursor::PostPendingTruncationWarnings()
    {
        if (0 != m_truncatedCellCount)
        {
            m_diagMgr.PostTruncationWarnings(m_truncatedCells.data(), m_truncatedCellCount);
            m_truncatedCellCount = 0;
        }
    }

    void ForwardOnlyCursor::SkipRows(SQLSMALLINT in_orientation, SQLLEN in_offset)
    {
        if (m_fetchScrollRestricted)
        {
            DROVO_THROW(MakeError(ODBCMessage::FetchTypeNotSupported));
        }
        const std::uint64_t lastRow = m_rowsetStartRow + m_rowsetRowCount - 1;
        std::uint64_t skip = 0;
        if ((SQL_FETCH_RELATIVE == in_orientation) && (in_offset > 0) &&
            (static_cast<std::uint64_t>(in_offset) >= m_rowsetRowCount))
        {
            skip = static_cast<std::uint64_t>(in_offset) - m_rowsetRowCount;
        }
        else if ((SQL_FETCH_ABSOLUTE == in_orientation) && (in_offset > 0) &&
                 (static_cast<std::uint64_t>(in_offset) > lastRow))
        {
            skip = static_cast<std::uint64_t>(in_offset) - lastRow - 1;
        }
        else
        {
            DROVO_THROW(MakeError(ODBCMessage::FetchTypeNotSupported));
        }
        if ((0 == skip) || (AFTER_RESULT_SET == m_location))
        {
            return;
        }
        const bool reached = m_result.Move(DSI::DSI_DIR_NEXT, 0);
        m_rowsetStartRow += m_rowsetRowCount;
        m_rowsetRowCount = 1;
        if (!reached)
        {
            m_location = AFTER_RESULT_SET;
            return;
        }
        m_location = IN_RESULT_SET;
        for (std::uint64_t i = 1; i < skip; ++i)
        {
            if (!m_result.Move(DSI::DSI_DIR_NEXT, 0))
            {
                m_location = AFTER_RESULT_SET;
                return;
            }
            ++m_rowsetStartRow;
        }
    }

    SQLRETURN ForwardOnlyCursor::DoFetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                               AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray,
                                               SQLULEN* out_rowsFetched)
    {
        if (SQL_FETCH_NEXT != in_orientation)
        {
            SkipRows(in_orientation, in_offset);
        }
        std::uint64_t rowsetSize = in_rowsetSize;
        if (AFTER_RESULT_SET == m_location)
        {
            if (nullptr != out_rowsFetched)
            {
                *out_rowsFetched = 0;
            }
            if (nullptr != out_rowStatusArray)
            {
                std::fill(out_rowStatusArray, out_rowStatusArray + rowsetSize, SQL_ROW_NOROW);
            }
            return SQL_NO_DATA;
        }
        const bool bindingsChanged = UpdateBoundColumns(in_ard);

        if (0 != m_rowLimit)
        {
            const std::uint64_t lastRow = m_rowsetStartRow + m_rowsetRowCount - 1;
            if (BEFORE_RESULT_SET == m_location)
            {
                rowsetSize = std::min(rowsetSize, m_rowLimit);
            }
            else if (m_rowLimit <= lastRow)
            {
                m_location = AFTER_RESULT_SET;
                if (m_rowLimitFromSemantics)
                {
                    Driver::GetDriver()->GetSemantics().OnRowLimitReached(&m_statement.GetDSIStatement());
                }
                // Like every other end of the rows: nothing fetched, no row in any status.
                if (nullptr != out_rowsFetched)
                {
                    *out_rowsFetched = 0;
                }
                if (nullptr != out_rowStatusArray)
                {
                    std::fill(out_rowStatusArray, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
                }
                return SQL_NO_DATA;
            }
            else
            {
                rowsetSize = std::min(rowsetSize, m_rowLimit - lastRow);
            }
        }
        if (rowsetSize != m_rowsetRowCount)
        {
            m_result.SetFetchRowsetSize(rowsetSize);
        }

        SQLULEN bindType = SQL_BIND_BY_COLUMN;
        SQLLEN* bindOffsetPtr = nullptr;
        in_ard.GetHeaderField(SQL_DESC_BIND_TYPE, &bindType, nullptr);
        in_ard.GetHeaderField(SQL_DESC_BIND_OFFSET_PTR, &bindOffsetPtr, nullptr);
        const std::int64_t bindOffset = (nullptr == bindOffsetPtr) ? 0 : *bindOffsetPtr;

        if (bindingsChanged)
        {
            PrepareBoundColumnConverters();
        }
        m_truncatedCellCount = 0;
        std::uint64_t errors = 0;
        std::uint64_t noRows = 0;
        bool warnings = false;
        for (std::uint64_t i = 1; i <= rowsetSize; ++i)
        {
            if (m_result.Move(DSI::DSI_DIR_NEXT, 0))
            {
                const SQLUSMALLINT status = FetchRow(i, bindType, bindOffset);
                switch (status)
                {
                    case SQL_ROW_SUCCESS:
                        break;
                    case SQL_ROW_ERROR:
                        ++errors;
                        break;
                    case SQL_ROW_SUCCESS_WITH_INFO:
                        warnings = true;
                        break;
                    default:
                        DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidRowStatus));
                }
                if (nullptr != out_rowStatusArray)
                {
                    out_rowStatusArray[i - 1] = status;
                }
                continue;
            }
            m_location = AFTER_RESULT_SET;
            PostPendingTruncationWarnings();
            if (1 == i)
            {
                if (nullptr != out_rowsFetched)
                {
                    *out_rowsFetched = 0;
                }
                if (nullptr != out_rowStatusArray)
                {
                    std::fill(out_rowStatusArray, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
                }
                return SQL_NO_DATA;
            }
            if (nullptr != out_rowStatusArray)
            {
                std::fill(out_rowStatusArray + (i - 1), out_rowStatusArray + rowsetSize, SQL_ROW_NOROW);
            }
            noRows = rowsetSize - i + 1;
            break;
        }
        PostPendingTruncationWarnings();
        const std::uint64_t fetched = rowsetSize - noRows;
        if ((nullptr != out_rowStatusArray) && (rowsetSize < in_rowsetSize))
        {
            // Rows cut off by the row limit are not part of the rowset.
            std::fill(out_rowStatusArray + rowsetSize, out_rowStatusArray + in_rowsetSize, SQL_ROW_NOROW);
        }
        if (nullptr != out_rowsFetched)
        {
            *out_rowsFetched = fetched;
        }
        if (AFTER_RESULT_SET != m_location)
        {
            m_location = IN_RESULT_SET;
        }
        m_rowsetStartRow += m_rowsetRowCount;
        m_rowsetRowCount = fetched;
        if (0 == errors)
        {
            return warnings ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        }
        return (errors == fetched) ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    }
}
