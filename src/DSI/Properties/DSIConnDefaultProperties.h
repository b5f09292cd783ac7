// The default value of every connection property: what a new connection holds and what Reset
// restores. Most defaults are constants; a few come from the driver (its name, version and
// conversion switches) and from the process encodings.
#ifndef DROVO_DSI_DSICONNDEFAULTPROPERTIES_H
#define DROVO_DSI_DSICONNDEFAULTPROPERTIES_H

namespace Drovo::DSI
{
    class IConnection;
    class IDriver;

    class DSIConnDefaultProperties
    {
    public:
        DSIConnDefaultProperties() = delete;

        // Sets every key 1..DSI_CONN_MAX on in_connection through SetProperty, copying the
        // driver-derived values from in_driver.
        static void SetDefaultProperties(IConnection* in_connection, IDriver* in_driver);
    };
}

#endif
