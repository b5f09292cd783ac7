/*
 * Takes a URI text apart into scheme, authority, path, query and fragment, and joins such parts
 * into text again. Parse drives the work with an optional position: a step stores its part and
 * returns the index of the delimiter where the next step starts, or nothing when the text is used
 * up. Malformed text raises ParseException and an unknown scheme UnsupportedSchemeError, while a
 * bad port raises a standard exception, so callers of Parse have to expect all three. The two URI
 * exceptions build their text when what() first asks for it and can be turned into the driver's
 * own error through ThrowAsErrorException.
 */
#include "DriverSupport/HTTP/Uri.h"

#include "DriverSupport/Core/DSMessages.h"
#include "Support/drovo_wstring.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>

namespace Drovo::DriverSupport
{
    namespace
    {
        // Parts between separators, empty parts included; an empty text has no parts.
        std::vector<std::string> Split(const std::string& in_text, char in_separator)
        {
            // The number of parts tells callers whether a separator was present: "k" gives one
            // part, "k=" gives "k" and an empty one, and "a@b@c" gives three. Callers must test
            // for an empty result before they read the first part.
            std::vector<std::string> parts;
            if (in_text.empty())
            {
                return parts;
            }
            std::size_t start = 0;
            for (;;)
            {
                const std::size_t found = in_text.find(in_separator, start);
                if (std::string::npos == found)
                {
                    parts.push_back(in_text.substr(start));
                    return parts;
                }
                parts.push_back(in_text.substr(start, found - start));
                start = found + 1;
            }
        }

        const std::map<std::string, std::int32_t>& NameToCode()
        {
            // Allocated once and never deleted, so a lookup made while other static objects are
            // being destroyed still finds a live table. A new scheme needs an entry here and in
            // CodeToName, or it could be parsed but not printed.
            static const std::map<std::string, std::int32_t>& table = *new const std::map<std::string, std::int32_t>{
                {"", URI_SCHEME_NONE},
                {"http", URI_SCHEME_HTTP},
                {"https", URI_SCHEME_HTTPS},
                {"socks5", URI_SCHEME_SOCKS5},
            };
            return table;
        }

        const std::map<std::int32_t, std::string>& CodeToName()
        {
            // The strings live as long as the process, which lets GetSchemeName hand out
            // references to them.
            static const std::map<std::int32_t, std::string>& table = *new const std::map<std::int32_t, std::string>{
                {URI_SCHEME_NONE, ""},
                {URI_SCHEME_HTTP, "http"},
                {URI_SCHEME_HTTPS, "https"},
                {URI_SCHEME_SOCKS5, "socks5"},
            };
            return table;
        }

        // The standard reading of an unsigned decimal port, limited to 32 bits.
        std::int32_t ReadPort(const std::string& in_text)
        {
            const char* begin = in_text.c_str();
            char* end = nullptr;
            // strtoull leaves errno alone on success, so an old ERANGE would make a valid port
            // look out of range.
            errno = 0;
            const unsigned long long value = std::strtoull(begin, &end, 10);
            // No digit was read, as with "abc". Digits followed by other text pass this test,
            // because reading stops at the first character that does not fit: "80x" gives 80.
            if (end == begin)
            {
                throw std::invalid_argument("invalid stoul argument");
            }
            // The search for '-' is needed because strtoull accepts a sign and wraps the negated
            // value into the unsigned range, where it could come out small enough to pass the
            // limit.
            if ((ERANGE == errno) || (value > std::numeric_limits<std::uint32_t>::max()) ||
                (std::string::npos != in_text.find('-')))
            {
                throw std::out_of_range("stoul argument out of range");
            }
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        }

