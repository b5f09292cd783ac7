// IHTTPRequest / HTTPRequest: one request of the service; see HTTPHeaders.h for the family.
#ifndef DROVO_DRIVERSUPPORT_HTTP_HTTPREQUEST_H
#define DROVO_DRIVERSUPPORT_HTTP_HTTPREQUEST_H

#include "DriverSupport/HTTP/HTTPHeaders.h"

#include <cstdint>
#include <memory>

namespace Drovo::DriverSupport
{
    // The fixed 32-bit type matches the plain std::int32_t that SetRequestType and GetRequestType
    // use, so an enumerator passes without a cast. The compiler therefore accepts a number outside
    // this list as well.
    enum HTTPRequestType : std::int32_t
    {
        HTTP_REQUEST_NONE = 0,
        HTTP_REQUEST_GET = 1,
        HTTP_REQUEST_POST = 2,
        HTTP_REQUEST_PUT = 3,
        HTTP_REQUEST_DELETE = 4
    };

    // Callers that hold only this interface can still chain, since each setter returns the
    // interface by reference. The reference is to the same request, not to a copy.
    class IHTTPRequest
    {
    public:
        virtual ~IHTTPRequest() = default;
        virtual IHTTPRequest& AddHeader(const std::string& in_name, const std::string& in_value) = 0;
        virtual IHTTPRequest& AddHeaderLine(const std::string& in_line) = 0;
        virtual IHTTPRequest& AddQueryParameter(const std::string& in_key, const std::string& in_value) = 0;
        // The query is not part of this text: it has to be fetched separately with
        // AppendQueryString.
        virtual std::string GetCompleteURL() const = 0;
        virtual const std::int32_t& GetOption() const = 0;
        virtual const std::vector<std::string>& GetHeaders() const = 0;
        // Owned by the request.
        virtual IHTTPQueryParameters* GetQueryParameters() const = 0;
        virtual void AppendQueryString(std::string& io_text) const = 0;
        virtual const std::int32_t& GetRequestType() const = 0;
        virtual std::uint64_t GetUserData() const = 0;
        virtual IHTTPRequest& SetBaseURL(const std::string& in_baseUrl) = 0;
        virtual IHTTPRequest& SetBody(const std::string& in_body) = 0;
        virtual IHTTPRequest& SetOption(const std::int32_t& in_option) = 0;
        virtual IHTTPRequest& SetHeader(const std::string& in_name, const std::string& in_value) = 0;
        virtual IHTTPRequest& ParseHeaderLine(const std::string& in_line) = 0;
        virtual IHTTPRequest& SetRequestType(const std::int32_t& in_requestType) = 0;
        virtual IHTTPRequest& SetPath(const std::string& in_path) = 0;
        virtual IHTTPRequest& SetUserData(std::uint64_t in_userData) = 0;
        virtual const std::string& GetBody() const = 0;
    };

    // The setters narrow their return type to HTTPRequest&, so a chain begun on the concrete class
    // does not fall back to the interface. A further subclass gets HTTPRequest& from them unless
    // it overrides them again.
    class HTTPRequest : public IHTTPRequest
    {
    public:
        // The two numbers share one type and so do the two strings, so arguments given in the
        // wrong order still compile: the request type comes before the option, the base URL before
        // the path.
        HTTPRequest(std::int32_t in_requestType, std::int32_t in_option, const std::string& in_baseUrl,
                    const std::string& in_path);

        HTTPRequest& AddHeader(const std::string& in_name, const std::string& in_value) override;
        HTTPRequest& AddHeaderLine(const std::string& in_line) override;
        HTTPRequest& AddQueryParameter(const std::string& in_key, const std::string& in_value) override;
        // The base URL, "/" when both it and the path are not empty, then the path; no query.
        std::string GetCompleteURL() const override;
        // Returns a reference to the member: a caller that keeps it sees the value of a later
        // SetOption and must not outlive the request.
        const std::int32_t& GetOption() const override { return m_option; }
        const std::vector<std::string>& GetHeaders() const override { return m_headers->GetHeaders(); }
        IHTTPQueryParameters* GetQueryParameters() const override { return m_queryParameters.get(); }
        // Uses the first value of each key, unlike GetParameters, which lists every pair. After
        // adding b=2, a=1 and a=3 the text gains "a=1&b=2".
        void AppendQueryString(std::string& io_text) const override { m_queryParameters->AppendTo(io_text); }
        const std::int32_t& GetRequestType() const override { return m_requestType; }
        std::uint64_t GetUserData() const override { return m_userData; }
        HTTPRequest& SetBaseURL(const std::string& in_baseUrl) override;
        HTTPRequest& SetBody(const std::string& in_body) override;
        HTTPRequest& SetOption(const std::int32_t& in_option) override;
        HTTPRequest& SetHeader(const std::string& in_name, const std::string& in_value) override;
        HTTPRequest& ParseHeaderLine(const std::string& in_line) override;
        HTTPRequest& SetRequestType(const std::int32_t& in_requestType) override;
        HTTPRequest& SetPath(const std::string& in_path) override;
        HTTPRequest& SetUserData(std::uint64_t in_userData) override;
        const std::string& GetBody() const override { return m_body; }

    protected:
        // A subclass may install its own header list; the request owns it.
        void SetHeaderList(std::unique_ptr<IHTTPHeaders> in_headers) { m_headers = std::move(in_headers); }
        // Dereferences without a check, as GetHeaders does, so a list given to SetHeaderList must
        // not be null. Replacing the list also ends the life of references taken from the old one.
        IHTTPHeaders& GetHeaderList() const { return *m_headers; }

    private:
        std::unique_ptr<IHTTPHeaders> m_headers;
        std::unique_ptr<IHTTPQueryParameters> m_queryParameters;
        std::string m_baseUrl;
        std::string m_body;
        std::string m_path;
        // This and the request type have no default here, so a constructor has to set both.
        std::int32_t m_option;
        std::int32_t m_requestType;
        std::uint64_t m_userData = 0;
    };
}

#endif
