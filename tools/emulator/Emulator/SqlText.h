#pragma once
// The emulator's SQL dialect on the way to SQLite: statements split out of a script, classified
// by their leading keywords, and tokens for the few statements the emulator parses itself (DDL).
// Everything else is passed to SQLite after `Translate` has rewritten the service's spellings.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Emulator
{

    struct Token
    {
        enum class Kind
        {
            Word,
            Quoted /* `name` */,
            String,
            Number,
            Symbol,
            Parameter,
            End
        };
        Kind kind = Kind::End;
        std::string text; // words as written, names and strings without their quotes
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    /// Splits a statement into tokens; comments are dropped. Throws ServiceError on an unterminated
    /// string, name or comment.
    std::vector<Token> Tokenize(std::string_view sql);

    /// The statements of a script, cut at ";" outside strings, comments and BEGIN ... END blocks of
    /// routines. Empty pieces are dropped.
    std::vector<std::string> SplitScript(std::string_view sql);

    /// The service's statement type name ("SELECT", "CREATE_TABLE", ...) or "" when unknown.
    std::string StatementType(const std::vector<Token>& tokens);

    bool IsWord(const Token& token, std::string_view word); // case-insensitive

    /// Rewrites service spellings for SQLite: `a.b.c` names through `resolveName` (which returns the
    /// SQLite text to put there), "..." strings as '...', backslash escapes, b'..' bytes as X'..'.
    /// `onParameter` is told the index of each "?" and the text written just before it.
    std::string Translate(std::string_view sql, const std::function<std::string(const std::string&)>& resolveName,
                          const std::function<void(std::size_t, std::string_view)>& onParameter = {});

    /// A SQLite identifier in double quotes.
    std::string QuoteIdentifier(std::string_view name);
    /// A SQLite string literal.
    std::string QuoteLiteral(std::string_view text);

} // namespace Drovo::Emulator