        // Copies that may not throw: a failed copy leaves a fixed text in place of the member.
        void CopyOr(std::string& out_target, const std::string& in_source, const char* in_fallback) noexcept
        {
            // Assignment may run out of memory, and an exception leaving this noexcept function
            // would end the process. If even the fallback cannot be stored, the target keeps what
            // it held, which is an empty string in a copy constructor.
            try
            {
                out_target = in_source;
            }
            catch (...)
            {
                try
                {
                    out_target = in_fallback;
                }
                catch (...)
                {
                }
            }
        }
    }

    // ---- AbstractTranslatableException ----

    AbstractTranslatableException::AbstractTranslatableException(const AbstractTranslatableException& in_other) noexcept
        : std::runtime_error(in_other), ITranslatableException(in_other)
    {
        // Copying must not throw, since a failure while an exception is copied for a handler would
        // terminate the program.
        try
        {
            m_message = in_other.m_message;
        }
        catch (...)
        {
            // The message is built again on request.
        }
    }

    const char* AbstractTranslatableException::what() const noexcept
    {
        // The text is built once and kept in the object, because the returned pointer must stay
        // valid after the call. Text given to the runtime_error base wins; only when that is empty
        // does the virtual BuildMessage of the concrete class supply it.
        if (m_message.empty())
        {
            try
            {
                const char* base = std::runtime_error::what();
                m_message = (nullptr == base) ? "Unknown exception" : base;
                if (m_message.empty())
                {
                    m_message = BuildMessage();
                }
            }
            catch (...)
            {
                // A literal needs no memory, so this answer is available even when building the
                // message failed for lack of it.
                return "Failed to generate message for std::exception::what().";
            }
        }
        return m_message.c_str();
    }

    // ---- UriAuthority ----

    UriAuthority::UriAuthority(std::string in_host) : m_host(std::move(in_host)) {}

    // Port 0 stands for "no port given": ToString leaves it out.
    UriAuthority::UriAuthority(std::string in_host, std::int32_t in_port) : m_host(std::move(in_host)), m_port(in_port)
    {
    }

    UriAuthority::UriAuthority(std::string in_host, std::int32_t in_port, UserInfo in_userInfo)
        : m_host(std::move(in_host)), m_port(in_port), m_username(std::move(in_userInfo.first)),
          m_password(std::move(in_userInfo.second))
    {
    }

    UriAuthority::UriAuthority(std::string in_host, UserInfo in_userInfo)
        : m_host(std::move(in_host)), m_username(std::move(in_userInfo.first)),
          m_password(std::move(in_userInfo.second))
    {
    }

    void UriAuthority::SetUserInfo(UserInfo in_userInfo)
    {
        m_username = std::move(in_userInfo.first);
        m_password = std::move(in_userInfo.second);
    }

    // Without a host the result is empty, even if a port or user is set. Host "h", port 8080, user
    // "u" and password "p" give "//u:p@h:8080", or "//h:8080" without user info. A password
    // appears only together with a user name.
    std::string UriAuthority::ToString(bool in_includeUserInfo) const
    {
        std::string text;
        if (m_host.empty())
        {
            return text;
        }
        text += "//";
        if (in_includeUserInfo && !m_username.empty())
        {
            text += m_username;
            if (!m_password.empty())
            {
                text += ":";
                text += m_password;
            }
            text += "@";
        }
        text += m_host;
        if (0 != m_port)
        {
            text += ":";
            text += std::to_string(m_port);
        }
        return text;
    }

    // ---- Exceptions ----

    Uri::ParseException::ParseException(std::string in_uri, std::string in_reason)
        : m_uri(std::move(in_uri)), m_reason(std::move(in_reason))
    {
    }

    // Copies member by member through CopyOr so that it can keep its noexcept promise.
    Uri::ParseException::ParseException(const ParseException& in_other) noexcept
        : AbstractTranslatableException(in_other)
    {
        CopyOr(m_uri, in_other.m_uri, "{Unable to copy the URI.}");
        // An empty reason has to stay empty, since BuildMessage and ThrowAsErrorException test it
        // to decide whether a reason is mentioned.
        if (!in_other.m_reason.empty())
        {
            CopyOr(m_reason, in_other.m_reason, "{Unable to copy the error reason.}");
        }
    }

