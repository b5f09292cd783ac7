// The channels of a process where gRPC cannot serve (a child of fork of a process whose module had
// initialised gRPC, KGrpcFork.h): each is served by this process's helper (KHelperProcess.h), on a
// socket of its own that the channel asks for at its first use. The helper loaded this same module
// and makes the channel; every call of the interface crosses to it as a frame (KStorageReadWire.h)
// and its answer comes back. The calls of the driving thread and the cancels, which come from any
// thread while a call waits, share the socket, one whole frame at a time. The token of each call
// crosses the socket, never the command line or the environment.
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
}

#endif
