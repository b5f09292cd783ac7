// The process's storage read module (KStorageReadModule.h): found beside the driver library,
// loaded at its first use, at most once at a time whatever the number of threads asking, and never
// unloaded (gRPC keeps threads of its own). Once loaded, gRPC's log lines go to the driver log.
//
// A module that is missing, cannot be loaded, exports no entry point or was built for another
// interface version is refused with "KStorageReadModuleError" (HY000) naming its path and the
// reason (the dynamic loader's text, or the two versions); nothing is kept of a refused load, so the
// next use tries again. The REST road never needs the module.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULELOADER_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULELOADER_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Support/ILogger.h"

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

    // Whether the storage read API can serve this process: true until the module is loaded, and
    // then as the module answers (false in a child of fork of a process that had used gRPC where
    // the module's helper cannot be run; every result there reads over REST pages).
    bool StorageReadServesThisProcess() noexcept;

    // Where the process's module is looked for: STORAGE_READ_MODULE_FILE beside the driver library.
    std::string GetStorageReadModulePath();

    // A module at in_path, loaded and checked as above but not made the process's module (the
    // library stays loaded); throws the error above.
    const KStorageReadModule& LoadStorageReadModuleFrom(const std::string& in_path);
}

#endif
