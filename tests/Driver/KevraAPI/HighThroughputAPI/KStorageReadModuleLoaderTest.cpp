// The storage read module's loading: the process's module is found beside the driver code and
// loaded once whatever the number of threads asking; a module that cannot be used (missing, not a
// library, without the entry point, built for another interface version) is refused with an error
// naming its path and the reason, and leaves the process's module as it was.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"

#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include "DrovoStorageReadTestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::Kevra::HighThroughputAPI
{
    namespace
    {
        // The path of a shared library this process has loaded anyway (the C library, or a
        // sanitizer's that stands in for its loader calls).
        std::string LibraryWithoutTheEntryPoint()
        {
            Dl_info info{};
            if ((0 == ::dladdr(reinterpret_cast<const void*>(&::dlerror), &info)) || (nullptr == info.dli_fname))
            {
                return std::string();
            }
            return info.dli_fname;
        }

        // Children forked while a thread of a process loads the module for the first time.
        constexpr int FORKS_DURING_FIRST_LOADS = 20;
        constexpr int LEAST_FIRST_LOADS = 8;
        constexpr int MOST_FIRST_LOADS = 40;
        constexpr std::chrono::seconds LOAD_CHILD_BOUND(60);
        // A grandchild's exit codes: it used the module it found or loaded.
        constexpr int FORKED_BEFORE_THE_LOAD_ENDED = 10;
        constexpr int FORKED_AFTER_THE_LOAD_ENDED = 11;

        // A process that has never loaded the module (a fork of the sweep's own process) loads it on
        // a thread, and forks children one after another, as fast as it can, until that load has
        // returned: each child takes the module it finds, or loads it, and calls it. The exit code
        // is the number of children forked before the load returned that used their module, or 200
        // and more when one of them failed or crashed; children that wait for ever inside the
        // sanitizer's runtime are not counted.
        int ForkThroughOneFirstLoad()
        {
            if (nullptr != ::dlopen(GetStorageReadModulePath().c_str(), RTLD_LAZY | RTLD_NOLOAD))
            {
                std::fprintf(stderr, "the module was loaded before the first load\n");
                return 250;
            }
            constexpr std::size_t MOST_CHILDREN = 64;
            std::atomic<bool> loaded{false};
            std::thread loader([&loaded] {
                LoadStorageReadModule();
                loaded.store(true);
            });
            std::vector<pid_t> children;
            int failed = 0;
            bool after = false;
            while (!after && (children.size() < MOST_CHILDREN))
            {
                // One more child once the load has returned.
                after = loaded.load();
                const pid_t child = ::fork();
                if (0 == child)
                {
                    const bool before = !loaded.load();
                    const KStorageReadModule& module = GetStorageReadModule(nullptr);
                    module.m_routeLog(nullptr);
                    const bool usable = (STORAGE_READ_MODULE_ABI == module.m_abi) && (nullptr != module.m_openChannel);
                    static_cast<void>(module.m_servesThisProcess(KStorageReadWait{}));
                    std::_Exit(!usable ? 1 : before ? FORKED_BEFORE_THE_LOAD_ENDED : FORKED_AFTER_THE_LOAD_ENDED);
                }
                if (child < 0)
                {
                    ++failed;
                    break;
                }
                children.push_back(child);
            }
            loader.join();
            int usedBefore = 0;
            for (const pid_t child : children)
            {
                int status = 0;
                const DrovoTest::ForkChildEnd end = DrovoTest::WaitForForkChild(child, status, LOAD_CHILD_BOUND);
                if (DrovoTest::ForkChildEnd::WaitsInSanitizerRuntime == end)
                {
                    continue;
                }
                if ((DrovoTest::ForkChildEnd::Ended != end) || !WIFEXITED(status) ||
                    ((FORKED_BEFORE_THE_LOAD_ENDED != WEXITSTATUS(status)) &&
                     (FORKED_AFTER_THE_LOAD_ENDED != WEXITSTATUS(status))))
                {
                    std::fprintf(stderr, "a child forked during the load %s %d\n",
                                 WIFSIGNALED(status) ? "was killed by signal" : "ended with",
                                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
                    ++failed;
                }
                else if (FORKED_BEFORE_THE_LOAD_ENDED == WEXITSTATUS(status))
                {
                    ++usedBefore;
                }
            }
            return (0 != failed) ? 200 + std::min(failed, 50) : std::min(usedBefore, 199);
        }

        // Runs in a process of its own (the death test's), which has never loaded the module.
        [[noreturn]] void SweepForksOfFirstLoads()
        {
            int usedBefore = 0;
            for (int load = 0; (load < MOST_FIRST_LOADS) && ((load < LEAST_FIRST_LOADS) || (usedBefore < FORKS_DURING_FIRST_LOADS)); ++load)
            {
                const pid_t process = ::fork();
                if (0 == process)
                {
                    std::_Exit(ForkThroughOneFirstLoad());
                }
                int status = 0;
                if ((process < 0) || !DrovoTest::WaitForChild(process, status, LOAD_CHILD_BOUND) ||
                    !WIFEXITED(status) || (200 <= WEXITSTATUS(status)))
                {
                    std::fprintf(stderr, "first load %d failed: status %d\n", load, status);
                    std::_Exit(1);
                }
                usedBefore += WEXITSTATUS(status);
            }
            std::fprintf(stderr, "children forked before the load ended: %d\n", usedBefore);
            std::_Exit((usedBefore < FORKS_DURING_FIRST_LOADS) ? 2 : 0);
        }

        // A child forked at any moment of the module's first load (the other thread inside dlopen,
        // the library's constructors, the module's making) has the module whole, or none and loads
        // it itself: fork waits for a load on the way. Before, a child forked inside dlopen found
        // the module half relocated, and its own load answered it: a null function of the module's
        // table, and SIGSEGV at the first call.
        TEST(KStorageReadModuleLoaderTest, AChildForkedAtAnyMomentOfTheFirstLoadHasTheModuleWholeOrLoadsIt)
        {
#if defined(__SANITIZE_THREAD__)
            GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
            // A process of its own, started afresh: this one may have loaded the module already.
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            EXPECT_EXIT(SweepForksOfFirstLoads(), ::testing::ExitedWithCode(0), "children forked before the load ended");
        }

        TEST(KStorageReadModuleLoaderTest, AModuleThatCannotBeUsedIsRefusedWithItsPathAndTheReason)
        {
            ASSERT_NE(std::string::npos, LibraryWithoutTheEntryPoint().find('/')) << LibraryWithoutTheEntryPoint();
            DrovoTest::TempDir folder;
            struct Case
            {
                const char* name;
                std::string path;
                std::string reason;
            };
            const Case cases[] = {
                {"missing", folder.Path(std::string("absent/") + STORAGE_READ_MODULE_FILE), "No such file or directory"},
                {"not a library",
                 folder.Write(std::string("garbage/") + STORAGE_READ_MODULE_FILE, std::string(256, 'x')),
                 "invalid ELF header"},
                {"no entry point", LibraryWithoutTheEntryPoint(),
                 std::string("undefined symbol: ") + STORAGE_READ_MODULE_ENTRY},
                {"a bare name, never searched for along the library path", "libz.so.1", "not named by a path"},
                {"built for another interface version",
                 DROVO_STALE_STORAGE_READ_MODULE,
                 "it was built for interface version " + std::to_string(STORAGE_READ_MODULE_ABI - 1) +
                     " and this driver needs version " + std::to_string(STORAGE_READ_MODULE_ABI)},
            };
            for (const Case& c : cases)
            {
                try
                {
                    LoadStorageReadModuleFrom(c.path);
                    ADD_FAILURE() << c.name << ": accepted";
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("KStorageReadModuleError", in_error.GetMessage().GetMessageKey().GetAsUTF8()) << c.name;
                    EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState()) << c.name;
                    const std::vector<Support::drovo_wstring> parameters = in_error.GetParameterTexts();
                    ASSERT_EQ(2u, parameters.size()) << c.name;
                    EXPECT_EQ(c.path, parameters[0].GetAsUTF8()) << c.name;
                    EXPECT_NE(std::string::npos, parameters[1].GetAsUTF8().find(c.reason))
                        << c.name << ": " << parameters[1].GetAsUTF8();
                }
            }
            // The process's own module is not affected by a refused one.
            EXPECT_EQ(STORAGE_READ_MODULE_ABI, GetStorageReadModule(nullptr).m_abi);
        }

        TEST(KStorageReadModuleLoaderTest, TheProcessModuleIsFoundBesideTheDriverAndLoadedOnceForEveryThread)
        {
            EXPECT_EQ(DriverSupport::GetDriverModuleDirectory().GetAsUTF8() + STORAGE_READ_MODULE_FILE,
                      GetStorageReadModulePath());

            constexpr int LOADER_THREADS = 8;
            std::latch start(LOADER_THREADS);
            std::vector<const KStorageReadModule*> seen(LOADER_THREADS, nullptr);
            std::vector<std::thread> threads;
            for (int i = 0; i < LOADER_THREADS; ++i)
            {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    if (0 == (i % 2))
                    {
                        // The early start a query may ask for: it never throws.
                        LoadStorageReadModule();
                    }
                    seen[i] = &GetStorageReadModule(nullptr);
                });
            }
            for (std::thread& thread : threads)
            {
                thread.join();
            }
            ASSERT_NE(nullptr, seen[0]);
            for (const KStorageReadModule* module : seen)
            {
                EXPECT_EQ(seen[0], module);
            }
            EXPECT_EQ(STORAGE_READ_MODULE_ABI, seen[0]->m_abi);
            EXPECT_NE(nullptr, seen[0]->m_openChannel);
            EXPECT_EQ(seen[0], &GetStorageReadModule(nullptr));
        }
    }
}
