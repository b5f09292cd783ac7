// A storage read module as an older build of the driver made it: the right file and entry point,
// but an interface version this driver does not speak. The driver must refuse it before it reads
// anything else of it (the rest of its table is empty on purpose).
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace
{
    using Drovo::Kevra::HighThroughputAPI::KStorageReadModule;
    using Drovo::Kevra::HighThroughputAPI::STORAGE_READ_MODULE_ABI;

    constexpr KStorageReadModule STALE_MODULE{STORAGE_READ_MODULE_ABI - 1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr,                     nullptr, nullptr, nullptr, nullptr};
}

extern "C" __attribute__((visibility("default"))) const KStorageReadModule* KevraStorageReadModule() noexcept
{
    return &STALE_MODULE;
}
