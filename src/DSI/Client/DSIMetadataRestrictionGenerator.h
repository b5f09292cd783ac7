// DSIMetadataRestrictionGenerator: turns the filters of a catalog call (and the few arguments
// no filter represents) into the restriction map handed to the metadata source: column tag (or
// one of the keys 67..70) to value. With pass-down on, the filtered result applies every filter
// itself, so real patterns and value lists stay out of the map.
#ifndef DROVO_DSI_CLIENT_DSIMETADATARESTRICTIONGENERATOR_H
#define DROVO_DSI_CLIENT_DSIMETADATARESTRICTIONGENERATOR_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/Variant.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IDMetadataFilter;
    class IsNullOrEmptyMetadataFilter;
    class OAMetadataFilter;
    class PVMetadataFilter;
    class SmallIntMetadataFilter;
    class VLMetadataFilter;
    class IntegerSetMetadataFilter;

    // Restriction keys that are no column.
    inline constexpr std::int32_t DSI_IDENTIFIER_TYPE_RESTRICTION_KEY = 67;
    inline constexpr std::int32_t DSI_NULLABLE_RESTRICTION_KEY = 68;
    inline constexpr std::int32_t DSI_UNIQUE_RESTRICTION_KEY = 69;
    inline constexpr std::int32_t DSI_RESERVED_RESTRICTION_KEY = 70;

    class DSIMetadataRestrictionGenerator
    {
    public:
        // io_restrictions is borrowed and filled by GenerateRestrictions.
        DSIMetadataRestrictionGenerator(DSIMetadataRestrictions& io_restrictions, bool in_isPassdownEnabled);
        virtual ~DSIMetadataRestrictionGenerator() = default;
        DSIMetadataRestrictionGenerator(const DSIMetadataRestrictionGenerator&) = delete;
        DSIMetadataRestrictionGenerator& operator=(const DSIMetadataRestrictionGenerator&) = delete;

        // Visits every filter in order, then adds the numbers of SQLStatistics (table 10) and
        // SQLSpecialColumns (9) and the catalog of SQLTables' schema list (2). A null filter
        // raises DSIException "InvalidFilterInMetadataRestrictionGenerator".
        void GenerateRestrictions(std::int32_t in_tableId, const std::vector<Support::Variant>& in_parameters,
                                  const DSIMetadataFilterList& in_filters);

        // One overload per filter class; each records the filter's value (null raises as above).
        virtual void Visit(IDMetadataFilter* in_filter);
        virtual void Visit(IsNullOrEmptyMetadataFilter* in_filter);
        virtual void Visit(OAMetadataFilter* in_filter);
        virtual void Visit(PVMetadataFilter* in_filter);
        virtual void Visit(SmallIntMetadataFilter* in_filter);
        virtual void Visit(VLMetadataFilter* in_filter);
        virtual void Visit(IntegerSetMetadataFilter* in_filter);
        // Any other filter class: records nothing.
        virtual void Visit(DSIMetadataFilter* in_filter);

        bool IsPassdownEnabled() const { return m_isPassdownEnabled; }

    private:
        DSIMetadataRestrictions& m_restrictions;
        bool m_isPassdownEnabled;
    };
}

#endif
