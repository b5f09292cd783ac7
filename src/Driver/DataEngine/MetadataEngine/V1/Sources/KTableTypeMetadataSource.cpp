/*
 * Returns the supported table types as rows of one text column, reading them straight from a
 * shared set. The first move after construction or CloseCursor goes to the first type, and later
 * moves advance until the end, where the cursor stays.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTableTypeMetadataSource.h"

#include "Driver/DataEngine/MetadataEngine/V1/Sources/KAbstractMetadataSource.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KTableTypeMetadataSource";
    }

    // m_types is a reference bound before m_current takes its begin(), which relies on the
    // declaration order in the class. The set must outlive this source.
    KTableTypeMetadataSource::KTableTypeMetadataSource(const DSI::DSIMetadataRestrictions& in_restrictions,
                                                       Support::ILogger* in_log)
        : DSIMetadataSource(in_restrictions), m_types(KTableType::GetSupportedTypes()), m_current(m_types.begin()),
          m_log(in_log)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KTableTypeMetadataSource", "KTableTypeMetadataSource");
    }

    void KTableTypeMetadataSource::CloseCursor()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "CloseCursor", "CloseCursor");
        m_isStarted = false;
    }

    bool KTableTypeMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                               std::int64_t in_offset, std::int64_t in_maxSize)
    {
        // Also rejects calls without a current row, since m_current must not be dereferenced at
        // the end.
        if ((DSI::DSI_TABLE_TYPE_COLUMN_TAG != in_columnTag) || !m_isStarted || (m_types.end() == m_current))
        {
            KMetadataOutput::ThrowInvalidColumn(in_columnTag);
        }
        return KMetadataOutput::Text(KTableType(*m_current).ToString(), io_data, in_offset, in_maxSize);
    }

    bool KTableTypeMetadataSource::Move()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Move", "Move");
        if (!m_isStarted)
        {
            m_isStarted = true;
            m_current = m_types.begin();
        }
        else if (m_types.end() != m_current)
        {
            // Reached only short of the end, because advancing an end iterator is undefined.
            ++m_current;
        }
        return m_types.end() != m_current;
    }
}
