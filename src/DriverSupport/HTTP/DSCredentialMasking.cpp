#include "DriverSupport/HTTP/DSCredentialMasking.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        constexpr const char* MASK = "**********";

        // The credential headers of every request, whatever the caller names besides.
        constexpr const char* ALWAYS_SENSITIVE[] = {"Authorization", "Proxy-Authorization"};

        bool IsSensitiveName(const std::string& in_name, const std::set<std::string>& in_sensitiveNames)
        {
            const auto same = [&in_name](const char* in_other)
            {
                return 0 == ::strcasecmp(in_other, in_name.c_str());
            };
            return std::any_of(std::begin(ALWAYS_SENSITIVE), std::end(ALWAYS_SENSITIVE), same) ||
                   std::any_of(in_sensitiveNames.begin(), in_sensitiveNames.end(),
                               [&same](const std::string& in_other) { return same(in_other.c_str()); });
        }

        bool IsNameCharacter(char in_c)
        {
            return std::isalnum(static_cast<unsigned char>(in_c)) || ('-' == in_c) || ('_' == in_c);
        }

        // What a credential is made of: a scheme, blanks, and a token (base64, a bearer token).
        bool IsCredentialCharacter(char in_c)
        {
            return std::isalnum(static_cast<unsigned char>(in_c)) || (nullptr != std::strchr("-._~+/= \t", in_c));
        }

        // Where the value of a credential header named at in_line[in_at, in_at + in_length) begins:
        // after the name, an optional closing quote, ":" and blanks or an opening quote; npos when
        // no ":" follows, so "Authorization" in running text is left alone.
        std::size_t ValueAfterName(const std::string& in_line, std::size_t in_at, std::size_t in_length)
        {
            std::size_t i = in_at + in_length;
            if ((i < in_line.size()) && IsNameCharacter(in_line[i]))
            {
                return std::string::npos;
            }
            if ((i < in_line.size()) && (('"' == in_line[i]) || ('\'' == in_line[i])))
            {
                ++i;
            }
            while ((i < in_line.size()) && ((' ' == in_line[i]) || ('\t' == in_line[i])))
            {
                ++i;
            }
            if ((i >= in_line.size()) || (':' != in_line[i]))
            {
                return std::string::npos;
            }
            ++i;
            while ((i < in_line.size()) &&
                   ((' ' == in_line[i]) || ('\t' == in_line[i]) || ('"' == in_line[i]) || ('\'' == in_line[i])))
            {
                ++i;
            }
            return i;
        }

        // The length of the sensitive name that begins a word at in_line[in_at], or 0.
        std::size_t SensitiveNameAt(const std::string& in_line, std::size_t in_at,
                                    const std::set<std::string>& in_sensitiveNames)
        {
            if ((in_at > 0) && IsNameCharacter(in_line[in_at - 1]))
            {
                return 0;
            }
            const auto starts = [&in_line, in_at](const std::string& in_name)
            {
                return !in_name.empty() &&
                       (0 == ::strncasecmp(in_line.c_str() + in_at, in_name.c_str(), in_name.size()));
            };
            std::size_t longest = 0;
            for (const char* name : ALWAYS_SENSITIVE)
            {
                if (starts(name))
                {
                    longest = std::max(longest, std::strlen(name));
                }
            }
            for (const std::string& name : in_sensitiveNames)
            {
                if (starts(name))
                {
                    longest = std::max(longest, name.size());
                }
            }
            return longest;
        }

        // A line that quotes credential headers inside other text: each value, up to the first
        // character that cannot belong to a credential, is masked.
        std::string MaskQuotedHeaders(const std::string& in_line, const std::set<std::string>& in_sensitiveNames)
        {
            std::string masked;
            std::size_t i = 0;
            while (i < in_line.size())
            {
                const std::size_t length = SensitiveNameAt(in_line, i, in_sensitiveNames);
                const std::size_t value = (0 == length) ? std::string::npos : ValueAfterName(in_line, i, length);
                if (std::string::npos == value)
                {
                    masked += in_line[i++];
                    continue;
                }
                std::size_t end = value;
                while ((end < in_line.size()) && IsCredentialCharacter(in_line[end]))
                {
                    ++end;
                }
                masked.append(in_line, i, value - i);
                masked += MASK;
                i = end;
            }
            return masked;
        }
    }

    std::string MaskSensitiveHeaders(const std::string& in_text, const std::set<std::string>& in_sensitiveNames)
    {
        std::string masked;
        std::size_t start = 0;
        while (start < in_text.size())
        {
            std::size_t end = in_text.find('\n', start);
            if (std::string::npos == end)
            {
                end = in_text.size();
            }
            const std::string line = in_text.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if ((std::string::npos != colon) && IsSensitiveName(line.substr(0, colon), in_sensitiveNames))
            {
                masked += line.substr(0, colon) + ": " + MASK;
            }
            else
            {
                masked += MaskQuotedHeaders(line, in_sensitiveNames);
            }
            if (end < in_text.size())
            {
                masked += '\n';
            }
            start = end + 1;
        }
        return masked;
    }

    std::string MaskUserInfo(const std::string& in_text)
    {
        // A token ends at white space, a quote or an angle bracket. Its user information runs from
        // its start, or from after its "://", to the last "@" before the host's end (the first
        // "/", "?" or "#"): "http://user:pw@host/", or "user:pw@host:3128" as a proxy variable
        // may be written. An "@" in a path is left alone.
        const auto ends = [](char in_c)
        {
            return std::isspace(static_cast<unsigned char>(in_c)) || ('\'' == in_c) || ('"' == in_c) || ('<' == in_c) ||
                   ('>' == in_c) || ('`' == in_c);
        };
        std::string masked;
        masked.reserve(in_text.size());
        std::size_t i = 0;
        while (i < in_text.size())
        {
            if (ends(in_text[i]))
            {
                masked += in_text[i++];
                continue;
            }
            std::size_t end = i;
            while ((end < in_text.size()) && !ends(in_text[end]))
            {
                ++end;
            }
            const std::string token = in_text.substr(i, end - i);
            const std::size_t scheme = token.find("://");
            const std::size_t userStart = (std::string::npos == scheme) ? 0 : scheme + 3;
            const std::size_t hostEnd = std::min(token.find_first_of("/?#", userStart), token.size());
            const std::size_t at = token.rfind('@', (hostEnd > 0) ? hostEnd - 1 : 0);
            if ((std::string::npos != at) && (at > userStart) && (at < hostEnd))
            {
                masked += token.substr(0, userStart) + MASK + token.substr(at);
            }
            else
            {
                masked += token;
            }
            i = end;
        }
        return masked;
    }

    std::string MaskCredentials(const std::string& in_text, const std::set<std::string>& in_sensitiveNames)
    {
        return MaskUserInfo(MaskSensitiveHeaders(in_text, in_sensitiveNames));
    }
}
