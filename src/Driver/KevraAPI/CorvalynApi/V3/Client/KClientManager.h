// KClientManager: a connection's entry point to the REST API. ExecuteRetriable attaches fresh
// credentials to every attempt, lends the request a pooled KApiClient, lets the response judge the
// answer and retries what the response asks to retry, pacing the retries with exponential back-off
// until the connection's time-out (then KOperationTimedOut). A 401 is retried once after a forced
// token refresh. A GET whose answer was cut short, or never came because the connection closed,
// is sent again like an answer that does not parse (IsRepeatableTransferFailure); other requests
// never are, for they may have run. A cancelled request (its own flag or the one it follows) ends
// the loop at once with OperationCanceled (HY008), also in the middle of a back-off wait. Before a
// retry goes out the request's re-send check may stop it. The pool grows to the largest number of concurrent requests; a client whose
// transfer threw is discarded. Many threads may run requests through one manager: the credential
// lock serialises token refreshes, the pool lock guards only taking and returning clients, and
// neither is held during a transfer.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KCLIENTMANAGER_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KCLIENTMANAGER_H

#include "Driver/KevraAPI/Authentication/IAuth.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KApiClient.h"
#include "Driver/Utils/KExponentialBackoff.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "Support/SharedRef.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Drovo::Kevra
{
    struct KConnectionSettings;
}

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPRequest;
    class KHTTPResponse;

    // What the manager needs of its connection's settings.
    struct KClientSettings
    {
        // The TLS block, with the connection's proxy.
        DriverSupport::DSSslSettings m_sslSettings;
        // The connection's Timeout in milliseconds; 0 means no limit.
        std::uint32_t m_timeoutMs = 300000;
        // The REST endpoint given to requests that have no base URL.
        std::string m_restEndpoint;
    };

    // The connection's TLS block with its proxy, its time-out and its REST endpoint.
    KClientSettings MakeClientSettings(const KConnectionSettings& in_settings);

    // A transfer that failed this way left no answer that could have been read: a repeatable
    // request may be sent again (a cut body, a connection closed or reset before the answer).
    bool IsRepeatableTransferFailure(CURLcode in_code);

    class KClientManager : public Support::ThreadSafeSharedObject
    {
    public:
        // How the retry loop waits and measures time; replaced by tests. Without m_sleepMs the
        // loop waits on the steady clock, watching the request's cancel flags.
        struct Pacing
        {
            KBackoffSource m_backoffSource = KBackoffSource::System();
            std::function<void(std::int64_t)> m_sleepMs;
        };

        // in_log (not owned) may be null.
        KClientManager(std::shared_ptr<IAuth> in_auth, KClientSettings in_settings, Support::ILogger* in_log);
        ~KClientManager() override;

        // Asks for credentials with a forced refresh; true when they carry a token.
        bool Authenticate();
        // A copy of the current credentials (refreshed when expired), for a client that carries the
        // token itself (the storage read client).
        KHttpCredentials GetCredentials();
        // Credentials to replace a token the service refused (in_refused): the current ones when
        // they already carry another token (a refresh since, or expired ones renewed), else freshly
        // granted ones. Many readers refused the same token at once therefore cause one grant.
        KHttpCredentials RenewCredentials(const std::string& in_refused);
        Support::LogLevel GetLogLevel(bool in_flag) const;

        // The retry loop the engines call. True when the last transfer answered 200, 201, 202 or 204
        // and the response accepted it; failures are thrown.
        bool ExecuteRetriable(KHTTPRequest& io_request, KHTTPResponse& io_response);
        // One request with at most one re-authentication.
        bool Execute(KHTTPRequest& io_request, KHTTPResponse& io_response);
        // One attempt on a pooled client.
        bool GetNextClientAndExecute(KHTTPRequest& io_request, KHTTPResponse& io_response, bool in_forceRefresh);

        void SetPacing(Pacing in_pacing);
        std::size_t GetPoolSize() const;

    private:
        // The back-off wait before the next attempt; raises OperationCanceled once the request is
        // cancelled.
        void Wait(const KHTTPRequest& in_request, std::int64_t in_delayMs) const;
        std::unique_ptr<KApiClient> TakeClient();
        void ReturnClient(std::unique_ptr<KApiClient> in_client);

        Support::ILogger* m_log;
        std::shared_ptr<IAuth> m_auth;
        std::mutex m_credentialLock;
        std::deque<std::unique_ptr<KApiClient>> m_pool;
        mutable std::mutex m_poolLock;
        KClientSettings m_settings;
        Pacing m_pacing;
    };
}

#endif
