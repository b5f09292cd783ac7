// The text of a data-source file (odbc.ini) as unixODBC 2.3 reads it, and the same text with one
// entry changed: the driver writes the new content of the file itself, in one step, rather than
// through unixODBC's profile functions, which rewrite the whole file once per key and drop every
// comment, blank and line end they do not understand.
//
// How unixODBC reads the file:
// - lines are read at most LONGEST_ENTRY_LINE bytes at a time: the rest of a longer line is read as
//   a line of its own (a key of the entry, with an empty value), and a value is cut;
// - before the first entry only blank lines and comments (";" or "#" after blanks) may stand; a line
//   beginning with "[" in its first column starts the first entry; anything else there, a byte-order
//   mark included, makes the whole file unreadable: no entry of it is found and no write is taken;
// - after that every line is taken without its surrounding blanks (a carriage return among them):
//   empty, a comment, "[name]" (the name up to "]", blanks dropped), or "key=value" split at the
//   first "=", both sides without blanks (a line without "=" is a key with an empty value);
// - entries and keys compare without regard to ASCII letter case.
// Any thread; no state.
#ifndef DROVO_DRIVER_SETUP_DSDATASOURCEFILETEXT_H
#define DROVO_DRIVER_SETUP_DSDATASOURCEFILETEXT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    // What a change leaves in the file: the entry (UTF-8, as written) removed, or with m_remove
    // false holding m_lines ("Driver" first, as unixODBC's SQLWriteDSNToIni writes it). A later line
    // of a key replaces an earlier one.
    struct DSDataSourceEntryChange
    {
        std::string m_section;
        std::vector<std::pair<std::string, std::string>> m_lines;
        bool m_remove = false;
        // False: the entry is written afresh from m_lines (a request that read no entry). True: an
        // entry the file holds keeps every line the change does not name, byte for byte (whatever
        // its encoding: a key or value that is no UTF-8 came into the request as U+FFFD and could
        // never be written back as it was); the first line of each key of m_lines that is not in
        // m_unchangedKeys takes its value (the key as the line spells it), a key the entry lacks is
        // added after its last key, and every line of a key in m_removedKeys goes. What another
        // request changed in the entry meanwhile stays, unless this one changes the same key.
        bool m_changesOnly = false;
        // Keys of m_lines the request holds as it read them from the entry (compared as unixODBC
        // compares keys, and as a key that is no UTF-8 reads once converted).
        std::vector<std::string> m_unchangedKeys{};
        std::vector<std::string> m_removedKeys{};
        // The odbc.ini whose entry of the name the request read because the file had none (the
        // system's, for a change of a data source only it defines). Where the file still holds
        // none, that entry is copied in, line for line with the file's line ends, and the change
        // made on it: the data source keeps every setting it had. Empty: none.
        std::string m_copyFrom{};
    };

    // One entry as unixODBC reads it.
    struct DSIniSection
    {
        std::string m_name;
        std::vector<std::pair<std::string, std::string>> m_keys;
    };

    // The entries of the text as unixODBC reads them (a text it cannot read as none).
    std::vector<DSIniSection> ReadIniSections(const std::string& in_content);

    // Whether unixODBC reads an entry of that name from the text.
    bool HoldsIniEntry(const std::string& in_content, const std::string& in_name);

    // The keys of the entry in_name as unixODBC's profile reads answer them from the text: the first
    // entry of that name, its keys in order, each with the value of the first key of its name (a key
    // standing twice reads the first one's value both times). False when the text holds no such
    // entry (or unixODBC reads none of it).
    bool FindIniEntry(const std::string& in_content, const std::string& in_name,
                      std::vector<std::pair<std::string, std::string>>& out_keys);

    // Why unixODBC reads no entry of the text ("" when it reads it): a byte-order mark, or a line
    // before the first entry that is neither blank nor a comment (named by its number, never quoted:
    // it may hold a secret).
    std::string FindUnreadableStart(const std::string& in_content);

    // The entries with the change applied to the entry unixODBC reads under that name, the first:
    // changed where it stands (see DSDataSourceEntryChange), or removed; a new name's entry added at
    // the end. A later entry of the name, which unixODBC never reads, stays.
    std::vector<DSIniSection> ApplyEntryChange(std::vector<DSIniSection> in_sections,
                                               const DSDataSourceEntryChange& in_change);

    // Equal as unixODBC reads them: names and keys without regard to ASCII case, values exactly,
    // the order of the entries aside.
    bool SameIniSections(const std::vector<DSIniSection>& in_left, const std::vector<DSIniSection>& in_right);

    struct DSEntryTextChange
    {
        // The new text; meaningful when m_refusal is empty.
        std::string m_content;
        // Why the change cannot be made on this text, for the person: what is wrong, where, and what
        // to do. "" when it can.
        std::string m_refusal;
    };

    // The text with the change made, every byte outside the changed entry kept:
    // - an existing entry (the first of that name, the one unixODBC reads and the save loaded) is
    //   changed where it stands, from its "[name]" line to its last key (with m_changesOnly, only
    //   the lines of the keys the change names); the comments and blank lines after its last key
    //   stay, as they most likely belong to what follows; a later entry of the same name, which
    //   unixODBC never reads, stays as it stands;
    // - a new entry goes at the end, after a blank line, as unixODBC adds one: the entry of the
    //   name in in_copySource (the text of m_copyFrom) with the change made, where it holds one;
    // - a removed entry goes with the blank lines after it;
    // - the entry is written as unixODBC writes it ("[name]", then "key=value" lines), with the line
    //   end of the file (a carriage return too where the file's lines have one).
    // Refused, the text unchanged: a text unixODBC cannot read (FindUnreadableStart); a line longer
    // than unixODBC reads whole (the entry and the key named), which unixODBC would cut, in the entry
    // a save changes too (what it loaded of that line was cut), but not in an entry a removal takes
    // away whole; and the removal of an entry that stands more than once (the lines named): removing
    // the first brings the next into its place, removing all loses what only the later ones hold.
    // The person mends the file first.
    // The text and what the change needs of it are read line by line, never split whole: a file of
    // 100,000 entries costs a few times its own size.
    DSEntryTextChange ChangeEntryText(const std::string& in_content, const DSDataSourceEntryChange& in_change,
                                      const std::string* in_copySource = nullptr);
}

#endif
