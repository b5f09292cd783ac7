#include "Emulator/Store.h"

#include "Emulator/AvroBinary.h"
#include "Emulator/Crypto.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <variant>

namespace Drovo::Emulator
{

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

    namespace
    {

        constexpr std::uint64_t kMaxGeneratedRows = 100'000'000;
        constexpr const char* kGeneratedDataset = "bench";

        struct StatementFree
        {
            void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
        };
        using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFree>;

        using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<unsigned char>>;

        std::string SqliteName(const TableRef& ref)
        {
            return ref.project + "." + ref.dataset + "." + ref.table;
        }

        std::vector<std::string> SplitDots(const std::string& name)
        {
            std::vector<std::string> parts;
            std::size_t start = 0;
            while (true)
            {
                std::size_t dot = name.find('.', start);
                parts.push_back(name.substr(start, dot - start));
                if (dot == std::string::npos)
                    break;
                start = dot + 1;
            }
            return parts;
        }

        std::optional<std::uint64_t> GeneratedRowCount(const std::string& table)
        {
            if (table.rfind("rows_", 0) != 0 || table.size() == 5 || table.size() > 14)
                return std::nullopt;
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(table.data() + 5, table.data() + table.size(), n);
            if (ec != std::errc{} || end != table.data() + table.size() || n > kMaxGeneratedRows)
                return std::nullopt;
            return n;
        }

