// NoDataException: raised inside the ODBC layer when a call has nothing to give; the call's
// error boundary answers SQL_NO_DATA and posts nothing. The key says why.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_NODATAEXCEPTION_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_NODATAEXCEPTION_H

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"

namespace Drovo::ODBC
{
    class NoDataException : public Support::ErrorException
    {
    public:
        // The row's key says why; the state is a general error's should it ever be posted.
        explicit NoDataException(ODBCMessage in_id)
            : ErrorException(Support::DIAG_GENERAL_ERROR, RowOf(in_id).m_component, RowOf(in_id).Key())
        {
        }
    };
}

#endif
