// KTypeInfoMetadataSource: SQLGetTypeInfo. The service's data types as a fixed table built at
// construction, shaped by the connection's SQL dialect (legacy SQL has no ARRAY, STRUCT, INTERVAL or
// JSON and names INTEGER, BOOLEAN, FLOAT), "UseWVarChar" (string types are SQL_WVARCHAR or
// SQL_VARCHAR), "DefaultStringColumnLength", the application's ODBC version (date-time codes) and
// the call's DATA_TYPE. Rows keep the table's order; no service call. CloseCursor rewinds.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTYPEINFOMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KTYPEINFOMETADATASOURCE_H

#include "DSI/Results/DSIMetadataSource.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <vector>

namespace Drovo::Kevra
{
    struct KConnectionSettings;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    struct KTypeInfoRow
    {
        Support::drovo_wstring m_typeName;
        std::int16_t m_dataType = 1;
        std::int32_t m_columnSize = 1;
        Support::drovo_wstring m_literalPrefix;
        Support::drovo_wstring m_literalSuffix;
        Support::drovo_wstring m_createParams;
        std::int16_t m_nullable = 1;
        std::int16_t m_caseSensitive = 0;
        std::int16_t m_searchable = 3;
        std::int16_t m_unsigned = 0;
        std::int16_t m_fixedPrecScale = 0;
        std::int16_t m_autoUnique = -1;
        std::int16_t m_minimumScale = 0;
        std::int16_t m_maximumScale = 0;
        std::int16_t m_intervalPrecision = -1;
    };

    class KTypeInfoMetadataSource : public DSI::DSIMetadataSource
    {
    public:
        // A DATA_TYPE restriction that is no 16-bit number raises the number converter's error.
        KTypeInfoMetadataSource(const DSI::DSIMetadataRestrictions& in_restrictions, Support::ILogger* in_log,
                                const KConnectionSettings& in_settings, bool in_isODBC3);

        void CloseCursor() override;
        bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;
        bool Move() override;

        const std::vector<KTypeInfoRow>& GetRows() const { return m_rows; }

    private:
        void InitializeData(bool in_isODBC3);

        std::vector<KTypeInfoRow> m_rows;
        const KConnectionSettings& m_settings;
        Support::ILogger* m_log;
        std::size_t m_current = 0;
        bool m_isStarted = false;
    };
}

#endif
