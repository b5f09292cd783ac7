// DSIMetadataColumns: the column list of a catalog result: its standard columns followed by the
// metadata source's custom columns. It references both lists and owns neither; the result that
// owns the lists creates and destroys it.
#ifndef DROVO_DSI_CLIENT_DSIMETADATACOLUMNS_H
#define DROVO_DSI_CLIENT_DSIMETADATACOLUMNS_H

#include "DSI/Interfaces/IColumns.h"

#include <vector>

namespace Drovo::DSI
{
    class DSIOutputMetadataColumn;
    class IColumn;

    class DSIMetadataColumns : public IColumns
    {
    public:
        DSIMetadataColumns(std::vector<DSIOutputMetadataColumn*>& in_standardColumns,
                           std::vector<IColumn*>& in_customColumns);
        ~DSIMetadataColumns() override = default;

        // Standard columns from 0, then the custom ones; past the end raises BadColumnException
        // "InvalidColumnNum".
        IColumn* GetColumn(std::uint16_t in_columnNum) override;
        std::uint16_t GetColumnCount() override;
        void LogColumns(Support::ILogger* in_log) override;

    private:
        std::vector<DSIOutputMetadataColumn*>& m_standardColumns;
        std::vector<IColumn*>& m_customColumns;
    };
}

#endif
