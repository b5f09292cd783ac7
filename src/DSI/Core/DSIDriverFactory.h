// How a concrete data-store driver plugs into start-up: the driver's library installs an
// IDriverFactory before the first SharedSingletonManager::Initialize, and start-up asks it for
// the one driver of the process. The factory is not owned and must outlive every start-up.
#ifndef DROVO_DSI_DSIDRIVERFACTORY_H
#define DROVO_DSI_DSIDRIVERFACTORY_H

#include "DSI/Interfaces/IDriver.h"
#include "Support/AutoPtr.h"

namespace Drovo::DSI
{
    class IDriverFactory
    {
    public:
        virtual ~IDriverFactory() = default;

        // A new driver (empty only when allocation yields nothing), and the handle of the module
        // that holds it.
        virtual Support::AutoPtr<IDriver> CreateDriver(void*& out_instanceHandle) = 0;
    };

    class DSIDriverFactory
    {
    public:
        DSIDriverFactory() = delete;

        // Installs the factory; null removes it.
        static void SetFactory(IDriverFactory* in_factory);
        static IDriverFactory* GetFactory();

        // The installed factory's driver; empty when no factory is installed.
        static Support::AutoPtr<IDriver> CreateDriver(void*& out_instanceHandle);
    };
}

#endif
