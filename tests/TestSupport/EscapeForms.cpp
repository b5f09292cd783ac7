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
            std::vector<std::uint32_t> points;
            for (std::size_t i = 0; i < in_text.size();)
            {
                const auto lead = static_cast<unsigned char>(in_text[i]);
                const std::size_t length = (lead < 0x80) ? 1 : (lead < 0xE0) ? 2 : (lead < 0xF0) ? 3 : 4;
                std::uint32_t point = (1 == length) ? lead : (lead & (0xFF >> (length + 1)));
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
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, in_format, in_value);
            return buffer;
        }

        std::string EachByte(const std::string& in_text, const char* in_format, const char* in_separator = "")
        {
            std::string out;
            for (const char c : in_text)
            {
                out += (out.empty() ? "" : in_separator);
                out += Printed(in_format, static_cast<unsigned char>(c));
            }
            return out;
        }

        std::string EachCharacter(const std::string& in_text, const char* in_format)
        {
            std::string out;
            for (const std::uint32_t point : CodePointsOf(in_text))
            {
                out += Printed(in_format, point);
            }
            return out;
        }

        // UTF-16 units, a character beyond the first plane as its surrogate pair.
        std::string EachUtf16Unit(const std::string& in_text, const char* in_format)
        {
            std::string out;
            for (const std::uint32_t point : CodePointsOf(in_text))
            {
                if (point < 0x10000)
                {
                    out += Printed(in_format, point);
                    continue;
                }
                out += Printed(in_format, 0xD800 + ((point - 0x10000) >> 10));
                out += Printed(in_format, 0xDC00 + ((point - 0x10000) & 0x3FF));
            }
            return out;
        }
    }

    const std::vector<EscapeForm>& OneCharacterEscapeForms()
    {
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
        };
        return forms;
    }

    const std::vector<std::string>& EscapeTableSecrets()
    {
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
