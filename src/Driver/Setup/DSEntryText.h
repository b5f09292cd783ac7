// What one line of a data-source entry can hold. unixODBC keeps each setting of odbc.ini on one
// "key=value" line and reads back at most LONGEST_ENTRY_LINE bytes of it (UTF-8); the export files
// of the setup are one line per setting too. A control character (below U+0020, or U+007F) in a
// key or value would end the line early or start another one, so none is ever written; nor is a key
// that begins with "[" (after blanks, which unixODBC drops), since unixODBC reads such a line back as
// the start of a data source of its own. The checks here raise ErrorException naming the setting.
// Any thread; no state.
#ifndef DROVO_DRIVER_SETUP_DSENTRYTEXT_H
#define DROVO_DRIVER_SETUP_DSENTRYTEXT_H

#include "Support/drovo_wstring.h"

#include <cstddef>
#include <optional>

namespace Drovo::DriverSupport
{
    // The longest "key=value" line, in bytes of UTF-8, that unixODBC 2.3 reads back whole: the rest
    // of a longer line is lost without a word.
    inline constexpr std::size_t LONGEST_ENTRY_LINE = 999;

    // The first control character of the text, if any.
    std::optional<char16_t> FindControlCharacter(const Support::drovo_wstring& in_text);

    // True when odbc.ini would read a line of this key as a section: its first character after
    // blanks is "[".
    bool StartsSection(const Support::drovo_wstring& in_key);

    // Raises "KNameHoldsControlCharacter" or "KValueHoldsControlCharacter" (the key, the character
    // as U+XXXX) when the key or the value holds a control character, and "KNameStartsSection" (the
    // key) for a key that StartsSection.
    void CheckEntryText(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);

    // CheckEntryText, then raises "KValueTooLongToStore" (the key, the line's bytes, the limit) for a
    // line longer than LONGEST_ENTRY_LINE.
    void CheckEntryLine(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
}

#endif
