// QueryManager: what a statement holds while it has something to execute or read: an SQL
// statement (ExecutingQueryManager, which owns the QueryExecutor) or a finished catalog result
// (CatalogQueryManager). The states reach the current result and its cursor only through it. It
// owns the cursor, made over the current result on the first fetch, and hands a changed rowset
// size to the data-store statement before fetching.
#ifndef DROVO_ODBC_QUERYMANAGER_QUERYMANAGER_H
#define DROVO_ODBC_QUERYMANAGER_QUERYMANAGER_H

#include "ODBC/QueryManager/QueryExecutor.h"
#include "Support/AutoPtr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>

namespace Drovo::DSI
{
    class IColumns;
    class IDataEngine;
    class IResult;
}

namespace Drovo::ODBC
{
    class Cursor;
    class Statement;

    class QueryManager
    {
    public:
        explicit QueryManager(Statement& in_statement);
        virtual ~QueryManager();

        QueryManager(const QueryManager&) = delete;
        QueryManager& operator=(const QueryManager&) = delete;

        // "NoQueryExecutor" for a catalog result.
        virtual QueryExecutor& GetQueryExecutor() = 0;
        virtual void NotifyCursorClosed() {}
        virtual DSI::IResult* GetCurrentResult() = 0;
        virtual bool MoveToNextResult() { return false; }
        virtual std::uint16_t GetNumParams() { return 0; }
        // The result columns known after prepare, or null.
        virtual DSI::IColumns* GetPrepareMetadata() = 0;
        virtual void CancelExecute(bool in_isExecuting) = 0;

        // Without a current result: "NoMoreDataToFetch"; a cursor type other than forward-only:
        // "InvalidCursorType".
        void InitializeCursor();
        SQLRETURN FetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                              SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched);
        SQLULEN GetCursorRow();
        SQLRETURN GetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType, SQLPOINTER out_targetValue,
                          SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd);
        // The IRD forgets the result's columns; the cursor is deleted.
        void CloseCursor();
        bool HasCursor() const { return static_cast<bool>(m_cursor); }
        bool IsCursorOnRowset() const;

    protected:
        std::unique_ptr<Cursor> m_cursor;
        Statement& m_statement;
        SQLULEN m_rowsetSize = 1;
    };

    class ExecutingQueryManager : public QueryManager
    {
    public:
        ExecutingQueryManager(QueryExecutor::Mode in_mode, DSI::IDataEngine& in_dataEngine,
                              const Support::drovo_wstring& in_sql, Statement& in_statement);
        ~ExecutingQueryManager() override;

        QueryExecutor& GetQueryExecutor() override { return m_queryExecutor; }
        // Tells the data-store executor.
        void NotifyCursorClosed() override;
        DSI::IResult* GetCurrentResult() override;
        bool MoveToNextResult() override;
        std::uint16_t GetNumParams() override;
        DSI::IColumns* GetPrepareMetadata() override;
        void CancelExecute(bool in_isExecuting) override;

    private:
        QueryExecutor m_queryExecutor;
    };

    class CatalogQueryManager : public QueryManager
    {
    public:
        CatalogQueryManager(Support::AutoPtr<DSI::IResult> in_result, Statement& in_statement);
        ~CatalogQueryManager() override;

        QueryExecutor& GetQueryExecutor() override;
        DSI::IResult* GetCurrentResult() override { return m_result.Get(); }
        // A catalog result is described by its own columns.
        DSI::IColumns* GetPrepareMetadata() override;
        void CancelExecute(bool) override {}

    private:
        Support::AutoPtr<DSI::IResult> m_result;
    };
}

#endif
