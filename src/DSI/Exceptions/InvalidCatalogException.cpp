#include "DSI/Exceptions/InvalidCatalogException.h"

namespace Drovo::DSI
{
    InvalidCatalogException::InvalidCatalogException(const Support::drovo_wstring& in_messageKey,
                                                     const std::vector<Support::drovo_wstring>& in_parameters) :
        Support::ErrorException(Support::DIAG_INVALID_CATALOG_NAME, Support::DSI_ERROR, in_messageKey, in_parameters)
    {
    }

    InvalidCatalogException::~InvalidCatalogException() = default;
}
