// The REST client's tests against the emulator over TLS on 127.0.0.1: a seeded emulator, the
// TLS settings that trust its test authority, an authenticator that hands out the emulator's
// tokens, and a clock that the retry loop's waits advance instead of sleeping.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_RESTCLIENTFIXTURE_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_RESTCLIENTFIXTURE_H

#include "Driver/KevraAPI/Authentication/IAuth.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3::Test
{
    // Credentials from the emulator; counts the forced refreshes.
    class EmulatorAuth : public IAuth
    {
    public:
        explicit EmulatorAuth(Drovo::Emulator::Emulator& in_emulator) : m_emulator(in_emulator) {}

        const KHttpCredentials& GetAuthCredentials(bool in_forceRefresh) override
        {
            ++m_calls;
            if (in_forceRefresh || m_credentials.GetToken().empty())
            {
                m_refreshes += in_forceRefresh ? 1 : 0;
                m_credentials.Assign(CREDENTIALS_BEARER, m_emulator.IssueAccessToken(), 3600);
            }
            return m_credentials;
        }

        int m_calls = 0;
        int m_refreshes = 0;

    private:
        Drovo::Emulator::Emulator& m_emulator;
        KHttpCredentials m_credentials;
    };

    // Time that passes only when the retry loop waits.
    struct FakeClock
    {
        std::int64_t m_nowMs = 1700000000000;
        std::vector<std::int64_t> m_sleeps;

        KClientManager::Pacing Pacing()
        {
            KClientManager::Pacing pacing;
            pacing.m_backoffSource.m_nowMs = [this]
            {
                return m_nowMs;
            };
            pacing.m_backoffSource.m_random = []
            {
                return static_cast<std::int32_t>(std::rand() % 32768);
            };
            pacing.m_sleepMs = [this](std::int64_t in_ms)
            {
                m_sleeps.push_back(in_ms);
                m_nowMs += in_ms;
            };
            return pacing;
        }
    };

    // Client settings that reach the emulator and trust its test authority.
    inline KClientSettings EmulatorClientSettings(Drovo::Emulator::Emulator& in_service,
                                                  std::uint32_t in_timeoutMs = 300000)
    {
        KClientSettings settings;
        settings.m_sslSettings.m_ssl = true;
        settings.m_sslSettings.m_useSystemTrustStore = false;
        settings.m_sslSettings.m_trustedCerts = in_service.CaFile().string();
        settings.m_timeoutMs = in_timeoutMs;
        settings.m_restEndpoint = in_service.BaseUrl();
        return settings;
    }

    class RestClientTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(); }
        static void TearDownTestSuite() { s_emulator.reset(); }

        void SetUp() override
        {
            Service().ClearFaults();
            Service().ClearJournal();
        }

        static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

        static DriverSupport::DSSslSettings TrustingSettings()
        {
            return EmulatorClientSettings(Service()).m_sslSettings;
        }

        KClientSettings ClientSettings(std::uint32_t in_timeoutMs = 300000) const
        {
            return EmulatorClientSettings(Service(), in_timeoutMs);
        }

        // A manager whose waits advance m_clock.
        Support::SharedRef<KClientManager> Manager(std::uint32_t in_timeoutMs = 300000)
        {
            m_auth = std::make_shared<EmulatorAuth>(Service());
            Support::SharedRef<KClientManager> manager(
                new KClientManager(m_auth, ClientSettings(in_timeoutMs), nullptr));
            manager->SetPacing(m_clock.Pacing());
            return manager;
        }

        static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
        std::shared_ptr<EmulatorAuth> m_auth;
        FakeClock m_clock;
    };
}

#endif
