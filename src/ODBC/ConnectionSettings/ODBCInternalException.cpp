/*
 * Turns an ODBC message row, or a ready-made diagnostic, into a general error by choosing the
 * matching base class constructor.
 */
#include "ODBC/ConnectionSettings/ODBCInternalException.h"

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/LocalizableDiagnostic.h"

namespace Drovo::ODBC
{
    // The base is built from a temporary, so that the constructor without parameters is chosen
    // when the list is empty.
    ODBCInternalException::ODBCInternalException(ODBCMessage in_id,
                                                 const std::vector<Support::drovo_wstring>& in_parameters)
        : Support::ErrorException(
              in_parameters.empty()
                  ? Support::ErrorException(Support::DIAG_GENERAL_ERROR, RowOf(in_id).m_component, RowOf(in_id).Key())
                  : Support::ErrorException(Support::DIAG_GENERAL_ERROR, RowOf(in_id).m_component, RowOf(in_id).Key(),
                                            in_parameters))
    {
    }

    ODBCInternalException::ODBCInternalException(Support::LocalizableDiagnostic in_message)
        : Support::ErrorException(Support::DIAG_GENERAL_ERROR, std::move(in_message))
    {
    }
}
