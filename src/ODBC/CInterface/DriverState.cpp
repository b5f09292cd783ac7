/*
 * Holds the process-wide answer to whether calls may proceed, in relaxed atomics that are read
 * without a lock. The first environment allocation reads the unload setting into its flag,
 * registers the exit handler and only then lets calls in through SetDriverState. At process exit
 * the handler moves the state to DRIVER_DESTROYED, and from then on refused calls compete in
 * ClaimDestroyedReport for the right to print the message.
 */
#include "ODBC/CInterface/DriverState.h"

#include "Support/DrovoSettingReader.h"
#include "Support/ILogger.h"
#include "Support/Variant.h"

#include <atomic>
#include <cstdlib>

namespace Drovo::ODBC
{
    // Relaxed: the writers are serialised by the environment allocation lock, and the exit
    // handler only turns later calls away.
    constinit std::atomic<std::int32_t> DriverStateDetail::s_driverState{DRIVER_NOT_INITIALIZED};

    namespace
    {
        using DriverStateDetail::s_driverState;

        constinit std::atomic<bool> s_fakeCleanupDuringStaticDestruction{false};
        // Read by refused calls after the exit handler, on any number of threads: lock-free, and
        // constant-initialised and trivially destroyed, so it outlives the static destruction.
        constinit std::atomic<bool> s_destroyedReported{false};
        static_assert(std::atomic<bool>::is_always_lock_free);
        constinit std::atomic<std::int32_t> s_exitHandlerRegistrations{0};

        void DriverStateExitHandler()
        {
            s_destroyedReported.store(false, std::memory_order_relaxed);
            s_driverState.store(DRIVER_DESTROYED, std::memory_order_relaxed);
        }
    }

    void SetDriverState(std::int32_t in_state)
    {
        if (DRIVER_DESTROYED == in_state)
        {
            s_destroyedReported.store(false, std::memory_order_relaxed);
        }
        s_driverState.store(in_state, std::memory_order_relaxed);
    }

    bool ClaimDestroyedReport() noexcept
    {
        // The exchange hands back the old value: the first caller gets false and so returns true,
        // later callers get true and return false until the flag is cleared again.
        return !s_destroyedReported.exchange(true, std::memory_order_relaxed);
    }

    bool IsFakeCleanupDuringStaticDestruction()
    {
        return s_fakeCleanupDuringStaticDestruction.load(std::memory_order_relaxed);
    }

    void SetFakeCleanupDuringStaticDestructionFlag(bool in_value)
    {
        s_fakeCleanupDuringStaticDestruction.store(in_value, std::memory_order_relaxed);
    }

    bool SetFakeCleanupDuringStaticDestruction(Support::ILogger* in_log)
    {
        try
        {
            const std::string value = Support::DrovoSettingReader::ReadSetting("RelaxedErrorReportingDuringUnload");
            // An empty value means not relaxed and skips the conversion. The flag is stored last,
            // so an exception from the read or the conversion leaves it unchanged.
            const bool relaxed = !value.empty() && Support::Variant(Support::drovo_wstring(value)).GetBoolValue();
            SetFakeCleanupDuringStaticDestructionFlag(relaxed);
            return false;
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(in_log, "<ANONYMOUS NAMESPACE>", "<NAMESPACE SCOPE>",
                                             "SetFakeCleanupDuringStaticDestruction");
            return true;
        }
    }

    bool RegisterDriverStateExitHandler()
    {
        // The static's initialiser runs once even when several threads arrive together. Its result
        // is kept: after a failed registration, later calls return false again without another
        // attempt.
        static const bool registered = []
        {
            s_exitHandlerRegistrations.fetch_add(1, std::memory_order_relaxed);
            return 0 == std::atexit(&DriverStateExitHandler);
        }();
        return registered;
    }

    std::int32_t GetDriverStateExitHandlerRegistrations()
    {
        return s_exitHandlerRegistrations.load(std::memory_order_relaxed);
    }
}
