// KQueryContext and KStatementInfo: the state of one statement text and the record of one job (the
// main job of the text, or one child job of a script). The executor owns the context; its query
// client, result sets and fetchers read and write it on the statement's thread. The exceptions are
// the cancelled flag, which SQLCancel sets from another thread (it is atomic), and the cancel hooks,
// which SQLCancel runs from there (they have a lock of their own).
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KQUERYCONTEXT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KQUERYCONTEXT_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/Utils/KCVDatatype.h"
#include "Driver/Utils/KJobStatementType.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KStorageClientAhead;

    struct KStatementInfo
    {
        KStatementInfo();
        KStatementInfo(KStatementInfo&&) noexcept;
        KStatementInfo& operator=(KStatementInfo&&) noexcept;
        ~KStatementInfo();

        // Owning, never null; held through a pointer so that result sets may keep borrowing the
        // list while the child records move.
        std::unique_ptr<DSI::DSIResultSetColumns> columns;
        std::string location;
        bool fetchWithHighThroughput = false;
        bool isDDL = false;
        bool isDML = false;
        bool isScript = false;
        // This child job yields no result.
        bool skip = false;
        // Any of isDDL, isDML, isScript: the result is a row count, not rows.
        bool isRowCount = false;
        std::string jobId;
        // -1 until known.
        std::int64_t rowCount = -1;
        MetadataEngine::V1::KTableIdentifier destinationTable{std::string(), std::string(), std::string()};
        bool hasChildJobs = false;
        // The child jobs of a script (main record only).
        std::vector<KStatementInfo> children;
        KJobStatementType statementType;
        // The storage read client being made, and connected, since the job's result was known to
        // take that road; the result set takes it over. Null otherwise.
        std::unique_ptr<KStorageClientAhead> storageClient;
    };

    // What a cancel from another thread must reach besides the flag: the reads of the results
    // blocked on the network. A reader adds a hook that makes its blocked call return at once (it
    // must not block itself), and removes it before it goes; Remove waits for a hook that is
    // running, so a hook never outlives what it reaches. The lock comes after the statement's locks
    // and before the reader's own.
    class KCancelHooks
    {
    public:
        using Hook = std::function<void()>;

        // The id that Remove takes.
        std::uint64_t Add(Hook in_hook);
        void Remove(std::uint64_t in_id);
        void RunAll();

    private:
        std::mutex m_lock;
        std::uint64_t m_nextId = 1;
        std::vector<std::pair<std::uint64_t, Hook>> m_hooks;
    };

    // One converted parameter value: the service type and its text; no text is SQL NULL.
    using KParameterValue = std::pair<KCVDatatype, std::optional<std::string>>;

    struct KQueryContext
    {
        // Copies what it needs of the settings record, which it also borrows (the record outlives it).
        KQueryContext(std::string in_query, const KConnectionSettings* in_settings);
        ~KQueryContext();
        KQueryContext(const KQueryContext&) = delete;
        KQueryContext& operator=(const KQueryContext&) = delete;

        // Points current at the main record and drops the script's cursor.
        void MakeMainCurrent();
        // Points current and the cursor at child in_index (which must exist).
        void MakeChildCurrent(std::size_t in_index);
        // Empties the main record for a new execution: job, counts, flags set by a job, columns and
        // children. The classification (isDDL, isDML, isScript, isRowCount) stays.
        void ClearJob();
        // Moves the main record's columns and child records to earlierJobs, before the next parameter
        // set's job reuses the record: the results already handed out for this job keep reading them.
        void KeepJobForResults();
        // The job ran to its end: a cancel from now on has no job to stop, only reads of results.
        void ForgetRunningJob();

        // The SQL text that is sent.
        std::string query;
        // The record results are read from now; the main record or one of its children.
        KStatementInfo* current;
        const KConnectionSettings* settings;
        std::string defaultDataset;
        // The text holds a question mark (set by the standard executor).
        bool parameterized = false;
        std::atomic<bool> cancelled{false};
        KCancelHooks cancelHooks;
        // The job a cancel from another thread is sent for, and the wake-up of a poll that waits
        // between requests: the query client writes and reads them under jobLock.
        std::mutex jobLock;
        std::condition_variable cancelWake;
        std::string runningJobId;
        std::string runningLocation;
        KStatementInfo main;
        // Index into main.children of the child results are read from; empty until a script ran.
        std::optional<std::size_t> childCursor;
        // The id of the last temporary destination table made for large results.
        std::string tempTableId;
        std::int32_t tempTableExpiration;
        // Number of parameters the service reported for the text.
        std::uint16_t numParams = 0;
        // While set, the clients send dry runs and read parameter types and columns from them.
        bool preparePhase = false;
        std::vector<KCVDatatype> parameterTypes;
        // The parameter set that is executed now.
        std::vector<KParameterValue> parameterValues;
        std::int32_t timeoutMs;
        std::int32_t rowsPerBlock;
        bool useLegacySql;
        bool useQueryCache;
        // The first results page of the finished job as JSON, for the REST fetcher.
        std::string firstPageJson;
        // Counts the jobs of the main record (every ClearJob): a result made for an earlier job
        // finds firstPageJson taken over by a later one and reads its first page itself.
        std::uint64_t jobSerial = 0;
        // The columns and children of the earlier parameter sets' jobs of this execution, which their
        // results borrow; emptied with the results.
        std::vector<KStatementInfo> earlierJobs;
        // The storage read client started while a first page still arrived, its "totalRows" leaving
        // no other road; FinalizeExecute hands it to the record once the page decides, or drops it.
        std::unique_ptr<KStorageClientAhead> storageClientEarly;
    };

    // Large results go to a destination table: allowed by the settings and a dataset named.
    bool UsesLargeResults(const KConnectionSettings& in_settings);
}

#endif
