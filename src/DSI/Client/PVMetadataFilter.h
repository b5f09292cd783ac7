// PVMetadataFilter: a pattern-value argument ("%" any run, "_" one character, the connection's
// search-pattern escape making them literal), compiled into a LIKE matcher when the filter is
// built (escape errors surface then). A null pattern passes every row.
#ifndef DROVO_DSI_CLIENT_PVMETADATAFILTER_H
#define DROVO_DSI_CLIENT_PVMETADATAFILTER_H

#include "DSI/Client/StringMetadataFilter.h"
#include "Support/drovo_wstring.h"

namespace Drovo::DSI::PVMetadataFilterTexts
{
    // "%": any run of characters.
    const Support::drovo_wstring& AnyCharacters();
    // "_": exactly one character.
    const Support::drovo_wstring& OneCharacter();
}

namespace Drovo::DSI
{
    class ILikeMatcher;

    class PVMetadataFilter : public StringMetadataFilter
    {
    public:
        PVMetadataFilter(IConnection* in_connection, const Support::drovo_wstring& in_filterValue,
                         const Support::drovo_wstring& in_escapeChar, std::int32_t in_columnTag, bool in_isWide);
        ~PVMetadataFilter() override;

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        virtual Support::drovo_wstring GetFilterValue() const;
        // True when the pattern is not null and holds "_", "%" or the (non-empty) escape.
        virtual bool ContainsPatternCharacters() const;

        // Null for a null pattern; otherwise the default collation's matcher for the pattern
        // and escape in in_encoding.
        static Support::AutoPtr<ILikeMatcher> CreateLikeMatcher(const Support::drovo_wstring& in_pattern,
                                                                const Support::drovo_wstring& in_escapeChar,
                                                                Support::EncodingType in_encoding);

    private:
        Support::drovo_wstring m_filterValue;
        Support::drovo_wstring m_escapeChar;
        Support::AutoPtr<ILikeMatcher> m_likeMatcher;
    };
}

#endif
