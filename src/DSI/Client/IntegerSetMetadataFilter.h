// IntegerSetMetadataFilter: a set of 32-bit numbers of which an INTEGER column must hold one.
// An empty set passes every row; otherwise a NULL cell fails.
#ifndef DROVO_DSI_CLIENT_INTEGERSETMETADATAFILTER_H
#define DROVO_DSI_CLIENT_INTEGERSETMETADATAFILTER_H

#include "DSI/Client/DSIMetadataFilter.h"

namespace Drovo::Support
{
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class IConnection;

    class IntegerSetMetadataFilter : public DSIMetadataFilter
    {
    public:
        IntegerSetMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag,
                                 std::vector<std::int32_t> in_filterValues);
        ~IntegerSetMetadataFilter() override;

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        Support::SqlData* GetSqlData() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        const std::vector<std::int32_t>& GetFilterValues() const { return m_filterValues; }
        // The values in order, in decimal, joined by "," (empty for an empty set).
        const Support::drovo_wstring& GetFilterString() const { return m_filterString; }

    private:
        std::vector<std::int32_t> m_filterValues;
        Support::drovo_wstring m_filterString;
        Support::AutoPtr<Support::SqlTypeMetadata> m_sqlTypeMetadata;
        Support::AutoPtr<Support::SqlData> m_sqlData;
        IConnection* m_connection;
    };
}

#endif
