// Fixture of the descriptor tests: a connection whose data-store connection owns real type
// services (utilities, metadata factories, C data pool), a message source that spells out keys,
// and readers of the descriptor's first diagnostic.
#ifndef DROVO_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H
#define DROVO_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H

#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Environment/Environment.h"
#include "Support/CriticalSection.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "ODBC/Connection/FakeDSIConnection.h"
#include "ODBC/ODBCDiagTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Drovo::ODBC::TestSupport
{
    class DescriptorDSIEnvironment : public DSI::IEnvironment
    {
    public:
        Support::SharedRef<DSI::DSIMessageSource> GetMessageSource() override { return {}; }
        Support::IWarningListener* GetWarningListener() override { return nullptr; }
        void SetWarningListener(Support::IWarningListener*) override {}
        Support::AutoPtr<DSI::IConnection> CreateConnection(Support::ICredentials*) override { return {}; }
        Support::AutoPtr<DSI::IConnection> CreateConnection() override { return {}; }
        Support::ILogger* GetLog() override { return nullptr; }
        DSI::IDriver* GetParentDriver() override { return nullptr; }
        const AttributeData* GetProperty(std::int32_t in_key) override
        {
            return (3 == in_key) ? m_odbcVersion.get() : nullptr;
        }
        void SetProperty(std::int32_t, Support::AutoPtr<AttributeData>) override {}

        std::unique_ptr<AttributeData> m_odbcVersion{AttributeData::MakeNewAttributeDataFromInt32(SQL_OV_ODBC3)};
    };

    // A data-store connection with the stock type services of a plain data store.
    class DescriptorDSIConnection : public FakeDSIConnection
    {
    public:
        DescriptorDSIConnection()
            : m_sqlTypeMetadataFactory(&m_sqlUtilities), m_cTypeMetadataFactory(&m_cUtilities),
              m_conversionInfo(&m_cUtilities, &m_sqlUtilities, nullptr), m_pool(&m_cTypeMetadataFactory)
        {
        }
        Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() override { return &m_sqlUtilities; }
        Support::SqlTypeMetadataFactory* GetTypeMetadataFactory() override { return &m_sqlTypeMetadataFactory; }
        Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() override { return &m_cUtilities; }
        Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() override { return &m_cTypeMetadataFactory; }
        Support::TypeConversionInfo* GetTypeConversionInfo() override { return &m_conversionInfo; }
        Support::SqlCDataPool* GetSqlCDataPool() override { return &m_pool; }
        Support::SqlDataFactory* GetSqlDataFactory() override { return &m_dataFactory; }
        Support::SqlConverterFactory* GetSqlConverterFactory() override { return m_converterFactory; }

        Support::SqlDataTypeUtilities m_sqlUtilities;
        Support::SqlCDataTypeUtilities m_cUtilities;
        Support::SqlTypeMetadataFactory m_sqlTypeMetadataFactory;
        Support::SqlCTypeMetadataFactory m_cTypeMetadataFactory;
        Support::TypeConversionInfo m_conversionInfo;
        Support::SqlCDataPool m_pool;
        Support::SqlDataFactory m_dataFactory;
        Support::SqlConverterFactory m_stockConverterFactory;
        // The stock factory unless a test installs its own.
        Support::SqlConverterFactory* m_converterFactory = &m_stockConverterFactory;
    };

    class DescriptorTest : public PlatformTest
    {
    protected:
        void SetUp() override
        {
            PlatformTest::SetUp();
            auto* dsiEnvironment = new DescriptorDSIEnvironment();
            m_dsiEnvironment = dsiEnvironment;
            m_environment = std::make_unique<Environment>(Support::AutoPtr<DSI::IEnvironment>(dsiEnvironment));
            m_dsi = new DescriptorDSIConnection();
            m_dsi->m_environment = dsiEnvironment;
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
        DescriptorDSIEnvironment* m_dsiEnvironment = nullptr;
        std::unique_ptr<Environment> m_environment;
        DescriptorDSIConnection* m_dsi = nullptr;
        std::unique_ptr<Connection> m_connection;
    };

    inline SQLPOINTER AsPointer(std::intptr_t in_value)
    {
        return reinterpret_cast<SQLPOINTER>(in_value);
    }
}

#endif
