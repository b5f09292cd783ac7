// Drives a REST response the way the client manager does, without a transport: each attempt
// resets the response, sets the status and body, and runs PostProcess.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_RESPONSETESTSUPPORT_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_CORVALYNAPI_V3_RESPONSETESTSUPPORT_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    using QueryPairs = std::vector<std::pair<std::string, std::string>>;

    inline QueryPairs PairsOf(const Drovo::Kevra::CorvalynApi::V3::KHTTPRequest& in_request)
    {
        return in_request.GetQueryParameters()->GetParameters();
    }

    inline void Answer(Drovo::Kevra::CorvalynApi::V3::KHTTPResponse& io_response, std::uint16_t in_status,
                       const std::string& in_body)
    {
        io_response.Reset();
        io_response.SetStatusCode(in_status);
        io_response.GetBody() = in_body;
        io_response.PostProcess();
    }

    // The message key of the error that the call raises; empty when it raises nothing.
    template <typename Call>
    std::string KeyOfError(Call&& in_call)
    {
        try
        {
            in_call();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            return e.GetMessage().GetMessageKey().GetAsUTF8();
        }
        return std::string();
    }

    inline const char* ERROR_BODY_503 = R"({"error":{"code":503,"message":"backend busy","status":"UNAVAILABLE",)"
                                        R"("errors":[{"reason":"backendError","message":"backend busy"}]}})";
}

#endif
