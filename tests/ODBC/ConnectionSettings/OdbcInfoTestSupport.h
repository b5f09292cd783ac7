// One driver, environment and connection of the fake data store for the tests of information
// values and connection settings: the data source name is empty, only "PWD" is sensitive,
// settings updates add nothing and dialogs are cancelled until a test scripts them, and every
// line the connection logs is kept.
#ifndef DROVO_TESTS_ODBC_CONNECTIONSETTINGS_ODBCINFOTESTSUPPORT_H
#define DROVO_TESTS_ODBC_CONNECTIONSETTINGS_ODBCINFOTESTSUPPORT_H

#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/LineLogger.h"

namespace Drovo::ODBC::InfoTestSupport
{
    using LineLogger = DrovoTest::LineLogger;

    // The log comes first: the script the stack copies writes to it.
    struct InfoLog
    {
        LineLogger m_log;
    };

    struct FakeStack : InfoLog, DrovoTest::FakeStack
    {
        FakeStack() : DrovoTest::FakeStack(MakeScript(m_log)) {}

        static DrovoTest::DataStoreScript MakeScript(LineLogger& io_log)
        {
            DrovoTest::DataStoreScript script;
            script.m_dataSourceName = Support::drovo_wstring();
            script.m_isSensitive = [](const Support::drovo_wstring& in_key)
            {
                return in_key.IsEqualIgnoreCase(Support::drovo_wstring(u"PWD"));
            };
            script.m_log = &io_log;
            script.m_onUpdateSettingsRequest = [](const DSI::DSIConnSettingRequestMap&,
                                                  DSI::DSIConnSettingResponseMap&) {
            };
            script.m_onPromptRequest = [](DSI::DSIConnSettingResponseMap&, DSI::ConnectionSettingsRequest&)
            {
                return false;
            };
            return script;
        }
    };
}

#endif
