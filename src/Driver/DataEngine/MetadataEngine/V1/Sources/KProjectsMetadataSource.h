// KProjectsMetadataSource: SQLTables for catalogs, and the outermost level of every listing source
// below it: the projects of the service's projects.list, page by page, then the connection's
// "AdditionalProjects" that passed validation (in byte-wise order of their ids, each once, and none
// that the listing already returned). Validation runs on a temporary pool while the first page of
// projects is fetched; a project that fails it is left out without a diagnostic. With a catalog name
// given (SQL_ATTR_METADATA_ID off) only that project is listed and validated.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPROJECTSMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPROJECTSMETADATASOURCE_H

#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KListFetchers.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KAbstractMetadataSource.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KProjectsMetadataSource : public KAbstractMetadataSource
    {
    public:
        using Project = std::pair<std::string, std::string>;

        KProjectsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                const KConnectionSettings& in_settings);
        ~KProjectsMetadataSource() override;

        void PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters) override;
        bool Move() override { return MoveToNextProject(nullptr); }
        // TABLE_CAT only.
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

    protected:
        // *out_newPage (may be null) is set when a new page of projects was fetched.
        bool MoveToNextProject(bool* out_newPage);
        bool FetchNextSetOfProjects();
        void ValidateAdditionalProjects(const std::string& in_text);

        bool HasCurrentProject() const { return m_projectCursor < m_projects.size(); }
        const std::string& GetCurrentProjectId() const { return m_projects[m_projectCursor].first; }
        void KeepCatalogFilter(DSI::DSIMetadataFilter* in_filter);

        DSI::DSIMetadataFilter* m_catalogFilter = nullptr;
        Support::drovo_wstring m_catalogRestriction;
        std::uint64_t m_projectCounter = 0;
        std::vector<Project> m_projects;
        std::unique_ptr<KProjectsListFetcher> m_projectsFetcher;
        std::size_t m_projectCursor = 0;

    private:
        std::mutex m_additionalProjectsLock;
        std::vector<Project> m_validatedAdditionalProjects;
        // Every id the listing returned, so that an additional project is not listed twice.
        std::set<std::string> m_listedProjectIds;
        bool m_isExhausted = false;
    };
}

#endif
