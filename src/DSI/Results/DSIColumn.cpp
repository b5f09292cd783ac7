/*
 * Answers questions about a result column from two objects it owns: the type metadata gives the
 * column size and the type name, the column metadata the descriptive fields. Both constructors
 * store the raw pointers and then run Check, so the accessors read the column metadata without
 * testing it for null. The base names fall back to the plain names, and hashers come from a
 * factory that is handed the column.
 */
#include "DSI/Results/DSIColumn.h"

#include "DSI/Client/DSIHasherFactory.h"
#include "DSI/Client/IHasher.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/ILogger.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <string>

namespace Drovo::DSI
{
    using Support::drovo_wstring;

    DSIColumn::DSIColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata)
        : m_metadata(in_metadata), m_dsiColumnMetadata(in_columnMetadata)
    {
        Check();
    }

    // Both pointers are detached before Check runs, so the column is already their owner if Check
    // raises.
    DSIColumn::DSIColumn(Support::AutoPtr<Support::SqlTypeMetadata>& io_metadata,
                         Support::AutoPtr<DSIColumnMetadata>& io_columnMetadata)
        : m_metadata(io_metadata.Detach()), m_dsiColumnMetadata(io_columnMetadata.Detach())
    {
        Check();
    }

    void DSIColumn::Check()
    {
        // The null test comes first because the collation is read through the pointer.
        if ((nullptr == m_dsiColumnMetadata) || m_dsiColumnMetadata->m_collation.IsNull())
        {
            // The column is not built: what it was given must not leak.
            delete m_metadata;
            // The destructor does not run for an object whose constructor raises, so the deletes
            // stand here; on a null pointer delete does nothing.
            delete m_dsiColumnMetadata;
            DROVO_THROW(Support::InvalidArgumentException(
                Support::SupportError(Support::DV_ERR_INVALID_ARG),
                std::vector<drovo_wstring>{drovo_wstring("DSIColumn.cpp"),
                                           Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
        }
    }

    DSIColumn::~DSIColumn()
    {
        delete m_metadata;
        delete m_dsiColumnMetadata;
    }

    std::uint64_t DSIColumn::GetColumnSize() const
    {
        const std::int32_t length = m_dsiColumnMetadata->m_charOrBinarySize;
        // A negative length counts as 0: cast directly, -1 would become 18446744073709551615.
        return m_metadata->GetColumnSize(static_cast<std::uint64_t>(length < 0 ? 0 : length));
    }

    std::int32_t DSIColumn::GetSearchable() const
    {
        return m_dsiColumnMetadata->m_searchable;
    }

    // There is no fallback here: a label that was never set comes back null, unlike the base names
    // below.
    drovo_wstring DSIColumn::GetLabel() const
    {
        return m_dsiColumnMetadata->m_label;
    }

    drovo_wstring DSIColumn::GetBaseColumnName() const
    {
        // Only a null base name falls back. With m_name "ID", a null base name yields "ID", while
        // an empty one is returned empty.
        return m_dsiColumnMetadata->m_baseColumnName.IsNull() ? m_dsiColumnMetadata->m_name
                                                              : m_dsiColumnMetadata->m_baseColumnName;
    }

    drovo_wstring DSIColumn::GetName() const
    {
        return m_dsiColumnMetadata->m_name;
    }

    drovo_wstring DSIColumn::GetBaseTableName() const
    {
        // Same rule as for the base column name: null takes the table name, empty stays empty.
        return m_dsiColumnMetadata->m_baseTableName.IsNull() ? m_dsiColumnMetadata->m_tableName
                                                             : m_dsiColumnMetadata->m_baseTableName;
    }

    drovo_wstring DSIColumn::GetTableName() const
    {
        return m_dsiColumnMetadata->m_tableName;
    }

    drovo_wstring DSIColumn::GetCatalogName() const
    {
        return m_dsiColumnMetadata->m_catalogName;
    }

    drovo_wstring DSIColumn::GetSchemaName() const
    {
        return m_dsiColumnMetadata->m_schemaName;
    }

    std::int32_t DSIColumn::GetUpdatable() const
    {
        return m_dsiColumnMetadata->m_updatable;
    }

    void DSIColumn::LogColumn(Support::ILogger* in_log) const
    {
        DROVO_ASSERT(in_log);
        ENTRANCE_LOG(in_log, "Drovo::DSI", "DSIColumn", "LogColumn", "unused");
        // The UTF-8 text is held in a local so that the pointer from c_str stays valid throughout
        // the trace call.
        const std::string name = "\tName: " + GetName().GetAsAnsiString(Support::ENC_UTF8);
        TRACE_LOG(in_log, "Drovo::DSI", "DSIColumn", "LogColumn", "%s", name.c_str());
        const std::string type = "\tType: " + m_metadata->GetSqlTypeName().GetAsAnsiString(Support::ENC_UTF8);
        TRACE_LOG(in_log, "Drovo::DSI", "DSIColumn", "LogColumn", "%s", type.c_str());
    }

    bool DSIColumn::IsAutoUnique() const
    {
        return m_dsiColumnMetadata->m_autoUnique;
    }

    bool DSIColumn::IsCaseSensitive() const
    {
        return m_dsiColumnMetadata->m_caseSensitive;
    }

    std::int32_t DSIColumn::GetNullable() const
    {
        return m_dsiColumnMetadata->m_nullable;
    }

    bool DSIColumn::IsUnnamed() const
    {
        return m_dsiColumnMetadata->m_unnamed;
    }

    bool DSIColumn::GetColumnFlag() const
    {
        return m_dsiColumnMetadata->m_columnFlag;
    }

    std::int32_t DSIColumn::GetColumnAttribute() const
    {
        return m_dsiColumnMetadata->m_columnAttribute;
    }

    // Hands out a further reference to the shared collation, so the caller's reference does not
    // depend on the column's lifetime.
    Support::SharedRef<ICollation> DSIColumn::GetCollation() const
    {
        return m_dsiColumnMetadata->m_collation;
    }

    Support::AutoPtr<IHasher> DSIColumn::GetHasher(std::uint32_t in_seed) const
    {
        return DSIHasherFactory::CreateHasher(*this, in_seed);
    }

    DSIResultSetColumn::~DSIResultSetColumn() = default;

    // If the base constructor raises, it has already freed both metadata objects, so the caller
    // must not delete them again.
    DSIExtraMetadataColumn::DSIExtraMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                                                   DSIColumnMetadata* in_columnMetadata,
                                                   std::uint16_t in_sourceColumnNumber)
        : DSIColumn(in_metadata, in_columnMetadata), m_sourceColumnNumber(in_sourceColumnNumber)
    {
    }

    DSIExtraMetadataColumn::~DSIExtraMetadataColumn() = default;
}