    // Moving a std::string never throws, so the fixed "unable to move" texts are never needed.
    Uri::ParseException::ParseException(ParseException&& io_other) noexcept
        : AbstractTranslatableException(io_other), m_uri(std::move(io_other.m_uri)),
          m_reason(std::move(io_other.m_reason))
    {
    }

    // Leaves by throwing the driver's error, never by returning. The message with one parameter or
    // the one with two is picked by whether a reason exists.
    void Uri::ParseException::ThrowAsErrorException() const
    {
        const Support::drovo_wstring uri(m_uri);
        if (m_reason.empty())
        {
            DROVO_THROW(Support::MakeError(DSMessage::UriParse, {uri}));
        }
        DROVO_THROW(Support::MakeError(DSMessage::UriParseWithReason, {uri, Support::drovo_wstring(m_reason)}));
    }

    std::string Uri::ParseException::BuildMessage() const
    {
        std::string message = "Invalid URI: " + m_uri + ".";
        if (!m_reason.empty())
        {
            message += " Reason: " + m_reason + ".";
        }
        return message;
    }

    Uri::UnsupportedSchemeError::UnsupportedSchemeError(std::string in_scheme) : m_scheme(std::move(in_scheme)) {}

    Uri::UnsupportedSchemeError::UnsupportedSchemeError(const UnsupportedSchemeError& in_other) noexcept
        : AbstractTranslatableException(in_other)
    {
        CopyOr(m_scheme, in_other.m_scheme, "{Unable to copy scheme.}");
    }

    // The base is handed an lvalue and is therefore copied; only the scheme text is moved.
    Uri::UnsupportedSchemeError::UnsupportedSchemeError(UnsupportedSchemeError&& io_other) noexcept
        : AbstractTranslatableException(io_other), m_scheme(std::move(io_other.m_scheme))
    {
    }

    void Uri::UnsupportedSchemeError::ThrowAsErrorException() const
    {
        DROVO_THROW(Support::MakeError(DSMessage::UnsupportedUriScheme, {Support::drovo_wstring(m_scheme)}));
    }

    std::string Uri::UnsupportedSchemeError::BuildMessage() const
    {
        return "Unsupported scheme: " + m_scheme;
    }

    // ---- Uri ----

    bool Uri::LookUpSchemeCode(const std::string& in_name, std::int32_t& out_code)
    {
        const std::map<std::string, std::int32_t>& table = NameToCode();
        const auto found = table.find(in_name.substr(0, in_name.find(':')));
        if (table.end() == found)
        {
            return false;
        }
        out_code = found->second;
        return true;
    }

    void Uri::SetScheme(const std::string& in_name)
    {
        std::int32_t code = URI_SCHEME_NONE;
        // The member is assigned only after a successful lookup, so a rejected name leaves the
        // previous scheme in place.
        if (!LookUpSchemeCode(in_name, code))
        {
            throw UnsupportedSchemeError(in_name);
        }
        m_scheme = code;
    }

    // Throws std::out_of_range for a code that is not in the table, which ToString passes on to
    // its caller.
    const std::string& Uri::GetSchemeName(std::int32_t in_code)
    {
        const std::map<std::int32_t, std::string>& table = CodeToName();
        const auto found = table.find(in_code);
        if (table.end() == found)
        {
            throw std::out_of_range("invalid map<K, T> key");
        }
        return found->second;
    }

    Uri::Position Uri::ParseScheme(const std::string& in_text)
    {
        const std::size_t colon = in_text.find(':');
        if ((in_text.size() < 2) || (std::string::npos == colon))
        {
            return std::nullopt;
        }
        SetScheme(in_text.substr(0, colon));
        return colon + 1;
    }

