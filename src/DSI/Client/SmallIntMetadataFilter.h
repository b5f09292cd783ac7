// SmallIntMetadataFilter: a 16-bit number compared with a SMALLINT column. For the SCOPE column
// (tag 65) a row passes when its scope is NULL or at least the value; for any other column when
// the cell equals the value.
#ifndef DROVO_DSI_CLIENT_SMALLINTMETADATAFILTER_H
#define DROVO_DSI_CLIENT_SMALLINTMETADATAFILTER_H

#include "DSI/Client/DSIMetadataFilter.h"

namespace Drovo::Support
{
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class IConnection;

    class SmallIntMetadataFilter : public DSIMetadataFilter
    {
    public:
        SmallIntMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag, std::int16_t in_filterValue);
        ~SmallIntMetadataFilter() override;

        Support::AutoPtr<DSIMetadataFilter> Clone() const override;
        bool DoFilter() override;
        Support::SqlData* GetSqlData() override;
        void LogFilter(Support::ILogger* in_log) override;
        void Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator) override;

        virtual std::int16_t GetFilterValue() const;

    private:
        std::int16_t m_filterValue;
        Support::AutoPtr<Support::SqlTypeMetadata> m_sqlTypeMetadata;
        Support::AutoPtr<Support::SqlData> m_sqlData;
        IConnection* m_connection;
    };
}

#endif
