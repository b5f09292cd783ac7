// The need-data states of a statement whose execution waits for parameter values sent at
// execution time: S8 (the next call must be SQLParamData), S9 (SQLParamData named a parameter, its
// data must come with SQLPutData) and S10 (data came; more may follow, or SQLParamData moves on).
// They remember which call started the sequence: SQLExecDirect (DIRECT) or SQLExecute
// (PREPARED), which decides where an abandoned sequence returns (S1, or S2/S3). Every other call
// is a function sequence error (HY010) and leaves the sequence as it was; SQLSetStmtAttr of a
// cursor attribute on a prepared statement is HY011. An error while data is supplied, or a
// SQLCancel, ends the sequence: the pending execution and what it collected are dropped.
#ifndef DROVO_ODBC_STATEMENT_STATEMENTSTATENEEDDATA_H
#define DROVO_ODBC_STATEMENT_STATEMENTSTATENEEDDATA_H

#include "ODBC/Statement/StatementState.h"

#include <functional>

namespace Drovo::ODBC
{
    class StatementStateNeedData : public StatementState
    {
    public:
        enum Source : std::int32_t
        {
            DIRECT = 0,
            PREPARED = 1
        };

        StatementStateNeedData(Statement* in_statement, Source in_source)
            : StatementState(in_statement), m_needDataSource(in_source)
        {
        }

        bool IsNeedDataState() override { return true; }

        void SQLBindCol(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) override;
        void SQLBindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
                              SQLLEN, SQLLEN*) override;
        std::unique_ptr<StatementState> SQLCancel() override;
        std::unique_ptr<StatementState> SQLCloseCursor() override;
        StatementStateResult SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                              SQLLEN*) override;
        void SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                             SQLSMALLINT*) override;
        StatementStateResult EndTransaction(SQLSMALLINT, bool) override;
        StatementStateResult SQLExecDirectW(SQLWCHAR*, SQLINTEGER) override;
        StatementStateResult SQLExecute() override;
        StatementStateResult SQLFetch() override;
        StatementStateResult SQLFetchScroll(SQLSMALLINT, SQLLEN) override;
        std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT) override;
        StatementStateResult SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) override;
        void SQLGetStmtAttrW(SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) override;
        StatementStateResult SQLMoreResults() override;
        void SQLNumParams(SQLSMALLINT*) override;
        void SQLNumResultCols(SQLSMALLINT*) override;
        StatementStateResult SQLPrepareW(SQLWCHAR*, SQLINTEGER) override;
        void SQLRowCount(SQLLEN*) override;
        void SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT) override;
        StatementStateResult SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) override;
        void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER, SQLINTEGER) override;
        StatementStateResult ExecuteCatalogFunction(std::int32_t, const std::vector<Support::Variant>&) override;

    protected:
        // S1 after SQLExecDirect; after SQLExecute S3 when the prepared statement describes a
        // result set, else S2.
        std::unique_ptr<StatementState> MakeNewLeaveNeedDataState();
        // Runs in_step; an error posts its diagnostic, abandons the pending execution and leaves
        // the need-data states with SQL_ERROR.
        StatementStateResult Supplying(const char* in_class, const char* in_function,
                                       const std::function<StatementStateResult()>& in_step);
        // SQLParamData: S9 and SQL_NEED_DATA for the next parameter that needs data; after the
        // last one (only when in_mayComplete) the execution runs and its state follows.
        StatementStateResult NextParameter(SQLPOINTER* out_value, bool in_mayComplete);
        StatementStateResult PutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd);

        Source m_needDataSource;
    };

    // S8: need data.
    class StatementState8 : public StatementStateNeedData
    {
    public:
        using StatementStateNeedData::StatementStateNeedData;
        StatementStateResult SQLParamData(SQLPOINTER* out_value) override;
    };

    // S9: must put data.
    class StatementState9 : public StatementStateNeedData
    {
    public:
        using StatementStateNeedData::StatementStateNeedData;
        StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd) override;
    };

    // S10: can put data.
    class StatementState10 : public StatementStateNeedData
    {
    public:
        using StatementStateNeedData::StatementStateNeedData;
        StatementStateResult SQLParamData(SQLPOINTER* out_value) override;
        StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd) override;
    };
}

#endif
