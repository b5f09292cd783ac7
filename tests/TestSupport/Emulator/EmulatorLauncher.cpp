/*
 * Starts a service emulator out of a temporary folder and builds the connection-string settings
 * that point a client at it. The constructors all end in the one with two parameters, which fills
 * the options, then creates and starts the emulator. The settings strings are put together on each
 * call from what that emulator reports. A separate function looks for another host name that
 * resolves to the loopback address.
 */
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <utility>

namespace DrovoTest
{
    std::string OtherLoopbackName()
    {
        char host[256] = {};
        std::vector<std::string> names = {"vm", "runsc"};
        if (0 == ::gethostname(host, sizeof(host) - 1))
        {
            // The machine's own name is tried before the fixed ones. The zeroed buffer, offered at
            // one byte less than its size, stays terminated even if the name is cut.
            names.insert(names.begin(), host);
        }
        for (const std::string& name : names)
        {
            addrinfo hints{};
            // Asks for IPv4 alone, which the cast to sockaddr_in below relies on.
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            if ((name != "localhost") && (0 == ::getaddrinfo(name.c_str(), nullptr, &hints, &found)))
            {
                // Only the first address is looked at, and it is read before freeaddrinfo releases
                // the list.
                const bool loopback =
                    (ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) == INADDR_LOOPBACK);
                ::freeaddrinfo(found);
                if (loopback)
                {
                    return name;
                }
            }
        }
        return "";
    }

    EmulatorLauncher::EmulatorLauncher() : EmulatorLauncher(Settings{}) {}

    EmulatorLauncher::EmulatorLauncher(Settings in_settings) : EmulatorLauncher(in_settings, {}) {}

    EmulatorLauncher::EmulatorLauncher(Settings in_settings, std::vector<std::string> in_extraServerNames)
    {
        Drovo::Emulator::Options options;
        options.certificateDirectory = m_folder.Path("tls");
        options.extraServerNames = std::move(in_extraServerNames);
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
        // One base URL serves three of the entries; the final semicolon lets
        // ServiceAccountSettings append its own pairs directly.
        return "PrivateServiceConnectUris={CORVALYN=" + base + ",OAUTH2=" + base + ",STS=" + base +
               ",ACCOUNTS=" + m_emulator->AccountsUrl() + ",READ_API=" + m_emulator->ReadApiEndpoint() +
               "};TrustedCerts=" + m_emulator->CaFile().string() + ";";
    }

    std::string EmulatorLauncher::ServiceAccountSettings() const
    {
        const Drovo::Emulator::Options& options = m_emulator->Settings();
        return EndpointSettings() + "OAuthMechanism=0;Email=" + options.serviceAccountEmail +
               ";KeyFilePath=" + options.serviceAccountKeyFile.string() + ";";
    }
}
