// The driver as `cmake --install` lays it out (in a scratch prefix), registered with odbcinst by data
// sources that name no "TrustedCerts", reached through the unixODBC driver manager by isql and
// pyodbc in child processes against the emulator on 127.0.0.1 over TLS. The emulator's authority
// stands in for a public one: the child's SSL_CERT_FILE makes it the platform's bundle.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/InstalledPackages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
    using Drovo::Emulator::Route;
    using DrovoTest::RunShell;

    constexpr const char* INSTALLED_NO_SESSION = "InstalledNoSession";
    constexpr const char* INSTALLED_SESSION = "InstalledSession";

    class InstalledDriverEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            const char* base = std::getenv("DROVO_TEST_TMPDIR");
            s_prefix = std::string((nullptr != base) ? base : "/tmp") + "/drovo_install." + std::to_string(getpid());
            s_installLog = RunShell("rm -rf '" + s_prefix +
                                    "' && '" DROVO_CMAKE_COMMAND "' --install '" DROVO_BUILD_DIR "' --prefix '" +
                                    s_prefix + "' 2>&1");
            s_libraryFolder = s_prefix + "/" DROVO_INSTALL_LIBDIR "/corvalynodbc";
            StartSuite("", "", s_libraryFolder + "/libcorvalynodbc.so");
            // One row a page: a result of four rows or more takes the storage read road.
            const std::string common =
                "Driver = " + std::string(DrovoTest::CORVALYN_DRIVER_NAME) +
                "\nCatalog = demo-project\nRowsFetchedPerBlock = 1\n" +
                DrovoTest::OdbcIniLines(WithoutTrustedCerts(s_emulator->ServiceAccountSettings()));
            std::ofstream(s_folder + "/installed-dsn.tmpl") << "[" << INSTALLED_NO_SESSION << "]\n"
                                                            << common << "\n[" << INSTALLED_SESSION << "]\n"
                                                            << common << "EnableSession = 1\n";
            s_registerLog = RunShell("odbcinst -i -s -l -f '" + s_folder + "/installed-dsn.tmpl' 2>&1");
        }

        static void TearDownTestSuite()
        {
            RunShell("rm -rf '" + s_prefix + "'");
            CorvalynEmulatorSuite::TearDownTestSuite();
        }

        void SetUp() override
        {
            ASSERT_TRUE(s_installLog.find("libcorvalynodbc.so") != std::string::npos) << s_installLog;
            Service().ClearFaults();
            Service().ClearJournal();
            RunShell("rm -f '" + BesideLibrary() + "'");
        }

        // The settings without their "TrustedCerts=…;" pair.
        static std::string WithoutTrustedCerts(std::string in_settings)
        {
            const std::size_t start = in_settings.find("TrustedCerts=");
            if (std::string::npos != start)
            {
                in_settings.erase(start, in_settings.find(';', start) + 1 - start);
            }
            return in_settings;
        }

        static std::string BesideLibrary() { return s_libraryFolder + "/cacerts.pem"; }

        // The environment of a child that loads the driver, its platform bundle being in_bundle.
        static std::string Child(const std::string& in_bundle)
        {
            return DrovoTest::SanitizerPreload() + "SSL_CERT_FILE='" + in_bundle + "' SSL_CERT_DIR=/nonexistent ";
        }

        // What isql prints (standard output and error) for in_sql through data source in_dsn.
        static std::string RunIsqlWithBundle(const std::string& in_bundle, const char* in_dsn,
                                             const std::string& in_sql)
        {
            const std::string input = s_folder + "/installed-input.sql";
            std::ofstream(input) << in_sql << "\n";
            return RunShell(Child(in_bundle) + "isql " + in_dsn + " -v -b -3 -d'|' -c < '" + input + "' 2>&1");
        }

        static inline std::string s_prefix;
        static inline std::string s_libraryFolder;
        static inline std::string s_installLog;
        static inline std::string s_registerLog;
    };

    // A data source without "TrustedCerts" trusts "cacerts.pem" beside the installed library when
    // it is there, else the platform's bundle (SSL_CERT_FILE here), for the REST calls and the
    // storage read module alike; a file that is not there or cannot be loaded is refused by name.
    TEST_F(InstalledDriverEndToEndTest, WithoutTrustedCertsTheDefaultFileOrThePlatformBundleIsTrusted)
    {
        const std::string authority = Service().CaFile().string();
        const std::string missing = s_folder + "/no-such-bundle.pem";
        const std::string garbage = s_folder + "/garbage.pem";
        std::ofstream(garbage) << "not a certificate\n";
        struct Case
        {
            const char* m_name;
            std::string m_beside; // copied beside the library; empty: none there
            std::string m_bundle; // the platform bundle (SSL_CERT_FILE)
            std::string m_expected;
        };
        const Case cases[] = {
            {"platform bundle", "", authority, "4|1|name-4"},
            {"beside the library first", authority, missing, "4|1|name-4"},
            // Said by the transfer that reads it, as a TrustedCerts that names nothing is.
            {"platform bundle missing", "", missing,
             "(10110) Invalid file path " + missing + ": No such file or directory"},
            {"platform bundle unusable", "", garbage,
             "(11058) The trusted certificates file could not be loaded: " + garbage},
            {"file beside unusable", garbage, authority,
             "(11058) The trusted certificates file could not be loaded: " + BesideLibrary()},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            RunShell("rm -f '" + BesideLibrary() + "'");
            if (!c.m_beside.empty())
            {
                RunShell("cp '" + c.m_beside + "' '" + BesideLibrary() + "'");
            }
            Service().ClearJournal();
            const std::string output =
                RunIsqlWithBundle(c.m_bundle, INSTALLED_NO_SESSION, "SELECT * FROM `demo-project.bench.rows_4`");
            EXPECT_NE(std::string::npos, output.find(c.m_expected)) << output << s_registerLog;
            EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
            if (c.m_expected == "4|1|name-4")
            {
                // The rows came through the storage read module, which trusted the same file.
                EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size());
            }
        }
        RunShell("rm -f '" + BesideLibrary() + "'");
    }

    // The transaction answers agree with SQL_TXN_CAPABLE: none without a session, DML transactions
    // (serializable) in one.
    TEST_F(InstalledDriverEndToEndTest, TransactionAnswersAgreeWithTheSessionMode)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        const std::string script = s_folder + "/transaction-answers.py";
        std::ofstream(script) << "import pyodbc, sys\n"
                                 "c = pyodbc.connect('DSN=' + sys.argv[1], autocommit=True)\n"
                                 "for name in ('SQL_TXN_CAPABLE', 'SQL_DEFAULT_TXN_ISOLATION', "
                                 "'SQL_TXN_ISOLATION_OPTION', 'SQL_MULTIPLE_ACTIVE_TXN', "
                                 "'SQL_CURSOR_COMMIT_BEHAVIOR', 'SQL_CURSOR_ROLLBACK_BEHAVIOR'):\n"
                                 "    print(name, c.getinfo(getattr(pyodbc, name)))\n";
        struct Case
        {
            const char* m_dsn;
            const char* m_expected;
        };
        const Case cases[] = {
            {INSTALLED_NO_SESSION, "SQL_TXN_CAPABLE 0\nSQL_DEFAULT_TXN_ISOLATION 0\nSQL_TXN_ISOLATION_OPTION 0\n"
                                   "SQL_MULTIPLE_ACTIVE_TXN False\nSQL_CURSOR_COMMIT_BEHAVIOR 2\n"
                                   "SQL_CURSOR_ROLLBACK_BEHAVIOR 2\n"},
            {INSTALLED_SESSION, "SQL_TXN_CAPABLE 1\nSQL_DEFAULT_TXN_ISOLATION 8\nSQL_TXN_ISOLATION_OPTION 8\n"
                                "SQL_MULTIPLE_ACTIVE_TXN True\nSQL_CURSOR_COMMIT_BEHAVIOR 1\n"
                                "SQL_CURSOR_ROLLBACK_BEHAVIOR 1\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_dsn);
            const std::string output =
                RunShell(Child(Service().CaFile().string()) + "/usr/bin/python3 '" + script + "' " + c.m_dsn + " 2>&1");
            EXPECT_EQ(c.m_expected, output);
        }
    }
}
