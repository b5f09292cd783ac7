#include "Support/LogMasking.h"
#include "Support/ProcessLocks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string.h>
#include <strings.h>

namespace Drovo::Support
{
    namespace LogMaskingImpl
    {
        constexpr std::string_view STRUCTURE_MASK = "**********";
        constexpr std::string_view VALUE_MASK = "***";
        // Fewer pairs are too likely to be ordinary text ("10 20 30"), and too few bytes to carry
        // a secret.
        constexpr std::size_t MIN_DUMP_PAIRS = 8;
        // A shorter base64 fragment would match ordinary words.
        constexpr std::size_t MIN_FRAGMENT_LENGTH = 6;
        constexpr const char* CREDENTIAL_HEADERS[] = {"Authorization", "Proxy-Authorization"};
        constexpr std::string_view BASE64_ALPHABET =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        constexpr std::string_view BASE64_DIGITS = "+/";
        constexpr std::string_view BASE64URL_DIGITS = "-_";

        bool IsHexDigit(char in_c)
        {
            return 0 != std::isxdigit(static_cast<unsigned char>(in_c));
        }

        bool IsNameCharacter(char in_c)
        {
            return (0 != std::isalnum(static_cast<unsigned char>(in_c))) || ('-' == in_c) || ('_' == in_c);
        }

        // What a credential is made of: a scheme, blanks, and a token (base64, a bearer token).
        bool IsCredentialCharacter(char in_c)
        {
            return (0 != std::isalnum(static_cast<unsigned char>(in_c))) ||
                   (nullptr != std::strchr("-._~+/= \t", in_c));
        }

        bool IsToken68Character(char in_c)
        {
            return (0 != std::isalnum(static_cast<unsigned char>(in_c))) || (nullptr != std::strchr("-._~+/=", in_c));
        }

        // ---- Raw bytes ----------------------------------------------------------------------

        // The number of hexadecimal byte pairs in the run that starts at in_at (pairs separated by
        // one or two blanks, as dumps align their halves), and in out_end where the run ends.
        std::size_t DumpPairsAt(std::string_view in_line, std::size_t in_at, std::size_t& out_end)
        {
            std::size_t pairs = 0;
            std::size_t i = in_at;
            out_end = in_at;
            while ((i + 1 < in_line.size()) && IsHexDigit(in_line[i]) && IsHexDigit(in_line[i + 1]) &&
                   ((i + 2 == in_line.size()) || (' ' == in_line[i + 2])))
            {
                ++pairs;
                i += 2;
                out_end = i;
                std::size_t blanks = 0;
                while ((i < in_line.size()) && (' ' == in_line[i]) && (blanks < 2))
                {
                    ++i;
                    ++blanks;
                }
            }
            return pairs;
        }

        // One line with a dump of raw bytes written as its size: the bytes and whatever follows
        // them (the dump's text column) give way to "[N bytes]".
        void AppendLineWithoutDump(std::string_view in_line, std::string& io_out)
        {
            for (std::size_t i = 0; i < in_line.size(); ++i)
            {
                if ((0 != i) && (0 != std::isalnum(static_cast<unsigned char>(in_line[i - 1]))))
                {
                    continue;
                }
                std::size_t end = i;
                const std::size_t pairs = DumpPairsAt(in_line, i, end);
                if (pairs >= MIN_DUMP_PAIRS)
                {
                    io_out.append(in_line.substr(0, i));
                    io_out += "[" + std::to_string(pairs) + " bytes]";
                    return;
                }
            }
            io_out.append(in_line);
        }

        template <typename TLineFunction>
        std::string EachLine(std::string_view in_text, TLineFunction in_function)
        {
            std::string out;
            out.reserve(in_text.size());
            std::size_t start = 0;
            while (start <= in_text.size())
            {
                std::size_t end = in_text.find('\n', start);
                const bool last = (std::string_view::npos == end);
                end = last ? in_text.size() : end;
                in_function(in_text.substr(start, end - start), out);
                if (last)
                {
                    break;
                }
                out += '\n';
                start = end + 1;
            }
            return out;
        }

        // ---- Credential headers -------------------------------------------------------------

        bool StartsWithIgnoringCase(std::string_view in_text, std::size_t in_at, std::string_view in_prefix)
        {
            return (in_at + in_prefix.size() <= in_text.size()) &&
                   (0 == ::strncasecmp(in_text.data() + in_at, in_prefix.data(), in_prefix.size()));
        }

