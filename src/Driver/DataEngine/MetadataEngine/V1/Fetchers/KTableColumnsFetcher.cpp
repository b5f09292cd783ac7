/*
 * Reads the columns of many tables in parallel: each posted table becomes one pool task whose
 * response future is queued under the table's identifier. The consumer later takes a table's front
 * future, waits for it and swaps the columns out. Posting, taking and stopping share the map of
 * queues, so its mutex covers each lookup but not the waiting or cancelling.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KTableColumnsFetcher.h"

#include "Driver/Utils/KColumnHelper.h"

#include <vector>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KTableColumnsFetcher";
    }

    KTableColumnsFetcher::KTableColumnsFetcher(Support::ILogger* in_log,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                               const KConnectionSettings& in_settings, Support::drovo_wstring in_filter)
        : KThreadpoolFetcher(in_log, std::move(in_clientManager), Support::AutoPtr<Support::ThreadPool>()),
          m_columnHelper(
              std::make_shared<const KColumnHelper>(KColumnHelperFactory::CreateNewColumnHelper(in_log, in_settings))),
          m_filter(std::move(in_filter))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "KTableColumnsFetcher");
    }

    // Stop has to run here, while the map and its mutex still exist; the base destructor could no
    // longer reach this override. Whatever it throws is swallowed, since an exception leaving a
    // destructor would end the process.
    KTableColumnsFetcher::~KTableColumnsFetcher()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KTableColumnsFetcher", "~KTableColumnsFetcher");
        try
        {
            Stop();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KTableColumnsFetcher");
        }
    }

    void KTableColumnsFetcher::PostTask(const KTableIdentifier& in_table)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostTask", "PostTask");
        if (IsStopped())
        {
            return;
        }
        Support::AutoPtr<KAbstractReusableTask> task = GetNextAvailableTask();
        KTablesGetTask* tablesGet = nullptr;
        // A recycled task keeps its column helper and filter, which are the same for the whole
        // fetcher, so only the table changes. The cast relies on the reusable tasks being the ones
        // created below.
        if (!task.IsNull())
        {
            tablesGet = static_cast<KTablesGetTask*>(task.Get());
            tablesGet->SetTableIdentifier(in_table);
        }
        else
        {
            tablesGet = new KTablesGetTask(m_log, m_clientManager, in_table, m_columnHelper, m_filter);
            tablesGet->FollowCancelFlag(m_followedCancel);
            task.Attach(tablesGet);
        }
        {
            // The future is queued before the task is posted: the move below gives the task away,
            // and a consumer asking right after this call must find the entry.
            std::lock_guard<std::mutex> lock(m_mapLock);
            std::unique_ptr<Futures>& futures = m_futures[in_table];
            if (nullptr == futures)
            {
                futures = std::make_unique<Futures>();
            }
            futures->PushBack(tablesGet->GetResponseFuture());
        }
        KThreadpoolFetcher::PostTask(std::move(task));
    }

    bool KTableColumnsFetcher::GetColumnsForTable(const KTableIdentifier& in_table,
                                                  Support::AutoPtr<DSI::DSIResultSetColumns>& io_columns)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetColumnsForTable", "GetColumnsForTable");
        // The pointer stays valid after the lock is released: entries are never erased, and each
        // queue is its own heap object that map inserts do not move.
        Futures* futures = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mapLock);
            const auto found = m_futures.find(in_table);
            if (m_futures.end() != found)
            {
                futures = found->second.get();
            }
        }
        DriverSupport::DSFuture<KTablesGetTask::Response> future;
        if ((nullptr == futures) || !futures->TakeFront(future))
        {
            return false;
        }
        // The future has left the queue by now, so after an error the next call goes on to the
        // table's next posting, or answers false if there is none.
        Support::AutoPtr<KTablesGetTask::Response> response = future.Get();
        Support::AutoPtr<CorvalynApi::V3::KTableColumns> table;
        response->ConsumeParsedTable(table);
        if (table.IsNull())
        {
            table.Attach(new CorvalynApi::V3::KTableColumns(in_table.GetProjectId(), in_table.GetDatasetId(),
                                                            in_table.GetTableId()));
        }
        std::swap(io_columns, table->m_columns);
        return !io_columns.IsNull() && (0 != io_columns->GetColumnCount());
    }

    void KTableColumnsFetcher::Stop()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Stop", "Stop");
        if (IsStopped())
        {
            return;
        }
        // Only the pointers are collected under the map lock, so that no future is cancelled while
        // it is held.
        std::vector<Futures*> all;
        {
            std::lock_guard<std::mutex> lock(m_mapLock);
            for (auto& entry : m_futures)
            {
                all.push_back(entry.second.get());
            }
        }
        for (Futures* futures : all)
        {
            for (auto& future : futures->Snapshot())
            {
                future.Cancel();
            }
        }
        KThreadpoolFetcher::Stop();
    }
}
