// The storage read module as users meet it, through the unixODBC driver manager against the
// emulator on 127.0.0.1 over TLS, each case in a client process of its own: a process that reads
// only through REST pages never maps gRPC, and maps the module at its first storage read; a driver
// library installed without its module, or beside a module of another interface version, fails the
// result that needs the storage read road with HY000 naming the module and why, while results read
// through REST pages go on as before.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/InstalledPackages.h"
#include "DrovoStorageReadTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
    using DrovoTest::RunShell;

    constexpr const char* MODULE_FILE = "libkevra_storage_read.so";
    // Pages of one row: with the default threshold of 3 pages this 4-row result takes the storage
    // read road.
    constexpr const char* STORAGE_ROAD_QUERY = "SELECT * FROM `demo-project.bench.rows_4`";
    constexpr const char* STORAGE_ROAD_SETTINGS = "RowsFetchedPerBlock=1;";

    class StorageReadModuleEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            s_withoutModule = InstallDriverCopy("without-module", "Corvalyn Without Storage Module", "");
            s_withStaleModule =
                InstallDriverCopy("stale-module", "Corvalyn With Stale Storage Module", DROVO_STALE_STORAGE_READ_MODULE);
        }

        // A copy of the driver library with its message files in a folder of its own, with in_module
        // (if any) as its storage read module, registered as in_name. Returns the folder.
        static std::string InstallDriverCopy(const std::string& in_folder, const std::string& in_name,
                                             const std::string& in_module)
        {
            const std::string library = DROVO_CORVALYN_LIBRARY;
            const std::string built = library.substr(0, library.rfind('/'));
            const std::string folder = s_folder + "/" + in_folder;
            // A hard link costs nothing and the library finds its folder by it; a symbolic link would
            // lead it to its build folder, where the real module is.
            RunShell("mkdir -p '" + folder + "' && { ln -f '" + library + "' '" + folder + "/' 2>/dev/null || cp '" +
                     library + "' '" + folder + "/'; } && cp -r '" + built + "/en-US' '" + folder + "/'");
            if (!in_module.empty())
            {
                RunShell("cp '" + in_module + "' '" + folder + "/" + MODULE_FILE + "'");
            }
            std::ofstream(folder + "/driver.tmpl")
                << "[" << in_name << "]\nDescription = Corvalyn\nDriver = " << folder << "/libcorvalynodbc.so\n";
            RunShell("odbcinst -i -d -f '" + folder + "/driver.tmpl' 2>&1");
            return folder;
        }

        // What isql prints (standard output and error) for in_input, connected to in_driver.
        static std::string RunIsql(const std::string& in_driver, const std::string& in_input)
        {
            const std::string input = s_folder + "/module-input.sql";
            std::ofstream(input) << in_input;
            const std::string connection = "Driver={" + in_driver + "};Catalog=demo-project;" +
                                           s_emulator->ServiceAccountSettings() + STORAGE_ROAD_SETTINGS;
            return RunShell(DrovoTest::SanitizerPreload() + "isql '" + connection + "' -k -v -b -3 -d'|' < '" + input +
                            "' 2>&1");
        }

        static inline std::string s_withoutModule;
        static inline std::string s_withStaleModule;
    };

    TEST(StorageReadModuleLibraryTest, TheDriverLibraryLinksNoGrpcAndTheModuleExportsOnlyItsEntry)
    {
        const std::string library = DROVO_CORVALYN_LIBRARY;
        const std::string needed = RunShell("readelf -d '" + library + "'");
        ASSERT_NE(std::string::npos, needed.find("NEEDED")) << needed;
        for (const char* name :
             {"libgrpc", "libgpr", "libprotobuf", "libabsl", "libupb", "libre2", "libcares", "libavro"})
        {
            EXPECT_EQ(std::string::npos, needed.find(name)) << name << "\n" << needed;
        }
        const std::string module = library.substr(0, library.rfind('/') + 1) + MODULE_FILE;
        const std::string moduleNeeded = RunShell("readelf -d '" + module + "'");
        EXPECT_NE(std::string::npos, moduleNeeded.find("libgrpc++")) << moduleNeeded;
        // Nothing of the driver is linked into it: it keeps none of the driver's state.
        const std::string exported = RunShell("nm -D --defined-only '" + module + "' | awk '$2 != \"A\" {print $3}'");
        EXPECT_EQ("KevraStorageReadModule\n", exported);
    }

    TEST_F(StorageReadModuleEndToEndTest, AModuleThatCannotBeUsedFailsTheStorageReadAndRestReadsGoOn)
    {
        struct Case
        {
            const char* driver;
            std::string folder;
            std::string reason;
        };
        const Case cases[] = {
            {"Corvalyn Without Storage Module", s_withoutModule, "cannot open shared object file"},
            {"Corvalyn With Stale Storage Module", s_withStaleModule, "it was built for interface version"},
        };
        for (const Case& c : cases)
        {
            const std::string output =
                RunIsql(c.driver, std::string("SELECT 'before' AS s\n") + STORAGE_ROAD_QUERY + "\nSELECT 'after' AS s\n");
            const std::size_t before = output.find("before");
            ASSERT_NE(std::string::npos, before) << c.driver << "\n" << output;
            const std::size_t state = output.find("[HY000]", before);
            ASSERT_NE(std::string::npos, state) << c.driver << "\n" << output;
            const std::string message =
                "The storage read module " + c.folder + "/" + MODULE_FILE + " cannot be used: ";
            const std::size_t text = output.find(message, state);
            ASSERT_NE(std::string::npos, text) << c.driver << "\n" << output;
            EXPECT_NE(std::string::npos, output.find(c.reason, text)) << c.driver << "\n" << output;
            EXPECT_NE(std::string::npos, output.find("after", text)) << c.driver << "\n" << output;
            EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << c.driver << "\n" << output;
        }
    }

    // What a fresh process maps is what it pays for: gRPC and protobuf come with the module, the
    // module and the Avro library with the first result that needs them.
    TEST_F(StorageReadModuleEndToEndTest, GrpcIsMappedOnlyOnceAResultTakesTheStorageReadRoad)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        const std::string script = s_folder + "/module-maps.py";
        std::ofstream(script) << R"PY(import sys
