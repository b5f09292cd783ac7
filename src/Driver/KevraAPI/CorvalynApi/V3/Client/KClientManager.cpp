/*
 * Runs a request through three nested layers: ExecuteRetriable loops with back-off, Execute adds a
 * single re-authentication, and GetNextClientAndExecute makes one transfer with a borrowed client.
 * The layers communicate through the response: its ShouldRetry decides whether a failure is thrown
 * or repeated, while the bool result only says how an attempt ended. Cancellation travels on the
 * request and is tested before and after the transfer and at each wait. Credentials and idle
 * clients are shared between threads, each under its own mutex.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/KevraAPI/Exceptions/KevraApiException.h"

#include "DSI/Client/OperationCanceledException.h"
#include "Driver/Utils/KMessages.h"

#include <chrono>
#include <thread>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KClientManager";
        constexpr std::uint16_t STATUS_INTERNAL_ERROR = 500;
        // A back-off wait looks at the request's cancel flags this often.
        constexpr std::int64_t CANCEL_CHECK_MS = 20;

        [[noreturn]] void ThrowCancelled()
        {
            DROVO_THROW(DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
        }
    }

    bool IsRepeatableTransferFailure(CURLcode in_code)
    {
        switch (in_code)
        {
            case CURLE_PARTIAL_FILE: // the body ended before its announced length
            case CURLE_GOT_NOTHING:  // the connection closed without an answer
            case CURLE_RECV_ERROR:   // the connection was reset while the answer arrived
            case CURLE_SEND_ERROR:
                return true;
            default:
                // Other codes, such as a time-out or a failed connect, are not repeated on this
                // ground.
                return false;
        }
    }

    KClientSettings MakeClientSettings(const KConnectionSettings& in_settings)
    {
        KClientSettings settings;
        // The whole block is copied first, because a later copy would overwrite the proxy and
        // certificate time-out set below.
        settings.m_sslSettings = in_settings.m_sslSettings;
        settings.m_sslSettings.m_proxy = in_settings.m_proxy;
        settings.m_timeoutMs = in_settings.m_timeoutMs;
        settings.m_sslSettings.m_trustedCertsTimeoutMs = in_settings.m_timeoutMs;
        if (in_settings.m_privateServiceConnectUris)
        {
            settings.m_restEndpoint = in_settings.m_privateServiceConnectUris->GetCorvalynUri();
        }
        return settings;
    }

    KClientManager::KClientManager(std::shared_ptr<IAuth> in_auth, KClientSettings in_settings,
                                   Support::ILogger* in_log)
        : m_log(in_log), m_auth(std::move(in_auth)), m_settings(std::move(in_settings))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KClientManager", "unused");
    }

    KClientManager::~KClientManager() = default;

    void KClientManager::SetPacing(Pacing in_pacing)
    {
        // Written without a lock although ExecuteRetriable and Wait read it, so set the pacing
        // before requests run.
        m_pacing = std::move(in_pacing);
    }

    std::size_t KClientManager::GetPoolSize() const
    {
        // Counts idle clients only; one that is lent out has left the deque until ReturnClient.
        const std::lock_guard<std::mutex> guard(m_poolLock);
        return m_pool.size();
    }

    bool KClientManager::Authenticate()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Authenticate", "unused");
        const std::lock_guard<std::mutex> guard(m_credentialLock);
        return !m_auth->GetAuthCredentials(true).GetToken().empty();
    }

    KHttpCredentials KClientManager::GetCredentials()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetCredentials", "unused");
        const std::lock_guard<std::mutex> guard(m_credentialLock);
        return m_auth->GetAuthCredentials(false);
    }

    KHttpCredentials KClientManager::RenewCredentials(const std::string& in_refused)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "RenewCredentials", "unused");
        const std::lock_guard<std::mutex> guard(m_credentialLock);
        const KHttpCredentials& current = m_auth->GetAuthCredentials(false);
        // The comparison and the grant happen under one lock. If two readers were refused token A,
        // the first finds A current and forces a grant of B; the second then sees B, which differs
        // from A, and returns it without another grant.
        if (current.GetToken() != in_refused)
        {
            return current;
        }
        return m_auth->GetAuthCredentials(true);
    }

    Support::LogLevel KClientManager::GetLogLevel(bool) const
    {
        return (nullptr != m_log) ? m_log->GetLogLevel() : Support::LOG_OFF;
    }

    std::unique_ptr<KApiClient> KClientManager::TakeClient()
    {
        {
            const std::lock_guard<std::mutex> guard(m_poolLock);
            if (!m_pool.empty())
            {
                std::unique_ptr<KApiClient> client = std::move(m_pool.front());
                m_pool.pop_front();
                return client;
            }
        }
        // Built after the pool lock is released, so creating a client does not hold up threads
        // that take or return one.
        return std::make_unique<KApiClient>(m_log, m_settings.m_sslSettings, m_settings.m_timeoutMs);
    }

    void KClientManager::ReturnClient(std::unique_ptr<KApiClient> in_client)
    {
        const std::lock_guard<std::mutex> guard(m_poolLock);
        m_pool.push_back(std::move(in_client));
    }

    bool KClientManager::GetNextClientAndExecute(KHTTPRequest& io_request, KHTTPResponse& io_response,
                                                 bool in_forceRefresh)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNextClientAndExecute", "unused");
        {
            const std::lock_guard<std::mutex> guard(m_credentialLock);
            // The scope ends the credential lock here, before the transfer, so a slow request does
            // not block other threads' token access.
            io_request.SetCredentials(m_auth->GetAuthCredentials(in_forceRefresh));
        }
        if (io_request.IsCancelled())
        {
            io_response.SetInterrupted();
            return true;
        }
        std::unique_ptr<KApiClient> client = TakeClient();
        client->Reset();
        bool ok = false;
        try
        {
            ok = client->Execute(io_request, io_response);
        }
        catch (const KevraApiExceptions::KProxyAuthRefusedException&)
        {
            // The same credentials would be refused again.
            throw;
        }
        catch (const Support::ErrorException&)
        {
            // A cut answer to a request that can simply be sent again is retried, like an answer
            // that does not parse; the client goes with its failed transfer.
            if (!io_request.IsCancelled() && io_response.RetryTransferFailure(
                                                 (DriverSupport::HTTP_REQUEST_GET == io_request.GetRequestType()),
                                                 IsRepeatableTransferFailure(client->GetLastTransferResult())))
            {
                // The client is destroyed on this return and PostProcess is skipped;
                // ExecuteRetriable then finds the decision in ShouldRetry.
                return false;
            }
            throw;
        }
        // Given back before PostProcess, so an exception raised while judging the answer does not
        // cost a client whose transfer completed.
        ReturnClient(std::move(client));
        // The cancel may have come during the transfer; the answer is then marked interrupted and
        // not judged.
        if (io_request.IsCancelled())
        {
            io_response.SetInterrupted();
            return true;
        }
        io_response.PostProcess();
        return ok;
    }

    bool KClientManager::Execute(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Execute", "unused");
        if (io_request.IsCancelled())
        {
            io_response.SetInterrupted();
            return true;
        }
        // Filled in only when empty, so a request with its own URL keeps it; the response receives
        // the same URL as the request.
        if (io_request.GetBaseURL().empty())
        {
            io_request.SetBaseURL(m_settings.m_restEndpoint);
            io_response.SetBaseURL(io_request.GetBaseURL());
        }
        // The retry loop passes the same response object each time, so the state of the previous
        // attempt is cleared first.
        io_response.Reset();
        try
        {
            return GetNextClientAndExecute(io_request, io_response, false);
        }
        catch (const KHttpUnauthorizedException&)
        {
            if (!io_response.ShouldRetry())
            {
                throw;
            }
            io_response.Reset();
            // This call runs inside a handler, so the handlers below do not catch what it throws:
            // a second 401 leaves Execute and also ends the retry loop.
            return GetNextClientAndExecute(io_request, io_response, true);
        }
        catch (const KevraApiExceptions::KevraApiException&)
        {
            // A retryable exception is swallowed and becomes false; the reason survives in the
            // response, where ExecuteRetriable reads the status and message.
            if (!io_response.ShouldRetry())
            {
                throw;
            }
            return false;
        }
        catch (const Support::ErrorException&)
        {
            if (!io_response.ShouldRetry())
            {
                throw;
            }
            return false;
        }
    }

    bool KClientManager::ExecuteRetriable(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExecuteRetriable", "unused");
        // Both series stop at the connection's time-out; 0 means no limit for either.
        const std::unique_ptr<KExponentialBackoff> general = CreateExponentialBackoff(m_log, m_pacing.m_backoffSource);
        general->m_timeoutMs = m_settings.m_timeoutMs;
        general->Start();
        // Answers with status 500 get a series of their own, so their delays do not advance those
        // of other failures. Both series start before the first attempt.
        const std::unique_ptr<KExponentialBackoff> serverErrors =
            CreateExponentialBackoff(m_log, m_pacing.m_backoffSource);
        serverErrors->m_timeoutMs = m_settings.m_timeoutMs;
        serverErrors->Start();

        while (true)
        {
            const bool ok = Execute(io_request, io_response);
            // Must precede the ShouldRetry test: Execute reports a cancelled request as true,
            // which could otherwise be returned as success.
            if (io_request.IsCancelled())
            {
                ThrowCancelled();
            }
            if (!io_response.ShouldRetry())
            {
                return ok;
            }
            // Every retry waits, also that of an answer 200 whose body did not parse.
            KExponentialBackoff& backoff =
                (STATUS_INTERNAL_ERROR == io_response.GetStatusCode()) ? *serverErrors : *general;
            // Only the chosen series advances: the answers 500, 503, 500 take the first
            // serverErrors delay, the first general delay, then the second serverErrors delay.
            const std::int64_t delay = backoff.NextDelay();
            // A negative delay means the series is over. A time-out is reported with status and
            // message; any other end raises the service's own message.
            if (delay < 0)
            {
                const std::string& message = io_response.GetApiError().GetMessage();
                if (backoff.IsTimedOut())
                {
                    const std::string text = "Error happened in ExecuteRetriable. Error Code:" +
                                             std::to_string(io_response.GetStatusCode()) + ". Error Message:" + message;
                    DROVO_THROW(KOperationTimedOutException(text.c_str()));
                }
                DROVO_THROW(KevraApiExceptions::KApiErrorException(message.c_str(), Support::DIAG_GENERAL_ERROR));
            }
            Wait(io_request, backoff.ClipToTimeLeft(delay));
            // Checked after the wait, directly before the resend, and while the response still
            // holds the last failure, which the next Execute resets.
            io_request.CheckResend("Error Code:" + std::to_string(io_response.GetStatusCode()) +
                                   ". Error Message:" + io_response.GetApiError().GetMessage());
        }
    }

    void KClientManager::Wait(const KHTTPRequest& in_request, std::int64_t in_delayMs) const
    {
        if (m_pacing.m_sleepMs)
        {
            // An injected sleep runs to its end; a cancel during it is noticed only by the check
            // below.
            m_pacing.m_sleepMs(in_delayMs);
        }
        else
        {
            // In short steps: a cancel ends the wait at once instead of after the whole back-off.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(in_delayMs);
            for (auto now = std::chrono::steady_clock::now(); (now < end) && !in_request.IsCancelled();
                 now = std::chrono::steady_clock::now())
            {
                // The shorter of the remaining time and one step is slept, so a 50 ms wait takes
                // steps of about 20, 20 and 10 ms. A delay of 0 skips the loop.
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    end - now, std::chrono::milliseconds(CANCEL_CHECK_MS)));
            }
        }
        if (in_request.IsCancelled())
        {
            ThrowCancelled();
        }
    }
}
