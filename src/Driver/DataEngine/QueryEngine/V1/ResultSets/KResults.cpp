/*
 * Moves an execution's result list on to its next result. For a script, Next makes the following
 * child job current in the context, has the client finalize it, and then advances the base list,
 * repeating this while the child is marked to be skipped. The position lives in the context's
 * childCursor, not in this class.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResults.h"

#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KResults";
    }

    KResults::KResults(Support::ILogger* in_log, KQueryContext* in_context,
                       std::shared_ptr<V2::KAbstractQueryClient> in_client)
        : m_log(in_log), m_context(in_context), m_client(std::move(in_client))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
    }

    KResults::~KResults() = default;

    void KResults::ResetResults()
    {
        ClearResults();
        Reset();
    }

    bool KResults::Next()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Next", "unused");
        KStatementInfo& main = m_context->main;
        if (!main.hasChildJobs)
        {
            // The results of the parameter sets, one after the other, each finalized when it was added.
            return DSIResults::Next();
        }
        // An unset cursor, a finished walk or a missing client ends the results.
        if (!m_context->childCursor || (*m_context->childCursor >= main.children.size()) || !m_client)
        {
            return false;
        }
        bool advanced = false;
        do
        {
            const std::size_t next = *m_context->childCursor + 1;
            // With three children, a cursor at 1 leads to child 2. From 2, next is 3: the cursor
            // is parked at 3 and later calls stop at the check above.
            if (next >= main.children.size())
            {
                m_context->childCursor = main.children.size();
                return false;
            }
            m_context->MakeChildCurrent(next);
            m_client->FinalizeExecute(*m_context, V2::KResponsePtr());
            advanced = DSIResults::Next();
        } while (m_context->current->skip);

        if (advanced && !m_context->current->isRowCount)
        {
            if (auto* resultSet = dynamic_cast<KResultSet*>(GetCurrentResult()))
            {
                // Takes the column infos and job from the child just made current.
                resultSet->Initialize();
            }
        }
        return advanced;
    }
}
