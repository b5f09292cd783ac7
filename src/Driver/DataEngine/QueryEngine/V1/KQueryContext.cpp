/*
 * Keeps the state of one statement in order between jobs: it narrows settings to the widths the
 * context stores, moves current between the main record and a script's children, and empties or
 * sets aside the record of a finished job. As current points into main or main.children, replacing
 * the children has to go along with resetting it. The cancel hooks and the running job's id have
 * locks of their own.
 */
#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"

#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"

#include <limits>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        // Values above 2147483647 become 2147483647, so a setting of 3000000000 does not turn
        // negative in the cast.
        std::int32_t ClampToInt32(std::uint64_t in_value)
        {
            return static_cast<std::int32_t>(
                std::min<std::uint64_t>(in_value, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
        }
    }

    KStatementInfo::KStatementInfo()
        : columns(std::make_unique<DSI::DSIResultSetColumns>(true)), statementType(JobStatementTypeEnum::UNKNOWN)
    {
    }

    // The header only declares KStorageClientAhead; destroying a unique_ptr to it needs the full
    // type, so these members are defined here.
    KStatementInfo::KStatementInfo(KStatementInfo&&) noexcept = default;
    KStatementInfo& KStatementInfo::operator=(KStatementInfo&&) noexcept = default;
    KStatementInfo::~KStatementInfo() = default;

    KQueryContext::~KQueryContext() = default;

    KQueryContext::KQueryContext(std::string in_query, const KConnectionSettings* in_settings)
        : query(std::move(in_query)), current(&main), settings(in_settings),
          defaultDataset(in_settings->m_defaultDataset),
          tempTableExpiration(ClampToInt32(in_settings->m_largeResultsTempTableExpirationTime)),
          timeoutMs(ClampToInt32(in_settings->m_timeoutMs)), rowsPerBlock(ClampToInt32(in_settings->m_rowsFetchedPerBlock)),
          useLegacySql(0 == in_settings->m_sqlDialect), useQueryCache(in_settings->m_useQueryCache)
    {
    }

    void KQueryContext::MakeMainCurrent()
    {
        current = &main;
        childCursor.reset();
    }

    // current points into the vector's storage and is valid only until main.children changes. For
    // a bad index at() throws before anything is altered.
    void KQueryContext::MakeChildCurrent(std::size_t in_index)
    {
        current = &main.children.at(in_index);
        childCursor = in_index;
    }

    std::uint64_t KCancelHooks::Add(Hook in_hook)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::uint64_t id = m_nextId++;
        m_hooks.emplace_back(id, std::move(in_hook));
        return id;
    }

    void KCancelHooks::Remove(std::uint64_t in_id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::erase_if(m_hooks, [in_id](const auto& in_entry) { return in_entry.first == in_id; });
    }

    void KCancelHooks::RunAll()
    {
        // Held while the hooks run, so a hook that called Add or Remove would deadlock on this
        // mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [id, hook] : m_hooks)
        {
            hook();
        }
    }

    void KQueryContext::ForgetRunningJob()
    {
        std::lock_guard<std::mutex> lock(jobLock);
        runningJobId.clear();
        runningLocation.clear();
    }

    void KQueryContext::ClearJob()
    {
        // Comes first, since current may point into main.children, which is cleared below.
        MakeMainCurrent();
        main.columns->RemoveAllColumns();
        main.location.clear();
        main.fetchWithHighThroughput = false;
        main.skip = false;
        main.jobId.clear();
        main.rowCount = -1;
        main.destinationTable = MetadataEngine::V1::KTableIdentifier(std::string(), std::string(), std::string());
        main.hasChildJobs = false;
        main.children.clear();
        main.storageClient.reset();
        storageClientEarly.reset();
        firstPageJson.clear();
        ++jobSerial;
    }

    // Must run before ClearJob, which would empty the very list the results borrow. Moving the
    // unique_ptr keeps the list's address, and main gets a new list because columns is never null.
    void KQueryContext::KeepJobForResults()
    {
        KStatementInfo kept;
        kept.columns = std::exchange(main.columns, std::make_unique<DSI::DSIResultSetColumns>(true));
        kept.children = std::move(main.children);
        main.children.clear();
        earlierJobs.push_back(std::move(kept));
    }

    bool UsesLargeResults(const KConnectionSettings& in_settings)
    {
        return in_settings.m_allowLargeResults && !in_settings.m_largeResultsDatasetId.empty();
    }
}
