// The names of the service's REST API as the requests, bodies and responses spell them: path
// segments, query parameters, body keys and response keys. Exact, case-sensitive texts; constant
// data, read from any thread without a lock.
#ifndef DROVO_DRIVER_UTILS_KRESTVOCABULARY_H
#define DROVO_DRIVER_UTILS_KRESTVOCABULARY_H

#include <string_view>

namespace Drovo::Kevra::RestVocabulary
{
    // ---- Path segments ----
    inline constexpr std::string_view PROJECTS = "projects";
    // The segments carry no slash, so the code that joins them has to supply each separator.
    inline constexpr std::string_view DATASETS = "datasets";
    inline constexpr std::string_view JOBS = "jobs";
    // A different text from the body key QUERY, which is "query".
    inline constexpr std::string_view QUERIES = "queries";
    inline constexpr std::string_view ROUTINES = "routines";
    inline constexpr std::string_view TABLES = "tables";
    inline constexpr std::string_view CANCEL = "cancel";

    // ---- Query parameters ----
    inline constexpr std::string_view PRETTY_PRINT = "prettyPrint";
    // The word as text, not a C++ bool. TokenKeys in KNameTables.h holds its own copy of this
    // pair, so a change here does not reach that copy.
    inline constexpr std::string_view PRETTY_PRINT_VALUE = "false";
    inline constexpr std::string_view LOCATION = "location";
    inline constexpr std::string_view MAX_RESULTS = "maxResults";
    inline constexpr std::string_view PAGE_TOKEN = "pageToken";
    inline constexpr std::string_view TIMEOUT_MS = "timeoutMs";
    inline constexpr std::string_view PARENT_JOB_ID = "parentJobId";
    inline constexpr std::string_view PROJECTION = "projection";
    // A value to go with PROJECTION, not a parameter of its own. It is lowercase while POSITIONAL
    // and WRITE_TRUNCATE are uppercase, so values cannot be put through a common change of case.
    inline constexpr std::string_view PROJECTION_FULL = "full";
    inline constexpr std::string_view READ_MASK = "readMask";

    // ---- Request body keys ----
    inline constexpr std::string_view QUERY = "query";
    inline constexpr std::string_view USE_LEGACY_SQL = "useLegacySql";
    inline constexpr std::string_view USE_QUERY_CACHE = "useQueryCache";
    inline constexpr std::string_view DRY_RUN = "dryRun";
    // Not interchangeable with DATASET_ID or DATASET_REFERENCE: the three are separate keys with
    // separate texts.
    inline constexpr std::string_view DEFAULT_DATASET = "defaultDataset";
    inline constexpr std::string_view CREATE_SESSION = "createSession";
    inline constexpr std::string_view PARAMETER_MODE = "parameterMode";
    inline constexpr std::string_view QUERY_PARAMETERS = "queryParameters";
    inline constexpr std::string_view CONNECTION_PROPERTIES = "connectionProperties";
    inline constexpr std::string_view CONFIGURATION = "configuration";
    inline constexpr std::string_view JOB_REFERENCE = "jobReference";
    inline constexpr std::string_view ALLOW_LARGE_RESULTS = "allowLargeResults";
    inline constexpr std::string_view DESTINATION_TABLE = "destinationTable";
    inline constexpr std::string_view DESTINATION_ENCRYPTION_CONFIGURATION = "destinationEncryptionConfiguration";
    inline constexpr std::string_view WRITE_DISPOSITION = "writeDisposition";
    // Identifiers in a body are singular and in camel case, path segments are plural: "projectId"
    // here against "projects" in PROJECTS.
    inline constexpr std::string_view PROJECT_ID = "projectId";
    inline constexpr std::string_view JOB_ID = "jobId";
    inline constexpr std::string_view DATASET_ID = "datasetId";
    inline constexpr std::string_view TABLE_ID = "tableId";
    inline constexpr std::string_view DATASET_REFERENCE = "datasetReference";
    inline constexpr std::string_view FRIENDLY_NAME = "friendlyName";
    inline constexpr std::string_view DESCRIPTION = "description";
    inline constexpr std::string_view DEFAULT_TABLE_EXPIRATION_MS = "defaultTableExpirationMs";
    inline constexpr std::string_view KMS_KEY_NAME = "kmsKeyName";
    inline constexpr std::string_view NAME = "name";
    inline constexpr std::string_view PARAMETER_TYPE = "parameterType";
    inline constexpr std::string_view PARAMETER_VALUE = "parameterValue";
    // Other namespaces, such as TokenKeys and AvroKeys, declare a TYPE too. Qualify the name: with
    // using-directives for two of them, a plain TYPE is ambiguous and does not compile.
    inline constexpr std::string_view TYPE = "type";
    // Singular for arrays but plural for structs, while ARRAY_VALUES and STRUCT_VALUES are both
    // plural.
    inline constexpr std::string_view ARRAY_TYPE = "arrayType";
    inline constexpr std::string_view STRUCT_TYPES = "structTypes";
    inline constexpr std::string_view VALUE = "value";
    inline constexpr std::string_view ARRAY_VALUES = "arrayValues";
    inline constexpr std::string_view STRUCT_VALUES = "structValues";
    inline constexpr std::string_view KEY = "key";
    inline constexpr std::string_view POSITIONAL = "POSITIONAL";
    // Spelled with an underscore, whereas the response key SESSION_ID is "sessionId". Swapping the
    // two still compiles, since both are string views, but puts the wrong text in place.
    inline constexpr std::string_view SESSION_ID_PROPERTY = "session_id";
    inline constexpr std::string_view WRITE_TRUNCATE = "WRITE_TRUNCATE";

