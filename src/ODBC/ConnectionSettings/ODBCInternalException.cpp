#include "ODBC/ConnectionSettings/ODBCInternalException.h"

#include "Support/LocalizableDiagnostic.h"

namespace Drovo::ODBC
{
    ODBCInternalException::ODBCInternalException(const Support::drovo_wstring& in_messageKey)
        : Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, in_messageKey)
    {
    }

    ODBCInternalException::ODBCInternalException(const Support::drovo_wstring& in_messageKey,
                                                 const std::vector<Support::drovo_wstring>& in_parameters)
        : Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, in_messageKey, in_parameters)
    {
    }

    ODBCInternalException::ODBCInternalException(Support::LocalizableDiagnostic in_message)
        : Support::ErrorException(Support::DIAG_GENERAL_ERROR, std::move(in_message))
    {
    }
}
