/*
 * Refuses a key or value that cannot stand as one "key=value" line, by throwing an error whose
 * message names the key. The text is judged first, for control characters and for a key that would
 * open a section, and only then is the length of the whole line measured. Nothing is changed or
 * kept between calls, so a normal return means that the pair passed.
 */
#include "Driver/Setup/DSEntryText.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <cstdio>
#include <string>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        // Takes in U+0000 to U+001F, so tabs and line breaks too, and U+007F; U+0080 and above
        // pass.
        bool IsControl(char16_t in_unit)
        {
            return (in_unit < u' ') || (u'\x7F' == in_unit);
        }

        std::string CodePoint(char16_t in_unit)
        {
            // Four hex digits are the most a char16_t needs, so "U+000A" and its terminator take 7
            // of the 8 bytes.
            char text[8] = {};
            std::snprintf(text, sizeof(text), "U+%04X", static_cast<unsigned>(in_unit));
            return text;
        }

        drovo_wstring Text(const std::string& in_text)
        {
            return drovo_wstring::CreateFromUTF8(in_text);
        }
    }

    bool StartsSection(const drovo_wstring& in_key)
    {
        // unixODBC drops the blanks before a key as it writes the line.
        const std::u16string key = in_key.GetAsPlatformWString();
        // For "  [x" this is 2 and the answer is true; an empty or all-blank key gives npos, which
        // must not be used as an index.
        const std::size_t first = key.find_first_not_of(u' ');
        return (std::u16string::npos != first) && (u'[' == key[first]);
    }

    std::optional<char16_t> FindControlCharacter(const drovo_wstring& in_text)
    {
        for (const char16_t unit : in_text.GetAsPlatformWString())
        {
            if (IsControl(unit))
            {
                return unit;
            }
        }
        return std::nullopt;
    }

    void CheckEntryText(const drovo_wstring& in_key, const drovo_wstring& in_value)
    {
        // Must come before the other checks, whose messages show in_key unaltered.
        if (const std::optional<char16_t> found = FindControlCharacter(in_key))
        {
            // The name as the user would recognise it: each control character spelled out in place.
            std::u16string shown;
            for (const char16_t unit : in_key.GetAsPlatformWString())
            {
                // A key "a", line feed, "b" is shown as "a<U+000A>b".
                shown += IsControl(unit) ? drovo_wstring(Text("<" + CodePoint(unit) + ">")).GetAsPlatformWString()
                                         : std::u16string(1, unit);
            }
            DROVO_THROW(Support::MakeError(Kevra::KMessage::NameHoldsControlCharacter,
                                           {drovo_wstring(shown), Text(CodePoint(*found))}));
        }
        if (StartsSection(in_key))
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::NameStartsSection, {in_key}));
        }
        if (const std::optional<char16_t> found = FindControlCharacter(in_value))
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::ValueHoldsControlCharacter,
                                           {in_key, Text(CodePoint(*found))}));
        }
    }

    void CheckEntryLine(const drovo_wstring& in_key, const drovo_wstring& in_value)
    {
        CheckEntryText(in_key, in_value);
        // Counted in UTF-8 bytes, with 1 for the "=": key "DSN" with value "é" gives 3 + 1 + 2 =
        // 6. A length equal to the limit passes.
        const std::size_t length = in_key.GetAsUTF8().size() + 1 + in_value.GetAsUTF8().size();
        if (length > LONGEST_ENTRY_LINE)
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::ValueTooLongToStore,
                                           {in_key, Text(std::to_string(length)),
                                            Text(std::to_string(LONGEST_ENTRY_LINE))}));
        }
    }
}
