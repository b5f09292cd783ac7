/*
 * Runs one SQL text through the service and turns the outcome of each job into a result. The
 * constructor trims the text and opens the prepare phase; Classify marks it as script, DML, DDL or
 * plain query. That mark, the parameters and the settings pick the query client, which is made
 * once, so Classify has to come before its first use. Execute drops the earlier results, then runs
 * one job, or one per parameter set with its values turned into text, and adds a result after
 * each. Client and results work on the same context.
 */
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"

#include "DSI/Interfaces/IParamSource.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsInsertClient.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsQueryClient.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/KStatementPatterns.h"
#include "Support/Exceptions/ErrorPosting.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/drovo_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <limits>
#include <sstream>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KAbstractQueryExecutor";
        // The largest 64-bit value stands for a count that is not known; AddResultOfCurrent passes
        // it for a negative rowCount.
        constexpr std::uint64_t NO_ROW_COUNT = std::numeric_limits<std::uint64_t>::max();

        // Takes the answer of the quick keyword test when there is one; only an empty optional
        // leads to the regular expression. in_category and in_write have to describe the same kind
        // of statement, or the two ways would answer different questions.
        bool MatchesPattern(KStatementCategory in_category, void (*in_write)(std::ostream&),
                            const std::string& in_query)
        {
            // Most statements are told by their first keyword, without compiling an expression.
            if (const std::optional<bool> decided = MatchesWithoutPattern(in_category, in_query))
            {
                return *decided;
            }
            const Support::drovo_wstring text = Support::drovo_wstring::CreateFromUTF8(in_query);
            std::ostringstream pattern;
            in_write(pattern);
            std::int32_t start = 0;
            std::int32_t length = 0;
            return text.RegexMatch(Support::drovo_wstring(pattern.str()), start, length, STATEMENT_PATTERN_FLAGS);
        }

        // The value of type T at the start of a pushed buffer; a buffer too short for it is an
        // error, never a read past its end.
        template <typename T>
        T ReadValue(const DriverSupport::PushedParamData& in_record)
        {
            if (in_record.m_buffer.size() < sizeof(T))
            {
                DROVO_THROW(Support::MakeError(
                    KMessage::UnknownType, {Support::GetSqlTypeNameConstant(in_record.m_sqlType)}));
            }
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                T value;
                std::memcpy(&value, in_record.m_buffer.data(), sizeof(T));
                return value;
            }
            else
            {
                // The holder's buffer holds the value object itself (suitably aligned: it was
                // allocated for any type).
                return *reinterpret_cast<const T*>(in_record.m_buffer.data());
            }
        }

        // Writes the fewest digits that read back as the same number, whatever the locale: 0.1
        // gives 0.1. The longest double, such as -1.7976931348623157e+308, takes 24 characters, so
        // 64 are enough.
        template <typename T>
        std::string ShortestText(T in_value)
        {
            char buffer[64];
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), in_value);
            return (std::errc() == error) ? std::string(buffer, end) : std::string();
        }

        std::string FloatingText(double in_value)
        {
            // NaN and the infinities are handled before to_chars, which would write them as nan
            // and inf instead of the spellings used here.
            if (std::isnan(in_value))
            {
                return "NaN";
            }
            if (std::isinf(in_value))
            {
                return (in_value > 0) ? "Infinity" : "-Infinity";
            }
            return ShortestText(in_value);
        }
    }

    // in_settings must not be null, since building the context already reads it, and must outlive
    // the executor, which keeps the pointer. m_results starts without a query client;
    // InitializeQueryClient supplies it.
    KAbstractQueryExecutor::KAbstractQueryExecutor(Support::ILogger* in_log, std::string in_query,
                                                   const KConnectionSettings* in_settings,
                                                   KSessionState* in_sessionState,
                                                   Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                                   std::shared_ptr<ICodec> in_codec)
        : m_log(in_log), m_context(std::move(in_query), in_settings), m_settings(in_settings),
          m_sessionState(in_sessionState), m_clientManager(std::move(in_clientManager)), m_codec(std::move(in_codec)),
          m_results(in_log, &m_context, nullptr)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        // Statement texts may hold literals that are secrets: DEBUG, never INFO.
        DEBUG_LOG(m_log, NS, CLASS, CLASS, "Incoming Query: %s", m_context.query.c_str());
        if (!m_codec)
        {
            KOpenSslCodec::Factory factory(0);
            m_codec = factory.CreateCodec();
        }
        // Stays set until ResetExecute, so requests made before the first execution are dry runs.
        m_context.preparePhase = true;
        // Only leading white space goes. With two blanks before SELECT 1, start is 2 and two
        // characters are erased; a text of nothing but white space gives npos and is emptied.
        const std::size_t start = m_context.query.find_first_not_of(" \v\n\t\r\f");
        m_context.query.erase(0, (std::string::npos == start) ? m_context.query.size() : start);
        DEBUG_LOG(m_log, NS, CLASS, CLASS, "Trimmed query: %s", m_context.query.c_str());
    }

    KAbstractQueryExecutor::~KAbstractQueryExecutor()
    {
        // The results borrow the context's columns and share the client: they go first.
        m_results.ResetResults();
    }

    bool KAbstractQueryExecutor::HasDDLStatements(const std::string& in_query)
    {
        return MatchesPattern(KStatementCategory::DDL, &WriteDDLPattern, in_query);
    }

    bool KAbstractQueryExecutor::HasDMLStatements(const std::string& in_query)
    {
        return MatchesPattern(KStatementCategory::DML, &WriteDMLPattern, in_query);
    }

    bool KAbstractQueryExecutor::HasScriptStatements(const std::string& in_query)
    {
        return MatchesPattern(KStatementCategory::Script, &WriteScriptPattern, in_query);
    }

    // Looks only for the character, so a question mark inside a literal, as in SELECT '?', counts
    // too: true means that the text may have parameters, not that it has.
    bool KAbstractQueryExecutor::IsParameterizedQueryCandidate(const std::string& in_query)
    {
        return std::string::npos != in_query.find('?');
    }

    // A call sets at most one of the three flags, the first match winning: script, then DML, then
    // DDL. It clears none, and ClearJob keeps them, so the classification lasts through later
    // executions. On a fresh record a plain query leaves them all false and its result is read as
    // rows.
    void KAbstractQueryExecutor::Classify()
    {
        KStatementInfo& record = *m_context.current;
        if (HasScriptStatements(m_context.query))
        {
            record.isScript = true;
        }
        else if (HasDMLStatements(m_context.query))
        {
            record.isDML = true;
        }
        else if (HasDDLStatements(m_context.query))
        {
            record.isDDL = true;
        }
        record.isRowCount = record.isDDL || record.isDML || record.isScript;
    }

    // The lock covers both the check and the creation, so an execution and a cancel that arrive
    // together get the same client. The caller uses its own shared_ptr after the lock is released,
    // so a long request does not keep a cancel waiting here.
    std::shared_ptr<V2::KAbstractQueryClient> KAbstractQueryExecutor::GetQueryClient()
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        InitializeQueryClient();
        return m_client;
    }

    // The caller holds m_clientLock. The insert client serves texts marked as parameterized,
    // scripts, and plain queries whose large results go to a destination table; the rest, such as
    // a DELETE without parameters, goes to the query client.
    void KAbstractQueryExecutor::InitializeQueryClient()
    {
        if (m_client)
        {
            return;
        }
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeQueryClient", "unused");
        bool useInsert = m_context.parameterized;
        if (!useInsert)
        {
            // The client is made once, for the statement as prepared: the main record, which is the
            // current one until the first execution has run. Not through m_context.current, which the
            // executing thread resets while a cancel on another thread may be making the client.
            const KStatementInfo& record = m_context.main;
            if (!record.isScript && !record.isDDL && !record.isDML)
            {
                useInsert = UsesLargeResults(*m_settings);
            }
            useInsert = useInsert || record.isScript;
        }
        if (useInsert)
        {
            m_client = std::make_shared<V2::KJobsInsertClient>(m_log, m_settings, m_sessionState, m_clientManager);
        }
        else
        {
            m_client = std::make_shared<V2::KJobsQueryClient>(m_log, m_settings, m_sessionState, m_clientManager);
        }
        m_client->FollowCancelFlag(&m_context.cancelled);
        m_results.SetQueryClient(m_client);
    }

    void KAbstractQueryExecutor::CancelExecute()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CancelExecute", "unused");
        GetQueryClient()->CancelQuery(m_context);
        DEBUG_LOG(m_log, NS, CLASS, "CancelExecute", "Is query cancelled: %s",
                  m_context.cancelled.load() ? "True" : "False");
    }

    void KAbstractQueryExecutor::ClearCancel()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ClearCancel", "unused");
        m_context.cancelled.store(false);
    }

    void KAbstractQueryExecutor::PopulateParameters(DSI::IParameterRegistrar&)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PopulateParameters", "unused");
    }

    std::uint16_t KAbstractQueryExecutor::GetNumParams()
    {
        DEBUG_LOG(m_log, NS, CLASS, "GetNumParams", "Number of params: %d.", static_cast<int>(m_context.numParams));
        return m_context.numParams;
    }

    void KAbstractQueryExecutor::ResetExecute(DSI::IParameterSetStatusSet* in_statusSet)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ResetExecute", "unused");
        if ((nullptr != in_statusSet) && !in_statusSet->HasNoParameterSets())
        {
            const std::uint64_t count = in_statusSet->GetParameterSetCount();
            // Sets are numbered from 1 and all start as successful; Execute overwrites the status
            // of one that fails.
            for (std::uint64_t set = 1; set <= count; ++set)
            {
                in_statusSet->SetStatus(set, DSI::PARAM_SET_SUCCESS);
            }
        }
        // The results go first because they borrow the columns and child records that the next two
        // calls empty; in the other order they would be left with dangling pointers.
        m_results.ResetResults();
        m_context.earlierJobs.clear();
        m_context.ClearJob();
        m_context.preparePhase = false;
        m_context.parameterValues.clear();
    }

    // Without parameters one job runs; otherwise the sets run in order, one job each. A set whose
    // values did not convert is skipped, while an error from running a job ends the whole call.
    // The unnamed third parameter is not read.
    void KAbstractQueryExecutor::Execute(Support::IWarningListener* in_listener, DSI::IParameterSetIter* in_inputParameters,
                                         DSI::IParameterSetIter*, DSI::IParameterSetStatusSet* in_statusSet)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Execute", "unused");
        ResetExecute(in_statusSet);
        if ((nullptr == in_inputParameters) || in_inputParameters->HasNoParameters())
        {
            GetQueryClient()->ExecuteQuery(m_context);
            m_context.ForgetRunningJob();
            ManageResultsAndAdd();
            return;
        }

        try
        {
            PushBoundParamData(in_inputParameters);
        }
        catch (const Support::ErrorException& e)
        {
            // A parameter beyond the markers the service reported is a count error of the
            // application's bindings (07002), not a descriptor index error.
            if ((Support::DIAG_INVALID_DSCPTR_INDEX != e.GetDiagState()) || e.GetParameterTexts().empty())
            {
                throw;
            }
            // The first text of the caught error and the reported parameter count fill the
            // message; the check for an empty list above makes front() valid here.
            DROVO_THROW(Support::MakeError(KMessage::ParameterCountMismatch,
                                           {e.GetParameterTexts().front(),
                                            Support::drovo_wstring(std::to_string(m_context.numParams))}));
        }
        const auto& sets = GetParameterSets();
        for (std::uint64_t set = 1; set <= GetParameterSetCount(); ++set)
        {
            // A set whose values did not convert runs no job; its error is its own and the other
            // sets still run.
            if (const Support::ErrorException* failure = GetParameterSetFailure(set))
            {
                if (nullptr != in_listener)
                {
                    Support::PostErrorToListener(*in_listener, *failure);
                }
                if (nullptr != in_statusSet)
                {
                    in_statusSet->SetStatus(set, DSI::PARAM_SET_ERROR);
                }
                continue;
            }
            // Sets count from 1 and the list from 0, so set 2 is sets[1]. A missing or null entry
            // counts as no values, and GetBoundParameters then leaves parameterValues empty.
            const std::uint16_t count =
                ((set <= sets.size()) && sets[set - 1]) ? static_cast<std::uint16_t>(sets[set - 1]->size()) : 0;
            if (set > 1)
            {
                // Each set is a job of its own, and each set's results read their own job.
                m_context.KeepJobForResults();
                // Only after KeepJobForResults, which moves the columns and children out before
                // the main record is emptied. The classification survives, so each set gives the
                // same kind of result.
                m_context.ClearJob();
            }
            try
            {
                // Inside the try because turning a value into service text can throw as well, and
                // the set then has to be marked as failed too.
                GetBoundParameters(set, count);
                GetQueryClient()->ExecuteQuery(m_context);
                m_context.ForgetRunningJob();
            }
            catch (const Support::ErrorException&)
            {
                if (nullptr != in_statusSet)
                {
                    in_statusSet->SetStatus(set, DSI::PARAM_SET_ERROR);
                }
                // Ends the loop: later sets run no job, while results added for earlier sets stay
                // in m_results.
                throw;
            }
            ManageResultsAndAdd();
        }
    }

    // Fills parameterValues in marker order, parameter 1 at index 0, after dropping the previous
    // set's values. With two reported types, parameter 2 takes parameterTypes[1] and parameter 3
    // falls back to its bound type.
    void KAbstractQueryExecutor::GetBoundParameters(std::uint64_t in_setNumber, std::uint16_t in_count)
    {
        m_context.parameterValues.clear();
        for (std::uint16_t parameter = 1; parameter <= in_count; ++parameter)
        {
            const DriverSupport::PushedParamData& record = GetParameterValue(in_setNumber, parameter);
            // A parameter the dry run did not report (or legacy SQL, which reports none) is sent as
            // the type it was bound as.
            const KCVDatatype type = (parameter <= m_context.parameterTypes.size())
                                         ? m_context.parameterTypes[parameter - 1]
                                         : KCVDatatype(record.m_sqlType, true);
            TRACE_LOG(m_log, NS, CLASS, "GetBoundParameters", "Parameter %u: SQL type %d, %zu bytes%s",
                      static_cast<unsigned>(parameter), static_cast<int>(record.m_sqlType), record.m_buffer.size(),
                      record.m_isNull ? ", NULL" : "");
            m_context.parameterValues.push_back(GetCorvalynParamFromPushedParam(type, record));
        }
    }

    // The text form follows the SQL type the value was bound as, and in_type is only passed on
    // beside it: 42 bound as SQL_INTEGER becomes the text 42 whichever type the service reported.
    // A bound type without a case ends in UnknownType.
    KParameterValue
    KAbstractQueryExecutor::GetCorvalynParamFromPushedParam(const KCVDatatype& in_type,
                                                            const DriverSupport::PushedParamData& in_record) const
    {
        // Returns before the switch, so a NULL needs no bytes in its buffer and its type is not
        // checked.
        if (in_record.m_isNull)
        {
            return KParameterValue(in_type, std::nullopt);
        }
        const std::vector<unsigned char>& bytes = in_record.m_buffer;
        // Takes the bytes as they are, embedded zero bytes included, with no change of encoding.
        const auto asText = [&bytes] { return std::string(bytes.begin(), bytes.end()); };
        std::string value;
        switch (in_record.m_sqlType)
        {
            case SQL_CHAR:
            case SQL_VARCHAR:
            case SQL_LONGVARCHAR:
                value = asText();
                break;
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                value = ReadValue<Support::ZIVExactNumericType>(in_record).ToString();
                break;
            case SQL_INTEGER:
                value = std::to_string(ReadValue<std::int32_t>(in_record));
                break;
            case SQL_SMALLINT:
                value = std::to_string(ReadValue<std::int16_t>(in_record));
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
                value = FloatingText(ReadValue<double>(in_record));
                break;
            case SQL_REAL:
                value = FloatingText(ReadValue<float>(in_record));
                break;
            // ODBC 2 and ODBC 3 have different codes for the same type, 9 and 91 for a date, so
            // both are accepted, as they are for times and timestamps.
            case SQL_DATE:
            case SQL_TYPE_DATE:
                value = ReadValue<Support::ZIVDate>(in_record).ToString();
                break;
            case SQL_TIME:
            case SQL_TYPE_TIME:
                value = ReadValue<Support::ZIVTime>(in_record).ToString(6, true);
                break;
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
                value = ReadValue<Support::ZIVTimestamp>(in_record).ToString(6, true);
                break;
            case SQL_WCHAR:
            case SQL_WVARCHAR:
            case SQL_WLONGVARCHAR:
            {
                // Assign takes a signed 32-bit length; 2147483648 bytes would become a negative
                // number in the cast below.
                if (bytes.size() > std::numeric_limits<std::int32_t>::max())
                {
                    DROVO_THROW(Support::MakeError(KMessage::UnknownType,
                                                   {Support::GetSqlTypeNameConstant(in_record.m_sqlType)}));
                }
                Support::drovo_wstring wide;
                wide.Assign(bytes.data(), static_cast<std::int32_t>(bytes.size()), Support::ENC_UTF16_LE);
                value = wide.GetAsUTF8();
                break;
            }
            case SQL_BIT:
                value = (0 != ReadValue<std::uint8_t>(in_record)) ? "true" : "false";
                break;
            case SQL_TINYINT:
                value = std::to_string(static_cast<int>(ReadValue<std::int8_t>(in_record)));
                break;
            case SQL_BIGINT:
                value = std::to_string(ReadValue<std::int64_t>(in_record));
                break;
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
                // Base64 lets bytes that are no valid text travel as text: 01 02 03 becomes AQID.
                value = m_codec->EncodeBase64(asText());
                break;
            default:
                DROVO_THROW(
                    Support::MakeError(KMessage::UnknownType, {Support::GetSqlTypeNameConstant(in_record.m_sqlType)}));
        }
        // Reached only once the value has converted; the error names the bound type, as there is
        // no valid service type to name.
        if (CV_INVALID == in_type.GetValue())
        {
            DROVO_THROW(
                Support::MakeError(KMessage::UnknownType, {Support::GetSqlTypeNameConstant(in_record.m_sqlType)}));
        }
        return KParameterValue(in_type, std::move(value));
    }

    // Reads current, so it must follow the job that filled that record. A row count is copied into
    // its result now, while a KResultSet gets the context's address, which is why the destructor
    // drops the results before the context goes.
    void KAbstractQueryExecutor::AddResultOfCurrent()
    {
        const KStatementInfo& record = *m_context.current;
        if (record.isRowCount)
        {
            // Any negative rowCount means unknown. A plain cast would turn -2 into
            // 18446744073709551614, which would pass for a real count; 0 stays 0.
            m_results.AddResult(new DSI::DSIFixedRowCountResult(
                (record.rowCount < 0) ? NO_ROW_COUNT : static_cast<std::uint64_t>(record.rowCount)));
        }
        else
        {
            m_results.AddResult(new KResultSet(m_log, m_clientManager, m_settings, &m_context));
        }
    }

    void KAbstractQueryExecutor::ManageResultsAndAdd()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ManageResultsAndAdd", "unused");
        AddResultOfCurrent();
    }
}
