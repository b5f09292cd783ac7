// KStandardReplacer: the escape replacer of the service's standard SQL dialect. It turns ODBC
// scalar functions, CONVERT (in {fn} and bare), date and time literals and outer joins into
// standard SQL, passes functions it does not know through unchanged, and raises HY000 with
// KUnsupportedOdbcEscape, KUnsupportedScalarFn, KInvalidEscapeParams, KInvalidEscapeInterval or
// KInvalidEscapeConvert for what the dialect cannot express. Parentheses are added only where an
// operator could bind differently (see KEscapeRules.h).
// One prepare call, one thread; the two flags are fixed at construction.
#ifndef DROVO_DRIVER_UTILS_KSTANDARDREPLACER_H
#define DROVO_DRIVER_UTILS_KSTANDARDREPLACER_H

#include "Support/ODBCEscaper/ODBCEscaper.h"

namespace Drovo::Kevra
{
    class KStandardReplacer : public Support::ODBCEscaper::IReplacer
    {
    public:
        // in_useWVarChar: string columns are SQL_WVARCHAR, so CONVERT accepts SQL_WVARCHAR and
        // not SQL_VARCHAR; in_isOdbc3: CONVERT accepts the SQL_TYPE_ date and time names, else the
        // ODBC 2 ones.
        KStandardReplacer(bool in_useWVarChar, bool in_isOdbc3);

        Support::drovo_wstring Replace(Support::ODBCEscaper::EscapeType in_type,
                                       const std::vector<Support::drovo_wstring>& in_arguments) override;

    private:
        const bool m_useWVarChar;
        const bool m_isOdbc3;
    };
}

#endif
