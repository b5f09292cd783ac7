// KLegacyReplacer: the escape replacer of the service's legacy SQL dialect. Date and time
// literals become CASTs, ODBC scalar functions the legacy functions, outer joins a parenthesised
// join; a bare CONVERT and the clauses the dialect cannot express raise HY000 with the shared
// translation errors (see KStandardReplacer). Parentheses are added only where an operator could
// bind differently (see KEscapeRules.h).
// One prepare call, one thread; no state.
#ifndef DROVO_DRIVER_UTILS_KLEGACYREPLACER_H
#define DROVO_DRIVER_UTILS_KLEGACYREPLACER_H

#include "Support/ODBCEscaper/ODBCEscaper.h"

namespace Drovo::Kevra
{
    class KLegacyReplacer : public Support::ODBCEscaper::IReplacer
    {
    public:
        Support::drovo_wstring Replace(Support::ODBCEscaper::EscapeType in_type,
                                       const std::vector<Support::drovo_wstring>& in_arguments) override;
    };
}

#endif
