// KRequestWithBody: a REST request that carries a JSON body (jobs.insert, jobs.query,
// datasets.insert). The body is filled through GetRequestBody and written once, as compact JSON,
// on the first GetBody: later changes to the body never reach the wire and every retry sends the
// same text.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTWITHBODY_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTWITHBODY_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    template <typename Body>
    class KRequestWithBody : public KHTTPRequest, public KHasRequestBody<Body>
    {
    public:
        // in_bodyLogFormat: a printf format with one %s, e.g. "Request body for `jobs.insert` request: %s".
        KRequestWithBody(Support::ILogger* in_log, const char* in_className, const char* in_bodyLogFormat)
            : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_POST, CONTENT_TYPE_ANY, std::string(), std::string()),
              m_className(in_className),
              m_bodyLogFormat(in_bodyLogFormat)
        {
        }

        const std::string& GetBody() const override
        {
            ENTRANCE_LOG(m_log, "Drovo::Corvalyn", m_className, "GetBody", "unused");
            const std::string& explicitBody = KHTTPRequest::GetBody();
            const std::string& text = explicitBody.empty() ? this->FreezeBody() : explicitBody;
            TRACE_LOG(m_log, "Drovo::Corvalyn", m_className, "GetBody", m_bodyLogFormat, text.c_str());
            return text;
        }

    protected:
        const char* m_className;

    private:
        const char* m_bodyLogFormat;
    };
}

#endif
