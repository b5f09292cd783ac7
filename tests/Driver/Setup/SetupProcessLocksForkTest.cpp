// Fork and the process-wide locks of the setup (Support/ProcessLocks.h): the loader of the view
// plug-in (held across dlopen of the toolkit, so made anew in the child, not taken by fork) and
// the count of the dialogs' works and the turns of the data-source file changes (held across the
// installer's writes) are free in a child whatever another thread held at fork.
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

namespace
{
    TEST(SetupProcessLocksForkTest, EverySetupLockHeldByAnotherThreadIsFreeInTheChild)
    {
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild(
            {"setup view loader", "setup works alive", "data-source file changes"});
    }
}
