#include "DSI/Exceptions/DSIExceptionUtilities.h"

#include "DSI/Exceptions/DSIException.h"

namespace Drovo::DSI
{
    void DSIExceptionUtilities::DSIThrowFunctionNotSupportedException()
    {
        DROVO_THROW(DSIException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::drovo_wstring(u"FuncNotSupported")));
    }
}
