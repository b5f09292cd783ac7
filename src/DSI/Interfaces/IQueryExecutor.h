// IQueryExecutor: a prepared statement handed out by the data engine, and the iterator over
// its results. GetResults must be overridden (fatal otherwise); GetPrepareMetadata answers the
// columns of a current result set, or null, and never raises.
#ifndef DROVO_DSI_IQUERYEXECUTOR_H
#define DROVO_DSI_IQUERYEXECUTOR_H

#include "DSI/Interfaces/IParameterSet.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class IWarningListener;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class IColumns;
    class IResult;
    class IResults;

    enum ExecutionMode : std::int32_t
    {
        // All parameter data is bound before Execute.
        EXECUTION_MODE_BOUND = 0,
        // Data at execution is pushed after Execute starts.
        EXECUTION_MODE_STREAMING = 1
    };

    // Walks an IResults, owning it only when built with an owned list.
    class ResultsIterator
    {
    public:
        explicit ResultsIterator(IResults* in_results);
        explicit ResultsIterator(Support::AutoPtr<IResults> in_results);
        ~ResultsIterator();
        ResultsIterator(const ResultsIterator&) = delete;
        ResultsIterator& operator=(const ResultsIterator&) = delete;

        bool GetResultCount(std::uint16_t& out_count);
        bool GetCurrentResultType(std::uintptr_t& out_type);
        // The first result on the first call, then each following one; null at the end.
        IResult* NextResult(Support::IWarningListener* in_listener, IParameterSetIter* in_outputParameters,
                            IParameterSetStatusSet* in_statusSet);

    private:
        IResults* m_results;
        bool m_ownsResults;
        bool m_started;
    };

    class IQueryExecutor
    {
    public:
        virtual ~IQueryExecutor() = default;

        virtual void CancelExecute() = 0;
        virtual void ClearCancel() = 0;
        virtual IColumns* GetPrepareMetadata();
        // Automatic population of the parameter descriptions: the data store registers every
        // parameter through in_registrar and describes it through the source it gets back.
        virtual void PopulateParameters(IParameterRegistrar& in_registrar) = 0;
        // Before an execution in which the application changed some parameter descriptions: the
        // data store may read them again through in_provider. The base reads nothing.
        virtual void UpdateParameters(IParameterProvider&) {}
        virtual void PushParamData(std::uint64_t in_parameterSet, std::uint16_t in_parameter, const void* in_data,
                                   std::uint64_t in_length) = 0;
        virtual void FinishPushedParamData() = 0;
        // The execution the pushed values were meant for was abandoned: they are dropped.
        virtual void DiscardPushedParamData() {}
        virtual void Execute(Support::IWarningListener* in_listener, IParameterSetIter* in_inputParameters,
                             IParameterSetIter* in_outputParameters, IParameterSetStatusSet* in_statusSet) = 0;
        // Owned by the caller; walks GetResults without owning it.
        virtual Support::AutoPtr<ResultsIterator> GetResultsIterator();
        // Owned by the executor.
        virtual IResults* GetResults();
        virtual std::uint16_t GetNumParams() = 0;
        virtual ExecutionMode GetExecutionMode() { return EXECUTION_MODE_BOUND; }
        // Raises InvalidOperationException unless the executor streams parameter data.
        virtual bool GetNextPushedParamRequested(std::uint64_t& out_parameterSet, std::uint16_t& out_parameter);
        virtual void OnExecutionFinished() {}
        // The application closed the cursor over this executor's results (SQLCloseCursor,
        // SQLFreeStmt with SQL_CLOSE); the executor may release what it holds for them.
        virtual void NotifyCursorClosed() {}
    };
}

#endif
