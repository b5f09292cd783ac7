// The start of the suites that load the Corvalyn driver library through the unixODBC driver
// manager: one emulator for the suite, and the library registered with odbcinst in the process's
// folder.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_EMULATORSUITE_H
#define DROVO_TESTS_CORVALYNLIBRARY_EMULATORSUITE_H

#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/OdbcInst.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace DrovoTest
{
    inline constexpr const char* CORVALYN_DRIVER_NAME = "Corvalyn ODBC Driver";

    // The driver's own export in_name, from the library the driver manager loaded: for a test that
    // calls the driver where the driver manager would answer itself or refuse the call.
    template <typename TFunction>
    TFunction DriverExport(const char* in_name)
    {
        void* library = dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(nullptr, library) << "the driver manager has not loaded the driver";
        const auto function = (nullptr == library) ? nullptr : reinterpret_cast<TFunction>(dlsym(library, in_name));
        if (nullptr != library)
        {
            dlclose(library);
        }
        EXPECT_NE(nullptr, function) << in_name;
        return function;
    }

    class CorvalynEmulatorSuite : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { StartSuite(); }

        static void TearDownTestSuite()
        {
            RunShell("rm -rf '" + s_folder + "'");
            s_emulator.reset();
        }

        // Starts the emulator and registers the driver (the library in_library, by default the one in
        // the build folder), with in_driverLines added to its entry, and in_dataSourceEntry (by
        // default a data source that names nothing but the driver), the emulator's certificate
        // naming in_extraServerNames too.
        static void StartSuite(const std::string& in_dataSourceEntry = "", const std::string& in_driverLines = "",
                               const std::string& in_library = DROVO_CORVALYN_LIBRARY,
                               const std::vector<std::string>& in_extraServerNames = {})
        {
            s_emulator = std::make_unique<EmulatorLauncher>(EmulatorLauncher::Settings(), in_extraServerNames);
            s_folder = ProcessOdbcFolder();
            RegisterWithOdbcInst(s_folder,
                                 std::string("[") + CORVALYN_DRIVER_NAME +
                                     "]\nDescription = Corvalyn\nDriver = " + in_library +
                                     "\nSetup = " + in_library + "\n" + in_driverLines,
                                 in_dataSourceEntry.empty()
                                     ? "[Unused]\nDriver = " + std::string(CORVALYN_DRIVER_NAME) + "\n"
                                     : in_dataSourceEntry);
        }

        static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

        // A connection string of the driver with the service account, the demo project and in_extra.
        static std::string ServiceAccountConnection(const std::string& in_extra = "")
        {
            return std::string("Driver={") + CORVALYN_DRIVER_NAME + "};Catalog=demo-project;" +
                   s_emulator->ServiceAccountSettings() + in_extra;
        }

        static inline std::unique_ptr<EmulatorLauncher> s_emulator;
        static inline std::string s_folder;
    };
}

#endif
