// Fork and the process-wide locks of the driver's own layer (Support/ProcessLocks.h): each one
// that another thread holds when a thread forks is free in the child. The storage read module's
// loader lock is not taken by fork (it is held across dlopen) but made anew in the child.
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

namespace
{
    TEST(KevraProcessLocksForkTest, EveryDriverLockHeldByAnotherThreadIsFreeInTheChild)
    {
        // A connection's logger, with its log file, is written by the calls of all its handles.
        const Drovo::DriverSupport::DSLogger logger(Drovo::Support::drovo_wstring("fork-held-logger.log"));
        // Every connection reads the product's identity and the library's folder, made at first use
        // (this process gave the product no name: only its locks matter here).
        static_cast<void>(Drovo::DriverSupport::DSProductHelper::GetDriverName());
        EXPECT_FALSE(Drovo::DriverSupport::GetDriverModuleDirectory().IsNull());
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild({"trusted certificates files", "storage read module loader",
                                                           "log publisher", "logger", "log file", "product",
                                                           "product driver-wide settings", "product module handle",
                                                           "product driver name", "driver module location"});
    }
}
