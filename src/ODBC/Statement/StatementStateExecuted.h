// StatementStateExecuted: S4, an execution whose current result is a row count (or that touched
// no rows). SQLRowCount reads the count, SQLMoreResults moves on; there is no cursor. The end of
// a transaction returns it to S2/S1 where the connection closes cursors, to S1 where it deletes
// them.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATEEXECUTED_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATEEXECUTED_H

#include "ODBC/Statement/StatementState.h"

namespace Drovo::ODBC
{
    class StatementStateExecuted : public StatementState
    {
    public:
        // Entering S4 without a query manager is refused ("InvalidQueryMgr"): every operation of
        // the state reads its results.
        explicit StatementStateExecuted(Statement* in_statement);

        StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                              SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) override;
        void SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName, SQLSMALLINT in_bufferLength,
                             SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                             SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable) override;
        StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
        StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        StatementStateResult SQLExecute() override;
        StatementStateResult SQLFetch() override;
        StatementStateResult SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset) override;
        std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
        StatementStateResult SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                        SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                        SQLLEN* out_strLenOrInd) override;
        StatementStateResult SQLMoreResults() override;
        StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                       SQLUSMALLINT in_lockType) override;
        // 24000: an executed statement's cursor name and cursor attributes are fixed until it is
        // closed.
        void SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength) override;
        void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments) override;
    };
}

#endif
