// DSIMetadataFilter: one catalog-function argument turned into a test of one catalog column
// (its column tag). The filtered metadata result reads the column's cell of each row into the
// filter's holder (GetSqlData) and asks DoFilter whether the row passes. Accept hands the filter
// to the restriction generator's Visit overload for its class. A filter owns its holder and is
// owned by the result that applies it; one thread uses it at a time.
#ifndef DROVO_DSI_CLIENT_DSIMETADATAFILTER_H
#define DROVO_DSI_CLIENT_DSIMETADATAFILTER_H

#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class ILogger;
    class SqlData;
}

namespace Drovo::DSI
{
    class DSIMetadataRestrictionGenerator;

    class DSIMetadataFilter
    {
    public:
        virtual ~DSIMetadataFilter() = default;
        DSIMetadataFilter(const DSIMetadataFilter&) = delete;
        DSIMetadataFilter& operator=(const DSIMetadataFilter&) = delete;

        // A new equal filter owned by the caller; the base raises InvalidOperationException
        // (DV_ERR_INVALID_OPR).
        virtual Support::AutoPtr<DSIMetadataFilter> Clone() const;
        // Whether the value now in the holder passes.
        virtual bool DoFilter() = 0;
        // The holder the tested column's cell is read into; owned by the filter.
        virtual Support::SqlData* GetSqlData() = 0;
        // Writes the filter's value to in_log (must not be null); never throws.
        virtual void LogFilter(Support::ILogger* in_log) = 0;
        // Calls the generator's Visit overload for this class; the generator must not be null.
        virtual void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) = 0;

        // Writes in_value into the holder and answers DoFilter.
        bool Filter(const Support::drovo_wstring& in_value);

        std::int32_t GetColumnTag() const { return m_columnTag; }

    protected:
        explicit DSIMetadataFilter(std::int32_t in_columnTag) : m_columnTag(in_columnTag) {}

        std::int32_t m_columnTag;
    };

    // The filters of one catalog call, in the order they were made; the list owns them.
    typedef std::vector<Support::AutoPtr<DSIMetadataFilter>> DSIMetadataFilterList;
}

#endif
