// DSLockedFutureList<T>: the futures of a fetcher's page tasks in posting order, under a lock of
// their own. Producers append at the back from pool threads; the consumer takes from the front.
// The lock only guards the list: no future is waited on, and no state lock is taken, while it is
// held (a state's lock may be held when the list's lock is taken, never the other way round).
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSLOCKEDFUTURELIST_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSLOCKEDFUTURELIST_H

#include "DriverSupport/Concurrency/DSFuture.h"
#include "Support/CriticalSection.h"

#include <cstddef>
#include <list>
#include <vector>

namespace Drovo::DriverSupport
{
    template <typename T>
    class DSLockedFutureList
    {
    public:
        void PushBack(DSFuture<T> in_future)
        {
            Support::CriticalSectionLock lock(m_lock);
            m_futures.push_back(std::move(in_future));
        }

        std::size_t Size()
        {
            Support::CriticalSectionLock lock(m_lock);
            return m_futures.size();
        }

        // False when the list is empty.
        bool TakeFront(DSFuture<T>& out_future)
        {
            Support::CriticalSectionLock lock(m_lock);
            if (m_futures.empty())
            {
                return false;
            }
            out_future = std::move(m_futures.front());
            m_futures.pop_front();
            return true;
        }

        // A copy of the front future (invalid when the list is empty), left on the list.
        DSFuture<T> PeekFront()
        {
            Support::CriticalSectionLock lock(m_lock);
            return m_futures.empty() ? DSFuture<T>() : m_futures.front();
        }

        // Copies of every future, in order; the list is left as it is.
        std::vector<DSFuture<T>> Snapshot()
        {
            Support::CriticalSectionLock lock(m_lock);
            return std::vector<DSFuture<T>>(m_futures.begin(), m_futures.end());
        }

        // Every future, in order; the list is left empty.
        std::vector<DSFuture<T>> TakeAll()
        {
            Support::CriticalSectionLock lock(m_lock);
            std::vector<DSFuture<T>> all(m_futures.begin(), m_futures.end());
            m_futures.clear();
            return all;
        }

    private:
        Support::CriticalSection m_lock;
        std::list<DSFuture<T>> m_futures;
    };
}

#endif
