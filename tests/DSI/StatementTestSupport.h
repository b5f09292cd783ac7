// A small statement, data engine, query executor and results for the statement-road tests.
// Each SQL text is a command word the executor acts on: "COUNT <n>", "UNKNOWN", "FAIL", "WARN",
// "SELECT", "PARAM", "STATUS4", "LATE", "NONE", "TWO".
#ifndef DROVO_TESTS_DSI_STATEMENTTESTSUPPORT_H
#define DROVO_TESTS_DSI_STATEMENTTESTSUPPORT_H

#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Core/DSIStatement.h"
#include "DSI/Core/InterceptingWarningListener.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "DSI/Results/DSIResults.h"
#include "DSI/Results/DSISimpleResultSet.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace Drovo::DSI::StatementTest
{
    using Support::drovo_wstring;

    inline std::string Narrow(const drovo_wstring& in_text)
    {
        return in_text.GetAsAnsiString(Support::ENC_UTF8);
    }

    // Keeps whole diagnostics as they are handed on to it.
    class RecordingListener : public TestSupport::CountingWarningListener, public IErrorExceptionListener
    {
    public:
        using TestSupport::CountingWarningListener::PostWarning;
        void PostWarning(const Support::ErrorException& in_warning) override
        {
            m_keys.push_back(Narrow(in_warning.GetMessageKeyOrText()));
        }
        std::vector<std::string> m_keys;
    };

    class TestResultSet : public DSISimpleResultSet
    {
    public:
        bool HasRowCount() override { return false; }
        IColumns* GetSelectColumns() override { return nullptr; }
        bool IsPositionable() override { return false; }
        void MarkCell(std::uint16_t, std::uint64_t) override {}
        void SetCursorType(std::int32_t) override {}
        void SetFetchRowsetSize(std::uint64_t) override {}
        bool Move(std::int32_t, std::int64_t) override { return false; }
        using IResult::RetrieveData;
        bool RetrieveData(std::uint16_t, Support::SqlData* io_data, std::uint64_t, std::int64_t) override
        {
            io_data->SetNull(m_nextIsNull);
            return m_moreData;
        }

        bool m_nextIsNull = false;
        bool m_moreData = false;
        std::int32_t m_closed = 0;

    protected:
        void DoCloseCursor() override { ++m_closed; }
        std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor*) override { return in_rowsetSize; }
        bool MoveToNextRow() override { return true; }
    };

    class TestStatement;

    class TestQueryExecutor : public IQueryExecutor
    {
    public:
        TestQueryExecutor(TestStatement& in_statement, std::string in_command);
        ~TestQueryExecutor() override;

        void CancelExecute() override {}
        void ClearCancel() override {}
        void PopulateParameters(IParameterRegistrar&) override {}
        void PushParamData(std::uint64_t, std::uint16_t, const void*, std::uint64_t) override {}
        void FinishPushedParamData() override { ++m_finishCalls; }
        void Execute(Support::IWarningListener* in_listener, IParameterSetIter*, IParameterSetIter*,
                     IParameterSetStatusSet* in_statusSet) override;
        IResults* GetResults() override { return m_results.Get(); }
        std::uint16_t GetNumParams() override { return ("PARAM" == m_command) ? 1 : 0; }
        ExecutionMode GetExecutionMode() override { return m_mode; }
        bool GetNextPushedParamRequested(std::uint64_t&, std::uint16_t&) override { return false; }

        ExecutionMode m_mode = EXECUTION_MODE_BOUND;
        std::int32_t m_finishCalls = 0;

    private:
        TestStatement& m_statement;
        std::string m_command;
        Support::AutoPtr<DSIResults> m_results;
        Support::IWarningListener* m_listener = nullptr;
    };

    class TestDataEngine : public DSIDataEngine
    {
    public:
        TestDataEngine(TestStatement& in_statement);
        Support::AutoPtr<IQueryExecutor> Prepare(const drovo_wstring& in_sql) override;

    private:
        TestStatement& m_statement;
    };

    class TestStatement : public DSIStatement
    {
    public:
        explicit TestStatement(IConnection* in_connection) : DSIStatement(in_connection, true) {}
        Support::AutoPtr<IDataEngine> CreateDataEngine() override
        {
            return Support::AutoPtr<IDataEngine>(new TestDataEngine(*this));
        }

        std::vector<std::string> m_executed;
        ExecutionMode m_mode = EXECUTION_MODE_BOUND;
    };

    inline TestDataEngine::TestDataEngine(TestStatement& in_statement)
        : DSIDataEngine(&in_statement), m_statement(in_statement)
    {
    }

    inline Support::AutoPtr<IQueryExecutor> TestDataEngine::Prepare(const drovo_wstring& in_sql)
    {
        auto* executor = new TestQueryExecutor(m_statement, Narrow(in_sql));
        executor->m_mode = m_statement.m_mode;
        return Support::AutoPtr<IQueryExecutor>(executor);
    }

    inline TestQueryExecutor::TestQueryExecutor(TestStatement& in_statement, std::string in_command)
        : m_statement(in_statement), m_command(std::move(in_command)), m_results(new DSIResults())
    {
    }

    inline TestQueryExecutor::~TestQueryExecutor()
    {
        // A diagnostic that arrives after the text's kind was decided.
        if (("LATE" == m_command) && (nullptr != m_listener))
        {
            m_listener->PostWarning(Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"LateWarning"), -1, -1);
        }
    }

    inline void TestQueryExecutor::Execute(Support::IWarningListener* in_listener, IParameterSetIter*,
                                           IParameterSetIter*, IParameterSetStatusSet* in_statusSet)
    {
        m_listener = in_listener;
        m_statement.m_executed.push_back(m_command);
        if ("FAIL" == m_command)
        {
            DROVO_THROW(DSIException(drovo_wstring(u"TestFailure")));
        }
        if ("WARN" == m_command)
        {
            in_listener->PostWarning(Support::DIAG_GENERAL_ERROR, 2, drovo_wstring(u"TestWarning"), -1, -1);
        }
        if ("STATUS4" == m_command)
        {
            in_statusSet->SetStatus(1, PARAM_SET_ERROR);
        }
        if ("NONE" == m_command)
        {
            return;
        }
        if ("SELECT" == m_command)
        {
            m_results->AddResult(new TestResultSet());
            return;
        }
        if ("UNKNOWN" == m_command)
        {
            m_results->AddResult(new DSIFixedRowCountResult());
            return;
        }
        std::uint64_t count = 1;
        if (0 == m_command.rfind("COUNT ", 0))
        {
            count = std::stoull(m_command.substr(6));
        }
        m_results->AddResult(new DSIFixedRowCountResult(count));
        if ("TWO" == m_command)
        {
            m_results->AddResult(new DSIFixedRowCountResult(2));
        }
    }

    // A driver, environment and connection to hang statements on.
    class StatementFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            Support::DrovoSettingReader::Clear();
            m_settings.Set("LogPath", m_logFolder.Path());
            m_driver.reset(new TestSupport::TestDriver());
            m_driver->m_log = &m_log;
            m_environment = m_driver->CreateEnvironment();
            m_environment->SetProperty(DSI_ENV_CLIENT_INTERFACE,
                                       Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            m_connection = m_environment->CreateConnection();
            m_statement.reset(new TestStatement(m_connection.Get()));
            m_statement->SetWarningListener(&m_listener);
        }

        void TearDown() override
        {
            m_statement.reset();
            m_connection.Reset();
            m_environment.Reset();
            m_driver.reset();
        }

        TestSupport::TempFolder m_registry;
        TestSupport::TempFolder m_logFolder;
        TestSupport::ScopedSettings m_settings;
        TestSupport::CapturingLogger m_log;
        std::unique_ptr<TestSupport::TestDriver> m_driver;
        Support::AutoPtr<IEnvironment> m_environment;
        Support::AutoPtr<IConnection> m_connection;
        std::unique_ptr<TestStatement> m_statement;
        RecordingListener m_listener;
    };
}

#endif
