// The statement classification expressions: whether a statement text is DDL, DML or a script.
// Each is one ICU regular expression (possessive filler, inline flags), searched from the start of
// the text without regard to case. Every expression first consumes leading white space, comments
// and temporary function definitions ("CREATE TEMP[ORARY] FUNCTION ... ;"), then looks at the
// first statement; the script expression also matches when a second statement follows a ";".
// The builders write into the caller's stream; all data is constant, any thread may call them.
#ifndef DROVO_DRIVER_UTILS_KSTATEMENTPATTERNS_H
#define DROVO_DRIVER_UTILS_KSTATEMENTPATTERNS_H

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Kevra
{
    void WriteTempFunctionPrefix(std::ostream& out_stream);

    void GetDDLKeywords(std::vector<std::string>& io_keywords);
    void GetDMLKeywords(std::vector<std::string>& io_keywords);
    void GetScriptKeywords(std::vector<std::string>& io_keywords);

    // "(" keyword "|" keyword ... ")".
    void WriteKeywordGroup(std::ostream& out_stream, const std::vector<std::string>& in_keywords);

    void WriteDDLPattern(std::ostream& out_stream);
    void WriteDMLPattern(std::ostream& out_stream);
    void WriteScriptPattern(std::ostream& out_stream);

    // The flag the expressions are searched with (ICU's case-insensitive flag).
    inline constexpr unsigned STATEMENT_PATTERN_FLAGS = 2;

    enum class KStatementCategory
    {
        DDL,
        DML,
        Script
    };

    // What the category's expression finds in the statement, told without the expression when the
    // first keyword alone decides it: the text holds no ";" (so neither a temporary function
    // definition nor a second statement), the first character after plain white space (space, tab,
    // CR, LF, FF) is printable ASCII that starts no comment, and the text compared with a keyword is
    // ASCII (no other case folding can come in). Nothing when only the expression can tell. The
    // first ICU expression a process compiles costs more than the rest of a short query.
    std::optional<bool> MatchesWithoutPattern(KStatementCategory in_category, std::string_view in_statement);
}

#endif
