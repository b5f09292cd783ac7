// StatementState: one state of the ODBC statement state machine (S1 to S10). The statement
// hands every state-dependent call to its current state object; operations that may move the
// statement return the next state object (owned; null keeps the current one), with the return
// code where the state chooses it. A call that the state does not allow throws and leaves the
// state unchanged. The base class answers as the allocated, prepared and executed states share:
// HY010 for calls out of sequence, 24000 for closing a cursor that does not exist, and the
// bind, describe, cursor-name, attribute, free and cancel behaviour every state starts from.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATE_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATE_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::Support
{
    class ErrorException;
    class Variant;
}

namespace Drovo::ODBC
{
    class QueryManager;
    class Statement;
    class StatementState;

    // What a state operation that may move the statement hands back.
    struct StatementStateResult
    {
        StatementStateResult() = default;
        StatementStateResult(std::unique_ptr<StatementState> in_nextState, SQLRETURN in_returnCode)
            : m_nextState(std::move(in_nextState)), m_returnCode(in_returnCode)
        {
        }
        explicit StatementStateResult(SQLRETURN in_returnCode) : m_returnCode(in_returnCode) {}

        // Owned; null: the statement stays in its current state.
        std::unique_ptr<StatementState> m_nextState;
        SQLRETURN m_returnCode = SQL_SUCCESS;
    };

    class StatementState
    {
    public:
        explicit StatementState(Statement* in_statement) : m_statement(in_statement) {}
        virtual ~StatementState() = default;

        StatementState(const StatementState&) = delete;
        StatementState& operator=(const StatementState&) = delete;

