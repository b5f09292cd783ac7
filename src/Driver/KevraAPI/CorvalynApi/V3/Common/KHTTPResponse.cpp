#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Core/DSMessages.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHTTPResponse";

        constexpr std::uint16_t STATUS_OK = 200;
        constexpr std::uint16_t STATUS_NO_CONTENT = 204;
        constexpr std::uint16_t STATUS_BAD_REQUEST = 400;
        constexpr std::uint16_t STATUS_UNAUTHORIZED = 401;
        constexpr std::uint16_t STATUS_NOT_FOUND = 404;
        constexpr std::uint16_t STATUS_INTERNAL_ERROR = 500;
        constexpr std::uint16_t STATUS_UNAVAILABLE = 503;
    }

    // The message row naming a RapidJSON parse error code; unknown codes read as "none".
    DriverSupport::DSMessage ParseErrorRow(rapidjson::ParseErrorCode in_code)
    {
        const auto first = static_cast<std::int32_t>(DriverSupport::DSMessage::ParseErrorNone);
        const auto last = static_cast<std::int32_t>(DriverSupport::DSMessage::ParseErrorUnspecificSyntaxError);
        const std::int32_t code = static_cast<std::int32_t>(in_code);
        return ((code < 0) || (first + code > last)) ? DriverSupport::DSMessage::ParseErrorNone
                                                     : static_cast<DriverSupport::DSMessage>(first + code);
    }

    KHTTPResponse::KHTTPResponse(Support::ILogger* in_log, const KHTTPRequest& in_request)
        : KHTTPResponse(in_log, in_request.GetBaseURL(), in_request.GetEndpoint())
    {
    }

    KHTTPResponse::KHTTPResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint)
        : m_log(in_log), m_sink(std::make_unique<Sink>()), m_baseUrl(std::move(in_baseUrl)),
          m_endpoint(std::move(in_endpoint))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHTTPResponse", "unused");
        SetBodyTarget(&m_sink->GetBody());
    }

    KHTTPResponse::~KHTTPResponse()
    {
        // The base must not keep pointing into the sink while it is destroyed.
        SetBodyTarget(nullptr);
    }

    void KHTTPResponse::Reset()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Reset", "unused");
        auto sink = std::make_unique<Sink>();
        SetBodyTarget(&sink->GetBody());
        m_sink = std::move(sink);
        DEBUG_LOG(m_log, NS, CLASS, "Reset", "Entering HTTPResponse::Reset()");
        HTTPResponse::Reset();
    }

    void KHTTPResponse::ReplaceSink(std::unique_ptr<Sink> in_sink)
    {
        SetBodyTarget(&in_sink->GetBody());
        m_sink = std::move(in_sink);
    }

    bool KHTTPResponse::IsBodyEmpty() const
    {
        return m_sink->GetBody().empty();
    }

    void KHTTPResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostProcess", "unused");
        DEBUG_LOG(m_log, NS, CLASS, "PostProcess", "Processing response from: %s%s", m_baseUrl.c_str(),
                  m_endpoint.c_str());
        if (!m_sink->IsParsed())
        {
            JsonResponse& data = m_sink->GetData();
            data.m_document.ParseInsitu(m_sink->GetBody().data());
            data.m_parseResult =
                rapidjson::ParseResult(data.m_document.GetParseError(), data.m_document.GetErrorOffset());
            m_sink->SetParsed();
        }
        const bool retry = DecideRetryOrThrow();
        if (retry || (STATUS_NO_CONTENT == GetStatusCode()) || !HasParseError())
        {
            return;
        }
        DROVO_THROW(Support::MakeError(ParseErrorRow(m_sink->GetData().m_parseResult.Code())));
    }

    bool KHTTPResponse::ShouldRetry() const
    {
        return !IsInterrupted() && (0 != m_retryable) && (m_serverErrorCount < MAX_SERVER_ERRORS) &&
               (m_unparsableCount < MAX_UNPARSABLE_ANSWERS) &&
               ((0 == m_retryLimit) || (m_attemptCount <= m_retryLimit));
    }

    bool KHTTPResponse::RetryTransferFailure(bool in_repeatable, bool in_cutAnswer)
    {
        if (!in_repeatable || !in_cutAnswer || IsInterrupted() || (++m_cutAnswerCount >= MAX_CUT_ANSWERS))
        {
            // The failure ends the call: no retry asked for by an earlier attempt may outlive it.
            m_retryable = 0;
            return false;
        }
        m_retryable = 1;
        WARNING_LOG(m_log, NS, CLASS, "RetryTransferFailure", "The answer was cut short; sending the request again.");
        return ShouldRetry();
    }

    bool KHTTPResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DecideRetryOrThrow", "unused");
        if (IsInterrupted())
        {
            m_retryable = 0;
            DROVO_THROW(KevraApiExceptions::KTaskCancelledException(CLASS, KevraApiExceptions::CurrentThreadId()));
        }
        m_retryable = 1;
        ++m_attemptCount;
        const bool bodyParsed = !HasParseError();
        const std::uint16_t status = GetStatusCode();
        if (STATUS_OK != status)
        {
            if (bodyParsed)
            {
                m_apiError.Parse(GetDocument());
                m_apiError.LogError(m_log);
            }
            else
            {
                ERROR_LOG(m_log, NS, CLASS, "DecideRetryOrThrow", "HTTP error. cURL response code: %d",
                          static_cast<int>(status));
            }
        }

        bool retry = false;
        switch (status)
        {
            case STATUS_OK:
                if (!bodyParsed)
                {
                    ++m_unparsableCount;
                    retry = true;
                }
                break;
            case STATUS_NO_CONTENT:
                break;
            case STATUS_BAD_REQUEST:
                if (std::string::npos == m_apiError.GetReason().find("resourceInUse"))
                {
                    m_retryable = 0;
                    DROVO_THROW(KHttpBadRequestException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
                }
                retry = true;
                break;
            case STATUS_UNAUTHORIZED:
                // The first 401 leaves the flag set: the client manager refreshes the token and
                // sends the request once more.
                if (m_attemptCount > 1)
                {
                    m_retryable = 0;
                }
                DROVO_THROW(KHttpUnauthorizedException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
            case STATUS_NOT_FOUND:
                m_retryable = 0;
                if (bodyParsed)
                {
                    DROVO_THROW(KHttpNotFoundException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
                }
                DROVO_THROW(KHttpNotFoundException(m_apiError.GetReason(),
                                                   "( Service {" + m_baseUrl + m_endpoint + "} not found)."));
            case STATUS_INTERNAL_ERROR:
            case STATUS_UNAVAILABLE:
                ++m_serverErrorCount;
                retry = true;
                break;
            default:
                m_retryable = 0;
                ThrowHttpError(bodyParsed);
        }

        m_retryable = retry ? 1 : 0;
        if (retry && (STATUS_OK != status) && !ShouldRetry())
        {
            // The retries ran out on an error status: the caller gets the error, not an answer
            // that looks like a success.
            m_retryable = 0;
            ThrowHttpError(bodyParsed);
        }
        return ShouldRetry();
    }

    void KHTTPResponse::ThrowHttpError(bool in_bodyParsed) const
    {
        if (in_bodyParsed)
        {
            DROVO_THROW(
                KHttpErrorException(GetStatusCode(), m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
        }
        DROVO_THROW(KHttpErrorException(GetStatusCode()));
    }
}
