#include "Driver/Setup/DSDataSourceFileText.h"

#include "Driver/Setup/DSEntryText.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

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

        // The lines unixODBC reads, one at a time: each physical line in parts of at most
        // LONGEST_ENTRY_LINE bytes, the rest of a longer line read as a line of its own.
        class PartCursor
        {
        public:
            explicit PartCursor(const std::string& in_text) : m_text(in_text) {}

            bool Next(IniLine& out_line)
            {
                if (m_lineStart >= m_text.size())
                {
                    return false;
                }
                const auto [end, next] = LineBounds(m_text, m_lineStart);
                const std::size_t part = m_partStart;
                out_line = ClassifyLine(std::string_view(m_text).substr(part, std::min(end - part, LONGEST_ENTRY_LINE)),
                                        m_beforeFirst, true);
                m_beforeFirst = m_beforeFirst && (LineKind::Section != out_line.m_kind);
                if (part + LONGEST_ENTRY_LINE < end)
                {
                    m_partStart = part + LONGEST_ENTRY_LINE;
                }
                else
                {
                    m_lineStart = next;
                    m_partStart = next;
                }
                return true;
            }

        private:
            const std::string& m_text;
            std::size_t m_lineStart = 0;
            std::size_t m_partStart = 0;
            bool m_beforeFirst = true;
        };

        // The entries of a text as unixODBC reads them, one at a time (none from a text it cannot
        // read): a file of thousands of entries is never held as entries whole.
        class SectionCursor
        {
        public:
            explicit SectionCursor(const std::string& in_text)
                : m_parts(in_text), m_readable(FindUnreadableStart(in_text).empty())
            {
            }

            bool Next(DSIniSection& out_section)
            {
                if (!m_readable)
                {
                    return false;
                }
                bool have = m_pending.has_value();
                if (have)
                {
                    out_section = std::move(*m_pending);
                    m_pending.reset();
                }
                IniLine line;
                while (m_parts.Next(line))
                {
                    if (LineKind::Section == line.m_kind)
                    {
                        if (have)
                        {
                            m_pending = DSIniSection{std::move(line.m_name), {}};
                            return true;
                        }
                        out_section = DSIniSection{std::move(line.m_name), {}};
                        have = true;
                    }
                    else if ((LineKind::Key == line.m_kind) && have)
                    {
                        out_section.m_keys.emplace_back(std::move(line.m_name), std::move(line.m_value));
                    }
                }
                return have;
            }

        private:
            PartCursor m_parts;
            bool m_readable;
            std::optional<DSIniSection> m_pending;
        };

        // A key of the file and a key the change names, as the request met the file's key: its
        // bytes, or where they are no UTF-8, the text they read as (U+FFFD for what is no UTF-8).
        bool SameKey(std::string_view in_fileKey, std::string_view in_changeKey)
        {
            if (SameName(in_fileKey, in_changeKey))
            {
                return true;
            }
            if (std::none_of(in_fileKey.begin(), in_fileKey.end(),
                             [](char in_c) { return 0 != (static_cast<unsigned char>(in_c) & 0x80); }))
            {
                return false;
            }
            return SameName(Support::drovo_wstring::CreateFromUTF8(std::string(in_fileKey)).GetAsUTF8(), in_changeKey);
        }

        bool AnyKey(const std::vector<std::string>& in_keys, std::string_view in_fileKey)
        {
            return std::any_of(in_keys.begin(), in_keys.end(),
                               [in_fileKey](const std::string& in_key) { return SameKey(in_fileKey, TrimView(in_key)); });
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

        // A physical line of the text: where it starts, where its text ends (its line feed, or the
        // end of the text) and where the next one starts; classified by its first part.
        struct LineSpan
        {
            std::size_t m_start = 0;
            std::size_t m_end = 0;
            std::size_t m_next = 0;
            LineKind m_kind = LineKind::Blank;
        };

        // Whether unixODBC reads the line cut: something other than blanks (its carriage return
        // among them) stands past the bytes it reads at once, and is read as a line of its own.
        bool ReadCut(const std::string& in_content, const LineSpan& in_line)
        {
            const std::size_t length = in_line.m_end - in_line.m_start;
            return (length > LONGEST_ENTRY_LINE) &&
                   !TrimView(std::string_view(in_content).substr(in_line.m_start + LONGEST_ENTRY_LINE,
                                                                 length - LONGEST_ENTRY_LINE))
                        .empty();
        }

        // Why a line unixODBC would cut stops the change: the line (numbered from 1) in the entry
        // in_entry ("" before the first).
        std::string LongLineText(const std::string& in_content, const LineSpan& in_line, std::size_t in_number,
                                 const std::string& in_entry)
        {
            // The line as it stands, without the blanks around it.
            const std::string text = TrimIni(std::string_view(in_content).substr(in_line.m_start, in_line.m_end - in_line.m_start));
            std::string where;
            if (LineKind::Key == in_line.m_kind)
            {
                // The key as written, up to its "=" (the part unixODBC reads may not reach it).
                where = "the entry \"" + in_entry + "\" holds the key \"" +
                        ShownKey(TrimIni(std::string_view(text).substr(0, text.find('=')))) + "\" on line " +
                        std::to_string(in_number) + ", ";
            }
            else
            {
                where = "line " + std::to_string(in_number) +
                        (in_entry.empty() ? std::string() : (" (in the entry \"" + in_entry + "\")")) + ", ";
            }
            return where + "a line of " + std::to_string(text.size()) + " bytes, and unixODBC reads at most " +
                   std::to_string(LONGEST_ENTRY_LINE) +
                   " bytes of a line: it would read that entry cut. Shorten that line (or move the value out "
                   "of the file) with a text editor, then save again";
        }

        // Why an entry that stands more than once cannot be removed: "" when it stands once.
        std::string FindRepeatedEntry(const std::string& in_name, const std::vector<std::size_t>& in_numbers)
        {
            if (in_numbers.size() < 2)
            {
                return std::string();
            }
            std::string lines;
            for (std::size_t e = 0; e < in_numbers.size(); ++e)
            {
                lines += ((0 == e) ? "" : ((e + 1 == in_numbers.size()) ? " and " : ", ")) + std::to_string(in_numbers[e]);
            }
            return "the entry \"" + in_name + "\" stands in it " + std::to_string(in_numbers.size()) + " times (on lines " +
                   lines +
                   "), and unixODBC reads only the first: removing it would bring back the next. Merge them into "
                   "one entry with a text editor, then remove the data source again";
        }

        // What one pass over the text finds for a change of the entry in_name: the lines of its
        // first entry of that name, from its "[name]" to the line before the next entry, the line
        // numbers of every entry of the name, the lines unixODBC would read cut, the last line.
        struct TextSurvey
        {
            std::vector<LineSpan> m_target;
            // The target's last key line (an index of m_target; 0, its "[name]", when it has none).
            std::size_t m_lastKey = 0;
            std::string m_targetName;
            std::vector<std::size_t> m_headers;
            // The first line read cut outside the target, and those inside it: (line number, index
            // in m_target, why).
            std::optional<std::pair<std::size_t, std::string>> m_longOutside;
            std::vector<std::tuple<std::size_t, std::size_t, std::string>> m_longInside;
            std::size_t m_lineCount = 0;
            bool m_lastBlank = false;
        };

        TextSurvey SurveyText(const std::string& in_content, std::string_view in_name)
        {
            TextSurvey survey;
            bool beforeFirst = true;
            bool inTarget = false;
            std::string entry;
            for (std::size_t start = 0; start < in_content.size();)
            {
                const auto [end, next] = LineBounds(in_content, start);
                const IniLine line =
                    ClassifyLine(std::string_view(in_content).substr(start, std::min(end - start, LONGEST_ENTRY_LINE)),
                                 beforeFirst, false);
                const LineSpan span{start, end, next, line.m_kind};
                ++survey.m_lineCount;
                if (LineKind::Section == line.m_kind)
                {
                    beforeFirst = false;
                    entry = line.m_name;
                    inTarget = false;
                    if (SameName(entry, in_name))
                    {
                        survey.m_headers.push_back(survey.m_lineCount);
                        if (1 == survey.m_headers.size())
                        {
                            inTarget = true;
                            survey.m_targetName = entry;
                        }
                    }
                }
                if (inTarget)
                {
                    survey.m_target.push_back(span);
                    if (LineKind::Key == span.m_kind)
                    {
                        survey.m_lastKey = survey.m_target.size() - 1;
                    }
                }
                if (ReadCut(in_content, span))
                {
                    std::string why = LongLineText(in_content, span, survey.m_lineCount, entry);
                    if (inTarget)
                    {
                        survey.m_longInside.emplace_back(survey.m_lineCount, survey.m_target.size() - 1, std::move(why));
                    }
                    else if (!survey.m_longOutside)
                    {
                        survey.m_longOutside.emplace(survey.m_lineCount, std::move(why));
                    }
                }
                survey.m_lastBlank = (LineKind::Blank == span.m_kind);
                start = next;
            }
            return survey;
        }

        // The first line unixODBC would cut, by its number, outside the target's lines up to its last
        // key where the change removes it whole: why, or "".
        std::string FindLongLine(const TextSurvey& in_survey, bool in_removed)
        {
            std::optional<std::pair<std::size_t, std::string>> first = in_survey.m_longOutside;
            for (const auto& [number, index, why] : in_survey.m_longInside)
            {
                const bool skipped = in_removed && (index <= in_survey.m_lastKey);
                if (!skipped && (!first || (number < first->first)))
                {
                    first.emplace(number, why);
                }
            }
            return first ? first->second : std::string();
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

        // The keys the change writes where the entry stands (with m_changesOnly): those of m_lines
        // not held as read, each with the value it takes.
        std::vector<std::pair<std::string, std::string>> ChangedKeys(const DSDataSourceEntryChange& in_change)
        {
            std::vector<std::pair<std::string, std::string>> changed;
            for (auto& [key, value] : EntryOf(in_change).m_keys)
            {
                const bool unchanged = std::any_of(in_change.m_unchangedKeys.begin(), in_change.m_unchangedKeys.end(),
                                                   [&key](const std::string& in_key) { return SameName(TrimView(in_key), key); });
                if (!unchanged)
                {
                    changed.emplace_back(std::move(key), std::move(value));
                }
            }
            return changed;
        }

        // The entry in_entry with the change made as unixODBC reads it back (see ChangeEntryText).
        DSIniSection ChangedSection(DSIniSection in_entry, const DSDataSourceEntryChange& in_change)
        {
            if (!in_change.m_changesOnly)
            {
                return EntryOf(in_change);
            }
            std::erase_if(in_entry.m_keys, [&in_change](const auto& in_key)
                          { return AnyKey(in_change.m_removedKeys, in_key.first); });
            for (auto& [key, value] : ChangedKeys(in_change))
            {
                const auto found = std::find_if(in_entry.m_keys.begin(), in_entry.m_keys.end(),
                                                [&key](const auto& in_key) { return SameKey(in_key.first, key); });
                if (in_entry.m_keys.end() == found)
                {
                    in_entry.m_keys.emplace_back(std::move(key), std::move(value));
                }
                else
                {
                    found->second = std::move(value);
                }
            }
            return in_entry;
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

        // The lines of an entry (in_lines of in_text, its "[name]" first, up to its last key) with
        // only what the change names changed, each line kept byte for byte otherwise. in_copied: the
        // entry comes from another file, and every line takes in_lineEnd; else each keeps its own
        // (the last line of a text without one takes in_lineEnd).
        std::string ChangedEntryText(const std::string& in_text, const std::vector<LineSpan>& in_lines,
                                     std::size_t in_lastKey, const DSDataSourceEntryChange& in_change,
                                     const std::string& in_lineEnd, bool in_copied)
        {
            const auto bodyOf = [&in_text](const LineSpan& in_line)
            {
                std::string_view body = std::string_view(in_text).substr(in_line.m_start, in_line.m_end - in_line.m_start);
                if (body.ends_with('\r'))
                {
                    body.remove_suffix(1);
                }
                return body;
            };
            const auto endOf = [&](const LineSpan& in_line)
            {
                const std::size_t bodyEnd = in_line.m_start + bodyOf(in_line).size();
                return (in_copied || (in_line.m_next == bodyEnd) || (in_line.m_next == in_line.m_end))
                           ? in_lineEnd
                           : in_text.substr(bodyEnd, in_line.m_next - bodyEnd);
            };
            const std::string name = TrimIni(in_change.m_section);
            std::string text;
            const LineSpan& header = in_lines.front();
            const IniLine headerLine = ClassifyLine(bodyOf(header), false, false);
            text += (!in_copied && (headerLine.m_name == name)) ? std::string(bodyOf(header)) + endOf(header)
                                                                 : "[" + name + "]" + endOf(header);
            auto changed = ChangedKeys(in_change);
            std::vector<bool> written(changed.size(), false);
            for (std::size_t i = 1; i <= in_lastKey; ++i)
            {
                const LineSpan& line = in_lines[i];
                const std::string_view body = bodyOf(line);
                if (LineKind::Key != line.m_kind)
                {
                    text += std::string(body) + endOf(line);
                    continue;
                }
                const std::string key = ClassifyLine(body, false, true).m_name;
                if (AnyKey(in_change.m_removedKeys, key))
                {
                    continue;
                }
                const auto found = std::find_if(changed.begin(), changed.end(),
                                                [&key](const auto& in_key) { return SameKey(key, in_key.first); });
                const std::size_t index = static_cast<std::size_t>(found - changed.begin());
                if ((changed.end() == found) || written[index])
                {
                    // A later line of a changed key, which unixODBC never reads, stays too.
                    text += std::string(body) + endOf(line);
                    continue;
                }
                written[index] = true;
                // The key as the line spells it, whatever its encoding.
                text += key + "=" + found->second + endOf(line);
            }
            for (std::size_t k = 0; k < changed.size(); ++k)
            {
                if (!written[k])
                {
                    text += changed[k].first + "=" + changed[k].second + in_lineEnd;
                }
            }
            return text;
        }

        bool SameSection(const DSIniSection& in_left, const DSIniSection& in_right)
        {
            if (!SameName(in_left.m_name, in_right.m_name) || (in_left.m_keys.size() != in_right.m_keys.size()))
            {
                return false;
            }
            for (std::size_t k = 0; k < in_left.m_keys.size(); ++k)
            {
                if (!SameName(in_left.m_keys[k].first, in_right.m_keys[k].first) ||
                    (in_left.m_keys[k].second != in_right.m_keys[k].second))
                {
                    return false;
                }
            }
            return true;
        }

        // Whether in_after reads, entry by entry in order, as in_before with the change made (the
        // new entry, where in_before had none, at the end, as in_new).
        bool ReadsAsChanged(const std::string& in_before, const std::string& in_after,
                            const DSDataSourceEntryChange& in_change, const std::optional<DSIniSection>& in_new)
        {
            const std::string name = TrimIni(in_change.m_section);
            SectionCursor before(in_before);
            SectionCursor after(in_after);
            DSIniSection left;
            DSIniSection right;
            bool applied = false;
            while (before.Next(left))
            {
                if (!applied && SameName(left.m_name, name))
                {
                    applied = true;
                    if (in_change.m_remove)
                    {
                        continue;
                    }
                    left = ChangedSection(std::move(left), in_change);
                }
                if (!after.Next(right) || !SameSection(left, right))
                {
                    return false;
                }
            }
            if (!applied && in_new)
            {
                if (!after.Next(right) || !SameSection(*in_new, right))
                {
                    return false;
                }
            }
            return !after.Next(right);
        }

        // The entry of the name in in_text where it stands (its lines up to its last key).
        std::optional<std::pair<std::vector<LineSpan>, std::size_t>> FindEntryLines(const std::string& in_text,
                                                                                    std::string_view in_name)
        {
            if (!FindUnreadableStart(in_text).empty())
            {
                return std::nullopt;
            }
            TextSurvey survey = SurveyText(in_text, in_name);
            if (survey.m_target.empty())
            {
                return std::nullopt;
            }
            return std::pair{std::move(survey.m_target), survey.m_lastKey};
        }
    }

    bool HoldsIniEntry(const std::string& in_content, const std::string& in_name)
    {
        SectionCursor sections(in_content);
        DSIniSection section;
        while (sections.Next(section))
        {
            if (SameName(section.m_name, in_name))
            {
                return true;
            }
        }
        return false;
    }

    bool FindIniEntry(const std::string& in_content, const std::string& in_name,
                      std::vector<std::pair<std::string, std::string>>& out_keys)
    {
        out_keys.clear();
        SectionCursor sections(in_content);
        DSIniSection section;
        while (sections.Next(section))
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
        std::vector<DSIniSection> sections;
        SectionCursor cursor(in_content);
        DSIniSection section;
        while (cursor.Next(section))
        {
            sections.push_back(std::move(section));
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
        std::size_t number = 0;
        for (std::size_t start = 0; start < in_content.size();)
        {
            const auto [end, next] = LineBounds(in_content, start);
            ++number;
            const IniLine line = ClassifyLine(
                std::string_view(in_content).substr(start, std::min(end - start, LONGEST_ENTRY_LINE)), true, false);
            if (LineKind::Section == line.m_kind)
            {
                break;
            }
            if (LineKind::Stray == line.m_kind)
            {
                return "line " + std::to_string(number) +
                       ", before its first entry, is neither blank, a comment nor an entry's \"[name]\", and "
                       "unixODBC reads no entry of such a file. Make that line a comment (begin it with \";\") or "
                       "move it into an entry, then save again";
            }
            start = next;
        }
        return std::string();
    }

    std::vector<DSIniSection> ApplyEntryChange(std::vector<DSIniSection> in_sections,
                                               const DSDataSourceEntryChange& in_change)
    {
        const std::string name = TrimIni(in_change.m_section);
        const auto first = std::find_if(in_sections.begin(), in_sections.end(), [&name](const DSIniSection& in_section)
                                        { return SameName(in_section.m_name, name); });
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
            *first = ChangedSection(std::move(*first), in_change);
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
            if ((leftOrder[i].first != rightOrder[i].first) ||
                !SameSection(in_left[leftOrder[i].second], in_right[rightOrder[i].second]))
            {
                return false;
            }
        }
        return true;
    }

    DSEntryTextChange ChangeEntryText(const std::string& in_content, const DSDataSourceEntryChange& in_change,
                                      const std::string* in_copySource)
    {
        DSEntryTextChange result;
        result.m_refusal = FindUnreadableStart(in_content);
        if (!result.m_refusal.empty())
        {
            return result;
        }
        const std::string name = TrimIni(in_change.m_section);
        const TextSurvey survey = SurveyText(in_content, name);
        if (in_change.m_remove)
        {
            result.m_refusal = FindRepeatedEntry(survey.m_targetName, survey.m_headers);
            if (!result.m_refusal.empty())
            {
                return result;
            }
        }
        // An entry removed goes whole, its long lines with it.
        result.m_refusal = FindLongLine(survey, in_change.m_remove && !survey.m_target.empty());
        if (!result.m_refusal.empty())
        {
            return result;
        }
        const std::string lineEnd = LineEndOf(in_content);
        std::string& out = result.m_content;
        std::optional<DSIniSection> added;
        if (survey.m_target.empty())
        {
            if (in_change.m_remove)
            {
                out = in_content;
            }
            else
            {
                // The entry another file holds, copied with the change made, else the change's own.
                std::string entry;
                if (const auto copied = (nullptr == in_copySource) ? std::nullopt : FindEntryLines(*in_copySource, name))
                {
                    entry = ChangedEntryText(*in_copySource, copied->first, copied->second, in_change, lineEnd, true);
                    SectionCursor sections(*in_copySource);
                    DSIniSection section;
                    while (sections.Next(section) && !SameName(section.m_name, name))
                    {
                    }
                    section.m_name = name;
                    added = ChangedSection(std::move(section), in_change);
                }
                else
                {
                    entry = EntryText(in_change, lineEnd);
                    added = EntryOf(in_change);
                }
                out.reserve(in_content.size() + entry.size() + 2 * lineEnd.size());
                out = in_content;
                if (!out.empty() && !out.ends_with('\n'))
                {
                    out += lineEnd;
                }
                // A blank line before the new entry, as unixODBC leaves one after each entry.
                if (!out.empty() && (survey.m_lineCount > 0) && !survey.m_lastBlank)
                {
                    out += lineEnd;
                }
                out += entry + lineEnd;
            }
        }
        else
        {
            // The first entry of the name is the one unixODBC reads and the one the save loaded: it is
            // changed where it stands. A later one of the name, which unixODBC never reads, is kept
            // as it stands (a removal of such a name was refused above).
            const std::vector<LineSpan>& target = survey.m_target;
            std::size_t resume = target[survey.m_lastKey].m_next;
            std::string entry;
            if (in_change.m_remove)
            {
                // What goes, goes with the blank lines after it.
                std::size_t after = survey.m_lastKey + 1;
                while ((after < target.size()) && (LineKind::Blank == target[after].m_kind))
                {
                    ++after;
                }
                resume = (after < target.size()) ? target[after].m_start : target.back().m_next;
            }
            else if (in_change.m_changesOnly)
            {
                entry = ChangedEntryText(in_content, target, survey.m_lastKey, in_change, lineEnd, false);
            }
            else
            {
                // Ends with its line end, also where the last key had none (the end of the file).
                entry = EntryText(in_change, lineEnd);
            }
            out.reserve(in_content.size() + entry.size());
            out.assign(in_content, 0, target.front().m_start);
            out += entry;
            out.append(in_content, resume, std::string::npos);
        }
        // What is written must read back as the change intends, every other entry as it was.
        if (!FindUnreadableStart(out).empty() || !ReadsAsChanged(in_content, out, in_change, added))
        {
            result.m_content.clear();
            result.m_refusal = "the changed file would not read back through unixODBC as written";
        }
        return result;
    }
}
