/*
 * Maps projects, datasets and tables onto one flat SQLite database and gives the parsing code a
 * way to step through tokens. The nested maps form the catalogue, while SqliteName and Affinity
 * decide what the matching SQLite table and its columns are called and typed. Code that creates a
 * table and code that queries it must use the same two functions, or they will not agree.
 * TokenCursor moves forward only and reports unexpected input by throwing InvalidQuery.
 */
#pragma once
// What the store's files share: its datasets and projects, SQLite's statements and table names, the
// generated tables' names and the tokens of a statement being parsed.

#include "Emulator/Schema.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"
#include "Emulator/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Emulator
{

    // The maps keep references to their entries valid while other entries are added or removed, so
    // Store::Query can hold a Dataset& while it works.
    struct Store::Dataset
    {
        std::string location;
        std::map<std::string, TableInfo> tables;
        std::map<std::string, RoutineInfo> routines;
    };

    struct Store::Project
    {
        std::string friendlyName;
        std::map<std::string, Dataset> datasets;
    };

    // The largest N accepted in rows_N. It has nine digits, which is where the length limit of 14
    // in GeneratedRowCount comes from.
    inline constexpr std::uint64_t kMaxGeneratedRows = 100'000'000;
    inline constexpr const char* kGeneratedDataset = "bench";

    // Lets unique_ptr finalize a statement on every way out of a scope, exceptions included.
    struct StatementFree
    {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFree>;

    // The dots are part of a single table name, as in p.d.t. In SQL text it must be quoted, or
    // SQLite would read the dots as separators.
    inline std::string SqliteName(const TableRef& ref)
    {
        return ref.project + "." + ref.dataset + "." + ref.table;
    }

    inline std::vector<std::string> SplitDots(const std::string& name)
    {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true)
        {
            std::size_t dot = name.find('.', start);
            // Without a further dot the count is huge and substr cuts it at the end of the string.
            // "a..b" gives a, an empty part and b; an empty name gives one empty part, so the
            // result is never empty.
            parts.push_back(name.substr(start, dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        return parts;
    }

    inline std::optional<std::uint64_t> GeneratedRowCount(const std::string& table)
    {
        // Requires the prefix and one to nine characters after it.
        if (table.rfind("rows_", 0) != 0 || table.size() == 5 || table.size() > 14)
            return std::nullopt;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(table.data() + 5, table.data() + table.size(), n);
        // The rest must be digits throughout: rows_250 gives 250, while rows_12x and rows_-1 give
        // nothing. Nine digits can still exceed the cap, so n is compared too.
        if (ec != std::errc{} || end != table.data() + table.size() || n > kMaxGeneratedRows)
            return std::nullopt;
        return n;
    }

    inline const char* Affinity(const Field& field)
    {
        CellKind kind = CellKind::String;
        KindOf(field.type, kind);
        // Tested before the kind, because an array of INT64 is stored as JSON text and not as an
        // INTEGER.
        if (field.mode == "REPEATED" || kind == CellKind::Record)
            return "TEXT";
        switch (kind)
        {
            case CellKind::Int64:
            case CellKind::Bool:
                return "INTEGER";
            case CellKind::Float64:
                return "REAL";
            case CellKind::Bytes:
                return "BLOB";
            // NUMERIC is kept as text, so its decimal digits are not rounded as they could be in a
            // REAL column.
            case CellKind::Numeric:
            case CellKind::String:
            case CellKind::Date:
            case CellKind::Time:
            case CellKind::DateTime:
            case CellKind::Timestamp:
            case CellKind::Record:
                return "TEXT";
        }
        return "TEXT";
    }

    // Keeps references to the tokens and the text, so both must outlive the cursor. The token list
    // must not be empty, since Peek subtracts one from its size.
    class TokenCursor
    {
    public:
        TokenCursor(const std::vector<Token>& tokens, const std::string& text) : m_tokens(tokens), m_text(text) {}
        const Token& Peek(std::size_t ahead = 0) const
        {
            // Looking past the end yields the last token, so callers can peek ahead without
            // checking the length.
            return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)];
        }
        const Token& Next()
        {
            const Token& token = Peek();
            // Stops on the last token, so further calls return it again.
            if (m_at + 1 < m_tokens.size())
                ++m_at;
            return token;
        }
        bool Accept(std::string_view word)
        {
            // The symbol test checks the kind as well as the text, so a quoted name spelled "("
            // does not pass as a bracket. The cursor moves only on a match.
            if (IsWord(Peek(), word) || (Peek().kind == Token::Kind::Symbol && Peek().text == word))
            {
                Next();
                return true;
            }
            return false;
        }
        void Expect(std::string_view word)
        {
            if (!Accept(word))
            {
                throw InvalidQuery("Syntax error: Expected \"" + std::string(word) + "\" but got " +
                                   Describe(Peek()));
            }
        }
        std::string Name()
        {
            const Token& token = Next();
            if (token.kind != Token::Kind::Word && token.kind != Token::Kind::Quoted)
            {
                throw InvalidQuery("Syntax error: Expected a name but got " + Describe(token));
            }
            std::string name = token.text;
            // name.name.name written without backticks
            while (Peek().kind == Token::Kind::Symbol && Peek().text == "." &&
                   (Peek(1).kind == Token::Kind::Word || Peek(1).kind == Token::Kind::Quoted))
            {
                // The dot is consumed only when a name follows it. From a.b.* this returns a.b and
                // leaves the dot and the star for the caller.
                Next();
                name += "." + Next().text;
            }
            return name;
        }
        // Cuts from the original text, so spacing and quoting stay as written. The cursor does not
        // move.
        std::string Rest() const { return m_text.substr(Peek().begin); }
        std::size_t Offset() const { return Peek().begin; }
        bool AtEnd() const { return Peek().kind == Token::Kind::End; }
        static std::string Describe(const Token& token)
        {
            return token.kind == Token::Kind::End ? "end of input" : "\"" + token.text + "\"";
        }

    private:
        const std::vector<Token>& m_tokens;
        const std::string& m_text;
        std::size_t m_at = 0;
    };

} // namespace Drovo::Emulator
