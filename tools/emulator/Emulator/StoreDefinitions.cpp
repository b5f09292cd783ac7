// The store's definitions: CREATE TABLE, VIEW, FUNCTION, PROCEDURE and SCHEMA, and DROP, parsed
// into the catalog beside the SQLite tables they make.
#include "Emulator/Store.h"

#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"
#include "Emulator/StoreShared.h"

#include <sqlite3.h>

#include <strings.h>

namespace Drovo::Emulator
{

    namespace
    {

        // Reads the length, precision or scale inside a parameterized type and keeps it as the
        // token's text, with no numeric conversion or range check here. Anything but a number
        // token is a syntax error that names the token found.
        std::string ParseCount(TokenCursor& cursor)
        {
            const Token& token = cursor.Next();
            if (token.kind != Token::Kind::Number)
                throw InvalidQuery("Syntax error: Expected a number but got " + TokenCursor::Describe(token));
            return token.text;
        }

        // Parses one type by recursive descent: ARRAY and STRUCT call back into this function for
        // their element and member types, and anything else must be a single word that KindOf
        // recognises. The returned field has no name at its top level; the caller sets it, because
        // in a column, member or argument the name comes before the type.
        Field ParseType(TokenCursor& cursor)
        {
            Field field;
            if (cursor.Accept("ARRAY"))
            {
                cursor.Expect("<");
                field = ParseType(cursor);
                cursor.Expect(">");
                // The element's own mode shows whether it was itself an array. The check has to
                // come before the mode is set below, since an array is represented as its
                // element's field marked REPEATED, which leaves no room for a second level. An
                // ARRAY of a STRUCT thus becomes a RECORD field with mode REPEATED.
                if (field.mode == "REPEATED")
                    throw InvalidQuery("Multi-dimensional arrays are not supported");
                field.mode = "REPEATED";
                return field;
            }
            if (cursor.Accept("STRUCT"))
            {
                field.type = "RECORD";
                cursor.Expect("<");
                // The do-while requires at least one member, so an empty STRUCT is a syntax error.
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
            // Filled in by KindOf, and read below only after KindOf has returned true.
            CellKind kind;
            if (token.kind != Token::Kind::Word || !KindOf(token.text, kind))
            {
                throw InvalidQuery("Syntax error: Unknown type " + TokenCursor::Describe(token));
            }
            // The type is kept under the name the statement used, in upper case: "int64" is stored
            // as "INT64". The cast to unsigned char is needed because toupper is undefined for
            // negative char values.
            field.type = token.text;
            for (char& c : field.type)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (cursor.Accept("("))
            {
                std::string first = ParseCount(cursor);
                // The kind decides where the count goes. NUMERIC(10, 2) gives precision "10" and
                // scale "2", NUMERIC(10) gives precision "10" and scale "0", and STRING(20) gives
                // maxLength "20". Every other kind is refused.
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
            // Offsets from the cursor index into text, so text must be the same string the cursor
            // was built over.
            std::size_t begin = cursor.Offset();
            int depth = 0;
            while (!cursor.AtEnd())
            {
                const Token& token = cursor.Peek();
                if (token.kind == Token::Kind::Symbol)
                {
                    if (token.text == "(")
                        ++depth;
                    // The depth is compared before it is decremented: a ")" at depth zero belongs
                    // to the enclosing column list and ends the run, while a deeper one closes a
                    // parenthesis of the expression. For "CONCAT('a', 'b'), next" the first comma
                    // is passed at depth 1, the ")" returns to depth 0, and the second comma stops
                    // the run, giving "CONCAT('a', 'b')". The stopping token is left for the
                    // caller.
                    if (token.text == ")" && depth-- == 0)
                        break;
                    if (token.text == "," && depth == 0)
                        break;
                }
                cursor.Next();
            }
            std::string expression = text.substr(begin, cursor.Offset() - begin);
            // The cut runs up to the following token, so it can include the white space before it.
            while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.back())))
                expression.pop_back();
            return expression;
        }

