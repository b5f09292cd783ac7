#include "ODBC/Descriptor/DescriptorRecord.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/BadTypeMetadataException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeMetadata.h"

#include <sqlext.h>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        [[noreturn]] void ThrowInconsistent(ODBCMessage in_id)
        {
            DROVO_THROW(MakeError(in_id));
        }
    }

    DescriptorRecord::DescriptorRecord(DSI::IConnection* in_connection, SQLSMALLINT in_type,
                                       SQLSMALLINT in_intervalCode)
        : m_type(in_type), m_intervalCode(in_intervalCode), m_connection(in_connection),
          m_sqlTypeUtilities((nullptr == in_connection) ? nullptr : in_connection->GetSqlDataTypeUtilities()),
          m_cTypeUtilities((nullptr == in_connection) ? nullptr : in_connection->GetSqlCDataTypeUtilities()),
          m_isConsistent(false)
    {
    }

    void DescriptorRecord::SetType(SQLSMALLINT in_type)
    {
        if (SQL_DATETIME == in_type)
        {
            if (!DescriptorHelper::IsValidDatetimeCode(m_intervalCode))
            {
                ThrowInconsistent(ODBCMessage::InvalidDatetimeCodeIdent);
            }
            SetConciseType(DescriptorHelper::DatetimeCodeToConciseType(m_intervalCode));
            return;
        }
        if (SQL_INTERVAL == in_type)
        {
            if (!DescriptorHelper::IsValidIntervalCode(m_intervalCode))
            {
                ThrowInconsistent(ODBCMessage::InvalidIntervalCode);
            }
            SetConciseType(DescriptorHelper::IntervalCodeToConciseType(m_intervalCode));
            return;
        }
        if (!IsValidType(in_type))
        {
            ThrowInconsistent(ODBCMessage::IllegalDescType);
        }
        m_type = in_type;
        SetConciseType(in_type);
    }

    bool DescriptorRecord::IsValidConciseType(SQLSMALLINT in_conciseType) const
    {
        if (IsValidType(in_conciseType))
        {
            return true;
        }
        if ((nullptr != m_sqlTypeUtilities) &&
            (m_sqlTypeUtilities->IsDatetimeType(in_conciseType) || m_sqlTypeUtilities->IsIntervalType(in_conciseType)))
        {
            return true;
        }
        if ((nullptr != m_cTypeUtilities) && m_cTypeUtilities->IsCustomCType(in_conciseType))
        {
            return true;
        }
        return (nullptr != m_sqlTypeUtilities) && m_sqlTypeUtilities->IsCustomType(in_conciseType);
    }

    bool DescriptorRecord::IsValidTypePair(SQLSMALLINT in_type, SQLSMALLINT in_conciseType) const
    {
        if (IsValidType(in_type) || ((nullptr != m_cTypeUtilities) && m_cTypeUtilities->IsCustomCType(in_type)) ||
            ((nullptr != m_sqlTypeUtilities) && m_sqlTypeUtilities->IsCustomType(in_type)))
        {
            return true;
        }
        if (nullptr == m_sqlTypeUtilities)
        {
            return false;
        }
        if (SQL_DATETIME == in_type)
        {
            return m_sqlTypeUtilities->IsDatetimeType(in_conciseType);
        }
        if (SQL_INTERVAL == in_type)
        {
            return m_sqlTypeUtilities->IsIntervalType(in_conciseType);
        }
        return false;
    }

    void DescriptorRecord::CheckConsistency(SQLSMALLINT in_conciseType, const Support::TypeMetadata& in_metadata)
    {
        if (m_isConsistent)
        {
            return;
        }
        if (!IsValidTypePair(m_type, in_conciseType))
        {
            ThrowInconsistent(ODBCMessage::IllegalDescType);
        }
        if (!IsValidConciseType(in_conciseType))
        {
            ThrowInconsistent(ODBCMessage::IllegalDescConciseType);
        }
        if ((SQL_DATETIME == m_type) && !DescriptorHelper::IsValidDatetimeCode(m_intervalCode))
        {
            ThrowInconsistent(ODBCMessage::InvalidDatetimeCodeIdent);
        }
        if ((SQL_INTERVAL == m_type) && !DescriptorHelper::IsValidIntervalCode(m_intervalCode))
        {
            ThrowInconsistent(ODBCMessage::InvalidIntervalCode);
        }
        try
        {
            in_metadata.CheckValidity();
        }
        catch (const Support::BadScaleException& in_exception)
        {
            DROVO_THROW(ErrorException(Support::DIAG_INVALID_PRECISION_OR_SCALE, in_exception.GetMessage()));
        }
        catch (const Support::BadPrecisionException& in_exception)
        {
            DROVO_THROW(ErrorException(Support::DIAG_INVALID_PRECISION_OR_SCALE, in_exception.GetMessage()));
        }
        catch (const Support::BadTypeMetadataException& in_exception)
        {
            DROVO_THROW(ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO, in_exception.GetMessage()));
        }
        m_isConsistent = true;
    }
}