        virtual bool IsNeedDataState() { return false; }
        virtual void SQLBindCol(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER in_targetValue,
                                SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd);
        virtual void SQLBindParameter(SQLUSMALLINT in_parameterNumber, SQLSMALLINT in_inputOutputType,
                                      SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType, SQLULEN in_columnSize,
                                      SQLSMALLINT in_decimalDigits, SQLPOINTER in_parameterValue,
                                      SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd);
        virtual std::unique_ptr<StatementState> SQLCancel();
        virtual std::unique_ptr<StatementState> SQLCloseCursor();
        virtual StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                                      SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                                      SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) = 0;
        virtual void SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName,
                                     SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                     SQLSMALLINT* out_dataType, SQLULEN* out_columnSize, SQLSMALLINT* out_decimalDigits,
                                     SQLSMALLINT* out_nullable);
        virtual void SQLDescribeParam(SQLUSMALLINT in_parameterNumber, SQLSMALLINT* out_dataType,
                                      SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                                      SQLSMALLINT* out_nullable);
        virtual StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) = 0;
        virtual StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) = 0;
        virtual StatementStateResult SQLExecute() = 0;
        virtual StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset,
                                                      SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatusArray);
        virtual StatementStateResult SQLFetch() = 0;
        virtual StatementStateResult SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset) = 0;
        virtual std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option);
        virtual void SQLGetCursorNameW(SQLWCHAR* out_cursorName, SQLSMALLINT in_bufferLength,
                                       SQLSMALLINT* out_nameLength);
        virtual StatementStateResult SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                                SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                                SQLLEN* out_strLenOrInd) = 0;
        virtual void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                     SQLINTEGER* out_stringLength);
        virtual StatementStateResult SQLMoreResults() = 0;
        virtual void SQLNumParams(SQLSMALLINT* out_parameterCount);
        virtual void SQLNumResultCols(SQLSMALLINT* out_columnCount);
        virtual StatementStateResult SQLParamData(SQLPOINTER* out_value);
        virtual StatementStateResult SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength);
        virtual StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd);
        virtual void SQLRowCount(SQLLEN* out_rowCount);
        virtual void SQLSetCursorNameW(SQLWCHAR* in_cursorName, SQLSMALLINT in_nameLength);
        virtual StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                               SQLUSMALLINT in_lockType) = 0;
        virtual void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength);
        virtual bool IsCursorState() { return false; }
        virtual StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                            const std::vector<Support::Variant>& in_arguments) = 0;

    protected:
        // HY090 "InvalidStrOrBuffLen" for a length that is neither positive nor SQL_NTS.
        static void CheckTextLength(SQLINTEGER in_textLength);
        // The statement's query manager; "InvalidQueryMgr" when it has none.
        QueryManager& RequireQueryManager();
        // Checks and converts the text and builds the executing query manager for it (out of
        // memory is HY001 "MemAllocErr").
        std::unique_ptr<QueryManager> InternalPrepare(SQLWCHAR* in_statementText, SQLINTEGER in_textLength,
                                                      bool in_isExecuteDirect);
        // Prepares in execute-direct mode and executes at once; on failure nothing prepared
        // survives.
        SQLRETURN DoExecDirect(SQLWCHAR* in_statementText, SQLINTEGER in_textLength);
        SQLRETURN InternalExecute(QueryManager* in_queryManager);
        SQLRETURN InternalExecute();
        // S2 or S3 for the prepared query manager.
        std::unique_ptr<StatementState> PreparedState();
        // S5 (the IRD shows the result's columns) for a result set, else S4.
        std::unique_ptr<StatementState> StateForCurrentResult();
        // The state after an execution: unchanged on SQL_ERROR, S8 on SQL_NEED_DATA, else that of
        // the current result.
        StatementStateResult AfterExecute(SQLRETURN in_result);
        // Back to S2/S3 (prepare metadata in the IRD again) for a prepared statement, else S1.
        std::unique_ptr<StatementState> LeaveResults();
        std::unique_ptr<StatementState> CloseCursorAndLeave();
        // SQLExecDirect on a statement that held another one: on failure nothing survives (S1).
        StatementStateResult ExecDirectReplacing(SQLWCHAR* in_statementText, SQLINTEGER in_textLength);
        // SQLMoreResults: begins the transaction manual-commit mode owes (SQL_ERROR, state kept,
        // when none can be begun), then the next result's state, or SQL_NO_DATA, the result part
        // of the diagnostics header cleared, and LeaveResults.
        StatementStateResult MoveToNextResult();
        // SQL_CURSOR_COMMIT_BEHAVIOR after a commit, SQL_CURSOR_ROLLBACK_BEHAVIOR after a rollback
        // (SQL_CB_DELETE, SQL_CB_CLOSE or SQL_CB_PRESERVE); HY000 "InvalidTransType" for any other
        // completion type.
        std::uint16_t CursorBehaviorAfter(SQLSMALLINT in_completionType);
        // Whether the application declared ODBC 2 behaviour on the environment.
        bool IsODBC2Application();
        // SQLSetStmtAttr once the statement has executed: 24000 for the attributes that fix the
        // cursor, the others as in every state.
        void SetStmtAttrOfExecutedStatement(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                            SQLINTEGER in_stringLength);

        // SQLTables with the special "%" arguments of ODBC (all catalogs, all schemas, all table
        // types) becomes its own catalog function unless identifiers are taken literally.
        static std::int32_t GetEffectiveCatalogFunctionId(std::int32_t in_catalogFunctionId,
                                                          const std::vector<Support::Variant>& in_arguments,
                                                          bool in_isMetadataId);
        // Checks the arguments, builds the catalog result through the data engine and makes a
        // catalog query manager of it; the IRD then shows the result's columns. Whatever the
        // statement held before is released first; the statement is no longer prepared.
        void DoExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                      const std::vector<Support::Variant>& in_arguments);
        // For the states that held a statement: a failed catalog function is posted to the
        // diagnostics (out of memory as HY001 "MemAllocErr") and leaves the statement in S1 with
        // SQL_ERROR, since what it held is gone; success opens the cursor (S5).
        StatementStateResult ExecuteCatalogFunctionReplacing(const char* in_class, std::int32_t in_catalogFunctionId,
                                                             const std::vector<Support::Variant>& in_arguments);
        void FailCatalogFunction(const char* in_class, const Support::ErrorException& in_error);
        // SQLColAttribute of every field, from the IRD (HY091 for descriptor-only fields, 07009
        // for a column the IRD does not have).
        StatementStateResult DoColAttributeAllFields(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                                     SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                                     SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute);
        // SQLColAttribute where only SQL_DESC_COUNT can be answered.
        StatementStateResult DoColAttributeOnlyCount(SQLUSMALLINT in_fieldIdentifier, SQLSMALLINT* out_stringLength,
                                                     SQLLEN* out_numericAttribute);

        // Throws "FuncSeqErr" (HY010).
        [[noreturn]] void ThrowFunctionSequenceError();
        // Throws "InvalidCursorState" (24000).
        [[noreturn]] void ThrowInvalidCursorState();

        Statement* m_statement;
    };
}

#endif
