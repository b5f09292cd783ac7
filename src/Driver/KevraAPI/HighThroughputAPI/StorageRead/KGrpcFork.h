// gRPC in a process that forks. A child of fork has only the thread that forked: gRPC's own
// threads (its executor, its timers, its event engine's pool) are not there, and what they were
// doing is there half done, with the sockets and the poller's set shared with the parent. A child
// that uses the gRPC it inherited waits for ever or crashes in it, and what it sends or closes on
// those sockets can break the parent's calls. The distribution's gRPC cannot be made whole in a
// child: its preparation for a fork leaves its event engine out, is declined while any thread is
// inside gRPC, and was seen to break the parent's streams and the child's new connections.
//
// So gRPC serves only the process that initialised it: a child of fork of a process whose module
// initialised gRPC (or was initialising it: the fork waits for the end of that) never calls into
// it, nor do its own children; GrpcServesThisProcess answers false there, and the module serves
// that process's channels from a helper process of its own, which starts afresh with exec and
// speaks gRPC for it (KHelperChannel.h). A process whose module had not initialised gRPC when it
// forked leaves its child free to initialise its own.
//
// The gate guards the initialisation; the module's fork handler, registered before the gate is
// first taken, holds it across the fork. It is taken with none of the driver's registered locks held, and only
// gRPC's initialisation runs under it (whose log lines may reach the driver log): the rank table in
// Support/ProcessLocks.h, StorageReadGate.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCFORK_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCFORK_H

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // Initialises gRPC once for the process and keeps it to the process's end (see
    // KGrpcStorageRead.cpp); false, with nothing done, where gRPC cannot serve this process.
    bool KeepGrpcForTheProcess() noexcept;

    // Whether gRPC can serve this process: false in a child of fork (and its children) of a process
    // whose module had initialised gRPC.
    bool GrpcServesThisProcess() noexcept;
}

#endif
