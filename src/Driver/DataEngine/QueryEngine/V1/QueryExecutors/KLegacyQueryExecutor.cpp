/*
 * Prepares legacy SQL statements and leaves their execution to the base class. The constructor
 * classifies the text and then takes one of three ways: nothing for direct execution, a fixed row
 * count for a statement without rows, or a placeholder around the columns found by a dry run. The
 * dry run works on the shared m_context, so the query text is swapped there and put back
 * afterwards.
 */
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"

#include "DSI/Results/DSIFixedRowCountResult.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KLegacyQueryExecutor";
    }

    KLegacyQueryExecutor::KLegacyQueryExecutor(Support::ILogger* in_log, std::string in_query,
                                               const KConnectionSettings* in_settings, KSessionState* in_sessionState,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                               std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute)
        : KAbstractQueryExecutor(in_log, std::move(in_query), in_settings, in_sessionState,
                                 std::move(in_clientManager), std::move(in_codec))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        // Data changes, definitions and scripts report row counts here too, and cannot be wrapped
        // into the prepare-time query below.
        Classify();
        // No request is sent on this way and m_results stays empty until Execute fills it.
        if (in_isDirectExecute)
        {
            return;
        }
        if (m_context.current->isRowCount)
        {
            m_results.AddResult(new DSI::DSIFixedRowCountResult());
            return;
        }
        // The placeholder gets a bare pointer; the columns stay owned by the current record of
        // m_context.
        m_results.AddResult(new KPlaceholderResult(PrepareColumnMetadata()));
    }

    KLegacyQueryExecutor::~KLegacyQueryExecutor() = default;

    DSI::DSIResultSetColumns* KLegacyQueryExecutor::PrepareColumnMetadata()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PrepareColumnMetadata", "unused");
        std::string kept = m_context.query;
        // "SELECT a FROM t" becomes "SELECT * FROM (SELECT a FROM t) LIMIT 0": the same columns,
        // but no rows.
        m_context.query = "SELECT * FROM (" + kept + ") LIMIT 0";
        try
        {
            GetQueryClient()->ExecuteDryRun(m_context);
        }
        catch (...)
        {
            INFO_LOG(m_log, NS, CLASS, "PrepareColumnMetadata",
                     "Failed to retrieve column metadata, not returning metadata at prepare.");
            // Execution reads m_context.query later, so the user's text must return on this path
            // too. The exception then leaves the constructor.
            m_context.query = std::move(kept);
            throw;
        }
        m_context.query = std::move(kept);
        return m_context.current->columns.get();
    }
}
