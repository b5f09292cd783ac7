// The number of a catalog function's metadata table: the ODBC layer maps each catalog function
// to the table id of the same number.
#ifndef DROVO_DSI_CLIENT_DSIMETADATATABLEID_H
#define DROVO_DSI_CLIENT_DSIMETADATATABLEID_H

#include <cstdint>

namespace Drovo::DSI
{
    enum DSIMetadataTableID : std::int32_t
    {
        DSI_TABLES_METADATA = 0,
        DSI_CATALOGONLY_METADATA = 1,
        DSI_SCHEMAONLY_METADATA = 2,
        DSI_TABLETYPEONLY_METADATA = 3,
        DSI_TABLE_PRIVILEGES_METADATA = 4,
        DSI_COLUMNS_METADATA = 5,
        DSI_COLUMN_PRIVILEGES_METADATA = 6,
        DSI_FOREIGN_KEYS_METADATA = 7,
        DSI_PRIMARY_KEYS_METADATA = 8,
        DSI_SPECIAL_COLUMNS_METADATA = 9,
        DSI_STATISTICS_METADATA = 10,
        DSI_PROCEDURES_METADATA = 11,
        DSI_PROCEDURE_COLUMNS_METADATA = 12,
        DSI_TYPE_INFO_METADATA = 13
    };

    inline constexpr std::int32_t DSI_METADATA_TABLE_COUNT = 14;
}

#endif
