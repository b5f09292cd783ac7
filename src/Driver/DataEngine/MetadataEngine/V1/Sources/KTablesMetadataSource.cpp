/*
 * Flattens projects, datasets and tables into one forward cursor over m_tables. A move steps
 * through the current page of tables; when it is used up, FetchNextSetOfTables asks for the next
 * page of the current dataset and, failing that, moves the inherited dataset cursor on. When that
 * cursor enters a new page of datasets, a listing task is posted for all of them, so later
 * datasets are already being listed while earlier ones are returned. Filters have to be handed
 * over before the first move to affect the first pages.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTablesMetadataSource.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KTablesMetadataSource";
    }

    KTablesMetadataSource::KTablesMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                 const DSI::DSIMetadataRestrictions& in_restrictions,
                                                 bool in_isMetadataId, const KConnectionSettings& in_settings)
        : KDatasetsMetadataSource(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings),
          m_tableNameRestriction(GetRestriction(DSI::DSI_TABLE_NAME_COLUMN_TAG))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "KTablesMetadataSource");
    }

    // Stops this level's own fetcher before the base class destructors run. Errors are logged and
    // dropped, since an exception must not leave a destructor.
    KTablesMetadataSource::~KTablesMetadataSource()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KTablesMetadataSource", "~KTablesMetadataSource");
        if (nullptr != m_tablesFetcher)
        {
            try
            {
                m_tablesFetcher->Stop();
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KTablesMetadataSource");
            }
        }
    }

    // Takes the place of the base version, so the catalog and schema filters are handed on here as
    // well. The pointers are not owned and must stay valid while pages are fetched.
    void KTablesMetadataSource::PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PassdownFilters", "PassdownFilters");
        for (DSI::DSIMetadataFilter* filter : in_filters)
        {
            KeepCatalogFilter(filter);
            KeepSchemaFilter(filter, true);
            if (DSI::DSI_TABLE_NAME_COLUMN_TAG == filter->GetColumnTag())
            {
                // Kept even when a table name restriction exists, unlike the catalog filter. If
                // several table name filters are given, the last one is used.
                m_tableNameFilter = filter;
            }
        }
    }

    bool KTablesMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                            std::int64_t in_offset, std::int64_t in_maxSize)
    {
        // Checked before the reference is taken, because GetCurrentTable indexes m_tables
        // unchecked.
        if (!HasCurrentTable())
        {
            KMetadataOutput::ThrowInvalidColumn(in_columnTag);
        }
        const KTableIdentifier& table = GetCurrentTable();
        switch (in_columnTag)
        {
            case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
                return KMetadataOutput::Text(table.GetProjectId(), io_data, in_offset, in_maxSize);
            case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
                return KMetadataOutput::Text(table.GetDatasetId(), io_data, in_offset, in_maxSize);
            case DSI::DSI_TABLE_NAME_COLUMN_TAG:
                return KMetadataOutput::Text(table.GetTableId(), io_data, in_offset, in_maxSize);
            case DSI::DSI_TABLE_TYPE_COLUMN_TAG:
                return KMetadataOutput::Text(table.GetTableType().ToString(), io_data, in_offset, in_maxSize);
            case DSI::DSI_REMARKS_COLUMN_TAG:
                // Read from the project cursor and not from the table itself, so that cursor needs
                // its own check before the id is taken.
                return KMetadataOutput::TextOrNull(HasCurrentProject() ? GetCurrentProjectId() : std::string(),
                                                   io_data, in_offset, in_maxSize);
            default:
                KMetadataOutput::ThrowInvalidColumn(in_columnTag);
        }
    }

    bool KTablesMetadataSource::MoveToNextTable(bool* out_newPage)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextTable", "MoveToNextTable");
        // This flag is separate from the private one of the project level. Without it, a move
        // after the end would find the fetcher stopped and start another one.
        if (m_isExhausted)
        {
            return false;
        }
        const auto logMove = [this]()
        {
            ++m_tableCounter;
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextTable", "Move to table #%llu.",
                      static_cast<unsigned long long>(m_tableCounter));
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextTable", "Table iterator moved. Current table: %s",
                      GetCurrentTable().GetTableId().c_str());
        };
        // A null fetcher marks the first move, when there is no table to step past.
        if (nullptr != m_tablesFetcher)
        {
            ++m_tableCursor;
            if (HasCurrentTable())
            {
                logMove();
            }
            else
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextTable", "Reached end of current tables.list page.");
            }
        }
        // Repeats because a dataset may have no tables or the name filter may remove the whole
        // page. If dataset d1 yields an empty page and d2 yields {t1}, a single move passes over
        // d1 and lands on t1.
        while (!HasCurrentTable())
        {
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextTable", "Attempting to fetch next set of tables.");
            if (!FetchNextSetOfTables())
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextTable", "No more tables to fetch.");
                // Never null here, since FetchNextSetOfTables creates the fetcher before it can
                // return false.
                m_tablesFetcher->Stop();
                m_isExhausted = true;
                return false;
            }
            m_tableCursor = 0;
            if (HasCurrentTable())
            {
                // The flag is set only when the new page has a row to stand on, whereas
                // MoveToNextProject also sets it for an empty page.
                if (nullptr != out_newPage)
                {
                    *out_newPage = true;
                }
                logMove();
            }
        }
        return true;
    }

    // Fills m_tables with the next page of tables and returns false only when no dataset is left.
    // The page may be empty after filtering, which the loop in MoveToNextTable handles.
    bool KTablesMetadataSource::FetchNextSetOfTables()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables", "FetchNextSetOfTables");
        if ((nullptr == m_tablesFetcher) || m_tablesFetcher->IsStopped())
        {
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables", "Starting tables.list fetcher.");
            // The dialect is reduced to 1 or 0, with 1 being the value that the type info source
            // treats as standard SQL.
            m_tablesFetcher = std::make_unique<KTablesListFetcher>(
                m_log, m_clientManager, m_settings.m_rowsFetchedPerBlock, (1 == m_settings.m_sqlDialect) ? 1 : 0,
                m_tableNameRestriction);
            m_tablesFetcher->FollowCancelFlag(m_cancelFlag);
            m_tablesFetcher->Start();
        }
        for (;;)
        {
            // The current dataset is asked first, so its further pages are used up before the walk
            // moves on. With datasets {d1, d2}, the first call enters the page, posts both and
            // reads d1; once d1 has no more pages, the loop steps to d2, whose task is already
            // posted.
            if (HasCurrentDataset() && m_tablesFetcher->GetTablesForProjectDatasetPair(
                                           KProjectDatasetKey(GetCurrentProjectId(), GetCurrentDatasetId()), m_tables))
            {
                break;
            }
            // Declared inside the loop so that it starts as false at each step. A leftover true
            // would post the same datasets again.
            bool isNewPage = false;
            if (!MoveToNextDataset(&isNewPage))
            {
                TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables",
                          "No datasets remaining, cannot fetch next set of tables.");
                return false;
            }
            if (isNewPage)
            {
                // Posts the whole page, including the dataset the cursor now stands on, before the
                // loop asks for any result. The current project id is used for all of them, so a
                // page of datasets must belong to a single project.
                for (const std::string& dataset : m_datasets)
                {
                    TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables",
                              "Posting tables.list task for project %s and dataset %s.",
                              GetCurrentProjectId().c_str(), dataset.c_str());
                    m_tablesFetcher->PostTask(KProjectDatasetKey(GetCurrentProjectId(), dataset), std::string());
                }
            }
        }
        TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables", "Fetched %zu tables from fetcher.", m_tables.size());
        if (!m_tables.empty() && (nullptr != m_tableNameFilter))
        {
            const std::size_t removed = ApplyNameFilter(*m_tableNameFilter, m_tables);
            TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfTables", "Filtered out %zu tables from fetcher.", removed);
        }
        return true;
    }
}
