// DSIDriverSingleton: the one data-store driver of the process (not owned: start-up deletes it),
// the three transfer limits read from it when it is installed, and its private spill folder.
// Installed and removed by SharedSingletonManager while no other thread calls in; read freely
// in between. Installing a driver also installs it as the driver services of the message and
// logging units.
#ifndef DROVO_DSI_DSIDRIVERSINGLETON_H
#define DROVO_DSI_DSIDRIVERSINGLETON_H

#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::DSI
{
    class IDriver;

    class DSIDriverSingleton
    {
    public:
        DSIDriverSingleton() = delete;

        // Installs the driver (null uninstalls it). A non-null driver gets its instance handle
        // and gives the limits (driver properties 9, 8 and 7; a negative one ends the process),
        // the spill-folder path (swap-file folder + new UUID + "/") and the encryption flag
        // (property 33 equal to 1).
        static void SetInstance(IDriver* in_driver, void* in_instanceHandle);

        // The installed driver, or null.
        static IDriver* GetInstance();

        static std::int32_t GetMaximumRetrieveDataChunkSize();
        static std::int32_t GetMaximumPushParamDataChunkSize();
        static std::int32_t GetMaximumRetrieveDataForLength();

        // The spill folder, created (mode 0700) on first use. When it was created now: with
        // encryption asked for, it is restricted to its owner, a failure logged at ERROR and a
        // null string returned; otherwise the driver is told the path so that it removes the
        // folder when destroyed. A folder that already existed is returned as it is.
        static Support::drovo_wstring GetQuillanFilePath();

        // The stored path, without creating anything.
        static const Support::drovo_wstring& GetSpillFolderPath();
        static bool IsSpillFolderEncrypted();
    };
}

#endif
