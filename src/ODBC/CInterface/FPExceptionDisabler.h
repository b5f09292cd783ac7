// FPExceptionDisabler: masks the five floating-point exceptions on the calling thread for the
// life of one exported call, so a trap the application enabled never fires inside the driver, and
// leaves no status flag pending when the call returns; the application's own trap mask is back in
// force then. Every exported call builds one, so the usual case (no trap enabled) stays at a few
// register accesses: nothing is masked, and on x86-64 the SSE flags are cleared by writing back
// the register as it was on entry, which costs less than reading it again.
// Not copyable; lives on the stack of an exported call.
#ifndef DROVO_ODBC_CINTERFACE_FPEXCEPTIONDISABLER_H
#define DROVO_ODBC_CINTERFACE_FPEXCEPTIONDISABLER_H

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace Drovo::ODBC
{
    class FPExceptionDisabler
    {
    public:
#if defined(__x86_64__)
        // Inlined whatever else the exported call holds: a call through a frame costs as much
        // as the register accesses themselves.
        [[gnu::always_inline]] FPExceptionDisabler() : mOldValues(_mm_getcsr() & MXCSR_BITS)
        {
            std::uint16_t control = 0;
            __asm__ volatile("fnstcw %0" : "=m"(control));
            const std::uint32_t x87Traps = ~static_cast<std::uint32_t>(control) & FLAG_BITS;
            const std::uint32_t sseTraps = ~(mOldValues >> MXCSR_MASK_SHIFT) & FLAG_BITS;
            mOldValues |= x87Traps << X87_TRAPS_SHIFT;
            if (0 != (x87Traps | sseTraps))
            {
                MaskTraps();
            }
        }

        [[gnu::always_inline]] ~FPExceptionDisabler()
        {
            // The application's SSE masks and modes come back with every flag clear. The x87 flags
            // are cleared before its traps come back: a trap enabled over a raised flag would fire
            // at the application's next x87 instruction.
            _mm_setcsr(mOldValues & MXCSR_BITS & ~FLAG_BITS);
            std::uint16_t status = 0;
            __asm__ volatile("fnstsw %0" : "=m"(status));
            if (0 != (status & FLAG_BITS))
            {
                __asm__ volatile("fnclex");
            }
            const std::uint32_t x87Traps = mOldValues >> X87_TRAPS_SHIFT;
            if (0 != x87Traps)
            {
                RestoreX87Traps(x87Traps);
            }
        }
#else
        FPExceptionDisabler();
        ~FPExceptionDisabler();
#endif

        FPExceptionDisabler(const FPExceptionDisabler&) = delete;
        FPExceptionDisabler& operator=(const FPExceptionDisabler&) = delete;

    private:
#if defined(__x86_64__)
        // Exception flags and mask bits share their positions in the x87 status and control words
        // and in MXCSR (the masks from bit 7 there); FE_ALL_EXCEPT names the same bits.
        static constexpr std::uint32_t FLAG_BITS = 0x3d;
        static constexpr std::uint32_t MXCSR_BITS = 0xffff;
        static constexpr unsigned MXCSR_MASK_SHIFT = 7;
        static constexpr unsigned X87_TRAPS_SHIFT = 16;

        static void RestoreX87Traps(std::uint32_t in_traps);
#endif
        // The rare road: only taken when the application enabled a trap.
        static void MaskTraps();

        // On x86-64: MXCSR as it was on entry (bits 0-15) and the traps then enabled in the x87
        // unit (FE_* bits, from bit 16). Elsewhere: the traps enabled on entry (FE_* bits).
        std::uint32_t mOldValues;
    };
}

#endif
