// Raising the data store's callback exceptions from ODBC catalogue rows: the row's key and
// component, as a general error of the requested callback kind.
#ifndef DROVO_ODBC_DESCRIPTOR_PARAMCALLBACKERRORS_H
#define DROVO_ODBC_DESCRIPTOR_PARAMCALLBACKERRORS_H

#include "DSI/Exceptions/CallbackException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"

#include <vector>

namespace Drovo::ODBC
{
    template <typename Exception = DSI::CallbackException>
    Exception MakeCallbackError(ODBCMessage in_id, const std::vector<Support::drovo_wstring>& in_parameters = {})
    {
        const Support::MessageRow<ODBCMessage>& row = RowOf(in_id);
        if (in_parameters.empty())
        {
            return Exception(row.m_component, row.Key());
        }
        return Exception(row.m_component, row.Key(), in_parameters);
    }

    // Only inside a catch block: the exception in flight as a callback exception; one that is
    // already a callback exception travels unchanged, any other keeps its message, row and column.
    [[noreturn]] void RethrowAsCallbackException();
}

#endif
