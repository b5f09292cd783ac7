/*
 * Answers a query with one text column named SCHEMA whose value is the JSON of the response's
 * "schema" member. The constructor refuses unsuitable texts, makes a dry run where one is wanted
 * and describes the column. Execute then keeps the response in m_lastResponse, from which
 * ManageResultsAndAdd builds the result. The placeholder and the final result both point to
 * m_schemaColumns, so they must be gone before this object releases it.
 */
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"

#include "DSI/Results/DSIColumn.h"
#include "Driver/DataEngine/QueryEngine/V1/KQueryEngineExceptions.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sql.h>
#include <sqlext.h>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KSchemaOnlyQueryExecutor";
    }

    KSchemaOnlyQueryExecutor::KSchemaOnlyQueryExecutor(
        Support::ILogger* in_log, std::string in_query, const KConnectionSettings* in_settings,
        KSessionState* in_sessionState, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
        std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute)
        : KAbstractQueryExecutor(in_log, std::move(in_query), in_settings, in_sessionState,
                                 std::move(in_clientManager), std::move(in_codec)),
          m_prepareMetadataNow(!in_isDirectExecute)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        // Refused before a query client is even asked for. Parameterized texts are among them
        // because Execute ignores its parameter iterators and has no values to bind.
        if (HasScriptStatements(m_context.query) || HasDMLStatements(m_context.query) ||
            HasDDLStatements(m_context.query) || IsParameterizedQueryCandidate(m_context.query))
        {
            DROVO_THROW(KInvalidSchemaOnlyQueryException(m_context.query));
        }
        // The flag must be final before PrepareColumnMetadata reads it. Direct execution without
        // large results leaves it false, which means no dry run and no placeholder; direct
        // execution with large results gets both.
        m_prepareMetadataNow = m_prepareMetadataNow || UsesLargeResults(*m_settings);
        PrepareColumnMetadata();
        if (m_prepareMetadataNow)
        {
            m_results.AddResult(new KPlaceholderResult(m_schemaColumns.get()));
            m_prepareMetadataNow = false;
        }
    }

    KSchemaOnlyQueryExecutor::~KSchemaOnlyQueryExecutor()
    {
        // Members of a derived class are destroyed before those of its base, so m_schemaColumns
        // would go before m_results. The results point to these columns and are therefore dropped
        // first.
        m_results.ResetResults();
    }

    DSI::DSIResultSetColumns* KSchemaOnlyQueryExecutor::PrepareColumnMetadata()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PrepareColumnMetadata", "unused");
        // Built once: results hold this pointer, so a second call must not replace the object
        // behind it.
        if (m_schemaColumns)
        {
            return m_schemaColumns.get();
        }
        if (m_prepareMetadataNow)
        {
            // Comes before the metadata is filled, because the catalog, schema and table names
            // below are read from the context's current record.
            GetQueryClient()->ExecuteDryRun(m_context);
        }
        std::int16_t sqlType = GetSqlTypeFromDatatypeName("STRING", m_settings->m_isOdbc3);
        // Only SQL_VARCHAR is widened; if STRING maps to some other type, that type is kept.
        if (m_settings->m_useWVarChar && (SQL_VARCHAR == sqlType))
        {
            sqlType = SQL_WVARCHAR;
        }
        Support::AutoPtr<Support::SqlTypeMetadata> typeMetadata =
            TypeMetadataFactory().CreateNewSqlTypeMetadata(sqlType, false);
        typeMetadata->SetTypeName(Support::drovo_wstring("STRING"));
        typeMetadata->SetSqlTypeName(Support::drovo_wstring("STRING"));
        typeMetadata->SetLengthOrIntervalPrecision(m_settings->m_defaultStringColumnLength);

        Support::AutoPtr<DSI::DSIColumnMetadata> columnMetadata(new MetadataEngine::V1::KColumnMetadata());
        // The owner is typed as the base class, so this reference is the way to the derived
        // fields. It is used only until the column is made from the two pointers.
        auto& metadata = static_cast<MetadataEngine::V1::KColumnMetadata&>(*columnMetadata);
        const MetadataEngine::V1::KTableIdentifier& destination = m_context.current->destinationTable;
        metadata.m_name = Support::drovo_wstring("SCHEMA");
        metadata.m_label = metadata.m_name;
        metadata.m_catalogName = Support::drovo_wstring::CreateFromUTF8(destination.GetProjectId());
        metadata.m_schemaName = Support::drovo_wstring::CreateFromUTF8(destination.GetDatasetId());
        metadata.m_tableName = Support::drovo_wstring::CreateFromUTF8(destination.GetTableId());
        metadata.m_nullable = 1;
        metadata.m_updatable = 0;
        metadata.m_columnAttribute = 2;
        metadata.m_charOrBinarySize = static_cast<std::int32_t>(m_settings->m_defaultStringColumnLength);
        metadata.m_autoUnique = false;
        // Asked for the final type, after the possible change to SQL_WVARCHAR.
        metadata.m_caseSensitive = TypeUtilities().IsAnyCharacterType(sqlType);
        metadata.m_unnamed = false;
        metadata.m_columnFlag = true;
        metadata.m_typeDetail = "SCHEMA_ONLY Column.";

        m_schemaColumns = std::make_unique<DSI::DSIResultSetColumns>(true);
        Support::AutoPtr<DSI::IColumn> column(new DSI::DSIResultSetColumn(typeMetadata, columnMetadata));
        m_schemaColumns->AddColumn(column);
        return m_schemaColumns.get();
    }

    void KSchemaOnlyQueryExecutor::Execute(Support::IWarningListener*, DSI::IParameterSetIter*,
                                           DSI::IParameterSetIter*, DSI::IParameterSetStatusSet* in_statusSet)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Execute", "unused");
        ResetExecute(in_statusSet);
        // ManageResultsAndAdd takes no arguments, so the response travels to it through the
        // member. If the query throws, neither the job is forgotten here nor a result added.
        m_lastResponse = GetQueryClient()->ExecuteQuery(m_context);
        m_context.ForgetRunningJob();
        ManageResultsAndAdd();
    }

    void KSchemaOnlyQueryExecutor::ManageResultsAndAdd()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ManageResultsAndAdd", "unused");
        // No response and a response without the member both give null and end in the same
        // exception.
        const KJsonValue* schema =
            m_lastResponse ? CorvalynApi::V3::JsonMembers::Find(m_lastResponse->GetDocument(), "schema") : nullptr;
        if (nullptr == schema)
        {
            DROVO_THROW(KNoSchemaInResponseException(m_context.query));
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> writer(
            buffer);
        schema->Accept(writer);
        // The text is built from pointer and size, so its length does not depend on a terminator.
        m_results.AddResult(
            new KSchemaOnlyResultSet(m_log, m_schemaColumns.get(), std::string(buffer.GetString(), buffer.GetSize())));
    }
}
