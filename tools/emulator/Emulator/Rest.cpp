// The REST resources: jobs (query, insert, results, get, cancel, list), datasets, projects,
// routines and tables.

#include "Emulator/Json.h"
#include "Emulator/Service.h"
#include "Emulator/ServiceError.h"
#include "Emulator/SqlText.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>

namespace Drovo::Emulator
{
    namespace
    {

        // Dataset under which a result without a table of its own is addressed. Its tables are
        // called "anon_" plus the job ID, and ReadTable and TablesGet turn such a name back into
        // the job.
        constexpr const char* kAnonymousDataset = "_anonymous";
        constexpr const char* kPagePrefix = "page-";
        constexpr std::size_t kMaxRequestIdLength = 36;

        using Document = rapidjson::Document;
        using JsonValue = rapidjson::Value;

        WireReply JsonReply(std::string body, int status = 200)
        {
            WireReply reply;
            reply.status = status;
            reply.body = std::move(body);
            return reply;
        }

        // An empty body is a parse error, so it gets the same 400 as an array or a bare number.
        // The returned document owns every value, so pointers that Member hands out are good only
        // while the document lives.
        Document ParseBody(const std::string& body)
        {
            Document document;
            document.Parse(body.c_str(), body.size());
            if (document.HasParseError() || !document.IsObject())
            {
                throw ServiceError(400, "parseError",
                                   "Invalid JSON payload received. The request body is not a JSON object.");
            }
            return document;
        }

        // Null means that the member is absent or that `object` is no object at all. A member
        // whose value is JSON null still comes back as a pointer, which is why callers also test
        // IsNull.
        const JsonValue* Member(const JsonValue& object, const char* name)
        {
            if (!object.IsObject())
                return nullptr;
            auto found = object.FindMember(name);
            return found == object.MemberEnd() ? nullptr : &found->value;
        }

        // Absent and JSON null count as the same: an error when `required`, an empty string
        // otherwise. A value of another type is refused even when the member is optional. An
        // explicit "" passes as present, so a caller that needs some text has to test for it.
        std::string StringMember(const JsonValue& object, const char* name, bool required = false)
        {
            const JsonValue* value = Member(object, name);
            if (!value || value->IsNull())
            {
                if (required)
                    throw Invalid(std::string("Required parameter is missing: ") + name);
                return {};
            }
            if (!value->IsString())
                throw Invalid(std::string("Invalid value for ") + name + ": a string is expected");
            return std::string(value->GetString(), value->GetStringLength());
        }

        // Absent and JSON null read as false. There is no conversion from other types: the string
        // "true" is refused.
        bool BoolMember(const JsonValue& object, const char* name)
        {
            const JsonValue* value = Member(object, name);
            if (!value || value->IsNull())
                return false;
            if (!value->IsBool())
                throw Invalid(std::string("Invalid value for ") + name + ": a boolean is expected");
            return value->GetBool();
        }

        // Reads a page size from the query string. With fallback and cap both 10000, "50" gives
        // 50, while "0", "20000" and an empty value give 10000.
        std::size_t Count(const Pairs& query, const char* name, std::size_t fallback, std::size_t cap)
        {
            std::string_view text = FindPair(query, name);
            if (text.empty())
                return std::min(fallback, cap);
            std::size_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars stops at the first character that is no digit, so the end is compared
            // too: "5x" would otherwise pass as 5. "-1" fails because the target is unsigned, and
            // a number too big for size_t fails with an error code.
            if (ec != std::errc{} || end != text.data() + text.size())
            {
                throw Invalid("Invalid value for " + std::string(name) + ": " + std::string(text));
            }
            return std::min(value == 0 ? fallback : value, cap);
        }

        // The inverse of PageToken: "page-200" gives 200, and no token means the start. The result
        // is not checked against the number of entries, so each caller clamps it to its own total.
        std::size_t Offset(const Pairs& query)
        {
            std::string_view token = FindPair(query, "pageToken");
            if (token.empty())
                return 0;
            std::size_t value = 0;
            // The min keeps substr from throwing on a token shorter than the prefix. Such a token,
            // "pag" for instance, leaves no digits and is refused below.
            std::string_view digits = token.substr(std::min(token.size(), std::char_traits<char>::length(kPagePrefix)));
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The prefix is only tested here, after the digits were cut off by length, so
            // "abcde200" parses as 200 and is still refused.
            if (token.rfind(kPagePrefix, 0) != 0 || digits.empty() || ec != std::errc{} ||
                end != digits.data() + digits.size())
            {
                throw Invalid("Invalid page token: " + std::string(token));
            }
            return value;
        }

        // A token is simply the position of the next page's first entry, 200 becoming "page-200",
        // so nothing has to be kept between two page requests.
        std::string PageToken(std::size_t offset)
        {
            return kPagePrefix + std::to_string(offset);
        }

        // Writes only the array, so the caller puts the key first. The optional members are left
        // out when empty rather than written as "".
        void WriteFields(JsonOut& out, const std::vector<Field>& fields)
        {
            out.Array();
            for (const Field& field : fields)
            {
                out.Object().Member("name", field.name).Member("type", field.type).Member("mode", field.mode);
                // Nested fields have the same shape as the top level, so the method calls itself
                // to any depth. A field without children gets no "fields" member.
                if (!field.fields.empty())
                {
                    out.Key("fields");
                    WriteFields(out, field.fields);
                }
                if (!field.maxLength.empty())
                    out.Member("maxLength", field.maxLength);
                if (!field.precision.empty())
                    out.Member("precision", field.precision);
                if (!field.scale.empty())
                    out.Member("scale", field.scale);
                if (!field.defaultValueExpression.empty())
                    out.Member("defaultValueExpression", field.defaultValueExpression);
                out.End();
            }
            out.EndArray();
        }

        // Adds one "schema" member to the object the caller has open. The same form serves query
        // answers, dry runs and table metadata.
        void WriteSchema(JsonOut& out, const std::vector<Field>& fields)
        {
            out.Key("schema").Object().Key("fields");
            WriteFields(out, fields);
            out.End();
        }

        void WriteTableRef(JsonOut& out, const char* key, const TableRef& ref)
        {
            out.Key(key)
                .Object()
                .Member("projectId", ref.project)
                .Member("datasetId", ref.dataset)
                .Member("tableId", ref.table)
                .End();
        }

        void WriteJobReference(JsonOut& out, const Job& job)
        {
            out.Key("jobReference")
                .Object()
                .Member("projectId", job.project)
                .Member("jobId", job.jobId)
                .Member("location", job.location)
                .End();
        }

