/*
 * Default base names come from the virtual GetName and GetTableName, so overrides carry through.
 */
#include "DSI/Interfaces/IColumn.h"

namespace Drovo::DSI
{
    Support::drovo_wstring IColumn::GetBaseColumnName() const
    {
        return GetName();
    }

    Support::drovo_wstring IColumn::GetBaseTableName() const
    {
        return GetTableName();
    }
}
