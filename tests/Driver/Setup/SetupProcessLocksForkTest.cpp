// Fork and the process-wide locks of the setup (Support/ProcessLocks.h): the loader of the view
// plug-in (held across dlopen of the toolkit, so made anew in the child, not taken by fork) and
// the count of the dialogs' works are free in a child whatever another thread held at fork. (The
// turn of an odbc.ini is a lock of an open file, which a child of fork does not hold.)
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

namespace
{
    TEST(SetupProcessLocksForkTest, EverySetupLockHeldByAnotherThreadIsFreeInTheChild)
    {
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild(
            {"setup view loader", "setup works alive"});
    }
}
