// Fixture of the descriptor tests: a connection on the fake data store, whose data-store
// connection has the stock type services (utilities, metadata factories, C data pool), a message
// source that spells out keys, and readers of the descriptor's first diagnostic.
#ifndef DROVO_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H
#define DROVO_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H

#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Environment/Environment.h"
#include "Support/CriticalSection.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Drovo::ODBC::TestSupport
{
    class DescriptorTest : public PlatformTest
    {
    protected:
        void SetUp() override
        {
            PlatformTest::SetUp();
            m_dsiEnvironment = new DrovoTest::FakeEnvironment(&m_driver, &m_script);
            m_environment = std::make_unique<Environment>(Support::AutoPtr<DSI::IEnvironment>(m_dsiEnvironment));
            m_dsi = new DrovoTest::FakeConnection(m_dsiEnvironment, m_script);
            m_connection = std::make_unique<Connection>(*m_environment, Support::AutoPtr<DSI::IConnection>(m_dsi));
        }

        void TearDown() override
        {
            m_connection.reset();
            m_environment.reset();
            PlatformTest::TearDown();
        }

        // SQLSTATE of the descriptor's first record, "" when there is none.
        static std::string State(Descriptor& in_descriptor)
        {
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR text[256] = {};
            SQLSMALLINT length = 0;
            if (SQL_SUCCESS != in_descriptor.GetDiagManager().SQLGetDiagRecW(1, state, &native, text, 256, &length))
            {
                return {};
            }
            return Support::drovo_wstring(Wide(state)).GetAsUTF8();
        }

        // The message key of the first record, as the spelling message source wrote it.
        static std::string Key(Descriptor& in_descriptor)
        {
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR text[512] = {};
            SQLSMALLINT length = 0;
            if (SQL_SUCCESS != in_descriptor.GetDiagManager().SQLGetDiagRecW(1, state, &native, text, 512, &length))
            {
                return {};
            }
            const std::string message = Support::drovo_wstring(Wide(text)).GetAsUTF8();
            const auto first = message.find('|');
            const auto second = message.find('|', first + 1);
            return message.substr(first + 1, (std::string::npos == second) ? std::string::npos : second - first - 1);
        }

        SpellingMessageSource m_messages;
        Support::CriticalSection m_statementLock;
        // A test may install a converter factory of its own through m_script.m_converterFactory.
        DrovoTest::DataStoreScript m_script;
        DrovoTest::FakeDriver m_driver;
        DrovoTest::FakeEnvironment* m_dsiEnvironment = nullptr;
        std::unique_ptr<Environment> m_environment;
        DrovoTest::FakeConnection* m_dsi = nullptr;
        std::unique_ptr<Connection> m_connection;
    };

    inline SQLPOINTER AsPointer(std::intptr_t in_value)
    {
        return reinterpret_cast<SQLPOINTER>(in_value);
    }
}

#endif
