// The channels of a process where gRPC cannot serve (a child of fork of a process whose module had
// initialised gRPC, KGrpcFork.h): each is served by a helper process, kevra_storage_read_helper
// beside the module, which the channel starts with exec at its first use, so that it begins with
// none of the state this process inherited. The helper loads this same module and makes its
// channel; every call of the interface crosses one socket as a frame (KStorageReadWire.h). A row
// stream's blocks come without being asked for, as fast as this side reads them.
//
// Every wait on the helper is bounded as a call of the service is: by the call's deadline, by
// CancelRowStream (the driver's time-out of a block) and by Cancel, from any thread; a helper that
// is stopped or never answers holds nothing longer. A helper that ends, however it ends, fails the
// channel's calls with a status that names it (process id), never reads as a stream's end.
//
// The helper detaches at once (the channel waits only for its first process, which ends there), so
// nothing is left for the application to reap; it ends when the socket closes, which this
// process's end does too. The token of each call crosses the socket, never the command line or the
// environment.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERCHANNEL_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERCHANNEL_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // A channel served by a helper process; null when it cannot be made.
    IKStorageReadChannel* OpenHelperChannel(const KStorageReadChannelSettings& in_settings) noexcept;

    // A channel of its own helper with in_beside's settings, when in_beside is a helper's channel;
    // null otherwise.
    IKStorageReadChannel* OpenHelperChannelBeside(const IKStorageReadChannel& in_beside) noexcept;

    // Whether the helper is there to be started: an executable file beside the module.
    bool HelperIsThere() noexcept;
}

#endif
