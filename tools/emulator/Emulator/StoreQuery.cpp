// The store's queries: a statement run on SQLite, its rows rendered as the service renders cells.
#include "Emulator/Store.h"

#include "Emulator/Crypto.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"
#include "Emulator/StoreShared.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <strings.h>
#include <variant>

namespace Drovo::Emulator
{

    namespace
    {

        using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<unsigned char>>;

        // --- Cells ------------------------------------------------------------------------------------

        void AppendScalarText(std::string& out, CellKind kind, const Value& value)
        {
            // NULL is tested first and comes out as a bare null whatever the kind, so the branches
            // below can count on a value being there.
            if (std::holds_alternative<std::monostate>(value))
            {
                out += "null";
                return;
            }
            if (const auto* i = std::get_if<std::int64_t>(&value))
            {
                // SQLite's storage class does not say what an integer means, so the column's kind
                // decides. A BOOL is stored as 0 or 1.
                switch (kind)
                {
                    case CellKind::Bool:
                        out += *i ? "\"true\"" : "\"false\"";
                        return;
                    case CellKind::Timestamp:
                        // An integer in a TIMESTAMP column counts as whole seconds, while
                        // TimestampText takes microseconds: 5 is passed on as 5000000.
                        AppendJsonString(out, TimestampText(*i * 1000000));
                        return;
                    case CellKind::Bytes:
                        // The decimal digits are what gets encoded, not the binary number: 12
                        // becomes the two characters "12" and then "MTI=".
                        AppendJsonString(out, Base64Encode(std::to_string(*i)));
                        return;
                    default:
                        // Numbers travel as quoted strings, so a 64-bit value keeps all its digits
                        // in a reader that parses JSON numbers as doubles. Digits and a minus sign
                        // need no escaping, so the quotes are added directly.
                        out += '"';
                        out += std::to_string(*i);
                        out += '"';
                        return;
                }
            }
            if (const auto* d = std::get_if<double>(&value))
            {
                // A whole double in an INT64 column prints without a fraction: 3.0 gives "3",
                // while 3.5 falls through to DoubleText. The bound lies just below 2^63, so the
                // cast cannot overflow. NaN fails the equality and infinity fails the bound.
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
                    // Fractions of a second survive as rounded microseconds: 1.5 becomes 1500000.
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
                // The view borrows the blob's bytes and is used only while the value is alive. In
                // a column that is not BYTES the bytes are taken as text as they stand.
                std::string_view bytes(reinterpret_cast<const char*>(b->data()), b->size());
                AppendJsonString(out, kind == CellKind::Bytes ? Base64Encode(bytes) : std::string(bytes));
                return;
            }
            // Text is the one alternative left, since the branches above returned for the others.
            const std::string& text = std::get<std::string>(value);
            switch (kind)
            {
                case CellKind::Bytes:
                    AppendJsonString(out, Base64Encode(text));
                    return;
                case CellKind::Timestamp:
                {
                    std::int64_t micros = 0;
                    // Text that parses is rewritten in TimestampText's form. Text that does not is
                    // shown as stored, so one odd value does not fail the whole query.
                    AppendJsonString(out, ParseTimestamp(text, micros) ? TimestampText(micros) : text);
                    return;
                }
                case CellKind::DateTime:
                {
                    std::string copy = text;
                    // In "2024-01-02 03:04:05" the blank sits at index 10, right after the date,
                    // and becomes a T. The size test keeps the index in range and leaves a bare
                    // date alone.
                    if (copy.size() > 10 && copy[10] == ' ')
                        copy[10] = 'T';
                    AppendJsonString(out, copy);
                    return;
                }
                case CellKind::Bool:
                {
                    // Only "1" and "true", in either case, count as true. Other text, such as
                    // "yes" or an empty string, gives "false".
                    bool truth = text == "1" || strcasecmp(text.c_str(), "true") == 0;
                    out += truth ? "\"true\"" : "\"false\"";
                    return;
                }
                default:
                    AppendJsonString(out, text);
                    return;
            }
        }