        // The length of the sensitive header name that begins a word at in_at, or 0.
        std::size_t SensitiveNameAt(std::string_view in_line, std::size_t in_at,
                                    const std::set<std::string>& in_moreNames)
        {
            if ((in_at > 0) && IsNameCharacter(in_line[in_at - 1]))
            {
                return 0;
            }
            std::size_t longest = 0;
            for (const char* name : CREDENTIAL_HEADERS)
            {
                if (StartsWithIgnoringCase(in_line, in_at, name))
                {
                    longest = std::max(longest, std::strlen(name));
                }
            }
            for (const std::string& name : in_moreNames)
            {
                if (!name.empty() && StartsWithIgnoringCase(in_line, in_at, name))
                {
                    longest = std::max(longest, name.size());
                }
            }
            return longest;
        }

        // Where the value of a header named at in_line[in_at, in_at + in_length) begins: after the
        // name, an optional closing quote, ":" and blanks or an opening quote; npos when no ":"
        // follows, so "Authorization" in running text is left alone.
        std::size_t ValueAfterName(std::string_view in_line, std::size_t in_at, std::size_t in_length)
        {
            std::size_t i = in_at + in_length;
            if ((i < in_line.size()) && IsNameCharacter(in_line[i]))
            {
                return std::string_view::npos;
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
                return std::string_view::npos;
            }
            ++i;
            while ((i < in_line.size()) &&
                   ((' ' == in_line[i]) || ('\t' == in_line[i]) || ('"' == in_line[i]) || ('\'' == in_line[i])))
            {
                ++i;
            }
            return i;
        }

        // A header line loses its whole value; a header quoted inside a longer line (gRPC quotes
        // its channel arguments: "grpc.http_connect_headers=Proxy-Authorization:Basic ...") loses
        // its value up to the first character that cannot belong to a credential.
        void AppendLineWithoutHeaderValues(std::string_view in_line, const std::set<std::string>& in_moreNames,
                                           std::string& io_out)
        {
            const std::size_t headerLength = SensitiveNameAt(in_line, 0, in_moreNames);
            if ((0 != headerLength) && (headerLength < in_line.size()) && (':' == in_line[headerLength]))
            {
                io_out.append(in_line.substr(0, headerLength));
                io_out += ": ";
                io_out += STRUCTURE_MASK;
                return;
            }
            std::size_t i = 0;
            while (i < in_line.size())
            {
                const std::size_t length = SensitiveNameAt(in_line, i, in_moreNames);
                const std::size_t value = (0 == length) ? std::string_view::npos : ValueAfterName(in_line, i, length);
                if (std::string_view::npos == value)
                {
                    io_out += in_line[i++];
                    continue;
                }
                std::size_t end = value;
                while ((end < in_line.size()) && IsCredentialCharacter(in_line[end]))
                {
                    ++end;
                }
                io_out.append(in_line.substr(i, value - i));
                io_out += STRUCTURE_MASK;
                i = end;
            }
        }

        // ---- Bearer tokens ------------------------------------------------------------------

        // "Bearer <token>" anywhere: a token68 after the word and its blanks. An auth-param
        // ("Bearer realm=\"...\"", as a challenge names it) is no token and stays.
        std::string WithoutBearerTokens(std::string_view in_text)
        {
            static constexpr std::string_view WORD = "bearer";
            std::string out;
            out.reserve(in_text.size());
            std::size_t i = 0;
            while (i < in_text.size())
            {
                const bool wordStart = (0 == i) || !IsNameCharacter(in_text[i - 1]);
                if (!wordStart || !StartsWithIgnoringCase(in_text, i, WORD))
                {
                    out += in_text[i++];
                    continue;
                }
                std::size_t token = i + WORD.size();
                while ((token < in_text.size()) && ((' ' == in_text[token]) || ('\t' == in_text[token])))
                {
                    ++token;
                }
                std::size_t end = token;
                while ((end < in_text.size()) && IsToken68Character(in_text[end]))
                {
                    ++end;
                }
                const bool isParam = (end < in_text.size()) && ('"' == in_text[end]);
                if ((token == i + WORD.size()) || (end == token) || isParam)
                {
                    out.append(in_text.substr(i, WORD.size()));
                    i += WORD.size();
                    continue;
                }
                out.append(in_text.substr(i, token - i));
                out += STRUCTURE_MASK;
                i = end;
            }
            return out;
        }

