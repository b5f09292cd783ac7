/*
 * Builds the regular expression text that classifies a statement, and offers a cheaper keyword
 * test that can answer in its place. Both routes read the same constant keyword lists, so a
 * keyword added to a list reaches the expression and the direct test together. Each pattern writer
 * puts the temporary function prefix ahead of its keyword groups; the script writer does so once
 * for each of its two alternatives. When the direct test returns an empty optional, the caller has
 * to run the expression.
 */
#include "Driver/Utils/KStatementPatterns.h"

#include "Driver/Utils/KClassifierVocabulary.h"

namespace Drovo::Kevra
{
    namespace
    {
        using namespace ClassifierVocabulary;

        template <typename TKeywords>
        void Append(const TKeywords& in_keywords, std::vector<std::string>& io_keywords)
        {
            for (const std::string_view keyword : in_keywords)
            {
                io_keywords.emplace_back(keyword);
            }
        }

        // Turns a getter that appends to a caller's vector into one that returns a fresh list,
        // ready to pass to WriteKeywordGroup.
        std::vector<std::string> Keywords(void (*in_get)(std::vector<std::string>&))
        {
            std::vector<std::string> keywords;
            in_get(keywords);
            return keywords;
        }

        constexpr char LowerAscii(char in_char)
        {
            return (('A' <= in_char) && (in_char <= 'Z')) ? static_cast<char>(in_char - 'A' + 'a') : in_char;
        }

        // Whether in_text starts with in_keyword without regard to ASCII case; nothing when a
        // non-ASCII character comes before the answer is known.
        std::optional<bool> StartsWithKeyword(std::string_view in_text, std::string_view in_keyword)
        {
            for (std::size_t i = 0; i < in_keyword.size(); ++i)
            {
                // Text that runs out inside the keyword cannot match: "AL" against "ALTER" ends
                // here at i = 2.
                if (i == in_text.size())
                {
                    return false;
                }
                // Tested before the letters are compared, because case folding can equate a
                // non-ASCII character with an ASCII letter (the Kelvin sign with k), so a byte
                // mismatch would prove nothing.
                if (0x80 <= static_cast<unsigned char>(in_text[i]))
                {
                    return std::nullopt;
                }
                if (LowerAscii(in_text[i]) != LowerAscii(in_keyword[i]))
                {
                    return false;
                }
            }
            return true;
        }

        template <typename TKeywords>
        std::optional<bool> StartsWithAnyKeyword(std::string_view in_text, const TKeywords& in_keywords)
        {
            for (const std::string_view keyword : in_keywords)
            {
                const std::optional<bool> starts = StartsWithKeyword(in_text, keyword);
                // A match and an undecided comparison both end the search; false needs every
                // keyword ruled out.
                if (!starts || *starts)
                {
                    return starts;
                }
            }
            return false;
        }
    }

    std::optional<bool> MatchesWithoutPattern(KStatementCategory in_category, std::string_view in_statement)
    {
        // The whole text is searched, so a ";" inside a literal or at the very end also leaves the
        // answer to the expression.
        if (std::string_view::npos != in_statement.find(';'))
        {
            return std::nullopt;
        }
        const std::size_t first = in_statement.find_first_not_of(" \t\r\n\f");
        if (std::string_view::npos == first)
        {
            return false;
        }
        // Comments, other white space and what ICU might fold are the expression's to judge.
        const char c = in_statement[first];
        // Non-ASCII bytes are caught whether char is signed or not: 0xC3 is -61, below 0x21, or
        // 195, above 0x7E.
        if ((c < 0x21) || (0x7E < c) || ('/' == c) || ('-' == c) || ('#' == c))
        {
            return std::nullopt;
        }
        const std::string_view text = in_statement.substr(first);
        switch (in_category)
        {
        case KStatementCategory::DDL:
            return StartsWithAnyKeyword(text, DDL_KEYWORDS);
        case KStatementCategory::DML:
            return StartsWithAnyKeyword(text, DML_KEYWORDS);
        case KStatementCategory::Script:
            return StartsWithAnyKeyword(text, SCRIPT_KEYWORDS);
        }
        return std::nullopt;
    }

    void WriteTempFunctionPrefix(std::ostream& out_stream)
    {
        // The group takes zero or more definitions; "*+" is possessive, so a later mismatch cannot
        // give one back and retry. "(?s)" lets the body span lines, and the lazy ".*?" stops at
        // the first ";".
        out_stream << STATEMENT_PREFIX << "("
                   << "(" << FILLER << ")(?i)"
                   << "CREATE" << FILLER << "(" << TEMPORARY << ")" << FILLER << FUNCTION << "(?s).*?;" << FILLER
                   << ")*+" << FILLER;
    }

    void GetDDLKeywords(std::vector<std::string>& io_keywords)
    {
        Append(DDL_KEYWORDS, io_keywords);
    }

    void GetDMLKeywords(std::vector<std::string>& io_keywords)
    {
        Append(DML_KEYWORDS, io_keywords);
    }

    void GetScriptKeywords(std::vector<std::string>& io_keywords)
    {
        Append(SCRIPT_KEYWORDS, io_keywords);
    }

    // Keywords go in unescaped, while StartsWithKeyword compares them literally, so they must hold
    // no expression syntax or the two routes would disagree. "A" and "B" give "(A|B)"; an empty
    // list gives "()", which matches empty text.
    void WriteKeywordGroup(std::ostream& out_stream, const std::vector<std::string>& in_keywords)
    {
        out_stream << "(";
        for (std::size_t i = 0; i < in_keywords.size(); ++i)
        {
            out_stream << ((0 == i) ? "" : "|") << in_keywords[i];
        }
        out_stream << ")";
    }

    void WriteDDLPattern(std::ostream& out_stream)
    {
        WriteTempFunctionPrefix(out_stream);
        out_stream << "(";
        WriteKeywordGroup(out_stream, Keywords(&GetDDLKeywords));
        out_stream << ")" << FILLER;
    }

    void WriteDMLPattern(std::ostream& out_stream)
    {
        WriteTempFunctionPrefix(out_stream);
        out_stream << "(";
        WriteKeywordGroup(out_stream, Keywords(&GetDMLKeywords));
        out_stream << ")" << FILLER;
    }

    void WriteScriptPattern(std::ostream& out_stream)
    {
        // First alternative: the first statement itself opens with a script keyword. The prefix is
        // written again in the second one because the "|" between them splits the whole
        // expression.
        out_stream << "(";
        WriteTempFunctionPrefix(out_stream);
        WriteKeywordGroup(out_stream, Keywords(&GetScriptKeywords));
        out_stream << ")"
                   << "|"
                   << "(";
        WriteTempFunctionPrefix(out_stream);
        // Second alternative: another statement follows, opening with a query, DDL, DML or script
        // keyword. Just the first two query keywords are used, whereas the other lists are written
        // whole.
        out_stream << NEXT_STATEMENT << "((" << QUERY_KEYWORDS[0] << "|" << QUERY_KEYWORDS[1] << ")|";
        WriteKeywordGroup(out_stream, Keywords(&GetDDLKeywords));
        out_stream << "|";
        WriteKeywordGroup(out_stream, Keywords(&GetDMLKeywords));
        out_stream << "|";
        WriteKeywordGroup(out_stream, Keywords(&GetScriptKeywords));
        // Closes the choice of keywords, then the second alternative.
        out_stream << "))";
    }
}
