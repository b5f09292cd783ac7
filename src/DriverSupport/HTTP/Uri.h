// Uri: a URI split into scheme code, authority (host, port, user name, password), path, query
// pairs and fragment, parsed by a small hand-written scanner over 8-bit text with a fixed set of
// schemes ("", "http", "https", "socks5"; no default ports) and written back without escaping.
// It is deliberately not a general RFC 3986 parser: proxies from settings and the environment
// pass through it and rely on exactly where it is lenient and where it refuses.
//
// Failures: Uri::ParseException and Uri::UnsupportedSchemeError (both translatable into the
// layer's ErrorException); a port that is no number raises std::invalid_argument /
// std::out_of_range. A Uri has no lock: one thread uses it at a time.
#ifndef DROVO_DRIVERSUPPORT_HTTP_URI_H
#define DROVO_DRIVERSUPPORT_HTTP_URI_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    enum UriScheme : std::int32_t
    {
        URI_SCHEME_NONE = 0,
        URI_SCHEME_HTTP = 1,
        URI_SCHEME_HTTPS = 2,
        URI_SCHEME_SOCKS5 = 3
    };

    // A failure that can turn itself into the layer's ErrorException.
    class ITranslatableException
    {
    public:
        virtual ~ITranslatableException() = default;
        [[noreturn]] virtual void ThrowAsErrorException() const = 0;
        virtual std::string BuildMessage() const = 0;
    };

    // what() gives the built English message, made once and cached; it never throws.
    class AbstractTranslatableException : public std::runtime_error, public ITranslatableException
    {
    public:
        const char* what() const noexcept override;

    protected:
        AbstractTranslatableException() : std::runtime_error("") {}
        AbstractTranslatableException(const AbstractTranslatableException& in_other) noexcept;
        AbstractTranslatableException& operator=(const AbstractTranslatableException&) = delete;

    private:
        mutable std::string m_message;
    };

    class UriAuthority
    {
    public:
        typedef std::pair<std::string, std::string> UserInfo;

        UriAuthority() = default;
        explicit UriAuthority(std::string in_host);
        UriAuthority(std::string in_host, std::int32_t in_port);
        UriAuthority(std::string in_host, std::int32_t in_port, UserInfo in_userInfo);
        UriAuthority(std::string in_host, UserInfo in_userInfo);

        const std::string& GetHost() const { return m_host; }
        void SetHost(std::string in_host) { m_host = std::move(in_host); }
        // 0 means none.
        std::int32_t GetPort() const { return m_port; }
        void SetPort(std::int32_t in_port) { m_port = in_port; }
        const std::string& GetUsername() const { return m_username; }
        void SetUsername(std::string in_username) { m_username = std::move(in_username); }
        const std::string& GetPassword() const { return m_password; }
        void SetPassword(std::string in_password) { m_password = std::move(in_password); }
        void SetUserInfo(UserInfo in_userInfo);

        bool operator==(const UriAuthority& in_other) const = default;

        // "//[user[:password]@]host[:port]", or empty for an empty host.
        std::string ToString(bool in_includeUserInfo) const;

    private:
        std::string m_host;
        std::int32_t m_port = 0;
        std::string m_username;
        std::string m_password;
    };

    class Uri
    {
    public:
        typedef std::vector<std::pair<std::string, std::string>> QueryList;
        // A position in the text being parsed; empty when parsing has reached the end.
        typedef std::optional<std::size_t> Position;

        class ParseException : public AbstractTranslatableException
        {
        public:
            ParseException(std::string in_uri, std::string in_reason);
            ParseException(const ParseException& in_other) noexcept;
            ParseException(ParseException&& io_other) noexcept;

            const std::string& GetUri() const { return m_uri; }
            const std::string& GetReason() const { return m_reason; }
            [[noreturn]] void ThrowAsErrorException() const override;
            std::string BuildMessage() const override;

        private:
            std::string m_uri;
            std::string m_reason;
        };

        class UnsupportedSchemeError : public AbstractTranslatableException
        {
        public:
            explicit UnsupportedSchemeError(std::string in_scheme);
            UnsupportedSchemeError(const UnsupportedSchemeError& in_other) noexcept;
            UnsupportedSchemeError(UnsupportedSchemeError&& io_other) noexcept;

            const std::string& GetScheme() const { return m_scheme; }
            [[noreturn]] void ThrowAsErrorException() const override;
            std::string BuildMessage() const override;

        private:
            std::string m_scheme;
        };

        // Scheme https, everything else empty.
        Uri() = default;

        static Uri Parse(const std::string& in_text);

        // Sets the scheme named before the first ":" when the text is at least two characters
        // long and holds one, and returns the position after it.
        Position ParseScheme(const std::string& in_text);
        // The name before its first ":" (or the whole name) must be in the scheme table.
        void SetScheme(const std::string& in_name);
        void SetScheme(std::int32_t in_code) { m_scheme = in_code; }
        std::int32_t GetScheme() const { return m_scheme; }
        // A code outside the table raises std::out_of_range "invalid map<K, T> key".
        static const std::string& GetSchemeName(std::int32_t in_code);
        // The code of a scheme name ("http", "http:" and "http://" alike); false when unknown.
        static bool LookUpSchemeCode(const std::string& in_name, std::int32_t& out_code);

        static Position ParseAuthority(const std::string& in_text, std::size_t in_start, UriAuthority& out_authority);
        Position ParseAuthority(const std::string& in_text, std::size_t in_start);
        const UriAuthority& GetAuthority() const { return m_authority; }
        UriAuthority& GetAuthority() { return m_authority; }
        void SetAuthority(UriAuthority in_authority) { m_authority = std::move(in_authority); }

        Position ParsePath(const std::string& in_text, std::size_t in_position);
        const std::string& GetPath() const { return m_path; }
        // Never empty afterwards, always with a leading "/".
        void SetPath(std::string in_path);

        Position ParseQuery(const std::string& in_text, std::size_t in_position);
        const QueryList& GetQuery() const { return m_query; }
        void SetQuery(QueryList in_query) { m_query = std::move(in_query); }
        void AddQueryParameter(std::string in_key, std::string in_value);
        void RemoveQueryParameter(const std::string& in_key, const std::string& in_value);
        void RemoveQueryParameter(const std::string& in_key);
        void ClearQuery() { m_query.clear(); }

        Position ParseFragment(const std::string& in_text, std::size_t in_position);
        const std::string& GetFragment() const { return m_fragment; }
        // Empty, or with a leading "#".
        void SetFragment(std::string in_fragment);

        std::string ToString(bool in_includeUserInfo) const;

        // Scheme, authority, path and query; the fragment is not compared.
        bool operator==(const Uri& in_other) const;
        bool operator!=(const Uri& in_other) const { return !(*this == in_other); }

    private:
        std::int32_t m_scheme = URI_SCHEME_HTTPS;
        UriAuthority m_authority;
        std::string m_path;
        QueryList m_query;
        std::string m_fragment;
    };
}

#endif
