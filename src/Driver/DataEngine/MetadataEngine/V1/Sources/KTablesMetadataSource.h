// KTablesMetadataSource: SQLTables. Walks projects, their datasets and the tables of each dataset
// as one cursor; the tables.list listings of a whole datasets page run in parallel on the tables
// fetcher's pool while the source returns them dataset by dataset. A table-name pattern narrows
// every page before it is walked; with "FilterTablesOnDefaultDataset" and a NULL schema argument
// only "DefaultDataset" is walked. The table-type argument is left to the catalog framework.
// REMARKS carries the project id of the walk (NULL when it is empty).
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTABLESMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTABLESMETADATASOURCE_H

#include "Driver/DataEngine/MetadataEngine/V1/Sources/KDatasetsMetadataSource.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KTablesMetadataSource : public KDatasetsMetadataSource
    {
    public:
        KTablesMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                              const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                              const KConnectionSettings& in_settings);
        ~KTablesMetadataSource() override;

        void PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters) override;
        bool Move() override { return MoveToNextTable(nullptr); }
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

    protected:
        // *out_newPage (may be null) is set when the cursor was put on a freshly fetched page.
        bool MoveToNextTable(bool* out_newPage);
        bool FetchNextSetOfTables();

        bool HasCurrentTable() const { return m_tableCursor < m_tables.size(); }
        const KTableIdentifier& GetCurrentTable() const { return m_tables[m_tableCursor]; }

        std::vector<KTableIdentifier> m_tables;
        std::uint64_t m_tableCounter = 0;
        std::unique_ptr<KTablesListFetcher> m_tablesFetcher;
        std::size_t m_tableCursor = 0;
        DSI::DSIMetadataFilter* m_tableNameFilter = nullptr;
        Support::drovo_wstring m_tableNameRestriction;

    private:
        bool m_isExhausted = false;
    };
}

#endif
