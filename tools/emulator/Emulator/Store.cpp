/*
 * Keeps a catalog of projects, datasets, tables and routines in memory and runs the service's SQL
 * on one in-memory SQLite connection. Run takes the lock, and RunLocked classifies the statement
 * and hands it to the method for its kind; names in it are matched against the catalog by
 * TableName and ResolveName. Catalog queries return copies, while the Find helpers return pointers
 * into the catalog and expect the lock to be held. Generated tables have no stored rows: their
 * values are computed from the row number, as JSON or as Avro.
 */
#include "Emulator/Store.h"

#include "Emulator/AvroBinary.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"
#include "Emulator/StoreShared.h"

#include <sqlite3.h>

#include <charconv>

namespace Drovo::Emulator
{

    // --- Store ------------------------------------------------------------------------------------

    Store::Store(std::string defaultLocation) : m_defaultLocation(std::move(defaultLocation))
    {
        // NOMUTEX turns off SQLite's own locking of the connection, so m_mutex has to guard its
        // use.
        if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
        {
            // A failed open usually still leaves a handle, which holds the message and has to be
            // closed. The text is copied first because it belongs to the handle.
            std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open the emulator's SQLite store: " + reason);
        }
        // Service SQL compares strings case-sensitively; so must LIKE.
        Exec("PRAGMA case_sensitive_like = ON");
    }

    Store::~Store()
    {
        // Prepared statements must be finalized by now, or sqlite3_close refuses and leaves the
        // connection open.
        sqlite3_close(m_db);
    }

    // For statements whose rows do not matter. It takes no lock itself, and a failure is reported
    // as an invalid query with SQLite's message.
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

