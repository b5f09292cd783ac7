// The SQLGetInfo answers a connection gives: the data-store driver, environment and connection
// properties first (see InfoPropertyRoutes), then the connection's own table of values. Also
// the names of information types and connection attributes that log lines show.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONINFOVALUES_H
#define DROVO_ODBC_CONNECTION_CONNECTIONINFOVALUES_H

#include "ODBC/Driver/HandleLockKinds.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>

namespace Drovo::DSI
{
    class IConnection;
    class IDriver;
}

namespace Drovo::ODBC
{
    // The connection's own information values, filled at construction and only added to or
    // replaced afterwards; values are owned. Every access takes the table's lock.
    class ConnectionInfoValues
    {
    public:
        // The fixed answers; SQL_GETDATA_EXTENSIONS depends on the data-store driver's
        // property 12 (15 when it reads 1 as INT16, else 4). in_driver may be null (then 4).
        explicit ConnectionInfoValues(DSI::IDriver* in_driver);
        ~ConnectionInfoValues();

        ConnectionInfoValues(const ConnectionInfoValues&) = delete;
        ConnectionInfoValues& operator=(const ConnectionInfoValues&) = delete;

        // The value of an information type this table answers, or null. Borrowed: valid until
        // the entry is replaced (SetDataSourceName) or the table is destroyed.
        const Support::AttributeData* Get(std::uint16_t in_infoType);

        // Stores in_value; an earlier value of the type is destroyed.
        void Set(std::uint16_t in_infoType, Support::AutoPtr<Support::AttributeData> in_value);

        // SQL_DATA_SOURCE_NAME after a connect call: the data-store connection's name.
        void SetDataSourceName(const Support::drovo_wstring& in_name);

    private:
        std::map<std::uint16_t, Support::AutoPtr<Support::AttributeData>> m_infoProperties;
        Support::CriticalSection m_infoPropertiesLock{HandleLockKinds::CONNECTION_INFORMATION};
    };

    // The answer of the first level that knows the information type: the data-store driver,
    // its environment, the data-store connection (each through its route), then in_local.
    // Null when no level knows it. in_connection must not be null.
    const Support::AttributeData* GetInfoProperty(DSI::IConnection* in_connection, ConnectionInfoValues& in_local,
                                                  std::uint16_t in_infoType);

    // The ODBC constant name of an information type, or "Unknown InfoType".
    const char* GetInfoTypeName(std::uint32_t in_infoType);

    // The ODBC constant name of a connection attribute, or "Unknown Attribute".
    const char* GetAttributeName(std::int32_t in_attribute);
}

#endif
