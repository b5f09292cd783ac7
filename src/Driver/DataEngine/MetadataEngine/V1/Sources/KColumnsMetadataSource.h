// KColumnsMetadataSource: SQLColumns. Adds a fourth level to the tables walk: for every page of
// tables it posts one tables.get per table to the table-columns fetcher, then walks each table's
// columns in order. A column-name pattern narrows each table's column set; ORDINAL_POSITION stays
// the column's 1-based place in its table. COLUMN_SIZE and BUFFER_LENGTH follow the column's SQL
// type; a type outside their table raises "KInvalidUnsupportedSqlType".
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KCOLUMNSMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KCOLUMNSMETADATASOURCE_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KTableColumnsFetcher.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTablesMetadataSource.h"

namespace Drovo::DSI
{
    class IColumn;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KColumnsMetadataSource : public KTablesMetadataSource
    {
    public:
        KColumnsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                               const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                               const KConnectionSettings& in_settings);
        ~KColumnsMetadataSource() override;

        void PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters) override;
        bool Move() override { return MoveToNextColumn(); }
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

        // Of the current column, by its SQL type.
        std::int32_t GetColumnSize() const;
        std::int32_t GetBufferLength() const;

    private:
        bool MoveToNextColumn();
        bool FetchNextSetOfColumns();
        std::uint16_t GetColumnCount() const;

        DSI::DSIMetadataFilter* m_columnNameFilter = nullptr;
        Support::AutoPtr<DSI::DSIResultSetColumns> m_columns;
        // The 1-based place in its table of each column of m_columns.
        std::vector<std::uint16_t> m_ordinals;
        std::uint64_t m_columnCounter = 0;
        std::unique_ptr<KTableColumnsFetcher> m_columnsFetcher;
        Support::drovo_wstring m_columnNameRestriction;
        DSI::IColumn* m_currentColumn = nullptr;
        // 1-based position in m_columns; 0 before the first column of a set.
        std::uint16_t m_position = 0;
        bool m_isExhausted = false;
    };
}

#endif
