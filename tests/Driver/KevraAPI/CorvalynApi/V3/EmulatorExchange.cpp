#include "Driver/KevraAPI/CorvalynApi/V3/EmulatorExchange.h"

namespace DrovoTest
{
    using namespace Drovo::Kevra::CorvalynApi::V3;

    EmulatorExchange::EmulatorExchange() : m_launcher(EmulatorLauncher::Settings{true, false})
    {
        KClientSettings settings;
        settings.m_sslSettings.m_ssl = true;
        settings.m_sslSettings.m_useSystemTrustStore = false;
        settings.m_sslSettings.m_trustedCerts = Service().CaFile().string();
        settings.m_restEndpoint = Service().BaseUrl();
        m_manager = Drovo::Support::SharedRef<KClientManager>(
            new KClientManager(std::make_shared<Test::EmulatorAuth>(Service()), settings, nullptr));
        m_manager->SetPacing(m_clock.Pacing());
    }

    bool EmulatorExchange::Execute(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        return m_manager->ExecuteRetriable(io_request, io_response);
    }
}
