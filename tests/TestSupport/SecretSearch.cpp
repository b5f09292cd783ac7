#include "TestSupport/SecretSearch.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    namespace
    {
        constexpr const char* UPPER_DIGITS = "0123456789ABCDEF";
        constexpr const char* LOWER_DIGITS = "0123456789abcdef";

        std::string PercentEncoded(const std::string& in_text, const char* in_digits, bool in_blankAsPlus)
        {
            std::string out;
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if ((0 != std::isalnum(byte)) || (nullptr != std::strchr("-._~", c)))
                {
                    out += c;
                }
                else if (in_blankAsPlus && (' ' == c))
                {
                    out += '+';
                }
                else
                {
                    out += std::string{'%', in_digits[byte >> 4], in_digits[byte & 0xF]};
                }
            }
            return out;
        }

        std::string JsonEscaped(const std::string& in_text)
        {
            std::string out;
            for (const char c : in_text)
            {
                if (('"' == c) || ('\\' == c))
                {
                    out += '\\';
                }
                out += c;
            }
            return out;
        }

        std::string Hex(const std::string& in_text, const char* in_digits, bool in_blanks)
        {
            std::string out;
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if (in_blanks && !out.empty())
                {
                    out += ' ';
                }
                out += std::string{in_digits[byte >> 4], in_digits[byte & 0xF]};
            }
            return out;
        }

        // The bytes of a base64 or base64url run read from in_offset on, padding and stray digits
        // of an incomplete last group left out.
        std::string DecodedBase64(const std::string& in_text, std::size_t in_offset)
        {
            static const std::string DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            std::string bytes;
            unsigned bits = 0;
            int count = 0;
            for (std::size_t i = in_offset; i < in_text.size(); ++i)
            {
                const char c = in_text[i];
                const std::size_t digit = ('+' == c || '-' == c) ? 62 : (('/' == c || '_' == c) ? 63 : DIGITS.find(c));
                if (std::string::npos == digit)
                {
                    break;
                }
                bits = (bits << 6) | static_cast<unsigned>(digit);
                count += 6;
                if (count >= 8)
                {
                    count -= 8;
                    bytes += static_cast<char>((bits >> count) & 0xFF);
                }
            }
            return bytes;
        }

        // The hexadecimal pairs of a dump of raw bytes decoded, lines kept apart.
        std::string DecodedHexDump(const std::string& in_text)
        {
            std::string decoded;
            for (std::size_t i = 0; i + 1 < in_text.size(); ++i)
            {
                if ((0 != std::isxdigit(static_cast<unsigned char>(in_text[i]))) &&
                    (0 != std::isxdigit(static_cast<unsigned char>(in_text[i + 1]))) &&
                    ((i + 2 == in_text.size()) || (' ' == in_text[i + 2])) && ((0 == i) || (' ' == in_text[i - 1])))
                {
                    decoded += static_cast<char>(std::stoi(in_text.substr(i, 2), nullptr, 16));
                    ++i;
                }
                else if ('\n' == in_text[i])
                {
                    decoded += '\n';
                }
            }
            return decoded;
        }

        using NamedForms = std::vector<std::pair<const char*, std::string>>;

        NamedForms FormsOf(const std::string& in_secret)
        {
            return {
                {"clear", in_secret},
                {"percent-encoded", PercentEncoded(in_secret, UPPER_DIGITS, false)},
                {"percent-encoded", PercentEncoded(in_secret, LOWER_DIGITS, false)},
                {"form-encoded", PercentEncoded(in_secret, UPPER_DIGITS, true)},
                {"JSON-escaped", JsonEscaped(in_secret)},
                {"hex", Hex(in_secret, LOWER_DIGITS, false)},
                {"hex", Hex(in_secret, UPPER_DIGITS, false)},
                {"hex", Hex(in_secret, LOWER_DIGITS, true)},
                {"hex", Hex(in_secret, UPPER_DIGITS, true)},
            };
        }

        const char* FormIn(const std::string& in_text, const NamedForms& in_forms)
        {
            for (const auto& [name, form] : in_forms)
            {
                if (std::string::npos != in_text.find(form))
                {
                    return name;
                }
            }
            return nullptr;
        }

        std::string LeakedFormOutsideDumps(const std::string& in_text, const std::string& in_secret,
                                           const NamedForms& in_forms)
        {
            if (const char* const name = FormIn(in_text, in_forms))
            {
                return name;
            }
            const auto isDigit = [](char c)
            { return (0 != std::isalnum(static_cast<unsigned char>(c))) || (nullptr != std::strchr("+/-_", c)); };
            for (std::size_t start = 0; start < in_text.size();)
            {
                std::size_t end = start;
                while ((end < in_text.size()) && isDigit(in_text[end]))
                {
                    ++end;
                }
                // Too short a run cannot encode the secret.
                for (std::size_t offset = 0; (offset < 4) && ((end - start) * 3 >= in_secret.size() * 4); ++offset)
                {
                    if (const char* const name = FormIn(DecodedBase64(in_text.substr(start, end - start), offset), in_forms))
                    {
                        return std::string(name) + " in base64";
                    }
                }
                start = end + 1;
            }
            return "";
        }
    }

    std::string LeakedForm(const std::string& in_text, const std::string& in_secret)
    {
        const NamedForms forms = FormsOf(in_secret);
        const std::string outside = LeakedFormOutsideDumps(in_text, in_secret, forms);
        if (!outside.empty())
        {
            return outside;
        }
        const std::string inDump = LeakedFormOutsideDumps(DecodedHexDump(in_text), in_secret, forms);
        return inDump.empty() ? "" : inDump + " in a dump of bytes";
    }
}
