#include "Driver/KevraAPI/CorvalynApi/V3/EmulatorExchange.h"

#include "Support/Exceptions/ErrorException.h"

#include <curl/curl.h>

namespace DrovoTest
{
    namespace
    {
        constexpr int MAX_ATTEMPTS = 16;

        std::string Escaped(const std::string& in_text)
        {
            char* escaped = curl_easy_escape(nullptr, in_text.c_str(), static_cast<int>(in_text.size()));
            std::string text(escaped);
            curl_free(escaped);
            return text;
        }
    }

    EmulatorExchange::EmulatorExchange()
        : m_launcher(EmulatorLauncher::Settings{true, false}), m_client(m_launcher.Service())
    {
        m_client.SetToken(m_launcher.Service().IssueAccessToken());
    }

    int EmulatorExchange::Execute(Drovo::Kevra::CorvalynApi::V3::KHTTPRequest& io_request,
                                  Drovo::Kevra::CorvalynApi::V3::KHTTPResponse& io_response)
    {
        std::string target = "/" + io_request.GetEndpoint();
        char separator = '?';
        for (const auto& [key, value] : io_request.GetQueryParameters()->GetParameters())
        {
            target += separator + Escaped(key) + "=" + Escaped(value);
            separator = '&';
        }
        const std::string method = (Drovo::DriverSupport::HTTP_REQUEST_POST == io_request.GetRequestType()) ? "POST" : "GET";
        for (int attempt = 1;; ++attempt)
        {
            io_response.Reset();
            const Drovo::Emulator::Testing::Answer answer = m_client.Request(method, target, io_request.GetBody(), "*/*", true);
            io_response.SetStatusCode(static_cast<std::uint16_t>(answer.status));
            io_response.GetBody() = answer.body;
            try
            {
                io_response.PostProcess();
            }
            catch (const Drovo::Support::ErrorException&)
            {
                if (!io_response.ShouldRetry() || (MAX_ATTEMPTS == attempt))
                {
                    throw;
                }
                continue;
            }
            if (!io_response.ShouldRetry() || (MAX_ATTEMPTS == attempt))
            {
                return attempt;
            }
        }
    }
}
