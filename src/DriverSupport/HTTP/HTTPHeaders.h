// HTTP exchange abstractions the REST client derives from: a header list, query parameters, a
// request (method, address, headers, query, body; setters return the request so calls chain), a
// response (status, headers, body) and the client state every transport shares. They know
// nothing of a wire library. None takes a lock: one thread uses a request or a response at a
// time; only a client's interruption flag may be set from another thread.
#ifndef DROVO_DRIVERSUPPORT_HTTP_HTTPHEADERS_H
#define DROVO_DRIVERSUPPORT_HTTP_HTTPHEADERS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    class IHTTPHeaders
    {
    public:
        virtual ~IHTTPHeaders() = default;
        virtual void AddHeader(const std::string& in_line) = 0;
        virtual const std::vector<std::string>& GetHeaders() const = 0;
        virtual std::map<std::string, std::string> GetHeaderMap() const = 0;
        virtual void SetHeader(const std::string& in_name, const std::string& in_value) = 0;
        virtual void ParseHeaderLine(const std::string& in_line) = 0;
    };

    // Complete lines "Name: value" in insertion order; duplicates allowed.
    class HTTPHeaders : public IHTTPHeaders
    {
    public:
        void AddHeader(const std::string& in_line) override;
        const std::vector<std::string>& GetHeaders() const override { return m_lines; }
        // Name to value, names compared byte-wise; values of a repeated name are joined with "; ".
        std::map<std::string, std::string> GetHeaderMap() const override;
        // Removes the lines whose name equals in_name (without regard to case, as HTTP names
        // compare) and appends the new line.
        void SetHeader(const std::string& in_name, const std::string& in_value) override;
        // Splits at the first ":" and stores both sides trimmed; a line without ":" or with an empty
        // name raises "DSHTTPInvalidHeaderStringError".
        void ParseHeaderLine(const std::string& in_line) override;

    private:
        std::vector<std::string> m_lines;
    };

    class IHTTPQueryParameters
    {
    public:
        virtual ~IHTTPQueryParameters() = default;
        virtual void AddParameter(const std::string& in_key, const std::string& in_value) = 0;
        virtual const std::vector<std::pair<std::string, std::string>>& GetParameters() const = 0;
        virtual void AppendTo(std::string& io_text) const = 0;
    };

    // Every pair in insertion order, and the first value of each key in key order.
    class HTTPQueryParameters : public IHTTPQueryParameters
    {
    public:
        void AddParameter(const std::string& in_key, const std::string& in_value) override;
        const std::vector<std::pair<std::string, std::string>>& GetParameters() const override { return m_pairs; }
        // "k1=v1&k2=v2" over the first values in key order, unescaped; an empty key adds its value
        // alone.
        void AppendTo(std::string& io_text) const override;

    private:
        std::vector<std::pair<std::string, std::string>> m_pairs;
        std::map<std::string, std::string> m_firstValues;
    };
}

#endif
