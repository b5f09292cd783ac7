// KDatasetsMetadataSource: SQLTables for schemas, and the second level of the tables, columns,
// procedures and procedure-columns sources: the datasets of every listed project, grouped by project
// in the projects' order and in listing order within a project. When a page of projects arrives,
// the datasets listings of all its projects are posted at once and run in parallel while the
// source consumes them project by project. A schema pattern (passed-down filter) narrows every
// page; an exact schema name (SQL_ATTR_METADATA_ID off) narrows the listing itself.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KDATASETSMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KDATASETSMETADATASOURCE_H

#include "Driver/DataEngine/MetadataEngine/V1/Sources/KProjectsMetadataSource.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KDatasetsMetadataSource : public KProjectsMetadataSource
    {
    public:
        KDatasetsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                const KConnectionSettings& in_settings);
        ~KDatasetsMetadataSource() override;

        void PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters) override;
        bool Move() override { return MoveToNextDataset(nullptr); }
        // TABLE_SCHEM only.
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

        // Both a catalog and a schema name were given.
        bool IsExactPath() const { return m_isExactPath; }

    protected:
        // *out_newPage (may be null) is set when the cursor was put on a freshly fetched page.
        bool MoveToNextDataset(bool* out_newPage);
        bool FetchNextSetOfDatasets();

        bool HasCurrentDataset() const { return m_datasetCursor < m_datasets.size(); }
        const std::string& GetCurrentDatasetId() const { return m_datasets[m_datasetCursor]; }
        // The schema filter, or with "FilterTablesOnDefaultDataset" and a NULL schema argument the
        // default dataset as the exact schema.
        void KeepSchemaFilter(DSI::DSIMetadataFilter* in_filter, bool in_useDefaultDataset);

        bool m_isExactPath = false;
        std::vector<std::string> m_datasets;
        std::unique_ptr<KDatasetsListFetcher> m_datasetsFetcher;
        std::size_t m_datasetCursor = 0;
        std::uint64_t m_datasetCounter = 0;
        DSI::DSIMetadataFilter* m_schemaFilter = nullptr;
        Support::drovo_wstring m_schemaRestriction;

    private:
        bool m_isExhausted = false;
    };
}

#endif
