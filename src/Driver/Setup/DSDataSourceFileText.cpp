#include "Driver/Setup/DSDataSourceFileText.h"

#include "Driver/Setup/DSEntryText.h"

#include <algorithm>
#include <unordered_map>
#include <cctype>
#include <optional>
#include <string_view>

namespace Drovo::DriverSupport
{
    namespace
    {
        constexpr const char* BLANKS = " \t\r\n\v\f";

        // A view into the text, never a copy: a file of thousands of entries is read line by line
        // several times for one change.
        std::string_view TrimView(std::string_view in_text)
        {
            const std::size_t first = in_text.find_first_not_of(BLANKS);
            if (std::string_view::npos == first)
            {
                return std::string_view();
            }
            return in_text.substr(first, in_text.find_last_not_of(BLANKS) - first + 1);
        }

        std::string TrimIni(std::string_view in_text)
        {
            return std::string(TrimView(in_text));
        }

        // Equal as unixODBC compares names: ASCII letters without regard to case.
        bool SameName(std::string_view in_left, std::string_view in_right)
        {
            return std::equal(in_left.begin(), in_left.end(), in_right.begin(), in_right.end(),
                              [](char in_a, char in_b)
                              {
                                  return std::tolower(static_cast<unsigned char>(in_a)) ==
                                         std::tolower(static_cast<unsigned char>(in_b));
                              });
        }

