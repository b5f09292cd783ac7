// KCURLHTTPClient: the HTTPS transport on one libcurl easy handle, owned for the client's life.
// Reset returns the handle to the base configuration before every request (keep-alive, user
// agent, gzip, IPv4, TLS with peer verification always on, proxy) and keeps its live connections,
// so a pooled client reuses its TLS connection to the service. libcurl's verbose trace goes to
// the log only when the logger is at LOG_DEBUG or above, with sensitive headers masked and bodies
// reduced to their sizes. It performs no request itself: KApiClient does. One thread uses a client
// at a time; InterruptResponse may come from any thread. Option failures raise "CURLAPIErr" (or a
// standard TLS message).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KCURLHTTPCLIENT_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_KCURLHTTPCLIENT_H

#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLUtils.h"
#include "DriverSupport/HTTP/AbstractHTTPClient.h"

#include <curl/curl.h>

#include <atomic>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KCURLHTTPClient : public DriverSupport::AbstractHTTPClient
    {
    public:
        // in_log (not owned) may be null. in_settings carries the TLS block and the proxy.
        KCURLHTTPClient(Support::ILogger* in_log, const DriverSupport::DSSslSettings& in_settings);
        KCURLHTTPClient(const KCURLHTTPClient&) = delete;
        KCURLHTTPClient& operator=(const KCURLHTTPClient&) = delete;
        ~KCURLHTTPClient() override;

        // Performs nothing: the REST client runs its requests through KApiClient::Execute.
        void Execute(DriverSupport::IHTTPRequest& in_request, DriverSupport::IHTTPResponse& out_response) override;

        void SetSensitiveHeaders(const std::set<std::string>& in_headers) override;
        void SetupProxy() override;
        void SetupSSL() override;
        // Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
        void URLEncode(const std::string& in_text, std::string& out_encoded) override;
        void Reset() override;

        // libcurl's header callbacks; the user data is the IHTTPResponse. The status-aware one
        // drops the header lines of redirect answers.
        static std::size_t HeaderCallback(char* in_data, std::size_t in_size, std::size_t in_count, void* in_response);
        static std::size_t StatusAwareHeaderCallback(char* in_data, std::size_t in_size, std::size_t in_count,
                                                     void* in_response);

    protected:
        CURL* GetHandle() const { return m_handle; }
        const DriverSupport::DSSslSettings& GetSslSettings() const { return m_settings; }

        // Raises the standard TLS message for the code, else "CURLAPIErr", when the code is not 0.
        void CheckOption(CURLcode in_code) const;
        // libcurl's own text of the last failed transfer (OpenSSL's reason of a failed
        // handshake), or null when it gave none.
        const char* GetErrorDetail() const { return ('\0' != m_errorText[0]) ? m_errorText : nullptr; }

    private:
        // The body sink of a transfer that no response took over.
        struct DefaultBody
        {
            std::string m_text;
            const std::atomic<bool>* m_interruptFlag = nullptr;
        };
        static std::size_t DefaultWriteCallback(char* in_data, std::size_t in_size, std::size_t in_count,
                                                void* in_body);

        DriverSupport::DSCURLDebugRecord m_debugRecord;
        DefaultBody m_defaultBody;
        char m_errorText[CURL_ERROR_SIZE] = {};
        CURL* m_handle;
    };
}

#endif
