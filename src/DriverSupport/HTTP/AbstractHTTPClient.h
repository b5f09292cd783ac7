// IHTTPClient / AbstractHTTPClient: the state every transport shares: a copy of the connection's
// TLS, proxy and transfer settings, the user agent, the headers whose values the transport masks
// in its logs, the last HTTP code and the interruption flag. A subclass supplies the exchange
// itself; its Reset clears the interruption before the next exchange, and its body sink stops as
// soon as InterruptResponse was called (from any thread).
#ifndef DROVO_DRIVERSUPPORT_HTTP_ABSTRACTHTTPCLIENT_H
#define DROVO_DRIVERSUPPORT_HTTP_ABSTRACTHTTPCLIENT_H

#include "DriverSupport/Core/DSSslSettings.h"
#include "Support/ILogger.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace Drovo::DriverSupport
{
    class IHTTPRequest;
    class IHTTPResponse;

    class IHTTPClient
    {
    public:
        virtual ~IHTTPClient() = default;
        virtual void Execute(IHTTPRequest& in_request, IHTTPResponse& out_response) = 0;
        virtual std::uint16_t GetLastHTTPErrorCode() const = 0;
        virtual void InterruptResponse() = 0;
        virtual void SetSensitiveHeaders(const std::set<std::string>& in_headers) = 0;
        virtual void SetupProxy() = 0;
        virtual void SetupSSL() = 0;
        virtual void SetUserAgent(const std::string& in_userAgent) = 0;
        virtual void URLEncode(const std::string& in_text, std::string& out_encoded) = 0;
        virtual void Reset() = 0;
    };

    class AbstractHTTPClient : public IHTTPClient
    {
    public:
        std::uint16_t GetLastHTTPErrorCode() const override;
        void InterruptResponse() override;
        void SetSensitiveHeaders(const std::set<std::string>& in_headers) override;
        void SetUserAgent(const std::string& in_userAgent) override;

    protected:
        // in_log (not owned, may be null) receives the entry traces.
        explicit AbstractHTTPClient(Support::ILogger* in_log);
        AbstractHTTPClient(Support::ILogger* in_log, const DSSslSettings& in_settings);

        bool IsInterrupted() const { return m_interrupted.load(); }
        // For a body sink that stops the transfer once InterruptResponse was called.
        const std::atomic<bool>& GetInterruptedFlag() const { return m_interrupted; }
        void ClearInterrupted() { m_interrupted.store(false); }

        std::set<std::string> m_sensitiveHeaders;
        DSSslSettings m_settings;
        std::string m_userAgent;
        Support::ILogger* m_log;
        std::uint16_t m_lastHttpCode = 200;
        bool m_followRedirects;

    private:
        std::atomic<bool> m_interrupted{false};
    };
}

#endif
