// DSIOutputMetadataColumnFactory: the standard result columns of every catalog function, in
// order, with their ODBC 3 names (or ODBC 2 names when asked), types, lengths and nullability.
// The lists are constant data keyed by metadata table id; lengths and the collation of string
// columns come from the catalog function helper.
#ifndef DROVO_DSI_CLIENT_DSIOUTPUTMETADATACOLUMNFACTORY_H
#define DROVO_DSI_CLIENT_DSIOUTPUTMETADATACOLUMNFACTORY_H

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "Support/drovo_wstring.h"

#include <vector>

namespace Drovo::DSI
{
    class DSICatalogFunctionHelper;
    class DSIMetadataSource;
    class DSIOutputMetadataColumn;
    class IStatement;

    class DSIOutputMetadataColumnFactory
    {
    public:
        // Appends the columns of in_tableId to io_columns, which owns them (also those appended
        // before a failure). An unknown table id raises DSIException "InvalidMetadataTableID".
        // With a source, its column overrides replace the matching columns' metadata.
        static void PopulateDSIOutputMetadataColumnList(IStatement* in_statement, DSIMetadataTableID in_tableId,
                                                        bool in_useODBC3Names,
                                                        std::vector<DSIOutputMetadataColumn*>& io_columns,
                                                        DSICatalogFunctionHelper* in_helper,
                                                        DSIMetadataSource* in_source);

        // The name of the column with in_tag in in_tableId; a number that is not a tag raises
        // DSIException "InvalidColumnTag".
        static Support::drovo_wstring GetColumnName(DSIOutputMetadataColumnTag in_tag, DSIMetadataTableID in_tableId,
                                                    bool in_useODBC3Names);
    };
}

#endif
