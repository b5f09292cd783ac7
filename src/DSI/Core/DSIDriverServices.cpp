/*
 * Holds one process-wide pointer to the installed driver services and forwards requests to it,
 * falling back when there is none. Install publishes the pointer with release and GetInstalled
 * reads it with acquire, so a thread that sees the pointer also sees the finished object behind
 * it.
 */
#include "DSI/Core/DSIDriverServices.h"

#include "Support/DrovoSettingReader.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"

#include <atomic>

namespace Drovo::DSI
{

    namespace
    {

        std::atomic<IDSIDriverServices*>& InstalledServices()
        {
            static std::atomic<IDSIDriverServices*> s_services{nullptr};
            return s_services;
        }

    } // namespace

    IDSIDriverServices* DSIDriverServices::GetInstalled()
    {
        return InstalledServices().load(std::memory_order_acquire);
    }

    void DSIDriverServices::Install(IDSIDriverServices* in_services)
    {
        InstalledServices().store(in_services, std::memory_order_release);
    }

    Support::ILogger* DSIDriverServices::GetDriverLog()
    {
        IDSIDriverServices* services = GetInstalled();
        return (nullptr == services) ? nullptr : services->GetDriverLog();
    }

    std::string DSIDriverServices::ReadSetting(const std::string& in_name)
    {
        return Support::DrovoSettingReader::ReadSetting(in_name);
    }

    std::string DSIDriverServices::GetModuleDirectory()
    {
        IDSIDriverServices* services = GetInstalled();
        if (nullptr != services)
        {
            std::string directory = services->GetModuleDirectory();
            // An empty answer means the driver does not know its folder; it is handled like a
            // missing driver and the fallback below decides.
            if (!directory.empty())
            {
                return directory;
            }
        }
        return Support::GetModuleDirectory();
    }

} // namespace Drovo::DSI
