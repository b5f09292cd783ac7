// The list fetchers: each runs the paged listings of one kind (projects, datasets of a project,
// tables or routines of a dataset) on a private worker pool. The consumer posts the first page of
// every listing it wants (PostTask with an empty token); each page task, once it has the next
// page token, has the fetcher post the next page from its pool thread, so fetching runs ahead of
// consumption. The consumer takes the pages of a key in page order, one non-empty page per call,
// until the call answers false (listing ended). Listings of different keys run in parallel up to
// "MaxThreads"; the pages of one listing one after another.
//
// Locks: the map of keys is guarded by one mutex around every find and insert (pool threads look
// keys up while the consumer adds new ones); it is never held while a future is waited on or
// cancelled. Each key's two future lists have their own lock, likewise never held while waiting.
// Stop cancels every future still listed (their tasks cancel their requests), then stops the
// pool; the futures stay listed, each holding its page or the cancellation error.
//
// A listing that goes back to a page already read ends there, before any entry of that page comes
// again: a page whose next token was followed already from an earlier page of the listing is that
// page again and fails in its own place (for instance the first page, reached again through an
// empty page naming it); a page naming itself as next fails in its successor's place. The first
// page, asked for without a token, is read under no token that a page could name: a later page
// that gives the names it gave is that page again (no listing names two entries alike) and fails
// in its own place. The failure is a KApiErrorException (HY000) "the listing's pages went back to
// a page already read.".
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KLISTFETCHERS_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KLISTFETCHERS_H

#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KListTasks.h"
#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"
#include "Driver/Utils/KColumnHelper.h"
#include "DriverSupport/Concurrency/DSLockedFutureList.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Drovo::Kevra
{
    struct KConnectionSettings;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    template <typename Listing>
    class KListFetcher : public KThreadpoolFetcher
    {
    public:
        using Key = typename Listing::Key;
        using Element = typename Listing::Element;
        using Response = typename Listing::Response;
        using Task = KListTask<Listing>;
        using KThreadpoolFetcher::PostTask;

        // in_log (not owned) may be null; the options are copied into every task.
        KListFetcher(Support::ILogger* in_log, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                     KListOptions in_options);
        ~KListFetcher() override;

        // The page of in_key after in_pageToken (the first page for an empty token). Ignored when
        // stopping or stopped, and for tables and routines when the key lacks a project or dataset;
        // datasets refuse an empty project id (KInvalidProjectIdException). Before Start the pool
        // refuses the task ("CannotPostTaskToInactiveThreadPool").
        void PostTask(const Key& in_key, const std::string& in_pageToken);

        // The next non-empty page of in_key into out_elements (cleared first); false when the listing
        // has ended or was never posted. A failed page's error is thrown.
        bool GetPage(const Key& in_key, std::vector<Element>& out_elements);

        void PostTaskFromFunctor(IKFunctor* in_functor) override;
        void Stop() override;

    protected:
        const KListOptions& GetOptions() const { return m_options; }

    private:
        static constexpr std::uint64_t NO_PAGE = ~std::uint64_t{0};

        struct Lists
        {
            DriverSupport::DSLockedFutureList<std::string> m_tokens;
            DriverSupport::DSLockedFutureList<Response> m_responses;
            // The listing's chain of pages, under m_chainLock: the tokens followed since its first
            // page, the one the page posted last was asked with, and the page futures queued (the
            // k-th taken by the consumer, m_taken, is the k-th queued).
            std::mutex m_chainLock;
            std::set<std::string> m_followed;
            std::string m_lastToken;
            std::uint64_t m_queued = 0;
            std::uint64_t m_taken = 0;
            // The queued page found to be one read already: set by the worker that read the page
            // before its response is stored, so that the consumer, waiting for it, sees the mark.
            std::atomic<std::uint64_t> m_repeatedPage{NO_PAGE};
            // The number of the listing's first page (under m_chainLock), and the names it gave
            // (the consumer's alone).
            std::uint64_t m_firstPage = 0;
            std::vector<std::string> m_firstPageNames;
            // The first page came again: the listing has ended.
            std::atomic<bool> m_ended{false};
        };

        // From the worker that read the page posted last: posts the page of in_token, or ends the
        // listing when in_token goes back to a page already read.
        void PostNextPage(const Key& in_key, Lists& io_lists, const std::string& in_token);

        // Null when the key was never posted; *out_isMapEmpty tells whether any key was.
        Lists* FindLists(const Key& in_key, bool* out_isMapEmpty = nullptr);
        Lists& FindOrAddLists(const Key& in_key);
        std::vector<Lists*> AllLists();

        KListOptions m_options;
        KPageTokenFunctor<Key> m_notifier;
        std::mutex m_mapLock;
        std::map<Key, std::unique_ptr<Lists>> m_lists;
    };

    class KProjectsListFetcher : public KListFetcher<KProjectsListing>
    {
    public:
        KProjectsListFetcher(Support::ILogger* in_log,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             std::uint64_t in_pageSize, Support::drovo_wstring in_projectFilter);

        void PostTask(const std::string& in_pageToken) { KListFetcher::PostTask(KNoKey(), in_pageToken); }
        // False at once when stopping or stopped.
        bool GetProjects(std::vector<std::pair<std::string, std::string>>& out_projects);
    };

    class KDatasetsListFetcher : public KListFetcher<KDatasetsListing>
    {
    public:
        KDatasetsListFetcher(Support::ILogger* in_log,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             std::uint64_t in_pageSize, Support::drovo_wstring in_datasetFilter);

        bool GetDatasetsForProject(const std::string& in_projectId, std::vector<std::string>& out_datasets)
        {
            return GetPage(in_projectId, out_datasets);
        }
    };

    class KTablesListFetcher : public KListFetcher<KTablesListing>
    {
    public:
        KTablesListFetcher(Support::ILogger* in_log,
                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                           std::uint64_t in_pageSize, std::int32_t in_sqlDialect, Support::drovo_wstring in_tableFilter);

        bool GetTablesForProjectDatasetPair(const KProjectDatasetKey& in_key, std::vector<KTableIdentifier>& out_tables)
        {
            return GetPage(in_key, out_tables);
        }
    };

    class KRoutinesListFetcher : public KListFetcher<KRoutinesListing>
    {
    public:
        // Page size and SQL dialect come from the settings ("RowsFetchedPerBlock", "SQLDialect"),
        // and so does the column helper that builds argument rows.
        KRoutinesListFetcher(Support::ILogger* in_log,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             const KConnectionSettings& in_settings, Support::drovo_wstring in_routineFilter,
                             bool in_withProcedureColumns);

        bool GetRoutinesForProjectDatasetPair(const KProjectDatasetKey& in_key,
                                              std::vector<KRoutineIdentifier>& out_routines)
        {
            return GetPage(in_key, out_routines);
        }
    };

    extern template class KListFetcher<KProjectsListing>;
    extern template class KListFetcher<KDatasetsListing>;
    extern template class KListFetcher<KTablesListing>;
    extern template class KListFetcher<KRoutinesListing>;
}

#endif
