/*
 * Turns raw URL and form text into decoded strings and pairs, and looks names up in those pairs.
 * ParseForm and PathSegments first cut the text at its separators and only then pass the pieces to
 * PercentDecode, so an escaped separator stays data inside its piece. The functions share no state
 * and report no errors: malformed text still yields a result, and a missing name gives an empty
 * view or false.
 */
#include "Emulator/Wire.h"

#include <strings.h>

namespace Drovo::Emulator
{
    namespace
    {

        // Gives 0 to 15 for a hex digit in either case and -1 otherwise, which makes PercentDecode
        // leave the escape alone.
        int HexValue(char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        bool SameName(std::string_view a, std::string_view b, bool caseInsensitive)
        {
            if (a.size() != b.size())
                return false;
            if (!caseInsensitive)
                return a == b;
            // A view need not end in NUL, so the comparison is bounded by the size, which the
            // check above has made equal for both.
            return strncasecmp(a.data(), b.data(), a.size()) == 0;
        }

    } // namespace

    std::string PercentDecode(std::string_view text, bool plusIsSpace)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            char c = text[i];
            // Two characters must follow the percent sign: "%41" has size 3 and passes at i = 0,
            // while "%4" is copied through unchanged.
            if (c == '%' && i + 2 < text.size())
            {
                int hi = HexValue(text[i + 1]);
                int lo = HexValue(text[i + 2]);
                if (hi >= 0 && lo >= 0)
                {
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    // Skips the two digits; the loop steps over the percent sign. Output is not
                    // decoded again, so "%2541" gives "%41".
                    i += 2;
                    continue;
                }
            }
            out.push_back(plusIsSpace && c == '+' ? ' ' : c);
        }
        return out;
    }

    std::string PercentEncode(std::string_view text)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(text.size() * 3);
        // The bytes are taken as unsigned so that the shift below stays within 0 to 15: 0xC3
        // becomes "%C3".
        for (unsigned char c : text)
        {
            bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                              c == '.' || c == '_' || c == '~';
            if (unreserved)
            {
                out.push_back(static_cast<char>(c));
            }
            else
            {
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
        }
        return out;
    }

    Pairs ParseForm(std::string_view text)
    {
        Pairs pairs;
        while (!text.empty())
        {
            std::size_t amp = text.find('&');
            std::string_view piece = text.substr(0, amp);
            text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
            if (piece.empty())
                continue;
            // Only the first "=" separates, so "a=b=c" gives "a" and "b=c".
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
            {
                pairs.emplace_back(PercentDecode(piece, true), std::string{});
            }
            else
            {
                pairs.emplace_back(PercentDecode(piece.substr(0, eq), true), PercentDecode(piece.substr(eq + 1), true));
            }
        }
        return pairs;
    }

    std::vector<std::string> PathSegments(std::string_view path)
    {
        std::vector<std::string> segments;
        while (!path.empty())
        {
            std::size_t slash = path.find('/');
            std::string_view piece = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
            if (!piece.empty())
                segments.push_back(PercentDecode(piece, false));
        }
        return segments;
    }

    // The first match wins. The view points into `pairs`, so it must not outlive them; an empty
    // result may also mean an empty value, which HasPair can tell apart.
    std::string_view FindPair(const Pairs& pairs, std::string_view name, bool caseInsensitive)
    {
        for (const auto& [key, value] : pairs)
        {
            if (SameName(key, name, caseInsensitive))
                return value;
        }
        return {};
    }

    bool HasPair(const Pairs& pairs, std::string_view name, bool caseInsensitive)
    {
        for (const auto& pair : pairs)
        {
            if (SameName(pair.first, name, caseInsensitive))
                return true;
        }
        return false;
    }

} // namespace Drovo::Emulator
