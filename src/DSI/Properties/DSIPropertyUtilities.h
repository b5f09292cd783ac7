// DSIPropertyUtilities: reads and writes groups of related connection properties (catalog,
// schema, stored-procedure and transaction support, read-only access) through the connection's
// GetProperty / SetProperty. A null connection ends the process. Text comparisons are exact.
#ifndef DROVO_DSI_DSIPROPERTYUTILITIES_H
#define DROVO_DSI_DSIPROPERTYUTILITIES_H

#include <cstdint>

namespace Drovo::DSI
{
    class IConnection;

    // Transaction capability levels (DSI_CONN_TXN_CAPABLE).
    enum DSITransactionCapability : std::uint16_t
    {
        DSI_TC_NONE = 0,
        DSI_TC_DML = 1,
        DSI_TC_DDL_COMMIT = 2,
        DSI_TC_DDL_IGNORE = 3,
        DSI_TC_ALL = 4
    };

    class DSIPropertyUtilities
    {
    public:
        DSIPropertyUtilities() = delete;

        // Catalog name "Y"/"N", term "catalog"/empty, usage 31/0.
        static void SetCatalogSupport(IConnection* in_connection, bool in_isSupported);
        // Access mode 0 in both cases; data source read-only "Y"/"N".
        static void SetReadOnly(IConnection* in_connection, bool in_isReadOnly);
        // Schema term "schema"/empty, usage 31/0, maximum schema name length 256/0.
        static void SetSchemaSupport(IConnection* in_connection, bool in_isSupported);
        // Procedure term "procedure"/empty, procedures "Y"/"N".
        static void SetStoredProcedureSupport(IConnection* in_connection, bool in_isSupported);
        // in_txnLevel must be one of DSI_TC_NONE..DSI_TC_ALL (else the process ends).
        static void SetTransactionSupport(IConnection* in_connection, std::uint16_t in_txnLevel);

        static bool HasCatalogSupport(IConnection* in_connection);
        static bool HasSchemaSupport(IConnection* in_connection);
        static bool HasStoredProcedureSupport(IConnection* in_connection);
        static bool HasTransactionSupport(IConnection* in_connection);
        static bool IsReadOnly(IConnection* in_connection);
    };
}

#endif
