// IHTTPResponse / HTTPResponse: what a transport collected; see HTTPHeaders.h for the family.
// A body target, when set, receives the body instead of the member; its owner keeps it alive for
// the life of the response or clears the target first.
#ifndef DROVO_DRIVERSUPPORT_HTTP_HTTPRESPONSE_H
#define DROVO_DRIVERSUPPORT_HTTP_HTTPRESPONSE_H

#include "DriverSupport/HTTP/HTTPHeaders.h"

#include <cstdint>
#include <memory>

namespace Drovo::DriverSupport
{
    class IHTTPResponse
    {
    public:
        virtual ~IHTTPResponse() = default;
        virtual void AddHeader(const std::string& in_name, const std::string& in_value) = 0;
        virtual void AddHeaderLine(const std::string& in_line) = 0;
        virtual std::uint16_t GetStatusCode() const = 0;
        virtual std::string& GetBody() = 0;
        virtual bool IsInterrupted() const = 0;
        virtual void SetInterrupted() = 0;
        virtual void SetStatusCode(std::uint16_t in_statusCode) = 0;
        virtual void SetBodyTarget(std::string* in_target) = 0;
        virtual const std::vector<std::string>& GetHeaders() const = 0;
        virtual std::map<std::string, std::string> GetHeaderMap() const = 0;
        virtual void Reset() = 0;
    };

    class HTTPResponse : public IHTTPResponse
    {
    public:
        HTTPResponse();

        void AddHeader(const std::string& in_name, const std::string& in_value) override;
        void AddHeaderLine(const std::string& in_line) override;
        std::uint16_t GetStatusCode() const override { return m_statusCode; }
        std::string& GetBody() override { return (nullptr != m_bodyTarget) ? *m_bodyTarget : m_body; }
        bool IsInterrupted() const override { return m_interrupted; }
        void SetInterrupted() override { m_interrupted = true; }
        void SetStatusCode(std::uint16_t in_statusCode) override { m_statusCode = in_statusCode; }
        // Not owned.
        void SetBodyTarget(std::string* in_target) override { m_bodyTarget = in_target; }
        const std::vector<std::string>& GetHeaders() const override { return m_headers->GetHeaders(); }
        std::map<std::string, std::string> GetHeaderMap() const override { return m_headers->GetHeaderMap(); }
        // Fresh headers, status 200, not interrupted, the body emptied (the target stays set).
        void Reset() override;

        std::string GetBodyText() const { return (nullptr != m_bodyTarget) ? *m_bodyTarget : m_body; }

    private:
        std::unique_ptr<IHTTPHeaders> m_headers;
        std::string m_body;
        std::string* m_bodyTarget = nullptr;
        std::uint16_t m_statusCode = 200;
        bool m_interrupted = false;
    };
}

#endif
