// The connection as its attributes see it: ODBC 3 diagnostics whose texts spell out their keys,
// a data-store connection of the fake data store that holds no property but those a test stores,
// the information values and driver properties a test sets, and whether statements exist.
#ifndef DROVO_TESTS_ODBC_CONNECTION_FAKECONNECTIONHOST_H
#define DROVO_TESTS_ODBC_CONNECTION_FAKECONNECTIONHOST_H

#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <sqlext.h>

#include <map>
#include <memory>

namespace Drovo::ODBC::TestSupport
{
    class FakeConnectionHost : public IConnectionAttributesHost
    {
    public:
        explicit FakeConnectionHost(const DrovoTest::DataStoreScript& in_script = DrovoTest::DataStoreScript())
            : m_diag(&m_source, Support::drovo_wstring(u"srv"), Support::drovo_wstring(u"conn")),
              m_store(in_script, false)
        {
            m_diag.SetODBCVersion(SQL_OV_ODBC3);
        }

        DSI::IConnection& GetDSIConnection() override { return m_store.m_connection; }
        DiagManager& GetDiagManager() override { return m_diag; }
        Support::ILogger* GetLog() override { return nullptr; }
        const Support::AttributeData* GetInfoProperty(std::uint16_t in_infoType) override
        {
            const auto found = m_info.find(in_infoType);
            return (m_info.end() == found) ? nullptr : found->second.get();
        }
        const Support::AttributeData* GetDriverProperty(std::int32_t in_key) override
        {
            const auto found = m_driverProperties.find(in_key);
            return (m_driverProperties.end() == found) ? nullptr : found->second.get();
        }
        bool HasStatements() override { return m_hasStatements; }

        SpellingMessageSource m_source;
        DiagManager m_diag;
        DrovoTest::FakeStack m_store;
        std::map<std::uint16_t, std::unique_ptr<Support::AttributeData>> m_info;
        std::map<std::int32_t, std::unique_ptr<Support::AttributeData>> m_driverProperties;
        bool m_hasStatements = false;
    };
}

#endif
