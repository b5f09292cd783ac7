// The helper's side of one storage read channel (KStorageReadWire.h): the channel made from the
// socket's first frame, its questions answered in order, and each row stream pushed to the socket
// block after block without waiting to be asked, so that the rows flow as fast as the driver reads
// them: a socket that is full holds the helper back. A thread of the channel's own reads the socket
// all along, so that a row stream the driver drops is cancelled while its blocks are being sent, and
// the socket's close cancels every call of the channel.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_HELPER_KHELPERSERVE_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_HELPER_KHELPERSERVE_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // Serves the channel whose driver holds the other end of in_socket, until that end closes or the
    // driver sends what no driver sends; in_socket stays the caller's to close.
    void ServeChannel(const KStorageReadModule& in_module, int in_socket) noexcept;
}

#endif