        // ---- URL user information -----------------------------------------------------------

        bool EndsToken(char in_c)
        {
            return (0 != std::isspace(static_cast<unsigned char>(in_c))) || ('\'' == in_c) || ('"' == in_c) ||
                   ('<' == in_c) || ('>' == in_c) || ('`' == in_c);
        }

        // The position of the next "@", or of "%40" (an "@" written percent-encoded), at or after
        // in_from, and its length.
        std::size_t NextSeparator(std::string_view in_token, std::size_t in_from, std::size_t& out_length)
        {
            for (std::size_t i = in_from; i < in_token.size(); ++i)
            {
                if ('@' == in_token[i])
                {
                    out_length = 1;
                    return i;
                }
                if (StartsWithIgnoringCase(in_token, i, "%40"))
                {
                    out_length = 3;
                    return i;
                }
            }
            return std::string_view::npos;
        }

        // The last separator that begins before in_limit, or npos.
        std::size_t LastSeparatorBefore(std::string_view in_token, std::size_t in_from, std::size_t in_limit)
        {
            std::size_t last = std::string_view::npos;
            std::size_t length = 0;
            for (std::size_t at = NextSeparator(in_token, in_from, length);
                 (std::string_view::npos != at) && (at < in_limit); at = NextSeparator(in_token, at + length, length))
            {
                last = at;
            }
            return last;
        }

        // Whether a scheme ("http", "HTTP", "socks5") ends at in_colon: letters, digits, "+", "-"
        // and "." from the token's start or from a delimiter, beginning with a letter. Not after
        // a ":" or "@": "bob:pa:/ss@host" holds no scheme.
        bool IsSchemeEnd(std::string_view in_token, std::size_t in_colon)
        {
            if ((std::string_view::npos == in_colon) || (0 == in_colon))
            {
                return false;
            }
            std::size_t start = in_colon;
            while ((start > 0) && ((0 != std::isalnum(static_cast<unsigned char>(in_token[start - 1]))) ||
                                   (nullptr != std::strchr("+-.", in_token[start - 1]))))
            {
                --start;
            }
            return (start < in_colon) && (0 != std::isalpha(static_cast<unsigned char>(in_token[start]))) &&
                   ((0 == start) || (nullptr == std::strchr(":@%", in_token[start - 1])));
        }

        // Whether a setting of a connection string ("…;Key=") begins at in_at: a URL before it and
        // one after it are two tokens.
        bool StartsSetting(std::string_view in_text, std::size_t in_at)
        {
            if ((';' != in_text[in_at]) || (in_at + 1 >= in_text.size()) ||
                (0 == std::isalpha(static_cast<unsigned char>(in_text[in_at + 1]))))
            {
                return false;
            }
            std::size_t i = in_at + 1;
            while ((i < in_text.size()) && IsNameCharacter(in_text[i]))
            {
                ++i;
            }
            return (i < in_text.size()) && ('=' == in_text[i]);
        }

        // One token (no blank, no quote) with its user information masked. The user information
        // runs from the token's start (or the setting's value), or from after the scheme's ":/" or "://", to the last
        // separator before the host's end (the first "/", "?" or "#"). A password may hold "/",
        // "?" or "#" itself: when a ":" stands before the first separator, the user information
        // runs to the token's last separator. An "@" in a path of a URL without a password stays.
        void AppendTokenWithoutUserInfo(std::string_view in_token, std::string& io_out)
        {
            std::size_t userStart = 0;
            const std::size_t scheme = in_token.find(":/");
            if (IsSchemeEnd(in_token, scheme))
            {
                userStart = scheme + 1;
                while ((userStart < in_token.size()) && ('/' == in_token[userStart]))
                {
                    ++userStart;
                }
            }
            else
            {
                // Without a scheme the user information begins after the setting or argument
                // that names it ("ProxyHost=bob:pw@host"): after the last "=", ";", ",", or
                // opening bracket before the user's ":" (a password may hold those itself).
                std::size_t length = 0;
                const std::size_t limit = std::min(in_token.find(':'), NextSeparator(in_token, 0, length));
                const std::size_t delimiter =
                    (std::string_view::npos == limit) ? limit : in_token.find_last_of("=;,({", limit);
                userStart = (std::string_view::npos == delimiter) ? 0 : delimiter + 1;
            }
            std::size_t firstLength = 0;
            const std::size_t first = NextSeparator(in_token, userStart, firstLength);
            if ((std::string_view::npos == first) || (first == userStart))
            {
                io_out.append(in_token);
                return;
            }
            const std::size_t hostEnd = std::min(in_token.find_first_of("/?#", userStart), in_token.size());
            std::size_t at = std::string_view::npos;
            if (first < hostEnd)
            {
                at = LastSeparatorBefore(in_token, userStart, hostEnd);
            }
            else if (std::string_view::npos != in_token.substr(userStart, first - userStart).find(':'))
            {
                at = LastSeparatorBefore(in_token, userStart, in_token.size());
            }
            if (std::string_view::npos == at)
            {
                io_out.append(in_token);
                return;
            }
            io_out.append(in_token.substr(0, userStart));
            io_out += STRUCTURE_MASK;
            io_out.append(in_token.substr(at));
        }

