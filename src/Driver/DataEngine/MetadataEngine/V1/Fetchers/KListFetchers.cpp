/*
 * Reads paged REST listings in the background, one template serving four kinds of listing.
 * PostTask queues a request and files its token and response futures under the listing's key,
 * PostTaskFromFunctor takes a token and posts the page it names, and GetPage takes the responses.
 * Pages of a key are numbered when queued and again when taken, and the two counts must agree,
 * because a listing that loops back is caught with the help of these numbers. m_mapLock guards the
 * map of keys, m_chainLock one key's numbering and followed tokens.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KListFetchers.h"

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Concurrency/DSPageResults.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* REWOUND = "the listing's pages went back to a page already read.";

        // ---- What differs between the listings ----
        bool IsIncomplete(const KNoKey&) { return false; }
        bool IsIncomplete(const std::string&) { return false; }
        // An empty project ID as the whole key is an error in CheckKey, but a pair with an empty
        // half makes PostTask return without posting. GetPage then finds no lists for it and
        // returns false.
        bool IsIncomplete(const KProjectDatasetKey& in_key)
        {
            return in_key.GetProjectId().empty() || in_key.GetDatasetId().empty();
        }

        void CheckKey(const KNoKey&) {}
        void CheckKey(const KProjectDatasetKey&) {}
        void CheckKey(const std::string& in_projectId)
        {
            if (in_projectId.empty())
            {
                DROVO_THROW(KevraApiExceptions::CorvalynApi::V3::KInvalidProjectIdException());
            }
        }

        // One name over four differently named response methods, so that GetPage can be written
        // once for all listings.
        void Consume(CorvalynApi::V3::KProjectsListResponse& io_response,
                     std::vector<std::pair<std::string, std::string>>& out_elements)
        {
            io_response.ConsumeParsedProjects(out_elements);
        }
        void Consume(CorvalynApi::V3::KDatasetsListResponse& io_response, std::vector<std::string>& out_elements)
        {
            io_response.ConsumeParsedDatasets(out_elements);
        }
        void Consume(CorvalynApi::V3::KTablesListResponse& io_response, std::vector<KTableIdentifier>& out_elements)
        {
            io_response.ConsumeParsedTables(out_elements);
        }
        void Consume(CorvalynApi::V3::KRoutinesListResponse& io_response,
                     std::vector<KRoutineIdentifier>& out_elements)
        {
            io_response.ConsumeParsedRoutines(out_elements);
        }

        // Declared without a body: a listing that has no specialisation below fails to link.
        template <typename Listing>
        const char* ClassName();
        template <>
        const char* ClassName<KProjectsListing>()
        {
            return "KProjectsListFetcher";
        }
        template <>
        const char* ClassName<KDatasetsListing>()
        {
            return "KDatasetsListFetcher";
        }
        template <>
        const char* ClassName<KTablesListing>()
        {
            return "KTablesListFetcher";
        }
        template <>
        const char* ClassName<KRoutinesListing>()
        {
            return "KRoutinesListFetcher";
        }

        // What names an entry within its listing: no listing names two entries alike.
        const std::string& NameOf(const std::pair<std::string, std::string>& in_project) { return in_project.first; }
        const std::string& NameOf(const std::string& in_datasetId) { return in_datasetId; }
        const std::string& NameOf(const KTableIdentifier& in_table) { return in_table.GetTableId(); }
        const std::string& NameOf(const KRoutineIdentifier& in_routine) { return in_routine.GetRoutineId(); }

        // Keeps the page's order, so comparing two results compares the pages entry by entry: the
        // same names in another order count as a different page.
        template <typename Element>
        std::vector<std::string> NamesOf(const std::vector<Element>& in_elements)
        {
            std::vector<std::string> names;
            names.reserve(in_elements.size());
            for (const Element& element : in_elements)
            {
                names.push_back(NameOf(element));
            }
            return names;
        }

        // For log texts only; the listing without a key gives an empty text.
        std::string Describe(const KNoKey&) { return std::string(); }
        std::string Describe(const std::string& in_projectId) { return in_projectId; }
        std::string Describe(const KProjectDatasetKey& in_key)
        {
            return in_key.GetProjectId() + "." + in_key.GetDatasetId();
        }
    }

    template <typename Listing>
    KListFetcher<Listing>::KListFetcher(Support::ILogger* in_log,
                                        Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                        KListOptions in_options)
        : KThreadpoolFetcher(in_log, std::move(in_clientManager), Support::AutoPtr<Support::ThreadPool>()),
          m_options(std::move(in_options))
    {
        ENTRANCE_LOG(m_log, NS, ClassName<Listing>(), ClassName<Listing>(), "%s", ClassName<Listing>());
        // Tasks are given m_notifier, so it must point at this fetcher before the first of them is
        // made.
        m_notifier.SetTarget(this);
    }

    template <typename Listing>
    KListFetcher<Listing>::~KListFetcher()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, ClassName<Listing>(), "~KListFetcher", "~%s",
                                        ClassName<Listing>());
        // The base's destructor cannot reach this class's Stop.
        try
        {
            Stop();
        }
        catch (...)
        {
            // An exception that left a destructor would end the process, so one from Stop is
            // logged and dropped here.
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, ClassName<Listing>(), "~KListFetcher");
        }
    }

    // The pointer stays usable after the lock is released: the map holds each Lists through a
    // unique_ptr, so adding keys does not move it, and no method here removes one. out_isMapEmpty
    // may be null; it only helps GetPage to word a log line.
    template <typename Listing>
    typename KListFetcher<Listing>::Lists* KListFetcher<Listing>::FindLists(const Key& in_key, bool* out_isMapEmpty)
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        if (nullptr != out_isMapEmpty)
        {
            *out_isMapEmpty = m_lists.empty();
        }
        const auto found = m_lists.find(in_key);
        return (m_lists.end() == found) ? nullptr : found->second.get();
    }

    // For a new key operator[] yields a null pointer, which is filled under the same lock, so two
    // threads that post for one key end up with the same Lists.
    template <typename Listing>
    typename KListFetcher<Listing>::Lists& KListFetcher<Listing>::FindOrAddLists(const Key& in_key)
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        std::unique_ptr<Lists>& lists = m_lists[in_key];
        if (nullptr == lists)
        {
            lists = std::make_unique<Lists>();
        }
        return *lists;
    }

    // Copies the pointers out so that Stop can cancel futures without holding m_mapLock, which
    // FindLists and PostTask need.
    template <typename Listing>
    std::vector<typename KListFetcher<Listing>::Lists*> KListFetcher<Listing>::AllLists()
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        std::vector<Lists*> all;
        all.reserve(m_lists.size());
        for (auto& entry : m_lists)
        {
            all.push_back(entry.second.get());
        }
        return all;
    }

    // An empty token asks for the first page and starts the key's listing over; another token
    // continues it. The order of the checks matters: an incomplete key and a stopped fetcher
    // return quietly, so an empty project ID raises only while the fetcher runs.
    template <typename Listing>
    void KListFetcher<Listing>::PostTask(const Key& in_key, const std::string& in_pageToken)
    {
        ENTRANCE_LOG(m_log, NS, ClassName<Listing>(), "PostTask", "PostTask");
        if (IsIncomplete(in_key))
        {
            return;
        }
        if (IsStopped())
        {
            DEBUG_LOG(m_log, NS, ClassName<Listing>(), "PostTask",
                      "Threadpool fetcher is stopped. Start fetcher again before posting a task.");
            return;
        }
        CheckKey(in_key);

        Support::AutoPtr<KAbstractReusableTask> recycled = GetNextAvailableTask();
        Support::AutoPtr<KAbstractReusableTask> task;
        Task* listTask = nullptr;
        if (!recycled.IsNull())
        {
            // The cast relies on the base handing back only tasks that were posted here, which are
            // of type Task.
            listTask = static_cast<Task*>(recycled.Get());
            // The key first: it builds the request that the token then goes into.
            listTask->SetKey(in_key);
            listTask->SetPageToken(in_pageToken);
            task = std::move(recycled);
        }
        else
        {
            listTask = new Task(m_notifier, m_log, m_clientManager, m_options, in_key, in_pageToken);
            listTask->FollowCancelFlag(m_followedCancel);
            // From here listTask is a plain pointer to an object that task owns; its futures must
            // be fetched before the last line gives the task away.
            task.Attach(listTask);
        }

        // Both futures are listed before the task can run, so no page can finish unseen.
        Lists& lists = FindOrAddLists(in_key);
        lists.m_tokens.PushBack(listTask->GetPageTokenFuture());
        {
            // Pushing the response and raising m_queued must be one step under the lock, or a
            // page's number would no longer be its place in the order of responses.
            std::lock_guard<std::mutex> chain(lists.m_chainLock);
            if (in_pageToken.empty())
            {
                // A listing begins anew.
                lists.m_followed.clear();
                lists.m_ended.store(false);
                // Numbers run on across the listings of one key: if three pages were queued
                // before, the new first page is number 3, not 0.
                lists.m_firstPage = lists.m_queued;
            }
            else
            {
                lists.m_followed.insert(in_pageToken);
            }
            lists.m_lastToken = in_pageToken;
            lists.m_responses.PushBack(listTask->GetResponseFuture());
            ++lists.m_queued;
        }
        KThreadpoolFetcher::PostTask(std::move(task));
    }

    // The functor supplies the key and m_tokens the token. A null functor, a stopped fetcher or a
    // key without lists ends the chain quietly.
    template <typename Listing>
    void KListFetcher<Listing>::PostTaskFromFunctor(IKFunctor* in_functor)
    {
        if (IsStopped() || (nullptr == in_functor))
        {
            return;
        }
        const Key key = static_cast<KPageTokenFunctor<Key>*>(in_functor)->GetKey();
        Lists* lists = FindLists(key);
        if (nullptr == lists)
        {
            return;
        }
        DriverSupport::DSPostNextPage(lists->m_tokens, IsStopped(),
                                      [&](const std::string& in_token) { PostNextPage(key, *lists, in_token); });
    }

    // Decides whether a token may be followed. Say pages 0, 1 and 2 were queued with no token, "a"
    // and "b": m_queued is 3 and m_lastToken is "b". A fresh "c" is posted as page 3. A second "b"
    // puts a ready-made error in as page 3, so page 2 is still served. A second "a" marks page 3 -
    // 1 = 2, and GetPage raises the error in place of its entries.
    template <typename Listing>
    void KListFetcher<Listing>::PostNextPage(const Key& in_key, Lists& io_lists, const std::string& in_token)
    {
        {
            std::lock_guard<std::mutex> chain(io_lists.m_chainLock);
            // Set by GetPage once the first page has turned up again; a token that arrives after
            // that must not carry the listing on.
            if (io_lists.m_ended.load())
            {
                return;
            }
            if (0 != io_lists.m_followed.count(in_token))
            {
                ERROR_LOG(m_log, NS, ClassName<Listing>(), "PostTaskFromFunctor",
                          "The listing of `%s` leads to page token %s, followed already.", Describe(in_key).c_str(),
                          in_token.c_str());
                if (in_token == io_lists.m_lastToken)
                {
                    // The page names itself: its successor, the same page, fails in its place.
                    DriverSupport::DSPromise<Response> repeated;
                    repeated.SetError(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
                    io_lists.m_responses.PushBack(repeated.GetFuture());
                    // The error counts as a page like any other, so the numbers given when taking
                    // still match those given when queueing.
                    ++io_lists.m_queued;
                }
                else
                {
                    // The page that led here was read already: it fails in its own place.
                    io_lists.m_repeatedPage.store(io_lists.m_queued - 1);
                }
                return;
            }
        }
        // The chain lock has to be released by now: PostTask takes the same mutex, which is not
        // recursive, and would deadlock.
        PostTask(in_key, in_token);
    }

    // Takes the next page of the key's listing. False means that there is no page: nothing was
    // posted for the key, the listing was ended, or DSTakeNextEntries found none. A page that went
    // back raises instead.
    template <typename Listing>
    bool KListFetcher<Listing>::GetPage(const Key& in_key, std::vector<Element>& out_elements)
    {
        ENTRANCE_LOG(m_log, NS, ClassName<Listing>(), "GetPage", "GetPage");
        bool isMapEmpty = true;
        Lists* lists = FindLists(in_key, &isMapEmpty);
        if (nullptr == lists)
        {
            TRACE_LOG(m_log, NS, ClassName<Listing>(), "GetPage",
                      isMapEmpty ? "No futures for any listing." : "No futures for the listing of `%s`.",
                      Describe(in_key).c_str());
            return false;
        }
        if (lists->m_ended.load())
        {
            return false;
        }
        // A page read already is thrown, as a failed one is, with its future off the list.
        std::uint64_t page = 0;
        // Both numbers are set by the last callback below when a response is taken; the callback
        // that consumes the response depends on them.
        std::uint64_t firstPage = 0;
        const bool hasPage = DriverSupport::DSTakeNextEntries(
            lists->m_responses, out_elements,
            [&](Response& io_response, std::vector<Element>& io_elements)
            {
                if (page == lists->m_repeatedPage.load())
                {
                    DROVO_THROW(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
                }
                Consume(io_response, io_elements);
                // Pages numbered below firstPage belong to an earlier listing of the key and are
                // not compared. Empty pages are left out too, since two of them look alike without
                // the listing having gone back. With firstPage 3, page 3 leaves its names behind,
                // and a page 4 or 5 with the same names ends the listing.
                if (page == firstPage)
                {
                    lists->m_firstPageNames = NamesOf(io_elements);
                }
                else if ((page > firstPage) && !io_elements.empty() && (NamesOf(io_elements) == lists->m_firstPageNames))
                {
                    // The first page again, reached through a token it gave itself: asked for
                    // without a token, it has none that a later page could be seen to name. The
                    // pages after it are the listing once more: none is posted or served.
                    io_elements.clear();
                    // Set before the cancelling, so that PostNextPage already turns further tokens
                    // away. It stays set until PostTask starts the key's listing anew with an
                    // empty token.
                    lists->m_ended.store(true);
                    for (auto& future : lists->m_responses.Snapshot())
                    {
                        future.Cancel();
                    }
                    DROVO_THROW(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
                }
            },
            [&]()
            {
                std::lock_guard<std::mutex> chain(lists->m_chainLock);
                // The value before the increment is this page's number: the first one taken is 0,
                // as the first one queued was. The lock is needed because PostTask writes
                // m_firstPage under it.
                page = lists->m_taken++;
                firstPage = lists->m_firstPage;
            });
        TRACE_LOG(m_log, NS, ClassName<Listing>(), "GetPage", "Retrieved a page of %zu entries from `%s`.",
                  out_elements.size(), Describe(in_key).c_str());
        return hasPage;
    }

    // The destructor calls this even after an explicit Stop; the guard then returns before
    // anything is cancelled again.
    template <typename Listing>
    void KListFetcher<Listing>::Stop()
    {
        ENTRANCE_LOG(m_log, NS, ClassName<Listing>(), "Stop", "Stop");
        if (IsStopped())
        {
            return;
        }
        // Tokens first, then pages: each cancellation reaches the task that produces the future,
        // which cancels its request. No lock of this fetcher is held meanwhile.
        DEBUG_LOG(m_log, NS, ClassName<Listing>(), "Stop", "Clearing page token futures.");
        // PostTaskFromFunctor makes the next pages out of these token futures, so they are
        // cancelled before the pages themselves.
        for (Lists* lists : AllLists())
        {
            for (auto& future : lists->m_tokens.Snapshot())
            {
                future.Cancel();
            }
        }
        DEBUG_LOG(m_log, NS, ClassName<Listing>(), "Stop", "Clearing response futures.");
        // The map is read afresh, so a key added during the first loop has its responses cancelled
        // as well.
        for (Lists* lists : AllLists())
        {
            for (auto& future : lists->m_responses.Snapshot())
            {
                future.Cancel();
            }
        }
        KThreadpoolFetcher::Stop();
    }

    // The dialect option is fixed at 1 here and for datasets; tables take it from the caller and
    // routines from the settings.
    KProjectsListFetcher::KProjectsListFetcher(Support::ILogger* in_log,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                               std::uint64_t in_pageSize, Support::drovo_wstring in_projectFilter)
        : KListFetcher(in_log, std::move(in_clientManager),
                       KListOptions{in_pageSize, std::move(in_projectFilter), 1, nullptr, false})
    {
    }

    // GetPage does not look at IsStopped itself, so the check is made here. The caller sees the
    // same false for a stopped fetcher as for a listing with no page to give.
    bool KProjectsListFetcher::GetProjects(std::vector<std::pair<std::string, std::string>>& out_projects)
    {
        if (IsStopped())
        {
            INFO_LOG(m_log, NS, "KProjectsListFetcher", "GetProjects", "Fetcher has been stopped.");
            return false;
        }
        return GetPage(KNoKey(), out_projects);
    }

    KDatasetsListFetcher::KDatasetsListFetcher(Support::ILogger* in_log,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                               std::uint64_t in_pageSize, Support::drovo_wstring in_datasetFilter)
        : KListFetcher(in_log, std::move(in_clientManager),
                       KListOptions{in_pageSize, std::move(in_datasetFilter), 1, nullptr, false})
    {
    }

    KTablesListFetcher::KTablesListFetcher(Support::ILogger* in_log,
                                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                           std::uint64_t in_pageSize, std::int32_t in_sqlDialect,
                                           Support::drovo_wstring in_tableFilter)
        : KListFetcher(in_log, std::move(in_clientManager),
                       KListOptions{in_pageSize, std::move(in_tableFilter), in_sqlDialect, nullptr, false})
    {
    }

    // The dialect is narrowed to 1 or 0, so every value but 1 becomes 0, while the tables fetcher
    // passes its value on unchanged. The column helper is built once, behind a shared pointer to
    // const, so the tasks that receive these options can share one read-only helper. The page size
    // comes from the settings, not from a parameter as in the other fetchers.
    KRoutinesListFetcher::KRoutinesListFetcher(Support::ILogger* in_log,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                               const KConnectionSettings& in_settings,
                                               Support::drovo_wstring in_routineFilter, bool in_withProcedureColumns)
        : KListFetcher(in_log, std::move(in_clientManager),
                       KListOptions{in_settings.m_rowsFetchedPerBlock, std::move(in_routineFilter),
                                    (1 == in_settings.m_sqlDialect) ? 1 : 0,
                                    std::make_shared<const KColumnHelper>(
                                        KColumnHelperFactory::CreateNewColumnHelper(in_log, in_settings)),
                                    in_withProcedureColumns})
    {
    }

    // The members of the template are defined in this .cpp, so other units can link only against
    // the listings named here. A further listing needs its own line here, a ClassName
    // specialisation and, where its key, response or element type is new, overloads of the helpers
    // at the top.
    template class KListFetcher<KProjectsListing>;
    template class KListFetcher<KDatasetsListing>;
    template class KListFetcher<KTablesListing>;
    template class KListFetcher<KRoutinesListing>;
}
