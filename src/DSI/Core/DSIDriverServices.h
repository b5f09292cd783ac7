// What the message and logging units of this layer need of the installed
// data-store driver: its log, its shared message source and the folder of the
// driver module. The driver core installs an implementation at start-up and
// removes it at teardown; while none is installed, callers fall back to the
// developer trace and to the module folder found with dladdr.
#ifndef DROVO_DSI_DSIDRIVERSERVICES_H
#define DROVO_DSI_DSIDRIVERSERVICES_H

#include "Support/IMessageSource.h"
#include "Support/SharedRef.h"

#include <string>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::DSI
{

    class IDSIDriverServices
    {
    public:
        virtual ~IDSIDriverServices() = default;

        // The driver log; never null while the driver is installed. Not owned.
        virtual Support::ILogger* GetDriverLog() = 0;

        // A new reference to the driver's shared message source (may be null).
        virtual Support::SharedRef<Support::IMessageSource> GetMessageSource() = 0;

        // The folder of the driver module without a trailing "/"; empty when unknown.
        virtual std::string GetModuleDirectory() = 0;
    };

    class DSIDriverServices
    {
    public:
        DSIDriverServices() = delete;

        // The installed services, or null. Start-up and teardown install and
        // remove them while no other thread calls in.
        static IDSIDriverServices* GetInstalled();

        // Installs the services (not owned); null removes them.
        static void Install(IDSIDriverServices* in_services);

        // The installed driver's log, or null.
        static Support::ILogger* GetDriverLog();

        // One driver-wide setting as text; empty when unset.
        static std::string ReadSetting(const std::string& in_name);

        // The driver module's folder: the installed driver's, else the folder of
        // the library holding this code; without a trailing "/".
        static std::string GetModuleDirectory();
    };

} // namespace Drovo::DSI

#endif
