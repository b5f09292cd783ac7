// StatementStateAllocated: the base of the allocated state S1. Entering it forgets any prepared
// or executed statement text (prepared flag cleared, query manager and data engine released).
// Nothing can be described, fetched or counted yet: those calls are out of sequence (HY010);
// SQLMoreResults answers SQL_NO_DATA and a transaction end changes nothing.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATEALLOCATED_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATEALLOCATED_H

#include "ODBC/Statement/StatementState.h"

namespace Drovo::ODBC
{
    class StatementStateAllocated : public StatementState
    {
    public:
        explicit StatementStateAllocated(Statement* in_statement);

        StatementStateResult SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                              SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                              SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute) override;
        void SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName, SQLSMALLINT in_bufferLength,
                             SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                             SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable) override;
        StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
        // Exceptions release the query manager and propagate; the state stays.
        StatementStateResult SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength) override;
        StatementStateResult SQLExecute() override;
        StatementStateResult SQLFetch() override;
        StatementStateResult SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset) override;
        StatementStateResult SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                        SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                        SQLLEN* out_strLenOrInd) override;
        // SQL_ATTR_ROW_NUMBER: 24000 (no cursor); anything else goes to the attributes.
        void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                             SQLINTEGER* out_stringLength) override;
        StatementStateResult SQLMoreResults() override;
        void SQLNumParams(SQLSMALLINT* out_parameterCount) override;
        void SQLNumResultCols(SQLSMALLINT* out_columnCount) override;
        void SQLRowCount(SQLLEN* out_rowCount) override;
        StatementStateResult SQLSetPos(SQLSETPOSIROW in_rowNumber, SQLUSMALLINT in_operation,
                                       SQLUSMALLINT in_lockType) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments) override;
    };
}

#endif
