/*
 * Executes statements whose text is a command word. RunCommands sets the script's prepare
 * callback, which builds one executor per prepared text; Execute logs the text and compares it
 * with the known words, which leads to an error, a warning, a status or entries in m_results. The
 * listener given to Execute is kept for the destructor, so it must still exist when a "LATE"
 * executor is destroyed.
 */
#include "TestSupport/DataStore/CommandQueryExecutor.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "Support/IWarningListener.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace DrovoTest
{
    using Drovo::Support::drovo_wstring;
    namespace DSI = Drovo::DSI;

    bool CommandResultSet::RetrieveData(std::uint16_t, Drovo::Support::SqlData* io_data, std::uint64_t, std::int64_t)
    {
        // Writes no data: the NULL state and the "more data" answer come from public fields that a
        // test can change between calls.
        io_data->SetNull(m_nextIsNull);
        return m_moreData;
    }

    // The mode is copied here, so changing io_log.m_mode later affects only executors made
    // afterwards.
    CommandQueryExecutor::CommandQueryExecutor(std::string in_command, CommandLog& io_log)
        : m_command(std::move(in_command)), m_log(io_log), m_mode(io_log.m_mode), m_results(new DSI::DSIResults())
    {
    }

    CommandQueryExecutor::~CommandQueryExecutor()
    {
        // m_listener is null until Execute has run, so a "LATE" that was only prepared posts
        // nothing.
        if (("LATE" == m_command) && (nullptr != m_listener))
        {
            m_listener->PostWarning(Drovo::Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"LateWarning"), -1, -1);
        }
    }

    void CommandQueryExecutor::Execute(Drovo::Support::IWarningListener* in_listener, DSI::IParameterSetIter*,
                                       DSI::IParameterSetIter*, DSI::IParameterSetStatusSet* in_status)
    {
        m_listener = in_listener;
        // Logged before any command acts, so a "FAIL" appears in the log too.
        m_log.m_executed.push_back(m_command);
        if ("FAIL" == m_command)
        {
            DROVO_THROW(DSI::DSIException(drovo_wstring(u"TestFailure")));
        }
        if ("WARN" == m_command)
        {
            in_listener->PostWarning(Drovo::Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"TestWarning"), -1, -1);
        }
        if ("STATUS4" == m_command)
        {
            // Parameter sets are numbered from 1.
            in_status->SetStatus(1, DSI::PARAM_SET_ERROR);
        }
        if ("NONE" == m_command)
        {
            return;
        }
        if ("SELECT" == m_command)
        {
            m_results->AddResult(new CommandResultSet());
            return;
        }
        if ("UNKNOWN" == m_command)
        {
            m_results->AddResult(new DSI::DSIFixedRowCountResult());
            return;
        }
        std::uint64_t count = 1;
        // rfind with position 0 can match only at the start, which makes it a prefix test. "COUNT
        // 12" leaves "12" after the six characters of "COUNT ", and so a row count of 12.
        if (0 == m_command.rfind("COUNT ", 0))
        {
            count = std::stoull(m_command.substr(6));
        }
        m_results->AddResult(new DSI::DSIFixedRowCountResult(count));
        if ("TWO" == m_command)
        {
            m_results->AddResult(new DSI::DSIFixedRowCountResult(2));
        }
    }

    void RunCommands(DataStoreScript& io_script, CommandLog& io_log)
    {
        io_script.m_onPrepare = [&io_log](DSI::IConnection&, const drovo_wstring& in_sql)
        {
            return Drovo::Support::AutoPtr<DSI::IQueryExecutor>(
                new CommandQueryExecutor(in_sql.GetAsAnsiString(Drovo::Support::ENC_UTF8), io_log));
        };
    }
}
