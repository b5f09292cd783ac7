#include "Support/DMCharacteristics.h"

#include <dlfcn.h>
#include <link.h>

namespace Drovo::Support
{
    DMCharacteristics::DMCharacteristics() : m_name("unknown")
    {
        // unixODBC is the only driver manager on this platform; RTLD_NOLOAD only finds it when the
        // application already has it, so a program that calls the driver directly reads "unknown".
        void* manager = dlopen("libodbc.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (nullptr == manager)
        {
            return;
        }
        m_name = "unixODBC";
        link_map* map = nullptr;
        if ((0 == dlinfo(manager, RTLD_DI_LINKMAP, &map)) && (nullptr != map) && (nullptr != map->l_name))
        {
            m_path = map->l_name;
        }
        dlclose(manager);
    }
}
