// StatementState1: S1, the state of a new statement and of every statement whose prepared or
// executed text was dropped. SQLPrepare leads to S2 or S3, depending on whether the prepared
// statement describes a result set.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATE1_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATE1_H

#include "ODBC/Statement/StatementStateAllocated.h"

namespace Drovo::ODBC
{
    class StatementState1 : public StatementStateAllocated
    {
    public:
        explicit StatementState1(Statement* in_statement) : StatementStateAllocated(in_statement) {}

        StatementStateResult SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
    };
}

#endif
