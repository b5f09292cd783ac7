// NoDataException: raised inside the ODBC layer when a call has nothing to give; the call's
// error boundary answers SQL_NO_DATA and posts nothing. The key says why.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_NODATAEXCEPTION_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_NODATAEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

namespace Drovo::ODBC
{
    class NoDataException : public Support::ErrorException
    {
    public:
        // The key is one of the component's (the ODBC layer's).
        NoDataException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey)
            : ErrorException(Support::DIAG_GENERAL_ERROR, in_componentId, in_messageKey)
        {
        }
    };
}

#endif
