// The storage read module's loading: the process's module is found beside the driver code and
// loaded once whatever the number of threads asking; a module that cannot be used (missing, not a
// library, without the entry point, built for another interface version) is refused with an error
// naming its path and the reason, and leaves the process's module as it was.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"

#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/TempDir.h"

#include "DrovoStorageReadTestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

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
