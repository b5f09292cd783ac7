// The statement fixture of the statement-road tests: a statement of the shared fake data store
// whose texts run as command words (see CommandQueryExecutor) logged in m_commands, and a listener
// that keeps whole diagnostics.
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

    // A statement on the fixture's connection; the driver logs to m_log (in m_logFolder).
    class StatementFixture : public TestSupport::DataStoreFixture
    {
    protected:
        void SetUp() override
        {
            TestSupport::DataStoreFixture::SetUp();
            m_settings.Set("LogPath", m_logFolder.Path());
            m_driver->m_log = &m_log;
            DrovoTest::RunCommands(m_script, m_commands);
            m_environment->SetProperty(DSI_ENV_CLIENT_INTERFACE,
                                       Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            m_statement.reset(new TestStatement(m_connection.Get(), m_script));
            m_statement->SetWarningListener(&m_listener);
        }

        void TearDown() override
        {
            m_statement.reset();
            TestSupport::DataStoreFixture::TearDown();
        }

        TestSupport::TempFolder m_logFolder;
        TestSupport::CapturingLogger m_log;
        DrovoTest::CommandLog m_commands;
        std::unique_ptr<TestStatement> m_statement;
        RecordingListener m_listener;
    };
}

#endif
