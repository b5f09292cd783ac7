/*
 * Looks for a secret in a text by spelling the secret out in several encodings and searching for
 * each as a plain substring. LeakedForm builds that list once and runs the same search over three
 * versions of the text: as it stands, with hexadecimal dump pairs decoded, and with escapes
 * resolved. Each version comes from the original text, so the dump and escape decodings are not
 * stacked. Each search also decodes base64 runs and looks for the same list inside them. The first
 * hit ends the work and its description is returned; an empty string means nothing was found.
 */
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
        // The substring search is case-sensitive, so the encoders take the digit table as an
        // argument and the secret is spelled once with each.
        constexpr const char* UPPER_DIGITS = "0123456789ABCDEF";
        constexpr const char* LOWER_DIGITS = "0123456789abcdef";

        // Letters, digits and "-._~" stay as they are, other bytes become "%" and two digits. With
        // UPPER_DIGITS "a b/" gives "a%20b%2F", or "a+b%2F" when in_blankAsPlus is set.
        std::string PercentEncoded(const std::string& in_text, const char* in_digits, bool in_blankAsPlus)
        {
            std::string out;
            for (const char c : in_text)
            {
                // Where char is signed, a byte from 0x80 up would be negative: undefined for
                // isalnum, and an index before the start of in_digits.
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

        std::string Hex(const std::string& in_text, const char* in_digits, bool in_blanks)
        {
            std::string out;
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                // The blank goes before each pair but the first, so "ab" gives "61 62" with no
                // blank at either end that the searched text would have to match.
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
                // Both alphabets are accepted at once, as they differ only in the characters for
                // 62 and 63. Any other character, "=" included, gives npos and ends the run.
                const std::size_t digit = ('+' == c || '-' == c) ? 62 : (('/' == c || '_' == c) ? 63 : DIGITS.find(c));
                if (std::string::npos == digit)
                {
                    break;
                }
                bits = (bits << 6) | static_cast<unsigned>(digit);
                count += 6;
                // At most 6 bits are left over from earlier digits, so one digit completes at most
                // one byte. "QUI" has the values 16, 20, 8: after the second, count is 12 and the
                // top 8 bits give "A", leaving 4; the third makes 10 and gives "B", leaving 2.
                // Older bits remain in the variable, which is why the byte is masked.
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
            // Written as i + 1 < size because size() - 1 would wrap round for an empty text. A
            // pair counts only with a blank or the edge of the text on both sides, so two
            // hexadecimal letters within a word are not taken for a byte.
            for (std::size_t i = 0; i + 1 < in_text.size(); ++i)
            {
                if ((0 != std::isxdigit(static_cast<unsigned char>(in_text[i]))) &&
                    (0 != std::isxdigit(static_cast<unsigned char>(in_text[i + 1]))) &&
                    ((i + 2 == in_text.size()) || (' ' == in_text[i + 2])) && ((0 == i) || (' ' == in_text[i - 1])))
                {
                    decoded += static_cast<char>(std::stoi(in_text.substr(i, 2), nullptr, 16));
                    // Together with the loop's own step this moves past both digits, on to the
                    // blank that the next pair needs in front of it.
                    ++i;
                }
                else if ('\n' == in_text[i])
                {
                    decoded += '\n';
                }
            }
            return decoded;
        }

        // Appends the character as UTF-8. 0xE9 needs one tail byte: the lead is 0xC0 | 3 = 0xC3,
        // the tail 0x80 | 0x29 = 0xA9.
        void AppendCodePoint(unsigned long in_point, std::string& io_out)
        {
            if (in_point < 0x80)
            {
                io_out += static_cast<char>(in_point);
                return;
            }
            // The number of bytes after the lead byte, each carrying 6 bits. It is at least 1
            // here, so the first entry of LEAD only fills the index.
            const int tail = (in_point < 0x800) ? 1 : ((in_point < 0x10000) ? 2 : 3);
            static const unsigned char LEAD[] = {0, 0xC0, 0xE0, 0xF0};
            io_out += static_cast<char>(LEAD[tail] | (in_point >> (6 * tail)));
            for (int i = tail - 1; i >= 0; --i)
            {
                io_out += static_cast<char>(0x80 | ((in_point >> (6 * i)) & 0x3F));
            }
        }

        bool ReadNumber(const std::string& in_text, std::size_t in_at, std::size_t in_count, int in_base,
                        unsigned long& out_value)
        {
            // An empty number is refused too, as in "&#;". On false out_value is left untouched.
            if ((in_at + in_count > in_text.size()) || (0 == in_count))
            {
                return false;
            }
            const std::string digits = in_text.substr(in_at, in_count);
            const char* const allowed = (16 == in_base) ? "0123456789abcdefABCDEF" : "0123456789";
            // Checked before the conversion because stoul would itself accept leading blanks, a
            // sign or a "0x" prefix, and would stop quietly at the first stray character.
            if (std::string::npos != digits.find_first_not_of(allowed))
            {
                return false;
            }
            out_value = std::stoul(digits, nullptr, in_base);
            return true;
        }

        // The text with what escapes stand for: percent-escapes of any byte, JSON escapes (a
        // surrogate pair as one character), HTML character references.
        std::string Unescaped(const std::string& in_text)
        {
            std::string out;
            for (std::size_t i = 0; i < in_text.size();)
            {
                unsigned long value = 0;
                const char c = in_text[i];
                // The scan goes once over the input and never over its own output, so one layer is
                // removed: "%2541" becomes "%41", not "A".
                if (('%' == c) && ReadNumber(in_text, i + 1, 2, 16, value))
                {
                    out += static_cast<char>(value);
                    i += 3;
                }
                else if (('\\' == c) && (i + 1 < in_text.size()) && ('\0' != in_text[i + 1]) &&
                         (nullptr != std::strchr("\"\\/", in_text[i + 1])))
                {
                    // The test for '\0' above is needed because strchr also finds the terminator
                    // of its string, so a zero byte after a backslash would pass as an escaped
                    // character.
                    out += in_text[i + 1];
                    i += 2;
                }
                else if (('\\' == c) && (i + 1 < in_text.size()) && ('u' == in_text[i + 1]) &&
                         ReadNumber(in_text, i + 2, 4, 16, value))
                {
                    unsigned long low = 0;
                    // The length is tested before compare, which throws when its start lies beyond
                    // the end of the text. A high surrogate without a low one after it is encoded
                    // alone.
                    if ((value >= 0xD800) && (value < 0xDC00) && (i + 12 <= in_text.size()) &&
                        (0 == in_text.compare(i + 6, 2, "\\u")) &&
                        ReadNumber(in_text, i + 8, 4, 16, low) && (low >= 0xDC00) && (low <= 0xDFFF))
                    {
                        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                    AppendCodePoint(value, out);
                    i += 6;
                }
                else if (('&' == c) && (0 == in_text.compare(i, 2, "&#")))
                {
                    const bool hex = (0 == in_text.compare(i, 3, "&#x")) || (0 == in_text.compare(i, 3, "&#X"));
                    const std::size_t digits = i + (hex ? 3 : 2);
                    const std::size_t end = in_text.find(';', digits);
                    // Everything up to the semicolon must be digits. For "&#xE9;" at i, digits is
                    // i + 3 and end is i + 5, so two digits are read. Otherwise only the "&" is
                    // copied and the scan resumes right after it.
                    if ((std::string::npos != end) && ReadNumber(in_text, digits, end - digits, hex ? 16 : 10, value))
                    {
                        AppendCodePoint(value, out);
                        i = end + 1;
                    }
                    else
                    {
                        out += in_text[i++];
                    }
                }
                else
                {
                    static const std::pair<const char*, char> NAMED[] = {
                        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
                    bool named = false;
                    for (const auto& [name, meant] : NAMED)
                    {
                        if (0 == in_text.compare(i, std::strlen(name), name))
                        {
                            out += meant;
                            i += std::strlen(name);
                            named = true;
                            break;
                        }
                    }
                    if (!named)
                    {
                        out += in_text[i++];
                    }
                }
            }
            return out;
        }

        using NamedForms = std::vector<std::pair<const char*, std::string>>;

        // The order decides the name reported, since FormIn returns the first match. A secret that
        // no encoding changes is reported as "clear", and one without blanks as "percent-encoded"
        // rather than "form-encoded".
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

        // The names are string literals, so the returned pointer does not depend on the life of
        // in_forms. Null means that no form occurs.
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

        // Searches the text directly first, then each run of base64 digits decoded. The names are
        // never empty, so callers can take "" as no match.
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
                // Takes the longest run. Its length is then compared with the secret's: n digits
                // hold n * 3 / 4 bytes, so a secret of 5 bytes needs at least 7 digits (21 >= 20),
                // and 6 are too few (18).
                while ((end < in_text.size()) && isDigit(in_text[end]))
                {
                    ++end;
                }
                // Too short a run cannot encode the secret.
                for (std::size_t offset = 0; (offset < 4) && ((end - start) * 3 >= in_secret.size() * 4); ++offset)
                {
                    // Four digits encode three bytes, and other digits such as a path may stand
                    // directly before the encoded value. One of the four starting offsets falls in
                    // step with its groups, wherever in the run it begins.
                    if (const char* const name = FormIn(DecodedBase64(in_text.substr(start, end - start), offset), in_forms))
                    {
                        return std::string(name) + " in base64";
                    }
                }
                // Steps over the character that ended the run, which also moves the scan on when
                // the run was empty.
                start = end + 1;
            }
            return "";
        }
    }

    // FormsOf uses this too, so a change here also changes what LeakedForm can find.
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

    std::string LeakedForm(const std::string& in_text, const std::string& in_secret)
    {
        const NamedForms forms = FormsOf(in_secret);
        const std::string outside = LeakedFormOutsideDumps(in_text, in_secret, forms);
        if (!outside.empty())
        {
            return outside;
        }
        // Decoding drops whatever is not a pair or a line break, so the whole search, base64
        // included, sees just the dumped bytes.
        const std::string inDump = LeakedFormOutsideDumps(DecodedHexDump(in_text), in_secret, forms);
        if (!inDump.empty())
        {
            return inDump + " in a dump of bytes";
        }
        const std::string unescaped = Unescaped(in_text);
        // With no escape resolved the text is the one already searched, so another pass could find
        // nothing new.
        const std::string behindEscapes =
            (unescaped == in_text) ? std::string() : LeakedFormOutsideDumps(unescaped, in_secret, forms);
        return behindEscapes.empty() ? "" : behindEscapes + " behind escapes";
    }
}
