// DSICatalogFunctionHelper (known to the data engine as DSIDataEngine::CatalogFunctionHelper):
// the column size of each catalog result column and the collation of catalog string columns.
// Name lengths come from the connection's maximum-length properties, where 0 means 1024.
#ifndef DROVO_DSI_CLIENT_DSICATALOGFUNCTIONHELPER_H
#define DROVO_DSI_CLIENT_DSICATALOGFUNCTIONHELPER_H

#include "DSI/Client/DSIMetadataTableID.h"
#include "Support/SharedRef.h"

#include <cstdint>

namespace Drovo::DSI
{
    class ICollation;
    class IConnection;

    class DSICatalogFunctionHelper
    {
    public:
        // in_connection is borrowed.
        explicit DSICatalogFunctionHelper(IConnection* in_connection);
        virtual ~DSICatalogFunctionHelper();

        // The character length of the column with in_tag (0 for integer columns); the table id is
        // not used. A number that is not a tag raises DSIException "InvalidColumnTag".
        virtual std::uint16_t GetColumnSize(std::int32_t in_columnTag, DSIMetadataTableID in_tableId);
        // A new reference to the process-wide default collation.
        virtual Support::SharedRef<ICollation> GetCollation();

    private:
        IConnection* m_connection;
    };
}

#endif
