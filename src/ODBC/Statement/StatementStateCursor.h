// StatementStateCursor: S5 (cursor open, nothing fetched), S6 (rows fetched by SQLFetch or
// SQLFetchScroll) and S7 (rows fetched by SQLExtendedFetch). The two fetch families do not mix on
// one cursor (HY010). Fetches go through the query manager's cursor; SQLExtendedFetch takes its
// rowset size from SQL_ROWSET_SIZE and reports into its own arguments, not the IRD's fields.
// SQLGetData needs a fetched row; closing the cursor (or
// running out of results) returns a prepared statement to S2/S3 with its columns described again,
// any other statement to S1. The end of a transaction closes (or deletes) the cursor as the
// connection's cursor commit and rollback behaviours say. A new statement may give up the open
// cursor only where the data store allows cursor abandonment; otherwise it is refused (24000).
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATECURSOR_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATECURSOR_H

#include "ODBC/Statement/StatementState.h"

#include <functional>

namespace Drovo::ODBC
{
    class StatementStateCursor : public StatementState
    {
    public:
        enum class Phase
        {
            OPENED,
            FETCHED,
            EXTENDED_FETCHED
        };

        // in_hasFetched: S6, else S5.
        StatementStateCursor(Statement* in_statement, bool in_hasFetched);
        StatementStateCursor(Statement* in_statement, Phase in_phase);

        bool IsCursorState() override { return true; }
        bool HasFetched() const { return Phase::OPENED != m_phase; }
        Phase GetPhase() const { return m_phase; }

        std::unique_ptr<StatementState> SQLCancel() override;
        std::unique_ptr<StatementState> SQLCloseCursor() override;
        StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                              SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) override;
        StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
        StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        StatementStateResult SQLExecute() override;
        StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset,
                                              SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatusArray) override;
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
        // Never supported, whatever the arguments: 24000 before the first fetch; after it HY109,
        // "InvalidForwardSetPosOper" while the cursor is on a row and "InvalidCursorPos" otherwise.
        StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                       SQLUSMALLINT in_lockType) override;
        // 24000: the cursor is open.
        void SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength) override;
        // 24000 for the attributes that fix the cursor; the others as in every state.
        void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments) override;

    private:
        // 24000 unless the data store lets a new statement give up the open cursor.
        void RequireAbandonment();
        // Runs work that gives up the open cursor: whatever it throws is posted, nothing of the
        // old or the new statement survives and the statement is in S1 with SQL_ERROR.
        StatementStateResult Abandoning(const char* in_function, const std::function<StatementStateResult()>& in_work);
        StatementStateResult Fetch(SQLSMALLINT in_orientation, SQLLEN in_offset);
        // The cursor state a fetch of the given family leads to: a new one from S5, else this one.
        StatementStateResult After(Phase in_phase, SQLRETURN in_result);

        Phase m_phase;
    };
}

#endif
