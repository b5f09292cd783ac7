// IKQueryResultsFetcher: what a result set requires of the fetcher that reads its rows. A fetcher
// is used by the one thread that holds the statement; StopFetching ends its background work and
// returns only when none of it still runs, so the fetcher may then be destroyed. Interrupt is the
// one call that comes from another thread (a cancel): the read it finds blocked, or the next one,
// ends at once with OperationCanceled (HY008), and so does every later read.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_IKQUERYRESULTSFETCHER_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_IKQUERYRESULTSFETCHER_H

#include <cstdint>
#include <set>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::DSI
{
    class IBulkProcessor;
}

namespace Drovo::Kevra::QueryEngine::V1
{
    class IKQueryResultsFetcher
    {
    public:
        virtual ~IKQueryResultsFetcher() = default;

        // False at the end of the data.
        virtual bool MoveToNextRow() = 0;
        // The data-store RetrieveData contract on the current row: true while more of the cell
        // remains after the piece written.
        virtual bool RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                          std::int64_t in_maxSize) = 0;
        virtual void StopFetching() = 0;
        // Safe from any thread while the reader uses the fetcher; never blocks on the network.
        virtual void Interrupt() = 0;

        // A fetcher that converts whole rowsets into bound arrays says so here; the result set then
        // hands its BulkFetch calls on. By default rows are read one at a time.
        virtual bool IsBulkFetchSupported(const std::set<std::uint16_t>& /*in_boundColumns*/) { return false; }
        // Called only when IsBulkFetchSupported answered true; the number of rows fetched.
        virtual std::uint64_t BulkFetch(std::uint64_t /*in_rowsetSize*/, DSI::IBulkProcessor* /*in_processor*/) { return 0; }
    };
}

#endif
