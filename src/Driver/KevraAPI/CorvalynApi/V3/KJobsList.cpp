/*
 * Requests the child jobs of a script and turns each answered page into result records that a
 * caller collects page by page. The request fixes the path from a checked project id; the response
 * lets the base class judge the attempt first, then reads the next page token and walks the jobs
 * from last to first, classifying each by its statistics. A flag local to that walk tracks an open
 * transaction and helps decide whether a failed child is dropped or raised. Records pile up in the
 * response until TakeRecords or Reset empties it.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsList.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KJobsListResponse";

        // The count must be a JSON string; a plain JSON number raises in ReadString. Callers make
        // sure the member is there first, because an absent one would leave the text empty for the
        // conversion.
        std::int64_t ReadCount(const KJsonValue& in_object, const char* in_name)
        {
            std::string text;
            JsonMembers::ReadString(in_object, in_name, text);
            // The unsigned count is kept in the signed field as it stands.
            return static_cast<std::int64_t>(Support::NumberConverter::ConvertStringToUInt64(text, true));
        }
    }

    KJobResultInfo::KJobResultInfo() : m_columns(new DSI::DSIResultSetColumns(true)) {}

    // The source is const yet loses its column list, because m_columns is mutable and is moved.
    // Copying m_childResults runs this constructor for each child, so their lists move too. A new
    // field must be added here by hand, or copies would silently drop it.
    KJobResultInfo::KJobResultInfo(const KJobResultInfo& in_other)
        : m_columns(std::move(in_other.m_columns)), m_location(in_other.m_location),
          m_queryEngineFlag1(in_other.m_queryEngineFlag1), m_isDdl(in_other.m_isDdl), m_isDml(in_other.m_isDml),
          m_queryEngineFlag2(in_other.m_queryEngineFlag2), m_queryEngineFlag3(in_other.m_queryEngineFlag3),
          m_hasRowCount(in_other.m_hasRowCount), m_jobId(in_other.m_jobId),
          m_affectedRowCount(in_other.m_affectedRowCount), m_destinationTable(in_other.m_destinationTable),
          m_isScript(in_other.m_isScript), m_childResults(in_other.m_childResults),
          m_statementType(in_other.m_statementType)
    {
    }

    // Only the copy constructor lists the fields; the temporary takes over the source's columns
    // and the defaulted move assignment passes them on. This object stays unchanged until the
    // temporary is complete.
    KJobResultInfo& KJobResultInfo::operator=(const KJobResultInfo& in_other)
    {
        if (this != &in_other)
        {
            KJobResultInfo copy(in_other);
            *this = std::move(copy);
        }
        return *this;
    }

    KJobResultInfo::~KJobResultInfo() = default;

    KJobsListRequest::KJobsListRequest(Support::ILogger* in_log, std::string in_projectId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsListRequest", "KJobsListRequest", "unused");
        // Checks the member, not the parameter, which has already been moved from.
        CheckResourceId("project", m_projectId);
        AddPrettyPrintParameter();
    }

    void KJobsListRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KJobsListRequest", "BuildApiEndpoint", "unused");
        out_stream << "projects/";
        WritePathSegment(out_stream, m_projectId);
        out_stream << "/jobs";
    }

    KJobsListResponse::KJobsListResponse(Support::ILogger* in_log, const KJobsListRequest& in_request)
        : KHTTPResponse(in_log, in_request), m_projectId(in_request.GetProjectId())
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KJobsListResponse", "unused");
    }

    KJobsListResponse::KJobsListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                                         std::string in_projectId)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KJobsListResponse", "unused");
    }

    // PostProcess appends to m_records and leaves the token alone when a page has none, so both
    // must be emptied here before the response is used again.
    void KJobsListResponse::Reset()
    {
        KHTTPResponse::Reset();
        m_records.clear();
        m_nextPageToken.clear();
    }

    void KJobsListResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        if (ShouldRetry())
        {
            return;
        }
        // Allocated once and not freed, so the reference stays valid. Being a null value, it makes
        // an unparsed body take the same way as a page without "jobs".
        static const KJsonValue& NONE = *new const KJsonValue();
        const KJsonValue& page = HasParseError() ? NONE : static_cast<const KJsonValue&>(GetDocument());
        if (nullptr != JsonMembers::Find(page, "nextPageToken"))
        {
            ReadNextPageToken(page, m_nextPageToken, m_log, CLASS);
        }
        const KJsonValue* jobs = JsonMembers::ReadArray(page, "jobs");
        // An empty array is not this case: it passes the check and yields no record.
        if (nullptr == jobs)
        {
            KJobResultInfo record;
            record.m_isScript = true;
            record.m_isDdl = true;
            record.m_hasRowCount = true;
            m_records.push_back(std::move(record));
            return;
        }

        bool inTransaction = false;
        // The test comes before the decrement takes effect in the body, so the unsigned index is
        // never used below zero: three jobs give 2, 1, 0, and an empty array gives no pass.
        for (rapidjson::SizeType i = jobs->Size(); i-- > 0;)
        {
            const KJsonValue& job = JsonMembers::AsObject((*jobs)[i], "jobs[]");
            const KJsonValue* status = JsonMembers::ReadObject(job, "status");
            const KJsonValue* errorResult =
                (nullptr != status) ? JsonMembers::ReadObject(*status, "errorResult") : nullptr;
            // A failed child at index 0 still becomes a record. The others leave the loop body
            // before their statement type is read, so a failed BEGIN or COMMIT among them does not
            // change inTransaction.
            if ((nullptr != errorResult) && (0 != i))
            {
                std::string message;
                std::string reason;
                if (!JsonMembers::ReadString(*errorResult, "message", message) ||
                    !JsonMembers::ReadString(*errorResult, "reason", reason))
                {
                    DROVO_THROW(QueryEngine::V1::KJSONParsingFailedGeneralException(
                        "Error retrieving Error message for child jobs."));
                }
                DEBUG_LOG(m_log, NS, CLASS, "PostProcess", "Error message: %s.\t\tError reason: %s", message.c_str(),
                          reason.c_str());
                // With BEGIN at index 2 and a failure at 1, the walk has already set the flag and
                // raises; with BEGIN at 3 and a failure at 2, that child is skipped.
                if (inTransaction && (1 == i))
                {
                    DROVO_THROW(KevraApiExceptions::KErrorInJobException(message, reason));
                }
                continue;
            }

            KJobResultInfo record;
            record.m_isScript = true;
            if (const KJsonValue* reference = JsonMembers::ReadObject(job, "jobReference"))
            {
                JsonMembers::ReadString(*reference, "jobId", record.m_jobId);
                JsonMembers::ReadString(*reference, "location", record.m_location);
            }
            const KJsonValue* statistics = JsonMembers::ReadObject(job, "statistics");
            const KJsonValue* query = (nullptr != statistics) ? JsonMembers::ReadObject(*statistics, "query") : nullptr;
            if (nullptr != query)
            {
                std::string statementType;
                if (JsonMembers::ReadString(*query, "statementType", statementType))
                {
                    record.m_statementType = KJobStatementType::FromServiceText(statementType);
                    const JobStatementTypeEnum type = record.m_statementType.GetValue();
                    if (BEGIN_TRANSACTION == type)
                    {
                        inTransaction = true;
                        continue;
                    }
                    if ((COMMIT_TRANSACTION == type) || (ROLLBACK_TRANSACTION == type))
                    {
                        inTransaction = false;
                        continue;
                    }
                    if (EXPORT_DATA == type)
                    {
                        // An export is flagged as DML so that it gets a row count; -1 stands when
                        // its statistics hold none.
                        record.m_isDml = true;
                        const KJsonValue* exportStatistics = JsonMembers::ReadObject(*query, "exportDataStatistics");
                        record.m_affectedRowCount = ((nullptr != exportStatistics) &&
                                                     (nullptr != JsonMembers::Find(*exportStatistics, "rowCount")))
                                                        ? ReadCount(*exportStatistics, "rowCount")
                                                        : -1;
                    }
                }
                if (nullptr != JsonMembers::Find(*query, "ddlOperationPerformed"))
                {
                    record.m_isDdl = true;
                }
                if (nullptr != JsonMembers::Find(*query, "numDmlAffectedRows"))
                {
                    record.m_isDml = true;
                }
                // Here m_isDml without EXPORT_DATA means numDmlAffectedRows was found, so
                // ReadCount has a member to read; an export keeps the count set above.
                if (record.m_isDml && (EXPORT_DATA != record.m_statementType.GetValue()))
                {
                    record.m_affectedRowCount = ReadCount(*query, "numDmlAffectedRows");
                }
            }
            record.m_hasRowCount = record.m_isDdl || record.m_isDml;
            m_records.push_back(std::move(record));
        }
    }

    std::vector<KJobResultInfo> KJobsListResponse::TakeRecords()
    {
        std::vector<KJobResultInfo> records = std::move(m_records);
        // A moved-from vector has no guaranteed content; clearing makes it empty for certain.
        m_records.clear();
        return records;
    }
}
