/*
 * Holds the less frequent steps of the guard on x86-64, masking traps and restoring the x87 ones,
 * and its whole constructor and destructor on other processors.
 */
#include "ODBC/CInterface/FPExceptionDisabler.h"

#include "Support/DrovoAbort.h"

#include <fenv.h>

namespace Drovo::ODBC
{
    void FPExceptionDisabler::MaskTraps()
    {
        DROVO_ASSERT(-1 != fedisableexcept(FE_ALL_EXCEPT));
    }

#if defined(__x86_64__)
    static_assert(FE_ALL_EXCEPT == 0x3d, "the x87 and SSE flag positions are the FE_* bits");

    void FPExceptionDisabler::RestoreX87Traps(std::uint32_t in_traps)
    {
        std::uint16_t control = 0;
        __asm__ volatile("fnstcw %0" : "=m"(control));
        // A set bit in the control word masks its exception, so clearing it enables the trap:
        // 0x037f with in_traps 0x04 becomes 0x037b. Rounding and precision bits stay as they are.
        control = static_cast<std::uint16_t>(control & ~in_traps);
        __asm__ volatile("fldcw %0" : : "m"(control));
    }
#else
    FPExceptionDisabler::FPExceptionDisabler() : mOldValues(0)
    {
        const int enabled = fegetexcept();
        DROVO_ASSERT(-1 != enabled);
        // Converted only after the check, as -1 would read as every trap enabled.
        mOldValues = static_cast<std::uint32_t>(enabled);
        if (0 != enabled)
        {
            MaskTraps();
        }
    }

    FPExceptionDisabler::~FPExceptionDisabler()
    {
        if (0 != fetestexcept(FE_ALL_EXCEPT))
        {
            DROVO_ASSERT(0 == feclearexcept(FE_ALL_EXCEPT));
        }
        if (0 != (mOldValues & FE_ALL_EXCEPT))
        {
            DROVO_ASSERT(-1 != feenableexcept(static_cast<int>(mOldValues) & FE_ALL_EXCEPT));
        }
    }
#endif
}
