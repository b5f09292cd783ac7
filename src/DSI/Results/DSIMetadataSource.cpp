/*
 * Supplies the defaults a catalog row source can inherit, and a complete source with no rows. A
 * concrete source has to provide CloseCursor, GetMetadata and Move; the remaining hooks do
 * nothing, report an unknown row count or raise.
 */
#include "DSI/Results/DSIMetadataSource.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Drovo::DSI
{
    DSIMetadataSource::DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions)
        : m_restrictions(in_restrictions)
    {
    }

    DSIMetadataSource::~DSIMetadataSource() = default;

    void DSIMetadataSource::GetCustomColumns(std::vector<IColumn*>&) {}

    // Goes with GetCustomColumns: a source that appends columns there must override this too, or
    // reading their cells raises.
    bool DSIMetadataSource::GetCustomMetadata(std::uint16_t, Support::SqlData*, std::int64_t, std::int64_t)
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }

    std::int64_t DSIMetadataSource::GetRowCount()
    {
        return -1;
    }

    void DSIMetadataSource::GetColumnMetadataOverrides(DSIColumnTypeOverrides&, DSIColumnMetadataOverrides&) {}

    void DSIMetadataSource::PassdownFilters(const std::vector<DSIMetadataFilter*>&) {}

    DSIEmptyMetadataSource::DSIEmptyMetadataSource(const DSIMetadataRestrictions& in_restrictions)
        : DSIMetadataSource(in_restrictions)
    {
    }

    DSIEmptyMetadataSource::~DSIEmptyMetadataSource() = default;

    void DSIEmptyMetadataSource::CloseCursor() {}

    bool DSIEmptyMetadataSource::GetMetadata(DSIOutputMetadataColumnTag, Support::SqlData* io_data, std::int64_t,
                                             std::int64_t)
    {
        // NULL is set explicitly so that io_data does not keep an earlier value; false says that
        // no further piece follows.
        io_data->SetNull(true);
        return false;
    }

    void DSIEmptyMetadataSource::PassdownFilters(const std::vector<DSIMetadataFilter*>&) {}

    // False on the first call already, so a loop over Move runs zero times.
    bool DSIEmptyMetadataSource::Move()
    {
        return false;
    }
}
