// QueryExecutor: runs one prepared SQL statement of an ODBC statement through the data-store
// query executor that the statement's data engine prepared. Each execution checks the parameter
// descriptors, calls the data-store executor and turns what it returns into the ordered results
// the statement reads: row counts of 0 that come before the first result set or non-zero count
// are cached and walked first, a statement that touched no rows answers SQL_NO_DATA (ODBC 3),
// and a failed execution leaves no results behind.
#ifndef DROVO_ODBC_QUERYMANAGER_QUERYEXECUTOR_H
#define DROVO_ODBC_QUERYMANAGER_QUERYEXECUTOR_H

#include "Support/drovo_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Drovo::DSI
{
    class IDataEngine;
    class IQueryExecutor;
    class IResult;
}

namespace Drovo::ODBC
{
    class ParameterSets;
    class PreConvertedPushedParameterData;
    class ParameterSetStatusSet;
    class Statement;

    class QueryExecutor
    {
    public:
        enum Mode : std::int32_t
        {
            MODE_PREPARE = 0,
            // Prepare, and populate the IPD from the data store's parameter descriptions.
            MODE_PREPARE_AUTO_IPD = 1,
            MODE_EXECUTE_DIRECT = 2
        };

        // No executor from the data engine: internal error "InvalidExecResults".
        QueryExecutor(Mode in_mode, DSI::IDataEngine& in_dataEngine, const Support::drovo_wstring& in_sql,
                      Statement& in_statement);
        ~QueryExecutor();

        QueryExecutor(const QueryExecutor&) = delete;
        QueryExecutor& operator=(const QueryExecutor&) = delete;

        // Drops the results of the previous execution (and values of an abandoned one sent at
        // execution time); called right before Execute.
        void ResetExecution();
        // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or SQL_ERROR; results exist exactly for
        // the first three. SQL_NEED_DATA when parameters are bound as data at execution: their
        // values come through GetNextNeedDataPtr and PutData, then CompleteExecution runs it.
        SQLRETURN Execute();

        // Data at execution. Values are asked for parameter by parameter, each in set order:
        // first those converted ahead (any but character or binary transfers), then the character
        // and binary ones, which go to the data store as they arrive (with a streaming data store,
        // in the order its running execution requests them). out_found false: every value is in. Otherwise the bound data pointer of the parameter (the application's token); the
        // IPD's rows-processed pointer shows the application row.
        SQLPOINTER GetNextNeedDataPtr(bool& out_found);
        // One SQLPutData for the value asked for last, under the APD and then the IPD lock.
        void PutData(SQLPOINTER in_data, SQLLEN in_length);
        // Runs the execution whose values are all in; returns as Execute.
        SQLRETURN CompleteExecution();

        // The current result of the last execution, or null past the last one.
        DSI::IResult* GetCurrentResult();
        // True when another result is current now.
        bool MoveToNextResult();
        bool HasResults() const { return static_cast<bool>(m_results); }

        // From another thread while a call is executing (in_isExecuting), or from the statement's
        // own thread; the data-store executor is asked to cancel. On the statement's own thread a
        // data-at-execution sequence is abandoned with what it collected.
        void CancelExecute(bool in_isExecuting);

        DSI::IQueryExecutor& GetDSIQueryExecutor() { return *m_queryExecutor; }

        class ExecutionResults;
        class DataAtExecution;

        class ExecutionContext;

    private:
        // Runs the data store's execution over the sets, reading values sent ahead from
        // in_preConverted (may be null).
        SQLRETURN RunExecution(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets,
                               PreConvertedPushedParameterData* in_preConverted);
        // A data store that executes in streaming mode: its execution starts once the values
        // converted ahead are in, then it requests the character and binary transfers it needs.
        SQLRETURN ExecuteStreaming(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets);
        // Starts the next value the application is asked for; false when every value is in.
        bool NextValue(DataAtExecution& io_run);
        void BeginStreaming(DataAtExecution& io_run);
        // Asks the data store which transfer it needs next and starts it (or an earlier set of the
        // same parameter, to be discarded); false when it needs none. A request for a set that
        // cannot come is an internal error "NoDataAtExecParameter".
        bool LocateRequestedValue(DataAtExecution& io_run);
        // Cancels a streaming execution the data store has started.
        void StopStreaming(DataAtExecution& io_run);
        // Ends a data-at-execution sequence: a started streaming execution is cancelled and the
        // data store drops what was pushed.
        void AbandonDataAtExecution();

        std::unique_ptr<ExecutionContext> MakeContext(std::uint16_t in_count, const ParameterSets& in_sets,
                                                      PreConvertedPushedParameterData* in_preConverted);
        // The data store's Execute; a classic run first tells it that every pushed value is in.
        // A failure is logged and the rows processed so far written before it propagates.
        void RunDataStoreExecute(ExecutionContext& io_context, bool in_isClassic);
        // After the data store's execution: statuses, rows processed and the ordered results.
        SQLRETURN BuildResults(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets,
                               std::unique_ptr<ExecutionContext> in_context);
        // Through the IPD's SQL_DESC_ROWS_PROCESSED_PTR, when set.
        void WriteRowsProcessed(std::uint64_t in_rows);

        // The number of parameters sent: the markers of the statement, unless the connection's
        // DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT lets fewer (bit 0x1) or more (bit 0x2) bound
        // parameters through, counted as the records bound in both the APD and the IPD.
        std::uint16_t GetNumParams();
        // The parameter descriptors of in_count markers: records present, IPD read from the data
        // store unless it populated it, conversions possible (07006 naming the parameter).
        void CheckParameters(std::uint16_t in_count);
        // Whether no parameter set succeeded in a way that makes the execution an error.
        bool CheckExecutionFailed(std::uint16_t in_paramCount, const ParameterSets& in_sets,
                                  const ParameterSetStatusSet& in_status);

        Statement& m_statement;
        std::unique_ptr<DSI::IQueryExecutor> m_queryExecutor;
        std::unique_ptr<ExecutionResults> m_results;
        std::unique_ptr<DataAtExecution> m_dataAtExecution;
        bool m_isAutoPopulateIPD;
        // Whether the data-store executor's cancel flag is to be cleared before the next run (a
        // classic execution's; a streaming data store clears its own).
        bool m_hasExecuted = false;
        // Read by SQLCancel on another thread.
        std::atomic<bool> m_isStreaming{false};
    };
}

#endif
