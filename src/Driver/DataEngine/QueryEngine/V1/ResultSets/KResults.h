// KResults: the results of one execution. Besides the list behaviour of its base it walks the
// child jobs of a script, one result per SQLMoreResults: Next finalizes the next child that
// yields a result and moves the list on with it. The results of the parameter sets of an array
// execution follow one another as in the base list. Used by the statement's thread only.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESULTSETS_KRESULTS_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESULTSETS_KRESULTS_H

#include "DSI/Results/DSIResults.h"
#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"
#include "Support/ILogger.h"

#include <memory>

namespace Drovo::Kevra::QueryEngine::V2
{
    class KAbstractQueryClient;
}

namespace Drovo::Kevra::QueryEngine::V1
{
    class KResults : public DSI::DSIResults
    {
    public:
        // The context outlives the list; the client may be empty until the executor chose one.
        KResults(Support::ILogger* in_log, KQueryContext* in_context,
                 std::shared_ptr<V2::KAbstractQueryClient> in_client);
        ~KResults() override;

        bool Next() override;

        void SetQueryClient(std::shared_ptr<V2::KAbstractQueryClient> in_client) { m_client = std::move(in_client); }
        // Deletes every result and returns to the start.
        void ResetResults();

    private:
        Support::ILogger* m_log;
        KQueryContext* m_context;
        std::shared_ptr<V2::KAbstractQueryClient> m_client;
    };
}

#endif
