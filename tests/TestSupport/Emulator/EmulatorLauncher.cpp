#include "TestSupport/Emulator/EmulatorLauncher.h"

namespace DrovoTest
{
    EmulatorLauncher::EmulatorLauncher() : EmulatorLauncher(Settings{}) {}

    EmulatorLauncher::EmulatorLauncher(Settings in_settings)
    {
        Drovo::Emulator::Options options;
        options.certificateDirectory = m_folder.Path("tls");
        if (in_settings.serviceAccountKey)
        {
            options.serviceAccountKeyFile = m_folder.Path("service-account.json");
        }
        if (in_settings.seed)
        {
            options.seedFile = DROVO_EMULATOR_SEED;
        }
        m_emulator = std::make_unique<Drovo::Emulator::Emulator>(options);
        m_emulator->Start();
    }

    EmulatorLauncher::~EmulatorLauncher()
    {
        // Stop before the folder with the certificates goes.
        m_emulator->Stop();
    }

    std::string EmulatorLauncher::EndpointSettings() const
    {
        const std::string base = m_emulator->BaseUrl();
        return "PrivateServiceConnectUris={CORVALYN=" + base + ",OAUTH2=" + base + ",STS=" + base +
               ",ACCOUNTS=" + m_emulator->AccountsUrl() + "};TrustedCerts=" + m_emulator->CaFile().string() + ";";
    }

    std::string EmulatorLauncher::ServiceAccountSettings() const
    {
        const Drovo::Emulator::Options& options = m_emulator->Settings();
        return EndpointSettings() + "OAuthMechanism=0;Email=" + options.serviceAccountEmail +
               ";KeyFilePath=" + options.serviceAccountKeyFile.string() + ";";
    }
}
