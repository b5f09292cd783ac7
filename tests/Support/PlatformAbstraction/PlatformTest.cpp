/*
 * Checks how a use count builds and removes the process-wide platform, what the platform reports
 * about its driver type and its host, and how lazy holders create their object once. The count is
 * shared with other suites, so the fixture notes it on entry and expects the same value on exit,
 * and tests that need a fresh platform skip or narrow their checks when it is not zero. Death
 * tests run the fatal call in a child process, which leaves the parent's objects usable. The small
 * holder classes count creations or leave a creation step out, so that the holder's choice of step
 * becomes visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "Support/AutoPtr.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/OpenSslWrapper.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/ThreadSafeLazy.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

using namespace Drovo::Support;

namespace
{
    // The binding's own creator, counting its creations.
    class TestWrapperFactory : public OpenSslWrapper::Factory
    {
    public:
        TestWrapperFactory() : OpenSslWrapper::Factory(nullptr) {}
        // Counts and then hands over to the real creator, so the tests work with a wrapper bound
        // to the actual library.
        const OpenSslWrapper* CreateInstance() const override
        {
            ++m_created;
            return OpenSslWrapper::Factory::CreateInstance();
        }
        // Mutable because CreateInstance is const and still has to count.
        mutable std::atomic<int> m_created{0};
    };

    struct Counter
    {
        int m_value = 0;
    };

    // A holder that creates with or without a creator.
    class CounterHolder : public ThreadSafeLazy<Counter, CounterHolder, AutoPtr_DefaultDeallocator<Counter>, int>
    {
    public:
        CounterHolder() : ThreadSafeLazy("test counter holder", Drovo::Support::ProcessLockRank::Loaders) {}

        std::atomic<int> m_creations{0};

    protected:
        // Used when GetInstance is given a creator argument. The value goes into the counter, so a
        // test can tell which step ran: 7 or 3 comes from here, 0 from the overload without an
        // argument.
        Counter* DoCreateInstance(const int* in_start) override
        {
            ++m_creations;
            Counter* counter = new Counter();
            counter->m_value = *in_start;
            return counter;
        }
        Counter* DoCreateInstance() override
        {
            ++m_creations;
            return new Counter();
        }
    };

    // Overrides only the step that takes an argument, so a request without one reaches the base
    // class, which ends the process.
    class OnlyWithCreator : public ThreadSafeLazy<Counter, OnlyWithCreator, AutoPtr_DefaultDeallocator<Counter>, int>
    {
    public:
        OnlyWithCreator() : ThreadSafeLazy("test creator-only holder", Drovo::Support::ProcessLockRank::Loaders) {}

    protected:
        // An override hides the other overloads of the same name; the using declaration below
        // keeps the base's version without an argument visible.
        Counter* DoCreateInstance(const int*) override { return new Counter(); }
        using ThreadSafeLazy::DoCreateInstance;
    };

    // Starts from whatever use count other suites left and restores it.
    class PlatformTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_baseCount = Platform::GetInitCount(); }
        // Does not correct the count; it fails the test that left it unbalanced.
        void TearDown() override { EXPECT_EQ(m_baseCount, Platform::GetInitCount()); }
        std::int32_t m_baseCount = 0;
    };
}

TEST_F(PlatformTest, UseCountBuildsAndRemovesThePlatform)
{
    // With a count above zero the platform would already exist, and the teardowns below would not
    // remove it.
    if (0 != m_baseCount)
    {
        GTEST_SKIP() << "another start-up holds the platform";
    }
    EXPECT_EQ(nullptr, Platform::GetPlatform());
    Platform* first = Platform::InitializePlatform(false, Platform::ODBC);
    ASSERT_NE(nullptr, first);
    // A second start-up returns the existing platform and only raises the count.
    EXPECT_EQ(first, Platform::InitializePlatform(false, Platform::ODBC));
    EXPECT_EQ(2, Platform::GetInitCount());
    EXPECT_NE(nullptr, first->GetWStringConverter());
    EXPECT_NE(nullptr, first->GetWideStreamConverterFactory());
    EXPECT_FALSE(first->GetLocaleName().IsNull());

    // Two start-ups need two teardowns: the first lowers the count from 2 to 1 and leaves the
    // platform in place, the second reaches 0 and removes it.
    Platform::UninitializePlatform();
    EXPECT_EQ(first, Platform::GetPlatform());
    Platform::UninitializePlatform();
    EXPECT_EQ(nullptr, Platform::GetPlatform());

    // A new start-up builds a new platform.
    ASSERT_NE(nullptr, Platform::InitializePlatform(false, Platform::SERVER));
    // The first platform was started as ODBC, so this also shows that no driver type is carried
    // over.
    EXPECT_TRUE(Platform::GetPlatform()->IsDriverType(Platform::SERVER));
    Platform::UninitializePlatform();
}

// The echo and the reports are for the user; the entry lines of start-up and teardown are the
// developer's and stay off standard error (they go to the developer trace). Before, a failed
// start-up printed "Entering Drovo::Platform::UninitializePlatform() with s_initCount ==1." after
// its reason.
TEST_F(PlatformTest, OnlyTheEchoAndTheReportsGoToStandardErrorNotTheEntryLines)
{
    if (0 != m_baseCount)
    {
        GTEST_SKIP() << "another start-up holds the platform";
    }
    // Capturing begins before the start-up, since its entry line is one of those that must not
    // appear.
    testing::internal::CaptureStderr();
    // The first argument turns the echo on.
    Platform::InitializePlatform(true, Platform::ODBC);
    Platform::LogToStdErr("echoed line");
    Platform::UninitializePlatform();
    // The echo is switched separately from the platform's life: these calls are static and are
    // made after the teardown.
    Platform::SetLogToStdErr(false);
    Platform::LogToStdErr("silent line");
    Platform::ReportToStdErr("reported line");
    // A report leaves the echo off.
    Platform::LogToStdErr("still silent");
    const std::string output = testing::internal::GetCapturedStderr();
    // The whole output is compared, so any additional line fails the test.
    EXPECT_EQ("echoed line\nreported line\n", output);
}

TEST_F(PlatformTest, DriverTypes)
{
    Platform* platform = Platform::InitializePlatform(false, Platform::ODBC);
    if (0 == m_baseCount)
    {
        // Adding the type the platform already has is allowed and changes nothing.
        platform->AddDriverType(Platform::ODBC);
        EXPECT_EQ(Platform::ODBC, platform->GetDriverTypes());
        EXPECT_TRUE(platform->IsDriverType(Platform::ODBC));
        EXPECT_FALSE(platform->IsDriverType(static_cast<Platform::DriverType>(3)));
        // The expected text is a regular expression, hence the escaped full stop. The process that
        // ends is the child, so the parent's platform is still there for the teardown below.
        EXPECT_DEATH(platform->AddDriverType(Platform::SERVER),
                     "Platform DriverType::SERVER can't be combined with other driver types\\.");
    }
    Platform::UninitializePlatform();

    if (0 == m_baseCount)
    {
        // SERVER cannot be added to an ODBC platform, so the ODBC one is taken down first and a
        // new one is started.
        Platform* server = Platform::InitializePlatform(false, Platform::SERVER);
        server->AddDriverType(Platform::SERVER);
        EXPECT_EQ(Platform::SERVER, server->GetDriverTypes());
        EXPECT_DEATH(server->AddDriverType(Platform::ODBC), "Platform DriverType is already set to SERVER");
        Platform::UninitializePlatform();
    }
}

TEST_F(PlatformTest, UnbalancedTeardownEndsTheProcess)
{
    // The teardown is unbalanced only at zero; with another holder it would just lower the count.
    if (0 != m_baseCount)
    {
        GTEST_SKIP() << "another start-up holds the platform";
    }
    EXPECT_DEATH(Platform::UninitializePlatform(), "Assertion Failed: s_initCount");
}

TEST_F(PlatformTest, OpenSslWrapperIsCreatedOnceAndReleasedWithThePlatform)
{
    if (0 != m_baseCount)
    {
        GTEST_SKIP() << "another start-up holds the platform";
    }
    TestWrapperFactory factory;
    Platform* platform = Platform::InitializePlatform(false, Platform::ODBC);
    const OpenSslWrapper* wrapper = platform->GetOpenSslWrapper(&factory);
    EXPECT_EQ(wrapper, platform->GetOpenSslWrapper(&factory));
    // Once the wrapper exists the creator is not needed, so null is accepted here. In the next
    // test, where nothing has been created, the same call ends the process.
    EXPECT_EQ(wrapper, platform->GetOpenSslWrapper(nullptr));
    EXPECT_EQ(1, factory.m_created.load());
    // A caller's own reference outlives the platform's.
    SharedRef<OpenSslWrapper> held(const_cast<OpenSslWrapper*>(wrapper));
    // One reference belongs to the platform and one to held. The teardown drops the platform's,
    // which leaves 1.
    EXPECT_EQ(2u, held->GetReferenceCount());
    Platform::UninitializePlatform();
    EXPECT_EQ(1u, held->GetReferenceCount());
    // The wrapper still answers after the platform is gone, because the caller's reference keeps
    // it alive.
    EXPECT_NE(0u, held->GetVersion());
    held = nullptr;
}

TEST_F(PlatformTest, OpenSslWrapperWithoutCreatorEndsTheProcess)
{
    Platform* platform = Platform::InitializePlatform(false, Platform::ODBC);
    // If another start-up held the platform, its wrapper might exist already and the call would
    // then return normally.
    if (0 == m_baseCount)
    {
        EXPECT_DEATH(platform->GetOpenSslWrapper(nullptr),
                     "Implement DoCreateInstance\\(\\) in your ThreadSafeLazy subclass");
    }
    Platform::UninitializePlatform();
}

TEST_F(PlatformTest, HostQueries)
{
    Platform* platform = Platform::InitializePlatform(false, Platform::ODBC);
    EXPECT_FALSE(platform->GetCurrentUserName().IsNull());
    const std::string path = platform->GetHostApplicationPath().GetAsUTF8();
    char executable[PATH_MAX] = {};
    // Resolves the link to the running program, so the platform's answer is compared with the real
    // path of the file.
    ASSERT_NE(nullptr, realpath("/proc/self/exe", executable));
    EXPECT_EQ(std::string(executable), path);
    EXPECT_EQ(std::to_string(getpid()), platform->GetProcessIdAsString().GetAsUTF8());
    const std::string language = platform->GetLocaleLanguage().GetAsUTF8();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with the language and a hyphen.
    EXPECT_EQ(0u, platform->GetLocaleLanguageAndCountry().rfind(language + "-", 0));
    EXPECT_FALSE(platform->GetInitialValue().IsEmpty());
    Platform::UninitializePlatform();
}

TEST(ThreadSafeLazyTest, ConcurrentFirstCallsCreateOnce)
{
    CounterHolder holder;
    const int start = 7;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element, nothing is
    // reallocated and no lock is needed.
    std::vector<Counter*> seen(8, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference, which is valid because the threads are joined before those objects go away.
        threads.emplace_back([&, i] { seen[i] = holder.GetInstance(&start); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(1, holder.m_creations.load());
    for (Counter* counter : seen)
    {
        EXPECT_EQ(seen[0], counter);
    }
    // Reading without the lock is fine here: all threads have been joined and the instance exists.
    EXPECT_EQ(7, holder.GetInstanceUnlocked()->m_value);

    CounterHolder withoutCreator;
    EXPECT_EQ(0, withoutCreator.GetInstance(nullptr)->m_value);
}

// Taking the instance out hands its ownership over and empties the holder; the next call
// creates a new one.
TEST(ThreadSafeLazyTest, TakenInstanceBelongsToTheCallerAndTheHolderStartsAgain)
{
    CounterHolder holder;
    const int start = 3;
    Counter* const first = holder.GetInstance(&start);
    std::unique_ptr<Counter> taken = holder.TakeInstance();
    EXPECT_EQ(first, taken.get());
    EXPECT_FALSE(holder.HasInstance());
    // A null argument selects the other creation step, so the new counter holds 0 while the taken
    // one keeps its 3: they are two separate objects.
    EXPECT_EQ(0, holder.GetInstance(nullptr)->m_value);
    EXPECT_EQ(2, holder.m_creations.load());
    EXPECT_EQ(3, taken->m_value);
}

TEST(ThreadSafeLazyDeathTest, MissingCreationStepEndsTheProcess)
{
    OnlyWithCreator holder;
    EXPECT_DEATH(holder.GetInstance(nullptr), "Implement DoCreateInstance\\(\\) in your ThreadSafeLazy subclass");
    CounterHolder empty;
    // The unlocked getter creates nothing, so an empty holder ends the process instead of
    // returning null.
    EXPECT_DEATH(empty.GetInstanceUnlocked(), "Assertion Failed: result");
}
