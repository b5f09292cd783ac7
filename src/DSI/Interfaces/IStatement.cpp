/*
 * Runs a list of SQL texts one after another, each through a fresh data engine and executor, and
 * gathers one outcome per text that was run. ExecuteBatch prepares the text,
 * ExecuteStatementForBatch executes it and turns exceptions into captured diagnostics, and
 * ProcessResults decides between a row count and errors. The shared state is the intercepting
 * listener: it collects diagnostics while a text runs, and has to be emptied before the next text
 * so that one text's errors are not charged to another.
 */
#include "DSI/Interfaces/IStatement.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Core/InterceptingWarningListener.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Results/BatchResult.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Tools/trace.h"

namespace Drovo::DSI
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* NAMESPACE = "Drovo::DSI";
        constexpr const char* CLASS = "IStatement";
        constexpr const char* FUNCTION = "ExecuteBatch";

        // The driver property that selects translation through ToNativeSql (1), and the one that
        // selects logging of each query (4).
        constexpr std::int32_t NATIVE_SQL_MODE_PROPERTY = 10;
        constexpr std::int32_t QUERY_LOG_MODE_PROPERTY = 40;
        constexpr std::int32_t NATIVE_SQL_TRANSLATE = 1;
        constexpr std::int32_t QUERY_LOG_EXECUTED = 4;

        // Holds the status of the single parameter set a batch text runs with. Indexes count from
        // 1, matching GetCurrentSetNumber below, and the status stays PARAM_SET_UNUSED until the
        // executor sets it.
        class EmptyParamSetStatusSet : public IParameterSetStatusSet
        {
        public:
            ParameterSetStatus GetStatus(std::uint64_t in_statusIndex) override
            {
                DROVO_ASSERT(in_statusIndex == 1);
                return m_status;
            }
            void SetStatus(std::uint64_t in_statusIndex, ParameterSetStatus in_status) override
            {
                DROVO_ASSERT(in_statusIndex == 1);
                m_status = in_status;
            }
            std::uint64_t GetParameterSetCount() override { return 1; }
            bool HasNoParameterSets() override { return false; }

        private:
            ParameterSetStatus m_status = PARAM_SET_UNUSED;
        };

        // The one, empty, set of a text without parameters.
        class EmptyParameterSet : public IParameterSet, public IParameterSetIter
        {
        public:
            void GetParameters(std::vector<IParamSource*>& out_parameters) override { out_parameters.clear(); }
            std::uint16_t GetParameterCount() override { return 0; }

            // True on the first call and false from then on, so a loop over the sets runs its body
            // once. This is one set with no parameters, not zero sets. The object cannot be
            // rewound, which is why input and output each need their own.
            bool MoveNext() override
            {
                const bool first = !m_moved;
                m_moved = true;
                return first;
            }
            IParameterSet* GetCurrentParameterSet() override { return this; }
            std::uint64_t GetCurrentSetNumber() override { return 1; }
            std::uint64_t GetParameterSetCount() override { return 1; }
            bool HasNoParameters() override { return false; }

        private:
            bool m_moved = false;
        };

        // Being noreturn, it lets callers use a pointer after their null check without an else.
        // Its callers run inside the try block of ExecuteStatementForBatch, so the exception
        // becomes an error of the text and does not leave the batch.
        [[noreturn]] void FailBatch(DSIMessage in_id)
        {
            DROVO_THROW(DSIException(in_id));
        }

        // Accepts exactly one result, which must be a row count. No result, a result set or a
        // second result raises, although the text has already been executed by then.
        BatchResultKind ProcessResults(IQueryExecutor& in_executor, IParameterSetIter* in_outputParameters,
                                       EmptyParamSetStatusSet& in_statusSet,
                                       InterceptingWarningListener& in_interceptor, std::uint64_t& out_rowCount)
        {
            Support::AutoPtr<ResultsIterator> results = in_executor.GetResultsIterator();
            DROVO_ASSERT(!results.IsNull());

            IResult* const result = results->NextResult(&in_interceptor, in_outputParameters, &in_statusSet);
            if (nullptr == result)
            {
                FailBatch(DSIMessage::ExecuteBatchNoResults);
            }
            if (RESULT_ROW_COUNT != result->GetResultType())
            {
                FailBatch(DSIMessage::ExecuteBatchResultSet);
            }
            BatchResultKind kind = ERRORS;
            // Diagnostics captured so far decide the kind: with one present it stays ERRORS and
            // the row count is not read. Otherwise a count of 3 gives KNOWN_ROWCOUNT with
            // out_rowCount 3, and a count that cannot be told gives UNKNOWN_ROWCOUNT.
            if (!in_interceptor.HasCapturedWarnings())
            {
                kind = result->TryGetRowCount(out_rowCount) ? KNOWN_ROWCOUNT : UNKNOWN_ROWCOUNT;
            }
            // Asking again is how a surplus result is found. Row counts 3 and 5 from one text fail
            // it, even though out_rowCount already holds 3; callers must ignore that value when
            // the kind is ERRORS.
            if (nullptr != results->NextResult(&in_interceptor, in_outputParameters, &in_statusSet))
            {
                FailBatch(DSIMessage::ExecuteBatchMultipleResults);
            }
            const ParameterSetStatus status = in_statusSet.GetStatus(1);
            Support::drovo_trace(2, __func__, __FILE__, __LINE__, "%d", static_cast<int>(status));
            // An executor may mark the set as failed without posting anything. Raising here gives
            // the text a diagnostic; without it the failure would be reported as a row count.
            if ((PARAM_SET_ERROR == status) && !in_interceptor.HasCapturedWarnings())
            {
                FailBatch(DSIMessage::ExecuteBatchUnknownError);
            }
            return kind;
        }

        // Runs one text from engine to outcome. Whatever is thrown on the way is added to the
        // interceptor's list, so an ERRORS answer reached through the catch block has at least one
        // diagnostic behind it.
        BatchResultKind ExecuteStatementForBatch(IStatement& in_statement, const drovo_wstring& in_sql,
                                                 InterceptingWarningListener& in_interceptor,
                                                 std::uint64_t& out_rowCount)
        {
            try
            {
                Support::AutoPtr<IDataEngine> engine = in_statement.CreateDataEngine();
                // The engine is told about direct execution before Prepare, so that Prepare can
                // take it into account.
                engine->SetDirectExecute();
                Support::AutoPtr<IQueryExecutor> executor = engine->Prepare(in_sql);
                // A batch has no values to bind, so a text with parameter markers is refused
                // before anything is executed.
                if (0 != executor->GetNumParams())
                {
                    FailBatch(DSIMessage::ExecuteBatchParameters);
                }
                EmptyParamSetStatusSet statusSet;
                EmptyParameterSet input;
                EmptyParameterSet output;

                const ExecutionMode mode = executor->GetExecutionMode();
                // The end of parameter data is signalled in both modes, but at different times:
                // before Execute when data is bound, after it when data is streamed.
                if (EXECUTION_MODE_STREAMING != mode)
                {
                    executor->FinishPushedParamData();
                }
                executor->Execute(&in_interceptor, &input, &output, &statusSet);
                if (EXECUTION_MODE_STREAMING == mode)
                {
                    std::uint64_t parameterSet = 0;
                    std::uint16_t parameter = 0;
                    // Asked only in streaming mode, because the base implementation raises for
                    // other executors. With zero parameters the one acceptable answer is false;
                    // true breaks the executor's contract and is fatal.
                    if (executor->GetNextPushedParamRequested(parameterSet, parameter))
                    {
                        DROVO_ABORT("A query without parameters may not return true from "
                                    "IQueryExecutor::GetNextPushedParamRequested()");
                    }
                    executor->FinishPushedParamData();
                }
                const BatchResultKind kind =
                    ProcessResults(*executor, &output, statusSet, in_interceptor, out_rowCount);
                // The executor goes before the engine that prepared it. Unwinding after an
                // exception keeps the same order, as locals are destroyed in reverse.
                executor.Reset();
                engine.Reset();
                return kind;
            }
            catch (...)
            {
                // The captured list is touched only under the interceptor's lock. Appending puts
                // the exception behind the diagnostics posted before it.
                CriticalSectionLock lock(in_interceptor.GetLock());
                in_interceptor.GetCapturedWarnings().push_back(
                    Support::ErrorException::GetCurrentExceptionAsErrorException());
                return ERRORS;
            }
        }

        IDriver* GetDriver(IConnection* in_connection)
        {
            if (IDriver* const driver = DSIDriverSingleton::GetInstance())
            {
                return driver;
            }
            // Without start-up (a statement used on its own), the statement's own driver.
            return in_connection->GetParentEnvironment()->GetParentDriver();
        }

        // Detaches on every way out, handing on what is still kept.
        class AttachedInterceptor
        {
        public:
            explicit AttachedInterceptor(InterceptingWarningListener& io_interceptor) : m_interceptor(io_interceptor)
            {
                m_interceptor.Attach();
            }
            ~AttachedInterceptor() { m_interceptor.Detach(); }
            AttachedInterceptor(const AttachedInterceptor&) = delete;
            AttachedInterceptor& operator=(const AttachedInterceptor&) = delete;

        private:
            InterceptingWarningListener& m_interceptor;
        };
    }

    IStatement::IStatement() = default;

    IStatement::~IStatement() = default;

    // With three texts of which the second fails, stop-on-error gives two entries, a count and the
    // errors; otherwise all three are run and reported.
    Support::AutoPtr<IBatchResult> IStatement::ExecuteBatch(const std::vector<drovo_wstring>& in_sqlTexts)
    {
        Support::AutoPtr<BatchResult> batch(new BatchResult(in_sqlTexts.size()));

        IConnection* const connection = GetParentConnection();
        // Only the lowest bit counts: 1 and 3 stop the batch, 0 and 2 do not.
        const bool stopOnError = 0 != (connection->GetProperty(DSI_CONN_STOP_ON_ERROR)->GetUInt32Value() & 1u);
        IDriver* const driver = GetDriver(connection);
        const std::int32_t nativeSqlMode = driver->GetProperty(NATIVE_SQL_MODE_PROPERTY)->GetInt32Value();
        const std::int32_t queryLogMode = driver->GetProperty(QUERY_LOG_MODE_PROPERTY)->GetInt32Value();
        Support::ILogger* const log = GetLog();

        if (m_batchInterceptor.IsNull())
        {
            m_batchInterceptor.Attach(new InterceptingWarningListener(this));
        }
        InterceptingWarningListener& interceptor = *m_batchInterceptor;
        {
            // The inner block ends the attachment before the batch result is finished, and also
            // when something in the loop throws.
            AttachedInterceptor attached(interceptor);
            bool stop = false;
            for (std::size_t index = 0; (index < in_sqlTexts.size()) && !stop; ++index)
            {
                drovo_wstring sql = in_sqlTexts[index];
                if (NATIVE_SQL_TRANSLATE == nativeSqlMode)
                {
                    const std::string utf8 = sql.GetAsAnsiString(Support::ENC_UTF8);
                    DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NAMESPACE, CLASS, FUNCTION,
                                                 "Query before IConnection::ToNativeSql: %s", utf8.c_str());
                    drovo_wstring nativeSql;
                    connection->ToNativeSql(in_sqlTexts[index], nativeSql);
                    sql = nativeSql;
                }
                // Logged after translation, so the log shows the text that is actually prepared.
                if (QUERY_LOG_EXECUTED == queryLogMode)
                {
                    const std::string utf8 = sql.GetAsAnsiString(Support::ENC_UTF8);
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, NAMESPACE, CLASS, FUNCTION, "Executing query: %s", utf8.c_str());
                }

                // Starts at zero for each text, so no count carries over from the previous one.
                std::uint64_t rowCount = 0;
                const BatchResultKind kind = ExecuteStatementForBatch(*this, sql, interceptor, rowCount);
                DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NAMESPACE, CLASS, FUNCTION, "Result for statement %d is %s(%llu)",
                                             static_cast<int>(index), ResultToString(kind),
                                             static_cast<unsigned long long>(rowCount));
                switch (kind)
                {
                    case KNOWN_ROWCOUNT:
                        batch->AddRowCount(rowCount, true);
                        break;
                    case UNKNOWN_ROWCOUNT:
                        // The 0 is only a filler; false marks the count as unknown.
                        batch->AddRowCount(0, false);
                        break;
                    case ERRORS:
                    {
                        CriticalSectionLock lock(interceptor.GetLock());
                        batch->AddErrors(interceptor.GetCapturedWarnings());
                        // A flag is needed because break leaves just the switch. The flush below
                        // still runs for the failing text before the loop ends.
                        stop = stopOnError;
                        break;
                    }
                }
                // Whatever arrived after the kind was decided goes to the listener of the handle.
                interceptor.FlushCapturedWarnings();
            }
        }
        // Reached after an early stop too, when the batch holds fewer entries than there were
        // texts.
        batch->Finish();
        return Support::AutoPtr<IBatchResult>(batch.Detach());
    }
}