        std::string WithoutUserInfo(std::string_view in_text)
        {
            std::string out;
            out.reserve(in_text.size());
            std::size_t i = 0;
            while (i < in_text.size())
            {
                if (EndsToken(in_text[i]))
                {
                    out += in_text[i++];
                    continue;
                }
                std::size_t end = i + 1;
                while ((end < in_text.size()) && !EndsToken(in_text[end]) && !StartsSetting(in_text, end))
                {
                    ++end;
                }
                AppendTokenWithoutUserInfo(in_text.substr(i, end - i), out);
                i = end;
            }
            return out;
        }

        // ---- Registered values --------------------------------------------------------------

        std::string Base64(std::string_view in_bytes)
        {
            std::string out;
            std::size_t i = 0;
            for (; i + 3 <= in_bytes.size(); i += 3)
            {
                const unsigned value = (static_cast<unsigned char>(in_bytes[i]) << 16) |
                                       (static_cast<unsigned char>(in_bytes[i + 1]) << 8) |
                                       static_cast<unsigned char>(in_bytes[i + 2]);
                out += BASE64_ALPHABET[(value >> 18) & 0x3F];
                out += BASE64_ALPHABET[(value >> 12) & 0x3F];
                out += BASE64_ALPHABET[(value >> 6) & 0x3F];
                out += BASE64_ALPHABET[value & 0x3F];
            }
            if (i < in_bytes.size())
            {
                const bool two = (i + 2 == in_bytes.size());
                const unsigned value =
                    (static_cast<unsigned char>(in_bytes[i]) << 16) |
                    (two ? (static_cast<unsigned>(static_cast<unsigned char>(in_bytes[i + 1])) << 8) : 0U);
                out += BASE64_ALPHABET[(value >> 18) & 0x3F];
                out += BASE64_ALPHABET[(value >> 12) & 0x3F];
                out += two ? BASE64_ALPHABET[(value >> 6) & 0x3F] : '=';
                out += '=';
            }
            return out;
        }

        std::string WithOtherAlphabet(std::string_view in_text, std::string_view in_from, std::string_view in_to)
        {
            std::string swapped(in_text);
            for (char& c : swapped)
            {
                const std::size_t which = in_from.find(c);
                if (std::string_view::npos != which)
                {
                    c = in_to[which];
                }
            }
            return swapped;
        }

        std::string PercentEncoded(std::string_view in_text, const char* in_digits, bool in_plusForBlank)
        {
            std::string out;
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if ((0 != std::isalnum(byte)) || (nullptr != std::strchr("-._~", c)))
                {
                    out += c;
                }
                else if (in_plusForBlank && (' ' == c))
                {
                    out += '+';
                }
                else
                {
                    out += '%';
                    out += in_digits[byte >> 4];
                    out += in_digits[byte & 0xF];
                }
            }
            return out;
        }

