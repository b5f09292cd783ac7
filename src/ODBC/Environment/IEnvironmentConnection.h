// What an environment needs of the connections it owns, and how it makes them. The ODBC
// connection object implements IEnvironmentConnection; the process installs one
// IConnectionFactory that builds a connection around a new data-store connection, makes the
// connection's diagnostics the data-store connection's warning listener and registers it in the
// driver's connection handle map.
#ifndef DROVO_ODBC_ENVIRONMENT_IENVIRONMENTCONNECTION_H
#define DROVO_ODBC_ENVIRONMENT_IENVIRONMENTCONNECTION_H

#include "Support/AutoPtr.h"

#include <sql.h>

#include <memory>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::ODBC
{
    class Environment;

    class IEnvironmentConnection
    {
    public:
        virtual ~IEnvironmentConnection() = default;

        // A transaction is in progress on the connection.
        virtual bool IsInTransaction() = 0;

        // Ends the connection's transaction; diagnostics stay on the connection's own handle.
        virtual SQLRETURN SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType) = 0;

        // The connection supports transactions at all (SQL_TXN_CAPABLE is not SQL_TC_NONE).
        virtual bool SupportsTransactions() = 0;

        // SQLGetInfo(SQL_MULTIPLE_ACTIVE_TXN) is "Y".
        virtual bool SupportsMultipleActiveTransactions() = 0;

        // Made by the parent of this child of fork: its objects (sockets, TLS sessions, gRPC calls,
        // locks that the parent's threads held) are the parent's, and freeing it here only forgets
        // it (Connection.h).
        virtual bool IsInherited() const { return false; }
    };

    class IConnectionFactory
    {
    public:
        virtual ~IConnectionFactory() = default;

        // A new registered connection of the environment, with its handle written out.
        virtual std::unique_ptr<IEnvironmentConnection>
        CreateConnection(Environment& io_environment, Support::AutoPtr<DSI::IConnection> in_dsiConnection,
                         void*& out_handle) = 0;

        // Removes the handle from the driver's map; the connection of the handle, or null when the
        // handle is unknown.
        virtual IEnvironmentConnection* UnregisterConnection(void* in_handle) = 0;
    };
}

#endif
