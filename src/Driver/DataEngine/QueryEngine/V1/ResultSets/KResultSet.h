// The result objects of an execution. KResultSet reads the rows of one finished job through a
// fetcher chosen at the first row (REST pages, or the storage read API for a large result), converting
// cells by the column infos it builds from the job's columns. KSchemaOnlyResultSet returns the
// JSON text of a result schema as its one row. KPlaceholderResult has columns and no rows: it lets
// SQLDescribeCol and SQLNumResultCols answer after SQLPrepare. Each is used by the statement's
// thread only; all background work is the fetcher's, and is stopped before the fetcher goes. While a
// KResultSet has a fetcher, a cancel of its context (SQLCancel) interrupts the fetcher's read.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESULTSETS_KRESULTSET_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESULTSETS_KRESULTSET_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Results/DSISimpleResultSet.h"
#include "Driver/DataEngine/QueryEngine/V1/IKQueryResultsFetcher.h"
#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"
#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Driver/DataEngine/QueryEngine/V1/Tasks/KFetchTask.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"

#include <memory>
#include <string>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KHighThroughputAPIFetcher;

    class KResultSet : public DSI::DSISimpleResultSet
    {
    public:
        // Borrows the columns of the context's current record; the context outlives the result.
        KResultSet(Support::ILogger* in_log, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                   const KConnectionSettings* in_settings, KQueryContext* in_context);
        ~KResultSet() override;

        using DSISimpleResultSet::RetrieveData;
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        bool HasRowCount() override { return false; }
        std::uint64_t GetRowCount() override;
        DSI::IColumns* GetSelectColumns() override { return m_columns; }
        // Rowsets go to the bulk converters whole when every bound column is a scalar INT64,
        // FLOAT64, DATE, TIMESTAMP, DATETIME, NUMERIC or BIGNUMERIC, or a UTF-8 text, and the
        // fetcher reads whole blocks.
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override;

        // Rebuilds the column infos from the columns and takes the job to read from the context's
        // current record; an unknown service type name raises std::out_of_range.
        void Initialize();
        // Chooses and creates the fetcher, replacing an earlier one.
        void InitializeFetcher();
        // Where the storage read API's fetcher was made and its threads cannot start here, the
        // fetcher of REST pages takes its place before any row is read.
        void ReadRestPagesWithoutThreadRoom();

        const std::vector<KResultColumnInfo>& GetColumnInfos() const { return m_columnInfos; }

    protected:
        void DoCloseCursor() override;
        bool MoveToNextRow() override;
        std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor) override;
        // The REST page fetcher of this result's job.
        virtual std::unique_ptr<IKQueryResultsFetcher> MakeRestFetcher();
        // The storage read fetcher of this result's destination table.
        virtual std::unique_ptr<IKQueryResultsFetcher> MakeHighThroughputFetcher();
        // The job chose the storage read API and no column forces REST pages.
        bool ReadsThroughStorageApi() const;

        Support::ILogger* m_log;
        KQueryContext* m_context;
        const KConnectionSettings* m_settings;
        DSI::DSIResultSetColumns* m_columns;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        std::vector<KResultColumnInfo> m_columnInfos;

    private:
        // What the REST fetcher reads by reference while it runs: the job of this result, taken when
        // it was initialized (the context's current record moves on to later jobs).
        KFetchJob m_fetchJob;
        // The context's job serial at that time: the context's first page is this job's while it holds.
        std::uint64_t m_jobSerial = 0;
        // The job's choice of the storage read API and the table it reads, taken with the job.
        bool m_fetchWithHighThroughput = false;
        MetadataEngine::V1::KTableIdentifier m_destinationTable{std::string(), std::string(), std::string()};
        // The storage read client the execution is making ahead (see KStatementInfo), until the
        // fetcher takes it.
        std::unique_ptr<KStorageClientAhead> m_storageAhead;
        std::vector<std::string> m_columnSchemas;
        std::unique_ptr<IKQueryResultsFetcher> m_fetcher;
        // m_fetcher, while it is the storage read API's and has not started.
        KHighThroughputAPIFetcher* m_unstartedStorageFetcher = nullptr;
        // The fetcher's hook among the context's cancel hooks (0: none).
        std::uint64_t m_cancelHook = 0;

        // Stops the fetcher and lets it go; a cancel no longer reaches it.
        void ReleaseFetcher();
    };

    class KSchemaOnlyResultSet : public DSI::DSISimpleResultSet
    {
    public:
        // Borrows in_columns.
        KSchemaOnlyResultSet(Support::ILogger* in_log, DSI::DSIResultSetColumns* in_columns, std::string in_schema);
        ~KSchemaOnlyResultSet() override;

        using DSISimpleResultSet::RetrieveData;
        // Every column reads the current text.
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        bool HasRowCount() override { return false; }
        std::uint64_t GetRowCount() override;
        DSI::IColumns* GetSelectColumns() override { return m_columns; }

    protected:
        void DoCloseCursor() override {}
        bool MoveToNextRow() override;

    private:
        Support::ILogger* m_log;
        bool m_started = false;
        DSI::DSIResultSetColumns* m_columns;
        std::vector<std::string> m_texts;
        std::size_t m_position = 0;
    };

    class KPlaceholderResult : public DSI::DSISimpleResultSet
    {
    public:
        // Borrows in_columns.
        explicit KPlaceholderResult(DSI::DSIResultSetColumns* in_columns) : m_columns(in_columns) {}

        using DSISimpleResultSet::RetrieveData;
        bool RetrieveData(std::uint16_t, Support::SqlData*, std::uint64_t, std::int64_t) override { return false; }
        bool HasRowCount() override { return false; }
        std::uint64_t GetRowCount() override;
        DSI::IColumns* GetSelectColumns() override { return m_columns; }

    protected:
        void DoCloseCursor() override {}
        bool MoveToNextRow() override { return false; }

    private:
        DSI::DSIResultSetColumns* m_columns;
    };
}

#endif
