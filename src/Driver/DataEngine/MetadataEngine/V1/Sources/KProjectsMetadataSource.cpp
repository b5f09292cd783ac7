/*
 * Walks the projects a connection can see as one forward cursor, loading them page by page. A move
 * steps through m_projects; when that page is used up it is replaced by the next page from the
 * fetcher and, after the last page, by the additional projects that passed validation. The fetcher
 * is created by the first move, so a catalog filter has to be handed over before that to affect
 * the first page. Ids seen in the listing are remembered across pages so that an additional
 * project does not appear a second time. Once the walk has ended, further moves return false.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KProjectsMetadataSource.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/Core/KDriver.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KValidateProjectTask.h"
#include "Support/Threading/ThreadPool.h"

#include <map>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KProjectsMetadataSource";

        // Lets the pool run a task the source keeps.
        class KBorrowedValidation : public Support::ITask
        {
        public:
            // Keeps a plain pointer, so the task must outlive its run. The pool is given ownership
            // of this wrapper, while the task and its result stay with the caller.
            explicit KBorrowedValidation(KValidateProjectTask* in_task) : m_task(in_task) {}
            void Run() override { m_task->Run(); }

        private:
            KValidateProjectTask* m_task;
        };

        // Stops the temporary pool on every way out, before the tasks it runs are destroyed.
        struct KPoolStopper
        {
            Support::ThreadPool& m_pool;
            ~KPoolStopper() { m_pool.Stop(); }
        };

        std::string Trim(const std::string& in_text)
        {
            constexpr const char* BLANKS = " \t\n\v\f\r";
            const std::size_t first = in_text.find_first_not_of(BLANKS);
            // Empty or all-blank text has no first character to keep, and substr would throw for
            // npos. Otherwise the length is last - first + 1: for " ab " that is 2 - 1 + 1 = 2,
            // giving "ab".
            if (std::string::npos == first)
            {
                return std::string();
            }
            return in_text.substr(first, in_text.find_last_not_of(BLANKS) - first + 1);
        }
    }

    // The catalog restriction is read once here. Its length decides later between two ways of
    // narrowing: a non-empty restriction goes to the fetcher and is compared with the additional
    // ids, while length 0 lets the catalog filter apply.
    KProjectsMetadataSource::KProjectsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                     const DSI::DSIMetadataRestrictions& in_restrictions,
                                                     bool in_isMetadataId, const KConnectionSettings& in_settings)
        : KAbstractMetadataSource(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings),
          m_catalogRestriction(GetRestriction(DSI::DSI_CATALOG_NAME_COLUMN_TAG))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "KProjectsMetadataSource");
    }

    KProjectsMetadataSource::~KProjectsMetadataSource()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KProjectsMetadataSource", "~KProjectsMetadataSource");
        // The fetcher is still null when no move was ever made.
        if (nullptr != m_projectsFetcher)
        {
            // An exception leaving a destructor would end the process, so a failing Stop is logged
            // and dropped.
            try
            {
                m_projectsFetcher->Stop();
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KProjectsMetadataSource");
            }
        }
    }

    // Keeps the pointer without taking ownership, so the filter must stay alive while pages are
    // fetched. A filter is ignored when a catalog restriction exists, and with several catalog
    // filters the last one wins.
    void KProjectsMetadataSource::KeepCatalogFilter(DSI::DSIMetadataFilter* in_filter)
    {
        if ((DSI::DSI_CATALOG_NAME_COLUMN_TAG == in_filter->GetColumnTag()) && (0 == m_catalogRestriction.GetLength()))
        {
            m_catalogFilter = in_filter;
        }
    }

    void KProjectsMetadataSource::PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PassdownFilters", "PassdownFilters");
        for (DSI::DSIMetadataFilter* filter : in_filters)
        {
            KeepCatalogFilter(filter);
        }
    }

    bool KProjectsMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                              std::int64_t in_offset, std::int64_t in_maxSize)
    {
        // GetCurrentProjectId indexes m_projects unchecked, so the cursor is tested first. A call
        // before the first successful move, or after the end of a page, ends in the invalid-column
        // error.
        if ((DSI::DSI_CATALOG_NAME_COLUMN_TAG != in_columnTag) || !HasCurrentProject())
        {
            KMetadataOutput::ThrowInvalidColumn(in_columnTag);
        }
        return KMetadataOutput::Text(GetCurrentProjectId(), io_data, in_offset, in_maxSize);
    }

    bool KProjectsMetadataSource::MoveToNextProject(bool* out_newPage)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextProject", "MoveToNextProject");
        // The end has to be remembered: the fetcher is stopped by then, and FetchNextSetOfProjects
        // answers a stopped fetcher by starting a new one, which would list the projects from the
        // start again.
        if (m_isExhausted)
        {
            return false;
        }
        // Call this only while HasCurrentProject() holds, because it reads the current id. The
        // counter runs on across pages.
        const auto logMove = [this]()
        {
            ++m_projectCounter;
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextProject", "Move to project #%llu.",
                      static_cast<unsigned long long>(m_projectCounter));
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextProject", "Project iterator moved. Current project: %s",
                      GetCurrentProjectId().c_str());
        };
        // Without a fetcher this is the first move, and there is no current project to step past.
        if (nullptr != m_projectsFetcher)
        {
            ++m_projectCursor;
            if (HasCurrentProject())
            {
                logMove();
            }
            else
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextProject", "Reached end of current projects.list page.");
            }
        }
        // A loop and not a single fetch, because filtering or the removal of duplicates can leave
        // a fetched page empty. With pages {a, b}, {} and {c}, the third move fetches twice and
        // lands on c.
        while (!HasCurrentProject())
        {
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextProject", "Attempting to fetch next set of projects.");
            if (!FetchNextSetOfProjects())
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextProject", "No more projects to fetch.");
                // The fetcher cannot be null here: FetchNextSetOfProjects creates it before it can
                // return false.
                m_projectsFetcher->Stop();
                m_isExhausted = true;
                return false;
            }
            // Set for an empty page too, and never set back to false, so the caller has to
            // initialise the flag.
            if (nullptr != out_newPage)
            {
                *out_newPage = true;
            }
            m_projectCursor = 0;
            if (HasCurrentProject())
            {
                logMove();
            }
        }
        return true;
    }

    // Replaces m_projects with the next page and returns true, or returns false when both the
    // listing and the additional projects are used up. A true result does not promise a non-empty
    // page.
    bool KProjectsMetadataSource::FetchNextSetOfProjects()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FetchNextSetOfProjects", "FetchNextSetOfProjects");
        if ((nullptr == m_projectsFetcher) || m_projectsFetcher->IsStopped())
        {
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfProjects", "Starting projects.list fetcher.");
            m_projectsFetcher = std::make_unique<KProjectsListFetcher>(m_log, m_clientManager,
                                                                      m_settings.m_rowsFetchedPerBlock,
                                                                      m_catalogRestriction);
            // The cancel flag is attached before the start, so no listing task runs without it.
            m_projectsFetcher->FollowCancelFlag(m_cancelFlag);
            m_projectsFetcher->Start();
            m_projectsFetcher->PostTask(std::string());
            // Runs after the listing task was posted, so both proceed at the same time, although
            // this call itself waits for the validation results. It happens once per started
            // fetcher, not once per page.
            if (!m_settings.m_additionalProjects.empty())
            {
                ValidateAdditionalProjects(m_settings.m_additionalProjects);
            }
        }

        if (m_projectsFetcher->GetProjects(m_projects))
        {
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfProjects", "Fetched %zu projects from fetcher.",
                      m_projects.size());
            // Ids are recorded before the name filter shrinks the page, so the set holds what the
            // listing returned and not what was shown.
            for (const Project& project : m_projects)
            {
                m_listedProjectIds.insert(project.first);
            }
            if ((0 == m_catalogRestriction.GetLength()) && (nullptr != m_catalogFilter))
            {
                ApplyNameFilter(*m_catalogFilter, m_projects);
            }
            return true;
        }

        // Taken only now because ValidateAdditionalProjects locks the same non-recursive mutex,
        // and calling it with the lock held would deadlock.
        std::lock_guard<std::mutex> lock(m_additionalProjectsLock);
        if (m_validatedAdditionalProjects.empty())
        {
            return false;
        }
        TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfProjects",
                  "No more fetched projects. Getting validated additional projects.");
        m_projects.clear();
        for (Project& project : m_validatedAdditionalProjects)
        {
            // Compared only after the last listing page, when the set of listed ids is complete.
            // An earlier check could let through an id that a later page still returns.
            if (0 == m_listedProjectIds.count(project.first))
            {
                m_projects.push_back(std::move(project));
            }
        }
        // Emptying the list makes the next call return false, which ends the walk. That also holds
        // when all of these projects were duplicates and m_projects stayed empty.
        m_validatedAdditionalProjects.clear();
        return true;
    }

    void KProjectsMetadataSource::ValidateAdditionalProjects(const std::string& in_text)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ValidateAdditionalProjects", "ValidateAdditionalProjects");
        std::lock_guard<std::mutex> lock(m_additionalProjectsLock);

        std::vector<Project> entries;
        std::size_t start = 0;
        // The condition is <= so that the piece after a trailing comma is read as well. For "a, b"
        // (size 4) the pieces are [0,1) and [2,4), trimmed to "a" and "b", and start = 5 ends the
        // loop. Id and name of an entry are the same text.
        while (start <= in_text.size())
        {
            const std::size_t comma = in_text.find(',', start);
            const std::size_t end = (std::string::npos == comma) ? in_text.size() : comma;
            const std::string piece = Trim(in_text.substr(start, end - start));
            entries.emplace_back(piece, piece);
            start = end + 1;
        }
        // Filtering before any task is created saves a validation for names that could not be
        // shown.
        if ((0 == m_catalogRestriction.GetLength()) && (nullptr != m_catalogFilter))
        {
            ApplyNameFilter(*m_catalogFilter, entries);
        }
        if (entries.empty())
        {
            return;
        }

        const std::string restriction = m_catalogRestriction.GetAsUTF8();
        // The tasks outlive the pool's threads: the stopper is declared after them.
        std::map<Project, std::unique_ptr<KValidateProjectTask>> tasks;
        const std::int32_t limit = GetDriverSetting(MAX_THREADS).GetValue().GetInt32Value();
        Support::ThreadPool pool((0 < limit) ? static_cast<std::uint32_t>(limit) : 0u);
        pool.Start();
        KPoolStopper stopper{pool};
        for (const Project& entry : entries)
        {
            // An id given twice is validated once: its task may already run.
            if (entry.first.empty() || (!restriction.empty() && (restriction != entry.first)) ||
                (0 != tasks.count(entry)))
            {
                // Skips blank pieces, such as the middle one of "a,,b", ids that differ from the
                // restriction in any byte, and repeats.
                continue;
            }
            TRACE_LOG(m_log, NS, CLASS, "ValidateAdditionalProjects", "Validating project: %s.", entry.first.c_str());
            auto task = std::make_unique<KValidateProjectTask>(entry.first, m_log, m_clientManager);
            task->FollowCancelFlag(m_cancelFlag);
            pool.PostTask(std::make_unique<KBorrowedValidation>(task.get()));
            // The map takes over the task after its raw pointer was posted. A key already present
            // would make emplace discard the new task while the pool may be running it, hence the
            // check for repeats above.
            tasks.emplace(entry, std::move(task));
        }
        // Results are collected in map order, whichever task finishes first, so "b,a" yields a
        // before b.
        for (auto& [entry, task] : tasks)
        {
            if (*task->GetResultFuture().Get())
            {
                TRACE_LOG(m_log, NS, CLASS, "ValidateAdditionalProjects", "Project %s is valid.", entry.first.c_str());
                m_validatedAdditionalProjects.push_back(entry);
            }
        }
    }
}
