// KProjectDatasetKey: the (project, dataset) pair that names one tables.list or routines.list
// listing. Ordered by project id first, then dataset id, both byte-wise, so that maps keyed by it
// walk listings in a stable order.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KPROJECTDATASETKEY_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KPROJECTDATASETKEY_H

#include <string>
#include <tuple>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KProjectDatasetKey
    {
    public:
        KProjectDatasetKey() = default;
        KProjectDatasetKey(std::string in_projectId, std::string in_datasetId)
            : m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId))
        {
        }
        virtual ~KProjectDatasetKey() = default;
        KProjectDatasetKey(const KProjectDatasetKey&) = default;
        KProjectDatasetKey& operator=(const KProjectDatasetKey&) = default;
        KProjectDatasetKey(KProjectDatasetKey&&) = default;
        KProjectDatasetKey& operator=(KProjectDatasetKey&&) = default;

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }

        // std::string compares its characters as unsigned bytes: the byte-wise order.
        friend bool operator<(const KProjectDatasetKey& in_left, const KProjectDatasetKey& in_right)
        {
            return std::tie(in_left.m_projectId, in_left.m_datasetId) <
                   std::tie(in_right.m_projectId, in_right.m_datasetId);
        }
        friend bool operator==(const KProjectDatasetKey& in_left, const KProjectDatasetKey& in_right)
        {
            return (in_left.m_projectId == in_right.m_projectId) && (in_left.m_datasetId == in_right.m_datasetId);
        }

    private:
        std::string m_datasetId;
        std::string m_projectId;
    };
}

#endif
