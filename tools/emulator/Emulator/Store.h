#pragma once
// The emulator's data: projects, datasets, tables, views and routines with the service type of
// every column, over one SQLite database in memory. Tables live in SQLite under the name
// "project.dataset.table"; the catalog beside it keeps what SQLite cannot (service types, modes,
// nested fields, routines). The generated tables "bench.rows_<N>" exist only in the catalog.
//
// Thread safety: every public member locks the store; statements run one at a time.

#include "Emulator/Schema.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace Drovo::Emulator
{

    struct TableRef
    {
        std::string project;
        std::string dataset;
        std::string table;
    };

    struct Parameter
    {
        std::string type;                 // service type name
        std::optional<std::string> value; // nullopt: SQL NULL
    };

    /// Rows of a result, each already in the service's {"f":[{"v":...}]} form; or a generated table.
    struct ResultSet
    {
        std::vector<Field> schema;
        std::vector<std::string> rows;
        std::optional<std::uint64_t> generatedRows; // bench.rows_<N>: N, rows rendered on demand
    };

    struct Outcome
    {
        std::string statementType;
        std::optional<ResultSet> result;
        std::optional<std::int64_t> affectedRows;
        std::string dmlCountName; // "insertedRowCount", "updatedRowCount" or "deletedRowCount"
        std::string ddlOperation; // "CREATE", "REPLACE", "DROP" for DDL
        std::optional<TableRef> ddlTarget;
        std::vector<TableRef> referencedTables;
        std::vector<std::string> parameterTypes; // one per "?", inferred (dry runs)
    };

    struct QueryContext
    {
        std::string project;
        std::string defaultProject;
        std::string defaultDataset;
        bool dryRun = false;
        std::vector<Parameter> parameters;
        std::optional<TableRef> destination; // SELECT results are written there (WRITE_TRUNCATE)
    };

    struct TableInfo
    {
        TableRef ref;
        std::string type = "TABLE"; // or "VIEW"
        std::vector<Field> schema;
        std::string viewQuery;
        std::optional<std::uint64_t> generatedRows;
    };

    struct RoutineArgument
    {
        std::string name;
        std::string mode; // "", "IN", "OUT", "INOUT"
        Field type;
    };

    struct RoutineInfo
    {
        TableRef ref; // table = routine id
        std::string routineType;
        std::string language;
        std::vector<RoutineArgument> arguments;
    };

    class Store
    {
    public:
        explicit Store(std::string defaultLocation);
        ~Store();
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;

        /// Runs one statement. Throws ServiceError (invalidQuery with SQLite's message, notFound).
        Outcome Run(const QueryContext& context, const std::string& statement);

        std::vector<std::pair<std::string, std::string>> Projects() const; // id, friendly name
        bool HasProject(const std::string& project) const;
        /// Throws notFound for an unknown project.
        std::vector<std::pair<std::string, std::string>> Datasets(const std::string& project) const; // id, location
        bool HasDataset(const std::string& project, const std::string& dataset) const;
        /// Throws 409 duplicate when it exists.
        void CreateDataset(const std::string& project, const std::string& dataset, const std::string& location);
        std::vector<TableInfo> Tables(const std::string& project, const std::string& dataset) const;
        std::optional<TableInfo> Table(const TableRef& ref) const;
        std::vector<RoutineInfo> Routines(const std::string& project, const std::string& dataset) const;
        bool InTransaction() const;

        /// The generated table's page [first, first + count) in {"f":[...]} form, comma-separated.
        static void AppendGeneratedRows(std::string& out, std::uint64_t first, std::uint64_t count);
        /// The same rows in the Avro binary encoding of the generated schema (all columns REQUIRED),
        /// appended to `out`: the values the text form carries, without passing through text.
        static void AppendGeneratedAvroRows(std::string& out, std::uint64_t first, std::uint64_t count);
        static std::vector<Field> GeneratedSchema();

        struct Project;

    private:
        struct Dataset;
        Outcome RunLocked(const QueryContext& context, const std::string& statement);
        std::string ResolveName(const QueryContext& context, const std::string& name, Outcome& outcome,
                                bool& generated);
        TableRef TableName(const QueryContext& context, const std::string& name) const;
        Dataset* FindDataset(const std::string& project, const std::string& dataset);
        const Dataset* FindDataset(const std::string& project, const std::string& dataset) const;
        Dataset& RequireDataset(const std::string& project, const std::string& dataset);
        const Field* FindColumn(const std::string& sqliteTable, const std::string& column) const;
        Outcome CreateTable(const QueryContext& context, const std::string& statement, bool asSelect);
        Outcome CreateView(const QueryContext& context, const std::string& statement);
        Outcome CreateRoutine(const QueryContext& context, const std::string& statement, bool procedure);
        Outcome CreateSchema(const QueryContext& context, const std::string& statement);
        Outcome Drop(const QueryContext& context, const std::string& statement, const std::string& type);
        Outcome Query(const QueryContext& context, const std::string& statement, Outcome outcome);
        std::vector<Field> ViewSchema(const std::string& sqliteName);
        void Exec(const std::string& sql);

        mutable std::recursive_mutex m_mutex;
        sqlite3* m_db = nullptr;
        std::string m_defaultLocation;
        std::map<std::string, std::unique_ptr<Project>> m_projects;
    };

} // namespace Drovo::Emulator