        // "statistics.query" of a dry run: what a prepare reads (schema, parameter types, tables).
        void WriteDryRunStatistics(JsonOut& out, const Outcome& dry)
        {
            // Opens two objects, "statistics" and "query" inside it, which stay open until the
            // last line of the method.
            out.Key("statistics")
                .Object()
                .Key("query")
                .Object()
                .Member("statementType", dry.statementType)
                .Member("totalBytesProcessed", "0");
            // A statement that yields no rows has no result, and its answer then has no "schema"
            // member.
            if (dry.result)
                WriteSchema(out, dry.result->schema);
            out.Key("undeclaredQueryParameters").Array();
            // One entry for each parameter, in the order of `parameterTypes`, with the type alone:
            // an INT64 parameter becomes {"parameterType":{"type":"INT64"}}.
            for (const std::string& type : dry.parameterTypes)
            {
                out.Object().Key("parameterType").Object().Member("type", type).End().End();
            }
            out.EndArray().Key("referencedTables").Array();
            for (const TableRef& ref : dry.referencedTables)
            {
                out.Object()
                    .Member("projectId", ref.project)
                    .Member("datasetId", ref.dataset)
                    .Member("tableId", ref.table)
                    .End();
            }
            // Closes the table array, then "query", then "statistics".
            out.EndArray().End().End();
        }

        // The [first, end) window of a listing page: pageToken gives the start, maxResults the size
        // (0 or absent: the default page), both within the cap.
        struct Window
        {
            std::size_t first;
            std::size_t end;
        };

        // With 25 entries, a cap of 10 and the token "page-20", the size is 10 and the window [20,
        // 25). A token past the end, "page-40", is clamped to [25, 25): an empty page, not an
        // error.
        Window PageWindow(const Pairs& query, std::size_t total, std::size_t cap)
        {
            std::size_t size = Count(query, "maxResults", cap, cap);
            std::size_t first = std::min(Offset(query), total);
            return {first, std::min(total, first + size)};
        }

        // Reads positional parameters and keeps their order. A missing or null list gives an empty
        // vector. One bad entry refuses the whole request, as every check throws.
        std::vector<Parameter> ParseParameters(const JsonValue& holder)
        {
            std::vector<Parameter> parameters;
            const JsonValue* list = Member(holder, "queryParameters");
            if (!list || list->IsNull())
                return parameters;
            if (!list->IsArray())
                throw Invalid("Invalid value for queryParameters: an array is expected");
            for (const JsonValue& item : list->GetArray())
            {
                const JsonValue* type = Member(item, "parameterType");
                const JsonValue* value = Member(item, "parameterValue");
                if (!type || !type->IsObject() || !value || !value->IsObject())
                {
                    throw Invalid("Query parameter is missing parameterType or parameterValue");
                }
                // Tested before the type name is read, so arrays and structs get a message that
                // names them instead of the general one for an unsupported type.
                if (Member(*type, "arrayType") || Member(*type, "structTypes"))
                {
                    throw InvalidQuery("ARRAY and STRUCT query parameters are not supported by the emulator");
                }
                // The mere presence of the member is enough to refuse the parameter, even when the
                // name is empty or null.
                if (Member(item, "name"))
                    throw InvalidQuery("Named query parameters are not supported by the emulator");
                Parameter parameter;
                parameter.type = StringMember(*type, "type", true);
                // KindOf is called only to learn whether the type name is known. The kind it fills
                // in is not used here.
                CellKind kind;
                if (!KindOf(parameter.type, kind))
                    throw InvalidQuery("Unsupported query parameter type: " + parameter.type);
                const JsonValue* text = Member(*value, "value");
                // A missing or null "value" is accepted and leaves parameter.value as it was
                // constructed. Numbers and booleans must arrive as JSON strings too: "5" passes, 5
                // does not.
                if (text && !text->IsNull())
                {
                    if (!text->IsString())
                        throw Invalid("Query parameter values are strings");
                    parameter.value = std::string(text->GetString(), text->GetStringLength());
                }
                parameters.push_back(std::move(parameter));
            }
            return parameters;
        }

        // Picks the session ID out of the connection properties, with an empty string meaning no
        // session. Properties with other keys are passed over, and when the key occurs twice the
        // later entry wins.
        std::string SessionOf(const JsonValue& holder)
        {
            const JsonValue* list = Member(holder, "connectionProperties");
            if (!list || list->IsNull())
                return {};
            if (!list->IsArray())
                throw Invalid("Invalid value for connectionProperties: an array is expected");
            std::string session;
            for (const JsonValue& item : list->GetArray())
            {
                if (StringMember(item, "key") == "session_id")
                    session = StringMember(item, "value");
            }
            return session;
        }

        // Leaves both outputs untouched when no default dataset is given. The project may be left
        // out and is then set to an empty string, but a reference without a dataset ID is refused.
        void ReadDefaultDataset(const JsonValue& holder, std::string& project, std::string& dataset)
        {
            const JsonValue* reference = Member(holder, "defaultDataset");
            if (!reference || reference->IsNull())
                return;
            project = StringMember(*reference, "projectId");
            dataset = StringMember(*reference, "datasetId", true);
        }

        std::int64_t NowMs()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        }

        // What of a jobs.query decides its result: a repeated requestId must ask the same.
        std::string RequestFingerprint(const Document& body)
        {
            // The values go into an array in the fixed order of the list below, so the order of
            // the members in the request does not matter. {"query":"SELECT 1"} gives ["SELECT
            // 1",null,null,null,null,null,null]. maxResults is not part of it, so a repeat may ask
            // for another page size.
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.StartArray();
            for (const char* name : {"query", "useLegacySql", "defaultDataset", "connectionProperties",
                                     "parameterMode", "queryParameters", "location"})
            {
                // Writing null for an absent member keeps each value at its own place, and makes
                // absent and an explicit null compare equal.
                if (const JsonValue* value = Member(body, name))
                    value->Accept(writer);
                else
                    writer.Null();
            }
            writer.EndArray();
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        bool IsTransactionControl(const std::string& type)
        {
            return type == "BEGIN_TRANSACTION" || type == "COMMIT_TRANSACTION" || type == "ROLLBACK_TRANSACTION";
        }

    } // namespace

    // Copies the job under the lock, so an answer can be written from the copy while other threads
    // count down polls or cancel the job. The rows are not copied: the result is a shared pointer,
    // and both copies point to the same set. The method takes m_mutex itself, so call it without
    // holding that lock.
    Job Service::Snapshot(const std::shared_ptr<Job>& job) const
    {
        std::lock_guard lock(m_mutex);
        return *job;
    }

    // Registers a top-level job and drops the oldest ones beyond the limit. The caller holds
    // m_mutex. Statements of a script do not come through here: they are not counted, and they
    // leave together with their parent.
    void Service::Remember(const std::shared_ptr<Job>& job)
    {
        job->sequence = ++m_jobSequence;
        // The key joins project and job ID with a line end. Every lookup in m_jobs has to build it
        // the same way.
        std::string key = job->project + "\n" + job->jobId;
        m_jobs[key] = job;
        m_jobOrder.push_back(std::move(key));
        // With maxJobs 2, registering a third job makes the queue 3 long, so the front one goes.
        // The lower bound of 1 keeps the job just added even when maxJobs is 0. A request that
        // already holds a dropped job can finish with it, since the pointer is shared.
        while (m_jobOrder.size() > std::max<std::size_t>(m_options.maxJobs, 1))
        {
            auto oldest = m_jobs.find(m_jobOrder.front());
            if (oldest != m_jobs.end())
            {
                // The children go first, because the list of their IDs belongs to the parent entry
                // that is erased next.
                for (const std::string& child : oldest->second->children)
                    m_jobs.erase(oldest->second->project + "\n" + child);
                m_jobs.erase(oldest);
            }
            m_jobOrder.pop_front();
        }
    }

