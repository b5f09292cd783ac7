// IsNullOrEmptyMetadataFilter: an argument given as the empty string selects rows whose column
// is NULL or empty.
#ifndef DROVO_DSI_CLIENT_ISNULLOREMPTYMETADATAFILTER_H
#define DROVO_DSI_CLIENT_ISNULLOREMPTYMETADATAFILTER_H

#include "DSI/Client/StringMetadataFilter.h"

namespace Drovo::DSI
{
    class IsNullOrEmptyMetadataFilter : public StringMetadataFilter
    {
    public:
        IsNullOrEmptyMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag, bool in_isWide);

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;
    };
}

#endif
