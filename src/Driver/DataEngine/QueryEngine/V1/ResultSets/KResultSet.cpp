/*
 * Turns requests for rows, cells and row blocks into calls on one fetcher that is made on first
 * use. Initialize copies the job's details out of the context's current record, so the fetcher can
 * be built later, when the context may have moved on to another job. InitializeFetcher builds the
 * fetcher and registers its cancel hook; ReleaseFetcher undoes both. MoveToNextRow and DoBulkFetch
 * also start a storage fetcher before its first row and change to REST pages if its threads cannot
 * start. The schema-only and placeholder results at the end work without a fetcher.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Results/DSITypeUtilities.h"
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KHighThroughputAPIFetcher.h"
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KParallelFetcher.h"
#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

#include <limits>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        // Returned by GetRowCount of all three result classes, whose HasRowCount is false: the
        // largest 64-bit value stands for "not known", so that it is not mistaken for an empty
        // result.
        constexpr std::uint64_t NO_ROW_COUNT = std::numeric_limits<std::uint64_t>::max();
    }

    // in_context->current and its columns must be set before this runs, since the initializer list
    // already dereferences them. The column pointer is taken once here; Initialize reads through
    // it but does not point it elsewhere.
    KResultSet::KResultSet(Support::ILogger* in_log, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                           const KConnectionSettings* in_settings, KQueryContext* in_context)
        : m_log(in_log), m_context(in_context), m_settings(in_settings), m_columns(in_context->current->columns.get()),
          m_clientManager(std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "KResultSet", "unused");
        Initialize();
    }

    KResultSet::~KResultSet()
    {
        ReleaseFetcher();
    }

    // Can be called with no fetcher and no hook, and more than once: each step tests or clears its
    // own member.
    void KResultSet::ReleaseFetcher()
    {
        // The hook holds a raw pointer to the fetcher and sits in the context, which outlives this
        // result. It has to go before the fetcher is destroyed, or a later cancel would call into
        // freed memory.
        if (0 != m_cancelHook)
        {
            m_context->cancelHooks.Remove(m_cancelHook);
            m_cancelHook = 0;
        }
        if (m_fetcher)
        {
            m_fetcher->StopFetching();
        }
        m_fetcher.reset();
        m_unstartedStorageFetcher = nullptr;
    }

    // Starts a storage fetcher that has not run yet and, if it cannot start, replaces it. For a
    // REST fetcher, and on later calls, the pointer is null and this costs one test.
    void KResultSet::ReadRestPagesWithoutThreadRoom()
    {
        // Clearing the member while reading it makes the start attempt happen once per fetcher.
        KHighThroughputAPIFetcher* const storage = std::exchange(m_unstartedStorageFetcher, nullptr);
        if (nullptr == storage)
        {
            return;
        }
        // The road's choice judged the room from the kernel's counts; what the module finds as it
        // starts (the application's threads meanwhile, gRPC's own, a filter no count shows) ends
        // here, before any row, as that choice ends: REST pages with one WARNING.
        const std::string why = storage->StartOrFindNoThreadRoom();
        // An empty reason means that the fetcher started and stays in place.
        if (why.empty())
        {
            return;
        }
        WARNING_LOG(m_log, NS, "KResultSet", "ReadRestPagesWithoutThreadRoom",
                    "The storage read API cannot serve this process now: %s. The result is read over REST pages "
                    "instead of the storage read API.",
                    why.c_str());
        // Destroys the object that storage points to, so storage must not be used below. The
        // reason text is a string of its own.
        ReleaseFetcher();
        m_fetcher = MakeRestFetcher();
        IKQueryResultsFetcher* const fetcher = m_fetcher.get();
        // The hook is added before the flag is read. In the reverse order a cancel arriving
        // between the two steps would find no hook, and the flag would already have been read as
        // false.
        m_cancelHook = m_context->cancelHooks.Add([fetcher] { fetcher->Interrupt(); });
        if (m_context->cancelled.load())
        {
            fetcher->Interrupt();
        }
    }

    // May run again on the same result, as KResults::Next does for a script's child job. It fills
    // m_fetchJob, which a REST fetcher reads by reference, so it belongs before the first row is
    // fetched.
    void KResultSet::Initialize()
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "Initialize", "unused");
        const std::uint16_t count = m_columns->GetColumnCount();
        // Assigning fresh entries, rather than resizing, clears the flags left by an earlier pass;
        // a column without Kevra metadata then keeps the defaults.
        m_columnInfos.assign(count, KResultColumnInfo());
        for (std::uint16_t i = 0; i < count; ++i)
        {
            const DSI::IColumn* column = m_columns->GetColumn(i);
            KResultColumnInfo& info = m_columnInfos[i];
            info.name = column->GetName().GetAsUTF8();
            info.sqlType = column->GetMetadata()->GetSqlType();
            info.dataType = KCVDatatype(column->GetMetadata()->GetSqlTypeName().GetAsUTF8());
            if (const auto* metadata =
                    dynamic_cast<const MetadataEngine::V1::KColumnMetadata*>(&column->GetColumnMetadata()))
            {
                info.isComplex = metadata->m_isNested;
                info.isRepeated = metadata->m_isRepeated;
            }
        }
        const KStatementInfo& record = *m_context->current;
        m_fetchJob.m_projectId = m_settings->m_catalog;
        m_fetchJob.m_jobId = record.jobId;
        m_fetchJob.m_location = record.location;
        // A negative setting becomes 0, which makes KFetchTask leave the page size out of its
        // request. Without the clamp, -1 would turn into 18446744073709551615 rows.
        m_fetchJob.m_rowsPerPage = static_cast<std::uint64_t>(std::max(0, m_context->rowsPerBlock));
        m_fetchJob.m_captureComplex = !m_context->useLegacySql;
        // Clamped for the same reason: -1 would become 4294967295 ms. Unlike the page size, a
        // timeout of 0 is still sent.
        m_fetchJob.m_timeoutMs = static_cast<std::uint32_t>(std::max(0, m_context->timeoutMs));
        m_jobSerial = m_context->jobSerial;
        m_fetchWithHighThroughput = record.fetchWithHighThroughput;
        m_destinationTable = record.destinationTable;
        // Ownership of the client moves from the record to this result. The move goes through the
        // context because record is a const reference.
        m_storageAhead = std::move(m_context->current->storageClient);
    }

    // Builds the fetcher from the members that Initialize filled, so Initialize must have run. The
    // fetcher is not started here: a storage fetcher is remembered as unstarted until rows are
    // asked for.
    void KResultSet::InitializeFetcher()
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "InitializeFetcher", "unused");
        // The old fetcher reads the job and schema records that the new one is built from.
        ReleaseFetcher();
        m_fetcher = ReadsThroughStorageApi() ? MakeHighThroughputFetcher() : MakeRestFetcher();
        m_unstartedStorageFetcher = dynamic_cast<KHighThroughputAPIFetcher*>(m_fetcher.get());
        IKQueryResultsFetcher* const fetcher = m_fetcher.get();
        // The hook captures the fetcher and not this result, so it is tied to this one fetcher and
        // has to be replaced together with it.
        m_cancelHook = m_context->cancelHooks.Add([fetcher] { fetcher->Interrupt(); });
        if (m_context->cancelled.load())
        {
            // The cancel of this call came while the fetcher was being made.
            fetcher->Interrupt();
        }
    }

    // For a job that chose the storage API, columns INT64 and INTERVAL give false while
    // m_unsupportedHtapiFallback is on, and true when it is off, because the columns are then not
    // looked at.
    bool KResultSet::ReadsThroughStorageApi() const
    {
        if (!m_fetchWithHighThroughput)
        {
            return false;
        }
        // The storage read API cannot carry INTERVAL values: such a result stays on REST pages
        // unless the connection turned that fallback off.
        if (!m_settings->m_unsupportedHtapiFallback)
        {
            return true;
        }
        for (std::uint16_t i = 0; i < m_columns->GetColumnCount(); ++i)
        {
            if ("INTERVAL" == m_columns->GetColumn(i)->GetMetadata()->GetSqlTypeName().GetAsUTF8())
            {
                return false;
            }
        }
        return true;
    }

    // Uses the client made ahead if there is one, and otherwise opens its own with the current
    // token. The token renewer holds its own reference to the client manager instead of this
    // result, so it does not depend on the result's members.
    std::unique_ptr<IKQueryResultsFetcher> KResultSet::MakeHighThroughputFetcher()
    {
        const MetadataEngine::V1::KTableIdentifier& table = m_destinationTable;
        const std::string token = m_clientManager->GetCredentials().GetToken();
        std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> api;
        if (m_storageAhead)
        {
            // Take can yield nothing, in which case the branch below makes a new client. The
            // holder is dropped either way, so a second fetcher of this result also makes its own.
            api = m_storageAhead->Take();
            m_storageAhead.reset();
        }
        std::unique_ptr<KHighThroughputAPIClient> client;
        if (api)
        {
            // Made at execution, its channel connecting since: the token may have been renewed.
            api->SetAccessToken(token);
            client = std::make_unique<KHighThroughputAPIClient>(m_log, std::move(api), table.GetProjectId(),
                                                                table.GetDatasetId(), table.GetTableId());
        }
        else
        {
            client = std::make_unique<KHighThroughputAPIClient>(m_log, *m_settings, token, table.GetProjectId(),
                                                                table.GetDatasetId(), table.GetTableId());
        }
        // A read can outlast its token: a stream refused for it resumes with the connection's next one.
        client->SetTokenRenewer([manager = m_clientManager](const std::string& in_refused)
                                { return manager->RenewCredentials(in_refused).GetToken(); });
        return std::make_unique<KHighThroughputAPIFetcher>(m_log, std::move(client), m_columnInfos);
    }

    // The schema texts are rebuilt in column order, so that an index means the same column in
    // m_columnSchemas and in m_columnInfos.
    std::unique_ptr<IKQueryResultsFetcher> KResultSet::MakeRestFetcher()
    {
        m_columnSchemas.clear();
        for (std::uint16_t i = 0; i < m_columns->GetColumnCount(); ++i)
        {
            const DSI::IColumn* column = m_columns->GetColumn(i);
            const auto* metadata = dynamic_cast<const MetadataEngine::V1::KColumnMetadata*>(&column->GetColumnMetadata());
            // The detailed type text is preferred; a column without it, or without Kevra metadata,
            // falls back to its plain type name.
            m_columnSchemas.push_back(((nullptr != metadata) && !metadata->m_typeDetail.empty())
                                          ? metadata->m_typeDetail
                                          : column->GetMetadata()->GetSqlTypeName().GetAsUTF8());
        }
        // A later parameter set's job has replaced this job's first page: the fetcher asks for it.
        const std::string* firstPage = (m_jobSerial == m_context->jobSerial) ? &m_context->firstPageJson : nullptr;
        // firstPage points into the context and is not a copy. If this result was initialized at
        // serial 3, the page is passed on while the context is still at 3; at serial 4 the pointer
        // is null.
        return std::make_unique<KParallelFetcher>(m_log, m_clientManager, m_fetchJob, firstPage, m_columnInfos,
                                                  m_columnSchemas);
    }

    bool KResultSet::MoveToNextRow()
    {
        if (!m_fetcher)
        {
            InitializeFetcher();
        }
        // Has to come before the first row is read, the last point at which the fetcher can be
        // exchanged without losing or repeating rows. It may replace m_fetcher, so no pointer to
        // the old one may be kept across this call.
        ReadRestPagesWithoutThreadRoom();
        return m_fetcher->MoveToNextRow();
    }

    bool KResultSet::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                  std::int64_t in_maxSize)
    {
        if (!m_fetcher)
        {
            InitializeFetcher();
        }
        return m_fetcher->RetrieveDataFromCell(in_column, io_data, in_offset, in_maxSize);
    }

    // The column checks run first, so a refused set of columns creates no fetcher. If they pass,
    // the fetcher decides, and asking it may create it without starting it.
    bool KResultSet::IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns)
    {
        for (const std::uint16_t index : in_boundColumns)
        {
            // Indexes count from 0: with three columns, index 3 is refused here before it could
            // read past the vector.
            if (index >= m_columnInfos.size())
            {
                return false;
            }
            const KResultColumnInfo& info = m_columnInfos[index];
            if (info.isComplex || info.isRepeated)
            {
                return false;
            }
            switch (info.sqlType)
            {
                case SQL_BIGINT:
                case SQL_DOUBLE:
                case SQL_FLOAT:
                case SQL_TYPE_DATE:
                case SQL_TYPE_TIMESTAMP:
                case SQL_NUMERIC:
                case SQL_DECIMAL:
                    break;
                case SQL_CHAR:
                case SQL_VARCHAR:
                case SQL_LONGVARCHAR:
                case SQL_WCHAR:
                case SQL_WVARCHAR:
                case SQL_WLONGVARCHAR:
                    // The page's text goes to the converters as it is.
                    if (Support::ENC_UTF8 != m_columns->GetColumn(index)->GetMetadata()->GetEncoding())
                    {
                        return false;
                    }
                    break;
                // One column of another type, such as SQL_TYPE_TIME, sends the whole rowset down
                // the row-by-row path.
                default:
                    return false;
            }
        }
        if (!m_fetcher)
        {
            InitializeFetcher();
        }
        return m_fetcher->IsBulkFetchSupported(in_boundColumns);
    }

    std::uint64_t KResultSet::DoBulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor)
    {
        if (!m_fetcher)
        {
            InitializeFetcher();
        }
        // IsBulkFetchSupported may have made the fetcher without starting it, so the start check
        // is needed here too.
        ReadRestPagesWithoutThreadRoom();
        return m_fetcher->BulkFetch(in_rowsetSize, in_processor);
    }

    std::uint64_t KResultSet::GetRowCount()
    {
        return NO_ROW_COUNT;
    }

    // The fetcher is stopped but kept, with its hook, until ReleaseFetcher. That calls
    // StopFetching again, so a fetcher has to accept being stopped twice.
    void KResultSet::DoCloseCursor()
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "DoCloseCursor", "unused");
        if (m_fetcher)
        {
            m_fetcher->StopFetching();
        }
    }

    KSchemaOnlyResultSet::KSchemaOnlyResultSet(Support::ILogger* in_log, DSI::DSIResultSetColumns* in_columns,
                                               std::string in_schema)
        : m_log(in_log), m_columns(in_columns)
    {
        ENTRANCE_LOG(m_log, NS, "KSchemaOnlyResultSet", "KSchemaOnlyResultSet", "unused");
        m_texts.push_back(std::move(in_schema));
    }

    KSchemaOnlyResultSet::~KSchemaOnlyResultSet() = default;

    // With the one text, the first call stays at position 0 and returns true, the second moves to
    // 1 and returns false. Later calls leave the position at 1, so it cannot run on past the end.
    bool KSchemaOnlyResultSet::MoveToNextRow()
    {
        if (!m_started)
        {
            m_started = true;
            m_position = 0;
        }
        else if (m_position < m_texts.size())
        {
            ++m_position;
        }
        return m_position < m_texts.size();
    }

    bool KSchemaOnlyResultSet::RetrieveData(std::uint16_t, Support::SqlData* io_data, std::uint64_t in_offset,
                                            std::int64_t in_maxSize)
    {
        // at() throws std::out_of_range once the rows are used up, instead of reading past the
        // vector.
        const std::string& text = m_texts.at(m_position);
        return DSI::DSITypeUtilities::OutputConvertedStringData(text.data(), static_cast<std::int64_t>(text.size()),
                                                                Support::ENC_UTF8, io_data,
                                                                static_cast<std::int64_t>(in_offset), in_maxSize);
    }

    std::uint64_t KSchemaOnlyResultSet::GetRowCount()
    {
        return NO_ROW_COUNT;
    }

    std::uint64_t KPlaceholderResult::GetRowCount()
    {
        return NO_ROW_COUNT;
    }
}
