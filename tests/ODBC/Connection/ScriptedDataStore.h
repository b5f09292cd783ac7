// A data-store connection for the connection-state tests whose answers a script decides: which
// settings it still requires, whether it can prompt and what the dialog supplies, which password
// it accepts, whether connects or commits fail. It counts what reaches it and keeps every log
// line written to it.
#ifndef DROVO_TESTS_ODBC_CONNECTION_SCRIPTEDDATASTORE_H
#define DROVO_TESTS_ODBC_CONNECTION_SCRIPTEDDATASTORE_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Core/DSIStatement.h"
#include "Support/ConnectionSetting.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "TestSupport/LineLogger.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Drovo::ODBC::ConnectionTestSupport
{
    using Support::drovo_wstring;

    // Also keeps exception records and function entrances, which the state tests look for.
    class LineLogger : public DrovoTest::LineLogger
    {
    public:
        using DrovoTest::LineLogger::LogError;
        void LogError(const char*, const char*, const char* in_function, Support::ErrorException& in_error) override
        {
            m_lines.push_back(std::string(in_function) + ": " + in_error.what());
        }
        void LogFunctionEntrance(const char*, const char*, const char* in_function) override
        {
            m_lines.push_back(std::string(in_function) + ": entrance");
        }
    };

    struct Script
    {
        // Keys the data store asks for while they are missing.
        std::vector<std::string> m_required;
        // When not empty, a connect with another PWD fails with 28000.
        std::string m_password;
        bool m_failConnect = false;
        bool m_canPrompt = false;
        bool m_dialogConfirms = true;
        std::map<std::string, std::string> m_dialogValues;
        bool m_failCommit = false;
        // Runs inside Connect, while the connect function is in progress.
        std::function<void()> m_duringConnect;

        std::int32_t m_connects = 0;
        std::int32_t m_disconnects = 0;
        std::int32_t m_prompts = 0;
        std::int32_t m_begins = 0;
        std::int32_t m_commits = 0;
        std::int32_t m_rollbacks = 0;
        std::int32_t m_cancels = 0;
        std::int32_t m_clearCancels = 0;
        DSI::DSIConnSettingRequestMap m_lastConnectSettings;
    };

    class ScriptedDataEngine : public DSI::DSIDataEngine
    {
    public:
        explicit ScriptedDataEngine(DSI::IStatement* in_statement) : DSI::DSIDataEngine(in_statement) {}
    };

    class ScriptedStatement : public DSI::DSIStatement
    {
    public:
        explicit ScriptedStatement(DSI::IConnection* in_connection) : DSI::DSIStatement(in_connection, true) {}

        Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override
        {
            return Support::AutoPtr<DSI::IDataEngine>(new ScriptedDataEngine(this));
        }
    };

    class ScriptedConnection : public DSI::DSIConnection
    {
    public:
        ScriptedConnection(DSI::IEnvironment* in_environment, Script& io_script)
            : DSI::DSIConnection(in_environment), m_script(io_script)
        {
        }

        Support::ILogger* GetLog() override { return &m_log; }

        using DSI::DSIConnection::Connect;
        void Connect(const DSI::DSIConnSettingRequestMap& in_settings) override
        {
            ++m_script.m_connects;
            m_script.m_lastConnectSettings = in_settings;
            if (m_script.m_duringConnect)
            {
                m_script.m_duringConnect();
            }
            if (m_script.m_failConnect)
            {
                DROVO_THROW(DSI::DSIException(Support::DIAG_GENERAL_ERROR, drovo_wstring(u"FuncNotSupported")));
            }
            if (!m_script.m_password.empty())
            {
                const auto password = in_settings.find(drovo_wstring(u"PWD"));
                if ((in_settings.end() == password) ||
                    (password->second.GetWStringValue().GetAsUTF8() != m_script.m_password))
                {
                    DROVO_THROW(Support::ErrorException(Support::DIAG_INVALID_AUTH_SPEC, Support::ODBC_ERROR,
                                                        drovo_wstring(u"CredentialMissing"),
                                                        std::vector<drovo_wstring>{ drovo_wstring(u"{[PWD]}") }));
                }
            }
        }

        void Disconnect() override { ++m_script.m_disconnects; }

        Support::AutoPtr<DSI::IStatement> CreateStatement() override
        {
            return Support::AutoPtr<DSI::IStatement>(new ScriptedStatement(this));
        }

        using DSI::DSIConnection::UpdateConnectionSettings;
        void UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                      DSI::DSIConnSettingResponseMap& out_response) override
        {
            for (const std::string& key : m_script.m_required)
            {
                const drovo_wstring wideKey = drovo_wstring::CreateFromUTF8(key);
                if (in_settings.end() == in_settings.find(wideKey))
                {
                    Support::ConnectionSetting setting(Support::SETTING_REQUIRED);
                    setting.SetLabel(wideKey);
                    out_response.insert_or_assign(wideKey, setting);
                }
            }
        }

        bool CanPrompt(const DSI::ConnectionSettingsRequest&) override { return m_script.m_canPrompt; }

        using DSI::DSIConnection::PromptDialog;
        bool PromptDialog(DSI::DSIConnSettingResponseMap&, DSI::DSIConnSettingRequestMap& io_settings, void*,
                          bool) override
        {
            ++m_script.m_prompts;
            if (!m_script.m_dialogConfirms)
            {
                return false;
            }
            for (const auto& entry : m_script.m_dialogValues)
            {
                io_settings.insert_or_assign(drovo_wstring::CreateFromUTF8(entry.first),
                                             Support::Variant(drovo_wstring::CreateFromUTF8(entry.second)));
            }
            return true;
        }

        void BeginTransaction() override { ++m_script.m_begins; }
        void Commit() override
        {
            ++m_script.m_commits;
            if (m_script.m_failCommit)
            {
                DROVO_THROW(DSI::DSIException(Support::DIAG_GENERAL_ERROR, drovo_wstring(u"FuncNotSupported")));
            }
        }
        void Rollback() override { ++m_script.m_rollbacks; }
        void Cancel() override { ++m_script.m_cancels; }
        void ClearCancel() override { ++m_script.m_clearCancels; }

        LineLogger m_log;

    protected:
        void DoReset() override {}

    private:
        Script& m_script;
    };
}

#endif
