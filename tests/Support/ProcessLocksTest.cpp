// Fork and the process-wide locks of the support layer (Support/ProcessLocks.h): each one that
// another thread holds when a thread forks is free in the child, a lock registered for a while is
// taken by fork only while it is registered, and the child is a generation of its own; in debug
// builds a thread that takes or unregisters a registered lock against the rank table is stopped.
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
#include <cstdlib>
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
        ForkHeldLazyHolder() : ThreadSafeLazy("fork test lazy holder", Drovo::Support::ProcessLockRank::Loaders) {}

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
             "swap file size", "masked secrets", "log files", "refused files", "string converter pools",
             "stack listing", "ODBC string converter", "fork test lazy holder", "configuration module location",
             "security library loader"});
        // The holder made anew in the child is still whole in the parent.
        EXPECT_NE(nullptr, lazy.GetInstance(nullptr));
    }

    // A lock of an object: registered from its construction to its destruction, and taken by fork
    // in that time only, whichever kind of lock it is.
    TEST(ProcessLocksTest, AnObjectsLockIsTakenByForkWhileItIsRegistered)
    {
        Drovo::Support::OrderedMutex mutex;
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

    // What a thread does with two registered locks: it takes the first, lets it go again or not,
    // then takes the second or ends the second's registration.
    enum class LockOrderStep
    {
        TakeSecond,
        UnregisterSecond,
    };

    struct LockOrderCase
    {
        const char* m_what;
        ProcessLockRank m_firstRank;
        bool m_firstIsSection;
        bool m_firstReleased;
        ProcessLockRank m_secondRank;
        bool m_secondIsSection;
        LockOrderStep m_step;
        // The failure's line, or null when the thread keeps to the order.
        const char* m_failure;
    };

    // One lock of either kind with its registration, which the case may end early.
    struct LockOrderTestLock
    {
        LockOrderTestLock(const char* in_name, ProcessLockRank in_rank, bool in_isSection) : m_isSection(in_isSection)
        {
            if (m_isSection)
            {
                m_entry.emplace(in_name, in_rank, m_section);
            }
            else
            {
                m_entry.emplace(in_name, in_rank, m_mutex);
            }
        }

        void Take() { m_isSection ? m_section.Enter() : m_mutex.lock(); }
        void Release() { m_isSection ? m_section.Leave() : m_mutex.unlock(); }

        const bool m_isSection;
        Drovo::Support::OrderedMutex m_mutex;
        Drovo::Support::CriticalSection m_section;
        std::optional<ProcessLock> m_entry;
    };

    // Only Debug builds check the order; a Release build of the tests runs none of these cases.
    [[maybe_unused]] void RunLockOrderCase(const LockOrderCase& in_case)
    {
        LockOrderTestLock first("first lock", in_case.m_firstRank, in_case.m_firstIsSection);
        LockOrderTestLock second("second lock", in_case.m_secondRank, in_case.m_secondIsSection);
        first.Take();
        if (in_case.m_firstReleased)
        {
            first.Release();
        }
        switch (in_case.m_step)
        {
            case LockOrderStep::TakeSecond:
                second.Take();
                second.Release();
                break;
            case LockOrderStep::UnregisterSecond:
                second.m_entry.reset();
                break;
        }
        if (!in_case.m_firstReleased)
        {
            first.Release();
        }
    }

    TEST(ProcessLocksTest, AThreadThatBreaksTheLockOrderIsStopped)
    {
#ifdef NDEBUG
        GTEST_SKIP() << "The lock order is checked in debug builds only";
#else
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        using Rank = ProcessLockRank;
        constexpr LockOrderStep TAKE = LockOrderStep::TakeSecond;
        constexpr LockOrderStep UNREGISTER = LockOrderStep::UnregisterSecond;
        const LockOrderCase cases[] = {
            {"two mutexes of one rank nested", Rank::Leaf, false, false, Rank::Leaf, false, TAKE,
             "'second lock' .rank Leaf. is taken while 'first lock' .rank Leaf. is held"},
            {"a section and a mutex of one rank nested", Rank::Leaf, true, false, Rank::Leaf, false, TAKE,
             "'second lock' .rank Leaf. is taken while 'first lock' .rank Leaf. is held"},
            {"a mutex taken under a later one", Rank::Trace, false, false, Rank::Leaf, false, TAKE,
             "'second lock' .rank Leaf. is taken while 'first lock' .rank Trace. is held"},
            {"a section taken under a later one", Rank::Loggers, true, false, Rank::SettingChanges, true, TAKE,
             "'second lock' .rank SettingChanges. is taken while 'first lock' .rank Loggers. is held"},
            {"a lock unregistered under a later one", Rank::Trace, false, false, Rank::Leaf, true, UNREGISTER,
             "'second lock' .rank Leaf. is unregistered while 'first lock' .rank Trace. is held"},
            {"a lock unregistered under one of its rank", Rank::Leaf, true, false, Rank::Leaf, false, UNREGISTER,
             "'second lock' .rank Leaf. is unregistered while 'first lock' .rank Leaf. is held"},
            // Kept to the order: the thread goes on.
            {"a later lock taken", Rank::Leaf, true, false, Rank::Trace, false, TAKE, nullptr},
            {"an earlier lock taken once the later one is let go", Rank::Trace, false, true, Rank::Leaf, true, TAKE,
             nullptr},
            {"a later lock unregistered", Rank::Leaf, false, false, Rank::Trace, true, UNREGISTER, nullptr},
        };
        for (const LockOrderCase& orderCase : cases)
        {
            SCOPED_TRACE(orderCase.m_what);
            if (nullptr == orderCase.m_failure)
            {
                EXPECT_EXIT(
                    {
                        RunLockOrderCase(orderCase);
                        std::_Exit(0);
                    },
                    testing::ExitedWithCode(0), "");
            }
            else
            {
                EXPECT_DEATH(RunLockOrderCase(orderCase), orderCase.m_failure);
            }
        }
#endif
    }
}
