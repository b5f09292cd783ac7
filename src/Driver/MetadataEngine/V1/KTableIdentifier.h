// The records through which the REST listings hand tables to the metadata engine: KTableType (a
// table type with its name; a name outside the five known ones keeps its text and the value
// UNSUPPORTED) and KTableIdentifier (dataset, project, table, type). Plain copyable values.
#ifndef DROVO_DRIVER_METADATAENGINE_V1_KTABLEIDENTIFIER_H
#define DROVO_DRIVER_METADATAENGINE_V1_KTABLEIDENTIFIER_H

#include "Driver/Utils/KAbstractEnumType.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::MetadataEngine::V1
{
    enum TableTypeEnum : std::int32_t
    {
        TABLE = 0,
        VIEW = 1,
        EXTERNAL = 2,
        MATERIALIZED_VIEW = 3,
        SNAPSHOT = 4,
        // A type that the service named and the driver does not list.
        UNSUPPORTED_TABLE_TYPE = 5
    };

    // TABLE, VIEW, EXTERNAL, MATERIALIZED_VIEW and SNAPSHOT.
    bool IsSupportedTableType(TableTypeEnum in_value);

    class KTableType : public KAbstractEnumType<TableTypeEnum>
    {
    public:
        // A value outside the five known ones raises std::out_of_range("invalid map<K, T> key").
        explicit KTableType(TableTypeEnum in_value = TABLE);
        // Exact, case-sensitive; an unknown name gives UNSUPPORTED_TABLE_TYPE and keeps the text.
        explicit KTableType(const std::string& in_name);

        KTableType(const KTableType&) = default;
        KTableType& operator=(const KTableType&) = default;

        const std::string& ToString() const override { return m_name; }

    private:
        std::string m_name;
    };

    class KTableIdentifier
    {
    public:
        KTableIdentifier(std::string in_projectId, std::string in_datasetId, std::string in_tableId,
                         KTableType in_type = KTableType());

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetTableId() const { return m_tableId; }
        const KTableType& GetTableType() const { return m_tableType; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
        std::string m_tableId;
        KTableType m_tableType;
    };
}

#endif
