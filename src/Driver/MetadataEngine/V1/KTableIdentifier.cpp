/*
 * Maps table types to their names and back through one static list of value and name pairs, which
 * both KTableType constructors search, and builds the table identifier that carries such a type.
 */
#include "Driver/MetadataEngine/V1/KTableIdentifier.h"

#include <array>
#include <utility>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        const std::array<std::pair<TableTypeEnum, std::string>, 5>& Names()
        {
            static const std::array<std::pair<TableTypeEnum, std::string>, 5> names{{
                {TABLE, "TABLE"},
                {VIEW, "VIEW"},
                {EXTERNAL, "EXTERNAL"},
                {MATERIALIZED_VIEW, "MATERIALIZED_VIEW"},
                {SNAPSHOT, "SNAPSHOT"},
            }};
            return names;
        }
    }

    // A range test, so it holds only while the known types stay contiguous from TABLE to SNAPSHOT;
    // UNSUPPORTED_TABLE_TYPE, 5, falls just outside.
    bool IsSupportedTableType(TableTypeEnum in_value)
    {
        return (in_value >= TABLE) && (in_value <= SNAPSHOT);
    }

    KTableType::KTableType(TableTypeEnum in_value) : KAbstractEnumType(in_value), m_name(LookUpRow(Names(), in_value)) {}

    KTableType::KTableType(const std::string& in_name) : KAbstractEnumType(UNSUPPORTED_TABLE_TYPE), m_name(in_name)
    {
        for (const auto& [value, name] : Names())
        {
            if (name == in_name)
            {
                m_value = value;
                break;
            }
        }
    }

    // The parameters run project, then dataset, while the members are declared and initialized
    // dataset first; both are strings, so swapped arguments would compile.
    KTableIdentifier::KTableIdentifier(std::string in_projectId, std::string in_datasetId, std::string in_tableId,
                                       KTableType in_type)
        : m_datasetId(std::move(in_datasetId)),
          m_projectId(std::move(in_projectId)),
          m_tableId(std::move(in_tableId)),
          m_tableType(std::move(in_type))
    {
    }
}