    std::string Service::NewJobId()
    {
        return "job_" + RandomHex(12);
    }

    // Finds a job or throws. An empty location matches any, and a wrong one gives the same "Not
    // found" as an unknown ID. The lock ends with this call, so a caller must read the fields that
    // still change, pollsLeft and error, under m_mutex or through Snapshot.
    std::shared_ptr<Job> Service::FindJob(const std::string& project, const std::string& jobId,
                                          std::string_view location) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_jobs.find(project + "\n" + jobId);
        if (found == m_jobs.end() || (!location.empty() && location != found->second->location))
        {
            throw NotFound("Not found: Job " + project + ":" +
                           (location.empty() ? m_options.defaultLocation : std::string(location)) + "." + jobId);
        }
        return found->second;
    }

    // Runs one statement in the store, turns the outcome into a job and registers it. An empty
    // `parent` marks a top-level job, otherwise the job is one statement of a script. Submit calls
    // this with m_runMutex held. m_mutex is taken only at the end, so polls and listings go on
    // while the statement runs.
    std::shared_ptr<Job> Service::RunStatement(const RunRequest& run, const std::string& sql, const std::string& jobId,
                                               const std::string& sessionId, const std::string& parent)
    {
        auto job = std::make_shared<Job>();
        job->project = run.project;
        job->jobId = jobId;
        job->location = run.location.empty() ? m_options.defaultLocation : run.location;
        job->query = sql;
        job->sessionId = sessionId;
        job->parentJobId = parent;
        job->createdMs = NowMs();
        QueryContext context;
        context.project = run.project;
        context.defaultProject = run.defaultProject;
        context.defaultDataset = run.defaultDataset;
        context.parameters = run.parameters;
        context.destination = run.destination;
        try
        {
            Outcome outcome = m_store.Run(context, sql);
            job->statementType = outcome.statementType;
            // The rows move into a shared constant set, which the job, its snapshots, a script's
            // parent and ReadTable all use without copying.
            if (outcome.result)
                job->result = std::make_shared<const ResultSet>(std::move(*outcome.result));
            job->affectedRows = outcome.affectedRows;
            job->dmlCountName = outcome.dmlCountName;
            job->ddlOperation = outcome.ddlOperation;
            job->ddlTarget = outcome.ddlTarget;
        }
        catch (const ServiceError& error)
        {
            // A failed top-level statement fails the request itself, and no job is registered for
            // it. A failed statement of a script is kept as a job with its error, which Submit
            // then copies to the parent.
            if (parent.empty())
                throw;
            // The store threw before giving an outcome, so the statement type has to come from the
            // text.
            job->statementType = StatementType(Tokenize(sql));
            job->error = JobError{error.Status(), error.Reason(), error.what()};
        }
        if (job->result)
        {
            // A generated table is never stored, so a result of one is not written into a destination
            // either: the generated table itself stands for it, and the storage read API reads it.
            if (job->result->generatedRows)
            {
                // A result of 1000 generated rows gets the destination bench.rows_1000 in the
                // request's project.
                TableRef ref{run.project, "bench", "rows_" + std::to_string(*job->result->generatedRows)};
                job->destination = ref;
            }
            else if (run.destination)
            {
                job->destination = run.destination;
            }
            else
            {
                // The job ID is part of the name, so job "job_1f" has its result at
                // _anonymous.anon_job_1f, and cutting off "anon_" leads back to the job.
                job->destination = TableRef{run.project, kAnonymousDataset, "anon_" + jobId};
            }
        }
        std::lock_guard lock(m_mutex);
        // Only a top-level job takes the configured number of unfinished polls and a place in the
        // eviction queue. A statement of a script goes straight into the map, ahead of its parent,
        // which Submit registers when the script ends.
        if (parent.empty())
        {
            job->pollsLeft = m_runningPolls;
            Remember(job);
        }
        else
        {
            job->sequence = ++m_jobSequence;
            m_jobs[job->project + "\n" + job->jobId] = job;
        }
        return job;
    }

    // Checks a request, then runs it as a single statement or as a script. A dry run fills
    // `dryRun` and returns null, anything else returns a registered job whose work is already
    // done. A single statement that fails throws, while a script that fails returns a job with an
    // error. `sessionId` receives the session used or created.
    std::shared_ptr<Job> Service::Submit(const RunRequest& run, std::string& sessionId, bool& script,
                                         std::optional<Outcome>& dryRun)
    {
        // Held to the end, so requests run one after another: the checks on duplicates and on the
        // open transaction still hold when the job is registered. m_mutex is taken after this lock
        // and only in short blocks, since RunStatement locks it too.
        std::lock_guard runLock(m_runMutex);
        if (!m_store.HasProject(run.project))
            throw NotFound("Not found: Project " + run.project);
        // Only the dataset has to exist, the table is not looked up. This comes before the dry-run
        // branch, so a dry run reports a missing dataset too.
        if (run.destination && !m_store.HasDataset(run.destination->project, run.destination->dataset))
        {
            throw NotFound("Not found: Dataset " + run.destination->project + ":" + run.destination->dataset);
        }
        sessionId = run.sessionId;
        {
            std::lock_guard lock(m_mutex);
            if (!sessionId.empty() && !m_sessions.count(sessionId))
            {
                throw ServiceError(400, "invalid", "Session " + sessionId + " was not found or has expired");
            }
        }
        std::vector<std::string> statements = SplitScript(run.query);
        if (statements.empty())
            throw InvalidQuery("Syntax error: Unexpected end of script at [1:1]");
        // One statement runs as a plain job, two or more as a script with a child job for each
        // statement run.
        script = statements.size() > 1;
        // The parameters are one list for the whole request, so they are accepted only when a
        // single statement can take them.
        if (script && !run.parameters.empty())
        {
            throw InvalidQuery("Positional parameters in scripts are not supported by the emulator");
        }
        // Leaves before a session, a job ID or a job is made, so a dry run leaves no trace in the
        // job list. It also comes before the transaction check, so it is answered while another
        // session has a transaction open.
        if (run.dryRun)
        {
            if (script)
            {
                // A script is not analysed. The answer says only "SCRIPT", without schema,
                // parameters or tables.
                Outcome outcome;
                outcome.statementType = "SCRIPT";
                dryRun = outcome;
            }
            else
            {
                QueryContext context;
                context.project = run.project;
                context.defaultProject = run.defaultProject;
                context.defaultDataset = run.defaultDataset;
                context.dryRun = true;
                dryRun = m_store.Run(context, statements.front());
            }
            return nullptr;
        }
        // A request that names an existing session keeps it, even when it also asks for a new one.
        if (run.createSession && sessionId.empty())
        {
            sessionId = "session_" + RandomHex(16);
            std::lock_guard lock(m_mutex);
            m_sessions[sessionId].location = run.location.empty() ? m_options.defaultLocation : run.location;
        }
        std::string jobId = run.jobId.empty() ? NewJobId() : run.jobId;
        {
            std::lock_guard lock(m_mutex);
            // An ID chosen by the client may be used once among the jobs still kept, so sending
            // the same insert twice gives 409 instead of running the statement twice.
            if (m_jobs.count(run.project + "\n" + jobId))
            {
                throw ServiceError(409, "duplicate", "Already Exists: Job " + run.project + ":" + jobId);
            }
            // While a session has a transaction open, only that session may run statements. With
            // "session_a" as the holder, a request of "session_b" or one without a session gets
            // this 400, and one of "session_a" goes on.
            if (!m_transactionSession.empty() && m_transactionSession != sessionId)
            {
                throw ServiceError(
                    400, "invalidQuery",
                    "Transaction is aborted due to concurrent update against the transaction of session " +
                        m_transactionSession);
            }
        }
        if (!script)
        {
            std::string type = StatementType(Tokenize(statements.front()));
            // Without a session, nothing would tie a later COMMIT request to this BEGIN, so a lone
            // transaction statement is refused before it reaches the store.
            if (IsTransactionControl(type) && sessionId.empty())
            {
                throw InvalidQuery("Transaction control statements are supported only in scripts or sessions");
            }
            // Throws when the statement fails, so the holder of the transaction below changes only
            // after a BEGIN, COMMIT or ROLLBACK that worked.
            auto job = RunStatement(run, statements.front(), jobId, sessionId, "");
            std::lock_guard lock(m_mutex);
            if (type == "BEGIN_TRANSACTION")
                m_transactionSession = sessionId;
            if (type == "COMMIT_TRANSACTION" || type == "ROLLBACK_TRANSACTION")
                m_transactionSession.clear();
            return job;
        }

        // The parent is filled without a lock: no other thread can find it before Remember puts it
        // into the map.
        auto parent = std::make_shared<Job>();
        parent->project = run.project;
        parent->jobId = jobId;
        parent->location = run.location.empty() ? m_options.defaultLocation : run.location;
        parent->query = run.query;
        parent->statementType = "SCRIPT";
        parent->sessionId = sessionId;
        parent->createdMs = NowMs();
        // True while a transaction that this script began outside any session is open. It decides
        // whether the script has to clean up at its end.
        bool openedHere = false;
        RunRequest child = run;
        // The statements run without the request's destination table, so their results do not
        // replace one another there. Each gets an address of its own, and the parent takes over
        // that of the last result.
        child.destination.reset();
        for (std::size_t i = 0; i < statements.size(); ++i)
        {
            std::string type = StatementType(Tokenize(statements[i]));
            // Read before the statement runs, to tell a BEGIN that opens a transaction from one
            // issued while a transaction is already open.
            bool wasOpen = m_store.InTransaction();
            // The children of "job_1f" are "job_1f_1", "job_1f_2" and so on. Passing the parent's
            // ID makes RunStatement record a service error in the child instead of throwing it.
            auto job = RunStatement(child, statements[i], jobId + "_" + std::to_string(i + 1), sessionId, jobId);
            parent->children.push_back(job->jobId);
            if (type == "BEGIN_TRANSACTION" && !wasOpen && m_store.InTransaction() && sessionId.empty())
                openedHere = true;
            // A COMMIT or ROLLBACK inside the script ends its duty to clean up. A later BEGIN can
            // set the flag again.
            if (!m_store.InTransaction())
                openedHere = false;
            // The first failure ends the script, and the statements after it get no job. The
            // failed one was added to the children above, so a listing shows it.
            if (job->error)
            {
                parent->error = job->error;
                break;
            }
            // The last statement with a result decides what the script returns. A later one
            // without a result leaves the earlier rows in place.
            if (job->result)
            {
                parent->result = job->result;
                parent->destination = job->destination;
            }
        }
        // With no session, no later request could finish the transaction, and it must not stay
        // open for the next client. The rollback goes straight to the store, so it does not appear
        // as a child job.
        if (openedHere && m_store.InTransaction())
        {
            QueryContext context;
            context.project = run.project;
            m_store.Run(context, "ROLLBACK TRANSACTION");
            // An error of a statement stays the one reported. This message is only for a script
            // that ran through and forgot its COMMIT.
            if (!parent->error)
            {
                parent->error = JobError{400, "invalidQuery",
                                         "Transaction was rolled back: the script ended without COMMIT TRANSACTION"};
            }
        }
        std::lock_guard lock(m_mutex);
        // Follows the store rather than the statements: a script may open and close several
        // transactions or stop half-way, and only the state at its end counts. A session script
        // ending with an open transaction makes its session the holder, and the next one that
        // commits clears it.
        if (!sessionId.empty())
            m_transactionSession = m_store.InTransaction() ? sessionId : std::string{};
        parent->pollsLeft = m_runningPolls;
        Remember(parent);
        return parent;
    }

    // Writes one complete job object. Pass a snapshot, or hold m_mutex while this runs, because
    // pollsLeft and error may change. The statement has already run in either case: "RUNNING" only
    // means that polls are left, and the error and the row count are held back until then.
    void Service::WriteJob(JsonOut& out, const Job& job, bool inList)
    {
        bool done = job.pollsLeft == 0;
        out.Object().Member("kind", "corvalyn#job").Member("id", job.project + ":" + job.location + "." + job.jobId);
        WriteJobReference(out, job);
        // A listing entry carries the state twice, here at the top and again inside "status".
        if (inList)
            out.Member("state", done ? "DONE" : "RUNNING");
        out.Key("configuration").Object().Member("jobType", "QUERY").Key("query").Object().Member("query", job.query);
        if (job.destination)
            WriteTableRef(out, "destinationTable", *job.destination);
        out.Member("useLegacySql", false).End().End();
        out.Key("status").Object().Member("state", done ? "DONE" : "RUNNING");
        if (job.error && done)
        {
            // The same error is written twice, as "errorResult" and as the only element of
            // "errors".
            out.Key("errorResult")
                .Object()
                .Member("reason", job.error->reason)
                .Member("message", job.error->message)
                .End();
            out.Key("errors")
                .Array()
                .Object()
                .Member("reason", job.error->reason)
                .Member("message", job.error->message)
                .End()
                .EndArray();
        }
        out.End();
        out.Key("statistics")
            .Object()
            .Member("creationTime", std::to_string(job.createdMs))
            .Member("startTime", std::to_string(job.createdMs));
        if (done)
            out.Member("endTime", std::to_string(job.createdMs));
        if (!job.parentJobId.empty())
            out.Member("parentJobId", job.parentJobId);
        // Counts the children that exist. A script of five statements that failed at the second
        // says "2".
        if (job.statementType == "SCRIPT")
            out.Member("numChildJobs", std::to_string(job.children.size()));
        out.Key("query").Object().Member("totalBytesProcessed", "0");
        if (!job.statementType.empty())
            out.Member("statementType", job.statementType);
        // dmlCountName is the key inside "dmlStats". Three rows counted under a key K give
        // "numDmlAffectedRows":"3" and "dmlStats":{"K":"3"}.
        if (job.affectedRows && done)
        {
            out.Member("numDmlAffectedRows", std::to_string(*job.affectedRows));
            out.Key("dmlStats").Object().Member(job.dmlCountName, std::to_string(*job.affectedRows)).End();
        }
        if (!job.ddlOperation.empty())
            out.Member("ddlOperationPerformed", job.ddlOperation);
        // A target without a table name stands for a statement on the dataset itself, so exactly
        // one of the two target members is written.
        if (job.ddlTarget && !job.ddlTarget->table.empty())
            WriteTableRef(out, "ddlTargetTable", *job.ddlTarget);
        if (job.ddlTarget && job.ddlTarget->table.empty())
        {
            out.Key("ddlTargetDataset")
                .Object()
                .Member("projectId", job.ddlTarget->project)
                .Member("datasetId", job.ddlTarget->dataset)
                .End();
        }
        // Closes "statistics.query". The session and script members that follow belong to
        // "statistics", which the next End closes before the last one closes the job.
        out.End();
        if (!job.sessionId.empty())
            out.Key("sessionInfo").Object().Member("sessionId", job.sessionId).End();
        if (!job.parentJobId.empty())
            out.Key("scriptStatistics").Object().Member("evaluationKind", "STATEMENT").End();
        out.End();
        out.End();
    }

    // Page members after "jobComplete": schema, totalRows and pageToken (before rows, so a client can
    // ask for the next page while it parses this one). Returns the rows array, which the caller puts
    // last with `WithRows`, to spare the biggest part of the answer a copy through the writer.
    std::string Service::WritePage(JsonOut& out, const Job& job, std::size_t maxRows, std::size_t offset)
    {
        if (job.affectedRows)
        {
            out.Member("numDmlAffectedRows", std::to_string(*job.affectedRows));
            out.Key("dmlStats").Object().Member(job.dmlCountName, std::to_string(*job.affectedRows)).End();
        }
        // An empty string means that the answer has no "rows" member at all. A query that found
        // nothing returns "[]" instead, and WithRows depends on that difference.
        if (!job.result)
            return {};
        const ResultSet& result = *job.result;
        // A generated result holds only its row count. Its rows are made for the requested page
        // and are not in `rows`.
        std::uint64_t total = result.generatedRows ? *result.generatedRows : result.rows.size();
        WriteSchema(out, result.schema);
        out.Member("totalRows", std::to_string(total));
        // With 25 rows and pages of 10, offset 0 gives rows 0 to 9 and the token "page-10". Offset
        // 20 gives first 20 and count 5, and since 25 is the total no token follows. An offset
        // past the end gives an empty page.
        std::uint64_t first = std::min<std::uint64_t>(offset, total);
        std::uint64_t count = std::min<std::uint64_t>(maxRows, total - first);
        if (first + count < total)
            out.Member("pageToken", PageToken(first + count));
        std::string rows = "[";
        if (result.generatedRows)
        {
            // Only a size hint to avoid repeated growth: a longer text still fits, as the string
            // grows on demand.
            rows.reserve(count * 190 + 2);
            Store::AppendGeneratedRows(rows, first, count);
        }
        else
        {
            for (std::uint64_t i = first; i < first + count; ++i)
            {
                if (i != first)
                    rows += ',';
                // Each stored row is already JSON text, so only the commas are added.
                rows += result.rows[i];
            }
        }
        rows += ']';
        return rows;
    }

    namespace
    {
        // Inserts the rows before the closing brace of a finished object: {"a":1} and [2] become
        // {"a":1,"rows":[2]}. The object must end in a brace and hold at least one member, as the
        // inserted text starts with a comma. Both callers write "kind" first.
        std::string WithRows(std::string object, const std::string& rows)
        {
            if (rows.empty())
                return object;
            object.pop_back(); // the closing brace
            // The 10 extra bytes cover the 8 of the key with its comma and colon, and the closing
            // brace.
            object.reserve(object.size() + rows.size() + 10);
            object += ",\"rows\":";
            object += rows;
            object += '}';
            return object;
        }
    } // namespace

    // Runs a query and answers with its first page in the same call. A repeated requestId is
    // answered from the job of the first request, as long as that job is still kept. Locks are
    // taken in the order m_requestMutex, m_runMutex, m_mutex, and new code has to keep to it.
    WireReply Service::JobsQuery(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        Document body = ParseBody(request.body);
        RunRequest run;
        run.project = project;
        run.query = StringMember(body, "query", true);
        run.dryRun = BoolMember(body, "dryRun");
        run.createSession = BoolMember(body, "createSession");
        run.location = StringMember(body, "location");
        ReadDefaultDataset(body, run.defaultProject, run.defaultDataset);
        run.sessionId = SessionOf(body);
        run.parameters = ParseParameters(body);
        std::size_t maxRows = m_options.maxPageRows;
        // The value may only lower the page size: with a limit of 10000, 50 gives 50 and 20000
        // gives 10000. Zero, negative numbers and values of another type are ignored without an
        // error, unlike in the query string of GetQueryResults.
        if (const JsonValue* max = Member(body, "maxResults"); max && max->IsUint64() && max->GetUint64() > 0)
        {
            maxRows = static_cast<std::size_t>(std::min<std::uint64_t>(max->GetUint64(), maxRows));
        }
        // A dry run runs nothing, so it is never a repeat.
        const std::string requestId = run.dryRun ? std::string() : StringMember(body, "requestId");
        if (requestId.size() > kMaxRequestIdLength)
            throw Invalid("requestId is longer than 36 characters");
        // Locked only when a requestId is given, and then held until the answer is built. Of two
        // requests with the same ID arriving together, the second waits, finds the entry of the
        // first and does not run the statement again.
        std::unique_lock<std::mutex> requestLock(m_requestMutex, std::defer_lock);
        const std::string requestKey = project + "\n" + requestId;
        const std::string fingerprint = requestId.empty() ? std::string() : RequestFingerprint(body);
        if (!requestId.empty())
        {
            requestLock.lock();
            const auto now = std::chrono::steady_clock::now();
            // Old entries are swept out by each request that has an ID, there is no timer. Ages
            // come from the steady clock, so setting the system time does not change them. A
            // repeat does not renew its entry.
            std::erase_if(m_queryRequests, [&](const auto& entry)
                          { return now - entry.second.seen > m_options.requestIdWindow; });
            if (const auto seen = m_queryRequests.find(requestKey); seen != m_queryRequests.end())
            {
                // The same ID with another statement, dataset or parameter is a client error.
                // Answering it with the earlier job would return rows of a different query.
                if (seen->second.fingerprint != fingerprint)
                    throw Invalid("requestId " + requestId + " was already used for a different request");
                std::shared_ptr<Job> earlier;
                {
                    std::lock_guard lock(m_mutex);
                    // The job may have been dropped by Remember while its request entry was still
                    // young. Then `earlier` stays null, the statement runs again and the entry is
                    // replaced. The block ends before QueryAnswer, whose Snapshot takes m_mutex
                    // itself.
                    if (const auto job = m_jobs.find(project + "\n" + seen->second.jobId); job != m_jobs.end())
                        earlier = job->second;
                }
                if (earlier)
                    return QueryAnswer(earlier, maxRows);
            }
        }
        std::string session;
        bool script = false;
        std::optional<Outcome> dry;
        std::shared_ptr<Job> job = Submit(run, session, script, dry);
        // `job` is null here. Nothing ran, so the answer has no job reference and no rows.
        if (dry)
        {
            JsonOut out;
            out.Object().Member("kind", "corvalyn#queryResponse");
            out.Member("jobComplete", true);
            if (dry->result)
                WriteSchema(out, dry->result->schema);
            WriteDryRunStatistics(out, *dry);
            out.End();
            return JsonReply(out.Text());
        }
        // Reached only when Submit returned a job. A single statement that threw leaves no entry,
        // so a retry with its ID runs it afresh. A failed script does have a job, and a repeat
        // gets its error again.
        if (!requestId.empty())
        {
            m_queryRequests[requestKey] =
                QueryRequest{project, job->jobId, fingerprint, std::chrono::steady_clock::now()};
        }
        return QueryAnswer(job, maxRows);
    }

    // Answers jobs.query from a job, new or repeated, with the page starting at row 0. Further
    // pages come from GetQueryResults.
    WireReply Service::QueryAnswer(const std::shared_ptr<Job>& job, std::size_t maxRows)
    {
        Job snapshot = Snapshot(job);
        // The stored error of a script, or of a job cancelled meanwhile, becomes the error of the
        // request. It is tested before the polls, so it shows even while the job would still count
        // as running.
        if (snapshot.error)
            throw ServiceError(snapshot.error->status, snapshot.error->reason, snapshot.error->message);
        JsonOut out;
        out.Object().Member("kind", "corvalyn#queryResponse");
        WriteJobReference(out, snapshot);
        if (!snapshot.sessionId.empty())
            out.Key("sessionInfo").Object().Member("sessionId", snapshot.sessionId).End();
        // With polls left, the client gets only the job reference and "jobComplete": false, and
        // asks on with GetQueryResults. This answer does not use up a poll.
        bool done = snapshot.pollsLeft == 0;
        out.Member("jobComplete", done);
        std::string rows;
        if (done)
        {
            rows = WritePage(out, snapshot, maxRows, 0);
            out.Member("totalBytesProcessed", "0").Member("cacheHit", false);
        }
        out.End();
        // While the job is unfinished `rows` is empty, and WithRows returns the object unchanged.
        return JsonReply(WithRows(out.Text(), rows));
    }

    // Starts a job and answers with its description, without rows. A script that fails still gets
    // a normal answer here, with the error inside the job, where jobs.query would throw it. A
    // single failing statement throws from Submit in both.
    WireReply Service::JobsInsert(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        Document body = ParseBody(request.body);
        const JsonValue* reference = Member(body, "jobReference");
        const JsonValue* configuration = Member(body, "configuration");
        // Member gives null on anything that is no object, so this lookup needs no check first,
        // and the one test below covers all the malformed shapes.
        const JsonValue* query = configuration ? Member(*configuration, "query") : nullptr;
        if (!configuration || !configuration->IsObject() || !query || !query->IsObject())
        {
            throw Invalid("Required parameter is missing: configuration.query");
        }
        RunRequest run;
        run.project = project;
        if (reference)
        {
            // The project in the reference may be left out, but must match the one in the path
            // when given. An empty jobId makes Submit choose one.
            std::string referenceProject = StringMember(*reference, "projectId");
            if (!referenceProject.empty() && referenceProject != project)
            {
                throw Invalid("jobReference.projectId " + referenceProject + " does not match the project " + project);
            }
            run.jobId = StringMember(*reference, "jobId");
            run.location = StringMember(*reference, "location");
        }
        // dryRun belongs to the configuration itself, while the other settings are read from the
        // "query" object in it.
        run.dryRun = BoolMember(*configuration, "dryRun");
        run.query = StringMember(*query, "query", true);
        run.createSession = BoolMember(*query, "createSession");
        ReadDefaultDataset(*query, run.defaultProject, run.defaultDataset);
        run.sessionId = SessionOf(*query);
        run.parameters = ParseParameters(*query);
        if (const JsonValue* destination = Member(*query, "destinationTable"); destination && !destination->IsNull())
        {
            TableRef ref{StringMember(*destination, "projectId", true), StringMember(*destination, "datasetId", true),
                         StringMember(*destination, "tableId", true)};
            std::string disposition = StringMember(*query, "writeDisposition");
            // No disposition at all is accepted and treated like WRITE_TRUNCATE. Others are
            // refused rather than ignored, so a client that meant to append does not lose rows
            // unnoticed.
            if (!disposition.empty() && disposition != "WRITE_TRUNCATE")
            {
                throw Invalid("Only the WRITE_TRUNCATE write disposition is supported by the emulator");
            }
            run.destination = ref;
        }
        std::string session;
        bool script = false;
        std::optional<Outcome> dry;
        std::shared_ptr<Job> job = Submit(run, session, script, dry);
        JsonOut out;
        // A dry run makes no job, so the reference has no jobId, and it names a location only when
        // the request did.
        if (dry)
        {
            out.Object().Member("kind", "corvalyn#job");
            out.Key("jobReference").Object().Member("projectId", project);
            if (!run.location.empty())
                out.Member("location", run.location);
            out.End();
            out.Key("configuration").Object().Member("dryRun", true).End();
            out.Key("status").Object().Member("state", "DONE").End();
            WriteDryRunStatistics(out, *dry);
            out.End();
            return JsonReply(out.Text());
        }
        WriteJob(out, Snapshot(job), false);
        return JsonReply(out.Text());
    }

    // Answers one page of a finished job, or counts down one poll. With pollsLeft at 2, two calls
    // say "jobComplete": false and the third returns rows.
    WireReply Service::GetQueryResults(const Parsed& request)
    {
        std::shared_ptr<Job> job =
            FindJob(request.segments[1], request.segments[3], FindPair(request.query, "location"));
        // Size and token are read before the poll is counted, so a malformed request uses none up.
        std::size_t maxRows = Count(request.query, "maxResults", m_options.maxPageRows, m_options.maxPageRows);
        std::size_t offset = Offset(request.query);
        {
            // Test and decrement share one lock, so two clients polling at once use up two polls
            // and the count cannot drop below zero.
            std::lock_guard lock(m_mutex);
            if (job->pollsLeft > 0)
            {
                --job->pollsLeft;
                JsonOut out;
                out.Object().Member("kind", "corvalyn#getQueryResultsResponse");
                WriteJobReference(out, *job);
                out.Member("jobComplete", false).End();
                return JsonReply(out.Text());
            }
        }
        Job snapshot = Snapshot(job);
        // Reached only with no polls left, so the error of a failed script shows up after its
        // unfinished polls, and that of a cancelled job at once.
        if (snapshot.error)
            throw ServiceError(snapshot.error->status, snapshot.error->reason, snapshot.error->message);
        JsonOut out;
        out.Object().Member("kind", "corvalyn#getQueryResultsResponse").Member("etag", "\"emulator\"");
        WriteJobReference(out, snapshot);
        out.Member("jobComplete", true);
        std::string rows = WritePage(out, snapshot, maxRows, offset);
        out.Member("totalBytesProcessed", "0").Member("cacheHit", false).End();
        return JsonReply(WithRows(out.Text(), rows));
    }

    // Only looks at the job: the poll count stays as it is, so asking here again and again does
    // not bring the job closer to "DONE".
    WireReply Service::JobsGet(const Parsed& request)
    {
        std::shared_ptr<Job> job =
            FindJob(request.segments[1], request.segments[3], FindPair(request.query, "location"));
        JsonOut out;
        std::lock_guard lock(m_mutex);
        WriteJob(out, *job, false);
        return JsonReply(out.Text());
    }

    WireReply Service::JobsCancel(const Parsed& request)
    {
        std::shared_ptr<Job> job =
            FindJob(request.segments[1], request.segments[3], FindPair(request.query, "location"));
        JsonOut out;
        std::lock_guard lock(m_mutex);
        // Only a job that still counts as running is changed. Its statement ran when the job was
        // made, so its effects in the store stay. Clearing the polls makes the job "DONE" with the
        // error "stopped", and the next GetQueryResults throws that error. A finished job is
        // returned as it is.
        if (job->pollsLeft > 0)
        {
            job->pollsLeft = 0;
            job->error = JobError{400, "stopped", "Job execution was cancelled: User requested cancellation"};
        }
        out.Object().Member("kind", "corvalyn#jobCancelResponse").Key("job");
        WriteJob(out, *job, false);
        out.End();
        return JsonReply(out.Text());
    }

    WireReply Service::JobsList(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        if (!m_store.HasProject(project))
            throw NotFound("Not found: Project " + project);
        std::string parent(FindPair(request.query, "parentJobId"));
        std::vector<std::shared_ptr<Job>> jobs;
        // Held to the end of the method, because the entries are written from the live jobs and
        // not from snapshots.
        std::lock_guard lock(m_mutex);
        if (!parent.empty())
        {
            auto found = m_jobs.find(project + "\n" + parent);
            if (found == m_jobs.end())
                throw NotFound("Not found: Job " + project + ":" + parent);
            // Newest first: the last statement of the script is element 0.
            for (auto id = found->second->children.rbegin(); id != found->second->children.rend(); ++id)
            {
                // The lookup relies on children entering the map before their parent and leaving
                // only with it, both under this lock.
                jobs.push_back(m_jobs.at(project + "\n" + *id));
            }
        }
        else
        {
            for (const auto& [key, job] : m_jobs)
            {
                // Statements of a script are left out here. They are listed only when their parent
                // is asked for by parentJobId.
                if (job->project == project && job->parentJobId.empty())
                    jobs.push_back(job);
            }
            // The map does not keep the order of creation, so the sequence number given at
            // registration puts the newest job first.
            std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a->sequence > b->sequence; });
        }
        JsonOut out;
        out.Object().Member("kind", "corvalyn#jobList").Member("etag", "\"emulator\"");
        auto [offset, end] = PageWindow(request.query, jobs.size(), m_options.maxListPage);
        if (end < jobs.size())
            out.Member("nextPageToken", PageToken(end));
        out.Key("jobs").Array();
        for (std::size_t i = offset; i < end; ++i)
            WriteJob(out, *jobs[i], true);
        out.EndArray().End();
        return JsonReply(out.Text());
    }

    WireReply Service::DatasetsInsert(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        Document body = ParseBody(request.body);
        const JsonValue* reference = Member(body, "datasetReference");
        if (!reference || !reference->IsObject())
            throw Invalid("Required parameter is missing: datasetReference");
        std::string dataset = StringMember(*reference, "datasetId", true);
        std::string referenceProject = StringMember(*reference, "projectId");
        if (!referenceProject.empty() && referenceProject != project)
        {
            throw Invalid("datasetReference.projectId " + referenceProject + " does not match the project " + project);
        }
        // The test for empty is needed: StringMember refuses only a missing ID, and all_of is true
        // for an empty text. "my_set1" passes and "my-set" is refused. The cast keeps isalnum
        // defined for bytes above 127.
        if (dataset.empty() || dataset.size() > 1024 ||
            !std::all_of(dataset.begin(), dataset.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
        {
            throw Invalid("Invalid dataset ID \"" + dataset +
                          "\". Dataset IDs must be alphanumeric (plus underscores)");
        }
        // Only echoed in the answer: CreateDataset is not given the expiration.
        std::string expiration = StringMember(body, "defaultTableExpirationMs");
        std::string location = StringMember(body, "location");
        m_store.CreateDataset(project, dataset, location);
        JsonOut out;
        out.Object()
            .Member("kind", "corvalyn#dataset")
            .Member("id", project + ":" + dataset)
            .Key("datasetReference")
            .Object()
            .Member("datasetId", dataset)
            .Member("projectId", project)
            .End();
        if (!expiration.empty())
            out.Member("defaultTableExpirationMs", expiration);
        out.Member("location", location.empty() ? m_options.defaultLocation : location).End();
        return JsonReply(out.Text());
    }

    WireReply Service::DatasetsList(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        auto datasets = m_store.Datasets(project);
        auto [offset, end] = PageWindow(request.query, datasets.size(), m_options.maxListPage);
        JsonOut out;
        out.Object().Member("kind", "corvalyn#datasetList").Member("etag", "\"emulator\"");
        if (end < datasets.size())
            out.Member("nextPageToken", PageToken(end));
        // An empty page has no "datasets" member at all, whereas the lists of projects and jobs
        // write an empty array.
        if (end > offset)
        {
            out.Key("datasets").Array();
            for (std::size_t i = offset; i < end; ++i)
            {
                const auto& [id, location] = datasets[i];
                out.Object()
                    .Member("kind", "corvalyn#dataset")
                    .Member("id", project + ":" + id)
                    .Key("datasetReference")
                    .Object()
                    .Member("datasetId", id)
                    .Member("projectId", project)
                    .End()
                    .Member("location", location)
                    .End();
            }
            out.EndArray();
        }
        out.End();
        return JsonReply(out.Text());
    }

    WireReply Service::ProjectsList(const Parsed& request)
    {
        auto projects = m_store.Projects();
        auto [offset, end] = PageWindow(request.query, projects.size(), m_options.maxListPage);
        JsonOut out;
        out.Object().Member("kind", "corvalyn#projectList").Member("etag", "\"emulator\"");
        if (end < projects.size())
            out.Member("nextPageToken", PageToken(end));
        out.Key("projects").Array();
        for (std::size_t i = offset; i < end; ++i)
        {
            // The number comes from the position in the whole list, not in the page, so it does
            // not depend on the page size: the first project has 100000, the third 100002.
            out.Object()
                .Member("kind", "corvalyn#project")
                .Member("id", projects[i].first)
                .Member("numericId", std::to_string(100000 + i))
                .Key("projectReference")
                .Object()
                .Member("projectId", projects[i].first)
                .End()
                .Member("friendlyName", projects[i].second)
                .End();
        }
        // The cast is needed because an unsigned size would be ambiguous between the bool and the
        // integer overload of Member. The total counts all projects, not those of this page.
        out.EndArray().Member("totalItems", static_cast<std::int64_t>(projects.size())).End();
        return JsonReply(out.Text());
    }

    WireReply Service::RoutinesList(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        const std::string& dataset = request.segments[3];
        auto routines = m_store.Routines(project, dataset);
        auto [offset, end] = PageWindow(request.query, routines.size(), m_options.maxListPage);
        JsonOut out;
        out.Object().Member("etag", "\"emulator\"");
        // As with datasets, an empty page has no array. The token can be written inside this block
        // because an empty window starts at the end of the list, where nothing follows.
        if (end > offset)
        {
            out.Key("routines").Array();
            for (std::size_t i = offset; i < end; ++i)
            {
                const RoutineInfo& routine = routines[i];
                // The routine's ID is kept in ref.table.
                out.Object()
                    .Member("etag", "\"emulator\"")
                    .Key("routineReference")
                    .Object()
                    .Member("projectId", routine.ref.project)
                    .Member("datasetId", routine.ref.dataset)
                    .Member("routineId", routine.ref.table)
                    .End()
                    .Member("routineType", routine.routineType)
                    .Member("language", routine.language);
                if (!routine.arguments.empty())
                {
                    out.Key("arguments").Array();
                    for (const RoutineArgument& argument : routine.arguments)
                    {
                        out.Object().Member("name", argument.name).Member("argumentKind", "FIXED_TYPE");
                        if (!argument.mode.empty())
                            out.Member("mode", argument.mode);
                        // An array argument is marked by its mode, not by its type. REPEATED turns
                        // the type into the element type inside an "ARRAY", any other mode writes
                        // it directly.
                        bool array = argument.type.mode == "REPEATED";
                        out.Key("dataType").Object();
                        if (array)
                        {
                            out.Member("typeKind", "ARRAY")
                                .Key("arrayElementType")
                                .Object()
                                .Member("typeKind", StandardTypeName(argument.type.type))
                                .End();
                        }
                        else
                        {
                            out.Member("typeKind", StandardTypeName(argument.type.type));
                        }
                        out.End().End();
                    }
                    out.EndArray();
                }
                out.End();
            }
            out.EndArray();
            if (end < routines.size())
                out.Member("nextPageToken", PageToken(end));
        }
        out.End();
        return JsonReply(out.Text());
    }

    WireReply Service::TablesList(const Parsed& request)
    {
        const std::string& project = request.segments[1];
        const std::string& dataset = request.segments[3];
        auto tables = m_store.Tables(project, dataset);
        auto [offset, end] = PageWindow(request.query, tables.size(), m_options.maxListPage);
        JsonOut out;
        out.Object().Member("kind", "corvalyn#tableList").Member("etag", "\"emulator\"");
        if (end < tables.size())
            out.Member("nextPageToken", PageToken(end));
        if (end > offset)
        {
            out.Key("tables").Array();
            for (std::size_t i = offset; i < end; ++i)
            {
                const TableInfo& table = tables[i];
                out.Object()
                    .Member("kind", "corvalyn#table")
                    .Member("id", table.ref.project + ":" + table.ref.dataset + "." + table.ref.table);
                WriteTableRef(out, "tableReference", table.ref);
                out.Member("type", table.type);
                // A listing says only which dialect a view uses. Its query text comes from
                // TablesGet.
                if (table.type == "VIEW")
                    out.Key("view").Object().Member("useLegacySql", false).End();
                out.End();
            }
            out.EndArray();
        }
        out.Member("totalItems", static_cast<std::int64_t>(tables.size())).End();
        return JsonReply(out.Text());
    }

    // Returns all rows of a table. The result of a job is shared with that job and stays valid
    // after the job is dropped. Any other table is read with a SELECT run directly in the store,
    // which makes no job.
    std::shared_ptr<const ResultSet> Service::ReadTable(const TableRef& ref)
    {
        auto missing = [&ref]
        {
            return NotFound("Not found: Table " + ref.project + ":" + ref.dataset + "." + ref.table);
        };
        if (ref.dataset == kAnonymousDataset && ref.table.rfind("anon_", 0) == 0)
        {
            // Cuts the 5 characters of "anon_" off, so "anon_job_1f" finds job "job_1f". An
            // unknown job throws from FindJob, and one that produced no rows counts as a missing
            // table.
            std::shared_ptr<Job> job = FindJob(ref.project, ref.table.substr(5), {});
            std::lock_guard lock(m_mutex);
            if (!job->result)
                throw missing();
            return job->result;
        }
        for (const std::string* part : {&ref.project, &ref.dataset, &ref.table})
        {
            // The names are pasted between backticks in the statement below, where a backtick
            // inside one would end the quoted name too early.
            if (part->empty() || part->find('`') != std::string::npos)
                throw missing();
        }
        // Looked up first, so a missing table gives this "Not found" whatever the store would say
        // about the SELECT.
        if (!m_store.Table(ref))
            throw missing();
        QueryContext context;
        context.project = ref.project;
        // The generated tables answer only the one-quote form; names holding a dot need three quotes.
        bool dotted = (ref.project + ref.dataset + ref.table).find('.') != std::string::npos;
        // Table t in dataset d of project "p" becomes `p.d.t`, while project "a.b" gives
        // `a.b`.`d`.`t`, so that the dot inside the project is not read as a separator.
        std::string name = dotted ? "`" + ref.project + "`.`" + ref.dataset + "`.`" + ref.table + "`"
                                  : "`" + ref.project + "." + ref.dataset + "." + ref.table + "`";
        Outcome outcome = m_store.Run(context, "SELECT * FROM " + name);
        if (!outcome.result)
            throw missing();
        return std::make_shared<const ResultSet>(std::move(*outcome.result));
    }

    // Describes one table without its rows. For the result of a job there is no stored table, so
    // the description is built from the job's schema.
    WireReply Service::TablesGet(const Parsed& request)
    {
        TableRef ref{request.segments[1], request.segments[3], request.segments[5]};
        std::optional<TableInfo> table;
        if (ref.dataset == kAnonymousDataset && ref.table.rfind("anon_", 0) == 0)
        {
            std::shared_ptr<Job> job = FindJob(ref.project, ref.table.substr(5), {});
            // A job without a result leaves `table` empty and ends in the same "Not found" as a
            // table the store does not know.
            if (job->result)
            {
                table.emplace();
                table->ref = ref;
                table->schema = job->result->schema;
            }
        }
        else
        {
            table = m_store.Table(ref);
        }
        if (!table)
            throw NotFound("Not found: Table " + ref.project + ":" + ref.dataset + "." + ref.table);
        JsonOut out;
        out.Object()
            .Member("kind", "corvalyn#table")
            .Member("etag", "\"emulator\"")
            .Member("id", ref.project + ":" + ref.dataset + "." + ref.table);
        WriteTableRef(out, "tableReference", ref);
        out.Member("type", table->type);
        WriteSchema(out, table->schema);
        // Written only for generated tables, whose row count is known without reading them.
        if (table->generatedRows)
            out.Member("numRows", std::to_string(*table->generatedRows));
        if (table->type == "VIEW")
            out.Key("view").Object().Member("query", table->viewQuery).Member("useLegacySql", false).End();
        out.Member("location", m_options.defaultLocation).End();
        return JsonReply(out.Text());
    }

} // namespace Drovo::Emulator
