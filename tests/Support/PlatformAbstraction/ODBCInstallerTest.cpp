#include "Support/PlatformAbstraction/ODBCInstaller.h"

#include "Support/DrovoSettingReader.h"
#include "Support/SettingsTestUtils.h"
#include "TestSupport/SystemCallStop.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{

    // unixODBC reads ODBCSYSINI once per process, so the whole suite shares one folder.
    class ODBCInstallerTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_folder = std::make_unique<SettingsTest::TempFolder>();
            s_folder->Write("odbcinst.ini", "[TestDriver]\nDescription=Test driver\nDriver=/opt/test/libdriver.so\n");
            s_folder->Write("odbc.ini", "");
            s_sysIni = std::make_unique<SettingsTest::ScopedEnv>("ODBCSYSINI", s_folder->Path().string());
            s_userIni = std::make_unique<SettingsTest::ScopedEnv>("ODBCINI", (s_folder->Path() / "odbc.ini").string());
            // The library name is a driver-wide setting: keep its sources in the folder too.
            s_registry = std::make_unique<SettingsTest::ScopedEnv>("DROVO_REGISTRY_DIR", s_folder->Path().string());
            DrovoSettingReader::Clear();
        }

        static void TearDownTestSuite()
        {
            DrovoSettingReader::Clear();
            s_registry.reset();
            s_userIni.reset();
            s_sysIni.reset();
            s_folder.reset();
        }

        static std::u16string Read(const char16_t* in_section, const char16_t* in_key, const char16_t* in_file)
        {
            std::vector<char16_t> buffer(1024, u'\0');
            const int count = ODBCInstaller::SQLGetPrivateProfileStringW(in_section, in_key, u"", buffer.data(),
                                                                         static_cast<int>(buffer.size()), in_file);
            return std::u16string(buffer.data(), (count > 0) ? static_cast<std::size_t>(count) : 0);
        }

        static std::unique_ptr<SettingsTest::TempFolder> s_folder;
        static std::unique_ptr<SettingsTest::ScopedEnv> s_sysIni;
        static std::unique_ptr<SettingsTest::ScopedEnv> s_userIni;
        static std::unique_ptr<SettingsTest::ScopedEnv> s_registry;
    };

    std::unique_ptr<SettingsTest::TempFolder> ODBCInstallerTest::s_folder;
    std::unique_ptr<SettingsTest::ScopedEnv> ODBCInstallerTest::s_sysIni;
    std::unique_ptr<SettingsTest::ScopedEnv> ODBCInstallerTest::s_userIni;
    std::unique_ptr<SettingsTest::ScopedEnv> ODBCInstallerTest::s_registry;

} // namespace

TEST_F(ODBCInstallerTest, DefaultLibraryIsUnixOdbcs)
{
    EXPECT_EQ("libodbcinst.so.2", ODBCInstaller::GetInstallerLibraryName());
    DrovoSettingReader::SetODBCInstLib("/opt/other/libodbcinst.so");
    EXPECT_EQ("/opt/other/libodbcinst.so", ODBCInstaller::GetInstallerLibraryName());
    DrovoSettingReader::SetODBCInstLib("");
    EXPECT_EQ("libodbcinst.so.2", ODBCInstaller::GetInstallerLibraryName());
}

TEST_F(ODBCInstallerTest, ReadsDriverSections)
{
    EXPECT_EQ(u"/opt/test/libdriver.so", Read(u"TestDriver", u"Driver", u"odbcinst.ini"));
    EXPECT_EQ(u"", Read(u"TestDriver", u"Missing", u"odbcinst.ini"));

    // A null key lists the section's keys, each NUL-terminated.
    std::vector<char16_t> buffer(1024, u'\0');
    const int count = ODBCInstaller::SQLGetPrivateProfileStringW(u"TestDriver", nullptr, u"", buffer.data(),
                                                                 static_cast<int>(buffer.size()), u"odbcinst.ini");
    ASSERT_GT(count, 0);
    std::vector<std::u16string> keys;
    for (std::size_t start = 0; start < buffer.size() && u'\0' != buffer[start];)
    {
        keys.emplace_back(buffer.data() + start);
        start += keys.back().size() + 1;
    }
    EXPECT_EQ((std::vector<std::u16string>{u"Description", u"Driver"}), keys);
}

TEST_F(ODBCInstallerTest, WritesReadsAndRemovesDataSources)
{
    ASSERT_NE(0, ODBCInstaller::SQLWriteDSNToIniW(u"SettingsDSN", u"TestDriver"));
    ASSERT_NE(0, ODBCInstaller::SQLWritePrivateProfileStringW(u"SettingsDSN", u"Server", u"host.example", u"odbc.ini"));
    EXPECT_EQ(u"host.example", Read(u"SettingsDSN", u"Server", u"odbc.ini"));

    // A null value deletes the key.
    ODBCInstaller::SQLWritePrivateProfileStringW(u"SettingsDSN", u"Server", nullptr, u"odbc.ini");
    EXPECT_EQ(u"", Read(u"SettingsDSN", u"Server", u"odbc.ini"));

    EXPECT_NE(0, ODBCInstaller::SQLRemoveDSNFromIniW(u"SettingsDSN"));
    EXPECT_EQ(u"", Read(u"SettingsDSN", u"Driver", u"odbc.ini"));
}

