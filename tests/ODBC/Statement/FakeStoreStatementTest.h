// A statement on a connection of the scriptable fake data store, as the driver makes them: the
// environment marks its client as ODBC and the connection counts the statement. The test says
// what a prepare returns through m_script (it may set m_onPrepare after this SetUp); StatementState
// reads the SQLSTATE of a record.
#ifndef DROVO_TESTS_ODBC_STATEMENT_FAKESTORESTATEMENTTEST_H
#define DROVO_TESTS_ODBC_STATEMENT_FAKESTORESTATEMENTTEST_H

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Drovo::ODBC::TestSupport
{
    class FakeStoreStatementTest : public PlatformTest
    {
    protected:
        void SetUp() override
        {
            PlatformTest::SetUp();
            ASSERT_NE(nullptr, Driver::GetDriver());
            Support::AutoPtr<DSI::IEnvironment> dsiEnvironment =
                DSI::DSIDriverSingleton::GetInstance()->CreateEnvironment();
            DSI::IEnvironment* dsiEnvironmentPointer = dsiEnvironment.Get();
            // What the driver sets on every environment it creates: the client is ODBC.
            dsiEnvironment->SetProperty(DSI::DSI_ENV_CLIENT_INTERFACE,
                                        Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            m_environment = std::make_unique<Environment>(std::move(dsiEnvironment));
            m_connection = std::make_unique<Connection>(
                *m_environment,
                Support::AutoPtr<DSI::IConnection>(new DrovoTest::FakeConnection(dsiEnvironmentPointer, m_script)));
            m_statement = std::make_unique<Statement>(Driver::GetDriver()->GenerateStatementHandle(), m_connection.get());
            m_connection->GetStateManager().NotifyStatementAllocated();
        }

        void TearDown() override
        {
            m_statement.reset();
            m_connection.reset();
            m_environment.reset();
            if (Driver::HasDriver())
            {
                Driver::TakeDriver().reset();
            }
            PlatformTest::TearDown();
        }

        // The SQLSTATE of the statement's record in_record; "" when there is none.
        std::string StatementState(SQLSMALLINT in_record = 1)
        {
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR message[512] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(
                    m_statement->GetDiagManager().SQLGetDiagRecW(in_record, state, &native, message, 512, &length)))
            {
                return "";
            }
            std::string text;
            for (SQLWCHAR unit : state)
            {
                if (0 != unit)
                {
                    text.push_back(static_cast<char>(unit));
                }
            }
            return text;
        }

        DrovoTest::DataStoreScript m_script;
        std::unique_ptr<Environment> m_environment;
        std::unique_ptr<Connection> m_connection;
        std::unique_ptr<Statement> m_statement;
    };
}

#endif
