// InvalidCatalogException: a catalog name the data store refuses (SQLSTATE 3D000), with a
// message key of the data-store component and its parameters.
#ifndef DROVO_DSI_INVALIDCATALOGEXCEPTION_H
#define DROVO_DSI_INVALIDCATALOGEXCEPTION_H

#include "DSI/Messages/DSIMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <vector>

namespace Drovo::DSI
{
    class InvalidCatalogException : public Support::ErrorException
    {
    public:
        InvalidCatalogException(DSIMessage in_id, const std::vector<Support::drovo_wstring>& in_parameters);
        ~InvalidCatalogException() override;
    };
}

#endif
