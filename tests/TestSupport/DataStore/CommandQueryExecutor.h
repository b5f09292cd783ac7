// A query executor of the test data stores whose SQL text is a command word saying what the
// execution does: "COUNT <n>" (a row count of n), "UNKNOWN" (an unknown row count), "FAIL" (raises
// "TestFailure"), "WARN" (posts "TestWarning", then a row count of 1), "SELECT" (a result set),
// "PARAM" (one parameter, a row count of 1), "STATUS4" (marks the first parameter set failed, a
// row count of 1), "LATE" (posts "LateWarning" when the executor is destroyed, after the text's
// kind was decided), "NONE" (no result), "TWO" (row counts of 1 and 2); any other text answers a
// row count of 1. Every execution's text is kept in a CommandLog.
#ifndef DROVO_TESTS_TESTSUPPORT_DATASTORE_COMMANDQUERYEXECUTOR_H
#define DROVO_TESTS_TESTSUPPORT_DATASTORE_COMMANDQUERYEXECUTOR_H

#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Results/DSIResults.h"
#include "DSI/Results/DSISimpleResultSet.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DrovoTest
{
    // What the command executors of a script ran, and the execution mode the next ones report.
    struct CommandLog
    {
        std::vector<std::string> m_executed;
        Drovo::DSI::ExecutionMode m_mode = Drovo::DSI::EXECUTION_MODE_BOUND;
    };

    // The result set of "SELECT": no columns and no row count; each cell reads as m_nextIsNull
    // says and reports m_moreData; closes are counted.
    class CommandResultSet : public Drovo::DSI::DSISimpleResultSet
    {
    public:
        bool HasRowCount() override { return false; }
        Drovo::DSI::IColumns* GetSelectColumns() override { return nullptr; }
        bool IsPositionable() override { return false; }
        void MarkCell(std::uint16_t, std::uint64_t) override {}
        void SetCursorType(std::int32_t) override {}
        void SetFetchRowsetSize(std::uint64_t) override {}
        bool Move(std::int32_t, std::int64_t) override { return false; }
        using Drovo::DSI::IResult::RetrieveData;
        bool RetrieveData(std::uint16_t in_column, Drovo::Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;

        bool m_nextIsNull = false;
        bool m_moreData = false;
        std::int32_t m_closed = 0;

    protected:
        void DoCloseCursor() override { ++m_closed; }
        std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, Drovo::DSI::IBulkProcessor*) override
        {
            return in_rowsetSize;
        }
        bool MoveToNextRow() override { return true; }
    };

    class CommandQueryExecutor : public Drovo::DSI::IQueryExecutor
    {
    public:
        // io_log must outlive the executor.
        CommandQueryExecutor(std::string in_command, CommandLog& io_log);
        ~CommandQueryExecutor() override;

        void CancelExecute() override {}
        void ClearCancel() override {}
        void PopulateParameters(Drovo::DSI::IParameterRegistrar&) override {}
        void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
        void FinishPushedParamData() override {}
        void Execute(Drovo::Support::IWarningListener* in_listener, Drovo::DSI::IParameterSetIter* in_input,
                     Drovo::DSI::IParameterSetIter* in_output, Drovo::DSI::IParameterSetStatusSet* in_status) override;
        Drovo::DSI::IResults* GetResults() override { return m_results.Get(); }
        std::uint16_t GetNumParams() override { return ("PARAM" == m_command) ? 1 : 0; }
        Drovo::DSI::ExecutionMode GetExecutionMode() override { return m_mode; }
        bool GetNextPushedParamRequested(std::uint64_t&, std::uint16_t&) override { return false; }

    private:
        std::string m_command;
        CommandLog& m_log;
        Drovo::DSI::ExecutionMode m_mode;
        Drovo::Support::AutoPtr<Drovo::DSI::DSIResults> m_results;
        Drovo::Support::IWarningListener* m_listener = nullptr;
    };

    // Makes every statement of the script prepare its text as a command (io_log must outlive the
    // script's statements).
    void RunCommands(DataStoreScript& io_script, CommandLog& io_log);
}

#endif
