// An application ANSI encoding the Corvalyn driver library cannot use: a name it knows whose
// converter this ICU lacks (the "td_" code pages), or a name that is no encoding at all, set in
// the environment or in the driver's configuration file. The environment allocation fails with
// SQL_ERROR (it once overflowed the stack), the reason is on standard error, and a later
// allocation with a good setting works. Each case runs in a child process, so that a crash shows
// as a dead child.
#include "TestSupport/OdbcInst.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
    constexpr const char* ANSI_ENCODING_VARIABLE = "DROVO_APP_ANSI_ENCODING";
    constexpr const char* ANSI_ENCODING_CONFIGURATION_VARIABLE = "OMBRIXCORVALYNODBCINI";

    // Where the case names the encoding.
    enum class AnsiEncodingSource
    {
        Environment,
        ConfigurationFile
    };

    // The child's body: allocates an environment straight from the driver library with the
    // encoding named, then again once the name is gone, and frees it. Exits 0 when the first
    // allocation failed cleanly and the second worked, else 1 after saying what happened.
    [[noreturn]] void AnsiEncodingAllocateInChild(AnsiEncodingSource in_source, const std::string& in_name,
                                                  const std::string& in_configurationFile)
    {
        if (AnsiEncodingSource::Environment == in_source)
        {
            ::setenv(ANSI_ENCODING_VARIABLE, in_name.c_str(), 1);
        }
        else
        {
            ::unsetenv(ANSI_ENCODING_VARIABLE);
            std::ofstream(in_configurationFile) << "[Driver]\nANSIENCODING=" << in_name << "\n";
            ::setenv(ANSI_ENCODING_CONFIGURATION_VARIABLE, in_configurationFile.c_str(), 1);
        }
        void* library = ::dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (nullptr == library)
        {
            std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
            std::_Exit(1);
        }
        const auto allocHandle =
            reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(::dlsym(library, "SQLAllocHandle"));
        const auto freeHandle = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(::dlsym(library, "SQLFreeHandle"));

        SQLHANDLE refused = reinterpret_cast<SQLHANDLE>(0x1);
        const SQLRETURN first = allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &refused);

        ::unsetenv(ANSI_ENCODING_VARIABLE);
        std::ofstream(in_configurationFile, std::ios::trunc) << "[Driver]\n";
        SQLHANDLE environment = SQL_NULL_HANDLE;
        const SQLRETURN again = allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        const SQLRETURN freed = (SQL_SUCCESS == again) ? freeHandle(SQL_HANDLE_ENV, environment) : SQL_ERROR;

        std::fprintf(stderr, "first=%d handle=%s again=%d freed=%d\n", first,
                     (SQL_NULL_HANDLE == refused) ? "null" : "set", again, freed);
        std::fflush(stderr);
        const bool expected =
            (SQL_ERROR == first) && (SQL_NULL_HANDLE == refused) && (SQL_SUCCESS == again) && (SQL_SUCCESS == freed);
        std::_Exit(expected ? 0 : 1);
    }

    // What standard error says of each name: the converter that cannot be created (by its
    // converter name, in lower case), or the name that is no encoding.
    std::string AnsiEncodingReason(const std::string& in_name, bool in_isEncoding)
    {
        return in_isEncoding ? "ICUCreateUConverterErr.*Params=\\[td_[a-z0-9_]+\\]"
                             : "\"" + in_name + "\" is not a legal encoding\\.";
    }
}

TEST(AnsiEncodingEndToEndTest, AnEncodingThatCannotBeUsedFailsTheEnvironmentAndSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DrovoTest::TempDir folder;
    const struct
    {
        AnsiEncodingSource m_source;
        const char* m_name;
        bool m_isEncoding; // a name the driver knows, whose converter is missing here
    } cases[] = {
        {AnsiEncodingSource::Environment, "td_kanjieuc_0u", true},
        {AnsiEncodingSource::Environment, "TD_KANJIEUC_0U", true},
        {AnsiEncodingSource::Environment, "td_tchinese950_8r0", true},
        {AnsiEncodingSource::Environment, "no-such-encoding", false},
        {AnsiEncodingSource::ConfigurationFile, "td_kanjieuc_0u", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_name) +
                     ((AnsiEncodingSource::Environment == c.m_source) ? " in the environment" : " in the file"));
        EXPECT_EXIT(AnsiEncodingAllocateInChild(c.m_source, c.m_name, folder.Path("corvalyn.ini")),
                    ::testing::ExitedWithCode(0),
                    "\\[ODBC\\] Driver initialization error: .*" + AnsiEncodingReason(c.m_name, c.m_isEncoding) +
                        ".*first=-1 handle=null again=0 freed=0");
    }
}

// isql through the unixODBC driver manager: it reports that the driver could not allocate its
// environment, ends as it does for any failed connect, and the reason is on standard error.
TEST(AnsiEncodingEndToEndTest, IsqlEndsWithTheDriverManagersErrorAndTheReason)
{
    const DrovoTest::TempDir folder;
    folder.Write("odbcinst.ini", std::string("[Corvalyn Encoding Test]\nDriver = ") + DROVO_CORVALYN_LIBRARY + "\n");
    folder.Write("odbc.ini", "[EncodingTest]\nDriver = Corvalyn Encoding Test\n");
    const std::string input = folder.Write("input.sql", "");
    for (const char* name : {"td_kanjieuc_0u", "no-such-encoding"})
    {
        SCOPED_TRACE(name);
        const std::string output = DrovoTest::RunShell(
            DrovoTest::SanitizerPreload() + "ODBCSYSINI='" + folder.Path() + "' ODBCINI='" + folder.Path("odbc.ini") +
            "' " + ANSI_ENCODING_VARIABLE + "='" + name + "' isql -v EncodingTest < '" + input +
            "' 2>'" + folder.Path("stderr") + "'; echo \"status=$?\"");
        std::ifstream stream(folder.Path("stderr"));
        const std::string errors((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, output.find("[IM004]")) << output;
        EXPECT_NE(std::string::npos, output.find("status=1")) << output;
        EXPECT_NE(std::string::npos, errors.find("[ODBC] Driver initialization error: ")) << errors;
        EXPECT_NE(std::string::npos, errors.find("td_kanjieuc_0u" == std::string(name)
                                                     ? "ICUCreateUConverterErr\\\" ComponentID=3 Params=[td_kanjieuc_0u]"
                                                     : "\"no-such-encoding\" is not a legal encoding."))
            << errors;
    }
}
