// Fork and the process-wide locks of the driver's own layer (Support/ProcessLocks.h): each one
// that another thread holds when a thread forks is free in the child. The storage read module's
// loader lock is not taken by fork (it is held across dlopen) but made anew in the child.
#include "DriverSupport/Core/DSLogger.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

namespace
{
    TEST(KevraProcessLocksForkTest, EveryDriverLockHeldByAnotherThreadIsFreeInTheChild)
    {
        // A connection's logger, with its log file, is written by the calls of all its handles.
        const Drovo::DriverSupport::DSLogger logger(Drovo::Support::drovo_wstring("fork-held-logger.log"));
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild({"trusted certificates files", "storage read module loader",
                                                           "log publisher", "logger", "log file"});
    }
}
