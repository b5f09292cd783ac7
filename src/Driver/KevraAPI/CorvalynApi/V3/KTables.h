// tables.get (GET projects/{p}/datasets/{d}/tables/{t}: the table's schema as result columns, by
// the column helper) and tables.list (GET projects/{p}/datasets/{d}/tables, page by page: the
// tables with their types, an unknown type kept with a warning, and views of the other SQL
// dialect dropped).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KTABLES_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KTABLES_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // One table's columns, as tables.get read them.
    struct KTableColumns
    {
        // Takes project, dataset, table, while the members are declared dataset first. All three
        // are strings, so swapped arguments would compile unnoticed. The column set is allocated
        // here so that it can be filled through the pointer at once.
        KTableColumns(std::string in_projectId, std::string in_datasetId, std::string in_tableId)
            : m_datasetId(std::move(in_datasetId)), m_projectId(std::move(in_projectId)),
              m_tableId(std::move(in_tableId)), m_columns(new DSI::DSIResultSetColumns(true))
        {
        }

        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
        // Owned by the record and handed over with it when the response is consumed.
        Support::AutoPtr<DSI::DSIResultSetColumns> m_columns;
    };

    // The ids are set only by the constructor, so the path stays the same for the life of the
    // request.
    class KTablesGetRequest : public KHTTPRequest
    {
    public:
        KTablesGetRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_datasetId,
                          std::string in_tableId);

        void BuildApiEndpoint(std::ostream& out_stream) const override;

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetTableId() const { return m_tableId; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
    };

    // Only project and dataset shape the path; page size and page token travel as query
    // parameters.
    class KTablesListRequest : public KHTTPRequest
    {
    public:
        KTablesListRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_datasetId);

        // Sent for every count, 0 included.
        KTablesListRequest& SetMaxResults(std::uint64_t in_maxResults);
        KTablesListRequest& SetPageToken(const std::string& in_pageToken);

        void BuildApiEndpoint(std::ostream& out_stream) const override;

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
    };

    // Used in the order construct, PostProcess, ConsumeParsedTable. The ids come from the caller
    // and not from the body, and they label both the record and the columns.
    class KTablesGetResponse : public KHTTPResponse
    {
    public:
        // in_helper is borrowed and must outlive the response.
        KTablesGetResponse(Support::ILogger* in_log, const KTablesGetRequest& in_request,
                           const Support::drovo_wstring& in_columnRestriction, const KColumnHelper& in_helper);
        // For callers without a request object; the other constructor delegates to this one. Five
        // strings stand side by side, so their order needs care.
        KTablesGetResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                           std::string in_projectId, std::string in_datasetId, std::string in_tableId,
                           const Support::drovo_wstring& in_columnRestriction, const KColumnHelper& in_helper);

        void PostProcess() override;

        // Moves the record out (an empty pointer before PostProcess or on a second call).
        void ConsumeParsedTable(Support::AutoPtr<KTableColumns>& out_table);
        // Turns true again once the record has been consumed, so ask before consuming.
        bool IsBodyEmpty() const;

    private:
        const KColumnHelper& m_columnHelper;
        std::string m_columnRestriction;
        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
        // Null until PostProcess gets past its retry check, and again after the record is moved
        // out.
        Support::AutoPtr<KTableColumns> m_table;
    };

    // Holds one page of a listing. Read the token and consume the tables after PostProcess;
    // consuming leaves the token in place, so the two can be done in either order.
    class KTablesListResponse : public KHTTPResponse
    {
    public:
        // in_sqlDialect: 1 standard SQL, 0 legacy SQL.
        KTablesListResponse(Support::ILogger* in_log, const KTablesListRequest& in_request, std::int32_t in_sqlDialect,
                            const Support::drovo_wstring& in_tableRestriction);
        // Takes the same values as the constructor above, with the request's parts passed singly.
        KTablesListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                            std::string in_projectId, std::string in_datasetId, std::int32_t in_sqlDialect,
                            const Support::drovo_wstring& in_tableRestriction);

        void PostProcess() override;

        // Overwrites what io_tables held and leaves this response without tables.
        void ConsumeParsedTables(std::vector<MetadataEngine::V1::KTableIdentifier>& io_tables);
        const std::string& GetNextPageToken() const { return m_nextPageToken; }
        bool IsBodyEmpty() const;

    private:
        std::string m_datasetId;
        // Empty before PostProcess, and cleared when there is no page to read.
        std::string m_nextPageToken;
        std::string m_projectId;
        // Used only to filter views; tables of other types are listed whatever its value.
        std::int32_t m_sqlDialect;
        // Grows during PostProcess, which does not clear it first; consuming empties it.
        std::vector<MetadataEngine::V1::KTableIdentifier> m_tables;
        // A single table id in UTF-8, compared as a whole; empty means no restriction.
        std::string m_restriction;
    };
}

#endif
