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
// The gate guards gRPC's initialisation, the broker's start at the first fork after it, and the
// module's record of its helpers (KHelperProcess.cpp). In the driver's process it is the driver's own lock, lent to the
// module as the driver loads it (KStorageReadModule.h, KStorageReadHost): the driver's fork
// handling, in place before any thread can reach the module, holds it across every fork and runs
// the fork entries below under it, so no fork can come between the module's first load and its
// first use unprepared (a fork handler registered by the module itself would miss the forks
// already under way, whose handlers run without the C library's fork lock). Taken with a handle's
// locks at most held: the rank table in Support/ProcessLocks.h, StorageReadGate. A module that no
// driver attached (the helper program's) keeps a gate and fork handlers of its own.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCFORK_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KGRPCFORK_H

#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // Initialises gRPC once for the process and keeps it to the process's end (see
    // KGrpcStorageRead.cpp); the broker of the process's children is made at its first fork after
    // that, where a driver attached the module. False, with nothing done, where gRPC cannot serve
    // this process.
    bool KeepGrpcForTheProcess() noexcept;

    // Whether gRPC can serve this process: false in a child of fork (and its children) of a process
    // whose module had initialised gRPC.
    bool GrpcServesThisProcess() noexcept;

    // The module's entries (KStorageReadModule.h).
    KStorageReadStatus ServesThisProcess(const KStorageReadWait& in_wait) noexcept;
    void AttachHost(const KStorageReadHost& in_host) noexcept;
    void PrepareFork() noexcept;
    void ParentAfterFork() noexcept;
    void ChildAfterFork() noexcept;

    // The gate.
    void LockGate() noexcept;
    void UnlockGate() noexcept;
    bool TryLockGate() noexcept;

    class GateGuard
    {
    public:
        GateGuard() noexcept { LockGate(); }
        ~GateGuard() { UnlockGate(); }
        GateGuard(const GateGuard&) = delete;
        GateGuard& operator=(const GateGuard&) = delete;
    };
}

#endif
