// The service emulator for a test: started in a private temporary folder (certificates, the
// service-account key file) on 127.0.0.1, seeded with the demo fixtures, stopped and removed at
// the end. Suites that talk to the emulator link drovo_test_emulator.
#ifndef DROVO_TESTS_TESTSUPPORT_EMULATOR_EMULATORLAUNCHER_H
#define DROVO_TESTS_TESTSUPPORT_EMULATOR_EMULATORLAUNCHER_H

#include "Emulator/Emulator.h"
#include "TestSupport/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace DrovoTest
{
    // A name of this machine, other than those of the emulator's certificate ("localhost",
    // 127.0.0.1), that resolves to 127.0.0.1; empty when there is none.
    std::string OtherLoopbackName();

    class EmulatorLauncher
    {
    public:
        struct Settings
        {
            bool seed = true;              // load the demo fixtures
            bool serviceAccountKey = true; // write a key file (an RSA key generation)
        };

        // Starts the emulator; throws std::runtime_error when it cannot.
        EmulatorLauncher();
        explicit EmulatorLauncher(Settings in_settings);
        // With a server certificate that names in_extraServerNames too, besides "localhost" and
        // 127.0.0.1 (a name that only a test's proxy resolves, say).
        EmulatorLauncher(Settings in_settings, std::vector<std::string> in_extraServerNames);
        ~EmulatorLauncher();

        EmulatorLauncher(const EmulatorLauncher&) = delete;
        EmulatorLauncher& operator=(const EmulatorLauncher&) = delete;

        Drovo::Emulator::Emulator& Service() { return *m_emulator; }

        // "PrivateServiceConnectUris={CORVALYN=…,OAUTH2=…,STS=…,ACCOUNTS=…,READ_API=localhost:…};TrustedCerts=…;": the
        // endpoint and trust settings every connection to the emulator needs.
        std::string EndpointSettings() const;

        // EndpointSettings() plus the service-account credentials (OAuthMechanism=0).
        std::string ServiceAccountSettings() const;

    private:
        TempDir m_folder;
        std::unique_ptr<Drovo::Emulator::Emulator> m_emulator;
    };
}

#endif
