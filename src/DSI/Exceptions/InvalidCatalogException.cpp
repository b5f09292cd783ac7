/*
 * Reports a refused catalog name with a fixed state; the catalogue row supplies only component and
 * key, so its own state is ignored.
 */
#include "DSI/Exceptions/InvalidCatalogException.h"

namespace Drovo::DSI
{
    InvalidCatalogException::InvalidCatalogException(DSIMessage in_id,
                                                     const std::vector<Support::drovo_wstring>& in_parameters)
        : Support::ErrorException(Support::DIAG_INVALID_CATALOG_NAME, RowOf(in_id).m_component, RowOf(in_id).Key(),
                                  in_parameters)
    {
    }

    InvalidCatalogException::~InvalidCatalogException() = default;
}
