/*
 * Raises the optional-feature refusal with state and key both taken from one catalogue row.
 */
#include "DSI/Exceptions/DSIExceptionUtilities.h"

#include "DSI/Exceptions/DSIException.h"

namespace Drovo::DSI
{
    void DSIExceptionUtilities::DSIThrowFunctionNotSupportedException()
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupportedOptional));
    }
}
