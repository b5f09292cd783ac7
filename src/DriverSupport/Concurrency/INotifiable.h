// INotifiable: what a producer registers on its promises to hear of a consumer's cancellation.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_INOTIFIABLE_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_INOTIFIABLE_H

namespace Drovo::DriverSupport
{
    class INotifiable
    {
    public:
        virtual ~INotifiable() = default;
        // Called without any future-state lock held.
        virtual void Notify() = 0;
    };
}

#endif
