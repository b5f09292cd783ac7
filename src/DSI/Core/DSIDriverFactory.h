// How a concrete data-store driver plugs into start-up: the driver's library installs an
// IDriverFactory before the first SharedSingletonManager::Initialize, and start-up asks it for
// the one driver of the process. The factory is not owned and must outlive every start-up.
#ifndef DROVO_DSI_DSIDRIVERFACTORY_H
#define DROVO_DSI_DSIDRIVERFACTORY_H

namespace Drovo::DSI
{
    class IDriver;

    class IDriverFactory
    {
    public:
        virtual ~IDriverFactory() = default;

        // A new driver owned by the caller (null only when allocation yields nothing), and the
        // handle of the module that holds it.
        virtual IDriver* CreateDriver(void*& out_instanceHandle) = 0;
    };

    class DSIDriverFactory
    {
    public:
        DSIDriverFactory() = delete;

        // Installs the factory; null removes it.
        static void SetFactory(IDriverFactory* in_factory);
        static IDriverFactory* GetFactory();

        // The installed factory's driver; null when no factory is installed.
        static IDriver* CreateDriver(void*& out_instanceHandle);
    };
}

#endif
