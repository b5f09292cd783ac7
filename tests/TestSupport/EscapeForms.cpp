/*
 * Supplies two tables for tests: ways to write a text wholly in escapes, and sample texts to put
 * through them. Each form turns a UTF-8 text into its escaped spelling by walking it in one of
 * three units (bytes, code points or UTF-16 units) and printing each unit with a printf format.
 * The walks over code points and UTF-16 units first decode the text through CodePointsOf, while
 * the byte walk takes it as it stands. Both tables are built on first use and handed out by
 * reference.
 */
#include "TestSupport/EscapeForms.h"

#include <cstdint>
#include <cstdio>

namespace DrovoTest
{
    namespace
    {
        // The code points of a UTF-8 text.
        std::vector<std::uint32_t> CodePointsOf(const std::string& in_text)
        {
            // Expects well-formed UTF-8: the lead byte alone decides the length, and continuation
            // bytes are not checked.
            std::vector<std::uint32_t> points;
            for (std::size_t i = 0; i < in_text.size();)
            {
                const auto lead = static_cast<unsigned char>(in_text[i]);
                const std::size_t length = (lead < 0x80) ? 1 : (lead < 0xE0) ? 2 : (lead < 0xF0) ? 3 : 4;
                // The mask drops the length bits of the lead byte, then each further byte adds six
                // bits. For "ä" (C3 A4) the length is 2, so C3 & 1F gives 3, and (3 << 6) | 24
                // gives E4.
                std::uint32_t point = (1 == length) ? lead : (lead & (0xFF >> (length + 1)));
                // The second condition keeps a character cut off at the end of the text from being
                // read past it; the outer loop then ends, as i moves beyond the size.
                for (std::size_t k = 1; (k < length) && (i + k < in_text.size()); ++k)
                {
                    point = (point << 6) | (static_cast<unsigned char>(in_text[i + k]) & 0x3F);
                }
                points.push_back(point);
                i += length;
            }
            return points;
        }

        std::string Printed(const char* in_format, unsigned in_value)
        {
            // The format must take exactly one unsigned value, and a literal percent sign in it is
            // written "%%". snprintf would cut a result longer than 63 characters, which the short
            // formats of this table do not reach.
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, in_format, in_value);
            return buffer;
        }

        std::string EachByte(const std::string& in_text, const char* in_format, const char* in_separator = "")
        {
            std::string out;
            for (const char c : in_text)
            {
                // The separator goes before every piece but the first, so none trails at the end;
                // this works because each format prints at least one character.
                out += (out.empty() ? "" : in_separator);
                // Without the cast, a byte such as C3 could be a negative char and print as
                // ffffffc3.
                out += Printed(in_format, static_cast<unsigned char>(c));
            }
            return out;
        }

        std::string EachCharacter(const std::string& in_text, const char* in_format, const char* in_separator = "")
        {
            // Unlike EachByte, gives one escape per code point: "ä" becomes "&#228;" with "&#%u;",
            // where a byte walk would print two escapes.
            std::string out;
            for (const std::uint32_t point : CodePointsOf(in_text))
            {
                out += (out.empty() ? "" : in_separator);
                out += Printed(in_format, point);
            }
            return out;
        }

        // A character as UTF-16 units, beyond the first plane as its surrogate pair.
        std::string Utf16UnitsOf(std::uint32_t in_point, const char* in_format)
        {
            if (in_point < 0x10000)
            {
                return Printed(in_format, in_point);
            }
            // The offset above 0x10000 is split into its upper and lower ten bits. U+1F511 leaves
            // F511, whose halves 3D and 111 give the units D83D and DD11, each printed with the
            // same format.
            return Printed(in_format, 0xD800 + ((in_point - 0x10000) >> 10)) +
                   Printed(in_format, 0xDC00 + ((in_point - 0x10000) & 0x3FF));
        }

        std::string EachUtf16Unit(const std::string& in_text, const char* in_format)
        {
            std::string out;
            for (const std::uint32_t point : CodePointsOf(in_text))
            {
                out += Utf16UnitsOf(point, in_format);
            }
            return out;
        }

        // A character below 0x100 as one escape of its code point in in_byteFormat (so a Latin-1
        // letter is one "%E4", not the two bytes of its UTF-8), others as in_beyond writes them.
        std::string EachCodePoint(const std::string& in_text, const char* in_byteFormat,
                                  std::string (*in_beyond)(std::uint32_t))
        {
            std::string out;
            for (const std::uint32_t point : CodePointsOf(in_text))
            {
                // in_beyond is a plain function pointer, so the lambdas passed for it cannot
                // capture; it receives only points from 0x100 up.
                out += (point < 0x100) ? Printed(in_byteFormat, point) : in_beyond(point);
            }
            return out;
        }

