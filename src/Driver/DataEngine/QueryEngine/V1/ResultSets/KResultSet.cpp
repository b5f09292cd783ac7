#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Results/DSITypeUtilities.h"
#if __has_include("Driver/DataEngine/QueryEngine/V1/Fetchers/KParallelFetcher.h")
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KParallelFetcher.h"
#define DROVO_HAS_PARALLEL_FETCHER 1
#else
#include "DSI/Exceptions/DSIException.h"
#endif
#include "Driver/Utils/KColumnHelper.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::uint64_t NO_ROW_COUNT = std::numeric_limits<std::uint64_t>::max();
    }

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
        if (m_fetcher)
        {
            m_fetcher->StopFetching();
        }
        m_fetcher.reset();
    }

    void KResultSet::Initialize()
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "Initialize", "unused");
        const std::uint16_t count = m_columns->GetColumnCount();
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
    }

    void KResultSet::InitializeFetcher()
    {
        ENTRANCE_LOG(m_log, NS, "KResultSet", "InitializeFetcher", "unused");
        // The storage read path is not part of this driver yet (FinalizeExecute never chooses it):
        // every result reads REST pages.
        std::unique_ptr<IKQueryResultsFetcher> fetcher = MakeRestFetcher();
        if (m_fetcher)
        {
            m_fetcher->StopFetching();
        }
        m_fetcher = std::move(fetcher);
    }

    std::unique_ptr<IKQueryResultsFetcher> KResultSet::MakeRestFetcher()
    {
#ifdef DROVO_HAS_PARALLEL_FETCHER
        return std::make_unique<KParallelFetcher>(m_log, m_clientManager, m_settings, m_context, m_columnInfos);
#else
        DROVO_THROW(DSI::DSIException(DSI::DSIMessage::FuncNotSupportedOptional));
#endif
    }

    bool KResultSet::MoveToNextRow()
    {
        if (!m_fetcher)
        {
            InitializeFetcher();
        }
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

    bool KResultSet::IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns)
    {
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
        return m_fetcher->BulkFetch(in_rowsetSize, in_processor);
    }

    std::uint64_t KResultSet::GetRowCount()
    {
        return NO_ROW_COUNT;
    }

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
