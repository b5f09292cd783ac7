// Whether the subclass of a diagnostic state is one that ODBC itself defines (as opposed to the
// ISO SQL standard), for SQL_DIAG_SUBCLASS_ORIGIN and for the ranking of diagnostic records.
// Constant data, read without locks.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_DIAGSTATEORIGIN_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_DIAGSTATEORIGIN_H

#include "Support/DiagState.h"

#include <cstddef>

namespace Drovo::ODBC
{
    // False for a state outside the known range.
    bool IsODBCDefinedSubclass(Support::DiagState in_state);

    // "ODBC 3.0" when the subclass is ODBC-defined, else "ISO 9075".
    const char* GetSubclassOrigin(Support::DiagState in_state);

    inline constexpr std::size_t ODBC_DEFINED_SUBCLASS_COUNT = 33;
}

#endif
