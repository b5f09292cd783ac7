// A small data-store driver, environment and connection for the tests of information values and
// connection settings: settings answers and prompts are scripted, and every call is recorded.
#ifndef DROVO_TESTS_ODBC_CONNECTIONSETTINGS_ODBCINFOTESTSUPPORT_H
#define DROVO_TESTS_ODBC_CONNECTIONSETTINGS_ODBCINFOTESTSUPPORT_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/DSIEnvironment.h"
#include "DSI/Exceptions/DSIException.h"

#include "Support/ILogger.h"
#include "TestSupport/LineLogger.h"

#include <functional>
#include <string>
#include <set>
#include <vector>

namespace Drovo::ODBC::InfoTestSupport
{
    using LineLogger = DrovoTest::LineLogger;

    class FakeConnection : public DSI::DSIConnection
    {
    public:
        explicit FakeConnection(DSI::IEnvironment* in_environment) : DSI::DSIConnection(in_environment, true) {}

        Support::AutoPtr<DSI::IStatement> CreateStatement() override
        {
            DROVO_THROW(DSI::DSIException(Support::DIAG_GENERAL_ERROR, Support::drovo_wstring(u"FuncNotSupported")));
        }
        void Disconnect() override {}
        bool IsCurrentCatalogValid(const Support::drovo_wstring&) override { return true; }
        void DoReset() override {}

        Support::drovo_wstring GetDataSourceName() override { return m_dataSourceName; }
        Support::ILogger* GetLog() override { return &m_log; }

        bool IsSensitiveAttribute(const Support::drovo_wstring& in_key) override
        {
            return in_key.IsEqualIgnoreCase(Support::drovo_wstring(u"PWD"));
        }

        void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& in_request,
                                      DSI::DSIConnSettingResponseMap& out_response) override
        {
            ++m_updateCount;
            if (m_onUpdate)
            {
                m_onUpdate(in_request.GetConnectionSettings(), out_response);
            }
        }

        bool PromptDialog(DSI::DSIConnSettingResponseMap& in_response, DSI::ConnectionSettingsRequest& io_request,
                          void*, bool in_isRequiredOnly) override
        {
            ++m_promptCount;
            m_lastRequiredOnly = in_isRequiredOnly;
            return m_onPrompt ? m_onPrompt(in_response, io_request) : false;
        }

        LineLogger m_log;
        Support::drovo_wstring m_dataSourceName;
        std::int32_t m_updateCount = 0;
        std::int32_t m_promptCount = 0;
        bool m_lastRequiredOnly = false;
        std::function<void(const DSI::DSIConnSettingRequestMap&, DSI::DSIConnSettingResponseMap&)> m_onUpdate;
        std::function<bool(DSI::DSIConnSettingResponseMap&, DSI::ConnectionSettingsRequest&)> m_onPrompt;
    };

    class FakeEnvironment : public DSI::DSIEnvironment
    {
    public:
        explicit FakeEnvironment(DSI::IDriver* in_driver) : DSI::DSIEnvironment(in_driver) {}

        Support::AutoPtr<DSI::IConnection> CreateConnection() override
        {
            return Support::AutoPtr<DSI::IConnection>(new FakeConnection(this));
        }
    };

    class FakeDriver : public DSI::DSIDriver
    {
    public:
        Support::AutoPtr<DSI::IEnvironment> CreateEnvironment() override
        {
            return Support::AutoPtr<DSI::IEnvironment>(new FakeEnvironment(this));
        }
    };

    // One driver, environment and connection.
    struct FakeStack
    {
        FakeStack() : m_environment(&m_driver), m_connection(&m_environment) {}

        FakeDriver m_driver;
        FakeEnvironment m_environment;
        FakeConnection m_connection;
    };
}

#endif