        // Passes over an OPTIONS clause without keeping its contents, for tables, columns and
        // views. Does nothing when the next word is not OPTIONS, so callers can use it wherever
        // the clause is optional.
        void SkipOptions(TokenCursor& cursor)
        {
            if (!cursor.Accept("OPTIONS"))
                return;
            cursor.Expect("(");
            // The opening parenthesis is already consumed, so counting starts at one and the
            // matching ")" brings it to zero. Testing for symbol tokens keeps a parenthesis inside
            // a string literal from being counted.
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

        // Reads an OPTIONS clause into a map, for the one statement that uses its values, CREATE
        // SCHEMA. Each value must be a single token, a repeated key keeps its last value, and an
        // absent clause and an empty one both give an empty map.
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

        // What the CREATE statements have in common before their own syntax starts. The callers
        // that unpack it with structured bindings depend on the order of these members.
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
            // Once OR has been accepted, REPLACE is mandatory. The comma expression runs Expect
            // for its check and then yields true; without OR, the short circuit leaves the cursor
            // where it was. IF NOT EXISTS below works the same way.
            header.replace = cursor.Accept("OR") && (cursor.Expect("REPLACE"), true);
            if (!cursor.Accept("TEMP"))
                cursor.Accept("TEMPORARY");
            cursor.Expect(object);
            header.ifNotExists = cursor.Accept("IF") && (cursor.Expect("NOT"), cursor.Expect("EXISTS"), true);
            header.name = cursor.Name();
            return header;
        }

    } // namespace

    // Parses the whole definition first, then changes SQLite, then the catalog. With asSelect the
    // rows come from Query, which is given the new table as its destination; otherwise an empty
    // SQLite table is built from the column list. A dry run returns between parsing and the first
    // change, so it still reports syntax errors and duplicates.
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
        // This is decided before the column list is read, so with IF NOT EXISTS on an existing
        // table the rest of the statement is not parsed. The operation "SKIP" tells the caller
        // that nothing was created.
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
                // Column modifiers are taken until the "," or ")" that ends the column. Both are
                // left in place for the loop condition and the Expect that follow.
                while (!cursor.AtEnd() && !(cursor.Peek().kind == Token::Kind::Symbol &&
                                            (cursor.Peek().text == "," || cursor.Peek().text == ")")))
                {
                    if (cursor.Accept("NOT"))
                    {
                        cursor.Expect("NULL");
                        // REPEATED and REQUIRED share the one mode field, so setting REQUIRED on
                        // an array column would erase the fact that it is an array.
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
                        // SkipOptions consumes the OPTIONS word itself, which is why the branch
                        // condition only peeks at it.
                        SkipOptions(cursor);
                    }
                    else
                    {
                        throw InvalidQuery("Syntax error: Unexpected " + TokenCursor::Describe(cursor.Peek()) +
                                           " in column " + name);
                    }
                }
                // Names are compared without regard to case, as SQLite does for columns, so "Id"
                // and "ID" clash here with a service-style message instead of failing later in
                // SQLite.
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
        // The column list is optional in the grammar above because CREATE TABLE AS SELECT can take
        // its columns from the query. A plain CREATE TABLE without one ends here.
        if (schema.empty() && !asSelect)
            throw InvalidQuery("A table needs at least one column");
        if (context.dryRun)
            return outcome;

        if (asSelect)
        {
            // The copy keeps the caller's parameters and default names, and changes just the
            // destination, so that the SELECT writes into the new table.
            QueryContext inner = context;
            inner.destination = ref;
            Outcome selectOutcome;
            selectOutcome.statementType = "SELECT";
            Outcome result = Query(inner, select, std::move(selectOutcome));
            // The inner outcome describes a SELECT. Its table references are carried over, while
            // the statement type and the DDL fields remain those of the CREATE.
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
            // SQLite requires parentheses around a default that is an expression, and accepts them
            // around a plain literal too.
            if (!field.defaultValueExpression.empty())
            {
                // ResolveName needs an outcome to record into. A throwaway one keeps names met in
                // a default expression out of the statement's own result.
                Outcome ignored;
                bool generated = false;
                create += " DEFAULT (" +
                          Translate(field.defaultValueExpression,
                                    [&](const std::string& n) { return ResolveName(context, n, ignored, generated); }) +
                          ")";
            }
        }
        Exec(create + ")");
        // The catalog entry is written after SQLite has accepted the table, so an exception from
        // Exec leaves no entry for a table that was not created. It keeps the full service types,
        // which the SQLite columns cannot express.
        TableInfo info;
        info.ref = ref;
        info.schema = std::move(schema);
        dataset.tables[ref.table] = std::move(info);
        return outcome;
    }

    // Derives a view's columns from SQLite's metadata for a prepared SELECT that is never stepped,
    // so no rows are read. A column that comes straight from a table takes its service type from
    // the catalog; a computed one falls back to SQLite's declared type. The view must already
    // exist in SQLite.
    std::vector<Field> Store::ViewSchema(const std::string& sqliteName)
    {
        std::string sql = "SELECT * FROM " + QuoteIdentifier(sqliteName);
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw InvalidQuery(sqlite3_errmsg(m_db));
        // Takes ownership of the statement, so it must stay in scope while raw is used below. A
        // failed prepare leaves raw null, so the throw above has nothing to release.
        StatementPtr prepared(raw);
        std::vector<Field> schema;
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
        {
            Field field;
            const char* table = sqlite3_column_table_name(raw, c);
            const char* origin = sqlite3_column_origin_name(raw, c);
            // SQLite reports the underlying table and column even through aliases and nested
            // views, and null for an expression. In "SELECT id AS k, COUNT(*) AS n", k leads to
            // the catalog's field for id and n leads to null.
            const Field* column = table && origin ? FindColumn(table, origin) : nullptr;
            if (column)
            {
                // A copy, so the changes below do not reach the table's own catalog entry. A view
                // column has no default and carries no NOT NULL promise; REPEATED is kept because
                // it is part of the type.
                field = *column;
                field.defaultValueExpression.clear();
                if (field.mode == "REQUIRED")
                    field.mode = "NULLABLE";
            }
            else
            {
                // The declared type is null for expressions, so a computed column such as COUNT(*)
                // is reported as STRING.
                const char* declared = sqlite3_column_decltype(raw, c);
                field.type = declared && strcasecmp(declared, "INTEGER") == 0 ? "INTEGER"
                             : declared && strcasecmp(declared, "REAL") == 0  ? "FLOAT"
                                                                              : "STRING";
            }
            // Set last, because copying the catalog field also copied its original name. The name
            // in the result is the alias, if the view gives one.
            field.name = sqlite3_column_name(raw, c);
            schema.push_back(std::move(field));
        }
        return schema;
    }

    // Creates the view in SQLite from the translated query and stores the original text and the
    // derived columns in the catalog. Table references found during translation go into the
    // outcome. Translation comes before the dry-run exit, so a dry run reports those references
    // and any translation error as well.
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
        // Tables and views share one map, so the existing entry may be a table, which OR REPLACE
        // must not turn into a view. Testing exists first also matters because operator[] would
        // insert an empty entry for a missing name.
        if (exists && dataset.tables[ref.table].type != "VIEW")
            throw InvalidQuery(ref.table + " is not a view");
        bool generated = false;
        std::string translated =
            Translate(query, [&](const std::string& n) { return ResolveName(context, n, outcome, generated); });
        // Generated tables have no SQLite table behind them, so a SQLite view would have nothing
        // to read.
        if (generated)
            throw InvalidQuery("Views over generated tables are not supported");
        if (context.dryRun)
            return outcome;
        std::string name = QuoteIdentifier(SqliteName(ref));
        // SQLite accepts CREATE VIEW without checking that the tables and columns in it exist;
        // such errors appear when ViewSchema prepares a SELECT over it. The savepoint lets that
        // late failure undo both the new view and the drop of the old one. Unlike BEGIN, a
        // savepoint can also be opened inside a running transaction.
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
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be
            // released as well before the error is passed on.
            Exec("ROLLBACK TO create_view");
            Exec("RELEASE create_view");
            throw;
        }
        return outcome;
    }

    // Records a routine's signature in the catalog; nothing is created in SQLite. The signature is
    // parsed before the duplicate check, so unlike CREATE TABLE, a syntax error in it is reported
    // even when IF NOT EXISTS would skip the statement.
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
                    // A procedure argument without a mode word counts as IN. For functions this
                    // block is skipped and the mode stays empty.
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
        // The return type is parsed to check it and to move the cursor to a following LANGUAGE;
        // the result is not stored.
        if (cursor.Accept("RETURNS"))
            ParseType(cursor);
        if (cursor.Accept("LANGUAGE"))
            routine.language = cursor.Name();
        // Upper case makes "js" and "JS" the same language in the catalog; without a LANGUAGE
        // clause the value stays "SQL".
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

    // Adds a dataset to the catalog, and its project too if this is the project's first one.
    // SQLite is not touched, since a dataset exists there only as part of its tables' names.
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
        // "sales" goes into the project of the request, and "acme.sales" into acme.
        std::string project = parts.size() == 2 ? parts[0] : context.project;
        std::string dataset = parts.back();
        std::map<std::string, std::string> options = ParseOptions(cursor);
        // A dataset target is expressed as a table reference with an empty table name; DROP SCHEMA
        // does the same.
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
        // operator[] inserts a null pointer for an unknown project, which the next step replaces
        // with a real one named after its id.
        auto& entry = m_projects[project];
        if (!entry)
        {
            entry = std::make_unique<Project>();
            entry->friendlyName = project;
        }
        // This applies to an existing project as well, so a later CREATE SCHEMA can rename it.
        if (options.count("project_friendly_name"))
            entry->friendlyName = options["project_friendly_name"];
        entry->datasets[dataset].location = options.count("location") ? options["location"] : m_defaultLocation;
        return outcome;
    }

    // The statement type passed in selects the branch; the object word in the text is just
    // consumed. Every branch finishes its existence and usage checks before the dry-run exit, so a
    // dry run fails on the same checks as a real one.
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
                // The dataset is known to be missing, so this call is made for the notFound error
                // it throws. The code below dereferences the pointer and relies on this call not
                // returning.
                RequireDataset(project, parts.back());
            }
            // Routines count as content too, although they have no SQLite object to drop.
            if (!cascade && (!dataset->tables.empty() || !dataset->routines.empty()))
            {
                throw InvalidQuery("Dataset " + project + ":" + parts.back() +
                                   " is still in use; use DROP SCHEMA ... CASCADE");
            }
            if (context.dryRun)
                return outcome;
            // The SQLite names are built from the catalog entries, so the tables and views must be
            // dropped before the dataset is erased. Routines go with the erase.
            for (const auto& [table, info] : dataset->tables)
            {
                Exec(std::string(info.type == "VIEW" ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") +
                     QuoteIdentifier(SqliteName(info.ref)));
            }
            // Destroys the object that dataset points to, so the pointer must not be used after
            // this. The project's entry stays, even with no datasets left.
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
        // True for a mismatch in either direction: DROP TABLE on a view compares true with false,
        // and DROP VIEW on a table compares false with true. The message then names the statement
        // that fits the object.
        if (view != (type == "DROP_VIEW"))
        {
            throw InvalidQuery(ref.table + " is a " + (view ? "view" : "table") + "; use DROP " +
                               (view ? "VIEW" : "TABLE"));
        }
        (void)object;
        if (context.dryRun)
            return outcome;
        // SQLite goes first: if Exec throws, the catalog still lists the table. The iterator found
        // above is still valid for the erase because the map has not changed since.
        Exec(std::string(view ? "DROP VIEW " : "DROP TABLE ") + QuoteIdentifier(SqliteName(ref)));
        dataset.tables.erase(table);
        return outcome;
    }

} // namespace Drovo::Emulator
