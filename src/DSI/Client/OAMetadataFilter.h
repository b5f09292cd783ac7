// OAMetadataFilter: an ordinary argument, compared exactly (bytes, case and trailing blanks
// count) with the column. A null argument passes every row.
#ifndef DROVO_DSI_CLIENT_OAMETADATAFILTER_H
#define DROVO_DSI_CLIENT_OAMETADATAFILTER_H

#include "DSI/Client/StringMetadataFilter.h"

namespace Drovo::DSI
{
    class OAMetadataFilter : public StringMetadataFilter
    {
    public:
        OAMetadataFilter(IConnection* in_connection, const Support::drovo_wstring& in_filterValue,
                         std::int32_t in_columnTag, bool in_isWide);

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        virtual Support::drovo_wstring GetFilterValue() const;

    private:
        Support::drovo_wstring m_filterValue;
        // m_filterValue in the holder's encoding, converted once.
        ConvertedFilterValue m_convertedFilterValue;
    };
}

#endif
