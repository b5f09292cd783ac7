/*
 * Tests a column cell against one string argument by comparing raw bytes. The constructor converts
 * the argument through ConvertToEncoding up front, so DoFilter only compares lengths and memory
 * against whatever m_sqlData holds for the current row. LogFilter and GetFilterValue work on the
 * unconverted value, and Accept hands the filter to a restriction generator.
 */
#include "DSI/Client/OAMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        IWStringConverter* GetConverter()
        {
            // Without a platform there is no converter to ask for, so ConvertToEncoding is handed
            // nullptr.
            Platform* const platform = Platform::GetPlatform();
            return (nullptr == platform) ? nullptr : platform->GetWStringConverter();
        }
    }

    OAMetadataFilter::OAMetadataFilter(IConnection* in_connection, const drovo_wstring& in_filterValue,
                                       std::int32_t in_columnTag, bool in_isWide)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide), m_filterValue(in_filterValue)
    {
        m_convertedFilterValue = ConvertToEncoding(m_filterValue, m_encoding, GetConverter());
    }

    AutoPtr<DSIMetadataFilter> OAMetadataFilter::Clone() const
    {
        return AutoPtr<DSIMetadataFilter>(new OAMetadataFilter(m_connection, m_filterValue, m_columnTag, m_isWide));
    }

    bool OAMetadataFilter::DoFilter()
    {
        // This test comes before the holder is looked at, so a null argument accepts the row even
        // when there is no holder.
        if (m_filterValue.IsNull())
        {
            return true;
        }
        SqlData* const holder = m_sqlData.Get();
        if (nullptr == holder)
        {
            return false;
        }
        // A NULL cell reads as empty: its holder may still carry the previous row's bytes.
        const std::int64_t cellLength = holder->IsNull() ? 0 : static_cast<std::int64_t>(holder->GetLength());
        // Equal lengths are what keep memcmp below inside both buffers.
        if (cellLength != m_convertedFilterValue.m_length)
        {
            return false;
        }
        // A NULL cell also arrives here with length 0, so an empty argument selects NULL cells as
        // well as empty ones.
        if (0 == cellLength)
        {
            return true;
        }
        return 0 == std::memcmp(holder->GetBuffer(), m_convertedFilterValue.m_bytes.get(),
                                static_cast<std::size_t>(cellLength));
    }

    drovo_wstring OAMetadataFilter::GetFilterValue() const
    {
        return m_filterValue;
    }

    void OAMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        const std::string value = m_filterValue.IsNull() ? std::string("<NULL>") : m_filterValue.GetAsUTF8();
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "OAMetadataFilter", "LogFilter",
                                     "Filter string (in UTF-8) is %s", value.c_str());
    }

    void OAMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
