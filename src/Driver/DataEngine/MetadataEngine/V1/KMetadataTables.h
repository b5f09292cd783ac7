// The catalog-table dispatch of the data engine: for the metadata table id of a catalog function,
// the source that produces its rows (owned by the caller). SQLTables in its four forms, SQLColumns,
// SQLProcedures, SQLProcedureColumns and SQLGetTypeInfo are answered from the service; privileges,
// keys, statistics and special columns get the framework's empty source (no rows, standard
// columns). Each listing source takes its own reference to the connection's client manager.
// Constructor failures propagate (a DATA_TYPE that is no number, for example).
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KMETADATATABLES_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KMETADATATABLES_H

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KAbstractMetadataSource.h"
#include "Support/AutoPtr.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    // in_isMetadataId: the statement's SQL_ATTR_METADATA_ID; in_isODBC3: the application is not an
    // ODBC 2 one; in_cancelFlag (may be null): the statement's cancel flag, which the listings'
    // requests follow.
    Support::AutoPtr<DSI::DSIMetadataSource>
    MakeNewMetadataSource(DSI::DSIMetadataTableID in_tableId, const DSI::DSIMetadataRestrictions& in_restrictions,
                          bool in_isMetadataId, Support::ILogger* in_log, const KConnectionSettings& in_settings,
                          const KClientManagerRef& in_clientManager, bool in_isODBC3,
                          KSharedCancelFlag in_cancelFlag = nullptr);
}

#endif