    Uri Uri::Parse(const std::string& in_text)
    {
        Uri uri;
        if (in_text.empty())
        {
            return uri;
        }
        std::string text = in_text;
        Position position = uri.ParseScheme(text);
        if (!position)
        {
            // Only a first letter or digit marks a host; a text such as "/a" or "?k=v" keeps its
            // start and goes directly to the path or query step. The cast is needed because
            // isalnum is undefined for negative char values.
            if (std::isalnum(static_cast<unsigned char>(text[0])))
            {
                // A bare host name is read as an authority.
                text.insert(0, "//");
            }
            position = 0;
        }
        while (position)
        {
            const std::size_t at = *position;
            // A position may equal the length, as after "http:", where nothing follows the colon.
            // The zero character then leads to the default case, which reports the URI as invalid.
            const char current = (at < text.size()) ? text[at] : '\0';
            switch (current)
            {
                case '#':
                    // The fragment is the last part and takes the rest of the text with its '#'. A
                    // lone '#' at the end counts as no fragment.
                    uri.SetFragment((at + 1 == text.size()) ? std::string() : text.substr(at));
                    return uri;
                case '/':
                    position =
                        (0 == text.compare(at, 2, "//")) ? uri.ParseAuthority(text, at) : uri.ParsePath(text, at);
                    break;
                case '?':
                    if (at + 1 == text.size())
                    {
                        uri.ClearQuery();
                        return uri;
                    }
                    position = uri.ParseQuery(text, at);
                    break;
                default:
                {
                    // The end of the text is reported without a character.
                    std::string reason = "Invalid character when parsing: ";
                    if ('\0' != current)
                    {
                        reason += current;
                    }
                    throw ParseException(text, reason);
                }
            }
        }
        return uri;
    }

    Uri::Position Uri::ParseAuthority(const std::string& in_text, std::size_t in_start, UriAuthority& out_authority)
    {
        const std::size_t slash = in_text.find('/', in_start);
        const std::size_t begin = (std::string::npos == slash) ? 0 : slash + 2;
        // With two slashes at the start position this cannot happen; it guards direct calls, where
        // "a/" would put the start at 3 in a text of length 2.
        if (begin > in_text.size())
        {
            throw std::out_of_range("invalid string position");
        }
        std::size_t end = in_text.find('/', begin);
        if (std::string::npos == end)
        {
            end = in_text.find('?', begin);
        }
        if (std::string::npos == end)
        {
            end = in_text.find('#', begin);
        }
        if (std::string::npos == end)
        {
            end = in_text.size();
        }
        const std::string authority = in_text.substr(begin, end - begin);

        // Parts are collected in a local object and handed over at the end, so a text that raises
        // an error leaves out_authority unchanged.
        UriAuthority result;
        std::string host = authority;
        if (std::string::npos != authority.find('@'))
        {
            const std::vector<std::string> parts = Split(authority, '@');
            // Exactly one '@' is allowed. An empty part before it is accepted and means no user
            // info: "@h" is just host "h".
            if (2 != parts.size())
            {
                throw ParseException(in_text, "Authority separator `@` specified, but too many authority strings.");
            }
            host = parts[1];
            if (!parts[0].empty())
            {
                // The text is not empty here, so there is at least one part to read. ":p" is
                // refused for its missing user name, while "u:" sets the user and leaves the
                // password unset.
                const std::vector<std::string> userInfo = Split(parts[0], ':');
                if (userInfo[0].empty())
                {
                    throw ParseException(in_text, "Userinfo separator `:` specified, but missing username.");
                }
                result.SetUsername(userInfo[0]);
                if ((userInfo.size() > 1) && !userInfo[1].empty())
                {
                    result.SetPassword(userInfo[1]);
                }
            }
        }
        if (!host.empty() && ('[' == host[0]))
        {
            // An IPv6 literal ("[::1]:3128") holds the port separator itself: the brackets stay
            // part of the host, as every consumer of a host text (libcurl, gRPC) expects them.
            const std::size_t close = host.find(']');
            // For "[::1]:3128" the bracket closes at 4: the host becomes "[::1]", index 5 must be
            // ':' and the port is read from index 6. Splitting at ':' as below would cut the
            // address itself apart.
            if (std::string::npos == close)
            {
                throw ParseException(in_text, "IPv6 host literal without its closing `]`.");
            }
            if (1 == close)
            {
                throw ParseException(in_text, "Host cannot be empty.");
            }
            result.SetHost(host.substr(0, close + 1));
            if (close + 1 < host.size())
            {
                if (':' != host[close + 1])
                {
                    throw ParseException(in_text, std::string("Invalid character when parsing: ") + host[close + 1]);
                }
                // A colon with nothing after it is accepted and leaves the port unset.
                if (close + 2 < host.size())
                {
                    result.SetPort(ReadPort(host.substr(close + 2)));
                }
            }
        }
        else
        {
            const std::vector<std::string> hostParts = Split(host, ':');
            // Split gives no parts for an empty host, as in "u@", and an empty first part for
            // ":80", so both tests are needed before the host is read.
            if (hostParts.empty() || hostParts[0].empty())
            {
                throw ParseException(in_text, "Host cannot be empty.");
            }
            result.SetHost(hostParts[0]);
            if ((2 == hostParts.size()) && !hostParts[1].empty())
            {
                result.SetPort(ReadPort(hostParts[1]));
            }
        }
        out_authority = std::move(result);
        // Otherwise the index of the delimiter itself is returned, because Parse chooses the next
        // step by that character.
        if (end == in_text.size())
        {
            return std::nullopt;
        }
        return end;
    }

