// The front door as the driver manager sees it: the test build of the shared library, loaded
// with dlopen and through unixODBC. The process holds no other copy of the ODBC layer.
#include "ODBC/CInterface/ExportList.h"
#include "TestSupport/OdbcInst.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fenv.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace
{
    std::set<std::string> ListedExports()
    {
        std::set<std::string> result;
#define DROVO_TEST_COLLECT(in_name, in_apiId) result.insert(#in_name);
        DROVO_ODBC_EXPORT_LIST(DROVO_TEST_COLLECT)
#undef DROVO_TEST_COLLECT
        return result;
    }

    using DrovoTest::RunShell;

    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream file(in_path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::string TempFolder(const char* in_name)
    {
        const char* base = std::getenv("DROVO_TEST_TMPDIR");
        std::string folder =
            std::string((nullptr != base) ? base : "/tmp") + "/" + in_name + "." + std::to_string(getpid());
        RunShell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
        return folder;
    }

    TEST(DriverLibraryTest, ExportsExactlyTheListedFunctions)
    {
        const std::string symbols = RunShell(std::string("nm -D --defined-only '") + DROVO_TEST_DRIVER_LIBRARY + "'");
        ASSERT_FALSE(symbols.empty());
        std::set<std::string> exported;
        std::istringstream lines(symbols);
        std::string address, kind, name;
        while (lines >> address >> kind >> name)
        {
            // Functions only: the version node itself is an absolute symbol.
            if (("T" == kind) || ("W" == kind) || ("i" == kind))
            {
                exported.insert(name);
            }
        }
        EXPECT_EQ(ListedExports(), exported);
        EXPECT_EQ(89u, exported.size());
    }

    TEST(DriverLibraryTest, LinksNeitherTheDriverManagerNorItself)
    {
        const std::string needed = RunShell(std::string("readelf -d '") + DROVO_TEST_DRIVER_LIBRARY + "'");
        EXPECT_EQ(std::string::npos, needed.find("libodbc.so")) << needed;
        EXPECT_NE(std::string::npos, needed.find("NODELETE")) << needed;
    }

    // The whole life cycle through the exports: refused before start, started, handles checked,
    // taken down, refused again, started again.
    TEST(DriverLibraryTest, DirectCallsFollowTheDriverState)
    {
        void* library = dlopen(DROVO_TEST_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, library) << dlerror();
        using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
        using Execute = SQLRETURN (*)(SQLHSTMT);
        auto allocHandle = reinterpret_cast<AllocHandle>(dlsym(library, "SQLAllocHandle"));
        auto freeHandle = reinterpret_cast<FreeHandle>(dlsym(library, "SQLFreeHandle"));
        auto execute = reinterpret_cast<Execute>(dlsym(library, "SQLExecute"));
        ASSERT_NE(nullptr, allocHandle);
        ASSERT_NE(nullptr, freeHandle);
        ASSERT_NE(nullptr, execute);

        testing::internal::CaptureStderr();
        SQLHANDLE connection = reinterpret_cast<SQLHANDLE>(5);
        EXPECT_EQ(SQL_ERROR, allocHandle(SQL_HANDLE_DBC, nullptr, &connection));
        EXPECT_EQ(SQL_ERROR, execute(reinterpret_cast<SQLHSTMT>(1)));
        const std::string refused = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, refused.find(":SQLAllocHandle:")) << refused;
        EXPECT_NE(std::string::npos, refused.find(":SQLExecute:")) << refused;
        EXPECT_NE(std::string::npos, refused.find(": Driver not yet initialized!\n")) << refused;

        // A non-null input handle is refused and leaves no driver running.
        SQLHANDLE environment = reinterpret_cast<SQLHANDLE>(5);
        EXPECT_EQ(SQL_INVALID_HANDLE, allocHandle(SQL_HANDLE_ENV, reinterpret_cast<SQLHANDLE>(9), &environment));
        EXPECT_EQ(nullptr, environment);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SQL_ERROR, execute(reinterpret_cast<SQLHSTMT>(1)));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Driver not yet initialized!"));

        for (int cycle = 0; cycle < 2; ++cycle)
        {
            environment = nullptr;
            const SQLRETURN allocated = allocHandle(SQL_HANDLE_ENV, nullptr, &environment);
            if (!SQL_SUCCEEDED(allocated))
            {
                GTEST_SKIP() << "environments need the environment layer, which this build lacks";
            }
            // Every start begins the handle numbers at 1.
            EXPECT_EQ(reinterpret_cast<SQLHANDLE>(1), environment);
            EXPECT_EQ(SQL_INVALID_HANDLE, execute(environment));
            EXPECT_EQ(SQL_INVALID_HANDLE, freeHandle(SQL_HANDLE_DBC, environment));
            EXPECT_EQ(SQL_SUCCESS, freeHandle(SQL_HANDLE_ENV, environment));
            testing::internal::CaptureStderr();
            EXPECT_EQ(SQL_ERROR, execute(reinterpret_cast<SQLHSTMT>(1)));
            EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Driver not yet initialized!"));
        }
        dlclose(library);
    }

    // The application's trap mask is in force again after every call, and no flag raised
    // inside the driver is left pending.
    TEST(DriverLibraryTest, ExportsLeaveTheApplicationsFloatingPointStateAlone)
    {
        void* library = dlopen(DROVO_TEST_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, library) << dlerror();
        using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
        auto allocHandle = reinterpret_cast<AllocHandle>(dlsym(library, "SQLAllocHandle"));
        auto freeHandle = reinterpret_cast<FreeHandle>(dlsym(library, "SQLFreeHandle"));
        ASSERT_NE(nullptr, allocHandle);
        ASSERT_NE(nullptr, freeHandle);

        fenv_t saved;
        fegetenv(&saved);
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_DIVBYZERO | FE_INVALID);
        SQLHANDLE environment = nullptr;
        const SQLRETURN allocated = allocHandle(SQL_HANDLE_ENV, nullptr, &environment);
        const int trapsAfterAlloc = fegetexcept();
        const int flagsAfterAlloc = fetestexcept(FE_ALL_EXCEPT);
        if (SQL_SUCCEEDED(allocated))
        {
            freeHandle(SQL_HANDLE_ENV, environment);
        }
        const int trapsAfterFree = fegetexcept();
        const int flagsAfterFree = fetestexcept(FE_ALL_EXCEPT);
        fesetenv(&saved);
        EXPECT_EQ(FE_DIVBYZERO | FE_INVALID, trapsAfterAlloc);
        EXPECT_EQ(0, flagsAfterAlloc);
        EXPECT_EQ(FE_DIVBYZERO | FE_INVALID, trapsAfterFree);
        EXPECT_EQ(0, flagsAfterFree);
        dlclose(library);
    }

    // What a truncation warning looks like in a copy of the library: its SQLSTATE, native code,
    // text, and whether a second record exists.
    struct TruncationReport
    {
        std::string m_state;
        SQLINTEGER m_native = 0;
        std::string m_text;
        SQLRETURN m_secondRecord = SQL_SUCCESS;
    };

    // Loads the library at in_path (every path is a separate copy with its own settings and
    // message store), connects to the test data store and reads SQL_NEED_LONG_DATA_LEN into a
    // one-byte buffer, which truncates.
    TruncationReport ReportTruncation(const std::string& in_path)
    {
        TruncationReport report;
        void* library = dlopen(in_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, library) << dlerror();
        if (nullptr == library)
        {
            return report;
        }
        auto allocHandle =
            reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(dlsym(library, "SQLAllocHandle"));
        auto setEnvAttr = reinterpret_cast<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>(
            dlsym(library, "SQLSetEnvAttr"));
        auto driverConnect =
            reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                           SQLUSMALLINT)>(dlsym(library, "SQLDriverConnect"));
        auto getInfo = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>(
            dlsym(library, "SQLGetInfo"));
        auto getDiagRec =
            reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                           SQLSMALLINT, SQLSMALLINT*)>(dlsym(library, "SQLGetDiagRec"));
        auto disconnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(dlsym(library, "SQLDisconnect"));
        auto freeHandle = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(dlsym(library, "SQLFreeHandle"));

        SQLHANDLE environment = nullptr;
        SQLHANDLE connection = nullptr;
        EXPECT_EQ(SQL_SUCCESS, allocHandle(SQL_HANDLE_ENV, nullptr, &environment));
        EXPECT_EQ(SQL_SUCCESS,
                  setEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        EXPECT_EQ(SQL_SUCCESS, allocHandle(SQL_HANDLE_DBC, environment, &connection));
        SQLCHAR connectionString[] = "DRIVER={Drovo Test};";
        EXPECT_TRUE(SQL_SUCCEEDED(
            driverConnect(connection, nullptr, connectionString, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        char tiny[1] = {'x'};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, getInfo(connection, SQL_NEED_LONG_DATA_LEN, tiny, sizeof(tiny), &length));
        SQLCHAR state[6] = {};
        SQLCHAR text[512] = {};
        SQLSMALLINT textLength = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  getDiagRec(SQL_HANDLE_DBC, connection, 1, state, &report.m_native, text, sizeof(text), &textLength));
        report.m_state = reinterpret_cast<char*>(state);
        report.m_text = reinterpret_cast<char*>(text);
        report.m_secondRecord = getDiagRec(SQL_HANDLE_DBC, connection, 2, state, nullptr, text, sizeof(text), nullptr);
        EXPECT_EQ(SQL_SUCCESS, disconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, freeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, freeHandle(SQL_HANDLE_ENV, environment));
        dlclose(library);
        return report;
    }

    // The message files: beside the library in the build folder, absent beside a copy, and in
    // the folder a setting names. The text follows the files; the SQLSTATE never does.
    TEST(DriverLibraryTest, MessageFilesAreFoundBesideTheLibraryOrWhereTheSettingSays)
    {
        const std::string registry = TempFolder("drovo_messages_registry");
        setenv("DROVO_REGISTRY_DIR", registry.c_str(), 1);
        const std::string builtLibrary = DROVO_TEST_DRIVER_LIBRARY;
        const std::string buildFolder = builtLibrary.substr(0, builtLibrary.rfind('/'));
        const std::string libraryName = builtLibrary.substr(builtLibrary.rfind('/') + 1);

        // Straight out of the build folder, with no settings: the real text.
        const TruncationReport built = ReportTruncation(builtLibrary);
        EXPECT_EQ("01004", built.m_state);
        EXPECT_EQ(1115, built.m_native);
        EXPECT_NE(std::string::npos, built.m_text.find("String data, right truncated.")) << built.m_text;
        EXPECT_EQ(SQL_NO_DATA, built.m_secondRecord);

        // A copy in a folder without message files: the state stays, only the text falls back.
        const std::string alone = TempFolder("drovo_library_alone");
        RunShell("cp '" + builtLibrary + "' '" + alone + "/'");
        const TruncationReport bare = ReportTruncation(alone + "/" + libraryName);
        EXPECT_EQ("01004", bare.m_state);
        EXPECT_EQ(-1, bare.m_native);
        EXPECT_NE(std::string::npos, bare.m_text.find("StrRightTruncWarn")) << bare.m_text;
        EXPECT_EQ(SQL_NO_DATA, bare.m_secondRecord);

        // A copy whose settings name the build folder as the message folder: the real text.
        const std::string configured = TempFolder("drovo_library_configured");
        RunShell("cp '" + builtLibrary + "' '" + configured + "/'");
        std::ofstream(configured + "/drovo.ini") << "[Driver]\nERRORMESSAGESPATH=" << buildFolder << "\n";
        const TruncationReport named = ReportTruncation(configured + "/" + libraryName);
        EXPECT_EQ("01004", named.m_state);
        EXPECT_EQ(1115, named.m_native);
        EXPECT_NE(std::string::npos, named.m_text.find("String data, right truncated.")) << named.m_text;

        unsetenv("DROVO_REGISTRY_DIR");
        // The copies are whole sanitized libraries: a run that left them would fill the disk.
        RunShell("rm -rf '" + alone + "' '" + configured + "' '" + registry + "'");
    }

    // unixODBC loads a driver when a connection is made: it allocates the driver's environment,
    // sets the ODBC version on it, and releases it again when the connection fails.
    TEST(DriverLibraryTest, TheDriverManagerReachesTheDriversEnvironmentFunctions)
    {
        const std::string folder = TempFolder("drovo_odbcinst");
        const std::string logPath = folder + "/driver.log";
        {
            std::ofstream(folder + "/odbcinst.ini")
                << "[Drovo Test Driver]\nDescription = front-door test build\nDriver = " << DROVO_TEST_DRIVER_LIBRARY
                << "\n";
            std::ofstream(folder + "/odbc.ini") << "";
        }
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        setenv("DROVO_TEST_DRIVER_LOG", logPath.c_str(), 1);
        const std::string check = RunShell("odbcinst -q -d 2>&1");
        EXPECT_NE(std::string::npos, check.find("[Drovo Test Driver]")) << check;

        SQLHENV environment = SQL_NULL_HENV;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));

        SQLCHAR connectionString[] = "DRIVER={Drovo Test Driver};";
        const SQLRETURN connected =
            SQLDriverConnect(connection, nullptr, connectionString, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(connected))
        {
            SQLGetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &native, message, sizeof(message), &length);
        }
        // IM002/IM003 would mean the driver manager never got into the library.
        EXPECT_TRUE(SQL_SUCCEEDED(connected)) << state << " " << message;
        EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(connection));

        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));

        const std::string log = ReadFile(logPath);
        EXPECT_NE(std::string::npos, log.find("SQLAllocHandle: Allocating environment handle.")) << log;
        if (std::string::npos != log.find("RegisterEnvironment: entrance"))
        {
            EXPECT_NE(std::string::npos, log.find("SQLSetEnvAttr: entrance")) << log;
            EXPECT_NE(std::string::npos, log.find("SQLFreeHandle: Freeing environment handle.")) << log;
        }
        unsetenv("DROVO_TEST_DRIVER_LOG");
    }
}
