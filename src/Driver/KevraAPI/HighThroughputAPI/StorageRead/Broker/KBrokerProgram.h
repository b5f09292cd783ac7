// The code the broker (KHelperBroker.h) runs, and each helper until its exec: a program of its own
// inside the module, compiled freestanding (no sanitizer, no stack protector, no call outside its
// own object: a test checks the object for undefined symbols). It runs in a copy of the application
// from which it takes away everything but itself, so it may touch nothing but its setup region, its
// own code and data, and the kernel.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_BROKER_KBROKERPROGRAM_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_BROKER_KBROKERPROGRAM_H

#include <cstddef>

// The processors whose form of the broker (its system calls and its clone, in assembly) has run in
// the tests: x86_64. On every other one the driver builds without it, StartBrokerProgram answers
// -ENOSYS, and children of fork read large results over REST pages. (A test builds it so here, with
// DROVO_BROKER_FORM_TESTED=0.)
#if !defined(DROVO_BROKER_FORM_TESTED)
#if defined(__x86_64__)
#define DROVO_BROKER_FORM_TESTED 1
#else
#define DROVO_BROKER_FORM_TESTED 0
#endif
#endif

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker
{
    inline constexpr bool FORM_TESTED = (0 != DROVO_BROKER_FORM_TESTED);
    inline constexpr std::size_t MOST_PATH = 4096;
    // The helpers a broker keeps at once; a request beyond is refused (the process it serves reads
    // over REST pages). Each holds one descriptor of the broker's (its status socket).
    inline constexpr std::size_t MOST_HELPERS = 1024;
    inline constexpr std::size_t STACK_SIZE = 64 * 1024;
    // Where the broker reads its mappings and descriptor lists, a piece at a time: longer than any
    // line of /proc/self/maps (a path is at most MOST_PATH).
    inline constexpr std::size_t SCRATCH_SIZE = 16 * 1024;
    // A request's environment: its size and entries at most.
    inline constexpr std::size_t MOST_ENVIRONMENT = 1024 * 1024;
    inline constexpr std::size_t MOST_ENVIRONMENT_ENTRIES = 4096;

    // The broker's exit status when a kernel call its work relies on failed (refused by a seccomp
    // filter, or missing from the kernel): another broker in that process would end the same way.
    inline constexpr int ENDED_AT_A_FAILED_CALL = 1;

    // Everything the broker needs, made by the process before the copy in a region of its own (the
    // broker keeps that region, its code, and nothing else of the process's), at the region's
    // start.
    struct BrokerSetup
    {
        // The region itself (this setup, then the broker's stack), kept by the broker.
        unsigned long m_regionStart;
        unsigned long m_regionEnd;
        char m_helperPath[MOST_PATH];
        char m_modulePath[MOST_PATH];
        char* m_arguments[3];
        // The broker's socket and the write end of its "ended" pipe, as numbered in the process.
        int m_socket;
        int m_endedWrite;
        // The byte that asks for a helper, and the number of the helper's control socket (and of the
        // broker's socket in the broker).
        char m_request;
        int m_socketFd;
        // Written by the first copy, for the process: the broker's process id, or -errno.
        long m_brokerPid;
        // Each helper's process id and status socket (-1: a free place).
        int m_pids[MOST_HELPERS];
        int m_status[MOST_HELPERS];
        alignas(16) char m_scratch[SCRATCH_SIZE];
        alignas(16) unsigned char m_stack[STACK_SIZE];
    };

    // Starts the broker from io_setup (filled but for m_brokerPid), with every signal blocked in
    // the calling thread. A first copy (sharing this process's memory, which the calling thread
    // waits for as for a vfork) makes the broker as a child of this process with no exit signal, writes
    // its process id into io_setup and exits. The first copy's process id (a child of this process
    // with no exit signal, for the caller to reap with __WALL), or -errno when it could not be made.
    long StartBrokerProgram(BrokerSetup* io_setup) noexcept;
}

#endif
