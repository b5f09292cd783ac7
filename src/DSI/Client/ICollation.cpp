/*
 * Supplies the defaults a collation inherits unless it overrides them; the sort-key getter is an
 * empty pointer, so callers must test it.
 */
#include "DSI/Client/ICollation.h"

#include "Support/TypedDataWrapper/ISortKeyGetter.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    drovo_wstring ICollation::GetName() const
    {
        return drovo_wstring();
    }

    AutoPtr<ISortKeyGetter> ICollation::CreateSortKeyGetter() const
    {
        return AutoPtr<ISortKeyGetter>();
    }

    bool ICollation::GetFlag() const
    {
        return false;
    }
}
