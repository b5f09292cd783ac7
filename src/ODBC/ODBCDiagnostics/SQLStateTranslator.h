// SQLStateTranslator: the SQLSTATEs an ODBC 2.x application is given in place of ODBC 3.x ones
// (116 pairs; a state that is not a key stays as it is), the origin texts of the class and
// subclass diagnostic fields, and the two ODBC 2.x states the diagnostics code names directly.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_SQLSTATETRANSLATOR_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_SQLSTATETRANSLATOR_H

#include "Support/SQLState.h"

#include <cstddef>

namespace Drovo::ODBC
{
    // SQL_DIAG_CLASS_ORIGIN / SQL_DIAG_SUBCLASS_ORIGIN texts.
    inline constexpr const char* CLASS_ORIGIN_ISO = "ISO 9075";
    inline constexpr const char* CLASS_ORIGIN_ODBC = "ODBC 3.0";

    class SQLStateTranslator
    {
    public:
        static constexpr std::size_t MAP_SIZE = 116;

        // The ODBC 2.x state of an ODBC 3.x state, or the argument when it is not mapped.
        static Support::SQLState ToODBC2State(const Support::SQLState& in_state);

        // "ODBC 3.0" for the "IM" class, else "ISO 9075".
        static const char* GetClassOrigin(const Support::SQLState& in_state);

        // The ODBC 2.x general error "S1000" and the general warning "01000".
        static const Support::SQLState& GetODBC2GeneralError();
        static const Support::SQLState& GetGeneralWarning();

        // The i-th pair of the map, in key order (i < MAP_SIZE).
        static void GetPair(std::size_t in_index, const char*& out_odbc3, const char*& out_odbc2);
    };
}

#endif
