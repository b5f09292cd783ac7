// The page tasks of the four paged listings (projects.list, datasets.list, tables.list and
// routines.list): each sends one request of its listing on a pool thread of its fetcher and hands
// back two results through promises, the next page token first, then the parsed page. Tasks are
// reusable: the fetcher recycles a finished or cancelled task through Reset, SetPageToken and
// SetKey instead of allocating a new one.
//
// Settling: every write first checks, under the task's promise lock, that the promise is still
// unset, so a late Cancel leaves a finished run's results alone and a late run leaves the
// cancellation's. The promises are replaced only by Reset and released only by the destructor, never
// by Cancel, so Run and Cancel never race on their lifetime. Once Run has stored the page token it
// calls its notifier, outside every task and future-state lock, to have the fetcher post the next
// page; a fetcher that is stopping (and cancels tasks under its own recycling lock) can therefore
// never wait on a task that waits on the fetcher.
//
// Failures: an ErrorException of the request (or of posting the next page) becomes the page's
// error and an empty token, which ends the listing; anything else is turned into an
// ErrorException, since a pool task must not throw. Cancellation stores an empty token and a
// KTaskCancelledException ("KTaskCancelled") in the unset promises and aborts the transfer.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KLISTTASKS_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KLISTTASKS_H

#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KPageTokenFunctors.h"
#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KApiTask.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KProjects.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KRoutines.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTables.h"
#include "DriverSupport/Concurrency/DSPromise.h"
#include "DriverSupport/Concurrency/INotifiable.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Kevra
{
    class KColumnHelper;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    // What every task of one fetcher shares: the page size ("maxResults", 0 sends none), the name
    // filter its responses apply, the SQL dialect (1 standard, 0 legacy), and for routines the
    // column helper (borrowed from the fetcher) and whether argument rows are wanted.
    struct KListOptions
    {
        std::uint64_t m_pageSize = 0;
        Support::drovo_wstring m_filter;
        std::int32_t m_sqlDialect = 1;
        std::shared_ptr<const KColumnHelper> m_columnHelper;
        bool m_withProcedureColumns = false;
    };

    // One listing's vocabulary: its key, request, response and the elements of a page.
    struct KProjectsListing
    {
        using Key = KNoKey;
        using Request = CorvalynApi::V3::KProjectsListRequest;
        using Response = CorvalynApi::V3::KProjectsListResponse;
        using Element = std::pair<std::string, std::string>;
        static constexpr const char* TASK_NAME = "KProjectsListTask";
    };

    struct KDatasetsListing
    {
        using Key = std::string;
        using Request = CorvalynApi::V3::KDatasetsListRequest;
        using Response = CorvalynApi::V3::KDatasetsListResponse;
        using Element = std::string;
        static constexpr const char* TASK_NAME = "KDatasetsListTask";
    };

    struct KTablesListing
    {
        using Key = KProjectDatasetKey;
        using Request = CorvalynApi::V3::KTablesListRequest;
        using Response = CorvalynApi::V3::KTablesListResponse;
        using Element = KTableIdentifier;
        static constexpr const char* TASK_NAME = "KTablesListTask";
    };

    struct KRoutinesListing
    {
        using Key = KProjectDatasetKey;
        using Request = CorvalynApi::V3::KRoutinesListRequest;
        using Response = CorvalynApi::V3::KRoutinesListResponse;
        using Element = KRoutineIdentifier;
        static constexpr const char* TASK_NAME = "KRoutinesListTask";
    };

    template <typename Listing>
    class KListTask : public CorvalynApi::V3::KApiTask<typename Listing::Request>, public DriverSupport::INotifiable
    {
    public:
        using Key = typename Listing::Key;
        using Request = typename Listing::Request;
        using Response = typename Listing::Response;
        using Notifier = KPageTokenFunctor<Key>;

        // The notifier is copied (its fetcher and key); in_key replaces the notifier's key.
        KListTask(const Notifier& in_notifier, Support::ILogger* in_log,
                  Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager, KListOptions in_options,
                  Key in_key, const std::string& in_pageToken);
        ~KListTask() override;

        void Run() override;
        void Cancel() override;
        // Clears the flags, builds a fresh request for the current key and fresh promises.
        void Reset() override;
        void Notify() override;

        void SetPageToken(const std::string& in_pageToken);
        // The next listing; for datasets an empty project id raises KInvalidProjectIdException and
        // leaves the request as it was.
        void SetKey(Key in_key);

        const Key& GetKey() const { return m_notifier.GetKey(); }
        DriverSupport::DSFuture<Response> GetResponseFuture();
        DriverSupport::DSFuture<std::string> GetPageTokenFuture();

    private:
        using Base = CorvalynApi::V3::KApiTask<Request>;
        using TokenPromise = DriverSupport::DSPromise<std::string>;
        using ResponsePromise = DriverSupport::DSPromise<Response>;

        Support::AutoPtr<Request> MakeRequest(const std::string& in_pageToken) const;
        Support::AutoPtr<Response> MakeResponse() const;
        void ReplacePromises();
        // Installs the given promises (null ones release them) and detaches the old ones.
        void SwapPromises(Support::AutoPtr<TokenPromise> in_token, Support::AutoPtr<ResponsePromise> in_response);
        // Under the promise lock; true when this call stored the value.
        bool SettleToken(const std::string& in_token);
        bool SettleResponse(Support::AutoPtr<Response> in_response);
        void SettleError(const Support::ErrorException& in_error);

        Notifier m_notifier;
        KListOptions m_options;
        std::mutex m_promiseLock;
        Support::AutoPtr<TokenPromise> m_pageTokenPromise;
        Support::AutoPtr<ResponsePromise> m_responsePromise;
    };

    class KProjectsListTask : public KListTask<KProjectsListing>
    {
    public:
        using KListTask::KListTask;
    };

    class KDatasetsListTask : public KListTask<KDatasetsListing>
    {
    public:
        using KListTask::KListTask;
        void SetProjectId(std::string in_projectId) { SetKey(std::move(in_projectId)); }
    };

    class KTablesListTask : public KListTask<KTablesListing>
    {
    public:
        using KListTask::KListTask;
        void SetProjectDatasetId(KProjectDatasetKey in_key) { SetKey(std::move(in_key)); }
    };

    class KRoutinesListTask : public KListTask<KRoutinesListing>
    {
    public:
        using KListTask::KListTask;
        void SetProjectDatasetId(KProjectDatasetKey in_key) { SetKey(std::move(in_key)); }
    };

    extern template class KListTask<KProjectsListing>;
    extern template class KListTask<KDatasetsListing>;
    extern template class KListTask<KTablesListing>;
    extern template class KListTask<KRoutinesListing>;
}

#endif
