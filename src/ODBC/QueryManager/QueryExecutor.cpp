/*
 * Prepares one SQL statement through the data engine, runs it, and turns what the data store
 * reports into ODBC return codes and a list of results to walk. Execute checks the parameters,
 * finds the values the application must still send, and either runs at once or keeps the run in
 * m_dataAtExecution and returns SQL_NEED_DATA. GetNextNeedDataPtr and PutData then alternate until
 * no value is left, and CompleteExecution ends the run. A classic run executes after that
 * exchange, a streaming one during it; both end in BuildResults. ResetExecution must drop the old
 * results before the next Execute.
 */
#include "ODBC/QueryManager/QueryExecutor.h"

#include "DSI/Exceptions/BadDefaultParamException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptorRecord.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/InputParamSetIter.h"
#include "ODBC/QueryManager/OutputParamSetIter.h"
#include "ODBC/QueryManager/ParamValueConverter.h"
#include "ODBC/QueryManager/ParameterSetStatusSet.h"
#include "ODBC/QueryManager/ParameterSets.h"
#include "ODBC/QueryManager/PushedParamConverter.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <algorithm>
#include <vector>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "QueryExecutor";

        // Whether the environment speaks ODBC 2.
        bool IsODBC2(Statement& in_statement)
        {
            return SQL_OV_ODBC2 == in_statement.GetDiagManager().GetODBCVersion();
        }

        // A property the connection does not have reads as 0, so the behaviour bits the callers
        // test count as switched off.
        std::uint32_t ConnectionBits(Statement& in_statement, std::int32_t in_property)
        {
            const Support::AttributeData* value = in_statement.GetDSIConnection().GetProperty(in_property);
            return (nullptr == value) ? 0 : value->GetUInt32Value();
        }

        // Keeps diagnostics raised during the data store's execution numbered by application row,
        // and the sets that drew warnings known to their statuses.
        class MapperRegistration
        {
        public:
            // The statuses are registered by address and must outlive this object.
            MapperRegistration(DiagManager& in_diagMgr, ParameterSetStatusSet& in_statuses)
                : m_diagMgr(in_diagMgr), m_statuses(in_statuses)
            {
                m_diagMgr.RegisterParameterSetMapper(&m_statuses);
            }
            // Runs on exceptions too, so the diagnostics manager does not keep a pointer to
            // statuses that go away with a failed execution.
            ~MapperRegistration() { m_diagMgr.UnregisterParameterSetMapper(&m_statuses); }
            // A copy would unregister the same mapper a second time, possibly while the original
            // still needs it.
            MapperRegistration(const MapperRegistration&) = delete;
            MapperRegistration& operator=(const MapperRegistration&) = delete;

        private:
            DiagManager& m_diagMgr;
            ParameterSetStatusSet& m_statuses;
        };

        // Values converted ahead go to the store the input iterator reads them from.
        class PreConvertedSink : public PushedValueSink
        {
        public:
            PreConvertedSink(PreConvertedPushedParameterData& io_store, SQLUSMALLINT in_parameter)
                : m_store(io_store), m_parameter(in_parameter)
            {
            }
            void PutValue(Support::SqlData* in_value) override { m_store.AddConvertedValue(m_parameter, in_value); }
            void PutPiece(const void*, std::uint64_t) override
            {
                // Only character and binary transfers arrive in pieces, and those are pushed.
                DROVO_ABORT("A value converted ahead arrived in pieces");
            }
            void PutDefault() override { m_store.AddConvertedValue(m_parameter, nullptr); }

        private:
            PreConvertedPushedParameterData& m_store;
            SQLUSMALLINT m_parameter;
        };

        // Character and binary transfers go to the data-store executor piece by piece; NULL and
        // the default arrive as a piece without data.
        class PushSink : public PushedValueSink
        {
        public:
            PushSink(DSI::IQueryExecutor& io_executor, std::uint64_t in_dsiSet, SQLUSMALLINT in_parameter)
                : m_executor(io_executor), m_set(in_dsiSet), m_parameter(in_parameter)
            {
            }
            void PutValue(Support::SqlData* in_value) override
            {
                // The null test comes first because a default value arrives as a null pointer, on
                // which IsNull could not be called.
                if ((nullptr == in_value) || in_value->IsNull())
                {
                    PutPiece(nullptr, 0);
                    return;
                }
                PutPiece(in_value->GetBuffer(), in_value->GetLength());
            }
            void PutPiece(const void* in_data, std::uint64_t in_length) override
            {
                m_executor.PushParamData(m_set, m_parameter, in_data, in_length);
            }
            void PutDefault() override { PutPiece(nullptr, 0); }

        private:
            DSI::IQueryExecutor& m_executor;
            std::uint64_t m_set;
            SQLUSMALLINT m_parameter;
        };

    }

    // What one run of the data store's execution is handed: the statuses it sets, the input
    // values it reads and the output parameters it writes.
    class QueryExecutor::ExecutionContext
    {
    public:
        // Declared first and so destroyed last: the output iterator is built on these statuses.
        std::unique_ptr<ParameterSetStatusSet> m_status;
        std::unique_ptr<OutputParamSetIter> m_output;
        std::unique_ptr<InputParamSetIter> m_input;
    };

    // One execution waiting for values sent at execution time, and what collects them. A classic
    // execution asks for every value before the data store runs: first those converted ahead, then
    // the character and binary transfers, each parameter in set order. A streaming execution asks
    // for the values converted ahead, then starts the data store's execution, which requests each
    // transfer it wants next; the application still gives a parameter's values in set order, so a
    // set requested ahead of earlier ones of the same parameter costs those earlier values, which
    // are converted and thrown away.
    class QueryExecutor::DataAtExecution
    {
    public:
        struct Pending
        {
            SQLUSMALLINT m_parameter;
            std::uint64_t m_applicationRow;
            // 0: converted ahead into the store; else the data-store set it is pushed for.
            std::uint64_t m_dsiSet;
        };

        // Only collects positions; no value is asked for here. Each parameter is tested at each
        // set, so it may be data at execution in some sets and bound normally in others.
        DataAtExecution(Statement& in_statement, std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets,
                        bool in_isStreaming)
            : m_count(in_count), m_isStreaming(in_isStreaming), m_sets(std::move(in_sets)),
              m_store(in_statement, in_count), m_converter(in_statement, in_count), m_streamedRows(in_count),
              m_nextStreamedRow(in_count, 0)
        {
            AppDescriptor& apd = *in_statement.GetAPD();
            const SQLLEN* offset = apd.GetHeader().m_bindOffsetPtr;
            const std::int64_t bindOffset = (nullptr == offset) ? 0 : *offset;
            // Values converted ahead first, then the transfers: the data store reads the former
            // from the store during its execution, the latter it has received by then.
            for (const bool preConverted : {true, false})
            {
                for (SQLUSMALLINT p = 1; p <= in_count; ++p)
                {
                    // Each parameter is taken in exactly one of the two passes. If only parameter
                    // 2 of three is converted ahead, a classic run queues them as 2, 1, 3.
                    if (m_store.HasPreConvertedValues(p) != preConverted)
                    {
                        continue;
                    }
                    AppDescriptorRecord& record = *apd.GetOrCreateRecord(p);
                    // One walk uses an iterator up, so each parameter gets a fresh one; this gives
                    // the set order within a parameter.
                    ParameterSets::Iterator sets(*m_sets, false);
                    std::size_t row = 0;
                    while (sets.GetNextParameterSet(row))
                    {
                        // The test below looks at the row the record is positioned on, so the
                        // offset has to be set first.
                        record.SetOffset(apd.GetHeader().m_bindType, bindOffset, row);
                        if (!record.IsDataAtExecutionAtRow())
                        {
                            continue;
                        }
                        if (preConverted)
                        {
                            // Data-store sets count from 1, so the 0 cannot be mistaken for one;
                            // it makes NextValue choose the store as the sink.
                            m_pending.push_back({p, row, 0});
                        }
                        else if (m_isStreaming)
                        {
                            // Not queued, because the data store chooses the order of these. Rows
                            // are appended as the walk meets them, and the binary search in
                            // LocateRequestedValue relies on that order.
                            m_streamedRows[p - 1].push_back(row);
                        }
                        else
                        {
                            // Rows count from 1 while the mapping takes an index from 0, hence the
                            // subtraction.
                            m_pending.push_back({p, row, m_sets->MapApplicationParameterSetToDSIIParameterSet(row - 1)});
                        }
                    }
                }
            }
        }

        // Whether values are to be asked for before the data store's execution starts.
        bool HasValuesAhead() const { return !m_pending.empty(); }
        // Character and binary transfers (and output parameters) go to the data store as they
        // arrive; the others were converted ahead and cannot be requested.
        bool IsStreamed(SQLUSMALLINT in_parameter) const { return !m_store.HasPreConvertedValues(in_parameter); }

        std::uint16_t m_count;
        bool m_isStreaming;
        // Declared before m_context, whose iterators are built on these sets, so that they are
        // destroyed after it. Moved out to the results once the run is over.
        std::unique_ptr<ParameterSets> m_sets;
        // Filled through the converter before the data store runs and read during its execution,
        // so this object has to live that long.
        PreConvertedPushedParameterData m_store;
        PushedParamConverter m_converter;
        std::vector<Pending> m_pending;
        // Index in m_pending of the next value to ask for; the entries before it have been handed
        // to the converter.
        std::size_t m_next = 0;

        // Streaming only. Per parameter, the application rows at which it is data at execution,
        // and how many of them were given.
        std::vector<std::vector<std::uint64_t>> m_streamedRows;
        // Index into the parameter's own list in m_streamedRows of the next row to give. It only
        // grows, and discarded rows count as given.
        std::vector<std::size_t> m_nextStreamedRow;
        // What the data store's execution received; alive until the results are built.
        std::unique_ptr<ExecutionContext> m_context;
        // True from the return of the data store's Execute until StopStreaming; it decides whether
        // there is anything to cancel.
        bool m_started = false;
        // A set requested while earlier data-at-execution sets of the same parameter were still to
        // be given: those are asked for first, their values discarded.
        bool m_hasRequest = false;
        // An application row, like the entries of m_streamedRows; kept with the parameter from one
        // call to the next while m_hasRequest is set.
        std::uint64_t m_requestedRow = 0;
        SQLUSMALLINT m_requestedParameter = 0;
    };

    // The results of one execution: first the row counts of 0 the data store reported before its
    // first result set or non-zero count (they would otherwise be lost to SQLMoreResults), then
    // the data store's results in order.
    class QueryExecutor::ExecutionResults
    {
    public:
        // Asks nothing of the data store yet. CacheRowCountResults has to follow, or
        // GetCurrentResult stays null and Next returns false.
        ExecutionResults(Statement& in_statement, std::unique_ptr<DSI::ResultsIterator> in_iterator,
                         Support::IWarningListener* in_listener, std::unique_ptr<ParameterSets> in_sets,
                         std::unique_ptr<ParameterSetStatusSet> in_statusSet,
                         std::unique_ptr<OutputParamSetIter> in_output)
            : m_statement(in_statement), m_iterator(std::move(in_iterator)), m_listener(in_listener),
              m_sets(std::move(in_sets)), m_statusSet(std::move(in_statusSet)), m_output(std::move(in_output))
        {
        }

        // Walks the leading zero counts; false when the execution produced nothing at all.
        bool CacheRowCountResults()
        {
            // With counts 0, 0 and 5 the loop counts two zeros and stops with the 5 in m_pending.
            // With 0 and 0 alone it ends with m_pending null.
            for (;;)
            {
                DSI::IResult* result = NextFromDataStore();
                if (nullptr == result)
                {
                    m_pending = nullptr;
                    break;
                }
                std::uint64_t count = 0;
                // A result set, a non-zero count and a count the data store cannot tell each stop
                // the walk; an unknown count is not taken for 0.
                if ((DSI::RESULT_ROW_COUNT == result->GetResultType()) && result->TryGetRowCount(count) && (0 == count))
                {
                    ++m_cachedZeroCounts;
                    continue;
                }
                m_pending = result;
                break;
            }
            if (m_cachedZeroCounts > 0)
            {
                // The first cached zero becomes the current entry, so the counter holds those
                // still to come: 1 after the counts 0, 0 and 5.
                --m_cachedZeroCounts;
                m_onCachedEntry = true;
            }
            return m_onCachedEntry || (nullptr != m_pending);
        }

        // The flag is needed beside the counter: a single leading 0 leaves the counter at 0 while
        // that cached count is still the current entry.
        bool HasCachedEntries() const { return m_cachedZeroCounts > 0 || m_onCachedEntry; }
        bool HasPending() const { return nullptr != m_pending; }

        DSI::IResult* GetCurrentResult()
        {
            if (m_onCachedEntry)
            {
                // One object can stand for each cached entry, since they are all counts of 0.
                return &m_zeroCount;
            }
            return m_pending;
        }

        // After the counts 0, 0 and 5, the first call moves to the second zero, the second call to
        // the 5, and the third asks the data store for what follows.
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
                // m_pending was fetched while the zeros were walked, so this step asks nothing of
                // the data store; it is null when nothing followed the zeros.
                return nullptr != m_pending;
            }
            if (nullptr == m_pending)
            {
                // Once the data store has reported its end it is not asked again.
                return false;
            }
            m_pending = NextFromDataStore();
            return nullptr != m_pending;
        }

    private:
        // The data store may write output parameters while it produces the next result: their
        // buffers are reachable for that step only, under the APD lock and then the IPD lock.
        DSI::IResult* NextFromDataStore()
        {
            // Without parameters there is no output iterator, and no descriptor needs locking.
            if (!m_output)
            {
                return m_iterator->NextResult(m_listener, nullptr, m_statusSet.get());
            }
            AppDescriptor& apd = *m_statement.GetAPD();
            ImplParamDescriptor& ipd = *m_statement.GetIPD();
            CriticalSectionLock apdLock(apd.GetLock());
            CriticalSectionLock ipdLock(ipd.GetLock());
            m_output->SetAPD(&apd);
            DSI::IResult* result = nullptr;
            try
            {
                result = m_iterator->NextResult(m_listener, m_output.get(), m_statusSet.get());
            }
            catch (...)
            {
                // Detached on failure too, or the iterator would keep its way to the application's
                // buffers after the locks are released.
                m_output->SetAPD(nullptr);
                throw;
            }
            m_output->SetAPD(nullptr);
            return result;
        }

        Statement& m_statement;
        std::unique_ptr<DSI::ResultsIterator> m_iterator;
        Support::IWarningListener* m_listener;
        // The status set is read while results are walked, so both live as long as the results.
        std::unique_ptr<ParameterSets> m_sets;
        std::unique_ptr<ParameterSetStatusSet> m_statusSet;
        std::unique_ptr<OutputParamSetIter> m_output;
        DSI::DSIFixedRowCountResult m_zeroCount{0};
        std::uint64_t m_cachedZeroCounts = 0;
        bool m_onCachedEntry = false;
        // Not deleted here; null once the data store has no more results.
        DSI::IResult* m_pending = nullptr;
    };

    QueryExecutor::QueryExecutor(Mode in_mode, DSI::IDataEngine& in_dataEngine, const Support::drovo_wstring& in_sql,
                                 Statement& in_statement)
        : m_statement(in_statement), m_isAutoPopulateIPD(MODE_PREPARE_AUTO_IPD == in_mode)
    {
        if (MODE_EXECUTE_DIRECT == in_mode)
        {
            // Has to come before Prepare, so that the engine already knows the mode while it
            // prepares.
            in_dataEngine.SetDirectExecute();
        }
        Support::AutoPtr<DSI::IQueryExecutor> executor;
        in_dataEngine.Prepare(in_sql, executor);
        if (!executor)
        {
            // An engine that hands back no executor is caught here, so the other methods can use
            // m_queryExecutor without testing it.
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidExecResults));
        }
        m_queryExecutor.reset(executor.Detach());
        if (m_isAutoPopulateIPD)
        {
            ImplParamDescriptor& ipd = *m_statement.GetIPD();
            CriticalSectionLock lock(ipd.GetLock());
            // Cleared even for a statement without parameters, so that records already in the
            // descriptor do not linger.
            ipd.ClearRecords();
            if (0 != m_queryExecutor->GetNumParams())
            {
                ipd.PopulateParameters(*m_queryExecutor);
            }
        }
        // After a prepare the columns are made known before any execution, so the application can
        // describe them; a direct execution skips this step.
        if (MODE_EXECUTE_DIRECT != in_mode)
        {
            ImplRowDescriptor& ird = *m_statement.GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            ird.SetColumns(m_queryExecutor->GetPrepareMetadata());
        }
    }

    QueryExecutor::~QueryExecutor()
    {
        // The results hold an iterator obtained from the executor, so they have to go first.
        m_results.reset();
        m_queryExecutor.reset();
    }

    void QueryExecutor::ResetExecution()
    {
        m_results.reset();
        AbandonDataAtExecution();
        if (m_hasExecuted)
        {
            m_queryExecutor->ClearCancel();
        }
    }

    // The number of parameters the execution runs with: the statement's markers, unless the
    // connection property lets the number of bound parameters replace it.
    std::uint16_t QueryExecutor::GetNumParams()
    {
        const std::uint16_t markers = m_queryExecutor->GetNumParams();
        const std::uint32_t validation = ConnectionBits(m_statement, DSI::DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT);
        if (0 == (validation & 0x3))
        {
            return markers;
        }
        AppDescriptor& apd = *m_statement.GetAPD();
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        SQLSMALLINT appRecords = 0;
        apd.GetHeaderField(SQL_DESC_COUNT, &appRecords, nullptr);
        std::uint16_t implRecords = 0;
        // Counts records up to the first gap, so records 1, 2 and 4 give 2. The limit keeps the
        // cast from wrapping round to record 0.
        while ((implRecords < UINT16_MAX) && ipd.HasRecord(static_cast<SQLUSMALLINT>(implRecords + 1)))
        {
            ++implRecords;
        }
        // The application's count is signed; max lifts a negative value to 0 before the cast could
        // turn it into a large number.
        const std::uint16_t bound =
            std::min(implRecords, static_cast<std::uint16_t>(std::max<SQLSMALLINT>(appRecords, 0)));
        // Bit 0x1 accepts fewer bound parameters than markers, bit 0x2 more. With 3 markers, 2
        // bound gives 2 under 0x1 but 3 under 0x2 alone; 5 bound gives 5 under 0x2 but 3 under 0x1
        // alone.
        if (((bound < markers) && (0 != (validation & 0x1))) || ((bound > markers) && (0 != (validation & 0x2))))
        {
            INFO_LOG(m_statement.GetLog(), "<ANONYMOUS NAMESPACE>", "ExecutionContextFactory", "GetNumParams",
                     "Sending %u params despite query demanding %u due to DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT",
                     static_cast<unsigned>(bound), static_cast<unsigned>(markers));
            return bound;
        }
        return markers;
    }

    // Runs before the parameter sets are built or a value is asked for, so a pair of types that
    // cannot be converted fails the call before the data store executes.
    void QueryExecutor::CheckParameters(std::uint16_t in_count)
    {
        AppDescriptor& apd = *m_statement.GetAPD();
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        apd.CheckRecordsSequential(in_count);
        ipd.CheckRecordsSequential(in_count);
        // With automatic population the constructor has already filled the IPD. Otherwise the
        // records are updated here, before their SQL types are read below.
        if (!m_isAutoPopulateIPD)
        {
            ipd.UpdateParameters(*m_queryExecutor, in_count);
        }
        Support::TypeConversionInfo* info = m_statement.GetDSIConnection().GetTypeConversionInfo();
        // A connection without conversion rules of its own uses the process-wide ones.
        const Support::TypeConversionInfo& conversions =
            (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
        for (std::uint16_t i = 1; i <= in_count; ++i)
        {
            if (!apd.HasRecord(i))
            {
                DROVO_THROW(MakeError(ODBCMessage::DescRecNotSeq));
            }
            if (!ipd.HasRecord(i))
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::DescRecNotFound));
            }
            AppDescriptorRecord& appRecord = *apd.GetRecordOrDefault(i);
            ImplParamDescriptorRecord& implRecord = *ipd.GetRecordOrDefault(i);
            appRecord.InitDefaultEncoding(implRecord.GetMetadata());
            const SQLSMALLINT cType = appRecord.GetConciseType();
            const SQLSMALLINT sqlType = implRecord.GetMetadata().GetSqlType();
            bool convertible = true;
            switch (implRecord.GetParameterType())
            {
                case SQL_PARAM_INPUT:
                case SQL_PARAM_INPUT_OUTPUT:
                    convertible = conversions.CanConvertCToSql(cType, sqlType);
                    break;
                case SQL_PARAM_OUTPUT:
                    // SQL_C_DEFAULT leaves the C type to be chosen from the SQL type, so there is
                    // no pair to look up.
                    convertible = (SQL_C_DEFAULT == cType) || conversions.CanConvertSqlToC(sqlType, cType);
                    break;
                // Other parameter types pass without a conversion check.
                default:
                    break;
            }
            if (!convertible)
            {
                DROVO_THROW(MakeError(ODBCMessage::DataConvNotSupported, {}, 0, i));
            }
        }
    }

    // Decides whether an execution that threw nothing still counts as SQL_ERROR. Under ODBC 2 one
    // failed set is enough; otherwise it takes a run without a single success, which the
    // connection property can still excuse.
    bool QueryExecutor::CheckExecutionFailed(std::uint16_t in_paramCount, const ParameterSets& in_sets,
                                             const ParameterSetStatusSet& in_status)
    {
        if (IsODBC2(m_statement) && in_status.AnyFailed())
        {
            ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, LOG_CLASS, "CheckExecutionFailed",
                      "One or more parameter sets failed in ODBC 2.x mode, considering an error...");
            return true;
        }
        // A statement without parameters, or with every set ignored, has no set that could fail.
        if ((0 == in_paramCount) || (0 == in_sets.GetNumParameterSets()) || in_status.AnySucceeded())
        {
            return false;
        }
        const std::uint32_t behaviour =
            ConnectionBits(m_statement, DSI::DSI_CONN_ODBC_PARAMSET_EXECUTION_ERROR_BEHAVIOUR);
        SQLULEN applicationSets = 1;
        m_statement.GetAPD()->GetHeaderField(SQL_DESC_ARRAY_SIZE, &applicationSets, nullptr);
        // With an array of 3 of which two sets are ignored, one set is left, and the run counts as
        // multi-set only if bit 0x1 is set. An array size of 1 is never multi-set.
        const bool multiSet =
            ((0 != (behaviour & 0x1)) || (in_sets.GetNumParameterSets() > 1)) && (applicationSets > 1);
        if (multiSet)
        {
            // Bit 0x2 excuses a multi-set run without a success, bit 0x4 below any other run.
            // BuildResults still reports the failed sets through SQL_SUCCESS_WITH_INFO.
            if (0 != (behaviour & 0x2))
            {
                return false;
            }
            ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, LOG_CLASS, "CheckExecutionFailed",
                      "No parameter sets succeeded for multi-parameter-set execution, considering an error...");
            return true;
        }
        if (0 != (behaviour & 0x4))
        {
            return false;
        }
        ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, LOG_CLASS, "CheckExecutionFailed",
                  "No parameter sets succeeded for non-multi-parameter-set execution, considering an error...");
        return true;
    }

    SQLRETURN QueryExecutor::Execute()
    {
        DROVO_ASSERT(!m_results);
        // An early failure then leaves 0 in the application's counter, not a number from an
        // earlier run.
        WriteRowsProcessed(0);
        const std::uint16_t count = GetNumParams();
        if (0 != count)
        {
            CheckParameters(count);
        }
        const DSI::ExecutionMode mode = m_queryExecutor->GetExecutionMode();
        // The mode comes from the data store; an unknown value would otherwise be run as a classic
        // execution.
        if ((DSI::EXECUTION_MODE_BOUND != mode) && (DSI::EXECUTION_MODE_STREAMING != mode))
        {
            DROVO_ABORT("Invalid enum value %ld", static_cast<long>(mode));
        }
        // Set before anything runs, because CancelExecute reads it to decide whether it may call
        // the data store directly.
        m_isStreaming = (DSI::EXECUTION_MODE_STREAMING == mode);

        auto sets = std::make_unique<ParameterSets>(*m_statement.GetAPD(), 0 != count);
        // Taken even without parameters: LocateRequestedValue then finds nothing to ask for and
        // the run completes within this call.
        if (m_isStreaming)
        {
            return ExecuteStreaming(count, std::move(sets));
        }
        if ((0 != count) && (0 != sets->GetNumParameterSets()))
        {
            // Built to find out whether values are missing. If none are, it is dropped again and
            // the sets are taken back for the immediate run.
            auto pending = std::make_unique<DataAtExecution>(m_statement, count, std::move(sets), false);
            if (pending->HasValuesAhead())
            {
                m_hasExecuted = true;
                m_dataAtExecution = std::move(pending);
                return SQL_NEED_DATA;
            }
            sets = std::move(pending->m_sets);
        }
        // Nothing was converted ahead on this path, so the input iterator gets no store.
        return RunExecution(count, std::move(sets), nullptr);
    }

    SQLRETURN QueryExecutor::ExecuteStreaming(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets)
    {
        // Stored in the member before anything starts, because CompleteExecution and the cleanup
        // below work on it.
        m_dataAtExecution = std::make_unique<DataAtExecution>(m_statement, in_count, std::move(in_sets), true);
        try
        {
            if (m_dataAtExecution->HasValuesAhead())
            {
                // The data store has not started yet. NextValue starts it once the application has
                // given the last of the values converted ahead.
                return SQL_NEED_DATA;
            }
            AppDescriptor& apd = *m_statement.GetAPD();
            ImplParamDescriptor& ipd = *m_statement.GetIPD();
            CriticalSectionLock apdLock(apd.GetLock());
            CriticalSectionLock ipdLock(ipd.GetLock());
            // m_pending is empty here, so this call starts the data store and gets its first
            // request. The value is now current without data, and GetNextNeedDataPtr will
            // therefore hand out this one before it moves on.
            if (NextValue(*m_dataAtExecution))
            {
                return SQL_NEED_DATA;
            }
        }
        catch (...)
        {
            // Also reached when NextValue has already stopped the data store; the cleared
            // m_started then keeps a second cancel from being sent.
            AbandonDataAtExecution();
            throw;
        }
        // Outside the block, so both descriptor locks are released while the results are built.
        return CompleteExecution();
    }

    // Makes the next value current in the converter, or returns false when none is left: first the
    // queued values, then, for a streaming run, whatever the data store requests. The callers hold
    // the APD and IPD locks.
    bool QueryExecutor::NextValue(DataAtExecution& io_run)
    {
        PushedParamConverter& converter = io_run.m_converter;
        if (io_run.m_next < io_run.m_pending.size())
        {
            const DataAtExecution::Pending& next = io_run.m_pending[io_run.m_next++];
            std::unique_ptr<PushedValueSink> sink;
            if (0 == next.m_dsiSet)
            {
                sink = std::make_unique<PreConvertedSink>(io_run.m_store, next.m_parameter);
            }
            else
            {
                sink = std::make_unique<PushSink>(*m_queryExecutor, next.m_dsiSet, next.m_parameter);
            }
            converter.OnNewPushedParam({next.m_parameter, next.m_applicationRow, false}, std::move(sink));
            return true;
        }
        if (!io_run.m_isStreaming)
        {
            // A classic run has all its values at this point; its data store starts in
            // CompleteExecution.
            return false;
        }
        // The value given last is complete before the data store decides what it needs next.
        converter.Finish();
        try
        {
            // By now the values converted ahead are in the store, which the data store may read as
            // soon as it executes.
            if (!io_run.m_started)
            {
                BeginStreaming(io_run);
            }
            return LocateRequestedValue(io_run);
        }
        catch (...)
        {
            StopStreaming(io_run);
            // The context is null when building it was what failed, and then no set was processed.
            WriteRowsProcessed(io_run.m_context ? io_run.m_context->m_status->GetNumProcessedSets() : 0);
            throw;
        }
    }

    void QueryExecutor::BeginStreaming(DataAtExecution& io_run)
    {
        // Kept in the run and not in a local, because the statuses and the output iterator are
        // needed until CompleteExecution.
        io_run.m_context = MakeContext(io_run.m_count, *io_run.m_sets, &io_run.m_store);
        RunDataStoreExecute(*io_run.m_context, false);
        // Set only after a normal return: an execution that threw is not under way and must not be
        // cancelled.
        io_run.m_started = true;
    }

    // Turns the data store's request into the next row to ask for. Example: rows 1, 2 and 4 are to
    // come and it requests row 4. Three calls make rows 1, 2 and 4 current, the first two
    // discarded, and only the fourth call asks the data store again.
    bool QueryExecutor::LocateRequestedValue(DataAtExecution& io_run)
    {
        const ParameterSets& sets = *io_run.m_sets;
        if ((0 == io_run.m_count) || (0 == sets.GetNumParameterSets()))
        {
            return false;
        }
        SQLUSMALLINT parameter = 0;
        std::uint64_t requestedRow = 0;
        // A request is still open, so the data store is not asked again until the requested row
        // itself has been given.
        if (io_run.m_hasRequest)
        {
            parameter = io_run.m_requestedParameter;
            requestedRow = io_run.m_requestedRow;
        }
        else
        {
            std::uint64_t dsiSet = 0;
            std::uint16_t requested = 0;
            {
                // The inner block ends the registration before the checks below raise errors of
                // their own.
                MapperRegistration registration(m_statement.GetDiagManager(), *io_run.m_context->m_status);
                if (!m_queryExecutor->GetNextPushedParamRequested(dsiSet, requested))
                {
                    return false;
                }
            }
            // Sets count from 1. The number comes from the data store, so it is checked before it
            // is mapped.
            if ((0 == dsiSet) || (dsiSet > sets.GetNumParameterSets()))
            {
                ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "An invalid parameter set number (%llu) was returned from "
                          "IQueryExecutor::GetNextPushedParamRequested.",
                          static_cast<unsigned long long>(dsiSet));
                DROVO_THROW(ODBCInternalException(ODBCMessage::NoDataAtExecParameter));
            }
            // The range check protects the indexing by parameter below. Parameters converted ahead
            // are refused too, as their values were given before the execution started.
            if ((0 == requested) || (requested > io_run.m_count) || !io_run.IsStreamed(requested))
            {
                ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "An invalid parameter number (%u) was returned from "
                          "IQueryExecutor::GetNextPushedParamRequested.",
                          static_cast<unsigned>(requested));
                DROVO_THROW(ODBCInternalException(ODBCMessage::NoDataAtExecParameter));
            }
            parameter = requested;
            // From here on the request is expressed in application rows, the numbering
            // m_streamedRows uses.
            requestedRow = sets.MapDSIIParameterSetToApplicationParameterSetStrict(dsiSet);
            // The set must still be to come for this parameter: one already given, or one where
            // the parameter is not data at execution, would leave nothing to ask the application.
            // The rows are in ascending order.
            const std::vector<std::uint64_t>& rows = io_run.m_streamedRows[parameter - 1];
            // The search leaves out rows already given. With rows 1, 2 and 4 of which one is
            // given, it covers 2 and 4, so a request for row 1 or row 3 is refused.
            const auto given = rows.begin() + static_cast<std::ptrdiff_t>(io_run.m_nextStreamedRow[parameter - 1]);
            if (!std::binary_search(given, rows.end(), requestedRow))
            {
                ERROR_LOG(m_statement.GetLog(), LOG_NAMESPACE, "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "DSII requested a param set out of order for parameter %u", static_cast<unsigned>(parameter));
                DROVO_THROW(ODBCInternalException(ODBCMessage::NoDataAtExecParameter));
            }
        }
        // Takes the next row in order, not the requested one, and counts it as given even if its
        // value will be discarded.
        const std::uint64_t row = io_run.m_streamedRows[parameter - 1][io_run.m_nextStreamedRow[parameter - 1]++];
        const bool discard = (row != requestedRow);
        // Stays set until the row given is the requested one. The search has shown that this row
        // is still ahead, so the walk is sure to reach it.
        io_run.m_hasRequest = discard;
        io_run.m_requestedRow = requestedRow;
        io_run.m_requestedParameter = parameter;
        // A discarded row gets a sink for its own set as well; the discard flag is what keeps its
        // bytes from being pushed.
        io_run.m_converter.OnNewPushedParam(
            {parameter, row, discard},
            std::make_unique<PushSink>(*m_queryExecutor, sets.MapApplicationParameterSetToDSIIParameterSet(row - 1),
                                       parameter));
        return true;
    }

    void QueryExecutor::StopStreaming(DataAtExecution& io_run)
    {
        if (!io_run.m_started)
        {
            return;
        }
        // Cleared before the cancel, so that a later cleanup of the same run does not cancel
        // again.
        io_run.m_started = false;
        try
        {
            m_queryExecutor->CancelExecute();
        }
        catch (...)
        {
            // The data store promised never to fail a cancel: its execution's state is unknown.
            FATAL_LOG(m_statement.GetLog(), LOG_NAMESPACE, "StreamingQueryExecutor", "CancelExecute",
                      "Illegal exception thrown by IQueryExecute::CancelExecute. Aborting.");
            const Support::ErrorException error = Support::ErrorException::GetCurrentExceptionAsErrorException();
            DROVO_ABORT("Unexpected exception occurred: %s", error.what());
        }
    }

    // out_found, not the returned pointer, says whether a value is needed: the pointer is whatever
    // the application bound and may be null.
    SQLPOINTER QueryExecutor::GetNextNeedDataPtr(bool& out_found)
    {
        out_found = false;
        if (!m_dataAtExecution)
        {
            return nullptr;
        }
        DataAtExecution& run = *m_dataAtExecution;
        PushedParamConverter& converter = run.m_converter;
        AppDescriptor& apd = *m_statement.GetAPD();
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        CriticalSectionLock apdLock(apd.GetLock());
        CriticalSectionLock ipdLock(ipd.GetLock());
        // A value asked for that has not received data yet is asked for again.
        if ((!converter.IsActive() || converter.HasReceivedData()) && !NextValue(run))
        {
            // Flushes the last value of a classic run before its data store executes; for a
            // streaming run NextValue has already done this.
            converter.Finish();
            return nullptr;
        }
        const PushedParamConverter::Coordinate& current = converter.GetCoordinate();
        // While values are being asked for, the application's counter shows the row the current
        // value belongs to.
        WriteRowsProcessed(current.m_applicationRow);
        out_found = true;
        return apd.GetOrCreateRecord(current.m_parameter)->GetDataPtr();
    }

    // Takes one piece for the value GetNextNeedDataPtr made current. For a character or binary
    // transfer the converted bytes can reach the data-store executor within this call, and its
    // errors surface here.
    void QueryExecutor::PutData(SQLPOINTER in_data, SQLLEN in_length)
    {
        DROVO_ASSERT(m_dataAtExecution);
        AppDescriptor& apd = *m_statement.GetAPD();
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        CriticalSectionLock apdLock(apd.GetLock());
        CriticalSectionLock ipdLock(ipd.GetLock());
        m_dataAtExecution->m_converter.PutData(in_data, in_length);
    }

    // Expects that no value is left to ask for. A classic run executes now; a streaming one has
    // been executing since BeginStreaming and is only closed here.
    SQLRETURN QueryExecutor::CompleteExecution()
    {
        DROVO_ASSERT(m_dataAtExecution);
        if (!m_dataAtExecution->m_isStreaming)
        {
            // The store must outlive the data store's execution, which reads it.
            std::unique_ptr<DataAtExecution> run = std::move(m_dataAtExecution);
            // The member is already empty, so a run that fails here leaves nothing to abandon.
            return RunExecution(run->m_count, std::move(run->m_sets), &run->m_store);
        }
        DataAtExecution& run = *m_dataAtExecution;
        DROVO_ASSERT(run.m_started);
        try
        {
            // Characters the transcoder still holds back have to be pushed before the data store
            // is told that no more data follows.
            run.m_converter.Finish();
            m_queryExecutor->FinishPushedParamData();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.GetLog(), LOG_NAMESPACE, "StreamingQueryExecutor",
                                             "DoCompleteExecution");
            // Has to precede the abandon, which destroys the run and with it the statuses read
            // here.
            WriteRowsProcessed(run.m_context->m_status->GetNumProcessedSets());
            AbandonDataAtExecution();
            throw;
        }
        std::unique_ptr<DataAtExecution> finished = std::move(m_dataAtExecution);
        finished->m_context->m_input.reset();
        return BuildResults(finished->m_count, std::move(finished->m_sets), std::move(finished->m_context));
    }

    void QueryExecutor::AbandonDataAtExecution()
    {
        if (m_dataAtExecution)
        {
            // Taken out of the member first, so that nothing counts as waiting any more while the
            // data store is being cancelled.
            std::unique_ptr<DataAtExecution> run = std::move(m_dataAtExecution);
            StopStreaming(*run);
            // Comes after the cancel, so that pushed data is not dropped under an execution still
            // running.
            m_queryExecutor->DiscardPushedParamData();
        }
    }

    // Writes to the application's own counter if it has set one. The pointer is looked up on each
    // call, so a changed descriptor field takes effect.
    void QueryExecutor::WriteRowsProcessed(std::uint64_t in_rows)
    {
        SQLULEN* rowsProcessed = nullptr;
        m_statement.GetIPD()->GetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, &rowsProcessed, nullptr);
        if (nullptr != rowsProcessed)
        {
            *rowsProcessed = static_cast<SQLULEN>(in_rows);
        }
    }

    // The iterators are built on the sets and the store, which must outlive them. Later the sets
    // change hands by moving their unique_ptr, so their address stays the same.
    std::unique_ptr<QueryExecutor::ExecutionContext> QueryExecutor::MakeContext(
        std::uint16_t in_count, const ParameterSets& in_sets, PreConvertedPushedParameterData* in_preConverted)
    {
        auto context = std::make_unique<ExecutionContext>();
        context->m_status = std::make_unique<ParameterSetStatusSet>(m_statement, m_queryExecutor.get(), in_sets);
        // Without parameters m_output stays null, which RunDataStoreExecute and NextFromDataStore
        // test for.
        if (0 != in_count)
        {
            context->m_output = std::make_unique<OutputParamSetIter>(m_statement, in_sets, *context->m_status, in_count);
        }
        context->m_input = std::make_unique<InputParamSetIter>(m_statement, in_count, in_sets,
                                                               ParamValueConverter(m_statement), in_preConverted);
        return context;
    }

    void QueryExecutor::RunDataStoreExecute(ExecutionContext& io_context, bool in_isClassic)
    {
        try
        {
            MapperRegistration registration(m_statement.GetDiagManager(), *io_context.m_status);
            if (in_isClassic)
            {
                // In a classic run the pushes are over before the execution starts, so their end
                // is announced here; a streaming run does so in CompleteExecution.
                m_queryExecutor->FinishPushedParamData();
            }
            m_queryExecutor->Execute(&m_statement.GetDiagManager(), io_context.m_input.get(),
                                     io_context.m_output.get(), io_context.m_status.get());
            if (io_context.m_output)
            {
                // The iterator loses its access to the descriptor here and gets it back only for
                // the locked steps of NextFromDataStore.
                io_context.m_output->SetAPD(nullptr);
            }
        }
        catch (const DSI::BadDefaultParamException& in_exception)
        {
            // The application asked for a default the statement does not have.
            DROVO_THROW(Support::ErrorException(Support::DIAG_INVALID_DFLT_PARAM, in_exception.GetMessage(),
                                       in_exception.GetRowNumber(), in_exception.GetColumnNumber()));
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement.GetLog(), LOG_NAMESPACE,
                                             in_isClassic ? "ClassicQueryExecutor" : "StreamingQueryExecutor",
                                             in_isClassic ? "DoCompleteExecution" : "Execute");
            // Tells the application how many sets were processed before the failure.
            WriteRowsProcessed(io_context.m_status->GetNumProcessedSets());
            throw;
        }
    }

    SQLRETURN QueryExecutor::RunExecution(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets,
                                          PreConvertedPushedParameterData* in_preConverted)
    {
        WriteRowsProcessed(0);
        m_hasExecuted = true;
        std::unique_ptr<ExecutionContext> context = MakeContext(in_count, *in_sets, in_preConverted);
        RunDataStoreExecute(*context, true);
        context->m_input.reset();
        return BuildResults(in_count, std::move(in_sets), std::move(context));
    }

    SQLRETURN QueryExecutor::BuildResults(std::uint16_t in_count, std::unique_ptr<ParameterSets> in_sets,
                                          std::unique_ptr<ExecutionContext> in_context)
    {
        WriteRowsProcessed(in_context->m_status->GetNumProcessedSets());
        if (CheckExecutionFailed(in_count, *in_sets, *in_context->m_status))
        {
            // m_results stays null, so neither GetCurrentResult nor MoveToNextResult may be called
            // after this return.
            return SQL_ERROR;
        }
        // Read now, because the statuses move into the results below.
        const bool anyFailed = in_context->m_status->AnyFailed();

        auto results = std::make_unique<ExecutionResults>(
            m_statement, std::unique_ptr<DSI::ResultsIterator>(m_queryExecutor->GetResultsIterator().Detach()),
            &m_statement.GetDiagManager(), std::move(in_sets), std::move(in_context->m_status),
            std::move(in_context->m_output));
        // The return value is not needed, as the two questions below tell cached zeros and a
        // pending result apart.
        results->CacheRowCountResults();
        const bool cached = results->HasCachedEntries();
        const bool pending = results->HasPending();
        // Stored before the return code is chosen, so the results can be walked even after
        // SQL_NO_DATA.
        m_results = std::move(results);
        // Nothing but row counts of 0 (or nothing at all): the statement touched no rows, which is
        // SQL_NO_DATA under ODBC 3; an ODBC 2 application sees SQL_SUCCESS and a count of 0.
        if (!pending && !anyFailed && (!cached || !IsODBC2(m_statement)))
        {
            // Two counts of 0 and nothing else end here under ODBC 3 but give SQL_SUCCESS under
            // ODBC 2. An execution without any result ends here under both, provided no set
            // failed.
            return SQL_NO_DATA;
        }
        // Some sets failed and others ran: the failed sets' records are there to be read, which
        // only a call that returns SQL_SUCCESS_WITH_INFO tells the application.
        return anyFailed ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    // Valid after a run that reached its results; null when the walk has passed the last one.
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

    // For a classic run the cancel goes straight to the data store, even if another thread is
    // executing. With nothing executing, a run waiting for values is dropped as well, and for a
    // started streaming run that step sends the cancel.
    void QueryExecutor::CancelExecute(bool in_isExecuting)
    {
        // A streaming execution is stopped only by the thread that runs its sequence: from there
        // the data store's cancel cannot cross a request or a push in flight.
        if (!m_isStreaming.load())
        {
            m_queryExecutor->CancelExecute();
        }
        if (!in_isExecuting)
        {
            AbandonDataAtExecution();
        }
    }
}