        std::string Hexadecimal(std::string_view in_text, const char* in_digits, bool in_blanks)
        {
            std::string out;
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if (in_blanks && !out.empty())
                {
                    out += ' ';
                }
                out += in_digits[byte >> 4];
                out += in_digits[byte & 0xF];
            }
            return out;
        }

        std::string JsonEscaped(std::string_view in_text)
        {
            std::string out;
            for (const char c : in_text)
            {
                if (('"' == c) || ('\\' == c) || ('/' == c))
                {
                    out += '\\';
                }
                out += c;
            }
            return out;
        }

        void AddPatterns(std::string_view in_secret, std::vector<std::string>& io_patterns)
        {
            static constexpr const char* UPPER = "0123456789ABCDEF";
            static constexpr const char* LOWER = "0123456789abcdef";
            io_patterns.emplace_back(in_secret);
            io_patterns.push_back(PercentEncoded(in_secret, UPPER, false));
            io_patterns.push_back(PercentEncoded(in_secret, LOWER, false));
            io_patterns.push_back(PercentEncoded(in_secret, UPPER, true));
            io_patterns.push_back(JsonEscaped(in_secret));
            // A token in one base64 alphabet may come back in the other.
            AddOtherBase64Alphabets(in_secret, io_patterns);
            AddBase64Fragments(in_secret, MIN_FRAGMENT_LENGTH, io_patterns);
            for (const bool blanks : {false, true})
            {
                io_patterns.push_back(Hexadecimal(in_secret, LOWER, blanks));
                io_patterns.push_back(Hexadecimal(in_secret, UPPER, blanks));
            }
        }

        using PatternList = std::vector<std::string>;

        struct Registry
        {
            OrderedMutex m_lock;
            // A fork while another thread registers or masks must leave the lock free in the child.
            ProcessLock m_lockEntry{"masked secrets", ProcessLockRank::MaskedSecrets, m_lock};
            std::map<std::string, std::size_t, std::less<>> m_counts;
            // Made from m_counts when a line is next masked, not at every registration: a sign-in
            // registers and a disconnect unregisters some thirty values (a key file among them),
            // and a rebuild per change costs tens of millions of instructions per connection even
            // when no log line is ever written. Null while stale, so no departed value lingers.
            std::shared_ptr<const PatternList> m_patterns;
            bool m_stale = false;
        };

        // Never destroyed: a line may be written from an exit handler.
        Registry& TheRegistry()
        {
            static Registry& registry = *new Registry();
            return registry;
        }

        // Under the registry's lock.
        void RebuildPatterns(Registry& io_registry)
        {
            auto patterns = std::make_shared<PatternList>();
            for (const auto& entry : io_registry.m_counts)
            {
                AddPatterns(entry.first, *patterns);
            }
            std::sort(patterns->begin(), patterns->end());
            patterns->erase(std::unique(patterns->begin(), patterns->end()), patterns->end());
            io_registry.m_patterns = patterns->empty() ? nullptr : std::move(patterns);
            io_registry.m_stale = false;
        }

        // Under the registry's lock.
        void MarkStale(Registry& io_registry)
        {
            io_registry.m_patterns.reset();
            io_registry.m_stale = true;
        }

        void Register(std::string_view in_secret)
        {
            Registry& registry = TheRegistry();
            const std::lock_guard lock(registry.m_lock);
            const auto found = registry.m_counts.find(in_secret);
            if (registry.m_counts.end() != found)
            {
                ++found->second;
                return;
            }
            registry.m_counts.emplace(std::string(in_secret), 1);
            MarkStale(registry);
        }

        void Unregister(const std::string& in_secret)
        {
            Registry& registry = TheRegistry();
            const std::lock_guard lock(registry.m_lock);
            const auto found = registry.m_counts.find(in_secret);
            if (registry.m_counts.end() == found)
            {
                return;
            }
            if (0 == --found->second)
            {
                registry.m_counts.erase(found);
                MarkStale(registry);
            }
        }

        std::shared_ptr<const PatternList> CurrentPatterns()
        {
            Registry& registry = TheRegistry();
            const std::lock_guard lock(registry.m_lock);
            if (registry.m_stale)
            {
                RebuildPatterns(registry);
            }
            return registry.m_patterns;
        }

        std::string WithoutRegisteredValues(std::string_view in_text)
        {
            const std::shared_ptr<const PatternList> patterns = CurrentPatterns();
            if (!patterns || in_text.empty())
            {
                return std::string(in_text);
            }
            std::vector<bool> masked(in_text.size(), false);
            if (!MarkPatternHits(in_text, *patterns, nullptr, masked))
            {
                return std::string(in_text);
            }
            return ReplaceMarkedRuns(in_text, masked, VALUE_MASK);
        }
    }

    bool MarkPatternHits(std::string_view in_text,
                         const std::vector<std::string>& in_patterns,
                         const std::vector<std::size_t>* in_origin,
                         std::vector<bool>& io_masked)
    {
        bool any = false;
        for (const std::string& pattern : in_patterns)
        {
            std::size_t from = 0;
            while (from + pattern.size() <= in_text.size())
            {
                // memmem is linear in the text whatever the pattern (glibc's two-way search).
                const void* const hit =
                    ::memmem(in_text.data() + from, in_text.size() - from, pattern.data(), pattern.size());
                if (nullptr == hit)
                {
                    break;
                }
                const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - in_text.data());
                const std::size_t first = (nullptr == in_origin) ? at : (*in_origin)[at];
                const std::size_t last =
                    (nullptr == in_origin) ? at + pattern.size() : (*in_origin)[at + pattern.size()];
                std::fill(io_masked.begin() + static_cast<std::ptrdiff_t>(first),
                          io_masked.begin() + static_cast<std::ptrdiff_t>(last), true);
                any = true;
                from = at + 1;
            }
        }
        return any;
    }

    std::string ReplaceMarkedRuns(std::string_view in_text, const std::vector<bool>& in_marked, std::string_view in_mask)
    {
        std::string kept;
        kept.reserve(in_text.size());
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            if (!in_marked[i])
            {
                kept += in_text[i];
            }
            else if ((0 == i) || !in_marked[i - 1])
            {
                kept += in_mask;
            }
        }
        return kept;
    }

    std::string MaskCredentialText(std::string_view in_text, const std::set<std::string>& in_moreNames)
    {
        using namespace LogMaskingImpl;
        const std::string headersMasked =
            EachLine(in_text, [&in_moreNames](std::string_view in_line, std::string& io_out)
                     { AppendLineWithoutHeaderValues(in_line, in_moreNames, io_out); });
        return WithoutUserInfo(WithoutBearerTokens(headersMasked));
    }

    void AddOtherBase64Alphabets(std::string_view in_text, std::vector<std::string>& io_patterns)
    {
        using namespace LogMaskingImpl;
        io_patterns.push_back(WithOtherAlphabet(in_text, BASE64URL_DIGITS, BASE64_DIGITS));
        io_patterns.push_back(WithOtherAlphabet(in_text, BASE64_DIGITS, BASE64URL_DIGITS));
    }

    void AddBase64Fragments(std::string_view in_form, std::size_t in_minLength, std::vector<std::string>& io_patterns)
    {
        using namespace LogMaskingImpl;
        for (std::size_t offset = 0; offset < 3; ++offset)
        {
            std::string bytes(offset, '\0');
            bytes.append(in_form);
            const std::string encoded = Base64(bytes);
            const std::size_t first = ((8 * offset) + 5) / 6;
            const std::size_t last = (8 * bytes.size()) / 6;
            if ((last <= first) || ((last - first) < in_minLength))
            {
                continue;
            }
            const std::string fragment = encoded.substr(first, last - first);
            io_patterns.push_back(fragment);
            io_patterns.push_back(WithOtherAlphabet(fragment, BASE64_DIGITS, BASE64URL_DIGITS));
        }
    }

    std::string MaskLogText(std::string_view in_text)
    {
        using namespace LogMaskingImpl;
        const std::string withoutDumps = EachLine(in_text, &AppendLineWithoutDump);
        return MaskCredentialText(WithoutRegisteredValues(withoutDumps));
    }

    LogSecrets::LogSecrets(const LogSecrets& in_other)
    {
        for (const std::string& secret : in_other.m_secrets)
        {
            Add(secret);
        }
    }

    LogSecrets& LogSecrets::operator=(const LogSecrets& in_other)
    {
        if (this != &in_other)
        {
            LogSecrets copy(in_other);
            Clear();
            m_secrets.swap(copy.m_secrets);
        }
        return *this;
    }

    LogSecrets::~LogSecrets()
    {
        Clear();
    }

    void LogSecrets::Add(std::string_view in_secret)
    {
        if ((in_secret.size() < MIN_LENGTH) ||
            (m_secrets.end() != std::find(m_secrets.begin(), m_secrets.end(), in_secret)))
        {
            return;
        }
        m_secrets.emplace_back(in_secret);
        LogMaskingImpl::Register(in_secret);
    }

    void LogSecrets::Clear()
    {
        for (const std::string& secret : m_secrets)
        {
            LogMaskingImpl::Unregister(secret);
        }
        m_secrets.clear();
    }
}
