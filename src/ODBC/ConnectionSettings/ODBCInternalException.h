// The ODBC layer's exception for its own errors: SQLSTATE HY000 (general error) whatever the
// row's state, with the key of an ODBC catalogue row, with or without parameters.
#ifndef DROVO_ODBC_CONNECTIONSETTINGS_ODBCINTERNALEXCEPTION_H
#define DROVO_ODBC_CONNECTIONSETTINGS_ODBCINTERNALEXCEPTION_H

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <vector>

namespace Drovo::ODBC
{
    class ODBCInternalException : public Support::ErrorException
    {
    public:
        // The row's key, always as a general error.
        explicit ODBCInternalException(ODBCMessage in_id,
                                       const std::vector<Support::drovo_wstring>& in_parameters = {});
        explicit ODBCInternalException(Support::LocalizableDiagnostic in_message);
    };
}

#endif