        // Each character in the next of four families: "\x" of its bytes, "&#N;", "%XX" of its
        // bytes, "\u" of its units.
        std::string FamilyAfterFamily(const std::string& in_text)
        {
            std::string out;
            std::size_t k = 0;
            for (std::size_t i = 0; i < in_text.size(); ++k)
            {
                const auto lead = static_cast<unsigned char>(in_text[i]);
                const std::size_t length = (lead < 0x80) ? 1 : (lead < 0xE0) ? 2 : (lead < 0xF0) ? 3 : 4;
                const std::string character = in_text.substr(i, length);
                // The substring holds one character and is never empty, as i is below the size
                // here, so front() is valid.
                const std::uint32_t point = CodePointsOf(character).front();
                switch (k % 4)
                {
                    case 0:
                        out += EachByte(character, "\\x%02x");
                        break;
                    case 1:
                        out += Printed("&#%u;", point);
                        break;
                    case 2:
                        out += EachByte(character, "%%%02X");
                        break;
                    default:
                        out += Utf16UnitsOf(point, "\\u%04x");
                        break;
                }
                i += length;
            }
            return out;
        }
    }

    const std::vector<EscapeForm>& OneCharacterEscapeForms()
    {
        // Every character is escaped, plain letters too, so a form without a terminator ends where
        // the next escape begins: "&#81" is closed by the following "&". The choice of walk
        // matters beyond ASCII: "ä" is "\303\244" in the octal row but "\x{e4}" in the "\x{}" row.
        // The blank of the first CSS row belongs to its format and so also follows the last
        // character, unlike a separator.
        static const std::vector<EscapeForm> forms = {
            {"octal", [](const std::string& s) { return EachByte(s, "\\%03o"); }},
            {"octal, shortest", [](const std::string& s) { return EachByte(s, "\\%o"); }},
            {"octal, leading zeros", [](const std::string& s) { return EachByte(s, "\\%06o"); }},
            {"\\x", [](const std::string& s) { return EachByte(s, "\\x%02x"); }},
            {"\\x, upper-case digits", [](const std::string& s) { return EachByte(s, "\\x%02X"); }},
            {"\\x, leading zeros", [](const std::string& s) { return EachByte(s, "\\x%04x"); }},
            {"\\x{}", [](const std::string& s) { return EachCharacter(s, "\\x{%x}"); }},
            {"\\u of every character", [](const std::string& s) { return EachUtf16Unit(s, "\\u%04x"); }},
            {"\\u{}", [](const std::string& s) { return EachCharacter(s, "\\u{%x}"); }},
            {"\\u{}, leading zeros", [](const std::string& s) { return EachCharacter(s, "\\u{%06X}"); }},
            {"\\U", [](const std::string& s) { return EachCharacter(s, "\\U%08x"); }},
            {"\\N{U+}", [](const std::string& s) { return EachCharacter(s, "\\N{U+%04X}"); }},
            {"\\o{}", [](const std::string& s) { return EachCharacter(s, "\\o{%o}"); }},
            {"&#;", [](const std::string& s) { return EachCharacter(s, "&#%u;"); }},
            {"&# without ;", [](const std::string& s) { return EachCharacter(s, "&#%u"); }},
            {"&#; with more than seven digits", [](const std::string& s) { return EachCharacter(s, "&#%010u;"); }},
            {"&#x;", [](const std::string& s) { return EachCharacter(s, "&#x%x;"); }},
            {"&#X without ;", [](const std::string& s) { return EachCharacter(s, "&#X%X"); }},
            {"&#x; with leading zeros", [](const std::string& s) { return EachCharacter(s, "&#x%08x;"); }},
            {"percent of every byte", [](const std::string& s) { return EachByte(s, "%%%02X"); }},
            {"percent of every byte, lower-case", [](const std::string& s) { return EachByte(s, "%%%02x"); }},
            {"%u", [](const std::string& s) { return EachUtf16Unit(s, "%%u%04X"); }},
            {"hex with -", [](const std::string& s) { return EachByte(s, "%02x", "-"); }},
            {"hex with , and a blank", [](const std::string& s) { return EachByte(s, "%02X", ", "); }},
            {"hex with 0x between", [](const std::string& s) { return EachByte(s, "0x%02x"); }},
            {"hex as the items of a C array", [](const std::string& s) { return EachByte(s, "0x%02x", ", "); }},
            {"JavaScript's escape() of every character",
             [](const std::string& s)
             {
                 // Characters from 0x100 up go by UTF-16 unit, so U+1F511 is written
                 // "%uD83D%uDD11".
                 return EachCodePoint(s, "%%%02X", [](std::uint32_t in_point) { return Utf16UnitsOf(in_point, "%%u%04X"); });
             }},
            {"Python's ascii() of every character",
             [](const std::string& s)
             {
                 // Here a character beyond the first plane stays one escape of eight digits,
                 // "\U0001f511", rather than a surrogate pair.
                 return EachCodePoint(s, "\\x%02x",
                                      [](std::uint32_t in_point)
                                      { return Printed((in_point < 0x10000) ? "\\u%04x" : "\\U%08x", in_point); });
             }},
            {"octal of every code point below 0x100",
             [](const std::string& s)
             {
                 return EachCodePoint(s, "\\%03o", [](std::uint32_t in_point) { return Printed("\\u{%x}", in_point); });
             }},
            {"CSS, a blank after each", [](const std::string& s) { return EachCharacter(s, "\\%x "); }},
            {"CSS, six digits", [](const std::string& s) { return EachCharacter(s, "\\%06X"); }},
            {"\\x with a blank between", [](const std::string& s) { return EachByte(s, "\\x%02x", " "); }},
            {"percent with blanks between", [](const std::string& s) { return EachByte(s, "%%%02X", "  "); }},
            {"&#; with a blank between", [](const std::string& s) { return EachCharacter(s, "&#%u;", " "); }},
            {"one family after another", [](const std::string& s) { return FamilyAfterFamily(s); }},
        };
        return forms;
    }

    const std::vector<std::string>& EscapeTableSecrets()
    {
        // Non-ASCII characters are spelled as UTF-8 bytes. A C++ "\x" escape takes in every hex
        // digit that follows, so the letter after one must not be a to f or a digit, unless the
        // literal is split there.
        static const std::vector<std::string> secrets = {
            "Qz7k",                               // four characters, as short as is registered
            "Cs/9/Red+x",                         // what URLs escape
            "a<b>&c9x",                           // what HTML escapes
            "p\xC3\xA4ssw\xC3\xB6rd9",            // beyond ASCII
            "Sev3nteen-Chars!x",                  // seventeen characters
            "k\xF0\x9F\x94\x91y9Z",               // a character beyond the first plane
        };
        return secrets;
    }
}
