/*
 * Connects connection objects to the driver's handle map: creation gives the caller the owning
 * pointer while the map keeps a raw one under the new handle, and unregistering withdraws the
 * handle and returns that raw pointer without deleting anything.
 */
#include "ODBC/Driver/ConnectionFactory.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"

namespace Drovo::ODBC
{
    ConnectionFactory& ConnectionFactory::GetInstance()
    {
        static ConnectionFactory* s_factory = new ConnectionFactory();
        return *s_factory;
    }

    std::unique_ptr<IEnvironmentConnection>
    ConnectionFactory::CreateConnection(Environment& io_environment,
                                        Support::AutoPtr<DSI::IConnection> in_dsiConnection, void*& out_handle)
    {
        // Taken before the move below, which empties in_dsiConnection; the listener can only be
        // set once the Connection and its diagnostics exist.
        DSI::IConnection* dsiConnection = in_dsiConnection.Get();
        auto connection = std::make_unique<Connection>(io_environment, std::move(in_dsiConnection));
        dsiConnection->SetWarningListener(&connection->GetDiagManager());
        // Registration comes last, so a handle never leads to a connection without its warning
        // listener; if it throws, the unique_ptr destroys the connection.
        out_handle = Driver::GetDriverUnlocked()->RegisterConnection(connection.get());
        return connection;
    }

    IEnvironmentConnection* ConnectionFactory::UnregisterConnection(void* in_handle)
    {
        return Driver::GetDriverUnlocked()->UnregisterConnection(in_handle);
    }
}
