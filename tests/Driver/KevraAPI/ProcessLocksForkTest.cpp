// Fork and the process-wide locks of the driver's own layer (Support/ProcessLocks.h): each one
// that another thread holds when a thread forks is free in the child. The storage read module's
// loader lock is not taken by fork (it is held across dlopen) but made anew in the child.
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

namespace
{
    TEST(KevraProcessLocksForkTest, EveryDriverLockHeldByAnotherThreadIsFreeInTheChild)
    {
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild(
            {"trusted certificates files", "storage read module loader", "log publisher"});
    }
}
