// The keywords and regular-expression pieces from which the statement classifier builds its DDL,
// DML and script patterns, and the HTTP reply the browser sign-in listener sends once it has the
// authorisation code. Constant data, read from any thread.
#ifndef DROVO_DRIVER_UTILS_KCLASSIFIERVOCABULARY_H
#define DROVO_DRIVER_UTILS_KCLASSIFIERVOCABULARY_H

#include <array>
#include <string>
#include <string_view>

namespace Drovo::Kevra::ClassifierVocabulary
{
    // Keywords by category, in the order of the patterns' alternatives.
    inline constexpr std::array<std::string_view, 5> DDL_KEYWORDS = {"ALTER", "CREATE", "DROP", "GRANT", "REVOKE"};
    inline constexpr std::array<std::string_view, 6> DML_KEYWORDS = {"DELETE", "EXPORT", "INSERT",
                                                                     "MERGE",  "UPDATE", "TRUNCATE"};
    inline constexpr std::array<std::string_view, 16> SCRIPT_KEYWORDS = {
        "BEGIN",    "CALL",    "COMMIT", "DECLARE", "EXECUTE", "IF",     "LOOP",     "BREAK",
        "CONTINUE", "ITERATE", "LEAVE",  "WHILE",   "RAISE",   "RETURN", "ROLLBACK", "SET"};
    inline constexpr std::array<std::string_view, 2> QUERY_KEYWORDS = {"SELECT", "WITH"};
    inline constexpr std::string_view TEMPORARY = "TEMP(ORARY)?";
    inline constexpr std::string_view FUNCTION = "FUNCTION";

    // A block comment, or a comment from "--" or "#" to the line end (CR LF, CR or LF).
    inline constexpr std::string_view COMMENT = "((\\/\\*(?s).*?\\*\\/)|(--.*?(\r\n|\r|\n))|(#.*?(\r\n|\r|\n)))";
    inline constexpr std::string_view WHITE_SPACE = "\\s+";
    // Any run of line ends, white space and comments, taken possessively.
    inline constexpr std::string_view FILLER =
        "((\r\n|\r|\n)|\\s+|((\\/\\*(?s).*?\\*\\/)|(--.*?(\r\n|\r|\n))|(#.*?(\r\n|\r|\n))))*+";
    // The start of the text and its leading filler; case-insensitive from there on.
    inline constexpr std::string_view STATEMENT_PREFIX =
        "^(((\r\n|\r|\n)|\\s+|((\\/\\*(?s).*?\\*\\/)|(--.*?(\r\n|\r|\n))|(#.*?(\r\n|\r|\n))))*+)(?i)";
    // Anything up to the first ";" and the filler after it.
    inline constexpr std::string_view NEXT_STATEMENT =
        "(?s).*?;((\r\n|\r|\n)|\\s+|((\\/\\*(?s).*?\\*\\/)|(--.*?(\r\n|\r|\n))|(#.*?(\r\n|\r|\n))))*+";

    // The reply of the sign-in listener: status line, headers, an empty line and the body, each line
    // ended by CR LF; Content-Length is the body's length in bytes.
    const std::string& GetSignInReply();
}

#endif
