/*
 * Holds the contents of HTTP requests and responses and the state that transports share. Headers
 * are kept as whole "Name: value" lines in the order they were added, and names are cut out of
 * them when a header is replaced or the map is built. Request and response pass their header calls
 * on to their own HTTPHeaders object, and the request's setters return the request so that calls
 * can be chained. The client base stores settings for its subclasses and a flag that asks a
 * running transfer to stop.
 */
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "DriverSupport/HTTP/AbstractHTTPClient.h"
#include "DriverSupport/HTTP/HTTPRequest.h"
#include "DriverSupport/HTTP/HTTPResponse.h"

#include <strings.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        // The name of a stored line: the text before its first ":", trimmed.
        std::string NameOf(const std::string& in_line)
        {
            // A line without a colon, such as "HTTP/1.1 200 OK", has an empty name, so setting a
            // named header does not remove it.
            const std::size_t colon = in_line.find(':');
            return (std::string::npos == colon) ? std::string() : TrimWhiteSpace(in_line.substr(0, colon));
        }

        void TraceEntry(Support::ILogger* in_log, const char* in_function)
        {
            ENTRANCE_LOG(in_log, "Drovo::DriverSupport", "AbstractHTTPClient", in_function, "unused");
        }
    }

    // ---- HTTPHeaders ----

    void HTTPHeaders::AddHeader(const std::string& in_line)
    {
        // The line is kept as it is, unchecked, and repeats are allowed: two "Set-Cookie" lines
        // both stay.
        m_lines.push_back(in_line);
    }

    std::map<std::string, std::string> HTTPHeaders::GetHeaderMap() const
    {
        // The map compares names with regard to case, so "Vary" and "vary" become two entries,
        // although SetHeader treats them as one name.
        std::map<std::string, std::string> map;
        for (const std::string& line : m_lines)
        {
            const std::size_t colon = line.find(':');
            if (std::string::npos == colon)
            {
                continue;
            }
            const std::string name = TrimWhiteSpace(line.substr(0, colon));
            const std::string value = TrimWhiteSpace(line.substr(colon + 1));
            // emplace leaves an existing entry alone and returns it, so later values can be joined
            // to it. "Vary: a", "Vary:" and "Vary: b" give "a; b": the empty value adds no
            // separator.
            const auto [entry, inserted] = map.emplace(name, value);
            if (inserted || value.empty())
            {
                continue;
            }
            entry->second = entry->second.empty() ? value : entry->second + "; " + value;
        }
        return map;
    }

    void HTTPHeaders::SetHeader(const std::string& in_name, const std::string& in_value)
    {
        const std::string name = TrimWhiteSpace(in_name);
        // All lines of that name go before the new one is appended, so a replaced header moves to
        // the end: "accept: a", "Host: h" with Accept set to "b" becomes "Host: h", "Accept: b".
        std::erase_if(m_lines,
                      [&name](const std::string& in_line)
                      {
                          const std::string lineName = NameOf(in_line);
                          // strcasecmp stops at a zero byte; the size check keeps apart names that
                          // differ after one.
                          return (lineName.size() == name.size()) &&
                                 (0 == ::strcasecmp(lineName.c_str(), name.c_str()));
                      });
        AddHeader(in_name + ": " + in_value);
    }

    void HTTPHeaders::ParseHeaderLine(const std::string& in_line)
    {
        const std::size_t colon = in_line.find(':');
        const std::string name =
            (std::string::npos == colon) ? std::string() : TrimWhiteSpace(in_line.substr(0, colon));
        // Refuses a line without a colon as well as one with only white space before it. Past this
        // point a colon is certain, so colon + 1 is a valid start.
        if (name.empty())
        {
            DROVO_THROW(Support::MakeError(DSMessage::HttpInvalidHeaderString,
                                           {Support::drovo_wstring::CreateFromUTF8(in_line)}));
        }
        SetHeader(name, TrimWhiteSpace(in_line.substr(colon + 1)));
    }

    // ---- HTTPQueryParameters ----

    void HTTPQueryParameters::AddParameter(const std::string& in_key, const std::string& in_value)
    {
        m_pairs.emplace_back(in_key, in_value);
        // AppendTo writes from m_firstValues alone; what is in m_pairs does not affect its text.
        m_firstValues.emplace(in_key, in_value);
    }

    // Writes no leading "?" or "&", and takes keys and values as they stand, so the caller must
    // supply the separator and encode them beforehand.
    void HTTPQueryParameters::AppendTo(std::string& io_text) const
    {
        bool first = true;
        for (const auto& [key, value] : m_firstValues)
        {
            if (!first)
            {
                io_text += "&";
            }
            first = false;
            // A parameter with an empty key is written as its bare value, without "=".
            if (!key.empty())
            {
                io_text += key;
                io_text += "=";
            }
            io_text += value;
        }
    }

    // ---- HTTPRequest ----

    HTTPRequest::HTTPRequest(std::int32_t in_requestType, std::int32_t in_option, const std::string& in_baseUrl,
                             const std::string& in_path)
        : m_headers(std::make_unique<HTTPHeaders>()), m_queryParameters(std::make_unique<HTTPQueryParameters>()),
          m_baseUrl(in_baseUrl), m_path(in_path), m_option(in_option), m_requestType(in_requestType)
    {
    }

    HTTPRequest& HTTPRequest::AddHeader(const std::string& in_name, const std::string& in_value)
    {
        // Adds a line even if the name is already there; SetHeader is the call that replaces.
        m_headers->AddHeader(in_name + ": " + in_value);
        return *this;
    }

    HTTPRequest& HTTPRequest::AddHeaderLine(const std::string& in_line)
    {
        m_headers->AddHeader(in_line);
        return *this;
    }

    HTTPRequest& HTTPRequest::AddQueryParameter(const std::string& in_key, const std::string& in_value)
    {
        m_queryParameters->AddParameter(in_key, in_value);
        return *this;
    }

    std::string HTTPRequest::GetCompleteURL() const
    {
        std::string url = m_baseUrl;
        if (!url.empty() && !m_path.empty())
        {
            url += "/";
        }
        return url + m_path;
    }

    HTTPRequest& HTTPRequest::SetBaseURL(const std::string& in_baseUrl)
    {
        m_baseUrl = in_baseUrl;
        return *this;
    }

    HTTPRequest& HTTPRequest::SetBody(const std::string& in_body)
    {
        m_body = in_body;
        return *this;
    }

    HTTPRequest& HTTPRequest::SetOption(const std::int32_t& in_option)
    {
        m_option = in_option;
        return *this;
    }

    HTTPRequest& HTTPRequest::SetHeader(const std::string& in_name, const std::string& in_value)
    {
        m_headers->SetHeader(in_name, in_value);
        return *this;
    }

    HTTPRequest& HTTPRequest::ParseHeaderLine(const std::string& in_line)
    {
        m_headers->ParseHeaderLine(in_line);
        return *this;
    }

    HTTPRequest& HTTPRequest::SetRequestType(const std::int32_t& in_requestType)
    {
        m_requestType = in_requestType;
        return *this;
    }

    HTTPRequest& HTTPRequest::SetPath(const std::string& in_path)
    {
        m_path = in_path;
        return *this;
    }

    HTTPRequest& HTTPRequest::SetUserData(std::uint64_t in_userData)
    {
        m_userData = in_userData;
        return *this;
    }

    // ---- HTTPResponse ----

    HTTPResponse::HTTPResponse() : m_headers(std::make_unique<HTTPHeaders>()) {}

    void HTTPResponse::AddHeader(const std::string& in_name, const std::string& in_value)
    {
        m_headers->AddHeader(in_name + ": " + in_value);
    }

    void HTTPResponse::AddHeaderLine(const std::string& in_line)
    {
        m_headers->AddHeader(in_line);
    }

    void HTTPResponse::Reset()
    {
        // A new object replaces the old one, so a pointer or reference to the earlier headers must
        // not be used after a reset.
        m_headers = std::make_unique<HTTPHeaders>();
        m_interrupted = false;
        m_statusCode = 200;
        GetBody().clear();
    }

    // ---- AbstractHTTPClient ----

    AbstractHTTPClient::AbstractHTTPClient(Support::ILogger* in_log) : m_log(in_log), m_followRedirects(false)
    {
        TraceEntry(m_log, "AbstractHTTPClient");
    }

    // The redirect choice is copied out of the settings here, so a later change to m_settings does
    // not reach m_followRedirects. The constructor without settings turns redirects off.
    AbstractHTTPClient::AbstractHTTPClient(Support::ILogger* in_log, const DSSslSettings& in_settings)
        : m_settings(in_settings), m_log(in_log), m_followRedirects(in_settings.m_followRedirects)
    {
        TraceEntry(m_log, "AbstractHTTPClient");
    }

    std::uint16_t AbstractHTTPClient::GetLastHTTPErrorCode() const
    {
        TraceEntry(m_log, "GetLastHTTPErrorCode");
        // The code starts at 200, so 200 alone does not prove that an exchange took place.
        return m_lastHttpCode;
    }

    void AbstractHTTPClient::InterruptResponse()
    {
        TraceEntry(m_log, "InterruptResponse");
        // Returns without waiting for the transfer to end. The flag stays up until
        // ClearInterrupted, so a subclass must clear it before the next exchange.
        m_interrupted.store(true);
    }

    void AbstractHTTPClient::SetSensitiveHeaders(const std::set<std::string>& in_headers)
    {
        TraceEntry(m_log, "SetSensitiveHeaders");
        if (&in_headers != &m_sensitiveHeaders)
        {
            // The new set replaces the old one; names given earlier are not kept.
            m_sensitiveHeaders = in_headers;
        }
    }

    void AbstractHTTPClient::SetUserAgent(const std::string& in_userAgent)
    {
        TraceEntry(m_log, "SetUserAgent");
        m_userAgent = in_userAgent;
    }
}
