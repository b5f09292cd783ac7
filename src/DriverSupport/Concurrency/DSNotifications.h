// DSNotifications: the notifier kinds a DSPromise can carry. A notifier is copied into each store
// and called while the state's lock is held, right after the waiters were woken.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSNOTIFICATIONS_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSNOTIFICATIONS_H

namespace Drovo::DriverSupport::DSNotifications
{
    struct DoNothing
    {
        void operator()() const noexcept {}
    };
}

#endif
