/*
 * Builds the objects that do a statement's work: Prepare translates the SQL text and picks one of
 * three query executors, and MakeNewMetadataTable builds the source for a catalog function. Both
 * pass on the log, settings and client manager the engine was given; the executors also get the
 * session state and the codec, the catalog sources the cancel flag.
 */
#include "Driver/DataEngine/KDataEngine.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "Driver/Core/KConnection.h"
#include "Driver/DataEngine/MetadataEngine/V1/KMetadataTables.h"
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"
#include "Driver/Utils/KDialectReplacer.h"

#include <memory>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KDataEngine";
    }

    KDataEngine::KDataEngine(DSI::IStatement* in_statement, const KConnectionSettings* in_settings,
                             KSessionState* in_sessionState,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             KSharedCancelFlag in_catalogCancel)
        : DSIDataEngine(in_statement), m_log(in_statement->GetLog()), m_settings(in_settings),
          m_sessionState(in_sessionState), m_clientManager(std::move(in_clientManager)),
          m_catalogCancel(std::move(in_catalogCancel))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KDataEngine::~KDataEngine() = default;

    Support::AutoPtr<DSI::IQueryExecutor> KDataEngine::Prepare(const Support::drovo_wstring& in_sqlQuery)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Prepare", "unused");
        // Statement texts may hold literals that are secrets: DEBUG, never INFO.
        DEBUG_LOG(m_log, NS, CLASS, "Prepare", "%s", in_sqlQuery.GetAsUTF8().c_str());
        // From here on only the translated text counts: it is what the executor receives.
        std::string query = TranslateEscapes(*m_settings, in_sqlQuery);
        DEBUG_LOG(m_log, NS, CLASS, "Prepare", "Query after escape: %s", query.c_str());

        std::shared_ptr<ICodec> codec;
        // GetCodec is reached through KConnection. Under another kind of connection the cast gives
        // null, and the executor receives an empty codec pointer.
        if (auto* connection = dynamic_cast<KConnection*>(GetParentStatement()->GetParentConnection()))
        {
            codec = connection->GetCodec();
        }
        const bool direct = IsDirectExecute();
        // Tested before the dialect, so schema-only mode wins in either dialect. Each branch
        // returns at once, so query is moved from just once.
        if (SCHEMA_ONLY == m_settings->m_schemaMode.GetValue())
        {
            return Support::AutoPtr<DSI::IQueryExecutor>(new QueryEngine::V1::KSchemaOnlyQueryExecutor(
                m_log, std::move(query), m_settings, m_sessionState, m_clientManager, codec, direct));
        }
        if (1 == m_settings->m_sqlDialect)
        {
            return Support::AutoPtr<DSI::IQueryExecutor>(new QueryEngine::V1::KStandardQueryExecutor(
                m_log, std::move(query), m_settings, m_sessionState, m_clientManager, codec, direct));
        }
        // Every dialect value other than 1 ends here.
        return Support::AutoPtr<DSI::IQueryExecutor>(new QueryEngine::V1::KLegacyQueryExecutor(
            m_log, std::move(query), m_settings, m_sessionState, m_clientManager, codec, direct));
    }

    // The two unnamed texts, the escape character and the identifier quote character, are not
    // used. IsODBC3Behavior is asked at each call, so a source gets the behaviour in force when it
    // is built.
    Support::AutoPtr<DSI::DSIMetadataSource>
    KDataEngine::MakeNewMetadataTable(DSI::DSIMetadataTableID in_tableId,
                                      const DSI::DSIMetadataRestrictions& in_restrictions, const Support::drovo_wstring&,
                                      const Support::drovo_wstring&, bool in_filterAsIdentifier)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MakeNewMetadataTable", "unused");
        return MetadataEngine::V1::MakeNewMetadataSource(in_tableId, in_restrictions, in_filterAsIdentifier, m_log,
                                                         *m_settings, m_clientManager, IsODBC3Behavior(),
                                                         m_catalogCancel);
    }
}
