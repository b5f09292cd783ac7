// The channels of a process where gRPC cannot serve (a child of fork of a process whose module had
// initialised gRPC, KGrpcFork.h): each is served by this process's helper (KHelperProcess.h), on a
// socket of its own that the channel asks for at its first use. The helper loaded this same module
// and makes the channel; every call of the interface crosses the socket as a frame
// (KStorageReadWire.h). A row stream's blocks come without being asked for, as fast as this side
// reads them.
//
// Every wait on the helper is bounded as a call of the service is: by the call's deadline, by
// CancelRowStream (the driver's time-out of a block) and by Cancel, from any thread; a helper that
// is stopped or never answers holds nothing longer. A helper that ends, however it ends, fails the
// channel's calls with a status that names it (its process id and why it ended), never reads as a
// stream's end. The token of each call crosses the socket, never the command line or the
// environment.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERCHANNEL_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERCHANNEL_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // A channel served by a helper process; null when it cannot be made.
    IKStorageReadChannel* OpenHelperChannel(const KStorageReadChannelSettings& in_settings) noexcept;

    // A channel with in_beside's settings, on a socket of its own, when in_beside is a helper's
    // channel; null otherwise.
    IKStorageReadChannel* OpenHelperChannelBeside(const IKStorageReadChannel& in_beside) noexcept;
}

#endif
