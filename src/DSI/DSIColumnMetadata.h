// DSIColumnMetadata: the descriptive fields of one result column. Label, base column name and
// base table name start unset (the column then answers its column and table names for the base
// names). Built without a collation it shares the process-wide default collation (the binary one
// unless replaced); replacing the default later leaves metadata already built unchanged.
#ifndef DROVO_DSI_DSICOLUMNMETADATA_H
#define DROVO_DSI_DSICOLUMNMETADATA_H

#include "DSI/Client/ICollation.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <optional>

namespace Drovo::DSI
{
    struct DSIColumnMetadata
    {
        // The process-wide default collation.
        explicit DSIColumnMetadata(Support::SharedRef<ICollation> in_collation = Support::SharedRef<ICollation>());
        virtual ~DSIColumnMetadata();
        DSIColumnMetadata(const DSIColumnMetadata&) = default;
        DSIColumnMetadata& operator=(const DSIColumnMetadata&) = default;

        static Support::SharedRef<ICollation> GetDefaultCollation();
        static void SetDefaultCollation(Support::SharedRef<ICollation> in_collation);

        Support::SharedRef<ICollation> m_collation;
        std::optional<Support::drovo_wstring> m_label;
        std::optional<Support::drovo_wstring> m_baseColumnName;
        std::optional<Support::drovo_wstring> m_baseTableName;
        Support::drovo_wstring m_name;
        Support::drovo_wstring m_tableName;
        Support::drovo_wstring m_schemaName;
        Support::drovo_wstring m_catalogName;
        std::int16_t m_nullable = 2;
        std::int16_t m_searchable = 3;
        std::int16_t m_updatable = 0;
        std::int32_t m_unnamed = 2;
        std::uint64_t m_columnLength = 0;
        bool m_autoUnique = false;
        bool m_caseSensitive = false;
        bool m_isDefaultOrderable = true;
        bool m_isBound = true;
    };
}

#endif