    Uri::Position Uri::ParseAuthority(const std::string& in_text, std::size_t in_start)
    {
        return ParseAuthority(in_text, in_start, m_authority);
    }

    Uri::Position Uri::ParsePath(const std::string& in_text, std::size_t in_position)
    {
        if (in_text.empty() || (in_position + 1 >= in_text.size()))
        {
            SetPath(std::string());
            return std::nullopt;
        }
        std::size_t start = std::string::npos;
        // Parse sends a double slash to ParseAuthority, so this branch serves direct calls that
        // start at the authority. It skips the host and looks for the slash that begins the path.
        if (0 == in_text.compare(in_position, 2, "//"))
        {
            start = in_text.find('/', in_position + 2);
            if (std::string::npos == start)
            {
                SetPath(std::string());
                const std::size_t hash = in_text.find('#');
                return (std::string::npos == hash) ? Position() : Position(hash);
            }
        }
        else
        {
            start = ('/' == in_text[in_position]) ? in_position : in_text.find('/', in_position + 1);
            if (std::string::npos == start)
            {
                SetPath(std::string());
                return std::nullopt;
            }
        }
        std::size_t end = in_text.find('?');
        if (std::string::npos == end)
        {
            end = in_text.find('#');
        }
        if ((std::string::npos == end) || (end < start))
        {
            end = in_text.size();
        }
        SetPath(in_text.substr(start, end - start));
        if (end == in_text.size())
        {
            return std::nullopt;
        }
        return end;
    }

    Uri::Position Uri::ParseQuery(const std::string& in_text, std::size_t in_position)
    {
        // The new list replaces m_query only after every pair was read, so an error keeps the old
        // query, and parsing again does not add to it.
        QueryList query;
        Position result;
        if (in_position + 1 < in_text.size())
        {
            std::size_t mark = in_position;
            // A direct call may start before the query; the search then moves forward to the next
            // '?'. If there is none, the query becomes empty.
            if ('?' != in_text[in_position])
            {
                mark = in_text.find('?', in_position + 1);
            }
            if (std::string::npos != mark)
            {
                std::size_t end = in_text.find('#');
                if ((std::string::npos == end) || (end < mark))
                {
                    end = in_text.size();
                }
                // "a=1&b" gives ("a","1") and ("b",""). For "?#f" the slice is empty, Split
                // returns no parts, and the query is empty without an error.
                for (const std::string& part : Split(in_text.substr(mark + 1, end - mark - 1), '&'))
                {
                    const std::vector<std::string> pieces = Split(part, '=');
                    // Both tests matter: "a&&b" contains an empty part, which splits into nothing,
                    // and "=v" has an empty first piece.
                    if (pieces.empty() || pieces[0].empty())
                    {
                        throw ParseException(in_text, "Query parameters must have at least a key.");
                    }
                    query.emplace_back(pieces[0], (2 == pieces.size()) ? pieces[1] : std::string());
                }
                if (end != in_text.size())
                {
                    result = end;
                }
            }
        }
        m_query = std::move(query);
        return result;
    }