    // Null when either the project or the dataset is unknown. The pointer leads into the catalog,
    // so use it only while the lock is held.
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
        // Casting const away is fine here, as the lookup changes nothing and the result is const
        // again.
        return const_cast<Store*>(this)->FindDataset(project, dataset);
    }

    Store::Dataset& Store::RequireDataset(const std::string& project, const std::string& dataset)
    {
        Dataset* found = FindDataset(project, dataset);
        if (!found)
        {
            // There is no dataset to take a location from, so the message names the default one.
            throw NotFound("Not found: Dataset " + project + ":" + dataset + " was not found in location " +
                           m_defaultLocation);
        }
        return *found;
    }

    // Fills in what a name leaves out. In project p, "d.t" becomes p, d, t; a bare "t" needs a
    // default dataset.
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
            // The default dataset may belong to another project than the one the query runs in.
            return {context.defaultProject.empty() ? context.project : context.defaultProject, context.defaultDataset,
                    parts[0]};
        }
        // Reached by a bare name without a default dataset and by names of more than three parts.
        throw InvalidQuery("Table \"" + name + "\" must be qualified with a dataset (e.g. dataset.table).");
    }

    // Returns the quoted SQLite identifier for a name and notes the tables it meets in `outcome`.
    // A bare name may be a column, so it passes through unless the default dataset has such a
    // table; a dotted name must be a table. `generated` is only ever set to true here, so the
    // caller has to start it at false.
    std::string Store::ResolveName(const QueryContext& context, const std::string& name, Outcome& outcome,
                                   bool& generated)
    {
        std::vector<std::string> parts = SplitDots(name);
        // Has to come before TableName, which throws for a bare name without a default dataset.
        if (parts.size() == 1 && context.defaultDataset.empty())
            return QuoteIdentifier(name);
        TableRef ref = TableName(context, name);
        if (parts.size() == 1)
        {
            const Dataset* dataset = FindDataset(ref.project, ref.dataset);
            if (!dataset || !dataset->tables.count(ref.table))
                return QuoteIdentifier(name); // a column
        }
        // The dataset must exist in the catalog, but the table need not: its name alone decides
        // whether it is a generated one.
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
        // A table named twice in a statement is listed twice.
        outcome.referencedTables.push_back(ref);
        return QuoteIdentifier(SqliteName(ref));
    }

    // Takes the dotted project.dataset.table text apart again to reach the schema. Null when the
    // text has another shape or names nothing in the catalog; the column name must match in case.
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

    // Expects m_mutex to be held; Run is the entry that takes it.
    Outcome Store::RunLocked(const QueryContext& context, const std::string& statement)
    {
        std::vector<Token> tokens = Tokenize(statement);
        Outcome outcome;
        outcome.statementType = StatementType(tokens);
        // A reference into `outcome`, so it must not be read once `outcome` has been moved into
        // Query.
        const std::string& type = outcome.statementType;
        bool ddl = type.rfind("CREATE_", 0) == 0 || type.rfind("DROP_", 0) == 0;
        // SQLite reports autocommit as 0 while a transaction is open. Checked ahead of the
        // branches below, so it holds for each CREATE and DROP.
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
            // A dry run reports the statement type and leaves the transaction state alone.
            if (context.dryRun)
                return outcome;
            // Asked of SQLite and not kept in a flag, so it cannot drift from the real state.
            // There is one connection, so the transaction is shared by all users of this store.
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
            // Runs as a DELETE without a condition; `outcome` goes along with the type already set
            // to TRUNCATE_TABLE.
            return Query(rewritten, "DELETE FROM `" + name + "`", std::move(outcome));
        }
        if (type == "SELECT" || type == "INSERT" || type == "UPDATE" || type == "DELETE")
        {
            return Query(context, statement, std::move(outcome));
        }
        // Text with no tokens, such as a lone comment, is reported as "end of input".
        std::string first = tokens.empty() || tokens[0].kind == Token::Kind::End ? "end of input" : tokens[0].text;
        throw InvalidQuery("Syntax error: Unexpected keyword " + first + " at [1:1]");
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

    // An unknown project throws, while a known one without datasets gives an empty list.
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
        // Checked before the subscript below, which creates the entry and would otherwise change
        // the location of an existing dataset.
        if (found->second->datasets.count(dataset))
        {
            throw ServiceError(409, "duplicate", "Already Exists: Dataset " + project + ":" + dataset);
        }
        found->second->datasets[dataset].location = location.empty() ? m_defaultLocation : location;
    }

    // Lists the catalog only; a generated table that Table answers for by name does not appear
    // here unless it is stored.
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

    // An unknown dataset throws, but an unknown table in a known dataset gives nullopt. A stored
    // table is found before a generated one.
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
                // Built anew for each request; generatedRows marks the table as one without stored
                // rows.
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
        // The fields must keep the order in which both Append methods below write the values, as
        // the rows carry no names. REQUIRED matters too: the Avro writer puts no union index
        // before a value, as a nullable field would need.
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

    // Appends rows `first` to first + count - 1, counted from 0, with commas between them but no
    // brackets around them. Row 0 has id 1, value "0.25", name "name-1" and amount "1.07".
    void Store::AppendGeneratedRows(std::string& out, std::uint64_t first, std::uint64_t count)
    {
        char number[32];
        auto appendNumber = [&](std::uint64_t v)
        {
            // A 64-bit number has at most 20 digits, so 32 characters are enough and the error
            // code can be ignored.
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
            // The remainder picks the fraction: id 10 gives 10 / 4 = 2 and remainder 2, so "2.5".
            out += kQuarters[id % 4];
            out += "\"},{\"v\":\"name-";
            appendNumber(id);
            out += "\"},{\"v\":\"";
            // The day number wraps around: id 36523 gives 36523, and id 36524 gives 0 again.
            AppendDateText(out, static_cast<std::int64_t>(id % 36524));
            out += "\"},{\"v\":\"";
            AppendTimestampText(out, 1'600'000'000'000'000 + static_cast<std::int64_t>(id) * 1'000'001);
            out += "\"},{\"v\":\"";
            appendNumber(id);
            out.push_back('.');
            // Always two digits: id 1 gives 7, written "07", and id 10 gives 70.
            std::uint64_t cents = (id * 7) % 100;
            out.push_back(static_cast<char>('0' + cents / 10));
            out.push_back(static_cast<char>('0' + cents % 10));
            out += "\"}]}";
        }
    }

    // Writes the same values as AppendGeneratedRows in Avro binary, so a change to one formula has
    // to be made in both.
    void Store::AppendGeneratedAvroRows(std::string& out, std::uint64_t first, std::uint64_t count)
    {
        // Widest row: id and day varints, the double, "name-" and up to 20 digits, the timestamp
        // varint and the 16-byte decimal with its length.
        constexpr std::size_t kMaxRowBytes = 4 * AvroBinary::kMaxVarint + 8 + 1 + 5 + 20 + 1 + 16;
        const std::size_t start = out.size();
        // Grown once to the worst case, because the writes below go through a raw pointer. `out`
        // must not be resized inside the loop, or `at` would dangle.
        out.resize(start + count * kMaxRowBytes);
        char* at = out.data() + start;
        char name[32] = "name-";
        for (std::uint64_t i = first; i < first + count; ++i)
        {
            const std::uint64_t id = i + 1;
            at = AvroBinary::Long(at, static_cast<std::int64_t>(id));
            at = AvroBinary::Double(at, static_cast<double>(id) / 4);
            // The digits overwrite those of the previous row after the fixed "name-"; the length
            // comes from nameEnd, so no terminator is needed.
            auto [nameEnd, ec] = std::to_chars(name + 5, name + sizeof name, id);
            (void)ec;
            at = AvroBinary::Bytes(at, std::string_view(name, static_cast<std::size_t>(nameEnd - name)));
            at = AvroBinary::Long(at, static_cast<std::int64_t>(id % 36524));
            at = AvroBinary::Long(at, 1'600'000'000'000'000 + static_cast<std::int64_t>(id) * 1'000'001);
            // NUMERIC at scale 9: id and two decimals of cents.
            const auto cents = static_cast<std::int64_t>((id * 7) % 100);
            // For id 1 this is 1,000,000,000 + 7 * 10,000,000 = 1,070,000,000, which is 1.07 at
            // scale 9. The sum fits 64 bits for ids up to about 9.2 billion.
            at = AvroBinary::Decimal(at, static_cast<std::int64_t>(id) * 1'000'000'000 + cents * 10'000'000, 16);
        }
        // Cuts off the part of the worst case that was not used; what `out` held before the call
        // stays in front.
        out.resize(static_cast<std::size_t>(at - out.data()));
    }

} // namespace Drovo::Emulator
