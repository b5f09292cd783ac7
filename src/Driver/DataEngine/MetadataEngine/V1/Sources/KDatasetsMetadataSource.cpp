/*
 * Walks the datasets of the listed projects one at a time and hands out the current dataset's name
 * as the schema column. MoveToNextDataset steps a cursor through m_datasets and, once that page is
 * used up, calls FetchNextSetOfDatasets, which takes pages from the fetcher and moves the
 * inherited project cursor on when a project has no page left. Derived sources such as
 * KRoutinesWalk call MoveToNextDataset themselves to find the next dataset to list from. Filters
 * must be passed down before the first move, because the fetcher is given the exact schema name
 * when it is built.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KDatasetsMetadataSource.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KDatasetsMetadataSource";
    }

    KDatasetsMetadataSource::KDatasetsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                     const DSI::DSIMetadataRestrictions& in_restrictions,
                                                     bool in_isMetadataId, const KConnectionSettings& in_settings)
        : KProjectsMetadataSource(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings),
          m_schemaRestriction(GetRestriction(DSI::DSI_SCHEMA_NAME_COLUMN_TAG))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "KDatasetsMetadataSource");
        // An empty name counts as not given. This is settled before any filter arrives, so a
        // default dataset that KeepSchemaFilter later puts into m_schemaRestriction does not turn
        // the flag on.
        m_isExactPath = (0 != m_catalogRestriction.GetLength()) && (0 != m_schemaRestriction.GetLength());
    }

    KDatasetsMetadataSource::~KDatasetsMetadataSource()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KDatasetsMetadataSource", "~KDatasetsMetadataSource");
        if (nullptr != m_datasetsFetcher)
        {
            // An exception leaving a destructor would terminate the process, so a failing Stop is
            // only logged.
            try
            {
                m_datasetsFetcher->Stop();
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KDatasetsMetadataSource");
            }
        }
    }

    // Ignores filters on other columns, and ignores the schema filter too when an exact schema
    // name is already set, since the listing is then narrowed by that name. The filter is kept as
    // a plain pointer and must stay alive while pages are being fetched.
    void KDatasetsMetadataSource::KeepSchemaFilter(DSI::DSIMetadataFilter* in_filter, bool in_useDefaultDataset)
    {
        if ((DSI::DSI_SCHEMA_NAME_COLUMN_TAG != in_filter->GetColumnTag()) ||
            (0 != m_schemaRestriction.GetLength()))
        {
            return;
        }
        // Only a null filter value brings in the default dataset; an empty text is a value and
        // falls through to be kept as a filter. Once the restriction is set, a further schema
        // filter is ignored by the check above.
        if (in_useDefaultDataset && m_settings.m_filterTablesOnDefaultDataset && !m_settings.m_defaultDataset.empty() &&
            GetFilterValue(*in_filter).IsNull())
        {
            m_schemaRestriction = Support::drovo_wstring::CreateFromUTF8(m_settings.m_defaultDataset);
            return;
        }
        m_schemaFilter = in_filter;
    }

    void KDatasetsMetadataSource::PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PassdownFilters", "PassdownFilters");
        for (DSI::DSIMetadataFilter* filter : in_filters)
        {
            KeepCatalogFilter(filter);
            if (DSI::DSI_SCHEMA_NAME_COLUMN_TAG == filter->GetColumnTag())
            {
                // SQLTables for schemas keeps the filter even beside an exact schema name.
                m_schemaFilter = filter;
            }
        }
    }

    bool KDatasetsMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                              std::int64_t in_offset, std::int64_t in_maxSize)
    {
        // GetCurrentDatasetId indexes the page without a bounds check, so a call before the first
        // move or after the last one has to be turned away here.
        if ((DSI::DSI_SCHEMA_NAME_COLUMN_TAG != in_columnTag) || !HasCurrentDataset())
        {
            KMetadataOutput::ThrowInvalidColumn(in_columnTag);
        }
        return KMetadataOutput::Text(GetCurrentDatasetId(), io_data, in_offset, in_maxSize);
    }

    // The cursor is advanced only when a fetcher exists, so the first call goes straight to
    // fetching and lands on entry 0. With a page of two datasets, the second call moves to 1 and
    // the third reaches 2, the page size, which starts the next fetch.
    bool KDatasetsMetadataSource::MoveToNextDataset(bool* out_newPage)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "MoveToNextDataset");
        if (m_isExhausted)
        {
            return false;
        }
        if (nullptr != m_datasetsFetcher)
        {
            ++m_datasetCursor;
            if (HasCurrentDataset())
            {
                ++m_datasetCounter;
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "Dataset iterator moved. Current dataset: %s",
                          GetCurrentDatasetId().c_str());
            }
            else
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "Reached end of current datasets.list page.");
            }
        }
        // A fetched page can be empty, for instance when the schema filter rejected all its names,
        // so fetching goes on until a page has an entry or the projects run out.
        while (!HasCurrentDataset())
        {
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "Attempting to fetch next set of datasets.");
            if (!FetchNextSetOfDatasets())
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "No more datasets to fetch.");
                // The fetcher is not null here, as FetchNextSetOfDatasets creates it before it can
                // return false.
                m_datasetsFetcher->Stop();
                // Without this flag another call would reach FetchNextSetOfDatasets, which builds
                // a new fetcher when the old one is stopped.
                m_isExhausted = true;
                return false;
            }
            m_datasetCursor = 0;
            if (HasCurrentDataset())
            {
                // The flag is only ever raised, so the caller must set it to false before the
                // call.
                if (nullptr != out_newPage)
                {
                    *out_newPage = true;
                }
                ++m_datasetCounter;
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextDataset", "Dataset iterator moved. Current dataset: %s",
                          GetCurrentDatasetId().c_str());
            }
        }
        return true;
    }

    bool KDatasetsMetadataSource::FetchNextSetOfDatasets()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets", "FetchNextSetOfDatasets");
        if ((nullptr == m_datasetsFetcher) || m_datasetsFetcher->IsStopped())
        {
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets", "Starting datasets.list fetcher.");
            m_datasetsFetcher = std::make_unique<KDatasetsListFetcher>(m_log, m_clientManager,
                                                                      m_settings.m_rowsFetchedPerBlock,
                                                                      m_schemaRestriction);
            m_datasetsFetcher->FollowCancelFlag(m_cancelFlag);
            m_datasetsFetcher->Start();
        }
        // Takes the next page of the current project; when the fetcher has none left for it, moves
        // to the next project and tries again.
        for (;;)
        {
            if (HasCurrentProject() && m_datasetsFetcher->GetDatasetsForProject(GetCurrentProjectId(), m_datasets))
            {
                break;
            }
            bool isNewPage = false;
            if (!MoveToNextProject(&isNewPage))
            {
                TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets",
                          "No projects remaining, cannot fetch next set of datasets.");
                return false;
            }
            // Tasks are posted once per page of projects. With projects A and B on one page, both
            // are posted on reaching A, and the later step to B posts nothing.
            if (isNewPage)
            {
                for (const Project& project : m_projects)
                {
                    TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets", "Posting datasets.list task for project: %s.",
                              project.first.c_str());
                    m_datasetsFetcher->PostTask(project.first, std::string());
                }
            }
        }
        TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets", "Fetched %zu datasets from fetcher.", m_datasets.size());
        // Filtering before the page is handed on also spares KRoutinesWalk from posting listings
        // for rejected datasets. The result is true even if nothing is left; MoveToNextDataset
        // then asks again.
        if (!m_datasets.empty() && (nullptr != m_schemaFilter))
        {
            const std::size_t removed = ApplyNameFilter(*m_schemaFilter, m_datasets);
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfDatasets", "Filtered out %zu datasets from fetcher.", removed);
        }
        return true;
    }
}