    // Returns no position in any case, since no part follows a fragment.
    Uri::Position Uri::ParseFragment(const std::string& in_text, std::size_t in_position)
    {
        const std::size_t hash = in_text.find('#', in_position);
        if ((std::string::npos == hash) || (in_position + 1 >= in_text.size()))
        {
            m_fragment.clear();
        }
        else
        {
            SetFragment(in_text.substr(hash));
        }
        return std::nullopt;
    }

    void Uri::SetPath(std::string in_path)
    {
        m_path = std::move(in_path);
        // Keeps the rule that a path once set begins with '/', so ToString can append it directly
        // after the host. "a/b" becomes "/a/b" and an empty path becomes "/".
        if (m_path.empty() || ('/' != m_path[0]))
        {
            m_path.insert(0, "/");
        }
    }

    void Uri::SetFragment(std::string in_fragment)
    {
        m_fragment = std::move(in_fragment);
        // The stored text is either empty or starts with '#', so ToString appends it without a
        // test.
        if (!m_fragment.empty() && ('#' != m_fragment[0]))
        {
            m_fragment.insert(0, "#");
        }
    }

    void Uri::AddQueryParameter(std::string in_key, std::string in_value)
    {
        // Keys are neither checked nor made unique: a repeated key gives a second pair, and order
        // of insertion is the order of output.
        m_query.emplace_back(std::move(in_key), std::move(in_value));
    }

    void Uri::RemoveQueryParameter(const std::string& in_key, const std::string& in_value)
    {
        // Removes every pair that matches in both key and value; other values of the same key
        // stay. No match is not an error.
        std::erase_if(m_query,
                      [&](const auto& in_pair) { return (in_pair.first == in_key) && (in_pair.second == in_value); });
    }

    void Uri::RemoveQueryParameter(const std::string& in_key)
    {
        std::erase_if(m_query, [&](const auto& in_pair) { return in_pair.first == in_key; });
    }

    std::string Uri::ToString(bool in_includeUserInfo) const
    {
        std::string text;
        if (URI_SCHEME_NONE != m_scheme)
        {
            text += GetSchemeName(m_scheme);
            text += ":";
        }
        // The authority text brings its own "//", so only ':' follows the scheme name. With an
        // empty host the path comes directly after that colon.
        text += m_authority.ToString(in_includeUserInfo);
        text += m_path;
        for (std::size_t i = 0; i < m_query.size(); ++i)
        {
            text += (0 == i) ? "?" : "&";
            text += m_query[i].first;
            // An empty value is written without '=', so a query parsed from "?k=" is printed as
            // "?k". Keys and values go out as stored, without escaping.
            if (!m_query[i].second.empty())
            {
                text += "=";
                text += m_query[i].second;
            }
        }
        text += m_fragment;
        return text;
    }

    bool Uri::operator==(const Uri& in_other) const
    {
        // The fragment is not compared, so URIs that differ only there are equal. Query pairs must
        // match in order too: "?a=1&b=2" and "?b=2&a=1" differ.
        return (m_scheme == in_other.m_scheme) && (m_path == in_other.m_path) && (m_query == in_other.m_query) &&
               (m_authority == in_other.m_authority);
    }
}
