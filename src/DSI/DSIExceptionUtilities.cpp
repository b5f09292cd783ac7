/*
 * Raises the optional-feature refusal, naming both the state and the message key explicitly.
 */
#include "DSI/DSIExceptionUtilities.h"

#include "DSI/DSIException.h"

namespace Drovo::DSI
{
    void DSIExceptionUtilities::DSIThrowFunctionNotSupportedException()
    {
        DROVO_THROW(DSIException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::drovo_wstring(u"FuncNotSupported")));
    }
}
