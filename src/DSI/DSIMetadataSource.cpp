/*
 * Supplies the defaults for a source without extra columns.
 */
#include "DSI/DSIMetadataSource.h"

#include "DSI/DSIException.h"

namespace Drovo::DSI
{
DSIMetadataSource::DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions) :
    m_restrictions(in_restrictions)
{
}

DSIMetadataSource::~DSIMetadataSource() = default;

void DSIMetadataSource::GetExtraColumns(std::vector<IColumn*>&)
{
}

bool DSIMetadataSource::GetCustomMetadata(std::uint16_t, Support::SqlData*, std::int64_t, std::int64_t)
{
    // A source that overrides GetExtraColumns must override this too, or reading those columns
    // ends in this general error.
    DROVO_THROW(DSIException(Support::DIAG_GENERAL_ERROR, Support::drovo_wstring(u"FuncNotSupported")));
}
}
