// DSIColumnMetadata: the descriptive fields of one result column, set directly by whoever builds
// the column. Label and base names start null (never set): a column then answers its name and
// table name for the base names. Built without a collation it shares the process-wide default
// collation (the binary one unless replaced); replacing the default later leaves metadata already
// built unchanged. Equality compares the collation, every string (null differs from empty) and
// every scalar field; subclasses answer a kind code from GetType (0..DROVO_RESERVED_TYPE_UPPER).
#ifndef DROVO_DSI_DSICOLUMNMETADATA_H
#define DROVO_DSI_DSICOLUMNMETADATA_H

#include "DSI/Client/ICollation.h"
#include "Support/AutoPtr.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::DSI
{
    // Highest kind code a column metadata class may answer from GetType.
    inline constexpr std::int32_t DROVO_RESERVED_TYPE_UPPER = 1024;

    struct DSIColumnMetadata
    {
        // A null collation takes the process-wide default collation.
        explicit DSIColumnMetadata(Support::SharedRef<ICollation> in_collation = Support::SharedRef<ICollation>());
        virtual ~DSIColumnMetadata();
        DSIColumnMetadata(const DSIColumnMetadata&) = default;
        DSIColumnMetadata& operator=(const DSIColumnMetadata&) = default;

        // A copy of every field, owned by the caller; the collation is shared.
        virtual Support::AutoPtr<DSIColumnMetadata> Clone() const;
        // Kind codes outside 0..DROVO_RESERVED_TYPE_UPPER are fatal.
        virtual bool operator==(const DSIColumnMetadata& in_metadata) const;
        // 0 for this class.
        virtual std::int32_t GetType() const;

        // A new reference to the default collation.
        static Support::SharedRef<ICollation> GetDefaultCollation();
        // Installs a new default; the old one is released.
        static void SetDefaultCollation(Support::SharedRef<ICollation> in_collation);

        Support::SharedRef<ICollation> m_collation;
        Support::drovo_wstring m_label;          // null
        Support::drovo_wstring m_baseColumnName; // null
        Support::drovo_wstring m_name;           // empty
        Support::drovo_wstring m_baseTableName;  // null
        Support::drovo_wstring m_tableName;      // empty
        Support::drovo_wstring m_schemaName;     // empty
        Support::drovo_wstring m_catalogName;    // empty
        std::int32_t m_nullable = 2;             // SQL_NULLABLE_UNKNOWN
        std::int32_t m_searchable = 3;           // SQL_PRED_SEARCHABLE
        std::int32_t m_updatable = 0;            // SQL_ATTR_READONLY
        std::int32_t m_columnAttribute = 2;
        std::int32_t m_charOrBinarySize = 0;
        bool m_autoUnique = false;
        bool m_caseSensitive = false;
        bool m_unnamed = true;
        bool m_columnFlag = true;
    };
}

#endif
