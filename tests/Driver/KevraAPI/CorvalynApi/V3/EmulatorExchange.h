// Sends REST requests of the driver to a seeded emulator over TLS on 127.0.0.1 and runs their
// responses the way the client manager does: reset before each attempt, the answer's status and
// body, PostProcess, and another attempt while the response asks for one (a 401 included). No
// back-off waits: the suites assert what went over the wire, not the pacing.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_EMULATOREXCHANGE_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_EMULATOREXCHANGE_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Emulator/EmulatorClient.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <memory>
#include <string>

namespace DrovoTest
{
    class EmulatorExchange
    {
    public:
        EmulatorExchange();

        Drovo::Emulator::Emulator& Service() { return m_launcher.Service(); }

        // Returns the number of attempts made.
        int Execute(Drovo::Kevra::CorvalynApi::V3::KHTTPRequest& io_request,
                    Drovo::Kevra::CorvalynApi::V3::KHTTPResponse& io_response);

    private:
        EmulatorLauncher m_launcher;
        Drovo::Emulator::Testing::Client m_client;
    };
}

#endif
