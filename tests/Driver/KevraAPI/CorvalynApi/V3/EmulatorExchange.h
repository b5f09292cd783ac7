// The REST resources' suites against a seeded emulator over TLS on 127.0.0.1, through the
// connection's own client manager: credentials from the emulator, the test authority trusted, and
// a clock that the retry loop's back-off advances instead of sleeping.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_EMULATOREXCHANGE_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_EMULATOREXCHANGE_H

#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"

#include <memory>

namespace DrovoTest
{
    class EmulatorExchange
    {
    public:
        EmulatorExchange();

        Drovo::Emulator::Emulator& Service() { return m_launcher.Service(); }

        // ExecuteRetriable of the client manager.
        bool Execute(Drovo::Kevra::CorvalynApi::V3::KHTTPRequest& io_request,
                     Drovo::Kevra::CorvalynApi::V3::KHTTPResponse& io_response);

        // The client manager the exchanges go through.
        const Drovo::Support::SharedRef<Drovo::Kevra::CorvalynApi::V3::KClientManager>& Manager() const
        {
            return m_manager;
        }

    private:
        EmulatorLauncher m_launcher;
        Drovo::Kevra::CorvalynApi::V3::Test::FakeClock m_clock;
        Drovo::Support::SharedRef<Drovo::Kevra::CorvalynApi::V3::KClientManager> m_manager;
    };
}

#endif
