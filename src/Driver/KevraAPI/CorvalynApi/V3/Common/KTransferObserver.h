// KTransferObserver: a test hook into the transfers. A test that must act while a transfer is in
// flight (a cancel from another thread while the transfer waits for a silent peer) installs an
// observer; each transfer tells it, on the transfer's own thread, once its request has gone out,
// and the test waits for that rather than for what the service saw or for a while. A build without
// step hooks (a release build, which no test paces) never asks for the observer.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KTRANSFEROBSERVER_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KTRANSFEROBSERVER_H

#include <atomic>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPRequest;

    class KTransferObserver
    {
    public:
        KTransferObserver() = default;
        KTransferObserver(const KTransferObserver&) = delete;
        KTransferObserver& operator=(const KTransferObserver&) = delete;
        virtual ~KTransferObserver() = default;

        // Once per transfer, on its thread, at the first progress call that finds the request
        // issued (libcurl counts its bytes sent) and the transfer neither cancelled nor stalled.
        // The transfer goes on when this returns.
        virtual void RequestSent(const KHTTPRequest& in_request) = 0;

        // The observer the transfers started from now on tell; null: none. It must outlive every
        // transfer that may tell it.
        static void Install(KTransferObserver* in_observer) noexcept
        {
            s_installed.store(in_observer, std::memory_order_release);
        }
        static KTransferObserver* Installed() noexcept { return s_installed.load(std::memory_order_acquire); }

    private:
        // Set by a test around its transfers and read at each transfer's start, hence an atomic
        // pointer and no lock.
        static inline constinit std::atomic<KTransferObserver*> s_installed{nullptr};
    };
}

#endif
