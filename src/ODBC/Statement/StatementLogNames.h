// Names of descriptor field identifiers and statement attributes for the statement's log lines.
// Identifiers outside the tables are named "Unknown FieldIdentifier" / "Unknown Attribute".
#ifndef DROVO_ODBC_STATEMENT_STATEMENTLOGNAMES_H
#define DROVO_ODBC_STATEMENT_STATEMENTLOGNAMES_H

#include <cstdint>

namespace Drovo::ODBC::StatementLogNames
{
    const char* GetFieldIdentifierName(std::int32_t in_fieldIdentifier);
    const char* GetAttributeName(std::int32_t in_attribute);
}

#endif
