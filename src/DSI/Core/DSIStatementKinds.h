// The kinds of SQL statement as the diagnostic header reports them (SQL_DIAG_DYNAMIC_FUNCTION
// and SQL_DIAG_DYNAMIC_FUNCTION_CODE): 31 constant pairs of a code and a name, ending with the
// unknown statement (code 0, no name), to which the diagnostics reset their header.
#ifndef DROVO_DSI_DSISTATEMENTKINDS_H
#define DROVO_DSI_DSISTATEMENTKINDS_H

#include <cstddef>
#include <cstdint>

namespace Drovo::DSI
{
    struct DSIStatementKind
    {
        std::int16_t m_code;
        const char16_t* m_name; // null for the unknown statement
    };

    inline constexpr std::size_t STATEMENT_KIND_COUNT = 31;

    // All pairs, the unknown statement last.
    const DSIStatementKind* GetStatementKinds(std::size_t& out_count);

    // The unknown statement: code 0 and a null name.
    const DSIStatementKind& GetUnknownStatementKind();
}

#endif
