#include "ODBC/Descriptor/DescriptorHeader.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorFieldIO.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"

#include <cstring>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;

    namespace
    {
        using DescriptorFieldIO::Write;

        [[noreturn]] void ThrowUnknownField()
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldIdent));
        }
    }

    void DescriptorHeader::GetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                                    SQLINTEGER* out_stringLength) const
    {
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_ARRAY_SIZE:
                Write(m_arraySize, out_value, out_stringLength);
                return;
            case SQL_DESC_ARRAY_STATUS_PTR:
                Write(m_arrayStatusPtr, out_value, out_stringLength);
                return;
            case SQL_DESC_BIND_OFFSET_PTR:
                Write(m_bindOffsetPtr, out_value, out_stringLength);
                return;
            case SQL_DESC_BIND_TYPE:
                Write(m_bindType, out_value, out_stringLength);
                return;
            case SQL_DESC_ROWS_PROCESSED_PTR:
                Write(m_rowsProcessedPtr, out_value, out_stringLength);
                return;
            case SQL_DESC_COUNT:
                Write(m_count, out_value, out_stringLength);
                return;
            case SQL_DESC_ALLOC_TYPE:
                Write(m_allocType, out_value, out_stringLength);
                return;
            default:
                ThrowUnknownField();
        }
    }

    void DescriptorHeader::SetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value)
    {
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_ARRAY_STATUS_PTR:
                m_arrayStatusPtr = static_cast<SQLUSMALLINT*>(in_value);
                return;
            case SQL_DESC_BIND_OFFSET_PTR:
                m_bindOffsetPtr = static_cast<SQLLEN*>(in_value);
                return;
            case SQL_DESC_ROWS_PROCESSED_PTR:
                m_rowsProcessedPtr = static_cast<SQLULEN*>(in_value);
                return;
            case SQL_DESC_ARRAY_SIZE:
                std::memcpy(&m_arraySize, in_value, sizeof(m_arraySize));
                return;
            case SQL_DESC_BIND_TYPE:
                std::memcpy(&m_bindType, in_value, sizeof(m_bindType));
                return;
            case SQL_DESC_COUNT:
            {
                SQLSMALLINT count = 0;
                std::memcpy(&count, in_value, sizeof(count));
                if (count < 0)
                {
                    DROVO_THROW(Support::MakeError(Support::SupportMessage::IllegalArgument));
                }
                m_count = count;
                return;
            }
            case SQL_DESC_ALLOC_TYPE:
                DROVO_THROW(ODBCInternalException(ODBCMessage::CannotSetDescAllocType));
            default:
                ThrowUnknownField();
        }
    }
}
