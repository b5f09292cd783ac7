#include "ODBC/QueryManager/QueryExecutor.h"

#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <vector>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "QueryExecutor";

        // The status of the one parameter set a statement without parameters executes.
        class SingleSetStatus : public DSI::IParameterSetStatusSet
        {
        public:
            DSI::ParameterSetStatus GetStatus(std::uint64_t) override { return m_status; }
            void SetStatus(std::uint64_t, DSI::ParameterSetStatus in_status) override { m_status = in_status; }
            std::uint64_t GetParameterSetCount() override { return 1; }
            bool IsStatusArrayIgnored() override { return true; }

        private:
            DSI::ParameterSetStatus m_status = DSI::PARAM_SET_SUCCESS;
        };
    }

    // The results of one execution: first the row counts of 0 the data store reported before its
    // first result set or non-zero count (they would otherwise be lost to SQLMoreResults), then
    // the data store's results in order.
    class QueryExecutor::ExecutionResults
    {
    public:
        ExecutionResults(std::unique_ptr<DSI::ResultsIterator> in_iterator, Support::IWarningListener* in_listener,
                         DSI::IParameterSetStatusSet* in_statusSet)
            : m_iterator(std::move(in_iterator)), m_listener(in_listener), m_statusSet(in_statusSet)
        {
        }

        // Walks the leading zero counts; false when the execution produced nothing at all.
        bool CacheRowCountResults()
        {
            for (;;)
            {
                DSI::IResult* result = m_iterator->NextResult(m_listener, nullptr, m_statusSet);
                if (nullptr == result)
                {
                    m_pending = nullptr;
                    break;
                }
                std::uint64_t count = 0;
                if ((DSI::RESULT_ROW_COUNT == result->GetResultType()) && result->TryGetRowCount(count) &&
                    (0 == count))
                {
                    ++m_cachedZeroCounts;
                    continue;
                }
                m_pending = result;
                break;
            }
            if (m_cachedZeroCounts > 0)
            {
                --m_cachedZeroCounts;
                m_onCachedEntry = true;
            }
            return m_onCachedEntry || (nullptr != m_pending);
        }

        bool HasCachedEntries() const { return m_cachedZeroCounts > 0 || m_onCachedEntry; }
        bool HasPending() const { return nullptr != m_pending; }

        DSI::IResult* GetCurrentResult()
        {
            if (m_onCachedEntry)
            {
                return &m_zeroCount;
            }
            return m_pending;
        }

        bool Next()
        {
            if (m_onCachedEntry)
            {
                if (m_cachedZeroCounts > 0)
                {
                    --m_cachedZeroCounts;
                    return true;
                }
                m_onCachedEntry = false;
                return nullptr != m_pending;
            }
            if (nullptr == m_pending)
            {
                return false;
            }
            m_pending = m_iterator->NextResult(m_listener, nullptr, m_statusSet);
            return nullptr != m_pending;
        }

    private:
        std::unique_ptr<DSI::ResultsIterator> m_iterator;
        Support::IWarningListener* m_listener;
        DSI::IParameterSetStatusSet* m_statusSet;
        DSI::DSIFixedRowCountResult m_zeroCount{0};
        std::uint64_t m_cachedZeroCounts = 0;
        bool m_onCachedEntry = false;
        DSI::IResult* m_pending = nullptr;
    };

    QueryExecutor::QueryExecutor(Mode in_mode, DSI::IDataEngine& in_dataEngine, const Support::drovo_wstring& in_sql,
                                 Statement& in_statement)
        : m_statement(in_statement), m_isAutoPopulateIPD(MODE_PREPARE_AUTO_IPD == in_mode)
    {
        if (MODE_EXECUTE_DIRECT == in_mode)
        {
            in_dataEngine.SetDirectExecute();
        }
        Support::AutoPtr<DSI::IQueryExecutor> executor;
        in_dataEngine.Prepare(in_sql, executor);
        if (!executor)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidExecResults));
        }
        m_queryExecutor.reset(executor.Detach());
        if (m_isAutoPopulateIPD)
        {
            ImplParamDescriptor& ipd = *m_statement.GetIPD();
            CriticalSectionLock lock(ipd.GetLock());
            ipd.ClearRecords();
            if (0 != m_queryExecutor->GetNumParams())
            {
                ipd.PopulateParameters(*m_queryExecutor);
            }
        }
        if (MODE_EXECUTE_DIRECT != in_mode)
        {
            ImplRowDescriptor& ird = *m_statement.GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            ird.SetColumns(m_queryExecutor->GetPrepareMetadata());
        }
    }

    QueryExecutor::~QueryExecutor()
    {
        m_results.reset();
        m_queryExecutor.reset();
    }

    void QueryExecutor::ResetExecution()
    {
        m_results.reset();
        if (m_hasExecuted)
        {
            m_queryExecutor->ClearCancel();
        }
    }

    SQLRETURN QueryExecutor::Execute()
    {
        DROVO_ASSERT(!m_results);
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        SQLULEN* rowsProcessed = nullptr;
        ipd.GetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, &rowsProcessed, nullptr);
        if (nullptr != rowsProcessed)
        {
            *rowsProcessed = 0;
        }
        const std::uint16_t markers = m_queryExecutor->GetNumParams();
        if (0 != markers)
        {
            // Every marker needs a bound parameter; binding values into parameter sets is the
            // parameter layer's, which this execution road does not reach yet.
            m_statement.GetAPD()->CheckRecordsSequential(markers);
            ipd.CheckRecordsSequential(markers);
            DROVO_THROW(MakeError(ODBCMessage::ParamSetsNotAvailable));
        }

        SingleSetStatus status;
        m_hasExecuted = true;
        try
        {
            m_queryExecutor->FinishPushedParamData();
            m_queryExecutor->Execute(&m_statement.GetDiagManager(), nullptr, nullptr, &status);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.GetLog(), LOG_NAMESPACE, "ClassicQueryExecutor",
                                             "DoCompleteExecution");
            if (nullptr != rowsProcessed)
            {
                *rowsProcessed = 1;
            }
            throw;
        }
        if (nullptr != rowsProcessed)
        {
            *rowsProcessed = 1;
        }
        if (DSI::PARAM_SET_ERROR == status.GetStatus(1))
        {
            ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, LOG_CLASS, "CheckExecutionFailed",
                      "No parameter sets succeeded for non-multi-parameter-set execution, considering an error...");
            return SQL_ERROR;
        }

        auto results = std::make_unique<ExecutionResults>(
            std::unique_ptr<DSI::ResultsIterator>(m_queryExecutor->GetResultsIterator().Detach()),
            &m_statement.GetDiagManager(), &status);
        results->CacheRowCountResults();
        const bool cached = results->HasCachedEntries();
        const bool pending = results->HasPending();
        m_results = std::move(results);
        // Nothing but row counts of 0 (or nothing at all): the statement touched no rows, which is
        // SQL_NO_DATA under ODBC 3; an ODBC 2 application sees SQL_SUCCESS and a count of 0.
        if (!pending && (!cached || (SQL_OV_ODBC2 != m_statement.GetDiagManager().GetODBCVersion())))
        {
            return SQL_NO_DATA;
        }
        return SQL_SUCCESS;
    }

    DSI::IResult* QueryExecutor::GetCurrentResult()
    {
        DROVO_ASSERT(m_results);
        return m_results->GetCurrentResult();
    }

    bool QueryExecutor::MoveToNextResult()
    {
        DROVO_ASSERT(m_results);
        return m_results->Next();
    }

    void QueryExecutor::CancelExecute(bool)
    {
        m_queryExecutor->CancelExecute();
    }
}
