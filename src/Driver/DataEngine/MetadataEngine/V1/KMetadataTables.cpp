/*
 * Turns a metadata table id into a newly made source that the caller owns. Ids answered by
 * listings go through one template helper, which builds the source and ties it to the statement's
 * cancel flag; table types and type info are built directly, without a client manager. Any other
 * id ends in the empty source, so a caller gets an object even where there are no rows to give.
 */
#include "Driver/DataEngine/MetadataEngine/V1/KMetadataTables.h"

#include "Driver/DataEngine/MetadataEngine/V1/Sources/KColumnsMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KProceduresMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTableTypeMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTypeInfoMetadataSource.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        // Works for any source whose constructor takes log, client manager, restrictions,
        // identifier mode and settings in this order; a new listing source must match it. The flag
        // is attached through the concrete type, before the pointer becomes one to the framework's
        // base class, so the caller receives a source that already follows it.
        template <typename Source>
        Support::AutoPtr<DSI::DSIMetadataSource>
        MakeListing(const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId, Support::ILogger* in_log,
                    const KConnectionSettings& in_settings, const KClientManagerRef& in_clientManager,
                    const KSharedCancelFlag& in_cancelFlag)
        {
            auto* source = new Source(in_log, in_clientManager, in_restrictions, in_isMetadataId, in_settings);
            source->FollowCancelFlag(in_cancelFlag);
            return Support::AutoPtr<DSI::DSIMetadataSource>(source);
        }
    }

    Support::AutoPtr<DSI::DSIMetadataSource>
    MakeNewMetadataSource(DSI::DSIMetadataTableID in_tableId, const DSI::DSIMetadataRestrictions& in_restrictions,
                          bool in_isMetadataId, Support::ILogger* in_log, const KConnectionSettings& in_settings,
                          const KClientManagerRef& in_clientManager, bool in_isODBC3, KSharedCancelFlag in_cancelFlag)
    {
        switch (in_tableId)
        {
            case DSI::DSI_TABLES_METADATA:
                return MakeListing<KTablesMetadataSource>(in_restrictions, in_isMetadataId, in_log, in_settings,
                                                          in_clientManager, in_cancelFlag);
            // Catalogs correspond to projects and schemas to datasets, so the catalog-only and
            // schema-only forms of SQLTables use those sources instead of the tables one.
            case DSI::DSI_CATALOGONLY_METADATA:
                return MakeListing<KProjectsMetadataSource>(in_restrictions, in_isMetadataId, in_log, in_settings,
                                                            in_clientManager, in_cancelFlag);
            case DSI::DSI_SCHEMAONLY_METADATA:
                return MakeListing<KDatasetsMetadataSource>(in_restrictions, in_isMetadataId, in_log, in_settings,
                                                            in_clientManager, in_cancelFlag);
            case DSI::DSI_TABLETYPEONLY_METADATA:
                return Support::AutoPtr<DSI::DSIMetadataSource>(new KTableTypeMetadataSource(in_restrictions, in_log));
            case DSI::DSI_COLUMNS_METADATA:
                return MakeListing<KColumnsMetadataSource>(in_restrictions, in_isMetadataId, in_log, in_settings,
                                                           in_clientManager, in_cancelFlag);
            case DSI::DSI_PROCEDURES_METADATA:
                return MakeListing<KProceduresMetadataSource>(in_restrictions, in_isMetadataId, in_log, in_settings,
                                                              in_clientManager, in_cancelFlag);
            case DSI::DSI_PROCEDURE_COLUMNS_METADATA:
                return MakeListing<KProcedureColumnsMetadataSource>(in_restrictions, in_isMetadataId, in_log,
                                                                    in_settings, in_clientManager, in_cancelFlag);
            // The only case that uses in_isODBC3; like the table types, it gets neither client
            // manager nor cancel flag.
            case DSI::DSI_TYPE_INFO_METADATA:
                return Support::AutoPtr<DSI::DSIMetadataSource>(
                    new KTypeInfoMetadataSource(in_restrictions, in_log, in_settings, in_isODBC3));
            // Named one by one instead of under a default, so that a compiler that checks switches
            // over enums can point out an id added later. A value matching no case also reaches
            // the empty source below.
            case DSI::DSI_TABLE_PRIVILEGES_METADATA:
            case DSI::DSI_COLUMN_PRIVILEGES_METADATA:
            case DSI::DSI_FOREIGN_KEYS_METADATA:
            case DSI::DSI_PRIMARY_KEYS_METADATA:
            case DSI::DSI_SPECIAL_COLUMNS_METADATA:
            case DSI::DSI_STATISTICS_METADATA:
                break;
        }
        return Support::AutoPtr<DSI::DSIMetadataSource>(new DSI::DSIEmptyMetadataSource(in_restrictions));
    }
}
