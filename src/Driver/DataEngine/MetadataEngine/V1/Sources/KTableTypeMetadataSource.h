// KTableTypeMetadataSource: SQLTables for table types. One row per supported table type, in the
// order TABLE, VIEW, EXTERNAL, MATERIALIZED_VIEW, SNAPSHOT; no service call. CloseCursor rewinds.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTABLETYPEMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTABLETYPEMETADATASOURCE_H

#include "DSI/Results/DSIMetadataSource.h"
#include "Driver/Utils/KNameTables.h"
#include "Support/ILogger.h"

#include <set>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KTableTypeMetadataSource : public DSI::DSIMetadataSource
    {
    public:
        // in_log (not owned) may be null.
        KTableTypeMetadataSource(const DSI::DSIMetadataRestrictions& in_restrictions, Support::ILogger* in_log);

        void CloseCursor() override;
        // TABLE_TYPE only.
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;
        bool Move() override;

    private:
        const std::set<TableTypeEnum>& m_types;
        std::set<TableTypeEnum>::const_iterator m_current;
        Support::ILogger* m_log;
        bool m_isStarted = false;
    };
}

#endif
