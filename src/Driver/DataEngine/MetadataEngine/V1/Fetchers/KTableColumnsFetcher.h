// KTableColumnsFetcher: the schemas of many tables for SQLColumns, one tables.get per table on a
// private pool (limit "MaxThreads"). The consumer posts a batch of tables, then takes each table's
// columns in any order it likes; a table posted twice is read twice, in posting order. No paging,
// so no notifier. A stopped fetcher refuses posts and is replaced, never restarted; Stop cancels
// every future still listed, then stops the pool. The map is guarded like the list fetchers'.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KTABLECOLUMNSFETCHER_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KTABLECOLUMNSFETCHER_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KTablesGetTask.h"
#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"
#include "DriverSupport/Concurrency/DSLockedFutureList.h"

#include <map>
#include <memory>
#include <mutex>

namespace Drovo::Kevra
{
    struct KConnectionSettings;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KTableColumnsFetcher : public KThreadpoolFetcher
    {
    public:
        using KThreadpoolFetcher::PostTask;

        // in_filter: the one column name to keep (empty: all).
        KTableColumnsFetcher(Support::ILogger* in_log,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             const KConnectionSettings& in_settings, Support::drovo_wstring in_filter);
        ~KTableColumnsFetcher() override;

        // Nothing when stopping or stopped.
        void PostTask(const KTableIdentifier& in_table);

        // Waits for the next tables.get of in_table and puts its columns in place of io_columns
        // (the old list is destroyed); true when the new list has a column. False, io_columns
        // untouched, when no result of the table is pending. A failed request's error is thrown.
        bool GetColumnsForTable(const KTableIdentifier& in_table, Support::AutoPtr<DSI::DSIResultSetColumns>& io_columns);

        void Stop() override;

    private:
        using Futures = DriverSupport::DSLockedFutureList<KTablesGetTask::Response>;

        std::shared_ptr<const KColumnHelper> m_columnHelper;
        Support::drovo_wstring m_filter;
        std::mutex m_mapLock;
        std::map<KTableIdentifier, std::unique_ptr<Futures>> m_futures;
    };
}

#endif
