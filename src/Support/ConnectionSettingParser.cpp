/*
 * Reads connection strings and browse results into maps of settings, writes such maps back to
 * text, and offers helpers that quote values, collect secret values and compare setting names. A
 * connection string is scanned by hand over its UTF-8 bytes, while a browse result is matched by
 * one regular expression from a moving position. Both readers fill the caller's maps as they go,
 * so when a later setting is refused with an exception the earlier ones are already stored. The
 * braces rule ties the parts together: a value in braces may hold any character, with "}" written
 * twice. Apart from constants, nothing is kept between calls.
 */
#include "Support/ConnectionSettingParser.h"

#include "Support/BracedValueClose.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/SafeRegex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            // EscapeValue puts a value in braces as soon as it holds one of these.
            constexpr std::array<char, 13> RESERVED_CHARACTERS = {'!', '(', ')', '*', ',', ';', '=',
                                                                  '?', '@', '[', ']', '{', '}'};
            static_assert(13 == RESERVED_CHARACTERS.size(), "thirteen reserved characters");

            // One browse-result entry: [*]KEY[:Label]=({list}|value), after any separators.
            constexpr const char* BROWSE_RESULT_PATTERN =
                "(?:\\s|;)*((\\*)?([^:=]+)(?::([^=]+))?=(?:(?:\\{((?:(?:[^}])|(?:\\}\\}))*)\\})|([^;]*)))?";

            // These numbers count the capturing parentheses of BROWSE_RESULT_PATTERN from the
            // left, so a capturing group added to the pattern shifts those after it. For
            // "*UID:User=?" the groups hold "*" (2), "UID" (3), "User" (4) and "?" (6). Groups 5
            // and 6 are alternatives: "{a,b}" puts "a,b" in 5, without its braces.
            enum BrowseResultGroup : std::int32_t
            {
                BCRP_ENTRY_GROUP = 1,
                BCRP_OPTIONAL_GROUP = 2,
                BCRP_KEY_GROUP = 3,
                BCRP_LABEL_GROUP = 4,
                BCRP_VALUE_LIST_GROUP = 5,
                BCRP_SINGLE_VALUE_GROUP = 6
            };

            // The range from tab to carriage return covers the five ASCII control blanks. The test
            // does not depend on the locale, and the bytes of a multi-byte UTF-8 character fall
            // outside it whether char is signed or not.
            inline bool IsScannerWhiteSpace(char in_char)
            {
                return (' ' == in_char) || (('\t' <= in_char) && (in_char <= '\r'));
            }

            // in_reason says what is wrong and where, never a value: values may be secrets.
            [[noreturn]] void ThrowParseError(const std::string& in_reason)
            {
                DROVO_THROW(SupportException(SupportError(DV_ERR_PARSE_CONN_STR),
                                             std::vector<drovo_wstring>{drovo_wstring::CreateFromUTF8(in_reason)}));
            }

            // " of NAME" where a refusal may name the setting whose value it is about: the last word
            // of the name as read (what follows its last ";", "{" or "}", the word its writer
            // meant) when in_quotable knows it; else nothing, as the name may be the rest of a
            // value cut short.
            std::string QuotedName(const std::string& in_name, const ConnectionSettingParser::QuotableName& in_quotable)
            {
                // Without a callback to vouch for the name, nothing of it is quoted.
                if (!in_quotable)
                {
                    return "";
                }
                // A name is read up to the next "=", so it can carry the tail of a value. In
                // "PWD=ab;cd;UID={x" the second name is read as "cd;UID"; the cut leaves "UID" and
                // keeps "cd" out of the message.
                const std::size_t cut = in_name.find_last_of(";{}");
                drovo_wstring word =
                    drovo_wstring::CreateFromUTF8((std::string::npos == cut) ? in_name : in_name.substr(cut + 1));
                word.Trim();
                // The blank before "of" is part of the result, so the caller can join it straight
                // onto its sentence, and an empty result leaves no gap.
                return (!word.IsEmpty() && in_quotable(word)) ? " of " + word.GetAsUTF8() : "";
            }

            // 1-based, as a person counts characters.
            std::string At(std::size_t in_offset)
            {
                return "character " + std::to_string(in_offset + 1);
            }

            // The key is allocated once and not freed, so it stays usable while other static
            // objects are destroyed at exit. Its initialisation as a local static is thread-safe.
            const drovo_wstring& DriverKey()
            {
                static const drovo_wstring& s_key = *new const drovo_wstring(u"DRIVER");
                return s_key;
            }

            // Kept for the life of the process in the same way as DriverKey.
            const drovo_wstring& DsnKey()
            {
                static const drovo_wstring& s_key = *new const drovo_wstring(u"DSN");
                return s_key;
            }

            // The text of a group of the last match; null when the group took no part in it.
            drovo_wstring GetGroup(SafeRegex& in_regExp, const drovo_wstring& in_text, std::int32_t in_group)
            {
                // Offsets exist only for a group that took part. The null returned here lets the
                // browse parser tell a missing label from one that was written.
                if (!in_regExp.HasGroup(in_group))
                {
                    return drovo_wstring();
                }
                // The offsets refer to the text last set on the expression, so in_text must be
                // that same text. The end is exclusive, which makes the length end - start.
                const std::int32_t start = in_regExp.GetGroupStart(in_group);
                const std::int32_t end = in_regExp.GetGroupEnd(in_group);
                DROVO_ASSERT(start >= 0);
                DROVO_ASSERT(end >= 0);
                DROVO_ASSERT(end >= start);
                return in_text.Substr(start, end - start);
            }

            // Collects the values of the entry matched last. A braced list gives none, one or
            // several; a plain value gives exactly one, even when its text is empty.
            // out_isSingleValue tells "x" from "{x}": both give one value, but only the first is a
            // known value to the caller.
            std::vector<Variant> GetValues(SafeRegex& in_regExp, const drovo_wstring& in_text, bool& out_isSingleValue)
            {
                std::vector<Variant> values;
                if (in_regExp.HasGroup(BCRP_VALUE_LIST_GROUP))
                {
                    out_isSingleValue = false;
                    drovo_wstring list = GetGroup(in_regExp, in_text, BCRP_VALUE_LIST_GROUP);
                    // Doubled braces become single before the split; this leaves the commas where
                    // they are. "{a}},b}" arrives here as "a}},b", becomes "a},b" and gives "a}"
                    // and "b".
                    list.Replace(drovo_wstring(u"}}"), drovo_wstring(u"}"));
                    // "{}" means no values at all, not one empty value; the loop below would
                    // produce the latter.
                    if (list.IsEmpty())
                    {
                        return values;
                    }
                    const drovo_wstring comma(u",");
                    std::int32_t start = 0;
                    while (true)
                    {
                        // Each comma ends a value, so "a,,b" gives three values with an empty one
                        // in the middle. The piece after the last comma is added when no further
                        // comma is found.
                        const std::int32_t next = list.Find(comma, start);
                        if (DROVO_NPOS == next)
                        {
                            values.emplace_back(list.Substr(start, list.GetLength() - start));
                            break;
                        }
                        values.emplace_back(list.Substr(start, next - start));
                        start = next + 1;
                    }
                    return values;
                }
                // The caller has checked that an entry matched. The pattern then needs one of its
                // two value forms, so without a list the plain group must have taken part.
                DROVO_ASSERT(in_regExp.HasGroup(BCRP_SINGLE_VALUE_GROUP));
                out_isSingleValue = true;
                values.emplace_back(GetGroup(in_regExp, in_text, BCRP_SINGLE_VALUE_GROUP));
                return values;
            }

            // Every "}" doubled, so that a value inside a braced list cannot close the list.
            std::u16string DoubleClosingBraces(const std::u16string& in_value)
            {
                // GetValues undoes this doubling when the list is read again.
                std::u16string result;
                result.reserve(in_value.size());
                for (const char16_t unit : in_value)
                {
                    result.push_back(unit);
                    if (u'}' == unit)
                    {
                        result.push_back(u'}');
                    }
                }
                return result;
            }

        } // namespace

        // Testing single bytes is enough for UTF-8 text: the reserved characters are ASCII, and no
        // byte of a multi-byte character is in that range.
        bool ConnectionSettingParser::IsReservedCharacter(char in_char)
        {
            for (const char reserved : RESERVED_CHARACTERS)
            {
                if (reserved == in_char)
                {
                    return true;
                }
            }
            return false;
        }

        // Each round skips separators, takes a name up to "=", then a value that is either braced
        // or runs to ";". "UID=joe;PWD={a;}}b}" stores "a;}b" for PWD in out_settings and
        // "{a;}}b}" in out_rawSettings. The result is true when DRIVER is written before any DSN,
        // and false when DSN comes first or neither is there.
        bool ConnectionSettingParser::ParseConnectionString(const drovo_wstring& in_connectionString,
                                                            ConnSettingMap& out_settings,
                                                            ConnSettingMap& out_rawSettings,
                                                            std::vector<WrittenSetting>* out_written,
                                                            const QuotableName& in_quotable)
        {
            // Null text is refused, whereas empty text is accepted and holds no settings.
            if (in_connectionString.IsNull())
            {
                ThrowParseError("no text was given");
            }
            bool isDriverFirst = false;
            if (0 == in_connectionString.GetLength())
            {
                return isDriverFirst;
            }

            // The delimiters are ASCII, so a search over UTF-8 bytes cannot stop inside a
            // character. The positions below are byte offsets into this copy.
            const std::string text = in_connectionString.GetAsUTF8();
            const std::size_t length = text.size();
            // Lengths are plain sizes: keys and values (inline key material among them) are kept
            // whole whatever their length.
            std::string decoded;
            // One buffer serves all the settings and is cleared for each. A decoded value is no
            // longer than the text, so this reservation suffices.
            decoded.reserve(length + 1);
            bool isDriverOrDsnSeen = false;
            std::size_t pos = 0;

            while (true)
            {
                // A name begins where a setting may: at the start or after a ";"; not right after
                // a braced value that closed before more text.
                bool isAfterSeparator = (0 == pos);
                // Blanks and ";" are skipped together, so empty settings as in ";;" and a trailing
                // "; " add nothing. In "PWD={a}b=c" no ";" stands before "b", so that setting is
                // recorded with isAfterSeparator false.
                while ((pos < length) && (IsScannerWhiteSpace(text[pos]) || (';' == text[pos])))
                {
                    isAfterSeparator = isAfterSeparator || (';' == text[pos]);
                    ++pos;
                }
                if (pos >= length)
                {
                    break;
                }
                const std::size_t keyStart = pos;
                const std::size_t equals = text.find('=', pos);
                if (std::string::npos == equals)
                {
                    ThrowParseError("the setting at " + At(keyStart) + " has no equals sign (=)");
                }
                // Leading blanks are already skipped, so a name made of blanks only, as in "; =x",
                // is refused here too.
                if (equals == keyStart)
                {
                    ThrowParseError("the setting at " + At(keyStart) + " has no name before its equals sign (=)");
                }
                const std::size_t keyLength = equals - keyStart;
                pos = equals + 1;
                // Blanks after "=" belong neither to the decoded nor to the raw value. To keep a
                // leading blank, the value must be written in braces.
                while ((pos < length) && IsScannerWhiteSpace(text[pos]))
                {
                    ++pos;
                }

                decoded.clear();
                const std::size_t rawStart = pos;
                std::size_t rawLength = 0;
                // A brace opens a quoted value only as its first character; in "a{b" it is
                // ordinary text.
                if ((pos < length) && ('{' == text[pos]))
                {
                    ++pos;
                    bool isClosed = false;
                    while (pos < length)
                    {
                        if ('}' == text[pos])
                        {
                            // The pair must be tested before the single brace, or the first half
                            // of a "}}" would close the value. In "{a}}}" the first two braces
                            // give one "}" and the third closes, leaving "a}".
                            if (((pos + 1) < length) && ('}' == text[pos + 1]))
                            {
                                decoded.push_back('}');
                                pos += 2;
                                continue;
                            }
                            isClosed = true;
                            ++pos;
                            break;
                        }
                        decoded.push_back(text[pos]);
                        ++pos;
                    }
                    // The text ran out first. "PWD={ab}}" ends here, because its last two braces
                    // are a pair; the message then points at character 5, where the "{" stands.
                    if (!isClosed)
                    {
                        ThrowParseError("the value" + QuotedName(text.substr(keyStart, keyLength), in_quotable) +
                                        " opened with { at " + At(rawStart) + " is not closed with }");
                    }
                    // The raw length covers both outer braces and leaves doubled ones doubled.
                    rawLength = pos - rawStart;
                }
                else
                {
                    // A plain value ends only at ";" or the end of the text, so "A=b=c" gives A
                    // the value "b=c". The position is left on the ";", where the next round sees
                    // it as a separator.
                    std::size_t end = text.find(';', pos);
                    if (std::string::npos == end)
                    {
                        end = length;
                    }
                    decoded.assign(text, pos, end - pos);
                    rawLength = end - pos;
                    pos = end;
                }

                drovo_wstring key = drovo_wstring::CreateFromUTF8(text.substr(keyStart, keyLength));
                key.Trim();

                // Only the first DRIVER or DSN decides the result; later ones are stored but do
                // not change it.
                if (!isDriverOrDsnSeen)
                {
                    if (key.IsEqualIgnoreCase(DriverKey()))
                    {
                        isDriverFirst = true;
                        isDriverOrDsnSeen = true;
                    }
                    else if (key.IsEqualIgnoreCase(DsnKey()))
                    {
                        isDriverFirst = false;
                        isDriverOrDsnSeen = true;
                    }
                }

                if (nullptr != out_written)
                {
                    // Recorded before the check for repeats, so this list holds every setting in
                    // written order, including those the maps ignore.
                    out_written->push_back({key, drovo_wstring::CreateFromUTF8(decoded), isAfterSeparator});
                }
                // The first value wins: "UID=a;UID=b" keeps "a". The same holds for a key the
                // caller had in the map before the call.
                if (out_settings.end() != out_settings.find(key))
                {
                    continue;
                }
                // A raw value already held under this key is kept, while the decoded value is
                // still added below.
                if (out_rawSettings.end() == out_rawSettings.find(key))
                {
                    out_rawSettings.emplace(key,
                                            Variant(drovo_wstring::CreateFromUTF8(text.substr(rawStart, rawLength))));
                }
                // The key is moved from here, so its other uses must come before this line.
                out_settings.emplace(std::move(key), Variant(drovo_wstring::CreateFromUTF8(decoded)));
            }
            return isDriverFirst;
        }

        // Sorts each entry into one of three types by its value and its star: "UID=joe" is
        // processed, "UID=?" is required, "*UID=?" is optional and "DB={a,b}" is required. A known
        // value outweighs the star, so "*UID=joe" is processed. Entries are added to what
        // out_settings already holds.
        void ConnectionSettingParser::ParseConnectionString(const drovo_wstring& in_browseResult,
                                                            DSIConnSettingResponseMap& out_settings)
        {
            if (in_browseResult.IsNull())
            {
                ThrowParseError("no text was given");
            }
            const std::int32_t length = in_browseResult.GetLength();
            if (0 == length)
            {
                return;
            }

            SafeRegex regExp(BROWSE_RESULT_PATTERN, 0);
            regExp.SetText(in_browseResult);
            const drovo_wstring questionMark(u"?");
            std::int32_t position = 0;
            while (position < length)
            {
                if (!regExp.Find(position))
                {
                    break;
                }
                // The entry part of the pattern is optional, so a match may be empty or cover only
                // separators. Only this group shows that there is a setting to read.
                if (regExp.HasGroup(BCRP_ENTRY_GROUP))
                {
                    drovo_wstring key = GetGroup(regExp, in_browseResult, BCRP_KEY_GROUP);
                    // Keys are stored in upper case, so "uid=1;UID=2" counts as one setting named
                    // twice.
                    key.ToUpper(CASE_MAP_DEFAULT_LOCALE);
                    const drovo_wstring label = GetGroup(regExp, in_browseResult, BCRP_LABEL_GROUP);
                    bool isSingleValue = false;
                    const std::vector<Variant> values = GetValues(regExp, in_browseResult, isSingleValue);

                    // Unlike in a connection string, a repeated key is an error here, and so is
                    // one the caller's map held before the call.
                    if (out_settings.end() != out_settings.find(key))
                    {
                        ThrowParseError("the setting " + key.GetAsUTF8() + " is named twice");
                    }

                    std::int32_t settingType = SETTING_REQUIRED;
                    // A lone "?" asks for a value, and anything else written plainly is known,
                    // including the empty value of "UID=". A braced list does not count as known
                    // even with one member, as it offers choices.
                    if (isSingleValue && (1 == values.size()) && (values[0].GetWStringValue() != questionMark))
                    {
                        settingType = SETTING_PROCESSED;
                    }
                    else if (regExp.HasGroup(BCRP_OPTIONAL_GROUP))
                    {
                        settingType = SETTING_OPTIONAL;
                    }

                    ConnectionSetting setting(settingType);
                    // The type is set before the values because SetValues checks against it: a
                    // processed setting takes only one value, which the test above has ensured.
                    // The "?" of a requested setting is stored like any value, so that it can be
                    // written out again.
                    setting.SetValues(values);
                    if (!label.IsNull())
                    {
                        setting.SetLabel(label);
                    }
                    // The index operator first makes a default entry, and assignment leaves that
                    // entry's empty-value flag alone, so it stays true here.
                    out_settings[key] = setting;
                }
                // The step of one passes the ";" that ends a plain value, or a character where
                // nothing matched.
                position = regExp.GetGroupEnd(0) + 1;
            }
        }

        // Joins the settings in map order, except that DRIVER or DSN, as in_isDriverFirst selects,
        // is moved to the front. With DRIVER first, DATABASE=x and DRIVER=y give
        // "DRIVER=y;DATABASE=x;". Values are written as they stand, so one that holds ";" must
        // come already in braces, as ParseConnectionString keeps it in out_rawSettings.
        drovo_wstring ConnectionSettingParser::BuildConnectionString(const ConnSettingMap& in_settings,
                                                                     bool in_isDriverFirst)
        {
            if (in_settings.empty())
            {
                return drovo_wstring(u"");
            }
            const drovo_wstring& firstKey = in_isDriverFirst ? DriverKey() : DsnKey();
            std::u16string leading;
            std::u16string rest;
            bool isLeadingFound = false;
            for (const auto& entry : in_settings)
            {
                // At most one entry leads. If the chosen key is absent, leading stays empty and
                // the result is plain map order.
                const bool isLeading = !isLeadingFound && entry.first.IsEqualIgnoreCase(firstKey);
                std::u16string& target = isLeading ? leading : rest;
                isLeadingFound = isLeadingFound || isLeading;
                target += entry.first.GetAsPlatformWString();
                target += u'=';
                target += entry.second.GetWStringValue().GetAsPlatformWString();
                target += u';';
            }
            return drovo_wstring(leading + rest);
        }

        // Writes entries in the form that BROWSE_RESULT_PATTERN describes. An optional UID
        // labelled User with the value "?" becomes "*UID:User=?;", and a DB with the values a and
        // b becomes "DB={a,b};".
        drovo_wstring ConnectionSettingParser::BuildBrowseResultString(const DSIConnSettingResponseMap& in_settings)
        {
            if (in_settings.empty())
            {
                return drovo_wstring(u"");
            }
            const drovo_wstring questionMark(u"?");
            std::u16string result;
            for (const auto& entry : in_settings)
            {
                const ConnectionSetting& setting = entry.second;
                if (setting.IsOptional())
                {
                    result += u'*';
                }
                result += entry.first.GetAsPlatformWString();
                if (!setting.GetLabel().IsEmpty())
                {
                    result += u':';
                    result += setting.GetLabel().GetAsPlatformWString();
                }
                result += u'=';
                const std::vector<Variant>& values = setting.GetValues();
                if (1 == values.size())
                {
                    // "?" asks for a value and stays as it is; any other value is quoted so that it
                    // cannot end its entry and start another.
                    const drovo_wstring& value = values[0].GetWStringValue();
                    result += ((value == questionMark) ? value : EscapeValue(value)).GetAsPlatformWString();
                }
                else
                {
                    // No value or several are written as a braced list. An entry without values
                    // becomes "{}", which GetValues reads as no values again.
                    result += u'{';
                    for (std::size_t index = 0; index < values.size(); ++index)
                    {
                        if (0 != index)
                        {
                            result += u',';
                        }
                        result += DoubleClosingBraces(values[index].GetWStringValue().GetAsPlatformWString());
                    }
                    result += u'}';
                }
                result += u';';
            }
            return drovo_wstring(result);
        }

        // Returns the value unchanged when nothing in it is reserved; otherwise wraps it in braces
        // and doubles each "}", so "a}b" becomes "{a}}b}". An opening brace needs no doubling,
        // since ParseConnectionString looks only for "}" once inside the braces.
        drovo_wstring ConnectionSettingParser::EscapeValue(const drovo_wstring& in_value)
        {
            const std::string text = in_value.GetAsUTF8();
            bool isReserved = false;
            for (const char byte : text)
            {
                if (IsReservedCharacter(byte))
                {
                    isReserved = true;
                    break;
                }
            }
            if (!isReserved)
            {
                return in_value;
            }
            std::string escaped;
            escaped.reserve(text.size() + 2);
            escaped.push_back('{');
            for (const char byte : text)
            {
                escaped.push_back(byte);
                if ('}' == byte)
                {
                    escaped.push_back('}');
                }
            }
            escaped.push_back('}');
            return drovo_wstring::CreateFromUTF8(escaped);
        }

        namespace
        {
            // Where the readings of secret values end. A reading that begins later never ends
            // earlier, and one that begins before the end found last ends there too: each finder
            // moves forward only, so every character is read once, however many keys stand before it.
            class ReadingEnds
            {
            public:
                // Only a view is kept, so the text must outlive this object.
                explicit ReadingEnds(std::string_view in_text) : m_text(in_text) {}

                // The first ";" or "}" at or after in_begin, or the end of the text.
                std::size_t Stop(std::size_t in_begin)
                {
                    // The stop found last answers for any later beginning up to and including it,
                    // provided that beginnings do not go backwards between calls. In "a=b=c;d" a
                    // reading from 2 stops at 5, and so does one from 4 without a new search.
                    // m_hasStop keeps the initial zero from passing for a result.
                    if (!m_hasStop || (in_begin > m_stop))
                    {
                        // A failed search returns the largest size there is, which the minimum
                        // turns into the end of the text.
                        m_stop = std::min(m_text.find_first_of(";}", in_begin), m_text.size());
                        m_hasStop = true;
                    }
                    return m_stop;
                }

                // The "}" that closes a braced value whose first character is at in_begin (Support/
                // BracedValueClose.h).
                std::size_t Close(std::size_t in_begin) { return m_close.At(in_begin); }

            private:
                // Must stay declared before m_close, which is initialised from it.
                std::string_view m_text;
                std::size_t m_stop = 0;
                bool m_hasStop = false;
                BracedValueClose m_close{m_text};
            };
        }

        // Looks at each "=", walks back to the name before it and, if the callback calls that name
        // secret, reads the value after it. The text need not be a well-formed connection string,
        // so one value can give several readings: "PWD={a}}b};" gives "a}}b" as written and "a}b"
        // as meant. Empty readings and repeats are left out.
        std::vector<std::string> ConnectionSettingParser::SecretValuesByKeyName(
            const drovo_wstring& in_text, const std::function<bool(const drovo_wstring&)>& in_isSecretKey)
        {
            std::vector<std::string> values;
            if (in_text.IsNull())
            {
                return values;
            }
            // The views below point into this copy, so it has to live as long as they do.
            const std::string utf8 = in_text.GetAsUTF8();
            const std::string_view text(utf8);
            const auto isKeyCharacter = [](char in_char)
            {
                // std::isalnum is undefined for negative values, which a plain char may hold,
                // hence the unsigned byte.
                const auto byte = static_cast<unsigned char>(in_char);
                return (0 != std::isalnum(byte)) || ('_' == in_char) || ('-' == in_char) || ('.' == in_char);
            };
            // The values found, each once, in the order found. The deque keeps each string where it
            // was made, so that the set of those seen can refer to them.
            std::deque<std::string> found;
            std::unordered_set<std::string_view> seen;
            const auto add = [&found, &seen](std::string&& in_value)
            {
                if (!in_value.empty() && (seen.end() == seen.find(in_value)))
                {
                    found.push_back(std::move(in_value));
                    // The set must refer to the string inside the deque; in_value has been moved
                    // from by now and goes away after the call.
                    seen.insert(found.back());
                }
            };
            ReadingEnds ends(text);
            // How far the readings of the keys before this one reach. A reading that ends there or
            // before lies inside one of them (it begins after them all): it is part of a value
            // already held, and a secret key written inside a secret's value adds nothing. So no
            // two readings of one kind that are held overlap, and what is held stays within a few
            // times the text, however many keys repeat inside one another.
            std::size_t reached = 0;
            // Each "=" ends at most one key, and keys and values are read once each (ReadingEnds).
            for (std::size_t equals = text.find('='); std::string_view::npos != equals; equals = text.find('=', equals + 1))
            {
                // Steps back over blanks before the "=", then over name characters. A blank ends
                // the name, so for "my pwd=x" the callback is asked about "pwd".
                std::size_t keyEnd = equals;
                while ((keyEnd > 0) && IsScannerWhiteSpace(text[keyEnd - 1]))
                {
                    --keyEnd;
                }
                std::size_t keyBegin = keyEnd;
                while ((keyBegin > 0) && isKeyCharacter(text[keyBegin - 1]))
                {
                    --keyBegin;
                }
                if ((keyBegin == keyEnd) ||
                    !in_isSecretKey(drovo_wstring::CreateFromUTF8(std::string(text.substr(keyBegin, keyEnd - keyBegin)))))
                {
                    continue;
                }
                std::size_t begin = equals + 1;
                while ((begin < text.size()) && IsScannerWhiteSpace(text[begin]))
                {
                    ++begin;
                }
                // Gathers how far this key's own readings go. Only afterwards does it count in
                // reached; otherwise the second reading of a braced value, which ends where the
                // first does, would be dropped.
                std::size_t furthest = 0;
                const auto read = [&](std::size_t in_begin, std::size_t in_end, bool in_meant)
                {
                    // In "PWD=PWD=x;" the first key gives "PWD=x", ending at 9. The reading of the
                    // second key ends at 9 as well and is skipped, being part of the first.
                    if (in_end <= reached)
                    {
                        return;
                    }
                    furthest = std::max(furthest, in_end);
                    const std::string_view written = text.substr(in_begin, in_end - in_begin);
                    if (!in_meant)
                    {
                        add(std::string(written));
                        return;
                    }
                    // Inside a braced value every run of "}" is even: each pair stands for one.
                    std::string meant;
                    meant.reserve(written.size());
                    for (std::size_t at = 0; at < written.size(); ++at)
                    {
                        meant += written[at];
                        // Steps over the second brace of a pair, so "a}}b" comes out as "a}b".
                        at += ('}' == written[at]) ? 1 : 0;
                    }
                    add(std::move(meant));
                };
                if ((begin < text.size()) && ('{' == text[begin]))
                {
                    ++begin;
                    const std::size_t close = ends.Close(begin);
                    read(begin, close, false);
                    read(begin, close, true);
                    // A value closed where a setting may end (blanks, then ";" or the end) parsed
                    // whole: the part before a ";" of its own was never a value. Left open, or
                    // closed before more text, the string did not parse as written, and a parse
                    // that took the "{" for part of the value would have stopped there.
                    std::size_t after = close + 1;
                    while ((after < text.size()) && IsScannerWhiteSpace(text[after]))
                    {
                        ++after;
                    }
                    // A close at the end of the text stands for a brace that was not closed.
                    const bool parsedWhole = (close < text.size()) && ((after >= text.size()) || (';' == text[after]));
                    if (!parsedWhole)
                    {
                        // For "PWD={ab;cd" the readings above give "ab;cd", and this one adds
                        // "ab", the part before the first stop.
                        read(begin, ends.Stop(begin), false);
                    }
                }
                else
                {
                    read(begin, ends.Stop(begin), false);
                }
                reached = std::max(reached, furthest);
            }
            values.reserve(found.size());
            for (std::string& value : found)
            {
                // Moving the strings out leaves the views in seen without their text, so the set
                // must not be used from here on.
                values.push_back(std::move(value));
            }
            return values;
        }

        // Makes spellings of one name comparable: "User_Name", "user-name" and "USER NAME" all
        // give "username". A null name gives an empty result, as does a name made only of the
        // dropped characters.
        std::string ConnectionSettingParser::FoldedName(const drovo_wstring& in_name)
        {
            std::string folded;
            if (in_name.IsNull())
            {
                return folded;
            }
            const std::string name = in_name.GetAsUTF8();
            folded.reserve(name.size());
            for (const char c : name)
            {
                if ((' ' == c) || ('_' == c) || ('-' == c) || ('\t' == c))
                {
                    continue;
                }
                // The cast to unsigned char is needed because std::tolower is undefined for
                // negative values.
                folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
            return folded;
        }

        // True when the names are equal or differ by one character added, removed or changed, or
        // by two neighbours swapped. Bytes are compared exactly, so both names should come from
        // FoldedName if case and separators are not to count.
        bool ConnectionSettingParser::IsWithinOneEdit(std::string_view in_folded, std::string_view in_otherFolded)
        {
            std::string_view shorter = in_folded;
            std::string_view longer = in_otherFolded;
            // With the shorter name first, the subtraction below cannot wrap around, and an
            // addition and a removal become the same case.
            if (shorter.size() > longer.size())
            {
                std::swap(shorter, longer);
            }
            if ((longer.size() - shorter.size()) > 1)
            {
                return false;
            }
            std::size_t at = 0;
            while ((at < shorter.size()) && (shorter[at] == longer[at]))
            {
                ++at;
            }
            // The shorter name is wholly a prefix of the longer, which by now has at most one
            // character more.
            if (at == shorter.size())
            {
                return true;
            }
            if (shorter.size() != longer.size())
            {
                // One character more in the longer: the rest matches once it is skipped.
                return shorter.substr(at) == longer.substr(at + 1);
            }
            // Changed, or swapped with its neighbour.
            if (shorter.substr(at + 1) == longer.substr(at + 1))
            {
                return true;
            }
            // "sevrer" and "server" differ first at 2, where "vr" faces "rv", and the rest, "er",
            // agrees. The length test comes first so that the indexes at + 1 stay inside both
            // names, which have equal length here.
            return ((at + 1) < shorter.size()) && (shorter[at] == longer[at + 1]) && (shorter[at + 1] == longer[at]) &&
                   (shorter.substr(at + 2) == longer.substr(at + 2));
        }

    } // namespace Support
} // namespace Drovo
