/*
 * Builds the requests that create and list datasets, and reads one page of a listing. A caller
 * sets page size and token on the list request, lets the response's PostProcess collect ids and
 * the next token, takes the ids with ConsumeParsedDatasets, and puts the token into the request
 * for the next page. The optional filter is applied here, to the ids of the page, and is not sent
 * as a query parameter.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
    }

    // Supplies only the names: the class name for the log, the text that logs the body, and the
    // collection under the project.
    KDatasetsInsertRequest::KDatasetsInsertRequest(Support::ILogger* in_log, std::string in_projectId)
        : KRequestWithBody(in_log, "KDatasetsInsertRequest", "Request body for `datasets.insert` request: %s",
                           std::move(in_projectId), "datasets")
    {
    }

    KDatasetsListRequest::KDatasetsListRequest(Support::ILogger* in_log, std::string in_projectId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListRequest", "KDatasetsListRequest", "unused");
        // Checks the field, since the parameter was already moved from in the initializer list.
        CheckResourceId("project", m_projectId);
        AddPrettyPrintParameter();
    }

    // The value goes out in decimal: 500 gives "maxResults" the text "500", while 0 adds no
    // parameter.
    KDatasetsListRequest& KDatasetsListRequest::SetMaxResults(std::uint64_t in_maxResults)
    {
        if (0 != in_maxResults)
        {
            AddQueryParameter("maxResults", std::to_string(in_maxResults));
        }
        return *this;
    }

    // The previous page's GetNextPageToken can be passed straight in; for a first page the empty
    // token adds nothing.
    KDatasetsListRequest& KDatasetsListRequest::SetPageToken(const std::string& in_pageToken)
    {
        if (!in_pageToken.empty())
        {
            AddQueryParameter("pageToken", in_pageToken);
        }
        return *this;
    }

    KDatasetsListRequest& KDatasetsListRequest::SetProjectId(const std::string& in_projectId)
    {
        if (in_projectId.empty())
        {
            DROVO_THROW(KevraApiExceptions::CorvalynApi::V3::KInvalidProjectIdException());
        }
        // An unchanged id needs no second check. A new one is checked before it is stored, so if
        // the check throws, the old id stays.
        if (in_projectId != m_projectId)
        {
            CheckResourceId("project", in_projectId);
            m_projectId = in_projectId;
        }
        return *this;
    }

    // For the project id demo the path is projects/demo/datasets. The id is written by
    // WritePathSegment, apart from the fixed text around it.
    void KDatasetsListRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListRequest", "BuildApiEndpoint", "unused");
        out_stream << "projects/";
        WritePathSegment(out_stream, m_projectId);
        out_stream << "/datasets";
    }

    // The filter is converted to UTF-8 once, so PostProcess can compare it directly with the ids
    // from the JSON.
    KDatasetsListResponse::KDatasetsListResponse(Support::ILogger* in_log, const KDatasetsListRequest& in_request,
                                                 const Support::drovo_wstring& in_filter)
        : KHTTPResponse(in_log, in_request), m_projectId(in_request.GetProjectId()), m_filter(in_filter.GetAsUTF8())
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListResponse", "KDatasetsListResponse", "unused");
    }

    // For a caller that has the URL, endpoint and project id but no request object to take them
    // from.
    KDatasetsListResponse::KDatasetsListResponse(Support::ILogger* in_log, std::string in_baseUrl,
                                                 std::string in_endpoint, std::string in_projectId,
                                                 const Support::drovo_wstring& in_filter)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_projectId(std::move(in_projectId)),
          m_filter(in_filter.GetAsUTF8())
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListResponse", "KDatasetsListResponse", "unused");
    }

    void KDatasetsListResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        // Cleared before the early return below, so a response without a final page cannot offer
        // an old token.
        m_nextPageToken.clear();
        const KJsonDocument* page = FinalPage(*this);
        if (nullptr == page)
        {
            return;
        }
        // Read before the datasets, so a page that lists none still passes on its token and the
        // listing can continue.
        ReadNextPageToken(*page, m_nextPageToken, m_log, "KDatasetsListResponse");
        const KJsonValue* datasets = JsonMembers::ReadArray(*page, "datasets");
        if (nullptr == datasets)
        {
            return;
        }
        DEBUG_LOG(m_log, NS, "KDatasetsListResponse", "PostProcess", "Parsing datasets for project: %s.",
                  m_projectId.c_str());
        for (const KJsonValue& dataset : datasets->GetArray())
        {
            const KJsonValue* reference =
                JsonMembers::ReadObject(JsonMembers::AsObject(dataset, "datasets[]"), "datasetReference");
            std::string id;
            // An entry without a reference or an id is skipped and the rest of the page is still
            // read. The null test must come first, as ReadString dereferences the pointer.
            if ((nullptr == reference) || !JsonMembers::ReadString(*reference, "datasetId", id))
            {
                continue;
            }
            // The match is exact and case-sensitive: the filter "sales" drops both "Sales" and
            // "sales_eu".
            if (m_filter.empty() || (id == m_filter))
            {
                m_datasetIds.push_back(std::move(id));
            }
        }
    }

    void KDatasetsListResponse::ConsumeParsedDatasets(std::vector<std::string>& io_ids)
    {
        ENTRANCE_LOG(m_log, NS, "KDatasetsListResponse", "ConsumeParsedDatasets", "unused");
        // Moving a vector onto itself would leave its contents unspecified.
        if (&io_ids != &m_datasetIds)
        {
            io_ids = std::move(m_datasetIds);
            // A moved-from vector is only promised to be valid, so it is emptied explicitly.
            m_datasetIds.clear();
        }
    }
}
