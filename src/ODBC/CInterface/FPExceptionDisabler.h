// FPExceptionDisabler: masks the five floating-point exceptions on the calling thread for the
// life of one exported call, so a trap the application enabled never fires inside the driver.
// On destruction it clears every status flag raised meanwhile and puts the application's own
// trap mask back. Not copyable; lives on the stack of an exported call.
#ifndef DROVO_ODBC_CINTERFACE_FPEXCEPTIONDISABLER_H
#define DROVO_ODBC_CINTERFACE_FPEXCEPTIONDISABLER_H

#include <cstdint>

namespace Drovo::ODBC
{
    class FPExceptionDisabler
    {
    public:
        FPExceptionDisabler();
        ~FPExceptionDisabler();

        FPExceptionDisabler(const FPExceptionDisabler&) = delete;
        FPExceptionDisabler& operator=(const FPExceptionDisabler&) = delete;

    private:
        // The traps enabled on entry (FE_* bits).
        std::uint32_t mOldValues;
    };
}

#endif
