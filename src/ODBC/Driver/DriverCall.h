// DriverCall: a call counted on the running driver, so that the driver (and with it the data
// store's log, its settings and its maps) does not go while a call is still inside it: a call that
// has let go of its handle still writes its exit line through the driver's log, and a call on a
// handle already freed still looks it up in the driver's maps. Calls count themselves per thread,
// in a record of their thread's that outlives every driver, so that a call pays no locked
// instruction: the count is open from the moment the holder has a driver (Driver::GetDriver) until
// the driver is taken out of it (Driver::TakeDriver, at the release of the last environment), which
// turns later calls away and waits for the counted ones: while a call is counted, the holder has a
// driver.
//
// Every entry point but the allocation and the release of an environment counts itself once it has
// found the driver state initialised, before it touches the driver. Those two are not counted: they
// hold the environment allocation lock, under which the driver is made and taken out and under
// which the release of the last environment waits for the counted calls; no counted call takes
// that lock.
#ifndef DROVO_ODBC_DRIVER_DRIVERCALL_H
#define DROVO_ODBC_DRIVER_DRIVERCALL_H

namespace Drovo::ODBC
{
    class DriverCall
    {
    public:
        // Counts the call, unless the release of the last environment has begun (or ended, and
        // no driver has started since).
        DriverCall() noexcept;
        ~DriverCall();

        DriverCall(const DriverCall&) = delete;
        DriverCall& operator=(const DriverCall&) = delete;

        // False: the driver is going or gone; the call must touch nothing of it.
        bool HasEntered() const noexcept { return nullptr != m_caller; }

        // Before the driver leaves its holder: every later call is turned away, and the counted
        // ones are waited for. Not by a counted call.
        static void ReleaseDriver();

        // The holder has a driver: calls are counted on it from now on.
        static void OpenDriver() noexcept;

        // One thread's count of the calls it has inside the driver (calls nest: SQLFreeStmt's
        // drop is a SQLFreeHandle).
        struct Caller;

    private:
        Caller* m_caller = nullptr;
        // The record serves this call alone: it goes back when the call ends.
        bool m_handBack = false;
    };
}

#endif
