/*
 * Checks what an emulator has in place once it has started. Two tests use the shared service and
 * launcher of the fixture: one reads the project list, the other compares the launcher's
 * connection settings with the service's ports and files. The last test starts an emulator of its
 * own without TLS, looks at its folder and stops it, so it leaves the shared one alone.
 */
#include "EmulatorFixture.h"

#include "TestSupport/TempDir.h"

#include <filesystem>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        using StartupTest = EmulatorTest;

        TEST_F(StartupTest, ServesProjectsOverVerifiedTls)
        {
            Answer answer = m_client->Get(Rest("projects?prettyPrint=false"));
            // A certificate that does not verify shows up here as a curl error, before there is
            // any HTTP status.
            ASSERT_EQ(CURLE_OK, answer.code) << curl_easy_strerror(answer.code);
            EXPECT_EQ(200, answer.status);
            auto json = answer.Json();
            EXPECT_EQ("demo-project", At(json, "projects.1.id"));
            EXPECT_EQ("Demo Project", At(json, "projects.1.friendlyName"));
        }

        TEST_F(StartupTest, LauncherNamesTheSettingsAConnectionNeeds)
        {
            const DrovoTest::EmulatorLauncher& launcher = SharedLauncher();
            std::string base = Service().BaseUrl();
            // The whole text is compared, so the order of the entries and the closing semicolon
            // count. READ_API is a host and port without a scheme.
            EXPECT_EQ("PrivateServiceConnectUris={CORVALYN=" + base + ",OAUTH2=" + base + ",STS=" + base +
                          ",ACCOUNTS=" + base + ",READ_API=localhost:" + std::to_string(Service().ReadApiPort()) +
                          "};TrustedCerts=" + Service().CaFile().string() + ";",
                      launcher.EndpointSettings());
            std::string account = launcher.ServiceAccountSettings();
            EXPECT_NE(std::string::npos,
                      account.find(";OAuthMechanism=0;Email=" + Service().Settings().serviceAccountEmail));
            EXPECT_TRUE(std::filesystem::exists(Service().Settings().serviceAccountKeyFile));
            EXPECT_TRUE(std::filesystem::exists(Service().CaFile()));
            // Key material is readable by its owner only.
            auto permissions = std::filesystem::status(Service().Settings().serviceAccountKeyFile).permissions();
            // The mask covers the group and other bits: mode 0600 leaves nothing, while 0640 would
            // leave 0040 and fail.
            EXPECT_EQ(std::filesystem::perms::none,
                      permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all));
        }

        // The program's --dir holds the service-account key with or without TLS: a plain-HTTP
        // emulator makes the folder as a TLS one does, and writes no authority into it.
        TEST(PlainHttpStartupTest, MakesItsFolderForTheKeyAndWritesNoAuthority)
        {
            DrovoTest::TempDir root;
            // Two levels deep, and the test creates neither of them itself.
            const std::filesystem::path folder = root.Path("not-yet/emulator");
            Options options;
            options.tls = false;
            options.certificateDirectory = folder;
            options.serviceAccountKeyFile = folder / "service-account.json";
            Emulator plain(options);
            ASSERT_NO_THROW(plain.Start());
            EXPECT_EQ(0U, plain.BaseUrl().rfind("http://", 0)) << plain.BaseUrl();
            EXPECT_TRUE(std::filesystem::is_regular_file(options.serviceAccountKeyFile));
            // Equality with 0700 fails for a missing owner bit as well as for an extra one.
            EXPECT_EQ(std::filesystem::perms::owner_all,
                      std::filesystem::status(folder).permissions() & std::filesystem::perms::all);
            EXPECT_FALSE(std::filesystem::exists(plain.CaFile()));
            plain.Stop();
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
