// Fork and the process-wide locks of the driver's own layer (Support/ProcessLocks.h): each one
// that another thread holds when a thread forks is free in the child. The storage read module's
// loader lock is not taken by fork (it is held across dlopen) but made anew in the child.
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/FileHandler.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild(
            {"trusted certificates files", "storage read module loader", "log publisher", "loggers", "log files",
             "product", "product caches", "product module handle", "driver module location"});
    }

    std::multiset<std::string> KevraRegisteredLockNames()
    {
        std::multiset<std::string> names;
        for (const Drovo::Support::ProcessLock* lock : DrovoTest::RegisteredProcessLocks())
        {
            names.insert(lock->GetName());
        }
        return names;
    }

    // Fork holds every registered lock at once: their number must not grow with the objects a
    // process makes one of per connection. Before: each logger and each log file registered a
    // lock of its own.
    TEST(KevraProcessLocksForkTest, TheLocksForkTakesDoNotGrowWithTheLoggersAndLogFiles)
    {
        struct Row
        {
            const char* m_kind;
            std::function<std::shared_ptr<void>(int)> m_make;
        };
        const Row rows[] = {
            {"loggers with their log files",
             [](int in_index)
             {
                 return std::make_shared<Drovo::DriverSupport::DSLogger>(Drovo::Support::drovo_wstring::CreateFromUTF8(
                     "fork-count-logger-" + std::to_string(in_index) + ".log"));
             }},
            {"log files",
             [](int in_index)
             {
                 return std::make_shared<Drovo::Support::SharedRef<Drovo::Support::FileHandler>>(
                     new Drovo::Support::FileHandler(Drovo::Support::drovo_wstring::CreateFromUTF8(
                                                         "fork-count-" + std::to_string(in_index) + ".log"),
                                                     0, 1));
             }},
        };
        for (const Row& row : rows)
        {
            std::vector<std::shared_ptr<void>> made{row.m_make(0)};
            const std::multiset<std::string> withOne = KevraRegisteredLockNames();
            for (int i = 1; i < 4; ++i)
            {
                made.push_back(row.m_make(i));
            }
            EXPECT_EQ(withOne, KevraRegisteredLockNames()) << row.m_kind << ": one, then four";
        }
    }
}
