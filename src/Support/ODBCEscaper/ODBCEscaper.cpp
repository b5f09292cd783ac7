/*
 * Translates the ODBC escape clauses, parameter markers, CONVERT( calls and LIKE ... ESCAPE
 * predicates of a statement by handing each to an IReplacer and splicing its answer into the
 * copied text. Apply returns a text with nothing to translate at once; otherwise it loads the text
 * into three regexes and starts Parse at position 0. Parse alternates between Scan, which finds
 * the next place of interest, and the handling of the character found there, and calls itself for
 * a construct inside a clause. Scan, Parse and HandleLike share m_text and the regexes, which must
 * hold the same text before they run, so one escaper works on one text at a time.
 */
#include "Support/ODBCEscaper/ODBCEscaper.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Tools/trace.h"

#include <unicode/uchar.h>
#include <unicode/uregex.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        // UREGEX_COMMENTS makes blanks in the patterns mere layout, so a blank to be matched must
        // be written \s. UREGEX_MULTILINE lets the $ after a "--" comment match at the end of its
        // line; without it such a comment would not be taken whole unless it ended the text.
        constexpr std::uint32_t REGEX_FLAGS = UREGEX_CASE_INSENSITIVE | UREGEX_COMMENTS | UREGEX_MULTILINE;

        // Ordinary text: quoted identifiers, literals and comments whole, then any character that
        // is none of the seven stop characters and does not start CONVERT( or LIKE.
        constexpr const char* SCAN_PATTERN =
            R"RE((?:           " [^"]* " |              ` [^`]*   ` |      \b E   ' (?: \\.  |  [^'] )* ' | (?<! \b E ) ' [^']*   ' |  \[ [^\]]* \] | -- [^\n]*   $| /[*]  (?: [^/] | (?<= [^*]) / )*  \*/| (?! \b ( CONVERT \( | LIKE \b) \s*  ) [^$,{?}()] )*)RE";

        // The head of a clause, right after its '{': group 1 the keyword and what follows, group 2
        // the literal of a literal clause, group 3 the name of a call or function, group 4 the
        // '(' or '}' after that name.
        constexpr const char* ESCAPE_PATTERN =
            R"RE( \s* (  (?:    (?: d | escape | guid | interval | ts | t ) \s*     ( (?: - \s* )?      ' [^']* '      [-().,:/\s\w]*    )  ) \s* [}]| oj | (?: call | fn | [?] \s* = \s* call ) \s* ((?: [\w.]+ | " [^"]* " | ` [^`]* ` | \[ [^\]]* \]  ) (?:  \s* [.] \s* (?: [\w.]+ | " [^"]* " | ` [^`]* ` | \[ [^\]]* \]  ))* ) \s*   ( [(] |[}] )) \s* )RE";

        // LIKE pattern ESCAPE character, or with the ESCAPE part in braces: group 2 the pattern,
        // group 3 or 4 the escape character.
        constexpr const char* LIKE_ESCAPE_PATTERN =
            R"RE((LIKE \s* ( (?: ' [^']* ' )+ | \? | (?: " [^"]* " )+ ) \s* (?: ESCAPE \b \s* ( (?: ' [^']* ' )+ | \? | (?: " [^"]* " )+ )| \{ \s* ESCAPE \b \s* ( (?: ' [^']* ' )+ | \? | (?: " [^"]* " )+ ) \s* \} )))RE";

        // Gives the characters that end a scan in each state. The scan pattern halts at more
        // characters than any one set holds, and Scan steps over those not listed here. Each
        // character returned needs a case in the switch of Parse, whose default aborts.
        const char16_t* StopCharacters(ODBCEscaper::ScanSet in_set)
        {
            switch (in_set)
            {
                case ODBCEscaper::ScanSet::INIT:
                    return u"?{";
                case ODBCEscaper::ScanSet::JUNK:
                    return u"}";
                case ODBCEscaper::ScanSet::ARGS:
                    return u",)(}?{";
                case ODBCEscaper::ScanSet::OJ:
                    return u"{}?";
            }
            return u"";
        }

        // A scan that halts on a letter has met CONVERT( or LIKE, as the pattern's lookahead bars
        // no other words. Scan and Parse both rely on this.
        bool IsLetter(char16_t in_c)
        {
            return u_isalpha(in_c);
        }

        bool EndsInLetterOrDigit(const std::u16string& in_text)
        {
            return !in_text.empty() && u_isalnum(in_text.back());
        }

        // Keeps a replacement from growing together with the word before it: for "SELECT{fn f()}"
        // the output ends in T, so a blank is added first. After a blank, a parenthesis or nothing
        // at all the output stays as it is.
        void SeparateFromWord(std::u16string& io_output)
        {
            if (EndsInLetterOrDigit(io_output))
            {
                io_output.push_back(u' ');
            }
        }

        // Group offsets count UTF-16 units of the text the regex was given, so in_text must be
        // that same text. An optional group that took no part in the match gives an empty string.
        std::u16string GroupText(SafeRegex& in_regex, const std::u16string& in_text, std::int32_t in_group)
        {
            if (!in_regex.IsGroupMatched(in_group))
            {
                return {};
            }
            const std::int32_t start = in_regex.GetGroupStart(in_group);
            return in_text.substr(static_cast<std::size_t>(start),
                                  static_cast<std::size_t>(in_regex.GetGroupEnd(in_group) - start));
        }

        // Takes group 1 of ESCAPE_PATTERN, which begins at the keyword and is not empty, as at(0)
        // requires. The first character tells the keywords apart except for t and ts, where the
        // second decides: "ts '...'" is TIMESTAMP, while "t '...'" has a blank there and is TIME.
        // A new keyword in the pattern must keep this distinction.
        ODBCEscaper::EscapeType TypeOfKeyword(const std::u16string& in_keyword)
        {
            const char16_t first = static_cast<char16_t>(u_tolower(in_keyword.at(0)));
            switch (first)
            {
                case u'?':
                    return ODBCEscaper::RESULT;
                case u'c':
                    return ODBCEscaper::CALL;
                case u'd':
                    return ODBCEscaper::DATE;
                case u'e':
                    return ODBCEscaper::ESCAPE;
                case u'f':
                    return ODBCEscaper::FN;
                case u'g':
                    return ODBCEscaper::GUID;
                case u'i':
                    return ODBCEscaper::INTERVAL;
                case u'o':
                    return ODBCEscaper::OUTERJOIN;
                default:
                    break;
            }
            const bool isTimestamp = (in_keyword.size() > 1) && (u's' == u_tolower(in_keyword[1]));
            return isTimestamp ? ODBCEscaper::TIMESTAMP : ODBCEscaper::TIME;
        }

        // A range test, so it depends on the order of the enumeration: a type placed between DATE
        // and TIMESTAMP is treated as a literal clause.
        bool IsLiteralClause(ODBCEscaper::EscapeType in_type)
        {
            return (in_type >= ODBCEscaper::DATE) && (in_type <= ODBCEscaper::TIMESTAMP);
        }
    }

    // The state of one Parse level: its scan set, the clause it collects and where text goes.
    struct ODBCEscaper::Level
    {
        // Decides both where the next scan stops and, through Target, which buffer gets the text
        // it passed over.
        ScanSet m_set = ScanSet::INIT;
        EscapeType m_type = UNKNOWN;
        // For a call or function, the name comes first and the arguments after it; for an outer
        // join, the one entry is the join text. The last entry is the one still being filled.
        std::vector<std::u16string> m_arguments;
        // Open parentheses of the argument list, its own included: at 1 a comma separates
        // arguments and a ')' ends the list, deeper ones are part of an argument.
        std::int32_t m_round = 0;
        // Text between the ')' of a call and its '}', held back because it must follow a
        // replacement that is not made until the '}' is reached.
        std::u16string m_junk;
        // For a nested level this is the Target of the level outside, often a string inside that
        // level's m_arguments. It stays valid because the outer level adds no argument while the
        // nested one runs.
        std::u16string* m_output;
        // The first character of a clause opened at this level and not completed yet, and the
        // output length before it; -1 when none is open.
        std::int32_t m_clauseStart = -1;
        std::size_t m_outputAtClauseStart = 0;

        // Asked anew at each use, because a change of m_set or a new argument changes the answer;
        // a reference kept across an emplace_back on m_arguments could dangle.
        std::u16string& Target()
        {
            switch (m_set)
            {
                case ScanSet::INIT:
                    return *m_output;
                case ScanSet::JUNK:
                    return m_junk;
                case ScanSet::ARGS:
                case ScanSet::OJ:
                    if (m_arguments.empty())
                    {
                        m_arguments.emplace_back();
                    }
                    return m_arguments.back();
            }
            return *m_output;
        }

        // Must run before the clause adds anything to the output, so that cutting back to the
        // noted length removes just what came of the clause.
        void Open(std::int32_t in_position)
        {
            m_clauseStart = in_position;
            m_outputAtClauseStart = m_output->size();
        }
    };

    namespace
    {
        // The patterns are compiled once a process: every escaper (one a statement text) searches
        // with clones of these, which share the compiled form and are made much faster.
        struct CompiledPatterns
        {
            SafeRegex m_scan{SCAN_PATTERN, REGEX_FLAGS};
            SafeRegex m_escape{ESCAPE_PATTERN, REGEX_FLAGS};
            SafeRegex m_likeEscape{LIKE_ESCAPE_PATTERN, REGEX_FLAGS};
        };

        const CompiledPatterns& Patterns()
        {
            // A function-local static is initialized once even when threads race for it. The
            // object is on the heap and is not destroyed, so the patterns remain usable while
            // other statics are torn down at exit.
            static const CompiledPatterns& patterns = *new const CompiledPatterns();
            return patterns;
        }

        // An ASCII text without '?' and '{' in which neither CONVERT nor LIKE occurs (in any case,
        // even inside a literal or a name) has no place where a scan of ordinary text stops: it
        // translates to itself, and no pattern is needed to see that. Other characters may fold
        // to the letters of those words under the patterns' caseless matching: such texts take the
        // patterns.
        bool HoldsNothingToTranslate(const std::u16string& in_text)
        {
            static constexpr std::u16string_view WORDS[] = {u"convert", u"like"};
            for (std::size_t i = 0; i < in_text.size(); ++i)
            {
                // An example is the Kelvin sign U+212A, which folds to k and so could complete a
                // LIKE that the comparison below would miss.
                const char16_t c = in_text[i];
                if ((u'?' == c) || (u'{' == c) || (c >= 0x80))
                {
                    return false;
                }
                for (const std::u16string_view word : WORDS)
                {
                    // Setting bit 0x20 turns an ASCII capital into its small letter, so "LIKE",
                    // "Like" and "like" match. A hit inside a longer word such as "likely" also
                    // returns false, which costs a full parse but does not change the result.
                    if ((i + word.size() <= in_text.size()) &&
                        std::equal(word.begin(), word.end(), in_text.begin() + static_cast<std::ptrdiff_t>(i),
                                   [](char16_t in_lower, char16_t in_c)
                                   { return (in_lower == in_c) || (in_lower == (in_c | 0x20)); }))
                    {
                        return false;
                    }
                }
            }
            return true;
        }
    }

    ODBCEscaper::ODBCEscaper() = default;

    // Clones the shared patterns at the first text that needs them, so an escaper that meets only
    // plain texts makes none. Later calls keep the clones and just set a new text.
    void ODBCEscaper::EnsurePatterns()
    {
        if (!m_scanRegex)
        {
            const CompiledPatterns& patterns = Patterns();
            m_scanRegex.emplace(patterns.m_scan);
            m_escapeRegex.emplace(patterns.m_escape);
            m_likeEscapeRegex.emplace(patterns.m_likeEscape);
        }
    }

    drovo_wstring ODBCEscaper::Apply(IReplacer& in_replacer, const drovo_wstring& in_text)
    {
        // The input itself is returned, so a null text stays null and does not become an empty
        // one.
        if (in_text.IsNull() || in_text.IsEmpty())
        {
            return in_text;
        }
        m_query = in_text;
        m_text = m_query.GetAsPlatformWString();
        const auto length = static_cast<std::int32_t>(m_text.size());
        drovo_trace(3, __func__, __FILE__, __LINE__, "< length=%d", length);
        if (HoldsNothingToTranslate(m_text))
        {
            m_text.clear();
            m_query = drovo_wstring();
            return in_text;
        }
        try
        {
            EnsurePatterns();
            // The three regexes get the same text, since Parse takes a position found by one and
            // uses it with the others and as an index into m_text.
            m_scanRegex->SetText(m_query);
            m_escapeRegex->SetText(m_query);
            m_likeEscapeRegex->SetText(m_query);
            std::u16string output;
            output.reserve(m_text.size());
            const std::int32_t end = Parse(in_replacer, 0, 0, output);
            drovo_trace(3, __func__, __FILE__, __LINE__, "> %d/%d length=%zu", end, length, output.size());
            m_text.clear();
            m_query = drovo_wstring();
            return drovo_wstring(output);
        }
        catch (...)
        {
            // The replacer or the nesting limit may throw halfway. The copies of the statement are
            // dropped here as on the normal path, then the error goes on to the caller.
            m_text.clear();
            m_query = drovo_wstring();
            throw;
        }
    }

    // One scan without a translation: loads in_text in place of the current text, and so must not
    // be called while a Parse is running. Returns the position of the stop, or the text's length
    // if there is none.
    std::int32_t ODBCEscaper::Scan(const drovo_wstring& in_text, std::int32_t in_start, ScanSet in_set)
    {
        m_query = in_text;
        m_text = m_query.GetAsPlatformWString();
        EnsurePatterns();
        m_scanRegex->SetText(m_query);
        const std::int32_t position = Scan(in_start, in_set);
        m_text.clear();
        m_query = drovo_wstring();
        return position;
    }

    // Finds the next stop of in_set at or after in_start by matching runs of ordinary text and
    // looking at the character behind each run. With INIT on "f(a, ?)" the runs end at 1 '(' and 3
    // ',', which are not in the set and are stepped over, then at 5 '?', which is returned. Quoted
    // text and comments are taken whole by the pattern, so a '?' inside them is not seen.
    std::int32_t ODBCEscaper::Scan(std::int32_t in_start, ScanSet in_set)
    {
        const auto length = static_cast<std::int32_t>(m_text.size());
        const std::u16string_view stops(StopCharacters(in_set));
        std::int32_t start = in_start;
        while (start < length)
        {
            if (!m_scanRegex->Find(start))
            {
                return length;
            }
            const std::int32_t b = m_scanRegex->GetGroupEnd(0);
            if (b >= length)
            {
                return length;
            }
            const char16_t c = m_text[static_cast<std::size_t>(b)];
            // The letter test does not depend on the set: CONVERT( and LIKE stop a scan in every
            // state, also inside arguments and trailing text.
            if (IsLetter(c) || (std::u16string_view::npos != stops.find(c)))
            {
                return b;
            }
            // Going on past the character is what guarantees progress, as the pattern may match an
            // empty run at the same place again.
            start = b + 1;
        }
        return length;
    }

    std::u16string ODBCEscaper::ReplaceOne(IReplacer& in_replacer, EscapeType in_type,
                                           const std::vector<std::u16string>& in_arguments)
    {
        std::vector<drovo_wstring> arguments;
        arguments.reserve(in_arguments.size());
        for (const std::u16string& argument : in_arguments)
        {
            arguments.emplace_back(argument);
        }
        const drovo_wstring replacement = in_replacer.Replace(in_type, arguments);
        // A null answer from the replacer counts as empty text, so the construct disappears from
        // the output.
        return replacement.IsNull() ? std::u16string() : replacement.GetAsPlatformWString();
    }

    void ODBCEscaper::DoReplace(IReplacer& in_replacer, EscapeType in_type, std::vector<std::u16string>& io_arguments,
                                std::u16string& io_output)
    {
        // Starts at 1 because entry 0 is a name, a join text or a LIKE pattern. Leading blanks and
        // tabs go and trailing ones stay: "f(a, b )" gives "a" and "b ". An argument of blanks
        // alone becomes empty but keeps its place, so the count does not change.
        for (std::size_t i = 1; i < io_arguments.size(); ++i)
        {
            const std::size_t first = io_arguments[i].find_first_not_of(u" \t");
            io_arguments[i].erase(0, (std::u16string::npos == first) ? io_arguments[i].size() : first);
        }
        SeparateFromWord(io_output);
        const std::u16string replacement = ReplaceOne(in_replacer, in_type, io_arguments);
        drovo_trace(3, __func__, __FILE__, __LINE__, "type=%u args=%zu > length=%zu", static_cast<unsigned>(in_type),
                    io_arguments.size(), replacement.size());
        io_output += replacement;
        // Leaves the list empty for the next clause of the level; the caller must not read the
        // arguments after this.
        io_arguments.clear();
    }

    // A LIKE predicate with an ESCAPE clause that starts exactly at in_position (the scan has
    // already stepped over literals, so a LIKE inside one never gets here). False, and nothing
    // appended, when the LIKE there has no ESCAPE clause.
    bool ODBCEscaper::HandleLike(IReplacer& in_replacer, std::int32_t in_position, std::u16string& io_target,
                                 std::int32_t& out_next)
    {
        // LookingAt ties the match to in_position, so a later LIKE with an ESCAPE clause cannot be
        // taken for this one.
        if (!m_likeEscapeRegex->LookingAt(in_position))
        {
            return false;
        }
        // The word LIKE and the blanks after it are copied as written; the replacement stands for
        // the rest. For "LIKE 'a!%' {escape '!'}" the target gets "LIKE " and the arguments are
        // "'a!%'" and "'!'".
        const std::int32_t patternStart = m_likeEscapeRegex->GetGroupStart(2);
        io_target.append(m_text, static_cast<std::size_t>(in_position),
                         static_cast<std::size_t>(patternStart - in_position));
        std::vector<std::u16string> arguments;
        arguments.push_back(GroupText(*m_likeEscapeRegex, m_text, 2));
        // Group 3 is set by a bare ESCAPE and group 4 by one in braces; a match sets one of the
        // two.
        arguments.push_back(m_likeEscapeRegex->IsGroupMatched(3) ? GroupText(*m_likeEscapeRegex, m_text, 3)
                                                                : GroupText(*m_likeEscapeRegex, m_text, 4));
        out_next = m_likeEscapeRegex->GetGroupEnd(0);
        // The match covers these markers, so Parse will not stop at them and they must be replaced
        // here. The pattern comes before the escape character, which keeps the calls for markers
        // in the order of the text.
        for (std::u16string& argument : arguments)
        {
            if (u"?" == argument)
            {
                argument = ReplaceOne(in_replacer, PARAM, {});
            }
        }
        DoReplace(in_replacer, LIKEESCAPE, arguments, io_target);
        return true;
    }

    // Returns the position at which the caller goes on. At depth 0 the loop runs to the end of the
    // text; a nested level starts at the first character of one construct, appends its translation
    // to io_output and returns just behind it.
    std::int32_t ODBCEscaper::Parse(IReplacer& in_replacer, std::int32_t in_start, std::int32_t in_depth,
                                    std::u16string& io_output)
    {
        // Each nested construct costs a level of recursion, so the limit bounds the stack that a
        // statement can use. MAX_NESTING_DEPTH itself is still allowed.
        if (in_depth > MAX_NESTING_DEPTH)
        {
            DROVO_THROW(
                MakeError(SupportMessage::EscapeNestingTooDeep, {drovo_wstring(std::to_string(MAX_NESTING_DEPTH))}));
        }
        drovo_trace(3, __func__, __FILE__, __LINE__, "< start=%d depth=%d", in_start, in_depth);
        const auto length = static_cast<std::int32_t>(m_text.size());
        Level level;
        level.m_output = &io_output;
        std::int32_t a = in_start;
        while (true)
        {
            const std::int32_t n = Scan(a, level.m_set);
            // Text passed over is copied unchanged into the output, the current argument or the
            // trailing text, whichever the state calls for.
            level.Target().append(m_text, static_cast<std::size_t>(a), static_cast<std::size_t>(n - a));
            if (n >= length)
            {
                a = length;
                break;
            }
            const char16_t c = m_text[static_cast<std::size_t>(n)];
            bool completed = false;
            if (IsLetter(c))
            {
                if (ScanSet::INIT != level.m_set)
                {
                    // CONVERT( or LIKE inside a clause: a nested level translates just that
                    // construct into the current argument (or join or trailing text).
                    a = Parse(in_replacer, n, in_depth + 1, level.Target());
                    continue;
                }
                if ((u'L' == c) || (u'l' == c))
                {
                    if (!HandleLike(in_replacer, n, level.Target(), a))
                    {
                        // Copies just the four letters and goes on behind them; from n the next
                        // scan would stop at the same word without end.
                        level.Target().append(m_text, static_cast<std::size_t>(n), 4);
                        a = n + 4;
                    }
                    // A nested level was entered for this one LIKE, so it returns to the clause
                    // around it; depth 0 goes on scanning.
                    if ((0 < in_depth) && (-1 == level.m_clauseStart))
                    {
                        break;
                    }
                    continue;
                }
                DROVO_ASSERT(0 == level.m_round);
                const std::size_t open = m_text.find(u'(', static_cast<std::size_t>(n));
                DROVO_ASSERT(std::u16string::npos != open);
                level.Open(n);
                level.m_type = FUNC;
                std::u16string name = m_text.substr(static_cast<std::size_t>(n), open - static_cast<std::size_t>(n));
                name.erase(name.find_last_not_of(u" \t\r\n") + 1);
                // Sets up the state that a braced call has behind its '(': the name, an empty
                // first argument and one open parenthesis. "CONVERT(a, b)" thus reaches the
                // replacer as FUNC with "CONVERT", "a" and "b".
                level.m_arguments = {name, std::u16string()};
                level.m_round = 1;
                level.m_set = ScanSet::ARGS;
                a = static_cast<std::int32_t>(open) + 1;
                continue;
            }
            // The default is to go on behind the stop character; the cases that read further or
            // hand over to a nested level set their own position.
            a = n + 1;
            switch (c)
            {
                case u'(':
                    ++level.m_round;
                    level.Target().push_back(u'(');
                    break;
                case u')':
                {
                    // In "f(g(x))" the first ')' finds 2 and is copied into the argument; the
                    // second finds 1 and ends the list.
                    const std::int32_t before = level.m_round--;
                    if ((ScanSet::ARGS != level.m_set) || (before >= 2))
                    {
                        level.Target().push_back(u')');
                    }
                    else if (level.m_type <= OUTERJOIN)
                    {
                        // Types up to OUTERJOIN in the enumeration are complete with their ')'.
                        // The order of the enumeration matters here too, since later types still
                        // wait for a '}'.
                        DoReplace(in_replacer, level.m_type, level.m_arguments, io_output);
                        completed = true;
                    }
                    else
                    {
                        level.m_set = ScanSet::JUNK;
                    }
                    break;
                }
                case u',':
                    // In "f(a, g(b, c))" the first comma is met at 1 and starts a new argument,
                    // the second at 2 and stays in it, so the arguments are "a" and "g(b, c)".
                    if (1 == level.m_round)
                    {
                        level.m_arguments.emplace_back();
                    }
                    else
                    {
                        level.Target().push_back(u',');
                    }
                    break;
                case u'?':
                    // The replacer also gets the name and arguments collected so far, which are
                    // empty for a marker in ordinary text. The '?' of "{?=call" does not come
                    // here, as the clause head takes it in.
                    level.Target() += ReplaceOne(in_replacer, PARAM, level.m_arguments);
                    break;
                case u'{':
                    if (ScanSet::INIT != level.m_set)
                    {
                        // Passes n, not the position behind it, because the nested level begins in
                        // INIT and must meet the '{' itself.
                        a = Parse(in_replacer, n, in_depth + 1, level.Target());
                        break;
                    }
                    if (!m_escapeRegex->LookingAt(a))
                    {
                        drovo_trace(3, __func__, __FILE__, __LINE__, "unknown escape at %d", n);
                        // Without a known head the end of the clause cannot be told, so the rest
                        // of the text is copied from the '{' on and translation ends: in "? {x} ?"
                        // just the first marker reaches the replacer. In a nested level, the end
                        // position makes the outer levels finish as well, and depth 0 then
                        // restores its open clause.
                        io_output.append(m_text, static_cast<std::size_t>(n), std::u16string::npos);
                        level.m_clauseStart = -1;
                        a = length;
                        drovo_trace(3, __func__, __FILE__, __LINE__, "> %d/%d", a, length);
                        return a;
                    }
                    else
                    {
                        const std::u16string keyword = GroupText(*m_escapeRegex, m_text, 1);
                        const std::int32_t matchEnd = m_escapeRegex->GetGroupEnd(0);
                        level.m_type = TypeOfKeyword(keyword);
                        level.m_arguments.clear();
                        if (IsLiteralClause(level.m_type))
                        {
                            // The head pattern has matched a literal clause up to its '}', so it
                            // is replaced in one step, without Open or a change of the scan set.
                            // For "{d '2024-01-02'}" the argument is the literal with its quotes.
                            level.m_arguments = {GroupText(*m_escapeRegex, m_text, 2)};
                            SeparateFromWord(io_output);
                            io_output += ReplaceOne(in_replacer, level.m_type, level.m_arguments);
                            level.m_arguments.clear();
                            // Right after the '}': the white space that follows it separates the
                            // replacement from the next token as it did in the text.
                            a = m_escapeRegex->GetGroupEnd(1);
                            completed = true;
                        }
                        else if (OUTERJOIN == level.m_type)
                        {
                            level.Open(n);
                            level.m_set = ScanSet::OJ;
                            level.m_arguments = {std::u16string()};
                            a = matchEnd;
                        }
                        else
                        {
                            level.Open(n);
                            level.m_arguments = {GroupText(*m_escapeRegex, m_text, 3)};
                            level.m_set = ScanSet::ARGS;
                            if (u"}" == GroupText(*m_escapeRegex, m_text, 4))
                            {
                                // Goes back to the '}' so that the next round ends the clause in
                                // the usual way. "{call p}" therefore passes the name alone, while
                                // "{call p()}" passes the name and one empty argument.
                                a = m_escapeRegex->GetGroupStart(4);
                            }
                            else
                            {
                                level.m_round = 1;
                                level.m_arguments.emplace_back();
                                a = matchEnd;
                            }
                        }
                    }
                    break;
                case u'}':
                    DoReplace(in_replacer, level.m_type, level.m_arguments, io_output);
                    // Text behind the call follows its replacement: "{fn f(a) + 1}" gives the
                    // replacement and then " + 1".
                    io_output += level.m_junk;
                    level.m_junk.clear();
                    completed = true;
                    break;
                default:
                    DROVO_ABORT("Unexpected stop character %d", static_cast<int>(c));
            }
            if (completed)
            {
                level.m_clauseStart = -1;
                // The construct that a nested level was entered for is done, and a already stands
                // behind it. Depth 0 resets its state instead, as a count or type left over would
                // misread the next clause.
                if (0 < in_depth)
                {
                    break;
                }
                level.m_set = ScanSet::INIT;
                level.m_type = UNKNOWN;
                level.m_round = 0;
            }
        }
        // A clause still open at the end of the text is kept as the application wrote it.
        if ((0 == in_depth) && (-1 != level.m_clauseStart))
        {
            io_output.resize(level.m_outputAtClauseStart);
            io_output.append(m_text, static_cast<std::size_t>(level.m_clauseStart), std::u16string::npos);
        }
        drovo_trace(3, __func__, __FILE__, __LINE__, "> %d/%d", a, length);
        return a;
    }
}
