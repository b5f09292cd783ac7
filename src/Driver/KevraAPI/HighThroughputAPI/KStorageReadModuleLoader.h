// The process's storage read module (KStorageReadModule.h): found beside the driver library,
// loaded at its first use, at most once at a time whatever the number of threads asking, and never
// unloaded (gRPC keeps threads of its own). Once loaded, gRPC's log lines go to the driver log.
//
// A module that is missing, cannot be loaded, exports no entry point or was built for another
// interface version is refused with "KStorageReadModuleError" (HY000) naming its path and the
// reason (the dynamic loader's text, or the two versions); nothing is kept of a refused load, so the
// next use tries again. The REST road never needs the module.
//
// The driver lends the module its gate (KStorageReadModule.h, KStorageReadHost), a process lock
// registered as the driver loads (Support/ProcessLocks.h, StorageReadGate): every fork holds it and
// runs the module's fork entries under it, so that a fork that meets the module's first load or
// gRPC's start finds them whole or not begun.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULELOADER_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULELOADER_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Support/ILogger.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Drovo::Kevra::HighThroughputAPI
{
    // The module of this process, loading it now if no call did yet; throws the error above.
    // in_log (may be null) gets the line that says which module was loaded.
    const KStorageReadModule& GetStorageReadModule(Support::ILogger* in_log);

    // Loads the module now, if it is not loaded yet, so that the first storage read does not wait
    // for it; safe from any thread, never throws. A failure is left for GetStorageReadModule to
    // report.
    void LoadStorageReadModule() noexcept;

    // Whether the storage read API can serve this process: yes until the module is loaded, and then
    // as the module answers. In a child of fork of a process that had used gRPC, the module's helper
    // serves it: that helper's start is waited for here, within in_timeoutMs (0: the helper's own
    // bound alone) and until *in_cancel (may be null) turns true; with in_withoutWaiting, a helper on
    // its way counts as serving and is not waited for.
    enum class StorageReadRoad
    {
        // The storage read API serves the result.
        Storage,
        // It cannot (why is said): the result reads over REST pages.
        RestPages,
        // The statement's time-out, or its cancel, came before the helper's start.
        TimedOut,
        Cancelled
    };
    struct StorageReadAnswer
    {
        StorageReadRoad m_road = StorageReadRoad::Storage;
        std::string m_why;
    };
    StorageReadAnswer StorageReadServesThisProcess(std::uint32_t in_timeoutMs, const std::atomic<bool>* in_cancel,
                                                   bool in_withoutWaiting = false) noexcept;

    // Where the process's module is looked for: STORAGE_READ_MODULE_FILE beside the driver library.
    std::string GetStorageReadModulePath();

    // A module at in_path, loaded and checked as above but not made the process's module (the
    // library stays loaded); throws the error above.
    const KStorageReadModule& LoadStorageReadModuleFrom(const std::string& in_path);
}

#endif
