// StringMetadataFilter: base of the filters that test a character column. It owns the holder
// (SQL_WVARCHAR when wide, else SQL_VARCHAR, made by the connection's factories) and knows the
// encoding of the bytes that land in it.
#ifndef DROVO_DSI_CLIENT_STRINGMETADATAFILTER_H
#define DROVO_DSI_CLIENT_STRINGMETADATAFILTER_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "Support/EncodingType.h"

#include <memory>

namespace Drovo::Support
{
    class IWStringConverter;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class IConnection;

    // A value converted to an encoding: byte length and owned bytes (null for a null value).
    struct ConvertedFilterValue
    {
        std::int64_t m_length = 0;
        std::unique_ptr<std::uint8_t[]> m_bytes;
    };

    class StringMetadataFilter : public DSIMetadataFilter
    {
    public:
        ~StringMetadataFilter() override;

        Support::SqlData* GetSqlData() override;

        bool IsWide() const { return m_isWide; }
        Support::EncodingType GetEncoding() const { return m_encoding; }
        IConnection* GetConnection() const { return m_connection; }

        // in_value in in_encoding through in_converter (must not be null). A null value gives
        // length 0 and no bytes; truncation ends the process.
        static ConvertedFilterValue ConvertToEncoding(const Support::drovo_wstring& in_value,
                                                      Support::EncodingType in_encoding,
                                                      Support::IWStringConverter* in_converter);

    protected:
        // in_connection must not be null.
        StringMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag, bool in_isWide);

        // The cell as a string, decoded with the holder's encoding; empty for a NULL cell.
        Support::drovo_wstring GetCellValue();

        Support::AutoPtr<Support::SqlTypeMetadata> m_sqlTypeMetadata;
        Support::AutoPtr<Support::SqlData> m_sqlData;
        Support::EncodingType m_encoding;
        IConnection* m_connection;
        bool m_isWide;
    };
}

#endif
