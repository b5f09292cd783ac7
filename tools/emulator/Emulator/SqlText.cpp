/*
 * Lexes SQL text and rewrites it, working on characters and tokens without a full parse. Tokenize
 * and Translate both walk the text with the same helpers for comments, string prefixes and quoted
 * runs, so a semicolon, keyword or question mark inside a comment or string has no effect in
 * either. SplitScript cuts a script at the semicolons found by Tokenize, and StatementType
 * classifies a statement from its leading words. Translate works on the raw text instead, so that
 * whatever it does not rewrite passes through unchanged. Nothing is kept between calls, and an
 * unclosed quote or block comment ends a call with an InvalidQuery error.
 */
#include "Emulator/SqlText.h"

#include "Emulator/ServiceError.h"

#include <cctype>
#include <strings.h>

namespace Drovo::Emulator
{
    namespace
    {

        bool IsWordStart(char c)
        {
            // The cast matters because isalpha is undefined for negative values, which a plain
            // char can hold for bytes above 127.
            return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
        }
        bool IsWordChar(char c)
        {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        }

        // Skips a quoted run starting at `i` (the opening quote); returns the index after the closing one.
        // Backslash escapes are honoured except in raw strings.
        std::size_t SkipQuoted(std::string_view sql, std::size_t i, bool raw)
        {
            char quote = sql[i];
            // Backticks have no triple form. An empty string '' followed by other text fails the
            // three-character test, so it opens and closes as a single-quoted run. substr clamps
            // at the end of the text, so a short tail is fine.
            bool triple = quote != '`' && sql.substr(i, 3) == std::string(3, quote);
            std::size_t j = i + (triple ? 3 : 1);
            while (j < sql.size())
            {
                char c = sql[j];
                // Stepping over both characters keeps an escaped quote from closing the run. A
                // backslash that is the last character falls through, and the loop then ends in
                // the error below.
                if (c == '\\' && !raw && j + 1 < sql.size())
                {
                    j += 2;
                    continue;
                }
                if (c == quote)
                {
                    if (!triple)
                        return j + 1;
                    // Inside a triple-quoted run, one or two quotes in a row are content; three
                    // end it.
                    if (sql.substr(j, 3) == std::string(3, quote))
                        return j + 3;
                }
                ++j;
            }
            throw InvalidQuery(std::string("Syntax error: Unclosed ") +
                               (quote == '`' ? "identifier" : "string literal"));
        }

        // Returns the index after a comment that starts at i, or i itself when none starts there,
        // which is how callers tell the two cases apart. A line comment takes its newline with it,
        // or runs to the end of the text.
        std::size_t SkipComment(std::string_view sql, std::size_t i)
        {
            if (sql[i] == '#' || (sql[i] == '-' && i + 1 < sql.size() && sql[i + 1] == '-'))
            {
                std::size_t eol = sql.find('\n', i);
                return eol == std::string_view::npos ? sql.size() : eol + 1;
            }
            if (sql[i] == '/' && i + 1 < sql.size() && sql[i + 1] == '*')
            {
                std::size_t close = sql.find("*/", i + 2);
                if (close == std::string_view::npos)
                    throw InvalidQuery("Syntax error: Unclosed comment");
                return close + 2;
            }
            return i;
        }

