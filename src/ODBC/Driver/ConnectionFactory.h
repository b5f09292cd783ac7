// The process's connection maker, installed by the driver at start-up: it builds a Connection
// around a new data-store connection, makes the connection's diagnostics the data-store
// connection's warning listener and registers the connection in the driver's handle map.
#ifndef DROVO_ODBC_DRIVER_CONNECTIONFACTORY_H
#define DROVO_ODBC_DRIVER_CONNECTIONFACTORY_H

#include "ODBC/Environment/IEnvironmentConnection.h"

namespace Drovo::ODBC
{
    class ConnectionFactory : public IConnectionFactory
    {
    public:
        // The one factory of the process (never destroyed).
        static ConnectionFactory& GetInstance();

        std::unique_ptr<IEnvironmentConnection> CreateConnection(Environment& io_environment,
                                                                 Support::AutoPtr<DSI::IConnection> in_dsiConnection,
                                                                 void*& out_handle) override;

        IEnvironmentConnection* UnregisterConnection(void* in_handle) override;
    };
}

#endif
