/*
 * Each setter moves the id into its member and then writes the JSON member from there, because the
 * parameter is already moved from; getter and request body stay in step, and calls can be chained.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KTableReference.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    KTableReference& KTableReference::SetProjectId(std::string in_projectId)
    {
        m_projectId = std::move(in_projectId);
        SetStringMember("projectId", m_projectId);
        return *this;
    }

    KTableReference& KTableReference::SetDatasetId(std::string in_datasetId)
    {
        m_datasetId = std::move(in_datasetId);
        SetStringMember("datasetId", m_datasetId);
        return *this;
    }

    KTableReference& KTableReference::SetTableId(std::string in_tableId)
    {
        m_tableId = std::move(in_tableId);
        SetStringMember("tableId", m_tableId);
        return *this;
    }
}