    // ---- Response keys ----
    inline constexpr std::string_view JOB_COMPLETE = "jobComplete";
    inline constexpr std::string_view SESSION_INFO = "sessionInfo";
    inline constexpr std::string_view SESSION_ID = "sessionId";
    inline constexpr std::string_view STATISTICS = "statistics";
    inline constexpr std::string_view NUM_DML_AFFECTED_ROWS = "numDmlAffectedRows";
    inline constexpr std::string_view EXPORT_DATA_STATISTICS = "exportDataStatistics";
    // Distinct from ROWS ("rows") and TOTAL_ROWS ("totalRows"); none of the three can stand in for
    // another.
    inline constexpr std::string_view ROW_COUNT = "rowCount";
    inline constexpr std::string_view SCRIPT_STATISTICS = "scriptStatistics";
    inline constexpr std::string_view EVALUATION_KIND = "evaluationKind";
    // A value to go with EVALUATION_KIND, not a key.
    inline constexpr std::string_view EVALUATION_KIND_EXPRESSION = "EXPRESSION";
    inline constexpr std::string_view STATUS = "status";
    inline constexpr std::string_view DDL_OPERATION_PERFORMED = "ddlOperationPerformed";
    inline constexpr std::string_view ROUTINE_TYPE = "routineType";
    inline constexpr std::string_view SCALAR_FUNCTION = "SCALAR_FUNCTION";
    inline constexpr std::string_view PROCEDURE = "PROCEDURE";
    inline constexpr std::string_view TOTAL_BYTES_PROCESSED = "totalBytesProcessed";
    inline constexpr std::string_view ROWS = "rows";
    inline constexpr std::string_view TOTAL_ROWS = "totalRows";
    // A whole message, not a key. An exact comparison depends on every character, the closing full
    // stop included.
    inline constexpr std::string_view JOB_ID_NOT_FOUND_MESSAGE = "Could not find the job ID for the query.";

    // ---- Storage read requests ----
    inline constexpr std::string_view REQUEST_PARAMS_HEADER = "x-ombx-request-params";
    // The dot belongs to the text: this is one name, not two nested keys. Neither it nor
    // REQUEST_PARAMS_HEADER ends in a separator, unlike AUTHORIZATION_BEARER_PREFIX, which has its
    // colon and spaces built in.
    inline constexpr std::string_view READ_SESSION_TABLE = "read_session.table";
    // A class name kept as text. The compiler ties it to no type, so renaming a class leaves this
    // string as it was.
    inline constexpr std::string_view AVRO_DATA_CELL_CLASS = "KAvroDataCell";
}

#endif
