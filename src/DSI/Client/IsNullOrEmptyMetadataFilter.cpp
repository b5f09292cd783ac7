/*
 * Accepts rows whose string cell is NULL or has no content. There is no value to compare with, so
 * the constructor and Clone pass on just the connection, column tag and width flag, and the base
 * class's holder supplies the cell.
 */
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlData.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    IsNullOrEmptyMetadataFilter::IsNullOrEmptyMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag,
                                                             bool in_isWide)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide)
    {
    }

    AutoPtr<DSIMetadataFilter> IsNullOrEmptyMetadataFilter::Clone() const
    {
        return AutoPtr<DSIMetadataFilter>(new IsNullOrEmptyMetadataFilter(m_connection, m_columnTag, m_isWide));
    }

    bool IsNullOrEmptyMetadataFilter::DoFilter()
    {
        SqlData* const holder = m_sqlData.Get();
        // NULL is tested first, so the length is asked only of a real value. A cell of one space
        // has a nonzero length and is rejected.
        return holder->IsNull() || (0 == holder->GetLength());
    }

    // Only the call is logged, as this filter has no value to show.
    void IsNullOrEmptyMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        DROVO_LOG_SWALLOW_EXCEPTIONS("ENTRANCE_LOG_SWALLOW_EXCEPTIONS.", ENTRANCE_LOG, in_log, "Drovo::DSI",
                                     "IsNullOrEmptyMetadataFilter", "LogFilter", "unused");
    }

    void IsNullOrEmptyMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
