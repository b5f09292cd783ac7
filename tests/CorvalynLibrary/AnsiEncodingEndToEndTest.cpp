// An application ANSI encoding the Corvalyn driver library cannot use: a name it knows whose
// converter this ICU lacks (the "td_" code pages), one whose code units are wider than a byte
// (UTF-16, UTF-32: no narrow text fits in it), one whose text carries state (ISO-2022, HZ: every
// narrow text once began with the encoding's announcement, and no narrow diagnostic could be
// read), or a name that is no encoding at all, set in the
// environment or in the driver's configuration file. The environment allocation fails with
// SQL_ERROR (it once overflowed the stack, and a wide encoding once ended the process at its first
// narrow diagnostic), the reason is on standard error, and a later allocation with a good setting
// works. An EBCDIC encoding is used as asked, and a later first environment, once the setting is
// gone, speaks UTF-8 again. A setup request of a process whose start-up failed fails with the
// reason, and leaves nothing behind that the next request or allocation would trip over. Each case
// runs in a child process, so that a crash shows as a dead child.
#include "TestSupport/OdbcInst.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <odbcinst.h>

#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

    // The driver library's own entry points, as a driver manager finds them.
    struct AnsiEncodingDriver
    {
        SQLRETURN (*m_allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        SQLRETURN (*m_freeHandle)(SQLSMALLINT, SQLHANDLE);
        SQLRETURN (*m_setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
        SQLRETURN (*m_getDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                  SQLSMALLINT*);
        BOOL (*m_configDsn)(HWND, WORD, LPCSTR, LPCSTR);
    };

    // Loads the driver library (exits 1 when it cannot) and keeps it loaded for the child's life.
    AnsiEncodingDriver AnsiEncodingLoadDriver()
    {
        void* library = ::dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (nullptr == library)
        {
            std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
            std::_Exit(1);
        }
        AnsiEncodingDriver driver{};
        driver.m_allocHandle = reinterpret_cast<decltype(driver.m_allocHandle)>(::dlsym(library, "SQLAllocHandle"));
        driver.m_freeHandle = reinterpret_cast<decltype(driver.m_freeHandle)>(::dlsym(library, "SQLFreeHandle"));
        driver.m_setEnvAttr = reinterpret_cast<decltype(driver.m_setEnvAttr)>(::dlsym(library, "SQLSetEnvAttr"));
        driver.m_getDiagRec = reinterpret_cast<decltype(driver.m_getDiagRec)>(::dlsym(library, "SQLGetDiagRec"));
        driver.m_configDsn = reinterpret_cast<decltype(driver.m_configDsn)>(::dlsym(library, "ConfigDSN"));
        return driver;
    }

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
        const AnsiEncodingDriver driver = AnsiEncodingLoadDriver();
        const auto allocHandle = driver.m_allocHandle;
        const auto freeHandle = driver.m_freeHandle;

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

    // The reasons standard error gives: the converter that cannot be created (by its converter
    // name), or the name that is no encoding.
    std::string AnsiEncodingConverterReason(const std::string& in_converterPattern)
    {
        return "ICUCreateUConverterErr.*Params=\\[" + in_converterPattern + "\\]";
    }

    // The line of an encoding that cannot carry narrow text: its name, why, and what serves instead.
    // Before: the bare "Unformatted ErrorException: {Message=ICUCreateUConverterErr, ...}".
    // The advice names the narrow encodings of the language the refused one is made for.
    std::string AnsiEncodingNarrowReason(const std::string& in_name, bool in_stateful,
                                         const std::string& in_advice = "for Japanese text EUC-JP or Shift_JIS")
    {
        return "The ANSI encoding \"" + in_name + "\"( \\(ICU's [^)]*\\))? cannot be used: " +
               (in_stateful ? std::string("its text carries state from byte to byte")
                            : std::string("its code units are wider than a byte")) +
               ".*\\. A narrow encoding serves instead: UTF-8, or " + in_advice + "\\.";
    }

    const std::string ANSI_ENCODING_KOREAN_ADVICE = "for Korean text EUC-KR";
    const std::string ANSI_ENCODING_CHINESE_ADVICE = "for Chinese text GBK";

    std::string AnsiEncodingNameReason(const std::string& in_name)
    {
        return "\"" + in_name + "\" is not a legal encoding\\.";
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
        std::string m_reason; // what standard error says after the driver's initialization error
    } cases[] = {
        // Names the driver knows, whose converters are missing here.
        {AnsiEncodingSource::Environment, "td_kanjieuc_0u", AnsiEncodingConverterReason("td_kanjieuc_0u")},
        {AnsiEncodingSource::Environment, "TD_KANJIEUC_0U", AnsiEncodingConverterReason("td_kanjieuc_0u")},
        {AnsiEncodingSource::Environment, "td_tchinese950_8r0", AnsiEncodingConverterReason("td_tchinese950_8r0")},
        {AnsiEncodingSource::ConfigurationFile, "td_kanjieuc_0u", AnsiEncodingConverterReason("td_kanjieuc_0u")},
        // Code units wider than a byte, by the names that reach such a converter.
        {AnsiEncodingSource::Environment, "UTF-16", AnsiEncodingNarrowReason("UTF-16LE", false)},
        {AnsiEncodingSource::Environment, "UTF-16LE", AnsiEncodingNarrowReason("UTF-16LE", false)},
        {AnsiEncodingSource::Environment, "utf-16be", AnsiEncodingNarrowReason("UTF-16BE", false)},
        {AnsiEncodingSource::Environment, "UTF-32", AnsiEncodingNarrowReason("UTF-32LE", false)},
        {AnsiEncodingSource::Environment, "UTF-32BE", AnsiEncodingNarrowReason("UTF-32BE", false)},
        {AnsiEncodingSource::Environment, "UnicodeBigUnmarked", AnsiEncodingNarrowReason("UTF-16BE", false)},
        {AnsiEncodingSource::ConfigurationFile, "UTF-16", AnsiEncodingNarrowReason("UTF-16LE", false)},
        {AnsiEncodingSource::ConfigurationFile, "UTF-32LE", AnsiEncodingNarrowReason("UTF-32LE", false)},
        // Text that carries state from byte to byte.
        {AnsiEncodingSource::Environment, "ISO-2022-KR",
         AnsiEncodingNarrowReason("ISO-2022-KR", true, ANSI_ENCODING_KOREAN_ADVICE)},
        {AnsiEncodingSource::Environment, "ISO-2022-JP", AnsiEncodingNarrowReason("ISO-2022-JP", true)},
        {AnsiEncodingSource::Environment, "ISO-2022-CN",
         AnsiEncodingNarrowReason("ISO-2022-CN", true, ANSI_ENCODING_CHINESE_ADVICE)},
        {AnsiEncodingSource::Environment, "HZ", AnsiEncodingNarrowReason("HZ-GB-2312", true, ANSI_ENCODING_CHINESE_ADVICE)},
        {AnsiEncodingSource::ConfigurationFile, "ISO-2022-KR",
         AnsiEncodingNarrowReason("ISO-2022-KR", true, ANSI_ENCODING_KOREAN_ADVICE)},
        {AnsiEncodingSource::ConfigurationFile, "ISO-2022-JP", AnsiEncodingNarrowReason("ISO-2022-JP", true)},
        {AnsiEncodingSource::ConfigurationFile, "hz-gb-2312",
         AnsiEncodingNarrowReason("HZ-GB-2312", true, ANSI_ENCODING_CHINESE_ADVICE)},
        // Names of no encoding the driver knows; UCS-2 and UCS-4 name no byte order.
        {AnsiEncodingSource::Environment, "no-such-encoding", AnsiEncodingNameReason("no-such-encoding")},
        {AnsiEncodingSource::Environment, "UCS-2", AnsiEncodingNameReason("UCS-2")},
        {AnsiEncodingSource::Environment, "UCS-4", AnsiEncodingNameReason("UCS-4")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_name) +
                     ((AnsiEncodingSource::Environment == c.m_source) ? " in the environment" : " in the file"));
        EXPECT_EXIT(AnsiEncodingAllocateInChild(c.m_source, c.m_name, folder.Path("corvalyn.ini")),
                    ::testing::ExitedWithCode(0),
                    "\\[ODBC\\] Driver initialization error: .*" + c.m_reason +
                        ".*first=-1 handle=null again=0 freed=0");
    }
}

