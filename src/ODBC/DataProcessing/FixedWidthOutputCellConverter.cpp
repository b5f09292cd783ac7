/*
 * Hands one output-parameter value to the application's buffer through an SQL-to-C converter. The
 * constructor wraps the value in an adaptor that the base class keeps, SetTarget picks the buffer
 * and prepares a converter for its C type, and Convert reads the value, converts it and reports
 * its length and null state. SetTarget has to run before Convert, which asserts this.
 */
#include "ODBC/DataProcessing/FixedWidthOutputCellConverter.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/DataProcessing/OutputParamAdaptor.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::ODBC
{
    FixedWidthOutputCellConverter::FixedWidthOutputCellConverter(DSI::IConnection& in_connection,
                                                                 DiagManager& in_diagMgr, std::uint16_t in_paramNumber,
                                                                 Support::SqlData& in_value)
        : CellConverter(in_connection, std::make_unique<OutputParamAdaptor>(in_value, in_paramNumber), in_diagMgr,
                        in_paramNumber)
    {
    }

    FixedWidthOutputCellConverter::~FixedWidthOutputCellConverter() = default;

    void FixedWidthOutputCellConverter::SetTarget(Support::SqlCData& in_target)
    {
        m_target = &in_target;
        // A new buffer of the same C type keeps the existing converter, because Convert passes the
        // current target to it on each call.
        if (!m_converter || (in_target.GetCType() != m_targetCType))
        {
            m_converter = m_dsiConnection.GetSqlConverterFactory()->CreateNewSqlToCConverter(
                &m_adaptor->GetCurrentData(), &in_target, &m_diagMgr);
            m_targetCType = in_target.GetCType();
        }
    }

    ConvertResult FixedWidthOutputCellConverter::Convert(SQLLEN* out_length, SQLLEN* out_indicator, std::int64_t in_row)
    {
        DROVO_ASSERT((nullptr != m_target) && m_converter);
        m_currentRow = static_cast<std::uint64_t>(in_row);
        // Rewinding first lets the value be read from offset 0 again, whatever an earlier call
        // consumed.
        m_adaptor->Reset();
        Support::SqlData& value = m_adaptor->GetData(0, -1);
        // The target may still carry the null flag and length of an earlier conversion, and both
        // are read back below.
        m_target->SetNull(false);
        m_target->SetConvertedLength(0);
        Support::AutoPtr<Support::ConversionResult> result = m_converter->Convert(value, *m_target);
        if (result)
        {
            result->Check(&m_diagMgr, m_number, in_row, true);
        }
        if (nullptr != out_length)
        {
            *out_length =
                m_adaptor->DataRemaining() ? SQL_NO_TOTAL : static_cast<SQLLEN>(m_target->GetConvertedLength());
        }
        if (m_target->IsNull())
        {
            return SetNullIndicator(out_indicator);
        }
        return CONVERT_DONE;
    }
}
