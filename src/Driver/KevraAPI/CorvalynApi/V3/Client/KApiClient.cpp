/*
 * Carries one request to the service over the libcurl handle inherited from KCURLHTTPClient and
 * turns libcurl's failures into the driver's exceptions. Execute first sets the request's options,
 * then connects the response's sink, performs the transfer, and last raises the error or stores
 * the status. The request and the response are handed to libcurl by pointer, so both must outlive
 * the transfer. The connection's time-out feeds the connect limit, the stall limit and the wait
 * asked of the service. Options stay on the handle from one request to the next until Reset clears
 * them.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KApiClient.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <algorithm>
#include <chrono>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KApiClient";

        // Used when the connection sets no time-out at all.
        constexpr long DEFAULT_STALL_SECONDS = 300;
        // The same 300 seconds as the stall default, in milliseconds.
        constexpr long DEFAULT_CONNECT_TIMEOUT_MS = 300000;

        // An option outside the four known ones still yields a header line, with the wildcard
        // type, so the caller needs no check.
        const char* ContentTypeLine(std::int32_t in_option)
        {
            switch (in_option)
            {
                case CONTENT_TYPE_FORM:
                    return "Content-Type: application/x-www-form-urlencoded";
                case CONTENT_TYPE_JSON:
                    return "Content-Type: application/json";
                case CONTENT_TYPE_SOAP:
                    return "Content-Type: application/soap+xml";
                case CONTENT_TYPE_TEXT:
                    return "Content-Type: text/plain";
                default:
                    return "Content-Type: */*";
            }
        }
    }

    // Rounding up keeps a short time-out from becoming 0, which would switch libcurl's stall check
    // off: 1 ms gives (1 + 999) / 1000 = 1 second, 1500 ms gives 2, and 2000 ms stays 2.
    long KApiClient::StallSeconds(std::uint32_t in_timeoutMs)
    {
        if (0 == in_timeoutMs)
        {
            return DEFAULT_STALL_SECONDS;
        }
        // Rounded up in 64 bits: in 32 the longest time-outs wrapped to the shortest stall. A
        // silent peer never holds a call longer than the connection's time-out; the waits the
        // driver asks of the service stay below it (ServiceWaitMs).
        return static_cast<long>((std::uint64_t{in_timeoutMs} + 999U) / 1000U);
    }

    // Takes the smaller of the preferred wait and half the time-out. With a time-out of 60000 ms,
    // a preferred 100000 becomes 30000 while a preferred 5000 stays 5000. Without a time-out the
    // preferred wait passes unchanged, and a time-out of 1 ms gives 0 by integer division.
    std::int64_t KApiClient::ServiceWaitMs(std::uint32_t in_timeoutMs, std::int64_t in_preferredMs)
    {
        return (0 == in_timeoutMs) ? in_preferredMs : std::min<std::int64_t>(in_preferredMs, in_timeoutMs / 2);
    }

    long KApiClient::ConnectTimeoutMs(std::uint32_t in_timeoutMs)
    {
        return (0 == in_timeoutMs) ? DEFAULT_CONNECT_TIMEOUT_MS : static_cast<long>(in_timeoutMs);
    }

    KApiClient::KApiClient(Support::ILogger* in_log, const DriverSupport::DSSslSettings& in_settings,
                           std::uint32_t in_timeoutMs)
        : KCURLHTTPClient(in_log, in_settings), m_timeoutMs(in_timeoutMs)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KApiClient", "unused");
        // Reset picks the header callback by this flag, and the base constructor has already run
        // it once. The flag must therefore be cleared first and Reset run again.
        m_followRedirects = false;
        Reset();
    }

    KApiClient::~KApiClient()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "~KApiClient", "unused");
        // libcurl does not take over a handle given as CURLOPT_CURLU, so it is released here; the
        // base destructor then releases the easy handle. Without any request m_url is still null,
        // which libcurl ignores.
        curl_url_cleanup(m_url);
    }

    // Goes from the most specific explanation to the most general, and the first that fits is
    // thrown: the standard TLS message, a proxy that refused the tunnel, an unreachable peer, a
    // time-out after sending, and last the plain API error with its SQLSTATE. Returns only for
    // CURLE_OK.
    void KApiClient::CheckCurlError(CURLcode in_code)
    {
        if (CURLE_OK == in_code)
        {
            return;
        }
        const char* const text = curl_easy_strerror(in_code);
        ERROR_LOG(m_log, NS, CLASS, "CheckCurlError", "CURL Error: %s", text);
        // Returns when no standard message applies, so the checks below then decide.
        DriverSupport::CheckAndThrowStandardizedError(in_code, GetSslSettings(), m_log, GetErrorDetail());
        long proxyAnswer = 0;
        if ((CURLE_OK == curl_easy_getinfo(GetHandle(), CURLINFO_HTTP_CONNECTCODE, &proxyAnswer)) &&
            (407 == proxyAnswer))
        {
            // libcurl reports a refused tunnel as a failure to receive; the user's fix is the
            // proxy's user name or password, not the network.
            DROVO_THROW(KevraApiExceptions::KProxyAuthRefusedException());
        }
        if (IsPeerUnreachable(in_code))
        {
            DROVO_THROW(KevraApiExceptions::KPeerUnreachableException(text));
        }
        const Support::DiagState state = TransferFailureState(in_code);
        long sent = 0;
        // A time-out counts as an unanswered request only when bytes of it went out. With a
        // request size of 0 the same time-out falls through to KApiErrorException, still with the
        // time-out state.
        if ((Support::DIAG_TIMEOUT_EXPIRED == state) &&
            (CURLE_OK == curl_easy_getinfo(GetHandle(), CURLINFO_REQUEST_SIZE, &sent)) && (sent > 0))
        {
            DROVO_THROW(KevraApiExceptions::KAnswerTimedOutException(text));
        }
        DROVO_THROW(KevraApiExceptions::KApiErrorException(text, state));
    }

    bool KApiClient::IsPeerUnreachable(CURLcode in_code)
    {
        switch (in_code)
        {
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                return true;
            default:
                return false;
        }
    }

    // Has no side effects and depends on the code alone, so it can also be asked about a result
    // stored by an earlier Execute.
    Support::DiagState KApiClient::TransferFailureState(CURLcode in_code)
    {
        if (IsPeerUnreachable(in_code))
        {
            // After the connect the connection is lost; the connect itself reports that it could
            // not connect (08001).
            return Support::DIAG_COMM_LINK_FAILURE;
        }
        switch (in_code)
        {
            case CURLE_OPERATION_TIMEDOUT:
                return Support::DIAG_TIMEOUT_EXPIRED;
            // The peer went away while the exchange was under way.
            case CURLE_PARTIAL_FILE:
            case CURLE_GOT_NOTHING:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return Support::DIAG_COMM_LINK_FAILURE;
            default:
                return Support::DIAG_GENERAL_ERROR;
        }
    }

    // Translates the URL interface's code into the nearest transfer code to borrow that code's
    // text. A code without a case of its own reads as a malformed URL, and the state is the
    // general one for all of them.
    void KApiClient::CheckCurlUrlError(CURLUcode in_code)
    {
        if (CURLUE_OK == in_code)
        {
            return;
        }
        CURLcode mapped = CURLE_URL_MALFORMAT;
        switch (in_code)
        {
            case CURLUE_UNSUPPORTED_SCHEME:
                mapped = CURLE_UNSUPPORTED_PROTOCOL;
                break;
            case CURLUE_OUT_OF_MEMORY:
                mapped = CURLE_OUT_OF_MEMORY;
                break;
            case CURLUE_USER_NOT_ALLOWED:
                mapped = CURLE_LOGIN_DENIED;
                break;
            default:
                break;
        }
        DROVO_THROW(KevraApiExceptions::KApiErrorException(curl_easy_strerror(mapped), Support::DIAG_GENERAL_ERROR));
    }

    // Sets the options of one request but does not undo those of the one before: a method word set
    // by CURLOPT_CUSTOMREQUEST for a PUT would also rename a following GET. The handle needs a
    // Reset between requests of different kinds.
    void KApiClient::DoRequestSetup(KHTTPRequest& io_request)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DoRequestSetup", "unused");
        CURL* const handle = GetHandle();
        const std::int32_t requestType = io_request.GetRequestType();
        if (DriverSupport::HTTP_REQUEST_NONE == requestType)
        {
            DROVO_THROW(KevraApiExceptions::KUnknownRequestTypeException(requestType));
        }

        // A fresh URL object keeps the query pairs of the previous request out, since they are
        // appended. From here until CURLOPT_CURLU is set below, the easy handle still refers to
        // the freed object, so no transfer may start in between.
        curl_url_cleanup(m_url);
        m_url = curl_url();
        if (nullptr == m_url)
        {
            CheckCurlUrlError(CURLUE_OUT_OF_MEMORY);
        }
        const std::string url = io_request.GetCompleteURL();
        TRACE_LOG(m_log, NS, CLASS, "DoRequestSetup", "Sending request to %s.", url.c_str());
        // Without CURLU_ALLOW_SPACE the parser would reject a URL that contains a space.
        CheckCurlUrlError(curl_url_set(m_url, CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE));

        bool hasBody = false;
        switch (requestType)
        {
            case DriverSupport::HTTP_REQUEST_GET:
                CheckCurlError(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
                break;
            case DriverSupport::HTTP_REQUEST_POST:
                CheckCurlError(curl_easy_setopt(handle, CURLOPT_POST, 1L));
                hasBody = true;
                break;
            case DriverSupport::HTTP_REQUEST_PUT:
                // Replaces only the method word; the body travels through POSTFIELDS as for a
                // POST.
                CheckCurlError(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT"));
                hasBody = true;
                break;
            case DriverSupport::HTTP_REQUEST_DELETE:
                CheckCurlError(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE"));
                break;
            default:
                break;
        }
        if (hasBody)
        {
            // An empty body is sent as such: without POSTFIELDS libcurl would read the body from
            // its default read callback, the process's standard input.
            const std::string& body = io_request.GetBody();
            // libcurl keeps this pointer and makes no copy, so the request's body must stay
            // unchanged until the transfer ends.
            CheckCurlError(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str()));
            // With the size given, a zero byte inside the body does not cut it short, as measuring
            // by strlen would.
            CheckCurlError(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())));
        }

        SetupCurlQueryParameters(io_request.GetQueryParameters()->GetParameters());
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_CURLU, m_url));
        // Needs the host already parsed into m_url, and must come after Reset because it overrides
        // the proxy options set there.
        BypassProxyWhenListed();
        if (m_followRedirects)
        {
            CheckCurlError(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
        }
        const KHttpCredentials& credentials = io_request.GetCredentials();
        if (CREDENTIALS_BEARER == credentials.GetKind())
        {
            // The debug callback reads this same set, so the name has to be in it before the
            // transfer starts or the bearer token would appear in the trace.
            m_sensitiveHeaders.insert("Authorization");
            io_request.ParseHeaderLine(credentials.GetAuthorizationHeader());
        }
        // Hands the finished header list to libcurl, so the Authorization line must be in the
        // request by now.
        SetupCurlHeaders(io_request);
        // The request's user data is the limit for the entire transfer in milliseconds; libcurl
        // takes 0 as no limit.
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(io_request.GetUserData())));
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs(m_timeoutMs)));
        // The two low-speed options work as a pair: libcurl gives up with CURLE_OPERATION_TIMEDOUT
        // when the rate stays below 1 byte a second for the number of seconds set next.
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds(m_timeoutMs)));
    }

    // Changes the handle only when the list matches, and the change lasts until Reset runs
    // SetupProxy again. Without a proxy there is nothing to undo, as SetupProxy has already chosen
    // a direct connection.
    void KApiClient::BypassProxyWhenListed()
    {
        const DriverSupport::Proxy* const proxy = GetSslSettings().m_proxy.get();
        if ((nullptr == proxy) || proxy->GetHost().empty())
        {
            return;
        }
        char* host = nullptr;
        // libcurl allocates the host text, so it is copied into a string and released before the
        // name is used.
        CheckCurlUrlError(curl_url_get(m_url, CURLUPART_HOST, &host, 0));
        const std::string name = (nullptr == host) ? std::string() : std::string(host);
        curl_free(host);
        if (proxy->Bypasses(name))
        {
            TRACE_LOG(m_log, NS, CLASS, "DoRequestSetup", "NO_PROXY names %s: no proxy.", name.c_str());
            // The empty string switches the proxy off, whereas a null would send libcurl to the
            // proxy environment variables.
            CheckCurlError(curl_easy_setopt(GetHandle(), CURLOPT_PROXY, ""));
            // The service's own name is resolved to IPv4 addresses only, whatever the proxy's kind.
            CheckCurlError(curl_easy_setopt(GetHandle(), CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4)));
        }
    }

    // libcurl adds the separating ampersand and encodes each piece except its first equals sign.
    // The key q with the value "a=b c" is appended as q=a%3Db+c. A key must not contain an equals
    // sign itself, or its own would be taken for the separator.
    void KApiClient::SetupCurlQueryParameters(const std::vector<std::pair<std::string, std::string>>& in_pairs)
    {
        for (const auto& [key, value] : in_pairs)
        {
            const std::string piece = key + "=" + value;
            CheckCurlUrlError(curl_url_set(m_url, CURLUPART_QUERY, piece.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE));
        }
    }

    void KApiClient::SetupCurlHeaders(KHTTPRequest& io_request)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetupCurlHeaders", "unused");
        // The line goes in before the list is built, otherwise the request would leave with
        // libcurl's default type for a POST.
        io_request.ParseHeaderLine(ContentTypeLine(io_request.GetOption()));
        // libcurl does not copy the list, so it must stay alive until the transfer is over.
        CheckCurlError(curl_easy_setopt(GetHandle(), CURLOPT_HTTPHEADER, io_request.GetKHeaders().BuildCurlList()));
    }

    // Replaces the default body and the null header target that Reset installed. It has to run
    // after Reset and before the transfer, and the response must not move or die in between.
    void KApiClient::DoResponseSetup(KHTTPResponse& io_response)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DoResponseSetup", "unused");
        CURL* const handle = GetHandle();
        KHTTPResponse::Sink& sink = io_response.GetDataSink();
        sink.SetInterruptFlag(&GetInterruptedFlag());
        sink.SetTransfer(handle);
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&sink)));
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, KHTTPResponse::GetWriteCallback()));
        // HeaderCallback casts the void pointer back to IHTTPResponse, so the conversion to that
        // base has to happen before the type is lost; the address of the derived object may
        // differ.
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_HEADERDATA,
                                        static_cast<void*>(static_cast<DriverSupport::IHTTPResponse*>(&io_response))));
        // libcurl calls the progress function only with NOPROGRESS at 0. Those calls come even
        // when no data arrives, which is what lets a silent transfer be ended.
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&sink)));
        CheckCurlError(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, KHTTPResponse::GetProgressCallback()));
    }

    // A status outside the four accepted ones returns false without an exception; a failed
    // transfer throws through CheckCurlError. An interrupted or cancelled request does neither: it
    // marks the response as interrupted and returns true, so callers must look at that mark before
    // they use the body.
    bool KApiClient::Execute(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Execute", "unused");
        DoRequestSetup(io_request);
        DoResponseSetup(io_response);
        KHTTPResponse::Sink& sink = io_response.GetDataSink();
        sink.SetCancelFlags(&io_request.GetCancelFlag(), io_request.GetFollowedCancelFlag());
        // The sink gets the same span as libcurl's low-speed check, converted back to
        // milliseconds: a time-out of 1500 gives 2 seconds and so 2000.
        sink.SetStallLimit(std::chrono::milliseconds(1000 * StallSeconds(m_timeoutMs)));
#if !defined(DROVO_NO_STEP_HOOKS)
        sink.SetObserver(KTransferObserver::Installed(), &io_request);
#endif
        TRACE_LOG(m_log, NS, CLASS, "Execute", "Send HTTP Request.");
        const auto start = std::chrono::steady_clock::now();
        CURLcode result = curl_easy_perform(GetHandle());
        if ((CURLE_ABORTED_BY_CALLBACK == result) && sink.IsStalled())
        {
            // The peer went silent: a time-out like libcurl's own.
            result = CURLE_OPERATION_TIMEDOUT;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        TRACE_LOG(m_log, NS, CLASS, "Execute", "Received response in %f  seconds.", elapsed.count());

        long code = 0;
        // Stays 0 when no status line arrived at all, for example after a refused connection.
        curl_easy_getinfo(GetHandle(), CURLINFO_RESPONSE_CODE, &code);
        m_lastResponseCode = static_cast<std::uint16_t>(code);
        // Stored before CheckCurlError may throw, so GetLastTransferResult still answers after a
        // failure.
        m_lastTransferResult = result;
        if (!IsInterrupted() && !io_request.IsCancelled())
        {
            CheckCurlError(result);
        }
        else
        {
            TRACE_LOG(m_log, NS, CLASS, "Execute", "Response interrupted");
            io_response.SetInterrupted();
            // A cancelled transfer may end with any result or status, so a fixed 200 keeps it from
            // being judged as a service error.
            m_lastResponseCode = 200;
        }
        // Not reached when CheckCurlError throws: m_lastHttpCode then keeps its earlier value,
        // while m_lastResponseCode has already changed.
        m_lastHttpCode = m_lastResponseCode;
        TRACE_LOG(m_log, NS, CLASS, "Execute", "Received response with code: %d", static_cast<int>(m_lastResponseCode));
        io_response.SetStatusCode(m_lastResponseCode);
        return (200 == m_lastResponseCode) || (201 == m_lastResponseCode) || (202 == m_lastResponseCode) ||
               (204 == m_lastResponseCode);
    }
}
