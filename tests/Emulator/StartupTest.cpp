#include "EmulatorFixture.h"

namespace Drovo::Emulator::Testing
{
    namespace
    {

        using StartupTest = EmulatorTest;

        TEST_F(StartupTest, ServesProjectsOverVerifiedTls)
        {
            Answer answer = m_client->Get(Rest("projects?prettyPrint=false"));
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
            EXPECT_EQ(std::filesystem::perms::none,
                      permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all));
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
