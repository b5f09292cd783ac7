// The fake data store scripted for the connection-state tests: which settings it still requires,
// whether it can prompt and what the dialog supplies, which password it accepts, whether connects
// or commits fail. It counts what reaches it and keeps every log line written to it.
#ifndef DROVO_TESTS_ODBC_CONNECTION_SCRIPTEDDATASTORE_H
#define DROVO_TESTS_ODBC_CONNECTION_SCRIPTEDDATASTORE_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/LineLogger.h"

#include <string>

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

    // The fake data store as the connection-state tests script it: it connects, answers settings
    // and dialogs from the script, keeps transactions and never prompts unless told to.
    struct Script : DrovoTest::DataStoreScript
    {
        Script()
        {
            m_acceptsConnect = true;
            m_answersSettings = true;
            m_canPrompt = false;
            m_hasDialog = true;
            m_keepsTransactions = true;
        }
    };

    // Keeps every log line written to the connection.
    class ScriptedConnection : public DrovoTest::FakeConnection
    {
    public:
        ScriptedConnection(DSI::IEnvironment* in_environment, DrovoTest::DataStoreScript& io_script)
            : DrovoTest::FakeConnection(in_environment, io_script)
        {
        }

        Support::ILogger* GetLog() override { return &m_log; }

        LineLogger m_log;
    };
}

#endif
