// pyodbc through the unixODBC driver manager against the emulator on 127.0.0.1 over TLS: every
// authentication mechanism the emulator serves, the Python types of every service type,
// parameters, executemany, transactions, catalog calls, a cancel from another Python thread and a
// large result over the storage read API.
// The checks live in pyodbc_suite.py; each test here runs one group of them in one interpreter.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/InstalledPackages.h"
#include "DrovoTestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
    using DrovoTest::RunShell;
    using Drovo::Emulator::Route;

    // A JSON string literal of in_text (the settings hold no control characters).
    std::string Quoted(const std::string& in_text)
    {
        std::string quoted = "\"";
        for (const char c : in_text)
        {
            if (('"' == c) || ('\\' == c))
            {
                quoted += '\\';
            }
            quoted += c;
        }
        return quoted + "\"";
    }

    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream file(in_path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    class PyodbcEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            s_missing = DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc);

            const auto& options = Service().Settings();
            const std::string scratch = s_folder + "/python";
            RunShell("mkdir -p '" + scratch + "'");
            std::ofstream(s_folder + "/settings.json")
                << "{\"base\": " << Quoted(std::string("DRIVER={") + DrovoTest::CORVALYN_DRIVER_NAME + "};Catalog=demo-project;" +
                                           s_emulator->EndpointSettings())
                << ",\n \"service_account\": "
                << Quoted("OAuthMechanism=0;Email=" + options.serviceAccountEmail +
                          ";KeyFilePath=" + options.serviceAccountKeyFile.string() + ";")
                << ",\n \"refresh_token\": "
                << Quoted("OAuthMechanism=1;ClientId=" + options.clientId + ";ClientSecret=" + options.clientSecret +
                          ";RefreshToken=" + options.refreshToken + ";")
                << ",\n \"workforce\": "
                << Quoted("OAuthMechanism=4;BYOID_AudienceUri=" + options.workforceAudience +
                          ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken=" + options.subjectToken +
                          ";BYOID_TokenUri=" + Service().StsUrl() + ";")
                << ",\n \"browser\": "
                << Quoted("OAuthMechanism=2;ClientId=" + options.clientId + ";ClientSecret=" + options.clientSecret + ";")
                << ",\n \"ca_file\": " << Quoted(Service().CaFile().string())
                << ",\n \"scratch\": " << Quoted(scratch)
                << ",\n \"step_watch_module\": " << Quoted(DROVO_STEP_WATCH_MODULE) << "}\n";
        }

        void SetUp() override
        {
            ASSERT_EQ("", s_missing);
            Service().ClearFaults();
            Service().SetRunningPolls(0);
            Service().ClearJournal();
        }

        void TearDown() override { Service().SetRunningPolls(0); }

        // The command that runs one group of checks; its output goes to in_output. in_extra (a
        // shell word) follows the settings.
        static std::string Command(const std::string& in_group, const std::string& in_output,
                                   const std::string& in_extra = "")
        {
            return DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" DROVO_TEST_SOURCE_DIR
                                                   "/../tests/CorvalynLibrary/pyodbc_suite.py' " +
                   in_group + " '" + s_folder + "/settings.json' " + in_extra + " > '" + in_output + "' 2>&1";
        }

        // Every check of the group passed, and nothing but the checks spoke.
        static void ExpectAllPassed(const std::string& in_output)
        {
            EXPECT_NE(std::string::npos, in_output.find(" checks, 0 failed")) << in_output;
            EXPECT_EQ(std::string::npos, in_output.find("FAIL ")) << in_output;
            EXPECT_EQ(std::string::npos, in_output.find("Sanitizer")) << in_output;
            EXPECT_EQ(std::string::npos, in_output.find("runtime error")) << in_output;
        }

        void RunGroup(const std::string& in_group)
        {
            const std::string output = s_folder + "/" + in_group + ".out";
            RunShell(Command(in_group, output));
            ExpectAllPassed(ReadFile(output));
        }

        static inline std::string s_missing;
    };

    TEST_F(PyodbcEndToEndTest, ConnectsWithEveryAuthenticationMechanism)
    {
        RunGroup("connect");
        // Each grant reached the service: the key's assertion, the refresh token, the code of the
        // browser's sign-in and the workforce exchange.
        std::size_t assertions = 0;
        std::size_t refreshes = 0;
        std::size_t codes = 0;
        for (const auto& grant : Service().Journal(Route::Token))
        {
            assertions += (std::string::npos != grant.body.find("jwt-bearer")) ? 1 : 0;
            refreshes += (std::string::npos != grant.body.find("grant_type=refresh_token")) ? 1 : 0;
            codes += (std::string::npos != grant.body.find("grant_type=authorization_code")) ? 1 : 0;
        }
        EXPECT_LE(1u, assertions);
        EXPECT_LE(1u, refreshes);
        EXPECT_EQ(1u, codes);
        EXPECT_EQ(1u, Service().Journal(Route::Consent).size());
        EXPECT_LE(1u, Service().Journal(Route::StsToken).size());
    }

    TEST_F(PyodbcEndToEndTest, TypesParametersExecutemanyTransactionsAndCatalog)
    {
        RunGroup("data");
    }

    // The script's canceller cancels once the driver reports that it polls the running job (a step
    // on the executing thread); the script says when the cancel is over, and the test then lets
    // the jobs made after it finish.
    TEST_F(PyodbcEndToEndTest, ACancelFromAnotherPythonThreadStopsTheRunningJob)
    {
        Service().SetRunningPolls(1000000);
        // The script's report: the write end goes to the script alone.
        int report[2] = {-1, -1};
        ASSERT_EQ(0, pipe(report));
        ASSERT_NE(-1, fcntl(report[0], F_SETFD, FD_CLOEXEC));
        const std::string output = s_folder + "/cancel.out";
        std::unique_ptr<FILE, int (*)(FILE*)> python(
            popen(Command("cancel", output, std::to_string(report[1])).c_str(), "w"), pclose);
        close(report[1]);
        ASSERT_TRUE(python);
        // Bounded, so that a script that never gets this far fails rather than hangs; the script's
        // end (its pipe closed) ends the wait too.
        std::string reported;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((std::string::npos == reported.find('\n')) && (std::chrono::steady_clock::now() < deadline))
        {
            pollfd ready{report[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0)
            {
                continue;
            }
            char chunk[64];
            const ssize_t got = read(report[0], chunk, sizeof(chunk));
            if (got <= 0)
            {
                break;
            }
            reported.append(chunk, static_cast<std::size_t>(got));
        }
        close(report[0]);
        Service().SetRunningPolls(0);
        std::fputs("go\n", python.get());
        std::fflush(python.get());
        python.reset();

        const std::string text = ReadFile(output);
        EXPECT_EQ("cancelled\n", reported) << text;
        ExpectAllPassed(text);
        EXPECT_FALSE(Service().Journal(Route::GetQueryResults).empty());
        EXPECT_EQ(1u, Service().Journal(Route::JobsCancel).size());
    }

    TEST_F(PyodbcEndToEndTest, ALargeResultComesOverTheStorageReadApi)
    {
        RunGroup("storage");
        EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size());
        EXPECT_FALSE(Service().Journal(Route::ReadRows).empty());
        // No page after the first came over REST.
        for (const auto& page : Service().Journal(Route::GetQueryResults))
        {
            EXPECT_FALSE(page.HasQuery("pageToken")) << page.path;
        }
    }

    // Before, the workers of a pool forked from a process that had read over the storage read API
    // crashed or waited for ever in gRPC, and the pool never answered. A worker cannot use the gRPC
    // its parent used: the module's helper process reads for it over the storage read API.
    TEST_F(PyodbcEndToEndTest, APoolOfForkWorkersReadsLargeResultsAfterTheParentReadOverTheStorageReadApi)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        RunGroup("fork");
        // The parent's three reads and the workers' four, every one over the storage read API.
        EXPECT_EQ(7u, Service().Journal(Route::CreateReadSession).size());
        for (const auto& page : Service().Journal(Route::GetQueryResults))
        {
            EXPECT_FALSE(page.HasQuery("pageToken")) << page.path;
        }
    }
}
