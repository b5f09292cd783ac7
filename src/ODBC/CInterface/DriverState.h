// The process-wide state every exported call reads before doing anything: whether a driver is
// running (DRIVER_INITIALIZED), not yet or no longer (DRIVER_NOT_INITIALIZED), or the library's
// static destruction has begun (DRIVER_DESTROYED). It goes to 1 and back to 0 only under the
// environment allocation lock; 2 is set by the exit handler registered each time a driver
// starts. Reads are plain loads.
#ifndef DROVO_ODBC_CINTERFACE_DRIVERSTATE_H
#define DROVO_ODBC_CINTERFACE_DRIVERSTATE_H

#include <atomic>
#include <cstdint>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    enum DriverStateValue : std::int32_t
    {
        DRIVER_NOT_INITIALIZED = 0,
        DRIVER_INITIALIZED = 1,
        DRIVER_DESTROYED = 2
    };

    namespace DriverStateDetail
    {
        // Read inline: every exported call reads it first.
        [[gnu::visibility("hidden")]] extern constinit std::atomic<std::int32_t> s_driverState;
    }

    inline std::int32_t GetDriverState() noexcept
    {
        return DriverStateDetail::s_driverState.load(std::memory_order_relaxed);
    }
    // Setting DRIVER_DESTROYED (the exit handler does too) arms the report below anew.
    void SetDriverState(std::int32_t in_state);

    // True for the first caller only after the state became DRIVER_DESTROYED: the one call that
    // says so on standard error. Lock-free; safe on any thread after the exit handler has run.
    bool ClaimDestroyedReport() noexcept;

    // The driver setting "RelaxedErrorReportingDuringUnload" as read when the running driver
    // started: SQLFreeHandle and SQLDisconnect then succeed silently while no driver runs.
    bool IsFakeCleanupDuringStaticDestruction();
    void SetFakeCleanupDuringStaticDestructionFlag(bool in_value);

    // Reads the setting into the flag above. Returns true when reading failed (the failure is
    // logged through in_log and the flag left as it was), false otherwise.
    bool SetFakeCleanupDuringStaticDestruction(Support::ILogger* in_log);

    // Registers, with the C run time, the handler that sets DRIVER_DESTROYED at static
    // destruction: once per process, for the driver starts again whenever its last environment
    // was freed (the driver manager frees it at every last disconnect) and each registration
    // would stay in the run time's list until exit. Returns false when the registration failed.
    bool RegisterDriverStateExitHandler();
    // How many times the handler was registered (for tests).
    std::int32_t GetDriverStateExitHandlerRegistrations();
}

#endif