        std::string LowerIni(std::string in_text)
        {
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](char in_c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(in_c))); });
            return in_text;
        }

        enum class LineKind
        {
            Blank,
            Comment,
            Section,
            Key,
            // Neither blank nor a comment before the first entry: unixODBC reads none of the file.
            Stray
        };

        struct IniLine
        {
            std::size_t m_start = 0;
            // Where the line's text ends (its line feed, or the end of the text).
            std::size_t m_end = 0;
            // Where the next line starts.
            std::size_t m_next = 0;
            LineKind m_kind = LineKind::Blank;
            std::string m_name;
            std::string m_value;
        };

        // Where the line starting at in_start ends (its line feed, or the end of the text) and where
        // the next one starts.
        std::pair<std::size_t, std::size_t> LineBounds(const std::string& in_content, std::size_t in_start)
        {
            const std::size_t feed = in_content.find('\n', in_start);
            return (std::string::npos == feed) ? std::pair{in_content.size(), in_content.size()}
                                               : std::pair{feed, feed + 1};
        }

        // Classifies one line as unixODBC reads it; in_beforeFirst: no entry has started yet.
        // in_withKeys: a key line's name and value are kept too (only an entry's name otherwise).
        IniLine ClassifyLine(std::string_view in_raw, bool in_beforeFirst, bool in_withKeys)
        {
            IniLine line;
            const std::string_view text = TrimView(in_raw);
            if (text.empty())
            {
                return line;
            }
            if ((';' == text.front()) || ('#' == text.front()))
            {
                line.m_kind = LineKind::Comment;
                return line;
            }
            // Before the first entry the "[" must stand in the first column.
            const bool opens = in_beforeFirst ? (!in_raw.empty() && ('[' == in_raw.front())) : ('[' == text.front());
            if (opens)
            {
                const std::size_t close = text.find(']');
                line.m_kind = LineKind::Section;
                line.m_name = TrimIni(text.substr(1, (std::string::npos == close) ? std::string::npos : close - 1));
                return line;
            }
            if (in_beforeFirst)
            {
                line.m_kind = LineKind::Stray;
                return line;
            }
            line.m_kind = LineKind::Key;
            if (in_withKeys)
            {
                const std::size_t equals = text.find('=');
                line.m_name = TrimIni(text.substr(0, equals));
                line.m_value = (std::string_view::npos == equals) ? std::string() : TrimIni(text.substr(equals + 1));
            }
            return line;
        }

        // The physical lines of the text, each classified (a line too long for unixODBC as its first
        // part; ReadIniSections reads the parts).
        // in_toFirstEntry: only the lines up to the first entry's "[name]" (what comes before it is all
        // some checks need: a file of thousands of entries is not split whole for them).
        std::vector<IniLine> SplitLines(const std::string& in_content, bool in_toFirstEntry = false)
        {
            std::vector<IniLine> lines;
            if (!in_toFirstEntry)
            {
                lines.reserve(static_cast<std::size_t>(std::count(in_content.begin(), in_content.end(), '\n')) + 1);
            }
            bool beforeFirst = true;
            std::size_t start = 0;
            while ((start < in_content.size()) && (beforeFirst || !in_toFirstEntry))
            {
                const auto [end, next] = LineBounds(in_content, start);
                const std::string_view raw =
                    std::string_view(in_content).substr(start, std::min(end - start, LONGEST_ENTRY_LINE));
                IniLine line = ClassifyLine(raw, beforeFirst, false);
                line.m_start = start;
                line.m_end = end;
                line.m_next = next;
                beforeFirst = beforeFirst && (LineKind::Section != line.m_kind);
                lines.push_back(std::move(line));
                start = next;
            }
            return lines;
        }

        // An entry as it stands in the text: its "[name]" line and its last key line (lines indices).
        struct EntrySpan
        {
            std::size_t m_header = 0;
            std::size_t m_lastKey = 0;
            std::string m_name;
        };

        std::vector<EntrySpan> FindEntries(const std::vector<IniLine>& in_lines)
        {
            std::vector<EntrySpan> entries;
            for (std::size_t i = 0; i < in_lines.size(); ++i)
            {
                if (LineKind::Section == in_lines[i].m_kind)
                {
                    entries.push_back({i, i, in_lines[i].m_name});
                }
                else if ((LineKind::Key == in_lines[i].m_kind) && !entries.empty())
                {
                    entries.back().m_lastKey = i;
                }
            }
            return entries;
        }

        std::string ShownKey(const std::string& in_key)
        {
            constexpr std::size_t MOST_SHOWN = 64;
            if (in_key.size() <= MOST_SHOWN)
            {
                return in_key;
            }
            // Cut before a character, never inside one: the message is UTF-8 text.
            std::size_t cut = MOST_SHOWN;
            while ((cut > 0) && (0x80 == (static_cast<unsigned char>(in_key[cut]) & 0xC0)))
            {
                --cut;
            }
            return in_key.substr(0, cut) + "...";
        }

        // Whether unixODBC reads the line cut: something other than blanks (its carriage return
        // among them) stands past the bytes it reads at once, and is read as a line of its own.
        bool ReadCut(const std::string& in_content, const IniLine& in_line)
        {
            const std::size_t length = in_line.m_end - in_line.m_start;
            return (length > LONGEST_ENTRY_LINE) &&
                   !TrimView(std::string_view(in_content).substr(in_line.m_start + LONGEST_ENTRY_LINE,
                                                                 length - LONGEST_ENTRY_LINE))
                        .empty();
        }

        // A line unixODBC would cut, outside the lines in_skip (first and last, of an entry the change
        // removes whole): why, or "". A line of the entry a save changes counts as any other: what the
        // save writes of it is what unixODBC read of it, cut.
        std::string FindLongLine(const std::string& in_content, const std::vector<IniLine>& in_lines,
                                 const std::optional<std::pair<std::size_t, std::size_t>>& in_skip)
        {
            std::string entry;
            for (std::size_t i = 0; i < in_lines.size(); ++i)
            {
                const IniLine& line = in_lines[i];
                if (LineKind::Section == line.m_kind)
                {
                    entry = line.m_name;
                }
                const bool skipped = in_skip && (i >= in_skip->first) && (i <= in_skip->second);
                if (skipped || !ReadCut(in_content, line))
                {
                    continue;
                }
                // The line as it stands, without the blanks around it.
                const std::string text = TrimIni(in_content.substr(line.m_start, line.m_end - line.m_start));
                std::string where;
                if (LineKind::Key == line.m_kind)
                {
                    // The key as written, up to its "=" (the part unixODBC reads may not reach it).
                    where = "the entry \"" + entry + "\" holds the key \"" +
                            ShownKey(TrimIni(text.substr(0, text.find('=')))) + "\" on line " + std::to_string(i + 1) +
                            ", ";
                }
                else
                {
                    where = "line " + std::to_string(i + 1) +
                            (entry.empty() ? std::string() : (" (in the entry \"" + entry + "\")")) + ", ";
                }
                return where + "a line of " + std::to_string(text.size()) + " bytes, and unixODBC reads at most " +
                       std::to_string(LONGEST_ENTRY_LINE) +
                       " bytes of a line: it would read that entry cut. Shorten that line (or move the value out "
                       "of the file) with a text editor, then save again";
            }
            return std::string();
        }

        // Why an entry that stands more than once cannot be removed: "" when in_entries holds one.
        std::string FindRepeatedEntry(const std::vector<EntrySpan>& in_entries)
        {
            if (in_entries.size() < 2)
            {
                return std::string();
            }
            std::string lines;
            for (std::size_t e = 0; e < in_entries.size(); ++e)
            {
                lines += ((0 == e) ? "" : ((e + 1 == in_entries.size()) ? " and " : ", ")) +
                         std::to_string(in_entries[e].m_header + 1);
            }
            return "the entry \"" + in_entries.front().m_name + "\" stands in it " +
                   std::to_string(in_entries.size()) + " times (on lines " + lines +
                   "), and unixODBC reads only the first: removing it would bring back the next. Merge them into "
                   "one entry with a text editor, then remove the data source again";
        }

        std::string LineEndOf(const std::string& in_content)
        {
            const std::size_t feed = in_content.find('\n');
            return ((std::string::npos != feed) && (feed > 0) && ('\r' == in_content[feed - 1])) ? "\r\n" : "\n";
        }

        // The entry the change writes, as unixODBC reads it back: keys and values without their
        // blanks, a later line of a key replacing the value of the first.
        DSIniSection EntryOf(const DSDataSourceEntryChange& in_change)
        {
            DSIniSection section{TrimIni(in_change.m_section), {}};
            for (const auto& [key, value] : in_change.m_lines)
            {
                const std::string name = TrimIni(key);
                const auto found =
                    std::find_if(section.m_keys.begin(), section.m_keys.end(),
                                 [&name](const auto& in_key) { return LowerIni(in_key.first) == LowerIni(name); });
                if (section.m_keys.end() == found)
                {
                    section.m_keys.emplace_back(name, TrimIni(value));
                }
                else
                {
                    *found = {name, TrimIni(value)};
                }
            }
            return section;
        }

        std::string EntryText(const DSDataSourceEntryChange& in_change, const std::string& in_lineEnd)
        {
            const DSIniSection section = EntryOf(in_change);
            std::string text = "[" + section.m_name + "]" + in_lineEnd;
            for (const auto& [key, value] : section.m_keys)
            {
                text += key + "=" + value + in_lineEnd;
            }
            return text;
        }

        bool IsBlank(const IniLine& in_line)
        {
            return LineKind::Blank == in_line.m_kind;
        }
    }

    bool FindIniEntry(const std::string& in_content, const std::string& in_name,
                      std::vector<std::pair<std::string, std::string>>& out_keys)
    {
        out_keys.clear();
        for (const DSIniSection& section : ReadIniSections(in_content))
        {
            if (!SameName(section.m_name, in_name))
            {
                continue;
            }
            std::unordered_map<std::string, std::string> firstValues;
            for (const auto& [key, value] : section.m_keys)
            {
                firstValues.emplace(LowerIni(key), value);
            }
            for (const auto& [key, value] : section.m_keys)
            {
                out_keys.emplace_back(key, firstValues[LowerIni(key)]);
            }
            return true;
        }
        return false;
    }

    std::vector<DSIniSection> ReadIniSections(const std::string& in_content)
    {
        if (!FindUnreadableStart(in_content).empty())
        {
            return {};
        }
        std::vector<DSIniSection> sections;
        bool beforeFirst = true;
        std::size_t start = 0;
        while (start < in_content.size())
        {
            const auto [end, next] = LineBounds(in_content, start);
            // unixODBC reads a long line in parts, each read as a line of its own.
            for (std::size_t part = start; (part < end) || (part == start); part += LONGEST_ENTRY_LINE)
            {
                const std::string_view raw =
                    std::string_view(in_content).substr(part, std::min(end - part, LONGEST_ENTRY_LINE));
                IniLine line = ClassifyLine(raw, beforeFirst, true);
                if (LineKind::Section == line.m_kind)
                {
                    beforeFirst = false;
                    sections.push_back({std::move(line.m_name), {}});
                }
                else if ((LineKind::Key == line.m_kind) && !sections.empty())
                {
                    sections.back().m_keys.emplace_back(std::move(line.m_name), std::move(line.m_value));
                }
                if (end == start)
                {
                    break;
                }
            }
            start = next;
        }
        return sections;
    }

    std::string FindUnreadableStart(const std::string& in_content)
    {
        if (in_content.starts_with("\xEF\xBB\xBF"))
        {
            return "it begins with a byte-order mark (the bytes EF BB BF), and unixODBC reads no entry of such a "
                   "file. Save it as UTF-8 without a byte-order mark, then save again";
        }
        for (const IniLine& line : SplitLines(in_content, true))
        {
            if (LineKind::Section == line.m_kind)
            {
                break;
            }
            if (LineKind::Stray == line.m_kind)
            {
                const std::size_t number =
                    static_cast<std::size_t>(std::count(
                        in_content.begin(), in_content.begin() + static_cast<std::ptrdiff_t>(line.m_start), '\n')) +
                    1;
                return "line " + std::to_string(number) +
                       ", before its first entry, is neither blank, a comment nor an entry's \"[name]\", and "
                       "unixODBC reads no entry of such a file. Make that line a comment (begin it with \";\") or "
                       "move it into an entry, then save again";
            }
        }
        return std::string();
    }

    std::vector<DSIniSection> ApplyEntryChange(std::vector<DSIniSection> in_sections,
                                               const DSDataSourceEntryChange& in_change)
    {
        const std::string name = LowerIni(TrimIni(in_change.m_section));
        const auto first = std::find_if(in_sections.begin(), in_sections.end(), [&name](const DSIniSection& in_section)
                                        { return LowerIni(in_section.m_name) == name; });
        if (in_sections.end() == first)
        {
            if (!in_change.m_remove)
            {
                in_sections.push_back(EntryOf(in_change));
            }
        }
        else if (in_change.m_remove)
        {
            in_sections.erase(first);
        }
        else
        {
            *first = EntryOf(in_change);
        }
        return in_sections;
    }

    bool SameIniSections(const std::vector<DSIniSection>& in_left, const std::vector<DSIniSection>& in_right)
    {
        if (in_left.size() != in_right.size())
        {
            return false;
        }
        // In the order of their names as unixODBC compares them, each name lowered once (a file of
        // thousands of entries would otherwise lower two names per comparison of the sort).
        const auto byName = [](const std::vector<DSIniSection>& in_sections)
        {
            std::vector<std::pair<std::string, std::size_t>> order;
            order.reserve(in_sections.size());
            for (std::size_t i = 0; i < in_sections.size(); ++i)
            {
                order.emplace_back(LowerIni(in_sections[i].m_name), i);
            }
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& in_a, const auto& in_b) { return in_a.first < in_b.first; });
            return order;
        };
        const auto leftOrder = byName(in_left);
        const auto rightOrder = byName(in_right);
        for (std::size_t i = 0; i < in_left.size(); ++i)
        {
            const DSIniSection& left = in_left[leftOrder[i].second];
            const DSIniSection& right = in_right[rightOrder[i].second];
            if ((leftOrder[i].first != rightOrder[i].first) || (left.m_keys.size() != right.m_keys.size()))
            {
                return false;
            }
            for (std::size_t k = 0; k < left.m_keys.size(); ++k)
            {
                if (!SameName(left.m_keys[k].first, right.m_keys[k].first) ||
                    (left.m_keys[k].second != right.m_keys[k].second))
                {
                    return false;
                }
            }
        }
        return true;
    }

    DSEntryTextChange ChangeEntryText(const std::string& in_content, const DSDataSourceEntryChange& in_change)
    {
        DSEntryTextChange result;
        result.m_refusal = FindUnreadableStart(in_content);
        if (!result.m_refusal.empty())
        {
            return result;
        }
        const std::vector<IniLine> lines = SplitLines(in_content);
        const std::string name = LowerIni(TrimIni(in_change.m_section));
        std::vector<EntrySpan> targets;
        for (const EntrySpan& entry : FindEntries(lines))
        {
            if (SameName(entry.m_name, name))
            {
                targets.push_back(entry);
            }
        }
        if (in_change.m_remove)
        {
            result.m_refusal = FindRepeatedEntry(targets);
            if (!result.m_refusal.empty())
            {
                return result;
            }
        }
        // An entry removed goes whole, its long lines with it.
        const std::optional<std::pair<std::size_t, std::size_t>> removed =
            (in_change.m_remove && !targets.empty())
                ? std::optional<std::pair<std::size_t, std::size_t>>({targets.front().m_header, targets.front().m_lastKey})
                : std::nullopt;
        result.m_refusal = FindLongLine(in_content, lines, removed);
        if (!result.m_refusal.empty())
        {
            return result;
        }
        const std::string lineEnd = LineEndOf(in_content);
        std::string& out = result.m_content;
        if (targets.empty())
        {
            out = in_content;
            if (!in_change.m_remove)
            {
                if (!out.empty() && !out.ends_with('\n'))
                {
                    out += lineEnd;
                }
                // A blank line before the new entry, as unixODBC leaves one after each entry.
                if (!out.empty() && !lines.empty() && !IsBlank(lines.back()))
                {
                    out += lineEnd;
                }
                out += EntryText(in_change, lineEnd) + lineEnd;
            }
        }
        else
        {
            // The first entry of the name is the one unixODBC reads and the one the save loaded: it is
            // changed where it stands. A later one of the name, which unixODBC never reads, is kept
            // as it stands (a removal of such a name was refused above).
            const EntrySpan& target = targets.front();
            out.assign(in_content, 0, lines[target.m_header].m_start);
            std::size_t after = target.m_lastKey + 1;
            if (in_change.m_remove)
            {
                // What goes, goes with the blank lines after it.
                while ((after < lines.size()) && IsBlank(lines[after]))
                {
                    ++after;
                }
            }
            else
            {
                // Ends with its line end, also where the last key had none (the end of the file).
                out += EntryText(in_change, lineEnd);
            }
            out.append(in_content, (after < lines.size()) ? lines[after].m_start : in_content.size(),
                       std::string::npos);
        }
        // What is written must read back as the change intends, every other entry as it was.
        if (!FindUnreadableStart(out).empty() ||
            !SameIniSections(ReadIniSections(out), ApplyEntryChange(ReadIniSections(in_content), in_change)))
        {
            result.m_content.clear();
            result.m_refusal = "the changed file would not read back through unixODBC as written";
        }
        return result;
    }
}
