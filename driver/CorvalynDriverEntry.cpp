// The library entry of the Corvalyn driver: when the library is loaded it records its own module
// (the folder of its message files, settings and default CA file), installs the factory through
// which each driver start creates the KDriver, and installs the connection prompt.
#include "DSI/Core/DSIDriverFactory.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Setup/KSetupView.h"
#include "DriverSupport/Core/DSProductHelper.h"

#include <dlfcn.h>

namespace
{
    constinit Drovo::Kevra::KDriverFactory s_factory;

    __attribute__((constructor)) void OnLibraryLoad()
    {
        Dl_info info = {};
        if ((0 != ::dladdr(reinterpret_cast<const void*>(&OnLibraryLoad), &info)) && (nullptr != info.dli_fbase))
        {
            Drovo::DriverSupport::DSProductHelper::SetModuleHandle(info.dli_fbase);
        }
        Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
        // A connection prompts with the main setup dialog, drawn by the view plug-in when a
        // display is there.
        Drovo::Kevra::SetConnectionPrompt(&Drovo::Kevra::GetSetupConnectionPrompt());
    }
}
