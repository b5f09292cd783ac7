// KApiClient: the transport specialised for the service. Execute turns one request into libcurl
// settings (URL with the query pairs in order, method, body, Authorization and Content-Type
// headers), connects the response's data sink, performs the transfer and sets the response's
// status; judging the answer is the response's PostProcess, which the caller runs. A POST or PUT
// without a body sends an empty body (libcurl never reads standard input). A connect time-out and
// a stall limit follow from the connection's time-out, so a silent peer cannot hold the thread;
// a cancelled request ends its transfer at libcurl's next progress call.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KAPICLIENT_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KAPICLIENT_H

#include "Driver/KevraAPI/CorvalynApi/V3/Client/KCURLHTTPClient.h"
#include "Support/DiagState.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPRequest;
    class KHTTPResponse;

    class KApiClient : public KCURLHTTPClient
    {
    public:
        // in_settings: the connection's TLS block with its proxy; in_timeoutMs: the connection's
        // time-out (0: none). Redirects are never followed.
        KApiClient(Support::ILogger* in_log, const DriverSupport::DSSslSettings& in_settings,
                   std::uint32_t in_timeoutMs);
        ~KApiClient() override;

        using KCURLHTTPClient::Execute;
        // One transfer; true for the statuses 200, 201, 202 and 204. Raises KUnknownRequestType for
        // a request of type 0, KAPIErr (or a standard TLS message) for a failed transfer.
        bool Execute(KHTTPRequest& io_request, KHTTPResponse& io_response);

        virtual void CheckCurlError(CURLcode in_code);
        virtual void CheckCurlUrlError(CURLUcode in_code);
        virtual void DoRequestSetup(KHTTPRequest& io_request);
        virtual void DoResponseSetup(KHTTPResponse& io_response);

        void SetupCurlHeaders(KHTTPRequest& io_request);
        void SetupCurlQueryParameters(const std::vector<std::pair<std::string, std::string>>& in_pairs);

        std::uint16_t GetLastResponseCode() const { return m_lastResponseCode; }
        // libcurl's result of the last transfer (also when Execute raised it).
        CURLcode GetLastTransferResult() const { return m_lastTransferResult; }

        // The SQLSTATE of a failed transfer: HYT00 for a time-out, 08S01 for a connection lost
        // during the exchange or a peer that cannot be reached (IsPeerUnreachable), HY000
        // otherwise. CheckCurlError raises an unreachable peer as KPeerUnreachableException (the
        // connect turns it into 08001), and a time-out after the request went out as
        // KAnswerTimedOutException, and a proxy that answered the tunnel request with 407 as
        // KProxyAuthRefusedException (08001).
        static Support::DiagState TransferFailureState(CURLcode in_code);
        // A refused connection, or a host or proxy name without an address: nothing was sent.
        static bool IsPeerUnreachable(CURLcode in_code);

        // The seconds a transfer may go without receiving a byte before it is abandoned: the
        // connection's time-out, rounded up to whole seconds (300 without one).
        static long StallSeconds(std::uint32_t in_timeoutMs);
        // How long the driver may ask the service to hold an answer (a poll's "timeoutMs"): at most
        // half the connection's time-out, so that a held answer is never taken for a stall.
        static std::int64_t ServiceWaitMs(std::uint32_t in_timeoutMs, std::int64_t in_preferredMs);
        // The milliseconds a connection attempt may take.
        static long ConnectTimeoutMs(std::uint32_t in_timeoutMs);

    private:
        // A proxy whose NO_PROXY list names the request's host is not used for it.
        void BypassProxyWhenListed();

        CURLU* m_url = nullptr;
        std::uint32_t m_timeoutMs;
        std::uint16_t m_lastResponseCode = 0;
        CURLcode m_lastTransferResult = CURLE_OK;
    };
}

#endif