        // The content of a quoted string with its escapes resolved.
        std::string Unescape(std::string_view body, bool raw)
        {
            std::string out;
            out.reserve(body.size());
            for (std::size_t i = 0; i < body.size(); ++i)
            {
                char c = body[i];
                if (c == '\\' && !raw && i + 1 < body.size())
                {
                    char e = body[++i];
                    switch (e)
                    {
                        case 'n':
                            out.push_back('\n');
                            break;
                        case 't':
                            out.push_back('\t');
                            break;
                        case 'r':
                            out.push_back('\r');
                            break;
                        case '0':
                            out.push_back('\0');
                            break;
                        case 'x':
                            // Both digits are checked first, so stoi cannot throw. For \x41, i
                            // stands on the x, the digits 41 give the byte 'A', and i moves to the
                            // last digit, leaving the loop's increment to step past it. Without
                            // two hex digits the x is kept as a plain letter.
                            if (i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
                                std::isxdigit(static_cast<unsigned char>(body[i + 2])))
                            {
                                out.push_back(
                                    static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16)));
                                i += 2;
                            }
                            else
                            {
                                out.push_back(e);
                            }
                            break;
                        default:
                            // Covers escaped quotes and backslashes: the backslash goes and the
                            // character after it stays.
                            out.push_back(e);
                            break;
                    }
                    continue;
                }
                out.push_back(c);
            }
            return out;
        }

        // What StringPrefix found. A length of 0 means no prefix, which is also the answer for a
        // bare quote, so callers test for the quote character separately.
        struct Prefix
        {
            bool raw = false;
            bool bytes = false;
            std::size_t length = 0;
        };

        // r'..', b'..', rb'..' and br'..' prefixes in front of a quote at `i`.
        Prefix StringPrefix(std::string_view sql, std::size_t i)
        {
            Prefix prefix;
            std::size_t j = i;
            // Takes at most two letters, in either case and either order; for rb'x' it sets both
            // flags and the length becomes 2.
            while (j < sql.size() && j - i < 2 &&
                   (std::tolower(static_cast<unsigned char>(sql[j])) == 'r' ||
                    std::tolower(static_cast<unsigned char>(sql[j])) == 'b'))
            {
                (std::tolower(static_cast<unsigned char>(sql[j])) == 'r' ? prefix.raw : prefix.bytes) = true;
                ++j;
            }
            if (j == i || j >= sql.size() || (sql[j] != '\'' && sql[j] != '"'))
                return {};
            // A letter that ends a longer word is no prefix. Translate needs this because it
            // copies words one character at a time and would otherwise see a prefix at the last
            // letter of a word such as "bar" when a quote follows it.
            if (i > 0 && IsWordChar(sql[i - 1]))
                return {};
            prefix.length = j - i;
            return prefix;
        }

        // Must apply the same test as SkipQuoted, since callers subtract twice this length from
        // the run to get its content. '''ab''' spans 8 characters and leaves 8 - 2 * 3 = 2; ''
        // spans 2 and leaves 0.
        std::size_t QuoteLength(std::string_view sql, std::size_t at)
        {
            char quote = sql[at];
            return quote != '`' && sql.substr(at, 3) == std::string(3, quote) ? 3 : 1;
        }

    } // namespace

    // Matches keywords without regard to case, and only unquoted words, so a backticked `end` or a
    // string 'END' is not taken for the keyword. Sizes are compared first because a string_view
    // need not end in a null character.
    bool IsWord(const Token& token, std::string_view word)
    {
        return token.kind == Token::Kind::Word && token.text.size() == word.size() &&
               strncasecmp(token.text.data(), word.data(), word.size()) == 0;
    }

    // Splits the text into tokens whose begin and end are offsets into sql, while text holds the
    // decoded content. Whitespace and comments yield no token.
    std::vector<Token> Tokenize(std::string_view sql)
    {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < sql.size())
        {
            char c = sql[i];
            if (std::isspace(static_cast<unsigned char>(c)))
            {
                ++i;
                continue;
            }
            if (std::size_t after = SkipComment(sql, i); after != i)
            {
                i = after;
                continue;
            }
            Token token;
            token.begin = i;
            // Tested before words; otherwise r'\n' would become the word r followed by an ordinary
            // string with its escape resolved.
            Prefix prefix = StringPrefix(sql, i);
            if (prefix.length || c == '\'' || c == '"')
            {
                std::size_t at = i + prefix.length;
                std::size_t end = SkipQuoted(sql, at, prefix.raw);
                std::size_t q = QuoteLength(sql, at);
                token.kind = Token::Kind::String;
                token.text = Unescape(sql.substr(at + q, end - at - 2 * q), prefix.raw);
                i = end;
            }
            else if (c == '`')
            {
                std::size_t end = SkipQuoted(sql, i, false);
                token.kind = Token::Kind::Quoted;
                token.text = Unescape(sql.substr(i + 1, end - i - 2), false);
                i = end;
            }
            else if (IsWordStart(c))
            {
                std::size_t j = i;
                while (j < sql.size() && IsWordChar(sql[j]))
                    ++j;
                token.kind = Token::Kind::Word;
                token.text = std::string(sql.substr(i, j - i));
                i = j;
            }
            else if (std::isdigit(static_cast<unsigned char>(c)) ||
                     (c == '.' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))))
            {
                std::size_t j = i;
                // Number scanning is loose and does not validate. A sign is taken only right after
                // an e, so 1.5e-3 is one token while 1-2 is three. The first character is a digit
                // or a dot, so sql[j - 1] is not read before the token has begun.
                while (j < sql.size() &&
                       (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.' ||
                        ((sql[j] == '+' || sql[j] == '-') && (sql[j - 1] == 'e' || sql[j - 1] == 'E'))))
                {
                    ++j;
                }
                token.kind = Token::Kind::Number;
                token.text = std::string(sql.substr(i, j - i));
                i = j;
            }
            else if (c == '?')
            {
                token.kind = Token::Kind::Parameter;
                token.text = "?";
                ++i;
            }
            else
            {
                static constexpr std::string_view kPairs[] = {"<=", ">=", "<>", "!=", "||", "=="};
                std::size_t length = 1;
                // Two-character operators stay whole, so "<=" is not split into "<" and "=".
                // Anything else becomes a one-character symbol.
                for (std::string_view pair : kPairs)
                {
                    if (sql.substr(i, 2) == pair)
                        length = 2;
                }
                token.kind = Token::Kind::Symbol;
                token.text = std::string(sql.substr(i, length));
                i += length;
            }
            token.end = i;
            tokens.push_back(std::move(token));
        }
        // A closing token at the end of the text keeps the result from being empty and lets
        // callers look one token ahead. A result of size 1 therefore means the text held nothing
        // but blanks and comments.
        Token end;
        end.begin = end.end = sql.size();
        tokens.push_back(end);
        return tokens;
    }

    // Cuts at semicolons outside BEGIN ... END blocks and drops empty pieces. "BEGIN SELECT 1;
    // END; SELECT 2" gives two statements: the first semicolon is met at depth 1, the second at
    // depth 0. The semicolons that separate statements are not part of the results.
    std::vector<std::string> SplitScript(std::string_view sql)
    {
        std::vector<std::string> statements;
        std::vector<Token> tokens = Tokenize(sql);
        std::size_t start = 0;
        int depth = 0;
        auto flush = [&](std::size_t end)
        {
            std::string_view piece = sql.substr(start, end - start);
            std::size_t first = piece.find_first_not_of(" \t\r\n");
            // A piece holding only comments has no tokens; keep it out.
            if (first != std::string_view::npos)
            {
                std::vector<Token> inner = Tokenize(piece);
                // One token is just the closing one, so the piece has no SQL in it. Comments
                // around real SQL are kept in the statement; only leading whitespace is trimmed.
                if (inner.size() > 1)
                    statements.emplace_back(piece.substr(first));
            }
        };
        // Stops before the closing token, so tokens[k + 1] exists on each pass.
        for (std::size_t k = 0; k + 1 < tokens.size(); ++k)
        {
            const Token& token = tokens[k];
            const Token& next = tokens[k + 1];
            // BEGIN TRANSACTION, "BEGIN;" and a BEGIN at the very end start a transaction rather
            // than a block. Counting them would raise the depth and swallow the semicolons that
            // follow.
            if (IsWord(token, "BEGIN") && !IsWord(next, "TRANSACTION") &&
                !(next.kind == Token::Kind::Symbol && next.text == ";") && next.kind != Token::Kind::End)
            {
                ++depth;
            }
            else if (IsWord(token, "END") && depth > 0 && !IsWord(next, "IF") && !IsWord(next, "LOOP"))
            {
                --depth;
            }
            else if (token.kind == Token::Kind::Symbol && token.text == ";" && depth == 0)
            {
                // The flush reads start, so start may move past the semicolon only afterwards.
                flush(token.begin);
                start = token.end;
            }
        }
        flush(sql.size());
        return statements;
    }

    // Names the kind of statement from its first words, or returns an empty string when it
    // recognises none. Expects the output of Tokenize for a single statement.
    std::string StatementType(const std::vector<Token>& tokens)
    {
        std::vector<const Token*> words;
        for (const Token& token : tokens)
        {
            // Opening parentheses before the first word are skipped, so "(SELECT 1)" counts as a
            // SELECT.
            if (token.kind == Token::Kind::Symbol && token.text == "(" && words.empty())
                continue;
            if (token.kind != Token::Kind::Word)
                break;
            words.push_back(&token);
            // Six words are enough for the longest header examined, CREATE OR REPLACE TEMP TABLE,
            // which needs five.
            if (words.size() == 6)
                break;
        }
        // Answers false past the last collected word, so the checks below need no bounds tests of
        // their own.
        auto word = [&](std::size_t i, std::string_view text)
        {
            return i < words.size() && IsWord(*words[i], text);
        };
        if (words.empty())
            return tokens.size() > 1 && tokens[0].text == "(" ? "SELECT" : "";
        if (word(0, "SELECT") || word(0, "WITH") || word(0, "VALUES"))
            return "SELECT";
        if (word(0, "INSERT"))
            return "INSERT";
        if (word(0, "UPDATE"))
            return "UPDATE";
        if (word(0, "DELETE"))
            return "DELETE";
        if (word(0, "MERGE"))
            return "MERGE";
        if (word(0, "TRUNCATE"))
            return "TRUNCATE_TABLE";
        if (word(0, "BEGIN"))
            return "BEGIN_TRANSACTION";
        if (word(0, "COMMIT"))
            return "COMMIT_TRANSACTION";
        if (word(0, "ROLLBACK"))
            return "ROLLBACK_TRANSACTION";
        if (word(0, "CALL"))
            return "CALL";
        if (word(0, "CREATE") || word(0, "DROP"))
        {
            std::string verb = word(0, "CREATE") ? "CREATE_" : "DROP_";
            // i moves past the optional words, so "CREATE OR REPLACE TEMP TABLE t" finds TABLE at
            // index 4, and "CREATE TABLE t" at index 1.
            std::size_t i = 1;
            if (word(i, "OR") && word(i + 1, "REPLACE"))
                i += 2;
            if (word(i, "TEMP") || word(i, "TEMPORARY"))
                ++i;
            if (word(i, "TABLE"))
            {
                if (verb == "DROP_")
                    return "DROP_TABLE";
                // Searches the whole statement because the table name and column list can stand
                // between TABLE and AS, well beyond the collected words.
                for (const Token& token : tokens)
                {
                    if (IsWord(token, "AS"))
                        return "CREATE_TABLE_AS_SELECT";
                }
                return "CREATE_TABLE";
            }
            if (word(i, "VIEW"))
                return verb + "VIEW";
            if (word(i, "SCHEMA"))
                return verb + "SCHEMA";
            if (word(i, "FUNCTION"))
                return verb + "FUNCTION";
            if (word(i, "PROCEDURE"))
                return verb + "PROCEDURE";
        }
        return "";
    }

    // Wraps a name in double quotes and doubles those inside it: a"b becomes "a""b".
    std::string QuoteIdentifier(std::string_view name)
    {
        std::string out = "\"";
        for (char c : name)
        {
            if (c == '"')
                out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
        return out;
    }

    // Wraps text in single quotes and doubles those inside it: it's becomes 'it''s'. Backslashes
    // are copied as they are, so escapes must already be resolved by Unescape.
    std::string QuoteLiteral(std::string_view text)
    {
        std::string out = "'";
        for (char c : text)
        {
            if (c == '\'')
                out.push_back('\'');
            out.push_back(c);
        }
        out.push_back('\'');
        return out;
    }

    std::string Translate(std::string_view sql, const std::function<std::string(const std::string&)>& resolveName,
                          const std::function<void(std::size_t, std::string_view)>& onParameter)
    {
        // Each step below either rewrites a construct and jumps past it, or copies one character.
        // Unquoted names take the copying path and do not reach resolveName; only names that begin
        // with a backtick do.
        std::string out;
        out.reserve(sql.size() + 16);
        std::size_t parameters = 0;
        std::size_t i = 0;
        while (i < sql.size())
        {
            char c = sql[i];
            if (std::size_t after = SkipComment(sql, i); after != i)
            {
                out.push_back(' ');
                i = after;
                continue;
            }
            Prefix prefix = StringPrefix(sql, i);
            if (prefix.length || c == '\'' || c == '"')
            {
                std::size_t at = i + prefix.length;
                std::size_t end = SkipQuoted(sql, at, prefix.raw);
                std::size_t q = QuoteLength(sql, at);
                std::string text = Unescape(sql.substr(at + q, end - at - 2 * q), prefix.raw);
                // Bytes are written as a hex literal, so b'AB' becomes X'4142' and any byte value
                // can be carried. Other strings, double-quoted and raw ones included, become
                // single-quoted literals.
                if (prefix.bytes)
                {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    out += "X'";
                    for (unsigned char b : text)
                    {
                        out.push_back(kHex[b >> 4]);
                        out.push_back(kHex[b & 15]);
                    }
                    out += "'";
                }
                else
                {
                    out += QuoteLiteral(text);
                }
                i = end;
                continue;
            }
            if (c == '`')
            {
                std::size_t end = SkipQuoted(sql, i, false);
                std::string name = Unescape(sql.substr(i + 1, end - i - 2), false);
                // The run ends at the first dot that is not directly followed by a backtick or a
                // word start. `p.d`.t is gathered as p.d.t, and `t`.c as t.c, so resolveName can
                // also be handed a column reference.
                i = end;
                // `a`.`b`.`c` and `a.b`.c: gather the dotted run into one name.
                while (i + 1 < sql.size() && sql[i] == '.' && (sql[i + 1] == '`' || IsWordStart(sql[i + 1])))
                {
                    if (sql[i + 1] == '`')
                    {
                        std::size_t close = SkipQuoted(sql, i + 1, false);
                        name.push_back('.');
                        // i stands on the dot, so the content starts two characters on, and the
                        // length leaves out the dot and both backticks.
                        name += Unescape(sql.substr(i + 2, close - i - 3), false);
                        i = close;
                    }
                    else
                    {
                        std::size_t j = i + 1;
                        while (j < sql.size() && IsWordChar(sql[j]))
                            ++j;
                        name.push_back('.');
                        name += sql.substr(i + 1, j - i - 1);
                        i = j;
                    }
                }
                // The result is inserted verbatim, so resolveName must return text that is already
                // quoted where needed.
                out += resolveName(name);
                continue;
            }
            if (c == '?')
            {
                // Called before the question mark is appended, with a zero-based position and the
                // output so far, whose size is the offset where the mark will land. The view is
                // good only during the call, since later appends may move the buffer. Marks in
                // strings and comments were consumed above and are not counted.
                if (onParameter)
                    onParameter(parameters, out);
                ++parameters;
            }
            out.push_back(c);
            ++i;
        }
        return out;
    }

} // namespace Drovo::Emulator
