// The statement fixture of the statement-road tests: a driver, environment, connection and
// statement of the shared fake data store, whose texts run as command words (see
// CommandQueryExecutor) logged in m_commands, and a listener that keeps whole diagnostics.
#ifndef DROVO_TESTS_DSI_STATEMENTTESTSUPPORT_H
#define DROVO_TESTS_DSI_STATEMENTTESTSUPPORT_H

#include "DSI/Core/InterceptingWarningListener.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "TestSupport/DataStore/CommandQueryExecutor.h"
#include "TestSupport/DataStore/FakeDataStore.h"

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

    using TestResultSet = DrovoTest::CommandResultSet;
    using TestStatement = DrovoTest::FakeStatement;
    using TestDataEngine = DrovoTest::FakeDataEngine;

    // A driver, environment and connection to hang statements on; they share m_script.
    class StatementFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            Support::DrovoSettingReader::Clear();
            m_settings.Set("LogPath", m_logFolder.Path());
            DrovoTest::RunCommands(m_script, m_commands);
            m_driver.reset(new TestSupport::TestDriver());
            m_driver->m_log = &m_log;
            m_driver->m_connectionScript = &m_script;
            m_environment = m_driver->CreateEnvironment();
            m_environment->SetProperty(DSI_ENV_CLIENT_INTERFACE,
                                       Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            m_connection = m_environment->CreateConnection();
            m_statement.reset(new TestStatement(m_connection.Get(), m_script));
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
        DrovoTest::CommandLog m_commands;
        DrovoTest::DataStoreScript m_script;
        std::unique_ptr<TestSupport::TestDriver> m_driver;
        Support::AutoPtr<IEnvironment> m_environment;
        Support::AutoPtr<IConnection> m_connection;
        std::unique_ptr<TestStatement> m_statement;
        RecordingListener m_listener;
    };
}

#endif
