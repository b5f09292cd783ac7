// The transfers' test hook (KTransferObserver) as a latch: while it lives it counts the requests
// that went out, of the kind it is given, and lets another thread wait until so many did: the
// point where a transfer is in flight, which a test that cancels it waits for instead of for what
// the service saw.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_SENTREQUESTLATCH_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_SENTREQUESTLATCH_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KTransferObserver.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

namespace Drovo::Kevra::CorvalynApi::V3::Test
{
    class SentRequestLatch : public KTransferObserver
    {
    public:
        // Counts the requests for which in_counts answers true (every request without it). Made
        // before the transfers it watches start, and ended after the last of them is over.
        explicit SentRequestLatch(std::function<bool(const KHTTPRequest&)> in_counts = {}) : m_counts(std::move(in_counts))
        {
            Install(this);
        }
        ~SentRequestLatch() override { Install(nullptr); }

        void RequestSent(const KHTTPRequest& in_request) override
        {
            if (m_counts && !m_counts(in_request))
            {
                return;
            }
            const std::lock_guard<std::mutex> lock(m_lock);
            ++m_sent;
            m_changed.notify_all();
        }

        // Whether in_count requests went out before in_bound ran out; the bound only keeps a
        // transfer that never tells from holding the suite.
        bool WaitFor(std::size_t in_count, std::chrono::milliseconds in_bound)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            return m_changed.wait_for(lock, in_bound, [&] { return m_sent >= in_count; });
        }

        std::size_t Sent()
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            return m_sent;
        }

    private:
        const std::function<bool(const KHTTPRequest&)> m_counts;
        std::mutex m_lock;
        std::condition_variable m_changed;
        std::size_t m_sent = 0;
    };
}

#endif
