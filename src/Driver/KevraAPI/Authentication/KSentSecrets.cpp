#include "Driver/KevraAPI/Authentication/KSentSecrets.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/Utils/DriverUtils.h"

#include <algorithm>
#include <array>

namespace Drovo::Kevra::Authentication
{
    namespace
    {
        constexpr std::string_view SECRET_MASK = "***";
        // A base64 fragment shorter than this would match ordinary words; the secret it comes from
        // is then a few bytes long, and found as itself.
        constexpr std::size_t MIN_FRAGMENT_LENGTH = 8;

        // A text decoded for searching: each byte with the offset in the source at which its
        // encoding starts, and the source's length last, so that a match maps back to the source.
        struct DecodedText
        {
            std::string m_text;
            std::vector<std::size_t> m_origin;
        };

        // The escapes an echo may write a secret's characters with. One family at a time: a
        // secret may itself hold what another family would take for an escape ("%25", "\\").
        enum class EscapeFamily
        {
            Percent, // "%XX", hexadecimal digits of either case
            Form,    // the same, and "+" for a blank
            Json,    // "\/", "\"", "\u0041"...
            Html,    // "&amp;", "&#43;", "&#x2B;"...
        };

        // The value of the in_count digits of in_base at in_from, or -1.
        int NumberAt(std::string_view in_text, std::size_t in_from, std::size_t in_count, int in_base)
        {
            if ((0 == in_count) || (in_from + in_count > in_text.size()))
            {
                return -1;
            }
            int value = 0;
            for (std::size_t i = in_from; i < in_from + in_count; ++i)
            {
                const int digit = HexDigitValue(in_text[i]);
                if ((digit < 0) || (digit >= in_base))
                {
                    return -1;
                }
                value = (value * in_base) + digit;
            }
            return value;
        }

        // The length of the escape of in_family at the start of in_text (0: none there) and the
        // character it stands for. Only escapes of ASCII characters are read, which is all a
        // secret's encoding needs beyond "%XX".
        std::size_t DecodeEscape(std::string_view in_text, EscapeFamily in_family, char& out_char)
        {
            const char first = in_text.front();
            switch (in_family)
            {
                case EscapeFamily::Form:
                    if ('+' == first)
                    {
                        out_char = ' ';
                        return 1;
                    }
                    [[fallthrough]];
                case EscapeFamily::Percent:
                {
                    const int value = ('%' == first) ? NumberAt(in_text, 1, 2, 16) : -1;
                    out_char = static_cast<char>(value);
                    return (value < 0) ? 0 : 3;
                }
                case EscapeFamily::Json:
                {
                    static constexpr std::string_view ESCAPED = "\"\\/bfnrt";
                    static constexpr std::string_view MEANT = "\"\\/\b\f\n\r\t";
                    if (('\\' != first) || (in_text.size() < 2))
                    {
                        return 0;
                    }
                    const std::size_t which = ESCAPED.find(in_text[1]);
                    if (std::string_view::npos != which)
                    {
                        out_char = MEANT[which];
                        return 2;
                    }
                    const int value = ('u' == in_text[1]) ? NumberAt(in_text, 2, 4, 16) : -1;
                    out_char = static_cast<char>(value);
                    return ((value < 0) || (value > 0x7F)) ? 0 : 6;
                }
                case EscapeFamily::Html:
                {
                    static constexpr std::array<std::pair<std::string_view, char>, 5> NAMED{
                        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
                    for (const auto& [name, meant] : NAMED)
                    {
                        if (in_text.starts_with(name))
                        {
                            out_char = meant;
                            return name.size();
                        }
                    }
                    if (!in_text.starts_with("&#"))
                    {
                        return 0;
                    }
                    const bool isHex = (in_text.size() > 2) && (('x' == in_text[2]) || ('X' == in_text[2]));
                    const std::size_t digits = isHex ? 3 : 2;
                    const std::size_t end = in_text.find(';', digits);
                    const int value = ((std::string_view::npos == end) || (end > digits + 4))
                                          ? -1
                                          : NumberAt(in_text, digits, end - digits, isHex ? 16 : 10);
                    out_char = static_cast<char>(value);
                    return ((value < 0) || (value > 0x7F)) ? 0 : end + 1;
                }
            }
            return 0;
        }

        // in_text with the escapes of in_family decoded.
        DecodedText Decode(std::string_view in_text, EscapeFamily in_family)
        {
            DecodedText decoded;
            decoded.m_text.reserve(in_text.size());
            decoded.m_origin.reserve(in_text.size() + 1);
            for (std::size_t i = 0; i < in_text.size();)
            {
                char meant = in_text[i];
                std::size_t length = DecodeEscape(in_text.substr(i), in_family, meant);
                if (0 == length)
                {
                    meant = in_text[i];
                    length = 1;
                }
                decoded.m_text += meant;
                decoded.m_origin.push_back(i);
                i += length;
            }
            decoded.m_origin.push_back(in_text.size());
            return decoded;
        }
    }

    void KSentSecrets::Add(std::string_view in_secret)
    {
        if (!in_secret.empty())
        {
            m_secrets.emplace_back(in_secret);
            m_logged.Add(in_secret);
        }
    }

    std::size_t KSentSecrets::LongestEncodedLength() const
    {
        std::size_t longest = 0;
        for (const std::string& secret : m_secrets)
        {
            longest = std::max(longest, secret.size());
        }
        return (8 * longest) + 8;
    }

    std::vector<std::string> KSentSecrets::Patterns() const
    {
        std::vector<std::string> patterns;
        for (const std::string& secret : m_secrets)
        {
            // The forms in which the secret went out (a form value, a JSON string) or was given.
            std::string jsonEscaped;
            AppendJsonEscaped(jsonEscaped, secret);
            std::vector<std::string> forms{secret, CorvalynApi::V3::PercentEncode(secret), jsonEscaped};
            // A token in one base64 alphabet may come back in the other (a JWT's signature is
            // base64url; an endpoint may show the bytes it checked as base64).
            Support::AddOtherBase64Alphabets(secret, forms);
            for (const std::string& form : forms)
            {
                patterns.push_back(form);
                Support::AddBase64Fragments(form, MIN_FRAGMENT_LENGTH, patterns);
            }
        }
        std::sort(patterns.begin(), patterns.end());
        patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
        return patterns;
    }

    std::string KSentSecrets::Remove(std::string_view in_text) const
    {
        if (m_secrets.empty() || in_text.empty())
        {
            return std::string(in_text);
        }
        m_searchedBytes += in_text.size();
        const std::vector<std::string> patterns = Patterns();
        std::vector<bool> masked(in_text.size(), false);
        Support::MarkPatternHits(in_text, patterns, nullptr, masked);
        for (const EscapeFamily family :
             {EscapeFamily::Percent, EscapeFamily::Form, EscapeFamily::Json, EscapeFamily::Html})
        {
            const DecodedText decoded = Decode(in_text, family);
            if (decoded.m_text != in_text)
            {
                Support::MarkPatternHits(decoded.m_text, patterns, &decoded.m_origin, masked);
            }
        }
        return Support::ReplaceMarkedRuns(in_text, masked, SECRET_MASK);
    }
}