        // Maps JSON onto the same alternatives that ColumnValue produces, so AppendScalarText
        // serves both plain columns and values nested in JSON. Booleans become 0 or 1, as they are
        // in an INTEGER column.
        Value FromJson(const rapidjson::Value& json)
        {
            if (json.IsNull())
                return std::monostate{};
            if (json.IsBool())
                return static_cast<std::int64_t>(json.GetBool());
            if (json.IsInt64())
                return json.GetInt64();
            // Must follow the IsInt64 test, because IsNumber is true for integers too. An integer
            // too large for int64 also arrives here and becomes a double.
            if (json.IsNumber())
                return json.GetDouble();
            if (json.IsString())
                return std::string(json.GetString(), json.GetStringLength());
            // Objects and arrays remain. They are written back as compact JSON text, which is what
            // a scalar field shows when the stored value is nested.
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            json.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        // Declared early because the two functions call each other: a record renders its members
        // as cells, and a cell of a STRUCT renders a record.
        void AppendJsonCell(std::string& out, const Field& field, const rapidjson::Value& json, bool element);

        // Walks the schema's fields, not the JSON's members, so the output order and length follow
        // the schema. For INT64 fields a and b, {"b":2} gives {"f":[{"v":null},{"v":"2"}]}. JSON
        // members the schema does not know are dropped.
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
                    // A STRUCT stored as a JSON array is matched by position. When the array is
                    // shorter than the schema, inner stays null for the remaining fields.
                    inner = &json[static_cast<rapidjson::SizeType>(i)];
                }
                // A default-built rapidjson value is JSON null and stands for a missing member. It
                // still goes through AppendJsonCell, so a missing REPEATED member becomes [] and
                // other members become null.
                rapidjson::Value null;
                AppendJsonCell(out, member, inner ? *inner : null, false);
                out += '}';
            }
            out += "]}";
        }

        // A cell of an ARRAY or STRUCT column, stored as JSON text.
        void AppendJsonCell(std::string& out, const Field& field, const rapidjson::Value& json, bool element)
        {
            // String is the starting value and KindOf's result is not checked, so an unrecognised
            // type does not stop the rendering.
            CellKind kind = CellKind::String;
            KindOf(field.type, kind);
            // An array's elements are rendered with the same field, whose mode is still REPEATED,
            // so the element flag marks that the array has been opened. Without it, the 1 in [1,2]
            // would be expected to be an array itself and come out as null. With INT64, [1,2]
            // gives [{"v":"1"},{"v":"2"}].
            if (field.mode == "REPEATED" && !element)
            {
                if (!json.IsArray())
                {
                    // A null array reads as an empty one. Other JSON that is not an array becomes
                    // null.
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
            // Comes after the REPEATED test, so for an array of STRUCTs this is reached once per
            // element, through the recursive call above.
            if (kind == CellKind::Record)
            {
                AppendRecord(out, field, json);
                return;
            }
            AppendScalarText(out, kind, FromJson(json));
        }

        // The entry point for a column's value. ARRAY and STRUCT columns hold JSON text that has
        // to be parsed and walked with the schema; other columns go straight to AppendScalarText.
        void AppendCell(std::string& out, const Field& field, const Value& value)
        {
            CellKind kind = CellKind::String;
            KindOf(field.type, kind);
            if (field.mode == "REPEATED" || kind == CellKind::Record)
            {
                const std::string* text = std::get_if<std::string>(&value);
                rapidjson::Document json;
                // The pointer is tested before it is used for parsing. SQL NULL, a value that is
                // not text and malformed JSON all end in the empty form for the mode, without an
                // exception.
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

        // Goes by the storage class of this row's value, which in SQLite may differ from row to
        // row within a column. The value is copied out because SQLite's pointers do not outlive
        // the next step.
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
                    // The byte count is asked for after the text call, so it measures the UTF-8
                    // form just fetched. Using the count instead of a terminator keeps embedded
                    // zero bytes.
                    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                }
                case SQLITE_BLOB:
                {
                    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
                    // A zero-length blob comes back as a null pointer with 0 bytes, which makes an
                    // empty vector and not a NULL value.
                    return std::vector<unsigned char>(data, data + sqlite3_column_bytes(statement, column));
                }
                default:
                    return std::monostate{};
            }
        }

    } // namespace

    // Translates the statement, compiles it, binds parameters, works out the schema, steps through
    // the rows and renders them. Generated tables and dry runs return early, before any row is
    // read. The outcome is taken by value, filled in along the way and returned; a failure leaves
    // by InvalidQuery, so the caller gets no half-filled outcome.
    Outcome Store::Query(const QueryContext& context, const std::string& statement, Outcome outcome)
    {
        // Handed to ResolveName while Translate runs, so it means something only after Translate
        // has returned.
        bool generated = false;
        std::vector<std::string> parameterTypes;
        std::vector<std::string> parameterColumns;
        std::string translated = Translate(
            statement, [&](const std::string& name) { return ResolveName(context, name, outcome, generated); },
            [&](std::size_t, std::string_view before)
            {
                // "column <op> ?": the parameter takes the column's type.
                std::string type = "STRING";
                // Looks backwards from the parameter. For `WHERE "age" >= ` end lands on the =,
                // opStart moves back to the >, left is `WHERE "age" ` and the column read from its
                // end is age.
                std::size_t end = before.find_last_not_of(" \t\r\n");
                if (end != std::string_view::npos)
                {
                    std::size_t opStart = end;
                    while (opStart > 0 && std::strchr("=<>!", before[opStart - 1]))
                        --opStart;
                    // The nearest character must itself be an operator sign and something must
                    // stand before it. After LIKE, a comma or an opening bracket the type stays
                    // STRING.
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
                                // Starts one before the closing quote, or the search would find
                                // that same quote. When last is 0 there is nothing before it, so
                                // the search stays at 0.
                                first = left.rfind('"', last - (last > 0 ? 1 : 0));
                            }
                            else
                            {
                                // Walks back over a plain name and stops at a blank or a dot, so
                                // t.age yields age. The cast is needed because isalnum is
                                // undefined for negative char values.
                                while (first > 0 && (std::isalnum(static_cast<unsigned char>(left[first - 1])) ||
                                                     left[first - 1] == '_'))
                                    --first;
                            }
                            if (first != std::string_view::npos && first <= last)
                            {
                                std::string column(left.substr(first, last - first + 1));
                                if (quoted && column.size() >= 2)
                                    column = column.substr(1, column.size() - 2);
                                // Searches the tables noted in the outcome by the time this
                                // parameter is met. There is no break, so if several have the
                                // column, the last one decides the type.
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
                // Pushed on every call, matched or not, so that the types stay in step with the
                // parameters' positions.
                parameterTypes.push_back(type);
            });
        // Set before the early returns below, so dry runs and generated tables report parameter
        // types too.
        outcome.parameterTypes = parameterTypes;

        if (generated)
        {
            // The generated tables answer exactly "SELECT * FROM `…bench.rows_N`".
            std::vector<Token> tokens = Tokenize(statement);
            // Four tokens and the closing end token make five, so a WHERE, a LIMIT or an alias is
            // refused. The size is tested first, which keeps the indexes in range.
            bool plain = tokens.size() == 5 && IsWord(tokens[0], "SELECT") && tokens[1].text == "*" &&
                         IsWord(tokens[2], "FROM") && tokens[3].kind == Token::Kind::Quoted;
            if (!plain || outcome.referencedTables.size() != 1 || outcome.statementType != "SELECT")
            {
                throw InvalidQuery("The generated table " + outcome.referencedTables.front().table +
                                   " answers only SELECT * FROM it");
            }
            ResultSet result;
            result.schema = GeneratedSchema();
            // No rows are built here. The result carries the schema and a count taken from the
            // table's name: rows_250 gives 250.
            result.generatedRows = GeneratedRowCount(outcome.referencedTables.front().table);
            outcome.result = std::move(result);
            return outcome;
        }

        const char* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        // Compiling happens for dry runs as well, so they report the same syntax errors. On
        // failure SQLite leaves raw null, and nothing needs freeing before the throw.
        if (sqlite3_prepare_v2(m_db, translated.c_str(), static_cast<int>(translated.size()), &raw, &tail) != SQLITE_OK)
        {
            throw InvalidQuery(sqlite3_errmsg(m_db));
        }
        // Owns the statement from here on, so the throws below finalize it. raw remains a borrowed
        // pointer for the SQLite calls.
        StatementPtr prepared(raw);
        // SQLite reports success with a null statement when the text holds nothing but blanks or
        // comments.
        if (!prepared)
            throw InvalidQuery("Syntax error: Unexpected end of statement");
        // SQLite compiles only the first statement and points tail at what follows. "SELECT 1; "
        // passes, while "SELECT 1; SELECT 2" stops at the second S instead of silently ignoring
        // it.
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
            // SQLite treats an unbound parameter as NULL, so a missing value would quietly change
            // the result if the counts were not compared.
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
                // Checked before the null test, so a NULL of an unsupported type is refused as
                // well.
                if (!KindOf(parameter.type, kind))
                    throw InvalidQuery("Unsupported query parameter type: " + parameter.type);
                if (!parameter.value)
                {
                    // SQLite numbers parameters from 1, hence i + 1 in these calls.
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
                            // The whole text must be consumed: "12x" stops at the x and is
                            // refused. Empty text, a leading blank and a number outside int64 are
                            // refused too.
                            if (ec != std::errc{} || end != text.data() + text.size())
                                throw InvalidQuery("Invalid INT64 value: " + text);
                            rc = sqlite3_bind_int64(raw, i + 1, v);
                            break;
                        }
                        case CellKind::Float64:
                        {
                            char* end = nullptr;
                            double v = std::strtod(text.c_str(), &end);
                            // Empty text needs its own test, because strtod then stops at the
                            // terminator, just as it does after a good number.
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
                            // SQLITE_TRANSIENT makes SQLite take its own copy. That is required
                            // here, as the decoded bytes are gone when this case ends but the
                            // statement reads them later.
                            rc = sqlite3_bind_blob(raw, i + 1, bytes->data(), static_cast<int>(bytes->size()),
                                                   SQLITE_TRANSIENT);
                            break;
                        }
                        default:
                            // The remaining kinds are the ones Affinity stores as TEXT, so their
                            // text is bound as given.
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
        // Zero for a statement that returns no rows, such as a plain INSERT, which leaves the
        // schema empty and skips the loops over it.
        int columns = sqlite3_column_count(raw);
        std::vector<Field> schema(static_cast<std::size_t>(columns));
        // Marks columns whose type came from a stored table. The others are computed and get their
        // type further down.
        std::vector<bool> typed(schema.size(), false);
        for (int c = 0; c < columns; ++c)
        {
            Field& field = schema[static_cast<std::size_t>(c)];
            field.name = sqlite3_column_name(raw, c);
            // The table and column behind a result column, whatever its alias: `SELECT age AS
            // years` has the origin age and the name years. Both are null for an expression such
            // as COUNT(*).
            const char* table = sqlite3_column_table_name(raw, c);
            const char* origin = sqlite3_column_origin_name(raw, c);
            if (table && origin)
            {
                if (const Field* column = FindColumn(table, origin))
                {
                    std::string name = field.name;
                    // The whole field is copied, because mode and nested fields are needed to
                    // render ARRAY and STRUCT cells. The copy overwrites the alias, so the name is
                    // saved before and put back after.
                    field = *column;
                    field.name = name;
                    field.defaultValueExpression.clear();
                    typed[static_cast<std::size_t>(c)] = true;
                }
            }
        }
        // Returns before the first sqlite3_step, so a dry run neither reads rows nor changes data.
        // With no values to look at, computed columns are reported as STRING.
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

        // Rows are kept as raw values until the end, since choosing a type for computed columns
        // and filling a destination table both need them before or besides their rendered text.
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
        // The loop ends on any code other than SQLITE_ROW, and only SQLITE_DONE means success. A
        // failed constraint, for instance, surfaces here.
        if (rc != SQLITE_DONE)
            throw InvalidQuery(sqlite3_errmsg(m_db));
        if (!select)
        {
            // This counts the connection's most recent finished INSERT, UPDATE or DELETE, so it
            // has to be read before another one runs on m_db.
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
            // The first value that is not NULL sets the type: NULL, 7, 2.5 gives INTEGER. A column
            // with only NULLs, or a result without rows, stays STRING.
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
        // Copied, not moved, because the rendering and the destination table below still read
        // schema.
        result.schema = schema;
        result.rows.reserve(rows.size());
        for (const auto& row : rows)
        {
            // A row of the integer 7 and a NULL becomes {"f":[{"v":"7"},{"v":null}]}.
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
            // Looked up before the old table is dropped. The reference is used again at the end to
            // register the new table.
            Dataset& dataset = RequireDataset(ref.project, ref.dataset);
            std::string name = QuoteIdentifier(SqliteName(ref));
            // The query has finished and its rows are copied out, so dropping the old table does
            // not disturb them.
            Exec("DROP TABLE IF EXISTS " + name);
            std::string create = "CREATE TABLE " + name + " (";
            for (std::size_t c = 0; c < schema.size(); ++c)
            {
                // Affinity gives ARRAY and STRUCT columns the type TEXT, which fits the JSON text
                // held in rows.
                create += (c ? ", " : "") + QuoteIdentifier(schema[c].name) + " " + Affinity(schema[c]);
            }
            Exec(create + ")");
            std::string insert = "INSERT INTO " + name + " VALUES (";
            // Builds one placeholder per column: three columns give VALUES (?,?,?).
            for (std::size_t c = 0; c < schema.size(); ++c)
                insert += c ? ",?" : "?";
            insert += ")";
            sqlite3_stmt* rawInsert = nullptr;
            if (sqlite3_prepare_v2(m_db, insert.c_str(), -1, &rawInsert, nullptr) != SQLITE_OK)
                throw InvalidQuery(sqlite3_errmsg(m_db));
            StatementPtr inserter(rawInsert);
            for (const auto& row : rows)
            {
                // One compiled INSERT serves all rows and must be reset before it can be bound
                // again. A reset keeps the old bindings, so the loop binds every column, NULLs
                // included; otherwise the previous row's value would be inserted.
                sqlite3_reset(rawInsert);
                for (std::size_t c = 0; c < row.size(); ++c)
                {
                    int at = static_cast<int>(c + 1);
                    const Value& v = row[c];
                    // The raw values are inserted, not the rendered cells, so a TIMESTAMP or BYTES
                    // value is not stored in its output form.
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
            // Registered after the last insert. Assigning replaces an earlier entry of the same
            // name, matching the DROP above, and the schema keeps modes and nested fields that a
            // TEXT column cannot express.
            dataset.tables[ref.table] = std::move(info);
        }
        outcome.result = std::move(result);
        return outcome;
    }

} // namespace Drovo::Emulator
