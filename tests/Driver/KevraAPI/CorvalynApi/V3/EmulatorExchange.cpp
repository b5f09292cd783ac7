/*
 * Connects a client manager to the launched emulator and sends requests through its retry loop.
 * The launcher must be up first, because credentials and settings are both made from its service.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/EmulatorExchange.h"

namespace DrovoTest
{
    using namespace Drovo::Kevra::CorvalynApi::V3;

    EmulatorExchange::EmulatorExchange() : m_launcher(EmulatorLauncher::Settings{true, false})
    {
        m_manager = Drovo::Support::SharedRef<KClientManager>(new KClientManager(
            std::make_shared<Test::EmulatorAuth>(Service()), Test::EmulatorClientSettings(Service()), nullptr));
        // The clock is declared before the manager in the class, so it outlives the manager that
        // uses its pacing.
        m_manager->SetPacing(m_clock.Pacing());
    }

    bool EmulatorExchange::Execute(KHTTPRequest& io_request, KHTTPResponse& io_response)
    {
        return m_manager->ExecuteRetriable(io_request, io_response);
    }
}
