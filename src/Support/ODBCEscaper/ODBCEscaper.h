// ODBCEscaper: rewrites the ODBC escape clauses of an SQL text ({d ...}, {t ...}, {ts ...},
// {guid ...}, {interval ...}, {escape ...}, {oj ...}, {fn ...}, {call ...}, {?= call ...}),
// CONVERT( calls, LIKE ... ESCAPE predicates and parameter markers through a dialect replacer,
// in one pass; everything else (string literals, quoted identifiers and comments included) is
// copied unchanged. Nested clauses are replaced first and become arguments of the outer one.
//
// Text the escaper does not recognise after a '{', and a clause still open at the end of the
// text, are copied from their first character on, unchanged. Nesting deeper than
// MAX_NESTING_DEPTH fails with 42000 "EscapeNestingTooDeep". The developer trace records
// positions and lengths only: literals can hold secrets.
//
// One thread at a time: the escaper keeps the text between the calls of one Apply.
#ifndef DROVO_SUPPORT_ODBCESCAPER_ODBCESCAPER_H
#define DROVO_SUPPORT_ODBCESCAPER_ODBCESCAPER_H

#include "Support/PlatformAbstraction/SafeRegex.h"

#include <optional>
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support
{
    class ODBCEscaper
    {
    public:
        // The clause a replacement is asked for.
        enum EscapeType : std::uint32_t
        {
            UNKNOWN = 0,
            PARAM = 1,
            FUNC = 2,
            LIKEESCAPE = 3,
            DATE = 4,
            ESCAPE = 5,
            GUID = 6,
            INTERVAL = 7,
            TIME = 8,
            TIMESTAMP = 9,
            OUTERJOIN = 10,
            CALL = 11,
            RESULT = 12,
            FN = 13
        };

        // The dialect's text for one clause. Arguments: PARAM the list being collected; FUNC
        // "CONVERT" and each argument; LIKEESCAPE the pattern and the escape character; the
        // literal clauses their literal part as written; OUTERJOIN the join text; CALL, RESULT
        // and FN the name and each argument. Exceptions propagate out of Apply.
        class IReplacer
        {
        public:
            virtual ~IReplacer() = default;
            virtual drovo_wstring Replace(EscapeType in_type, const std::vector<drovo_wstring>& in_arguments) = 0;
        };

        static constexpr std::int32_t MAX_NESTING_DEPTH = 64;

        ODBCEscaper();
        ODBCEscaper(const ODBCEscaper&) = delete;
        ODBCEscaper& operator=(const ODBCEscaper&) = delete;

        // The translated text; a null or empty text comes back unchanged.
        drovo_wstring Apply(IReplacer& in_replacer, const drovo_wstring& in_text);

        // The character sets a scan stops at (besides the first letter of CONVERT( or LIKE).
        enum class ScanSet
        {
            INIT,
            JUNK,
            ARGS,
            OJ
        };
        // The next position at or after in_start, outside literals, quoted identifiers and
        // comments, holding a character of the set or the start of CONVERT( or LIKE; the text
        // length when there is none.
        std::int32_t Scan(const drovo_wstring& in_text, std::int32_t in_start, ScanSet in_set);

    private:
        struct Level;

        std::int32_t Scan(std::int32_t in_start, ScanSet in_set);
        std::int32_t Parse(IReplacer& in_replacer, std::int32_t in_start, std::int32_t in_depth,
                           std::u16string& io_output);
        // Leading blanks of every argument but the first go; one space separates the replacement
        // from a preceding letter or digit; the arguments are emptied.
        void DoReplace(IReplacer& in_replacer, EscapeType in_type, std::vector<std::u16string>& io_arguments,
                       std::u16string& io_output);
        std::u16string ReplaceOne(IReplacer& in_replacer, EscapeType in_type,
                                  const std::vector<std::u16string>& in_arguments);
        bool HandleLike(IReplacer& in_replacer, std::int32_t in_position, std::u16string& io_target,
                        std::int32_t& out_next);

        // Clones of the process's compiled patterns, made at the first text that needs them.
        void EnsurePatterns();

        std::optional<SafeRegex> m_scanRegex;
        std::optional<SafeRegex> m_escapeRegex;
        std::optional<SafeRegex> m_likeEscapeRegex;
        drovo_wstring m_query;
        std::u16string m_text;
    };
}

#endif
