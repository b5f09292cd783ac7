// The statement classification expressions: whether a statement text is DDL, DML or a script.
// Each is one ICU regular expression (possessive filler, inline flags), searched from the start of
// the text without regard to case. Every expression first consumes leading white space, comments
// and temporary function definitions ("CREATE TEMP[ORARY] FUNCTION ... ;"), then looks at the
// first statement; the script expression also matches when a second statement follows a ";".
// The builders write into the caller's stream; all data is constant, any thread may call them.
#ifndef DROVO_DRIVER_UTILS_KSTATEMENTPATTERNS_H
#define DROVO_DRIVER_UTILS_KSTATEMENTPATTERNS_H

#include <ostream>
#include <string>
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
}

#endif
