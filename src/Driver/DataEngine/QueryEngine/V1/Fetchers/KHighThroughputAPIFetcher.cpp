#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KHighThroughputAPIFetcher.h"

#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"

#include <cstdint>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPIFetcher";
    }

    KHighThroughputAPIFetcher::KHighThroughputAPIFetcher(Support::ILogger* in_log,
                                                         std::unique_ptr<KHighThroughputAPIClient> in_client,
                                                         const std::vector<KResultColumnInfo>& in_columns)
        : m_log(in_log), m_client(std::move(in_client)), m_columns(in_columns)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHighThroughputAPIFetcher", "unused");
    }

    KHighThroughputAPIFetcher::~KHighThroughputAPIFetcher()
    {
        // The cache points into the client's last block: it goes first.
        m_cache.reset();
        m_client.reset();
    }

    bool KHighThroughputAPIFetcher::MoveToNextRow()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextRow", "unused");
        if (m_failure)
        {
            throw *m_failure;
        }
        try
        {
            return NextRow();
        }
        catch (const Support::ErrorException& in_error)
        {
            m_failure = in_error;
            m_streamDone = true;
            throw;
        }
    }

    bool KHighThroughputAPIFetcher::NextRow()
    {
        if (!m_cache)
        {
            if (m_streamDone)
            {
                return false;
            }
            m_client->CreateReadSession();
            m_cache = std::make_unique<KHighThroughputAPIResponseCache>(m_log, m_columns);
            if (!m_client->GetNextResponse(*m_cache))
            {
                // A session without a stream, or a stream without rows: an empty result.
                m_streamDone = true;
                return false;
            }
            m_cache->SetAvroSchema(m_client->GetAvroSchema());
            INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "response %08lx",
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(m_cache.get())));
            return m_cache->MoveToNextRow(true);
        }
        if (m_cache->MoveToNextRow(false))
        {
            return true;
        }
        // Every block the client hands on holds rows, so one read decides.
        if (m_streamDone || !m_client->GetNextResponse(*m_cache))
        {
            m_streamDone = true;
            return false;
        }
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "response at 'dataLeft' %08lx",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(m_cache.get())));
        return m_cache->MoveToNextRow(true);
    }

    bool KHighThroughputAPIFetcher::RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data,
                                                         std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "RetrieveDataFromCell", "unused");
        return m_cache->RetrieveDataFromCell(in_column, io_data, in_offset, in_maxSize, m_columns[in_column]);
    }

    void KHighThroughputAPIFetcher::StopFetching()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "StopFetching", "unused");
        m_client->Cancel();
        m_streamDone = true;
    }
}
