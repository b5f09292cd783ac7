// StatementStateCursor: S5 (cursor open, nothing fetched) and S6 (rows fetched). Fetches go
// through the query manager's cursor; SQLGetData needs a fetched row; closing the cursor (or
// running out of results) returns a prepared statement to S2/S3 with its columns described again,
// any other statement to S1.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATECURSOR_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATECURSOR_H

#include "ODBC/Statement/StatementState.h"

namespace Drovo::ODBC
{
    class StatementStateCursor : public StatementState
    {
    public:
        StatementStateCursor(Statement* in_statement, bool in_hasFetched);

        bool IsCursorState() override { return true; }
        bool HasFetched() const { return m_hasFetched; }

        std::unique_ptr<StatementState> SQLCancel() override;
        std::unique_ptr<StatementState> SQLCloseCursor() override;
        StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                              SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) override;
        StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
        StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        StatementStateResult SQLExecute() override;
        StatementStateResult SQLFetch() override;
        StatementStateResult SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset) override;
        std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
        StatementStateResult SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                        SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                        SQLLEN* out_strLenOrInd) override;
        void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                             SQLINTEGER* out_stringLength) override;
        StatementStateResult SQLMoreResults() override;
        StatementStateResult SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                       SQLUSMALLINT in_lockType) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments) override;

    private:
        StatementStateResult Fetch(SQLSMALLINT in_orientation, SQLLEN in_offset);

        bool m_hasFetched;
    };
}

#endif
