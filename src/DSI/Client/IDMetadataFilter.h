// IDMetadataFilter: an identifier argument (SQL_ATTR_METADATA_ID on). The text between the
// first two identifier quotes is kept as it is; an unquoted identifier loses its trailing
// spaces and tabs. Rows compare without regard to case. A null identifier passes every row.
#ifndef DROVO_DSI_CLIENT_IDMETADATAFILTER_H
#define DROVO_DSI_CLIENT_IDMETADATAFILTER_H

#include "DSI/Client/StringMetadataFilter.h"

namespace Drovo::DSI
{
    class IDMetadataFilter : public StringMetadataFilter
    {
    public:
        IDMetadataFilter(IConnection* in_connection, const Support::drovo_wstring& in_filterValue,
                         const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_columnTag,
                         bool in_isWide);

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        // The identifier after quote handling.
        virtual Support::drovo_wstring GetFilterValue() const;

        // The quote handling described above.
        static Support::drovo_wstring ProcessIdentifier(const Support::drovo_wstring& in_identifier,
                                                        const Support::drovo_wstring& in_identifierQuoteChar);

    private:
        struct ProcessedTag
        {
        };
        IDMetadataFilter(IConnection* in_connection, const Support::drovo_wstring& in_processedValue,
                         std::int32_t in_columnTag, bool in_isWide, ProcessedTag);

        Support::drovo_wstring m_filterValue;
    };
}

#endif
