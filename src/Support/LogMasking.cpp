#include "Support/LogMasking.h"
#include "Support/LogMaskingReadings.h"
#include "Support/ProcessLocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
        constexpr const char* CREDENTIAL_HEADERS[] = {"Authorization", "Proxy-Authorization"};
        constexpr std::string_view BASE64_DIGITS = "+/";
        constexpr std::string_view BASE64URL_DIGITS = "-_";

        bool IsHexDigit(char in_c)
        {
            return ((in_c >= '0') && (in_c <= '9')) || ((in_c >= 'a') && (in_c <= 'f')) ||
                   ((in_c >= 'A') && (in_c <= 'F'));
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

        // The fewest characters a dump stands on: its pairs and one blank between each two.
        constexpr std::size_t MIN_DUMP_LENGTH = (3 * MIN_DUMP_PAIRS) - 1;

        // Where the first dump of raw bytes of a line begins (npos: none), and its pairs.
        std::size_t DumpIn(std::string_view in_line, std::size_t& out_pairs)
        {
            const char* const data = in_line.data();
            const auto mayStandInDump = [](char in_c) { return (' ' == in_c) || IsHexDigit(in_c); };
            // A dump begins with two digits, a blank after them and a word before them, and every
            // character of its first MIN_DUMP_LENGTH is a digit or a blank. Only the last place of
            // each stretch of that many characters is looked at; where it holds a digit or a blank,
            // the places after the nearest other character before it are where a dump may begin.
            std::size_t from = 0;
            while (from + MIN_DUMP_LENGTH <= in_line.size())
            {
                const std::size_t probe = from + MIN_DUMP_LENGTH - 1;
                if (mayStandInDump(data[probe]))
                {
                    std::size_t i = probe;
                    while ((i > from) && mayStandInDump(data[i - 1]))
                    {
                        --i;
                    }
                    for (; (i <= probe) && (i + 2 < in_line.size()); ++i)
                    {
                        if ((' ' != data[i + 2]) || !IsHexDigit(data[i + 1]) || !IsHexDigit(data[i]) ||
                            ((0 != i) && (0 != std::isalnum(static_cast<unsigned char>(data[i - 1])))))
                        {
                            continue;
                        }
                        std::size_t end = i;
                        out_pairs = DumpPairsAt(in_line, i, end);
                        if (out_pairs >= MIN_DUMP_PAIRS)
                        {
                            return i;
                        }
                    }
                }
                from = probe + 1;
            }
            return std::string_view::npos;
        }

        // One line with a dump of raw bytes written as its size: the bytes and whatever follows
        // them (the dump's text column) give way to "[N bytes]".
        void AppendLineWithoutDump(std::string_view in_line, std::string& io_out)
        {
            std::size_t pairs = 0;
            const std::size_t at = DumpIn(in_line, pairs);
            if (std::string_view::npos == at)
            {
                io_out.append(in_line);
                return;
            }
            io_out.append(in_line.substr(0, at));
            io_out += '[';
            io_out += std::to_string(pairs);
            io_out += " bytes]";
        }

        bool HoldsDump(std::string_view in_text)
        {
            std::size_t pairs = 0;
            for (std::size_t start = 0; start < in_text.size();)
            {
                const std::size_t end = std::min(in_text.find('\n', start), in_text.size());
                if (std::string_view::npos != DumpIn(in_text.substr(start, end - start), pairs))
                {
                    return true;
                }
                start = end + 1;
            }
            return false;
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

        // Sixteen bytes compared together, as GCC's vector extension writes them for the target's
        // vector registers.
        using SixteenBytes = unsigned char __attribute__((vector_size(16)));
        static_assert(16 == sizeof(SixteenBytes));

        // Whether in_text holds a "%", a backslash or a "&", with which every escape of every family
        // begins.
        bool HoldsEscapeStart(std::string_view in_text)
        {
            const char* const data = in_text.data();
            std::size_t i = 0;
            for (; i + sizeof(SixteenBytes) <= in_text.size(); i += sizeof(SixteenBytes))
            {
                SixteenBytes here;
                std::memcpy(&here, data + i, sizeof(here));
                const auto found = (here == '%') | (here == '\\') | (here == '&');
                std::uint64_t halves[2] = {};
                std::memcpy(halves, &found, sizeof(halves));
                if (0 != (halves[0] | halves[1]))
                {
                    return true;
                }
            }
            return std::string_view::npos != in_text.find_first_of("%\\&", i);
        }

        // The high bit of each of the eight bytes of in_bytes that equals in_byte, and no other bit.
        std::uint64_t BytesEqualTo(std::uint64_t in_bytes, unsigned in_byte)
        {
            constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7FULL;
            const std::uint64_t differ = in_bytes ^ (0x0101010101010101ULL * in_byte);
            return ~(((differ & LOW_SEVEN) + LOW_SEVEN) | differ | LOW_SEVEN);
        }

        bool ContainsIgnoringCase(std::string_view in_text, std::string_view in_word)
        {
            if (in_word.empty() || (in_word.size() > in_text.size()))
            {
                return in_word.empty();
            }
            const auto first = static_cast<unsigned char>(in_word[0]);
            const auto second = (in_word.size() > 1) ? static_cast<unsigned char>(in_word[1]) : 0;
            const auto isLetter = [](unsigned char in_c) { return ((in_c | 0x20) >= 'a') && ((in_c | 0x20) <= 'z'); };
            const std::size_t last = in_text.size() - in_word.size();
            const char* const data = in_text.data();
            if (isLetter(first) && isLetter(second))
            {
                // A word of letters is looked for where its first two letters stand in either case:
                // a byte and 0x20 is the lower case of an ASCII letter, and a byte beyond ASCII
                // (which a locale may take for one of them) is compared in full. Eight places are
                // looked at together; only a group that holds such a pair is looked at one by one.
                const unsigned lower = first | 0x20U;
                const unsigned lowerSecond = second | 0x20U;
                const auto startsAt = [&](std::size_t in_at)
                {
                    const auto c = static_cast<unsigned char>(data[in_at]);
                    const auto d = static_cast<unsigned char>(data[in_at + 1]);
                    return (((c | 0x20U) == lower) || (c >= 0x80)) && (((d | 0x20U) == lowerSecond) || (d >= 0x80)) &&
                           StartsWithIgnoringCase(in_text, in_at, in_word);
                };
                constexpr std::uint64_t BLANKS = 0x2020202020202020ULL;
                constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
                std::size_t i = 0;
                // Sixteen places at a time where the compiler has vector registers (every target
                // of this driver has them), then eight in one word.
                for (; i + 16 <= last; i += 16)
                {
                    SixteenBytes here;
                    SixteenBytes next;
                    std::memcpy(&here, data + i, sizeof(here));
                    std::memcpy(&next, data + i + 1, sizeof(next));
                    const auto found = (((here | 0x20) == static_cast<unsigned char>(lower)) &
                                        ((next | 0x20) == static_cast<unsigned char>(lowerSecond))) |
                                       ((here | next) >= 0x80);
                    std::uint64_t halves[2] = {};
                    std::memcpy(halves, &found, sizeof(halves));
                    if (0 == (halves[0] | halves[1]))
                    {
                        continue;
                    }
                    for (std::size_t k = 0; k < 16; ++k)
                    {
                        if (startsAt(i + k))
                        {
                            return true;
                        }
                    }
                }
                for (; i + 8 <= last; i += 8)
                {
                    std::uint64_t here = 0;
                    std::uint64_t next = 0;
                    std::memcpy(&here, data + i, sizeof(here));
                    std::memcpy(&next, data + i + 1, sizeof(next));
                    const std::uint64_t pairs =
                        BytesEqualTo(here | BLANKS, lower) & BytesEqualTo(next | BLANKS, lowerSecond);
                    if (0 == (pairs | ((here | next) & HIGH_BITS)))
                    {
                        continue;
                    }
                    for (std::size_t k = 0; k < 8; ++k)
                    {
                        if (startsAt(i + k))
                        {
                            return true;
                        }
                    }
                }
                for (; i <= last; ++i)
                {
                    if (startsAt(i))
                    {
                        return true;
                    }
                }
                return false;
            }
            const char lower = static_cast<char>(std::tolower(first));
            const char upper = static_cast<char>(std::toupper(first));
            for (std::size_t i = 0; i <= last; ++i)
            {
                if (((lower == data[i]) || (upper == data[i])) && StartsWithIgnoringCase(in_text, i, in_word))
                {
                    return true;
                }
            }
            return false;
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
            // Only a position where a name's first letter begins a word is looked at; what lies
            // between such places is copied in one piece.
            std::array<bool, 256> firstLetters{};
            const auto addFirst = [&firstLetters](std::string_view in_name)
            {
                if (!in_name.empty())
                {
                    const auto letter = static_cast<unsigned char>(in_name[0]);
                    firstLetters[static_cast<unsigned char>(std::tolower(letter))] = true;
                    firstLetters[static_cast<unsigned char>(std::toupper(letter))] = true;
                }
            };
            for (const char* name : CREDENTIAL_HEADERS)
            {
                addFirst(name);
            }
            for (const std::string& name : in_moreNames)
            {
                addFirst(name);
            }
            std::size_t copied = 0;
            std::size_t i = 0;
            while (i < in_line.size())
            {
                if (!firstLetters[static_cast<unsigned char>(in_line[i])])
                {
                    ++i;
                    continue;
                }
                const std::size_t length = SensitiveNameAt(in_line, i, in_moreNames);
                const std::size_t value = (0 == length) ? std::string_view::npos : ValueAfterName(in_line, i, length);
                if (std::string_view::npos == value)
                {
                    ++i;
                    continue;
                }
                std::size_t end = value;
                while ((end < in_line.size()) && IsCredentialCharacter(in_line[end]))
                {
                    ++end;
                }
                io_out.append(in_line.substr(copied, value - copied));
                io_out += STRUCTURE_MASK;
                i = end;
                copied = end;
            }
            io_out.append(in_line.substr(copied));
        }

        // ---- Bearer tokens ------------------------------------------------------------------

        // "Bearer <token>" anywhere: a token68 after the word and its blanks. An auth-param
        // ("Bearer realm=\"...\"", as a challenge names it) is no token and stays.
        std::string WithoutBearerTokens(std::string_view in_text)
        {
            static constexpr std::string_view WORD = "bearer";
            std::string out;
            out.reserve(in_text.size());
            std::size_t copied = 0;
            std::size_t i = 0;
            while (i < in_text.size())
            {
                const char letter = in_text[i];
                if ((('b' != letter) && ('B' != letter)) || ((0 != i) && IsNameCharacter(in_text[i - 1])) ||
                    !StartsWithIgnoringCase(in_text, i, WORD))
                {
                    ++i;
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
                    i += WORD.size();
                    continue;
                }
                out.append(in_text.substr(copied, token - copied));
                out += STRUCTURE_MASK;
                i = end;
                copied = end;
            }
            out.append(in_text.substr(copied));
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
                if (('%' == in_token[i]) && StartsWithIgnoringCase(in_token, i, "%40"))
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

        // One token (no blank, no quote) with its user information masked: after a scheme's ":/" or
        // "://", or "user:password@" without one. The user information
        // runs from the token's start (or the setting's value), or from after the scheme's ":/" or "://", to the last
        // separator before the host's end (the first "/", "?" or "#"). A password may hold "/",
        // "?" or "#" itself: when a ":" stands before the first separator, the user information
        // runs to the token's last separator. An "@" in a path of a URL without a password stays.
        void AppendTokenWithoutUserInfo(std::string_view in_token, std::string& io_out)
        {
            // Most tokens hold no separator at all: they are copied without being read further.
            std::size_t anyLength = 0;
            if (std::string_view::npos == NextSeparator(in_token, 0, anyLength))
            {
                io_out.append(in_token);
                return;
            }
            std::size_t userStart = 0;
            const std::size_t scheme = in_token.find(":/");
            const bool schemed = IsSchemeEnd(in_token, scheme);
            if (schemed)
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
            // Without a scheme, "name@host" is an e-mail address (a service account's), not user
            // information: only "user:password@host" is.
            if ((std::string_view::npos == at) ||
                (!schemed && (std::string_view::npos == in_token.substr(userStart, at - userStart).find(':'))))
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

        // A value shorter than this is sought with a search of its own; longer ones are found by
        // one pass over each reading of the text, whatever their number.
        constexpr std::size_t KEY_LENGTH = 4;
        constexpr std::uint32_t FILTER_BITS = 4096;

        std::uint32_t KeyAt(const char* in_bytes)
        {
            std::uint32_t key = 0;
            std::memcpy(&key, in_bytes, sizeof(key));
            return key;
        }

        std::uint32_t FilterBit(std::uint32_t in_key)
        {
            return (in_key * 2654435761U) >> 20;
        }

        // Two bytes as one number, the index of a table of every pair.
        std::uint16_t PairAt(const char* in_bytes)
        {
            std::uint16_t pair = 0;
            std::memcpy(&pair, in_bytes, sizeof(pair));
            return pair;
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

        std::string PercentEncoded(std::string_view in_text, bool in_plusForBlank)
        {
            static constexpr const char* DIGITS = "0123456789ABCDEF";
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
                    out += DIGITS[byte >> 4];
                    out += DIGITS[byte & 0xF];
                }
            }
            return out;
        }

        std::string JsonEscaped(std::string_view in_text, bool in_slash)
        {
            std::string out;
            for (const char c : in_text)
            {
                if (('"' == c) || ('\\' == c) || (in_slash && ('/' == c)))
                {
                    out += '\\';
                }
                out += c;
            }
            return out;
        }

        // What a value looks like inside an encoded text, where the decoded views of a line do not
        // reach: an encoded request body (a form, a JSON document) encoded once more, a token in
        // the other base64 alphabet, a form's "+" for a blank.
        // in_secret (UTF-8) with each character below 0x100 as the one byte of its code point and
        // the others as they stand, when it holds a character from 0x80 to 0xFF: what a reading
        // gives of a secret whose Latin-1 letters an encoder wrote as escapes of code points below
        // 0x100 in byte notation (JavaScript's escape() "%E4", Python's ascii() "\xe4", octal
        // "\344"), or of a text sent in Latin-1. Empty otherwise, and for a text that is no UTF-8.
        std::string Latin1Form(std::string_view in_secret)
        {
            std::string form;
            bool latin1 = false;
            for (std::size_t i = 0; i < in_secret.size();)
            {
                const auto lead = static_cast<unsigned char>(in_secret[i]);
                const std::size_t length = (lead < 0x80)                ? 1
                                           : ((lead & 0xE0) == 0xC0) ? 2
                                           : ((lead & 0xF0) == 0xE0) ? 3
                                           : ((lead & 0xF8) == 0xF0) ? 4
                                                                     : 0;
                if ((0 == length) || (i + length > in_secret.size()))
                {
                    return "";
                }
                for (std::size_t k = 1; k < length; ++k)
                {
                    if ((static_cast<unsigned char>(in_secret[i + k]) & 0xC0) != 0x80)
                    {
                        return "";
                    }
                }
                if ((0xC2 == lead) || (0xC3 == lead))
                {
                    // The two leads of the characters 0x80 to 0xFF.
                    form += static_cast<char>(((lead & 0x1F) << 6) |
                                              (static_cast<unsigned char>(in_secret[i + 1]) & 0x3F));
                    latin1 = true;
                }
                else
                {
                    form.append(in_secret.substr(i, length));
                }
                i += length;
            }
            return latin1 ? form : std::string();
        }

        void AddForms(std::string_view in_secret, std::vector<std::string>& io_forms)
        {
            const std::string latin1 = Latin1Form(in_secret);
            if (!latin1.empty())
            {
                io_forms.push_back(latin1);
            }
            io_forms.emplace_back(in_secret);
            io_forms.push_back(PercentEncoded(in_secret, false));
            io_forms.push_back(PercentEncoded(in_secret, true));
            io_forms.push_back(WithOtherAlphabet(in_secret, " ", "+"));
            io_forms.push_back(JsonEscaped(in_secret, false));
            io_forms.push_back(JsonEscaped(in_secret, true));
            io_forms.push_back(WithOtherAlphabet(in_secret, BASE64URL_DIGITS, BASE64_DIGITS));
            io_forms.push_back(WithOtherAlphabet(in_secret, BASE64_DIGITS, BASE64URL_DIGITS));
        }

        struct Registry
        {
            OrderedMutex m_lock;
            // A fork while another thread registers or masks must leave the lock free in the child.
            ProcessLock m_lockEntry{"masked secrets", ProcessLockRank::MaskedSecrets, m_lock};
            std::map<std::string, std::size_t, std::less<>> m_counts;
            // Made from m_counts when a line is next masked, not at every registration: a sign-in
            // registers and a disconnect unregisters some thirty values (a key file among them),
            // and a rebuild per change would cost work per connection even when no log line is
            // ever written. Null while stale, so no departed value lingers.
            std::shared_ptr<const SecretValueMatcher> m_matcher;
            bool m_stale = false;
        };

        // Never destroyed: a line may be written from an exit handler.
        Registry& TheRegistry()
        {
            static Registry& registry = *new Registry();
            return registry;
        }

        // Under the registry's lock.
        void RebuildMatcher(Registry& io_registry)
        {
            std::vector<std::string> secrets;
            secrets.reserve(io_registry.m_counts.size());
            for (const auto& entry : io_registry.m_counts)
            {
                secrets.push_back(entry.first);
            }
            io_registry.m_matcher = secrets.empty() ? nullptr : std::make_shared<const SecretValueMatcher>(secrets);
            io_registry.m_stale = false;
        }

        // Under the registry's lock.
        void MarkStale(Registry& io_registry)
        {
            io_registry.m_matcher.reset();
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

        std::shared_ptr<const SecretValueMatcher> CurrentMatcher()
        {
            Registry& registry = TheRegistry();
            const std::lock_guard lock(registry.m_lock);
            if (registry.m_stale)
            {
                RebuildMatcher(registry);
            }
            return registry.m_matcher;
        }

        // False, and out_masked untouched, when no registered value stands in the text.
        bool WithoutRegisteredValues(std::string_view in_text, std::string& out_masked)
        {
            std::vector<bool> masked(in_text.size(), false);
            if (!MarkRegisteredSecrets(in_text, masked))
            {
                return false;
            }
            out_masked = ReplaceMarkedRuns(in_text, masked, VALUE_MASK);
            return true;
        }

        // A text passed through the stages of the masking: a stage that finds nothing to mask
        // leaves it as it is, without a copy, so a long line costs little more than its reading.
        class MaskingStages
        {
        public:
            explicit MaskingStages(std::string_view in_text) : m_current(in_text) {}

            std::string_view Current() const { return m_current; }

            void Replace(std::string&& io_changed)
            {
                m_held = std::move(io_changed);
                m_current = m_held;
            }

            std::string Take()
            {
                return Changed() ? std::move(m_held) : std::string(m_current);
            }

            // Whether a stage replaced the text: it is then held here.
            bool Changed() const { return m_current.data() == m_held.data(); }

            std::string TakeChanged() { return std::move(m_held); }

        private:
            std::string m_held;
            std::string_view m_current;
        };

        void MaskCredentialStages(MaskingStages& io_text, const std::set<std::string>& in_moreNames)
        {
            // A name that holds one already sought in vain ("Proxy-Authorization" holds
            // "Authorization") is not in the text either, and is not sought.
            bool named = false;
            std::vector<std::string_view> absent;
            const auto seek = [&io_text, &named, &absent](std::string_view in_name)
            {
                if (named || in_name.empty())
                {
                    return;
                }
                for (const std::string_view other : absent)
                {
                    if (ContainsIgnoringCase(in_name, other))
                    {
                        return;
                    }
                }
                named = ContainsIgnoringCase(io_text.Current(), in_name);
                absent.push_back(in_name);
            };
            for (const char* name : CREDENTIAL_HEADERS)
            {
                seek(name);
            }
            for (const std::string& name : in_moreNames)
            {
                seek(name);
            }
            if (named)
            {
                io_text.Replace(EachLine(io_text.Current(), [&in_moreNames](std::string_view in_line, std::string& io_out)
                                         { AppendLineWithoutHeaderValues(in_line, in_moreNames, io_out); }));
            }
            if (ContainsIgnoringCase(io_text.Current(), "bearer"))
            {
                io_text.Replace(WithoutBearerTokens(io_text.Current()));
            }
            // User information ends at an "@" or at its percent-encoding.
            if ((std::string_view::npos != io_text.Current().find('@')) ||
                (std::string_view::npos != io_text.Current().find("%40")))
            {
                io_text.Replace(WithoutUserInfo(io_text.Current()));
            }
        }
    }

    // The values of at least KEY_LENGTH bytes in all their forms, ordered by their first bytes,
    // with a filter of those first bytes that rejects almost every position of a text at once;
    // shorter values (only a request's own secrets may be that short) apart.
    struct SecretValueMatcher::Forms
    {
        std::vector<std::string> m_long;
        std::vector<std::uint32_t> m_keys;
        // One byte a place rather than one bit: a place is looked up with one load.
        std::array<std::uint8_t, LogMaskingImpl::FILTER_BITS> m_filter{};
        std::vector<std::string> m_short;
        std::size_t m_shortest = 0;
        // The length of the shortest form in m_long, and for each two bytes how far the end of a
        // stretch of that many bytes of a reading may move on when they end it: no form begins in
        // a stretch that ends with two bytes which stand nowhere among the first that many bytes
        // of a form, and fewer places need a look the longer the forms are.
        std::size_t m_shortestLong = 0;
        std::vector<std::uint8_t> m_shifts;
        // The most text an occurrence of a form can stand on, in any reading.
        std::size_t m_longestOccurrence = 0;
        // Whether a value holds what begins an escape, or a blank: only then can a reading of one
        // family alone find it where the reading of all families at once does not (the value's own
        // "%41" or "\\101" is decoded there, a blank of its own between two escapes dropped).
        bool m_readsFamiliesAlone = false;

        // One reading of the window of the text that starts at in_offset (in_spans null: the
        // window itself).
        void MarkIn(std::string_view in_bytes, const LogMaskingReadings::TextView* in_spans, std::size_t in_offset,
                    std::vector<bool>& io_masked, bool& io_any) const
        {
            using namespace LogMaskingImpl;
            using LogMaskingReadings::SpanFrom;
            using LogMaskingReadings::SpanTo;
            const auto mark = [&](std::size_t in_at, std::size_t in_length)
            {
                const std::size_t first = in_offset + SpanFrom(in_spans, in_at);
                const std::size_t last = in_offset + SpanTo(in_spans, in_at + in_length - 1);
                std::fill(io_masked.begin() + static_cast<std::ptrdiff_t>(first),
                          io_masked.begin() + static_cast<std::ptrdiff_t>(last), true);
                io_any = true;
            };
            const char* const data = in_bytes.data();
            const std::uint8_t* const filter = m_filter.data();
            const auto passes = [data, filter](std::size_t in_at) { return filter[FilterBit(KeyAt(data + in_at))]; };
            const auto lookAt = [&](std::size_t in_at)
            {
                const std::uint32_t key = KeyAt(data + in_at);
                const auto [first, last] = std::equal_range(m_keys.begin(), m_keys.end(), key);
                for (auto k = first; k != last; ++k)
                {
                    const std::string& form = m_long[static_cast<std::size_t>(k - m_keys.begin())];
                    if ((in_at + form.size() <= in_bytes.size()) &&
                        (0 == std::memcmp(data + in_at, form.data(), form.size())))
                    {
                        mark(in_at, form.size());
                    }
                }
            };
            if (!m_long.empty())
            {
                // The end of a stretch as long as the shortest form, moved on by what its last two
                // bytes allow; a stretch that may begin a form is looked at through the filter.
                const std::size_t stretch = m_shortestLong;
                const std::uint8_t* const shifts = m_shifts.data();
                for (std::size_t end = stretch - 1; end < in_bytes.size();)
                {
                    const std::size_t shift = shifts[PairAt(data + end - 1)];
                    if (0 != shift)
                    {
                        end += shift;
                        continue;
                    }
                    const std::size_t at = end + 1 - stretch;
                    if (0 != passes(at))
                    {
                        lookAt(at);
                    }
                    ++end;
                }
            }
            for (const std::string& form : m_short)
            {
                for (std::size_t at = in_bytes.find(form); std::string_view::npos != at; at = in_bytes.find(form, at + 1))
                {
                    mark(at, form.size());
                }
            }
        }
    };

    namespace LogMaskingImpl
    {
        // A text is searched in windows of this many bytes at least, each read together with the
        // longest occurrence of a value past its end, so that the work room of a search does not
        // grow with the text.
        constexpr std::size_t MIN_WINDOW_BYTES = std::size_t{1} << 20;
        // Work room a thread keeps for its next line; more is given back after the line. Lines of
        // up to some 64 KiB are then masked without allocating.
        constexpr std::size_t KEPT_SCRATCH_BYTES = std::size_t{1} << 21;

        // The readings of one window: the window with one family of escapes decoded, the runs of
        // digits of that text, and one phase of those runs.
        struct MatchScratch
        {
            LogMaskingReadings::TextView m_decoded;
            LogMaskingReadings::TextView m_run;
            std::vector<LogMaskingReadings::DigitRun> m_runs;
            std::vector<LogMaskingReadings::HexDigitPlace> m_digits;

            std::size_t Capacity() const
            {
                return m_decoded.Capacity() + m_run.Capacity() +
                       (sizeof(LogMaskingReadings::DigitRun) * m_runs.capacity()) +
                       (sizeof(LogMaskingReadings::HexDigitPlace) * m_digits.capacity());
            }

            void Release()
            {
                m_decoded.Release();
                m_run.Release();
                std::vector<LogMaskingReadings::DigitRun>().swap(m_runs);
                std::vector<LogMaskingReadings::HexDigitPlace>().swap(m_digits);
            }
        };

        thread_local MatchScratch t_matchScratch;
    }

    SecretValueMatcher::SecretValueMatcher(const std::vector<std::string>& in_secrets)
    {
        using namespace LogMaskingImpl;
        std::vector<std::string> forms;
        bool readsFamiliesAlone = false;
        for (const std::string& secret : in_secrets)
        {
            if (!secret.empty())
            {
                AddForms(secret, forms);
                readsFamiliesAlone = readsFamiliesAlone || (std::string::npos != secret.find_first_of("%\\& \t"));
            }
        }
        std::sort(forms.begin(), forms.end(),
                  [](const std::string& in_left, const std::string& in_right)
                  {
                      const bool leftLong = in_left.size() >= KEY_LENGTH;
                      const bool rightLong = in_right.size() >= KEY_LENGTH;
                      if (leftLong != rightLong)
                      {
                          return leftLong;
                      }
                      if (leftLong && (KeyAt(in_left.data()) != KeyAt(in_right.data())))
                      {
                          return KeyAt(in_left.data()) < KeyAt(in_right.data());
                      }
                      return in_left < in_right;
                  });
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
        auto made = std::make_unique<Forms>();
        made->m_readsFamiliesAlone = readsFamiliesAlone;
        made->m_shortest = forms.empty() ? 0 : forms.front().size();
        std::size_t longest = 0;
        for (std::string& form : forms)
        {
            made->m_shortest = std::min(made->m_shortest, form.size());
            longest = std::max(longest, form.size());
            if (form.size() < KEY_LENGTH)
            {
                made->m_short.push_back(std::move(form));
                continue;
            }
            const std::uint32_t key = KeyAt(form.data());
            const std::uint32_t bit = FilterBit(key);
            made->m_filter[bit] = 1;
            made->m_keys.push_back(key);
            made->m_long.push_back(std::move(form));
        }
        if (!made->m_long.empty())
        {
            std::size_t stretch = made->m_long.front().size();
            for (const std::string& form : made->m_long)
            {
                stretch = std::min(stretch, form.size());
            }
            made->m_shortestLong = stretch;
            // A pair that ends the first stretch bytes of no form lets the stretch move on by all
            // but one of its bytes (the pair it ends with may still begin the next); one that
            // stands at byte j of such a prefix lets it move on until the pair would stand at its
            // end.
            made->m_shifts.assign(std::size_t{1} << 16,
                                  static_cast<std::uint8_t>(std::min<std::size_t>(stretch - 1, UINT8_MAX)));
            for (const std::string& form : made->m_long)
            {
                for (std::size_t j = 1; j < stretch; ++j)
                {
                    std::uint8_t& shift = made->m_shifts[PairAt(form.data() + j - 1)];
                    shift = static_cast<std::uint8_t>(std::min<std::size_t>(shift, stretch - 1 - j));
                }
            }
        }
        // A run of digits is read from one of its first four digits: up to three more stand before
        // the first byte of a value.
        made->m_longestOccurrence = (longest + 3) * LogMaskingReadings::MAX_SPAN_PER_BYTE;
        m_forms = std::move(made);
    }

    SecretValueMatcher::~SecretValueMatcher() = default;

    bool SecretValueMatcher::IsEmpty() const
    {
        return m_forms->m_long.empty() && m_forms->m_short.empty();
    }

    std::size_t SecretValueMatcher::LongestOccurrence() const
    {
        return m_forms->m_longestOccurrence;
    }

    bool SecretValueMatcher::Mark(std::string_view in_text, std::vector<bool>& io_masked) const
    {
        using namespace LogMaskingImpl;
        using namespace LogMaskingReadings;
        bool any = false;
        if (IsEmpty() || in_text.empty())
        {
            return false;
        }
        MatchScratch& scratch = t_matchScratch;
        // A run of encoded digits too short to carry the shortest value is not read: the digits
        // of a value of n bytes, and the pairs of hexadecimal digits.
        const std::size_t minBase64Run = ((8 * m_forms->m_shortest) + 5) / 6;
        const std::size_t minHexRun = 2 * m_forms->m_shortest;
        // The window as it stands, then as each family of escapes reads it; in each, the runs of
        // encoded digits ("%2B" and "\\/" may stand inside base64 digits), one phase at a time.
        const auto markWindow = [&](std::string_view in_window, std::size_t in_offset)
        {
            const auto markReading = [&](std::string_view in_plain, const TextView* in_spans)
            {
                m_forms->MarkIn(in_plain, in_spans, in_offset, io_masked, any);
                FindBase64Runs(in_plain, minBase64Run, scratch.m_runs);
                for (std::size_t phase = 0; (phase < BASE64_PHASES) && !scratch.m_runs.empty(); ++phase)
                {
                    ReadBase64Phase(in_plain, in_spans, scratch.m_runs, phase, scratch.m_run);
                    m_forms->MarkIn(scratch.m_run.Bytes(), &scratch.m_run, in_offset, io_masked, any);
                }
                FindHexRuns(in_plain, minHexRun, scratch.m_runs);
                for (std::size_t phase = 0; (phase < HEX_PHASES) && !scratch.m_runs.empty(); ++phase)
                {
                    ReadHexPhase(in_plain, in_spans, scratch.m_runs, phase, scratch.m_run, scratch.m_digits);
                    m_forms->MarkIn(scratch.m_run.Bytes(), &scratch.m_run, in_offset, io_masked, any);
                }
            };
            markReading(in_window, nullptr);
            // One pass reads every family at each position. Where it met one family alone and
            // dropped no blanks, that is the family's own reading; otherwise each family it met is
            // read alone as well, but only for a value that holds what begins an escape or a blank
            // (a value without them reads alike in both wherever an encoder of one family wrote it).
            const auto markEscapes = [&](BackslashRuns in_runs)
            {
                const DecodedEscapes mixed = DecodeEscapes(in_window, EscapeFamily::Mixed, scratch.m_decoded, in_runs);
                if (mixed.Any())
                {
                    markReading(scratch.m_decoded.Bytes(), &scratch.m_decoded);
                    const bool alone = (0 == (mixed.m_families & (mixed.m_families - 1))) && !mixed.m_droppedBlanks;
                    for (const EscapeFamily family : SINGLE_ESCAPE_FAMILIES)
                    {
                        if (!alone && m_forms->m_readsFamiliesAlone &&
                            (0 != (mixed.m_families & FamilyBit(family))) &&
                            DecodeEscapes(in_window, family, scratch.m_decoded, in_runs).Any())
                        {
                            markReading(scratch.m_decoded.Bytes(), &scratch.m_decoded);
                        }
                    }
                }
                if (DecodeEscapes(in_window, EscapeFamily::Css, scratch.m_decoded, in_runs).Any())
                {
                    markReading(scratch.m_decoded.Bytes(), &scratch.m_decoded);
                }
            };
            // Every escape begins with one of three characters, which most long lines (statements,
            // request bodies) hold none of: one look at the window then spares each family's.
            if (!HoldsEscapeStart(in_window))
            {
                return;
            }
            markEscapes(BackslashRuns::Paired);
            // A run of backslashes is read both ways: paired, a value that holds a backslash of its
            // own is found JSON-escaped (a, two backslashes, b); with the last beginning an escape, a
            // value written in escapes is found after a backslash of the text (C:, a backslash, then
            // the value's escapes).
            if (std::string_view::npos != in_window.find("\\\\"))
            {
                markEscapes(BackslashRuns::LastBegins);
            }
        };
        // Windows overlap by the longest occurrence of a value: one that begins in a window ends
        // before the next window's overlap does.
        const std::size_t overlap = m_forms->m_longestOccurrence;
        const std::size_t step = std::max(MIN_WINDOW_BYTES, 4 * overlap);
        for (std::size_t start = 0; start < in_text.size(); start += step)
        {
            const std::size_t length = std::min(in_text.size() - start, step + overlap);
            markWindow(in_text.substr(start, length), start);
            if (start + length == in_text.size())
            {
                break;
            }
        }
        if (scratch.Capacity() > KEPT_SCRATCH_BYTES)
        {
            scratch.Release();
        }
        return any;
    }

    bool MarkRegisteredSecrets(std::string_view in_text, std::vector<bool>& io_masked)
    {
        const std::shared_ptr<const SecretValueMatcher> matcher = LogMaskingImpl::CurrentMatcher();
        return (nullptr != matcher) && matcher->Mark(in_text, io_masked);
    }

    std::size_t RegisteredSecretsLongestOccurrence()
    {
        const std::shared_ptr<const SecretValueMatcher> matcher = LogMaskingImpl::CurrentMatcher();
        return (nullptr == matcher) ? 0 : matcher->LongestOccurrence();
    }

    std::string ReplaceMarkedRuns(std::string_view in_text, const std::vector<bool>& in_marked, std::string_view in_mask)
    {
        std::string kept;
        kept.reserve(in_text.size());
        std::size_t i = 0;
        while (i < in_text.size())
        {
            std::size_t end = i;
            const bool marked = in_marked[i];
            while ((end < in_text.size()) && (in_marked[end] == marked))
            {
                ++end;
            }
            if (marked)
            {
                kept += in_mask;
            }
            else
            {
                kept.append(in_text.substr(i, end - i));
            }
            i = end;
        }
        return kept;
    }

    std::string MaskCredentialText(std::string_view in_text, const std::set<std::string>& in_moreNames)
    {
        using namespace LogMaskingImpl;
        MaskingStages text(in_text);
        MaskCredentialStages(text, in_moreNames);
        return text.Take();
    }

    namespace LogMaskingImpl
    {
        void MaskLogStages(MaskingStages& io_text)
        {
            if (HoldsDump(io_text.Current()))
            {
                io_text.Replace(EachLine(io_text.Current(), &AppendLineWithoutDump));
            }
            std::string withoutValues;
            if (WithoutRegisteredValues(io_text.Current(), withoutValues))
            {
                io_text.Replace(std::move(withoutValues));
            }
            MaskCredentialStages(io_text, {});
        }
    }

    std::string MaskLogText(std::string_view in_text)
    {
        LogMaskingImpl::MaskingStages text(in_text);
        LogMaskingImpl::MaskLogStages(text);
        return text.Take();
    }

    bool MaskLogTextInto(std::string_view in_text, std::string& out_masked)
    {
        LogMaskingImpl::MaskingStages text(in_text);
        LogMaskingImpl::MaskLogStages(text);
        if (!text.Changed())
        {
            return false;
        }
        out_masked = text.TakeChanged();
        return true;
    }

    LogSecrets::LogSecrets(const LogSecrets& in_other) : m_newest(in_other.m_newest)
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
            m_newest = in_other.m_newest;
        }
        return *this;
    }

    LogSecrets::~LogSecrets()
    {
        Clear();
    }

    void LogSecrets::Add(std::string_view in_secret)
    {
        if (in_secret.size() < MIN_LENGTH)
        {
            return;
        }
        const auto held = std::find(m_secrets.begin(), m_secrets.end(), in_secret);
        if (m_secrets.end() != held)
        {
            // Given again: the newest now, the last to go.
            std::rotate(held, held + 1, m_secrets.end());
            return;
        }
        LogMaskingImpl::Register(in_secret);
        m_secrets.emplace_back(in_secret);
        if ((0 != m_newest) && (m_secrets.size() > m_newest))
        {
            LogMaskingImpl::Unregister(m_secrets.front());
            m_secrets.erase(m_secrets.begin());
        }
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