import pyodbc

def mapped(fragment):
    with open('/proc/self/maps') as maps:
        return any(fragment in line for line in maps)

connection = pyodbc.connect(sys.argv[1], autocommit=True)
print('rest rows', connection.execute("SELECT 'rest' AS s").fetchall()[0][0])
print('after rest: grpc', mapped('libgrpc'), 'protobuf', mapped('libprotobuf'), 'avro', mapped('libavro'),
      'module', mapped(sys.argv[2]))
print('storage rows', len(connection.execute(sys.argv[3]).fetchall()))
print('after storage: grpc', mapped('libgrpc'), 'avro', mapped('libavro'), 'module', mapped(sys.argv[2]))
connection.close()
)PY";
        const std::string connection = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                       "};Catalog=demo-project;" + s_emulator->ServiceAccountSettings() +
                                       STORAGE_ROAD_SETTINGS;
        const std::string output = RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + script + "' '" +
                                            connection + "' '" + MODULE_FILE + "' '" + STORAGE_ROAD_QUERY + "' 2>&1");
        EXPECT_NE(std::string::npos,
                  output.find("rest rows rest\nafter rest: grpc False protobuf False avro False module False\n"))
            << output;
        EXPECT_NE(std::string::npos, output.find("storage rows 4\nafter storage: grpc True avro True module True\n"))
            << output;
        const auto sessions = Service().Journal(Drovo::Emulator::Route::CreateReadSession);
        EXPECT_FALSE(sessions.empty()) << "the 4 rows did not take the storage read road";
    }
}
