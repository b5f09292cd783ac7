// KTableReference: names a table (project, dataset, table) in job configurations and responses.
// Callers set the ids in the order project, dataset, table, which is the members' order.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KTABLEREFERENCE_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KTABLEREFERENCE_H

#include "Driver/KevraAPI/CorvalynApi/V3/KRequestBodyObject.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KTableReference : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KTableReference& SetProjectId(std::string in_projectId);
        KTableReference& SetDatasetId(std::string in_datasetId);
        KTableReference& SetTableId(std::string in_tableId);

        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetTableId() const { return m_tableId; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
    };
}

#endif
