// KHTTPRequest: the base of every REST resource request. The complete URL is the connection's REST
// endpoint (the base URL, always ending in "/"), the API version path "corvalyn/v2", "/" and the
// resource path that a subclass writes in BuildApiEndpoint; the transport appends the query pairs
// in the order added and never anything else. The credentials are replaced before every attempt.
// One thread uses a request at a time, except Cancel, which any thread may call (final). A
// request may also follow a cancel flag kept elsewhere (its statement's): once that flag is set
// the request counts as cancelled too, and a transfer in flight stops at libcurl's next progress
// call. A request may carry a re-send check, which the retry loop asks before it sends the request
// again after a failed attempt, and which raises when the request must not go out again.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPREQUEST_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPREQUEST_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPHeaders.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHttpCredentials.h"
#include "DriverSupport/HTTP/HTTPRequest.h"
#include "Support/ILogger.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // The content-type codes of a request (any other code is sent as "*/*").
    enum KContentType : std::int32_t
    {
        CONTENT_TYPE_ANY = 0,
        CONTENT_TYPE_FORM = 2,
        CONTENT_TYPE_JSON = 3,
        CONTENT_TYPE_SOAP = 4,
        CONTENT_TYPE_TEXT = 7
    };

    class KHTTPRequest : public DriverSupport::HTTPRequest
    {
    public:
        // in_log (not owned) may be null: then only the developer trace is written.
        KHTTPRequest(Support::ILogger* in_log, std::int32_t in_requestType, std::int32_t in_option,
                     const std::string& in_baseUrl, const std::string& in_path);
        ~KHTTPRequest() override;

        // The base URL followed directly by GetEndpoint.
        std::string GetCompleteURL() const override;
        // Stores the text with a "/" appended when it is not empty and does not end in one.
        KHTTPRequest& SetBaseURL(const std::string& in_baseUrl) override;
        const std::string& GetBaseURL() const { return m_baseUrl; }
        KHTTPRequest& SetPath(const std::string& in_path) override;

        // The version path and the resource path joined by exactly one "/".
        std::string GetEndpoint() const;
        // Writes the resource path; the base form writes the request's path when it is not empty.
        virtual void BuildApiEndpoint(std::ostream& out_stream) const;
        std::string GetApiEndpoint() const;

        void Cancel();
        bool IsCancelled() const;
        // in_flag (not owned, may be null) must outlive the request's transfers.
        void FollowCancelFlag(const std::atomic<bool>* in_flag) { m_followedCancel = in_flag; }
        // The flags a transfer watches: the request's own and the one it follows (may be null).
        const std::atomic<bool>& GetCancelFlag() const { return m_isCancelled; }
        const std::atomic<bool>* GetFollowedCancelFlag() const { return m_followedCancel; }

        // in_check(text of the failed attempt) raises to stop a re-send; empty: always re-sent.
        void SetResendCheck(std::function<void(const std::string&)> in_check) { m_resendCheck = std::move(in_check); }
        void CheckResend(const std::string& in_lastFailure) const
        {
            if (m_resendCheck)
            {
                m_resendCheck(in_lastFailure);
            }
        }

        const KHttpCredentials& GetCredentials() const { return m_credentials; }
        void SetCredentials(const KHttpCredentials& in_credentials);

        // Adds "prettyPrint" = "false"; resource requests call it first thing.
        void AddPrettyPrintParameter();

        Support::ILogger* GetLog() const { return m_log; }
        KHTTPHeaders& GetKHeaders() const;

    protected:
        Support::ILogger* m_log;

    private:
        std::atomic<bool> m_isCancelled{false};
        const std::atomic<bool>* m_followedCancel = nullptr;
        std::function<void(const std::string&)> m_resendCheck;
        std::string m_apiVersionPath = "corvalyn/v2";
        std::string m_baseUrl;
        std::string m_path;
        KHttpCredentials m_credentials;
    };
}

#endif