namespace
{
    // The message of the first diagnostic of an environment after a refused attribute value, as
    // the narrow SQLGetDiagRec gives it; empty when there is none.
    std::string AnsiEncodingRefusedAttributeMessage(const AnsiEncodingDriver& in_driver, SQLHENV in_environment)
    {
        if (SQL_ERROR != in_driver.m_setEnvAttr(in_environment, SQL_ATTR_ODBC_VERSION,
                                                reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(12345)), 0))
        {
            return std::string();
        }
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(in_driver.m_getDiagRec(SQL_HANDLE_ENV, in_environment, 1, state, &native, message,
                                                  sizeof(message), &length)))
        {
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length));
    }

    // The bytes of in_text read in the named code page, as UTF-8 (glibc's converters, not ICU's).
    std::string AnsiEncodingDecode(const std::string& in_text, const char* in_codePage)
    {
        const iconv_t converter = ::iconv_open("UTF-8", in_codePage);
        if (reinterpret_cast<iconv_t>(-1) == converter)
        {
            return "<no converter for " + std::string(in_codePage) + ">";
        }
        std::string input = in_text;
        std::string output(4 * input.size() + 4, '\0');
        char* source = input.data();
        std::size_t sourceLeft = input.size();
        char* target = output.data();
        std::size_t targetLeft = output.size();
        const std::size_t converted = ::iconv(converter, &source, &sourceLeft, &target, &targetLeft);
        ::iconv_close(converter);
        if (static_cast<std::size_t>(-1) == converted)
        {
            return "<not " + std::string(in_codePage) + ">";
        }
        output.resize(output.size() - targetLeft);
        return output;
    }

    // The child's body: an environment under the EBCDIC encoding in_name gets its messages in that
    // code page (unreadable as ASCII, as asked); once the setting is gone and that environment is
    // freed, the next first environment reads the setting again and speaks UTF-8. Exits 0 when all
    // holds, else 1 after saying what happened.
    [[noreturn]] void AnsiEncodingEbcdicInChild(const std::string& in_name, const char* in_codePage)
    {
        ::setenv(ANSI_ENCODING_VARIABLE, in_name.c_str(), 1);
        const AnsiEncodingDriver driver = AnsiEncodingLoadDriver();
        std::string messages[2];
        for (std::string& message : messages)
        {
            SQLHANDLE environment = SQL_NULL_HANDLE;
            if (SQL_SUCCESS == driver.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))
            {
                message = AnsiEncodingRefusedAttributeMessage(driver, environment);
                driver.m_freeHandle(SQL_HANDLE_ENV, environment);
            }
            ::unsetenv(ANSI_ENCODING_VARIABLE);
        }
        const std::string decoded = AnsiEncodingDecode(messages[0], in_codePage);
        std::fprintf(stderr, "in %s: \"%s\"\nafter: \"%s\"\n", in_codePage, decoded.c_str(), messages[1].c_str());
        std::fflush(stderr);
        const bool expected = !messages[1].empty() && (messages[0] != messages[1]) && (decoded == messages[1]);
        std::_Exit(expected ? 0 : 1);
    }

    // The child's body: with the driver-wide ANSIENCODING naming an encoding that cannot be used, a
    // silent add request fails with the reason as its installer error; once the setting is right,
    // the next request in the same process adds its data source, and an environment is allocated
    // and freed. Exits 0 when all holds, else 1 after saying what happened.
    [[noreturn]] void AnsiEncodingSetupInChild(const DrovoTest::TempDir& in_folder, const std::string& in_name)
    {
        const std::string configuration = in_folder.Path("corvalyn.ini");
        ::unsetenv(ANSI_ENCODING_VARIABLE);
        std::ofstream(configuration) << "[Driver]\nANSIENCODING=" << in_name << "\n";
        ::setenv(ANSI_ENCODING_CONFIGURATION_VARIABLE, configuration.c_str(), 1);
        ::setenv("ODBCSYSINI", in_folder.Path().c_str(), 1);
        ::setenv("ODBCINI", in_folder.Path("odbc.ini").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", in_folder.Path("config").c_str(), 1);
        const AnsiEncodingDriver driver = AnsiEncodingLoadDriver();

        static constexpr char REFUSED[] = "DSN=Refused\0Catalog=encoding-project\0";
        const BOOL refused = driver.m_configDsn(nullptr, ODBC_ADD_DSN, "Corvalyn Encoding Test", REFUSED);
        DWORD code = 0;
        char error[SQL_MAX_MESSAGE_LENGTH] = {};
        WORD errorLength = 0;
        const RETCODE posted = SQLInstallerError(1, &code, error, sizeof(error), &errorLength);

        std::ofstream(configuration, std::ios::trunc) << "[Driver]\n";
        static constexpr char ADDED[] = "DSN=Added\0Catalog=encoding-project\0";
        const BOOL added = driver.m_configDsn(nullptr, ODBC_ADD_DSN, "Corvalyn Encoding Test", ADDED);
        std::ifstream stream(in_folder.Path("odbc.ini"));
        const std::string odbcIni((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

        SQLHANDLE environment = SQL_NULL_HANDLE;
        const SQLRETURN allocated = driver.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        const SQLRETURN freed = (SQL_SUCCESS == allocated) ? driver.m_freeHandle(SQL_HANDLE_ENV, environment) : SQL_ERROR;

        std::fprintf(stderr, "refused=%d posted=%d code=%u error=\"%s\"\nadded=%d allocated=%d freed=%d\n%s\n",
                     refused, posted, static_cast<unsigned>(code), error, added, allocated, freed, odbcIni.c_str());
        std::fflush(stderr);
        const bool expected = (0 == refused) && (SQL_SUCCESS == posted) && (1 == added) &&
                              (std::string::npos != odbcIni.find("[Added]")) &&
                              (std::string::npos == odbcIni.find("[Refused]")) && (SQL_SUCCESS == allocated) &&
                              (SQL_SUCCESS == freed);
        std::_Exit(expected ? 0 : 1);
    }
}

// Each EBCDIC code page in a child of its own: its messages arrive in it, and it is not kept for
// the process once its setting is gone.
TEST(AnsiEncodingEndToEndTest, AnEbcdicEncodingIsUsedAndALaterFirstEnvironmentReadsTheSettingAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* m_name;
        const char* m_codePage; // glibc's name of the same code page
    } cases[] = {
        {"ibm-037", "IBM037"},
        {"ibm-1047", "IBM1047"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EXIT(AnsiEncodingEbcdicInChild(c.m_name, c.m_codePage), ::testing::ExitedWithCode(0), "");
    }
}

// A setup request in a process whose start-up failed: it once left the shared objects counted
// but half built, and the next request or environment allocation of the process ended it.
TEST(AnsiEncodingEndToEndTest, ASetupRequestAfterAFailedStartUpWorksOnceTheSettingIsRight)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* m_name;
        std::string m_reason; // what the installer error says
    } cases[] = {
        {"td_kanjieuc_0u", AnsiEncodingConverterReason("td_kanjieuc_0u")},
        {"UTF-16", AnsiEncodingNarrowReason("UTF-16LE", false)},
        {"no-such-encoding", AnsiEncodingNameReason("no-such-encoding")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const DrovoTest::TempDir folder;
        folder.Write("odbcinst.ini", std::string("[Corvalyn Encoding Test]\nDriver = ") + DROVO_CORVALYN_LIBRARY +
                                         "\nSetup = " + DROVO_CORVALYN_LIBRARY + "\n");
        folder.Write("odbc.ini", "");
        EXPECT_EXIT(AnsiEncodingSetupInChild(folder, c.m_name), ::testing::ExitedWithCode(0),
                    "refused=0 posted=0 code=11 error=\"[^\n]*" + c.m_reason + "[^\n]*\"\nadded=1 allocated=0 freed=0");
    }
}

// isql and iusql through the unixODBC driver manager: it reports that the driver could not allocate
// its environment, ends as it does for any failed connect, and the reason is on standard error. An
// encoding that cannot carry narrow text is named with why and what serves instead, for ANSI and
// Unicode applications alike; before, the line was the bare dump of the exception
// ("ICUCreateUConverterErr\" ComponentID=3 Params=[ISO_2022,locale=ja,version=0]").
TEST(AnsiEncodingEndToEndTest, IsqlEndsWithTheDriverManagersErrorAndTheReason)
{
    const DrovoTest::TempDir folder;
    folder.Write("odbcinst.ini", std::string("[Corvalyn Encoding Test]\nDriver = ") + DROVO_CORVALYN_LIBRARY + "\n");
    folder.Write("odbc.ini", "[EncodingTest]\nDriver = Corvalyn Encoding Test\n");
    const std::string input = folder.Write("input.sql", "");
    const std::string instead = ". A narrow encoding serves instead: UTF-8, or for Japanese text EUC-JP or Shift_JIS.";
    const struct
    {
        const char* m_client;
        const char* m_name;
        std::string m_reason;
        bool m_explained; // the line names the encoding and what serves instead, with no exception dump
    } cases[] = {
        {"isql", "td_kanjieuc_0u", "ICUCreateUConverterErr\\\" ComponentID=3 Params=[td_kanjieuc_0u]", false},
        // Once isql's first narrow message ended it (status 7).
        {"isql", "UTF-16", "The ANSI encoding \"UTF-16LE\" cannot be used: its code units are wider than a byte", true},
        // Once accepted: every narrow text began with the encoding's announcement.
        {"isql", "ISO-2022-KR",
         "The ANSI encoding \"ISO-2022-KR\" (ICU's ISO_2022,locale=ko,version=0) cannot be used: its text carries "
         "state from byte to byte",
         true},
        {"isql", "ISO-2022-JP",
         "The ANSI encoding \"ISO-2022-JP\" (ICU's ISO_2022,locale=ja,version=0) cannot be used: its text carries "
         "state from byte to byte",
         true},
        {"iusql", "ISO-2022-JP",
         "The ANSI encoding \"ISO-2022-JP\" (ICU's ISO_2022,locale=ja,version=0) cannot be used: its text carries "
         "state from byte to byte",
         true},
        {"isql", "HZ", "The ANSI encoding \"HZ-GB-2312\"", true},
        {"isql", "no-such-encoding", "\"no-such-encoding\" is not a legal encoding.", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_client) + " " + c.m_name);
        const std::string output = DrovoTest::RunShell(
            DrovoTest::SanitizerPreload() + "ODBCSYSINI='" + folder.Path() + "' ODBCINI='" + folder.Path("odbc.ini") +
            "' " + ANSI_ENCODING_VARIABLE + "='" + c.m_name + "' " + c.m_client + " -v EncodingTest < '" + input +
            "' 2>'" + folder.Path("stderr") + "'; echo \"status=$?\"");
        std::ifstream stream(folder.Path("stderr"));
        const std::string errors((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // iusql prints the driver manager's text without its state.
        EXPECT_NE(std::string::npos, output.find("Driver's SQLAllocHandle on SQL_HANDLE_HENV failed")) << output;
        EXPECT_TRUE((std::string("iusql") == c.m_client) || (std::string::npos != output.find("[IM004]"))) << output;
        EXPECT_NE(std::string::npos, output.find("status=1")) << output;
        EXPECT_NE(std::string::npos, errors.find("[ODBC] Driver initialization error: " +
                                                 std::string(c.m_explained ? c.m_reason : std::string())))
            << errors;
        EXPECT_NE(std::string::npos, errors.find(c.m_reason)) << errors;
        if (c.m_explained)
        {
            const std::string name = c.m_name;
            const std::string advice = (std::string::npos != name.find("KR"))   ? ". A narrow encoding serves instead: UTF-8, or for Korean text EUC-KR."
                                       : (std::string::npos != name.find("HZ")) ? ". A narrow encoding serves instead: UTF-8, or for Chinese text GBK."
                                                                                 : instead;
            EXPECT_NE(std::string::npos, errors.find(advice)) << errors;
            EXPECT_EQ(std::string::npos, errors.find("ICUCreateUConverterErr")) << errors;
            EXPECT_EQ(std::string::npos, errors.find("Unformatted")) << errors;
        }
    }
}
