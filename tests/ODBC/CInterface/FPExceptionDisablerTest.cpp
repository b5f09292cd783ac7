#include "ODBC/CInterface/FPExceptionDisabler.h"

#include <gtest/gtest.h>

#include <fenv.h>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
    // Restores the thread's floating-point environment whatever a test leaves behind.
    class FPExceptionDisablerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { fegetenv(&m_saved); }
        void TearDown() override { fesetenv(&m_saved); }

    private:
        fenv_t m_saved;
    };

    // Divides at run time, where the flags are raised: volatile operands keep the compiler from
    // folding the division, and the volatile quotient from dropping one whose result is unused.
    double Divide(double in_numerator, double in_denominator)
    {
        volatile double numerator = in_numerator;
        volatile double denominator = in_denominator;
        volatile double quotient = numerator / denominator;
        return quotient;
    }

    TEST_F(FPExceptionDisablerTest, MasksTrapsInsideAndRestoresTheApplicationsMask)
    {
        feclearexcept(FE_ALL_EXCEPT);
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_DIVBYZERO | FE_OVERFLOW);
        {
            Drovo::ODBC::FPExceptionDisabler guard;
            EXPECT_EQ(0, fegetexcept());
            // Would raise SIGFPE if the trap were still enabled.
            EXPECT_TRUE(__builtin_isinf(Divide(1.0, 0.0)));
            EXPECT_NE(0, fetestexcept(FE_DIVBYZERO));
        }
        EXPECT_EQ(FE_DIVBYZERO | FE_OVERFLOW, fegetexcept());
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
        fedisableexcept(FE_ALL_EXCEPT);
    }

    TEST_F(FPExceptionDisablerTest, LeavesNoFlagPendingWhenNoTrapWasEnabled)
    {
        fedisableexcept(FE_ALL_EXCEPT);
        {
            Drovo::ODBC::FPExceptionDisabler guard;
            Divide(1.0, 3.0);
            EXPECT_NE(0, fetestexcept(FE_INEXACT));
        }
        EXPECT_EQ(0, fegetexcept());
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
    }

    // A flag the application left pending is cleared as well, also by a call that raises none,
    // and a call that raises nothing leaves the rest of the environment as it was.
    TEST_F(FPExceptionDisablerTest, AFlagPendingBeforeTheCallIsClearedAndAQuietCallChangesNothing)
    {
        fedisableexcept(FE_ALL_EXCEPT);
        feclearexcept(FE_ALL_EXCEPT);
        Divide(1.0, 0.0);
        ASSERT_NE(0, fetestexcept(FE_DIVBYZERO));
        {
            Drovo::ODBC::FPExceptionDisabler guard;
        }
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));

        fenv_t before;
        fegetenv(&before);
        {
            Drovo::ODBC::FPExceptionDisabler guard;
        }
        fenv_t after;
        fegetenv(&after);
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
        EXPECT_EQ(0, fegetexcept());
#if defined(__x86_64__)
        EXPECT_EQ(before.__mxcsr, after.__mxcsr);
        EXPECT_EQ(before.__control_word, after.__control_word);
#endif
    }

#if defined(__x86_64__)
    // An application may enable a trap through MXCSR alone; doubles are computed there, so it
    // must be masked inside too, and each unit gets back exactly the traps it had.
    TEST_F(FPExceptionDisablerTest, MasksATrapEnabledInTheSseUnitAloneAndRestoresEachUnit)
    {
        feclearexcept(FE_ALL_EXCEPT);
        fedisableexcept(FE_ALL_EXCEPT);
        const unsigned int divideByZeroMask = static_cast<unsigned int>(FE_DIVBYZERO) << 7;
        _mm_setcsr(_mm_getcsr() & ~divideByZeroMask);
        {
            Drovo::ODBC::FPExceptionDisabler guard;
            EXPECT_NE(0u, _mm_getcsr() & divideByZeroMask);
            EXPECT_TRUE(__builtin_isinf(Divide(1.0, 0.0)));
        }
        EXPECT_EQ(0u, _mm_getcsr() & divideByZeroMask);
        EXPECT_EQ(0, fegetexcept()); // the x87 unit still has every trap masked
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
        fedisableexcept(FE_ALL_EXCEPT);
    }
#endif
}
