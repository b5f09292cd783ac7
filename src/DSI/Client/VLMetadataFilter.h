// VLMetadataFilter: a comma-separated list of values (SQLTables' table types), each possibly
// quoted; a row passes when its column equals one item without regard to case. The list "%"
// (or a null list) passes every row; a blank list rejects every row.
#ifndef DROVO_DSI_CLIENT_VLMETADATAFILTER_H
#define DROVO_DSI_CLIENT_VLMETADATAFILTER_H

#include "DSI/Client/StringMetadataFilter.h"
#include "Support/drovo_wstring.h"

#include <vector>

namespace Drovo::DSI::VLMetadataFilterTexts
{
    // "%": a filter text equal to it accepts every value.
    const Support::drovo_wstring& AcceptAll();
    // ",": splits the trimmed filter text; one trailing separator is ignored.
    const Support::drovo_wstring& Separator();
    // ", ": joins the values when the filter is logged.
    const Support::drovo_wstring& LogJoiner();
    // "'": read by the value matching.
    const Support::drovo_wstring& Quote();
}

namespace Drovo::DSI
{
    class VLMetadataFilter : public StringMetadataFilter
    {
    public:
        // Raises DSIException "InvalidFilterVal" for a list with a missing item.
        VLMetadataFilter(IConnection* in_connection, const Support::drovo_wstring& in_filterValue,
                         const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_columnTag,
                         bool in_isWide);

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        // The raw list text as given.
        virtual Support::drovo_wstring GetFilterValue() const;
        const std::vector<Support::drovo_wstring>& GetFilterValues() const { return m_filterValues; }
        bool IsMatchNothing() const { return m_matchNothing; }

        // The items of the list (see the class comment); out_matchNothing tells a blank list.
        static std::vector<Support::drovo_wstring> ParseFilter(const Support::drovo_wstring& in_filterValue,
                                                               const Support::drovo_wstring& in_quote,
                                                               bool& out_matchNothing);

    private:
        VLMetadataFilter(const VLMetadataFilter& in_other);

        Support::drovo_wstring m_filterValue;
        std::vector<Support::drovo_wstring> m_filterValues;
        bool m_matchNothing;
    };
}

#endif
