#include "Driver/KevraAPI/CorvalynApi/V3/KRoutines.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"

#include <algorithm>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::uint64_t MAX_ROUTINES_PER_PAGE = 1000;
    }

    KRoutinesListRequest::KRoutinesListRequest(Support::ILogger* in_log, std::string in_projectId,
                                               std::string in_datasetId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KRoutinesListRequest", "KRoutinesListRequest", "unused");
        CheckResourceId("project", m_projectId);
        CheckResourceId("dataset", m_datasetId);
        AddPrettyPrintParameter();
        AddQueryParameter("readMask", "routineType,language,arguments");
    }

    KRoutinesListRequest& KRoutinesListRequest::SetMaxResults(std::uint64_t in_maxResults)
    {
        AddQueryParameter("maxResults", std::to_string(std::min(in_maxResults, MAX_ROUTINES_PER_PAGE)));
        return *this;
    }

    KRoutinesListRequest& KRoutinesListRequest::SetPageToken(const std::string& in_pageToken)
    {
        ENTRANCE_LOG(m_log, NS, "KRoutinesListRequest", "SetPageToken", "unused");
        if (!in_pageToken.empty())
        {
            AddQueryParameter("pageToken", in_pageToken);
        }
        return *this;
    }

    void KRoutinesListRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KRoutinesListRequest", "BuildApiEndpoint", "unused");
        out_stream << "projects/";
        WritePathSegment(out_stream, m_projectId);
        out_stream << "/datasets/";
        WritePathSegment(out_stream, m_datasetId);
        out_stream << "/routines";
    }

    KRoutinesListResponse::KRoutinesListResponse(Support::ILogger* in_log, std::string in_baseUrl,
                                                 std::string in_endpoint, std::string in_projectId,
                                                 std::string in_datasetId, std::int32_t in_sqlDialect,
                                                 const Support::drovo_wstring& in_routineRestriction,
                                                 const KColumnHelper& in_helper, bool in_procedureColumns)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_columnHelper(in_helper),
          m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId)), m_sqlDialect(in_sqlDialect),
          m_restriction(in_routineRestriction.GetAsAnsiString(Support::ENC_UTF8)),
          m_procedureColumns(in_procedureColumns)
    {
        ENTRANCE_LOG(m_log, NS, "KRoutinesListResponse", "KRoutinesListResponse", "unused");
    }

    void KRoutinesListResponse::PostProcess()
    {
        using MetadataEngine::V1::KRoutineIdentifier;
        ENTRANCE_LOG(m_log, NS, "KRoutinesListResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        m_nextPageToken.clear();
        const KJsonDocument* page = FinalPage(*this);
        if ((nullptr == page) || KHTTPResponse::IsBodyEmpty())
        {
            return;
        }
        DEBUG_LOG(m_log, NS, "KRoutinesListResponse", "PostProcess",
                  "Processing routines.list response for project %s and dataset %s.", m_projectId.c_str(),
                  m_datasetId.c_str());
        // A service leaves an empty list out of a page; the listing still goes on from it.
        ReadNextPageToken(*page, m_nextPageToken, m_log, "KRoutinesListResponse");
        const KJsonValue* routines = JsonMembers::ReadArray(*page, "routines");
        if (nullptr == routines)
        {
            return;
        }
        for (const KJsonValue& element : routines->GetArray())
        {
            const KJsonValue& routine = JsonMembers::AsObject(element, "routines[]");
            const KJsonValue* reference = JsonMembers::ReadObject(routine, "routineReference");
            std::string routineId;
            if ((nullptr == reference) || !JsonMembers::ReadString(*reference, "routineId", routineId))
            {
                continue;
            }
            if (!m_restriction.empty() && (routineId != m_restriction))
            {
                continue;
            }
            KRoutineIdentifier identifier(routineId);
            if (m_procedureColumns)
            {
                m_columnHelper.ExtractProcedureColumns(routine, identifier);
            }
            else
            {
                ParseRoutine(routine, identifier);
            }
            m_routines.push_back(std::move(identifier));
        }
    }

    void KRoutinesListResponse::ParseRoutine(const KJsonValue& in_routine,
                                             MetadataEngine::V1::KRoutineIdentifier& io_routine) const
    {
        using namespace MetadataEngine::V1;
        const KJsonValue& reference = *JsonMembers::ReadObject(in_routine, "routineReference");
        std::string text;
        for (const auto& [tag, member] :
             {std::pair{PROCEDURE_CAT, "projectId"}, {PROCEDURE_SCHEM, "datasetId"}, {PROCEDURE_NAME, "routineId"}})
        {
            text.clear();
            JsonMembers::ReadString(reference, member, text);
            io_routine.SetValue(tag, text);
        }
        text.clear();
        JsonMembers::ReadString(in_routine, "language", text);
        io_routine.SetValue(REMARKS, text);

        std::uint64_t inputs = 0;
        std::uint64_t outputs = 0;
        const KJsonValue* arguments = JsonMembers::Find(in_routine, "arguments");
        if ((nullptr != arguments) && arguments->IsArray())
        {
            for (const KJsonValue& argument : arguments->GetArray())
            {
                std::string mode;
                if (!JsonMembers::ReadString(JsonMembers::AsObject(argument, "arguments[]"), "mode", mode) ||
                    ("IN" == mode))
                {
                    ++inputs;
                }
                else if ("OUT" == mode)
                {
                    ++outputs;
                }
                else if ("INOUT" == mode)
                {
                    ++inputs;
                    ++outputs;
                }
            }
        }
        io_routine.SetValue(NUM_INPUT_PARAMS, std::to_string(inputs));
        io_routine.SetValue(NUM_OUTPUT_PARAMS, std::to_string(outputs));
        io_routine.SetValue(NUM_RESULT_SETS, "-1");

        std::string routineType;
        JsonMembers::ReadString(in_routine, "routineType", routineType);
        const char* procedureType = "0";
        if (std::string::npos != routineType.find("PROCEDURE"))
        {
            procedureType = "1";
        }
        else if (std::string::npos != routineType.find("SCALAR_FUNCTION"))
        {
            procedureType = "2";
        }
        io_routine.SetValue(PROCEDURE_TYPE, procedureType);
    }

    void KRoutinesListResponse::ConsumeParsedRoutines(std::vector<MetadataEngine::V1::KRoutineIdentifier>& io_routines)
    {
        ENTRANCE_LOG(m_log, NS, "KRoutinesListResponse", "ConsumeParsedRoutines", "unused");
        if (&io_routines != &m_routines)
        {
            io_routines = std::move(m_routines);
            m_routines.clear();
        }
    }

    bool KRoutinesListResponse::IsBodyEmpty() const
    {
        return m_routines.empty() || KHTTPResponse::IsBodyEmpty();
    }
}