TEST_F(ODBCInstallerTest, ValidatesNamesAndReportsTheConfigMode)
{
    EXPECT_NE(0, ODBCInstaller::SQLValidDSNW(u"Good Name"));
    EXPECT_EQ(0, ODBCInstaller::SQLValidDSNW(u"bad[name]"));
    EXPECT_EQ(0, ODBCInstaller::SQLValidDSNW(u"bad;name"));

    std::uint16_t mode = 99;
    ASSERT_NE(0, ODBCInstaller::SQLGetConfigMode(&mode));
    EXPECT_EQ(ODBCInstaller::ODBC_BOTH_DSN, mode);

    EXPECT_EQ(0, ODBCInstaller::SQLPostInstallerErrorW(ODBCInstaller::ODBC_ERROR_REQUEST_FAILED, u"setup failed"));
}

// unixODBC keeps what its profile reads found for a while and forgets it only when one of its own
// writes lands: an odbc.ini the driver replaced itself read as before until ForgetCachedProfiles.
TEST_F(ODBCInstallerTest, ForgettingTheCachedProfilesReadsAReplacedFileAfresh)
{
    const std::filesystem::path file = s_folder->Path() / "odbc.ini";
    // The scratch file goes in the temporary folder: one of this test's own.
    const std::filesystem::path scratch = s_folder->Path() / "tmp";
    std::filesystem::create_directories(scratch);
    const SettingsTest::ScopedEnv temporary("TMPDIR", scratch.string());
    const auto replace = [&file](const std::string& in_content)
    {
        const std::filesystem::path staged = file.string() + ".staged";
        std::ofstream(staged, std::ios::binary | std::ios::trunc) << in_content;
        std::filesystem::rename(staged, file);
    };
    const auto read = []
    {
        char value[256] = {};
        ODBCInstaller::SQLGetPrivateProfileString("Cached", "Catalog", "<absent>", value, sizeof(value), "odbc.ini");
        return std::string(value);
    };
    replace("[Cached]\nCatalog=first\n");
    ASSERT_TRUE(ODBCInstaller::ForgetCachedProfiles());
    EXPECT_EQ("first", read());
    replace("[Cached]\nCatalog=second-Zürich\n");
    ASSERT_TRUE(ODBCInstaller::ForgetCachedProfiles());
    EXPECT_EQ("second-Zürich", read());
    replace("");
    ASSERT_TRUE(ODBCInstaller::ForgetCachedProfiles());
    EXPECT_EQ("<absent>", read());
    // The scratch file and its folder are gone again.
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// Before: the scratch file was written in a folder of its own in the temporary folder,
// "drovo-profiles-XXXXXX", removed once unixODBC had written it: a process killed in between left
// the folder and its file there for good. Killed at any step now, it leaves nothing there.
TEST_F(ODBCInstallerTest, ForgettingTheCachedProfilesKilledAtAnyStepLeavesNothingInTheTemporaryFolder)
{
    const std::filesystem::path scratch = s_folder->Path() / "tmp-killed";
    std::filesystem::create_directories(scratch);
    const SettingsTest::ScopedEnv temporary("TMPDIR", scratch.string());
    // The installer library loaded before the filter: only the scratch write's calls are met.
    ASSERT_TRUE(ODBCInstaller::ForgetCachedProfiles());
    const struct
    {
        const char* m_name;
        long m_call;
    } rows[] = {
        {"as unixODBC opens the scratch file", SYS_openat},
        {"as it writes the key", SYS_write},
        {"as it closes the file", SYS_close},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::SystemCallStopRun run =
            DrovoTest::RunStoppedAtSystemCalls({row.m_call}, [] { static_cast<void>(ODBCInstaller::ForgetCachedProfiles()); });
        if (!run.m_unavailable.empty())
        {
            GTEST_SKIP() << run.m_unavailable;
        }
        EXPECT_TRUE(run.m_stopped) << "the step was not reached";
        EXPECT_TRUE(std::filesystem::is_empty(scratch));
    }
}

// unixODBC finds the folder of the system's files on its first use and keeps it in a buffer of its
// own, without a lock: two setup requests' first calls at once wrote and read it together. In a
// process of its own, whose first installer calls are two threads' at once, both find the folder
// (under ThreadSanitizer, a report of that race ends the process with another code).
TEST_F(ODBCInstallerTest, TwoThreadsFirstCallsOfAProcessFindTheSystemFolderAsOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = (s_folder->Path() / "odbc.ini").string();
    EXPECT_EXIT(
        {
            std::barrier start(2);
            std::string found[2];
            std::vector<std::thread> threads;
            for (int thread = 0; thread < 2; ++thread)
            {
                threads.emplace_back(
                    [&start, &found, thread]
                    {
                        start.arrive_and_wait();
                        ODBCInstaller::GetDataSourceFilePath(ODBCInstaller::ODBC_SYSTEM_DSN, found[thread]);
                    });
            }
            for (std::thread& thread : threads)
            {
                thread.join();
            }
            std::exit(((expected == found[0]) && (expected == found[1])) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
