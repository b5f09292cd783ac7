// StatementStatePrepared: S2 (prepared, no result set) and S3 (prepared, a result set described
// by the prepare metadata). SQLExecute runs the prepared statement; SQLExecDirect and SQLPrepare
// replace it. Nothing can be fetched or counted yet.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATEPREPARED_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATEPREPARED_H

#include "ODBC/Statement/StatementState.h"

namespace Drovo::ODBC
{
    // One class serves both S2 and S3, told apart by a flag instead of by type. Calls it does not
    // override, such as SQLPrepareW, get the behaviour of StatementState.
    class StatementStatePrepared : public StatementState
    {
    public:
        // in_isCursorSpecification is true when the prepare described a result set (S3) and false
        // when it did not (S2). The caller must know this when it creates the state, since there
        // is no setter.
        StatementStatePrepared(Statement* in_statement, bool in_isCursorSpecification)
            : StatementState(in_statement), m_isCursorSpecification(in_isCursorSpecification)
        {
        }

        // Lets code outside the class tell S3 (true) from S2 (false).
        bool IsCursorSpecification() const { return m_isCursorSpecification; }

        // S3 answers for all fields, S2 only for the column count.
        StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                              SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) override;
        // S2: 07005 "PreparedStmtNotCursorSpec".
        void SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName, SQLSMALLINT in_bufferLength,
                             SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                             SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable) override;
        // Moves to S1 when the end of the transaction deletes prepared statements, otherwise keeps
        // this state. in_flag is ignored.
        StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
        StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        // Returns SQL_ERROR and stays prepared when no transaction can be started.
        StatementStateResult SQLExecute() override;
        // This call, SQLFetchScroll, SQLGetData, SQLRowCount and SQLSetPos all throw the function
        // sequence error and leave their output arguments untouched, because they need an executed
        // statement.
        StatementStateResult SQLFetch() override;
        StatementStateResult SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset) override;
        StatementStateResult SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                        SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                        SQLLEN* out_strLenOrInd) override;
        // Returns SQL_NO_DATA instead of throwing.
        StatementStateResult SQLMoreResults() override;
        void SQLRowCount(SQLLEN* out_rowCount) override;
        StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                       SQLUSMALLINT in_lockType) override;
        // HY011 for the attributes that fix the cursor; the others as in every state.
        void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments) override;

    private:
        // Set once by the constructor and not changed by any method here. Both metadata calls
        // depend on it: a wrong true would let SQLDescribeColW go looking for columns that the
        // prepare never described.
        bool m_isCursorSpecification;
    };
}

#endif
