// The helper program's parts (kevra_storage_read_helper, KHelperBroker.cpp): the serving of one
// channel, on a thread of its own.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_HELPER_KSTORAGEREADHELPER_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_HELPER_KSTORAGEREADHELPER_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Helper
{
    // Serves one channel of in_module over in_fd, a socket the process it serves asked for, until
    // either end closes it; closes in_fd.
    void ServeChannel(const KStorageReadModule& in_module, int in_fd);
}

#endif
