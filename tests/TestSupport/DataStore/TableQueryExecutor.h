// A query executor of the test data stores that answers fixed results: result sets of typed
// columns with rows given as text (NULL as an empty optional), and row counts. Character cells
// are stored in their column's encoding and read back in whatever pieces the caller asks for.
// Execute may fail on demand (42000) or wait at a gate, so that a test can cancel it from another
// thread; cancels are counted. A result set given a TableBulk also fetches in bulk: it hands its
// cells to the bulk converters as blocks of (value, length) pairs.
#ifndef DROVO_TESTS_TESTSUPPORT_DATASTORE_TABLEQUERYEXECUTOR_H
#define DROVO_TESTS_TESTSUPPORT_DATASTORE_TABLEQUERYEXECUTOR_H

#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
}

namespace DrovoTest
{
    struct TableColumn
    {
        std::string m_name;
        std::int16_t m_sqlType;
    };

    // Bulk fetch of a table result, and what the cursor asked of it.
    struct TableBulk
    {
        // Answer of IsBulkFetchSupported.
        bool m_supported = true;
        // The most rows one block holds (0: all that were asked for).
        std::uint64_t m_blockRows = 0;
        std::vector<std::set<std::uint16_t>> m_askedColumns;
        // Rows asked for by each BulkFetch call.
        std::vector<std::uint64_t> m_fetches;
    };

    struct TableResult
    {
        // A row count when no columns are given.
        std::vector<TableColumn> m_columns;
        std::vector<std::vector<std::optional<std::string>>> m_rows;
        std::uint64_t m_rowCount = 0;
        // Shared with the test, which reads what was asked; none: rows come one at a time only.
        std::shared_ptr<TableBulk> m_bulk = nullptr;
    };

    class TableQueryExecutor : public Drovo::DSI::IQueryExecutor
    {
    public:
        TableQueryExecutor(Drovo::DSI::IConnection& in_connection, std::vector<TableResult> in_results);
        ~TableQueryExecutor() override;

        // Counts, wakes WaitForCancel, then runs m_onCancel (which may fail the cancel).
        void CancelExecute() override;
        void ClearCancel() override {}
        Drovo::DSI::IColumns* GetPrepareMetadata() override;
        // A recording executor describes its markers as VARCHAR inputs; the others describe none.
        void PopulateParameters(Drovo::DSI::IParameterRegistrar& in_registrar) override;
        void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
        void FinishPushedParamData() override {}
        void Execute(Drovo::Support::IWarningListener* in_listener, Drovo::DSI::IParameterSetIter* in_inputParameters,
                     Drovo::DSI::IParameterSetIter* in_outputParameters,
                     Drovo::DSI::IParameterSetStatusSet* in_statusSet) override;
        Drovo::DSI::IResults* GetResults() override;
        std::uint16_t GetNumParams() override { return m_numParams; }
        void NotifyCursorClosed() override
        {
            if (m_onCursorClosed)
            {
                m_onCursorClosed();
            }
        }

        // Waits until a cancel arrived (at most in_limit, a bound against a hung test, not a pace);
        // true when one did.
        bool WaitForCancel(std::chrono::milliseconds in_limit);

        // Runs at the start of every Execute (to fail or to wait).
        std::function<void()> m_onExecute;
        // Runs at the end of every CancelExecute (to fail it, as a service may).
        std::function<void()> m_onCancel;
        // The parameter markers the statement reports.
        std::uint16_t m_numParams = 0;
        // The parameter count the last Execute was handed (0 without an input iterator).
        std::uint16_t m_sentParams = 0;
        // Runs in every Execute that has output parameters: writes their values through the output
        // iterator, as a data store does.
        std::function<void(Drovo::DSI::IParameterSetIter&)> m_onOutput;
        // Runs at every cursor-closed notice (the executor may be gone right after it).
        std::function<void()> m_onCursorClosed;
        std::atomic<std::int32_t> m_cancels{0};
        std::int32_t m_executions = 0;
        // When set, Execute steps through the input parameter sets (which converts their values)
        // and keeps each set's values: the bytes of each parameter, an empty optional for NULL.
        bool m_recordParameters = false;
        std::vector<std::vector<std::optional<std::string>>> m_receivedSets;

    private:
        std::mutex m_cancelMutex;
        std::condition_variable m_cancelled;
        class Results;
        std::unique_ptr<Results> m_results;
        // The columns of the first result, which describe the prepared statement.
        Drovo::DSI::IColumns* m_prepareColumns = nullptr;
    };
}

#endif
