#include "Support/LogMasking.h"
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

        // One token (no blank, no quote) with its user information masked: after a scheme's ":/" or
        // "://", or "user:password@" without one. The user information
        // runs from the token's start (or the setting's value), or from after the scheme's ":/" or "://", to the last
        // separator before the host's end (the first "/", "?" or "#"). A password may hold "/",
        // "?" or "#" itself: when a ":" stands before the first separator, the user information
        // runs to the token's last separator. An "@" in a path of a URL without a password stays.
        void AppendTokenWithoutUserInfo(std::string_view in_token, std::string& io_out)
        {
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

        constexpr std::array<std::int8_t, 256> MakeDigitTable(bool in_base64)
        {
            std::array<std::int8_t, 256> table{};
            for (std::size_t i = 0; i < table.size(); ++i)
            {
                table[i] = -1;
            }
            const std::string_view digits = in_base64 ? BASE64_ALPHABET : std::string_view("0123456789abcdef");
            for (std::size_t i = 0; i < digits.size(); ++i)
            {
                table[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
            }
            if (in_base64)
            {
                table['-'] = 62;
                table['_'] = 63;
            }
            else
            {
                for (std::size_t i = 10; i < 16; ++i)
                {
                    table[static_cast<unsigned char>("ABCDEF"[i - 10])] = static_cast<std::int8_t>(i);
                }
            }
            return table;
        }

        constexpr std::array<std::int8_t, 256> BASE64_VALUES = MakeDigitTable(true);
        constexpr std::array<std::int8_t, 256> HEX_VALUES = MakeDigitTable(false);

        int Base64Value(char in_c)
        {
            return BASE64_VALUES[static_cast<unsigned char>(in_c)];
        }

        int HexValue(char in_c)
        {
            return HEX_VALUES[static_cast<unsigned char>(in_c)];
        }

        // One reading of a text: its bytes and, for each, the span of the text it came from. Its
        // buffers keep their size from one reading to the next, and a byte is written in place.
        struct TextView
        {
            std::string m_bytes;
            std::vector<std::uint32_t> m_from;
            std::vector<std::uint32_t> m_to;
            std::size_t m_size = 0;

            // Room for in_most bytes, none written yet.
            void Reset(std::size_t in_most)
            {
                if (m_bytes.size() < in_most)
                {
                    m_bytes.resize(in_most);
                    m_from.resize(in_most);
                    m_to.resize(in_most);
                }
                m_size = 0;
            }

            void Push(char in_byte, std::size_t in_from, std::size_t in_to)
            {
                m_bytes[m_size] = in_byte;
                m_from[m_size] = static_cast<std::uint32_t>(in_from);
                m_to[m_size] = static_cast<std::uint32_t>(in_to);
                ++m_size;
            }

            std::string_view Bytes() const { return std::string_view(m_bytes.data(), m_size); }
        };

        // Where the byte in_at of a reading came from in the text; in_spans null: the reading is
        // the text.
        std::size_t SpanFrom(const TextView* in_spans, std::size_t in_at)
        {
            return (nullptr == in_spans) ? in_at : in_spans->m_from[in_at];
        }

        std::size_t SpanTo(const TextView* in_spans, std::size_t in_at)
        {
            return (nullptr == in_spans) ? in_at + 1 : in_spans->m_to[in_at];
        }

        // The value of the in_count hexadecimal (or decimal) digits at in_at, or -1.
        long NumberAt(std::string_view in_text, std::size_t in_at, std::size_t in_count, int in_base)
        {
            if ((0 == in_count) || (in_at + in_count > in_text.size()))
            {
                return -1;
            }
            long value = 0;
            for (std::size_t i = in_at; i < in_at + in_count; ++i)
            {
                const int digit = HexValue(in_text[i]);
                if ((digit < 0) || (digit >= in_base))
                {
                    return -1;
                }
                value = (value * in_base) + digit;
            }
            return value;
        }

        // A code point as UTF-8; false for a surrogate or a value beyond Unicode.
        bool AppendUtf8(long in_point, std::string& io_out)
        {
            if ((in_point < 0) || (in_point > 0x10FFFF) || ((in_point >= 0xD800) && (in_point <= 0xDFFF)))
            {
                return false;
            }
            const auto point = static_cast<std::uint32_t>(in_point);
            if (point < 0x80)
            {
                io_out += static_cast<char>(point);
            }
            else if (point < 0x800)
            {
                io_out += static_cast<char>(0xC0 | (point >> 6));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else if (point < 0x10000)
            {
                io_out += static_cast<char>(0xE0 | (point >> 12));
                io_out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else
            {
                io_out += static_cast<char>(0xF0 | (point >> 18));
                io_out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                io_out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            return true;
        }

        // The escapes a text may write a secret's characters with. One family at a time: a secret
        // may itself hold what another family would take for an escape ("%41", "\\u0041").
        enum class EscapeFamily
        {
            Percent, // "%XX" of any byte, either case of hexadecimal digit
            Json,    // "\uXXXX" (a surrogate pair as one character), "\/", "\"", "\\"...
            Html,    // "&amp;", "&#43;", "&#x2B;"...
        };

        constexpr EscapeFamily ESCAPE_FAMILIES[] = {EscapeFamily::Percent, EscapeFamily::Json, EscapeFamily::Html};

        char EscapeStart(EscapeFamily in_family)
        {
            switch (in_family)
            {
                case EscapeFamily::Percent:
                    return '%';
                case EscapeFamily::Json:
                    return '\\';
                case EscapeFamily::Html:
                    return '&';
            }
            return '\0';
        }

        // Each reads the escape at the start of in_rest, if one is there: its length (0: none), its
        // bytes appended to io_bytes.
        std::size_t DecodePercentEscape(std::string_view in_rest, std::string& io_bytes)
        {
            const long value = ('%' == in_rest[0]) ? NumberAt(in_rest, 1, 2, 16) : -1;
            if (value < 0)
            {
                return 0;
            }
            io_bytes += static_cast<char>(value);
            return 3;
        }

        std::size_t DecodeJsonEscape(std::string_view in_rest, std::string& io_bytes)
        {
            static constexpr std::string_view ESCAPED = "\"\\/bfnrt";
            static constexpr std::string_view MEANT = "\"\\/\b\f\n\r\t";
            if (('\\' != in_rest[0]) || (in_rest.size() < 2))
            {
                return 0;
            }
            const std::size_t which = ESCAPED.find(in_rest[1]);
            if (std::string_view::npos != which)
            {
                io_bytes += MEANT[which];
                return 2;
            }
            long point = ('u' == in_rest[1]) ? NumberAt(in_rest, 2, 4, 16) : -1;
            std::size_t length = 6;
            if ((point >= 0xD800) && (point <= 0xDBFF) && in_rest.substr(6).starts_with("\\u"))
            {
                const long low = NumberAt(in_rest, 8, 4, 16);
                if ((low >= 0xDC00) && (low <= 0xDFFF))
                {
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    length = 12;
                }
            }
            return AppendUtf8(point, io_bytes) ? length : 0;
        }

        std::size_t DecodeHtmlReference(std::string_view in_rest, std::string& io_bytes)
        {
            static constexpr std::array<std::pair<std::string_view, char>, 5> NAMED{
                {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
            for (const auto& [name, meant] : NAMED)
            {
                if (in_rest.starts_with(name))
                {
                    io_bytes += meant;
                    return name.size();
                }
            }
            if (!in_rest.starts_with("&#"))
            {
                return 0;
            }
            const bool isHex = (in_rest.size() > 2) && (('x' == in_rest[2]) || ('X' == in_rest[2]));
            const std::size_t digits = isHex ? 3 : 2;
            const std::size_t end = in_rest.find(';', digits);
            if ((std::string_view::npos == end) || (end > digits + 7))
            {
                return 0;
            }
            return AppendUtf8(NumberAt(in_rest, digits, end - digits, isHex ? 16 : 10), io_bytes) ? end + 1 : 0;
        }

        std::size_t DecodeEscapeAt(std::string_view in_text, std::size_t in_at, EscapeFamily in_family,
                                   std::string& io_bytes)
        {
            const std::string_view rest = in_text.substr(in_at);
            switch (in_family)
            {
                case EscapeFamily::Percent:
                    return DecodePercentEscape(rest, io_bytes);
                case EscapeFamily::Json:
                    return DecodeJsonEscape(rest, io_bytes);
                case EscapeFamily::Html:
                    return DecodeHtmlReference(rest, io_bytes);
            }
            return 0;
        }

        // in_text with its escapes of in_family decoded; false when it holds none.
        bool DecodeEscapes(std::string_view in_text, EscapeFamily in_family, TextView& io_view)
        {
            if (std::string_view::npos == in_text.find(EscapeStart(in_family)))
            {
                return false;
            }
            // No escape stands for more bytes than it takes.
            io_view.Reset(in_text.size());
            std::string bytes;
            bool decoded = false;
            for (std::size_t i = 0; i < in_text.size();)
            {
                bytes.clear();
                std::size_t length = DecodeEscapeAt(in_text, i, in_family, bytes);
                if (0 == length)
                {
                    bytes.assign(1, in_text[i]);
                    length = 1;
                }
                decoded = decoded || (length > 1);
                for (const char byte : bytes)
                {
                    io_view.Push(byte, i, i + length);
                }
                i += length;
            }
            return decoded;
        }

        constexpr std::size_t BASE64_PHASES = 4;
        constexpr std::size_t HEX_PHASES = 2;

        // The bytes of each run of base64 digits of in_text read from each of its first four
        // digits on (io_out[phase]), each byte spanning the digits that carry its bits. A run of
        // fewer than in_minRun digits is too short to hold any value sought.
        void ReadBase64Runs(std::string_view in_text, const TextView* in_spans, std::size_t in_minRun,
                            TextView (&io_out)[BASE64_PHASES])
        {
            for (TextView& reading : io_out)
            {
                reading.Reset(in_text.size());
            }
            std::size_t i = 0;
            while (i < in_text.size())
            {
                if (Base64Value(in_text[i]) < 0)
                {
                    ++i;
                    continue;
                }
                std::size_t end = i + 1;
                while ((end < in_text.size()) && (Base64Value(in_text[end]) >= 0))
                {
                    ++end;
                }
                for (std::size_t phase = 0; (end - i >= in_minRun) && (phase < BASE64_PHASES); ++phase)
                {
                    for (std::size_t at = i + phase; at + 1 < end; at += 4)
                    {
                        const std::size_t count = std::min<std::size_t>(4, end - at);
                        unsigned value = 0;
                        for (std::size_t k = 0; k < 4; ++k)
                        {
                            value = (value << 6) |
                                    ((k < count) ? static_cast<unsigned>(Base64Value(in_text[at + k])) : 0U);
                        }
                        for (std::size_t b = 0; b + 1 < count; ++b)
                        {
                            io_out[phase].Push(static_cast<char>((value >> (16 - (8 * b))) & 0xFF),
                                               SpanFrom(in_spans, at + b), SpanTo(in_spans, at + b + 1));
                        }
                    }
                }
                i = end;
            }
        }

        // The bytes of each run of hexadecimal digit pairs of in_text (a blank or ":" may stand
        // between pairs) read from each of its first two digits on (io_out[phase]); digits is work
        // room.
        void ReadHexRuns(std::string_view in_text, const TextView* in_spans, std::size_t in_minRun,
                         TextView (&io_out)[HEX_PHASES], std::vector<std::size_t>& digits)
        {
            for (TextView& reading : io_out)
            {
                reading.Reset(in_text.size());
            }
            std::size_t i = 0;
            while (i < in_text.size())
            {
                if (HexValue(in_text[i]) < 0)
                {
                    ++i;
                    continue;
                }
                digits.clear();
                while (i < in_text.size())
                {
                    if (HexValue(in_text[i]) >= 0)
                    {
                        digits.push_back(i++);
                    }
                    else if ((0 == digits.size() % 2) && ((' ' == in_text[i]) || (':' == in_text[i])) &&
                             (i + 1 < in_text.size()) && (HexValue(in_text[i + 1]) >= 0))
                    {
                        ++i;
                    }
                    else
                    {
                        break;
                    }
                }
                for (std::size_t phase = 0; (digits.size() >= in_minRun) && (phase < HEX_PHASES); ++phase)
                {
                    for (std::size_t k = phase; k + 1 < digits.size(); k += 2)
                    {
                        const int value = (HexValue(in_text[digits[k]]) << 4) | HexValue(in_text[digits[k + 1]]);
                        io_out[phase].Push(static_cast<char>(value), SpanFrom(in_spans, digits[k]),
                                           SpanTo(in_spans, digits[k + 1]));
                    }
                }
            }
        }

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
        void AddForms(std::string_view in_secret, std::vector<std::string>& io_forms)
        {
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

        std::string WithoutRegisteredValues(std::string_view in_text)
        {
            std::vector<bool> masked(in_text.size(), false);
            if (!MarkRegisteredSecrets(in_text, masked))
            {
                return std::string(in_text);
            }
            return ReplaceMarkedRuns(in_text, masked, VALUE_MASK);
        }
    }

    // The values of at least KEY_LENGTH bytes in all their forms, ordered by their first bytes,
    // with a filter of those first bytes that rejects almost every position of a text at once;
    // shorter values (only a request's own secrets may be that short) apart.
    struct SecretValueMatcher::Forms
    {
        std::vector<std::string> m_long;
        std::vector<std::uint32_t> m_keys;
        std::array<std::uint64_t, LogMaskingImpl::FILTER_BITS / 64> m_filter{};
        std::vector<std::string> m_short;
        std::size_t m_shortest = 0;

        // One reading of the text (in_spans null: the text itself).
        void MarkIn(std::string_view in_bytes, const LogMaskingImpl::TextView* in_spans, std::vector<bool>& io_masked,
                    bool& io_any) const
        {
            using namespace LogMaskingImpl;
            const auto mark = [&](std::size_t in_at, std::size_t in_length)
            {
                const std::size_t first = SpanFrom(in_spans, in_at);
                const std::size_t last = SpanTo(in_spans, in_at + in_length - 1);
                std::fill(io_masked.begin() + static_cast<std::ptrdiff_t>(first),
                          io_masked.begin() + static_cast<std::ptrdiff_t>(last), true);
                io_any = true;
            };
            const char* const data = in_bytes.data();
            for (std::size_t i = 0; i + KEY_LENGTH <= in_bytes.size(); ++i)
            {
                const std::uint32_t key = KeyAt(data + i);
                const std::uint32_t bit = FilterBit(key);
                if (0 == ((m_filter[bit >> 6] >> (bit & 63)) & 1))
                {
                    continue;
                }
                const auto [first, last] = std::equal_range(m_keys.begin(), m_keys.end(), key);
                for (auto k = first; k != last; ++k)
                {
                    const std::string& form = m_long[static_cast<std::size_t>(k - m_keys.begin())];
                    if ((i + form.size() <= in_bytes.size()) && (0 == std::memcmp(data + i, form.data(), form.size())))
                    {
                        mark(i, form.size());
                    }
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

    SecretValueMatcher::SecretValueMatcher(const std::vector<std::string>& in_secrets)
    {
        using namespace LogMaskingImpl;
        std::vector<std::string> forms;
        for (const std::string& secret : in_secrets)
        {
            if (!secret.empty())
            {
                AddForms(secret, forms);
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
        made->m_shortest = forms.empty() ? 0 : forms.front().size();
        for (std::string& form : forms)
        {
            made->m_shortest = std::min(made->m_shortest, form.size());
            if (form.size() < KEY_LENGTH)
            {
                made->m_short.push_back(std::move(form));
                continue;
            }
            const std::uint32_t key = KeyAt(form.data());
            const std::uint32_t bit = FilterBit(key);
            made->m_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            made->m_keys.push_back(key);
            made->m_long.push_back(std::move(form));
        }
        m_forms = std::move(made);
    }

    SecretValueMatcher::~SecretValueMatcher() = default;

    bool SecretValueMatcher::IsEmpty() const
    {
        return m_forms->m_long.empty() && m_forms->m_short.empty();
    }

    bool SecretValueMatcher::Mark(std::string_view in_text, std::vector<bool>& io_masked) const
    {
        using namespace LogMaskingImpl;
        bool any = false;
        if (IsEmpty() || in_text.empty())
        {
            return false;
        }
        // The readings' buffers live as long as the thread: a line is masked without allocating.
        struct Readings
        {
            TextView m_base64[BASE64_PHASES];
            TextView m_hex[HEX_PHASES];
            TextView m_decoded;
            std::vector<std::size_t> m_digits;
        };
        thread_local Readings readings;
        TextView (&base64)[BASE64_PHASES] = readings.m_base64;
        TextView (&hex)[HEX_PHASES] = readings.m_hex;
        // The text as it stands, then as each family of escapes reads it; in each, the runs of
        // encoded digits ("%2B" and "\\/" may stand inside base64 digits).
        // A run of encoded digits too short to carry the shortest value is not read: the digits
        // of a value of n bytes, and the pairs of hexadecimal digits.
        const std::size_t minBase64Run = ((8 * m_forms->m_shortest) + 5) / 6;
        const std::size_t minHexRun = 2 * m_forms->m_shortest;
        const auto markReading = [&](std::string_view in_plain, const TextView* in_spans)
        {
            m_forms->MarkIn(in_plain, in_spans, io_masked, any);
            ReadBase64Runs(in_plain, in_spans, minBase64Run, base64);
            for (const TextView& reading : base64)
            {
                m_forms->MarkIn(reading.Bytes(), &reading, io_masked, any);
            }
            ReadHexRuns(in_plain, in_spans, minHexRun, hex, readings.m_digits);
            for (const TextView& reading : hex)
            {
                m_forms->MarkIn(reading.Bytes(), &reading, io_masked, any);
            }
        };
        markReading(in_text, nullptr);
        TextView& decoded = readings.m_decoded;
        for (const EscapeFamily family : ESCAPE_FAMILIES)
        {
            if (DecodeEscapes(in_text, family, decoded))
            {
                markReading(decoded.Bytes(), &decoded);
            }
        }
        return any;
    }

    bool MarkRegisteredSecrets(std::string_view in_text, std::vector<bool>& io_masked)
    {
        const std::shared_ptr<const SecretValueMatcher> matcher = LogMaskingImpl::CurrentMatcher();
        return (nullptr != matcher) && matcher->Mark(in_text, io_masked);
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
