/*
 * Builds the GET paths for one table and for a dataset's table list, and turns the answers into a
 * column set or a list of table identifiers. A request checks its ids on construction and writes
 * its path on demand. The response copies those ids, so results carry the project and dataset that
 * were asked for. PostProcess runs the base class's step first and then fills the result, which
 * stays in the response until a Consume method moves it out. For a listing, the token read from
 * one page is meant for SetPageToken on the request for the next.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KTables.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";

        // Shared by both requests so their paths can't drift apart. Ids go through
        // WritePathSegment while the fixed parts are streamed as they are; project p1 and dataset
        // sales give projects/p1/datasets/sales/tables, with no slash at either end.
        void WriteTablesPath(std::ostream& out_stream, const std::string& in_projectId, const std::string& in_datasetId)
        {
            out_stream << "projects/";
            WritePathSegment(out_stream, in_projectId);
            out_stream << "/datasets/";
            WritePathSegment(out_stream, in_datasetId);
            out_stream << "/tables";
        }
    }

    KTablesGetRequest::KTablesGetRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_datasetId,
                                         std::string in_tableId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId)), m_tableId(std::move(in_tableId))
    {
        ENTRANCE_LOG(m_log, NS, "KTablesGetRequest", "KTablesGetRequest", "unused");
        // The checks read the members, not the parameters, which the initialiser list has already
        // moved from.
        CheckResourceId("project", m_projectId);
        CheckResourceId("dataset", m_datasetId);
        CheckResourceId("table", m_tableId);
        AddPrettyPrintParameter();
    }

    void KTablesGetRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KTablesGetRequest", "BuildApiEndpoint", "unused");
        WriteTablesPath(out_stream, m_projectId, m_datasetId);
        // The shared path ends without a slash, so the separator is added here: table orders gives
        // .../tables/orders.
        out_stream << "/";
        WritePathSegment(out_stream, m_tableId);
    }

    KTablesListRequest::KTablesListRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_datasetId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KTablesListRequest", "KTablesListRequest", "unused");
        CheckResourceId("project", m_projectId);
        CheckResourceId("dataset", m_datasetId);
        AddPrettyPrintParameter();
    }

    // The count is passed on as decimal text without an upper limit, so 5000 is sent as 5000.
    KTablesListRequest& KTablesListRequest::SetMaxResults(std::uint64_t in_maxResults)
    {
        AddQueryParameter("maxResults", std::to_string(in_maxResults));
        return *this;
    }

    KTablesListRequest& KTablesListRequest::SetPageToken(const std::string& in_pageToken)
    {
        // An empty token stands for the first page and adds no parameter, so callers can pass
        // whatever token they hold without testing it.
        if (!in_pageToken.empty())
        {
            AddQueryParameter("pageToken", in_pageToken);
        }
        return *this;
    }

    void KTablesListRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KTablesListRequest", "BuildApiEndpoint", "unused");
        WriteTablesPath(out_stream, m_projectId, m_datasetId);
    }

    // Copies the URL parts and ids out of the request, so the request need not outlive the
    // response.
    KTablesGetResponse::KTablesGetResponse(Support::ILogger* in_log, const KTablesGetRequest& in_request,
                                           const Support::drovo_wstring& in_columnRestriction,
                                           const KColumnHelper& in_helper)
        : KTablesGetResponse(in_log, in_request.GetBaseURL(), in_request.GetEndpoint(), in_request.GetProjectId(),
                             in_request.GetDatasetId(), in_request.GetTableId(), in_columnRestriction, in_helper)
    {
    }

    KTablesGetResponse::KTablesGetResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                                           std::string in_projectId, std::string in_datasetId, std::string in_tableId,
                                           const Support::drovo_wstring& in_columnRestriction,
                                           const KColumnHelper& in_helper)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_columnHelper(in_helper),
          m_columnRestriction(in_columnRestriction.GetAsUTF8()), m_datasetId(std::move(in_datasetId)),
          m_projectId(std::move(in_projectId)), m_tableId(std::move(in_tableId))
    {
        ENTRANCE_LOG(m_log, NS, "KTablesGetResponse", "KTablesGetResponse", "unused");
    }

    // Leaves one of three states: no record when the request is to be retried, a record without
    // extracted columns when the body did not parse, or a record with the columns the helper took
    // from the schema.
    void KTablesGetResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KTablesGetResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        // Returning before the record is created keeps IsBodyEmpty true for an answer that is
        // about to be asked for again.
        if (ShouldRetry())
        {
            return;
        }
        // The ids are copied, not moved, because the helper call below still needs them.
        m_table.reset(new KTableColumns(m_projectId, m_datasetId, m_tableId));
        if (!HasParseError())
        {
            m_columnHelper.ExtractSchemaAsColumns(m_projectId, m_datasetId, m_tableId, GetDocument(),
                                                  *m_table->m_columns);
        }
    }

    void KTablesGetResponse::ConsumeParsedTable(Support::AutoPtr<KTableColumns>& out_table)
    {
        out_table = std::move(m_table);
        // Makes the emptiness explicit, so a second call hands out an empty pointer.
        m_table.reset();
    }

    // A missing record counts as empty before the base class is asked, which covers the time
    // before PostProcess, a retry and a record already consumed.
    bool KTablesGetResponse::IsBodyEmpty() const
    {
        return !m_table || KHTTPResponse::IsBodyEmpty();
    }

    KTablesListResponse::KTablesListResponse(Support::ILogger* in_log, const KTablesListRequest& in_request,
                                             std::int32_t in_sqlDialect,
                                             const Support::drovo_wstring& in_tableRestriction)
        : KTablesListResponse(in_log, in_request.GetBaseURL(), in_request.GetEndpoint(), in_request.GetProjectId(),
                              in_request.GetDatasetId(), in_sqlDialect, in_tableRestriction)
    {
    }

    // The restriction is converted to UTF-8 once here, so PostProcess can compare it directly with
    // each table id from the JSON.
    KTablesListResponse::KTablesListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                                             std::string in_projectId, std::string in_datasetId,
                                             std::int32_t in_sqlDialect,
                                             const Support::drovo_wstring& in_tableRestriction)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_datasetId(std::move(in_datasetId)),
          m_projectId(std::move(in_projectId)), m_sqlDialect(in_sqlDialect),
          m_restriction(in_tableRestriction.GetAsAnsiString(Support::ENC_UTF8))
    {
        ENTRANCE_LOG(m_log, NS, "KTablesListResponse", "KTablesListResponse", "unused");
    }

    // Appends the tables of one page that pass the restriction, type and dialect checks, in the
    // order the service sent them. An entry that fails a check is skipped without ending the page.
    void KTablesListResponse::PostProcess()
    {
        using namespace MetadataEngine::V1;
        ENTRANCE_LOG(m_log, NS, "KTablesListResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        const KJsonDocument* page = FinalPage(*this);
        if (nullptr == page)
        {
            // Without a page to read, a token left from earlier must not send the caller on to
            // another page.
            m_nextPageToken.clear();
            return;
        }
        DEBUG_LOG(m_log, NS, "KTablesListResponse", "PostProcess",
                  "Processing tables.list response for project %s and dataset %s.", m_projectId.c_str(),
                  m_datasetId.c_str());
        // Read before the tables array, because a page may lack that array and still name a
        // following page; the early return below then keeps the token.
        ReadNextPageToken(*page, m_nextPageToken, m_log, "KTablesListResponse");
        const KJsonValue* tables = JsonMembers::ReadArray(*page, "tables");
        if (nullptr == tables)
        {
            return;
        }
        for (const KJsonValue& element : tables->GetArray())
        {
            const KJsonValue& table = JsonMembers::AsObject(element, "tables[]");
            const KJsonValue* reference = JsonMembers::ReadObject(table, "tableReference");
            std::string tableId;
            // An entry without a table id can't be named in a result, so it is passed over and the
            // rest of the page is still read.
            if ((nullptr == reference) || !JsonMembers::ReadString(*reference, "tableId", tableId))
            {
                continue;
            }
            // The match is exact and case-sensitive, with no wildcards: the restriction orders
            // keeps orders but drops Orders and orders_old. An empty restriction keeps every name.
            if (!m_restriction.empty() && (tableId != m_restriction))
            {
                TRACE_LOG(m_log, NS, "KTablesListResponse", "PostProcess",
                          "Table %s does not meet the restriction; skipping.", tableId.c_str());
                continue;
            }
            // An entry without a readable type string is treated as an ordinary table and bypasses
            // the supported-type check.
            KTableType type(TABLE_TYPE_TABLE);
            std::string typeName;
            if (JsonMembers::ReadString(table, "type", typeName))
            {
                type = KTableType(typeName);
                // A type newer than the driver would reach SQLTables under a name that no
                // SQL_ALL_TABLE_TYPES listing offers and no type filter can ask for.
                if (0 == KTableType::GetSupportedTypes().count(type.GetValue()))
                {
                    WARNING_LOG(m_log, NS, "KTablesListResponse", "PostProcess", "Table type '%s' is not supported.",
                                typeName.c_str());
                    continue;
                }
            }
            if (TABLE_TYPE_VIEW == type.GetValue())
            {
                const KJsonValue* view = JsonMembers::Find(table, "view");
                // The dialect flag is looked up only if view is an object. A view without the flag
                // is kept under either dialect.
                const KJsonValue* legacyMember =
                    ((nullptr != view) && view->IsObject()) ? JsonMembers::Find(*view, "useLegacySql") : nullptr;
                if (nullptr != legacyMember)
                {
                    // A flag that is present but not a boolean counts as standard SQL.
                    const bool legacy = legacyMember->IsBool() && legacyMember->GetBool();
                    // With dialect 1 a view flagged true is dropped; with dialect 0 a view flagged
                    // false is dropped. Any other dialect value drops no view.
                    if (((1 == m_sqlDialect) && legacy) || ((0 == m_sqlDialect) && !legacy))
                    {
                        continue;
                    }
                }
            }
            m_tables.emplace_back(m_projectId, m_datasetId, std::move(tableId), std::move(type));
        }
    }

    // Replaces the content of io_tables instead of adding to it, so a caller gathering several
    // pages must append each page to its own list.
    void KTablesListResponse::ConsumeParsedTables(std::vector<MetadataEngine::V1::KTableIdentifier>& io_tables)
    {
        ENTRANCE_LOG(m_log, NS, "KTablesListResponse", "ConsumeParsedTables", "unused");
        // Guards against moving the vector onto itself, which could lose the rows.
        if (&io_tables != &m_tables)
        {
            io_tables = std::move(m_tables);
            // A moved-from vector has unspecified content; clearing it makes IsBodyEmpty reliable
            // afterwards.
            m_tables.clear();
        }
    }

    // Also true when a page had entries but all were filtered out, so it does not mean that the
    // listing is finished; the page token tells that.
    bool KTablesListResponse::IsBodyEmpty() const
    {
        return m_tables.empty() || KHTTPResponse::IsBodyEmpty();
    }
}
