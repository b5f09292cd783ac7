// KTablesGetTask: one tables.get (a table's schema as result columns, built by the fetcher's column
// helper) on a pool thread of the table-columns fetcher, handed back through one promise. Same
// settling and cancellation rules as the page tasks (KListTasks.h), without a page token.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KTABLESGETTASK_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KTABLESGETTASK_H

#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KApiTask.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTables.h"
#include "DriverSupport/Concurrency/DSPromise.h"
#include "DriverSupport/Concurrency/INotifiable.h"
#include "Support/drovo_wstring.h"

#include <memory>
#include <mutex>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KTablesGetTask : public CorvalynApi::V3::KApiTask<CorvalynApi::V3::KTablesGetRequest>,
                           public DriverSupport::INotifiable
    {
    public:
        using Response = CorvalynApi::V3::KTablesGetResponse;

        // in_columnHelper is shared with the fetcher; in_filter names the one column to keep
        // (empty: all).
        KTablesGetTask(Support::ILogger* in_log, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                       KTableIdentifier in_table, std::shared_ptr<const KColumnHelper> in_columnHelper,
                       Support::drovo_wstring in_filter);
        ~KTablesGetTask() override;

        void Run() override;
        void Cancel() override;
        void Reset() override;
        void Notify() override;

        void SetTableIdentifier(KTableIdentifier in_table);
        const KTableIdentifier& GetTableIdentifier() const { return m_table; }
        DriverSupport::DSFuture<Response> GetResponseFuture();

    private:
        using Promise = DriverSupport::DSPromise<Response>;

        Support::AutoPtr<CorvalynApi::V3::KTablesGetRequest> MakeRequest() const;
        void ReplacePromise();
        void SettleError(const Support::ErrorException& in_error);

        std::shared_ptr<const KColumnHelper> m_columnHelper;
        Support::drovo_wstring m_filter;
        KTableIdentifier m_table;
        std::mutex m_promiseLock;
        Support::AutoPtr<Promise> m_responsePromise;
    };
}

#endif