        const char* Affinity(const Field& field)
        {
            CellKind kind = CellKind::String;
            KindOf(field.type, kind);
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

        // --- Cells ------------------------------------------------------------------------------------

        void AppendScalarText(std::string& out, CellKind kind, const Value& value)
        {
            if (std::holds_alternative<std::monostate>(value))
            {
                out += "null";
                return;
            }
            if (const auto* i = std::get_if<std::int64_t>(&value))
            {
                switch (kind)
                {
                    case CellKind::Bool:
                        out += *i ? "\"true\"" : "\"false\"";
                        return;
                    case CellKind::Timestamp:
                        AppendJsonString(out, TimestampText(*i * 1000000));
                        return;
                    case CellKind::Bytes:
                        AppendJsonString(out, Base64Encode(std::to_string(*i)));
                        return;
                    default:
                        out += '"';
                        out += std::to_string(*i);
                        out += '"';
                        return;
                }
            }
            if (const auto* d = std::get_if<double>(&value))
            {
                if (kind == CellKind::Int64 && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
                {
                    out += '"';
                    out += std::to_string(static_cast<std::int64_t>(*d));
                    out += '"';
                }
                else if (kind == CellKind::Bool)
                {
                    out += *d != 0 ? "\"true\"" : "\"false\"";
                }
                else if (kind == CellKind::Timestamp)
                {
                    AppendJsonString(out, TimestampText(static_cast<std::int64_t>(std::llround(*d * 1e6))));
                }
                else
                {
                    AppendJsonString(out, DoubleText(*d));
                }
                return;
            }
            if (const auto* b = std::get_if<std::vector<unsigned char>>(&value))
            {
                std::string_view bytes(reinterpret_cast<const char*>(b->data()), b->size());
                AppendJsonString(out, kind == CellKind::Bytes ? Base64Encode(bytes) : std::string(bytes));
                return;
            }
            const std::string& text = std::get<std::string>(value);
            switch (kind)
            {
                case CellKind::Bytes:
                    AppendJsonString(out, Base64Encode(text));
                    return;
                case CellKind::Timestamp:
                {
                    std::int64_t micros = 0;
                    AppendJsonString(out, ParseTimestamp(text, micros) ? TimestampText(micros) : text);
                    return;
                }
                case CellKind::DateTime:
                {
                    std::string copy = text;
                    if (copy.size() > 10 && copy[10] == ' ')
                        copy[10] = 'T';
                    AppendJsonString(out, copy);
                    return;
                }
                case CellKind::Bool:
                {
                    bool truth = text == "1" || strcasecmp(text.c_str(), "true") == 0;
                    out += truth ? "\"true\"" : "\"false\"";
                    return;
                }
                default:
                    AppendJsonString(out, text);
                    return;
            }
        }

        Value FromJson(const rapidjson::Value& json)
        {
            if (json.IsNull())
                return std::monostate{};
            if (json.IsBool())
                return static_cast<std::int64_t>(json.GetBool());
            if (json.IsInt64())
                return json.GetInt64();
            if (json.IsNumber())
                return json.GetDouble();
            if (json.IsString())
                return std::string(json.GetString(), json.GetStringLength());
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            json.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        void AppendJsonCell(std::string& out, const Field& field, const rapidjson::Value& json, bool element);

        void AppendRecord(std::string& out, const Field& field, const rapidjson::Value& json)
        {
            if (!json.IsObject() && !json.IsArray())
            {
                out += "null";
                return;
            }
            out += "{\"f\":[";
            for (std::size_t i = 0; i < field.fields.size(); ++i)
            {
                if (i)
                    out += ',';
                out += "{\"v\":";
                const Field& member = field.fields[i];
                const rapidjson::Value* inner = nullptr;
                if (json.IsObject())
                {
                    auto found = json.FindMember(member.name.c_str());
                    if (found != json.MemberEnd())
                        inner = &found->value;
                }
                else if (i < json.Size())
                {
                    inner = &json[static_cast<rapidjson::SizeType>(i)];
                }
                rapidjson::Value null;
                AppendJsonCell(out, member, inner ? *inner : null, false);
                out += '}';
            }
            out += "]}";
        }

        // A cell of an ARRAY or STRUCT column, stored as JSON text.
        void AppendJsonCell(std::string& out, const Field& field, const rapidjson::Value& json, bool element)
        {
            CellKind kind = CellKind::String;
            KindOf(field.type, kind);
            if (field.mode == "REPEATED" && !element)
            {
                if (!json.IsArray())
                {
                    out += json.IsNull() ? "[]" : "null";
                    return;
                }
                out += '[';
                for (rapidjson::SizeType i = 0; i < json.Size(); ++i)
                {
                    if (i)
                        out += ',';
                    out += "{\"v\":";
                    AppendJsonCell(out, field, json[i], true);
                    out += '}';
                }
                out += ']';
                return;
            }
            if (kind == CellKind::Record)
            {
                AppendRecord(out, field, json);
                return;
            }
            AppendScalarText(out, kind, FromJson(json));
        }

        void AppendCell(std::string& out, const Field& field, const Value& value)
        {
            CellKind kind = CellKind::String;
            KindOf(field.type, kind);
            if (field.mode == "REPEATED" || kind == CellKind::Record)
            {
                const std::string* text = std::get_if<std::string>(&value);
                rapidjson::Document json;
                if (!text || json.Parse(text->c_str(), text->size()).HasParseError())
                {
                    out += field.mode == "REPEATED" ? "[]" : "null";
                    return;
                }
                AppendJsonCell(out, field, json, false);
                return;
            }
            AppendScalarText(out, kind, value);
        }

        Value ColumnValue(sqlite3_stmt* statement, int column)
        {
            switch (sqlite3_column_type(statement, column))
            {
                case SQLITE_INTEGER:
                    return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
                case SQLITE_FLOAT:
                    return sqlite3_column_double(statement, column);
                case SQLITE_TEXT:
                {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                }
                case SQLITE_BLOB:
                {
                    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
                    return std::vector<unsigned char>(data, data + sqlite3_column_bytes(statement, column));
                }
                default:
                    return std::monostate{};
            }
        }

        // --- DDL parsing ------------------------------------------------------------------------------

        class TokenCursor
        {
        public:
            TokenCursor(const std::vector<Token>& tokens, const std::string& text) : m_tokens(tokens), m_text(text) {}
            const Token& Peek(std::size_t ahead = 0) const
            {
                return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)];
            }
            const Token& Next()
            {
                const Token& token = Peek();
                if (m_at + 1 < m_tokens.size())
                    ++m_at;
                return token;
            }
            bool Accept(std::string_view word)
            {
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
                    Next();
                    name += "." + Next().text;
                }
                return name;
            }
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

        std::string ParseCount(TokenCursor& cursor)
        {
            const Token& token = cursor.Next();
            if (token.kind != Token::Kind::Number)
                throw InvalidQuery("Syntax error: Expected a number but got " + TokenCursor::Describe(token));
            return token.text;
        }

        Field ParseType(TokenCursor& cursor)
        {
            Field field;
            if (cursor.Accept("ARRAY"))
            {
                cursor.Expect("<");
                field = ParseType(cursor);
                cursor.Expect(">");
                if (field.mode == "REPEATED")
                    throw InvalidQuery("Multi-dimensional arrays are not supported");
                field.mode = "REPEATED";
                return field;
            }
            if (cursor.Accept("STRUCT"))
            {
                field.type = "RECORD";
                cursor.Expect("<");
                do
                {
                    Field member;
                    std::string name = cursor.Name();
                    member = ParseType(cursor);
                    member.name = name;
                    field.fields.push_back(std::move(member));
                } while (cursor.Accept(","));
                cursor.Expect(">");
                return field;
            }
            const Token& token = cursor.Next();
            CellKind kind;
            if (token.kind != Token::Kind::Word || !KindOf(token.text, kind))
            {
                throw InvalidQuery("Syntax error: Unknown type " + TokenCursor::Describe(token));
            }
            field.type = token.text;
            for (char& c : field.type)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (cursor.Accept("("))
            {
                std::string first = ParseCount(cursor);
                if (kind == CellKind::Numeric)
                {
                    field.precision = first;
                    field.scale = cursor.Accept(",") ? ParseCount(cursor) : "0";
                }
                else if (kind == CellKind::String || kind == CellKind::Bytes)
                {
                    field.maxLength = first;
                }
                else
                {
                    throw InvalidQuery(
                        "Parameterized types are supported only for STRING, BYTES, NUMERIC and BIGNUMERIC");
                }
                cursor.Expect(")");
            }
            return field;
        }

        // Skips a balanced run up to the next "," or ")" at depth zero; returns its text.
        std::string TakeExpression(TokenCursor& cursor, const std::string& text)
        {
            std::size_t begin = cursor.Offset();
            int depth = 0;
            while (!cursor.AtEnd())
            {
                const Token& token = cursor.Peek();
                if (token.kind == Token::Kind::Symbol)
                {
                    if (token.text == "(")
                        ++depth;
                    if (token.text == ")" && depth-- == 0)
                        break;
                    if (token.text == "," && depth == 0)
                        break;
                }
                cursor.Next();
            }
            std::string expression = text.substr(begin, cursor.Offset() - begin);
            while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.back())))
                expression.pop_back();
            return expression;
        }

        void SkipOptions(TokenCursor& cursor)
        {
            if (!cursor.Accept("OPTIONS"))
                return;
            cursor.Expect("(");
            int depth = 1;
            while (!cursor.AtEnd() && depth > 0)
            {
                const Token& token = cursor.Next();
                if (token.kind == Token::Kind::Symbol && token.text == "(")
                    ++depth;
                if (token.kind == Token::Kind::Symbol && token.text == ")")
                    --depth;
            }
        }

        std::map<std::string, std::string> ParseOptions(TokenCursor& cursor)
        {
            std::map<std::string, std::string> options;
            if (!cursor.Accept("OPTIONS"))
                return options;
            cursor.Expect("(");
            if (cursor.Accept(")"))
                return options;
            do
            {
                std::string key = cursor.Name();
                cursor.Expect("=");
                const Token& value = cursor.Next();
                options[key] = value.text;
            } while (cursor.Accept(","));
            cursor.Expect(")");
            return options;
        }

        struct CreateHeader
        {
            bool replace = false;
            bool ifNotExists = false;
            std::string name;
        };

        // CREATE [OR REPLACE] [TEMP] <object> [IF NOT EXISTS] name
        CreateHeader ParseCreateHeader(TokenCursor& cursor, std::string_view object)
        {
            CreateHeader header;
            cursor.Expect("CREATE");
            header.replace = cursor.Accept("OR") && (cursor.Expect("REPLACE"), true);
            if (!cursor.Accept("TEMP"))
                cursor.Accept("TEMPORARY");
            cursor.Expect(object);
            header.ifNotExists = cursor.Accept("IF") && (cursor.Expect("NOT"), cursor.Expect("EXISTS"), true);
            header.name = cursor.Name();
            return header;
        }

    } // namespace

    // --- Store ------------------------------------------------------------------------------------

    Store::Store(std::string defaultLocation) : m_defaultLocation(std::move(defaultLocation))
    {
        if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
        {
            std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open the emulator's SQLite store: " + reason);
        }
        // Service SQL compares strings case-sensitively; so must LIKE.
        Exec("PRAGMA case_sensitive_like = ON");
    }

    Store::~Store()
    {
        sqlite3_close(m_db);
    }

    void Store::Exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        {
            std::string text = message ? message : "unknown SQLite error";
            sqlite3_free(message);
            throw InvalidQuery(text);
        }
    }

    Store::Dataset* Store::FindDataset(const std::string& project, const std::string& dataset)
    {
        auto p = m_projects.find(project);
        if (p == m_projects.end())
            return nullptr;
        auto d = p->second->datasets.find(dataset);
        return d == p->second->datasets.end() ? nullptr : &d->second;
    }

    const Store::Dataset* Store::FindDataset(const std::string& project, const std::string& dataset) const
    {
        return const_cast<Store*>(this)->FindDataset(project, dataset);
    }

    Store::Dataset& Store::RequireDataset(const std::string& project, const std::string& dataset)
    {
        Dataset* found = FindDataset(project, dataset);
        if (!found)
        {
            throw NotFound("Not found: Dataset " + project + ":" + dataset + " was not found in location " +
                           m_defaultLocation);
        }
        return *found;
    }

    TableRef Store::TableName(const QueryContext& context, const std::string& name) const
    {
        std::vector<std::string> parts = SplitDots(name);
        for (const std::string& part : parts)
        {
            if (part.empty())
                throw InvalidQuery("Invalid table name: " + name);
        }
        if (parts.size() == 3)
            return {parts[0], parts[1], parts[2]};
        if (parts.size() == 2)
            return {context.project, parts[0], parts[1]};
        if (parts.size() == 1 && !context.defaultDataset.empty())
        {
            return {context.defaultProject.empty() ? context.project : context.defaultProject, context.defaultDataset,
                    parts[0]};
        }
        throw InvalidQuery("Table \"" + name + "\" must be qualified with a dataset (e.g. dataset.table).");
    }

    std::string Store::ResolveName(const QueryContext& context, const std::string& name, Outcome& outcome,
                                   bool& generated)
    {
        std::vector<std::string> parts = SplitDots(name);
        if (parts.size() == 1 && context.defaultDataset.empty())
            return QuoteIdentifier(name);
        TableRef ref = TableName(context, name);
        if (parts.size() == 1)
        {
            const Dataset* dataset = FindDataset(ref.project, ref.dataset);
            if (!dataset || !dataset->tables.count(ref.table))
                return QuoteIdentifier(name); // a column
        }
        if (ref.dataset == kGeneratedDataset && FindDataset(ref.project, ref.dataset) && GeneratedRowCount(ref.table))
        {
            generated = true;
            outcome.referencedTables.push_back(ref);
            return QuoteIdentifier(SqliteName(ref));
        }
        Dataset& dataset = RequireDataset(ref.project, ref.dataset);
        if (!dataset.tables.count(ref.table))
        {
            throw NotFound("Not found: Table " + ref.project + ":" + ref.dataset + "." + ref.table +
                           " was not found in location " + dataset.location);
        }
        outcome.referencedTables.push_back(ref);
        return QuoteIdentifier(SqliteName(ref));
    }

    const Field* Store::FindColumn(const std::string& sqliteTable, const std::string& column) const
    {
        std::vector<std::string> parts = SplitDots(sqliteTable);
        if (parts.size() != 3)
            return nullptr;
        const Dataset* dataset = FindDataset(parts[0], parts[1]);
        if (!dataset)
            return nullptr;
        auto table = dataset->tables.find(parts[2]);
        if (table == dataset->tables.end())
            return nullptr;
        for (const Field& field : table->second.schema)
        {
            if (field.name == column)
                return &field;
        }
        return nullptr;
    }

    Outcome Store::Run(const QueryContext& context, const std::string& statement)
    {
        std::lock_guard lock(m_mutex);
        return RunLocked(context, statement);
    }

    Outcome Store::RunLocked(const QueryContext& context, const std::string& statement)
    {
        std::vector<Token> tokens = Tokenize(statement);
        Outcome outcome;
        outcome.statementType = StatementType(tokens);
        const std::string& type = outcome.statementType;
        bool ddl = type.rfind("CREATE_", 0) == 0 || type.rfind("DROP_", 0) == 0;
        if (ddl && sqlite3_get_autocommit(m_db) == 0)
        {
            throw InvalidQuery("DDL statements are not supported inside a transaction in the emulator");
        }
        if (type == "CREATE_TABLE" || type == "CREATE_TABLE_AS_SELECT")
        {
            return CreateTable(context, statement, type == "CREATE_TABLE_AS_SELECT");
        }
        if (type == "CREATE_VIEW")
            return CreateView(context, statement);
        if (type == "CREATE_FUNCTION" || type == "CREATE_PROCEDURE")
        {
            return CreateRoutine(context, statement, type == "CREATE_PROCEDURE");
        }
        if (type == "CREATE_SCHEMA")
            return CreateSchema(context, statement);
        if (type.rfind("DROP_", 0) == 0)
            return Drop(context, statement, type);
        if (type == "BEGIN_TRANSACTION" || type == "COMMIT_TRANSACTION" || type == "ROLLBACK_TRANSACTION")
        {
            if (context.dryRun)
                return outcome;
            bool open = sqlite3_get_autocommit(m_db) == 0;
            if (type == "BEGIN_TRANSACTION")
            {
                if (open)
                    throw InvalidQuery("Transaction is already open; nested transactions are not supported");
                Exec("BEGIN");
            }
            else
            {
                if (!open)
                    throw InvalidQuery("There is no active transaction to " +
                                       std::string(type[0] == 'C' ? "commit" : "roll back"));
                Exec(type == "COMMIT_TRANSACTION" ? "COMMIT" : "ROLLBACK");
            }
            return outcome;
        }
        if (type == "TRUNCATE_TABLE")
        {
            TokenCursor cursor(tokens, statement);
            cursor.Expect("TRUNCATE");
            cursor.Expect("TABLE");
            std::string name = cursor.Name();
            QueryContext rewritten = context;
            return Query(rewritten, "DELETE FROM `" + name + "`", std::move(outcome));
        }
        if (type == "SELECT" || type == "INSERT" || type == "UPDATE" || type == "DELETE")
        {
            return Query(context, statement, std::move(outcome));
        }
        std::string first = tokens.empty() || tokens[0].kind == Token::Kind::End ? "end of input" : tokens[0].text;
        throw InvalidQuery("Syntax error: Unexpected keyword " + first + " at [1:1]");
    }

    Outcome Store::Query(const QueryContext& context, const std::string& statement, Outcome outcome)
    {
        bool generated = false;
        std::vector<std::string> parameterTypes;
        std::vector<std::string> parameterColumns;
        std::string translated = Translate(
            statement, [&](const std::string& name) { return ResolveName(context, name, outcome, generated); },
            [&](std::size_t, std::string_view before)
            {
                // "column <op> ?": the parameter takes the column's type.
                std::string type = "STRING";
                std::size_t end = before.find_last_not_of(" \t\r\n");
                if (end != std::string_view::npos)
                {
                    std::size_t opStart = end;
                    while (opStart > 0 && std::strchr("=<>!", before[opStart - 1]))
                        --opStart;
                    if (std::strchr("=<>!", before[end]) && opStart > 0)
                    {
                        std::string_view left = before.substr(0, opStart);
                        std::size_t last = left.find_last_not_of(" \t\r\n");
                        if (last != std::string_view::npos)
                        {
                            std::size_t first = last;
                            bool quoted = left[last] == '"';
                            if (quoted)
                            {
                                first = left.rfind('"', last - (last > 0 ? 1 : 0));
                            }
                            else
                            {
                                while (first > 0 && (std::isalnum(static_cast<unsigned char>(left[first - 1])) ||
                                                     left[first - 1] == '_'))
                                    --first;
                            }
                            if (first != std::string_view::npos && first <= last)
                            {
                                std::string column(left.substr(first, last - first + 1));
                                if (quoted && column.size() >= 2)
                                    column = column.substr(1, column.size() - 2);
                                for (const TableRef& ref : outcome.referencedTables)
                                {
                                    if (const Field* field = FindColumn(SqliteName(ref), column))
                                    {
                                        if (field->mode != "REPEATED")
                                            type = StandardTypeName(field->type);
                                    }
                                }
                            }
                        }
                    }
                }
                parameterTypes.push_back(type);
            });
        outcome.parameterTypes = parameterTypes;

        if (generated)
        {
            // The generated tables answer exactly "SELECT * FROM `…bench.rows_N`".
            std::vector<Token> tokens = Tokenize(statement);
            bool plain = tokens.size() == 5 && IsWord(tokens[0], "SELECT") && tokens[1].text == "*" &&
                         IsWord(tokens[2], "FROM") && tokens[3].kind == Token::Kind::Quoted;
            if (!plain || outcome.referencedTables.size() != 1 || outcome.statementType != "SELECT")
            {
                throw InvalidQuery("The generated table " + outcome.referencedTables.front().table +
                                   " answers only SELECT * FROM it");
            }
            ResultSet result;
            result.schema = GeneratedSchema();
            result.generatedRows = GeneratedRowCount(outcome.referencedTables.front().table);
            outcome.result = std::move(result);
            return outcome;
        }

        const char* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, translated.c_str(), static_cast<int>(translated.size()), &raw, &tail) != SQLITE_OK)
        {
            throw InvalidQuery(sqlite3_errmsg(m_db));
        }
        StatementPtr prepared(raw);
        if (!prepared)
            throw InvalidQuery("Syntax error: Unexpected end of statement");
        for (const char* p = tail; p && *p; ++p)
        {
            if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            {
                throw InvalidQuery("Syntax error: Expected end of input but got more text");
            }
        }
        int parameterCount = sqlite3_bind_parameter_count(raw);
        if (!context.dryRun)
        {
            if (static_cast<std::size_t>(parameterCount) != context.parameters.size())
            {
                throw InvalidQuery("Query has " + std::to_string(parameterCount) + " positional parameters but " +
                                   std::to_string(context.parameters.size()) + " were given");
            }
            for (int i = 0; i < parameterCount; ++i)
            {
                const Parameter& parameter = context.parameters[static_cast<std::size_t>(i)];
                int rc = SQLITE_OK;
                CellKind kind = CellKind::String;
                if (!KindOf(parameter.type, kind))
                    throw InvalidQuery("Unsupported query parameter type: " + parameter.type);
                if (!parameter.value)
                {
                    rc = sqlite3_bind_null(raw, i + 1);
                }
                else
                {
                    const std::string& text = *parameter.value;
                    switch (kind)
                    {
                        case CellKind::Int64:
                        {
                            std::int64_t v = 0;
                            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
                            if (ec != std::errc{} || end != text.data() + text.size())
                                throw InvalidQuery("Invalid INT64 value: " + text);
                            rc = sqlite3_bind_int64(raw, i + 1, v);
                            break;
                        }
                        case CellKind::Float64:
                        {
                            char* end = nullptr;
                            double v = std::strtod(text.c_str(), &end);
                            if (text.empty() || *end)
                                throw InvalidQuery("Invalid FLOAT64 value: " + text);
                            rc = sqlite3_bind_double(raw, i + 1, v);
                            break;
                        }
                        case CellKind::Bool:
                            if (strcasecmp(text.c_str(), "true") != 0 && strcasecmp(text.c_str(), "false") != 0)
                            {
                                throw InvalidQuery("Invalid BOOL value: " + text);
                            }
                            rc = sqlite3_bind_int(raw, i + 1, strcasecmp(text.c_str(), "true") == 0);
                            break;
                        case CellKind::Bytes:
                        {
                            std::optional<std::string> bytes = Base64DecodeStrict(text);
                            if (!bytes)
                                throw InvalidQuery("Invalid BYTES value: not base64");
                            rc = sqlite3_bind_blob(raw, i + 1, bytes->data(), static_cast<int>(bytes->size()),
                                                   SQLITE_TRANSIENT);
                            break;
                        }
                        default:
                            rc = sqlite3_bind_text(raw, i + 1, text.data(), static_cast<int>(text.size()),
                                                   SQLITE_TRANSIENT);
                            break;
                    }
                }
                if (rc != SQLITE_OK)
                    throw InvalidQuery(sqlite3_errmsg(m_db));
            }
        }

        bool select = outcome.statementType == "SELECT";
        int columns = sqlite3_column_count(raw);
        std::vector<Field> schema(static_cast<std::size_t>(columns));
        std::vector<bool> typed(schema.size(), false);
        for (int c = 0; c < columns; ++c)
        {
            Field& field = schema[static_cast<std::size_t>(c)];
            field.name = sqlite3_column_name(raw, c);
            const char* table = sqlite3_column_table_name(raw, c);
            const char* origin = sqlite3_column_origin_name(raw, c);
            if (table && origin)
            {
                if (const Field* column = FindColumn(table, origin))
                {
                    std::string name = field.name;
                    field = *column;
                    field.name = name;
                    field.defaultValueExpression.clear();
                    typed[static_cast<std::size_t>(c)] = true;
                }
            }
        }
        if (context.dryRun)
        {
            for (std::size_t c = 0; c < schema.size(); ++c)
            {
                if (!typed[c])
                    schema[c].type = "STRING";
            }
            if (select)
            {
                ResultSet result;
                result.schema = std::move(schema);
                outcome.result = std::move(result);
            }
            return outcome;
        }

        std::vector<std::vector<Value>> rows;
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        {
            std::vector<Value> row;
            row.reserve(schema.size());
            for (int c = 0; c < columns; ++c)
                row.push_back(ColumnValue(raw, c));
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw InvalidQuery(sqlite3_errmsg(m_db));
        if (!select)
        {
            outcome.affectedRows = sqlite3_changes64(m_db);
            outcome.dmlCountName = outcome.statementType == "INSERT"   ? "insertedRowCount"
                                   : outcome.statementType == "UPDATE" ? "updatedRowCount"
                                                                       : "deletedRowCount";
            return outcome;
        }
        for (std::size_t c = 0; c < schema.size(); ++c)
        {
            if (typed[c])
                continue;
            schema[c].type = "STRING";
            for (const auto& row : rows)
            {
                const Value& v = row[c];
                if (std::holds_alternative<std::monostate>(v))
                    continue;
                schema[c].type = std::holds_alternative<std::int64_t>(v)  ? "INTEGER"
                                 : std::holds_alternative<double>(v)      ? "FLOAT"
                                 : std::holds_alternative<std::string>(v) ? "STRING"
                                                                          : "BYTES";
                break;
            }
        }
        ResultSet result;
        result.schema = schema;
        result.rows.reserve(rows.size());
        for (const auto& row : rows)
        {
            std::string text = "{\"f\":[";
            for (std::size_t c = 0; c < row.size(); ++c)
            {
                if (c)
                    text += ',';
                text += "{\"v\":";
                AppendCell(text, schema[c], row[c]);
                text += '}';
            }
            text += "]}";
            result.rows.push_back(std::move(text));
        }
        if (context.destination)
        {
            // Large results: the rows also become a table, replaced when it exists.
            const TableRef& ref = *context.destination;
            Dataset& dataset = RequireDataset(ref.project, ref.dataset);
            std::string name = QuoteIdentifier(SqliteName(ref));
            Exec("DROP TABLE IF EXISTS " + name);
            std::string create = "CREATE TABLE " + name + " (";
            for (std::size_t c = 0; c < schema.size(); ++c)
            {
                create += (c ? ", " : "") + QuoteIdentifier(schema[c].name) + " " + Affinity(schema[c]);
            }
            Exec(create + ")");
            std::string insert = "INSERT INTO " + name + " VALUES (";
            for (std::size_t c = 0; c < schema.size(); ++c)
                insert += c ? ",?" : "?";
            insert += ")";
            sqlite3_stmt* rawInsert = nullptr;
            if (sqlite3_prepare_v2(m_db, insert.c_str(), -1, &rawInsert, nullptr) != SQLITE_OK)
                throw InvalidQuery(sqlite3_errmsg(m_db));
            StatementPtr inserter(rawInsert);
            for (const auto& row : rows)
            {
                sqlite3_reset(rawInsert);
                for (std::size_t c = 0; c < row.size(); ++c)
                {
                    int at = static_cast<int>(c + 1);
                    const Value& v = row[c];
                    if (const auto* i = std::get_if<std::int64_t>(&v))
                        sqlite3_bind_int64(rawInsert, at, *i);
                    else if (const auto* d = std::get_if<double>(&v))
                        sqlite3_bind_double(rawInsert, at, *d);
                    else if (const auto* s = std::get_if<std::string>(&v))
                        sqlite3_bind_text(rawInsert, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
                    else if (const auto* b = std::get_if<std::vector<unsigned char>>(&v))
                        sqlite3_bind_blob(rawInsert, at, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
                    else
                        sqlite3_bind_null(rawInsert, at);
                }
                if (sqlite3_step(rawInsert) != SQLITE_DONE)
                    throw InvalidQuery(sqlite3_errmsg(m_db));
            }
            TableInfo info;
            info.ref = ref;
            info.schema = schema;
            dataset.tables[ref.table] = std::move(info);
        }
        outcome.result = std::move(result);
        return outcome;
    }

    Outcome Store::CreateTable(const QueryContext& context, const std::string& statement, bool asSelect)
    {
        std::vector<Token> tokens = Tokenize(statement);
        TokenCursor cursor(tokens, statement);
        Outcome outcome;
        outcome.statementType = asSelect ? "CREATE_TABLE_AS_SELECT" : "CREATE_TABLE";
        auto [replace, ifNotExists, objectName] = ParseCreateHeader(cursor, "TABLE");
        TableRef ref = TableName(context, objectName);
        Dataset& dataset = RequireDataset(ref.project, ref.dataset);
        outcome.ddlTarget = ref;
        outcome.ddlOperation = replace ? "REPLACE" : "CREATE";
        bool exists = dataset.tables.count(ref.table) > 0;
        if (exists && !replace)
        {
            if (ifNotExists)
            {
                outcome.ddlOperation = "SKIP";
                return outcome;
            }
            throw ServiceError(409, "duplicate",
                               "Already Exists: Table " + ref.project + ":" + ref.dataset + "." + ref.table);
        }
        std::vector<Field> schema;
        if (cursor.Accept("("))
        {
            do
            {
                std::string name = cursor.Name();
                Field field = ParseType(cursor);
                field.name = name;
                while (!cursor.AtEnd() && !(cursor.Peek().kind == Token::Kind::Symbol &&
                                            (cursor.Peek().text == "," || cursor.Peek().text == ")")))
                {
                    if (cursor.Accept("NOT"))
                    {
                        cursor.Expect("NULL");
                        if (field.mode == "REPEATED")
                            throw InvalidQuery("NOT NULL cannot be applied to an ARRAY column");
                        field.mode = "REQUIRED";
                    }
                    else if (cursor.Accept("DEFAULT"))
                    {
                        field.defaultValueExpression = TakeExpression(cursor, statement);
                    }
                    else if (IsWord(cursor.Peek(), "OPTIONS"))
                    {
                        SkipOptions(cursor);
                    }
                    else
                    {
                        throw InvalidQuery("Syntax error: Unexpected " + TokenCursor::Describe(cursor.Peek()) +
                                           " in column " + name);
                    }
                }
                for (const Field& other : schema)
                {
                    if (strcasecmp(other.name.c_str(), field.name.c_str()) == 0)
                        throw InvalidQuery("Duplicate column name: " + field.name);
                }
                schema.push_back(std::move(field));
            } while (cursor.Accept(","));
            cursor.Expect(")");
        }
        SkipOptions(cursor);
        std::string select;
        if (asSelect)
        {
            cursor.Expect("AS");
            select = cursor.Rest();
        }
        else if (!cursor.AtEnd())
        {
            throw InvalidQuery("Syntax error: Unexpected " + TokenCursor::Describe(cursor.Peek()));
        }
        if (schema.empty() && !asSelect)
            throw InvalidQuery("A table needs at least one column");
        if (context.dryRun)
            return outcome;

        if (asSelect)
        {
            QueryContext inner = context;
            inner.destination = ref;
            Outcome selectOutcome;
            selectOutcome.statementType = "SELECT";
            Outcome result = Query(inner, select, std::move(selectOutcome));
            outcome.referencedTables = result.referencedTables;
            return outcome;
        }
        std::string name = QuoteIdentifier(SqliteName(ref));
        if (exists)
            Exec("DROP TABLE IF EXISTS " + name);
        std::string create = "CREATE TABLE " + name + " (";
        for (std::size_t c = 0; c < schema.size(); ++c)
        {
            const Field& field = schema[c];
            create += (c ? ", " : "") + QuoteIdentifier(field.name) + " " + Affinity(field);
            if (field.mode == "REQUIRED")
                create += " NOT NULL";
            if (!field.defaultValueExpression.empty())
            {
                Outcome ignored;
                bool generated = false;
                create += " DEFAULT (" +
                          Translate(field.defaultValueExpression,
                                    [&](const std::string& n) { return ResolveName(context, n, ignored, generated); }) +
                          ")";
            }
        }
        Exec(create + ")");
        TableInfo info;
        info.ref = ref;
        info.schema = std::move(schema);
        dataset.tables[ref.table] = std::move(info);
        return outcome;
    }

    std::vector<Field> Store::ViewSchema(const std::string& sqliteName)
    {
        std::string sql = "SELECT * FROM " + QuoteIdentifier(sqliteName);
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw InvalidQuery(sqlite3_errmsg(m_db));
        StatementPtr prepared(raw);
        std::vector<Field> schema;
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
        {
            Field field;
            const char* table = sqlite3_column_table_name(raw, c);
            const char* origin = sqlite3_column_origin_name(raw, c);
            const Field* column = table && origin ? FindColumn(table, origin) : nullptr;
            if (column)
            {
                field = *column;
                field.defaultValueExpression.clear();
                if (field.mode == "REQUIRED")
                    field.mode = "NULLABLE";
            }
            else
            {
                const char* declared = sqlite3_column_decltype(raw, c);
                field.type = declared && strcasecmp(declared, "INTEGER") == 0 ? "INTEGER"
                             : declared && strcasecmp(declared, "REAL") == 0  ? "FLOAT"
                                                                              : "STRING";
            }
            field.name = sqlite3_column_name(raw, c);
            schema.push_back(std::move(field));
        }
        return schema;
    }

    Outcome Store::CreateView(const QueryContext& context, const std::string& statement)
    {
        std::vector<Token> tokens = Tokenize(statement);
        TokenCursor cursor(tokens, statement);
        Outcome outcome;
        outcome.statementType = "CREATE_VIEW";
        auto [replace, ifNotExists, objectName] = ParseCreateHeader(cursor, "VIEW");
        TableRef ref = TableName(context, objectName);
        Dataset& dataset = RequireDataset(ref.project, ref.dataset);
        SkipOptions(cursor);
        cursor.Expect("AS");
        std::string query = cursor.Rest();
        outcome.ddlTarget = ref;
        outcome.ddlOperation = replace ? "REPLACE" : "CREATE";
        bool exists = dataset.tables.count(ref.table) > 0;
        if (exists && !replace)
        {
            if (ifNotExists)
                return outcome;
            throw ServiceError(409, "duplicate",
                               "Already Exists: Table " + ref.project + ":" + ref.dataset + "." + ref.table);
        }
        if (exists && dataset.tables[ref.table].type != "VIEW")
            throw InvalidQuery(ref.table + " is not a view");
        bool generated = false;
        std::string translated =
            Translate(query, [&](const std::string& n) { return ResolveName(context, n, outcome, generated); });
        if (generated)
            throw InvalidQuery("Views over generated tables are not supported");
        if (context.dryRun)
            return outcome;
        std::string name = QuoteIdentifier(SqliteName(ref));
        Exec("SAVEPOINT create_view");
        try
        {
            if (exists)
                Exec("DROP VIEW IF EXISTS " + name);
            Exec("CREATE VIEW " + name + " AS " + translated);
            TableInfo info;
            info.ref = ref;
            info.type = "VIEW";
            info.viewQuery = query;
            info.schema = ViewSchema(SqliteName(ref));
            Exec("RELEASE create_view");
            dataset.tables[ref.table] = std::move(info);
        }
        catch (...)
        {
            Exec("ROLLBACK TO create_view");
            Exec("RELEASE create_view");
            throw;
        }
        return outcome;
    }

    Outcome Store::CreateRoutine(const QueryContext& context, const std::string& statement, bool procedure)
    {
        std::vector<Token> tokens = Tokenize(statement);
        TokenCursor cursor(tokens, statement);
        Outcome outcome;
        outcome.statementType = procedure ? "CREATE_PROCEDURE" : "CREATE_FUNCTION";
        auto [replace, ifNotExists, objectName] = ParseCreateHeader(cursor, procedure ? "PROCEDURE" : "FUNCTION");
        TableRef ref = TableName(context, objectName);
        Dataset& dataset = RequireDataset(ref.project, ref.dataset);
        outcome.ddlTarget = ref;
        outcome.ddlOperation = replace ? "REPLACE" : "CREATE";
        RoutineInfo routine;
        routine.ref = ref;
        routine.routineType = procedure ? "PROCEDURE" : "SCALAR_FUNCTION";
        routine.language = "SQL";
        cursor.Expect("(");
        if (!cursor.Accept(")"))
        {
            do
            {
                RoutineArgument argument;
                if (procedure)
                {
                    argument.mode = "IN";
                    if (cursor.Accept("IN"))
                        argument.mode = "IN";
                    else if (cursor.Accept("OUT"))
                        argument.mode = "OUT";
                    else if (cursor.Accept("INOUT"))
                        argument.mode = "INOUT";
                }
                argument.name = cursor.Name();
                argument.type = ParseType(cursor);
                routine.arguments.push_back(std::move(argument));
            } while (cursor.Accept(","));
            cursor.Expect(")");
        }
        if (cursor.Accept("RETURNS"))
            ParseType(cursor);
        if (cursor.Accept("LANGUAGE"))
            routine.language = cursor.Name();
        for (char& c : routine.language)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (dataset.routines.count(ref.table) && !replace)
        {
            if (ifNotExists)
                return outcome;
            throw ServiceError(409, "duplicate",
                               "Already Exists: Routine " + ref.project + ":" + ref.dataset + "." + ref.table);
        }
        if (!context.dryRun)
            dataset.routines[ref.table] = std::move(routine);
        return outcome;
    }

    Outcome Store::CreateSchema(const QueryContext& context, const std::string& statement)
    {
        std::vector<Token> tokens = Tokenize(statement);
        TokenCursor cursor(tokens, statement);
        Outcome outcome;
        outcome.statementType = "CREATE_SCHEMA";
        auto header = ParseCreateHeader(cursor, "SCHEMA");
        bool ifNotExists = header.ifNotExists;
        std::vector<std::string> parts = SplitDots(header.name);
        if (parts.size() > 2 || parts.front().empty() || parts.back().empty())
            throw InvalidQuery("Invalid dataset name");
        std::string project = parts.size() == 2 ? parts[0] : context.project;
        std::string dataset = parts.back();
        std::map<std::string, std::string> options = ParseOptions(cursor);
        outcome.ddlTarget = TableRef{project, dataset, ""};
        outcome.ddlOperation = "CREATE";
        if (FindDataset(project, dataset))
        {
            if (ifNotExists)
                return outcome;
            throw ServiceError(409, "duplicate", "Already Exists: Dataset " + project + ":" + dataset);
        }
        if (context.dryRun)
            return outcome;
        auto& entry = m_projects[project];
        if (!entry)
        {
            entry = std::make_unique<Project>();
            entry->friendlyName = project;
        }
        if (options.count("project_friendly_name"))
            entry->friendlyName = options["project_friendly_name"];
        entry->datasets[dataset].location = options.count("location") ? options["location"] : m_defaultLocation;
        return outcome;
    }

    Outcome Store::Drop(const QueryContext& context, const std::string& statement, const std::string& type)
    {
        std::vector<Token> tokens = Tokenize(statement);
        TokenCursor cursor(tokens, statement);
        Outcome outcome;
        outcome.statementType = type;
        outcome.ddlOperation = "DROP";
        cursor.Expect("DROP");
        std::string object = cursor.Next().text;
        bool ifExists = cursor.Accept("IF") && (cursor.Expect("EXISTS"), true);
        std::string name = cursor.Name();
        if (type == "DROP_SCHEMA")
        {
            std::vector<std::string> parts = SplitDots(name);
            std::string project = parts.size() == 2 ? parts[0] : context.project;
            bool cascade = cursor.Accept("CASCADE");
            outcome.ddlTarget = TableRef{project, parts.back(), ""};
            Dataset* dataset = FindDataset(project, parts.back());
            if (!dataset)
            {
                if (ifExists)
                    return outcome;
                RequireDataset(project, parts.back());
            }
            if (!cascade && (!dataset->tables.empty() || !dataset->routines.empty()))
            {
                throw InvalidQuery("Dataset " + project + ":" + parts.back() +
                                   " is still in use; use DROP SCHEMA ... CASCADE");
            }
            if (context.dryRun)
                return outcome;
            for (const auto& [table, info] : dataset->tables)
            {
                Exec(std::string(info.type == "VIEW" ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") +
                     QuoteIdentifier(SqliteName(info.ref)));
            }
            m_projects[project]->datasets.erase(parts.back());
            return outcome;
        }
        TableRef ref = TableName(context, name);
        outcome.ddlTarget = ref;
        Dataset& dataset = RequireDataset(ref.project, ref.dataset);
        if (type == "DROP_FUNCTION" || type == "DROP_PROCEDURE")
        {
            if (!dataset.routines.count(ref.table))
            {
                if (ifExists)
                    return outcome;
                throw NotFound("Not found: Routine " + ref.project + ":" + ref.dataset + "." + ref.table);
            }
            if (!context.dryRun)
                dataset.routines.erase(ref.table);
            return outcome;
        }
        auto table = dataset.tables.find(ref.table);
        if (table == dataset.tables.end())
        {
            if (ifExists)
                return outcome;
            throw NotFound("Not found: Table " + ref.project + ":" + ref.dataset + "." + ref.table);
        }
        bool view = table->second.type == "VIEW";
        if (view != (type == "DROP_VIEW"))
        {
            throw InvalidQuery(ref.table + " is a " + (view ? "view" : "table") + "; use DROP " +
                               (view ? "VIEW" : "TABLE"));
        }
        (void)object;
        if (context.dryRun)
            return outcome;
        Exec(std::string(view ? "DROP VIEW " : "DROP TABLE ") + QuoteIdentifier(SqliteName(ref)));
        dataset.tables.erase(table);
        return outcome;
    }

    // --- Catalog --------------------------------------------------------------------------------

    std::vector<std::pair<std::string, std::string>> Store::Projects() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<std::string, std::string>> projects;
        for (const auto& [id, project] : m_projects)
            projects.emplace_back(id, project->friendlyName);
        return projects;
    }

    bool Store::HasProject(const std::string& project) const
    {
        std::lock_guard lock(m_mutex);
        return m_projects.count(project) > 0;
    }

    std::vector<std::pair<std::string, std::string>> Store::Datasets(const std::string& project) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_projects.find(project);
        if (found == m_projects.end())
            throw NotFound("Not found: Project " + project);
        std::vector<std::pair<std::string, std::string>> datasets;
        for (const auto& [id, dataset] : found->second->datasets)
            datasets.emplace_back(id, dataset.location);
        return datasets;
    }

    bool Store::HasDataset(const std::string& project, const std::string& dataset) const
    {
        std::lock_guard lock(m_mutex);
        return FindDataset(project, dataset) != nullptr;
    }

    void Store::CreateDataset(const std::string& project, const std::string& dataset, const std::string& location)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_projects.find(project);
        if (found == m_projects.end())
            throw NotFound("Not found: Project " + project);
        if (found->second->datasets.count(dataset))
        {
            throw ServiceError(409, "duplicate", "Already Exists: Dataset " + project + ":" + dataset);
        }
        found->second->datasets[dataset].location = location.empty() ? m_defaultLocation : location;
    }

    std::vector<TableInfo> Store::Tables(const std::string& project, const std::string& dataset) const
    {
        std::lock_guard lock(m_mutex);
        const Dataset* found = FindDataset(project, dataset);
        if (!found)
            throw NotFound("Not found: Dataset " + project + ":" + dataset);
        std::vector<TableInfo> tables;
        for (const auto& [id, table] : found->tables)
            tables.push_back(table);
        return tables;
    }

    std::optional<TableInfo> Store::Table(const TableRef& ref) const
    {
        std::lock_guard lock(m_mutex);
        const Dataset* dataset = FindDataset(ref.project, ref.dataset);
        if (!dataset)
            throw NotFound("Not found: Dataset " + ref.project + ":" + ref.dataset);
        auto found = dataset->tables.find(ref.table);
        if (found != dataset->tables.end())
            return found->second;
        if (ref.dataset == kGeneratedDataset)
        {
            if (auto rows = GeneratedRowCount(ref.table))
            {
                TableInfo info;
                info.ref = ref;
                info.schema = GeneratedSchema();
                info.generatedRows = rows;
                return info;
            }
        }
        return std::nullopt;
    }

    std::vector<RoutineInfo> Store::Routines(const std::string& project, const std::string& dataset) const
    {
        std::lock_guard lock(m_mutex);
        const Dataset* found = FindDataset(project, dataset);
        if (!found)
            throw NotFound("Not found: Dataset " + project + ":" + dataset);
        std::vector<RoutineInfo> routines;
        for (const auto& [id, routine] : found->routines)
            routines.push_back(routine);
        return routines;
    }

    bool Store::InTransaction() const
    {
        std::lock_guard lock(m_mutex);
        return sqlite3_get_autocommit(m_db) == 0;
    }

    // --- Generated table --------------------------------------------------------------------------

    std::vector<Field> Store::GeneratedSchema()
    {
        auto field = [](const char* name, const char* type)
        {
            Field f;
            f.name = name;
            f.type = type;
            f.mode = "REQUIRED";
            return f;
        };
        return {field("id", "INT64"), field("value", "FLOAT64"), field("name", "STRING"),
                field("day", "DATE"), field("ts", "TIMESTAMP"),  field("amount", "NUMERIC")};
    }

    void Store::AppendGeneratedRows(std::string& out, std::uint64_t first, std::uint64_t count)
    {
        char number[32];
        auto appendNumber = [&](std::uint64_t v)
        {
            auto [end, ec] = std::to_chars(number, number + sizeof number, v);
            (void)ec;
            out.append(number, static_cast<std::size_t>(end - number));
        };
        for (std::uint64_t i = first; i < first + count; ++i)
        {
            std::uint64_t id = i + 1;
            if (i != first)
                out.push_back(',');
            out += "{\"f\":[{\"v\":\"";
            appendNumber(id);
            out += "\"},{\"v\":\"";
            // value = id / 4: exact in binary, so its text is short and deterministic.
            appendNumber(id / 4);
            static constexpr const char* kQuarters[] = {"", ".25", ".5", ".75"};
            out += kQuarters[id % 4];
            out += "\"},{\"v\":\"name-";
            appendNumber(id);
            out += "\"},{\"v\":\"";
            AppendDateText(out, static_cast<std::int64_t>(id % 36524));
            out += "\"},{\"v\":\"";
            AppendTimestampText(out, 1'600'000'000'000'000 + static_cast<std::int64_t>(id) * 1'000'001);
            out += "\"},{\"v\":\"";
            appendNumber(id);
            out.push_back('.');
            std::uint64_t cents = (id * 7) % 100;
            out.push_back(static_cast<char>('0' + cents / 10));
            out.push_back(static_cast<char>('0' + cents % 10));
            out += "\"}]}";
        }
    }

    void Store::AppendGeneratedAvroRows(std::string& out, std::uint64_t first, std::uint64_t count)
    {
        // Widest row: id and day varints, the double, "name-" and up to 20 digits, the timestamp
        // varint and the 16-byte decimal with its length.
        constexpr std::size_t kMaxRowBytes = 4 * AvroBinary::kMaxVarint + 8 + 1 + 5 + 20 + 1 + 16;
        const std::size_t start = out.size();
        out.resize(start + count * kMaxRowBytes);
        char* at = out.data() + start;
        char name[32] = "name-";
        for (std::uint64_t i = first; i < first + count; ++i)
        {
            const std::uint64_t id = i + 1;
            at = AvroBinary::Long(at, static_cast<std::int64_t>(id));
            at = AvroBinary::Double(at, static_cast<double>(id) / 4);
            auto [nameEnd, ec] = std::to_chars(name + 5, name + sizeof name, id);
            (void)ec;
            at = AvroBinary::Bytes(at, std::string_view(name, static_cast<std::size_t>(nameEnd - name)));
            at = AvroBinary::Long(at, static_cast<std::int64_t>(id % 36524));
            at = AvroBinary::Long(at, 1'600'000'000'000'000 + static_cast<std::int64_t>(id) * 1'000'001);
            // NUMERIC at scale 9: id and two decimals of cents.
            const auto cents = static_cast<std::int64_t>((id * 7) % 100);
            at = AvroBinary::Decimal(at, static_cast<std::int64_t>(id) * 1'000'000'000 + cents * 10'000'000, 16);
        }
        out.resize(static_cast<std::size_t>(at - out.data()));
    }

} // namespace Drovo::Emulator
