// Fork and the process-wide locks of the support layer (Support/ProcessLocks.h): each one that
// another thread holds when a thread forks is free in the child, a lock registered for a while is
// taken by fork only while it is registered, and the child is a generation of its own.
#include "Support/ProcessLocks.h"
#include "Support/CriticalSection.h"
#include "Support/FileHandler.h"
#include "Support/LogMasking.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/PlatformAbstraction/ODBCStringConverter.h"
#include "Support/PlatformAbstraction/ThreadSafeLazy.h"
#include "Support/PlatformAbstraction/WideStringConverter.h"
#include "Support/Security/SecurityApi.h"
#include "Support/SharedRef.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::Support::ProcessLock;
    using Drovo::Support::ProcessLockRank;

    bool IsRegisteredProcessLock(const ProcessLock* in_lock)
    {
        const std::vector<ProcessLock*> locks = DrovoTest::RegisteredProcessLocks();
        return locks.end() != std::find(locks.begin(), locks.end(), in_lock);
    }

    // A lazy holder of the support layer's own, whose lock the child makes anew.
    class ForkHeldLazyHolder
        : public Drovo::Support::ThreadSafeLazy<int, ForkHeldLazyHolder, Drovo::Support::NonDeleter<int>>
    {
    public:
        ForkHeldLazyHolder() : ThreadSafeLazy("fork test lazy holder") {}

    protected:
        int* DoCreateInstance() override { return &m_value; }
        using ThreadSafeLazy::DoCreateInstance;

    private:
        int m_value = 0;
    };

    TEST(ProcessLocksTest, EverySupportLockHeldByAnotherThreadIsFreeInTheChild)
    {
        // The registry of masked secrets is made by the first secret a connection holds; the
        // converters, log files and lazy holders exist while their owners keep them.
        Drovo::Support::LogSecrets secrets;
        secrets.Add("fork-held-secret");
        const Drovo::Support::SharedRef<Drovo::Support::FileHandler> logFile(new Drovo::Support::FileHandler(
            Drovo::Support::drovo_wstring::CreateFromUTF8("fork-held.log"), 0, 1));
        const Drovo::Support::WideStringConverter wideConverter;
        const Drovo::Support::ODBCStringConverter odbcConverter;
        ForkHeldLazyHolder lazy;
        // The configuration reader finds the library's folder once; the shared security object
        // loads its library once for every connection.
        EXPECT_FALSE(Drovo::Support::ModuleLocation::GetModuleDirectory().IsNull());
        const Drovo::Support::AutoPtr<Drovo::Support::SecurityApi> security =
            Drovo::Support::SecurityApi::CreatePlatformApi(nullptr);
        DrovoTest::ExpectEveryProcessLockFreeInAForkChild(
            {"platform", "trace start", "trace tag", "trace writes", "socket start-up", "step sockets", "UUID clock",
             "swap file size", "masked secrets", "log file", "refused log files", "string converter pools",
             "stack listing", "ODBC string converter", "fork test lazy holder", "configuration module location",
             "security library loader"});
        // The holder made anew in the child is still whole in the parent.
        EXPECT_NE(nullptr, lazy.GetInstance(nullptr));
    }

    // A lock of an object: registered from its construction to its destruction, and taken by fork
    // in that time only, whichever kind of lock it is.
    TEST(ProcessLocksTest, AnObjectsLockIsTakenByForkWhileItIsRegistered)
    {
        std::mutex mutex;
        Drovo::Support::CriticalSection section;
        {
            const ProcessLock mutexEntry("test mutex", ProcessLockRank::Leaf, mutex);
            const ProcessLock sectionEntry("test section", ProcessLockRank::Diagnostics, section);
            EXPECT_TRUE(IsRegisteredProcessLock(&mutexEntry));
            EXPECT_TRUE(IsRegisteredProcessLock(&sectionEntry));
            const DrovoTest::ForkStepKey key;
            for (const ProcessLock* entry : {&mutexEntry, &sectionEntry})
            {
                SCOPED_TRACE(entry->GetName());
                std::optional<std::thread> holder;
                DrovoTest::ForkTestSignal taken;
                DrovoTest::ForkTestSignal release;
                const bool isMutex = (&mutexEntry == entry);
                EXPECT_TRUE(DrovoTest::ForkWhileHeld(
                    key,
                    [&]
                    {
                        holder.emplace(
                            [&]
                            {
                                isMutex ? mutex.lock() : section.Enter();
                                taken.Set();
                                release.Wait();
                                isMutex ? mutex.unlock() : section.Leave();
                            });
                        taken.Wait();
                    },
                    [&]
                    {
                        release.Set();
                        holder->join();
                    },
                    [&]
                    {
                        // Free, and the section's owner word names nobody.
                        if (isMutex)
                        {
                            if (!mutex.try_lock())
                            {
                                return false;
                            }
                            mutex.unlock();
                            return true;
                        }
                        section.Enter();
                        section.Leave();
                        return true;
                    }));
            }
        }
        const std::vector<ProcessLock*> after = DrovoTest::RegisteredProcessLocks();
        EXPECT_EQ(0, std::count_if(after.begin(), after.end(), [](const ProcessLock* in_lock)
                                   { return std::string("test mutex") == in_lock->GetName(); }));
    }

    TEST(ProcessLocksTest, AForkChildIsAGenerationOfItsOwn)
    {
        const std::uint64_t parent = Drovo::Support::GetForkGeneration();
        const pid_t child = fork();
        if (0 == child)
        {
            _exit((parent + 1 == Drovo::Support::GetForkGeneration()) ? 0 : 1);
        }
        ASSERT_LT(0, child);
        int status = 0;
        ASSERT_TRUE(DrovoTest::WaitForChild(child, status, DrovoTest::FORK_CHILD_BOUND));
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)));
        EXPECT_EQ(parent, Drovo::Support::GetForkGeneration());
    }
}
