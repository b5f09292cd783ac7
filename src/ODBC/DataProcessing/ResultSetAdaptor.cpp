/*
 * Reads one column of a result piece by piece into a value holder created for that column's type.
 * Each GetData call refills the same holder and turns the total reported by the result into what
 * is still unread after this piece, so the caller can continue from a later offset. A reference
 * handed out earlier therefore shows the new piece after the next call.
 */
#include "ODBC/DataProcessing/ResultSetAdaptor.h"

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Interfaces/IResult.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"

namespace Drovo::ODBC
{
    namespace
    {
        Support::SqlTypeMetadata* ColumnMetadata(DSI::IResult& in_result, std::uint16_t in_columnNumber)
        {
            DSI::IColumns* columns = in_result.GetSelectColumns();
            // Column numbers start at 1 while GetColumn counts from 0, so 0 must be ruled out
            // before the subtraction.
            DROVO_ASSERT((nullptr != columns) && (in_columnNumber >= 1) &&
                         (in_columnNumber <= columns->GetColumnCount()));
            return columns->GetColumn(static_cast<std::uint16_t>(in_columnNumber - 1))->GetMetadata();
        }
    }

    DataAdaptor::DataAdaptor(Support::SqlData* in_data, std::int32_t in_number)
        : m_data(in_data), m_metadata(in_data->GetMetadata()), m_number(in_number)
    {
    }

    // The base needs the raw pointer first, so the new holder is detached into it and m_ownedData
    // then takes over its ownership.
    ResultSetAdaptor::ResultSetAdaptor(Support::SqlDataFactory& in_dataFactory, DSI::IResult& in_result,
                                       std::uint16_t in_columnNumber)
        : DataAdaptor(in_dataFactory.CreateNewSqlData(ColumnMetadata(in_result, in_columnNumber)).Detach(),
                      in_columnNumber),
          m_ownedData(m_data), m_result(in_result), m_columnIndex(static_cast<std::uint16_t>(in_columnNumber - 1))
    {
    }

    ResultSetAdaptor::~ResultSetAdaptor() = default;

    Support::SqlData& ResultSetAdaptor::GetData(std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        // The holder is reused, so a NULL left by an earlier retrieval must not stick to this one.
        m_data->SetNull(false);
        const std::int64_t total =
            m_result.RetrieveData(m_columnIndex, m_data, static_cast<std::int64_t>(in_offset), in_maxSize);
        // SQL_NO_TOTAL, zero and the total of a NULL value stay as they are. Otherwise the piece
        // just read is subtracted: total 100 with 40 in the holder leaves 60.
        m_dataRemaining = total;
        if (SQL_NO_TOTAL != total)
        {
            DROVO_ASSERT((total >= 0) &&
                         (m_data->IsNull() || (total >= static_cast<std::int64_t>(m_data->GetLength()))));
            if ((total > 0) && !m_data->IsNull())
            {
                m_dataRemaining = total - static_cast<std::int64_t>(m_data->GetLength());
            }
        }
        m_retrieved = true;
        return *m_data;
    }

    void ResultSetAdaptor::ResetSqlData(Support::SqlData&)
    {
        DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidSrcData));
    }
}
