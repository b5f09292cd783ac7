// KTableIdentifier: the record through which the REST listings hand a table (dataset, project,
// table, KTableType) to the metadata engine. A plain copyable value, ordered by its ids.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KTABLEIDENTIFIER_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KTABLEIDENTIFIER_H

#include "Driver/Utils/KNameTables.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KTableIdentifier
    {
    public:
        KTableIdentifier(std::string in_projectId, std::string in_datasetId, std::string in_tableId,
                         KTableType in_type = KTableType(TABLE_TYPE_TABLE))
            : m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId)),
              m_tableId(std::move(in_tableId)), m_tableType(std::move(in_type))
        {
        }

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetTableId() const { return m_tableId; }
        const KTableType& GetTableType() const { return m_tableType; }

        // Project, dataset, then table id, byte-wise; the type takes no part.
        friend bool operator<(const KTableIdentifier& in_left, const KTableIdentifier& in_right)
        {
            return std::tie(in_left.m_projectId, in_left.m_datasetId, in_left.m_tableId) <
                   std::tie(in_right.m_projectId, in_right.m_datasetId, in_right.m_tableId);
        }

    private:
        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
        KTableType m_tableType;
    };
}

#endif
