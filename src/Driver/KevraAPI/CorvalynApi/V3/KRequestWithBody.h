// KRequestWithBody: a REST request that POSTs a JSON body to a collection of a project
// (projects/{p}/jobs, /queries, /datasets), with "prettyPrint" false as its first parameter. The
// body is filled through GetRequestBody and written once, as compact JSON, on the first GetBody:
// later changes to the body never reach the wire and every retry sends the same text. A project id
// that would leave its path segment is refused ("KInvalidResourceId").
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTWITHBODY_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTWITHBODY_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    template <typename Body>
    class KRequestWithBody : public KHTTPRequest, public KHasRequestBody<Body>
    {
    public:
        // in_bodyLogFormat: a printf format with one %s, e.g. "Request body for `jobs.insert` request: %s".
        KRequestWithBody(Support::ILogger* in_log, const char* in_className, const char* in_bodyLogFormat,
                         std::string in_projectId, const char* in_collection)
            : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_POST, CONTENT_TYPE_ANY, std::string(), std::string()),
              m_className(in_className), m_bodyLogFormat(in_bodyLogFormat), m_projectId(std::move(in_projectId)),
              m_collection(in_collection)
        {
            ENTRANCE_LOG(m_log, "Drovo::Corvalyn", m_className, m_className, "unused");
            CheckResourceId("project", m_projectId);
            AddPrettyPrintParameter();
        }

        void BuildApiEndpoint(std::ostream& out_stream) const override
        {
            ENTRANCE_LOG(m_log, "Drovo::Corvalyn", m_className, "BuildApiEndpoint", "unused");
            out_stream << "projects/";
            WritePathSegment(out_stream, m_projectId);
            out_stream << "/" << m_collection;
        }

        const std::string& GetProjectId() const { return m_projectId; }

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
        std::string m_projectId;
        const char* m_collection;
    };
}

#endif
