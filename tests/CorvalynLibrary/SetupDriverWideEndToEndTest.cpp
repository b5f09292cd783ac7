// The driver-wide logging values and registry settings around a data source's setup: a save keeps
// them as they are, reads them afresh and needs no right to their place when it changes none.
#include "CorvalynLibrary/SetupSuite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;

    TEST_F(SetupEndToEndTest, AChangeKeepsTheDataSourcesOwnLoggingKeys)
    {
        std::ofstream(s_folder + "/setup-logging.tmpl")
            << "[SetupOwnLog]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
            << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;")) << "LogLevel = 3\n"
            << "LogPath = " << s_folder << "/own-log\nLogFileCount = 4\nLogFileSize = 2\n";
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-logging.tmpl' 2>&1");
        ASSERT_EQ("3", EntryValue("SetupOwnLog", "LogLevel")) << OdbcIni();

        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, std::string("DSN=SetupOwnLog\0DefaultDataset=demo\0\0", 37)))
            << InstallerError().second;
        EXPECT_EQ("demo", EntryValue("SetupOwnLog", "DefaultDataset"));
        EXPECT_EQ("3", EntryValue("SetupOwnLog", "LogLevel")) << Section("SetupOwnLog");
        EXPECT_EQ(s_folder + "/own-log", EntryValue("SetupOwnLog", "LogPath"));
        EXPECT_EQ("4", EntryValue("SetupOwnLog", "LogFileCount"));
        EXPECT_EQ("2", EntryValue("SetupOwnLog", "LogFileSize"));
    }

    TEST_F(SetupEndToEndTest, EachRequestReadsTheDriverWideLoggingValuesAfresh)
    {
        const std::string settings = s_folder + "/corvalyn.ini";
        std::ofstream(settings) << "[Driver]\nLogFileCount=7\n";
        ASSERT_TRUE(Config(ODBC_ADD_DSN, std::string("DSN=SetupWideFirst\0Catalog=demo-project\0\0", 41)))
            << InstallerError().second;
        // Changed between two requests of this process (as the Logging Options of another one would).
        std::ofstream(settings) << "[Driver]\nLogFileCount=9\n";
        ASSERT_TRUE(Config(ODBC_ADD_DSN, std::string("DSN=SetupWideSecond\0Catalog=demo-project\0\0", 42)))
            << InstallerError().second;
        std::ifstream stream(settings);
        std::stringstream content;
        content << stream.rdbuf();
        EXPECT_NE(std::string::npos, content.str().find("LogFileCount=9")) << content.str();
    }

    // With the driver-wide settings in the user's registry hive, one silent change of an unrelated
    // data source made the driver's configuration file with LogLevel=0: logging was off from then on,
    // and every other registry setting of the driver stopped applying.
    TEST_F(SetupEndToEndTest, ASilentChangeKeepsTheDriverReadingItsRegistrySettings)
    {
        const std::string registry = s_folder + "/registry-silent";
        const std::string logs = registry + "/logs";
        RunShell("rm -rf '" + registry + "' && mkdir -p '" + logs + "'");
        const std::string hive = registry + "/HKEY_CURRENT_USER.ini";
        const std::string hiveText = "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\nLogLevel = 4\nLogPath = " +
                                     logs + "\nLogNamespace = Drovo::Corvalyn\n";
        std::ofstream(hive) << hiveText;
        const std::string settings = registry + "/drovo.ombrixcorvalynodbc.ini";
        setenv("DROVO_REGISTRY_DIR", registry.c_str(), 1);
        setenv("OMBRIXCORVALYNODBCINI", settings.c_str(), 1);
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupRegistryQuery"))) << InstallerError().second;
        const bool changed = Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupRegistryQuery", "Description=Changed"}));
        const std::string output = RunShell("DROVO_REGISTRY_DIR='" + registry + "' OMBRIXCORVALYNODBCINI='" + settings +
                                            "' " + DrovoTest::SanitizerPreload() + "isql SetupRegistryQuery -v -b 2>&1 </dev/null");
        unsetenv("DROVO_REGISTRY_DIR");
        setenv("OMBRIXCORVALYNODBCINI", (s_folder + "/corvalyn.ini").c_str(), 1);
        EXPECT_TRUE(changed) << InstallerError().second;
        EXPECT_FALSE(std::filesystem::exists(settings));
        std::ifstream stream(hive);
        const std::string written((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // The requests changed no driver-wide value: the hive is as it was written.
        EXPECT_EQ(hiveText, written);
        // The connect logs at the registry's level (INFO lines, no DEBUG ones), filtered by its namespace.
        const std::string log = FolderText(logs);
        EXPECT_NE(std::string::npos, log.find(" INFO ")) << output << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find(" DEBUG ")) << log.substr(0, 2000);
        EXPECT_NE(std::string::npos, log.find("Drovo::Corvalyn")) << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("Drovo::DriverSupport")) << log.substr(0, 2000);
    }

    // The driver-wide places of one test, put back at its end: no configuration file named, a home
    // and a registry folder of the test's own.
    class SetupDriverWidePlaces
    {
    public:
        SetupDriverWidePlaces(const std::string& in_home, const std::string& in_registry)
        {
            for (const char* name : {"OMBRIXCORVALYNODBCINI", "HOME", "DROVO_REGISTRY_DIR"})
            {
                const char* value = std::getenv(name);
                m_saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
            }
            unsetenv("OMBRIXCORVALYNODBCINI");
            setenv("HOME", in_home.c_str(), 1);
            setenv("DROVO_REGISTRY_DIR", in_registry.c_str(), 1);
        }

        ~SetupDriverWidePlaces()
        {
            for (const auto& [name, value] : m_saved)
            {
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
            }
        }

        // The same places for a child's shell line.
        static std::string ForShell(const std::string& in_home, const std::string& in_registry)
        {
            return "env -u OMBRIXCORVALYNODBCINI HOME='" + in_home + "' DROVO_REGISTRY_DIR='" + in_registry + "' ";
        }

    private:
        std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    };

    // A newcomer's first requests, with neither the driver's configuration file nor its registry key
    // present: a silent add and a silent change made the configuration file with LogLevel=0, so the
    // registry file the README shows, written afterwards, gave no log at all.
    TEST_F(SetupEndToEndTest, SilentRequestsMakeNoDriverWideFileSoARegistryWrittenLaterApplies)
    {
        const std::string home = s_folder + "/accueil-é";
        const std::string registry = home + "/registre";
        const std::string logs = registry + "/journaux";
        RunShell("rm -rf '" + home + "' && mkdir -p '" + logs + "'");
        {
            const SetupDriverWidePlaces places(home, registry);
            ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupNewcomer", "ProxyPwd=s3cr€t;\"x;")))
                << InstallerError().second;
            ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupNewcomer", "Description=Première"})))
                << InstallerError().second;
        }
        EXPECT_FALSE(std::filesystem::exists(home + "/drovo.ombrixcorvalynodbc.ini"));
        EXPECT_EQ("journaux\n", RunShell("ls -A '" + registry + "'"));
        std::ofstream(registry + "/HKEY_CURRENT_USER.ini")
            << "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\n"
            << "LogLevel        = 4\nLogPath         = " << logs << "\n";
        const std::string output = RunShell(SetupDriverWidePlaces::ForShell(home, registry) +
                                            DrovoTest::SanitizerPreload() + "isql SetupNewcomer -v -b 2>&1 </dev/null");
        const std::string log = FolderText(logs);
        EXPECT_NE(std::string::npos, log.find(" INFO ")) << output << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find(" DEBUG ")) << log.substr(0, 2000);
    }

    // A system data source saved where the driver-wide logging values cannot be written: every save
    // wrote them, so every one failed with 10721 (after an earlier fault, having written the entry and
    // a new secret key first), though it changed nothing driver-wide. The README's set-up without root
    // has the machine's registry hive root's; no account can write a folder where the configuration
    // file belongs.
    TEST_F(SetupEndToEndTest, ASystemSaveThatChangesNoLoggingValueNeedsNoRightToTheirPlace)
    {
        const std::string home = s_folder + "/sans-droits-é";
        RunShell("rm -rf '" + home + "' && mkdir -p '" + home + "/machine' '" + home + "/réglages-dossier' '" + home +
                 "/sans-registre'");
        const std::string hive = home + "/machine/HKEY_LOCAL_MACHINE.ini";
        const std::string hiveText = "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\n"
                                     "LogLevel = dword:1\nLogPath = " + home + "/journaux\nLogFileSize = 10M\n";
        std::ofstream(hive) << hiveText;
        // Root's file to this account; root itself writes any file, and must not write this one either.
        ::chmod(hive.c_str(), 0444);
        ::chmod((home + "/machine").c_str(), 0555);
        struct Case
        {
            const char* m_name;
            // The configuration file named (none: the registry is read), the registry's folder, and the
            // file or folder that must stay as it is.
            std::string m_settings;
            std::string m_registry;
            std::string m_watched;
        };
        const Case cases[] = {{"a folder where the configuration file belongs", home + "/réglages-dossier",
                               home + "/sans-registre", home + "/réglages-dossier"},
                              {"a machine hive the account cannot write", "", home + "/machine", hive}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            struct stat before = {};
            ::stat(c.m_watched.c_str(), &before);
            const std::string dsn = c.m_settings.empty() ? "SetupSysHive" : "SetupSysFolder";
            std::vector<std::string> failures;
            {
                const SetupDriverWidePlaces places(home, c.m_registry);
                if (!c.m_settings.empty())
                {
                    setenv("OMBRIXCORVALYNODBCINI", c.m_settings.c_str(), 1);
                }
                for (const WORD request : {WORD{ODBC_ADD_SYS_DSN}, WORD{ODBC_CONFIG_SYS_DSN}})
                {
                    const std::string description = (ODBC_ADD_SYS_DSN == request) ? "Première" : "Änderung";
                    if (!Config(request, AttributeList(dsn, "Description=" + description + ";ProxyPwd=s3cr€t;")))
                    {
                        failures.push_back(std::to_string(request) + ": " + InstallerError().second);
                    }
                }
            }
            EXPECT_EQ(std::vector<std::string>(), failures);
            EXPECT_EQ("Änderung", EntryValue(dsn, "Description")) << Section(dsn);
            struct stat after = {};
            ::stat(c.m_watched.c_str(), &after);
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
            EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
            EXPECT_FALSE(std::filesystem::exists(home + "/drovo.ombrixcorvalynodbc.ini"));
        }
        std::ifstream stream(hive);
        EXPECT_EQ(hiveText, std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>()));
        EXPECT_TRUE(std::filesystem::is_empty(home + "/réglages-dossier"));
        ::chmod((home + "/machine").c_str(), 0755);
    }
}
