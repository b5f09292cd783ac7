// DriverCall: a call counted on the running driver, so that the driver (and with it the data
// store's log, its settings and its maps) does not go while a call is still inside it: a call that
// has let go of its handle still writes its exit line through the driver's log, and a call on a
// handle already freed still looks it up in the driver's maps. The count is SlotCallers'
// (SlotCallers.h) in one process-wide word, which outlives every driver as a handle's slot
// outlives its object, and keeps one generation. The word is open from the moment the holder has a driver
// (Driver::GetDriver) until the driver is taken out of it (Driver::TakeDriver, at the release of
// the last environment), which turns later calls away and waits for the counted ones: while a
// call is counted, the holder has a driver.
//
// Every entry point but the allocation and the release of an environment counts itself once it has
// found the driver state initialised, before it touches the driver. Those two are not counted: they
// hold the environment allocation lock, under which the driver is made and taken out and under
// which the release of the last environment waits for the counted calls; no counted call takes
// that lock.
#ifndef DROVO_ODBC_DRIVER_DRIVERCALL_H
#define DROVO_ODBC_DRIVER_DRIVERCALL_H

#include "ODBC/Driver/SlotCallers.h"
#include "Support/Step/StepUtilities.h"

namespace Drovo::ODBC
{
    class DriverCall
    {
    public:
        // Counts the call, unless the release of the last environment has begun (or ended, and
        // no driver has started since).
        DriverCall() noexcept
        {
            // Where the last environment's release on another thread may run whole between the
            // driver state check and the count.
            Support::StepUtilities::RecordStep("PassedStateCheck_EnterDriver");
            m_entered = m_call.Begin(ActivityRef{&Word(), 0});
        }

        DriverCall(const DriverCall&) = delete;
        DriverCall& operator=(const DriverCall&) = delete;

        // False: the driver is going or gone; the call must touch nothing of it.
        bool HasEntered() const noexcept { return m_entered; }

        // Before the driver leaves its holder: every later call is turned away, and the counted
        // ones are waited for. Not by a counted call.
        static void ReleaseDriver()
        {
            Support::StepUtilities::RecordStep("ReleaseDriver_TakeDriver");
            SlotCallers::Release(Word());
        }

        // The holder has a driver: calls are counted on it from now on. The first driver of the
        // process finds the word open.
        static void OpenDriver() noexcept { SlotCallers::Reopen(Word()); }

    private:
        static ActivityWord& Word() noexcept
        {
            static constinit ActivityWord s_word{0};
            return s_word;
        }

        SlotCallers::Call m_call;
        bool m_entered = false;
    };
}

#endif
