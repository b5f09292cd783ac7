// ApplyNameFilter: narrows one fetched page with a name filter that a catalog call passed down
// (a pattern the listing itself cannot apply), before any of its entries reaches the catalog
// result. Each entry's name (UTF-8; the column's own wide name for columns) is written into the
// filter's holder and the filter decides; rejected entries are removed, kept ones keep their
// order. The filter is not owned. Returns the number removed.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPAGENAMEFILTER_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KPAGENAMEFILTER_H

#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DSI
{
    class DSIMetadataFilter;
    class DSIResultSetColumns;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    // Whether in_filter accepts the UTF-8 name (an empty name is tested as NULL).
    bool AcceptsName(DSI::DSIMetadataFilter& in_filter, const std::string& in_name);

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter,
                                std::vector<std::pair<std::string, std::string>>& io_projects);
    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<std::string>& io_datasets);
    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<KTableIdentifier>& io_tables);
    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<KRoutineIdentifier>& io_routines);
    // Every column is tested once; a removed column is destroyed. out_positions (may be null)
    // receives the 1-based place in the table of each column kept, in order.
    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, DSI::DSIResultSetColumns& io_columns,
                                std::vector<std::uint16_t>* out_positions = nullptr);

    // The value of a string filter (a null string for a NULL argument or a filter of another kind).
    Support::drovo_wstring GetFilterValue(const DSI::DSIMetadataFilter& in_filter);
}

#endif
