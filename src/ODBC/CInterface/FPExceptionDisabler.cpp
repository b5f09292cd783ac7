#include "ODBC/CInterface/FPExceptionDisabler.h"

#include "Support/DrovoAbort.h"

#include <fenv.h>

namespace Drovo::ODBC
{
    // Every exported call passes here twice, so only what changes state is done: reading the trap
    // mask and the status flags is cheap, rewriting the floating-point environment is not.
    FPExceptionDisabler::FPExceptionDisabler() : mOldValues(0)
    {
        const int enabled = fegetexcept();
        DROVO_ASSERT(-1 != enabled);
        mOldValues = static_cast<std::uint32_t>(enabled);
        if (0 != enabled)
        {
            DROVO_ASSERT(-1 != fedisableexcept(FE_ALL_EXCEPT));
        }
    }

    FPExceptionDisabler::~FPExceptionDisabler()
    {
        // Clear first: re-enabling a trap whose flag is still raised would not fire now, but the
        // application's next operation must not find the driver's flags pending.
        if (0 != fetestexcept(FE_ALL_EXCEPT))
        {
            DROVO_ASSERT(0 == feclearexcept(FE_ALL_EXCEPT));
        }
        if (0 != (mOldValues & FE_ALL_EXCEPT))
        {
            DROVO_ASSERT(-1 != feenableexcept(static_cast<int>(mOldValues) & FE_ALL_EXCEPT));
        }
    }
}
