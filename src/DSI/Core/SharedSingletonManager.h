// SharedSingletonManager: counted start-up and teardown of everything the process shares: the
// support platform, the driver-wide settings reader, the data-store driver (from the installed
// DSIDriverFactory), the shared thread pool, the process encodings and the process-wide type and
// conversion singletons. The first Initialize builds it all under the manager's lock; later
// calls only count (and add their driver type). The last Uninitialize tears it all down; a later
// Initialize builds everything again.
//
// Misuse ends the process: Uninitialize without Initialize, a factory that yields no driver.
#ifndef DROVO_DSI_SHAREDSINGLETONMANAGER_H
#define DROVO_DSI_SHAREDSINGLETONMANAGER_H

#include <cstdint>

namespace Drovo::DSI
{
    class SharedSingletonManager
    {
    public:
        SharedSingletonManager() = delete;

        // in_driverType is a Platform::DriverType bit set: 1 server, 2 ODBC client.
        static void Initialize(std::int32_t in_driverType);
        // 1 when in_isServer, else 2.
        static void Initialize(bool in_isServer);

        static void Uninitialize();

        // Initialize for a caller that matches only a start-up that succeeded with Uninitialize
        // (the ODBC driver, the setup entry). A first start-up that fails keeps its count and what
        // it had installed, so such a caller would leave the count raised and every later start-up
        // of the process would count on the half-built set instead of building afresh: this
        // releases that count, tearing down what was built, before the exception leaves. The lock
        // is held from the start-up to its release, so no other start-up counts on the set between.
        static void InitializeOrRelease(std::int32_t in_driverType);

        // Counts one more start-up only while everything is up, building nothing: true when
        // counted (to be matched by Uninitialize), false when nothing is up. For work that may
        // outlive the caller's own start-up and must not find the driver gone meanwhile. Takes no
        // lock, so it may be called under any (a connection's prompt runs under its handle's).
        static bool Retain();

        // The number of Initialize calls not yet matched (for diagnostics and tests).
        static std::int32_t GetInitCount();
    };
}

#endif
