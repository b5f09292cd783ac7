// The routine sources. KRoutinesWalk walks projects, datasets and the routines of each dataset the
// way the tables source walks tables: the routines.list listings of a whole datasets page run in
// parallel while the routines are returned dataset by dataset, and a procedure-name pattern narrows
// every page. KProceduresMetadataSource answers SQLProcedures with one row per routine;
// KProcedureColumnsMetadataSource answers SQLProcedureColumns with one row per argument of every
// routine (routines without arguments give none; the COLUMN_NAME pattern is left to the catalog
// framework). DefaultDataset takes no part in either.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPROCEDURESMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPROCEDURESMETADATASOURCE_H

#include "Driver/DataEngine/MetadataEngine/V1/Sources/KDatasetsMetadataSource.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KRoutinesWalk : public KDatasetsMetadataSource
    {
    public:
        ~KRoutinesWalk() override;

        void PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters) override;

    protected:
        // in_withProcedureColumns: the routines carry argument rows instead of their own row.
        KRoutinesWalk(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                      const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                      const KConnectionSettings& in_settings, bool in_withProcedureColumns, const char* in_className);

        bool MoveToNextRoutine();
        bool FetchNextSetOfRoutines();

        bool HasCurrentRoutine() const { return m_routineCursor < m_routines.size(); }
        KRoutineIdentifier& GetCurrentRoutine() { return m_routines[m_routineCursor]; }

        std::vector<KRoutineIdentifier> m_routines;
        std::uint64_t m_routineCounter = 0;
        std::unique_ptr<KRoutinesListFetcher> m_routinesFetcher;
        std::size_t m_routineCursor = 0;
        DSI::DSIMetadataFilter* m_procedureNameFilter = nullptr;
        DSI::DSIMetadataFilter* m_columnNameFilter = nullptr;
        Support::drovo_wstring m_procedureNameRestriction;

    private:
        const char* m_className;
        bool m_withProcedureColumns;
        bool m_isExhausted = false;
    };

    class KProceduresMetadataSource : public KRoutinesWalk
    {
    public:
        KProceduresMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                  const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                  const KConnectionSettings& in_settings);
        ~KProceduresMetadataSource() override;

        bool Move() override { return MoveToNextRoutine(); }
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;
    };

    class KProcedureColumnsMetadataSource : public KRoutinesWalk
    {
    public:
        KProcedureColumnsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                        const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                        const KConnectionSettings& in_settings);
        ~KProcedureColumnsMetadataSource() override;

        bool Move() override;
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

    private:
        Support::drovo_wstring m_columnNameRestriction;
        std::uint16_t m_argumentPosition = 0;
        bool m_isStarted = false;
    };
}

#endif
