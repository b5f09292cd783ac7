// ConnectionAttributes: validates, stores and reads back the values of SQLSetConnectAttr and
// SQLGetConnectAttr. Four attributes and the statement defaults set on the connection live in
// a local store; standard attributes the data store answers go to numbered data-store
// connection properties; driver-defined ones to the data store's custom properties. Every
// change is passed on to the registered listeners (the statements' attribute objects). One
// critical section guards the store, and is held across data-store calls and notifications.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONATTRIBUTES_H
#define DROVO_ODBC_CONNECTION_CONNECTIONATTRIBUTES_H

#include "ODBC/Driver/HandleLockKinds.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"

#include <sql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class DiagManager;

    // What the attributes need of their connection.
    class IConnectionAttributesHost
    {
    public:
        virtual ~IConnectionAttributesHost() = default;

        virtual DSI::IConnection& GetDSIConnection() = 0;
        virtual DiagManager& GetDiagManager() = 0;
        // May be null.
        virtual Support::ILogger* GetLog() = 0;
        // Borrowed SQLGetInfo value, or null.
        virtual const Support::AttributeData* GetInfoProperty(std::uint16_t in_infoType) = 0;
        // Borrowed data-store driver property, or null.
        virtual const Support::AttributeData* GetDriverProperty(std::int32_t in_key) = 0;
        virtual bool HasStatements() = 0;
    };

    // IAttributeListener (told of every attribute change, with the application's value as it was
    // passed in) is the one the environment attributes declare.
    class ConnectionAttributes : public IAttributeListener
    {
    public:
        // Writes the defaults of the local attributes.
        explicit ConnectionAttributes(IConnectionAttributesHost& in_connection);
        ~ConnectionAttributes() override;

        ConnectionAttributes(const ConnectionAttributes&) = delete;
        ConnectionAttributes& operator=(const ConnectionAttributes&) = delete;

        // Calls SetAttribute.
        void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override;

        // Validates, converts and stores or forwards one value; throws ErrorException on failure
        // and leaves the store and the data store as they were.
        void SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);

        // The current value (borrowed), or throws; NoDataException when a local value is missing.
        const Support::AttributeData* GetAttribute(std::int32_t in_attribute);
        const Support::AttributeData* GetAttributeData(std::int32_t in_attribute);

        // The body of SQLGetConnectAttr: the value written to the application's buffer.
        void GetAttributeValue(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                               SQLINTEGER* out_length);

        // The connection-level value of a standard attribute that statements take over, or null.
        const Support::AttributeData* GetODBCAttribute(std::int32_t in_attribute);
        // The value of a statement attribute that the application set on the connection, or null
        // when none was set (no error: a new statement asks for each one).
        const Support::AttributeData* GetStoredStatementAttribute(std::int32_t in_attribute);

        Support::AttributeType GetCustomAttributeType(std::int32_t in_attribute);
        bool IsCustomAttribute(std::int32_t in_attribute);
        bool IsAttributeSet(std::int32_t in_attribute);

        void RegisterListener(IAttributeListener* in_listener);
        void UnregisterListener(IAttributeListener* in_listener);

    private:
        void SetDefaultAttributes();
        void Store(std::int32_t in_attribute, std::unique_ptr<Support::AttributeData> in_value);
        const Support::AttributeData* Find(std::int32_t in_attribute);
        void NotifyListeners(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);

        IConnectionAttributesHost& m_connection;
        Support::CriticalSection m_lock{HandleLockKinds::CONNECTION_ATTRIBUTES};
        std::map<std::int32_t, std::unique_ptr<Support::AttributeData>> m_store;
        std::vector<IAttributeListener*> m_listeners;
    };
}

#endif
